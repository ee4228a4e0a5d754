// What the exciter carries. A model is played by a short exciter of L
// seconds, whose spectrum sets every mode's level and which can itself shape
// anything smoother than 1/L hertz. A fitted mode is the exciter's, not a
// resonance, when
// - it has fallen 30 dB before the exciter ends and makes no peak of its
//   own in the decay's spectrum: the attack's colour;
// - or it lies within 1/L of a stronger mode and makes no peak of its own
//   beside it in the power sum of the modes' lines (phase-free, so that a
//   pair that beats stays a pair whatever its phases): it cannot be given a
//   level of its own, and what it fits is that partial's envelope (a
//   sampled note's, a tremolo's), which the effect, ringing it at the
//   partial's level, would not reproduce.
#pragma once

#include "bands/BandModes.h"
#include "linalg/DampedFit.h"

#include <complex>
#include <cstddef>
#include <vector>

namespace zospectral::detail
{

// Drops such poles from the fit of the band's samples data[0, k) and
// refits (up to `iterations` each time), so that the partials they shaped
// take their energy, and their decay, back. Poles outside the band's core
// are its neighbours' to judge. Nothing goes without an exciter length and
// a spectrum in the limits. A pole near a stronger one stays when the fit
// needs it far beyond what the noise explains (a resonance that overlaps,
// not a satellite); out_needed marks those of the returned fit.
DampedFit drop_carried(const std::complex<double>* data, std::size_t k, DampedFit fit,
                       const BandGeometry& geometry, const BandLimits& limits, int iterations,
                       std::vector<bool>& out_needed);

} // namespace zospectral::detail
