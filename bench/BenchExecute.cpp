// Execute throughput in mode-samples per second, for each bank path beside
// the straightforward kernel, and the cost of a silent tail.
#include "ZoBenchRig.h"
#include "ZoModalSynthDSPPaths.h"

#include <benchmark/benchmark.h>

using namespace ZoModalSynthDSP;

namespace
{
void SetModeSampleRate(benchmark::State& io_rState, uint32_t in_uModes, uint32_t in_uFrames)
{
    io_rState.counters["mode_samples_per_s"] = benchmark::Counter(
        double(in_uModes) * in_uFrames, benchmark::Counter::kIsIterationInvariantRate);
}

// Args: path, modes, frames. A loud buffer while the input runs.
void BM_Execute(benchmark::State& io_rState)
{
    const BankPath ePath = static_cast<BankPath>(io_rState.range(0));
    const uint32_t uModes = uint32_t(io_rState.range(1));
    const uint32_t uFrames = uint32_t(io_rState.range(2));
    if (!BankPathSupported(ePath))
    {
        io_rState.SkipWithError("path not supported by this processor");
        return;
    }
    ForceBankPath(ePath);
    BenchEffect effect(uModes, uFrames);
    const std::vector<float> noise = BenchNoise(uFrames);
    for (auto _ : io_rState)
    {
        effect.Run(noise, RESULT_DATA_READY);
        benchmark::DoNotOptimize(effect.Output().data());
    }
    SetModeSampleRate(io_rState, uModes, uFrames);
    ForceBankPath(BANK_PATH_AUTO);
}
BENCHMARK(BM_Execute)
    ->ArgNames({"path", "modes", "frames"})
    ->ArgsProduct({{BANK_PATH_STRAIGHT, BANK_PATH_PORTABLE, BANK_PATH_AVX2},
                   {4, 32, 64, 256, 1024, 4096},
                   {64, 256, 1024}});

// Args: silent, modes, frames. Tail buffers (input ended): either loud input,
// or silence after an impulse and enough silent buffers for the resonators
// to have decayed far below the smallest normal float.
void BM_Tail(benchmark::State& io_rState)
{
    const bool bSilent = io_rState.range(0) != 0;
    const uint32_t uModes = uint32_t(io_rState.range(1));
    const uint32_t uFrames = uint32_t(io_rState.range(2));
    BenchEffect effect(uModes, uFrames);
    const std::vector<float> noise = BenchNoise(uFrames);
    const std::vector<float> silence(uFrames, 0.0f);
    if (bSilent)
    {
        std::vector<float> impulse(uFrames, 0.0f);
        impulse[0] = 1.0f;
        effect.Run(impulse, RESULT_NO_MORE_DATA);
        // About 8 s at 48 kHz: the slowest mode (1 Hz) falls by ~220 dB.
        for (uint32_t i = 0; i < 400000 / uFrames; ++i)
            effect.Run(silence, RESULT_NO_MORE_DATA);
    }
    const std::vector<float>& input = bSilent ? silence : noise;
    for (auto _ : io_rState)
    {
        effect.Run(input, RESULT_NO_MORE_DATA);
        benchmark::DoNotOptimize(effect.Output().data());
    }
    SetModeSampleRate(io_rState, uModes, uFrames);
}
BENCHMARK(BM_Tail)->ArgNames({"silent", "modes", "frames"})->ArgsProduct({{0, 1}, {256}, {256}});
} // namespace
