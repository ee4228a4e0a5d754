// PNG encoding of an RGB24 image surface with a fast compression setting:
// with cairo's encoder (libpng's defaults), compressing a spectrogram full
// of noise took most of the time of the picture, for files only a little
// smaller.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <vector>

namespace zoplot
{
// Appends the PNG to out; false when libpng fails.
bool write_png(cairo_surface_t* image, std::vector<std::uint8_t>& out);
} // namespace zoplot
