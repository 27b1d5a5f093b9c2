// Writes an RGBA picture as a PNG file, through libavcodec's PNG encoder.
#pragma once

#include <string>

#include "H264Decoder.h"

namespace preview {

// Empty on success, otherwise what went wrong.
std::string WritePng(const vesk::streamcheck::RgbaPicture& picture, const std::string& path);

}  // namespace preview
