// Short-time mean-square envelope, the common ground of onset and decay
// detection.
#pragma once

#include <cstddef>
#include <vector>

namespace zospectral::detail
{

struct Envelope
{
    std::size_t frame = 1;     // samples per frame
    std::vector<double> power; // mean square of frame k: samples [k * frame, (k + 1) * frame)
};

Envelope mean_square_envelope(const float* x, std::size_t n, std::size_t frame);

} // namespace zospectral::detail
