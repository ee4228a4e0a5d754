#include "fft/DoubleFft.h"
#include "kernels/CpuFeatures.h"
#include "kernels/DoubleFftKernel.h"

#include <gtest/gtest.h>

#include <unsupported/Eigen/FFT>

#include <cstring>
#include <random>
#include <vector>

namespace
{
using Complex = std::complex<double>;

std::vector<double> random_signal(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> dist;
    std::vector<double> x(n);
    for (double& v : x)
        v = dist(rng);
    return x;
}

template <class T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// Every radix (4, 2, 3, 5, and 7 and 11 the generic way), odd counts that
// leave a lone value after the pairs, and stages past the size at which
// the input is gathered; sizes 2 mod 4 go through the library itself.
const std::size_t kSizes[] = {4,
                              8,
                              12,
                              20,
                              28,
                              44,
                              60,
                              4 * 7 * 11 * 3,
                              2 * 3 * 5 * 7,
                              486000,
                              1 << 17,
                              2 * 3 * 3 * 5 * 5 * 5 * 7 * 4};

TEST(DoubleFft, GivesTheLibrarysBitsBothWays)
{
    for (const std::size_t n : kSizes)
    {
        SCOPED_TRACE(n);
        const std::vector<double> x = random_signal(n, unsigned(n));
        Eigen::FFT<double> library;
        library.SetFlag(Eigen::FFT<double>::HalfSpectrum);
        std::vector<Complex> expected(n / 2 + 1);
        std::vector<double> copy = x;
        library.fwd(expected.data(), copy.data(), Eigen::Index(n));
        std::vector<double> back(n);
        library.inv(back.data(), expected.data(), Eigen::Index(n));

        const zospectral::detail::DoubleFft fft(n);
        EXPECT_TRUE(same_bits(fft.forward(x), expected));
        back.resize(n / 3);
        EXPECT_TRUE(same_bits(fft.inverse(expected, n / 3), back));
    }
}

// The kernel built for any processor and for AVX2 agree to the bit on
// complex transforms of each direction.
TEST(DoubleFft, EveryPathGivesTheSameBits)
{
    if (!zospectral::detail::avx2_supported())
        GTEST_SKIP() << "no AVX2";
    for (const std::size_t n : kSizes)
        for (const bool inverse : {false, true})
        {
            SCOPED_TRACE(n);
            const zospectral::detail::FftStages stages(n, inverse);
            const std::vector<double> parts = random_signal(2 * n, unsigned(n) + 1);
            std::vector<Complex> in(n);
            for (std::size_t i = 0; i < n; ++i)
                in[i] = Complex(parts[2 * i], parts[2 * i + 1]);
            std::vector<Complex> portable(n), avx2(n);
            zospectral::detail::fft_stages_portable(stages, portable.data(), in.data());
            zospectral::detail::fft_stages_avx2(stages, avx2.data(), in.data());
            EXPECT_TRUE(same_bits(portable, avx2));
        }
}
} // namespace
