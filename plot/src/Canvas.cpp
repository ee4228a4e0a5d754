/*
 * Turns a drawing callback into the bytes of a PNG, SVG or PDF. render_picture makes the surface,
 * paints it white, runs the callback and finishes the surface; SVG and PDF append to the byte
 * vector as cairo writes, while PNG is encoded from the pixels afterwards. The vector must
 * therefore outlive the surface. Identical drawings should give identical files, which is why the
 * PDF date is fixed and SVG ids are renumbered. Failures reported by cairo become exceptions
 * through check.
 */
#include <ZoPlot/Canvas.h>

#include "PngWriter.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>

namespace zoplot
{
namespace
{
// Compares backwards from the end and folds the case of text alone, so tail must be given in lower
// case: ".PNG" matches ".png".
bool ends_with(const std::string& text, const std::string& tail)
{
    if (text.size() < tail.size())
        return false;
    return std::equal(tail.rbegin(), tail.rend(), text.rbegin(),
                      [](char a, char b)
                      { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// cairo may call this many times for one picture, so it appends; closure is the vector given to
// make_surface.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length)
{
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

void check(cairo_status_t status, const char* what)
{
    if (status != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error(std::string(what) + ": " + cairo_status_to_string(status));
}

// Lets unique_ptr release the surface on every way out, including when check throws.
struct SurfaceDeleter
{
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter
{
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;

// cairo numbers SVG surfaces and images from counters that run for the
// whole process, so the second picture drawn would differ from the first.
// Renumbers them in order of first use within the document.
std::vector<std::uint8_t> renumber_svg_ids(const std::vector<std::uint8_t>& svg)
{
    const std::string text(svg.begin(), svg.end());
    std::string out;
    out.reserve(text.size());
    // names keeps the new number of each full id, and next counts per prefix. The sequence
    // surface12, image15, surface12, surface20 becomes surface1, image1, surface1, surface2, so
    // definitions and references still agree.
    std::map<std::string, int> names;
    std::map<std::string, int> next;
    const std::string leads[] = {"id=\"", "\"#", "url(#"};
    std::size_t found_at[3] = {0, 0, 0};
    bool searched[3] = {false, false, false};
    std::size_t i = 0;
    while (i < text.size())
    {
        // The next place an id is named or referred to; each lead's next
        // match is kept, so the text is scanned once per lead.
        std::size_t at = std::string::npos, start = 0;
        for (int k = 0; k < 3; ++k)
        {
            // A kept match is stale once i has passed it. A search that found nothing is not
            // repeated, as later text cannot hold a match either.
            if (!searched[k] || (found_at[k] != std::string::npos && found_at[k] < i))
            {
                found_at[k] = text.find(leads[k], i);
                searched[k] = true;
            }
            if (found_at[k] < at)
            {
                at = found_at[k];
                start = at + leads[k].size();
            }
        }
        if (at == std::string::npos)
            break;
        // Splits the id into lower-case letters and the digits after them. An id such as surface-1
        // has no digits right after the letters and is copied as it stands.
        std::size_t digits = start;
        while (digits < text.size() && std::islower(static_cast<unsigned char>(text[digits])))
            ++digits;
        std::size_t end = digits;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
            ++end;
        const std::string prefix = text.substr(start, digits - start);
        // Copies everything up to and including the lead, so just the id itself is left to
        // replace.
        out.append(text, i, start - i);
        if ((prefix == "surface" || prefix == "image" || prefix == "source" ||
             prefix == "pattern") &&
            end > digits)
        {
            const std::string name = text.substr(start, end - start);
            auto found = names.find(name);
            if (found == names.end())
                found = names.emplace(name, ++next[prefix]).first;
            out += prefix + std::to_string(found->second);
            // Continues after the old number. In the other branch i moves past the lead alone, and
            // the id is copied with the next piece.
            i = end;
        }
        else
            i = start;
    }
    out.append(text, i, std::string::npos);
    return std::vector<std::uint8_t>(out.begin(), out.end());
}

SurfacePtr make_surface(Format format, const Size& size, std::vector<std::uint8_t>& bytes)
{
    switch (format)
    {
    case Format::PNG:
        // RGB24 stores each pixel in a 32-bit word, the layout that write_png reads.
        return SurfacePtr(cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width, size.height));
    case Format::SVG:
    {
        SurfacePtr s(
            cairo_svg_surface_create_for_stream(append_bytes, &bytes, size.width, size.height));
        // Pixels as the unit, so an SVG opens at the size a PNG would have.
        cairo_svg_surface_set_document_unit(s.get(), CAIRO_SVG_UNIT_PX);
        return s;
    }
    case Format::PDF:
    {
        SurfacePtr s(
            cairo_pdf_surface_create_for_stream(append_bytes, &bytes, size.width, size.height));
        // cairo stamps the current time otherwise, and identical input would
        // give different files.
        cairo_pdf_surface_set_metadata(s.get(), CAIRO_PDF_METADATA_CREATE_DATE,
                                       "2000-01-01T00:00:00Z");
        cairo_pdf_surface_set_metadata(s.get(), CAIRO_PDF_METADATA_CREATOR, "zotambrel");
        return s;
    }
    }
    return nullptr;
}

// Text makes cairo and fontconfig load fonts into caches that live until
// the process ends; they are handed back at exit, after every picture, so a
// leak checker sees only real leaks.
struct FontCaches
{
    ~FontCaches()
    {
        // cairo goes first because its font caches hold fontconfig objects, which must be let go
        // before FcFini. No cairo object may be in use by then.
        cairo_debug_reset_static_data();
        FcFini();
    }
};

void keep_font_caches_until_exit()
{
    // Built at the first picture and destroyed once at exit, however many pictures are drawn.
    static FontCaches caches;
    (void)caches;
}
} // namespace

std::optional<Format> format_from_path(const std::string& path)
{
    if (ends_with(path, ".png"))
        return Format::PNG;
    if (ends_with(path, ".svg"))
        return Format::SVG;
    if (ends_with(path, ".pdf"))
        return Format::PDF;
    return std::nullopt;
}

// Reads sizes such as 1200x800. A missing side is refused, and so is 12x34x56, because its second
// part still holds a letter.
std::optional<Size> parse_size(const std::string& text)
{
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos || x == 0 || x + 1 >= text.size())
        return std::nullopt;
    auto parse = [](const std::string& part, int& out)
    {
        // At most five digits keep atoi within the range of int while still allowing 10000.
        if (part.empty() || part.size() > 5 ||
            !std::all_of(part.begin(), part.end(),
                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            return false;
        out = std::atoi(part.c_str());
        return out >= 100 && out <= 10000;
    };
    Size size;
    if (!parse(text.substr(0, x), size.width) || !parse(text.substr(x + 1), size.height))
        return std::nullopt;
    return size;
}

std::vector<std::uint8_t> render_picture(Format format, const Size& size, const DrawFn& draw)
{
    keep_font_caches_until_exit();
    std::vector<std::uint8_t> bytes;
    SurfacePtr surface = make_surface(format, size, bytes);
    // cairo reports failure through a surface in an error state rather than a null pointer, so the
    // status has to be asked for.
    check(cairo_surface_status(surface.get()), "cairo surface");
    {
        // The inner block destroys the context before the surface is finished.
        ContextPtr cr(cairo_create(surface.get()));
        // An image surface starts black and the vector formats start transparent, so the ground is
        // painted for all three.
        cairo_set_source_rgb(cr.get(), 1, 1, 1);
        cairo_paint(cr.get());
        draw(cr.get(), size);
        // Errors stick to a cairo context, so one check after the callback catches a failure
        // anywhere in it.
        check(cairo_status(cr.get()), "cairo drawing");
    }
    // Encoding comes before the finish, after which the pixels can no longer be read.
    if (format == Format::PNG && !write_png(surface.get(), bytes))
        throw std::runtime_error("PNG encoding failed");
    // Makes cairo write the rest of the SVG or PDF; until then bytes holds an incomplete document.
    cairo_surface_finish(surface.get());
    check(cairo_surface_status(surface.get()), "cairo output");
    if (format == Format::SVG)
        return renumber_svg_ids(bytes);
    return bytes;
}
} // namespace zoplot
