/*
 * Runs the modal estimator on noisy renders of each case and prints its errors in units of the
 * Cramér–Rao bound, as two Markdown tables. For each SNR and case, a Study first analyses the
 * clean render, then goes through the seeds, pooling errors in a Tally for the real render and for
 * exact cosines carrying the same noise. Each run prints its row of the first table at once and
 * appends its far-off modes to a shared list. That list becomes the second table after the last
 * run, so the two do not interleave.
 */
#include "BoundStudy.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

namespace zoanalysisbench
{
namespace
{
using zomodalcases::Match;
using zomodalcases::percentile;
using zomodalcases::Rendering;

const double kSnrs[] = {60, 30};
const double kFarAbove = 3; // RMS error over the bound that marks a mode

// Unit bounds are for noise of standard deviation 1 and grow linearly with it: 0.02 at a noise_sd
// of 0.01 becomes 0.0002.
ModeBound scaled(const ModeBound& unit, double noise_sd)
{
    return {unit.freq * noise_sd, unit.bw * noise_sd};
}

// Errors in units of a bound, over the seeds: pooled |error| / bound of
// every match, and each played mode's sum of squares.
struct Tally
{
    std::vector<double> freq, bw;
    std::vector<std::size_t> count;
    std::vector<double> freq_square, bw_square;

    explicit Tally(std::size_t modes) : count(modes), freq_square(modes), bw_square(modes) {}

    // The match's errors must be relative to the true value, as the bounds are. An infinite bound,
    // given to a mode of no amplitude, turns its error into 0.
    void add(const Match& m, const ModeBound& b)
    {
        const double f = m.freq_error / b.freq, w = m.bw_error / b.bw;
        freq.push_back(std::abs(f));
        bw.push_back(std::abs(w));
        ++count[m.truth];
        freq_square[m.truth] += f * f;
        bw_square[m.truth] += w * w;
    }
    // Errors of 3 and 4 bounds give sqrt(25 / 2) = 3.54, which is over kFarAbove. With no matches
    // this is 0 / 0, a NaN, so check the count first.
    double freq_rms(std::size_t k) const { return std::sqrt(freq_square[k] / double(count[k])); }
    double bw_rms(std::size_t k) const { return std::sqrt(bw_square[k] / double(count[k])); }
};

std::string quantiles(const std::vector<double>& v)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f / %.2f", percentile(v, 0.5), percentile(v, 0.9));
    return text;
}

// Sample counts as milliseconds, a single number when both ends agree. At 48 kHz, 48 and 72 would
// give 1.0–1.5.
std::string milliseconds(std::size_t first, std::size_t last)
{
    char text[48];
    const double ms = 1000.0 / kSampleRate;
    if (first == last)
    {
        std::snprintf(text, sizeof(text), "%.1f", ms * double(first));
    }
    else
    {
        std::snprintf(text, sizeof(text), "%.1f–%.1f", ms * double(first), ms * double(last));
    }
    return text;
}

struct Outlier
{
    std::string name;
    double snr;
    zomodalcases::PlayedMode mode;
    double freq_rms, exact_freq_rms, clean_freq; // in units of the bound
    double bw_rms, exact_bw_rms, clean_bw;
};

class Study
{
public:
    // Keeps a reference to the case, which must outlive the Study.
    explicit Study(const CaseTruth& t) : truth_(t), exact_(exact_cosines(t.clean))
    {
        const std::vector<Match> matches =
            zomodalcases::score(t.clean.truth, analyse(t.clean.samples).modes).matches;
        const double nan = std::nan("");
        // A mode the estimator misses in the clean render keeps NaN errors, so the second table
        // shows nan instead of a perfect 0.
        clean_.assign(t.clean.truth.size(), {0, 0, nan, nan});
        for (const Match& m : matches)
        {
            clean_[m.truth] = m;
        }
    }

    // One row of the first table; marks the modes far above the bound.
    void run(double snr, int seeds, std::vector<Outlier>& outliers)
    {
        const std::size_t modes = truth_.clean.truth.size();
        Tally whole(modes), fitted(modes), exact(modes);
        // Starting at the opposite extremes lets the first seed set both. They mean nothing until
        // then, so seeds must be at least 1.
        std::size_t first_min = SIZE_MAX, first_max = 0;
        double noise_sd = 0;
        for (int seed = 1; seed <= seeds; ++seed)
        {
            const Rendering r =
                zomodalcases::render_case(truth_.model_case, snr, std::uint64_t(seed));
            // The last seed's value outlives the loop and scales the clean render's errors below.
            noise_sd = r.noise_sd;
            const zospectral::ModalResult result = analyse(r.samples);
            const std::size_t first = first_fitted(r, result);
            first_min = std::min(first_min, first);
            first_max = std::max(first_max, first);
            for (const Match& m : zomodalcases::score(r.truth, result.modes).matches)
            {
                whole.add(m, scaled(truth_.unit_bounds[m.truth], noise_sd));
                fitted.add(m, scaled(fitted_bounds(first)[m.truth], noise_sd));
            }
            // The same noise on the played modes as exact damped cosines.
            Rendering e = exact_;
            for (std::size_t i = 0; i < e.samples.size(); ++i)
            {
                // Noisy minus clean leaves the noise alone: 0.52 against 0.50 adds 0.02 to the
                // cosines. Both renders must line up sample for sample.
                e.samples[i] += r.samples[i] - truth_.clean.samples[i];
            }
            const zospectral::ModalResult exact_result = analyse(e.samples);
            const std::vector<ModeBound>& exact_bounds =
                fitted_bounds(first_fitted(e, exact_result));
            for (const Match& m : zomodalcases::score(e.truth, exact_result.modes).matches)
            {
                exact.add(m, scaled(exact_bounds[m.truth], noise_sd));
            }
        }
        std::printf("| %s | %.0f | %d | %zu | %s | %s | %s | %s | %s | %s | %s |\n",
                    truth_.model_case.name.c_str(), snr, seeds, whole.freq.size(),
                    milliseconds(first_min, first_max).c_str(), quantiles(whole.freq).c_str(),
                    quantiles(fitted.freq).c_str(), quantiles(whole.bw).c_str(),
                    quantiles(fitted.bw).c_str(), quantiles(exact.freq).c_str(),
                    quantiles(exact.bw).c_str());
        // The fit starts within a millisecond on every seed, which moves a
        // bound by a few per cent at most: the earliest start gives the
        // unit of the clean render's errors.
        const std::vector<ModeBound>& unit = fitted_bounds(first_min);
        for (std::size_t k = 0; k < modes; ++k)
        {
            // A mode matched on no seed has no RMS error and so gets no row, even though it was
            // missed every time.
            if (fitted.count[k] > 0 &&
                (fitted.freq_rms(k) > kFarAbove || fitted.bw_rms(k) > kFarAbove))
            {
                // Dividing the clean render's error by the noisy bound puts systematic error on
                // the same scale as the scatter. A clean error of 0.001 against a bound of 0.0002
                // prints as +5.0.
                const ModeBound b = scaled(unit[k], noise_sd);
                const double nan = std::nan("");
                outliers.push_back({truth_.model_case.name, snr, truth_.clean.truth[k],
                                    fitted.freq_rms(k), exact.count[k] ? exact.freq_rms(k) : nan,
                                    clean_[k].freq_error / b.freq, fitted.bw_rms(k),
                                    exact.count[k] ? exact.bw_rms(k) : nan,
                                    clean_[k].bw_error / b.bw});
            }
        }
    }

private:
    // Computed once per starting sample, since each bound takes a pass over the whole remaining
    // signal. The reference stays valid as later starts are added, because std::map does not move
    // its elements.
    const std::vector<ModeBound>& fitted_bounds(std::size_t first)
    {
        auto it = fitted_.find(first);
        if (it == fitted_.end())
        {
            // What remains from the first fitted sample to the end: 48000 samples with the impulse
            // at 100 and first at 50 leave 47850. The subtraction is unsigned, so first must not
            // go past the end.
            const std::size_t samples = truth_.clean.samples.size() - truth_.clean.impulse - first;
            it = fitted_
                     .emplace(first,
                              cramer_rao_bounds(truth_.clean.truth, kSampleRate, first, samples))
                     .first;
        }
        return it->second;
    }

    const CaseTruth& truth_;
    Rendering exact_;
    std::vector<Match> clean_;                             // the clean render's, per played mode
    std::map<std::size_t, std::vector<ModeBound>> fitted_; // unit bounds by first fitted sample
};
} // namespace

void bound_study(const std::vector<CaseTruth>& cases, int seeds)
{
    std::printf("\n| case | SNR dB | seeds | matches | fit from ms | freq err/CRLB p50 / p90 | "
                "freq err/CRLB' p50 / p90 | bw err/CRLB p50 / p90 | bw err/CRLB' p50 / p90 | "
                "exact cosines: freq err/CRLB' p50 / p90 | exact cosines: bw err/CRLB' p50 / "
                "p90 |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::vector<Outlier> outliers;
    for (double snr : kSnrs)
    {
        for (const CaseTruth& t : cases)
        {
            // A new Study for each SNR repeats the clean analysis and starts with an empty bound
            // cache.
            Study(t).run(snr, seeds, outliers);
        }
    }
    std::printf("\n| case | SNR dB | freq Hz | bw Hz | level dB | freq err RMS/CRLB' | exact "
                "cosines: freq err RMS/CRLB' | clean render: freq err/CRLB' | bw err RMS/CRLB' | "
                "exact cosines: bw err RMS/CRLB' | clean render: bw err/CRLB' |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Outlier& o : outliers)
    {
        std::printf(
            "| %s | %.0f | %.2f | %.2f | %.1f | %.1f | %.1f | %+.1f | %.1f | %.1f | %+.1f |\n",
            o.name.c_str(), o.snr, o.mode.freq_hz, o.mode.bw_hz, o.mode.level_db, o.freq_rms,
            o.exact_freq_rms, o.clean_freq, o.bw_rms, o.exact_bw_rms, o.clean_bw);
    }
}

} // namespace zoanalysisbench
