/*
 * Builds synthetic sets of damped modes, plays them through the real effect plugin with a unit
 * impulse, and scores a list of estimated modes against what was played. Rendering turns each
 * requested mode into a ground-truth one: poles from the reference coefficients, then a fit to
 * that mode's solo render. The mix comes from separate renders, one per distinct level, with
 * optional noise added last. Scoring relies on the levels that rendering rescales to the strongest
 * mode, so its truth list has to come from a finished rendering.
 */
#include "ZoModalCases.h"

#include "ZoReferenceModel.h"

#include <ZO/SoundEngine/Common/IZoPlugin.h>
#include <ZoHost/ZoHostAllocators.h>
#include <ZoHost/ZoHostContexts.h>
#include <ZoHost/ZoParamBlock.h>
#include <ZoHost/ZoPluginLoader.h>
#include <ZoModalSynth.h>
#include <ZoUnits/Units.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <random>
#include <stdexcept>

#ifndef ZOMODALCASES_PLUGIN
// Used when the caller passes no plugin path; the build may define another library.
#define ZOMODALCASES_PLUGIN "libZoTambrel.so"
#endif

namespace zomodalcases
{
namespace
{
using zounits::kPi;
const uint16_t kBlockFrames = 512;
// Low enough that the dry impulse leaves less than 2e-5 in the mix.
const float kNoDirectDb = -96.3f;

// One model through one instance: a unit impulse at `impulse`, rendered for
// out.size() frames without the tail stage, added into out.
void render_model(const ZoRegistrationRecord& record, const ZoHost::ZoModel& model, uint32_t rate,
                  std::size_t impulse, std::vector<double>& out)
{
    ZoHost::ZoUserValues values;
    values.fDirectLevel = kNoDirectDb;
    const std::vector<uint8_t> block = ZoHost::BuildParamsBlock(values, model);
    ZoHost::CZoAlignedAllocator alloc;
    ZoHost::CZoSeededRandom random(1);
    ZoHost::CZoEffectContext context(&random);
    // The node comes first and the effect only if the node exists, so a non-null effect implies a
    // non-null node. Either may still be null here, and the cast keeps a null pointer null.
    ZO::IZoPluginParam* node = record.pfnCreateParams(&alloc);
    ZO::IZoPlugin* plugin = node ? record.pfnCreateEffect(&alloc) : nullptr;
    auto* effect = static_cast<ZO::IZoInPlaceEffectPlugin*>(plugin);
    ZoAudioFormat format{rate, ZOTAMBREL_MONO_CHANNEL_WORD};
    // The chain stops at the first failure, so nothing is called on a null pointer, and the node
    // has its parameters before the effect receives it.
    const bool ready = effect && !block.empty() &&
                       node->Init(&alloc, block.data(), uint32_t(block.size())) == RESULT_SUCCESS &&
                       effect->Init(&alloc, &context, node, format) == RESULT_SUCCESS;
    if (ready)
    {
        effect->Reset();
        std::vector<float> buffer(kBlockFrames);
        for (std::size_t start = 0; start < out.size(); start += kBlockFrames)
        {
            const std::size_t frames = std::min<std::size_t>(kBlockFrames, out.size() - start);
            // The effect works in place, so the buffer still holds the previous block's output and
            // must be cleared before it serves as input again.
            std::fill(buffer.begin(), buffer.end(), 0.0f);
            if (impulse >= start && impulse < start + frames)
            {
                buffer[impulse - start] = 1.0f;
            }
            ZoAudioBuffer io{};
            io.pData = buffer.data();
            io.uBufferChannels = 1;
            io.eState = RESULT_DATA_READY;
            // The capacity stays at 512 even when the last block is shorter: 96000 frames make 187
            // full blocks and one of 256 valid frames.
            io.uMaxFrames = kBlockFrames;
            io.uValidFrames = uint16_t(frames);
            effect->Execute(&io);
            for (std::size_t i = 0; i < frames; ++i)
            {
                // Adding rather than assigning lets the caller stack several models in one vector;
                // for a solo render it has to pass zeros.
                out[start + i] += buffer[i];
            }
        }
    }
    // Both objects are terminated whether or not they initialised, and the exception is thrown
    // only afterwards, so a refused model does not leave them behind.
    if (effect)
    {
        effect->Term(&alloc);
    }
    if (node)
    {
        node->Term(&alloc);
    }
    if (!ready)
    {
        throw std::runtime_error("the effect refused a synthetic model");
    }
}

// Poles of the resonator as the effect computes it in single precision; its
// output for a unit impulse is gain * (h[n] - h[n-2]) = 2 Re(c p^n), n >= 2.
PlayedMode played(const CaseMode& m, float rate)
{
    // The level goes in as a positive attenuation, so -6 dB is passed as 6. The arithmetic is
    // single precision on purpose, to get the poles the effect really uses rather than the ideal
    // ones.
    const ZoRef::RefCoefs k =
        ZoRef::CalcCoefs(float(-m.level_db), float(m.freq_hz), 0.0f, float(m.bw_hz), rate);
    // The recursion y[n] = A1 y[n-1] + A2 y[n-2] has poles r e^(+-i theta) with A1 = 2 r
    // cos(theta) and A2 = -r^2. This inversion needs a complex pair: A2 below zero and |A1| below
    // 2r.
    const double r = std::sqrt(-double(k.fA2));
    const double theta = std::acos(double(k.fA1) / (2.0 * r));
    const std::complex<double> p = std::polar(r, theta);
    const std::complex<double> c = double(k.fGain) * p * (1.0 - 1.0 / (p * p)) / (p - std::conj(p));
    PlayedMode out;
    out.freq_hz = theta * rate / (2.0 * kPi);
    // A bandwidth bw gives r = exp(-pi bw / rate), inverted here: 3 Hz at 48 kHz is r = 0.999804.
    out.bw_hz = -std::log(r) * rate / kPi;
    // The conjugate pole contributes the same real part again, hence the factor 2. level_db is not
    // set here, since it depends on the strongest mode of the whole case.
    out.amplitude = 2.0 * std::abs(c);
    out.phase = std::arg(c);
    return out;
}

// The effect's recursion rounds every sample to single precision, and the
// rounding, a function of the state, bends the ring: a narrow strong mode
// rings up to 3e-7 of its frequency off its coefficients' poles, over a
// hundred times the error of an estimate at 60 dB. What was played is that
// ring, so it is fitted to the mode's own render (n >= 2 after the
// impulse, where it is a pure damped cosine but for the rounding), by
// Gauss-Newton in double from the poles, over amplitude, phase, frequency
// and decay.
PlayedMode as_rendered(PlayedMode m, const std::vector<double>& y, std::size_t impulse, double rate)
{
    const std::size_t first = impulse + 2;
    // With eight samples or fewer to fit, the four unknowns are poorly held, so the pole estimate
    // is returned as it is.
    if (y.size() <= first + 8)
    {
        return m;
    }
    for (int iteration = 0; iteration < 3; ++iteration)
    {
        const double w = 2.0 * kPi * m.freq_hz / rate, a = kPi * m.bw_hz / rate;
        const std::complex<double> step = std::exp(std::complex<double>(-a, w));
        const std::complex<double> amp = std::polar(m.amplitude, m.phase);
        // Unknowns: the real and imaginary parts of the complex amplitude
        // (the mode is Re(amp q^n)), the angle and the damping per sample.
        double normal[4][5] = {};
        // Starts at n = 2, where the pure cosine begins, and is multiplied by step once a sample,
        // so it must advance at the end of each pass to stay in line with n.
        std::complex<double> q = std::pow(step, double(first - impulse));
        for (std::size_t i = first; i < y.size(); ++i)
        {
            const double n = double(i - impulse);
            const std::complex<double> v = amp * q;
            // Derivatives of Re(amp q^n) by the real part, imaginary part, angle and damping, in
            // that order. The last two carry a factor n, because an error in frequency or decay
            // grows with time.
            const double grad[4] = {q.real(), -q.imag(), -n * v.imag(), -n * v.real()};
            // Measured minus model, so the solution d is a correction to add. The fifth column of
            // normal is the right-hand side and moves with its row in the swaps below.
            const double r = y[i] - v.real();
            for (int j = 0; j < 4; ++j)
            {
                for (int k = 0; k < 4; ++k)
                {
                    normal[j][k] += grad[j] * grad[k];
                }
                normal[j][4] += grad[j] * r;
            }
            q *= step;
        }
        // Gaussian elimination with partial pivoting of the 4 x 4 system.
        for (int c = 0; c < 4; ++c)
        {
            int pivot = c;
            for (int j = c + 1; j < 4; ++j)
            {
                pivot = std::abs(normal[j][c]) > std::abs(normal[pivot][c]) ? j : pivot;
            }
            std::swap(normal[c], normal[pivot]);
            // Written as a negated comparison so that NaN ends the fit as well as zero. What is
            // returned is the estimate of the last completed iteration.
            if (!(std::abs(normal[c][c]) > 0))
            {
                return m;
            }
            for (int j = c + 1; j < 4; ++j)
            {
                const double f = normal[j][c] / normal[c][c];
                for (int k = c; k < 5; ++k)
                {
                    normal[j][k] -= f * normal[c][k];
                }
            }
        }
        double d[4];
        // Back substitution runs from the last unknown up, since row c needs every d[k] with k >
        // c.
        for (int c = 3; c >= 0; --c)
        {
            double sum = normal[c][4];
            for (int k = c + 1; k < 4; ++k)
            {
                sum -= normal[c][k] * d[k];
            }
            d[c] = sum / normal[c][c];
        }
        // The amplitude is corrected as a complex number and only then split into size and phase,
        // which avoids a phase step that wraps or is undefined at zero amplitude.
        const std::complex<double> fitted = amp + std::complex<double>(d[0], d[1]);
        m.amplitude = std::abs(fitted);
        m.phase = std::arg(fitted);
        m.freq_hz = (w + d[2]) * rate / (2.0 * kPi);
        m.bw_hz = (a + d[3]) * rate / kPi;
    }
    return m;
}

// A small portable generator, so the cases are the same on every library.
struct Lcg
{
    uint64_t state;
    double next()
    {
        // Unsigned overflow wraps modulo 2^64, which the generator depends on. The top 53 bits
        // fill a double exactly, giving values from 0 up to but not including 1.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(state >> 11) * (1.0 / 9007199254740992.0);
    }
    double between(double lo, double hi) { return lo + (hi - lo) * next(); }
};
} // namespace

Rendering render_case(const ModalCase& c, double snr_db, std::uint64_t seed,
                      const std::string& plugin_path)
{
    // The record's create functions live in the loaded library, so this object has to outlast
    // every render below.
    ZoHost::CZoPluginLibrary library;
    std::string error;
    if (!library.Open(plugin_path.empty() ? ZOMODALCASES_PLUGIN : plugin_path, error))
    {
        throw std::runtime_error(error);
    }
    const ZoRegistrationRecord* record =
        library.Find(PLUGIN_TYPE_EFFECT, ZOTAMBREL_VENDOR_ID, ZOTAMBREL_PLUGIN_ID);
    if (!record || !record->pfnCreateEffect || !record->pfnCreateParams)
    {
        throw std::runtime_error("the library registers no effect " +
                                 std::to_string(ZOTAMBREL_PLUGIN_ID));
    }
    const uint32_t rate = uint32_t(c.sample_rate);
    Rendering out;
    // A pre-roll of 0.05 s at 48 kHz puts the impulse at sample 2400.
    out.impulse = std::size_t(std::lround(c.pre_roll * c.sample_rate));
    std::vector<double> sum(std::size_t(std::lround(c.seconds * c.sample_rate)), 0.0);

    // A model has one level for all its modes, so modes are grouped by exactly equal level_db. The
    // case "few" has four different levels and so needs four models for the mix, besides its four
    // solo renders.
    std::map<double, ZoHost::ZoModel> by_level;
    for (const CaseMode& m : c.modes)
    {
        ZoHost::ZoModel& model = by_level[m.level_db];
        model.fLevel = float(-m.level_db);
        model.Modes.push_back({float(m.freq_hz), 0.0f, float(m.bw_hz)});
        ZoHost::ZoModel alone;
        alone.fLevel = model.fLevel;
        alone.Modes.push_back(model.Modes.back());
        std::vector<double> ring(sum.size(), 0.0);
        // The solo render uses the same level and mode values as the mix, so the fitted truth
        // describes the ring that the mix contains.
        render_model(*record, alone, rate, out.impulse, ring);
        out.truth.push_back(as_rendered(played(m, float(rate)), ring, out.impulse, double(rate)));
    }
    for (const auto& entry : by_level)
    {
        render_model(*record, entry.second, rate, out.impulse, sum);
    }

    double strongest = 0;
    for (const PlayedMode& m : out.truth)
    {
        strongest = std::max(strongest, m.amplitude);
    }
    for (PlayedMode& m : out.truth)
    {
        // Levels become relative to the strongest played mode, which gets 0 dB. This needs a
        // second pass because the maximum is known only once all modes are fitted.
        m.level_db = 20.0 * std::log10(m.amplitude / strongest);
    }

    // An infinite ratio means no noise at all, and noise_sd keeps its initial value.
    if (std::isfinite(snr_db))
    {
        double energy = 0;
        for (double v : sum)
        {
            energy += v * v;
        }
        // The signal power is the mean over the whole rendering, silent pre-roll included. At 60
        // dB the deviation is a thousandth of that RMS.
        out.noise_sd = std::sqrt(energy / double(sum.size()) * std::pow(10.0, -snr_db / 10));
        std::mt19937_64 gen(seed);
        std::normal_distribution<double> noise(0.0, out.noise_sd);
        for (double& v : sum)
        {
            v += noise(gen);
        }
    }
    out.samples.assign(sum.begin(), sum.end());
    return out;
}

ModalCase overlap_case()
{
    ModalCase overlap{"overlap", 48000, 2.0, 0.05, {}};
    // Fractional parts of multiples of irrational numbers spread the
    // bandwidths and levels evenly without a generator.
    const auto spread = [](int i, double step) { return std::fmod(i * step, 1.0); };
    double f = 300;
    const int count = 100;
    for (int i = 0; i < count; ++i)
    {
        const double bw = 4 + 8 * spread(i, 0.6180339887);
        overlap.modes.push_back({f, bw, -24 * spread(i, 0.4142135624)});
        // The spacing shrinks from 2 bandwidths to 0.4 across the hundred modes, so overlap grows
        // with frequency. The first mode, at 300 Hz with a 4 Hz bandwidth, puts the second at 308
        // Hz.
        f += bw * (2.0 - 1.6 * i / (count - 1));
    }
    return overlap;
}

std::vector<ModalCase> standard_cases()
{
    std::vector<ModalCase> cases;

    ModalCase few{"few", 48000, 2.0, 0.05, {}};
    few.modes = {{220.5, 1.5, -6}, {587.3, 3.0, -12}, {1333.7, 6.0, -20}, {3120.9, 12.0, -30}};
    cases.push_back(few);

    // Inharmonic partials of a bell, ringing longer low than high, with
    // levels spread over 40 dB.
    ModalCase bell{"bell", 48000, 3.0, 0.05, {}};
    Lcg bell_rng{17};
    const double ratios[] = {0.5,  1.0,  1.19, 1.5,  2.0,  2.51, 2.66, 3.01, 4.16, 5.43,
                             6.80, 8.21, 9.67, 11.2, 12.7, 14.3, 15.9, 17.6, 19.3, 21.0,
                             22.8, 24.6, 26.4, 28.3, 30.2, 32.1, 34.1, 36.1, 38.1, 40.2};
    for (double ratio : ratios)
    {
        const double f = 240.0 * ratio * bell_rng.between(0.995, 1.005);
        // Bandwidth grows with frequency: about 0.55 to 1.15 Hz at 240 Hz, and 12 to 36 Hz for the
        // top partial near 9.6 kHz. The order of draws (frequency, bandwidth, level) is part of
        // the case; changing it changes every later value.
        const double bw = 0.25 + 0.0025 * f * bell_rng.between(0.5, 1.5);
        bell.modes.push_back({f, bw, bell_rng.between(-40.0, 0.0)});
    }
    cases.push_back(bell);

    // Pairs 1, 2 and 3 Hz apart, slightly different in decay and level.
    ModalCase beating{"beating", 48000, 4.0, 0.05, {}};
    // Over 4 s the 1 Hz pair goes through only about four beats, which is what makes it hard to
    // separate.
    beating.modes = {{400.0, 0.5, -6},  {401.0, 0.6, -9},   {950.0, 0.8, -10},
                     {952.0, 1.0, -12}, {1730.0, 1.2, -14}, {1733.0, 1.5, -15}};
    cases.push_back(beating);

    // A mode that rings for half a minute, beside shorter ones.
    ModalCase long_ring{"long", 48000, 10.0, 0.05, {}};
    long_ring.modes = {{523.25, 0.2, -6}, {1046.9, 1.0, -12}, {2093.1, 4.0, -20}};
    cases.push_back(long_ring);

    // A hundred modes 30 to 70 Hz apart with bandwidths of 2 to 20 Hz, so
    // that many overlap.
    ModalCase dense{"dense", 48000, 2.0, 0.05, {}};
    Lcg dense_rng{29};
    double f = 180.0;
    for (int i = 0; i < 100; ++i)
    {
        f += dense_rng.between(30.0, 70.0);
        // Braced initialisers are evaluated left to right, so the bandwidth is drawn before the
        // level on every compiler.
        dense.modes.push_back({f, dense_rng.between(2.0, 20.0), dense_rng.between(-30.0, 0.0)});
    }
    cases.push_back(dense);
    return cases;
}

ModalCase standard_case(const std::string& name)
{
    // The overlap case is not in this list, so asking for it by name throws.
    for (const ModalCase& c : standard_cases())
    {
        if (c.name == name)
        {
            return c;
        }
    }
    throw std::invalid_argument("no synthetic case named " + name);
}

double percentile(std::vector<double> v, double q)
{
    if (v.empty())
    {
        return 0;
    }
    std::sort(v.begin(), v.end());
    // Nearest rank without interpolation: for four values the median is index 2, the upper of the
    // middle two. The clamp keeps a q above 1 inside the vector.
    const std::size_t i = std::min(v.size() - 1, std::size_t(q * double(v.size() - 1) + 0.5));
    return v[i];
}

Score score(const std::vector<PlayedMode>& truth, const std::vector<zospectral::Mode>& found,
            double range_db)
{
    struct Pair
    {
        double distance;
        std::size_t t, f;
    };
    std::vector<Pair> pairs;
    for (std::size_t t = 0; t < truth.size(); ++t)
    {
        double neighbour = 1e300;
        for (std::size_t u = 0; u < truth.size(); ++u)
        {
            if (u != t)
            {
                neighbour = std::min(neighbour, std::abs(truth[u].freq_hz - truth[t].freq_hz));
            }
        }
        // Half the gap to the nearest true mode caps the 0.5 % window, so close modes do not claim
        // each other's estimates: at 400 Hz beside 401 Hz it is 0.5 Hz, not 2 Hz. Neighbours below
        // the scoring range count too.
        const double tolerance = std::min(0.005 * truth[t].freq_hz, 0.5 * neighbour);
        for (std::size_t f = 0; f < found.size(); ++f)
        {
            const double d = std::abs(found[f].freq_hz - truth[t].freq_hz);
            if (d <= tolerance)
            {
                pairs.push_back({d / truth[t].freq_hz, t, f});
            }
        }
    }
    // Greedy one-to-one matching: the closest pairs are settled first, and each mode is used once.
    // A second estimate of the same true mode stays unmatched and lowers precision.
    std::sort(pairs.begin(), pairs.end(),
              [](const Pair& a, const Pair& b) { return a.distance < b.distance; });
    std::vector<bool> truth_used(truth.size()), found_used(found.size());
    Score s;
    s.found = found.size();
    std::vector<double> freq_errors, bw_errors;
    for (const Pair& p : pairs)
    {
        if (truth_used[p.t] || found_used[p.f])
        {
            continue;
        }
        truth_used[p.t] = found_used[p.f] = true;
        // Counted before the range test, so an estimate that hits a real but weak mode is not held
        // against precision, although it adds nothing to recall or to the error statistics.
        ++s.matched_found;
        if (truth[p.t].level_db >= -range_db)
        {
            ++s.matched_in_range;
            // These errors keep their sign, while the medians and 90th percentiles are taken over
            // absolute values.
            const Match m{p.t, p.f, (found[p.f].freq_hz - truth[p.t].freq_hz) / truth[p.t].freq_hz,
                          (found[p.f].bw_hz - truth[p.t].bw_hz) / truth[p.t].bw_hz};
            s.matches.push_back(m);
            freq_errors.push_back(p.distance);
            bw_errors.push_back(std::abs(m.bw_error));
        }
    }
    for (const PlayedMode& m : truth)
    {
        s.truth_in_range += m.level_db >= -range_db ? 1 : 0;
    }
    // With nothing to find, recall is 1; likewise precision is 1 when nothing was reported, so an
    // empty result shows up only in recall.
    s.recall = s.truth_in_range ? double(s.matched_in_range) / double(s.truth_in_range) : 1.0;
    s.precision = s.found ? double(s.matched_found) / double(s.found) : 1.0;
    s.freq_median = percentile(freq_errors, 0.5);
    s.freq_p90 = percentile(freq_errors, 0.9);
    s.bw_median = percentile(bw_errors, 0.5);
    s.bw_p90 = percentile(bw_errors, 0.9);
    return s;
}

} // namespace zomodalcases
