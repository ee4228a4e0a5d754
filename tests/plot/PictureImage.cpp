/*
 * Turns PNG bytes in memory into an array of 32-bit pixels through cairo, and reads or compares
 * colours from it. The string overload copies into a vector, whose bytes cairo pulls through a
 * callback; the decoded rows then land in the image that the pixel queries index. A failed decode
 * shows only as width 0.
 */
#include "PictureImage.h"

#include <cairo.h>

#include <cmath>
#include <cstring>

namespace plottest
{
namespace
{
struct Reader
{
    const std::uint8_t* data;
    std::size_t size, pos;
};

cairo_status_t read_bytes(void* closure, unsigned char* out, unsigned int length)
{
    auto* r = static_cast<Reader*>(closure);
    // Since pos never passes size, this subtraction cannot wrap.
    if (r->size - r->pos < length)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->data + r->pos, length);
    r->pos += length;
    return CAIRO_STATUS_SUCCESS;
}
} // namespace

// Coordinates are not checked. Alpha is dropped: 0xFF102030 gives {16, 32, 48}.
Pixel Image::at(int x, int y) const
{
    const std::uint32_t v = argb[static_cast<std::size_t>(y) * width + x];
    return {int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)};
}

double Image::luminance(int x, int y) const
{
    const Pixel p = at(x, y);
    return 0.2126 * p.r + 0.7152 * p.g + 0.0722 * p.b;
}

Image decode_png(const std::vector<std::uint8_t>& bytes)
{
    Reader reader{bytes.data(), bytes.size(), 0};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(read_bytes, &reader);
    Image image;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS)
    {
        image.width = cairo_image_surface_get_width(s);
        image.height = cairo_image_surface_get_height(s);
        const int stride = cairo_image_surface_get_stride(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        image.argb.resize(static_cast<std::size_t>(image.width) * image.height);
        // Cairo may pad its rows, so each is copied from its own stride offset.
        for (int y = 0; y < image.height; ++y)
            std::memcpy(&image.argb[static_cast<std::size_t>(y) * image.width],
                        data + static_cast<std::size_t>(y) * stride, 4 * std::size_t(image.width));
    }
    cairo_surface_destroy(s);
    return image;
}

Image decode_png(const std::string& bytes)
{
    return decode_png(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

// Targets run from 0 to 1: 0.5 becomes 128, and a tolerance of 12 accepts 116 to 140.
bool near(const Pixel& p, double r, double g, double b, int tolerance)
{
    return std::abs(p.r - int(std::lround(r * 255))) <= tolerance &&
           std::abs(p.g - int(std::lround(g * 255))) <= tolerance &&
           std::abs(p.b - int(std::lround(b * 255))) <= tolerance;
}
} // namespace plottest
