#include "select/ModeSelection.h"

#include "select/PartialEnvelope.h"
#include "select/SharedLevels.h"
#include <ZoUnits/Units.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace zospectral::detail
{
namespace
{
// The skirt tested: from the peak out to where the line has fallen 20 dB,
// in steps of a quarter bandwidth; beyond that a line carries too little
// to be heard beside anything near it.
const int kSteps = 20;
const double kStep = 0.25;

// Two neighbouring bands may both report a mode right at their shared
// edge; the band that has it nearer its centre keeps it.
std::vector<BandMode> merge_duplicates(std::vector<BandMode> modes)
{
    std::sort(modes.begin(), modes.end(),
              [](const BandMode& a, const BandMode& b) { return a.mode.freq_hz < b.mode.freq_hz; });
    std::vector<BandMode> out;
    for (const BandMode& m : modes)
    {
        if (!out.empty())
        {
            BandMode& prev = out.back();
            const double gap = m.mode.freq_hz - prev.mode.freq_hz;
            if (m.band != prev.band &&
                gap < 0.1 * std::min(prev.mode.bw_hz, m.mode.bw_hz) + 1e-6 * m.mode.freq_hz)
            {
                if (m.core_distance < prev.core_distance)
                {
                    prev = m;
                }
                continue;
            }
        }
        out.push_back(m);
    }
    return out;
}

// A mode must stand out of its neighbours' skirts at its own frequency:
// its spectral peak a / (pi bw) at least kOverSkirts times the sum of the
// others' magnitudes there. This rejects what a precise fit finds under a
// strong mode that is not a mode: the rounding noise of a renderer, or of a
// recording's chain, rings with the mode and looks like wide weak poles.
const double kOverSkirts = 0.05;

std::vector<BandMode> keep_prominent(const std::vector<BandMode>& modes)
{
    std::vector<BandMode> out;
    for (std::size_t i = 0; i < modes.size(); ++i)
    {
        const Mode& a = modes[i].mode;
        double skirt = 0;
        for (std::size_t j = 0; j < modes.size(); ++j)
        {
            const Mode& b = modes[j].mode;
            if (j != i && modes[j].band == modes[i].band)
                skirt += line_magnitude(b, a.freq_hz);
        }
        if (peak_magnitude(a) >= kOverSkirts * skirt)
        {
            out.push_back(modes[i]);
        }
    }
    return out;
}

// Counts what a pass removed, under its name.
template <typename T>
void count(std::vector<SelectionStep>& steps, const char* pass, std::size_t before,
           const std::vector<T>& after)
{
    steps.push_back({pass, before - after.size()});
}
} // namespace

std::vector<Mode> drop_masked(const std::vector<Mode>& modes, double margin_db,
                              const std::vector<bool>& resolved)
{
    std::vector<std::size_t> order(modes.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b)
                     { return peak_magnitude(modes[a]) > peak_magnitude(modes[b]); });
    const double margin = zounits::power_from_db(-margin_db);
    std::vector<const Mode*> kept;
    std::vector<bool> keep(modes.size(), false);
    for (std::size_t i : order)
    {
        const Mode& m = modes[i];
        bool audible = !resolved.empty() && resolved[i];
        for (int k = -kSteps; k <= kSteps && !audible; ++k)
        {
            const double f = m.freq_hz + kStep * double(k) * m.bw_hz;
            double masker = 0;
            for (const Mode* s : kept)
            {
                const double l = line_magnitude(*s, f);
                masker += l * l;
            }
            const double own = line_magnitude(m, f);
            audible = own * own >= margin * masker;
        }
        if (audible)
        {
            keep[i] = true;
            kept.push_back(&m);
        }
    }
    std::vector<Mode> out;
    for (std::size_t i = 0; i < modes.size(); ++i)
    {
        if (keep[i])
        {
            out.push_back(modes[i]);
        }
    }
    return out;
}

std::vector<Mode> select_modes(const std::vector<BandOutcome>& bands, const SubbandSplitter& split,
                               const SelectionLimits& limits, std::vector<SelectionStep>& steps)
{
    const ModalSettings& settings = limits.settings;
    // The bands' own tests first, then across bands, in the order they run.
    BandDrops drops;
    std::vector<BandMode> found;
    for (const BandOutcome& band : bands)
    {
        found.insert(found.end(), band.modes.begin(), band.modes.end());
        drops.noise += band.drops.noise;
        drops.split += band.drops.split;
        drops.carried += band.drops.carried;
    }
    steps.push_back({"poles no louder than the noise", drops.noise});
    steps.push_back({"poles of a partial split in two", drops.split});
    steps.push_back({"carried by the exciter", drops.carried});
    std::size_t before = found.size();
    const std::vector<BandMode> prominent = keep_prominent(found);
    count(steps, "under the neighbours' skirts", before, prominent);
    before = prominent.size();
    const std::vector<BandMode> merged = merge_duplicates(prominent);
    count(steps, "found by two bands", before, merged);
    std::vector<Mode> modes;
    std::vector<bool> resolved;
    for (const BandMode& m : merged)
    {
        modes.push_back(m.mode);
        resolved.push_back(m.resolved);
    }
    if (settings.drop_masked)
    {
        before = modes.size();
        modes = drop_masked(modes, settings.mask_margin_db, resolved);
        count(steps, "masked by stronger modes", before, modes);
        if (settings.match_envelopes)
        {
            // The modes of resolved bands are the recording's own poles:
            // there is no envelope of a partial for them to match.
            std::vector<Mode> own;
            std::vector<Mode> others;
            for (const Mode& m : modes)
            {
                const auto at =
                    std::find_if(merged.begin(), merged.end(),
                                 [&](const BandMode& b) { return b.mode.freq_hz == m.freq_hz; });
                (at != merged.end() && at->resolved ? own : others).push_back(m);
            }
            before = others.size();
            modes = match_envelopes(split, std::move(others),
                                    {limits.noise_per_sample, settings.exciter_s, limits.max_bw});
            count(steps, "merged into the partial whose envelope they fit", before, modes);
            SharedLevelCounts shared;
            modes = share_levels(split, std::move(modes),
                                 {limits.noise_per_sample, settings.exciter_s, limits.max_bw,
                                  limits.decay, limits.heard, settings.sample_rate,
                                  limits.recording_length},
                                 shared);
            steps.push_back({"satellites their partial's level would overplay", shared.satellites});
            steps.push_back({"poles of one partial that the effect rings alike", shared.merged});
            modes.insert(modes.end(), own.begin(), own.end());
        }
    }
    return keep_in_range(std::move(modes), settings, steps);
}

std::vector<Mode> keep_in_range(std::vector<Mode> modes, const ModalSettings& settings,
                                std::vector<SelectionStep>& steps)
{
    double strongest = 0;
    for (const Mode& m : modes)
    {
        strongest = std::max(strongest, m.amplitude);
    }
    const double floor = strongest * std::pow(10.0, -settings.range_db / 20.0);
    std::vector<Mode> kept;
    for (const Mode& m : modes)
    {
        if (m.amplitude >= floor && m.amplitude > 0)
        {
            Mode k = m;
            k.level_db = 20.0 * std::log10(m.amplitude / strongest);
            k.importance = m.amplitude * m.amplitude / m.bw_hz;
            kept.push_back(k);
        }
    }
    count(steps, "below the range in level", modes.size(), kept);
    std::sort(kept.begin(), kept.end(),
              [](const Mode& a, const Mode& b) { return a.importance > b.importance; });
    // What rings with range_db less energy than the most important mode is
    // not heard beside it either.
    const std::size_t before = kept.size();
    if (!kept.empty())
    {
        const double cut = kept.front().importance * std::pow(10.0, -settings.range_db / 10.0);
        while (kept.back().importance < cut)
        {
            kept.pop_back();
        }
    }
    count(steps, "below the range in importance", before, kept);
    if (settings.max_modes > 0 && kept.size() > settings.max_modes)
    {
        steps.push_back({"over the most modes asked for", kept.size() - settings.max_modes});
        kept.resize(settings.max_modes);
    }
    return kept;
}

} // namespace zospectral::detail
