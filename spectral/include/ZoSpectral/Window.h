#pragma once

#include <cstddef>
#include <vector>

namespace zospectral
{

// Periodic Hann window of n points (the DFT-even form, so that overlapped
// frames at a hop of n/4 sum to a constant).
std::vector<float> hann_window(std::size_t n);

// Sum of the window's points: a sine of amplitude A at a bin centre reads
// A * sum / 2 in that bin.
double window_sum(const std::vector<float>& window);

} // namespace zospectral
