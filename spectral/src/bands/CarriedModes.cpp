#include "bands/CarriedModes.h"

#include "bands/OwnPeak.h"
#include <ZoUnits/Units.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zospectral::detail
{
namespace
{
// How far a mode must have fallen before the exciter ends for the exciter
// to carry it, dB.
const double kCarriedDb = 30.0;
// A mode near a stronger one that the band's fit needs this much (dropping
// it and refitting raises the residual by this many times the noise power
// per sample of the fit) is a resonance of its own: the fit explains the
// band to its noise with it and nowhere near without, as it does for
// modes that overlap. A real recording's satellites, which fit an envelope
// that no sum of modes follows, gain at most 6e4 (the tuning recordings);
// overlapping modes 2e7 and more at 60 dB SNR.
const double kResonanceGain = 1e6;
// Only in a band of many modes: beside a few partials, a weak pole that
// follows one of them is the satellite, however exactly (a tremolo's side
// poles are damped sinusoids too).
const std::size_t kCrowded = 20;
const int kGainIterations = 4;

bool needed(const std::complex<double>* data, std::size_t k, const DampedFit& fit, std::size_t i)
{
    std::vector<std::complex<double>> fewer = fit.log_poles;
    fewer.erase(fewer.begin() + std::ptrdiff_t(i));
    const DampedFit trial = refine_damped(data, k, fewer, kGainIterations);
    const double dof = double(k) - 2.0 * double(fit.log_poles.size());
    const double sigma2 = fit.residual / std::max(1.0, dof);
    return trial.residual - fit.residual > kResonanceGain * sigma2;
}

} // namespace

DampedFit drop_carried(const std::complex<double>* data, std::size_t k, DampedFit fit,
                       const BandGeometry& geometry, const BandLimits& limits, int iterations,
                       std::vector<bool>& out_needed)
{
    const SubbandSplitter& split = *geometry.split;
    out_needed.assign(fit.log_poles.size(), false);
    if (!(limits.exciter_s > 0) || !limits.spectrum)
    {
        return fit;
    }
    const double carried_bw = kCarriedDb / (zounits::kDbPerSecondPerHz * limits.exciter_s);
    const double resolution_hz = 1.0 / limits.exciter_s;
    for (int round = 0; round < 4 && !fit.log_poles.empty(); ++round)
    {
        std::vector<BandMode> modes;
        std::vector<Mode> lines;
        for (std::size_t i = 0; i < fit.log_poles.size(); ++i)
        {
            modes.push_back(geometry.mode(fit.log_poles[i], fit.amplitudes[i]));
            lines.push_back(modes.back().mode);
        }
        // A peak of its own in the decay's spectrum, or in the modes' lines.
        std::vector<bool> on_peak(lines.size()), own_peak(lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
        {
            on_peak[i] = limits.spectrum->has_peak(lines[i].freq_hz, lines[i].bw_hz);
            own_peak[i] = on_peak[i] || lines_peak(lines, i, split.bin_hz());
        }
        std::vector<std::complex<double>> kept;
        std::vector<bool> needs(modes.size(), false);
        const bool crowded = modes.size() >= kCrowded;
        for (std::size_t i = 0; i < modes.size(); ++i)
        {
            const Mode& m = lines[i];
            bool carried = false;
            if (modes[i].core_distance <= split.plan().core_hz / 2.0)
            {
                carried = m.bw_hz >= carried_bw && !on_peak[i];
                bool near = false;
                for (std::size_t j = 0; j < modes.size() && !carried && !near && !own_peak[i]; ++j)
                {
                    near = j != i && own_peak[j] &&
                           std::abs(lines[j].freq_hz - m.freq_hz) < resolution_hz &&
                           peak_magnitude(lines[j]) > peak_magnitude(m);
                }
                needs[i] = near && crowded && needed(data, k, fit, i);
                carried = carried || (near && !needs[i]);
            }
            if (!carried)
            {
                kept.push_back(fit.log_poles[i]);
            }
        }
        if (kept.size() == fit.log_poles.size())
        {
            out_needed = needs;
            break;
        }
        fit = refine_damped(data, k, kept, iterations);
        out_needed.assign(fit.log_poles.size(), false);
    }
    return fit;
}

} // namespace zospectral::detail
