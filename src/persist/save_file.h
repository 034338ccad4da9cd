// Save files (".sd") and memory save slots: a container of up to 1024
// numbered blocks with a fixed header and offset table. Everything here works
// on byte strings, without an engine, so that the commands, zvtool and the
// fuzz targets share one reader and one writer. Included through
// persist/persist.h.
//
// Layout (little-endian): "ZVSD", version 481, block count, 1024, then 1024
// offsets (the entry of DNO n at byte 12 + 4n is the file offset of that
// block's DNO field, 0 for none), blocks from byte 4112. A block is its DNO,
// then kind, method 1, number, stored size, unpacked size and the data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_reader.h"
#include "common/result.h"
#include "engine/error_codes.h"

namespace zv {

inline constexpr std::string_view SAVE_MAGIC = "ZVSD";
inline constexpr uint32_t SAVE_VERSION = 481;
inline constexpr uint32_t SAVE_TABLE_ENTRIES = 1024;
inline constexpr size_t SAVE_DATA_START = 4112;
inline constexpr size_t SAVE_BLOCK_HEADER = 12;  // kind to unpacked size
inline constexpr uint32_t MEMORY_SLOT_BLOCK = 1024;
inline constexpr int MEMORY_SLOTS = 500;
inline constexpr int64_t PACK_MEMORY_SLOTS = 99999;
inline constexpr size_t MAX_SAVE_NAME = 32;
inline constexpr uint32_t MAX_VARIABLE_DATA = 40000000;
inline constexpr uint32_t SAVED_LAYER_RECORD = 1600;
inline constexpr int32_t MAX_SAVED_LAYER_WIDTH = 8192;
inline constexpr uint32_t MAX_SAVED_STRING = 4096;

enum SaveItemKind : uint8_t { SAVE_ITEM_VARIABLE = 0, SAVE_ITEM_LAYER = 1, SAVE_ITEM_CLASS = 2 };

// The error codes a reader of saved data gives (Error::code): the coded
// errors of engine/error_codes.h (ERROR_SAVE_NO_BLOCK, ERROR_SAVE_MAGIC,
// ERROR_SAVE_VERSION, ERROR_SAVE_DATA_LENGTH, ERROR_SAVE_NOT_A_LAYER and
// ERROR_DAMAGED_CODE), which the commands report as they are, and these
// negative ones. SAVE_TAMPERED stands for the notice about a string element
// that cannot be genuine, SAVE_BAD_DNO for the notice about a block number
// out of range, and the two UNCOMPRESS codes for the decompression notices.
inline constexpr int SAVE_TAMPERED = -10;
inline constexpr int SAVE_BAD_DNO = -11;
inline constexpr int SAVE_UNCOMPRESS = -12;      // zlib: layers and memory slots
inline constexpr int SAVE_SNP_UNCOMPRESS = -13;  // the block compressor: variables
inline constexpr int SAVE_NO_MEMORY = -14;

// ---- the block compressor (raw Snappy) behind the plug-in's four calls ----

// The largest stored size an input of `length` bytes can take.
size_t snp_compressed_length(size_t length);
// 0 on success; `out` holds snp_compressed_length(length) bytes and
// `out_length` receives the stored size.
int snp_compress(const char* in, size_t length, char* out, size_t* out_length);
// 0 on success: the size the data unpacks to.
int snp_uncompressed_length(const char* in, size_t length, size_t* result);
// 0 on success; `*out_length` is the room in `out` on entry and the
// unpacked size on return. Nonzero for damaged data or too little room.
int snp_uncompress(const char* in, size_t length, char* out, size_t* out_length);

// ---- payloads ----

// The payload of one variable item before compression: type (1 integer,
// 2 real, 3 string), dimensions (none for one element) and the data.
Bytes encode_variable_payload(uint32_t type, std::span<const uint32_t> dimensions, std::string_view data);

struct VariablePayload {
    uint32_t type = 0;
    uint32_t dimension_count = 0;
    std::array<uint32_t, 8> dimensions{};
    std::string_view data;
};
// Checks in the order a load reports: type 1 to 3 and at most 8
// dimensions (ERROR_DAMAGED_CODE), data length (ERROR_SAVE_DATA_LENGTH), data inside
// the payload (ERROR_DAMAGED_CODE).
Result<VariablePayload> parse_variable_payload(std::string_view payload);

// The string elements of a string payload, each a 32-bit length and its
// bytes. Stops with SAVE_TAMPERED at an element longer than 4096 bytes or
// one that runs past the data; the elements before it are returned in
// `out` all the same.
Status parse_saved_strings(std::string_view data, size_t count, std::vector<std::string_view>& out);

// A layer as saved: the visible attributes are written into the 1600-byte
// record for readers that want them; only width and height are read back.
struct SavedLayerAttributes {
    int32_t width = 0;
    int32_t height = 0;
    int64_t x = 0, y = 0;
    int64_t user_value_1 = 0, user_value_2 = 0;
    int16_t opacity = 256;
    uint8_t has_alpha = 0;
    uint8_t blend_mode = 0;
    uint8_t visible = 1;
};
// Pixels are width x 4 x height bytes, top-down.
Bytes encode_layer_payload(const SavedLayerAttributes& layer, std::string_view pixels);

struct SavedLayer {
    SavedLayerAttributes attributes;  // width and height always; the rest as stored
    std::string_view pixels;
};
// ERROR_SAVE_NOT_A_LAYER when the first word is not 1600; ERROR_DAMAGED_CODE for a
// size that does not match the pixels that follow, or a size of 0 or less.
// A width above 8192 is left to the caller, which has its own notice.
Result<SavedLayer> parse_layer_payload(std::string_view payload);

// The class a save selects from its twelve class arguments (integer scopes
// 1 to 4, real scopes 1 to 4, string scopes 1 to 4; true when given and
// nonzero): the highest scope and the last type that any set argument
// names, each on its own. Scope 0 when none is set.
struct SaveClass {
    int scope = 0;
    int type = 0;
};
SaveClass save_class_of(const std::array<bool, 12>& set);

// ---- blocks (the bytes after the DNO field, as pending blocks hold them) ----

// A variable item, compressed with the block compressor.
Bytes make_variable_item(uint16_t variable_number, std::string_view payload);
// A layer item, compressed with zlib at level 9; SAVE_NO_MEMORY on failure.
Result<Bytes> make_layer_item(std::string_view payload);
// A class block from variable items made by make_variable_item.
Bytes make_class_block(std::span<const Bytes> items);
// Block 1024 from the images of the 500 memory slots (zlib level 1 each).
Result<Bytes> pack_memory_slots(std::span<const Bytes> slots);

struct SaveItem {
    uint8_t kind = 0;
    uint8_t method = 0;
    uint16_t number = 0;
    uint32_t stored_size = 0;
    uint32_t unpacked_size = 0;
    std::string_view data;  // stored_size bytes
};
// The block header and its stored data; ERROR_DAMAGED_CODE when it runs past
// the bytes given.
Result<SaveItem> parse_save_item(ByteReader& in);
// The items of a class block's data, each checked for its bounds.
Result<std::vector<SaveItem>> parse_class_items(std::string_view data);
// Unpacks a variable item (block compressor) or a layer item (zlib); the
// unpacked size must be what the header says. SAVE_SNP_UNCOMPRESS or
// SAVE_UNCOMPRESS on failure, never allocating more than a bounded
// multiple of the stored size.
Result<Bytes> unpack_item(const SaveItem& item);
// The 500 slot images of block 1024's data, in slot order; an empty image
// for a record of length 0. SAVE_UNCOMPRESS for a damaged record.
Result<std::vector<Bytes>> unpack_memory_slots(std::string_view data);

// ---- whole images ----

// Pending blocks by DNO (index 0 unused); an empty string is no block.
using PendingBlocks = std::array<Bytes, SAVE_TABLE_ENTRIES + 1>;

// The engine's save state: blocks waiting for a write, the memory slots
// (each a whole save image, empty when unused) and where save files go.
struct SaveState {
    PendingBlocks pending;
    std::array<Bytes, MEMORY_SLOTS> memory_slots;
    std::string folder;  // native path ending in '/'; empty: "save/" in the current folder
};

struct SaveHeader {
    uint32_t block_count = 0;
    std::array<uint32_t, SAVE_TABLE_ENTRIES + 1> offsets{};  // by DNO; [0] unused
};
// ERROR_SAVE_MAGIC for a wrong magic or a file too short to hold the header,
// ERROR_SAVE_VERSION for another version.
Result<SaveHeader> parse_save_header(std::string_view image);
// Block `dno` of an image: ERROR_SAVE_NO_BLOCK when the table has no entry, and
// ERROR_DAMAGED_CODE when the entry or the block lies outside the image.
Result<SaveItem> find_save_block(std::string_view image, const SaveHeader& header, uint32_t dno);
// Every block of the table lies wholly inside the image and carries its
// own number; ERROR_DAMAGED_CODE otherwise. A file whose other blocks are
// damaged (a tail overwritten) may hold garbage that still unpacks in the
// block asked for, so a load trusts none of it.
Status check_save_blocks(std::string_view image, const SaveHeader& header);

// A new image holding the pending blocks from DNO 1 to `last` in ascending
// order (1024 for a file, 1022 for a memory slot).
Bytes build_save_image(const PendingBlocks& pending, uint32_t last);

// The image an existing file becomes when the pending blocks are written
// into it: appended when none of them is in it yet, else rewritten with the
// old blocks in their old order and the pending ones in their places.
// ERROR_SAVE_MAGIC / ERROR_SAVE_VERSION for a file that is not a save file,
// SAVE_BAD_DNO (the block number in `bad_dno`) for a block number outside
// 1 to 1024, ERROR_DAMAGED_CODE for blocks that run past the end.
struct SaveUpdate {
    Bytes image;
    bool rewritten = false;
};
Result<SaveUpdate> update_save_image(std::string_view old_image, const PendingBlocks& pending, uint32_t& bad_dno);

// Names: lower-cased ASCII with '/' as '\'; 102160 when longer than 32
// bytes, 102150 with a '\' in it. ".sd" is appended when missing.
Result<std::string> save_file_name(std::string_view name);

}  // namespace zv
