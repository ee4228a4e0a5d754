// A planar host buffer that owns its samples: channels * uMaxFrames floats
// in a block of exactly that size, so that the address sanitizer sees any
// access past the end, and the host record pointing at them.
#pragma once

#include <ZO/SoundEngine/Common/ZoCommonDefs.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ZoTest
{
// Channel words of the front-centre mask, as Init takes them.
const uint32_t ONE_CHANNEL = 0x4001;
const uint32_t TWO_CHANNELS = 0x4002;

class CZoTestBuffer
{
public:
    CZoTestBuffer(uint32_t in_uChannels, uint16_t in_uMaxFrames, uint16_t in_uValidFrames,
                  int32_t in_eState = RESULT_DATA_READY);
    CZoTestBuffer(const CZoTestBuffer& in_rOther);
    CZoTestBuffer& operator=(const CZoTestBuffer& in_rOther);

    // The valid frames of every channel get noise in [-in_fScale,
    // in_fScale) from the seed, the rest the marker, as a careless host
    // leaves them.
    void FillNoise(uint64_t in_uSeed, float in_fScale = 0.5f);
    // Channel c, frame n.
    float& At(uint32_t in_uChannel, uint32_t in_uFrame)
    {
        return Samples[size_t(in_uChannel) * Record.uMaxFrames + in_uFrame];
    }

    ZoAudioBuffer* Get() { return &Record; }
    // Samples (as bits), valid frames and state all equal.
    bool SameBits(const CZoTestBuffer& in_rOther) const;
    // The first sample whose bits differ, or the count when none does.
    size_t FirstDifference(const CZoTestBuffer& in_rOther) const;

    std::vector<float> Samples;
    ZoAudioBuffer Record;
};
} // namespace ZoTest
