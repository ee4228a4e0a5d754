// A partial's short-time view: a signal's windowed frames read at one
// frequency, as a listener's measure reads a partial's envelope.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace zospectral::detail
{
// 46 ms Hann frames, a quarter apart.
inline constexpr double kFrameSeconds = 0.046;

using Frames = std::vector<std::complex<double>>;

struct FramePlan
{
    std::size_t size = 0, hop = 0;
    std::vector<double> window;
};

FramePlan frame_plan(double rate);

// Whole frames in n samples.
std::size_t frame_count(const FramePlan& plan, std::size_t n);

// The frames [from, to) at freq_hz of a signal x that starts `offset`
// samples in (zero before it and after its n samples). Whole frames are
// read four at a time, each frame's sum over its samples in order: the bits
// of frames_of_plain, which reads one frame at a time.
Frames frames_of(const FramePlan& plan, const float* x, std::size_t n, std::size_t offset,
                 double freq_hz, double rate, std::size_t from, std::size_t to);
Frames frames_of_plain(const FramePlan& plan, const float* x, std::size_t n, std::size_t offset,
                       double freq_hz, double rate, std::size_t from, std::size_t to);
} // namespace zospectral::detail
