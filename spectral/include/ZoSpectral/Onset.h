#pragma once

#include <cstddef>

namespace zospectral
{

// Sample index of the attack: where the signal first rises from its
// pre-roll (silence or noise) towards its loudest part. 0 for a signal
// that starts loud, n for an empty one.
std::size_t find_onset(const float* x, std::size_t n, double sample_rate);

// Where the free decay after the attack starts: the end of the rise of the
// short-time envelope after the onset, so that a mallet's contact and the
// first bounce are behind it. >= onset.
std::size_t find_decay_start(const float* x, std::size_t n, double sample_rate, std::size_t onset);

// Where the free decay that starts at decay_start ends in a new attack (the
// object struck again, a click): the first 10 ms frame whose power is 6 dB
// over every frame of the 50 ms before it and within 50 dB of the loudest
// frame. A decay only falls, and the envelope of beating modes rises no
// faster than it fell into the null. n when nothing strikes again.
std::size_t find_next_attack(const float* x, std::size_t n, double sample_rate,
                             std::size_t decay_start);

// The stretch of a recording that is a free decay, found once and handed
// on: its attack, where the fit starts, and where it ends.
struct DecaySegment
{
    std::size_t onset = 0, fit_start = 0, end = 0;
};

} // namespace zospectral
