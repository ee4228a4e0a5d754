// The strong peaks of a recording's long spectrum, as a listener reading a
// spectrum analyser would name them: one FFT of the whole sound (its end
// tapered, zero-padded four times, power lightly smoothed), local maxima
// that stand 6 dB out of their surroundings, within 60 dB of the strongest
// and 20 dB over the local floor (the 10th percentile over an octave on
// each side).
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace zospectral::detail
{

struct SpectralPeak
{
    double freq_hz = 0; // parabolic interpolation on the smoothed dB
    double db = 0;      // smoothed level, dB re the strongest bin
    // Unsmoothed: the largest bin's complex value within the peak's top, and
    // the -3 dB width of the smoothed peak, Hz.
    std::complex<double> value;
    double width_hz = 0;
};

struct LongSpectrum
{
    double bin_hz = 0;
    std::size_t length = 0;          // samples transformed
    std::vector<SpectralPeak> peaks; // strongest first
    std::vector<float> power;        // the smoothed spectrum
    double loudest = 0;              // its strongest bin

    // The highest smoothed level within hz of f, dB re the strongest bin.
    double level_near(double freq_hz, double hz) const;
};

// Peaks between fmin and fmax (and within the third-octave bands from 89 Hz
// to below 0.45 fs), strongest first.
LongSpectrum spectral_peaks(const float* x, std::size_t n, double sample_rate, double fmin_hz,
                            double fmax_hz);

} // namespace zospectral::detail
