/*
 * Checks decay measurement against signals whose answer is known beforehand: sines with a chosen
 * 60 dB decay time are summed into a buffer, measured, and compared with the times they were built
 * from. The same signals, split into third-octave bands, test the comparison of two recordings,
 * where the second is a scaled copy of the first. Input without a usable decay must give NaN
 * rather than a number. Random noise comes from a fixed seed, so a failure repeats.
 */
#include "ZoSpectral/Decay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
const double RATE = 48000;

// A sine whose envelope falls by 60 dB in t60 seconds.
void add_decay(std::vector<float>& x, double freq, double t60, double amplitude)
{
    const double pi = std::acos(-1.0);
    // 60 dB is a factor of 1000 in amplitude, hence ln 1000. With t60 = 0.5 s the exponent grows
    // by 6.908 / 24000 = 0.000288 per sample and reaches ln 1000 at sample 24000.
    const double per_sample = std::log(1000.0) / (t60 * RATE);
    // Adds to what x holds, so several calls build a mixture; x must already have its final
    // length.
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] += static_cast<float>(amplitude * std::exp(-per_sample * static_cast<double>(i)) *
                                   std::cos(2 * pi * freq * static_cast<double>(i) / RATE));
}

TEST(Decay, ThirdOctaveBandsAreBaseTenWithTouchingEdges)
{
    const std::vector<zospectral::Band> bands = zospectral::third_octave_bands(90, 1100);
    // Centres are 10^(k/10) Hz: k = 20 to 30 gives 100 to 1000 Hz, eleven bands. The neighbours,
    // 79.4 and 1258.9 Hz, lie outside the requested 90 to 1100 Hz.
    ASSERT_EQ(bands.size(), 11u); // 100 Hz to 1 kHz
    EXPECT_NEAR(bands.front().centre_hz, 100.0, 1e-9);
    EXPECT_NEAR(bands.back().centre_hz, 1000.0, 1e-9);
    for (std::size_t k = 1; k < bands.size(); ++k)
        EXPECT_NEAR(bands[k].low_hz, bands[k - 1].high_hz, 1e-9);
}

// The fit must hold over the range the signal allows: a cut while still
// ringing, and a noise floor, both bend the curve at its end.
TEST(Decay, MeasuredDecayTimeMatchesTheEnvelope)
{
    // The clean cases fall by 200, 120 and just 60 dB before the cut. In the last one the noise
    // lies about 54 dB under the starting amplitude of 0.5, so the envelope sinks into it before
    // the full 60 dB.
    struct Case
    {
        double t60, seconds, noise;
    };
    for (const Case c :
         {Case{0.3, 1.0, 0.0}, Case{1.0, 2.0, 0.0}, Case{4.0, 4.0, 0.0}, Case{1.0, 3.0, 1e-3}})
    {
        std::vector<float> x(static_cast<std::size_t>(c.seconds * RATE), 0.0f);
        add_decay(x, 1000, c.t60, 0.5);
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0.0f, static_cast<float>(c.noise));
        for (float& v : x)
            v += noise(random);
        const zospectral::DecayFit fit = zospectral::measure_decay(x.data(), x.size(), RATE);
        SCOPED_TRACE(testing::Message()
                     << "T60 " << c.t60 << " s in " << c.seconds << " s, noise " << c.noise);
        EXPECT_NEAR(fit.t60, c.t60, 0.03 * c.t60);
        if (c.seconds / c.t60 >= 1.0)
        {
            EXPECT_NEAR(fit.t30, c.t60, 0.03 * c.t60);
        }
    }
}

TEST(Decay, BandsSeparateModesAndCompareLevelsAndDecays)
{
    std::vector<float> a(2 * 48000, 0.0f);
    add_decay(a, 500, 0.5, 0.4);
    add_decay(a, 2000, 1.5, 0.1);
    add_decay(a, 8000, 1.0, 1e-5); // far under the loudest band: too quiet to time
    // A 5 ms fade-in keeps the strong partials' click out of the quiet band.
    for (std::size_t i = 0; i < 240; ++i)
        a[i] *= static_cast<float>(0.5 -
                                   0.5 * std::cos(3.14159265358979 * static_cast<double>(i) / 240));
    // Doubling a float is exact here, so b has the same decay as a, and its level is higher by 20
    // log10(2) = 6.0206 dB.
    std::vector<float> b = a;
    for (float& v : b)
        v *= 2.0f;

    // No floor under the bins, so every bin differs by the same 6 dB.
    zospectral::DecaySettings settings;
    settings.lsd_floor_db = 300;
    const auto bands =
        zospectral::compare_band_decays(a.data(), a.size(), b.data(), b.size(), RATE, settings);
    ASSERT_FALSE(bands.empty());
    for (const zospectral::BandDecay& d : bands)
    {
        // The bands are found by their exact centres, 10^2.7 = 501.2 and 10^3.3 = 1995.3 Hz, which
        // hold the 500 and 2000 Hz sines.
        if (std::abs(d.centre_hz - 501.2) < 1 || std::abs(d.centre_hz - 1995.3) < 1)
        {
            const double t60 = d.centre_hz < 1000 ? 0.5 : 1.5;
            EXPECT_NEAR(d.t60_a, t60, 0.03 * t60) << d.centre_hz;
            EXPECT_NEAR(d.t60_b, d.t60_a, 1e-6 * t60) << d.centre_hz;
            EXPECT_NEAR(d.level_b_db - d.level_a_db, 6.0206, 1e-3) << d.centre_hz;
            EXPECT_NEAR(d.lsd_db, 6.0206, 1e-3) << d.centre_hz;
        }
    }
    for (const zospectral::BandDecay& d : bands)
        if (std::abs(d.centre_hz - 7943.3) < 1)
        {
            // At 1e-5 against 0.4 this sine is 92 dB down, so its band is still listed but its
            // times are NaN in both signals.
            EXPECT_TRUE(std::isnan(d.t30_a) && std::isnan(d.t60_b)) << d.level_a_db;
        }
    const auto same = zospectral::compare_band_decays(a.data(), a.size(), a.data(), a.size(), RATE);
    // Identical input must cancel to exactly zero in each band, so no tolerance is given.
    for (const zospectral::BandDecay& d : same)
        EXPECT_EQ(d.lsd_db, 0.0);
}

TEST(Decay, SilenceHasNoDecayTime)
{
    const std::vector<float> x(48000, 0.0f);
    const zospectral::DecayFit fit = zospectral::measure_decay(x.data(), x.size(), RATE);
    EXPECT_TRUE(std::isnan(fit.t30));
    EXPECT_TRUE(std::isnan(fit.t60));
    // The median skips values that are not finite. With none left it is NaN; the next line keeps
    // 1, 2, 3 and 10 and averages the middle two to 2.5.
    EXPECT_TRUE(std::isnan(zospectral::median({NAN, INFINITY})));
    EXPECT_EQ(zospectral::median({3, NAN, 1, 2, 10}), 2.5);
}
} // namespace
