#include "DoubleFft.h"

#include "PlanPool.h"

namespace zospectral::detail
{
namespace
{
using Plan = std::unique_ptr<Eigen::FFT<double>>;

// The exciter's design makes the recording's size several times over.
PlanPool<Plan>& plans()
{
    static auto* pool = new PlanPool<Plan>(std::size_t(64) << 20);
    return *pool;
}
} // namespace

DoubleFft::DoubleFft(std::size_t size) : size_(size), fft_(plans().take(size))
{
    if (!fft_)
    {
        fft_ = std::make_unique<Eigen::FFT<double>>();
        fft_->SetFlag(Eigen::FFT<double>::HalfSpectrum);
    }
}

// Twiddles of both directions at half the size, the real transform's own
// quarter and the scratch of half the size.
DoubleFft::~DoubleFft() { plans().give(size_, std::move(fft_), 28 * size_); }
} // namespace zospectral::detail
