// The Flash host: flash_control (23), flash_close (24) and flash_query (25).
// There is no Flash player on this system, so the host keeps every value a
// script gives and answers as for a movie that ended as soon as it started;
// scripts that wait for the end go on. A real player implements FlashPlayer.
#include "common/sjis.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "media/media.h"
#include "platform/files.h"
#include "vm/vm.h"

namespace zv {

namespace {

// Indexing a table by argument name gives the id that BoundArguments takes; the lookups are
// constant, so they can fill constexpr arrays.
constexpr CommandArguments FLASH_CONTROL{"flash_control"};
constexpr CommandArguments FLASH_QUERY{"flash_query"};

// open always succeeds and has_control is false, so flash_control still marks the movie active,
// and flash_query answers from the stored values.
class EndedFlashPlayer final : public FlashPlayer {
public:
    bool open(const std::string&) override { return true; }
    bool has_control() const override { return false; }
    int64_t total_frames() override { return 0; }
    int64_t current_frame() override { return 0; }
    bool playing() override { return false; }
    std::optional<int64_t> variable(std::string_view) override { return std::nullopt; }
    void close() override {}
};

}  // namespace

std::unique_ptr<FlashPlayer> create_ended_flash_player() { return std::make_unique<EndedFlashPlayer>(); }

// Numbers are stored before the file is checked, so they stick even when the instruction then
// fails on a missing file.
int cmd_flash_control(Engine& e, const BoundArguments& a)
{
    FlashState& f = e.media.flash;
    const int x_id = FLASH_CONTROL["x"], y_id = FLASH_CONTROL["y"];
    const int w_id = FLASH_CONTROL["width"], h_id = FLASH_CONTROL["height"];
    if (auto v = a.number(x_id))
        f.x = *v;
    if (auto v = a.number(y_id))
        f.y = *v;
    if (auto v = a.number(w_id))
        f.width = *v;
    if (auto v = a.number(h_id))
        f.height = *v;
    if (auto v = a.number(FLASH_CONTROL["value"]))
        f.value = *v;

    // A new file resets any side this instruction leaves out: x and y to 0, width and height to
    // the configured game size. Example: file and width 320 only gives 0, 0, 320 and the
    // configured height.
    if (a.has(FLASH_CONTROL["file"])) {
        const std::string name = sjis_plain_name(a.text(FLASH_CONTROL["file"])).substr(0, 260);
        if (!a.has(x_id))
            f.x = 0;
        if (!a.has(y_id))
            f.y = 0;
        if (!a.has(w_id))
            f.width = e.vm.config.width;
        if (!a.has(h_id))
            f.height = e.vm.config.height;
        // A missing file keeps the previous file and active flag and returns -1.
        if (!readable_file(resolve_game_path(e.files.project_folder, name))) {
            report_script_error(e, ERROR_FILE_MISSING, true, {name});
            return -1;
        }
        f.file = name;
        f.active = 0;
    }

    // An absent play counts as 0; any value but 1 returns here with the settings kept.
    if (a.number_or(FLASH_CONTROL["play"], 0) != 1)
        return 0;
    if (!f.player)
        f.player = create_ended_flash_player();
    const std::optional<std::string> path = resolve_game_path(e.files.project_folder, f.file);
    // A path that does not resolve or fails to open still returns 0, leaving active unchanged.
    if (!path || !f.player->open(*path))
        return 0;
    if (!f.player->has_control() && !f.notice_shown) {
        // Once per run: the game goes on without the movie.
        f.notice_shown = true;
        show_notice(e, "", "Flash movies cannot be shown on this system; the game goes on without them.\n" + f.file);
    }
    // Stored so that queries can answer without the player.
    f.total_frames = f.player->total_frames();
    f.active = 1;
    return 0;
}

// The rectangle, the player object and notice_shown are kept.
int cmd_flash_close(Engine& e, const BoundArguments&)
{
    FlashState& f = e.media.flash;
    if (f.player)
        f.player->close();
    f.file.clear();
    f.active = 0;
    f.value = 0;
    f.total_frames = 0;
    return 0;
}

// Without a result argument nothing is written. Otherwise only the first asked item is answered,
// in this order: playing, variable, x, y, width, height, current_frame, value, total_frames.
int cmd_flash_query(Engine& e, const BoundArguments& a)
{
    FlashState& f = e.media.flash;
    const int result_id = FLASH_QUERY["result"];
    if (!a.has(result_id))
        return 0;
    const ReferenceRegisters ref = bound_reference(e, result_id);
    auto write = [&](int64_t v) { return set_numeric_element(e, ref.variable, ref.element, v) < 0 ? -1 : 0; };
    const bool control = f.active && f.player && f.player->has_control();

    if (a.has(FLASH_QUERY["playing"]))
        return write(control && f.player->playing() ? 1 : 0);
    if (a.has(FLASH_QUERY["variable"])) {
        if (!control)
            return write(0);
        // The name is fixed; the argument only selects this query. A missing variable gives a
        // notice and 0.
        const std::optional<int64_t> v = f.player->variable("zarven");
        if (!v) {
            show_notice(e, "",
                        utf8_to_sjis("変数 zarven が見つかりませんでした。\r\nルートの変数になっているか、また整数が格納されているか、\r\n確認してください。"));
            return write(0);
        }
        return write(*v);
    }
    const std::pair<int, int64_t> rect[] = {{FLASH_QUERY["x"], f.x},
                                            {FLASH_QUERY["y"], f.y},
                                            {FLASH_QUERY["width"], f.width},
                                            {FLASH_QUERY["height"], f.height}};
    for (const auto& [id, value] : rect)
        if (a.has(id))
            return write(value);
    constexpr int CURRENT = FLASH_QUERY["current_frame"], VALUE = FLASH_QUERY["value"];
    constexpr int KEPT[] = {CURRENT, VALUE, FLASH_QUERY["total_frames"]};
    for (const int id : KEPT) {
        if (!a.has(id))
            continue;
        if (!f.active) {
            if (ref.variable < e.vm.variables.size() && e.vm.variables[ref.variable].type == VARIABLE_STRING) {
                report_script_error(e, ERROR_STRING_RESULT, true);
                return -1;
            }
            return write(0);
        }
        return write(id == CURRENT ? (control ? f.player->current_frame() : f.total_frames)
                     : id == VALUE ? f.value
                                   : f.total_frames);
    }
    return 0;
}

}  // namespace zv
