#include "ZoSpectral/Fft.h"

#include "fft/PlanPool.h"

#include <kissfft/kiss_fft.h>
#include <kissfft/kiss_fftr.h>

#include <stdexcept>
#include <type_traits>

namespace zospectral
{
namespace
{
// kissfft's plans of either kind are one allocation, freed alike.
struct PlanFree
{
    void operator()(void* plan) const { kiss_fft_free(plan); }
};
using ComplexPlan = std::unique_ptr<std::remove_pointer_t<kiss_fft_cfg>, PlanFree>;
using RealPlan = std::unique_ptr<std::remove_pointer_t<kiss_fftr_cfg>, PlanFree>;

// Complex transforms are made at a band's few sizes over and over (each
// partial's envelope).
detail::PlanPool<ComplexPlan>& complex_plans()
{
    static auto* pool = new detail::PlanPool<ComplexPlan>(std::size_t(16) << 20);
    return *pool;
}

// Real transforms come at a recording's few sizes, each a few times over
// (the decay bands, their match and the level target all transform the
// round trip's length). The budget holds one such plan at the longest
// lengths analysed, not the padded long spectrum's, which is made once.
detail::PlanPool<RealPlan>& real_plans()
{
    static auto* pool = new detail::PlanPool<RealPlan>(std::size_t(6) << 20);
    return *pool;
}

// Pool keys: the size and the direction.
std::size_t plan_key(std::size_t n, bool inverse) { return 2 * n + (inverse ? 1 : 0); }

// About what kissfft allocates: the twiddles; for a real plan also the
// half-size transform's scratch and the recombination's twiddles.
std::size_t complex_plan_bytes(std::size_t n) { return 8 * n; }
std::size_t real_plan_bytes(std::size_t n) { return 10 * n; }

// An idle plan from pool, else one made by alloc (kiss_fft_alloc or
// kiss_fftr_alloc).
template <class Plan, class Alloc>
Plan lend(detail::PlanPool<Plan>& pool, std::size_t n, bool inverse, Alloc alloc)
{
    Plan plan = pool.take(plan_key(n, inverse));
    if (!plan)
        plan.reset(alloc(static_cast<int>(n), inverse ? 1 : 0, nullptr, nullptr));
    if (!plan)
        throw std::bad_alloc();
    return plan;
}

ComplexPlan complex_plan(std::size_t n, bool inverse)
{
    return lend(complex_plans(), n, inverse, kiss_fft_alloc);
}

RealPlan real_plan(std::size_t n, bool inverse)
{
    return lend(real_plans(), n, inverse, kiss_fftr_alloc);
}
} // namespace

struct RealFft::Plans
{
    std::size_t n = 0;
    RealPlan fwd, inv;
    ~Plans()
    {
        real_plans().give(plan_key(n, false), std::move(fwd), real_plan_bytes(n));
        real_plans().give(plan_key(n, true), std::move(inv), real_plan_bytes(n));
    }
};

// kissfft's complex type is two floats, laid out like std::complex<float>.
static_assert(sizeof(kiss_fft_cpx) == sizeof(std::complex<float>));

RealFft::RealFft(std::size_t n) : n_(n), plans_(std::make_unique<Plans>())
{
    if (n < 2 || n % 2 != 0)
    {
        throw std::invalid_argument("RealFft: the size must be even and at least 2");
    }
    // The inverse plan is made on first use: its twiddles cost as much as
    // the transform itself at the sizes of a whole recording, and most
    // users only go forward.
    plans_->n = n;
    plans_->fwd = real_plan(n, false);
}

RealFft::~RealFft() = default;
RealFft::RealFft(RealFft&&) noexcept = default;
RealFft& RealFft::operator=(RealFft&&) noexcept = default;

void RealFft::forward(const float* in, std::complex<float>* out) const
{
    kiss_fftr(plans_->fwd.get(), in, reinterpret_cast<kiss_fft_cpx*>(out));
}

void RealFft::inverse(const std::complex<float>* in, float* out) const
{
    if (!plans_->inv)
        plans_->inv = real_plan(n_, true);
    kiss_fftri(plans_->inv.get(), reinterpret_cast<const kiss_fft_cpx*>(in), out);
    const float scale = 1.0f / static_cast<float>(n_);
    for (std::size_t i = 0; i < n_; ++i)
    {
        out[i] *= scale;
    }
}

struct ComplexFft::Plans
{
    std::size_t n = 0;
    ComplexPlan fwd, inv;
    ~Plans()
    {
        complex_plans().give(plan_key(n, false), std::move(fwd), complex_plan_bytes(n));
        complex_plans().give(plan_key(n, true), std::move(inv), complex_plan_bytes(n));
    }
};

ComplexFft::ComplexFft(std::size_t n) : n_(n), plans_(std::make_unique<Plans>())
{
    if (n < 1)
    {
        throw std::invalid_argument("ComplexFft: the size must be at least 1");
    }
    plans_->n = n;
    plans_->fwd = complex_plan(n, false);
    plans_->inv = complex_plan(n, true);
}

ComplexFft::~ComplexFft() = default;
ComplexFft::ComplexFft(ComplexFft&&) noexcept = default;
ComplexFft& ComplexFft::operator=(ComplexFft&&) noexcept = default;

void ComplexFft::forward(const std::complex<float>* in, std::complex<float>* out) const
{
    kiss_fft(plans_->fwd.get(), reinterpret_cast<const kiss_fft_cpx*>(in),
             reinterpret_cast<kiss_fft_cpx*>(out));
}

void ComplexFft::inverse(const std::complex<float>* in, std::complex<float>* out) const
{
    kiss_fft(plans_->inv.get(), reinterpret_cast<const kiss_fft_cpx*>(in),
             reinterpret_cast<kiss_fft_cpx*>(out));
    const float scale = 1.0f / static_cast<float>(n_);
    for (std::size_t i = 0; i < n_; ++i)
    {
        out[i] *= scale;
    }
}

std::size_t good_fft_size(std::size_t n)
{
    for (std::size_t m = n < 2 ? 2 : n + (n % 2);; m += 2)
    {
        std::size_t r = m;
        for (std::size_t p : {2u, 3u, 5u})
        {
            while (r % p == 0)
            {
                r /= p;
            }
        }
        if (r == 1)
        {
            return m;
        }
    }
}

} // namespace zospectral
