#include "roundtrip/Beating.h"

#include "roundtrip/PartialFrames.h"
#include "select/PartialEnvelope.h"
#include "select/PeakModes.h"
#include "select/SpectralPeaks.h"
#include <ZoUnits/Units.h>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <complex>
#include <utility>

namespace zospectral::detail
{
namespace
{
using zounits::kPi;

// The strongest partials looked at, and how far under the strongest.
const std::size_t kPartials = 10;
const double kPartialRangeDb = 30.0;
// A partial's decay is read from its loudest frame down 30 dB, or to 6 dB
// over its floor (the quietest tenth of its frames), over 8 frames at least.
const double kDecayDb = 30.0, kFloorMarginDb = 6.0;
const std::size_t kLeastFrames = 8;
// Beating that the round trip adds is heard when it ripples this much more
// than the recording; the modes taken out must bring it this far under
// that, so that the exciter's next design, which moves every level a
// little, does not bring it back.
const double kBeatDb = 3.0, kCalmMarginDb = 1.0;
// Modes that ring into a partial's frames: within the Hann frame's main
// lobe (2 / 46 ms).
const double kNearHz = 45.0;
// Taking modes out must not leave the partial more than this under its
// round trip's level: the next design gives back a few dB, not a missing
// partial's.
const double kMostLossDb = 6.0;
// Modes whose fit follows the recording's envelope this closely hold its
// own beating (a synthetic pair a hertz apart: under 0.4 dB).
const double kHeldDb = 1.0;
// The modes nearest the partial weighed, every choice of them.
const std::size_t kMostNear = 10;

std::vector<double> to_db(const Frames& frames)
{
    std::vector<double> db(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
        db[i] = 10.0 * std::log10(std::max(std::norm(frames[i]), 1e-300));
    return db;
}

// Peak to peak of a dB track (at least kLeastFrames) about its line.
double ripple(const std::vector<double>& db)
{
    std::vector<double> t(db.size());
    for (std::size_t j = 0; j < t.size(); ++j)
        t[j] = double(j);
    return fit_line(t, db, 0, db.size()).ripple;
}

// The third-octave band that holds freq_hz (centres 1000 * 10^(k / 10), as
// the round trip's bands are laid out).
long third_octave(double freq_hz) { return std::lround(10.0 * std::log10(freq_hz / 1000.0)); }

double top_of(const std::vector<double>& db) { return *std::max_element(db.begin(), db.end()); }

// One mode as the effect plays it, driven by the exciter: y[t] = a1 y[t-1]
// + a2 y[t-2] + e[t], out g (y[t] - y[t-2]), for n samples.
std::vector<float> ring(const Mode& m, const std::vector<float>& exciter, double level_db,
                        double rate, std::size_t n)
{
    const double r = std::exp(-kPi * m.bw_hz / rate);
    const double a1 = 2.0 * r * std::cos(2.0 * kPi * m.freq_hz / rate), a2 = -r * r;
    const double g = 0.5 * std::pow(10.0, -level_db / 20.0);
    std::vector<float> out(n);
    double y1 = 0, y2 = 0;
    for (std::size_t t = 0; t < n; ++t)
    {
        const double y = a1 * y1 + a2 * y2 + (t < exciter.size() ? double(exciter[t]) : 0.0);
        out[t] = float(g * (y - y2));
        y2 = y1;
        y1 = y;
    }
    return out;
}

// The frames [from, to) at freq_hz of the modes as the fit found them
// (amplitude and phase at fit_start), zero where a frame starts before it.
Frames fitted_frames(const FramePlan& plan, const std::vector<Mode>& modes,
                     const std::vector<std::size_t>& which, std::size_t fit_start, double freq_hz,
                     double rate, std::size_t from, std::size_t to)
{
    Frames out(to - from, 0.0);
    for (std::size_t i : which)
    {
        const Mode& m = modes[i];
        const std::complex<double> z =
            std::exp(std::complex<double>(-kPi * m.bw_hz, 2.0 * kPi * m.freq_hz) / rate);
        const std::complex<double> turn = std::polar(1.0, -2.0 * kPi * freq_hz / rate);
        // One frame of the mode from its own start, then each frame z^hop on.
        std::complex<double> w = 0, step = 1;
        for (std::size_t k = 0; k < plan.size; ++k, step *= z * turn)
            w += plan.window[k] * step;
        const std::complex<double> a = 0.5 * std::polar(m.amplitude, m.phase);
        for (std::size_t f = from; f < to; ++f)
        {
            const std::size_t at = f * plan.hop;
            if (at < fit_start)
                continue;
            out[f - from] += a * std::pow(z, double(at - fit_start)) * w;
        }
    }
    return out;
}

// Whether the modes near freq_hz, at the amplitudes and phases the fit gave
// them, follow the recording's envelope there (rec, frames from top) to
// within kHeldDb: then the fit holds the recording's own beating, as it
// does a pair of modes a hertz apart, and only the exciter's one level
// plays it deeper. The modes stay. A fit that follows a real partial's
// envelope over its first seconds strays 2.6 to 16 dB from it there.
bool held_by_fit(const FramePlan& plan, const std::vector<Mode>& modes, double freq_hz, double rate,
                 std::size_t fit_start, std::size_t top, const std::vector<double>& rec)
{
    std::vector<std::size_t> near;
    for (std::size_t i = 0; i < modes.size(); ++i)
        if (std::abs(modes[i].freq_hz - freq_hz) < kNearHz && modes[i].amplitude > 0)
            near.push_back(i);
    const std::size_t end = top + rec.size();
    const std::vector<double> fit =
        to_db(fitted_frames(plan, modes, near, fit_start, freq_hz, rate, top, end));
    std::size_t from = 0;
    while (top + from < end && (top + from) * plan.hop < fit_start)
        ++from;
    if (near.empty() || fit.size() < from + kLeastFrames)
        return false;
    double offset = 0, misfit = 0;
    for (std::size_t j = from; j < fit.size(); ++j)
        offset += (fit[j] - rec[j]) / double(fit.size() - from);
    for (std::size_t j = from; j < fit.size(); ++j)
        misfit = std::max(misfit, std::abs(fit[j] - rec[j] - offset));
    return misfit < kHeldDb;
}

// The strong partials: one per frame resolution, strongest first.
std::vector<double> strong_partials(const std::vector<HeardPeak>& heard)
{
    std::vector<double> freqs;
    for (const HeardPeak& p : heard)
    {
        if (freqs.size() == kPartials || p.db < heard.front().db - kPartialRangeDb)
            break;
        if (std::all_of(freqs.begin(), freqs.end(),
                        [&](double f) { return std::abs(p.freq_hz - f) >= 1.0 / kFrameSeconds; }))
            freqs.push_back(p.freq_hz);
    }
    return freqs;
}

// The mode nearest each of the recording's strong peaks stands for it: the
// lowest and highest of the peaks each mode stands for (0: none).
struct PeakSpan
{
    double low = 0, high = 0;
};

std::vector<PeakSpan> standing_for_peaks(const std::vector<HeardPeak>& heard,
                                         const std::vector<Mode>& modes, double rate, std::size_t n)
{
    std::vector<PeakSpan> stands(modes.size());
    for (std::size_t p = 0; p < std::min(kHeardPeaks, heard.size()); ++p)
    {
        const std::size_t i = mode_for_peak(modes, {}, heard[p].freq_hz, rate, n);
        if (i >= modes.size())
            continue;
        PeakSpan& span = stands[i];
        span.low = span.low == 0 ? heard[p].freq_hz : std::min(span.low, heard[p].freq_hz);
        span.high = std::max(span.high, heard[p].freq_hz);
    }
    return stands;
}
// A partial's decay in the recording: frames [top, end) of its envelope,
// from its loudest down kDecayDb or to kFloorMarginDb over its floor.
struct Decay
{
    std::size_t top = 0, end = 0;
    std::vector<double> db; // the recording's, over [top, end)
};

Decay decay_of(const std::vector<double>& all)
{
    Decay d;
    d.top = std::size_t(std::max_element(all.begin(), all.end()) - all.begin());
    std::vector<double> sorted = all;
    const std::size_t tenth = sorted.size() / 10;
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(tenth), sorted.end());
    const double stop_at = std::max(all[d.top] - kDecayDb, sorted[tenth] + kFloorMarginDb);
    d.end = d.top;
    while (d.end < all.size() && !(all[d.end] < stop_at))
        ++d.end;
    d.db.assign(all.begin() + std::ptrdiff_t(d.top), all.begin() + std::ptrdiff_t(d.end));
    return d;
}

// Of the modes' frames `rung` taken from `now`, the fewest whose going
// brings the ripple over frames [late, ...) to `calm` or under, the calmest
// of those; failing that, the calmest of all. None goes that would leave
// the partial's top under `lowest`. A bit set per mode; its ripple.
std::pair<std::size_t, double> calmest(const Frames& now, const std::vector<Frames>& rung,
                                       std::size_t late, double calm, double lowest)
{
    const auto late_ripple = [&](const std::vector<double>& db)
    { return ripple(std::vector<double>(db.begin() + std::ptrdiff_t(late), db.end())); };
    std::size_t chosen = 0;
    double rippling = late_ripple(to_db(now));
    const std::size_t sets = std::size_t(1) << rung.size();
    for (std::size_t size = 1; size <= rung.size() && !(rippling <= calm); ++size)
        for (std::size_t set = 1; set < sets; ++set)
        {
            if (std::bitset<64>(set).count() != size)
                continue;
            Frames without = now;
            for (std::size_t c = 0; c < rung.size(); ++c)
                if (set >> c & 1)
                    for (std::size_t j = 0; j < without.size(); ++j)
                        without[j] -= rung[c][j];
            const std::vector<double> db = to_db(without);
            const double r = late_ripple(db);
            if (r < rippling && top_of(db) >= lowest)
            {
                chosen = set;
                rippling = r;
            }
        }
    return {chosen, rippling};
}

// What joining the modes about a partial into one would play: the one mode
// at the partial's frequency with the recording's decay there, at the
// complex level that best gives back the recording's frames after the
// exciter with what else rings there. Its frames, and the mode.
struct Joined
{
    Frames frames;
    Mode mode;
};

struct JoinInput
{
    const FramePlan& plan;
    const std::vector<float>& exciter;
    double level_db = 0, rate = 0, freq_hz = 0;
    std::size_t start = 0, samples = 0;
    const Decay& decay;
    const Frames& recorded; // the recording's frames over the decay
    std::size_t late = 0;
};

bool join_to_one(const JoinInput& in, double freq_hz, const Frames& rest, Joined& out)
{
    const std::size_t frames = in.decay.end - in.decay.top;
    std::vector<double> t(frames);
    for (std::size_t j = 0; j < frames; ++j)
        t[j] = double(j * in.plan.hop) / in.rate;
    const EnvelopeLine line = fit_line(t, in.decay.db, in.late, frames);
    if (!line.valid || !(line.slope < 0))
        return false;
    out.mode = Mode{};
    out.mode.freq_hz = freq_hz;
    out.mode.bw_hz = -line.slope / zounits::kDbPerSecondPerHz;
    const std::vector<float> y = ring(out.mode, in.exciter, in.level_db, in.rate, in.samples);
    out.frames = frames_of(in.plan, y.data(), in.samples, in.start, in.freq_hz, in.rate,
                           in.decay.top, in.decay.end);
    // The level from the magnitudes (a glide turns the recording's phase
    // there), the phase from the complex fit.
    std::complex<double> cross = 0;
    double power = 0, across = 0;
    for (std::size_t j = in.late; j < frames; ++j)
    {
        const std::complex<double> wanted = in.recorded[j] - rest[j];
        cross += std::conj(out.frames[j]) * wanted;
        across += std::abs(out.frames[j]) * std::abs(wanted);
        power += std::norm(out.frames[j]);
    }
    if (!(power > 0))
        return false;
    const std::complex<double> scale =
        std::polar(across / power, std::abs(cross) > 0 ? std::arg(cross) : 0.0);
    for (std::complex<double>& v : out.frames)
        v *= scale;
    return true;
}
} // namespace

BeatCheck check_beating(const float* x, std::size_t n, std::size_t start,
                        const std::vector<float>& recorded, const std::vector<float>& played,
                        const std::vector<float>& exciter, const std::vector<Mode>& modes,
                        const BeatSettings& settings)
{
    BeatCheck check;
    const double rate = settings.sample_rate;
    const std::size_t length = std::min(recorded.size(), played.size());
    const FramePlan plan = frame_plan(rate);
    const std::size_t count = frame_count(plan, start + length);
    if (count < kLeastFrames || modes.empty())
        return check;
    const double fmax = settings.fmax_hz > 0 ? settings.fmax_hz : rate / 2;
    std::vector<HeardPeak> heard = settings.heard;
    if (heard.empty())
        for (const SpectralPeak& p : spectral_peaks(x, n, rate, settings.fmin_hz, fmax).peaks)
            heard.push_back({p.freq_hz, p.db});
    if (heard.empty())
        return check;
    const std::vector<PeakSpan> stands = standing_for_peaks(heard, modes, rate, n);
    std::vector<bool> dropped(modes.size(), false);
    for (double f : strong_partials(heard))
    {
        const Frames heard_frames =
            frames_of(plan, recorded.data(), length, start, f, rate, 0, count);
        const Decay d = decay_of(to_db(heard_frames));
        if (d.end - d.top < kLeastFrames)
            continue;
        const Frames now = frames_of(plan, played.data(), length, start, f, rate, d.top, d.end);
        const std::vector<double> trip = to_db(now);
        const PartialBeat beat{f, ripple(d.db), ripple(trip)};
        check.partials.push_back(beat);
        // Not beating, missing rather than beating, or beating as the fit does.
        if (beat.played_db <= beat.recorded_db + kBeatDb || top_of(trip) < top_of(d.db) - 20.0 ||
            held_by_fit(plan, modes, f, rate, settings.fit_start, d.top, d.db))
            continue;
        // The modes near it, nearest first, as they ring in the round trip.
        std::vector<std::size_t> near;
        for (std::size_t i = 0; i < modes.size(); ++i)
            if (!dropped[i] && stands[i].low == 0 && std::abs(modes[i].freq_hz - f) < kNearHz)
                near.push_back(i);
        std::sort(near.begin(), near.end(),
                  [&](std::size_t a, std::size_t b)
                  { return std::abs(modes[a].freq_hz - f) < std::abs(modes[b].freq_hz - f); });
        near.resize(std::min(near.size(), kMostNear));
        const std::size_t last = (d.end - 1) * plan.hop + plan.size;
        const std::size_t samples = std::min(length, last - std::min(start, last));
        std::vector<Frames> rung;
        for (std::size_t i : near)
        {
            const std::vector<float> y = ring(modes[i], exciter, settings.level_db, rate, samples);
            rung.push_back(frames_of(plan, y.data(), samples, start, f, rate, d.top, d.end));
        }
        // A mode's frames as it rings in the round trip, rendered once.
        const auto rung_of = [&](std::size_t i)
        {
            const auto at = std::find(near.begin(), near.end(), i);
            if (at != near.end())
                return rung[std::size_t(at - near.begin())];
            const std::vector<float> y = ring(modes[i], exciter, settings.level_db, rate, samples);
            return frames_of(plan, y.data(), samples, start, f, rate, d.top, d.end);
        };
        // Read after the exciter ends: the next design drives what is left anew.
        std::size_t late = 0;
        while (d.top + late < d.end && (d.top + late) * plan.hop < start + exciter.size())
            ++late;
        if (d.end - d.top - late < kLeastFrames)
            late = 0;
        const auto [chosen, rippling] =
            calmest(now, rung, late, beat.recorded_db + kBeatDb - kCalmMarginDb,
                    top_of(trip) - kMostLossDb);
        if ((rippling > beat.recorded_db + kBeatDb || !settings.drops) && settings.joins)
        {
            // No drop calms it: the nearest modes, as few as will do, become
            // one mode with the recording's decay there.
            std::vector<std::size_t> around;
            for (std::size_t i = 0; i < modes.size(); ++i)
                if (!dropped[i] && std::abs(modes[i].freq_hz - f) < kNearHz &&
                    third_octave(modes[i].freq_hz) == third_octave(f))
                    around.push_back(i);
            std::sort(around.begin(), around.end(),
                      [&](std::size_t a, std::size_t b)
                      { return std::abs(modes[a].freq_hz - f) < std::abs(modes[b].freq_hz - f); });
            around.resize(std::min(around.size(), kMostNear));
            const Frames rec(heard_frames.begin() + std::ptrdiff_t(d.top),
                             heard_frames.begin() + std::ptrdiff_t(d.end));
            const JoinInput in{plan, exciter, settings.level_db, rate, f, start, samples, d,
                               rec,  late};
            const double calm = beat.recorded_db + kBeatDb - kCalmMarginDb;
            Frames rest = now;
            BeatCheck::Join join;
            // The peaks the joined modes stood for, which the one mode, at
            // their middle, must still stand for.
            double lowest_peak = f, highest_peak = f;
            for (std::size_t i : around)
            {
                if (stands[i].low > 0)
                {
                    const double lo = std::min(lowest_peak, stands[i].low);
                    const double hi = std::max(highest_peak, stands[i].high);
                    if (hi - 0.5 * (lo + hi) > peak_cover_hz(0.5 * (lo + hi), rate, n))
                        continue;
                    lowest_peak = lo;
                    highest_peak = hi;
                }
                const Frames r = rung_of(i);
                for (std::size_t j = 0; j < rest.size(); ++j)
                    rest[j] -= r[j];
                join.modes.push_back(i);
                Joined one;
                if (!join_to_one(in, 0.5 * (lowest_peak + highest_peak), rest, one))
                    continue;
                Frames with = rest;
                for (std::size_t j = 0; j < with.size(); ++j)
                    with[j] += one.frames[j];
                const std::vector<double> db = to_db(with);
                if (ripple(std::vector<double>(db.begin() + std::ptrdiff_t(late), db.end())) <=
                        calm &&
                    top_of(db) >= std::min(top_of(trip), top_of(d.db)) - kMostLossDb)
                {
                    join.mode = one.mode;
                    break;
                }
            }
            if (join.mode.freq_hz > 0)
            {
                const std::size_t loudest =
                    *std::max_element(join.modes.begin(), join.modes.end(),
                                      [&](std::size_t a, std::size_t b)
                                      { return modes[a].amplitude < modes[b].amplitude; });
                join.mode.amplitude = modes[loudest].amplitude;
                join.mode.phase = modes[loudest].phase;
                join.mode.level_db = modes[loudest].level_db;
                join.mode.importance = modes[loudest].importance;
                std::sort(join.modes.begin(), join.modes.end());
                for (std::size_t i : join.modes)
                    dropped[i] = true;
                check.joined.push_back(std::move(join));
            }
            continue;
        }
        if (rippling > beat.recorded_db + kBeatDb || chosen == 0 || !settings.drops)
        {
            ++check.uncalmed;
            continue;
        }
        for (std::size_t c = 0; c < near.size(); ++c)
            if (chosen >> c & 1)
            {
                dropped[near[c]] = true;
                check.drop.push_back(near[c]);
            }
    }
    std::sort(check.drop.begin(), check.drop.end());
    return check;
}
} // namespace zospectral::detail
