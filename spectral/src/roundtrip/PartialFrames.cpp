/*
 * Correlates a signal's windowed frames with a complex exponential at one frequency, giving one
 * complex value a frame. The plan fixes window and hop for a sample rate; both readers build one
 * kernel from it and reuse it for every frame asked for. The batched reader falls back on the
 * single-frame sum that the plain reader uses throughout, so a change to the arithmetic of one
 * path must be made in the other.
 */
#include "roundtrip/PartialFrames.h"

#include <ZoUnits/Units.h>

#include <algorithm>
#include <cmath>

namespace zospectral::detail
{
namespace
{
using zounits::kPi;

std::vector<std::complex<double>> frame_kernel(const FramePlan& plan, double freq_hz, double rate)
{
    // The phase counts from the frame's own first sample, so one kernel serves all frames, and a
    // steady partial's value turns by 2 pi freq_hz hop / rate from one frame to the next.
    std::vector<std::complex<double>> kernel(plan.size);
    for (std::size_t k = 0; k < plan.size; ++k)
        kernel[k] = plan.window[k] * std::polar(1.0, -2.0 * kPi * freq_hz * double(k) / rate);
    return kernel;
}

// Frame m, its samples outside the signal left out.
std::complex<double> one_frame(const FramePlan& plan,
                               const std::vector<std::complex<double>>& kernel, const float* x,
                               std::size_t n, std::size_t offset, std::size_t m)
{
    const std::size_t at = m * plan.hop;
    // Compared before subtracting, as the sizes are unsigned. With offset 1000 and a frame at 552,
    // first is 448, which reads x[0]; a frame wholly outside the signal gets an empty range and
    // sums to 0.
    const std::size_t first = std::min(plan.size, offset > at ? offset - at : 0);
    const std::size_t stop = std::min(plan.size, n + offset > at ? n + offset - at : 0);
    std::complex<double> sum = 0;
    for (std::size_t k = first; k < stop; ++k)
        sum += kernel[k] * double(x[at + k - offset]);
    return sum;
}
} // namespace

FramePlan frame_plan(double rate)
{
    FramePlan plan;
    plan.size = std::size_t(std::lround(kFrameSeconds * rate));
    plan.hop = std::max<std::size_t>(1, plan.size / 4);
    plan.window.resize(plan.size);
    // Dividing by size - 1 puts a zero at both ends of the window; the floor of 1 avoids 0 / 0 for
    // a single sample.
    const double span = double(std::max<std::size_t>(1, plan.size - 1));
    for (std::size_t k = 0; k < plan.size; ++k)
        plan.window[k] = 0.5 - 0.5 * std::cos(2.0 * kPi * double(k) / span);
    return plan;
}

std::size_t frame_count(const FramePlan& plan, std::size_t n)
{
    // Without the test, n - plan.size would wrap round for a short signal.
    return n < plan.size ? 0 : (n - plan.size) / plan.hop + 1;
}

Frames frames_of(const FramePlan& plan, const float* x, std::size_t n, std::size_t offset,
                 double freq_hz, double rate, std::size_t from, std::size_t to)
{
    const std::vector<std::complex<double>> kernel = frame_kernel(plan, freq_hz, rate);
    Frames out(to - from);
    // Whether frame m lies wholly inside the signal.
    const auto inside = [&](std::size_t m)
    { return m * plan.hop >= offset && m * plan.hop + plan.size <= n + offset; };
    // Needs from <= to. Frame starts rise with m, so the first and fourth lying inside vouch for
    // the two between.
    for (std::size_t m = from; m < to;)
    {
        // Four whole frames at once: their sums are independent chains,
        // which the processor overlaps.
        if (m + 4 <= to && inside(m) && inside(m + 3))
        {
            const float* a = x + (m * plan.hop - offset);
            const std::size_t hop = plan.hop;
            double re[4] = {0, 0, 0, 0}, im[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < plan.size; ++k)
            {
                const double kr = kernel[k].real(), ki = kernel[k].imag();
                for (std::size_t j = 0; j < 4; ++j)
                {
                    const double v = double(a[j * hop + k]);
                    re[j] += kr * v;
                    im[j] += ki * v;
                }
            }
            for (std::size_t j = 0; j < 4; ++j)
                out[m + j - from] = {re[j], im[j]};
            m += 4;
            continue;
        }
        // Frames over the signal's edges, and up to three left at the end.
        out[m - from] = one_frame(plan, kernel, x, n, offset, m);
        ++m;
    }
    return out;
}

Frames frames_of_plain(const FramePlan& plan, const float* x, std::size_t n, std::size_t offset,
                       double freq_hz, double rate, std::size_t from, std::size_t to)
{
    const std::vector<std::complex<double>> kernel = frame_kernel(plan, freq_hz, rate);
    Frames out(to - from);
    for (std::size_t m = from; m < to; ++m)
        out[m - from] = one_frame(plan, kernel, x, n, offset, m);
    return out;
}
} // namespace zospectral::detail
