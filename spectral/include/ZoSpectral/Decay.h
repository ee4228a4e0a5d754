// Decay measures per third-octave band: the energy decay curve (Schroeder's
// backward integration), decay times fitted on it, and the log-spectral
// distance of two signals in the band. They compare a recording with what a
// model makes of it, in tests, benchmarks and report pictures.
#pragma once

#include <ZoSpectral/Fft.h>

#include <complex>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace zospectral
{
struct Band
{
    double centre_hz = 0, low_hz = 0, high_hz = 0; // edges a sixth of an octave either side
};

// Base-ten third-octave bands, centres 1000 x 10^(k/10) Hz, whose centre
// lies in [fmin_hz, fmax_hz].
std::vector<Band> third_octave_bands(double fmin_hz, double fmax_hz);

struct BandEnvelope
{
    std::vector<float> magnitude;
    double sample_rate = 0;
};

// A signal split into bands in the frequency domain. The band weights cross
// over with sine and cosine tapers a twelfth of an octave wide around each
// edge, so neighbouring bands are power complementary and the band filters
// ring briefly. The transform is zero-padded to twice the length, so a
// band's ringing does not wrap around onto the start.
class BandFilter
{
public:
    BandFilter(const float* x, std::size_t n, double sample_rate);
    std::size_t size() const { return n_; }
    // The magnitude of x filtered to the band (zero phase) as an analytic
    // signal, at a reduced rate that still resolves decays of a few ms; the
    // signal for the band's energy decay curve.
    BandEnvelope envelope(const Band& band) const;
    // x filtered to the band, zero phase, at the full rate.
    std::vector<float> filtered(const Band& band) const;
    // Energy of x filtered to the band.
    double energy(const Band& band) const;
    // Power of the transform's bins in the band: (bin index, |X|^2) of the
    // bins where the band's weight is at least one half.
    std::vector<std::pair<std::size_t, double>> band_power(const Band& band) const;

private:
    // The bins where the band's weight may not be 0, [first, last).
    std::pair<std::size_t, std::size_t> bins(const Band& band) const;
    std::size_t n_, fft_size_;
    double sample_rate_;
    RealFft fft_;
    std::vector<std::complex<float>> spectrum_;
};

// Schroeder's energy decay curve of x in dB, 0 at the start: the energy
// left from each sample on. When the signal ends in a flat noise floor, the
// floor's power is taken off before the integration, which then stops where
// the signal meets the floor (the curve is -inf dB from there).
std::vector<double> energy_decay_curve(const float* x, std::size_t n, double sample_rate);

struct DecayFit
{
    double t30 = std::numeric_limits<double>::quiet_NaN(); // s, fitted from -5 to -35 dB
    double t60 = std::numeric_limits<double>::quiet_NaN(); // s, fitted over the deepest range
                                                           // available of -65, -35, -25 dB
    double range_db = 0; // usable depth of the curve: down to 10 dB above the end level
};

// Decay times of a one-band signal: least-squares lines through its energy
// decay curve from -5 dB down to the range's low end, extrapolated to 60 dB.
// The fit stays 10 dB above the level at which the signal ends (its noise
// floor, or the cut of a decay still ringing), where the curve bends.
DecayFit measure_decay(const float* x, std::size_t n, double sample_rate);

struct BandDecay
{
    double centre_hz = 0;
    double level_a_db = 0, level_b_db = 0; // band energy, dB re a full-scale sample
    double t30_a = 0, t30_b = 0; // NaN where the curve is too shallow or the band too quiet
    double t60_a = 0, t60_b = 0;
    double lsd_db = 0; // log-spectral distance of b from a in the band
};

struct DecaySettings
{
    double fmin_hz = 20;
    double fmax_hz = 0; // 0: the highest band below half the rate
    // Bins are floored this far below the band's peak: the far ends of a
    // mode's skirts sit deeper, where a residual 50 dB below the band moves
    // them by decibels without changing what is heard.
    double lsd_floor_db = 30;
    // Bands further below the same signal's loudest band get no decay times.
    double decay_range_db = 60;
};

// Both signals over their common length, band by band.
std::vector<BandDecay> compare_band_decays(const float* a, std::size_t na, const float* b,
                                           std::size_t nb, double sample_rate,
                                           const DecaySettings& settings = {});

// Median of the finite values; NaN when there is none.
double median(std::vector<double> values);
} // namespace zospectral
