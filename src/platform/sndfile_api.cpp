#include "platform/sndfile_api.h"

#include <iterator>

namespace zv {

bool load_sndfile()
{
    using namespace sndfile_api;
    static const LazySymbol symbols[] = {ZV_SNDFILE_SYMBOLS(ZV_LAZY_ENTRY)};
    // Version 1 is the library's only interface so far.
    return load_lazy_library(LazyLibrary::Sndfile, {"libsndfile.so.1"}, "libsndfile1", symbols, std::size(symbols));
}

}  // namespace zv
