// What the check for non-finite state costs Execute: the test every buffer
// pays (the DC-blocker pair and each channel's last resonator sum), and the
// scan of the whole state that follows only a non-finite sum.
#include "ZoBenchRig.h"

#include <ZoModalSynthDSP.h>

#include <benchmark/benchmark.h>

#include <limits>

namespace
{
// Args: scan, modes, frames.
void BM_StateCheck(benchmark::State& io_rState)
{
    const bool bScan = io_rState.range(0) != 0;
    const uint32_t uModes = uint32_t(io_rState.range(1));
    const uint32_t uFrames = uint32_t(io_rState.range(2));
    BenchEffect effect(uModes, uFrames);
    effect.Run(BenchNoise(uFrames), RESULT_DATA_READY);
    std::vector<float> sums = BenchNoise(uFrames);
    if (bScan)
        sums.back() = std::numeric_limits<float>::infinity();
    const CZoModalSynth& fx = effect.Effect();
    const size_t uStateFloats = size_t(fx.uNumChannels) * fx.PaddedModeCount() * 2;
    for (auto _ : io_rState)
    {
        benchmark::DoNotOptimize(sums.data());
        benchmark::DoNotOptimize(ZoModalSynthDSP::BankIsFinite(sums.data(), fx.uNumChannels,
                                                               uFrames, fx.pState, uStateFloats,
                                                               fx.fDCPrevIn, fx.fDCPrevOut));
    }
}
BENCHMARK(BM_StateCheck)
    ->ArgNames({"scan", "modes", "frames"})
    ->ArgsProduct({{0, 1}, {4, 32, 256}, {64, 256}});
} // namespace
