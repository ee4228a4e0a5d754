// What a sound designer does in a host: turn levels while it plays, change a
// transform value or the model mid-stream, save and restore a session, pick
// a preset.
#include "Lv2TestHost.h"
#include "Lv2TestSupport.h"

#include "ZoTestBits.h"

#include <ZoHost/ZoModelFile.h>
#include <ZoHost/ZoUserValueTable.h>

#include <lv2/atom/atom.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>

#include <cmath>
#include <fstream>
#include <functional>

using namespace lv2test;
using zolv2::Variant;

namespace
{
// Plays the plug-in in a test host and compares its output, sample by sample or through its peaks,
// with a reference from an untouched host or from the offline renderer. RunWithChange feeds the
// input block by block and makes one change between two blocks, which is how port values and
// models reach a host that is already playing. Where a change must do nothing, or a restored state
// must sound the same, the samples are compared as bits; a tolerance appears where a gain, a
// crossover or a decayed tail is measured. Hosts in a comparison get the same input and block
// size, so a difference comes from the change alone.
const std::string BELL = ModelsDir() + "/bell.json";
const std::string MARIMBA = ModelsDir() + "/marimba.json";
const uint32_t RATE = 48000;
const uint32_t BLOCK = 256;

// A sine, for excitation that goes on through a change.
Audio Sine(uint32_t in_uChannels, double in_dSeconds)
{
    // Samples are interleaved, and every channel carries the same value: frame n of channel c sits
    // at n * in_uChannels + c. With 0.8 s and two channels that makes 38400 frames and 76800
    // samples.
    Audio Out;
    Out.uChannels = in_uChannels;
    Out.uRate = RATE;
    const size_t uFrames = size_t(in_dSeconds * RATE);
    Out.Samples.resize(uFrames * in_uChannels);
    for (size_t n = 0; n < uFrames; ++n)
        for (uint32_t c = 0; c < in_uChannels; ++c)
            Out.Samples[n * in_uChannels + c] =
                0.05f * float(std::sin(2.0 * M_PI * 220.0 * n / RATE));
    return Out;
}

// Runs in_Input through a host, calling in_Change before block in_uAt.
std::vector<float> RunWithChange(CHost& io_Host, const Audio& in_Input, size_t in_uAt,
                                 const std::function<void(CHost&)>& in_Change)
{
    // Positions are counted in frames and multiplied by the channel count only to index the
    // interleaved samples.
    const uint32_t uChannels = io_Host.Channels();
    const size_t uFrames = in_Input.Samples.size() / uChannels;
    std::vector<float> Out;
    for (size_t uStart = 0; uStart < uFrames; uStart += BLOCK)
    {
        // The change fires only on an exact match, so in_uAt must be a multiple of BLOCK below the
        // input's length; with any other value it would silently never run. A nullptr makes an
        // empty function, which the second test skips.
        if (uStart == in_uAt && in_Change)
            in_Change(io_Host);
        // The last part may be shorter than a block, so the output covers the whole input without
        // padding.
        const size_t uEnd = std::min(uFrames, uStart + BLOCK);
        std::vector<float> Part(in_Input.Samples.begin() + long(uStart * uChannels),
                                in_Input.Samples.begin() + long(uEnd * uChannels));
        const std::vector<float> Done = io_Host.Process(Part, BLOCK);
        Out.insert(Out.end(), Done.begin(), Done.end());
    }
    return Out;
}

// Needed beside the peak searches because std::max(fPeak, NaN) returns fPeak: a NaN in the output
// would slip through them unnoticed.
bool AllFinite(const std::vector<float>& in_Samples)
{
    for (float f : in_Samples)
        if (!std::isfinite(f))
            return false;
    return true;
}
} // namespace

class Lv2BehaviourTest : public CLv2Test
{
};

TEST_F(Lv2BehaviourTest, OutputLevelGoesStraightToTheRunningVoice)
{
    const Audio Input = PaddedBurst(1, RATE, 0.02, 0.3);
    // Frame 4096, about 85 ms in. The input is mono, so frame and sample indices are the same in
    // the loops below.
    const size_t uAt = 16 * BLOCK;
    CHost Plain(Variant::MONO), Turned(Variant::MONO);
    Plain.Activate();
    Turned.Activate();
    const std::vector<float> Ref = RunWithChange(Plain, Input, 0, nullptr);
    const std::vector<float> Out =
        RunWithChange(Turned, Input, uAt, [](CHost& h) { h.Set("output_level", -6.0f); });
    // -6 dB is a factor of about 0.501. Ref serves as the 0 dB sound, so the turned host must
    // settle at Ref times this gain.
    const float fGain = std::pow(10.0f, -6.0f / 20.0f);
    for (size_t n = 0; n < uAt; ++n)
        ASSERT_EQ(ZoTest::Bits(Ref[n]), ZoTest::Bits(Out[n])) << n;
    // The effect ramps over the block after the change; from then on the
    // voice is the same one, scaled.
    for (size_t n = uAt + BLOCK; n < Ref.size(); ++n)
        ASSERT_NEAR(Out[n], Ref[n] * fGain, 1e-6f * std::fabs(Ref[n]) + 1e-9f) << n;
}

TEST_F(Lv2BehaviourTest, ChangesMidStreamCrossOverWithoutAClick)
{
    struct Case
    {
        const char* pName;
        std::function<void(CHost&)> Change;
    };
    // Each change runs between two Process calls, so both port settings of the seed case are in
    // place before the next block starts.
    const Case aCases[] = {
        {"freq_stretch", [](CHost& h) { h.Set("freq_stretch", 100.0f); }},
        {"mag_random", [](CHost& h) { h.Set("mag_random", 12.0f); }},
        {"seed",
         [](CHost& h)
         {
             h.Set("seed", 99.0f);
             h.Set("freq_random", 100.0f);
         }},
        {"model", [](CHost& h) { h.SendModel(MARIMBA); }},
    };
    // The sine never pauses, so the new voice is excited too and both sounds are present around
    // the change.
    const Audio Input = Sine(2, 0.8);
    // Frame 20480 of 38400, which leaves 0.37 s after the change for the new sound to settle
    // before the end is compared.
    const size_t uAt = 80 * BLOCK, uFrames = Input.Samples.size() / 2;
    for (const Case& rCase : aCases)
    {
        SCOPED_TRACE(rCase.pName);
        CHost Before(Variant::STEREO), Changed(Variant::STEREO), After(Variant::STEREO);
        Before.Activate();
        Changed.Activate();
        After.Activate();
        // Three runs on one input: Ref never changes, Out changes at uAt, and New has the change
        // from its first block and so shows what the new sound does by itself at the same time.
        const std::vector<float> Ref = RunWithChange(Before, Input, 0, nullptr);
        const std::vector<float> Out = RunWithChange(Changed, Input, uAt, rCase.Change);
        const std::vector<float> New = RunWithChange(After, Input, 0, rCase.Change);
        ASSERT_TRUE(AllFinite(Out));
        // A switch from one voice to the other would show as a step of the
        // order of the ringing's amplitude in the first milliseconds; the
        // signal's own steps are those of the old sound before the change
        // and of the new sound, set from the start, at the same time.
        const float fOwn =
            std::max(LargestStep(Out, 2, uAt - 4800, uAt), LargestStep(New, 2, uAt, uAt + 960));
        // The 960 frames are the 20 ms after the change, the same window New was measured over.
        // The factor of 1.5 leaves room for the old and new sounds overlapping.
        const float fAcross = LargestStep(Out, 2, uAt, uAt + 960);
        EXPECT_LE(fAcross, 1.5f * fOwn) << "own " << fOwn;
        // ...and the change did take effect.
        EXPECT_GT(LargestStep(Out, 2, 0, uFrames), 0.0f);
        // Without this, a plug-in that ignored the change would pass the click check perfectly.
        // Only the last 4800 frames (100 ms) count, doubled to sample indices for stereo, so the
        // difference has to last and not just mark the crossover.
        float fDiff = 0.0f;
        for (size_t n = (uFrames - 4800) * 2; n < uFrames * 2; ++n)
            fDiff = std::max(fDiff, std::fabs(Out[n] - Ref[n]));
        EXPECT_GT(fDiff, 1e-4f);
    }
}

TEST_F(Lv2BehaviourTest, AModelThatCannotBeReadLeavesTheSoundAsItWas)
{
    // A WAV file under a .json name: it exists and can be opened, but its content is no model.
    WriteWav(Path("not-a-model.json"), PaddedBurst(1, RATE, 0.01, 0.01));
    const Audio Input = PaddedBurst(1, RATE, 0.02, 0.3);
    CHost Plain(Variant::MONO), Sent(Variant::MONO);
    Plain.Activate();
    Sent.Activate();
    const std::vector<float> Ref = RunWithChange(Plain, Input, 0, nullptr);
    const std::string Bad = Path("not-a-model.json");
    const std::vector<float> Out =
        RunWithChange(Sent, Input, 4 * BLOCK, [&](CHost& h) { h.SendModel(Bad); });
    // Checked first because the loop indexes both vectors by the length of Ref.
    ASSERT_EQ(Ref.size(), Out.size());
    for (size_t n = 0; n < Ref.size(); ++n)
        ASSERT_EQ(ZoTest::Bits(Ref[n]), ZoTest::Bits(Out[n])) << n;
    // The host's log says why.
    EXPECT_NE(Sent.Logged().find("not-a-model.json"), std::string::npos) << Sent.Logged();
}

TEST_F(Lv2BehaviourTest, SavedStateBringsTheModelBack)
{
    const Audio Input = PaddedBurst(1, RATE, 0.02, 0.3);
    const std::string Dir = Path("session");
    {
        // The inner scope destroys the first host before anything is loaded, so the second can
        // only learn the model and values from the files on disk.
        CHost First(Variant::MONO);
        First.Activate();
        First.Set("seed", 5.0f);
        First.Set("freq_random", 30.0f);
        RunWithChange(First, Input, 0, [](CHost& h) { h.SendModel(MARIMBA); });
        // The request is answered through the plug-in's output, so a few more blocks must run
        // before NotifiedModel can be read.
        First.SendGet();
        RunWithChange(First, PaddedBurst(1, RATE, 0.0, 0.01), 0, nullptr);
        EXPECT_EQ(First.NotifiedModel(), MARIMBA);
        // The state belongs to the test. Save collects it from the running instance and
        // lilv_state_save then writes it as Turtle into the session folder.
        LilvState* pState = First.Save(Dir);
        ASSERT_NE(pState, nullptr);
        ASSERT_EQ(
            lilv_state_save(World(), Map(), Unmap(), pState, nullptr, Dir.c_str(), "state.ttl"), 0);
        lilv_state_free(pState);
    }
    // The state was saved without a URI, so the null subject here makes lilv look for it under the
    // URI of the file itself.
    LilvState* pLoaded =
        lilv_state_new_from_file(World(), Map(), nullptr, (Dir + "/state.ttl").c_str());
    ASSERT_NE(pLoaded, nullptr);
    CHost Second(Variant::MONO);
    // Restored before Activate, so the comparison can demand equal bits from the very first
    // sample.
    Second.Restore(pLoaded);
    lilv_state_free(pLoaded);
    EXPECT_EQ(Second.Get("seed"), 5.0f);
    Second.Activate();
    // Port defaults plus the two values the first host set. Nothing is copied from the model
    // file's own values, unlike in the preset test below.
    Values Set = DefaultValues();
    Set["seed"] = 5.0f;
    Set["freq_random"] = 30.0f;
    const Audio Ref = Render(MARIMBA, Input, Set, BLOCK);
    const std::vector<float> Out = Second.Process(Input.Samples, BLOCK);
    ASSERT_EQ(Ref.Samples.size(), Out.size());
    for (size_t n = 0; n < Out.size(); ++n)
        ASSERT_EQ(ZoTest::Bits(Ref.Samples[n]), ZoTest::Bits(Out[n])) << n;
}

TEST_F(Lv2BehaviourTest, BundledPresetsSetTheModelAndItsValues)
{
    LilvNode* pPreset = lilv_new_uri(World(), "urn:zotambrel:lv2:preset:marimba-stereo");
    // Loads the preset's own data into the world; lilv_state_new_from_world reads only what is
    // already there and would otherwise find no usable state.
    lilv_world_load_resource(World(), pPreset);
    LilvState* pState = lilv_state_new_from_world(World(), Map(), pPreset);
    lilv_node_free(pPreset);
    ASSERT_NE(pState, nullptr);
    CHost Host(Variant::STEREO);
    Host.Restore(pState);
    lilv_state_free(pState);
    Host.Activate();
    const Audio Input = PaddedBurst(2, RATE, 0.02, 0.3);
    // The preset's port values are the model file's values.
    ZoHost::ModelFile Marimba;
    std::string Error;
    ASSERT_TRUE(ZoHost::LoadModelFile(MARIMBA, Marimba, Error)) << Error;
    // The table index i ties a port name to its value in the model file. Ports outside the table
    // keep their defaults.
    Values Set = DefaultValues();
    for (size_t i = 0; i < ZoHost::USER_VALUE_COUNT; ++i)
        Set[ZoHost::UserValues()[i].pName] = ZoHost::GetUserValue(Marimba.Values, i);
    const Audio Ref = Render(MARIMBA, Input, Set, BLOCK);
    const std::vector<float> Out = Host.Process(Input.Samples, BLOCK);
    ASSERT_EQ(Ref.Samples.size(), Out.size());
    for (size_t n = 0; n < Out.size(); ++n)
        ASSERT_EQ(ZoTest::Bits(Ref.Samples[n]), ZoTest::Bits(Out[n])) << n;
}

TEST_F(Lv2BehaviourTest, RatesTheEffectRefusesFailInstantiateCleanly)
{
    // Together with the 126 Hz host below, this pins the limit: 125 is still refused, 126 is
    // accepted. A refusal shows as Ok() being false and a log line that mentions the rate.
    for (double dRate : {0.0, 100.0, 125.0})
    {
        HostSetup Setup;
        Setup.dRate = dRate;
        CHost Host(Variant::MONO, Setup);
        EXPECT_FALSE(Host.Ok()) << dRate;
        EXPECT_NE(Host.Logged().find(" Hz"), std::string::npos) << Host.Logged();
    }
    HostSetup Setup;
    Setup.dRate = 126.0;
    EXPECT_TRUE(CHost(Variant::MONO, Setup).Ok());
}

// A mode the effect cannot decay (here at exactly half the rate, where no
// frequency pass runs) is left out with a word in the log, so the tail ends;
// a model level that would lift every mode beyond reason is refused.
TEST_F(Lv2BehaviourTest, ModesThatCannotDecayAreLeftOutAndWildLevelsRefused)
{
    const std::string Ringing = Path("ringing.json"), Wild = Path("wild.json");
    const std::string Fine = R"({"freq_hz": 500, "bw_hz": 20})";
    {
        // Each stream is a temporary that closes at the end of its statement, so the file is
        // complete before a host reads it.
        std::ofstream(Ringing) << R"({"level_db": 20, "modes": [)" << Fine
                               << R"(, {"freq_hz": 24000, "bw_hz": 3}]})";
        std::ofstream(Wild) << R"({"level_db": -200, "modes": [)" << Fine << "]}";
    }
    const Audio Input = PaddedBurst(1, RATE, 0.01, 3.0);
    CHost Host(Variant::MONO);
    Host.Activate();
    // Taken in before the burst, so the bundled model never rings here.
    Host.SendModel(Ringing);
    // 4800 silent frames, almost 19 blocks, give the message, the loading and the handover time to
    // finish.
    Host.Process(std::vector<float>(RATE / 10, 0.0f), BLOCK);
    std::vector<float> Out = Host.Process(Input.Samples, BLOCK);
    // The file is taken into use even though one of its two modes is dropped.
    EXPECT_EQ(Host.NotifiedModel(), Ringing);
    EXPECT_NE(Host.Logged().find("left out 1 mode that cannot decay at 48000 Hz: a frequency at or "
                                 "above half the sample rate (24000 Hz)"),
              std::string::npos)
        << Host.Logged();
    // Peak of the last 24000 samples, half a second. A mode that kept ringing would still be heard
    // here, long after the burst.
    float fEnd = 0.0f;
    for (size_t n = Out.size() - RATE / 2; n < Out.size(); ++n)
        fEnd = std::max(fEnd, std::fabs(Out[n]));
    EXPECT_LT(fEnd, 1e-6f);

    // The refused model goes out before the first block, so equal bits throughout mean the bundled
    // model played from start to end.
    CHost Plain(Variant::MONO), Sent(Variant::MONO);
    Plain.Activate();
    Sent.Activate();
    const Audio Short = PaddedBurst(1, RATE, 0.02, 0.2);
    const std::vector<float> Ref = RunWithChange(Plain, Short, 0, nullptr);
    Out = RunWithChange(Sent, Short, 0, [&](CHost& h) { h.SendModel(Wild); });
    ASSERT_EQ(Ref.size(), Out.size());
    for (size_t n = 0; n < Ref.size(); ++n)
        ASSERT_EQ(ZoTest::Bits(Ref[n]), ZoTest::Bits(Out[n])) << n;
    EXPECT_NE(Sent.Logged().find("the model level of -200 dB lies outside"), std::string::npos)
        << Sent.Logged();
}
