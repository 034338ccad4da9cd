// The tray icon as a StatusNotifierItem on the session bus, for desktops
// whose panel hosts such items (a StatusNotifierWatcher owns its name).
// Without a session bus or a watcher nothing is shown and the engine keeps
// the icon's state alone.
#include "platform/sdl/sdl_tray.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <iterator>
#include <string>

#include "platform/libraries.h"

// Every sd-bus function the tray calls, once; libsystemd is opened when the
// first icon is shown.
#define ZV_SD_BUS_SYMBOLS(X)                                                                                    \
    X(sd_bus_add_object_vtable) X(sd_bus_call_method) X(sd_bus_emit_signal) X(sd_bus_error_free) X(sd_bus_flush) \
    X(sd_bus_flush_close_unref) X(sd_bus_message_append) X(sd_bus_message_append_array)                        \
    X(sd_bus_message_close_container) X(sd_bus_message_open_container) X(sd_bus_message_read)                   \
    X(sd_bus_message_unref) X(sd_bus_open_user) X(sd_bus_process) X(sd_bus_release_name)                        \
    X(sd_bus_reply_method_return) X(sd_bus_request_name) X(sd_bus_slot_unref)

namespace zv::sd_bus_api {
// Declares one lazily bound function pointer for each listed sd-bus function; the sd_bus_* calls
// in this file go through these pointers once load_sd_bus has succeeded.
ZV_SD_BUS_SYMBOLS(ZV_LAZY_POINTER)
// The library's vtable format word, whose address SD_BUS_VTABLE_START takes.
inline const unsigned* vtable_format = nullptr;
}  // namespace zv::sd_bus_api
// SD_BUS_VTABLE_START reads the format word through the loaded pointer, so item_vtable must not
// run before load_sd_bus has succeeded.
#define sd_bus_object_vtable_format (*zv::sd_bus_api::vtable_format)

namespace zv::sdl {

using namespace sd_bus_api;

namespace {

// The symbol table is static, so it is built only once; the result is whatever load_lazy_library
// reports for libsystemd.so.0.
bool load_sd_bus()
{
    static const LazySymbol symbols[] = {ZV_SD_BUS_SYMBOLS(ZV_LAZY_ENTRY){
        "sd_bus_object_vtable_format", reinterpret_cast<void**>(const_cast<unsigned**>(&vtable_format))}};
    return load_lazy_library(LazyLibrary::Systemd, {"libsystemd.so.0"}, "libsystemd0", symbols, std::size(symbols));
}

// The item is exported under this object path and interface. The watcher's bus name also serves as
// its interface name in show.
constexpr const char* ITEM_PATH = "/StatusNotifierItem";
constexpr const char* ITEM_INTERFACE = "org.kde.StatusNotifierItem";
constexpr const char* WATCHER = "org.kde.StatusNotifierWatcher";
constexpr int ICON_SIZE = 16;

// The userdata is the TrayItem that show registers with sd_bus_add_object_vtable.
TrayItem* item_of(void* userdata) { return static_cast<TrayItem*>(userdata); }

// An (iiay) array: no entry without a picture, else one 16 x 16 ARGB32
// picture in network byte order.
int append_pixmap(sd_bus_message* m, const std::vector<uint8_t>& argb)
{
    // The first step that returns a negative sd-bus result stops the build, and that result is
    // returned unchanged.
    int r = sd_bus_message_open_container(m, 'a', "(iiay)");
    if (r < 0)
        return r;
    if (!argb.empty()) {
        if ((r = sd_bus_message_open_container(m, 'r', "iiay")) < 0 ||
            (r = sd_bus_message_append(m, "ii", ICON_SIZE, ICON_SIZE)) < 0 ||
            (r = sd_bus_message_append_array(m, 'y', argb.data(), argb.size())) < 0 ||
            (r = sd_bus_message_close_container(m)) < 0)
            return r;
    }
    return sd_bus_message_close_container(m);
}

// One getter serves five string properties, chosen by name. IconName gives a themed icon only when
// no picture was supplied, and is empty otherwise so that IconPixmap is used. Any other name gives
// an empty string.
int get_text(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* userdata,
             sd_bus_error*)
{
    const TrayItem* t = item_of(userdata);
    const std::string p = property;
    const std::string value = p == "Category" ? "ApplicationStatus"
                              : p == "Id"     ? "zarven"
                              : p == "Title"  ? t->tooltip()
                              : p == "Status" ? "Active"
                              : p == "IconName" ? (t->icon().empty() ? "applications-games" : "")
                                                : "";
    return sd_bus_message_append(reply, "s", value.c_str());
}

int get_pixmap(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*)
{
    return append_pixmap(reply, item_of(userdata)->icon());
}

// The tooltip is built with an empty icon name, no picture, the stored tooltip as its title and an
// empty description.
int get_tooltip(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                sd_bus_error*)
{
    const TrayItem* t = item_of(userdata);
    int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
    if (r < 0 || (r = sd_bus_message_append(reply, "s", "")) < 0 || (r = append_pixmap(reply, {})) < 0 ||
        (r = sd_bus_message_append(reply, "ss", t->tooltip().c_str(), "")) < 0)
        return r;
    return sd_bus_message_close_container(reply);
}

int get_false(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*)
{
    return sd_bus_message_append(reply, "b", 0);
}

// Activate and SecondaryActivate both record a plain click; the coordinates they carry are not
// read. take_click later collects the click.
int on_activate(sd_bus_message* m, void* userdata, sd_bus_error*)
{
    item_of(userdata)->clicked(false);
    return sd_bus_reply_method_return(m, "");
}

int on_context_menu(sd_bus_message* m, void* userdata, sd_bus_error*)
{
    item_of(userdata)->clicked(true);
    return sd_bus_reply_method_return(m, "");
}

// Scroll is answered so the caller gets a reply, but it has no effect.
int on_ignored(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

// Made at the first use, once libsystemd is loaded: its first entry holds
// the address of the library's format word.
const sd_bus_vtable* item_vtable()
{
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("Category", "s", get_text, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Id", "s", get_text, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Title", "s", get_text, 0, 0),
        SD_BUS_PROPERTY("Status", "s", get_text, 0, 0),
        SD_BUS_PROPERTY("IconName", "s", get_text, 0, 0),
        SD_BUS_PROPERTY("IconPixmap", "a(iiay)", get_pixmap, 0, 0),
        SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", get_tooltip, 0, 0),
        SD_BUS_PROPERTY("ItemIsMenu", "b", get_false, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_METHOD("Activate", "ii", "", on_activate, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("SecondaryActivate", "ii", "", on_activate, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("ContextMenu", "ii", "", on_context_menu, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Scroll", "is", "", on_ignored, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_SIGNAL("NewTitle", "", 0),
        SD_BUS_SIGNAL("NewIcon", "", 0),
        SD_BUS_SIGNAL("NewToolTip", "", 0),
        SD_BUS_SIGNAL("NewStatus", "s", 0),
        SD_BUS_VTABLE_END};
    return table;
}

}  // namespace

// The object slot is dropped before the TrayItem goes away, so the bus no longer calls handlers
// with this pointer.
TrayItem::~TrayItem() { remove(); }

// The slot goes first so no handler runs during teardown, then the name is released and the
// connection closed. Calling this again is harmless, and the next show starts from scratch.
void TrayItem::remove()
{
    if (slot_)
        sd_bus_slot_unref(slot_);
    slot_ = nullptr;
    if (bus_) {
        if (!name_.empty())
            sd_bus_release_name(bus_, name_.c_str());
        sd_bus_flush_close_unref(bus_);
    }
    bus_ = nullptr;
    name_.clear();
}

void TrayItem::show(std::string_view tooltip_utf8, const uint8_t* bgra16)
{
    tooltip_.assign(tooltip_utf8);
    icon_.clear();
    // Each pixel's four bytes are reversed: B, G, R, A = 10, 20, 30, 255 become 255, 30, 20, 10.
    // bgra16 must hold 16 × 16 × 4 = 1024 bytes.
    if (bgra16) {
        // Blue, green, red, alpha bytes to ARGB32 in network byte order.
        icon_.resize(size_t(ICON_SIZE) * ICON_SIZE * 4);
        for (size_t i = 0; i < size_t(ICON_SIZE) * ICON_SIZE; ++i) {
            icon_[i * 4 + 0] = bgra16[i * 4 + 3];
            icon_[i * 4 + 1] = bgra16[i * 4 + 2];
            icon_[i * 4 + 2] = bgra16[i * 4 + 1];
            icon_[i * 4 + 3] = bgra16[i * 4 + 0];
        }
    }
    // Already connected: only the change signals are sent, so the panel reads the new values
    // through the getters.
    if (bus_) {
        for (const char* signal : {"NewIcon", "NewToolTip", "NewTitle"})
            sd_bus_emit_signal(bus_, ITEM_PATH, ITEM_INTERFACE, signal, "");
        sd_bus_flush(bus_);
        return;
    }
    if (!load_sd_bus() || sd_bus_open_user(&bus_) < 0) {
        // Clearing the connection lets a later show try to connect again.
        bus_ = nullptr;
        return;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // This stays 0 if the call or the read fails, which counts as no watcher.
    int has_watcher = 0;
    if (sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", &error, &reply, "s", WATCHER) >= 0)
        sd_bus_message_read(reply, "b", &has_watcher);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    if (!has_watcher) {
        remove();
        return;
    }
    // The name includes the process id, so pid 4242 gives org.kde.StatusNotifierItem-4242-1.
    const std::string name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    if (sd_bus_add_object_vtable(bus_, &slot_, ITEM_PATH, ITEM_INTERFACE, item_vtable(), this) < 0 ||
        sd_bus_request_name(bus_, name.c_str(), 0) < 0) {
        remove();
        return;
    }
    // name_ is set only after the request succeeds, so remove releases a name only when this item
    // owns it.
    name_ = name;
    if (sd_bus_call_method(bus_, WATCHER, "/StatusNotifierWatcher", WATCHER, "RegisterStatusNotifierItem", &error,
                           nullptr, "s", name_.c_str()) < 0) {
        sd_bus_error_free(&error);
        remove();
    }
}

void TrayItem::process()
{
    if (!bus_)
        return;
    // Handles queued messages until sd_bus_process reports no more work; a negative error also
    // ends the loop.
    while (sd_bus_process(bus_, nullptr) > 0) {
    }
}

int TrayItem::take_click()
{
    // Reading the click clears it. A later click overwrites one not yet read: an Activate followed
    // by a ContextMenu before this call gives 2.
    const int c = click_;
    click_ = 0;
    return c;
}

void TrayItem::clicked(bool menu) { click_ = menu ? 2 : 1; }

}  // namespace zv::sdl
