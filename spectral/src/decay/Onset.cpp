#include "ZoSpectral/Onset.h"

#include "decay/Envelope.h"

#include <algorithm>
#include <cmath>

namespace zospectral
{
namespace detail
{
Envelope mean_square_envelope(const float* x, std::size_t n, std::size_t frame)
{
    Envelope e;
    e.frame = std::max<std::size_t>(1, frame);
    const std::size_t frames = (n + e.frame - 1) / e.frame;
    e.power.resize(frames);
    for (std::size_t k = 0; k < frames; ++k)
    {
        const std::size_t end = std::min(n, (k + 1) * e.frame);
        double sum = 0;
        for (std::size_t i = k * e.frame; i < end; ++i)
        {
            sum += double(x[i]) * double(x[i]);
        }
        e.power[k] = sum / double(end - k * e.frame);
    }
    return e;
}
} // namespace detail

namespace
{
std::size_t millisecond_frame(double sample_rate)
{
    return std::max<std::size_t>(8, std::size_t(sample_rate * 0.001));
}

// A low percentile of the frames before `end`: the pre-roll's noise power.
double pre_roll_power(const std::vector<double>& power, std::size_t end)
{
    if (end == 0)
    {
        return 0;
    }
    std::vector<double> before(power.begin(), power.begin() + std::ptrdiff_t(end));
    const std::size_t k = before.size() / 5;
    std::nth_element(before.begin(), before.begin() + std::ptrdiff_t(k), before.end());
    return before[k];
}
} // namespace

std::size_t find_onset(const float* x, std::size_t n, double sample_rate)
{
    if (n == 0)
    {
        return 0;
    }
    const detail::Envelope e = detail::mean_square_envelope(x, n, millisecond_frame(sample_rate));
    const auto peak_it = std::max_element(e.power.begin(), e.power.end());
    const double peak = *peak_it;
    if (!(peak > 0))
    {
        return n;
    }
    const std::size_t peak_frame = std::size_t(peak_it - e.power.begin());
    const double noise = pre_roll_power(e.power, peak_frame);
    // 12 dB over the pre-roll, at least 50 dB under the peak, and never
    // above the middle (in dB) of the two for a noisy pre-roll.
    double threshold = std::max(noise * 15.85, peak * 1e-5);
    if (noise > 0)
    {
        threshold = std::min(threshold, std::sqrt(noise * peak));
    }
    std::size_t frame = 0;
    while (frame < peak_frame && e.power[frame] < threshold)
    {
        ++frame;
    }
    // The first sample of the frame before that crosses the level.
    const std::size_t from = (frame == 0 ? 0 : frame - 1) * e.frame;
    const std::size_t to = std::min(n, (frame + 1) * e.frame);
    for (std::size_t i = from; i < to; ++i)
    {
        if (double(x[i]) * double(x[i]) >= threshold)
        {
            return i;
        }
    }
    return frame * e.frame;
}

std::size_t find_decay_start(const float* x, std::size_t n, double sample_rate, std::size_t onset)
{
    if (onset >= n)
    {
        return n;
    }
    const std::size_t frame = millisecond_frame(sample_rate);
    // The loudest millisecond within 100 ms of the onset ends the attack.
    const std::size_t span = std::min(n - onset, std::size_t(sample_rate * 0.1) + frame);
    const detail::Envelope e = detail::mean_square_envelope(x + onset, span, frame);
    // Three-frame means, so that a low partial's own ripple does not
    // matter; the rise ends at the first that comes within 1 dB of the
    // loudest.
    std::vector<double> smooth(e.power.size());
    for (std::size_t k = 0; k < e.power.size(); ++k)
    {
        const std::size_t lo = k == 0 ? 0 : k - 1, hi = std::min(e.power.size(), k + 2);
        double s = 0;
        for (std::size_t j = lo; j < hi; ++j)
        {
            s += e.power[j];
        }
        smooth[k] = s / double(hi - lo);
    }
    const double loudest = *std::max_element(smooth.begin(), smooth.end());
    std::size_t peak = 0;
    while (smooth[peak] < 0.79 * loudest)
    {
        ++peak;
    }
    return std::min(n, onset + (peak + 1) * frame);
}

std::size_t find_next_attack(const float* x, std::size_t n, double sample_rate,
                             std::size_t decay_start)
{
    if (decay_start >= n)
    {
        return n;
    }
    const std::size_t frame = std::max<std::size_t>(8, std::size_t(sample_rate * 0.01));
    const std::size_t history = 5; // frames: 50 ms
    const double rise = 3.98;      // 6 dB of power
    const detail::Envelope e =
        detail::mean_square_envelope(x + decay_start, n - decay_start, frame);
    const double loudest = e.power.empty() ? 0 : *std::max_element(e.power.begin(), e.power.end());
    // The last frame may be short; it still counts.
    for (std::size_t k = history; k < e.power.size(); ++k)
    {
        const double before = *std::max_element(e.power.begin() + std::ptrdiff_t(k - history),
                                                e.power.begin() + std::ptrdiff_t(k));
        if (e.power[k] > rise * before && e.power[k] >= 1e-5 * loudest)
        {
            // The first sample of the frame that rises over the frames before.
            const std::size_t from = decay_start + k * frame;
            const std::size_t to = std::min(n, from + frame);
            for (std::size_t i = from; i < to; ++i)
            {
                if (double(x[i]) * double(x[i]) > rise * before)
                {
                    return i;
                }
            }
            return from;
        }
    }
    return n;
}

} // namespace zospectral
