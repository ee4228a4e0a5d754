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

} // namespace zospectral
