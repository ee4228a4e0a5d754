// What musicians met in hosts: port changes and preset loads that cut a
// ringing hit, a session that lost its model, a file field left showing a
// refused file, and a bypass that chopped the tail.
#include "Lv2TestHost.h"
#include "Lv2TestSupport.h"

#include "ZoTestBits.h"

#include <lv2/state/state.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <utility>

using namespace lv2test;
using zolv2::Variant;

namespace
{
const std::string MARIMBA = ModelsDir() + "/marimba.json";
const uint32_t RATE = 48000;
const uint32_t BLOCK = 256;

using Change = std::pair<double, std::function<void(CHost&)>>; // at seconds

// in_Input through the host, each change made before the block that holds
// its time.
std::vector<float> RunTimed(CHost& io_Host, const std::vector<float>& in_Input,
                            std::vector<Change> in_Changes)
{
    const uint32_t uChannels = io_Host.Channels();
    const size_t uFrames = in_Input.size() / uChannels;
    std::vector<float> Out;
    size_t uNext = 0;
    for (size_t uStart = 0; uStart < uFrames; uStart += BLOCK)
    {
        while (uNext < in_Changes.size() && size_t(in_Changes[uNext].first * RATE) < uStart + BLOCK)
            in_Changes[uNext++].second(io_Host);
        const size_t uEnd = std::min(uFrames, uStart + BLOCK);
        const std::vector<float> Part(in_Input.begin() + long(uStart * uChannels),
                                      in_Input.begin() + long(uEnd * uChannels));
        const std::vector<float> Done = io_Host.Process(Part, BLOCK);
        Out.insert(Out.end(), Done.begin(), Done.end());
    }
    return Out;
}

double Rms(const std::vector<float>& in_Samples, double in_dFrom, double in_dTo)
{
    double dSum = 0.0;
    const size_t uFrom = size_t(in_dFrom * RATE), uTo = size_t(in_dTo * RATE);
    for (size_t n = uFrom; n < uTo; ++n)
        dSum += double(in_Samples[n]) * in_Samples[n];
    return std::sqrt(dSum / double(uTo - uFrom));
}

void ExpectSameFrom(const std::vector<float>& in_Expected, const std::vector<float>& in_Actual,
                    double in_dFrom, double in_dTo)
{
    ASSERT_EQ(in_Expected.size(), in_Actual.size());
    for (size_t n = size_t(in_dFrom * RATE); n < size_t(in_dTo * RATE); ++n)
        ASSERT_EQ(ZoTest::Bits(in_Expected[n]), ZoTest::Bits(in_Actual[n]))
            << "at " << double(n) / RATE << " s";
}
} // namespace

class Lv2HostFaultTest : public CLv2Test
{
};

// After the hit the input is silent, so a voice built on a change rings
// with nothing: each voice the changes replace must go on exactly as if
// nothing had changed, however many changes come.
TEST_F(Lv2HostFaultTest, RepeatedChangesNeverCutTheRinging)
{
    const Audio Hit = PaddedBurst(1, RATE, 0.01, 2.0);
    CHost Still(Variant::MONO);
    Still.Activate();
    const std::vector<float> Ref = RunTimed(Still, Hit.Samples, {});
    ASSERT_GT(Rms(Ref, 1.3, 1.8), 1e-4);

    LilvNode* pUri = lilv_new_uri(World(), "urn:zotambrel:lv2:preset:marimba-mono");
    lilv_world_load_resource(World(), pUri);
    LilvState* pPreset = lilv_state_new_from_world(World(), Map(), pUri);
    lilv_node_free(pUri);
    ASSERT_NE(pPreset, nullptr);
    const struct
    {
        const char* pName;
        std::vector<Change> Changes;
    } aCases[] = {
        {"two stretches",
         {{1.0, [](CHost& h) { h.Set("freq_stretch", 10.0f); }},
          {1.1, [](CHost& h) { h.Set("freq_stretch", 20.0f); }}}},
        {"a drag of the random amount",
         []
         {
             std::vector<Change> Drag;
             for (int i = 1; i <= 20; ++i)
                 Drag.push_back({0.5 + 0.02 * i, [i](CHost& h) { h.Set("bw_random", float(i)); }});
             return Drag;
         }()},
        {"a preset and then a switch",
         {{0.8, [&](CHost& h) { h.Restore(pPreset); }},
          {0.9, [](CHost& h) { h.Set("mag_transform", 0.0f); }}}},
    };
    for (const auto& rCase : aCases)
    {
        SCOPED_TRACE(rCase.pName);
        CHost Changed(Variant::MONO);
        Changed.Activate();
        ExpectSameFrom(Ref, RunTimed(Changed, Hit.Samples, rCase.Changes), 0.0, 1.8);
    }
    lilv_state_free(pPreset);
}

TEST_F(Lv2HostFaultTest, AFailedRestoreKeepsTheModelPath)
{
    const std::string Gone = Path("gone.json");
    CHost Host(Variant::MONO);
    Host.Activate();
    const Audio Input = PaddedBurst(1, RATE, 0.02, 0.2);
    CHost Plain(Variant::MONO);
    Plain.Activate();
    const std::vector<float> Ref = Plain.Process(Input.Samples, BLOCK);
    Host.RestoreModelPath(Gone);
    const std::vector<float> Out = Host.Process(Input.Samples, BLOCK);
    // The sound stays as it was, the log says why, and saving again keeps
    // the path for when the file is back.
    ExpectSameFrom(Ref, Out, 0.0, 0.2);
    EXPECT_NE(Host.Logged().find("keeps the model path " + Gone), std::string::npos)
        << Host.Logged();
    EXPECT_EQ(Host.SavedModelPath(), Gone);
}

TEST_F(Lv2HostFaultTest, ARefusedFileIsAnsweredWithTheOneInUse)
{
    const std::string Bad = Path("bad.json");
    std::ofstream(Bad) << "{ not json";
    CHost Host(Variant::MONO);
    Host.Activate();
    // A message goes in with one block, the worker's answer comes back
    // after it, and the plug-in tells the host with the next.
    const auto Blocks = [&Host]
    {
        for (int i = 0; i < 3; ++i)
            Host.Process(std::vector<float>(BLOCK, 0.0f), BLOCK);
    };
    Host.SendGet();
    Blocks();
    const std::string Default = Host.NotifiedModel();
    EXPECT_EQ(Default, BundleParent() + "/zotambrel.lv2/default-model.json");
    for (const std::string& rInUse : {Default, MARIMBA})
    {
        if (rInUse != Default)
        {
            Host.SendModel(rInUse);
            Blocks();
        }
        const size_t uBefore = Host.Notifications();
        Host.SendModel(Bad);
        Blocks();
        EXPECT_EQ(Host.Notifications(), uBefore + 1) << Host.Logged();
        EXPECT_EQ(Host.NotifiedModel(), rInUse);
    }
}

// Off, the input passes dry and the resonators ring out on silence rather
// than stop.
TEST_F(Lv2HostFaultTest, BypassLetsTheTailRingOut)
{
    const Audio Hit = PaddedBurst(1, RATE, 0.01, 1.5);
    std::vector<float> Played = Hit.Samples;
    for (size_t n = size_t(0.52 * RATE); n < Played.size(); ++n)
        Played[n] = 0.1f * float(std::sin(2.0 * M_PI * 330.0 * double(n) / RATE));
    CHost Still(Variant::MONO), Bypassed(Variant::MONO);
    Still.Activate();
    Bypassed.Activate();
    const std::vector<float> Ring = RunTimed(Still, Hit.Samples, {});
    const std::vector<float> Out =
        RunTimed(Bypassed, Played, {{0.5, [](CHost& h) { h.Set("enabled", 0.0f); }}});
    ASSERT_GT(Rms(Ring, 0.6, 1.5), 1e-4);
    float fWorst = 0.0f;
    for (size_t n = size_t(0.52 * RATE); n < Out.size(); ++n)
        fWorst = std::max(fWorst, std::fabs(Out[n] - Played[n] - Ring[n]));
    EXPECT_LT(fWorst, 1e-6f);
    ExpectSameFrom(Ring, Out, 0.0, 0.52);
}

// A host that deactivates and activates again (a new buffer size, a
// transport reset) while the pool is full and a new voice waits for room.
TEST_F(Lv2HostFaultTest, ReactivatingWithAFullPoolAndAVoiceWaiting)
{
    CHost Host(Variant::MONO);
    Host.Activate();
    std::vector<float> Noise(BLOCK);
    uint32_t uNoise = 1;
    const auto Block = [&]
    {
        for (float& f : Noise)
        {
            uNoise = uNoise * 1664525u + 1013904223u;
            f = float(uNoise >> 8) / 16777216.0f - 0.5f;
        }
        return Host.Process(Noise, BLOCK);
    };
    // Every voice rings on its noise: eight changes fill the pool.
    for (int i = 1; i <= 9; ++i)
    {
        Host.Set("freq_stretch", float(10 * i));
        for (int k = 0; k < 4; ++k)
            Block();
    }
    // Built and handed back after this block; no room is made for it yet.
    Host.Set("freq_stretch", 200.0f);
    Block();
    Host.Deactivate();
    Host.Activate();
    for (int k = 0; k < 40; ++k)
        for (float f : Block())
            ASSERT_TRUE(std::isfinite(f));
    // And it still takes changes.
    Host.Set("freq_stretch", -100.0f);
    for (int k = 0; k < 40; ++k)
        for (float f : Block())
            ASSERT_TRUE(std::isfinite(f));
}
