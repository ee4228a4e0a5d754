// One voice of the plug-in: the host library's effect voice (a node, and per
// channel a clone and an instance) drawing memory from a reserved allocator
// of its own, with the planar buffers the pool mixes from. Built and ended
// off the audio thread; run on it without allocating.
#pragma once

#include <ZO/SoundEngine/Common/IZoPlugin.h>
#include <ZoHost/ZoEffectVoice.h>
#include <ZoHost/ZoParamBlock.h>
#include <ZoHost/ZoReservedAllocator.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zolv2
{
// What the instances' Init reads: every value and the seed.
struct SetRequest
{
    ZoHost::ZoUserValues Values;
    uint64_t uSeed = 1;

    // Bit for bit, so that a NaN from a host compares equal to itself.
    bool operator==(const SetRequest& in_Other) const;
    bool operator!=(const SetRequest& in_Other) const { return !(*this == in_Other); }
    // Equal in everything the instances' Init reads: the two levels aside,
    // which reach a running voice directly.
    bool SameInit(const SetRequest& in_Other) const;
};

// The effect's record, found in the list head this module defines.
const ZoRegistrationRecord* FindEffect();

class CEffectSet
{
public:
    // The node takes the model's parameter block, then every value of the
    // request through SetParam, as the renderer's --set does; the instances
    // Init channel 0, 1, ... from one random source seeded with the
    // request's seed. Null with a message when the effect refuses.
    static CEffectSet* Create(const ZoRegistrationRecord& in_Record,
                              const ZoHost::ZoModel& in_Model, const SetRequest& in_Request,
                              uint32_t in_uChannels, uint32_t in_uSampleRate,
                              uint32_t in_uMaxFrames, std::string& out_Error);
    ~CEffectSet();
    CEffectSet(const CEffectSet&) = delete;
    CEffectSet& operator=(const CEffectSet&) = delete;

    const SetRequest& Request() const { return m_Request; }
    // Which model the voice was built from, as the plug-in counts them.
    uint64_t uModelGeneration = 0;
    uint32_t MaxFrames() const { return m_uMaxFrames; }
    // The modes of the model the voice left out, one line a reason.
    const std::vector<std::string>& LeftOut() const { return m_Voice.LeftOut(); }
    uint32_t Channels() const { return uint32_t(m_Voice.Channels()); }
    const ZoHost::CZoReservedAllocator& Allocator() const { return m_Allocator; }

    // Audio thread. The two levels go to every node; the effect ramps them
    // over its next buffer.
    void SetLevels(float in_fDirectDb, float in_fOutputDb);
    // Runs in_uFrames (at most MaxFrames) through the instances. The input
    // of each channel is scaled by a gain going linearly from in_fGain to
    // in_fGain + in_uFrames * in_fStep (clamped to 0..1), or taken as it is
    // when in_fStep is 0 and in_fGain 1; null inputs are silence.
    void Run(const float* const* in_ppInput, uint32_t in_uFrames, float in_fGain, float in_fStep);
    const float* Output(uint32_t in_uChannel) const
    {
        return m_Buffer.data() + size_t(in_uChannel) * m_uMaxFrames;
    }
    void Reset();

private:
    CEffectSet(uint32_t in_uMaxFrames, const SetRequest& in_Request);

    ZoHost::CZoReservedAllocator m_Allocator;
    ZoHost::CZoEffectVoice m_Voice; // draws from m_Allocator, so ends before it
    SetRequest m_Request;
    uint32_t m_uMaxFrames;
    std::vector<float> m_Buffer; // planar, MaxFrames per channel
    float m_fDirectDb;
    float m_fOutputDb;
};
} // namespace zolv2
