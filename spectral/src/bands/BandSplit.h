// Sub-band decomposition of one segment: the segment's spectrum is computed
// once; each band is heterodyned to baseband, low-passed by a zero-phase FIR
// and decimated, all by picking and weighting that band's bins and one small
// inverse FFT. Because the FIR is finite and the segment is zero-padded, a
// decimated sample whose filter span lies inside the segment is exactly the
// filtered signal: a sum of damped sinusoids stays a sum of damped
// sinusoids with the same poles, each scaled by the filter's gain at its
// pole.
#pragma once

#include "ZoSpectral/Fft.h"

#include <complex>
#include <cstddef>
#include <vector>

namespace zospectral::detail
{

struct BandPlan
{
    double sample_rate = 0;
    std::size_t decimation = 1;   // D: segment samples per band sample
    double band_rate = 0;         // sample_rate / D
    double core_hz = 0;           // width of the part of a band whose modes it reports
    std::size_t half_taps = 0;    // H: the FIR spans [-H, H] segment samples
    std::vector<double> taps;     // h[0..H], symmetric, unit gain at 0 Hz
    std::size_t fft_size = 0;     // N: segment FFT, >= length + 2H, = M * D
    std::size_t band_size = 0;    // M: samples of a band
    std::vector<double> response; // the FIR on the N-point grid, bins 0..M/2
};

BandPlan make_band_plan(double sample_rate, std::size_t length);

// The first band sample whose filter span lies wholly inside the segment.
std::size_t first_valid(const BandPlan& plan);

class SubbandSplitter
{
public:
    SubbandSplitter(const BandPlan& plan, const float* segment, std::size_t length);

    const BandPlan& plan() const { return plan_; }
    // Segment spectrum at any integer bin, negative and beyond N/2 by symmetry.
    std::complex<float> bin(long k) const;
    double bin_hz() const { return plan_.sample_rate / double(plan_.fft_size); }
    std::size_t half_bins() const { return spectrum_.size(); }
    std::size_t length() const { return length_; }

    // Band centred on bin `centre`: sample m is the baseband signal at
    // segment sample m * D. Exact for m in [first_valid(), end_valid()).
    std::vector<std::complex<double>> band(long centre) const;
    std::size_t first_valid() const;
    std::size_t end_valid() const;

    // Gain of the band filter for a damped component of baseband pole p
    // (per segment sample): sum over k of h[k] p^-k.
    std::complex<double> gain(std::complex<double> p) const;

private:
    BandPlan plan_;
    std::size_t length_;
    std::vector<std::complex<float>> spectrum_;
    ComplexFft inverse_;
};

} // namespace zospectral::detail
