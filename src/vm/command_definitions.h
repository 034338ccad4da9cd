// The default command table as constant data: one definition per command
// (slot, name, argument list with evaluation and range checks, how it is
// dispatched). Every argument list is in argument-id order with no holes: an
// id that no handler reads still needs its place so that the ids after it
// keep their positions; such places are named "unused_<id>" and are never
// emitted by the compiler. Included by vm/command_table.h only.
#pragma once

#include <array>
#include <span>

namespace zv::command_definitions {

// Each helper fixes how the binder evaluates the argument: numbers may carry a range check, while
// text and raw arguments are never checked.
inline constexpr ArgumentDef num(const char* name, uint8_t check = CHECK_NONE) { return {name, EVAL_NUMERIC, check}; }
inline constexpr ArgumentDef str(const char* name) { return {name, EVAL_STRING, CHECK_NONE}; }
// A variable element passed by reference (a result target or a source).
inline constexpr ArgumentDef var(const char* name) { return {name, EVAL_STRING, CHECK_NONE}; }
// var binds exactly as str does. raw leaves the argument as code that the handler evaluates
// itself, in whatever arithmetic it needs.
inline constexpr ArgumentDef raw(const char* name) { return {name, EVAL_RAW, CHECK_NONE}; }

// Names of the form prefix + number, kept in constant storage so that the
// long regular lists (call values, command switches) need not be spelled out.
template <size_t Count>
struct NumberedNames {
    // Each name gets 24 zero-initialised chars, so the terminator comes for free as long as prefix
    // and digits stay under 24 characters.
    std::array<std::array<char, 24>, Count> text{};
};

// Name i is the prefix followed by first + i in decimal: with prefix "int_" and first 1, entry 9
// is "int_10".
template <size_t Count>
constexpr NumberedNames<Count> numbered_names(const char* prefix, int first)
{
    NumberedNames<Count> out;
    for (size_t i = 0; i < Count; ++i) {
        auto& t = out.text[i];
        size_t n = 0;
        for (const char* p = prefix; *p; ++p)
            t[n++] = *p;
        int v = first + int(i);
        // Digits come out least significant first into digits and are copied back in reverse. The
        // do-while writes at least one digit, so a value of 0 gives "0".
        char digits[12]{};
        size_t d = 0;
        do {
            digits[d++] = char('0' + v % 10);
            v /= 10;
        } while (v > 0);
        while (d > 0)
            t[n++] = digits[--d];
    }
    return out;
}

// ---- control flow (slots 11, 14, 43-49, 53, 56-59, 77, 94, 102) ----

inline constexpr ArgumentDef JUMP_ARGS[] = {raw("label")};

// The names live in these inline constexpr objects, so the pointers that call_value_arguments
// takes from them stay valid for the whole program.
inline constexpr auto CALL_INTEGER_NAMES = numbered_names<CALL_MAX_VALUES>("int_", 1);
inline constexpr auto CALL_REAL_NAMES = numbered_names<CALL_MAX_VALUES>("real_", 1);
inline constexpr auto CALL_STRING_NAMES = numbered_names<CALL_MAX_VALUES>("str_", 1);

// Integers are bound as numbers, reals are evaluated by the handler in real
// arithmetic, strings are bound as text.
inline constexpr std::array<ArgumentDef, CALL_ARGUMENT_COUNT> call_value_arguments(ArgumentDef first)
{
    // Id 0 is the label or placeholder; each value kind then occupies CALL_MAX_VALUES ids from its
    // own first position, and the integer, real and string names are each numbered from 1.
    std::array<ArgumentDef, CALL_ARGUMENT_COUNT> a{};
    a[0] = first;
    for (int i = 0; i < CALL_MAX_VALUES; ++i) {
        a[CALL_FIRST_INTEGER + i] = num(CALL_INTEGER_NAMES.text[i].data());
        // raw here keeps a real value from passing through the integer binding.
        a[CALL_FIRST_REAL + i] = raw(CALL_REAL_NAMES.text[i].data());
        a[CALL_FIRST_STRING + i] = str(CALL_STRING_NAMES.text[i].data());
    }
    return a;
}
// The loader resolves the label of `call` at load time and the handler takes
// its text when it was not resolved.
inline constexpr auto CALL_ARGS = call_value_arguments(str("label"));
// return shares call's layout with a numeric placeholder at id 0, so an id such as
// CALL_FIRST_INTEGER names int_1 in both commands.
inline constexpr auto RETURN_ARGS = call_value_arguments(num("unused_0"));

// Ids 1 and 2 of the block and loop openers carry branch targets in their
// records' length fields; they are raw so that the binder never evaluates
// them as code.
inline constexpr ArgumentDef BLOCK_OPEN_ARGS[] = {num("condition"), raw("next"), raw("end")};
// block_test has the same condition and next ids as block_open, so the same ids read both.
inline constexpr ArgumentDef BLOCK_TEST_ARGS[] = {num("condition"), raw("next")};
// Shared by block_break, block_again, count_loop_break and count_loop_next (slots 47, 48, 57 and
// 58).
inline constexpr ArgumentDef LEVELS_ARGS[] = {num("levels")};  // break, again, next
// end is raw, like the block openers' targets.
inline constexpr ArgumentDef COUNT_LOOP_OPEN_ARGS[] = {num("count"), raw("end")};
// Both durations carry the non-negative check, so the handler never sees a negative wait.
inline constexpr ArgumentDef WAIT_ARGS[] = {num("frames", CHECK_NON_NEGATIVE), num("milliseconds", CHECK_NON_NEGATIVE)};
inline constexpr ArgumentDef END_PROGRAM_ARGS[] = {num("restart", CHECK_0_1)};
inline constexpr ArgumentDef END_TASK_ARGS[] = {str("task")};
// label is evaluated as text; result is the variable element that receives the answer, and test is
// a plain number.
inline constexpr ArgumentDef LABEL_EXISTS_ARGS[] = {str("label"), var("result"), num("test")};

// ---- engine-wide script commands (slots 15, 61, 62, 91, 92, 101) ----

extern const std::array<ArgumentDef, COMMAND_SWITCH_ARGUMENT_COUNT> COMMAND_SWITCH_ARGS;

// Ids 4 to 21 are selectors, of which the first one given wins according to the row's summary; x
// and y are raw, left to the handler to evaluate.
inline constexpr ArgumentDef MATH_ARGS[] = {
    var("result"), raw("x"), raw("y"), str("text"), num("sin"), num("asin"), num("sinh"), num("cos"),
    num("acos"), num("cosh"), num("tan"), num("atan"), num("atan2"), num("tanh"), num("sqrt"), num("abs"),
    num("exp"), num("log"), num("log10"), num("pow"), num("random"), num("crc32")};

// cmd_array_info looks these ids up by name. dimension_count is honoured only when element_count
// is absent, so giving both yields the element count.
inline constexpr ArgumentDef ARRAY_INFO_ARGS[] = {var("variable"), var("result"), num("element_count"),
                                           num("dimension_count")};

// The screen size and the timer switches carry their checks here, so a value that fails them never
// reaches the handler.
inline constexpr ArgumentDef SYSTEM_SETTINGS_ARGS[] = {
    num("block_screen_saver", CHECK_0_1), num("run_inactive", CHECK_0_1), num("width", CHECK_128_8192),
    num("height", CHECK_16_8192),         num("timer_0", CHECK_0_1),      num("timer_1", CHECK_0_1),
    num("timer_2", CHECK_0_1),            num("timer_3", CHECK_0_1)};

// result is the last id, 5, after the selectors.
inline constexpr ArgumentDef SCRIPT_INFO_ARGS[] = {num("name"),     num("count"),    num("list_value"),
                                            num("emote_loaded"), num("position"), var("result")};

// find_string is the only text among the find selectors; start carries the non-negative check.
inline constexpr ArgumentDef VARIABLE_INFO_ARGS[] = {
    var("variable"), var("result"),  num("type"),   num("char_class"), num("dimension_count"),
    num("size_1"),   num("size_2"),  num("size_3"), num("size_4"),     num("size_5"),
    num("size_6"),   num("size_7"),  num("size_8"), num("length"),     num("find"),
    num("find_integer"), num("find_real"), str("find_string"), num("start", CHECK_NON_NEGATIVE)};

// ---- variables (slots 26, 51, 54, 90, 100) ----

// The target is evaluated by the handler in declaration mode, which reads
// its subscripts as the dimension list.
inline constexpr ArgumentDef DECLARE_INTEGER_ARGS[] = {raw("variable"), num("value")};
// The real declaration's value is raw, so it is not bound through integer arithmetic; the string
// declaration's value is bound as text.
inline constexpr ArgumentDef DECLARE_REAL_ARGS[] = {raw("variable"), raw("value")};
inline constexpr ArgumentDef DECLARE_STRING_ARGS[] = {raw("variable"), str("value")};
// Both sides are evaluated by the handler in the target variable's type.
inline constexpr ArgumentDef ASSIGN_ARGS[] = {raw("target"), raw("value")};

// array_string_commands.cpp finds its ids by these names. Its reset loop reads the twelve ids from
// reset_int_1 on as FIRST_RESET_MASK + k, so the four integer, four real and four string scopes
// must stay contiguous and in this order: k / 4 selects the kind and k % 4 the scope bit.
inline constexpr ArgumentDef ARRAY_UTILITY_ARGS[] = {
    var("source"),       var("destination"),  str("search"),       num("substring"),    num("start"),
    num("count"),        num("convert"),      num("upper_ascii"),  num("upper"),        num("lower_ascii"),
    num("lower"),        num("full_width"),   num("half_width"),   num("resize"),       num("insert"),
    num("delete"),       num("reset"),        num("reset_int_1"),  num("reset_int_2"),  num("reset_int_3"),
    num("reset_int_4"),  num("reset_real_1"), num("reset_real_2"), num("reset_real_3"), num("reset_real_4"),
    num("reset_str_1"),  num("reset_str_2"),  num("reset_str_3"),  num("reset_str_4")};

// ---- tasks (slots 93, 95) ----

inline constexpr ArgumentDef TASK_CONTROL_ARGS[] = {
    str("task"),      num("run_a"),     num("run_b"),     num("order"),     num("int_1"),
    num("int_2"),     num("int_3"),     num("int_4"),     num("int_5"),     num("int_6"),
    num("int_7"),     num("int_8"),     num("int_9"),     num("int_10"),    num("real_1"),
    num("real_2"),    num("real_3"),    num("real_4"),    num("real_5"),    num("real_6"),
    num("real_7"),    num("real_8"),    num("real_9"),    num("real_10"),   str("str_1"),
    str("str_2"),     str("str_3"),     str("str_4"),     str("str_5"),     str("str_6"),
    str("str_7"),     str("str_8"),     str("str_9"),     str("str_10"),    str("label"),
    str("state"),     num("unused_36"), num("rerun")};

// unused_14 and unused_15 only hold their places, so that block_depth keeps id 16 and the ids
// after it stay put.
inline constexpr ArgumentDef TASK_INFO_ARGS[] = {
    str("task"),        var("result"),         num("exists"),      num("run_a"),         num("run_b"),
    num("order"),       num("script_name"),    num("script"),      num("line"),          num("caller_script_name"),
    num("caller_script"), num("outer_line"),   num("state_word"),  num("task_value"),    num("unused_14"),
    num("unused_15"),   num("block_depth"),    num("call_depth"),  num("loop_depth"),    num("state")};

// ---- files (slots 8, 21, 22) ----

inline constexpr ArgumentDef READ_TABLE_FILE_ARGS[] = {str("file"), num("count"), num("read"), var("result")};
// folder, file, image and sound are texts at ids 0 to 3; the selectors follow, and result comes
// last at id 7.
inline constexpr ArgumentDef FILE_QUERY_ARGS[] = {str("folder"), str("file"),    str("image"),   str("sound"),
                                           num("exists"), num("size"),    num("program"), var("result")};
// bmp, png and jpeg each carry a 0-or-1 check; the other selectors are unchecked.
inline constexpr ArgumentDef FILE_OPERATION_ARGS[] = {
    str("path"),       str("destination"), str("folder"),      num("create_folder"), num("copy"),
    num("delete"),     num("run"),         num("run_and_wait"), str("parameters"),   num("quality"),
    str("layer"),      num("number"),      num("bmp", CHECK_0_1), num("png", CHECK_0_1), num("jpeg", CHECK_0_1),
    num("preload_image"), num("preload_sound")};

// ---- layers (slots 1, 3, 4, 107-109) ----

inline constexpr ArgumentDef LAYER_UPDATE_ARGS[] = {
    str("name"),         num("number"),       num("visible", CHECK_0_1), num("opacity"),
    num("x"),            num("y"),            num("order"),         num("width", CHECK_0_8192),
    num("height", CHECK_0_8192), num("unused_9"), num("unused_10"), num("unused_11"),
    num("gpu_upload", CHECK_0_1), num("gpu_direct", CHECK_0_1), num("draw_now"), num("x_fine"),
    num("y_fine"),       num("scale_x"),      num("scale_y"),       num("gpu_angle_1"),
    num("gpu_angle_2"),  num("gpu_angle_3"),  num("gpu_value_1"),   num("gpu_value_2"),
    num("gpu_value_3"),  num("gpu_value_4"),  num("gpu_value_5"),   num("saturation", CHECK_0_256),
    num("tone_color", CHECK_COLOR), num("aux_flag"), str("second_layer"), num("aux_level", CHECK_0_256),
    num("shrink_in_place", CHECK_0_1), str("file"), str("source"),  str("mask"),
    num("unused_36"),    num("rule_progress", CHECK_0_256), str("rule_layer"), num("rule_number"),
    num("rule_softness"), num("blend_mode", CHECK_0_18), num("unused_42"), num("user_value_1"),
    num("user_value_2")};

// Shared by layer_delete and frame_set_release (slots 3 and 108); the layer commands name a layer
// by name and number at ids 0 and 1.
inline constexpr ArgumentDef LAYER_NAME_ARGS[] = {str("name"), num("number")};

// result sits at id 30 after the selectors, with point_x and point_y after it; unused_8 keeps
// order at 7 and rule_progress at 9.
inline constexpr ArgumentDef LAYER_QUERY_ARGS[] = {
    str("name"),          num("number"),        num("exists"),        num("visible"),      num("opacity"),
    num("x"),             num("y"),             num("order"),         num("unused_8"),     num("rule_progress"),
    num("rule_layer"),    num("rule_softness"), num("blend_mode"),    num("width"),        num("height"),
    num("x_fine"),        num("y_fine"),        num("scale_x"),       num("scale_y"),      num("gpu_angle_1"),
    num("gpu_angle_2"),   num("gpu_angle_3"),   num("texture_kind"),  num("screen_color"), num("screen_alpha"),
    num("screen_pixel"),  num("color_at"),      num("opaque_bounds"), num("user_value_1"), num("user_value_2"),
    var("result"),        num("point_x"),       num("point_y")};

// Both frame-set lists begin with name and number at ids 0 and 1, as LAYER_NAME_ARGS does.
inline constexpr ArgumentDef FRAME_SET_LOAD_ARGS[] = {str("name"), num("number"), str("file"), num("frame")};
inline constexpr ArgumentDef FRAME_SET_QUERY_ARGS[] = {str("name"),        num("number"),        var("result"),
                                                num("frame_count"), num("header_value_1"), num("header_value_2"),
                                                num("header_value_3")};

// ---- image processing (slot 2) ----

inline constexpr ArgumentDef IMAGE_PROCESS_ARGS[] = {
    str("source"),           str("destination"),      str("extra_1"),          str("extra_2"),
    num("source_number"),    num("destination_number"), num("extra_1_number"), num("extra_2_number"),
    num("unused_8"),         raw("param_1"),          raw("param_2"),          str("text"),
    num("left"),             num("top"),              num("right"),            num("bottom"),
    num("width"),            num("height"),           num("source_left_fine"), num("source_top_fine"),
    num("source_right_fine"), num("source_bottom_fine"), num("width_fine"),    num("height_fine"),
    num("resize_nearest"),   num("resize_bilinear"),  num("resize_bicubic"),   num("resize_supersampled"),
    num("resize_lanczos"),   num("rotate"),           num("unused_30"),        num("saturation"),
    num("tone"),             num("sepia"),            num("paste"),            num("paste_faded"),
    num("cross_fade"),       num("rule_transition"),  num("difference_mask"),  num("equality_mask"),
    num("trim"),             num("extend_canvas"),    num("brightness"),       num("threshold"),
    num("flip_vertical"),    num("mirror"),           num("mosaic"),           num("blur"),
    num("blur_horizontal"),  num("blur_vertical"),    num("blur_fast"),        num("shadow"),
    num("shadow_or_blur"),   num("scatter"),          num("wave_horizontal"),  num("wave_vertical"),
    num("wave"),             num("negative"),         num("fill_color"),       num("set_alpha"),
    num("fill_pixel"),       num("twirl"),            num("text_style"),       num("draw_text"),
    num("copy_with_attributes"), num("copy_moving_emote"), num("swap"),        num("swap_pictures"),
    num("gpu_refill"),       num("gpu_snapshot")};

// ---- text (slots 27, 28, 79, 96, 97, 106, 110) ----

inline constexpr ArgumentDef TEXT_STYLE_SET_ARGS[] = {
    num("slot"),          num("family"),        str("family_name"),      num("antialias", CHECK_0_1),
    num("color_1", CHECK_COLOR), num("color_2", CHECK_COLOR_OR_MINUS_ONE), num("gradient", CHECK_0_8),
    num("rotation", CHECK_0_8), num("transparent", CHECK_0_1), num("size", CHECK_0_256),
    num("height", CHECK_0_256), num("bold", CHECK_0_1)};

// character is bound as text and result is the last id, 18; unused_12 and unused_16 hold places
// among the selectors.
inline constexpr ArgumentDef TEXT_STYLE_QUERY_ARGS[] = {
    num("family"),      num("face_name"),   num("antialias"),    num("color_1"),     num("color_2"),
    num("gradient"),    num("rotation"),    num("transparent"),  num("size"),        num("height"),
    num("bold"),        num("family_count"), num("unused_12"),   num("non_japanese"), num("char_width"),
    num("char_height"), num("unused_16"),   str("character"),    var("result")};

// The four advance keys and the four skip keys are consecutive ids, 2 to 5 and 6 to 9, each with
// the same CHECK_0_1024 check.
inline constexpr ArgumentDef MESSAGE_SETTINGS_ARGS[] = {
    str("layer"),                   num("mode", CHECK_0_1),          num("advance_key_1", CHECK_0_1024),
    num("advance_key_2", CHECK_0_1024), num("advance_key_3", CHECK_0_1024), num("advance_key_4", CHECK_0_1024),
    num("skip_key_1", CHECK_0_1024), num("skip_key_2", CHECK_0_1024), num("skip_key_3", CHECK_0_1024),
    num("skip_key_4", CHECK_0_1024), num("delay", CHECK_NON_NEGATIVE), num("new_line"),
    num("new_page"),                num("soft_new_line"),            num("soft_new_page"),
    num("click_wait"),              num("clear"),                    num("end_new_line", CHECK_0_1),
    num("end_new_page", CHECK_0_1), num("end_click_wait", CHECK_0_1)};

// unused_0 keeps mode at id 1, the same id that mode has in MESSAGE_SETTINGS_ARGS.
inline constexpr ArgumentDef MESSAGE_QUERY_ARGS[] = {num("unused_0"),     num("mode"),         num("pen_x"),
                                              num("pen_y"),        num("waiting"),      num("end_new_line"),
                                              num("end_new_page"), num("end_click_wait"), var("result")};

// A single argument, bound as text before the handler runs.
inline constexpr ArgumentDef MESSAGE_APPEND_TEXT_ARGS[] = {str("text")};
// Appended as an integer, a real or a text by the expression's own type.
inline constexpr ArgumentDef MESSAGE_APPEND_VALUE_ARGS[] = {raw("value")};

// ---- sound and media (slots 12, 13, 23-25, 71-73, 87-89) ----

inline constexpr ArgumentDef SOUND_CONTROL_ARGS[] = {
    str("path"),           num("enabled", CHECK_0_1),    str("file"),
    num("play"),           num("pause"),                 num("duration", CHECK_NON_NEGATIVE),
    num("start", CHECK_NON_NEGATIVE), num("loop_start", CHECK_NON_NEGATIVE), num("loop_end", CHECK_NON_NEGATIVE),
    num("loop_count"),     num("volume", CHECK_0_256),   num("pan", CHECK_0_512),
    num("frequency", CHECK_0_512), num("touch")};

// sound_delete needs only the path, at the same id 0 as in sound_control and sound_query.
inline constexpr ArgumentDef SOUND_PATH_ARGS[] = {str("path")};

// Twenty-two selectors, ids 1 to 22, come before result at id 23.
inline constexpr ArgumentDef SOUND_QUERY_ARGS[] = {
    str("path"),       num("loaded"),     num("enabled"),    num("playing"),     num("paused"),
    num("volume"),     num("pan"),        num("frequency"),  num("file"),        num("kind"),
    num("start"),      num("loop_start"), num("loop_end"),   num("loop_count"),  num("plays_done"),
    num("position"),   num("length"),     num("channels"),   num("bits"),        num("sample_rate"),
    num("level_left"), num("level_right"), num("decode_mode"), var("result")};

// play is checked as 0 or 1 and volume with CHECK_0_256; position and size are unchecked.
inline constexpr ArgumentDef MOVIE_CONTROL_ARGS[] = {str("file"), num("play", CHECK_0_1), num("x"),     num("y"),
                                              num("width"), num("height"),          num("volume", CHECK_0_256)};
// mpeg_kind is the only text here; it sits just before result at id 7.
inline constexpr ArgumentDef MOVIE_QUERY_ARGS[] = {num("playing"), num("x"),      num("y"),         num("width"),
                                            num("height"),  num("volume"), str("mpeg_kind"), var("result")};

// Unlike movie_control, play and value here carry no check.
inline constexpr ArgumentDef FLASH_CONTROL_ARGS[] = {str("file"),  num("play"),   num("x"),    num("y"),
                                              num("width"), num("height"), num("value")};
// result is the last id, 9, after nine selectors.
inline constexpr ArgumentDef FLASH_QUERY_ARGS[] = {num("playing"), num("variable"),      num("x"),     num("y"),
                                            num("width"),   num("height"),        num("current_frame"),
                                            num("value"),   num("total_frames"),  var("result")};

// names and values are variable elements, with pair_count next to them; unused_3 keeps enable at
// id 4.
inline constexpr ArgumentDef EMOTE_CONTROL_ARGS[] = {
    str("name"),      num("number"),      num("flag"),       num("unused_3"),   num("enable"),
    num("level_1"),   num("level_2"),     num("level_3"),    num("transform"),  num("transform_1"),
    num("transform_2"), num("transform_3"), num("transform_4"), num("transform_5"), num("trigger"),
    str("animation"), num("start_mode"),  num("stop_mode"),  num("time"),       num("weight"),
    var("names"),     var("values"),      num("pair_count"), str("variable_list")};

// Texts and selectors are interleaved: animation is text at id 2 and result sits at id 3, before
// the remaining selectors.
inline constexpr ArgumentDef EMOTE_QUERY_ARGS[] = {str("name"),        num("number"),
                                            str("animation"),   var("result"),
                                            num("player_busy"), num("animation_running"),
                                            num("animation_exists"), num("variable_list")};

// ---- save data (slots 55, 84) ----

inline constexpr ArgumentDef SAVE_DATA_ARGS[] = {
    str("file"),         num("memory_slot", CHECK_NON_NEGATIVE), num("block", CHECK_1_1024), var("variable"),
    str("layer"),        num("number"),       num("int_scope_1"),  num("int_scope_2"),
    num("int_scope_3"),  num("int_scope_4"),  num("real_scope_1"), num("real_scope_2"),
    num("real_scope_3"), num("real_scope_4"), num("str_scope_1"),  num("str_scope_2"),
    num("str_scope_3"),  num("str_scope_4")};

// The first six ids match SAVE_DATA_ARGS id for id, with the same checks on memory_slot and block;
// the scope switches at ids 6 to 17 appear only in SAVE_DATA_ARGS.
inline constexpr ArgumentDef LOAD_DATA_ARGS[] = {str("file"),     num("memory_slot", CHECK_NON_NEGATIVE),
                                          num("block", CHECK_1_1024), var("variable"),
                                          str("layer"),    num("number")};

// ---- shell: input, menus, dialogs, windows (slots 5, 6, 10, 29, 50, 63-66, 70, 76, 98, 103-105, 114) ----

inline constexpr ArgumentDef FRAME_RATE_ARGS[] = {num("unused_0"), num("fps", CHECK_POSITIVE), num("frame_skip", CHECK_0_1)};
// unused_0 holds id 0, so the three switches sit at ids 1 to 3, each checked as 0 or 1.
inline constexpr ArgumentDef INPUT_SWITCHES_ARGS[] = {num("unused_0"), num("keyboard", CHECK_0_1),
                                               num("joystick", CHECK_0_1), num("mouse", CHECK_0_1)};

// Each clipboard command has its selector at id 0 and its text or result at id 1.
inline constexpr ArgumentDef CLIPBOARD_PUT_ARGS[] = {num("put"), str("text")};
inline constexpr ArgumentDef CLIPBOARD_GET_ARGS[] = {num("get"), var("result")};

// The placeholders at ids 2 to 8 and 12 keep initial_text at 9, input at 10, result at 11 and the
// dialog kinds from 13 on.
inline constexpr ArgumentDef MESSAGE_DIALOG_ARGS[] = {
    str("caption"),     str("text"),          num("unused_2"),     num("unused_3"),      num("unused_4"),
    num("unused_5"),    num("unused_6"),      num("unused_7"),     num("unused_8"),      str("initial_text"),
    var("input"),       var("result"),        num("unused_12"),    num("ok_cancel"),     num("yes_no"),
    num("yes_no_cancel"), num("input_dialog"), num("max_length", CHECK_NON_NEGATIVE), num("default_button"),
    num("icon"),        num("skip")};

// Menu items are named by path at id 0; shown and checked carry 0-or-1 checks, enabled does not.
inline constexpr ArgumentDef MENU_ITEM_ARGS[] = {str("path"),    str("text"),     num("order"),     num("shown", CHECK_0_1),
                                          num("enabled"), num("checked", CHECK_0_1), num("command_id")};
// popup_menu and delete_menu_item also name the menu by path at id 0.
inline constexpr ArgumentDef POPUP_MENU_ARGS[] = {str("path"), num("show")};
inline constexpr ArgumentDef MENU_PATH_ARGS[] = {str("path")};
// Unlike the other menu lists, this one puts result first and path second.
inline constexpr ArgumentDef MENU_QUERY_ARGS[] = {var("result"), str("path"),  num("text"),    num("exists"),    num("order"),
                                           num("shown"),  num("enabled"), num("checked"), num("command_id")};

// mode carries CHECK_0_2, hide_delay the non-negative check and the three show_on switches 0-or-1
// checks; the position and shape values are unchecked.
inline constexpr ArgumentDef CURSOR_ARGS[] = {
    num("mode", CHECK_0_2),          num("hide_delay", CHECK_NON_NEGATIVE), num("show_on_move", CHECK_0_1),
    num("show_on_click", CHECK_0_1), num("show_on_wheel", CHECK_0_1),       num("x"),
    num("y"),                        num("shape"),                          num("hot_x"),
    num("hot_y"),                    str("layer")};

inline constexpr ArgumentDef REGISTRY_READ_ARGS[] = {str("key"), str("value_name"), var("result")};
inline constexpr ArgumentDef TRAY_ICON_ARGS[] = {num("show"), str("tooltip"), str("icon_layer"), str("menu")};

// Placeholders 6 to 21 keep comment at id 22; result, value_1, value_2 and comment are variable
// elements.
inline constexpr ArgumentDef SYSTEM_CALL_ARGS[] = {
    num("function"),  var("result"),    var("value_1"),   var("value_2"),   num("extra_1"),
    num("extra_2"),   num("unused_6"),  num("unused_7"),  num("unused_8"),  num("unused_9"),
    num("unused_10"), num("unused_11"), num("unused_12"), num("unused_13"), num("unused_14"),
    num("unused_15"), num("unused_16"), num("unused_17"), num("unused_18"), num("unused_19"),
    num("unused_20"), num("unused_21"), var("comment")};

// display is id 0 with CHECK_0_3, as in DISPLAY_ARGS and WINDOW_QUERY_ARGS, so every window
// command names its window the same way.
inline constexpr ArgumentDef WINDOW_COMMAND_ARGS[] = {
    num("display", CHECK_0_3),    str("title"),                  num("opacity"),
    num("shown", CHECK_0_1),      num("x"),                      num("y"),
    num("z_order", CHECK_0_3),    num("width", CHECK_1_8192),    num("height", CHECK_1_8192),
    num("fit_width", CHECK_1_8192), num("fit_height", CHECK_1_8192), num("foreground", CHECK_0_1),
    num("maximise_box", CHECK_0_1), num("full_screen", CHECK_0_1), num("minimise"),
    num("maximise"),              num("maximise_allowed", CHECK_0_1), num("minimise_allowed", CHECK_0_1),
    num("close_mode"),            num("flash_count", CHECK_NON_NEGATIVE), num("flash_timeout", CHECK_NON_NEGATIVE),
    str("display_root"),          str("menu"),                   str("shape_layer"),
    str("drag_layer"),            num("sizing_border", CHECK_0_1)};

// hide_window takes only the display, with the same check as window_command.
inline constexpr ArgumentDef DISPLAY_ARGS[] = {num("display", CHECK_0_3)};

// unused_9 keeps width at 10 and the ids after it in place.
inline constexpr ArgumentDef WINDOW_QUERY_ARGS[] = {
    num("display", CHECK_0_3), var("result"),      num("exists"),       num("opacity"),   num("shown"),
    num("active"),             num("title"),       num("x"),            num("y"),         num("unused_9"),
    num("width"),              num("height"),      num("client_width"), num("client_height"), num("monitor"),
    num("full_screen"),        num("maximised"),   num("minimised")};

// The empty list for rows without arguments, whatever their handling.
inline constexpr std::span<const ArgumentDef> NONE{};

// Each row gives slot, name, argument list, handling and summary. The binder refers to the call
// row by its name, so renaming a row changes that lookup. jump is the only Unbound row, and
// Missing marks the undefined slots.
inline constexpr CommandDef COMMANDS[DEFAULT_COMMAND_COUNT] = {
    {0, "bind_only_0", NONE, Handling::BindOnly,
     "binds its arguments and does nothing else"},
    {1, "layer_update", LAYER_UPDATE_ARGS, Handling::Bound,
     "creates a layer or layer set if missing and changes its attributes"},
    {2, "image_process", IMAGE_PROCESS_ARGS, Handling::Bound,
     "runs one image operation on a layer (the first selector given wins)"},
    {3, "layer_delete", LAYER_NAME_ARGS, Handling::Bound,
     "deletes a layer, or a layer set with everything below it"},
    {4, "layer_query", LAYER_QUERY_ARGS, Handling::Bound,
     "stores one attribute or pixel value of a layer into a variable"},
    {5, "clipboard_put", CLIPBOARD_PUT_ARGS, Handling::Bound,
     "copies a text to the clipboard"},
    {6, "clipboard_get", CLIPBOARD_GET_ARGS, Handling::Bound,
     "reads the clipboard text into a string variable"},
    {7, "bind_only_7", NONE, Handling::BindOnly,
     "binds its arguments and does nothing else"},
    {8, "read_table_file", READ_TABLE_FILE_ARGS, Handling::Bound,
     "reads the cells of a comma-separated file, or counts them"},
    {9, "no_operation_9", NONE, Handling::NoOperation,
     "does nothing"},
    {10, "message_dialog", MESSAGE_DIALOG_ARGS, Handling::Bound,
     "shows a message box or a one-line input dialog"},
    {11, "block_test", BLOCK_TEST_ARGS, Handling::Bound,
     "tests a further condition inside a block"},
    {12, "emote_control", EMOTE_CONTROL_ARGS, Handling::Bound,
     "drives the E-mote player of a layer"},
    {13, "emote_query", EMOTE_QUERY_ARGS, Handling::Bound,
     "reads the state of the E-mote player of a layer"},
    {14, "end_program", END_PROGRAM_ARGS, Handling::Bound,
     "ends the engine, optionally restarting it"},
    {15, "set_command_switches", std::span<const ArgumentDef>(&COMMAND_SWITCH_ARGS[0], COMMAND_SWITCH_ARGUMENT_COUNT), Handling::Bound,
     "sets the per-command switches (argument = command name)"},
    {16, "bind_only_16", NONE, Handling::BindOnly,
     "binds its arguments and does nothing else"},
    {17, "unused_17", NONE, Handling::Missing,
     "undefined command"},
    {18, "unused_18", NONE, Handling::Missing,
     "undefined command"},
    {19, "unused_19", NONE, Handling::Missing,
     "undefined command"},
    {20, "unused_20", NONE, Handling::Missing,
     "undefined command"},
    {21, "file_operation", FILE_OPERATION_ARGS, Handling::Bound,
     "saves a layer as an image, creates folders, copies, deletes or runs files, preloads files"},
    {22, "file_query", FILE_QUERY_ARGS, Handling::Bound,
     "asks whether a folder, file, image or sound exists, its size or its program"},
    {23, "flash_control", FLASH_CONTROL_ARGS, Handling::Bound,
     "sets and plays the Flash movie"},
    {24, "flash_close", NONE, Handling::Bound,
     "closes the Flash movie"},
    {25, "flash_query", FLASH_QUERY_ARGS, Handling::Bound,
     "reads the state of the Flash movie"},
    {26, "declare_real", DECLARE_REAL_ARGS, Handling::Bound,
     "declares a real variable or array with its initial value"},
    {27, "text_style_set", TEXT_STYLE_SET_ARGS, Handling::Bound,
     "changes a text style slot (font, size, colours, gradient, ...)"},
    {28, "text_style_query", TEXT_STYLE_QUERY_ARGS, Handling::Bound,
     "reads a text style setting, a font or a character size"},
    {29, "frame_rate", FRAME_RATE_ARGS, Handling::Bound,
     "sets the frame rate and frame skipping"},
    {30, "unused_30", NONE, Handling::Missing,
     "undefined command"},
    {31, "unused_31", NONE, Handling::Missing,
     "undefined command"},
    {32, "unused_32", NONE, Handling::Missing,
     "undefined command"},
    {33, "unused_33", NONE, Handling::Missing,
     "undefined command"},
    {34, "unused_34", NONE, Handling::Missing,
     "undefined command"},
    {35, "unused_35", NONE, Handling::Missing,
     "undefined command"},
    {36, "unused_36", NONE, Handling::Missing,
     "undefined command"},
    {37, "unused_37", NONE, Handling::Missing,
     "undefined command"},
    {38, "unused_38", NONE, Handling::Missing,
     "undefined command"},
    {39, "unused_39", NONE, Handling::Missing,
     "undefined command"},
    {40, "unused_40", NONE, Handling::Missing,
     "undefined command"},
    {41, "unused_41", NONE, Handling::Missing,
     "undefined command"},
    {42, "unused_42", NONE, Handling::Missing,
     "undefined command"},
    {43, "jump", JUMP_ARGS, Handling::Unbound,
     "jumps to a label"},
    {44, "call", CALL_ARGS, Handling::Bound,
     "calls a label with integer, real and string parameters"},
    {45, "block_open", BLOCK_OPEN_ARGS, Handling::Bound,
     "opens a block, entered when the condition is nonzero"},
    {46, "block_leave", NONE, Handling::Bound,
     "jumps to the end of the innermost block"},
    {47, "block_break", LEVELS_ARGS, Handling::Bound,
     "leaves n blocks"},
    {48, "block_again", LEVELS_ARGS, Handling::Bound,
     "restarts the n-th innermost block from its opening"},
    {49, "block_close", NONE, Handling::Bound,
     "closes a block"},
    {50, "input_switches", INPUT_SWITCHES_ARGS, Handling::Bound,
     "switches keyboard, joystick and mouse input on or off"},
    {51, "declare_integer", DECLARE_INTEGER_ARGS, Handling::Bound,
     "declares an integer variable or array with its initial value"},
    {52, "no_operation_52", NONE, Handling::NoOperation,
     "does nothing"},
    {53, "label_exists", LABEL_EXISTS_ARGS, Handling::Bound,
     "stores whether a label exists"},
    {54, "assign", ASSIGN_ARGS, Handling::Bound,
     "assigns to a variable element or a whole array with an operator"},
    {55, "load_data", LOAD_DATA_ARGS, Handling::Bound,
     "loads one block of a save file or memory slot into a variable or layer"},
    {56, "count_loop_open", COUNT_LOOP_OPEN_ARGS, Handling::Bound,
     "opens a counted loop (-1 runs endlessly, 0 skips it)"},
    {57, "count_loop_break", LEVELS_ARGS, Handling::Bound,
     "leaves n counted loops"},
    {58, "count_loop_next", LEVELS_ARGS, Handling::Bound,
     "goes to the end of the n-th counted loop"},
    {59, "count_loop_close", NONE, Handling::Bound,
     "closes a counted loop"},
    {60, "unused_60", NONE, Handling::Missing,
     "undefined command"},
    {61, "math", MATH_ARGS, Handling::Bound,
     "stores a numeric function of x and y (the first selector given wins)"},
    {62, "array_info", ARRAY_INFO_ARGS, Handling::Bound,
     "stores the element count or dimension count of a variable"},
    {63, "menu_item", MENU_ITEM_ARGS, Handling::Bound,
     "creates or changes a menu item"},
    {64, "popup_menu", POPUP_MENU_ARGS, Handling::Bound,
     "shows a menu as a pop-up at the cursor"},
    {65, "delete_menu_item", MENU_PATH_ARGS, Handling::Bound,
     "deletes a menu item or a submenu"},
    {66, "menu_query", MENU_QUERY_ARGS, Handling::Bound,
     "reads a property of a menu item"},
    {67, "bind_only_67", NONE, Handling::BindOnly,
     "binds its arguments and does nothing else"},
    {68, "bind_only_68", NONE, Handling::BindOnly,
     "binds its arguments and does nothing else"},
    {69, "bind_only_69", NONE, Handling::BindOnly,
     "binds its arguments and does nothing else"},
    {70, "cursor_command", CURSOR_ARGS, Handling::Bound,
     "sets the cursor mode, position, shape or a cursor made from a layer"},
    {71, "movie_control", MOVIE_CONTROL_ARGS, Handling::Bound,
     "sets, plays or stops the movie and its volume"},
    {72, "movie_stop", NONE, Handling::Bound,
     "stops and forgets the movie"},
    {73, "movie_query", MOVIE_QUERY_ARGS, Handling::Bound,
     "reads the state of the movie, or the kind of an MPEG file"},
    {74, "bind_only_74", NONE, Handling::BindOnly,
     "binds its arguments and does nothing else"},
    {75, "no_operation_75", NONE, Handling::NoOperation,
     "does nothing"},
    {76, "registry_read", REGISTRY_READ_ARGS, Handling::Bound,
     "reads a registry value"},
    {77, "return", RETURN_ARGS, Handling::Bound,
     "returns from a call with integer, real and string results"},
    {78, "no_operation_78", NONE, Handling::NoOperation,
     "does nothing"},
    {79, "message_end", NONE, Handling::Bound,
     "ends the message and waits until it is shown"},
    {80, "no_operation_80", NONE, Handling::NoOperation,
     "does nothing"},
    {81, "no_operation_81", NONE, Handling::NoOperation,
     "does nothing"},
    {82, "no_operation_82", NONE, Handling::NoOperation,
     "does nothing"},
    {83, "unused_83", NONE, Handling::Missing,
     "undefined command"},
    {84, "save_data", SAVE_DATA_ARGS, Handling::Bound,
     "builds a save block and writes the pending blocks into a file or memory slot"},
    {85, "discard_save_blocks", NONE, Handling::Bound,
     "discards the pending save blocks"},
    {86, "bind_only_86", NONE, Handling::BindOnly,
     "binds its arguments and does nothing else"},
    {87, "sound_control", SOUND_CONTROL_ARGS, Handling::Bound,
     "creates, loads, configures, plays, fades and pauses a sound"},
    {88, "sound_delete", SOUND_PATH_ARGS, Handling::Bound,
     "deletes a sound or a sound group"},
    {89, "sound_query", SOUND_QUERY_ARGS, Handling::Bound,
     "reads the state of a sound"},
    {90, "declare_string", DECLARE_STRING_ARGS, Handling::Bound,
     "declares a string variable or array with its initial value"},
    {91, "system_settings", SYSTEM_SETTINGS_ARGS, Handling::Bound,
     "sets inactive running, the screen size and the script timers"},
    {92, "script_info", SCRIPT_INFO_ARGS, Handling::Bound,
     "reads the script list"},
    {93, "task_control", TASK_CONTROL_ARGS, Handling::Bound,
     "creates, moves, parks, orders or restores a task"},
    {94, "end_task", END_TASK_ARGS, Handling::Bound,
     "ends a task"},
    {95, "task_info", TASK_INFO_ARGS, Handling::Bound,
     "reads the position and state of a task"},
    {96, "message_settings", MESSAGE_SETTINGS_ARGS, Handling::Bound,
     "sets the message layer, mode, keys and delay, appends breaks"},
    {97, "message_query", MESSAGE_QUERY_ARGS, Handling::Bound,
     "reads the message state"},
    {98, "tray_icon", TRAY_ICON_ARGS, Handling::Bound,
     "shows or removes the tray icon with its tooltip and menu"},
    {99, "bind_only_99", NONE, Handling::BindOnly,
     "binds its arguments and does nothing else"},
    {100, "array_utility", ARRAY_UTILITY_ARGS, Handling::Bound,
     "converts, cuts, searches, transforms, resizes, edits or resets variables"},
    {101, "variable_info", VARIABLE_INFO_ARGS, Handling::Bound,
     "reads the type, dimensions or characters of a variable, or searches it"},
    {102, "wait", WAIT_ARGS, Handling::Bound,
     "waits a number of frames or milliseconds"},
    {103, "window_command", WINDOW_COMMAND_ARGS, Handling::Bound,
     "opens a window or changes its properties"},
    {104, "hide_window", DISPLAY_ARGS, Handling::Bound,
     "hides a sub-window"},
    {105, "window_query", WINDOW_QUERY_ARGS, Handling::Bound,
     "reads a property of a window"},
    {106, "message_append_text", MESSAGE_APPEND_TEXT_ARGS, Handling::Bound,
     "appends text to the message"},
    {107, "frame_set_load", FRAME_SET_LOAD_ARGS, Handling::Bound,
     "loads a frame set into a layer and/or shows one frame"},
    {108, "frame_set_release", LAYER_NAME_ARGS, Handling::Bound,
     "frees the frame set of a layer"},
    {109, "frame_set_query", FRAME_SET_QUERY_ARGS, Handling::Bound,
     "reads the frame count or a header value of a frame set"},
    {110, "message_append_value", MESSAGE_APPEND_VALUE_ARGS, Handling::Bound,
     "appends a number or text to the message"},
    {111, "unused_111", NONE, Handling::Missing,
     "undefined command"},
    {112, "unused_112", NONE, Handling::Missing,
     "undefined command"},
    {113, "unused_113", NONE, Handling::Missing,
     "undefined command"},
    {114, "system_call", SYSTEM_CALL_ARGS, Handling::Bound,
     "runs a system function (version, comment dialog, plug-in calls)"},
    {115, "unused_115", NONE, Handling::Missing,
     "undefined command"},
    {116, "unused_116", NONE, Handling::Missing,
     "undefined command"},
    {117, "unused_117", NONE, Handling::Missing,
     "undefined command"},
    {118, "unused_118", NONE, Handling::Missing,
     "undefined command"},
};

// A short initialiser list would leave trailing slots without a name, and a
// row out of place would give a command the wrong code.
static_assert([] {
    // Runs at compile time. A row left out gives a null name or summary, a row out of order gives
    // a slot different from its index, and either one stops the build.
    for (size_t i = 0; i < DEFAULT_COMMAND_COUNT; ++i)
        if (COMMANDS[i].name == nullptr || COMMANDS[i].summary == nullptr || COMMANDS[i].slot != i)
            return false;
    return true;
}());

}  // namespace zv::command_definitions
