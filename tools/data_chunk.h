#pragma once

// The chunk that holds the samples of a WAV (RIFF or RIFX) or AIFF file, against the file's
// length: libsndfile reads the samples there are without saying that some are missing.

#include <istream>

namespace clip_tool {

// Whether that chunk announces more bytes than the file holds; false for any other file.
// `in` is left at an unspecified place.
bool DataChunkCutShort(std::istream& in);

}  // namespace clip_tool
