#include "ZoSpectral/Stft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace
{

std::vector<float> sine(double freq, double amplitude, double rate, std::size_t n)
{
    const double pi = std::acos(-1.0);
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        x[i] = static_cast<float>(amplitude *
                                  std::sin(2.0 * pi * freq * static_cast<double>(i) / rate));
    }
    return x;
}

// 1 kHz at 48 kHz with a 4800-point frame falls on bin 100 exactly.
TEST(Stft, FullScaleSinePeaksAtItsBinAtZeroDb)
{
    const double rate = 48000;
    const std::vector<float> x = sine(1000.0, 1.0, rate, 48000);
    const zospectral::Spectrogram s = zospectral::stft(x.data(), x.size(), rate, {4800, 1200});
    ASSERT_EQ(s.bins, 2401u);
    ASSERT_EQ(s.frames, 40u);
    EXPECT_DOUBLE_EQ(s.bin_hz(), 10.0);
    EXPECT_DOUBLE_EQ(s.frame_time(20), 0.5);

    const std::size_t mid = s.frames / 2;
    std::size_t peak = 0;
    for (std::size_t k = 0; k < s.bins; ++k)
    {
        if (s.power[mid * s.bins + k] > s.power[mid * s.bins + peak])
        {
            peak = k;
        }
    }
    EXPECT_EQ(peak, 100u);
    EXPECT_NEAR(s.db(mid, peak), 0.0, 0.01);
    // Hann's neighbours sit 6 dB down; the far bins far below.
    EXPECT_NEAR(s.db(mid, 101), -6.02, 0.05);
    EXPECT_LT(s.db(mid, 150), -100.0f);

    // A half-amplitude sine at the default settings reads -6 dB, off-centre
    // bins included (scalloping of Hann at most 1.42 dB).
    const std::vector<float> y = sine(1234.5, 0.5, rate, 48000);
    const zospectral::Spectrogram t = zospectral::stft(y.data(), y.size(), rate, {});
    float best = zospectral::kSpectrogramFloorDb;
    for (std::size_t k = 0; k < t.bins; ++k)
    {
        best = std::max(best, t.db(t.frames / 2, k));
    }
    EXPECT_NEAR(best, -6.02 - 0.7, 0.75);
}

TEST(Stft, FramesAreCentredAndCoverEverySample)
{
    // An impulse at sample 1000 with a hop of 500: frame 2 is centred on it
    // and holds the most energy; the first and last frames overhang.
    std::vector<float> x(1501, 0.0f);
    x[1000] = 1.0f;
    const zospectral::Spectrogram s = zospectral::stft(x.data(), x.size(), 1000.0, {256, 500});
    ASSERT_EQ(s.frames, 4u);
    EXPECT_GT(s.db(2, 10), s.db(1, 10) + 100.0f);
    EXPECT_EQ(s.db(0, 10), zospectral::kSpectrogramFloorDb);

    const zospectral::Spectrogram empty = zospectral::stft(nullptr, 0, 1000.0, {});
    EXPECT_EQ(empty.frames, 0u);
    EXPECT_TRUE(empty.power.empty());
}

TEST(Stft, RejectsBadSettings)
{
    const float x[4] = {};
    EXPECT_THROW(zospectral::stft(x, 4, 48000.0, {255, 64}), std::invalid_argument);
    EXPECT_THROW(zospectral::stft(x, 4, 48000.0, {256, 0}), std::invalid_argument);
    EXPECT_THROW(zospectral::stft(x, 4, 0.0, {256, 64}), std::invalid_argument);
}

} // namespace
