// The course of one partial's pitch over a decay: a struck drum head's
// partials fall in pitch as they ring, which no sum of fixed modes holds.
#pragma once

#include <cstddef>

namespace zospectral
{
struct PartialCourse
{
    double from_hz = 0, to_hz = 0; // the partial's frequency at the first and last frame
    double seconds = 0;            // between them
};

// Follows the partial nearest freq_hz (within 15 %) from sample `from` on,
// frame by frame, while it stays within 30 dB of its first frame and at
// most a second; from_hz stays 0 when there is no such partial.
PartialCourse follow_partial(const float* x, std::size_t n, double sample_rate, std::size_t from,
                             double freq_hz);
} // namespace zospectral
