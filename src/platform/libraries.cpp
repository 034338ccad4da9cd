/*
 * Loads each optional library at most once per run. The first call for a library takes a
 * process-wide lock, opens its files with dlopen and resolves every listed symbol into its slot.
 * It then records success or failure in an atomic state kept per library. Later calls, and
 * lazy_library_loaded, read that state without taking the lock. INFO gives the names printed in
 * the failure line.
 */
#include "platform/libraries.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <iterator>
#include <mutex>

namespace zv {

namespace {

// Indexed by the LazyLibrary value, so the rows must stay in the enum's order: Sdl, Systemd,
// Ffmpeg, Sndfile, Egl.
constexpr LazyLibraryInfo INFO[size_t(LazyLibrary::Count)] = {
    {"SDL2", "a window"},
    {"libsystemd", "the tray icon"},
    {"FFmpeg", "movies"},
    {"libsndfile", "WAV files that are not plain PCM"},
    {"EGL and OpenGL ES", "GPU drawing"},
};

// 0 not tried, 1 loaded, -1 failed. The pointers a load fills are written
// before its state, under the lock; readers see them through the state.
struct LoadState {
    std::mutex lock;
    std::atomic<int> state[size_t(LazyLibrary::Count)] = {};
};

LoadState& load_state()
{
    static LoadState s;
    return s;
}

}  // namespace

const LazyLibraryInfo& lazy_library_info(LazyLibrary library) { return INFO[size_t(library)]; }

bool load_lazy_library(LazyLibrary library, std::initializer_list<const char*> files, const char* packages,
                       const LazySymbol* symbols, size_t symbol_count)
{
    LoadState& s = load_state();
    std::atomic<int>& state = s.state[size_t(library)];
    // Fast path: this acquire pairs with the release stores below, so a caller that reads 1 also
    // sees every filled pointer.
    if (int known = state.load(std::memory_order_acquire))
        return known > 0;
    std::lock_guard guard(s.lock);
    // Checked again under the lock, because another thread may have finished the load while this
    // one waited.
    if (int known = state.load(std::memory_order_relaxed))
        return known > 0;

    const LazyLibraryInfo& info = lazy_library_info(library);
    // Clears every slot, including ones already filled, so a failed load leaves all pointers null.
    auto fail = [&](const std::string& what) {
        for (size_t i = 0; i < symbol_count; ++i)
            *symbols[i].slot = nullptr;
        std::fprintf(stderr, "zarven: %s cannot be loaded for %s (%s); install the Debian packages %s\n", info.name,
                     info.feature, what.c_str(), packages);
        state.store(-1, std::memory_order_release);
        return false;
    };
    // Every file stays open for the rest of the process once opened: the
    // libraries open each other, and a half-loaded set is harmless.
    void* handles[8] = {};
    size_t opened = 0;
    for (const char* file : files) {
        // At most eight files are opened. A ninth gets a null handle and fails the load; when
        // dlerror has nothing to report, the message names the file instead.
        void* h = opened < std::size(handles) ? ::dlopen(file, RTLD_NOW | RTLD_LOCAL) : nullptr;
        if (!h) {
            const char* why = ::dlerror();
            return fail(why ? why : file);
        }
        handles[opened++] = h;
    }
    for (size_t i = 0; i < symbol_count; ++i) {
        void* address = nullptr;
        // A symbol is taken from the first file, in the order given, that defines it.
        for (size_t k = 0; k < opened && !address; ++k)
            address = ::dlsym(handles[k], symbols[i].name);
        if (!address)
            return fail(std::string(symbols[i].name) + " is missing");
        *symbols[i].slot = address;
    }
    state.store(1, std::memory_order_release);
    return true;
}

bool lazy_library_loaded(LazyLibrary library)
{
    return load_state().state[size_t(library)].load(std::memory_order_acquire) > 0;
}

}  // namespace zv
