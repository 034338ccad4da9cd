/*
 * Serializes an in-memory Project into the engine's compiled files. Each write_* function returns
 * one file that starts with a four-byte signature and a version, followed by its fields written
 * through the put_* helpers. project_files collects the fixed files plus one bytecode file per
 * script, and write_project stores them below a folder. The token helpers build the expression
 * code that ArgumentRecord.code carries into write_script.
 */
#include "zvwriter/writer.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "common/murmur.h"

namespace zv::writer {

namespace {

// Only write_variable_count passes a version of its own; every other file uses 481.
void header(Bytes& b, const char* signature, uint32_t version = 481)
{
    b.append(signature, 4);
    put_u32(b, version);
}

}  // namespace

Bytes write_config(const Config& c)
{
    Bytes b;
    header(b, "ZVCF");
    put_u64(b, 0);
    put_u32(b, c.width);
    put_u32(b, c.height);
    put_u32(b, c.show_mode);
    b.append(reinterpret_cast<const char*>(c.image_extension_order.data()), 8);
    b.append(reinterpret_cast<const char*>(c.sound_extension_order.data()), 4);
    // Five mode words, then three zero words, fill the fixed block.
    for (uint32_t w : {c.engine_thread_mode, c.debug_mode, c.sound_mode, c.sizing_border, c.framed_window, 0u, 0u,
                       0u})
        put_u32(b, w);
    put_u32(b, 0);
    // The title takes a 16-bit length prefix and is appended without a terminator.
    put_u16(b, uint16_t(c.title.size()));
    b.append(c.title);
    return b;
}

Bytes write_error_texts(const std::vector<std::pair<int32_t, std::string>>& texts)
{
    Bytes b;
    header(b, "ZVE_");
    put_u32(b, uint32_t(texts.size()));
    put_u32(b, 0);
    for (const auto& [code, text] : texts) {
        // Codes are stored as their 32-bit pattern, so -1 is written as 0xFFFFFFFF.
        put_u32(b, uint32_t(code));
        put_cstring(b, text);
    }
    return b;
}

Bytes write_command_table(const std::vector<Command>& commands, const std::array<std::string, 37>& c_errors,
                          const std::array<uint8_t, 256>& keymap)
{
    Bytes b;
    header(b, "ZVC_");
    put_u32(b, uint32_t(commands.size()));
    put_u32(b, 0);
    for (const Command& c : commands) {
        put_cstring(b, c.name);
        put_u8(b, uint8_t(c.arguments.size()));
        for (const Argument& a : c.arguments) {
            put_cstring(b, a.name);
            put_u8(b, a.evaluation_kind);
            put_u8(b, a.check_kind);
        }
    }
    // After the commands come all 37 texts in order, then the 256-byte keymap as it is.
    for (const std::string& t : c_errors)
        put_cstring(b, t);
    b.append(reinterpret_cast<const char*>(keymap.data()), keymap.size());
    return b;
}

Bytes write_variable_count(uint32_t version, uint32_t count, uint32_t project_value)
{
    Bytes b;
    header(b, "ZVT_", version);
    put_u32(b, count);
    put_u32(b, project_value);
    return b;
}

Bytes write_script_list(const std::vector<Script>& scripts)
{
    Bytes b;
    header(b, "ZVTL");
    put_u32(b, uint32_t(scripts.size()));
    for (const Script& s : scripts) {
        put_u32(b, s.number);
        put_u32(b, uint32_t(s.name.size()));
        b.append(s.name);
        b.append(16, '\0');
        put_u32(b, s.list_value);
    }
    return b;
}

Bytes write_declarations(const std::vector<Declaration>& declarations)
{
    Bytes b;
    header(b, "ZVV_");
    put_u16(b, uint16_t(declarations.size()));
    for (const Declaration& d : declarations) {
        put_u8(b, uint8_t(d.kind));
        put_u8(b, d.scope);
        put_u16(b, d.owner);
        put_u16(b, d.number);
        put_u8(b, d.type);
        put_u8(b, uint8_t(d.dimensions.size()));
        for (uint32_t size : d.dimensions)
            put_u32(b, size);
        // The initial value depends on the type: 1 writes the integer's 64-bit pattern, 2 writes
        // the real, and any other type writes the string code behind a 16-bit length.
        if (d.type == 1) {
            put_u64(b, uint64_t(d.integer));
        } else if (d.type == 2) {
            put_f64(b, d.real);
        } else {
            put_u16(b, uint16_t(d.string_code.size()));
            b.append(d.string_code);
        }
    }
    return b;
}

Bytes write_labels(const std::vector<Label>& labels)
{
    Bytes b;
    header(b, "ZVL_");
    put_u32(b, uint32_t(labels.size()));
    // Bucket t holds the first position of a label whose hash has t as its
    // top byte; buckets without labels point past the end.
    std::array<uint32_t, 256> buckets;
    buckets.fill(uint32_t(labels.size()));
    // Walking backwards lets the lowest index win each bucket. For example, labels at positions 2
    // and 5 whose hashes share the top byte 0x3A leave bucket 0x3A at 2.
    for (size_t i = labels.size(); i-- > 0;) {
        uint32_t top = murmur2(labels[i].name) >> 24;
        buckets[top] = uint32_t(i);
    }
    for (uint32_t start : buckets)
        put_u32(b, start);
    for (const Label& l : labels) {
        put_u8(b, uint8_t(l.name.size()));
        b.append(l.name);
        put_u32(b, murmur2(l.name));
        put_u32(b, l.instruction);
        put_u16(b, l.script);
        put_u8(b, l.flag1);
        put_u8(b, l.flag2);
    }
    return b;
}

Bytes write_script(const Script& s, const std::array<uint8_t, 4>& key)
{
    // Region 0 holds a 4-byte header per instruction, region 1 a 12-byte record per argument,
    // region 2 every argument's expression code back to back, and region 3 one line number per
    // instruction.
    Bytes regions[4];
    for (const Instruction& ins : s.code) {
        put_u8(regions[0], ins.command);
        put_u8(regions[0], uint8_t(ins.arguments.size()));
        put_u16(regions[0], ins.word);
        for (const ArgumentRecord& a : ins.arguments) {
            put_u8(regions[1], a.id);
            put_u8(regions[1], a.unused);
            put_u8(regions[1], a.expression_type);
            put_u8(regions[1], a.op);
            // A copied length_field wins, then a nonzero branch target, then the code's own
            // length.
            put_u32(regions[1], a.length_field ? *a.length_field
                                : a.target != 0 ? a.target
                                                : uint32_t(a.code.size()));
            // The record's offset into region 2 is taken before its code is appended.
            put_u32(regions[1], uint32_t(regions[2].size()));
            regions[2] += a.code;
        }
        put_u32(regions[3], ins.line);
    }
    Bytes b;
    header(b, "ZVS_");
    put_u32(b, uint32_t(s.code.size()));
    // The header lists the instruction count, the four region sizes and a zero word; the XOR below
    // leaves the sizes unchanged.
    for (const Bytes& r : regions)
        put_u32(b, uint32_t(r.size()));
    put_u32(b, 0);
    for (Bytes& r : regions) {
        // The key restarts for each region, so byte 5 of any region is XORed with key[1].
        for (size_t j = 0; j < r.size(); ++j)
            r[j] = char(uint8_t(r[j]) ^ key[j % 4]);
        b += r;
    }
    return b;
}

std::string script_file_name(uint32_t number)
{
    char name[32];
    // Zero-padded to five digits, so 7 gives zvbin\zvt00007.zbn.
    std::snprintf(name, sizeof name, "zvbin\\zvt%05u.zbn", number);
    return name;
}

std::vector<std::pair<std::string, Bytes>> project_files(const Project& p)
{
    std::vector<std::pair<std::string, Bytes>> files = {
        {"zvbin\\zvcfg.zbn", write_config(p.config)},
        {"zvbin\\zve.zbn", write_error_texts(p.error_texts)},
        {"zvbin\\zvc.zbn", write_command_table(p.commands, p.c_error_texts, p.keymap)},
        {"zvbin\\zvt.zbn", write_variable_count(p.version, p.variable_count, p.project_value)},
        {"zvbin\\zvt_list.zbn", write_script_list(p.scripts)},
        {"zvbin\\zvv.zbn", write_declarations(p.declarations)},
        {"zvbin\\zvl.zbn", write_labels(p.labels)},
    };
    // Script files follow the fixed files, in the order of p.scripts.
    for (const Script& s : p.scripts)
        files.emplace_back(script_file_name(s.number), write_script(s, p.script_key));
    return files;
}

Status write_project(const std::string& game_folder, const Project& p)
{
    ::mkdir(game_folder.c_str(), 0755);
    ::mkdir((game_folder + "/zvbin").c_str(), 0755);
    // The backslash names become '/' paths. The first file that cannot be written stops the loop
    // with an error and leaves the earlier files in place.
    for (const auto& [name, data] : project_files(p)) {
        std::string path = game_folder + "/" + name;
        for (char& c : path)
            if (c == '\\')
                c = '/';
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(data.data(), std::streamsize(data.size()));
        // A stream that failed to open or to write also fails the flush.
        if (!out.flush())
            return Error::io("cannot write " + path);
    }
    return {};
}

Bytes token(char opcode, std::string_view operand)
{
    Bytes b;
    put_u8(b, uint8_t(opcode));
    put_u16(b, uint16_t(operand.size()));
    b.append(operand);
    return b;
}

Bytes integer_literal(int64_t v)
{
    Bytes operand;
    char op;
    // Picks the smallest signed width that holds v: 127 gives B, 200 and -129 give W, 70000 gives
    // I, and anything wider gives L. The bytes are the two's-complement pattern.
    if (v >= INT8_MIN && v <= INT8_MAX) {
        op = 'B';
        put_u8(operand, uint8_t(v));
    } else if (v >= INT16_MIN && v <= INT16_MAX) {
        op = 'W';
        put_u16(operand, uint16_t(v));
    } else if (v >= INT32_MIN && v <= INT32_MAX) {
        op = 'I';
        put_u32(operand, uint32_t(v));
    } else {
        op = 'L';
        put_u64(operand, uint64_t(v));
    }
    return token(op, operand);
}

Bytes real_literal(double v)
{
    Bytes operand;
    put_f64(operand, v);
    return token('F', operand);
}

Bytes string_literal(std::string_view sjis)
{
    char delimiter = '"';
    // Takes the first candidate that does not occur in the text, so a text containing a double
    // quote but no single quote is delimited by single quotes.
    for (char d : {'"', '\'', '|', '~', '^', '`'}) {
        if (sjis.find(d) == std::string_view::npos) {
            delimiter = d;
            break;
        }
    }
    Bytes operand;
    operand.push_back(delimiter);
    operand.append(sjis);
    operand.push_back(delimiter);
    return token('M', operand);
}

}  // namespace zv::writer
