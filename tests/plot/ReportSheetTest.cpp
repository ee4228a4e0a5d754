// The analysis report: its three panels share one page, and the decay chart
// tells the recording's times from the model's.
#include "PictureImage.h"

#include <ZoPlot/ColorMap.h>
#include <ZoPlot/ReportSheet.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace zoplot;

// Mean height of the pixels of one colour within the rectangle; -1 when
// there is none.
double mean_row_of(const plottest::Image& image, const Rect& r, const Rgb& c, int* count)
{
    double sum = 0;
    *count = 0;
    for (int y = int(r.y); y < int(r.bottom()); ++y)
        for (int x = int(r.x); x < int(r.right()); ++x)
            if (plottest::near(image.at(x, y), c.r, c.g, c.b, 12))
            {
                sum += y;
                ++*count;
            }
    return *count ? sum / *count : -1;
}

TEST(PlotReport, DecayChartShowsModelAboveRecordingWhereItRingsLonger)
{
    std::vector<float> x(48000);
    for (std::size_t n = 0; n < x.size(); ++n)
        x[n] = static_cast<float>(0.5 * std::exp(-3.0 * n / 48000.0) *
                                  std::sin(2 * M_PI * 1000.0 * n / 48000.0));
    const zospectral::Spectrogram s = zospectral::stft(x.data(), x.size(), 48000, {4096, 512});
    ReportView report;
    report.heading = {"Analysis of tone.wav", "one mode"};
    report.recording = {"tone.wav", &s, {1000.0}};
    report.scales = common_scales({report.recording}, 90);
    report.model.modes = {{1000, 1, 0, true}};
    report.model.response = response_from_impulse(x.data(), x.size(), 48000);
    report.model.response_title = "response";
    report.decay.title = "decay";
    for (double hz : {250.0, 500.0, 1000.0, 2000.0, 4000.0})
        report.decay.bands.push_back({hz, 0.5, 2.0});

    const Size size{1600, 1000};
    const plottest::Image image =
        plottest::decode_png(render_picture(Format::PNG, size, report_page(report)));
    ASSERT_EQ(image.width, size.width);
    // The decay chart fills the lower third of the right half.
    const Rect content = page_content(size);
    const Rect chart{content.x + content.w / 2, content.y + content.h * 0.66, content.w / 2,
                     content.h * 0.34};
    int recording = 0, model = 0;
    const double recording_y = mean_row_of(image, chart, colors::recording, &recording);
    const double model_y = mean_row_of(image, chart, colors::model, &model);
    EXPECT_GT(recording, 100);
    EXPECT_GT(model, 100);
    EXPECT_LT(model_y + 20, recording_y) << "the longer decay is drawn higher";
    // The spectrogram on the left half holds the tone, the right half none.
    int viridis_left = 0, viridis_right = 0;
    const Rgb bright = viridis(1.0);
    mean_row_of(image, {content.x, content.y, content.w / 2, content.h}, bright, &viridis_left);
    mean_row_of(image, {content.x + content.w / 2, content.y, content.w / 2, content.h}, bright,
                &viridis_right);
    EXPECT_GT(viridis_left, 50);
    EXPECT_EQ(viridis_right, 0);
}
} // namespace
