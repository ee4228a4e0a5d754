// The effect voice builds in one order and tears down whatever it built when
// any step fails, so a refused or starved build leaves the allocator empty.
#include <ZoTestSignals.h>

#include <ZoHost/ZoEffectVoice.h>
#include <ZoModalSynthParams.h>

#include <gtest/gtest.h>

// Drives one effect voice through builds that succeed, run out of memory or are refused, and
// checks the error text and the blocks still held. Both tests go through one helper, which builds
// a voice on the caller's allocator and ends it before returning. The memory test first counts the
// allocations of a good build, then repeats the build once per allocation with that one failing.
extern ZoRegistrationRecord ZoTambrelFXRegistration;

namespace
{
const unsigned CHANNELS = 2;
const uint32_t RATE = 48000;

bool Build(ZoHost::CZoCountingAllocator& io_Alloc, const ZoHost::ZoModel& in_Model,
           uint32_t in_uRate, std::string& out_Error)
{
    // The voice is local, so it ends on return and the caller's allocator must outlive it; counts
    // the caller reads afterwards include its teardown.
    ZoHost::CZoEffectVoice Voice(7, &io_Alloc);
    const std::vector<ZoHost::ZoParamChange> Changes = {
        {MODALSYNTH_FREQ_STRETCH_ID, 12.0f, "freq_stretch=12"}};
    const bool bBuilt = Voice.Create(ZoTambrelFXRegistration, in_Model, ZoHost::ZoUserValues(),
                                     Changes, CHANNELS, in_uRate, out_Error);
    // A failed build holds nothing even before the voice ends.
    if (!bBuilt)
    {
        EXPECT_EQ(io_Alloc.Outstanding(), 0u) << out_Error;
    }
    EXPECT_EQ(Voice.Channels(), bBuilt ? CHANNELS : 0u);
    return bBuilt;
}
} // namespace

TEST(EffectVoice, EveryFailedAllocationLeavesNothingBehind)
{
    const ZoHost::ZoModel Model = ZoTest::SpreadModel(9, 3);
    ZoHost::CZoCountingAllocator Counting;
    std::string Error;
    ASSERT_TRUE(Build(Counting, Model, RATE, Error)) << Error;
    EXPECT_EQ(Counting.Outstanding(), 0u);
    const uint32_t uAllocations = Counting.AllocCalls();
    // With two channels the floor is 1 + 2 * 2 = 5, so the sweep below cannot pass by covering
    // almost nothing.
    ASSERT_GE(uAllocations, 1 + 2 * CHANNELS);
    for (uint32_t k = 1; k <= uAllocations; ++k)
    {
        ZoHost::CZoCountingAllocator Failing;
        Failing.FailNth(k);
        // The string is reused, so a message left from the previous k could otherwise satisfy the
        // search for "memory".
        Error.clear();
        EXPECT_FALSE(Build(Failing, Model, RATE, Error)) << "allocation " << k;
        EXPECT_NE(Error.find("memory"), std::string::npos) << "allocation " << k << ": " << Error;
        EXPECT_EQ(Failing.BadFrees(), 0u);
    }
}

TEST(EffectVoice, RefusalsSayWhatWasRefused)
{
    struct Case
    {
        ZoHost::ZoModel Model;
        uint32_t uRate;
        const char* pSays;
    };
    ZoHost::ZoModel Huge;
    // One mode over the limit tests the refusal right at its edge.
    Huge.Modes.resize(ZoHost::ZO_MAX_MODES + 1, ZoHost::ZoModeTriple{440.0f, 0.0f, 2.0f});
    for (const Case& rCase : {Case{Huge, RATE, "more than 65535 modes"},
                              Case{ZoTest::SpreadModel(3, 1), 0, "refused channel 1 at 0 Hz"},
                              Case{ZoTest::SpreadModel(3, 1), 100, "runs at 126 Hz and above"}})
    {
        ZoHost::CZoCountingAllocator Counting;
        std::string Error;
        EXPECT_FALSE(Build(Counting, rCase.Model, rCase.uRate, Error));
        EXPECT_NE(Error.find(rCase.pSays), std::string::npos) << Error;
    }
}
