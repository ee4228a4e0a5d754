// Synthetic recordings with a known answer for the modal estimator: models
// rendered through the real effect, loaded from its shared library the way
// a host loads it, plus seeded white noise at a chosen SNR, and the score
// of an estimate against the modes the effect really played.
#pragma once

#include <ZoSpectral/Modal.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace zomodalcases
{

struct CaseMode
{
    double freq_hz = 0, bw_hz = 0;
    double level_db = 0; // peak level at the impulse, dB re full scale
};

struct ModalCase
{
    std::string name;
    double sample_rate = 48000;
    double seconds = 2;
    double pre_roll = 0.05; // silence (or noise) before the impulse, seconds
    std::vector<CaseMode> modes;
};

// What the effect plays for a requested mode: the damped cosine its
// single-precision recursion rings (fitted to the mode's own render, which
// its rounding sets up to 3e-7 of the frequency off the poles of its
// coefficients), and the peak amplitude right at the impulse.
// n samples after the impulse (n >= 1) the mode is
// amplitude * r^n * cos(2 pi freq_hz n / rate + phase), r = exp(-pi bw_hz / rate).
struct PlayedMode
{
    double freq_hz = 0, bw_hz = 0, amplitude = 0;
    double level_db = 0; // relative to the strongest played mode, <= 0
    double phase = 0;    // radians
};

struct Rendering
{
    std::vector<float> samples;
    std::vector<PlayedMode> truth;
    std::size_t impulse = 0; // sample index of the excitation
    double noise_sd = 0;     // standard deviation of the added white noise per sample
};

constexpr double kClean = std::numeric_limits<double>::infinity();

// Every group of modes of one level is rendered as a model of its own with
// that level (so the effect sets each mode's gain), excited by one unit
// impulse; the renders are summed. Noise: SNR is the ratio of the whole
// file's signal energy to its noise energy. An empty plugin path means the
// library of this build tree. Throws std::runtime_error when the library
// cannot be loaded or refuses the model.
Rendering render_case(const ModalCase& c, double snr_db = kClean, std::uint64_t seed = 1,
                      const std::string& plugin_path = {});

// The named cases: "few", "bell", "beating", "long", "dense".
std::vector<ModalCase> standard_cases();
ModalCase standard_case(const std::string& name);

// A hundred modes 4 to 12 Hz wide from 300 Hz up, each spaced from the
// next by 2 down to 0.4 of its bandwidth, levels over 24 dB: modes that
// overlap and make no peaks of their own, yet are all resonances.
ModalCase overlap_case();

// A played mode in range and the estimate matched to it; signed relative
// errors, (estimate - truth) / truth.
struct Match
{
    std::size_t truth = 0, found = 0;
    double freq_error = 0, bw_error = 0;
};

struct Score
{
    std::size_t truth_in_range = 0, found = 0, matched_in_range = 0, matched_found = 0;
    double recall = 0, precision = 0;
    double freq_median = 0, freq_p90 = 0; // relative errors of matched modes in range
    double bw_median = 0, bw_p90 = 0;
    std::vector<Match> matches; // the set the errors above are taken over
};

// One-to-one matching by nearest frequency, within 0.5 % and within half the
// distance to the truth's nearest neighbour. Recall over the played modes
// within range_db of the strongest; precision over every estimate (one
// matching a played mode below the range is not a false one).
Score score(const std::vector<PlayedMode>& truth, const std::vector<zospectral::Mode>& found,
            double range_db = 60);

// The q-quantile of v (0 <= q <= 1) by the nearest rank; 0 for an empty v.
double percentile(std::vector<double> v, double q);

} // namespace zomodalcases
