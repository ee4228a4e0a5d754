// Init of an instance with the largest model: transforms, active count,
// buffers and 65535 coefficient sets.
#include "ZoBenchRig.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
// Plugin and parameter node are built and torn down in each iteration with the timer paused, so
// the reported time is that of Init alone.
void BM_Init(benchmark::State& io_rState)
{
    const uint32_t uModes = uint32_t(io_rState.range(0));
    ZoHost::CZoAlignedAllocator alloc;
    ZoHost::CZoSeededRandom random(1);
    ZoHost::CZoEffectContext context(&random);
    ZoTest::CZoTestInstance master(alloc, alloc, random);
    if (!master.pNode || master.SetBlock(BenchValues(), BenchModel(uModes)) != RESULT_SUCCESS)
        std::abort();
    for (auto _ : io_rState)
    {
        io_rState.PauseTiming();
        // Init gets a fresh clone of the master's parameters each time, so the model is set only
        // once, before the loop.
        ZO::IZoPluginParam* pNode = master.pNode->Clone(&alloc);
        ZO::IZoPlugin* pPlugin = CreateZoTambrelFX(&alloc);
        if (!pNode || !pPlugin)
            std::abort();
        auto* pEffect = static_cast<ZO::IZoInPlaceEffectPlugin*>(pPlugin);
        ZoAudioFormat format = {48000, ZOTAMBREL_MONO_CHANNEL_WORD};
        io_rState.ResumeTiming();

        const ZORESULT eResult = pEffect->Init(&alloc, &context, pNode, format);

        // The timer stops before the result is checked, which keeps the check and both Term calls
        // out of the measurement.
        io_rState.PauseTiming();
        if (eResult != RESULT_SUCCESS)
            std::abort();
        pPlugin->Term(&alloc);
        pNode->Term(&alloc);
        io_rState.ResumeTiming();
    }
}
BENCHMARK(BM_Init)->ArgName("modes")->Arg(65535)->Unit(benchmark::kMillisecond);
} // namespace
