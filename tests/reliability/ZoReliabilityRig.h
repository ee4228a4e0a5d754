// Helpers of the reliability tests: a host buffer whose storage is exactly
// the size the record declares, a node and instance made the way an engine
// makes them, and the reference render set up from an initialised instance.
#pragma once

#include <ZoTestBits.h>

#include <ZoHost/ZoHostAllocators.h>
#include <ZoHost/ZoHostContexts.h>
#include <ZoHost/ZoParamBlock.h>
#include <ZoModalSynth.h>
#include <ZoModalSynthParams.h>
#include <ZoReferenceModel.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace ZoReliability
{
const uint32_t MONO_WORD = 0x4001;

using ZoTest::Bits;

// A quiet NaN with a payload: what a careless host leaves past the valid frames.
inline float Garbage()
{
    const uint32_t u = 0x7FC0DEADu;
    float f;
    memcpy(&f, &u, sizeof(f));
    return f;
}

// Planar samples in a heap block of exactly channels * maxFrames floats, so
// that the sanitizer sees any access past the end.
class CZoHostBuffer
{
public:
    CZoHostBuffer(uint32_t in_uChannels, uint16_t in_uMaxFrames);
    CZoHostBuffer(const CZoHostBuffer& in_rOther);
    CZoHostBuffer& operator=(const CZoHostBuffer&) = delete;

    // Valid frames get noise in [-in_fScale, in_fScale] from the seed, the
    // rest of each channel gets Garbage().
    void Fill(uint16_t in_uValidFrames, int32_t in_eState, uint64_t in_uSeed,
              float in_fScale = 1.0f);

    size_t Count() const { return m_uCount; }
    float* Data() { return m_pSamples.get(); }
    const float* Data() const { return m_pSamples.get(); }
    ZoAudioBuffer* Get() { return &Record; }
    bool SameBits(const CZoHostBuffer& in_rOther) const;

    ZoAudioBuffer Record;

private:
    size_t m_uCount;
    std::unique_ptr<float[]> m_pSamples;
};

// Node from a parameter block, then model data through SetParam, as a host
// that loads a bank does. Returns null when the factory failed.
CZoModalSynthParams* MakeNode(ZO::IZoPluginMemAlloc* in_pAllocator,
                              const ZoHost::ZoUserValues& in_Values,
                              const ZoHost::ZoModel& in_Model);

// n modes spread over 60 Hz .. 0.4 * in_fTop with bandwidths of 1 .. 200 Hz.
ZoHost::ZoModel SpreadModel(uint32_t in_uCount, float in_fTop, uint64_t in_uSeed);

// The reference render of an instance right after its Init: coefficients of
// the node's first uNumModes modes, the starting gains and fDCCoef.
ZoRef::CRefEffect ReferenceOf(const CZoModalSynth& in_rFX);

// Runs the reference on the buffer the way Execute runs on its record.
void RunReference(ZoRef::CRefEffect& io_rRef, CZoHostBuffer& io_rBuffer, float in_fDirect,
                  float in_fOutput);
} // namespace ZoReliability
