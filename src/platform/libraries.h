// Libraries that only some runs need, opened with dlopen the first time a
// feature asks for them: SDL2 for a window, libsystemd for the tray icon,
// FFmpeg for movies, EGL and OpenGL ES for GPU drawing, libsndfile for WAV
// files that are not plain PCM. A run that never uses the feature never
// maps them, and the start of every run is spared their relocation.
//
// Each library's symbols are named once, in a list macro of the header its
// feature includes (platform/sdl/sdl_api.h, platform/ffmpeg_api.h,
// platform/sndfile_api.h, the lists of sdl_tray.cpp and gl_device.cpp). The list declares one function
// pointer per symbol, under the symbol's own name, in a namespace of its
// own; a file that says `using namespace` for it calls the library as it
// would call the linked one. The pointers are written once, by the first
// successful load, and only read afterwards.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

namespace zv {

enum class LazyLibrary { Sdl, Systemd, Ffmpeg, Sndfile, Egl, Count };

struct LazyLibraryInfo {
    const char* name;     // as the notices and messages name it: "FFmpeg"
    const char* feature;  // what needs it: "movies"
};

const LazyLibraryInfo& lazy_library_info(LazyLibrary library);

// A symbol and the pointer it fills.
struct LazySymbol {
    const char* name;
    void** slot;
};

// Opens `files` (shared-object names, kept open for the rest of the
// process) and fills every symbol from them, the first time it is called
// for `library`; later calls give the first result at once. A failure
// prints one line on stderr naming the feature, the library file or symbol
// that is missing and `packages`, the Debian packages that install the
// files, and leaves every pointer null.
bool load_lazy_library(LazyLibrary library, std::initializer_list<const char*> files, const char* packages,
                       const LazySymbol* symbols, size_t symbol_count);

// Whether `library` was loaded in this run.
bool lazy_library_loaded(LazyLibrary library);

}  // namespace zv

// Helpers for the symbol lists: one pointer per symbol, typed after the
// library's own declaration, and the table that load_lazy_library fills.
#define ZV_LAZY_POINTER(symbol) inline decltype(&::symbol) symbol = nullptr;
#define ZV_LAZY_ENTRY(symbol) {#symbol, reinterpret_cast<void**>(&symbol)},
