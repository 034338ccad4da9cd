// The sound room's facade: sound sources (Ogg Vorbis and WAV files held in
// memory) and how they are prepared, positioned and read as PCM.
#pragma once

#include "sound/source.h"
