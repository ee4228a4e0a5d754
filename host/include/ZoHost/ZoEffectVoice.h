// One voice of the effect, as every host of ours plays it: a parameter node
// built from a model and its values, then per channel a clone of the node and
// an effect instance of its own, fed one-channel host buffers. Built and torn
// down in one order, with one set of messages.
#pragma once

#include <ZO/SoundEngine/Common/IZoPlugin.h>
#include <ZoHost/ZoHostAllocators.h>
#include <ZoHost/ZoHostContexts.h>
#include <ZoHost/ZoParamBlock.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ZoHost
{
// A value set through SetParam after the node took its block.
struct ZoParamChange
{
    int16_t iParamID;
    float fValue;
    std::string Text; // as the user wrote it, for messages
};

// The values a node holds after the changes, as SetParam holds them.
void ApplyChanges(const std::vector<ZoParamChange>& in_Changes, ZoUserValues& io_Values);

std::string ResultName(ZORESULT in_eResult);

class CZoEffectVoice
{
public:
    // in_pAllocator serves the node, the clones and the instances and must
    // outlive the voice; null: the voice's own heap allocator. The instances
    // Init channel 0, 1, ... from one random source seeded with in_uSeed.
    explicit CZoEffectVoice(uint64_t in_uSeed, ZO::IZoPluginMemAlloc* in_pAllocator = nullptr);
    ~CZoEffectVoice();
    CZoEffectVoice(const CZoEffectVoice&) = delete;
    CZoEffectVoice& operator=(const CZoEffectVoice&) = delete;

    // Inits the node with the block of in_Values and in_Model, applies the
    // changes through SetParam, then gives every channel a clone and an
    // instance (front-centre mask, one channel, the given rate), Init and
    // Reset. The model goes through the one policy of ZoModelPolicy.h first:
    // LeftOut() then says which modes it left out. False with a message;
    // what was built is torn down.
    bool Create(const ZoRegistrationRecord& in_Record, const ZoModel& in_Model,
                const ZoUserValues& in_Values, const std::vector<ZoParamChange>& in_Changes,
                unsigned in_uChannels, uint32_t in_uSampleRate, std::string& out_Error);

    size_t Channels() const { return m_Effects.size(); }
    const std::vector<std::string>& LeftOut() const { return m_LeftOut; }

    // Runs channel in_uChannel's instance over in_uMaxFrames floats at
    // io_pData, of which in_uValidFrames hold input. Returns the state the
    // instance hands back; out_uValid gets the frames it marked valid.
    // Touches that channel alone, so channels may run on different threads.
    ZORESULT Execute(size_t in_uChannel, float* io_pData, uint16_t in_uMaxFrames,
                     uint16_t in_uValidFrames, ZORESULT in_eState, uint16_t& out_uValid);

    // Sets one value on every channel's node; a running instance takes it
    // from its next buffer on.
    void SetParam(ZoPluginParamID in_ParamID, float in_fValue);
    void Reset();
    ZORESULT GetPluginInfo(ZoPluginInfo& out_Info);

    // Terminates every instance, then every clone, then the node.
    void Destroy();

private:
    bool CreateNode(const ZoRegistrationRecord& in_Record, const ZoModel& in_Model,
                    const ZoUserValues& in_Values, const std::vector<ZoParamChange>& in_Changes,
                    std::string& out_Error);
    bool AddChannel(const ZoRegistrationRecord& in_Record, uint32_t in_uSampleRate,
                    std::string& out_Error);

    CZoAlignedAllocator m_OwnAllocator;
    ZO::IZoPluginMemAlloc* m_pAllocator;
    CZoSeededRandom m_Random;
    CZoEffectContext m_Context;
    ZO::IZoPluginParam* m_pNode = nullptr;
    std::vector<ZO::IZoPluginParam*> m_Clones;
    std::vector<ZO::IZoInPlaceEffectPlugin*> m_Effects;
    std::vector<std::string> m_LeftOut;
};
} // namespace ZoHost
