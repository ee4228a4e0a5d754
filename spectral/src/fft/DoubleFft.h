// A real FFT of one size in double precision (Eigen's), half spectrum: the
// exciter's design needs double, where the float FFT's rounding would come
// back amplified at the response's zeros.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

namespace zospectral::detail
{
using DoubleSpectrum = std::vector<std::complex<double>>;

class DoubleFft
{
public:
    explicit DoubleFft(std::size_t size);
    ~DoubleFft();
    DoubleFft(const DoubleFft&) = delete;
    DoubleFft& operator=(const DoubleFft&) = delete;

    std::size_t size() const { return size_; }

    // x, at most size() samples, zero-padded to size().
    DoubleSpectrum forward(std::vector<double> x) const;

    // The first `keep` samples of the inverse transform.
    std::vector<double> inverse(const DoubleSpectrum& x, std::size_t keep) const;

    struct Plan;

private:
    std::size_t size_;
    // Made on first use, or come from a transform of the same size made
    // before.
    std::unique_ptr<Plan> plan_;
};
} // namespace zospectral::detail
