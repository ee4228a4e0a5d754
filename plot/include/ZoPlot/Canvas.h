// One drawing, three formats: the output's extension picks PNG, SVG or PDF,
// and the same drawing function paints every one of them. Pictures come
// back as bytes, so the caller decides how a file is written, and the same
// input always gives the same bytes (no time stamps in the metadata).
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zoplot
{
enum class Format
{
    PNG,
    SVG,
    PDF
};

// By the extension, in any case: .png, .svg, .pdf; nothing for others.
std::optional<Format> format_from_path(const std::string& path);

struct Size
{
    int width = 1600;
    int height = 1000;
};

// "WxH", each 100 to 10000.
std::optional<Size> parse_size(const std::string& text);

using DrawFn = std::function<void(cairo_t* cr, const Size& size)>;

// Runs draw on a fresh surface of the format (white background painted
// first) and returns the encoded picture. Throws std::runtime_error when
// cairo reports an error.
std::vector<std::uint8_t> render_picture(Format format, const Size& size, const DrawFn& draw);
} // namespace zoplot
