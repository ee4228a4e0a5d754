/*
 * Builds the force signal of a strike as float samples. The contact pulse and the noise burst both
 * start at sample 0 and are summed in double precision, then one gain brings the largest magnitude
 * to the velocity. The random state is local to a call, so equal parameters repeat the same burst.
 */
#include "ZoObjects/Strike.h"

#include <ZoUnits/Units.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zoobjects
{
namespace
{
using zounits::kPi;

bool valid_length(double ms) { return std::isfinite(ms) && ms >= 0 && ms <= kMaxStrikeMs; }

// Rounds up: 0.1 ms at 48000 Hz is 4.8 samples, which becomes 5.
std::size_t samples_of(double ms, double rate)
{
    return std::size_t(std::ceil(ms * rate / 1000.0));
}

// One sample of a pulse of n samples, at the middle of sample i: phase in (0, 1).
double pulse(Contact contact, std::size_t i, std::size_t n)
{
    // The half-sample offset keeps the phase off 0 and 1, so the sine stays positive for the power
    // of 1.5, and a one-sample pulse sits at its peak.
    const double phase = (double(i) + 0.5) / double(n);
    if (contact == Contact::hertz)
    {
        return std::pow(std::sin(kPi * phase), 1.5);
    }
    return 0.5 - 0.5 * std::cos(2.0 * kPi * phase);
}

// splitmix64: a fixed generator, so that a seed gives the same burst on
// every platform and library.
uint64_t next_random(uint64_t& state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The top 53 bits fit a double exactly; scaling gives [0, 2), and the shift gives [-1, 1).
double uniform(uint64_t& state) { return double(next_random(state) >> 11) * 0x1.0p-52 - 1.0; }

} // namespace

// Names must match exactly, in lower case; out_ms is left untouched when the result is false.
bool mallet_contact_ms(const std::string& name, double& out_ms)
{
    if (name == "soft")
    {
        out_ms = 5.0;
    }
    else if (name == "medium")
    {
        out_ms = 1.0;
    }
    else if (name == "hard")
    {
        out_ms = 0.1;
    }
    else
    {
        return false;
    }
    return true;
}

std::vector<float> strike_signal(const StrikeParams& params)
{
    if (!(std::isfinite(params.sample_rate) && params.sample_rate > 0))
    {
        throw std::invalid_argument("the sample rate must be positive");
    }
    if (!valid_length(params.contact_ms) || !valid_length(params.noise_ms))
    {
        throw std::invalid_argument("a strike lasts 0 to 50 ms");
    }
    // Written as a negated test so that NaN is refused too.
    if (!(params.velocity > 0 && params.velocity <= 1))
    {
        throw std::invalid_argument("the velocity must lie above 0 and at most 1");
    }
    const std::size_t contact_n = samples_of(params.contact_ms, params.sample_rate);
    const std::size_t noise_n = samples_of(params.noise_ms, params.sample_rate);
    std::vector<double> x(std::max(contact_n, noise_n), 0.0);
    if (x.empty())
    {
        throw std::invalid_argument("a strike needs a contact or a noise burst");
    }
    for (std::size_t i = 0; i < contact_n; ++i)
    {
        x[i] = pulse(params.contact, i, contact_n);
    }
    uint64_t state = params.seed;
    for (std::size_t i = 0; i < noise_n; ++i)
    {
        // The cosine pulse serves as the Hann envelope here, whatever contact shape was chosen.
        x[i] += uniform(state) * pulse(Contact::cosine, i, noise_n);
    }
    // The sum can exceed 1 or partly cancel, so the peak is measured, not assumed.
    double peak = 0;
    for (double v : x)
    {
        peak = std::max(peak, std::fabs(v));
    }
    std::vector<float> out(x.size(), 0.0f);
    if (peak > 0)
    {
        // Rounded down to a float, so the peak never lands above velocity.
        const double gain = params.velocity / peak;
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            float v = float(x[i] * gain);
            // The nearest float to 0.1 is about 0.1000000015, above a velocity of 0.1; one step
            // towards zero brings it below.
            if (std::fabs(double(v)) > params.velocity)
            {
                v = std::nextafter(v, 0.0f);
            }
            out[i] = v;
        }
    }
    return out;
}

} // namespace zoobjects
