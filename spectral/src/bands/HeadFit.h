// The first samples of each band. A band sample whose filter span reaches
// before the decay's start sees only part of it: the band filter cut short,
// which lets every mode of the spectrum through, not only the band's. So
// the band fits start a filter's half span (10 ms at 48 kHz) into the
// decay, and a broad mode loses most of its information there: one 20 Hz
// wide has 70 % of its energy in those 10 ms. With every band fitted, the
// other bands' modes are known, and so is what the cut filter lets through
// of them; taken off, the head samples are the band's own modes through a
// known, partial gain, and each band is refitted with them.
#pragma once

#include "ZoSpectral/Modal.h"
#include "bands/BandModes.h"
#include "bands/BandSplit.h"
#include "linalg/DampedFit.h"

#include <complex>
#include <cstddef>
#include <functional>
#include <vector>

namespace zospectral::detail
{

// Band samples [0, count) of a signal x (zero before its start) through
// the band filter of the band centred on centre_bin: what
// SubbandSplitter::band(centre_bin) holds there for that segment.
std::vector<std::complex<double>> head_of_signal(const BandPlan& plan, long centre_bin,
                                                 const std::vector<std::complex<double>>& x,
                                                 std::size_t count);

// The sum of the modes (amplitude and phase at sample 0) over [0, length),
// or of their negative-frequency halves only: a band's fit holds a mode's
// positive half, and the cut filter lets its mirror image through too.
std::vector<std::complex<double>> modes_signal(const std::vector<Mode>& modes, double sample_rate,
                                               std::size_t length, bool mirror_only = false);

// rho_m(l) = G_m(r) / G(r) and its derivative by l, for band samples
// m in [0, count): G is the band filter's gain at the segment-rate pole
// r = exp(l / D), G_m the same sum over the taps that reach no further back
// than the segment's start.
void head_response(const BandPlan& plan, std::size_t count, std::complex<double> log_pole,
                   std::complex<double>* rho, std::complex<double>* drho);

// Every band refitted with its head samples, in rounds (each band's head
// holds the other bands' modes as the last round left them). A band whose
// head then does not follow its fit to the noise (a mode the fits did not
// find) keeps its fit, and the rounds are run again without it; when a
// head strays far (the rest of a real attack), every band keeps its fit.
// Bands are taken through parallel_for when given. Whether any band took
// its head.
bool refit_heads(
    const SubbandSplitter& split, std::vector<BandOutcome>& bands,
    const std::function<void(std::size_t, const std::function<void(std::size_t)>&)>& parallel_for);

} // namespace zospectral::detail
