// A PNG read back through cairo, to check what a picture shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plottest
{
struct Pixel
{
    int r, g, b;
};

struct Image
{
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb; // row-major

    Pixel at(int x, int y) const;
    double luminance(int x, int y) const; // 0..255
};

// Empty image (width 0) when the bytes are not a PNG.
Image decode_png(const std::vector<std::uint8_t>& bytes);
Image decode_png(const std::string& bytes);

// Whether two colours are within `tolerance` in every channel.
bool near(const Pixel& p, double r, double g, double b, int tolerance);
} // namespace plottest
