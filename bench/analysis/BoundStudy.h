// The estimator against the Cramér–Rao bound over many noise seeds: is it
// at the bound, and where not, why.
#pragma once

#include "BenchCases.h"

#include <vector>

namespace zoanalysisbench
{

// Prints two tables. Per case and SNR, the quantiles of |error| / bound
// over every match of every seed, for the bound over the whole decay and
// for the bound over the samples the estimator fits (an efficient
// estimator: 0.67 at the median, 1.64 at p90). Then every mode whose RMS
// error exceeds three times that bound, beside the error of the clean
// render and of the same modes as exact damped cosines.
void bound_study(const std::vector<CaseTruth>& cases, int seeds);

} // namespace zoanalysisbench
