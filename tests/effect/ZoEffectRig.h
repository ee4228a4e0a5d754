// Test rig for the effect instance: a parameter node with a chosen model, an
// instance made through the factory, counting allocators for both, and the
// independent reference render set up from the same node.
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

namespace ZoEffectTest
{
const uint32_t ONE_CHANNEL = 0x4001;
const uint32_t TWO_CHANNELS = 0x4002;

using ZoTest::Bits;
using ZoTest::FromBits;
// A quiet NaN with a payload, to show samples nobody wrote.
inline float Marker() { return FromBits(0x7FC0BEEFu); }

// A counting allocator whose blocks come filled with 0xFF bytes (NaN), so
// that memory the plug-in reads before writing shows in its output.
class CZoPoisonAllocator : public ZoHost::CZoCountingAllocator
{
public:
    void* Allocate(size_t in_uSize) override
    {
        void* pBlock = ZoHost::CZoCountingAllocator::Allocate(in_uSize);
        if (pBlock)
            memset(pBlock, 0xFF, in_uSize);
        return pBlock;
    }
};

// n modes spread over the audible band with varied bandwidths, from a seed.
std::vector<ZoHost::ZoModeTriple> SpreadModes(uint32_t in_uCount, uint64_t in_uSeed);

// A planar host buffer that owns its samples.
struct CZoTestBuffer
{
    CZoTestBuffer(uint32_t in_uChannels, uint16_t in_uMaxFrames, uint16_t in_uValidFrames,
                  int32_t in_eState = RESULT_DATA_READY);
    CZoTestBuffer(const CZoTestBuffer& in_rOther)
        : Samples(in_rOther.Samples), Record(in_rOther.Record)
    {
        Record.pData = Samples.data();
    }
    CZoTestBuffer& operator=(const CZoTestBuffer&) = delete;

    // Fills the valid frames of every channel with noise from the seed and
    // the rest with the marker.
    void FillNoise(uint64_t in_uSeed, float in_fScale = 0.5f);

    ZoAudioBuffer* Get() { return &Record; }

    std::vector<float> Samples;
    ZoAudioBuffer Record;
};

class CZoEffectRig
{
public:
    CZoEffectRig();
    ~CZoEffectRig();
    CZoEffectRig(const CZoEffectRig&) = delete;
    CZoEffectRig& operator=(const CZoEffectRig&) = delete;

    // Replaces the node's model; transforms stay on but do nothing at the
    // default values.
    void SetModel(float in_fLevel, const std::vector<ZoHost::ZoModeTriple>& in_Modes);

    // Creates the instance (if not yet) and runs Init with this format.
    ZORESULT Init(uint32_t in_uChannelWord, uint32_t in_uSampleRate = 48000);
    // Init followed by Reset, expecting success.
    void Start(uint32_t in_uChannelWord, uint32_t in_uSampleRate = 48000);

    // The reference render for the instance as Init left it: coefficients
    // of the node's first uNumModes modes (after the transforms) and the
    // starting gains.
    ZoRef::CRefEffect Reference() const;

    // Runs the reference on a copy of the buffer; returns the copy.
    static CZoTestBuffer RunReference(ZoRef::CRefEffect& io_rRef, const CZoTestBuffer& in_Buffer,
                                      float in_fDirect, float in_fOutput);

    ZoHost::CZoCountingAllocator NodeAlloc;
    CZoPoisonAllocator Alloc;
    ZoHost::CZoScriptedRandom Random;
    ZoHost::CZoEffectContext Context{&Random};
    CZoModalSynthParams* pNode = nullptr;
    CZoModalSynth* pFX = nullptr;
};
} // namespace ZoEffectTest
