// run() allocates nothing: this program replaces the C library's allocator
// and counts every call made while the host is inside the plug-in's
// audio-thread functions (run and the worker's replies). Not built with the
// sanitizers, which bring allocators of their own.
#include "Lv2TestHost.h"
#include "Lv2TestSupport.h"

#include <ZoHost/ZoHostAllocators.h>
#include <ZoHost/ZoHostContexts.h>
#include <ZoHost/ZoParamBlock.h>
#include <ZoHost/ZoReservedAllocator.h>
#include <ZoModalSynth.h>
#include <ZoModalSynthParams.h>

#include <atomic>
#include <cstdlib>
#include <malloc.h>

// glibc's own entry points to its allocator. The replacements below forward to these, because
// calling malloc from inside the replaced malloc would recurse without end.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);
extern "C" void __libc_free(void*);

namespace
{
// Both are constant-initialised, so the allocations made before main already find them in a valid
// state and uncounted.
std::atomic<bool> g_bCounting{false};
std::atomic<uint64_t> g_uCalls{0};

// Counts a call from whichever thread makes it while the flag is on. Relaxed order is enough,
// since the total is read only after the counted calls have returned.
void Count()
{
    if (g_bCounting.load(std::memory_order_relaxed))
        g_uCalls.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

// The C++ library's operator new goes through malloc, so growth of vectors and strings is counted
// too.
extern "C" void* malloc(size_t n)
{
    Count();
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t m)
{
    Count();
    return __libc_calloc(n, m);
}
extern "C" void* realloc(void* p, size_t n)
{
    Count();
    return __libc_realloc(p, n);
}
extern "C" void free(void* p)
{
    // Freeing null does no work, so it isn't held against the plug-in.
    if (p)
        Count();
    __libc_free(p);
}
extern "C" void* aligned_alloc(size_t a, size_t n)
{
    Count();
    return __libc_memalign(a, n);
}
extern "C" void* memalign(size_t a, size_t n)
{
    Count();
    return __libc_memalign(a, n);
}
// Unlike malloc, this reports failure through its return value, so a null block becomes a nonzero
// code.
extern "C" int posix_memalign(void** pp, size_t a, size_t n)
{
    Count();
    *pp = __libc_memalign(a, n);
    return *pp ? 0 : 12;
}

using namespace lv2test;

TEST(Lv2RealTimeTest, RunAllocatesNothingThroughChangesAndCrossovers)
{
    CHost Host(zolv2::Variant::STEREO);
    ASSERT_TRUE(Host.Ok());
    // The hook is a plain function pointer, so the lambda captures nothing and goes through the
    // global flag. The test's own allocations between blocks stay uncounted.
    Host.pfnAudioThread = [](bool in_bInside) { g_bCounting.store(in_bInside); };
    Host.Activate();
    const Audio Input = PaddedBurst(2, 48000, 0.05, 2.0);
    const size_t uFrames = Input.Samples.size() / 2;
    std::vector<float> In(Input.Samples.size()), Out(Input.Samples.size());
    std::vector<float> Planar[2] = {std::vector<float>(uFrames), std::vector<float>(uFrames)};
    std::vector<float> PlanarOut[2] = {std::vector<float>(uFrames), std::vector<float>(uFrames)};
    for (size_t n = 0; n < uFrames; ++n)
        for (int c = 0; c < 2; ++c)
            Planar[c][n] = Input.Samples[n * 2 + c];
    const uint32_t uBlock = 512;
    uint64_t uBlocks = 0;
    // Only whole blocks are played; a remainder shorter than 512 frames is left out.
    for (size_t uAt = 0; uAt + uBlock <= uFrames; uAt += uBlock, ++uBlocks)
    {
        // Values, the seed and the model change while it plays: every kind
        // of rebuild and crossover happens inside the counted calls.
        if (uBlocks == 8)
            Host.Set("output_level", -6.0f);
        if (uBlocks == 20)
            Host.Set("freq_stretch", 50.0f);
        if (uBlocks == 40)
            Host.Set("seed", 3.0f);
        // The message is queued here, written to the control port after block 60 has run and read
        // by the plug-in in block 61.
        if (uBlocks == 60)
            Host.SendModel(ModelsDir() + "/marimba.json");
        const float* apIn[2] = {Planar[0].data() + uAt, Planar[1].data() + uAt};
        float* apOut[2] = {PlanarOut[0].data() + uAt, PlanarOut[1].data() + uAt};
        Host.RunBlock(apIn, apOut, uBlock);
    }
    // Shows that the input was long enough for the last change, at block 60, to be followed by
    // dozens more blocks.
    EXPECT_GT(uBlocks, 100u);
    EXPECT_EQ(g_uCalls.load(), 0u);
}

// Changes faster than voices ring out, so the pool fills and its oldest
// voice makes room; the bypass off and on; a preset restored while it runs.
TEST(Lv2RealTimeTest, RunAllocatesNothingWhenThePoolFillsOrTheBypassMoves)
{
    CHost Host(zolv2::Variant::MONO);
    ASSERT_TRUE(Host.Ok());
    Host.pfnAudioThread = [](bool in_bInside) { g_bCounting.store(in_bInside); };
    Host.Activate();
    const uint32_t uBlock = 256;
    std::vector<float> In(uBlock), Out(uBlock);
    uint32_t uNoise = 1;
    for (uint32_t uBlocks = 0; uBlocks < 400; ++uBlocks)
    {
        for (float& f : In)
        {
            // A repeatable noise source; the unsigned product wraps at 32 bits. The top 24 bits
            // fit a float exactly and scale to -0.5 up to just below 0.5: the first step gives
            // 1015568748, shifted 3967065, so about -0.264.
            uNoise = uNoise * 1664525u + 1013904223u;
            f = float(uNoise >> 8) / 16777216.0f - 0.5f;
        }
        // Twenty different values, 0 to 114, one every sixth block.
        if (uBlocks < 120 && uBlocks % 6 == 0)
            Host.Set("freq_stretch", float(uBlocks));
        if (uBlocks == 150 || uBlocks == 250)
            Host.Set("enabled", uBlocks == 150 ? 0.0f : 1.0f);
        // The restore call itself runs with counting off; a job it schedules is worked off after
        // block 300, and the reply is counted.
        if (uBlocks == 300)
            Host.RestoreModelPath(ModelsDir() + "/marimba.json");
        const float* apIn[1] = {In.data()};
        float* apOut[1] = {Out.data()};
        Host.RunBlock(apIn, apOut, uBlock);
    }
    EXPECT_EQ(g_uCalls.load(), 0u);
    Host.SendGet();
    const float* apIn[1] = {In.data()};
    float* apOut[1] = {Out.data()};
    // Two blocks are needed: the first ends by writing the Get to the control port, the second
    // lets the plug-in read and answer it.
    for (int i = 0; i < 2; ++i)
        Host.RunBlock(apIn, apOut, uBlock);
    EXPECT_EQ(Host.NotifiedModel(), ModelsDir() + "/marimba.json");
}

TEST(Lv2RealTimeTest, EveryScratchRequestIsServedFromTheReserve)
{
    ZoHost::CZoAlignedAllocator Heap;
    ZoHost::CZoReservedAllocator Reserved(&Heap);
    const uint32_t uMaxFrames = 512;
    // 512 floats make 2048 bytes, the scratch for one channel at the largest block.
    ASSERT_TRUE(Reserved.Reserve(uMaxFrames * sizeof(float), 1));
    ZoHost::CZoSeededRandom Random(1);
    ZoHost::CZoEffectContext Context(&Random);
    ZO::IZoPluginParam* pNode = CreateZoTambrelFXParams(&Reserved);
    ASSERT_EQ(pNode->Init(&Reserved, nullptr, 0), RESULT_SUCCESS);
    const std::vector<uint8_t> Data = ZoHost::BuildModelData({0.0f, {{440.0f, 0.0f, 3.0f}}});
    ASSERT_EQ(pNode->SetParam(MODALSYNTH_MODEL_DATA_ID, Data.data(), uint32_t(Data.size())),
              RESULT_SUCCESS);
    auto* pEffect = static_cast<ZO::IZoInPlaceEffectPlugin*>(CreateZoTambrelFX(&Reserved));
    ZoAudioFormat Format{48000, 0x4001};
    ASSERT_EQ(pEffect->Init(&Reserved, &Context, pNode, Format), RESULT_SUCCESS);
    pEffect->Reset();
    // Setup may already have used the fallback, so only the difference from here on matters.
    const uint64_t uFallbackBefore = Reserved.FallbackCalls();

    Reserved.EnterRealTime();
    std::vector<float> Buffer(uMaxFrames, 0.0f);
    // The counter is shared by the tests of this program, so it starts afresh here, after the
    // vector above has been allocated.
    g_uCalls = 0;
    g_bCounting = true;
    for (uint32_t k = 0; k < 100; ++k)
    {
        // A single impulse at the very start. The effect works in place, so the first sample must
        // be cleared again on later passes.
        Buffer[0] = k == 0 ? 1.0f : 0.0f;
        ZoAudioBuffer Audio{};
        Audio.pData = Buffer.data();
        Audio.uBufferChannels = 1;
        Audio.eState = RESULT_DATA_READY;
        // k = 0 gives 1 frame and k = 99 gives 496, which still fits the 512 reserved floats.
        Audio.uMaxFrames = uint16_t(1 + k * 5); // all sizes up to the reserve's
        Audio.uValidFrames = Audio.uMaxFrames;
        pEffect->Execute(&Audio);
    }
    g_bCounting = false;
    EXPECT_EQ(g_uCalls.load(), 0u);
    // One scratch request for each Execute, whatever the block's length.
    EXPECT_EQ(Reserved.ReservedCalls(), 100u);
    EXPECT_EQ(Reserved.RefusedCalls(), 0u);
    EXPECT_EQ(Reserved.FallbackCalls(), uFallbackBefore);
    EXPECT_NE(Buffer[10], 0.0f); // the effect did run

    // A request larger than a reserved block is refused, never taken from
    // the heap; the effect then leaves the buffer as it was.
    std::vector<float> Large(uMaxFrames * 2, 0.25f);
    // 1024 frames need 4096 bytes, twice the reserved size.
    ZoAudioBuffer Audio{};
    Audio.pData = Large.data();
    Audio.uBufferChannels = 1;
    Audio.eState = RESULT_DATA_READY;
    Audio.uMaxFrames = uint16_t(Large.size());
    Audio.uValidFrames = Audio.uMaxFrames;
    pEffect->Execute(&Audio);
    EXPECT_EQ(Reserved.RefusedCalls(), 1u);
    EXPECT_EQ(Large[100], 0.25f);

    // Real-time mode ends before the two Term calls, which still need the allocator.
    Reserved.LeaveRealTime();
    pEffect->Term(&Reserved);
    pNode->Term(&Reserved);
}
