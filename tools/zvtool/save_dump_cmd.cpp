// zvtool save-dump: the blocks of a save file with their values.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/format.h"
#include "common/sjis.h"
#include "persist/persist.h"
#include "platform/files.h"

namespace {

// Prints what a save file holds: the block count from its header and, for each block present in
// the header's offset table, a JSON object built from the parsed contents. block_json tells
// memory-slot, class and single-item blocks apart, and item_json unpacks an item to show a layer's
// sizes or a variable's type, dimensions and values. A parse failure becomes an "error" member
// instead of stopping the dump. With --json the objects form one document; otherwise plain turns
// each object into a line. Any error makes the exit status 1.
std::string json_text(std::string_view sjis) { return zv::json_quote(zv::sjis_to_utf8(sjis)); }

std::string real_text(double v)
{
    char buf[40];
    // %.17g keeps enough digits for the printed number to read back as the same double.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// The payload's fields as JSON members (without braces).
std::string variable_json(std::string_view payload)
{
    auto v = zv::parse_variable_payload(payload);
    if (!v)
        return "\"error\":" + json_text(v.error().message);
    // Type 1 is shown as integer, type 2 as real, and any other type as string.
    std::string out = "\"type\":" + std::string(v->type == 1 ? "\"integer\"" : v->type == 2 ? "\"real\"" : "\"string\"");
    out += ",\"dimensions\":[";
    // The element count is the product of the dimensions, or 1 when there are none: dimensions 3
    // and 4 give 12 saved strings.
    uint64_t count = 1;
    for (uint32_t i = 0; i < v->dimension_count; ++i) {
        out += (i ? "," : "") + std::to_string(v->dimensions[i]);
        count *= v->dimensions[i];
    }
    out += "],\"values\":[";
    if (v->type == 3) {
        std::vector<std::string_view> texts;
        const zv::Status s = zv::parse_saved_strings(v->data, count, texts);
        for (size_t i = 0; i < texts.size(); ++i)
            out += (i ? "," : "") + json_text(texts[i]);
        // Strings read before a failure stay listed, followed by a "<damaged>" marker.
        if (!s)
            out += std::string(texts.empty() ? "" : ",") + "\"<damaged>\"";
    } else {
        // Numbers are 8-byte slots, read as int64 for type 1 and otherwise as the same bits taken
        // as a double. A tail shorter than 8 bytes is not shown.
        for (size_t at = 0; at + 8 <= v->data.size(); at += 8) {
            int64_t bits;
            std::memcpy(&bits, v->data.data() + at, 8);
            double real;
            std::memcpy(&real, &bits, 8);
            out += (at ? "," : "") + (v->type == 1 ? std::to_string(bits) : real_text(real));
        }
    }
    return out + "]";
}

std::string item_json(const zv::SaveItem& item)
{
    std::string out = "\"kind\":" + std::to_string(item.kind) + ",\"number\":" + std::to_string(item.number) +
                      ",\"stored_size\":" + std::to_string(item.stored_size) +
                      ",\"unpacked_size\":" + std::to_string(item.unpacked_size);
    auto payload = zv::unpack_item(item);
    if (!payload)
        return out + ",\"error\":" + json_text(payload.error().message);
    // Layers show only their size and pixel byte count, not the pixels.
    if (item.kind == zv::SAVE_ITEM_LAYER) {
        auto l = zv::parse_layer_payload(*payload);
        if (!l)
            return out + ",\"error\":" + json_text(l.error().message);
        return out + ",\"width\":" + std::to_string(l->attributes.width) +
               ",\"height\":" + std::to_string(l->attributes.height) +
               ",\"pixel_bytes\":" + std::to_string(l->pixels.size());
    }
    return out + "," + variable_json(*payload);
}

std::string block_json(uint32_t dno, const zv::SaveItem& block)
{
    std::string out = "{\"dno\":" + std::to_string(dno) + ",";
    // The memory-slot block is recognised by its block number before its kind is checked. Only its
    // non-empty slots are listed, each with its index and length.
    if (dno == zv::MEMORY_SLOT_BLOCK) {
        out += "\"kind\":\"memory slots\",\"slots\":[";
        auto slots = zv::unpack_memory_slots(block.data);
        if (!slots)
            return out + "],\"error\":" + json_text(slots.error().message) + "}";
        bool first = true;
        for (size_t k = 0; k < slots->size(); ++k)
            if (!(*slots)[k].empty()) {
                out += std::string(first ? "" : ",") + "{\"slot\":" + std::to_string(k) +
                       ",\"length\":" + std::to_string((*slots)[k].size()) + "}";
                first = false;
            }
        return out + "]}";
    }
    // Each item of a class block is shown as item_json renders it, inside an items array.
    if (block.kind == zv::SAVE_ITEM_CLASS) {
        out += "\"kind\":2,\"items\":[";
        auto items = zv::parse_class_items(block.data);
        if (!items)
            return out + "],\"error\":" + json_text(items.error().message) + "}";
        for (size_t i = 0; i < items->size(); ++i)
            out += std::string(i ? "," : "") + "{" + item_json((*items)[i]) + "}";
        return out + "]}";
    }
    return out + item_json(block) + "}";
}

// The JSON of one block as a line of text: names without quotes.
std::string plain(std::string json)
{
    std::string out;
    bool in_text = false;
    for (size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        // An escape inside a text is copied together with the character it escapes, so an escaped
        // quote does not end the text.
        if (c == '\\' && in_text && i + 1 < json.size()) {
            out += c;
            out += json[++i];
            continue;
        }
        if (c == '"') {
            // Member names lose their quotes; texts keep them.
            const size_t end = json.find('"', i + 1);
            // A quote outside a text whose closing quote is followed by ':' opens a member name,
            // so {"dno":3,"kind":2} becomes {dno=3 kind=2}, with commas outside texts turned into
            // spaces.
            if (!in_text && end != std::string::npos && end + 1 < json.size() && json[end + 1] == ':') {
                out += json.substr(i + 1, end - i - 1) + "=";
                i = end + 1;
                continue;
            }
            in_text = !in_text;
        }
        out += c == ',' && !in_text ? ' ' : c;
    }
    return out;
}

}  // namespace

// save-dump FILE [--json]
int save_dump_command(int argc, char** argv)
{
    std::string path;
    bool json = false;
    // Every argument other than --json is taken as the path, and the last one wins.
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0)
            json = true;
        else
            path = argv[i];
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: zvtool save-dump FILE.sd [--json]\n");
        return 2;
    }
    auto image = zv::read_whole_file(path);
    if (!image) {
        std::fprintf(stderr, "zvtool save-dump: cannot read %s\n", path.c_str());
        return 1;
    }
    auto header = zv::parse_save_header(*image);
    if (!header) {
        std::fprintf(stderr, "zvtool save-dump: %s: %s (error %d)\n", path.c_str(), header.error().message.c_str(),
                     header.error().code);
        return 1;
    }
    std::vector<std::string> blocks;
    bool damaged = false;
    // Table entries are numbered from 1, and a zero offset means the block is absent, so it is
    // skipped.
    for (uint32_t n = 1; n <= zv::SAVE_TABLE_ENTRIES; ++n) {
        if (header->offsets[n] == 0)
            continue;
        auto block = zv::find_save_block(*image, *header, n);
        if (!block) {
            damaged = true;
            blocks.push_back("{\"dno\":" + std::to_string(n) + ",\"error\":" + json_text(block.error().message) + "}");
            continue;
        }
        blocks.push_back(block_json(n, *block));
        // A block that parsed but carries an error member from an item or slot table also marks
        // the dump as damaged.
        damaged |= blocks.back().find("\"error\"") != std::string::npos;
    }
    if (json) {
        // The version shown comes from zv::SAVE_VERSION; the header supplies only the block count.
        std::printf("{\"version\":%u,\"block_count\":%u,\"blocks\":[", zv::SAVE_VERSION, header->block_count);
        for (size_t i = 0; i < blocks.size(); ++i)
            std::printf("%s\n%s", i ? "," : "", blocks[i].c_str());
        std::printf("\n]}\n");
    } else {
        std::printf("%s: version %u, %u blocks\n", path.c_str(), zv::SAVE_VERSION, header->block_count);
        for (const std::string& b : blocks) {
            std::string line = plain(b);
            // Drops the braces that plain kept at each end of the object.
            std::printf("%s\n", line.substr(1, line.size() - 2).c_str());
        }
    }
    return damaged ? 1 : 0;
}
