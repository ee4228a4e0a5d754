// The modes of one sub-band: ESPRIT for the poles, Levenberg-Marquardt for
// poles and amplitudes, then the tests that keep only what the data carry.
#pragma once

#include "ZoSpectral/Modal.h"
#include "bands/BandSplit.h"
#include "bands/OwnPeak.h"
#include "linalg/DampedFit.h"

#include <complex>
#include <cstddef>
#include <vector>

namespace zospectral::detail
{

struct BandMode
{
    Mode mode;
    double core_distance = 0; // from the band centre, Hz
    std::size_t band = 0;
    // A resonance however close to the next, not a fit of an envelope: its
    // band is an exact sum of more modes than a small covariance holds (the
    // eigenvalues fall to the noise past them), or the band's fit needs it
    // far beyond what the noise explains. The selections that remove a
    // recording's satellites keep it.
    bool resolved = false;
    std::size_t pole = 0; // its pole in the band's fit
};

struct BandLimits
{
    double noise_per_sample = 0; // white-noise power of the whole decay
    double max_bw = 0;           // Hz
    double fmin = 0, fmax = 0;   // Hz
    // The decay's spectrum, and the length of the exciter that will play
    // the model (seconds; 0: no such test).
    const PowerProfile* spectrum = nullptr;
    double exciter_s = 0;
};

// Where a band's samples sit: its centre, rate and first exact sample, and
// its filter's gain, which turn a pole of the band's fit into a mode.
struct BandGeometry
{
    const SubbandSplitter* split = nullptr;
    std::size_t band = 0;
    double centre_hz = 0;
    std::size_t first = 0; // the band sample the fit's amplitudes refer to

    // A pole (log-pole, complex amplitude at `first`) as a mode: frequency,
    // bandwidth, and amplitude and phase back at the fit start and out of
    // the filter: (A/2) e^(i phase) = c exp(-l first) / gain.
    BandMode mode(std::complex<double> log_pole, std::complex<double> amplitude) const;
};

// What each of the band's tests took away, in poles.
struct BandDrops
{
    std::size_t noise = 0;   // no more energy than the noise lets a free component absorb
    std::size_t split = 0;   // one partial fitted as two overlapping poles
    std::size_t carried = 0; // what the exciter carries
    std::size_t outside = 0; // outside the band's core, the range, or too broad
};

struct BandOutcome
{
    std::vector<BandMode> modes; // in the band's core only
    double white_noise = 0;      // the band's own white-noise power per sample
    BandDrops drops;
    // The fit the modes come from: every pole, in the band's core or not,
    // of the band samples [first, first + fit_samples).
    DampedFit fit;
    std::size_t fit_samples = 0;
    long centre_bin = 0;
    // The band's samples up to the end of the fit's, from the first.
    std::vector<std::complex<double>> samples;
};

BandOutcome analyse_band(const SubbandSplitter& split, std::size_t band, long centre_bin,
                         const BandLimits& limits);

} // namespace zospectral::detail
