// A mode for every strong spectral peak of the recording that the fit left
// without one. The sub-band fits drop what dies inside the exciter or
// hides under a stronger partial's envelope; some of those are peaks a
// listener hears in the recording's spectrum (a bar's upper partials, a
// bell's hum under its strike), and the round trip misses them. Each such
// peak gets the mode a spectrum analyser would give it: its interpolated
// frequency, and the decay of its own short-time bin.
#pragma once

#include "ZoSpectral/Modal.h"
#include "select/SpectralPeaks.h"

#include <cstddef>
#include <vector>

namespace zospectral::detail
{

struct PeakModeLimits
{
    double sample_rate = 48000;
    double fmin_hz = 0, fmax_hz = 0;
    std::size_t fit_start = 0;              // where the modes' amplitudes refer to
    std::size_t max_modes = 0;              // 0: no limit
    double range_db = 60;                   // peaks this far under the strongest bin, at most
    double exciter_s = 0.05;                // 0: no exciter's resolution to heed
    const LongSpectrum* spectrum = nullptr; // x's, when the caller has it
};

// The strongest peaks looked at: what a listener picks out of a spectrum.
inline constexpr std::size_t kHeardPeaks = 20;

// How near a mode must lie to a peak of the spectrum of a whole signal of
// `length` samples to stand for it: three bins, or 0.4 % where that is
// wider.
double peak_cover_hz(double freq_hz, double sample_rate, std::size_t length);

// The mode that stands for a peak at freq_hz: of the modes with kept[i]
// (every one when kept is empty), the first nearest it, when that lies
// within peak_cover_hz; else modes.size().
std::size_t mode_for_peak(const std::vector<Mode>& modes, const std::vector<bool>& kept,
                          double freq_hz, double sample_rate, std::size_t length);

// Modes (importance order) with one added at each of the strongest peaks of
// x's spectrum that has no mode within its resolution (three bins of that
// spectrum, or 0.4 %). All of x: a soft attack's first milliseconds shape
// the spectrum a listener hears. A peak whose bin does not ring down (noise)
// gets none, nor one nearer a stronger added mode than either's bandwidth
// (ripple on one broad peak), nor one within 1.5 / exciter_s of a mode that
// the exciter's drive there would make it overshoot: one standing 6 dB over
// it, or a broader one that, at its bandwidth, would peak 12 dB over it.
// Levels re the strongest fitted mode.
std::vector<Mode> add_peak_modes(const float* x, std::size_t n, std::vector<Mode> modes,
                                 const PeakModeLimits& limits, std::size_t& out_added);

} // namespace zospectral::detail
