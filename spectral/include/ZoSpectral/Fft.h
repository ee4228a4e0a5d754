#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

namespace zospectral
{

// Real FFT of an even size n over kissfft. Forward gives n/2+1 bins,
// unscaled; inverse scales by 1/n so that inverse(forward(x)) == x. The
// object owns its plans, which hold kissfft's scratch space: distinct
// objects may be used from distinct threads, one object from one thread at
// a time.
class RealFft
{
public:
    explicit RealFft(std::size_t n);
    ~RealFft();
    RealFft(RealFft&&) noexcept;
    RealFft& operator=(RealFft&&) noexcept;
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    std::size_t size() const { return n_; }
    std::size_t bins() const { return n_ / 2 + 1; }

    void forward(const float* in, std::complex<float>* out) const;
    void inverse(const std::complex<float>* in, float* out) const;

private:
    struct Plans;
    std::size_t n_ = 0;
    std::unique_ptr<Plans> plans_;
};

// Complex FFT of any size n >= 1 over kissfft, with the same conventions:
// forward unscaled, inverse scaled by 1/n.
class ComplexFft
{
public:
    explicit ComplexFft(std::size_t n);
    ~ComplexFft();
    ComplexFft(ComplexFft&&) noexcept;
    ComplexFft& operator=(ComplexFft&&) noexcept;
    ComplexFft(const ComplexFft&) = delete;
    ComplexFft& operator=(const ComplexFft&) = delete;

    std::size_t size() const { return n_; }

    void forward(const std::complex<float>* in, std::complex<float>* out) const;
    void inverse(const std::complex<float>* in, std::complex<float>* out) const;

private:
    struct Plans;
    std::size_t n_ = 0;
    std::unique_ptr<Plans> plans_;
};

// Smallest size >= n that kissfft factors well (a product of 2, 3 and 5),
// even.
std::size_t good_fft_size(std::size_t n);

} // namespace zospectral
