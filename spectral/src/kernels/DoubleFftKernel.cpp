/*
 * Turns n real samples into n / 2 + 1 bins and back through a complex transform of half the size.
 * A plan takes its radices and twiddles from Eigen's kissfft and lays the twiddles out stage by
 * stage for the butterflies. Going forward, the complex transform runs first and its bins are then
 * split in pairs; the inverse merges the pairs first and transforms last.
 */
#include "kernels/DoubleFftKernel.h"

#include "kernels/CpuFeatures.h"
#include "kernels/DoubleFftKernelBody.h"

#include <cmath>

namespace zospectral::detail
{
FftStages::FftStages(std::size_t n, bool inverse_) : inverse(inverse_)
{
    Eigen::internal::kiss_cpx_fft<double> plan;
    plan.make_twiddles(int(n), inverse);
    plan.factorize(int(n));
    radix = plan.m_stageRadix;
    remainder = plan.m_stageRemainder;
    bool generic = false;
    std::size_t fstride = 1;
    for (std::size_t stage = 0; stage < radix.size(); ++stage)
    {
        const std::size_t p = std::size_t(radix[stage]);
        const std::size_t m = std::size_t(remainder[stage]);
        stride.push_back(fstride);
        // The same size test as in work, which carves its runs out of this room: radix-4 stages of
        // 131072 and 32768 values need 163840, and the next, of 8192, needs none.
        if (m > 1 && p * m > kGatherAbove)
            gathered += p * m;
        std::vector<Complex>& stage_twiddles = twiddles.emplace_back();
        if (p <= 5)
        {
            stage_twiddles.resize((p - 1) * m);
            for (std::size_t j = 1; j < p; ++j)
                for (std::size_t k = 0; k < m; ++k)
                    stage_twiddles[(j - 1) * m + k] = plan.m_twiddles[j * k * fstride];
        }
        generic = generic || p > 5;
        const std::size_t at = fstride * m;
        // at is n / p; for radix 2, twice that is n itself, which the remainder wraps to 0.
        constants.push_back({plan.m_twiddles[at], plan.m_twiddles[(2 * at) % n]});
        fstride *= p;
    }
    if (generic)
    {
        table = std::move(plan.m_twiddles);
        scratch = std::move(plan.m_scratchBuf);
    }
}

void fft_stages_portable(const FftStages& s, Complex* out, const Complex* in)
{
    transform(s, out, in);
}

#if !defined(__x86_64__)
void fft_stages_avx2(const FftStages& s, Complex* out, const Complex* in) { transform(s, out, in); }
#endif

namespace
{
void run(const FftStages& s, Complex* out, const Complex* in)
{
    static const bool avx2 = avx2_supported();
    if (avx2)
        fft_stages_avx2(s, out, in);
    else
        fft_stages_portable(s, out, in);
}
} // namespace

RealFftKernel::RealFftKernel(std::size_t n) : n_(n)
{
    const int half = int(n / 2);
    // As the library makes them.
    const int quarter = int(n / 4);
    const double pi = std::acos(-1.0);
    twiddles_.resize(std::size_t(quarter));
    for (int k = 1; k <= quarter; ++k)
        twiddles_[std::size_t(k - 1)] = std::exp(Complex(0, -pi * (double(k) / half + 0.5)));
}

void RealFftKernel::forward(const double* in, Complex* dst) const
{
    const std::size_t ncfft = n_ / 2, ncfft2 = n_ / 4;
    if (!fwd_)
        fwd_ = std::make_unique<FftStages>(ncfft, false);
    run(*fwd_, dst, reinterpret_cast<const Complex*>(in));
    // Even samples lie in the real parts and odd ones in the imaginary: 1, 2, 3, 4 give dst[0] = 4
    // + 6i, so dc is 10 and nyquist -2.
    const Complex dc(dst[0].real() + dst[0].imag());
    const Complex nyquist(dst[0].real() - dst[0].imag());
    const Complex* rtw = twiddles_.data();
    for (std::size_t k = 1; k <= ncfft2; ++k)
    {
        // Both bins are read before either is written. At k = ncfft2 they are the same bin, and
        // the second write stands.
        const Complex fpk = dst[k];
        const Complex fpnk = std::conj(dst[ncfft - k]);
        const Complex f1k = fpk + fpnk;
        const Complex f2k = fpk - fpnk;
        const Complex tw = mul(f2k, rtw[k - 1]);
        dst[k] = (f1k + tw) * 0.5;
        dst[ncfft - k] = std::conj(f1k - tw) * 0.5;
    }
    dst[0] = dc;
    dst[ncfft] = nyquist;
}

void RealFftKernel::inverse(const Complex* src, double* dst, std::vector<Complex>& scratch) const
{
    const std::size_t ncfft = n_ / 2;
    const Complex* rtw = twiddles_.data();
    scratch.resize(ncfft);
    // No halving here, unlike forward: a round trip returns the samples times n. The imaginary
    // parts of the two end bins are not read.
    scratch[0] = Complex(src[0].real() + src[ncfft].real(), src[0].real() - src[ncfft].real());
    for (std::size_t k = 1; k <= ncfft / 2; ++k)
    {
        const Complex fk = src[k];
        const Complex fnkc = std::conj(src[ncfft - k]);
        const Complex fek = fk + fnkc;
        const Complex tmp = fk - fnkc;
        const Complex fok = mul(tmp, std::conj(rtw[k - 1]));
        scratch[k] = fek + fok;
        scratch[ncfft - k] = std::conj(fek - fok);
    }
    if (!inv_)
        inv_ = std::make_unique<FftStages>(ncfft, true);
    run(*inv_, reinterpret_cast<Complex*>(dst), scratch.data());
}
} // namespace zospectral::detail
