// How long each third-octave band of a sound rings as a listener's measure
// reads it, and the modes' decays set so that the round trip's bands ring as
// long as the recording's. The estimator fits each partial over its band's
// first seconds; a band's decay over all of the recording (a partial that
// falls fast and then rings on, a short note cut while ringing, partials
// whose envelopes the fit shared out among neighbours) can differ from it.
#pragma once

#include <ZoSpectral/Decay.h>
#include <ZoSpectral/Modal.h>

#include <cstddef>
#include <limits>
#include <vector>

namespace zospectral
{
struct BandRing
{
    Band band;
    double energy = 0;                                   // of the band signal
    double t = std::numeric_limits<double>::quiet_NaN(); // s to fall 60 dB, fitted
    // The same with the band's quietest stretch after its peak taken off
    // as its floor, where that is higher.
    double t_quiet = std::numeric_limits<double>::quiet_NaN();
    double bottom_db = 0; // the fit's low end: -35, -25 or -15 dB as the band's depth allows
};

struct RingSettings
{
    // Bands with centres in this range and upper edges under top_share of
    // the rate are measured.
    double fmin_hz = 100, fmax_hz = 16000, top_share = 0.45;
    // Bands further below the loudest band are left alone.
    double range_db = 40;
    // A band whose round trip rings within this share of the recording's
    // is left alone: a correction only acts on clear disagreement.
    double tolerance = 0.1;
    // The most a band's modes' decays are stretched or shortened at once.
    double max_factor = 2;
    // How often the round trip is designed and its bands measured and
    // matched (design_round_trip): where a band was more than max_factor
    // off, the round trip is measured again and its bands still off are
    // matched again.
    int passes = 2;
    // A band is matched again only where the match before moved its ring
    // at least this share of what its factor should (in log): its modes
    // are what ring it.
    double responsive = 0.5;
    // The exciter's length: a band holding more modes than one per 1/L
    // hertz is left alone.
    double exciter_s = 0.05;
};

// Each band's decay time from Schroeder's curve of the band signal
// (fourth-order Butterworth band weights): a flat noise floor at the end is
// taken off, and the line is fitted from -5 dB down to -35, -25 or -15 dB
// as the band's depth over its floor allows (no time where it is under
// 25 dB). With bottoms (one per band, as a first call returned them), the
// floor is not looked for and the fit goes down to those: a resynthesis,
// measured where its recording was.
std::vector<BandRing> band_rings(const float* x, std::size_t n, double sample_rate,
                                 const RingSettings& settings,
                                 const std::vector<BandRing>* bottoms = nullptr);

struct RingCorrection
{
    double centre_hz = 0;
    double t_recorded = 0, t_resynthesis = 0;
    double factor = 1; // the band's modes' bandwidths were multiplied by it
    std::size_t modes = 0;
};

// Where a band of the resynthesis rings longer or shorter than the
// recording's by more than the tolerance, the bandwidths of the modes in
// that band are scaled by the ratio (at most max_factor either way).
// Returns the bands corrected. With last, the corrections of the match
// before (which the resynthesis plays), only a band among them whose ring
// moved as they should (settings.responsive) is matched again: one that
// moved less rings by something else (a neighbour's skirt, the exciter),
// and one matched for the first time was moved by its neighbours' change.
std::vector<RingCorrection> match_band_rings(const std::vector<float>& recorded,
                                             const std::vector<float>& resynthesis,
                                             double sample_rate, std::vector<Mode>& modes,
                                             const RingSettings& settings = {},
                                             const std::vector<RingCorrection>* last = nullptr);

// The same against the recording's band rings as band_rings read them (over
// its first n samples, as long as the resynthesis given), so that round
// trip after round trip is set against one reading of it.
std::vector<RingCorrection> match_band_rings(const std::vector<BandRing>& heard,
                                             const float* resynthesis, std::size_t n,
                                             double sample_rate, std::vector<Mode>& modes,
                                             const RingSettings& settings = {},
                                             const std::vector<RingCorrection>* last = nullptr);
} // namespace zospectral
