// The round trip's band levels set to the recording's. The exciter is the
// least-squares fit of the recording through the model, which gives a band
// whose modes match its partials only in part (a glide, a partial's
// envelope, a band held by other modes' skirts) less than its energy: the
// fit scales a template by how well it correlates. Designing the exciter
// for the recording with each such band's level moved by what the round
// trip lacked there gives each band its own level back.
#pragma once

#include <cstddef>
#include <vector>

namespace zospectral
{
struct LevelSettings
{
    // Third-octave bands with centres in this range and upper edges under
    // top_share of the rate, within range_db of the loudest, are levelled.
    double fmin_hz = 100, fmax_hz = 16000, top_share = 0.45;
    double range_db = 40;
    double threshold_db = 1; // a band off by less is left alone
    double max_db = 12;      // the most a band is moved
};

struct BandLevel
{
    double centre_hz = 0;
    double gain_db = 0; // what the target adds to the recording there
};

// The recording with the level of each band whose round trip (played) is
// off by more than the threshold moved by the difference, the gains
// interpolated in log frequency between band centres; empty when no band
// is off. gains, when given, gets the bands moved.
std::vector<float> level_target(const std::vector<float>& recorded,
                                const std::vector<float>& played, double sample_rate,
                                const LevelSettings& settings = {},
                                std::vector<BandLevel>* gains = nullptr);
} // namespace zospectral
