#pragma once

#include <cstddef>
#include <vector>

namespace zospectral
{

struct StftSettings
{
    std::size_t fft_size = 4096; // even; Hann window of this length
    std::size_t hop = 512;
};

// Power spectrogram. Frame f is centred on sample f * hop (the signal is
// zero outside [0, n)), so frames cover the whole signal from its first
// sample to its last.
struct Spectrogram
{
    double sample_rate = 0;
    std::size_t fft_size = 0, hop = 0, frames = 0, bins = 0;
    // frames x bins, row-major; scaled so that a full-scale sine's peak bin
    // reads 0 dB.
    std::vector<float> power;

    double bin_hz() const;
    double frame_time(std::size_t frame) const; // seconds, frame centre
    float db(std::size_t frame, std::size_t bin) const;
};

// Lowest level db() reports, for bins of zero power.
constexpr float kSpectrogramFloorDb = -200.0f;

// Throws std::invalid_argument for an odd or zero fft_size, a zero hop or a
// sample rate that is not positive.
Spectrogram stft(const float* x, std::size_t n, double sample_rate, const StftSettings& settings);

} // namespace zospectral
