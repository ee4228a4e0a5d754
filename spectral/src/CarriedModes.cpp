/*
 * Removes from one band's fit the modes that a short exciter would reproduce by itself, and refits
 * the rest to the same samples. Each round turns the poles into modes, tests them against the
 * decay's spectrum and against each other, then refines from the surviving poles.
 */
#include "CarriedModes.h"

#include "ModeSelection.h"
#include <ZoUnits/Units.h>

#include <cmath>
#include <vector>

namespace zospectral::detail
{
namespace
{
// How far a mode must have fallen before the exciter ends for the exciter
// to carry it, dB.
const double kCarriedDb = 30.0;

} // namespace

DampedFit drop_carried(const std::complex<double>* data, std::size_t k, DampedFit fit,
                       const BandGeometry& geometry, const BandLimits& limits, int iterations)
{
    const SubbandSplitter& split = *geometry.split;
    // The negated comparison also catches a NaN length; the fit then comes back untouched.
    if (!(limits.exciter_s > 0) || !limits.spectrum)
    {
        return fit;
    }
    // A line of bandwidth bw falls about 27.3 * bw dB per second, so a 0.1 s exciter gives a limit
    // near 11 Hz.
    const double carried_bw = kCarriedDb / (zounits::kDbPerSecondPerHz * limits.exciter_s);
    const double resolution_hz = 1.0 / limits.exciter_s;
    // A refit moves the remaining poles and can change the verdicts, hence the repeated rounds.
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
        for (std::size_t i = 0; i < modes.size(); ++i)
        {
            const Mode& m = lines[i];
            bool carried = false;
            // Poles outside the core stay in the fit, so what they model is not pushed onto the
            // core's modes.
            if (modes[i].core_distance <= split.plan().core_hz / 2.0)
            {
                // A peak among the fitted lines alone does not save a broad mode; it must show in
                // the spectrum.
                carried = m.bw_hz >= carried_bw && !on_peak[i];
                for (std::size_t j = 0; j < modes.size() && !carried && !own_peak[i]; ++j)
                {
                    carried = j != i && own_peak[j] &&
                              std::abs(lines[j].freq_hz - m.freq_hz) < resolution_hz &&
                              peak_magnitude(lines[j]) > peak_magnitude(m);
                }
            }
            if (!carried)
            {
                kept.push_back(fit.log_poles[i]);
            }
        }
        if (kept.size() == fit.log_poles.size())
        {
            break;
        }
        fit = refine_damped(data, k, kept, iterations);
    }
    return fit;
}

} // namespace zospectral::detail
