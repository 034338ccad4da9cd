// The font list and the style slots at start, and the two style commands:
// text_style_set (slot 27) and text_style_query (slot 28).
#include <algorithm>
#include <cctype>
#include <optional>
#include <type_traits>

#include "common/sjis.h"
#include "engine/engine.h"
#include "engine/error_codes.h"
#include "graphics/graphics.h"
#include "platform/files.h"
#include "text/text.h"
#include "vm/vm.h"

namespace zv {

TextState::TextState() = default;
TextState::~TextState() = default;

namespace {

// Argument-name tables for the two commands. Indexing one by name gives the id that BoundArguments
// lookups take, and the query also uses these ids in constant expressions.
constexpr CommandArguments STYLE_SET{"text_style_set"};
constexpr CommandArguments STYLE_QUERY{"text_style_query"};

// The faces every slot starts with, the first one found.
constexpr const char* DEFAULT_FACES[] = {"ＭＳ ゴシック", "標準ゴシック", "ＭＳ Ｐゴシック", "ＭＳ 明朝", "標準明朝"};

// Lower-cases the whole name, then compares its last four characters with each extension, so
// "Font.TTF" matches. A name of exactly four characters, such as ".ttf", is rejected by the size
// check.
bool is_font_file(const std::string& name)
{
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const char* ext : {".ttf", ".ttc", ".otf"})
        if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ext) == 0)
            return true;
    return false;
}

// The message state's current style follows slot 0.
void copy_slot_zero(TextState& t) { t.message.style = t.slots[0]; }

// 101010 below 1, 101240 above the count; else the 0-based family.
std::optional<int32_t> family_number(Engine& e, int command, int id, int64_t number)
{
    // Numbers from scripts are 1-based. With 5 fonts, 3 gives family 2, 0 reports the minimum
    // error with the command, argument and limit 1, and 6 reports the family error with the count
    // 5.
    const int64_t count = int64_t(e.text.fonts.size());
    if (number < 1) {
        report_script_error(e, ERROR_ARGUMENT_MINIMUM, true,
                            {command_name(e, command), argument_name(e, command, id), number, int64_t(1)});
        return std::nullopt;
    }
    if (number > count) {
        report_script_error(e, ERROR_FAMILY_NUMBER, true, {number, count});
        return std::nullopt;
    }
    return int32_t(number - 1);
}

}  // namespace

void init_text(Engine& e, std::unique_ptr<GlyphSource> source)
{
    TextState& t = e.text;
    // Without a given source, every font file in the game folder (or "." when no folder is set) is
    // added, sorted by path so that the order does not depend on the directory listing.
    if (!source) {
        std::vector<std::string> files;
        const std::string folder = e.proc.game_folder.empty() ? std::string(".") : e.proc.game_folder;
        for (const std::string& name : list_directory(folder))
            if (is_font_file(name))
                files.push_back(folder + "/" + name);
        std::sort(files.begin(), files.end());
        source = create_system_glyph_source(e.options.font_aliases, files);
    }
    t.source = std::move(source);
    t.fonts = t.source->faces();
    t.cache.clear();
    // The default family is the first DEFAULT_FACES name found in the list, compared in SJIS
    // because face names are stored that way. When none matches, family stays 0.
    int32_t family = 0;
    bool found = false;
    for (const char* name : DEFAULT_FACES) {
        const std::string sjis = utf8_to_sjis(name);
        for (size_t i = 0; i < t.fonts.size() && !found; ++i)
            if (t.fonts[i].name == sjis) {
                family = int32_t(i);
                found = true;
            }
        if (found)
            break;
    }
    // Every slot is reset to TextStyle defaults except the family, and the message style then
    // mirrors slot 0.
    for (TextStyle& s : t.slots)
        s = TextStyle{.family = family};
    copy_slot_zero(t);
    t.text_log = e.options.text_log;
    for (const std::string& notice : t.source->notices())
        show_notice(e, "", utf8_to_sjis(notice));
}

int cmd_text_style_set(Engine& e, const BoundArguments& a)
{
    TextState& t = e.text;
    const int command = command_code("text_style_set");
    // A missing slot means 0, and any other value is forced into range, so -3 selects slot 0 and a
    // too-large number selects the last slot.
    const int slot_number = int(std::clamp<int64_t>(a.number_or(STYLE_SET["slot"], 0), 0, TEXT_STYLE_SLOTS - 1));
    TextStyle& s = t.slots[size_t(slot_number)];
    int result = 0;
    // A rejected family number sets -1 and skips every other change in this call. Slot 0 is still
    // copied to the message style below.
    if (auto n = a.number(STYLE_SET["family"])) {
        if (auto f = family_number(e, command, STYLE_SET["family"], *n))
            s.family = *f;
        else
            result = -1;
    }
    // The name is compared exactly, bytes included, and the first match wins. An unknown name
    // leaves the family unchanged without an error. Because this step runs after the numeric one,
    // a name overrides a number given in the same call.
    if (result == 0 && a.has(STYLE_SET["family_name"])) {
        const std::string_view name = a.text(STYLE_SET["family_name"]);
        for (size_t i = 0; i < t.fonts.size(); ++i)
            if (t.fonts[i].name == name) {
                s.family = int32_t(i);
                break;
            }
    }
    if (result == 0) {
        if (auto n = a.number(STYLE_SET["antialias"]))
            s.antialias = uint8_t(*n);
        // Each bound argument carries an operator and a value that apply_clamped combines with the
        // field's current value, bounded to lo..hi. The result is cast back to the field's own
        // type.
        auto clamp = [&](int id, auto& field, int64_t lo, int64_t hi) {
            if (const BoundSlot* b = a.slot(id))
                field = static_cast<std::remove_reference_t<decltype(field)>>(apply_clamped(int64_t(field), b->op, b->value, lo, hi));
        };
        // A stored color_2 of 0xFFFFFFFF is -1 to scripts. It is widened to -1 for clamping, and
        // uint32_t(-1) turns it back into 0xFFFFFFFF.
        int64_t color_1 = s.color_1, color_2 = s.color_2 == 0xFFFFFFFFu ? -1 : int64_t(s.color_2);
        clamp(STYLE_SET["color_1"], color_1, 0, 0xFFFFFF);
        clamp(STYLE_SET["color_2"], color_2, -1, 0xFFFFFF);
        s.color_1 = uint32_t(color_1);
        s.color_2 = uint32_t(color_2);
        clamp(STYLE_SET["gradient"], s.gradient, 0, 8);
        clamp(STYLE_SET["rotation"], s.rotation, 0, 8);
        clamp(STYLE_SET["transparent"], s.transparent, 0, 1);
        clamp(STYLE_SET["size"], s.size, 0, 256);
        clamp(STYLE_SET["height"], s.height, 0, 256);
        clamp(STYLE_SET["bold"], s.bold, 0, 1);
    }
    // This runs on failure too, so the message style always matches slot 0.
    if (slot_number == 0)
        copy_slot_zero(t);
    return result;
}

int cmd_text_style_query(Engine& e, const BoundArguments& a)
{
    TextState& t = e.text;
    const int command = command_code("text_style_query");
    // The query always reads slot 0; it takes no slot argument.
    const TextStyle& s = t.slots[0];
    uint32_t variable = 0;
    int64_t element = 0;
    // Without a result reference nothing is stored, and each answer below returns 0.
    const bool given = a.has(STYLE_QUERY["result"]);
    if (given) {
        const ReferenceRegisters ref = bound_reference(e, STYLE_QUERY["result"]);
        variable = ref.variable;
        element = ref.element;
    }
    auto number = [&](int64_t v) { return given && set_numeric_element(e, variable, element, v) < 0 ? -1 : 0; };
    auto text = [&](std::string_view v) {
        // Text is written only into an existing string variable; any other target is ignored and
        // returns 0.
        if (!given || variable >= e.vm.variables.size() || e.vm.variables[variable].type != VARIABLE_STRING)
            return 0;
        return set_string_element(e, variable, element, v) < 0 ? -1 : 0;
    };
    auto selected = [&](int id) { return a.has(id); };
    auto selected_one = [&](int id) { return a.number_or(id, 0) == 1; };
    // The plain values of slot 0, in the order they are tested.
    const std::pair<int, int64_t> values[] = {
        {STYLE_QUERY["antialias"], s.antialias},
        {STYLE_QUERY["color_1"], s.color_1},
        {STYLE_QUERY["color_2"], s.color_2 == 0xFFFFFFFFu ? -1 : int64_t(s.color_2)},
        {STYLE_QUERY["gradient"], s.gradient},
        {STYLE_QUERY["rotation"], s.rotation},
        {STYLE_QUERY["transparent"], s.transparent},
        {STYLE_QUERY["size"], s.size},
        {STYLE_QUERY["height"], s.height},
        {STYLE_QUERY["bold"], s.bold},
    };
    // Only the first selected value in the table is answered, so one call reports one field.
    for (const auto& [id, value] : values)
        if (selected(id))
            return number(value);
    constexpr int WIDTH_OF = STYLE_QUERY["char_width"], HEIGHT_OF = STYLE_QUERY["char_height"];
    constexpr int FACE_NAME = STYLE_QUERY["face_name"], NON_JAPANESE = STYLE_QUERY["non_japanese"];
    // Unlike the plain values, family_count counts only when its value is exactly 1.
    if (selected_one(STYLE_QUERY["family_count"]))
        return number(int64_t(t.fonts.size()));
    if (selected(WIDTH_OF) || selected(HEIGHT_OF)) {
        const std::string_view c = a.text(STYLE_QUERY["character"]);
        uint16_t character = 0;
        // A valid lead byte with a second byte forms a big-endian code: bytes 0x82 0xA0 give
        // 0x82A0. Otherwise the single byte is used, and an empty string measures character 0.
        if (c.size() >= 2 && is_sjis_lead(uint8_t(c[0])))
            character = uint16_t(uint8_t(c[0]) << 8 | uint8_t(c[1]));
        else if (!c.empty())
            character = uint8_t(c[0]);
        const CharacterSize m = measure_character(e, s.family, character, s.size, s.height, s.bold, s.antialias);
        return number(selected(WIDTH_OF) ? m.width : m.height);
    }
    if (selected_one(FACE_NAME) || selected_one(NON_JAPANESE)) {
        // The family defaults to slot 0's. A given family is 1-based and validated, and -1 is
        // returned on error before anything is stored.
        int32_t family = s.family;
        if (auto n = a.number(STYLE_QUERY["family"])) {
            auto f = family_number(e, command, STYLE_QUERY["family"], *n);
            if (!f)
                return -1;
            family = *f;
        }
        // A family outside the list answers an empty name, or 1 for non_japanese.
        if (family < 0 || size_t(family) >= t.fonts.size())
            return selected_one(FACE_NAME) ? text("") : number(1);
        const FontFace& face = t.fonts[size_t(family)];
        return selected_one(FACE_NAME) ? text(face.name) : number(face.non_japanese);
    }
    // Nothing selected stores 0.
    return number(0);
}

}  // namespace zv
