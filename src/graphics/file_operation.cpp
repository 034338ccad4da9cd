// The file command: saves a layer as an image file, creates folders, copies
// and deletes files, and runs programs. Paths are the game's own (Shift-JIS,
// '\' or '/' separators), relative to the game folder unless they start at
// the root.
#include <algorithm>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "common/sjis.h"
#include "engine/engine.h"
#include "engine/error_codes.h"
#include "graphics/file_operation.h"
#include "graphics/graphics.h"
#include "graphics/image/image.h"
#include "graphics/layer_commands.h"
#include "graphics/layer_record.h"
#include "platform/files.h"
#include "platform/process.h"
#include "vm/vm.h"

namespace zv {

constexpr CommandArguments FILE_OP{"file_operation"};

// Keeps each two-byte Shift-JIS character whole, so a trail byte that equals '/' is never turned
// into a separator; a lead byte in the last position has no trail and goes through as a single
// byte. For example, "save/a.png" becomes "save\a.png", and with `folder` set, "save" becomes
// "save\".
std::string clean_file_path(std::string_view path, bool folder)
{
    std::string out;
    out.reserve(path.size() + 1);
    for (size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (is_sjis_lead(c) && i + 1 < path.size()) {
            out.push_back(path[i]);
            out.push_back(path[++i]);
            continue;
        }
        out.push_back(c == '/' ? '\\' : char(c));
    }
    if (folder && !out.empty() && out.back() != '\\')
        out.push_back('\\');
    return out;
}

// For example, "\tmp\x" resolves under "/" as "tmp\x", while "data\x" resolves under the game
// folder, or under "." when no game folder is set.
std::string native_game_path(const Engine& e, std::string_view cleaned)
{
    // A path from the root stays there; anything else lives in the game folder.
    if (!cleaned.empty() && cleaned.front() == '\\')
        return native_path_for_writing("/", cleaned.substr(1));
    return native_path_for_writing(e.proc.game_folder.empty() ? "." : e.proc.game_folder, cleaned);
}

// Quotes toggle grouping and are dropped, so "ab\"c d\"" yields one argument "abc d". An empty
// pair "\"\"" still yields an empty argument, because `any` is set without adding a character.
// Runs of blanks yield nothing extra.
std::vector<std::string> split_program_parameters(std::string_view text)
{
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false, any = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (any)
                out.push_back(std::move(cur));
            cur.clear();
            any = false;
        } else {
            cur.push_back(c);
            any = true;
        }
    }
    if (any)
        out.push_back(std::move(cur));
    return out;
}

namespace {

// Only the characters of `s` are lowered, so `tail` must already be lower case; for example,
// "pic.PNG" matches ".png".
bool ends_with_ignoring_case(std::string_view s, std::string_view tail)
{
    if (s.size() < tail.size())
        return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        char c = s[s.size() - tail.size() + i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != tail[i])
            return false;
    }
    return true;
}

// Starts a program directly, or opens any other file with the desktop's
// program for it. Never through a shell: the parameters reach the program
// exactly as the script wrote them.
Process run_program(const std::string& native, std::string_view parameters)
{
    // Parameters are converted from Shift-JIS to UTF-8 one by one, while the native path is passed
    // as it is.
    std::vector<std::string> argv;
    if (is_executable_file(native)) {
        argv.push_back(native);
        for (std::string& p : split_program_parameters(parameters))
            argv.push_back(sjis_to_utf8(p));
    } else {
        argv = {"xdg-open", native};
    }
    return start_process(argv);
}

}  // namespace

int save_layer_image(Engine& e, const BoundArguments& a, const std::string& main_path)
{
    std::string layer_path;
    // layer_argument_path reads the name at the layer argument and its number at the next id, so
    // the two ids must stay adjacent.
    static_assert(FILE_OP["number"] == FILE_OP["layer"] + 1);
    if (layer_argument_path(e, a, FILE_OP["layer"], layer_path) < 0)
        return -1;
    LayerRecord* layer = layer_of(find_object(e, e.vm.trees.layers.root, layer_path, FindMode::Leaf));
    if (!layer) {
        report_script_error(e, ERROR_NO_OBJECT, true, {command_name(e, command_code("file_operation")), layer_path});
        return -1;
    }
    // PNG unless a switch asks otherwise; JPEG wins over PNG, PNG over BMP.
    enum class Format { Bmp, Png, Jpeg } format = Format::Png;
    // The checks run from lowest to highest priority, so a later switch overrides an earlier one.
    if (a.number_or(FILE_OP["bmp"], 0) == 1)
        format = Format::Bmp;
    if (a.number_or(FILE_OP["png"], 0) == 1)
        format = Format::Png;
    if (a.number_or(FILE_OP["jpeg"], 0) == 1)
        format = Format::Jpeg;
    static constexpr const char* EXTENSIONS[] = {".bmp", ".png", ".jpg"};
    std::string file = main_path;
    // The extension is added only when it is missing. For example, "shot" becomes "shot.png", but
    // "shot.bmp" saved as PNG becomes "shot.bmp.png".
    if (!ends_with_ignoring_case(file, EXTENSIONS[int(format)]))
        file += EXTENSIONS[int(format)];

    Bytes encoded;
    bool ok = false;
    // A layer without pixels leaves `ok` false, so the command fails without a message.
    if (layer->image.pixels) {
        switch (format) {
        case Format::Bmp:
            ok = encode_bmp(layer->image, encoded);
            break;
        case Format::Png:
            // PNG quality is a compression level from 0 to 9, with 5 as the default. JPEG quality
            // below is kept within 1 to 100, with 90 as the default.
            ok = encode_png(layer->image, int(std::clamp<int64_t>(a.number_or(FILE_OP["quality"], 5), 0, 9)), encoded);
            break;
        case Format::Jpeg:
            ok = encode_jpeg(layer->image, int(std::clamp<int64_t>(a.number_or(FILE_OP["quality"], 90), 1, 100)), encoded);
            break;
        }
    }
    if (!ok)
        return -1;
    if (!write_whole_file(native_game_path(e, file), encoded).ok()) {
        show_notice(e, "", "File Create Error.");
        return -1;
    }
    return 0;
}

int preload_named_file(Engine& e, const BoundArguments& a, const std::string& main_path)
{
    constexpr int IMAGE = 0, SOUND = 1;
    // The image group is handled before the sound group; a failed image preload returns before the
    // sound is tried.
    for (auto [id, mode] : {std::pair{FILE_OP["preload_image"], IMAGE}, std::pair{FILE_OP["preload_sound"], SOUND}}) {
        auto group = a.number(id);
        // Groups outside 1..4 have no cache to fill.
        if (!group || *group < 1 || *group > int64_t(PRELOAD_GROUPS) || main_path.empty())
            continue;
        if (preload_file(e, int(*group), main_path, mode) != 0)
            return -1;
    }
    return 0;
}

int cmd_file_operation(Engine& e, const BoundArguments& a)
{
    const std::string main_path = clean_file_path(a.text(FILE_OP["path"]), false);
    const std::string second_path = clean_file_path(a.text(FILE_OP["destination"]), false);
    const std::string folder_path = a.has(FILE_OP["folder"]) ? clean_file_path(a.text(FILE_OP["folder"]), true) : std::string();

    // The actions run in a fixed order: save, preload, create folder, copy, delete, then run. One
    // command can therefore create a folder before copying into it, or copy a file and then delete
    // the source.
    if (a.has(FILE_OP["layer"]) && save_layer_image(e, a, main_path) != 0)
        return -1;
    if (preload_named_file(e, a, main_path) != 0)
        return -1;
    if (a.has(FILE_OP["create_folder"]) && !folder_path.empty())
        create_folders(native_game_path(e, folder_path));
    if (a.has(FILE_OP["copy"]) && !main_path.empty() && !second_path.empty()) {
        auto from = native_game_path(e, main_path);
        copy_file(from, native_game_path(e, second_path));
    }
    if (a.has(FILE_OP["delete"])) {
        if (!main_path.empty())
            remove_file(native_game_path(e, main_path));
        if (!folder_path.empty())
            remove_folder(native_game_path(e, folder_path));
    }
    if ((a.has(FILE_OP["run"]) || a.has(FILE_OP["run_and_wait"])) && !main_path.empty()) {
        Process p = run_program(native_game_path(e, main_path), a.text(FILE_OP["parameters"]));
        // When both switches are given, `run` wins and the program is not waited for.
        if (!a.has(FILE_OP["run"]) && p.valid())
            p.wait();
    }
    return 0;
}

}  // namespace zv
