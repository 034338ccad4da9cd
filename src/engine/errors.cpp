// Coded error reports and notices. Texts are composed by our own formatter
// over typed arguments; the project's texts are never used as a C format.
#include "engine/errors.h"

#include <utility>

#include "common/sjis.h"
#include "engine/engine.h"
#include "engine/error_catalog.h"
#include "platform/editor.h"
#include "platform/files.h"

namespace zv {

namespace {

constexpr const char* UNKNOWN_CODE_TEXT =
    "[内部エラー]\n\nエラー文字列の指定ミスです。\nシステム開発者までお問い合わせください。";
constexpr const char* LOCATION_HEADER = "[対象ファイル]\n%s\n\n[場所]\n%d 行目\n\n[内容]\n\n";

void open_script_in_editor(Engine& e)
{
    if (!e.vm.errors.last_error_file)
        return;
    auto path = resolve_game_path(e.proc.game_folder, *e.vm.errors.last_error_file);
    std::string file = path ? *path : e.proc.game_folder + "/" + native_relative_path(*e.vm.errors.last_error_file);
    open_in_editor(file, e.vm.errors.last_error_line);
}

void show_error_dialog(Engine& e, int code, const std::string& text)
{
    ErrorState& s = e.vm.errors;
    if (s.error_dialog_shown)
        return;
    s.error_dialog_shown = true;
    // The player needs the mouse for the dialog's buttons.
    e.hooks.show_cursor_now(e);
    ErrorDialogRequest r;
    r.code = code;
    r.caption = s.caption.empty() ? utf8_to_sjis("ZARVEN Debug Info.") : s.caption;
    r.text = text;
    // Headless runs write the report as it is; a window shows why first.
    if (!s.preface.empty() && !e.platform.headless())
        r.text = std::exchange(s.preface, std::string()) + "\n\n" + text;
    r.debug_mode = e.vm.config.debug_mode == 1;
    r.edit_enabled = r.debug_mode && s.last_error_file.has_value();
    r.open_editor = [&e] { open_script_in_editor(e); };
    e.platform.show_error_dialog(r);
}

void compose_and_show(Engine& e, int code, bool stop, std::initializer_list<FormatArg> args, bool with_location)
{
    ErrorState& s = e.vm.errors;
    s.last_error_file.reset();
    s.last_error_line = 1;
    std::string text = error_text(e, code);
    if (args.size() > 0)
        text = format_message(text, args);
    const VmState& vm = e.vm;
    if (with_location && vm.current_script >= 0 && size_t(vm.current_script) < vm.scripts.names.size()) {
        const std::string& file = vm.scripts.names[size_t(vm.current_script)];
        // The file name goes in as an argument, never as part of a format.
        text = format_message(utf8_to_sjis(LOCATION_HEADER), {file, int64_t(vm.current_line)}) + text;
        s.last_error_file = file;
        s.last_error_line = int32_t(vm.current_line);
    }
    if (stop) {
        s.stop_reported = true;
        e.set_quit_requested();
    }
    show_error_dialog(e, code, text);
}

}  // namespace

std::string error_text(const Engine& e, int code)
{
    // The built-in texts take precedence over the project's, so that file
    // and archive failures can be reported before "zve.zbn" is loaded. The
    // library notice is composed from the libraries this build links
    // (shell/attribution.cpp).
    if (code == ERROR_LICENSE_NOTICE)
        return e.hooks.attribution_notice();
    if (const ErrorCatalogEntry* entry = find_error_entry(code); entry && entry->built_in)
        return utf8_to_sjis(entry->text);
    for (const auto& [c, text] : e.vm.error_texts.entries)
        if (c == code)
            return std::string(text);
    return utf8_to_sjis(UNKNOWN_CODE_TEXT);
}

void report_script_error(Engine& e, int code, bool stop, std::initializer_list<FormatArg> args)
{
    compose_and_show(e, code, stop, args, true);
}

void report_error(Engine& e, int code, bool stop, std::initializer_list<FormatArg> args)
{
    compose_and_show(e, code, stop, args, false);
}

void show_notice(Engine& e, std::string_view caption, std::string_view text)
{
    e.platform.message_box(caption, text);
}

}  // namespace zv
