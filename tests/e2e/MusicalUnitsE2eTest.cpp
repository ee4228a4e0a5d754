// The values in musical units, and the warning that a seed cannot matter.
#include "E2eSupport.h"

namespace e2e
{
namespace
{
// Runs the program on a one-mode model and judges it by exit code, error text and the bytes of the
// output. Render puts the fixed arguments first and a test's own options after them, so a row in a
// case table varies little more than a --set or --seed. It creates none of its inputs: a test
// writes the model and in.wav before calling it.
const std::string PLUGIN = ZOTAMBREL_PLUGIN;
const uint32_t RATE = 48000;

class MusicalUnitsTest : public CE2eTest
{
protected:
    // Passes -q in each call, so the refusals and the seed warning looked for below have to be
    // messages that quiet mode still prints.
    RunResult Render(const std::string& in_Model, const std::vector<std::string>& in_Extra,
                     const std::string& in_Out)
    {
        std::vector<std::string> Args = {"render", "--plugin",     PLUGIN,
                                         "-m",     Path(in_Model), Path("in.wav"),
                                         "-o",     Path(in_Out),   "-q"};
        Args.insert(Args.end(), in_Extra.begin(), in_Extra.end());
        return Run(Args);
    }
};

TEST_F(MusicalUnitsTest, SemitonesCentsAndOctavesAreHundredthsOfAnOctave)
{
    WriteText("one.json", OneModeModel(440.0, 5.0));
    WriteAudio("in.wav", Impulse(1, RATE, 1));
    struct Case
    {
        const char* pMusical;
        const char* pHundredths;
    };
    // An octave is 100 of the plain units, 12 semitones or 1200 cents. So -7st is -7 * 100 / 12 =
    // -58.33..., and -30ct is -30 / 12 = -2.5. The long decimal is written out so that both
    // spellings reach the same value.
    const Case aCases[] = {
        {"freq_stretch=12st", "freq_stretch=100"},
        {"freq_stretch=-7st", "freq_stretch=-58.333333333333336"},
        {"freq_stretch=-30ct", "freq_stretch=-2.5"},
        {"bw_stretch=1oct", "bw_stretch=100"},
        {"freq_random=0.5oct", "freq_random=50"},
    };
    for (const Case& rCase : aCases)
    {
        ASSERT_EQ(Render("one.json", {"--set", rCase.pMusical}, "a.wav").iExitCode, 0)
            << rCase.pMusical;
        ASSERT_EQ(Render("one.json", {"--set", rCase.pHundredths}, "b.wav").iExitCode, 0);
        // Whole files are compared, not levels within a tolerance. No seed is given, so the
        // freq_random row also relies on two such runs drawing the same offsets.
        EXPECT_EQ(ReadBytes("a.wav"), ReadBytes("b.wav")) << rCase.pMusical;
    }
    // Not for dB, percent or switches, and no unit without a number.
    for (const char* pBad : {"mag_random=2st", "mode_percent=1oct", "freq_transform=1ct",
                             "freq_stretch=st", "freq_stretch=12 st"})
        EXPECT_EQ(Render("one.json", {"--set", pBad}, "c.wav").iExitCode, 2) << pBad;
}

TEST_F(MusicalUnitsTest, ANameThatIsNoValueIsPointedToTheOneMeant)
{
    WriteText("one.json", OneModeModel(440.0, 5.0));
    WriteAudio("in.wav", Impulse(1, RATE, 1));
    const RunResult Result = Render("one.json", {"--set", "pitch=-100"}, "a.wav");
    EXPECT_EQ(Result.iExitCode, 2);
    EXPECT_NE(Result.Err.find("unknown value 'pitch'; a pitch shift is freq_stretch"),
              std::string::npos)
        << Result.Err;
}

TEST_F(MusicalUnitsTest, HelpListsTheElevenValuesWithUnitsAndRanges)
{
    const RunResult Help = Run({"render", "--help"});
    ASSERT_EQ(Help.iExitCode, 0);
    // The padding between name and range is part of the match: a changed column width fails here
    // just as a changed range does.
    for (const char* pLine :
         {"direct_level    -96.3 to 0 dB", "freq_stretch    -800 to 800 1/100 octave",
          "mode_percent    0 to 100 %", "mag_transform   on or off", "12st, -30ct, 1oct"})
        EXPECT_NE(Help.Out.find(pLine), std::string::npos) << pLine;
}

TEST_F(MusicalUnitsTest, WarnsWhenNoSeedCanChangeTheSound)
{
    WriteAudio("in.wav", Impulse(1, RATE, 1));
    const std::string Warning =
        "the model's random amounts are 0: every seed renders the same sound";
    struct Case
    {
        const char* pValues;
        std::vector<std::string> Extra;
        bool bWarns;
    };
    // --set acts on top of the model's own values: switching freq_transform off makes a
    // freq_random of 3 harmless, and bw_random=1st gives a model without random amounts one of
    // about 8.33, so the seed counts again.
    const Case aCases[] = {
        {"", {"--seed", "7"}, true},
        {"\"freq_random\": 3", {"--seed", "7"}, false},
        {"\"freq_random\": 3", {"--seed", "7", "--set", "freq_transform=off"}, true},
        {"\"mag_random\": 3", {"--seed", "7"}, true}, // one mode: no pair to offset
        {"", {"--seed", "7", "--set", "bw_random=1st"}, false},
        {"", {}, false}, // no seed asked for
    };
    for (const Case& rCase : aCases)
    {
        WriteText("m.json", OneModeModel(440.0, 5.0, rCase.pValues));
        const RunResult Result = Render("m.json", rCase.Extra, "out.wav");
        ASSERT_EQ(Result.iExitCode, 0) << Result.Err;
        // Checked in both directions, so a needless warning fails as well as a missing one.
        EXPECT_EQ(Result.Err.find(Warning) != std::string::npos, rCase.bWarns)
            << rCase.pValues << ": " << Result.Err;
    }
}
} // namespace
} // namespace e2e
