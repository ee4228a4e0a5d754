#include "ZoModalCases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

zospectral::Mode estimate(double freq, double bw)
{
    zospectral::Mode m;
    m.freq_hz = freq;
    m.bw_hz = bw;
    return m;
}

// The scoring the accuracy tests and the benchmark rely on: one estimate per
// played mode, nearest first, within 0.5 % and half the way to the next
// played mode; a match below the range is no false estimate.
TEST(ModalScore, MatchesOneToOneAndCountsRangeAndErrors)
{
    const std::vector<zomodalcases::PlayedMode> truth = {{400.0, 1.0, 1.0, 0.0},
                                                         {401.0, 2.0, 0.5, -6.0},
                                                         {1000.0, 4.0, 0.01, -40.0},
                                                         {3000.0, 8.0, 1e-4, -80.0}};
    const std::vector<zospectral::Mode> found = {
        estimate(400.0004, 1.01), // 1e-6 off, 1 % wide
        estimate(400.2, 1.0),     // a second estimate near 400: no second match
        estimate(1000.0, 4.0),    // exact
        estimate(3000.0, 8.0),    // below the range, still a true mode
        estimate(2000.0, 1.0)};   // nothing there
    const zomodalcases::Score s = zomodalcases::score(truth, found, 60);
    EXPECT_EQ(s.truth_in_range, 3u);
    // 400.2 Hz is 0.8 Hz from 401 Hz, beyond half the way from 400 Hz.
    EXPECT_EQ(s.matched_in_range, 2u);
    EXPECT_DOUBLE_EQ(s.recall, 2.0 / 3.0);
    EXPECT_EQ(s.matched_found, 3u);
    EXPECT_DOUBLE_EQ(s.precision, 3.0 / 5.0);
    // Errors of the two matches in range, 1e-6 and 0 (frequency), 1 % and 0
    // (bandwidth); of two, the median is the upper.
    EXPECT_NEAR(s.freq_median, 1e-6, 1e-9);
    EXPECT_NEAR(s.freq_p90, 1e-6, 1e-9);
    EXPECT_NEAR(s.bw_p90, 0.01, 1e-9);
    // The same two matches, signed (estimate - truth) / truth, by index.
    ASSERT_EQ(s.matches.size(), 2u);
    for (const zomodalcases::Match& m : s.matches)
    {
        EXPECT_EQ(m.truth, m.found);
        EXPECT_NEAR(m.freq_error, m.truth == 0 ? 1e-6 : 0.0, 1e-9);
        EXPECT_NEAR(m.bw_error, m.truth == 0 ? 0.01 : 0.0, 1e-9);
    }
    EXPECT_NE(s.matches[0].truth, s.matches[1].truth);

    const zomodalcases::Score empty = zomodalcases::score(truth, {}, 60);
    EXPECT_DOUBLE_EQ(empty.recall, 0.0);
    EXPECT_DOUBLE_EQ(empty.precision, 1.0);
}

// What the bounds of the analysis benchmark take the render to be: after
// the impulse, exact damped cosines of the played modes' frequency,
// bandwidth, amplitude and phase (to the effect's single-precision
// rounding), plus white noise of the standard deviation reported.
TEST(ModalCases, PlayedModesAndNoiseAreWhatIsRendered)
{
    const zomodalcases::ModalCase c = zomodalcases::standard_case("beating");
    const zomodalcases::Rendering clean = zomodalcases::render_case(c);
    const zomodalcases::Rendering noisy = zomodalcases::render_case(c, 30, 3);
    EXPECT_EQ(clean.noise_sd, 0.0);
    const double pi = 3.14159265358979323846;
    double residual = 0, energy = 0, noise = 0;
    for (std::size_t i = clean.impulse + 1; i < clean.samples.size(); ++i)
    {
        const double n = double(i - clean.impulse);
        double model = 0;
        for (const zomodalcases::PlayedMode& m : clean.truth)
        {
            model += m.amplitude * std::exp(-pi * m.bw_hz * n / c.sample_rate) *
                     std::cos(2 * pi * m.freq_hz * n / c.sample_rate + m.phase);
        }
        residual += (clean.samples[i] - model) * (clean.samples[i] - model);
        energy += model * model;
        noise += (noisy.samples[i] - clean.samples[i]) * (noisy.samples[i] - clean.samples[i]);
    }
    EXPECT_LT(residual / energy, 1e-7);
    const double count = double(clean.samples.size() - clean.impulse - 1);
    EXPECT_NEAR(std::sqrt(noise / count) / noisy.noise_sd, 1.0, 0.01);
    EXPECT_NEAR(energy / double(clean.samples.size()) / (noisy.noise_sd * noisy.noise_sd), 1000.0,
                10.0);
}

} // namespace
