// libsndfile, opened when the first WAV file that is not plain PCM is
// converted. A file that converts says `using namespace sndfile_api;` and
// calls libsndfile as usual once load_sndfile() has returned true.
#pragma once

#include <sndfile.h>

#include "platform/libraries.h"

// Every libsndfile function the engine calls, once.
#define ZV_SNDFILE_SYMBOLS(X) X(sf_open_virtual) X(sf_readf_short) X(sf_error) X(sf_close) X(sf_version_string)

namespace zv::sndfile_api {
ZV_SNDFILE_SYMBOLS(ZV_LAZY_POINTER)
}  // namespace zv::sndfile_api

namespace zv {

// Opens libsndfile the first time; false (with one line on stderr naming
// the package) when it cannot be loaded.
bool load_sndfile();

}  // namespace zv
