// The registry file and the ".reg" exports read into it.
#include <gtest/gtest.h>

#include <string>

#include "persist/registry.h"

using zv::Registry;

namespace {

// Encodes UTF-8 input of up to three bytes per character as UTF-16LE after an FF FE byte order
// mark, the form the version 5.00 export uses.
std::string utf16le_with_bom(std::string_view ascii_or_utf8)
{
    // Enough for the tests: ASCII and the characters below U+0800 they use,
    // plus the three-byte Japanese ones.
    std::string out = "\xFF\xFE";
    for (size_t i = 0; i < ascii_or_utf8.size();) {
        const auto c = static_cast<unsigned char>(ascii_or_utf8[i]);
        uint32_t u;
        if (c < 0x80) {
            u = c, i += 1;
        } else if (c < 0xE0) {
            // Two-byte form: é (C3 A9) gives (0x03 << 6) | 0x29 = 0xE9.
            u = (c & 0x1Fu) << 6 | (static_cast<unsigned char>(ascii_or_utf8[i + 1]) & 0x3Fu), i += 2;
        } else {
            // Three-byte form: 表 (E8 A1 A8) gives (0x8 << 12) | (0x21 << 6) | 0x28 = 0x8868.
            u = (c & 0x0Fu) << 12 | (static_cast<unsigned char>(ascii_or_utf8[i + 1]) & 0x3Fu) << 6 |
                (static_cast<unsigned char>(ascii_or_utf8[i + 2]) & 0x3Fu);
            i += 3;
        }
        // Low byte first, as little-endian requires.
        out += char(u & 0xFF);
        out += char(u >> 8);
    }
    return out;
}

// Turning a failed parse into nullptr lets one ASSERT_NE check both the parse and the lookup.
const std::string* find(const zv::Result<Registry>& r, std::string_view key, std::string_view name)
{
    return r.ok() ? r.value().find(key, name) : nullptr;
}

}  // namespace

TEST(RegistryFile, ValuesRunToTheEndOfTheLineAndKeysMatchInEitherSlashForm)
{
    // A UTF-8 BOM and a leading ';' line are skipped. The spaces after '=' are dropped, but the
    // value keeps everything to the line end, including quotes, ';' and trailing spaces.
    const auto r = zv::parse_registry_ini("\xEF\xBB\xBF; maker's values\r\n"
                                          "[HKEY_CURRENT_USER\\Software\\Maker\\Game]\r\n"
                                          "InstallDir =   C:\\Games\\Game \"x\" ; not a comment  \r\n"
                                          "@ = default text\n"
                                          "\n"
                                          "[HKEY_LOCAL_MACHINE/Software/Maker/Game/]\n"
                                          "Count=12\n"
                                          "count = 13\n");
    ASSERT_TRUE(r.ok()) << r.error().message;
    // Key paths match whether written with '/' or '\', and value names match in any case.
    const std::string* dir = find(r, "HKEY_CURRENT_USER/Software/Maker/Game", "installdir");
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(*dir, "C:\\Games\\Game \"x\" ; not a comment  ");
    // Lower case and a trailing separator still find the key; '@' is stored as the empty name.
    ASSERT_NE(find(r, "hkey_current_user\\software\\maker\\game\\", ""), nullptr);
    EXPECT_EQ(*find(r, "HKEY_CURRENT_USER\\Software\\Maker\\Game", ""), "default text");
    ASSERT_NE(find(r, "HKEY_LOCAL_MACHINE\\Software\\Maker\\Game", "COUNT"), nullptr);
    // Count and count name the same value, so the second line replaces the first.
    EXPECT_EQ(*find(r, "HKEY_LOCAL_MACHINE\\Software\\Maker\\Game", "COUNT"), "13");  // the later line wins
    // The parent of a stored key is not itself a key.
    EXPECT_EQ(find(r, "HKEY_LOCAL_MACHINE\\Software\\Maker", "Count"), nullptr);
    EXPECT_EQ(find(r, "HKEY_CURRENT_USER\\Software\\Maker\\Game", "Missing"), nullptr);
}

TEST(RegistryFile, MalformedLinesAreRefusedWithTheirLineNumber)
{
    // Each case is refused: a value before any section, a line without '=', an empty name, and an
    // unclosed or empty section; the message must name the offending line.
    const struct {
        const char* text;
        const char* line;
    } cases[] = {
        {"name = value\n", "line 1"},
        {"[HKEY_CURRENT_USER\\A]\nno equals sign\n", "line 2"},
        {"[HKEY_CURRENT_USER\\A]\n = value\n", "line 2"},
        {"[unclosed\n", "line 1"},
        {"; fine\n[]\n", "line 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = zv::parse_registry_ini(c.text);
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error().message.find(c.line), std::string::npos) << r.error().message;
    }
}

TEST(RegistryFile, MergeOverridesValueByValueAndTheTextReadsBack)
{
    Registry user, game;
    user.set("HKEY_CURRENT_USER\\Software\\G", "A", "user a");
    user.set("HKEY_CURRENT_USER\\Software\\G", "B", "user b");
    game.set("HKEY_CURRENT_USER/Software/g", "b", "game b");
    game.set("HKEY_CURRENT_USER/Software/g", "", "game default");
    // merge copies game's values over user's one at a time: B is replaced even though its key and
    // name differ in case and slash form, and A, which game lacks, stays.
    user.merge(game);
    EXPECT_EQ(*user.find("HKEY_CURRENT_USER\\Software\\G", "A"), "user a");
    EXPECT_EQ(*user.find("HKEY_CURRENT_USER\\Software\\G", "B"), "game b");
    EXPECT_EQ(*user.find("HKEY_CURRENT_USER\\Software\\G", ""), "game default");

    // registry_ini_text writes one value per line, so the CR and LF inside this value come back as
    // two spaces.
    user.set("HKEY_CURRENT_USER\\Software\\G", "Lines", "one\r\ntwo");
    const auto again = zv::parse_registry_ini(zv::registry_ini_text(user));
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_EQ(*find(again, "HKEY_CURRENT_USER\\Software\\G", "A"), "user a");
    EXPECT_EQ(*find(again, "HKEY_CURRENT_USER\\Software\\G", ""), "game default");
    EXPECT_EQ(*find(again, "HKEY_CURRENT_USER\\Software\\G", "Lines"), "one  two");
}

TEST(RegFile, BothExportFormsGiveStringsWithoutEscapesAndDwordsAsDecimal)
{
    // Escaped backslashes and quotes lose their escapes, and dwords are hex, so 1f reads as 31 and
    // ffffffff as 4294967295. A hex: value continued by a trailing backslash, a "=-" deletion and
    // every value under a [-key] deletion leave nothing behind.
    const std::string body = "\r\n"
                             "[HKEY_CURRENT_USER\\Software\\Maker\\Game]\r\n"
                             "\"Path\"=\"C:\\\\Games\\\\\\\"Game\\\"\\\\\"\r\n"
                             "@=\"default\"\r\n"
                             "\"Volume\"=dword:0000001f\r\n"
                             "\"Big\"=dword:ffffffff\r\n"
                             "\"Blob\"=hex:01,02,03,\\\r\n"
                             "  04,05\r\n"
                             "\"Gone\"=-\r\n"
                             "\r\n"
                             "[-HKEY_CURRENT_USER\\Software\\Old]\r\n"
                             "\"Ignored\"=\"x\"\r\n";
    // The same body must give the same values under the REGEDIT4 header in single bytes and under
    // the version 5.00 header as UTF-16LE.
    for (const std::string& file :
         {"REGEDIT4\r\n" + body, utf16le_with_bom("Windows Registry Editor Version 5.00\r\n" + body)}) {
        const auto r = zv::parse_reg_file(file);
        ASSERT_TRUE(r.ok()) << r.error().message;
        const std::string key = "HKEY_CURRENT_USER\\Software\\Maker\\Game";
        ASSERT_NE(find(r, key, "Path"), nullptr);
        EXPECT_EQ(*find(r, key, "Path"), "C:\\Games\\\"Game\"\\");
        EXPECT_EQ(*find(r, key, ""), "default");
        EXPECT_EQ(*find(r, key, "Volume"), "31");
        EXPECT_EQ(*find(r, key, "Big"), "4294967295");
        EXPECT_EQ(find(r, key, "Blob"), nullptr);
        EXPECT_EQ(find(r, key, "Gone"), nullptr);
        EXPECT_EQ(find(r, "HKEY_CURRENT_USER\\Software\\Old", "Ignored"), nullptr);
    }
}

TEST(RegFile, JapaneseTextComesOutInUtf8FromEitherEncoding)
{
    // 表 is 0x95 0x5C in Shift-JIS: its second byte is a backslash.
    const std::string sjis = "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\\x95\x5C]\r\n\"\x96\xBC\x91\x4F\"=\"\x95\x5C\"\r\n";
    // The UTF-16 form is built from this UTF-8 text, so both files name the same key, value name
    // and value.
    const std::string utf8_body = "[HKEY_CURRENT_USER\\Software\\表]\r\n\"名前\"=\"表\"\r\n";
    for (const std::string& file : {sjis, utf16le_with_bom("Windows Registry Editor Version 5.00\r\n" + utf8_body)}) {
        const auto r = zv::parse_reg_file(file);
        ASSERT_TRUE(r.ok()) << r.error().message;
        // The Shift-JIS file passes only if its name bytes come out as UTF-8 名前 and the backslash
        // trail byte of 表 stays inside the key name.
        const std::string* v = find(r, "HKEY_CURRENT_USER\\Software\\表", "名前");
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(*v, "表");
    }
}

TEST(RegFile, OtherFilesAndBrokenLinesAreRefused)
{
    // Refused in turn: an empty file, one without the header line, an unclosed quoted name, an
    // unclosed value, an unquoted name, a dword of nine hex digits, a non-hex digit and an
    // unclosed section.
    const char* cases[] = {
        "",
        "[HKEY_CURRENT_USER\\A]\n\"x\"=\"y\"\n",
        "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x=\"y\"\n",
        "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=\"y\n",
        "REGEDIT4\n[HKEY_CURRENT_USER\\A]\nx=\"y\"\n",
        "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=dword:123456789\n",
        "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=dword:12g4\n",
        "REGEDIT4\n[HKEY_CURRENT_USER\\A\n",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        EXPECT_FALSE(zv::parse_reg_file(c).ok());
    }
}
