// Fuzzes the save file reader: the header, the offset table, every block
// kind, class items, layer and variable payloads and the packed memory
// slots. Any bytes give a result or an error with one of the reader's codes;
// writing into a file that reads must give a file that reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "persist/persist.h"

namespace {

// Aborts on any error code outside the save reader's list, so a reader that fails with a stray
// code shows up as a crash.
void check_code(const zv::Error& e)
{
    switch (e.code) {
    case zv::ERROR_SAVE_NO_BLOCK: case zv::ERROR_SAVE_MAGIC: case zv::ERROR_SAVE_VERSION: case zv::ERROR_SAVE_DATA_LENGTH:
    case zv::ERROR_SAVE_NOT_A_LAYER: case zv::ERROR_DAMAGED_CODE: case zv::SAVE_TAMPERED: case zv::SAVE_BAD_DNO:
    case zv::SAVE_UNCOMPRESS: case zv::SAVE_SNP_UNCOMPRESS:
        return;
    default:
        std::abort();
    }
}

// The same bytes are tried both as a variable payload and as a layer payload, whichever they
// really are; only type 3 variables go on to the saved string reader.
void read_payload(std::string_view payload)
{
    if (auto v = zv::parse_variable_payload(payload)) {
        std::vector<std::string_view> texts;
        if (v->type == 3)
            if (auto s = zv::parse_saved_strings(v->data, 16, texts); !s)
                check_code(s.error());
    } else {
        check_code(v.error());
    }
    if (auto l = zv::parse_layer_payload(payload); !l)
        check_code(l.error());
}

void read_item(const zv::SaveItem& item)
{
    auto payload = zv::unpack_item(item);
    if (!payload) {
        check_code(payload.error());
        return;
    }
    // The unpacked bytes must be exactly the size the item declares; any mismatch aborts.
    if (payload->size() != item.unpacked_size)
        std::abort();
    read_payload(*payload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view image(reinterpret_cast<const char*>(data), size);
    // The raw input is also read as a payload, so the payload readers see bytes that never went
    // through unpacking.
    read_payload(image);
    // Without a readable header no block can be located, so the target stops here.
    auto header = zv::parse_save_header(image);
    if (!header) {
        check_code(header.error());
        return 0;
    }
    if (auto whole = zv::check_save_blocks(image, *header); !whole)
        check_code(whole.error());
    // Entries run from 1 to SAVE_TABLE_ENTRIES inclusive, and an offset of 0 marks an unused
    // entry.
    for (uint32_t n = 1; n <= zv::SAVE_TABLE_ENTRIES; ++n) {
        if (header->offsets[n] == 0)
            continue;
        auto block = zv::find_save_block(image, *header, n);
        if (!block) {
            check_code(block.error());
            continue;
        }
        // The memory slot block must unpack to exactly MEMORY_SLOTS slots.
        if (n == zv::MEMORY_SLOT_BLOCK) {
            if (auto slots = zv::unpack_memory_slots(block->data); !slots)
                check_code(slots.error());
            else if (slots->size() != size_t(zv::MEMORY_SLOTS))
                std::abort();
        } else if (block->kind == zv::SAVE_ITEM_CLASS) {
            // A class block holds several items, and each one is unpacked and read on its own.
            auto items = zv::parse_class_items(block->data);
            if (!items)
                check_code(items.error());
            else
                for (const zv::SaveItem& item : *items)
                    read_item(item);
        } else {
            read_item(*block);
        }
    }
    // A write into the file: block 1 replaced or added.
    zv::PendingBlocks pending;
    // The block to write is a variable item whose payload is encoded with type 1, an empty second
    // argument and eight bytes of data.
    pending[1] = zv::make_variable_item(1000, zv::encode_variable_payload(1, {}, std::string(8, '\x2a')));
    uint32_t bad = 0;
    // bad is passed as an output argument to update_save_image.
    auto update = zv::update_save_image(image, pending, bad);
    if (!update) {
        check_code(update.error());
        return 0;
    }
    // A successful update must give an image whose header parses again and whose block 1 equals
    // the pending block without its SAVE_BLOCK_HEADER leading bytes; anything else aborts.
    auto again = zv::parse_save_header(update->image);
    if (!again)
        std::abort();
    auto block = zv::find_save_block(update->image, *again, 1);
    if (!block || block->data != std::string_view(pending[1]).substr(zv::SAVE_BLOCK_HEADER))
        std::abort();
    return 0;
}
