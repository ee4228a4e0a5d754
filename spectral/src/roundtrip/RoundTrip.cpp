#include "roundtrip/Beating.h"

#include <ZoSpectral/BandLevels.h>
#include <ZoSpectral/Decay.h>
#include <ZoSpectral/Exciter.h>
#include <ZoSpectral/RoundTrip.h>
#include <ZoUnits/Units.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace zospectral
{
namespace
{
// A drum head's partials fall by 4 to 10 % as they ring; a bell's beating
// moves its peak by a percent or two.
const double kGlideShare = 0.03;
const double kGlideSeconds = 0.05;
const double kPreOnsetSeconds = 0.002; // the exciter starts this much before the attack
const double kTonalOverMedian = 10;    // a bin of a partial, not of noise
const double kTailFadeSeconds = 0.01;
// Partials must hold this share of what rings on after the exciter (bells,
// bars, plucked strings: 0.7 to 1), or the sound is mostly noise (snares:
// 0 to 0.28); the tail of a short strike's few broad partials says too
// little (a clave's 0.24 s hold a quarter) unless it holds next to nothing.
const double kTonalShare = 0.3;
const double kTonalShareShort = 0.1;
const double kTonalTailSeconds = 0.3;
// The beating check, and the design after what it takes out, at most this
// often: a design moves every level a little, and may make another
// partial beat.
const int kBeatRounds = 3;

bool glides(const PartialCourse& course)
{
    return course.from_hz > 0 && course.seconds >= kGlideSeconds &&
           std::fabs(course.to_hz / course.from_hz - 1) > kGlideShare;
}

float peak_of(const std::vector<float>& x)
{
    float peak = 0.0f;
    for (float v : x)
        peak = std::max(peak, std::fabs(v));
    return peak;
}

// What the resynthesis does not give back of the recording, in dB re it.
double residual_db(const std::vector<float>& recorded, const std::vector<float>& resynthesis)
{
    double left = 0, energy = 0;
    for (std::size_t i = 0; i < recorded.size(); ++i)
    {
        const double x = recorded[i], rest = x - resynthesis[i];
        left += rest * rest;
        energy += x * x;
    }
    return energy > 0 ? 10.0 * std::log10(left / energy) : 0.0;
}

// What the resynthesis does not give back of the recording in the band, in
// dB re the recording there: outside it, it was not asked to.
double unexplained_db(const std::vector<float>& recorded, const std::vector<float>& resynthesis,
                      double rate, const Band& range)
{
    const std::size_t n = resynthesis.size();
    std::vector<float> rest(n);
    for (std::size_t i = 0; i < n; ++i)
        rest[i] = recorded[i] - resynthesis[i];
    const double energy = BandFilter(recorded.data(), n, rate).energy(range);
    const double left = BandFilter(rest.data(), n, rate).energy(range);
    return energy > 0 ? 10.0 * std::log10(left / energy) : 0.0;
}
} // namespace

RecordingFit fit_recording(const float* x, std::size_t n, const ModalSettings& settings)
{
    RecordingFit fit;
    fit.modal = estimate_modes(x, n, settings);
    if (fit.modal.modes.empty())
        return fit;
    fit.course = follow_partial(x, n, settings.sample_rate, fit.modal.fit_start,
                                static_cast<float>(fit.modal.modes.front().freq_hz));
    fit.glides = glides(fit.course);
    if (fit.glides && settings.match_envelopes && settings.drop_masked)
    {
        ModalSettings again = settings;
        again.match_envelopes = false;
        fit.modal = estimate_modes(x, n, again);
    }
    return fit;
}

std::size_t round_trip_start(std::size_t onset, std::size_t n, double sample_rate)
{
    const std::size_t from = std::min(onset, n == 0 ? 0 : n - 1);
    return from - std::min(from, static_cast<std::size_t>(kPreOnsetSeconds * sample_rate));
}

namespace
{
Band given_range(const RoundTripSettings& settings)
{
    const double fmax = settings.fmax_hz > 0 ? settings.fmax_hz : settings.sample_rate / 2;
    return {std::sqrt(std::max(settings.fmin_hz, 1.0) * fmax), settings.fmin_hz, fmax};
}

bool narrowed(const RoundTripSettings& settings)
{
    return settings.fmin_hz > 0 || settings.fmax_hz > 0;
}

ExciterSettings exciter_settings(const RoundTripSettings& settings)
{
    ExciterSettings exciter;
    exciter.length = std::max<std::size_t>(
        1, static_cast<std::size_t>(std::lround(settings.exciter_s * settings.sample_rate)));
    return exciter;
}

// Where the design starts and what it is to give back.
RoundTrip prepare(const float* x, std::size_t n, std::size_t onset,
                  const RoundTripSettings& settings)
{
    RoundTrip trip;
    const double rate = settings.sample_rate;
    trip.start = round_trip_start(onset, n, rate);
    trip.recorded.assign(x + trip.start, x + n);
    // A model of part of the spectrum can give back only that part: the
    // exciter is designed for the recording filtered to the range.
    if (narrowed(settings))
        trip.recorded = BandFilter(trip.recorded.data(), trip.recorded.size(), rate)
                            .filtered(given_range(settings));
    if (settings.normalize)
    {
        const float peak = peak_of(trip.recorded);
        trip.gain = peak > 0 ? settings.exciter_peak / peak : 1.0;
        for (float& v : trip.recorded)
            v = static_cast<float>(v * trip.gain);
    }
    return trip;
}

// The levelled exciter for the model as response renders it, designed to
// give back target (the recording, or the recording with its band levels
// moved); first, when given, is its design at level 0.
void design_exciter_of(RoundTrip& trip, const RoundTripSettings& settings,
                       const std::function<std::vector<float>(double)>& response,
                       const std::vector<float>& target, const Exciter* first)
{
    const std::size_t frames = target.size();
    const ExciterSettings exciter = exciter_settings(settings);
    const LevelledExciter design =
        first ? design_levelled_exciter(target.data(), frames, response, *first, 0.0,
                                        settings.exciter_peak)
              : design_levelled_exciter(target.data(), frames, response, 0.0, settings.exciter_peak,
                                        exciter);
    trip.level_db = design.level_db;
    // The exciter starts where its recording does, so that it lines up with
    // the recording through the model.
    trip.exciter.assign(trip.start, 0.0f);
    trip.exciter.insert(trip.exciter.end(), design.exciter.samples.begin(),
                        design.exciter.samples.end());
    trip.resynthesis = design.exciter.played;
    if (trip.resynthesis.size() != frames)
        trip.residual_db = design.exciter.residual_db;
    else if (narrowed(settings))
        trip.residual_db = unexplained_db(trip.recorded, trip.resynthesis, settings.sample_rate,
                                          given_range(settings));
    else if (&target != &trip.recorded)
        trip.residual_db = residual_db(trip.recorded, trip.resynthesis);
    else
        trip.residual_db = design.exciter.residual_db;
}
// Adds a later pass's corrections: a band matched again keeps one entry,
// its factors multiplied.
void merge_rings(std::vector<RingCorrection>& io_rings, const std::vector<RingCorrection>& more)
{
    for (const RingCorrection& c : more)
    {
        const auto same =
            std::find_if(io_rings.begin(), io_rings.end(),
                         [&c](const RingCorrection& r) { return r.centre_hz == c.centre_hz; });
        if (same == io_rings.end())
            io_rings.push_back(c);
        else
        {
            same->factor *= c.factor;
            same->modes = std::max(same->modes, c.modes);
        }
    }
}

// The bands' decays matched pass after pass, each on the round trip of the
// modes as the pass before left them, the first on first's. h0 and latest
// are the response and the design at level 0 of the modes a later pass
// measured; io_current says whether h0 and latest (or first, when no later
// pass ran) are of the modes as they end up.
std::vector<RingCorrection> matched_rings(const RoundTrip& trip, const RoundTripSettings& settings,
                                          std::vector<Mode>& modes,
                                          const std::function<std::vector<float>(double)>& render,
                                          const Exciter& first, std::vector<float>& h0,
                                          std::unique_ptr<Exciter>& latest, bool& io_current)
{
    RingSettings rings = settings.rings;
    rings.exciter_s = settings.exciter_s;
    const std::size_t n = trip.recorded.size();
    const std::vector<BandRing> heard =
        band_rings(trip.recorded.data(), n, settings.sample_rate, rings);
    std::vector<RingCorrection> last =
        match_band_rings(heard, first.played.data(), n, settings.sample_rate, modes, rings);
    std::vector<RingCorrection> out = last;
    io_current = last.empty();
    // Another pass only where a band was further off than one match moves.
    const auto beyond = [&rings](const RingCorrection& c)
    { return std::fabs(std::log(c.factor)) >= std::log(rings.max_factor) * (1 - 1e-12); };
    for (int pass = 1; pass < rings.passes && std::any_of(last.begin(), last.end(), beyond); ++pass)
    {
        h0 = render(0.0);
        if (h0.empty())
            break;
        latest = std::make_unique<Exciter>(design_exciter(trip.recorded.data(), n, h0.data(),
                                                          h0.size(), exciter_settings(settings)));
        if (latest->played.size() != n)
            break;
        last = match_band_rings(heard, latest->played.data(), n, settings.sample_rate, modes, rings,
                                &last);
        merge_rings(out, last);
        io_current = last.empty();
    }
    return out;
}
} // namespace

RoundTrip design_round_trip(const float* x, std::size_t n, std::size_t onset,
                            const RoundTripSettings& settings,
                            const std::function<std::vector<float>(double)>& response)
{
    if (n == 0)
        return {};
    RoundTrip trip = prepare(x, n, onset, settings);
    design_exciter_of(trip, settings, response, trip.recorded, nullptr);
    trip.fit_residual_db = trip.residual_db;
    trip.tonal = tonal_share(trip.recorded, settings.sample_rate, settings.exciter_s);
    return trip;
}

namespace
{
// The design, with the target it gave back (empty: the recording itself).
RoundTrip
design_once(const float* x, std::size_t n, std::size_t onset, const RoundTripSettings& settings,
            std::vector<Mode>& modes,
            const std::function<std::vector<float>(const std::vector<Mode>&, double)>& response,
            std::vector<float>& target)
{
    const auto render = [&](double level_db) { return response(modes, level_db); };
    RoundTrip trip = prepare(x, n, onset, settings);
    trip.tonal = tonal_share(trip.recorded, settings.sample_rate, settings.exciter_s);
    // The design at level 0 is the levelled design's first step: where no
    // band needs matching in decay or level, it is not repeated.
    std::unique_ptr<Exciter> first;
    double fit_db = NAN;
    std::vector<float> h0; // the response at level 0 of the modes last measured
    bool current = true;   // whether h0 is of the modes as they stand
    if (settings.match_rings || settings.match_levels)
    {
        h0 = render(0.0);
        if (h0.empty())
            return trip;
        first = std::make_unique<Exciter>(design_exciter(trip.recorded.data(), trip.recorded.size(),
                                                         h0.data(), h0.size(),
                                                         exciter_settings(settings)));
    }
    if (first && first->played.size() == trip.recorded.size())
    {
        std::unique_ptr<Exciter> latest;
        if (settings.match_rings && !trip.tonal.noise)
            trip.rings = matched_rings(trip, settings, modes, render, *first, h0, latest, current);
        if (settings.match_levels && !trip.tonal.noise)
            target = level_target(trip.recorded, first->played, settings.sample_rate,
                                  settings.levels, &trip.levels);
        if (!current || !target.empty())
        {
            fit_db = narrowed(settings)
                         ? unexplained_db(trip.recorded, first->played, settings.sample_rate,
                                          given_range(settings))
                         : first->residual_db;
            first.reset();
        }
        else if (latest)
            first = std::move(latest);
    }
    // Where only the target moved, the modes' response at level 0 is at hand.
    const auto again = [&](double level_db)
    { return level_db == 0.0 && current && !h0.empty() ? std::move(h0) : render(level_db); };
    design_exciter_of(trip, settings, again, target.empty() ? trip.recorded : target, first.get());
    trip.fit_residual_db = std::isnan(fit_db) ? trip.residual_db : fit_db;
    return trip;
}
// The modes the check takes out, each joined group's one mode in its first
// member's place; io_calmed gathers the fitted modes taken out, io_joined
// the modes put in (one put in and taken out again in a later round is in
// neither).
void take_out(const detail::BeatCheck& check, std::vector<Mode>& io_modes,
              std::vector<Mode>& io_calmed, std::vector<Mode>& io_joined)
{
    std::vector<bool> out(io_modes.size(), false);
    std::vector<const Mode*> in_place(io_modes.size(), nullptr);
    for (std::size_t i : check.drop)
        out[i] = true;
    for (const detail::BeatCheck::Join& join : check.joined)
    {
        for (std::size_t i : join.modes)
            out[i] = true;
        in_place[join.modes.front()] = &join.mode;
    }
    const auto put_in = [&io_joined](const Mode& m)
    {
        return std::find_if(io_joined.begin(), io_joined.end(),
                            [&m](const Mode& j)
                            { return j.freq_hz == m.freq_hz && j.bw_hz == m.bw_hz; });
    };
    std::vector<Mode> kept;
    for (std::size_t i = 0; i < io_modes.size(); ++i)
    {
        if (in_place[i])
            kept.push_back(*in_place[i]);
        if (!out[i])
            kept.push_back(io_modes[i]);
        else if (const auto j = put_in(io_modes[i]); j != io_joined.end())
            io_joined.erase(j);
        else
            io_calmed.push_back(io_modes[i]);
    }
    for (const detail::BeatCheck::Join& join : check.joined)
        io_joined.push_back(join.mode);
    io_modes = std::move(kept);
}
} // namespace

RoundTrip design_round_trip(
    const float* x, std::size_t n, std::size_t onset, const RoundTripSettings& settings,
    std::vector<Mode>& modes,
    const std::function<std::vector<float>(const std::vector<Mode>&, double)>& response)
{
    if (n == 0)
        return {};
    std::vector<float> target;
    RoundTrip trip = design_once(x, n, onset, settings, modes, response, target);
    if (!settings.calm_beats || trip.resynthesis.size() != trip.recorded.size())
        return trip;
    detail::BeatSettings beats;
    beats.sample_rate = settings.sample_rate;
    beats.fmin_hz = settings.fmin_hz;
    beats.fmax_hz = settings.fmax_hz;
    beats.fit_start = settings.fit_start;
    beats.heard = settings.heard;
    const bool moved = !trip.rings.empty() || !target.empty();
    for (int round = 0; round < kBeatRounds; ++round)
    {
        beats.level_db = trip.level_db;
        beats.drops = round == 0;
        beats.joins = round > 0;
        const std::vector<float> exciter(trip.exciter.begin() + std::ptrdiff_t(trip.start),
                                         trip.exciter.end());
        const detail::BeatCheck check = detail::check_beating(
            x, n, trip.start, trip.recorded, trip.resynthesis, exciter, modes, beats);
        if (check.drop.empty() && check.joined.empty())
        {
            if (round == 0 && check.uncalmed > 0)
                continue;
            break;
        }
        const std::vector<Mode> before = modes;
        RoundTrip was = round > 0 ? trip : RoundTrip{};
        take_out(check, modes, trip.calmed, trip.joined);
        // The exciter designed again for what is left, to give back the same
        // target, with the bands' decays as they were matched: one render and
        // one design more; what beats after it is looked at again.
        design_exciter_of(
            trip, settings, [&](double level_db) { return response(modes, level_db); },
            target.empty() ? trip.recorded : target, nullptr);
        if (!moved)
            trip.fit_residual_db = trip.residual_db;
        if (trip.resynthesis.size() != trip.recorded.size())
            break;
        if (!was.resynthesis.empty() && trip.residual_db > was.residual_db)
        {
            modes = before;
            trip = std::move(was);
            break;
        }
    }
    return trip;
}

TonalShare tonal_share(const std::vector<float>& recorded, double sample_rate, double exciter_s)
{
    TonalShare out;
    const std::size_t from =
        std::min(recorded.size(), static_cast<std::size_t>(exciter_s * sample_rate));
    const std::size_t tail = recorded.size() - from;
    out.tail_s = static_cast<double>(tail) / sample_rate;
    if (tail == 0)
        return out;
    // A fade-in, or the cut would splash over every bin.
    std::vector<float> faded(recorded.begin() + static_cast<std::ptrdiff_t>(from), recorded.end());
    const std::size_t fade =
        std::min(tail, static_cast<std::size_t>(kTailFadeSeconds * sample_rate));
    for (std::size_t i = 0; i < fade; ++i)
        faded[i] *= static_cast<float>(0.5 - 0.5 * std::cos(zounits::kPi * static_cast<double>(i) /
                                                            static_cast<double>(fade)));
    const BandFilter bands(faded.data(), tail, sample_rate);
    double energy = 0, tonal = 0;
    for (const Band& band : third_octave_bands(20, 0.45 * sample_rate))
    {
        const std::vector<std::pair<std::size_t, double>> bins = bands.band_power(band);
        if (bins.size() < 8)
            continue;
        std::vector<double> power;
        for (const auto& bin : bins)
            power.push_back(bin.second);
        std::nth_element(power.begin(),
                         power.begin() + static_cast<std::ptrdiff_t>(power.size() / 2),
                         power.end());
        const double median = power[power.size() / 2];
        for (const auto& bin : bins)
        {
            energy += bin.second;
            tonal += bin.second > kTonalOverMedian * median ? bin.second : 0.0;
        }
    }
    out.share = energy > 0 ? tonal / energy : 1.0;
    out.noise = out.share < (out.tail_s >= kTonalTailSeconds ? kTonalShare : kTonalShareShort);
    return out;
}
} // namespace zospectral
