// The last selection of the estimator: which fitted modes a listener would
// miss. A fit of a real recording also models what is no resonance (the
// attack, a sample's envelope, the side poles of a tremolo); the effect
// plays every mode it is given at one gain, so each such mode rings as loud
// as the strongest partial.
#pragma once

#include "ZoSpectral/Modal.h"

#include <vector>

namespace zospectral::detail
{

// A mode's line: its spectrum's magnitude at f, a / |pi bw + 2 pi i (f -
// freq)|, and its peak a / (pi bw), which both selections weigh modes by.
double line_magnitude(const Mode& m, double f);
double peak_magnitude(const Mode& m);

// Keeps the modes whose own line (amplitude a, bandwidth bw: a / |pi bw +
// 2 pi i (f - freq)|) rises somewhere on its skirt to within margin_db of
// the spectrum of the stronger modes kept before it (power sum of their
// lines), stronger meaning a taller peak a / (pi bw). What stays margin_db
// below that spectrum over its whole skirt makes no peak and no shoulder:
// a satellite that fits a stronger partial's envelope. Order is kept.
std::vector<Mode> drop_masked(const std::vector<Mode>& modes, double margin_db);

} // namespace zospectral::detail
