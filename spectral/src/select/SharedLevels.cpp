#include "select/SharedLevels.h"

#include "select/PartialEnvelope.h"
#include "select/PeakModes.h"

#include <algorithm>
#include <cmath>

namespace zospectral::detail
{
namespace
{
// A satellite lies this far under its group's strongest mode: the shared
// level would ring it at least that much too loud.
const double kSatelliteDb = 10.0;

// Whether modes[i] is the kept mode nearest one of the recording's strong
// peaks, within the distance at which a mode stands for a peak.
bool stands_for_a_peak(const std::vector<Mode>& modes, const std::vector<bool>& kept, std::size_t i,
                       const SharedLevelLimits& limits)
{
    const LongSpectrum& heard = *limits.heard;
    for (std::size_t p = 0; p < std::min(kHeardPeaks, heard.peaks.size()); ++p)
        if (mode_for_peak(modes, kept, heard.peaks[p].freq_hz, limits.sample_rate,
                          limits.recording_length) == i)
            return true;
    return false;
}
} // namespace

std::vector<Mode> share_levels(const SubbandSplitter& split, std::vector<Mode> modes,
                               const SharedLevelLimits& limits, SharedLevelCounts& counts)
{
    if (!(limits.exciter_s > 0) || !limits.decay || !limits.heard || modes.size() < 2)
        return modes;
    std::sort(modes.begin(), modes.end(),
              [](const Mode& a, const Mode& b) { return a.freq_hz < b.freq_hz; });
    std::vector<bool> kept(modes.size(), true);
    const double satellite = std::pow(10.0, -kSatelliteDb / 20.0);
    for (const ModeGroup& group : group_modes(modes, 1.0 / limits.exciter_s))
    {
        if (group.first == group.last)
            continue;
        double strongest = 0;
        for (std::size_t i = group.first; i <= group.last; ++i)
            strongest = std::max(strongest, modes[i].amplitude);
        for (std::size_t i = group.first; i <= group.last; ++i)
        {
            const Mode& m = modes[i];
            if (m.amplitude < satellite * strongest &&
                !limits.decay->has_peak(m.freq_hz, m.bw_hz) &&
                !stands_for_a_peak(modes, kept, i, limits))
            {
                kept[i] = false;
                ++counts.satellites;
            }
        }
        std::vector<Mode> left;
        std::vector<std::size_t> at;
        double widest = 0;
        for (std::size_t i = group.first; i <= group.last; ++i)
            if (kept[i])
            {
                left.push_back(modes[i]);
                at.push_back(i);
                widest = std::max(widest, modes[i].bw_hz);
            }
        if (left.size() < 2 || !(left.back().freq_hz - left.front().freq_hz < widest))
            continue;
        const BandReading reading = read_band(split, left.data(), left.size(), group.lo_hz,
                                              group.hi_hz, limits.noise_per_sample);
        if (!reading.recording.valid || !(reading.recording.slope < 0))
            continue;
        // Poles that follow the recording's envelope better, as the effect
        // plays them, than one exponential does are genuine overlapping modes.
        if (!(reading.model_misfit > reading.line_misfit))
            continue;
        const Mode one = one_mode(left.data(), left.size(), reading);
        if (!(one.bw_hz <= limits.max_bw))
            continue;
        for (std::size_t i : at)
            kept[i] = false;
        kept[at.front()] = true;
        modes[at.front()] = one;
        counts.merged += left.size() - 1;
    }
    std::vector<Mode> out;
    for (std::size_t i = 0; i < modes.size(); ++i)
        if (kept[i])
            out.push_back(modes[i]);
    return out;
}
} // namespace zospectral::detail
