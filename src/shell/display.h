// The display objects and the main window's display state: sizes, full
// screen, the presentation size and scale buffer, window signals, dropped
// files, and presenting a composed picture.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/pixel/pixel_buffer.h"
#include "platform/platform.h"

namespace zv {

struct Engine;
struct BoundArguments;

constexpr int DISPLAY_COUNT = 4;
constexpr size_t MAX_MONITORS = 16;
// The dropped-file list keeps at most this many names of at most this many
// bytes each (longer names are cut at a character boundary).
constexpr size_t MAX_DROPPED_FILES = 65536;
constexpr size_t MAX_DROPPED_NAME = 520;
// The scale buffer refuses wider pictures.
constexpr int32_t MAX_SCALE_WIDTH = 8192;
// Close-box behaviour of a display object.
constexpr uint8_t CLOSE_SIGNAL_ONLY = 0;  // only sets the close signal
constexpr uint8_t CLOSE_ASK = 1;          // asks the player first
constexpr uint8_t CLOSE_REQUESTED = 2;    // the engine itself closes
constexpr uint8_t CLOSE_WINDOW_ONLY = 3;  // closes this window, the engine goes on
// The menu command of the system menu's "reset window size" item.
constexpr int WINDOW_SIZE_RESET_COMMAND = 30001;

// One of the four display objects (the main window is number 0).
struct DisplayObject {
    int32_t index = 0;
    bool in_use = false;
    // The logical size: the size of the game picture in pixels.
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t window_x = 0, window_y = 0;
    int32_t opacity = 256;
    // The `shown` byte: drawn and presented while nonzero. Display 0 takes
    // the configuration's show mode (1 shows the window on the first frame).
    uint8_t show_mode = 0;
    uint8_t close_mode = CLOSE_ASK;
    uint8_t maximise_allowed = 0;
    uint8_t minimise_allowed = 1;
    bool active = false;
    std::string title;      // Shift-JIS, at most 262 bytes
    std::string menu_path;  // empty: no menu bar
    // 1 while the window exists, -1 when there is none.
    int8_t window_state = -1;
    // The display was presented; a hidden root then paints black once.
    bool presented = false;
};

// Script-visible window signals (system variables 117-120, 132, 145, 146).
// Set by window events; only scripts clear them.
struct WindowSignals {
    int64_t maximise_request = 0;    // 117: display number + 1
    int64_t minimise_request = 0;    // 118: display number + 1
    int64_t close_request = 0;       // 119: 1
    int64_t title_double_click = 0;  // 120: display number + 1
    int64_t menu_command = 0;        // 132
    int64_t last_key = 0;            // 145: virtual-key code
    int64_t last_mouse_button = 0;   // 146: 1 left, 2 right, 4 middle
};

// Client and presentation size, saved and put back as a pair.
struct SavedSizes {
    int32_t client_width = 0, client_height = 0;
    int32_t presentation_width = 0, presentation_height = 0;
};

// Process-wide display state.
struct DisplayState {
    // The display area: the main window's client area, or the full-screen mode.
    int32_t client_width = 0, client_height = 0;
    // Size at which the game picture is drawn inside the display area.
    int32_t presentation_width = 0, presentation_height = 0;
    // Top-left corner of the picture inside the display area (nonzero when
    // the picture is centred in full screen or in a maximised window).
    int32_t view_x = 0, view_y = 0;
    // 0 unscaled, 1 fitted to the width, 2 fitted to the height, 3 stretched.
    uint8_t scale_mode = 0;
    // Output of the engine's scalers; empty when it could not be made.
    PixelBuffer scale_buffer;

    std::vector<MonitorRect> monitor_list;  // at most MAX_MONITORS
    int32_t monitor_width = 0, monitor_height = 0;
    int32_t monitor_index = 0;
    int32_t full_screen_depth = 32;

    bool full_screen = false;
    bool maximised = false;  // the fit-to-window mode
    bool minimised = false;
    // The display area the game asked for (system settings), 0 x 0 when
    // none: full screen with the resolution change switches to it.
    int32_t requested_width = 0, requested_height = 0;
    SavedSizes saved_windowed;     // taken on entering full screen
    SavedSizes saved_unmaximised;  // taken on maximising
    bool sizing_border = false;
    bool framed_window = true;
    // When nonzero the next frame redraws the whole screen once.
    uint8_t redraw_countdown = 0;
    // The picture's size or place in the window changed: the next frame
    // shows it whole even when no layer changed.
    bool repaint = false;

    WindowSignals signals;
    // The drag area: once a script names a drag layer, a left click on one
    // of its non-black pixels drags the window it falls in. The layer is
    // kept by path and looked up at the click, so a deleted layer is never
    // touched.
    bool drag_enabled = false;
    std::string drag_layer;
    // The maximise box the script asked for (the window system may not
    // offer to remove it).
    bool maximise_box = true;
    // The block-screen-saver switch as last given to the platform (-1: not
    // yet given).
    int8_t screen_saver_blocked = -1;
    // The shape notice is given once a run.
    bool shape_notice_shown = false;
    // The tray icon: shown, its tooltip (at most 63 bytes), whether a
    // 16 x 16 layer gave its picture, and the menu path its pop-up is built
    // from (empty: none).
    bool tray_shown = false;
    std::string tray_tooltip;
    bool tray_custom_icon = false;
    std::string tray_menu;
    // The tray menu was asked for and waits to be opened at the cursor.
    bool tray_menu_requested = false;
    // Names of the files last dropped on a window, in the engine's Windows
    // form; guarded by the process lock.
    std::vector<std::string> dropped_files;
};

// ---- start-up and shutdown ----

// Resets the four display objects.
void init_displays(Engine& e);
// The initialised values of one display object, with its title.
void init_display_object(DisplayObject& d, std::string_view title);
// The main window's first size, before the window exists: client and
// presentation size, the scale buffer (with its size checks), the monitor
// list and the full-screen colour depth.
void set_initial_display_size(Engine& e, int32_t width, int32_t height);
// After the main window exists: its actual client size and size limits.
void main_window_created(Engine& e);

// ---- display modes ----

// 1 full screen, 0 windowed. Returns 1 when the mode changed, 0 when it
// already was in that mode or the change failed (after its notice).
int set_full_screen(Engine& e, int mode);
// Alt+Enter, pressed since the last frame, switches the main window between
// windowed and full screen, as the window command does. Called by the frame.
void apply_full_screen_shortcut(Engine& e);
// The game asks for a display area of w x h (both above 0). Full screen with
// the resolution change is rebuilt at that display mode at once; otherwise
// the size waits for the next switch to full screen, since a window keeps
// the size the player gave it and a full screen without the resolution
// change keeps the monitor's mode.
void request_screen_size(Engine& e, int32_t w, int32_t h);
// Sets the presentation size and scale_mode for a logical lw x lh picture
// in an aw x ah area, and resizes the scale buffer when the size changed.
void compute_presentation_size(Engine& e, int32_t lw, int32_t lh, int32_t aw, int32_t ah);
// Makes the scale buffer hold w x h; false after its report when it cannot.
bool resize_scale_buffer(Engine& e, int32_t w, int32_t h);
// Refills the monitor list from the platform.
void enumerate_monitors(Engine& e);
// Index in the monitor list of the main window's monitor.
int find_window_monitor(Engine& e);

// ---- presentation ----

// Copies display `index`'s composed root to its window when something below
// the root changed (or the main window needs the whole picture again);
// returns quit_requested.
int present_display(Engine& e, int index);
// The copy step of presentation: `canvas` (display `index`'s composed
// root) goes to the window, scaled to the presentation size where needed.
void present_canvas(Engine& e, int index, const PixelImage& canvas);
// Display 0's canvas as its window shows it, at the presentation size:
// through the GPU pass when that presents, else through the same CPU
// scaler the window uses. False when there is nothing to show.
bool presented_picture(Engine& e, const PixelImage& canvas, PixelImage& out);
// Paints the whole window area of display `index` black.
void clear_window(Engine& e, int index);
// Copies display `index`'s whole canvas to its window at once.
void repaint_display(Engine& e, int index);

// ---- window events ----

void display_client_resized(Engine& e, int width, int height);
void display_minimised(Engine& e, bool minimised);
// The maximise command reached the main window (already maximised where
// the window system does it first); the engine may undo it.
void display_maximise_requested(Engine& e);
// The main window came back from maximised.
void display_restored(Engine& e);
void display_window_moved(Engine& e);
void display_files_dropped(Engine& e, const std::vector<std::string>& paths);
// The close box (or the engine's own close) of display `index`: true when
// the window is to close now; quit_requested is then set unless the close
// mode closes only this window.
bool display_close_requested(Engine& e, int index);
void display_key_pressed(Engine& e, int virtual_key);
void display_mouse_button_pressed(Engine& e, int button);
void display_title_double_clicked(Engine& e, int index);
void display_menu_command(Engine& e, int command);

// ---- script access (system variables 14, 15, 117-120, 132, 145, 146) ----

// The window signal that system variable `number` reads and writes, or null.
int64_t* window_signal(Engine& e, uint32_t number);

// Dropped file `index`, or nothing when the index is not below the count.
std::optional<std::string> dropped_file(Engine& e, int64_t index);
int64_t dropped_file_count(Engine& e);
// Keeps the first `count` names (0 empties the list; more than there are
// keeps them all).
void set_dropped_file_count(Engine& e, int64_t count);

// ---- sub-windows and the window commands ----

// The picture of sub-window `index` (1..3) goes to its window.
void present_sub_window(Engine& e, int index, const PixelImage& canvas);
// Window events of the sub-windows.
void sub_window_close_requested(Engine& e, int index);
void sub_window_active_changed(Engine& e, int index, bool active);
void sub_window_minimised(Engine& e, int index, bool minimised);
void sub_window_maximise_requested(Engine& e, int index);
// A left click at a client point of window `index`: over a non-black pixel
// of the drag layer the window is dragged.
void window_left_click(Engine& e, int index, int client_x, int client_y);
// The tray icon was clicked: the main window comes to the front and shows
// its whole picture again; `menu` also asks for the tray menu.
void tray_clicked(Engine& e, bool menu);
// Once a frame: the block-screen-saver switch reaches the desktop.
void apply_screen_saver_switch(Engine& e);

// The runs of non-black pixels (blue, green or red nonzero) of a picture,
// row by row from the top; nothing when there would be `limit` runs or
// more, which is too complex a shape for a window.
std::optional<std::vector<ShapeRun>> window_shape_runs(const PixelImage& shape, size_t limit);
// The most runs a window shape may have.
constexpr size_t MAX_SHAPE_RUNS = 1999;

// Commands: window (103), hide window (104), window query (105) and the
// tray icon (98).
int cmd_window_command(Engine& e, const BoundArguments& a);
int cmd_hide_window(Engine& e, const BoundArguments& a);
int cmd_window_query(Engine& e, const BoundArguments& a);
int cmd_tray_icon(Engine& e, const BoundArguments& a);

// ---- the sizing rules, as pure functions ----

// Width over height of a logical size; 1.0 when the height is not positive.
double display_aspect(int64_t logical_width, int64_t logical_height);

struct PresentationSize {
    int32_t width = 0, height = 0;
    uint8_t scale_mode = 0;
};
// The presentation size for scaling setting `setting` (0 system stretch,
// 1 fit inside, 2 fill, 3 stretch); `fit_to_window` is a maximised window
// that is not in full screen, which always fits inside.
PresentationSize presentation_size(int setting, bool fit_to_window, int32_t lw, int32_t lh, int32_t aw,
                                   int32_t ah, int32_t monitor_width, int32_t monitor_height);

// A window rectangle, right and bottom exclusive.
struct WindowRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    bool operator==(const WindowRect&) const = default;
};
enum class SizingEdge { left, right, top, bottom, top_left, top_right, bottom_left, bottom_right };
// While the player drags `edge`, corrects the proposed window rectangle so
// that the client area (the rectangle less the frame extents dx, dy) keeps
// the aspect ratio.
WindowRect keep_aspect_while_sizing(WindowRect proposed, SizingEdge edge, int32_t dx, int32_t dy,
                                    double aspect);

// The client size a windowed main window is snapped to after the window
// system resized it to cw x ch (clipped to the monitor first). A dimension
// of 0 in the result leaves that dimension as it was.
struct SnappedClient {
    int32_t width = 0, height = 0;
    bool move_window = false;  // the window is to be resized to the result
};
SnappedClient snap_client_size(int32_t cw, int32_t ch, int32_t monitor_width, int32_t monitor_height,
                               double aspect);

// Smallest and largest window the player may drag the main window to.
struct TrackingLimits {
    int32_t min_width = 0, min_height = 0;
    int32_t max_width = 0, max_height = 0;
};
TrackingLimits tracking_limits(int32_t lw, int32_t lh, int32_t monitor_width, int32_t monitor_height,
                               int32_t dx, int32_t dy);

// The full-screen mode for a game of lw x lh on a monitor of mw x mh: the
// smallest mode of the monitor's aspect (in thousandths) and the colour
// depth, at least the game size. Nothing when no mode fits.
std::optional<DisplayMode> choose_full_screen_mode(const std::vector<DisplayMode>& modes, int32_t mw, int32_t mh,
                                                   int32_t lw, int32_t lh, int32_t depth);

// A dropped file's native path in the engine's form: Shift-JIS, '\'
// separators, folders with a trailing '\', at most MAX_DROPPED_NAME bytes.
std::string dropped_file_name(std::string_view native_path);

}  // namespace zv
