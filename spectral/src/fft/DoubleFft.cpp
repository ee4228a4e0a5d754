#include "fft/DoubleFft.h"

#include "fft/PlanPool.h"
#include "kernels/DoubleFftKernel.h"

#include <optional>

namespace zospectral::detail
{
// Sizes that are multiples of 4 go through the kernel; the others (twice
// an odd number) through the library, whose real transform takes a complex
// one of the whole size there.
struct DoubleFft::Plan
{
    explicit Plan(std::size_t size)
    {
        if (size % 4 == 0)
            kernel.emplace(size);
        else
            library.SetFlag(Eigen::FFT<double>::HalfSpectrum);
    }
    std::optional<RealFftKernel> kernel;
    Eigen::FFT<double> library;
    std::vector<std::complex<double>> scratch;
};

namespace
{
using Owned = std::unique_ptr<DoubleFft::Plan>;

// The exciter's design makes the recording's size several times over.
PlanPool<Owned>& plans()
{
    static auto* pool = new PlanPool<Owned>(std::size_t(64) << 20);
    return *pool;
}
} // namespace

DoubleFft::DoubleFft(std::size_t size) : size_(size), plan_(plans().take(size))
{
    if (!plan_)
        plan_ = std::make_unique<Plan>(size);
}

// Twiddles of both directions at half the size, the real transform's own
// quarter and the scratch of half the size.
DoubleFft::~DoubleFft() { plans().give(size_, std::move(plan_), 28 * size_); }

DoubleSpectrum DoubleFft::forward(std::vector<double> x) const
{
    x.resize(size_, 0.0);
    DoubleSpectrum out(size_ / 2 + 1);
    if (plan_->kernel)
        plan_->kernel->forward(x.data(), out.data());
    else
        plan_->library.fwd(out.data(), x.data(), static_cast<Eigen::Index>(size_));
    return out;
}

std::vector<double> DoubleFft::inverse(const DoubleSpectrum& x, std::size_t keep) const
{
    std::vector<double> out(size_);
    if (plan_->kernel)
    {
        plan_->kernel->inverse(x.data(), out.data(), plan_->scratch);
        out.resize(keep);
        // The library's scaling, of the samples kept.
        const double scale = 1. / static_cast<double>(size_);
        for (double& v : out)
            v *= scale;
        return out;
    }
    plan_->library.inv(out.data(), x.data(), static_cast<Eigen::Index>(size_));
    out.resize(keep);
    return out;
}
} // namespace zospectral::detail
