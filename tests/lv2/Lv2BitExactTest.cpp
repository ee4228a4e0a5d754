// The plug-in in an LV2 host sounds exactly like zotambrel render: same
// model, values, seed and block size give the same bits, through Debian's
// lv2apply (no features, one frame at a time) and through our lilv host.
#include "Lv2TestHost.h"
#include "Lv2TestSupport.h"

#include "ZoTestBits.h"

using namespace lv2test;
using zolv2::Variant;

namespace
{
const std::string BELL = ModelsDir() + "/bell.json";

Values Varied()
{
    Values Out = DefaultValues();
    Out["freq_random"] = 60.0f;
    Out["bw_random"] = 40.0f;
    Out["mag_random"] = 6.0f;
    Out["direct_level"] = -12.0f;
    Out["seed"] = 7.0f;
    return Out;
}

void ExpectSameBits(const Audio& in_Expected, const Audio& in_Actual)
{
    ASSERT_EQ(in_Expected.uChannels, in_Actual.uChannels);
    ASSERT_EQ(in_Expected.Samples.size(), in_Actual.Samples.size());
    size_t uDiffer = 0, uFirst = 0;
    for (size_t i = 0; i < in_Expected.Samples.size(); ++i)
        if (ZoTest::Bits(in_Expected.Samples[i]) != ZoTest::Bits(in_Actual.Samples[i]) &&
            !uDiffer++)
            uFirst = i;
    EXPECT_EQ(uDiffer, 0u) << "first at sample " << uFirst;
}

Audio ThroughHost(Variant in_eVariant, const Audio& in_Input, const Values& in_Values,
                  uint32_t in_uBlock)
{
    HostSetup Setup;
    Setup.uMaxBlock = in_uBlock;
    Setup.dRate = in_Input.uRate;
    CHost Host(in_eVariant, Setup);
    EXPECT_TRUE(Host.Ok());
    for (const auto& rValue : in_Values)
        Host.Set(rValue.first, rValue.second);
    Host.Activate();
    Audio Out = in_Input;
    Out.Samples = Host.Process(in_Input.Samples, in_uBlock);
    return Out;
}
} // namespace

class Lv2BitExactTest : public CLv2Test
{
};

TEST_F(Lv2BitExactTest, Lv2ApplyMatchesTheRendererFrameByFrame)
{
#ifdef ZOTAMBREL_SANITIZED
    GTEST_SKIP() << "a sanitized module cannot load into lv2apply";
#endif
    struct Case
    {
        Variant eVariant;
        Values Set;
    };
    for (const Case& rCase : {Case{Variant::MONO, DefaultValues()}, Case{Variant::MONO, Varied()},
                              Case{Variant::STEREO, Varied()}})
    {
        SCOPED_TRACE(zolv2::VariantUri(rCase.eVariant));
        const Audio Input = PaddedBurst(zolv2::Channels(rCase.eVariant), 48000, 0.02, 0.5);
        ExpectSameBits(Render(BELL, Input, rCase.Set, 1),
                       Lv2Apply(rCase.eVariant, Input, rCase.Set));
    }
}

TEST_F(Lv2BitExactTest, OurHostMatchesTheRendererAtEveryBlockSize)
{
    const Audio Input = PaddedBurst(2, 44100, 0.02, 0.5);
    for (uint32_t uBlock : {1u, 64u, 512u, 4096u})
    {
        SCOPED_TRACE(uBlock);
        ExpectSameBits(Render(BELL, Input, Varied(), uBlock),
                       ThroughHost(Variant::STEREO, Input, Varied(), uBlock));
    }
}

TEST_F(Lv2BitExactTest, RunsLongerThanTheMaximumBlockAreSplit)
{
    // A host that names no maximum gets Execute calls of the default size;
    // the bits do not depend on how a run is cut.
    const Audio Input = PaddedBurst(1, 48000, 0.02, 0.4);
    HostSetup Setup;
    Setup.bOptions = false;
    CHost Host(Variant::MONO, Setup);
    Host.Activate();
    Audio Out = Input;
    Out.Samples = Host.Process(Input.Samples, 10000);
    ExpectSameBits(Render(BELL, Input, DefaultValues(), 512), Out);
}
