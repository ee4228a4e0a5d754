// The real transforms of DoubleFft at sizes that are multiples of 4, by
// the butterflies of Eigen's kissfft, operation for operation and in the
// same order: the same bits. Its complex products are written out: the
// library's NaN-careful product costs a branch and a call in every
// butterfly, and only a product of infinities, which no finite input
// makes, would tell the two apart. The butterflies are built twice, for
// any processor and for AVX2 (never FMA), two values at a time there.
#pragma once

#include <unsupported/Eigen/FFT>

#include <array>
#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

namespace zospectral::detail
{
// Stages past this many values gather their input first.
constexpr std::size_t kGatherAbove = std::size_t(1) << 14;

// A complex transform in one direction.
struct FftStages
{
    FftStages(std::size_t n, bool inverse);
    bool inverse;
    std::vector<int> radix, remainder;
    std::vector<std::size_t> stride; // of the whole table, as the library reads it
    // Each stage's twiddles in the order its butterflies read them, by
    // multiple (1 .. radix - 1) then position: the whole table, read with a
    // stage's stride, misses the cache once the size outgrows it.
    std::vector<std::vector<std::complex<double>>> twiddles;
    // The twiddles at m and 2 m times the stride: radix 3's and 5's.
    std::vector<std::array<std::complex<double>, 2>> constants;
    // Radices over 5 only: the whole table and a scratch.
    std::vector<std::complex<double>> table;
    mutable std::vector<std::complex<double>> scratch;
    std::size_t gathered = 0; // values gathered, over all stages
};

// out: the transform of in, both of n values; the AVX2 build only where
// avx2_supported().
void fft_stages_portable(const FftStages& s, std::complex<double>* out,
                         const std::complex<double>* in);
void fft_stages_avx2(const FftStages& s, std::complex<double>* out, const std::complex<double>* in);

class RealFftKernel
{
public:
    // n: a multiple of 4.
    explicit RealFftKernel(std::size_t n);

    std::size_t size() const { return n_; }

    // in: n samples; out: n / 2 + 1 bins, unscaled.
    void forward(const double* in, std::complex<double>* out) const;
    // in: n / 2 + 1 bins; out: n samples, unscaled; scratch: n / 2 bins.
    void inverse(const std::complex<double>* in, double* out,
                 std::vector<std::complex<double>>& scratch) const;

private:
    std::size_t n_;
    mutable std::unique_ptr<FftStages> fwd_, inv_; // of n / 2, made on first use
    std::vector<std::complex<double>> twiddles_;   // the real recombination's
};
} // namespace zospectral::detail
