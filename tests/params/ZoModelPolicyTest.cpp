// Which modes the one policy leaves out, at the edges that decide it: half
// the rate exactly, 0 Hz, a frequency pass that runs or only seems to.
#include <ZoHost/ZoModelPolicy.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float INF = std::numeric_limits<float>::infinity();

// The switch is on unless a case turns it off, so the amounts alone decide whether the frequency
// pass runs.
ZoHost::ZoUserValues Stretched(float in_fStretch, float in_fRandom, uint8_t in_uSwitch = 1)
{
    ZoHost::ZoUserValues Values;
    Values.fFreqStretch = in_fStretch;
    Values.fFreqRandom = in_fRandom;
    Values.uFreqTransform = in_uSwitch;
    return Values;
}
} // namespace

TEST(ModelPolicy, LeavesOutExactlyTheModesThatCannotDecay)
{
    struct Case
    {
        float fFreq, fBW;
        ZoHost::ZoUserValues Values;
        bool bKept;
    };
    const ZoHost::ZoUserValues None = Stretched(0.0f, 0.0f);
    // One nonzero amount is enough to make the pass run, and the frequency limits of the file's
    // own modes then no longer decide.
    const ZoHost::ZoUserValues Moved = Stretched(-1.0f, 0.0f);
    // At 48000 Hz half the rate is 24000, and 23999.998 is the float just below it, so the first
    // two rows pin the limit as exclusive. A bandwidth must be finite and above 0 whether or not
    // the pass runs, and a frequency that is not finite is dropped even when it does.
    for (const Case& rCase : {
             Case{23999.998f, 3.0f, None, true},
             Case{24000.0f, 3.0f, None, false},
             Case{1e-3f, 3.0f, None, true},
             Case{0.0f, 3.0f, None, false},
             Case{-5.0f, 3.0f, None, false},
             // The pass drops what it lifts past half the rate and raises
             // what falls below 20 Hz.
             Case{24000.0f, 3.0f, Moved, true},
             Case{-5.0f, 3.0f, Moved, true},
             Case{24000.0f, 3.0f, Stretched(0.0f, 10.0f), true},
             // A switch off, or a NaN amount alone, runs no pass.
             Case{24000.0f, 3.0f, Stretched(-1.0f, 0.0f, 0), false},
             Case{24000.0f, 3.0f, Stretched(NaN, 0.0f), false},
             Case{500.0f, 1e-3f, None, true},
             Case{500.0f, 0.0f, Moved, false},
             Case{500.0f, -1.0f, None, false},
             Case{500.0f, NaN, None, false},
             Case{500.0f, INF, None, false},
             Case{NaN, 3.0f, Moved, false},
             Case{INF, 3.0f, Moved, false},
         })
    {
        ZoHost::ZoModel Model;
        Model.fLevel = 12.0f;
        // The first mode is playable in every case, so Played is never empty. The mode under test
        // is at index 1, which is the index the message must name.
        Model.Modes = {{440.0f, 0.25f, 2.0f}, {rCase.fFreq, 0.5f, rCase.fBW}};
        ZoHost::ZoModel Played;
        std::vector<std::string> LeftOut;
        std::string Error;
        // Leaving a mode out is not a failure: the call still returns true and reports the mode in
        // LeftOut.
        ASSERT_TRUE(ZoHost::PlayableModel(Model, rCase.Values, 48000, Played, LeftOut, Error));
        EXPECT_EQ(Played.fLevel, 12.0f);
        // This has to be an ASSERT, since Modes[0] is read below.
        ASSERT_EQ(Played.Modes.size(), rCase.bKept ? 2u : 1u) << rCase.fFreq << " " << rCase.fBW;
        EXPECT_EQ(LeftOut.size(), rCase.bKept ? 0u : 1u);
        // What stays is passed on untouched, fValue2 included.
        EXPECT_EQ(Played.Modes[0].fValue2, 0.25f);
        if (!rCase.bKept)
        {
            EXPECT_NE(LeftOut[0].find("(first: modes[1])"), std::string::npos) << LeftOut[0];
        }
    }
}

TEST(ModelPolicy, LevelsOutsideTheSaneRangeAreRefused)
{
    // NaN is in the list because every comparison with it is false, so a check for "below min or
    // above max" alone would let it through.
    for (const float fLevel : {-96.4f, 331.5f, NaN, -INF})
    {
        ZoHost::ZoModel Model, Played;
        Model.fLevel = fLevel;
        std::vector<std::string> LeftOut;
        std::string Error;
        EXPECT_FALSE(ZoHost::PlayableModel(Model, {}, 48000, Played, LeftOut, Error)) << fLevel;
        EXPECT_NE(Error.find("outside the effect's range"), std::string::npos) << Error;
    }
    // Both ends belong to the range. The model has no modes here, which is not refused either, so
    // the level alone decides.
    for (const float fLevel : {ZoHost::MODEL_LEVEL_MIN_DB, ZoHost::MODEL_LEVEL_MAX_DB})
    {
        ZoHost::ZoModel Model, Played;
        Model.fLevel = fLevel;
        std::vector<std::string> LeftOut;
        std::string Error;
        EXPECT_TRUE(ZoHost::PlayableModel(Model, {}, 48000, Played, LeftOut, Error)) << Error;
    }
}
