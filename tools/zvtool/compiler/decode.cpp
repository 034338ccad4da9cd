// Compiled project files read back into the writer's descriptions, so that
// the disassembler and the translation tools can change a project and write
// it out again. The files come from outside: every size is checked before it
// is used.
#include "compiler/decode.h"

#include "common/murmur.h"

namespace zv::compiler {

namespace {

// Reads compiled script, declaration, label, configuration and script-list files back into writer
// descriptions. Each decoder walks a ByteReader over the file, and ZV_TRY stops it when a read or
// seek finds too few bytes. Record counts are checked against the bytes left before a vector is
// sized from them. decode_script also undoes the XOR scrambling of the four script regions and
// sets exact to say whether the decoded script could be written back byte for byte.
constexpr size_t SCRIPT_HEADER_SIZE = 32;
constexpr size_t RECORD_SIZE = 12;

}  // namespace

Result<DecodedScript> decode_script(std::string_view file, const std::array<uint8_t, 4>& key)
{
    ByteReader in(file, "script file");
    uint32_t signature = 0, version = 0, sizes[4] = {}, spare = 0;
    int32_t count = 0;
    ZV_TRY(in.read_u32(signature));
    ZV_TRY(in.read_u32(version));
    ZV_TRY(in.read_s32(count));
    for (uint32_t& s : sizes)
        ZV_TRY(in.read_u32(s));
    ZV_TRY(in.read_u32(spare));
    // The instruction table (command, argument count, word) and the line table each take 4 bytes
    // per instruction, so 10 instructions need sizes[0] == sizes[3] == 40. The products are taken
    // in 64 bits so that a huge count cannot wrap.
    if (count < 0 || uint64_t(sizes[0]) != 4 * uint64_t(count) || uint64_t(sizes[3]) != 4 * uint64_t(count))
        return Error::invalid("script file: instruction count and region sizes disagree");
    // The sum is taken in 64 bits because four sizes near 4 GiB would wrap a 32-bit sum and pass
    // the check below.
    uint64_t total = uint64_t(sizes[0]) + sizes[1] + sizes[2] + sizes[3];
    if (total > in.remaining())
        return Error::truncated("script file regions");
    DecodedScript out;
    // A file with bytes after the last region, or with a header the writer would not produce,
    // still decodes, but exact is cleared.
    out.exact = total == in.remaining() && signature == get_u32("ZVS_") && version == 481 && spare == 0;
    std::string regions[4];
    for (int r = 0; r < 4; ++r) {
        std::string_view view;
        ZV_TRY(in.read_view(sizes[r], view));
        regions[r].assign(view);
        // Each region is unscrambled on its own, with the key index restarting at 0, so byte 5 of
        // any region is XORed with key[1].
        for (size_t j = 0; j < regions[r].size(); ++j)
            regions[r][j] = char(uint8_t(regions[r][j]) ^ key[j % 4]);
    }
    ByteReader code(regions[0], "instruction table");
    ByteReader records(regions[1], "argument records");
    ByteReader lines(regions[3], "line table");
    struct Placed {
        writer::ArgumentRecord* record;
        uint32_t offset, length;
    };
    std::vector<Placed> placed;
    writer::Script& s = out.script;
    s.code.resize(size_t(count));
    for (writer::Instruction& ins : s.code) {
        uint8_t argument_count = 0;
        ZV_TRY(code.read_u8(ins.command));
        ZV_TRY(code.read_u8(argument_count));
        ZV_TRY(code.read_u16(ins.word));
        ZV_TRY(lines.read_u32(ins.line));
        // This is checked before the resize so that a damaged argument count cannot build a vector
        // larger than the records left. Each record is four single bytes and two 32-bit words, 12
        // bytes in all.
        if (size_t(argument_count) * RECORD_SIZE > records.remaining())
            return Error::truncated("argument records");
        ins.arguments.resize(argument_count);
        for (writer::ArgumentRecord& a : ins.arguments) {
            uint32_t length = 0, offset = 0;
            ZV_TRY(records.read_u8(a.id));
            ZV_TRY(records.read_u8(a.unused));
            ZV_TRY(records.read_u8(a.expression_type));
            ZV_TRY(records.read_u8(a.op));
            ZV_TRY(records.read_u32(length));
            ZV_TRY(records.read_u32(offset));
            // The pointer stays valid because ins.arguments is not resized again after this loop
            // starts.
            placed.push_back({&a, offset, length});
        }
    }
    if (records.remaining() != 0)
        out.exact = false;
    // The writer lays each record's code directly after the previous one's;
    // a record's code is then everything up to the next record's offset
    // (branch targets keep an instruction index, not a length, and no code).
    bool in_order = placed.empty() ? regions[2].empty() : placed.front().offset == 0;
    for (size_t k = 0; in_order && k < placed.size(); ++k) {
        uint32_t end = k + 1 < placed.size() ? placed[k + 1].offset : uint32_t(regions[2].size());
        // Offsets must not decrease and the last code ends at the region's end. With offsets 0, 6
        // and 6 and 10 bytes of code, the codes are 6, 0 and 4 bytes long.
        in_order = placed[k].offset <= end && end <= regions[2].size();
    }
    for (size_t k = 0; k < placed.size(); ++k) {
        Placed& p = placed[k];
        // In order, each code runs to the next offset, whatever its length field says. Out of
        // order, the length field is used only when offset and length fit inside the region;
        // otherwise the code is left as it is.
        if (in_order) {
            uint32_t end = k + 1 < placed.size() ? placed[k + 1].offset : uint32_t(regions[2].size());
            p.record->code = regions[2].substr(p.offset, end - p.offset);
        } else if (p.offset <= regions[2].size() && p.length <= regions[2].size() - p.offset) {
            p.record->code = regions[2].substr(p.offset, p.length);
        }
        // A length field that differs from the code taken, as for a branch target whose field
        // holds an instruction index, is kept so the writer can write it back.
        if (p.length != p.record->code.size())
            p.record->length_field = p.length;
    }
    out.exact = out.exact && in_order;
    return out;
}

Result<std::vector<writer::Declaration>> decode_declarations(std::string_view file)
{
    ByteReader in(file, "variable declarations");
    uint16_t count = 0;
    // The 16-bit declaration count follows 8 header bytes. Every later read fails cleanly on a
    // short file.
    ZV_TRY(in.seek(8));
    ZV_TRY(in.read_u16(count));
    std::vector<writer::Declaration> out(count);
    for (writer::Declaration& d : out) {
        uint8_t dimensions = 0;
        ZV_TRY(in.read_s8(d.kind));
        ZV_TRY(in.read_u8(d.scope));
        ZV_TRY(in.read_u16(d.owner));
        ZV_TRY(in.read_u16(d.number));
        ZV_TRY(in.read_u8(d.type));
        ZV_TRY(in.read_u8(dimensions));
        d.dimensions.resize(dimensions);
        for (uint32_t& size : d.dimensions)
            ZV_TRY(in.read_u32(size));
        // Type 1 stores a 64-bit integer, type 2 a 64-bit real, and any other type a string code
        // with a 16-bit length.
        if (d.type == 1) {
            ZV_TRY(in.read_s64(d.integer));
        } else if (d.type == 2) {
            ZV_TRY(in.read_f64(d.real));
        } else {
            uint16_t length = 0;
            std::string_view code;
            ZV_TRY(in.read_u16(length));
            ZV_TRY(in.read_view(length, code));
            d.string_code.assign(code);
        }
    }
    return out;
}

Result<std::vector<writer::Label>> decode_labels(std::string_view file)
{
    ByteReader in(file, "label table");
    uint32_t count = 0;
    ZV_TRY(in.seek(8));
    ZV_TRY(in.read_u32(count));
    // The count is followed by a table of 256 32-bit words, which is skipped and not decoded.
    ZV_TRY(in.skip(256 * 4));
    // Each record takes at least 13 bytes.
    if (count > in.remaining() / 13)
        return Error::truncated("label table");
    std::vector<writer::Label> out(count);
    for (writer::Label& l : out) {
        uint8_t length = 0;
        uint32_t hash = 0;
        std::string_view name;
        ZV_TRY(in.read_u8(length));
        ZV_TRY(in.read_view(length, name));
        l.name.assign(name);
        // The stored hash is read only to move past it and is not kept.
        ZV_TRY(in.read_u32(hash));
        ZV_TRY(in.read_u32(l.instruction));
        ZV_TRY(in.read_u16(l.script));
        ZV_TRY(in.read_u8(l.flag1));
        ZV_TRY(in.read_u8(l.flag2));
    }
    return out;
}

Result<writer::Config> decode_config(std::string_view file)
{
    ByteReader in(file, "project configuration");
    writer::Config c;
    // The fields start at offset 16 from the beginning of the file, and the title length is at
    // offset 76.
    ZV_TRY(in.seek(16));
    ZV_TRY(in.read_u32(c.width));
    ZV_TRY(in.read_u32(c.height));
    ZV_TRY(in.read_u32(c.show_mode));
    for (uint8_t& b : c.image_extension_order)
        ZV_TRY(in.read_u8(b));
    for (uint8_t& b : c.sound_extension_order)
        ZV_TRY(in.read_u8(b));
    ZV_TRY(in.read_u32(c.engine_thread_mode));
    ZV_TRY(in.read_u32(c.debug_mode));
    ZV_TRY(in.read_u32(c.sound_mode));
    ZV_TRY(in.read_u32(c.sizing_border));
    ZV_TRY(in.read_u32(c.framed_window));
    ZV_TRY(in.seek(76));
    uint16_t length = 0;
    std::string_view title;
    ZV_TRY(in.read_u16(length));
    ZV_TRY(in.read_view(length, title));
    c.title.assign(title);
    return c;
}

Result<std::vector<std::string>> decode_script_names(std::string_view file)
{
    ByteReader in(file, "script list");
    uint32_t count = 0;
    ZV_TRY(in.seek(8));
    ZV_TRY(in.read_u32(count));
    // A record is at least 28 bytes: number, length, 16 skipped bytes and a 32-bit value, with an
    // empty name. A larger count than the bytes allow is refused before names is sized.
    if (count > in.remaining() / 28)
        return Error::truncated("script list");
    std::vector<std::string> names(count);
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t number = 0, length = 0, value = 0;
        std::string_view name;
        ZV_TRY(in.read_u32(number));
        ZV_TRY(in.read_u32(length));
        ZV_TRY(in.read_view(length, name));
        ZV_TRY(in.skip(16));
        ZV_TRY(in.read_u32(value));
        // Names are placed by their script number, not by their order in the file, so the number
        // is checked against the count. A number the file never lists leaves an empty name.
        if (number >= count)
            return Error::invalid("script list: script number " + std::to_string(number) + " out of range");
        names[number].assign(name);
    }
    return names;
}

}  // namespace zv::compiler
