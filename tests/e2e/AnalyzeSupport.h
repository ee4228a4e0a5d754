// Known models for the analysis tests: recordings rendered through the
// effect's resonators (the reference model of the effect, bit for bit), the
// truth those resonators really play, and the scores of a fitted model
// against it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace e2e
{
struct TrueMode
{
    double dFreq, dBW; // as written
    double dLevelDb;   // of its impulse response, re the strongest
};

struct KnownModel
{
    std::string Name;
    uint32_t uSampleRate = 48000;
    double dSeconds = 1.0;
    std::vector<TrueMode> Modes;
};

// A few modes; a bell of inharmonic modes over 40 dB with beating pairs 1
// to 3 Hz apart; a mode of bandwidth 0.2 Hz in 10 s; a hundred dense,
// overlapping modes.
KnownModel FewModes();
KnownModel Bell();
KnownModel LongRing();
KnownModel DenseModes();

// After 20 ms of pre-roll, a 5 ms strike whose spectrum gives each mode
// its level, through the model's resonators at one gain, their float
// coefficients as the effect computes them: the effect played by a mallet.
// Scaled to peak at -6 dBFS, plus white noise at in_dSnrDb below the signal's mean power (none when
// infinite), drawn from in_uSeed.
std::vector<float> RenderKnown(const KnownModel& in_Model, double in_dSnrDb, uint32_t in_uSeed);

// What the resonators play: frequency and bandwidth of the float poles.
TrueMode PlayedMode(const TrueMode& in_Mode, uint32_t in_uSampleRate);

struct FittedMode
{
    double dFreq, dBW;
};

struct ModeScore
{
    double dRecall = 0, dPrecision = 0;       // recall over the true modes within the range
    std::vector<double> FreqErrors, BWErrors; // relative, of the matched modes within the range
};

// Matches fitted to played modes one to one, nearest first, within a
// quarter of the mode's bandwidth and a third of the gap to the nearest
// other true mode.
ModeScore ScoreModes(const KnownModel& in_Model, const std::vector<FittedMode>& in_Fitted,
                     double in_dRangeDb);

// The value below which the given share of the values lies.
double Quantile(std::vector<double> in_Values, double in_dShare);
} // namespace e2e
