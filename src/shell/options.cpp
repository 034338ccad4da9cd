// Command line and zarven.ini.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <sstream>

#include "shell/shell.h"

namespace zv {

namespace {

// Accepts a whole decimal number, with an optional sign, that fits in long long: "12x" fails
// because strtoll stops at 'x', and an empty string fails before strtoll is reached.
bool parse_int(const std::string& s, int64_t& out)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    // ERANGE from an overflowing value such as "99999999999999999999" is caught by the errno check
    // below, which is why errno is cleared first.
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (*end != '\0' || errno != 0)
        return false;
    out = v;
    return true;
}

// Exactly eight hex digits, read as four bytes from left to right: "0A1B2C3D" gives {0x0A, 0x1B,
// 0x2C, 0x3D}.
bool parse_script_key(const std::string& s, std::array<uint8_t, 4>& key)
{
    if (s.size() != 8 || !std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c); }))
        return false;
    // The isxdigit check above guarantees that each two-character slice parses, so stoul cannot
    // throw here.
    for (size_t i = 0; i < 4; ++i)
        key[i] = uint8_t(std::stoul(s.substr(i * 2, 2), nullptr, 16));
    return true;
}

// "A:B,C:D,...": value pairs of the name-length table, each value 0..255 and
// used at most once, so that the table stays a permutation.
bool parse_name_table(const std::string& s, std::vector<std::pair<int, int>>& pairs)
{
    // Leaves pairs empty and returns true for an empty string, since getline then yields no item.
    pairs.clear();
    std::set<int> seen;
    std::stringstream in(s);
    std::string item;
    // Items are split only on commas, so "3:7,9:2" yields (3,7) and (9,2); an empty item, as in
    // ",3:7", has no colon and fails.
    while (std::getline(in, item, ',')) {
        auto colon = item.find(':');
        int64_t a, b;
        if (colon == std::string::npos || !parse_int(item.substr(0, colon), a) ||
            !parse_int(item.substr(colon + 1), b))
            return false;
        // One set covers both sides of every pair, so "3:7,7:9" fails on the second 7 and "4:4"
        // fails on a == b.
        if (a < 0 || a > 255 || b < 0 || b > 255 || a == b || !seen.insert(int(a)).second ||
            !seen.insert(int(b)).second)
            return false;
        pairs.emplace_back(int(a), int(b));
    }
    return true;
}

// Strips spaces, tabs and carriage returns from both ends ("  a b \r" becomes "a b"); a line of
// only those characters becomes empty.
std::string trim(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t\r");
    size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Case-sensitive: "Yes" or "TRUE" count as false, as does any other word.
bool is_true(const std::string& v) { return v == "1" || v == "true" || v == "yes" || v == "on"; }

// Sets one named setting; shared by the command line and zarven.ini.
bool apply_setting(const std::string& key, const std::string& value, CommandLine& cl, std::string& message)
{
    // For a switch, an empty value means on; any value that is_true rejects, such as "no" or
    // "off", means off. The messages set below carry no "--" or file prefix; each caller adds its
    // own.
    if (key == "headless") {
        cl.options.headless = value.empty() || is_true(value);
    } else if (key == "real-time") {
        cl.options.real_time = value.empty() || is_true(value);
    } else if (key == "frames") {
        int64_t n;
        if (!parse_int(value, n) || n < 0) {
            message = "frames: expected a count of frames, got '" + value + "'";
            return false;
        }
        // Zero is accepted here, so "frames = 0" is a valid setting.
        cl.options.frames = n;
    } else if (key == "script-key") {
        if (!parse_script_key(value, cl.settings.script_key)) {
            message = "script-key: expected 8 hexadecimal digits, got '" + value + "'";
            return false;
        }
    } else if (key == "name-table") {
        if (!parse_name_table(value, cl.settings.name_length_pairs)) {
            message = "name-table: expected pairs A:B,C:D,... of distinct values 0..255, got '" + value + "'";
            return false;
        }
    } else if (key == "dump-vars") {
        cl.options.dump_vars = value;
    } else if (key == "screenshot") {
        cl.options.screenshot = value;
    } else if (key == "screenshot-window") {
        cl.options.screenshot_window = value;
    } else if (key == "screenshot-at") {
        // Only the first colon splits the value, so "120:shots/a.png" gives frame 120 and file
        // "shots/a.png"; "0:a.png" and "5:" are rejected.
        auto colon = value.find(':');
        int64_t n;
        if (colon == std::string::npos || !parse_int(value.substr(0, colon), n) || n < 1 ||
            colon + 1 == value.size()) {
            message = "screenshot-at: expected FRAME:FILE.png, got '" + value + "'";
            return false;
        }
        // Each occurrence appends, so repeated options collect several screenshots instead of
        // replacing one.
        cl.options.screenshots_at.emplace_back(n, value.substr(colon + 1));
    } else if (key == "input") {
        cl.options.input_file = value;
    } else if (key == "audio-out") {
        cl.options.audio_out = value;
    } else if (key == "text-log") {
        if (value.empty()) {
            message = "text-log: expected a file name or '-'";
            return false;
        }
        cl.options.text_log = value;
    } else if (key == "font-alias") {
        if (value.find(':') == std::string::npos) {
            message = "font-alias: expected 'NAME: FAMILY', got '" + value + "'";
            return false;
        }
        cl.options.font_aliases.push_back(value);
    } else if (key == "gpu" || key == "cpu") {
        const bool on = value.empty() || is_true(value);
        // gpu is true when the key and the switch agree: "--cpu=no" has key "cpu" and on false, so
        // (false) == (false) chooses the GPU.
        const bool gpu = (key == "gpu") == on;
        cl.options.drawing = gpu ? DrawingChoice::Gpu : DrawingChoice::Cpu;
    } else if (key == "gpu-fail") {
        cl.options.gpu_fail = value;
    } else if (key == "fullscreen") {
        cl.options.start_full_screen = value.empty() || is_true(value);
    } else if (key == "window") {
        // The inverse of "fullscreen": "window = no" starts in full screen.
        cl.options.start_full_screen = !(value.empty() || is_true(value));
    } else if (key == "date") {
        // An empty result from parse_local_time means the text did not parse.
        cl.options.date = parse_local_time(value);
        if (!cl.options.date) {
            message = "date: expected a date and time \"YYYY-MM-DD HH:MM:SS\", got '" + value + "'";
            return false;
        }
    } else if (key == "save-maker" || key == "save-game") {
        // One folder name each: the save folder is "<maker>_SaveData/<game>/save/".
        if (value.empty() || value == "." || value == ".." || value.find_first_of("/\\") != std::string::npos) {
            // Rejecting ".", ".." and slashes keeps each name a single folder inside the save
            // path.
            message = key + ": expected a folder name without '/' or '\\', got '" + value + "'";
            return false;
        }
        (key == "save-maker" ? cl.settings.persisted.save_maker : cl.settings.persisted.save_game) = value;
    } else {
        // "game" also ends up here: it is handled by the callers before apply_setting, or rejected
        // by them.
        message = "unknown setting '" + key + "'";
        return false;
    }
    return true;
}

// The name a setting is known by when the command line and zarven.ini meet:
// --window and --fullscreen choose the same thing.
std::string setting_name(const std::string& key)
{
    // cl.given stores these canonical names, so "--cpu" also makes zarven.ini's "gpu" line be
    // skipped, and "--window" its "fullscreen" line.
    return key == "window" ? "fullscreen" : key == "cpu" ? "gpu" : key;
}

// "game" is listed because it takes a value, although apply_setting does not handle it.
bool takes_value(const std::string& key)
{
    return key == "frames" || key == "script-key" || key == "name-table" || key == "dump-vars" || key == "game" ||
           key == "screenshot" || key == "screenshot-at" || key == "screenshot-window" || key == "input" || key == "date" ||
           key == "save-maker" || key == "save-game" || key == "audio-out" || key == "text-log" ||
           key == "font-alias" || key == "gpu-fail";
}

// Switches: given alone, or with "=yes" / "=no".
bool is_switch(const std::string& key)
{
    return key == "headless" || key == "real-time" || key == "gpu" || key == "cpu" || key == "fullscreen" ||
           key == "window";
}

// A relative path names a file below `base`; "-" (standard output) and
// absolute paths stay as they are.
std::string resolve_against(const std::string& base, const std::string& path)
{
    // Empty paths stay empty, so an option that was not set stays unset after resolving.
    if (path.empty() || path == "-" || path[0] == '/')
        return path;
    // "out.png" against "/home/u" becomes "/home/u/out.png"; an empty base leaves the path
    // relative to the current folder.
    return base.empty() || base.back() == '/' ? base + path : base + "/" + path;
}

}  // namespace

std::string usage_text()
{
    return "usage: zarven [options] [--] [game arguments]\n"
           "\n"
           "  --game DIR           the game folder (default: the current folder)\n"
           "  --headless           no window and no devices; boxes and errors go to stderr\n"
           "  --frames N           close the game after N frames\n"
           "  --real-time          with --headless, use the real clock instead of frame time\n"
           "  --script-key HEX8    the 4-byte key of the script files (default 4A1C93E5)\n"
           "  --name-table A:B,... value pairs of the archive name-length table\n"
           "  --dump-vars FILE     write the script variables as JSON when the run ends\n"
           "  --screenshot FILE    write the main display's last picture as PNG at the end\n"
           "  --screenshot-at N:FILE  the same after frame N (may be repeated)\n"
           "  --screenshot-window FILE  write the main window's whole client area as PNG at\n"
           "                       the end: the menu bar, the picture, open menus and dialogs\n"
           "  --input FILE         play input events from FILE ('30 key down Return', ...)\n"
           "  --audio-out FILE     record what the game plays as a 16-bit stereo 44100 Hz WAV\n"
           "  --date \"YYYY-MM-DD HH:MM:SS\"  with --headless, the local time at start\n"
           "  --text-log FILE      write each completed message as a UTF-8 line ('-': stdout)\n"
           "  --font-alias \"NAME: FAMILY\"  show the face NAME with the installed FAMILY\n"
           "  --fullscreen, --window  start in full screen, or in the window (the default);\n"
           "                       Alt+Enter switches between them while the game runs\n"
           "  --gpu, --cpu         draw layers on the GPU (OpenGL ES through EGL), or only on\n"
           "                       the CPU; without either the engine settings decide\n"
           "  --gpu-fail STEP      make GPU start-up fail at STEP (tests of the fall-back)\n"
           "  --save-maker NAME, --save-game NAME  the names in the save folder\n"
           "                       (<user folder>/NAME_SaveData/GAME/save/)\n"
           "  -h, --help           this text\n"
           "  -V, --version        the version, git revision and build type of zarven\n"
           "  --verbose            with --version, the versions of the libraries too\n"
           "\n"
           "The same settings may be given in zarven.ini in the game folder as\n"
           "'key = value' lines (for example 'script-key = 4A1C93E5'); options win.\n"
           "Relative paths of options name files below the folder zarven is started\n"
           "from; those of zarven.ini, files below the game folder.\n"
           "Game arguments such as /info and /zvcfg are handed to the game.\n";
}

bool parse_command_line(const std::vector<std::string>& args, CommandLine& cl)
{
    // Words that do not start with "--" become game arguments, and so does everything after a bare
    // "--".
    for (size_t i = 0; i < args.size(); ++i) {
        // The short forms every program knows; other single-dash words are
        // the game's (a screen saver is started with "/s" or "-s").
        const std::string& a = args[i] == "-h" ? "--help" : args[i] == "-V" ? "--version" : args[i];
        if (a == "--") {
            cl.options.game_arguments.insert(cl.options.game_arguments.end(), args.begin() + long(i) + 1,
                                             args.end());
            break;
        }
        // A switch never takes the next word, so in "--headless yes" the "yes" is passed to the
        // game as an argument.
        if (a.rfind("--", 0) != 0) {
            cl.options.game_arguments.push_back(a);
            continue;
        }
        std::string key = a.substr(2), value;
        bool inline_value = false;
        // "--frames=10" carries its value inline; an inline value on a switch, as in
        // "--headless=no", is how a switch is turned off.
        if (auto eq = key.find('='); eq != std::string::npos) {
            value = key.substr(eq + 1);
            key.resize(eq);
            inline_value = true;
        }
        // Returns at once with success: words after "--help" are not parsed, though errors in
        // earlier words have already returned false.
        if (key == "help") {
            cl.exit_now = true;
            cl.message = usage_text();
            return true;
        }
        if (key == "version") {
            cl.exit_now = true;
            cl.show_version = true;
            // The whole argument list is searched, so "--verbose" counts whether it comes before
            // or after "--version".
            cl.verbose = std::find(args.begin(), args.end(), "--verbose") != args.end();
            return true;
        }
        // Without "--version" anywhere, "--verbose" falls through to the unknown-option error
        // below.
        if (key == "verbose" && (std::find(args.begin(), args.end(), "--version") != args.end() ||
                                  std::find(args.begin(), args.end(), "-V") != args.end()))
            continue;  // read with --version, which may come later
        if (!takes_value(key) && !is_switch(key)) {
            cl.message = "unknown option '--" + key + "' (see zarven --help)";
            return false;
        }
        // Only options that take a value consume the next word; a missing one at the end of the
        // list is an error.
        if (takes_value(key) && !inline_value) {
            if (i + 1 >= args.size()) {
                cl.message = "option --" + key + " needs a value";
                return false;
            }
            value = args[++i];
        }
        // The game folder bypasses apply_setting, so zarven.ini cannot set it.
        if (key == "game") {
            cl.options.game_folder = value;
        } else if (!apply_setting(key, value, cl, cl.message)) {
            cl.message = "--" + cl.message;
            return false;
        }
        // Recorded so that apply_ini_file skips the same setting and resolve_path_options resolves
        // it against the start folder; "game" is recorded too.
        cl.given.push_back(setting_name(key));
    }
    return true;
}

// Checks made after all settings are known, since options may come in any order.
bool settings_agree(const CommandLine& cl, std::string& message)
{
    // A window shows the player's own clock; only a headless run may be
    // given another date.
    if (cl.options.date && !cl.options.headless) {
        message = "--date needs --headless";
        return false;
    }
    // A picture after the last frame would never be taken.
    for (const auto& [frame, file] : cl.options.screenshots_at) {
        // A negative frame count skips the check; "--frames 100" allows frame 100 but rejects 101.
        if (cl.options.frames >= 0 && frame > cl.options.frames) {
            message = "--screenshot-at " + std::to_string(frame) + ":" + file + " is after the last frame (--frames " +
                      std::to_string(cl.options.frames) + ")";
            return false;
        }
    }
    return true;
}

// Depends on cl.given from parse_command_line: a path option given there is relative to
// start_folder, and any other to game_folder.
void resolve_path_options(CommandLine& cl, const std::string& start_folder, const std::string& game_folder)
{
    auto base = [&](const char* key) {
        // One lookup covers all --screenshot-at entries; they share a base because zarven.ini
        // lines of a key given on the command line are skipped.
        bool given = std::find(cl.given.begin(), cl.given.end(), key) != cl.given.end();
        return given ? start_folder : game_folder;
    };
    EngineOptions& o = cl.options;
    o.dump_vars = resolve_against(base("dump-vars"), o.dump_vars);
    o.screenshot = resolve_against(base("screenshot"), o.screenshot);
    o.screenshot_window = resolve_against(base("screenshot-window"), o.screenshot_window);
    for (auto& shot : o.screenshots_at)
        shot.second = resolve_against(base("screenshot-at"), shot.second);
    o.input_file = resolve_against(base("input"), o.input_file);
    o.audio_out = resolve_against(base("audio-out"), o.audio_out);
    o.text_log = resolve_against(base("text-log"), o.text_log);
}

// Runs after parse_command_line and relies on its cl.given; it stops at the first bad line,
// leaving settings from earlier lines applied.
bool apply_ini_file(const std::string& text, CommandLine& cl, std::string& message)
{
    std::stringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counted before skipping blank and comment lines, so the numbers in messages match the
        // file's own lines.
        ++number;
        line = trim(line);
        // A comment is recognised only at the start of a trimmed line; a '#' after a value is part
        // of that value.
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        auto eq = line.find('=');
        if (eq == std::string::npos) {
            message = "zarven.ini:" + std::to_string(number) + ": expected 'key = value'";
            return false;
        }
        std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        // The command line wins by skipping the line entirely, before any check, so even an
        // invalid line is ignored when its key was given as an option.
        if (std::find(cl.given.begin(), cl.given.end(), setting_name(key)) != cl.given.end())
            continue;
        std::string why;
        // why stays empty only in the "game" case, since apply_setting sets a message whenever it
        // fails.
        if (key == "game" || !apply_setting(key, value, cl, why)) {
            message = "zarven.ini:" + std::to_string(number) + ": " + (why.empty() ? "unknown setting 'game'" : why);
            return false;
        }
    }
    return true;
}

}  // namespace zv
