// The installed fonts: fontconfig lists the families, FreeType renders one-
// bit glyphs. Games name the Japanese faces of Windows ("ＭＳ ゴシック" and
// the like); an alias table maps each onto an installed face of the same
// kind, and lists the alias names as the game expects to find them.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include "common/sjis.h"
#include "text/text.h"

namespace zv {

namespace {

// The kind of face an alias stands for; each kind has its installed
// candidates in order of preference.
enum class Kind { Gothic, ProportionalGothic, Mincho, ProportionalMincho };

// The name is converted to SJIS when the entry list is built.
struct AliasDef {
    const char* name;  // UTF-8
    Kind kind;
};

// The face names Japanese games ask for (the README lists them).
constexpr AliasDef ALIASES[] = {
    {"ＭＳ ゴシック", Kind::Gothic},
    {"ＭＳ 明朝", Kind::Mincho},
    {"ＭＳ Ｐゴシック", Kind::ProportionalGothic},
    {"ＭＳ Ｐ明朝", Kind::ProportionalMincho},
    {"ＭＳ ＵＩ Gothic", Kind::ProportionalGothic},
    {"標準ゴシック", Kind::Gothic},
    {"標準明朝", Kind::Mincho},
    {"メイリオ", Kind::ProportionalGothic},
    {"游ゴシック", Kind::ProportionalGothic},
    {"游明朝", Kind::ProportionalMincho},
    {"MS Gothic", Kind::Gothic},
    {"MS Mincho", Kind::Mincho},
    {"MS PGothic", Kind::ProportionalGothic},
    {"MS PMincho", Kind::ProportionalMincho},
    {"MS UI Gothic", Kind::ProportionalGothic},
    {"Meiryo", Kind::ProportionalGothic},
};

// Each list is in order of preference, and its last names fall back on a face of a neighbouring
// kind.
std::vector<const char*> candidates(Kind k)
{
    switch (k) {
    case Kind::Gothic:
        return {"IPAGothic", "IPAexGothic", "Noto Sans Mono CJK JP", "Noto Sans CJK JP", "TakaoGothic", "VL Gothic",
                "IPAPGothic"};
    case Kind::ProportionalGothic:
        return {"IPAPGothic", "Noto Sans CJK JP", "IPAexGothic", "TakaoPGothic", "VL PGothic", "IPAGothic"};
    case Kind::Mincho:
        return {"IPAMincho", "IPAexMincho", "Noto Serif CJK JP", "TakaoMincho", "IPAPMincho", "IPAGothic"};
    case Kind::ProportionalMincho:
        return {"IPAPMincho", "Noto Serif CJK JP", "IPAexMincho", "TakaoPMincho", "IPAMincho", "IPAPGothic"};
    }
    return {};
}

bool is_proportional(Kind k) { return k == Kind::ProportionalGothic || k == Kind::ProportionalMincho; }

// One installed family: the files of its regular and bold styles.
struct Family {
    std::string name;  // UTF-8
    // Set when any file of the family lists the "ja" language.
    bool japanese = false;
    // 1 for proportional spacing; the last file that reports a spacing decides.
    uint8_t pitch = 1;
    std::string regular_file;
    int regular_index = 0;
    // Starts far above any real distance, so the first file seen is always taken.
    int regular_distance = 1 << 30;
    std::string bold_file;
    int bold_index = 0;
    // Stays at the start value, with bold_file empty, when no file of the family is demibold or
    // heavier.
    int bold_distance = 1 << 30;
};

// A list entry: the family that renders it and what scripts are told.
struct Entry {
    FontFace face;
    // Index into families_; it differs from the entry's own index because aliases come first.
    size_t family = 0;
};

// Decodes one UTF-8 character.
uint32_t first_code_point(std::string_view s)
{
    // Empty input gives 0.
    if (s.empty())
        return 0;
    // Bytes past the end read as 0, so a truncated sequence still decodes. For example, E3 81 82
    // gives 0x3042.
    const auto b = [&](size_t i) { return i < s.size() ? uint32_t(uint8_t(s[i])) : 0u; };
    const uint32_t c = b(0);
    if (c < 0x80)
        return c;
    if ((c & 0xE0) == 0xC0)
        return ((c & 0x1F) << 6) | (b(1) & 0x3F);
    if ((c & 0xF0) == 0xE0)
        return ((c & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return ((c & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

uint32_t code_point_of(uint16_t character)
{
    std::string sjis;
    // Codes above 0xFF are two-byte SJIS, high byte first: 0x82A0 becomes 0x82, 0xA0.
    if (character > 0xFF) {
        sjis.push_back(char(character >> 8));
        sjis.push_back(char(character & 0xFF));
    } else {
        sjis.push_back(char(character));
    }
    return first_code_point(sjis_to_utf8(sjis));
}

class SystemGlyphSource final : public GlyphSource {
public:
    // The extra files must join the configuration before listing, so that game-folder fonts
    // appear. Entries need the family list, so they are built after it. If fontconfig fails to
    // load, no families are listed, no entry is built, and the missing-Japanese notice is
    // recorded.
    SystemGlyphSource(const std::vector<std::string>& aliases, const std::vector<std::string>& extra_files)
    {
        FT_Init_FreeType(&library_);
        config_ = FcInitLoadConfigAndFonts();
        if (config_)
            for (const std::string& f : extra_files)
                FcConfigAppFontAddFile(config_, reinterpret_cast<const FcChar8*>(f.c_str()));
        list_families();
        build_entries(aliases);
    }
    ~SystemGlyphSource() override
    {
        // Failed opens are cached as null, hence the check.
        for (auto& [key, face] : faces_)
            if (face)
                FT_Done_Face(face);
        if (library_)
            FT_Done_FreeType(library_);
        if (config_)
            FcConfigDestroy(config_);
    }
    SystemGlyphSource(const SystemGlyphSource&) = delete;
    SystemGlyphSource& operator=(const SystemGlyphSource&) = delete;

    // The face at position n is the one render draws for face n.
    std::vector<FontFace> faces() override
    {
        std::vector<FontFace> out;
        for (const Entry& en : entries_)
            out.push_back(en.face);
        return out;
    }

    std::vector<std::string> notices() override { return notices_; }

    // The ink array is indexed y*side+x, so it is side by side. Pixels are only set to 1, never
    // cleared. An unknown face or a negative height returns false; height 0 on a known face
    // returns true with no ink.
    bool render(size_t face, uint16_t character, int32_t cell_height, bool bold, int32_t side,
                std::vector<uint8_t>& ink) override
    {
        if (face >= entries_.size() || cell_height <= 0)
            return cell_height == 0 && face < entries_.size();
        const Family& fam = families_[entries_[face].family];
        // A real bold style is used when the family has one. Otherwise the regular file is opened
        // and its outline is thickened below.
        const bool bold_file = bold && !fam.bold_file.empty();
        FT_Face f = open(entries_[face].family, bold_file);
        if (!f)
            return false;
        // GDI's positive font height is the cell (ascent + descent), not
        // the em: scale the em so that the face's line fits the cell.
        const int line_units = std::max(1, int(f->ascender) - int(f->descender));
        // Example: ascender 880, descender -120, 1000 units per em and a 16-pixel cell give
        // line_units 1000 and em 16. The baseline is then (880*16+500)/1000 = 14 pixels below the
        // cell top.
        const int em = std::max(1, int(int64_t(cell_height) * f->units_per_EM / line_units));
        if (FT_Set_Pixel_Sizes(f, 0, FT_UInt(em)) != 0)
            return false;
        const int baseline = int((int64_t(f->ascender) * em + f->units_per_EM / 2) / f->units_per_EM);
        const uint32_t cp = code_point_of(character);
        if (FT_Load_Char(f, cp, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) != 0)
            return true;  // no such character: an empty cell
        FT_GlyphSlot slot = f->glyph;
        if (bold && !bold_file && slot->format == FT_GLYPH_FORMAT_OUTLINE)
            FT_Outline_Embolden(&slot->outline, std::max<FT_Pos>(64, FT_Pos(em) * 64 / 24));
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0)
            return true;
        const FT_Bitmap& bm = slot->bitmap;
        // Rows are placed relative to the computed baseline, and pixels outside the side-by-side
        // cell are dropped.
        const int left = slot->bitmap_left, top = baseline - slot->bitmap_top;
        for (unsigned r = 0; r < bm.rows; ++r) {
            const int y = top + int(r);
            if (y < 0 || y >= side)
                continue;
            const unsigned char* row = bm.buffer + int64_t(r) * bm.pitch;
            for (unsigned c = 0; c < bm.width; ++c) {
                const int x = left + int(c);
                if (x < 0 || x >= side)
                    continue;
                // Mono bitmaps hold eight pixels per byte, the highest bit first. Each row starts
                // pitch bytes after the previous one.
                if (row[c >> 3] & (0x80 >> (c & 7)))
                    ink[size_t(y) * size_t(side) + size_t(x)] = 1;
            }
        }
        return true;
    }

private:
    FT_Library library_ = nullptr;
    FcConfig* config_ = nullptr;
    std::vector<Family> families_;
    std::vector<Entry> entries_;
    std::map<std::pair<size_t, bool>, FT_Face> faces_;
    std::vector<std::string> notices_;

    FT_Face open(size_t family, bool bold)
    {
        auto key = std::make_pair(family, bold);
        // Faces are cached per family and style, failures included, so a file that fails to open
        // is not retried.
        if (auto it = faces_.find(key); it != faces_.end())
            return it->second;
        const Family& fam = families_[family];
        FT_Face f = nullptr;
        const std::string& file = bold ? fam.bold_file : fam.regular_file;
        const int index = bold ? fam.bold_index : fam.regular_index;
        if (!library_ || FT_New_Face(library_, file.c_str(), index, &f) != 0)
            f = nullptr;
        faces_[key] = f;
        return f;
    }

    void list_families()
    {
        if (!config_)
            return;
        // An empty pattern lists every installed font.
        FcPattern* pattern = FcPatternCreate();
        FcObjectSet* objects =
            FcObjectSetBuild(FC_FAMILY, FC_LANG, FC_SPACING, FC_FILE, FC_INDEX, FC_WEIGHT, FC_OUTLINE, nullptr);
        FcFontSet* set = FcFontList(config_, pattern, objects);
        std::map<std::string, Family> by_name;
        for (int i = 0; set && i < set->nfont; ++i) {
            FcPattern* p = set->fonts[i];
            FcChar8* family = nullptr;
            FcChar8* file = nullptr;
            FcBool outline = FcTrue;
            if (FcPatternGetString(p, FC_FAMILY, 0, &family) != FcResultMatch ||
                FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch)
                continue;
            FcPatternGetBool(p, FC_OUTLINE, 0, &outline);
            // Bitmap-only faces are skipped because they cannot be scaled to the cell.
            if (!outline)
                continue;  // bitmap-only faces cannot be scaled to the cell
            Family& fam = by_name[reinterpret_cast<const char*>(family)];
            fam.name = reinterpret_cast<const char*>(family);
            FcLangSet* langs = nullptr;
            if (FcPatternGetLangSet(p, FC_LANG, 0, &langs) == FcResultMatch &&
                FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) == FcLangEqual)
                fam.japanese = true;
            int spacing = FC_PROPORTIONAL;
            if (FcPatternGetInteger(p, FC_SPACING, 0, &spacing) == FcResultMatch)
                fam.pitch = spacing == FC_PROPORTIONAL ? 1 : 0;
            int index = 0, weight = FC_WEIGHT_REGULAR;
            FcPatternGetInteger(p, FC_INDEX, 0, &index);
            FcPatternGetInteger(p, FC_WEIGHT, 0, &weight);
            // The regular file is the one nearest the normal weight, the
            // bold one the nearest to bold (only real bold styles).
            const int regular = std::abs(weight - FC_WEIGHT_REGULAR);
            const std::string path = reinterpret_cast<const char*>(file);
            // Ties go to the smaller path, so the choice does not depend on the order fontconfig
            // returns.
            if (regular < fam.regular_distance || (regular == fam.regular_distance && path < fam.regular_file)) {
                fam.regular_distance = regular;
                fam.regular_file = path;
                fam.regular_index = index;
            }
            // Only files at demibold weight or above can become the bold style.
            if (weight >= FC_WEIGHT_DEMIBOLD) {
                const int boldness = std::abs(weight - FC_WEIGHT_BOLD);
                if (boldness < fam.bold_distance || (boldness == fam.bold_distance && path < fam.bold_file)) {
                    fam.bold_distance = boldness;
                    fam.bold_file = path;
                    fam.bold_index = index;
                }
            }
        }
        if (set)
            FcFontSetDestroy(set);
        FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);
        // std::map keeps them in byte order of the name: a stable list.
        for (auto& [name, fam] : by_name)
            families_.push_back(std::move(fam));
    }

    std::optional<size_t> family_named(std::string_view name) const
    {
        // The comparison is exact on the UTF-8 name, and the first family wins.
        for (size_t i = 0; i < families_.size(); ++i)
            if (families_[i].name == name)
                return i;
        return std::nullopt;
    }

    // The installed family an alias kind maps to: its candidates, then any
    // Japanese family, then the first family of all.
    std::optional<size_t> family_for(Kind k) const
    {
        // Candidates are tried in order. For example, a Gothic alias uses IPAGothic when it is
        // installed, and otherwise IPAexGothic.
        for (const char* c : candidates(k))
            if (auto f = family_named(c))
                return f;
        for (size_t i = 0; i < families_.size(); ++i)
            if (families_[i].japanese)
                return i;
        // With no families at all the alias has no target and gets no entry.
        if (!families_.empty())
            return 0;
        return std::nullopt;
    }

    void build_entries(const std::vector<std::string>& user_aliases)
    {
        // Aliases come first, in the table's order, so that their numbers
        // do not depend on what is installed; then every installed family.
        struct Alias {
            std::string name;
            std::optional<size_t> family;
            uint8_t pitch;
        };
        std::vector<Alias> aliases;
        for (const AliasDef& d : ALIASES)
            aliases.push_back({d.name, family_for(d.kind), uint8_t(is_proportional(d.kind) ? 1 : 0)});
        // Each user line has the form "name: target", trimmed of spaces and tabs. A line without a
        // colon, with an empty name or with a target that is not an installed family is ignored.
        for (const std::string& line : user_aliases) {
            const size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            auto trim = [](std::string s) {
                const size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
                return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
            };
            const std::string name = trim(line.substr(0, colon)), target = trim(line.substr(colon + 1));
            const auto family = family_named(target);
            if (name.empty() || !family)
                continue;
            auto it = std::find_if(aliases.begin(), aliases.end(), [&](const Alias& a) { return a.name == name; });
            // Redirecting an existing alias keeps the pitch of its kind; a new alias takes the
            // target family's pitch.
            if (it != aliases.end())
                it->family = family;
            else
                aliases.push_back({name, family, families_[*family].pitch});
        }
        for (const Alias& a : aliases) {
            if (!a.family)
                continue;
            // The face is built from the SJIS name, the flag that is 0 for a Japanese family, and
            // the pitch.
            entries_.push_back({{utf8_to_sjis(a.name), uint8_t(families_[*a.family].japanese ? 0 : 1), a.pitch},
                                *a.family});
        }
        for (size_t i = 0; i < families_.size(); ++i) {
            std::string sjis;
            // Families whose names have no SJIS form are left out, so scripts can only reach them
            // through an alias.
            if (!utf8_to_sjis_strict(families_[i].name, sjis))
                continue;  // a name scripts could not write
            entries_.push_back({{sjis, uint8_t(families_[i].japanese ? 0 : 1), families_[i].pitch}, i});
        }
        const bool any_japanese =
            std::any_of(families_.begin(), families_.end(), [](const Family& f) { return f.japanese; });
        // The notice depends only on whether any installed family lists Japanese, not on the
        // aliases.
        if (!any_japanese)
            notices_.push_back(
                "No Japanese font is installed, so Japanese text cannot be shown. Install the packages "
                "fonts-ipafont-gothic and fonts-ipafont-mincho (or fonts-noto-cjk).");
    }
};

}  // namespace

std::unique_ptr<GlyphSource> create_system_glyph_source(const std::vector<std::string>& aliases,
                                                        const std::vector<std::string>& extra_font_files)
{
    // The caller owns the source; fontconfig and FreeType are set up in its constructor and
    // released when it is destroyed.
    return std::make_unique<SystemGlyphSource>(aliases, extra_font_files);
}

}  // namespace zv
