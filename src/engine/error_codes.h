// The coded errors the engine reports, one name each. The texts come from
// the project's "zve.zbn" or the built-in table (vm/errors.cpp); the
// parameters each code expects are given beside it where there are any.
#pragma once

namespace zv {

enum ErrorCode : int {
    ERROR_LICENSE_NOTICE = 100000,           // the library notices of "/info"
    ERROR_NO_MEMORY = 100010,
    ERROR_UNKNOWN_FILE_KIND = 100030,        // file name
    ERROR_BMP_SIGNATURE = 100070,
    ERROR_BMP_DATA_OFFSET = 100080,
    ERROR_BMP_FORMAT = 100090,
    ERROR_IMAGE_TOO_LARGE = 100091,
    ERROR_BMP_TOP_DOWN = 100092,
    ERROR_PNG_DECODE = 100200,
    ERROR_JPEG_DECODE = 100210,
    ERROR_GIF_DECODE = 100215,
    ERROR_PSD_UNSUPPORTED = 100220,
    ERROR_MISSING_GROUP = 100230,            // the missing path component
    ERROR_NO_ORDER = 100240,
    ERROR_UNUSABLE_NAME = 100242,            // a space in a name that allows none
    ERROR_HALF_SIZE = 100243,
    ERROR_SIZE_WITHOUT_FILE = 100244,
    ERROR_NEW_MENU_WITHOUT_TEXT = 100260,    // command, path
    ERROR_RULE_SIZE = 100310,
    ERROR_ARGUMENT_RANGE = 101000,           // command, argument, value, minimum, maximum
    ERROR_ARGUMENT_MINIMUM = 101010,         // command, argument, value, minimum
    ERROR_ARGUMENT_COLOR_OR_NONE = 101020,   // command, argument, value
    ERROR_ARGUMENT_COLOR = 101030,           // command, argument, value
    ERROR_ARRAY_TOO_LARGE = 101100,          // the element limit
    ERROR_ARRAY_EMPTY = 101110,
    ERROR_STRING_RESULT = 101140,            // a number asked into a string variable
    ERROR_ARGUMENT_ABOVE_3 = 101210,         // command, argument, value, 3
    ERROR_ARGUMENT_NEGATIVE = 101220,        // command, argument, value
    ERROR_NEW_LAYER_WITHOUT_IMAGE = 101230,  // command, path
    ERROR_FAMILY_NUMBER = 101240,            // the family number, the number of families
    ERROR_NO_OBJECT = 101250,                // a named layer or menu item that does not exist
    ERROR_NOT_FOR_LAYER_SET = 101280,
    ERROR_REGION_WITH_SWAP = 101281,         // command, selector argument
    ERROR_REGION_WITH_ROTATION = 101282,     // command, selector argument
    ERROR_REGION_WITH_MOSAIC = 101283,       // command, selector argument
    ERROR_REGION_WITH_SCATTER = 101284,      // command, selector argument
    ERROR_EXTRA_LAYER_SET = 101291,          // command, path
    ERROR_GROUP_PATH = 101293,
    ERROR_NO_POINT = 101295,                 // command, argument
    ERROR_COPY_NEEDS_DESTINATION = 101296,   // command, selector argument
    ERROR_SWAP_NEEDS_DESTINATION = 101297,   // command, selector argument
    ERROR_NEEDS_DESTINATION = 101298,        // command, selector argument
    ERROR_UNMATCHED = 101300,                // command, the opening command it needs
    ERROR_WINDOW_ARGUMENT = 101310,          // command, argument, value
    ERROR_WINDOW_WITHOUT_TITLE = 101320,     // command
    ERROR_HIDE_MAIN_WINDOW = 101330,         // command
    ERROR_NO_TASK = 101400,                  // command, path
    ERROR_SYSTEM_TASK = 101420,              // command
    ERROR_EMPTY_TEXT = 101450,               // command, argument
    ERROR_MOVIE_NO_FILE = 101510,            // (no arguments) a play without a movie file
    ERROR_MOVIE_FAILED = 101520,             // (no arguments) the movie cannot be played
    ERROR_NESTING = 101600,                  // command, the depth limit
    ERROR_SAVE_OPEN = 102100,                // command, argument, file name
    ERROR_SAVE_NO_BLOCK = 102110,            // command, argument
    ERROR_SAVE_TYPE = 102120,                // command, the declaring command
    ERROR_MESSAGE_FULL = 102000,
    ERROR_MESSAGE_VALUE_TOO_LONG = 102030,
    ERROR_FONT_CREATE = 102040,
    ERROR_UNKNOWN_SCRIPT_NAME = 102130,      // command, name
    ERROR_SAVE_WRITE = 102140,               // command, file name, error number, its text
    ERROR_SAVE_NAME_SEPARATOR = 102150,      // command, file name
    ERROR_SAVE_NAME_LENGTH = 102160,         // command, file name
    ERROR_SAVE_BLOCK_PENDING = 102170,       // command, argument, block number
    ERROR_FILE_READ = 104010,                // file name
    ERROR_NO_MEMORY_FOR_FILE = 104030,       // file name
    ERROR_FILE_MISSING = 104060,             // file name
    ERROR_DAMAGED_ENTRY = 104100,            // archive, entry
    ERROR_TOO_MANY_FOLDERS = 104110,
    ERROR_FOLDERS_TOO_DEEP = 104111,
    ERROR_ARCHIVE_VERSION = 104120,          // archive
    ERROR_TOO_MANY_ARCHIVES = 104130,        // the limit
    ERROR_TOO_MANY_ENTRIES = 104140,         // the limit
    ERROR_DUPLICATE_ENTRY = 104150,          // entry
    ERROR_PROJECT_VERSION = 105000,          // file name
    ERROR_DISPLAY_MODE = 105210,
    ERROR_INFLATE = 106010,                  // file name
    ERROR_SOUND_FILE_FOR_GROUP = 101292,     // command
    ERROR_SOUND_QUEUE_FULL = 110200,
    ERROR_SUBSCRIPT_RANGE = 107010,
    ERROR_SUBSCRIPT_COUNT = 107020,
    ERROR_NO_VARIABLE = 108010,
    ERROR_SAVE_MAGIC = 108030,               // file name
    ERROR_SAVE_VERSION = 108040,             // file name
    ERROR_SAVE_LAYER_ITEM = 108050,          // a layer block loaded into a variable
    ERROR_SAVE_DATA_LENGTH = 108070,
    ERROR_SAVE_DIMENSION_COUNT = 108080,
    ERROR_SAVE_DIMENSION_SIZE = 108090,
    ERROR_SAVE_NOT_LAYER_ITEM = 108100,      // a variable block loaded into a layer
    ERROR_SAVE_NOT_A_LAYER = 108110,
    ERROR_LOOP_CLOSE = 108120,               // command
    ERROR_NO_LABEL = 108180,                 // label
    ERROR_CONVERSION_KINDS = 108200,
    ERROR_NOT_A_NUMBER_TEXT = 108210,
    ERROR_NOT_A_STRING = 108220,             // command
    ERROR_INDIRECT_NOT_INTEGER = 108230,     // a real or string written through variable 50
    ERROR_DAMAGED_CODE = 900000,
    ERROR_UNKNOWN_MESSAGE_CODE = 900010,
    ERROR_NO_OBJECT_PATH = 900020,
    ERROR_UNKNOWN_OPCODE = 900030,
    ERROR_EXPRESSION_TOO_LARGE = 900031,
    ERROR_BUFFER_TOO_SMALL = 900040,         // file name
    ERROR_UNDEFINED_COMMAND = 900050,
    ERROR_BAD_VARIABLE_NUMBER = 900070,
    ERROR_TITLE_TOO_LONG = 901000,
    ERROR_CONFIG_RANGE = 901020,
    ERROR_BAD_SCRIPT_NUMBER = 901030,
    ERROR_CANNOT_OPEN = 901040,              // file name
};

}  // namespace zv
