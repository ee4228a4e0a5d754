/*
 * Checks the real and complex FFT wrappers and the size picker against properties that need no
 * stored reference data. Seeded noise feeds the transforms: the forward real one is compared with
 * a direct double-precision DFT sum, and the inverse must return the input with no scaling by the
 * caller. The repeatability tests build and drop transforms of two alternating sizes and compare
 * results exactly, not within a tolerance.
 */
#include "ZoSpectral/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

namespace
{

// The generator is seeded afresh on each call, so equal arguments give equal samples within a run.
std::vector<float> random_signal(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x)
    {
        v = dist(rng);
    }
    return x;
}

// Sizes with factors 2, 3 and 5, and a size kissfft must do the slow way.
class RealFftSizes : public ::testing::TestWithParam<std::size_t>
{
};

TEST_P(RealFftSizes, ForwardMatchesDirectDft)
{
    const std::size_t n = GetParam();
    const std::vector<float> x = random_signal(n, 7);
    zospectral::RealFft fft(n);
    ASSERT_EQ(fft.size(), n);
    std::vector<std::complex<float>> out(n / 2 + 1);
    fft.forward(x.data(), out.data());
    const double pi = std::acos(-1.0);
    for (std::size_t k = 0; k <= n / 2; ++k)
    {
        std::complex<double> ref = 0;
        for (std::size_t i = 0; i < n; ++i)
        {
            // Reducing k * i modulo n while still an integer keeps the angle within one turn,
            // where cos and sin lose no precision: for n = 154, k = 77, i = 153 the product 11781
            // becomes 77, an angle of -pi.
            const double a = -2.0 * pi * static_cast<double>(k * i % n) / static_cast<double>(n);
            ref += static_cast<double>(x[i]) * std::complex<double>(std::cos(a), std::sin(a));
        }
        // A bin sums n samples of magnitude up to 1, so the tolerance grows with n: 0.025 at n =
        // 250.
        EXPECT_NEAR(out[k].real(), ref.real(), 1e-4 * static_cast<double>(n)) << "bin " << k;
        EXPECT_NEAR(out[k].imag(), ref.imag(), 1e-4 * static_cast<double>(n)) << "bin " << k;
    }
}

TEST_P(RealFftSizes, InverseUndoesForward)
{
    const std::size_t n = GetParam();
    const std::vector<float> x = random_signal(n, 11);
    zospectral::RealFft fft(n);
    std::vector<std::complex<float>> spectrum(n / 2 + 1);
    // Filled with NaN so that a sample the inverse leaves unwritten fails the comparison.
    std::vector<float> back(n, NAN);
    fft.forward(x.data(), spectrum.data());
    fft.inverse(spectrum.data(), back.data());
    for (std::size_t i = 0; i < n; ++i)
    {
        EXPECT_NEAR(back[i], x[i], 1e-5) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RealFftSizes, ::testing::Values(2, 16, 60, 250, 2 * 7 * 11));

TEST(RealFft, RejectsOddAndTinySizesAndSurvivesAMove)
{
    EXPECT_THROW(zospectral::RealFft(0), std::invalid_argument);
    EXPECT_THROW(zospectral::RealFft(15), std::invalid_argument);

    zospectral::RealFft a(8);
    zospectral::RealFft b = std::move(a);
    // A unit impulse at sample 0 has the value 1 in all 8 / 2 + 1 = 5 bins, so exact comparison
    // works.
    const float x[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    std::complex<float> out[5];
    b.forward(x, out);
    for (const auto& c : out)
    {
        EXPECT_EQ(c, std::complex<float>(1.0f, 0.0f));
    }
}

// Transforms made after others of their size were dropped reuse those
// plans: they must give the same bits as the first ones, in both
// directions, with sizes interleaved.
TEST(ComplexFft, ATransformMadeAgainGivesTheSameBits)
{
    const std::vector<float> re = random_signal(2 * 360, 9);
    std::vector<std::complex<float>> x(360);
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        x[i] = {re[2 * i], re[2 * i + 1]};
    }
    const auto both = [&x](std::size_t n)
    {
        const zospectral::ComplexFft fft(n);
        std::vector<std::complex<float>> out(2 * n);
        fft.forward(x.data(), out.data());
        // The inverse takes x, not the forward result, so each direction is checked on its own;
        // its output fills the second half of out.
        fft.inverse(x.data(), out.data() + n);
        return out;
    };
    const std::vector<std::complex<float>> first = both(360), other = both(120);
    for (int again = 0; again < 3; ++again)
    {
        EXPECT_EQ(both(360), first);
        EXPECT_EQ(both(120), other);
    }
}

TEST(RealFft, ATransformMadeAgainGivesTheSameBits)
{
    const std::vector<float> x = random_signal(720, 13);
    const auto both = [&x](std::size_t n)
    {
        const zospectral::RealFft fft(n);
        std::vector<std::complex<float>> spectrum(fft.bins());
        fft.forward(x.data(), spectrum.data());
        std::vector<float> back(n);
        // Here the inverse runs on the forward spectrum, so a changed bit there may show in both
        // members of the pair.
        fft.inverse(spectrum.data(), back.data());
        return std::make_pair(spectrum, back);
    };
    const auto first = both(720), other = both(240);
    for (int again = 0; again < 3; ++again)
    {
        EXPECT_EQ(both(720), first);
        EXPECT_EQ(both(240), other);
    }
}

TEST(GoodFftSize, IsEvenFiveSmoothAndNotBelowTheRequest)
{
    for (std::size_t n : {0u, 1u, 7u, 97u, 4097u, 48000u * 10u + 1u})
    {
        const std::size_t m = zospectral::good_fft_size(n);
        EXPECT_GE(m, n);
        EXPECT_EQ(m % 2, 0u);
        std::size_t r = m;
        for (std::size_t p : {2u, 3u, 5u})
        {
            while (r % p == 0)
            {
                r /= p;
            }
        }
        // A remainder of 1 means no other prime factor: 100 reduces to 1, while 98 would leave 49.
        EXPECT_EQ(r, 1u) << m;
    }
    // 4096 is 2 to the 12th and already qualifies, so it must come back unchanged.
    EXPECT_EQ(zospectral::good_fft_size(4096), 4096u);
}

} // namespace
