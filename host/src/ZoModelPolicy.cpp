/*
 * Decides which modes of a model can be played at a given sample rate and user values. One private
 * test, Judge, gives a mode the first reason that rules it out. ModeCanDecay asks it about a
 * single mode, while PlayableModel runs it over a whole model, copies the modes that pass and
 * words one message per reason for the rest. Both first ask FrequencyPassRuns, because a running
 * frequency pass lifts the limits on a mode's frequency.
 */
#include <ZoHost/ZoModelPolicy.h>

#include <ZoHost/ZoModelFile.h>

#include <cmath>

namespace ZoHost
{
namespace
{
// The values index the counters in PlayableModel and set the order of its messages, so
// REASON_COUNT has to stay last.
enum Reason
{
    NOT_FINITE,
    NO_BANDWIDTH,
    NOT_ABOVE_ZERO,
    NOT_BELOW_HALF_RATE,
    REASON_COUNT
};

// Why the mode cannot decay, or REASON_COUNT when it can.
Reason Judge(const ZoModeTriple& in_Mode, bool in_bFreqPass, float in_fHalfRate)
{
    // This comes first because the later tests would let some of these through: an infinite
    // bandwidth is above 0, and a NaN frequency goes untested when the frequency pass runs.
    if (!std::isfinite(in_Mode.fFreq) || !std::isfinite(in_Mode.fBW))
        return NOT_FINITE;
    // The pole radius is 1 at a bandwidth of 0 or below.
    if (!(in_Mode.fBW > 0.0f))
        return NO_BANDWIDTH;
    // Without the frequency pass the radius's floor reaches 1 at 0 Hz and
    // at half the rate, and exceeds it beyond.
    if (!in_bFreqPass && !(in_Mode.fFreq > 0.0f))
        return NOT_ABOVE_ZERO;
    // At 48000 Hz the limit is 24000: a mode at 24000 Hz is refused, one at 23999 Hz is kept.
    if (!in_bFreqPass && !(in_Mode.fFreq < in_fHalfRate))
        return NOT_BELOW_HALF_RATE;
    return REASON_COUNT;
}

std::string Describe(Reason in_eReason, uint32_t in_uSampleRate)
{
    switch (in_eReason)
    {
    case NOT_FINITE:
        return "a frequency or bandwidth that is not finite";
    case NO_BANDWIDTH:
        return "a bandwidth of 0 Hz or below";
    case NOT_ABOVE_ZERO:
        return "a frequency of 0 Hz or below, with no frequency pass to raise it";
    case NOT_BELOW_HALF_RATE:
        return "a frequency at or above half the sample rate (" +
               FloatText(static_cast<float>(in_uSampleRate) * 0.5f) +
               " Hz), with no frequency pass to drop it";
    case REASON_COUNT:
        break;
    }
    return "";
}
} // namespace

bool FrequencyPassRuns(const ZoUserValues& in_Values)
{
    // False for 0, for -0 and also for NaN, since both comparisons with NaN fail.
    const auto NonZero = [](float in_fAmount) { return in_fAmount < 0.0f || in_fAmount > 0.0f; };
    return in_Values.uFreqTransform != 0 &&
           (NonZero(in_Values.fFreqStretch) || NonZero(in_Values.fFreqRandom));
}

bool ModeCanDecay(const ZoModeTriple& in_Mode, const ZoUserValues& in_Values,
                  uint32_t in_uSampleRate)
{
    return Judge(in_Mode, FrequencyPassRuns(in_Values),
                 static_cast<float>(in_uSampleRate) * 0.5f) == REASON_COUNT;
}

// Returns false just for a level out of range, and out_Model is then unchanged. A model whose
// modes are all left out still gives true, with an empty mode list.
bool PlayableModel(const ZoModel& in_Model, const ZoUserValues& in_Values, uint32_t in_uSampleRate,
                   ZoModel& out_Model, std::vector<std::string>& out_LeftOut,
                   std::string& out_Error)
{
    out_LeftOut.clear();
    // Written as a negated range so that a NaN level is refused too.
    if (!(in_Model.fLevel >= MODEL_LEVEL_MIN_DB && in_Model.fLevel <= MODEL_LEVEL_MAX_DB))
    {
        out_Error = "the model level of " + FloatText(in_Model.fLevel) +
                    " dB lies outside the effect's range of " + FloatText(MODEL_LEVEL_MIN_DB) +
                    " to " + FloatText(MODEL_LEVEL_MAX_DB) + " dB";
        return false;
    }
    const bool bFreqPass = FrequencyPassRuns(in_Values);
    // As the frequency pass computes its limit.
    const float fHalfRate = static_cast<float>(in_uSampleRate) * 0.5f;
    size_t auCount[REASON_COUNT] = {};
    size_t auFirst[REASON_COUNT] = {};
    // Built apart from out_Model, which is assigned after the last read of in_Model, so a caller
    // may pass the same object for both.
    ZoModel Kept;
    Kept.fLevel = in_Model.fLevel;
    Kept.Modes.reserve(in_Model.Modes.size());
    for (size_t k = 0; k < in_Model.Modes.size(); ++k)
    {
        const Reason eReason = Judge(in_Model.Modes[k], bFreqPass, fHalfRate);
        if (eReason == REASON_COUNT)
        {
            Kept.Modes.push_back(in_Model.Modes[k]);
            continue;
        }
        // The index counts in in_Model, not in the shortened list, so the message points at the
        // mode the user wrote.
        if (auCount[eReason]++ == 0)
            auFirst[eReason] = k;
    }
    // With bandwidths of 0 at modes 2 and 5 and a rate of 48000, this gives "left out 2 modes that
    // cannot decay at 48000 Hz: a bandwidth of 0 Hz or below (first: modes[2])".
    for (int r = 0; r < REASON_COUNT; ++r)
        if (auCount[r] > 0)
            out_LeftOut.push_back("left out " +
                                  (auCount[r] == 1 ? std::string("1 mode that")
                                                   : std::to_string(auCount[r]) + " modes that") +
                                  " cannot decay at " + std::to_string(in_uSampleRate) +
                                  " Hz: " + Describe(static_cast<Reason>(r), in_uSampleRate) +
                                  " (first: modes[" + std::to_string(auFirst[r]) + "])");
    out_Model = std::move(Kept);
    return true;
}
} // namespace ZoHost
