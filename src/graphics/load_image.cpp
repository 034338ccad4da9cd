// Loading an image file into a layer record: the name is resolved through
// the file lookup, a missing file becomes one transparent pixel, the
// decoder is chosen by the file's kind, and fully transparent pixels are
// normalised.
#include "archive/archive.h"
#include "engine/engine.h"
#include "engine/error_codes.h"
#include "graphics/image/image.h"
#include "graphics/layer_record.h"
#include "vm/vm.h"

namespace zv {

namespace {

// The one pixel of an empty or missing image: transparent, so normalised
// to mid grey; the layer is treated as opaque.
int make_single_pixel(Engine& e, LayerRecord& r)
{
    if (!r.image.allocate(1, 1)) {
        report_script_error(e, ERROR_NO_MEMORY, true);
        return -1;
    }
    r.image.has_alpha = false;
    r.image.set_pixel(0, 0, 0);
    normalise_transparent(r.image);
    return 0;
}

DecodeContext decode_context(Engine& e, DecodeNotices& notices)
{
    DecodeContext c;
    c.quit = &e.proc.quit_requested;
    c.notices = &notices;
    if (e.proc.worker_count >= 2 && e.workers.size() >= 2) {
        c.run_two = [&e](std::function<void()> first, std::function<void()> second) {
            e.workers.post(0, [&first](int) { first(); });
            e.workers.post(1, [&second](int) { second(); });
            e.workers.wait_done(0);
            e.workers.wait_done(1);
        };
    }
    return c;
}

// Shows the failure's notice, then reports its code (none for code 0).
void report_failure(Engine& e, const Error& error, const DecodeNotices& notices, std::string_view file)
{
    if (!notices.failure.empty())
        show_notice(e, "", notices.failure);
    if (error.code == 0)
        return;
    if (error.code == ERROR_UNKNOWN_FILE_KIND)
        report_script_error(e, error.code, true, {command_name(e, command_code("layer_update")), file});
    else
        report_script_error(e, error.code, true, {file});
}

// An E-mote image: the layer keeps a clear 2 x 2 picture and the E-mote
// host makes the player that draws the character.
int load_emote_image(Engine& e, LayerRecord& r, FileHandle& handle, const std::string& resolved)
{
    if (!r.image.allocate(2, 2)) {
        report_script_error(e, ERROR_NO_MEMORY, true);
        return -1;
    }
    r.image.has_alpha = true;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            r.image.set_pixel(x, y, 0);
    normalise_transparent(r.image);
    if (e.files.load(handle, resolved) != 0) {
        show_notice(e, "", "[Load_PSB] Load Error.");
        return -1;
    }
    r.texture_kind = 2;
    r.emote_file = resolved;
    const int opened = e.hooks.open_emote_image(e, r.emote, resolved, handle.data);
    handle.data = Bytes();
    e.hooks.restart_frame_clock(e);
    return opened;
}

}  // namespace

int load_image(Engine& e, LayerRecord& r, std::string name)
{
    FileHandle handle;
    std::string resolved;
    const int found = resolve_resource(e, handle, resolved, name, 0);
    if (found < 0)
        return -1;
    if (found == 1)
        return make_single_pixel(e, r);

    r.image.has_alpha = false;
    if (handle.kind == FileKind::Psb && e.hooks.open_emote_image)
        return load_emote_image(e, r, handle, resolved);
    if (e.files.load(handle, resolved) != 0)
        return -1;
    DecodeNotices notices;
    const Status decoded = decode_image(handle.kind, handle.data, r.image, decode_context(e, notices));
    handle.data = Bytes();
    // A ZCG file with a wrong magic is announced, then read as it is.
    if (!notices.warning.empty())
        show_notice(e, "", notices.warning);
    if (!decoded.ok()) {
        report_failure(e, decoded.error(), notices, resolved);
        return -1;
    }
    normalise_transparent(r.image);
    // The time spent loading does not count against the frame's deadline.
    e.hooks.restart_frame_clock(e);
    return 0;
}

int load_layer_image(Engine& e, LayerRecord& r, std::string_view file_name)
{
    r.emote_file.clear();
    if (file_name.empty())
        return make_single_pixel(e, r);
    return load_image(e, r, std::string(file_name));
}

}  // namespace zv
