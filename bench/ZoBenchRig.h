// A statically linked effect instance for the benchmarks: a seeded model of
// ringing modes spread over the audible band, one channel at 48 kHz.
#pragma once

#include "ZoModalSynth.h"

#include <ZoHost/ZoHostAllocators.h>
#include <ZoHost/ZoHostContexts.h>

#include <cstdint>
#include <vector>

class BenchEffect
{
public:
    BenchEffect(uint32_t in_uModes, uint32_t in_uFrames);
    ~BenchEffect();
    BenchEffect(const BenchEffect&) = delete;
    BenchEffect& operator=(const BenchEffect&) = delete;

    // One Execute on in_Input (copied into the buffer) in state in_eState.
    void Run(const std::vector<float>& in_Input, ZORESULT in_eState);
    // The last output.
    const std::vector<float>& Output() const { return m_Data; }
    CZoModalSynth& Effect() { return *m_pEffect; }

private:
    ZoHost::CZoAlignedAllocator m_Alloc;
    ZoHost::CZoSeededRandom m_Random{1};
    ZoHost::CZoEffectContext m_Context{&m_Random};
    CZoModalSynthParams* m_pParams = nullptr;
    CZoModalSynth* m_pEffect = nullptr;
    std::vector<float> m_Data;
};

// The parameter block of a seeded model of in_uModes modes, no transforms.
std::vector<uint8_t> BenchParamsBlock(uint32_t in_uModes);
// A parameter node initialised from that block.
CZoModalSynthParams* BenchParams(ZO::IZoPluginMemAlloc& io_rAlloc, uint32_t in_uModes);
// Uniform noise in [-0.5, 0.5), seeded.
std::vector<float> BenchNoise(uint32_t in_uFrames);
