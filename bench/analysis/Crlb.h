// The Cramér–Rao lower bound on the frequency and bandwidth of damped
// sinusoids in white Gaussian noise: what no unbiased estimator can beat.
#pragma once

#include "ZoModalCases.h"

#include <cstddef>
#include <vector>

namespace zoanalysisbench
{

// Standard deviations of one mode's estimates relative to the true value,
// for noise of unit standard deviation: multiply by the noise's.
struct ModeBound
{
    double freq = 0, bw = 0;
};

// Bounds for every played mode of a signal that is their sum, observed on
// `samples` samples from `first` samples after the impulse on (first >= 1:
// the impulse's own sample holds the resonators' gain, not their sum of
// damped cosines). The Fisher information is
// J^T J over amplitude, phase, frequency and damping of all modes at once,
// so an overlapping neighbour's unknowns raise a mode's bound. A mode of no
// amplitude carries no information and gets an infinite bound.
std::vector<ModeBound> cramer_rao_bounds(const std::vector<zomodalcases::PlayedMode>& modes,
                                         double sample_rate, std::size_t first,
                                         std::size_t samples);

// The sum of the played modes after the impulse, as cramer_rao_bounds
// models it; out[n] is the sample n + 1 after the impulse.
std::vector<double> modelled_signal(const std::vector<zomodalcases::PlayedMode>& modes,
                                    double sample_rate, std::size_t samples);

} // namespace zoanalysisbench
