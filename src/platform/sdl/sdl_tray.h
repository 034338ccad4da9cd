// The tray icon of the SDL backend: a StatusNotifierItem on the session bus
// (sdl_tray.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sd_bus;
struct sd_bus_slot;

namespace zv::sdl {

class TrayItem {
public:
    TrayItem() = default;
    TrayItem(const TrayItem&) = delete;
    TrayItem& operator=(const TrayItem&) = delete;
    ~TrayItem();

    // Shows the item, or updates it when shown: the tooltip (UTF-8) and a
    // 16 x 16 picture in blue, green, red, alpha bytes (null: the desktop's
    // games icon). Nothing is shown without a session bus or a watcher.
    void show(std::string_view tooltip_utf8, const uint8_t* bgra16);
    void remove();
    // Serves the bus: the panel's property reads and clicks.
    void process();
    // 0 no click since the last call, 1 the icon was clicked, 2 its menu
    // was asked for.
    int take_click();

    // For the bus handlers.
    const std::string& tooltip() const { return tooltip_; }
    const std::vector<uint8_t>& icon() const { return icon_; }
    void clicked(bool menu);

private:
    sd_bus* bus_ = nullptr;
    sd_bus_slot* slot_ = nullptr;
    std::string name_;
    std::string tooltip_;
    std::vector<uint8_t> icon_;  // ARGB32, network byte order; empty: none
    int click_ = 0;
};

}  // namespace zv::sdl
