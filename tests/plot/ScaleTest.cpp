// Scales, ticks and the labels that make axes readable, and the names that
// pick a picture's format and size.
#include <ZoPlot/Canvas.h>
#include <ZoPlot/Scale.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using namespace zoplot;

TEST(PlotScale, LogScaleMapsDecadesEvenlyAndInverts)
{
    // Three decades share 300 units, so each takes 100: 200 maps to 200 and 2000 to 300.
    const Scale x = Scale::log(20, 20000, 100, 400);
    EXPECT_DOUBLE_EQ(x.map(20), 100);
    EXPECT_DOUBLE_EQ(x.map(20000), 400);
    EXPECT_NEAR(x.map(200) - x.map(20), x.map(20000) - x.map(2000), 1e-9);
    EXPECT_NEAR(x.unmap(x.map(1234.5)), 1234.5, 1e-9);
    // A y axis grows upwards: the range may run backwards.
    const Scale y = Scale::linear(-60, 0, 500, 100);
    EXPECT_DOUBLE_EQ(y.map(0), 100);
    // -30 is halfway through the range, so it lands halfway between 500 and 100.
    EXPECT_DOUBLE_EQ(y.map(-30), 300);
    EXPECT_DOUBLE_EQ(y.unmap(500), -60);
}

// Hertz turn into kHz from 1000 on. Among the times, 5 ms is given in milliseconds but 0.2 s is
// not, and zero stays in seconds.
TEST(PlotScale, LabelsInHzKhzSecondsAndDb)
{
    const struct
    {
        std::string text, expected;
    } cases[] = {
        {format_hz(20), "20 Hz"},         {format_hz(500), "500 Hz"},
        {format_hz(1000), "1 kHz"},       {format_hz(2500), "2.5 kHz"},
        {format_hz(20000), "20 kHz"},     {format_seconds(0.005), "5 ms"},
        {format_seconds(0.2), "0.2 s"},   {format_seconds(30), "30 s"},
        {format_seconds(0), "0 s"},       {format_db(-60), "-60 dB"},
        {format_seconds(1000), "1000 s"}, {format_hz(0.5), "0.5 Hz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, c.expected);
}

// Keeps the labelled ticks in their order and drops those without text, so a test can compare just
// what a reader would see on the axis.
std::vector<std::string> labels(const std::vector<Tick>& ticks)
{
    std::vector<std::string> out;
    for (const Tick& t : ticks)
        if (!t.label.empty())
            out.push_back(t.label);
    return out;
}

TEST(PlotScale, LogTicksLabelOneTwoFiveWithinTheRange)
{
    const std::vector<Tick> ticks = log_ticks(20, 24000, format_hz);
    EXPECT_EQ(labels(ticks),
              (std::vector<std::string>{"20 Hz", "50 Hz", "100 Hz", "200 Hz", "500 Hz", "1 kHz",
                                        "2 kHz", "5 kHz", "10 kHz", "20 kHz"}));
    // This covers the unlabelled ticks too. The lower bound has a tiny relative slack, so a first
    // tick computed as a hair under 20 still passes; the upper bound has none.
    for (const Tick& t : ticks)
    {
        EXPECT_GE(t.value, 20 * (1 - 1e-9));
        EXPECT_LE(t.value, 24000);
    }
    // Over many decades only the powers of ten keep a label.
    EXPECT_EQ(labels(log_ticks(0.001, 100, format_seconds)),
              (std::vector<std::string>{"1 ms", "10 ms", "0.1 s", "1 s", "10 s", "100 s"}));
}

// A span of 80 with 8 asked for gives steps of 10. For 7.3 with 6 asked for, the even step would
// be about 1.22, and the ticks take 2; the last one is 6, as the end of the range gets no tick of
// its own.
TEST(PlotScale, LinearTicksTakeARoundStep)
{
    EXPECT_EQ(labels(linear_ticks(-80, 0, 8, format_db)),
              (std::vector<std::string>{"-80 dB", "-70 dB", "-60 dB", "-50 dB", "-40 dB", "-30 dB",
                                        "-20 dB", "-10 dB", "0 dB"}));
    EXPECT_EQ(labels(linear_ticks(0, 7.3, 6, format_seconds)),
              (std::vector<std::string>{"0 s", "2 s", "4 s", "6 s"}));
}

TEST(PlotCanvas, FormatAndSizeFromTheirText)
{
    EXPECT_EQ(format_from_path("a/b.png"), Format::PNG);
    EXPECT_EQ(format_from_path("B.SVG"), Format::SVG);
    EXPECT_EQ(format_from_path("x.Pdf"), Format::PDF);
    // Only the last extension counts, and it needs its dot, so "png" alone names no format.
    for (const char* bad : {"x.jpg", "png", "x.png.txt", ""})
        EXPECT_FALSE(format_from_path(bad)) << bad;

    const std::optional<Size> size = parse_size("800x600");
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 800);
    EXPECT_EQ(size->height, 600);
    // Besides sides that are missing, too small (99) or too large (10001), these show that the
    // whole text must fit the pattern: a sign, an exponent, a space or a third number is refused,
    // not skipped.
    for (const char* bad : {"800", "x600", "800x", "99x600", "800x10001", "-800x600", "8e2x600",
                            "800x600x2", "800 x 600"})
        EXPECT_FALSE(parse_size(bad)) << bad;
}
} // namespace
