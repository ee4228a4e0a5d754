#include <ZoSpectral/Fft.h>
#include <ZoSpectral/Glide.h>
#include <ZoSpectral/Window.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace zospectral
{
namespace
{
const double kFrameSeconds = 0.04; // resolves partials 50 Hz apart
const std::size_t kPadding = 8;    // bins an eighth of the frame's resolution apart
const double kSearch = 0.15;       // of the asked frequency, in the first frame
const double kStep = 0.02;         // of the last frequency, from frame to frame
// The partial followed must be the largest this near it: among a cymbal's
// dense partials a search that steps from one to the next would glide.
const double kAlone = 0.05;
const double kRangeDb = 30;
const double kLongest = 1.0; // seconds followed

struct Peak
{
    double hz = 0, power = 0;
};

// The largest bin between the two frequencies, interpolated by a parabola
// through the log powers around it.
Peak largest(const std::vector<double>& power, double bin_hz, double lo_hz, double hi_hz)
{
    const std::size_t lo = std::max<std::size_t>(1, std::size_t(std::ceil(lo_hz / bin_hz)));
    const std::size_t hi = std::min(power.size() - 2, std::size_t(std::floor(hi_hz / bin_hz)));
    if (hi < lo)
        return {};
    std::size_t k = lo;
    for (std::size_t i = lo; i <= hi; ++i)
        if (power[i] > power[k])
            k = i;
    if (!(power[k] > 0))
        return {};
    const double a = std::log(power[k - 1] + 1e-300), b = std::log(power[k]),
                 c = std::log(power[k + 1] + 1e-300);
    const double denominator = a - 2.0 * b + c;
    const double shift = denominator < 0 ? std::clamp(0.5 * (a - c) / denominator, -0.5, 0.5) : 0.0;
    return {(double(k) + shift) * bin_hz, power[k]};
}
} // namespace

PartialCourse follow_partial(const float* x, std::size_t n, double sample_rate, std::size_t from,
                             double freq_hz)
{
    PartialCourse course;
    std::size_t frame = std::size_t(kFrameSeconds * sample_rate) & ~std::size_t(1);
    if (frame < 16 || from >= n || n - from < frame || !(freq_hz > 0))
        return course;
    const RealFft fft(2 * good_fft_size(frame * kPadding / 2));
    const std::vector<float> window = hann_window(frame);
    const double bin_hz = sample_rate / double(fft.size());
    const std::size_t hop = frame / 4;
    std::vector<float> buffer(fft.size(), 0.0f);
    std::vector<std::complex<float>> bins(fft.bins());
    std::vector<double> power(fft.bins());
    const std::size_t last = std::min(n - frame, from + std::size_t(kLongest * sample_rate));
    double first_power = 0, hz = freq_hz;
    for (std::size_t at = from; at <= last; at += hop)
    {
        for (std::size_t i = 0; i < frame; ++i)
            buffer[i] = x[at + i] * window[i];
        fft.forward(buffer.data(), bins.data());
        for (std::size_t k = 0; k < bins.size(); ++k)
            power[k] = std::norm(bins[k]);
        const double width = at == from ? kSearch : kStep;
        const Peak peak = largest(power, bin_hz, hz * (1 - width), hz * (1 + width));
        if (at == from)
        {
            if (!(peak.power > 0))
                return course;
            first_power = peak.power;
            course.from_hz = peak.hz;
        }
        else if (!(peak.power >= first_power * std::pow(10.0, -kRangeDb / 10.0)) ||
                 largest(power, bin_hz, peak.hz * (1 - kAlone), peak.hz * (1 + kAlone)).power >
                     peak.power)
            break;
        hz = peak.hz;
        course.to_hz = peak.hz;
        course.seconds = double(at - from) / sample_rate;
    }
    return course;
}
} // namespace zospectral
