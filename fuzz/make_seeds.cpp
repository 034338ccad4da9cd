// Writes the seed corpora of the fuzz targets from the writer library, so no
// opaque binary seeds need to live in the repository.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/murmur.h"

#include "image_seeds.h"
#include "persist/persist.h"
#include "sound_seeds.h"
#include "zvwriter/movie_writer.h"
#include "zvwriter/pack_writer.h"
#include "zvwriter/writer.h"

namespace w = zv::writer;

namespace {

// Creates dir, going on when that fails because it already exists, and writes one file whose first
// byte is the selector and whose rest is body; binary mode keeps the bytes unchanged, and a
// selector of 0 still writes a zero byte.
void seed(const std::string& dir, const std::string& name, char selector, const std::string& body)
{
    ::mkdir(dir.c_str(), 0755);
    std::ofstream(dir + "/" + name, std::ios::binary) << selector << body;
}

}  // namespace

// Takes the corpus root as its only argument and writes each target's seeds to a subdirectory of
// it; any other count of arguments exits with 2.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds CORPUS_ROOT\n");
        return 2;
    }
    std::string root = argv[1];
    ::mkdir(root.c_str(), 0755);
    std::string dir = root + "/project_files";
    // A small project whose sections each become one seed below, with selectors 0 to 6, one per
    // section writer.
    w::Project p;
    p.commands = {{"end", {}}, {"wait", {{"frames", 0, 1}}}};
    p.error_texts = {{105000, "version"}};
    p.scripts = {{0, "a.zvs", 0, {}}, {1, "b.zvs", 1, {}}};
    p.labels = {{"SYSTEM_START", 0, 0}, {"x", 1, 1}};
    w::Declaration d;
    d.type = 3;
    d.dimensions = {2, 2};
    d.string_code = w::string_literal("s");
    p.declarations = {d};
    seed(dir, "config", 0, w::write_config(p.config));
    seed(dir, "errors", 1, w::write_error_texts(p.error_texts));
    seed(dir, "commands", 2, w::write_command_table(p.commands, p.c_error_texts, p.keymap));
    seed(dir, "count", 3, w::write_variable_count(481, 1200, 0));
    seed(dir, "scripts", 4, w::write_script_list(p.scripts));
    seed(dir, "declarations", 5, w::write_declarations(p.declarations));
    seed(dir, "labels", 6, w::write_labels(p.labels));

    // Expression seeds: selector bits 0-2 type (mod 5), 3-5 result kind
    // (0 integer, 1 real, 2 string, 3 declaration), 6 load mode.
    std::string ex = root + "/expression";
    // Builds a variable token whose three-byte operand is the prefix byte, then n low byte first;
    // 1003 gives the bytes prefix, 0xEB, 0x03.
    auto var = [](char opcode, uint16_t n, char prefix = 0) {
        char operand[3] = {prefix, char(n & 0xFF), char(n >> 8)};
        return w::token(opcode, std::string_view(operand, 3));
    };
    // Selector 1 means type 1, integer result and the plain load mode; the operands mix a negative
    // value, a literal past 32 bits, division and modulo.
    seed(ex, "arithmetic", 1, w::integer_literal(-7) + w::integer_literal(2) + w::token('/') +
                                  w::integer_literal(1LL << 40) + w::token('%') + w::token('R'));
    // 2 | 1 << 3 is 10: type 2 with a real result.
    seed(ex, "real", 2 | 1 << 3, w::real_literal(2.9) + w::integer_literal(0) + w::token('/') +
                                     w::real_literal(1.5) + w::token('<'));
    // 4 | 2 << 3 is 20: type 4 with a string result; the literals carry a backslash, a newline and
    // a text that looks hexadecimal.
    seed(ex, "strings", 4 | 2 << 3, w::string_literal("a\\b\n") + w::integer_literal(12) + w::token('s') +
                                        w::token('+') + w::string_literal("0x1F") + w::token('i') + w::token('s') +
                                        w::token('+'));
    seed(ex, "subscripts", 1, var('V', 1003, '`') + var('H', 1000) + w::integer_literal(5) + w::token('-') +
                                  w::token(',') + w::integer_literal(3) + w::token(',') + w::integer_literal(4) +
                                  w::token(')') + var('V', 1002) + w::integer_literal(1) + w::integer_literal(2) +
                                  w::token(')') + w::token('='));
    seed(ex, "indirect", 1, var('V', 50) + w::integer_literal(1003) + w::integer_literal(1) +
                                w::integer_literal(2) + w::integer_literal(3) + w::token(')') + var('v', 1001));
    // 1 | 3 << 3 is 25: type 1 with a declaration result.
    seed(ex, "declaration", 1 | 3 << 3, var('V', 1010) + w::integer_literal(10) + w::token(',') +
                                            w::integer_literal(20) + w::token(')'));
    // 1 | 2 << 3 | 0x40 is 81: a string result with bit 6, the load mode, set.
    seed(ex, "load_mode", 1 | 2 << 3 | 0x40, w::string_literal("LABEL") + var('H', 12, '#'));

    // Script seeds are whole script files, scrambled with the default key.
    std::string sc = root + "/script";
    ::mkdir(sc.c_str(), 0755);
    // The script is written with the project's script key, and its directory is made here because
    // the file goes out without a selector byte.
    w::Script script{0, "a.zvs", 0,
                     {{43, 0, {{0, 3, 0, w::string_literal("x")}}, 1},
                      {44, 0x0808, {{0, 3, 0, w::string_literal("y")}, {1, 1, 0, w::integer_literal(2)}}, 2},
                      {14, 0, {}, 3}}};
    std::ofstream(sc + "/three", std::ios::binary) << w::write_script(script, p.script_key);

    // Archive seeds: whole archives for the index (selector 0: this build's
    // name-length table), and single entries for the entry reader, intact
    // and with damaged blocks.
    std::string text;
    // 600 short lines whose numbers come from i * 7919 % 1000 (i = 2 gives 838), so the text
    // repeats in shape but not exactly.
    for (int i = 0; i < 600; ++i)
        text += "text " + std::to_string(i * 7919 % 1000) + "\n";
    // 2500 bytes from a multiplicative spread of the index, so this entry has little repetition
    // next to the text.
    std::string noisy(2500, '\0');
    for (size_t i = 0; i < noisy.size(); ++i)
        noisy[i] = char(i * 2654435761u >> 13);
    // Entry names use backslashes, and sizes run from 3 bytes to over 4000.
    std::vector<w::PackEntry> entries{{"zvbin\\zvcfg.zbn", "cfg"}, {"cg\\bg01.png", noisy}, {"a.txt", text}};
    std::string ai = root + "/archive_index";
    std::string ae = root + "/archive_entry";
    // Each archive is written twice, with and without the recovery option; entry seeds from the
    // recovery archive get the suffix _r, so the names do not clash.
    for (bool recovery : {true, false}) {
        w::PackOptions o;
        o.recovery = recovery;
        std::vector<w::PackedEntry> layout;
        auto pack = w::write_pack(entries, o, &layout);
        // A failed write ends the run with 1 after the project and expression seeds are already on
        // disk.
        if (!pack.ok())
            return 1;
        const std::string& bytes = pack.value();
        seed(ai, recovery ? "recovery" : "plain", 0, bytes);
        for (size_t i = 0; i < layout.size(); ++i) {
            const w::PackedEntry& e = layout[i];
            // The region starts at the entry's data offset and takes a length from
            // entry_region_size rather than the stored size itself.
            std::string region = bytes.substr(e.data_offset, zv::entry_region_size(e.stored_size));
            // The head holds three 32-bit words: the entry's original size, its stored size and a
            // murmur2 hash of just the stored bytes, not of the whole region.
            std::string head;
            zv::put_u32(head, uint32_t(entries[i].data.size()));
            zv::put_u32(head, e.stored_size);
            zv::put_u32(head, zv::murmur2(bytes.substr(e.data_offset, e.stored_size)));
            // Keeps the name after the last backslash; for a.txt find_last_of gives npos, which
            // wraps to 0 after adding 1, so the whole name stays.
            std::string tag = e.name.substr(e.name.find_last_of('\\') + 1) + (recovery ? "_r" : "");
            seed(ae, tag, char(e.compression), head + region);
            // Only entries stored in more than 1100 bytes are damaged, so byte 1030 lies inside
            // the region; one copy flips bit 0x40 of byte 5, the other of bytes 5 and 1030, and
            // the first also ORs 2 into its selector.
            if (e.stored_size > 1100) {
                std::string one = region, two = region;
                one[5] ^= 0x40;
                two[5] ^= 0x40;
                two[1030] ^= 0x40;
                seed(ae, tag + "_one_block", char(e.compression | 2), head + one);
                seed(ae, tag + "_two_blocks", char(e.compression), head + two);
            }
        }
    }

    // Table files: the whole input is the file.
    std::string tf = root + "/table_file";
    ::mkdir(tf.c_str(), 0755);
    // Written directly with no selector byte; the cases cover CRLF ends and a trailing comma,
    // quoted fields with a quote left open, double-byte text ending on a lone byte 0x82, and lines
    // holding only blanks.
    const std::pair<const char*, std::string> tables[] = {
        {"plain", "name,age\r\nalice, 30\r\nbob,41,\r\n"},
        {"quotes", "\"a,b\",'c,d'\n'open\nx,y\n"},
        {"double_byte", "\x82\xA0,\x82\x2C,\x95\x5C\r\n\x82"},
        {"blank_lines", "\r\n\n\r,  \t,\n"},
    };
    for (const auto& [name, text] : tables)
        std::ofstream(tf + "/" + name, std::ios::binary) << text;

    // Frame sets: eight header words, three tables of n words, then the
    // frames (bytes that are not JPEG still exercise the tables).
    std::string fs = root + "/frame_set";
    ::mkdir(fs.c_str(), 0755);
    // Each word goes out as four bytes, low byte first: 0xfffffff0 becomes F0 FF FF FF.
    auto words = [](std::initializer_list<uint32_t> list) {
        std::string out;
        for (uint32_t w : list)
            for (int i = 0; i < 4; ++i)
                out.push_back(char((w >> (8 * i)) & 0xff));
        return out;
    };
    // The third header word matches n, so each set is 8 + 3n words: 14 for two_frames and 11 for
    // the others; frame_outside puts 0xfffffff0 in its first table, far past its own 44 bytes.
    const std::pair<const char*, std::string> frame_sets[] = {
        {"two_frames", words({0, 0, 2, 0, 7, 8, 9, 0, 56, 60, 4, 4, 0, 0}) + "\xff\xd8\xff\xd9\xff\xd8\xff\xd9"},
        {"with_masks", words({0, 0, 1, 1, 1, 2, 3, 0, 44, 4, 4}) + std::string(8, '\x10')},
        {"frame_outside", words({0, 0, 1, 0, 0, 0, 0, 0, 0xfffffff0u, 64, 64})},
    };
    for (const auto& [name, bytes] : frame_sets)
        std::ofstream(fs + "/" + name, std::ios::binary) << bytes;

    // The image command: source width and height, the layer flags (bits 0
    // to 2 name a destination and two extra layers, 3 gives the source
    // alpha, 4 to 6 make the named layers), the layers' pixel seeds and
    // attributes, then pairs of (argument id - 9 modulo 61, value byte).
    std::string ip = root + "/image_process";
    ::mkdir(ip.c_str(), 0755);
    // Each value is cut to a char, so 0xa4 and 0xc8 go in as single bytes.
    auto raw = [](std::initializer_list<int> list) {
        std::string out;
        for (int b : list)
            out.push_back(char(b));
        return out;
    };
    // The third byte holds the layer flags: 0x19 sets bits 0, 3 and 4 (a destination, the source
    // alpha, and making it), 0x77 names and makes all three layers, and 8 gives only the source
    // alpha.
    const std::pair<const char*, std::string> image_commands[] = {
        {"negative_region", raw({5, 4, 0, 7, 0, 0, 0x30, 2, 3, 0xa4, 5, 0x7f})},
        {"resize_bilinear", raw({4, 4, 0x19, 1, 0, 0, 6, 6, 2, 0, 0, 1, 0x10, 1, 7, 7, 8, 5})},
        {"paste_outside", raw({3, 3, 0x19, 9, 8, 1, 4, 4, 3, 0, 1, 0, 0x19, 1, 3, 0x11, 4, 0x12})},
        {"rule_transition", raw({2, 2, 0x77, 0, 8, 0, 2, 2, 1, 0, 8, 0, 2, 2, 0, 0, 8, 0, 2, 2, 0, 0, 8, 0, 0x1c, 1,
                                 0, 6, 1, 8})},
        {"extend_canvas", raw({6, 2, 8, 0, 8, 0, 0x20, 1, 3, 0x0f, 5, 0x0e})},
        {"twirl_wave", raw({12, 11, 0, 2, 8, 0, 0x34, 1, 0x2f, 1, 0, 0xc8})},
    };
    for (const auto& [name, bytes] : image_commands)
        std::ofstream(ip + "/" + name, std::ios::binary) << bytes;

    // Task state strings: the prefix 1..8, then letter-hex fields ('a' + each
    // 4-bit group): blocks, calls, counted loops, state word, instruction,
    // name length and name.
    std::string ts = root + "/task_state";
    ::mkdir(ts.c_str(), 0755);
    // Eight bytes 1 to 8 open every state.
    const std::string start("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    // Each letter is 'a' plus a 4-bit group, so "aaaaaaaa" is 0 and "pppppppp" has every group 15;
    // the name length field before each name matches that name: 'i' (8) for main.zvs, 'j' (9) for
    // OTHER.zvs and 'k' (10) for the ten-byte two-byte name, and one_of_each leaves extra bytes
    // after its name.
    const std::pair<const char*, std::string> states[] = {
        {"empty_stacks", start + "aaaaaa" + "aaaaaaaa" + "aaaaaaak" + "aaaaaaai" + "main.zvs"},
        {"one_of_each", start + "ab" + "ab" + "aaaaaaab" + "aaaaaaaf" + "ab" + "abab" + "aaaaaaad" + "aaaaaaab" +
                            "ab" + "ab" + "aaaaaaac" + "aaaaaaae" + "aaaaaaab" + "pppppppp" + "ponmlkji" +
                            "aaaaaaac" + "aaaaaaaj" + "OTHER.zvs" + "trailing"},
        {"two_byte_name", start + "aaaaaa" + "aaaaaaaa" + "aaaaaaaa" + "aaaaaaak" + "sub/\x83\x5C.ZVS"},
    };
    for (const auto& [name, text] : states)
        std::ofstream(ts + "/" + name, std::ios::binary) << text;

    // --input event files: the whole input is the file.
    std::string is = root + "/input_script";
    ::mkdir(is.c_str(), 0755);
    // every_event covers all six event kinds with a comment line, a CRLF end, a signed +300 and
    // two pad events on frame 6; no_newline ends without a newline and with a comment after
    // spaces.
    const std::pair<const char*, std::string> scripts[] = {
        {"every_event", "# comment\n2 key down Return\n3 key up keypad 5\n1 mouse move -4 +300\r\n"
                        "4 mouse down left\n5 wheel -2\n6 pad 15 down dpup\n6 pad 0 axis y 65535\n"},
        {"bad_line", "1 key down A\n\n2 key down Hyper\n"},
        {"no_newline", "7 pad 3 up RightShoulder   # trailing"},
    };
    for (const auto& [name, text] : scripts)
        std::ofstream(is + "/" + name, std::ios::binary) << text;
    // Settings files: the whole input is the file, full, short or cut.
    std::string sf = root + "/settings_files";
    ::mkdir(sf.c_str(), 0755);
    // The same low-byte-first packing as the frame set words.
    auto settings_words = [](std::initializer_list<uint32_t> values) {
        std::string bytes;
        for (uint32_t v : values)
            for (int b = 0; b < 4; ++b)
                bytes.push_back(char((v >> (8 * b)) & 0xFF));
        return bytes;
    };
    // 32 words, so 128 bytes; cut keeps 31 of them, ending three bytes into the eighth word, while
    // short and unlisted are 7 and 23 words.
    std::string full = settings_words({1, 0, 1, 1, 4, 0, 1, 3, 2, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 3, 1, 0, 0, 0, 0, 0, 0, 0,
                              0, 0});
    const std::pair<const char*, std::string> settings[] = {
        {"full", full},
        {"short", settings_words({0, 0, 0, 1, 0, 0, 0})},
        {"cut", full.substr(0, 31)},
        {"unlisted", settings_words({2, 9, 2, 2, 7, 0, 2, 4, 4, 2, 2, 0, 2, 2, 2, 0, 0, 0, 0, 0, 0, 4, 2})},
        {"empty", ""},
    };
    for (const auto& [name, bytes] : settings)
        std::ofstream(sf + "/" + name, std::ios::binary) << bytes;
    // Registry exports and registry files, in each encoding.
    std::string rg = root + "/registry_files";
    ::mkdir(rg.c_str(), 0755);
    {
        // One body shared by two encodings: escaped quotes and backslashes, the default value @, a
        // dword, a hex value continued on the next line, a value deleted with - and a key deleted
        // with [-.
        const std::string body = "[HKEY_CURRENT_USER\\Software\\Maker\\Game]\r\n\"Path\"=\"C:\\\\G\\\"x\\\"\"\r\n"
                                 "@=\"d\"\r\n\"N\"=dword:0000001f\r\n\"B\"=hex:01,\\\r\n  02\r\n\"Gone\"=-\r\n"
                                 "[-HKEY_CURRENT_USER\\Old]\r\n";
        // UTF-16 little-endian built by hand: the byte order mark FF FE, then each byte followed
        // by a zero byte, which gives the right characters only for ASCII text.
        std::string utf16 = "\xFF\xFE";
        for (char c : "Windows Registry Editor Version 5.00\r\n" + body) {
            utf16 += c;
            utf16 += '\0';
        }
        // regedit4 adds a key and value in double-byte bytes, ini uses forward slashes, a default
        // @ and a UTF-8 name, and ini_bad has a line without =.
        const std::pair<const char*, std::string> registry[] = {
            {"regedit4", "REGEDIT4\r\n" + body + "[HKEY_CURRENT_USER\\\x95\x5C]\r\n\"\x96\xBC\"=\"\x95\x5C\"\r\n"},
            {"regedit5_utf16", utf16},
            {"ini", "; c\n[HKEY_CURRENT_USER/Software/G]\nname = value  \n@ = default\n名前 = 値\n"},
            {"ini_bad", "[HKEY_CURRENT_USER\\A]\nno equals\n"},
        };
        for (const auto& [name, bytes] : registry)
            std::ofstream(rg + "/" + name, std::ios::binary) << bytes;
    }
    // Save files: every block kind, a class, packed memory slots, cut short.
    std::string sv = root + "/save_file";
    ::mkdir(sv.c_str(), 0755);
    {
        using namespace zv;
        // Blocks keyed by number: 1 and 2 are variables, 3 a layer, 4 a class of two variables,
        // and 1024 the packed memory slots.
        PendingBlocks p;
        // Sixteen bytes of 0x01: the first 8 form the lone variable 1000, and all 16 form the
        // two-element array 1002.
        std::string numbers(16, '\x01');
        p[1] = make_variable_item(1000, encode_variable_payload(1, {}, numbers.substr(0, 8)));
        // Two strings for dims {2}: a length of 2 with "ab", then an empty one of length 0.
        std::string texts;
        put_u32(texts, 2);
        texts += "ab";
        put_u32(texts, 0);
        const uint32_t dims[] = {2};
        p[2] = make_variable_item(1001, encode_variable_payload(3, dims, texts));
        SavedLayerAttributes layer;
        layer.width = 2;
        layer.height = 1;
        // 8 bytes for the 2 by 1 layer.
        p[3] = *make_layer_item(encode_layer_payload(layer, std::string(8, '\x7f')));
        const Bytes items[] = {p[1], make_variable_item(1002, encode_variable_payload(2, dims, numbers))};
        p[4] = make_class_block(items);
        // Slot 3 gets a save image of its own with 1022 entries, which then packs into block 1024,
        // so one save nests inside the other.
        std::vector<Bytes> slots(MEMORY_SLOTS);
        slots[3] = build_save_image(p, 1022);
        p[1024] = *pack_memory_slots(slots);
        // whole is the full image, cut drops its last 9 bytes, and header keeps only the first
        // SAVE_DATA_START bytes.
        const Bytes whole = build_save_image(p, SAVE_TABLE_ENTRIES);
        std::ofstream(sv + "/whole", std::ios::binary) << whole;
        std::ofstream(sv + "/cut", std::ios::binary) << whole.substr(0, whole.size() - 9);
        std::ofstream(sv + "/header", std::ios::binary) << whole.substr(0, SAVE_DATA_START);
    }
    // Messages: layer width and height, then operations (0 text with its
    // length, 1 a code, 2 a style, 3 a delay, 4 frames, 5 keys, 6 the pen).
    std::string ms = root + "/message";
    ::mkdir(ms.c_str(), 0755);
    auto bytes_of = [](std::initializer_list<int> values) {
        std::string out;
        for (int v : values)
            out.push_back(char(v));
        return out;
    };
    // こんにちは。
    const std::string greeting = bytes_of({0x82, 0xb1, 0x82, 0xf1, 0x82, 0xc9, 0x82, 0xbf, 0x82, 0xcd, 0x81, 0x42});
    // The first two bytes give the layer size through 1 + b % 200 and 1 + b % 120, so 0x90, 0x30
    // makes 145 by 49; in size_zero_glyph, operation 2 sets size 0 and height 20, the next eight
    // bytes fill the rest of the style, then 4 bytes of text are shown for 8 frames.
    const std::pair<const char*, std::string> messages[] = {
        {"greeting", bytes_of({0x90, 0x30, 0, 12}) + greeting + bytes_of({1, 0, 5, 4, 7})},
        {"styled_wrap", bytes_of({0x28, 0x30, 2, 20, 20, 3, 1, 1, 0, 0, 1, 0x80, 1, 0, 12}) + greeting +
                            bytes_of({1, 0, 1, 0, 12}) + greeting + bytes_of({4, 7})},
        {"click_and_skip", bytes_of({0x60, 0x20, 3, 50, 0, 2, 'a', 'b', 1, 0, 0, 0, 2, 'c', 'd', 4, 1, 5, 1, 1, 4, 3})},
        {"unknown_code_and_lead", bytes_of({0x10, 0x10, 0, 3, 'x', 0x81, 0x82, 1, 'Z', 6, 4, 2})},
        // Found by fuzzing: a style of size 0 gives glyph cells without
        // columns, whose ink has no storage to copy into.
        {"size_zero_glyph", bytes_of({0x40, 0x20, 2, 0, 20, 0, 0, 0, 0, 0, 0, 0x80, 1, 0, 4, 'A', 0x82, 0xa0, 'b', 4, 7})},
    };
    for (const auto& [name, bytes] : messages)
        std::ofstream(ms + "/" + name, std::ios::binary) << bytes;
    // Media texts: MPEG pack headers and E-mote variable lists (entries
    // separated by the full-width pound sign 0x81 0x92).
    std::string md = root + "/media_text";
    ::mkdir(md.c_str(), 0755);
    // mpeg1 and mpeg2 share the opening bytes 0, 0, 1, 0xBA and differ in the fifth, while short
    // stops after three; list alternates names and numbers (a 1500, eye -250) and ends on a name
    // with no value, and list_with_kanji ends on a lone 0x81.
    const std::pair<const char*, std::string> media[] = {
        {"mpeg1", bytes_of({0, 0, 1, 0xba, 0x21, 0, 1})},
        {"mpeg2", bytes_of({0, 0, 1, 0xba, 0x44})},
        {"short", bytes_of({0, 0, 1})},
        {"list", "a\x81\x92" "1500\x81\x92" "eye\x81\x92-250\x81\x92tail"},
        {"list_with_kanji", bytes_of({0x96, 0xda, 0x81, 0x92, '7', 0x81, 0x92, 0x81})},
        // Found by fuzzing: a run of digits too long for 64 bits.
        {"list_long_digits", "a\x81\x92" "99999999999999999999999\x81\x92" "b\x81\x92-99999999999999999999\x81\x92"},
    };
    for (const auto& [name, bytes] : media)
        std::ofstream(md + "/" + name, std::ios::binary) << bytes;
    // Movies: small clips encoded now, whole and cut short.
    std::string mv = root + "/movie";
    ::mkdir(mv.c_str(), 0755);
    {
        // The same clip is encoded twice, the second time as MPEG-2 with tone amplitude 0.
        w::MovieClip clip;
        clip.width = 32;
        clip.height = 16;
        clip.colours = {0xFF0000, 0x00FF00};
        std::string why;
        const std::string mpeg1 = w::encode_movie_clip(clip, why);
        clip.mpeg2 = true;
        clip.tone_amplitude = 0;
        const std::string mpeg2 = w::encode_movie_clip(clip, why);
        // cut keeps the first third of the MPEG-1 clip, and header_only keeps its first 64 bytes.
        const std::pair<const char*, std::string> movies[] = {
            {"mpeg1_sound", mpeg1},
            {"mpeg2_silent", mpeg2},
            {"cut", mpeg1.substr(0, mpeg1.size() / 3)},
            {"header_only", mpeg1.substr(0, 64)},
        };
        for (const auto& [name, bytes] : movies)
            std::ofstream(mv + "/" + name, std::ios::binary) << bytes;
    }
    // Image and sound seeds come from their own writers under the same root.
    write_image_seeds(root);
    sound_seeds::write_sound_seeds(root);
    // Translation files: 0 a PO file, 1 a script file, 2 declarations,
    // 3 labels, 4 the configuration, 5 the script list.
    std::string tr = root + "/translation_files";
    // Selector 0, a PO file with a header entry, extracted and reference comments, a fuzzy flag, a
    // context, continued strings with octal and hex escapes, a plural and obsolete #~ entries;
    // po_bad leaves a string open at the end of its line.
    seed(tr, "po", '\0',
         "# comment\nmsgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
         "#. message text\n#: main.zvs:4\n#, fuzzy\nmsgctxt \"main.zvs:4\"\nmsgid \"\"\n\"a\\n\"\n\"b\\t\\101\\x41\"\n"
         "msgstr \"x\"\n\nmsgid \"one\"\nmsgid_plural \"many\"\nmsgstr[0] \"1\"\nmsgstr[1] \"2\"\n\n"
         "#~ msgid \"old\"\n#~ msgstr \"alt\"\n");
    seed(tr, "po_bad", '\0', "msgid \"a\"\nmsgstr \"open\n");
    {
        // A script of two copies of one instruction, command 106 with a string argument and an
        // argument of id 1 and target 3, written with its own four-byte key; the same script then
        // fills a project for selectors 2 to 5.
        w::Script s;
        w::Instruction ins;
        ins.command = 106;
        w::ArgumentRecord a;
        a.code = w::string_literal("text");
        ins.arguments.push_back(a);
        w::ArgumentRecord target;
        target.id = 1;
        target.target = 3;
        ins.arguments.push_back(target);
        s.code = {ins, ins};
        seed(tr, "script", '\1', w::write_script(s, {0x4A, 0x1C, 0x93, 0xE5}));
        w::Project tp;
        tp.scripts = {s};
        tp.labels = {{"SYSTEM_START", 0, 0, 1, 2}};
        w::Declaration d;
        d.dimensions = {3, 4};
        tp.declarations = {d};
        seed(tr, "declarations", '\2', w::write_declarations(tp.declarations));
        seed(tr, "labels", '\3', w::write_labels(tp.labels));
        seed(tr, "config", '\4', w::write_config(tp.config));
        seed(tr, "names", '\5', w::write_script_list(tp.scripts));
    }
    return 0;
}
