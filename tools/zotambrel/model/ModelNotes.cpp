/*
 * Works out from a model, its changed values and a sample rate what a render would do, without
 * running the effect. ModelNotes narrows the modes in the order a voice does: first those that can
 * be played, then the share that mode_percent leaves, then those still below half the rate, and
 * tests the last for decay. SeedMatters answers a simpler question from the same changed values.
 * Both work on copies, so the caller's model stays as it was loaded.
 */
#include "model/ModelNotes.h"

#include <ZoHost/ZoModelPolicy.h>
#include <ZoHost/ZoUserValueTable.h>
#include <ZoModalSynthActiveModes.h>
#include <ZoUnits/Units.h>

#include <cmath>

namespace zotambrel
{
namespace
{
// Takes whole phrases so that the verb agrees too: 1 gives "1 mode lies", 3 gives "3 modes lie",
// and 0 takes the plural.
std::string Plural(size_t in_uCount, const char* in_pOne, const char* in_pMany)
{
    return std::to_string(in_uCount) + " " + (in_uCount == 1 ? in_pOne : in_pMany);
}
} // namespace

std::vector<std::string> ModelNotes(const ZoHost::ModelFile& in_Model,
                                    const std::vector<ParamChange>& in_Changes,
                                    uint32_t in_uSampleRate)
{
    ZoHost::ZoUserValues Values = in_Model.Values;
    ApplyChanges(in_Changes, Values);
    // What the voice plays: the modes that cannot decay are left out (with
    // a warning of their own).
    ZoHost::ZoModel Playable = in_Model.Model;
    std::vector<std::string> LeftOut;
    std::string Refused;
    ZoHost::PlayableModel(in_Model.Model, Values, in_uSampleRate, Playable, LeftOut, Refused);

    std::vector<std::string> Notes;
    const auto& rModes = Playable.Modes;
    // The percentage counts the playable modes, not those of the file, and the modes played are
    // the first uPlayed of that list; the loop below relies on both.
    const uint32_t uPlayed =
        ZoModalSynthActiveModeCount(static_cast<uint32_t>(rModes.size()), Values.fModePercent);
    if (uPlayed == 0)
    {
        Notes.push_back(
            rModes.empty()
                ? "the model has no modes: the effect passes the input through unchanged at 0 dB"
                : "mode_percent leaves none of the " + std::to_string(rModes.size()) +
                      " modes playing: the effect passes the input through unchanged at 0 dB");
        return Notes;
    }
    const double dNyquist = in_uSampleRate / 2.0;
    const bool bFreqMove = ZoHost::FrequencyPassRuns(Values);
    const bool bBwScale = Values.uBWTransform != 0;
    // Stretch is in hundredths of an octave: 100 gives a factor of 2, -100 gives 0.5. When the
    // pass does not run the factor is 1, whatever the stored stretch says.
    const double dFreqFactor = bFreqMove ? std::exp2(Values.fFreqStretch / 100.0) : 1.0;
    const double dBwFactor = bBwScale ? std::exp2(Values.fBWStretch / 100.0) : 1.0;
    size_t uOutOfBand = 0, uNeverDecay = 0;
    for (uint32_t k = 0; k < uPlayed; ++k)
    {
        const double dFreq = rModes[k].fFreq * dFreqFactor;
        // At 48000 Hz the limit is 24000: a mode at 15000 Hz with a stretch of 100 lands at 30000
        // and is counted here. It then skips the decay test, as a dropped mode cannot ring.
        if (dFreq >= dNyquist)
        {
            ++uOutOfBand;
            continue;
        }
        // The pole radius in the effect's own single precision: at 1 the
        // mode rings for ever.
        const float fBw = static_cast<float>(rModes[k].fBW * dBwFactor);
        // Double precision would hide the case: at 48 kHz a bandwidth of 0.0001 Hz gives an
        // exponent near -6.5e-9, and the float nearest to its exponential is exactly 1.
        const float fRadius = std::exp((fBw * -static_cast<float>(zounits::kPi)) *
                                       (1.0f / static_cast<float>(in_uSampleRate)));
        // Written as a negation so that a NaN radius counts as not decaying too.
        if (!(fRadius < 1.0f))
            ++uNeverDecay;
    }
    // A random amount counts only if its pass runs; one stored behind a switch that is off leaves
    // the counts exact.
    const bool bRandom =
        (bFreqMove && Values.fFreqRandom != 0.0f) || (bBwScale && Values.fBWRandom != 0.0f);
    const std::string About = bRandom ? "about " : "";
    // Only the frequency pass moves a mode to half the rate or above, and
    // it drops what it moves there.
    if (uOutOfBand > 0)
        Notes.push_back(About + Plural(uOutOfBand, "mode lies", "modes lie") + " at or above " +
                        "half the sample rate (" + std::to_string(in_uSampleRate / 2) +
                        " Hz) after the frequency stretch: the effect drops " +
                        (uOutOfBand == 1 ? "it" : "them"));
    if (uNeverDecay > 0)
        Notes.push_back(About + Plural(uNeverDecay, "mode has", "modes have") +
                        " a bandwidth too small to decay at " + std::to_string(in_uSampleRate) +
                        " Hz: the tail rings until --max-tail fades it out");
    return Notes;
}

bool SeedMatters(const ZoHost::ModelFile& in_Model, const std::vector<ParamChange>& in_Changes)
{
    ZoHost::ZoUserValues Values = in_Model.Values;
    ApplyChanges(in_Changes, Values);
    // As the transforms test an amount: NaN counts as 0. The magnitude pass
    // draws per pair of modes.
    auto Drawn = [](uint8_t in_uSwitch, float in_fAmount)
    { return in_uSwitch != 0 && (in_fAmount < 0.0f || in_fAmount > 0.0f); };
    // With only the magnitude pass on and an amount of 1, a single mode gives false and two modes
    // give true.
    return Drawn(Values.uFreqTransform, Values.fFreqRandom) ||
           Drawn(Values.uBWTransform, Values.fBWRandom) ||
           (Drawn(Values.uMagTransform, Values.fMagRandom) && in_Model.Model.Modes.size() >= 2);
}
} // namespace zotambrel
