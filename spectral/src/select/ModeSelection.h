// The last selection of the estimator: which fitted modes a listener would
// miss. A fit of a real recording also models what is no resonance (the
// attack, a sample's envelope, the side poles of a tremolo); the effect
// plays every mode it is given at one gain, so each such mode rings as loud
// as the strongest partial.
#pragma once

#include "ZoSpectral/Modal.h"
#include "bands/BandModes.h"
#include "bands/BandSplit.h"
#include "bands/OwnPeak.h"
#include "select/SpectralPeaks.h"

#include <vector>

namespace zospectral::detail
{

// Keeps the modes whose own line (amplitude a, bandwidth bw: a / |pi bw +
// 2 pi i (f - freq)|) rises somewhere on its skirt to within margin_db of
// the spectrum of the stronger modes kept before it (power sum of their
// lines), stronger meaning a taller peak a / (pi bw). What stays margin_db
// below that spectrum over its whole skirt makes no peak and no shoulder:
// a satellite that fits a stronger partial's envelope. Order is kept. A
// mode marked in `resolved` (same length as modes, or empty) is kept
// whatever its neighbours: its band's fit shows it a resonance of its own.
std::vector<Mode> drop_masked(const std::vector<Mode>& modes, double margin_db,
                              const std::vector<bool>& resolved = {});

struct SelectionLimits
{
    const ModalSettings& settings;
    double noise_per_sample = 0;
    double max_bw = 1e300;               // Hz: a broader mode is the attack's
    const PowerProfile* decay = nullptr; // the decay's spectrum
    const LongSpectrum* heard = nullptr; // the whole recording's strong peaks
    std::size_t recording_length = 0;    // samples of that recording
};

// The estimator's selection as passes, each named in `steps` with what it
// removed: the bands' own tests (counted as they ran), then across bands
// the skirt test, duplicates at band edges, masking, the envelope groups
// and the range. Modes in importance order, levels re the strongest.
std::vector<Mode> select_modes(const std::vector<BandOutcome>& bands, const SubbandSplitter& split,
                               const SelectionLimits& limits, std::vector<SelectionStep>& steps);

// The range: modes within range_db of the strongest in level and in
// importance (amplitude^2 / bw, initial energy x ring time), at most
// max_modes of them, sorted by importance.
std::vector<Mode> keep_in_range(std::vector<Mode> modes, const ModalSettings& settings,
                                std::vector<SelectionStep>& steps);

} // namespace zospectral::detail
