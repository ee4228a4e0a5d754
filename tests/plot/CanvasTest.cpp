// One drawing in three formats: each opens in a viewer's library, and the
// same input gives the same bytes.
#include "PictureImage.h"

#include <ZoPlot/Canvas.h>
#include <ZoPlot/ReportSheet.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using namespace zoplot;

// A model sheet with a synthetic response: enough of every kind of mark
// (text, lines, points, fills) to exercise each surface.
DrawFn sample_drawing()
{
    // The response below is a 440 Hz sine at 48 kHz whose level falls by a factor of e every 4800
    // samples, so after the full second it is down to e^-10, about -87 dB.
    ModelView view;
    view.modes = {{220, 2.2, 0, true}, {880, 7, -6, true}, {2205, 22, -20, false}};
    std::vector<float> ir(48000);
    for (std::size_t n = 0; n < ir.size(); ++n)
        ir[n] = static_cast<float>(std::exp(-double(n) / 4800.0) *
                                   std::sin(2 * M_PI * 440 * n / 48000.0));
    view.response = response_from_impulse(ir.data(), ir.size(), 48000);
    view.response_title = "response";
    return model_page({"Model test.json: a title", "a subtitle"}, view);
}

// The process id keeps runs at the same time apart, and the name keeps files within a run apart:
// "a.svg" in process 1234 becomes /tmp/zoplot-1234-a.svg when TMPDIR is unset.
std::string temp_path(const std::string& name)
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/zoplot-" + std::to_string(getpid()) + "-" + name;
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// std::system returns a wait status, in which exit code 1 reads as 256, so it has to be unpacked.
// A command ended by a signal gives -1, which matches no exit code.
int run(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PlotCanvas, SameInputGivesTheSameBytesInEveryFormat)
{
    for (Format f : {Format::PNG, Format::SVG, Format::PDF})
    {
        const std::vector<std::uint8_t> a = render_picture(f, {640, 400}, sample_drawing());
        const std::vector<std::uint8_t> b = render_picture(f, {640, 400}, sample_drawing());
        // The floor on the size keeps two equal but empty results from passing as a match.
        ASSERT_GT(a.size(), 1000u);
        EXPECT_TRUE(a == b) << "format " << static_cast<int>(f);
    }
    // Two renders within the same second could agree even with the current time inside, so the
    // date is looked for by itself.
    const std::vector<std::uint8_t> pdf = render_picture(Format::PDF, {640, 400}, sample_drawing());
    const std::string text(pdf.begin(), pdf.end());
    EXPECT_NE(text.find("/CreationDate (20000101"), std::string::npos)
        << "the PDF carries a fixed creation date, not the time it was made";
}

TEST(PlotCanvas, PngHasTheSizeAsked)
{
    const plottest::Image image =
        plottest::decode_png(render_picture(Format::PNG, {640, 400}, sample_drawing()));
    EXPECT_EQ(image.width, 640);
    EXPECT_EQ(image.height, 400);
}

TEST(PlotCanvas, SvgAndPdfOpenInTheirViewers)
{
    const std::string svg = temp_path("a.svg"), pdf = temp_path("a.pdf");
    // from_pdf has no extension because pdftoppm adds ".png" to the name it is given.
    const std::string from_svg = temp_path("from-svg.png"), from_pdf = temp_path("from-pdf");
    write_file(svg, render_picture(Format::SVG, {640, 400}, sample_drawing()));
    write_file(pdf, render_picture(Format::PDF, {640, 400}, sample_drawing()));
    EXPECT_EQ(run(std::string(RSVG_CONVERT) + " -o '" + from_svg + "' '" + svg + "'"), 0);
    EXPECT_EQ(
        run(std::string(PDFTOPPM) + " -png -r 36 -singlefile '" + pdf + "' '" + from_pdf + "'"), 0);
    // Both come back as pictures of the page, mostly white with the drawing on it.
    for (const std::string& png : {from_svg, from_pdf + ".png"})
    {
        std::ifstream in(png, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        const plottest::Image image = plottest::decode_png(bytes);
        ASSERT_GT(image.width, 100) << png;
        int dark = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                dark += image.luminance(x, y) < 128 ? 1 : 0;
        // Half a percent of the page must be dark: 1280 pixels at 640 by 400.
        EXPECT_GT(dark, image.width * image.height / 200) << png << ": nothing drawn";
    }
    for (const std::string& p : {svg, pdf, from_svg, from_pdf + ".png"})
        std::remove(p.c_str());
}
} // namespace
