/*
 * Turns a signal into a grid of short-time power spectra and reads it back in hertz, seconds and
 * decibels. Each Hann-windowed frame is transformed and stored as one row of linear power;
 * decibels are worked out only when a cell is read. The sizes and rate that stft records in the
 * result are what the accessors compute from.
 */
#include "ZoSpectral/Stft.h"

#include "ZoSpectral/Fft.h"
#include "ZoSpectral/Window.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <stdexcept>

namespace zospectral
{

double Spectrogram::bin_hz() const
{
    return fft_size == 0 ? 0.0 : sample_rate / static_cast<double>(fft_size);
}

double Spectrogram::frame_time(std::size_t frame) const
{
    return sample_rate <= 0 ? 0.0
                            : static_cast<double>(frame) * static_cast<double>(hop) / sample_rate;
}

float Spectrogram::db(std::size_t frame, std::size_t bin) const
{
    const float p = power[frame * bins + bin];
    // The negated test also catches NaN, and keeps zero away from the logarithm.
    if (!(p > 0.0f))
    {
        return kSpectrogramFloorDb;
    }
    return std::max(kSpectrogramFloorDb, 10.0f * std::log10(p));
}

Spectrogram stft(const float* x, std::size_t n, double sample_rate, const StftSettings& settings)
{
    if (settings.fft_size < 2 || settings.fft_size % 2 != 0 || settings.hop == 0)
    {
        throw std::invalid_argument("stft: the FFT size must be even and the hop positive");
    }
    if (!(sample_rate > 0))
    {
        throw std::invalid_argument("stft: the sample rate must be positive");
    }
    Spectrogram s;
    s.sample_rate = sample_rate;
    s.fft_size = settings.fft_size;
    s.hop = settings.hop;
    s.bins = settings.fft_size / 2 + 1;
    // One frame per hop that starts inside the signal: 1000 samples at hop 256 give 999 / 256 + 1
    // = 4, centred at 0, 256, 512 and 768. Empty input is split off because n - 1 would wrap.
    s.frames = n == 0 ? 0 : (n - 1) / settings.hop + 1;
    s.power.resize(s.frames * s.bins);

    const RealFft fft(settings.fft_size);
    const std::vector<float> window = hann_window(settings.fft_size);
    // A sine of amplitude 1 at a bin centre has |X| = sum(w) / 2.
    const double half_sum = window_sum(window) / 2.0;
    const float scale = static_cast<float>(1.0 / (half_sum * half_sum));

    std::vector<float> frame(settings.fft_size);
    std::vector<std::complex<float>> spectrum(s.bins);
    const std::size_t half = settings.fft_size / 2;
    for (std::size_t f = 0; f < s.frames; ++f)
    {
        // Samples [centre - half, centre + half), zero outside the signal.
        const std::size_t centre = f * settings.hop;
        for (std::size_t i = 0; i < settings.fft_size; ++i)
        {
            // Kept half too high because centre + i - half would wrap below zero in the first
            // frames.
            const std::size_t pos = centre + i; // index + half into x
            const bool inside = pos >= half && pos - half < n;
            frame[i] = inside ? x[pos - half] * window[i] : 0.0f;
        }
        fft.forward(frame.data(), spectrum.data());
        float* row = s.power.data() + f * s.bins;
        for (std::size_t k = 0; k < s.bins; ++k)
        {
            row[k] = std::norm(spectrum[k]) * scale;
        }
    }
    return s;
}

} // namespace zospectral
