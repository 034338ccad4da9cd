// The sizing rules of the main window as pure functions: the presentation
// size, keeping the aspect ratio while the player drags an edge, snapping
// the client area after a resize, the tracking limits and the choice of a
// full-screen display mode.
#include <algorithm>
#include <cmath>

#include "shell/display.h"

namespace zv {

double display_aspect(int64_t logical_width, int64_t logical_height)
{
    if (logical_height <= 0)
        return 1.0;
    return double(logical_width) / double(logical_height);
}

PresentationSize presentation_size(int setting, bool fit_to_window, int32_t lw, int32_t lh, int32_t aw,
                                   int32_t ah, int32_t monitor_width, int32_t monitor_height)
{
    // The area is "wider" than the picture when its height is at most the
    // picture's height scaled to the area's width. The product is taken in
    // 32 bits as the sizing code always did.
    const int32_t product = int32_t(uint32_t(int64_t(lh) * int64_t(aw)));
    const bool wider = double(ah) <= double(product) / double(lw == 0 ? 1 : lw);
    const auto fit_height = [&] {
        return PresentationSize{lh == 0 ? ah : int32_t(int64_t(lw) * ah / lh), ah, 2};
    };
    const auto fit_width = [&] {
        return PresentationSize{aw, lw == 0 ? aw : int32_t(int64_t(lh) * aw / lw), 1};
    };

    PresentationSize p;
    if (setting == 1 || fit_to_window)
        p = wider ? fit_height() : fit_width();
    else if (setting == 2)
        p = wider ? fit_width() : fit_height();
    else if (setting == 3)
        p = {aw, ah, 3};
    else
        p = {lw, lh, 0};

    // Anything but the fill setting never draws larger than the monitor.
    if (setting != 2 && (p.width > monitor_width || p.height > monitor_height)) {
        p.width = monitor_width / 2;
        p.height = monitor_height / 2;
    }
    return p;
}

WindowRect keep_aspect_while_sizing(WindowRect r, SizingEdge edge, int32_t dx, int32_t dy, double aspect)
{
    const int32_t cw = r.width() - dx;
    const int32_t ch = r.height() - dy;
    const int32_t grow_w = int32_t(std::trunc(ch * aspect + 0.5)) - cw;
    const int32_t grow_h = int32_t(std::trunc(cw / aspect + 0.5)) - ch;
    switch (edge) {
    case SizingEdge::left:
    case SizingEdge::right:
        r.bottom += grow_h;
        break;
    case SizingEdge::top:
    case SizingEdge::bottom:
        r.right += grow_w;
        break;
    // A corner widens its own vertical side when the width is short, and
    // otherwise moves its own horizontal side; both outwards.
    case SizingEdge::top_left:
        if (grow_w > 0)
            r.left -= grow_w;
        else
            r.top -= grow_h;
        break;
    case SizingEdge::top_right:
        if (grow_w > 0)
            r.right += grow_w;
        else
            r.top -= grow_h;
        break;
    case SizingEdge::bottom_left:
        if (grow_w > 0)
            r.left -= grow_w;
        else
            r.bottom += grow_h;
        break;
    case SizingEdge::bottom_right:
        if (grow_w > 0)
            r.right += grow_w;
        else
            r.bottom += grow_h;
        break;
    }
    return r;
}

SnappedClient snap_client_size(int32_t cw, int32_t ch, int32_t monitor_width, int32_t monitor_height,
                               double aspect)
{
    cw = std::min(cw, monitor_width);
    ch = std::min(ch, monitor_height);
    const double ratio = ch == 0 ? 1.0 : double(cw) / double(ch);
    SnappedClient s;
    if (ratio <= aspect) {
        const auto nh = int32_t(std::trunc(cw / aspect + 0.5));
        s.move_window = nh > 0;
        s.width = cw;
        s.height = nh;
    } else {
        const auto nw = int32_t(std::trunc(ch * aspect + 0.5));
        s.move_window = nw > 0;
        s.width = nw;
        s.height = ch;
    }
    s.width = std::max(s.width, 0);
    s.height = std::max(s.height, 0);
    return s;
}

TrackingLimits tracking_limits(int32_t lw, int32_t lh, int32_t monitor_width, int32_t monitor_height,
                               int32_t dx, int32_t dy)
{
    const double a = display_aspect(lw, lh);
    int32_t mw = monitor_width;
    auto mh = int32_t(std::trunc(monitor_width / a));
    if (monitor_width / a > monitor_height) {
        mw = int32_t(std::trunc(monitor_height * a));
        mh = monitor_height;
    }
    const int32_t m = std::min(mw, mh);
    const int32_t s = std::min(lw, lh) / 4;
    return {int32_t(std::trunc(s * a + dx)), s + dy, int32_t(std::trunc(m * a + dx)), m + dy};
}

std::optional<DisplayMode> choose_full_screen_mode(const std::vector<DisplayMode>& modes, int32_t mw, int32_t mh,
                                                   int32_t lw, int32_t lh, int32_t depth)
{
    if (mh <= 0)
        return std::nullopt;
    const int64_t aspect = int64_t(mw) * 1000 / mh;
    if (aspect <= 0)
        return std::nullopt;
    std::optional<DisplayMode> best;
    // The walk of the system's mode list stops after this many modes.
    const size_t count = std::min<size_t>(modes.size(), 10000);
    for (size_t k = 0; k < count; ++k) {
        const DisplayMode& m = modes[k];
        if (m.width <= 0 || m.height <= 0)
            continue;
        const uint64_t mode_aspect = uint64_t(uint32_t(m.width)) * 1000u / uint32_t(m.height);
        if (mode_aspect != uint64_t(aspect) || m.width < lw || m.height < lh || m.bits_per_pixel != depth)
            continue;
        if (!best || (m.width < best->width && m.height < best->height))
            best = m;
    }
    return best;
}

}  // namespace zv
