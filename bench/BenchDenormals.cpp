// Why the render flushes subnormals: the bank alone, on a state that has
// decayed into subnormal numbers with silence coming in, with the
// processor's flush-to-zero and denormals-are-zero off and on.
#include "ZoBenchRig.h"
#include "ZoModalSynthDSPPaths.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <xmmintrin.h>

using namespace ZoModalSynthDSP;

namespace
{
// Args: path, flush, modes, frames.
void BM_BankSubnormalState(benchmark::State& io_rState)
{
    const BankPath ePath = static_cast<BankPath>(io_rState.range(0));
    const bool bFlush = io_rState.range(1) != 0;
    const uint32_t uModes = uint32_t(io_rState.range(2));
    const uint32_t uFrames = uint32_t(io_rState.range(3));
    if (!BankPathSupported(ePath))
    {
        io_rState.SkipWithError("path not supported by this processor");
        return;
    }
    BenchEffect effect(uModes, uFrames);
    CZoModalSynth& fx = effect.Effect();
    const uint32_t uStateFloats = fx.PaddedModeCount() * 2;
    // Decayed state: every y1, y2 around 1e-40, far below the smallest normal.
    std::vector<float> decayed = BenchNoise(uStateFloats);
    for (float& f : decayed)
        f *= 2e-40f;
    const std::vector<float> silence(uFrames, 0.0f);
    std::vector<float> scratch(uFrames);

    const unsigned int uSaved = _mm_getcsr();
    _mm_setcsr(bFlush ? (uSaved | 0x8040u) : (uSaved & ~0x8040u));
    for (auto _ : io_rState)
    {
        // The state decays further every buffer; start each one from the same.
        memcpy(fx.pState, decayed.data(), uStateFloats * sizeof(float));
        memset(scratch.data(), 0, uFrames * sizeof(float));
        ResonatorBankWithPath(ePath, fx.pCoefs, fx.pState, fx.PaddedModeCount() / MODES_PER_BLOCK,
                              silence.data(), scratch.data(), uFrames);
        benchmark::DoNotOptimize(scratch.data());
    }
    _mm_setcsr(uSaved);
    io_rState.counters["mode_samples_per_s"] =
        benchmark::Counter(double(uModes) * uFrames, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BankSubnormalState)
    ->ArgNames({"path", "flush", "modes", "frames"})
    ->ArgsProduct({{BANK_PATH_STRAIGHT, BANK_PATH_AVX2}, {0, 1}, {256}, {256}});
} // namespace
