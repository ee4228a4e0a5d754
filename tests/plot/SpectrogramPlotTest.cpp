// What the spectrogram and response panels show, read back from the PNG:
// a tone is brightest in its own row, panels side by side share one colour
// scale, mode lines sit at their frequencies, and a narrow peak keeps its
// height however many bins share a column.
#include "PictureImage.h"

#include <ZoPlot/ReportSheet.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace zoplot;

const Size SIZE{1600, 1000};

std::vector<float> tone(double hz, double amplitude, double seconds, double rate = 48000)
{
    std::vector<float> x(static_cast<std::size_t>(seconds * rate));
    for (std::size_t n = 0; n < x.size(); ++n)
        x[n] = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * n / rate));
    return x;
}

zospectral::Spectrogram spectrogram_of(const std::vector<float>& x, double rate = 48000)
{
    return zospectral::stft(x.data(), x.size(), rate, {4096, 512});
}

struct Drawn
{
    plottest::Image image;
    SpectrogramLayout layout;
    SpectrogramScales scales;
};

Drawn draw(const std::vector<SpectrogramView>& views)
{
    Drawn d;
    d.scales = common_scales(views, 90);
    d.layout = spectrogram_layout(page_content(SIZE), views.size(), d.scales,
                                  style_for(SIZE.width, SIZE.height));
    d.image = plottest::decode_png(render_picture(
        Format::PNG, SIZE, spectrogram_page({"title", "subtitle"}, views, d.scales)));
    return d;
}

// The row of the panel whose middle half is brightest on average, and that
// brightness.
int brightest_row(const plottest::Image& image, const Rect& area, double* level = nullptr)
{
    int best = -1;
    double best_sum = -1;
    const int x0 = int(area.x + area.w / 4), x1 = int(area.x + 3 * area.w / 4);
    for (int y = int(std::ceil(area.y)); y < int(area.bottom()); ++y)
    {
        double sum = 0;
        for (int x = x0; x < x1; ++x)
            sum += image.luminance(x, y);
        if (sum > best_sum)
        {
            best_sum = sum;
            best = y;
        }
    }
    if (level)
        *level = best_sum / (x1 - x0);
    return best;
}

TEST(PlotSpectrogram, ToneIsBrightestInItsOwnRow)
{
    for (double hz : {100.0, 1000.0, 7000.0})
    {
        const zospectral::Spectrogram s = spectrogram_of(tone(hz, 0.5, 2));
        const Drawn d = draw({{"tone", &s, {}}});
        ASSERT_EQ(d.image.width, SIZE.width);
        const Axes& axes = d.layout.panels.at(0);
        EXPECT_NEAR(brightest_row(d.image, axes.area), axes.y.map(hz), 2.5) << hz << " Hz";
    }
}

TEST(PlotSpectrogram, SideBySidePanelsShareTheirScales)
{
    // The quieter tone on the left must look darker, not be rescaled to the
    // same brightness.
    const zospectral::Spectrogram quiet = spectrogram_of(tone(1000, 0.05, 2));
    const zospectral::Spectrogram loud = spectrogram_of(tone(3000, 1.0, 1));
    const Drawn d = draw({{"quiet", &quiet, {}}, {"loud", &loud, {}}});
    ASSERT_EQ(d.layout.panels.size(), 2u);
    const Axes& left = d.layout.panels[0];
    const Axes& right = d.layout.panels[1];
    EXPECT_DOUBLE_EQ(left.y.map(500), right.y.map(500));
    EXPECT_DOUBLE_EQ(d.scales.t_hi, quiet.frame_time(quiet.frames - 1));
    EXPECT_LT(left.area.right(), right.area.x);

    double quiet_level = 0, loud_level = 0;
    EXPECT_NEAR(brightest_row(d.image, left.area, &quiet_level), left.y.map(1000), 2.5);
    // The loud file is half as long: only the first half of its panel holds it.
    const Rect loud_half{right.area.x, right.area.y, right.area.w / 2, right.area.h};
    EXPECT_NEAR(brightest_row(d.image, loud_half, &loud_level), right.y.map(3000), 2.5);
    EXPECT_LT(quiet_level + 40, loud_level);
}

TEST(PlotSpectrogram, LongTitlesStayOverTheirPanels)
{
    const zospectral::Spectrogram s = spectrogram_of(tone(1000, 0.5, 1));
    const std::string name(300, 'W');
    const Drawn d = draw({{name, &s, {}}, {name, &s, {}}});
    const Axes& left = d.layout.panels.at(0);
    const Axes& right = d.layout.panels.at(1);
    // The band above the panels, in the gap between them, holds no ink.
    int dark = 0;
    for (int y = int(left.area.y - 2 * style_for(SIZE.width, SIZE.height).font);
         y < int(left.area.y) - 1; ++y)
        for (int x = int(left.area.right()) + 2; x < int(right.area.x) - 1; ++x)
            dark += d.image.luminance(x, y) < 128 ? 1 : 0;
    EXPECT_EQ(dark, 0);
}

TEST(PlotSpectrogram, AFileOfOneFrameFillsItsPanel)
{
    // A strike of a few samples, shorter than a hop.
    const std::vector<float> x = {0.5f, 1.0f, 0.5f, 0.0f, -0.25f};
    const zospectral::Spectrogram s = spectrogram_of(x);
    ASSERT_EQ(s.frames, 1u);
    const Drawn d = draw({{"strike", &s, {}}});
    const Axes& axes = d.layout.panels.at(0);
    const int y = int(axes.y.map(1000));
    // Not the light grey of "nothing to show", across the panel.
    for (double share : {0.1, 0.5, 0.9})
    {
        const int x = int(axes.area.x + share * axes.area.w);
        EXPECT_NE(d.image.argb[std::size_t(y) * std::size_t(d.image.width) + std::size_t(x)] &
                      0xFFFFFFu,
                  0xD8D8D8u)
            << share;
    }
}

TEST(PlotSpectrogram, ModeLinesCrossThePanelAtTheirFrequencies)
{
    const zospectral::Spectrogram s = spectrogram_of(tone(1000, 0.5, 1));
    const Drawn d = draw({{"tone", &s, {300.0}}});
    const Axes& axes = d.layout.panels.at(0);
    auto light_pixels = [&](double hz)
    {
        const int y = int(std::floor(axes.y.map(hz)));
        int count = 0;
        for (int x = int(axes.area.x) + 1; x < int(axes.area.right()); ++x)
            count += d.image.luminance(x, y) > 150 ? 1 : 0;
        return count;
    };
    EXPECT_GT(light_pixels(300), axes.area.w / 4) << "a dashed line at the mode";
    EXPECT_EQ(light_pixels(200), 0) << "nothing where there is no mode and no sound";
}

TEST(PlotResponse, NarrowPeakKeepsItsHeightInItsColumn)
{
    Response r;
    r.bin_hz = 0.5;
    r.db.assign(48001, -100.0f);
    r.db[2000] = 0.0f; // 1 kHz, one bin wide
    const Scale x = Scale::log(20, 24000, 0, 1400);
    const std::vector<double> cols = response_columns(r, x, 1400);
    const auto peak = std::max_element(cols.begin(), cols.end());
    EXPECT_EQ(*peak, 0.0);
    EXPECT_EQ(peak - cols.begin(), int(x.map(1000)));
}
} // namespace
