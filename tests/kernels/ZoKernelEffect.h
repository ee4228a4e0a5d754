// An effect instance beside its scalar model, set up from the same node,
// for whole-Execute comparisons in the kernel tests.
#pragma once

#include "ZoModalSynth.h"
#include "ZoReferenceModel.h"

#include <ZoHost/ZoHostAllocators.h>
#include <ZoHost/ZoHostContexts.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace ZoKernelTest
{
// A planar buffer and its host record.
struct CBuffer
{
    CBuffer(uint32_t in_uChannels, uint16_t in_uFrames, int32_t in_eState)
        : Samples(size_t(in_uChannels) * in_uFrames, 0.0f), eState(in_eState),
          uChannels(in_uChannels), uFrames(in_uFrames), uValid(in_uFrames)
    {
    }
    std::vector<float> Samples;
    int32_t eState;
    uint32_t uChannels;
    uint16_t uFrames;
    uint16_t uValid;
};

class CEffectPair
{
public:
    // n modes spread over the band from a seed, level in dB, at 48 kHz.
    CEffectPair(uint32_t in_uModes, uint32_t in_uChannels, uint32_t in_uSeed,
                float in_fLevel = 0.0f);
    ~CEffectPair();
    CEffectPair(const CEffectPair&) = delete;
    CEffectPair& operator=(const CEffectPair&) = delete;

    // The plug-in's Execute on io_rBuffer, in place.
    void Execute(CBuffer& io_rBuffer);
    // The model's Execute on io_rBuffer, in place.
    void ExecuteReference(CBuffer& io_rBuffer);

    CZoModalSynth& Effect() { return *m_pEffect; }

private:
    ZoHost::CZoAlignedAllocator m_Alloc;
    ZoHost::CZoSeededRandom m_Random{7};
    ZoHost::CZoEffectContext m_Context{&m_Random};
    CZoModalSynthParams* m_pParams = nullptr;
    CZoModalSynth* m_pEffect = nullptr;
    std::unique_ptr<ZoRef::CRefEffect> m_pRef;
};

// Uniform noise in [-in_fScale, in_fScale), seeded.
std::vector<float> Noise(size_t in_uCount, float in_fScale, uint32_t in_uSeed);
} // namespace ZoKernelTest
