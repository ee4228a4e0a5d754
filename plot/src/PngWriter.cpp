#include "PngWriter.h"

#include <png.h>

#include <csetjmp>

namespace zoplot
{
namespace
{
void append(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void flush(png_structp) {}

// Rows of RGB bytes from cairo's native-endian 0x00RRGGBB words.
std::vector<std::uint8_t> rgb_rows(cairo_surface_t* image, int width, int height)
{
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
    {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
        std::uint8_t* to = &rgb[std::size_t(y) * width * 3];
        for (int x = 0; x < width; ++x)
        {
            to[3 * x] = static_cast<std::uint8_t>(row[x] >> 16);
            to[3 * x + 1] = static_cast<std::uint8_t>(row[x] >> 8);
            to[3 * x + 2] = static_cast<std::uint8_t>(row[x]);
        }
    }
    return rgb;
}

// Apart from write_png, so that no object with a destructor lives in the
// frame that libpng's error handler jumps out of.
bool encode(png_structp png, png_infop info, int width, int height, std::vector<png_bytep>& rows,
            std::vector<std::uint8_t>& out)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, &out, append, flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // A light deflate with the Paeth filter alone: on 10 s spectrograms two
    // to three times faster than libpng's defaults (adaptive filters, level
    // 6), for files 10 to 20% larger.
    png_set_compression_level(png, 3);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    return true;
}
} // namespace

bool write_png(cairo_surface_t* image, std::vector<std::uint8_t>& out)
{
    cairo_surface_flush(image);
    const int width = cairo_image_surface_get_width(image);
    const int height = cairo_image_surface_get_height(image);
    std::vector<std::uint8_t> rgb = rgb_rows(image, width, height);
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[std::size_t(y)] = &rgb[std::size_t(y) * width * 3];
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    const bool done = info && encode(png, info, width, height, rows, out);
    png_destroy_write_struct(&png, &info);
    return done;
}
} // namespace zoplot
