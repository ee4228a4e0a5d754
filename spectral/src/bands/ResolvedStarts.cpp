#include "bands/ResolvedStarts.h"

#include "linalg/Esprit.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zospectral::detail
{
namespace
{
// The rows of the covariances tried after the first start's 200: each
// window spans more of the decay, and the start lands elsewhere. On the
// overlapping synthetic case at 60 dB over eight noise seeds, the first
// start alone leaves 2 to 3 % of the modes found spurious, these 0 to 1 %.
const std::size_t kMoreRows[] = {240, 280};

double residual_per_dof(const DampedFit& f, std::size_t k)
{
    return f.residual / std::max(1.0, double(k) - 2.0 * double(f.log_poles.size()));
}
} // namespace

DampedFit lowest_of_starts(const std::complex<double>* data, std::size_t k, DampedFit fit,
                           const StartLimits& limits)
{
    const std::size_t ek = std::min(k, limits.esprit_samples);
    std::vector<DampedFit> fits;
    fits.push_back(std::move(fit));
    for (const std::size_t rows : kMoreRows)
    {
        // Windows of as many samples as the band has, up to rows + 50.
        const std::size_t samples = std::min(ek, 2 * rows + 50);
        const std::size_t used = std::min(samples / 2, rows);
        if (used <= limits.first_rows)
        {
            continue;
        }
        const EspritResult es =
            esprit(data, samples, used, used / 2, limits.noise_eigen, limits.order_threshold);
        std::vector<std::complex<double>> log_poles;
        for (const std::complex<double>& q : es.poles)
        {
            if (std::abs(q) > 1e-6)
            {
                log_poles.push_back(std::log(q));
            }
        }
        fits.push_back(refine_damped(data, k, log_poles, limits.iterations));
    }
    double noise = residual_per_dof(fits[0], k);
    for (const DampedFit& f : fits)
    {
        noise = std::min(noise, residual_per_dof(f, k));
    }
    const auto cost = [&](const DampedFit& f)
    { return f.residual + limits.pole_cost * noise * double(f.log_poles.size()); };
    std::size_t best = 0;
    for (std::size_t i = 1; i < fits.size(); ++i)
    {
        if (cost(fits[i]) < cost(fits[best]))
        {
            best = i;
        }
    }
    return std::move(fits[best]);
}

} // namespace zospectral::detail
