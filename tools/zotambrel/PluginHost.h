// The host side of the effect: loads the shared library, finds the effect in
// its registration list and drives a parameter node and one effect instance
// per channel through the plug-in interfaces only.
#pragma once

#include <ZO/SoundEngine/Common/IZoPlugin.h>
#include <ZoHost/ZoHostAllocators.h>
#include <ZoHost/ZoHostContexts.h>
#include <ZoHost/ZoParamBlock.h>
#include <ZoHost/ZoPluginLoader.h>
#include <ZoModalSynth.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zotambrel
{
// The library beside the program: the build tree's, then an installed one.
std::vector<std::string> DefaultPluginPaths();

// Opens in_Path, or the first default that exists when it is empty, and
// finds the effect's record. out_pOpened, when given, gets the path opened.
bool LoadEffectLibrary(const std::string& in_Path, ZoHost::CZoPluginLibrary& io_Library,
                       const ZoRegistrationRecord*& out_pRecord, std::string& out_Error,
                       std::string* out_pOpened = nullptr);

std::string ResultName(ZORESULT in_eResult);

struct ParamChange
{
    int16_t iParamID;
    float fValue;
    std::string Text; // as the user wrote it, for messages
};

// The values a node holds after the changes, as SetParam holds them: for
// the tools that tell what an instance plays without asking one.
void ApplyChanges(const std::vector<ParamChange>& in_Changes, ZoHost::ZoUserValues& io_Values);

class CEffectChannels
{
public:
    explicit CEffectChannels(uint64_t in_uSeed) : m_Random(in_uSeed), m_Context(&m_Random) {}
    ~CEffectChannels();
    CEffectChannels(const CEffectChannels&) = delete;
    CEffectChannels& operator=(const CEffectChannels&) = delete;

    // Creates the node, Inits it with the block, applies the changes through
    // SetParam, then gives every channel a clone and an instance of its own
    // (front-centre mask, one channel, the given rate), Init and Reset.
    bool Create(const ZoRegistrationRecord& in_Record, const std::vector<uint8_t>& in_Block,
                const std::vector<ParamChange>& in_Changes, unsigned in_uChannels,
                uint32_t in_uSampleRate, std::string& out_Error);

    size_t Channels() const { return m_Effects.size(); }
    void Execute(size_t in_uChannel, ZoAudioBuffer& io_Buffer)
    {
        m_Effects[in_uChannel]->Execute(&io_Buffer);
    }

    ZORESULT GetPluginInfo(size_t in_uChannel, ZoPluginInfo& out_Info)
    {
        return m_Effects[in_uChannel]->GetPluginInfo(out_Info);
    }

    // Terminates every instance, then every node.
    void Destroy();

private:
    ZoHost::CZoAlignedAllocator m_Allocator;
    ZoHost::CZoSeededRandom m_Random;
    ZoHost::CZoEffectContext m_Context;
    ZO::IZoPluginParam* m_pNode = nullptr;
    std::vector<ZO::IZoPluginParam*> m_Clones;
    std::vector<ZO::IZoInPlaceEffectPlugin*> m_Effects;
};

// The effect's plug-in info, read from an instance initialised on a default
// node.
bool QueryPluginInfo(const ZoRegistrationRecord& in_Record, ZoPluginInfo& out_Info,
                     std::string& out_Error);
} // namespace zotambrel
