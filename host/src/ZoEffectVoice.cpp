/*
 * Turns one model into a playing voice: a parameter node built from the packed block, then for
 * each channel a clone of that node and a mono effect instance that reads it. Create drops the
 * modes that cannot decay, builds the node and then adds the channels; any failure on the way
 * tears the whole voice down. After that, Execute runs one channel's instance in place on the
 * caller's samples, while SetParam and Reset reach every channel. Everything is created and ended
 * with the one allocator.
 */
#include <ZoHost/ZoEffectVoice.h>

#include <ZoHost/ZoModelPolicy.h>
#include <ZoHost/ZoUserValueTable.h>
#include <ZoModalSynth.h>
#include <ZoModalSynthParams.h>

namespace ZoHost
{

// Works out what the node will hold once the changes are in, without needing a node. The changes
// are applied in list order, so the last one for an ID wins: 10 and then 20 leaves 20. An ID that
// the table does not have changes nothing here.
void ApplyChanges(const std::vector<ZoParamChange>& in_Changes, ZoUserValues& io_Values)
{
    for (const ZoParamChange& rChange : in_Changes)
        for (size_t i = 0; i < USER_VALUE_COUNT; ++i)
        {
            const UserValueInfo& rInfo = UserValues()[i];
            if (rInfo.iParamID == rChange.iParamID)
                SetUserValue(io_Values, i, ModalSynthHeldValue(rInfo, rChange.fValue));
        }
}

std::string ResultName(ZORESULT in_eResult)
{
    switch (in_eResult)
    {
    case RESULT_NOT_IMPLEMENTED:
        return "not implemented (0)";
    case RESULT_SUCCESS:
        return "success (1)";
    case RESULT_NO_MORE_DATA:
        return "no more data (17)";
    case RESULT_INVALID_PARAMETER:
        return "invalid parameter (31)";
    case RESULT_DATA_READY:
        return "data ready (45)";
    case RESULT_INSUFFICIENT_MEMORY:
        return "insufficient memory (52)";
    case RESULT_UNSUPPORTED_FORMAT:
        return "unsupported format (78)";
    default:
        return "result " + std::to_string(in_eResult);
    }
}

// A null allocator selects the voice's own. The context stores only a pointer to m_Random, and
// every instance is given this one context, so the channels share a single random source.
CZoEffectVoice::CZoEffectVoice(uint64_t in_uSeed, ZO::IZoPluginMemAlloc* in_pAllocator)
    : m_pAllocator(in_pAllocator ? in_pAllocator : &m_OwnAllocator), m_Random(in_uSeed),
      m_Context(&m_Random)
{
}

CZoEffectVoice::~CZoEffectVoice() { Destroy(); }

bool CZoEffectVoice::Create(const ZoRegistrationRecord& in_Record, const ZoModel& in_Model,
                            const ZoUserValues& in_Values,
                            const std::vector<ZoParamChange>& in_Changes, unsigned in_uChannels,
                            uint32_t in_uSampleRate, std::string& out_Error)
{
    // A voice can be created again: the old instances and nodes go first, so nothing is left to
    // undo if the model is refused below.
    Destroy();
    // The modes are judged by the values after the changes, since a change can switch the
    // frequency pass on or off. The node itself still gets in_Values in its block and the changes
    // through SetParam.
    ZoUserValues Held = in_Values;
    ApplyChanges(in_Changes, Held);
    ZoModel Playable;
    if (!PlayableModel(in_Model, Held, in_uSampleRate, Playable, m_LeftOut, out_Error))
        return false;
    // With the room reserved now, the push_back calls in AddChannel need not allocate, so a new
    // clone or instance cannot be lost between its creation and its entry in the list.
    m_Clones.reserve(in_uChannels);
    m_Effects.reserve(in_uChannels);
    bool bBuilt = CreateNode(in_Record, Playable, in_Values, in_Changes, out_Error);
    for (unsigned c = 0; bBuilt && c < in_uChannels; ++c)
        bBuilt = AddChannel(in_Record, in_uSampleRate, out_Error);
    // A failure can leave a node, some clones and one instance fewer than clones; Destroy handles
    // any such mix, and out_Error keeps the reason.
    if (!bBuilt)
        Destroy();
    return bBuilt;
}

bool CZoEffectVoice::CreateNode(const ZoRegistrationRecord& in_Record, const ZoModel& in_Model,
                                const ZoUserValues& in_Values,
                                const std::vector<ZoParamChange>& in_Changes,
                                std::string& out_Error)
{
    // A model without modes still packs to a 41-byte header, and one with 2 modes to 41 + 2 * 12 =
    // 65 bytes, so an empty block can only mean a refusal.
    const std::vector<uint8_t> Block = BuildParamsBlock(in_Values, in_Model);
    if (Block.empty())
    {
        out_Error = "the model has " + TooManyModes();
        return false;
    }
    m_pNode = in_Record.pfnCreateParams(m_pAllocator);
    if (!m_pNode)
    {
        out_Error = "the effect could not create its parameter node (out of memory)";
        return false;
    }
    ZORESULT eResult =
        m_pNode->Init(m_pAllocator, Block.data(), static_cast<uint32_t>(Block.size()));
    if (eResult != RESULT_SUCCESS)
    {
        out_Error = "the parameter node refused the model: " + ResultName(eResult);
        return false;
    }
    // These follow Init because the block carries the values from before the changes. Each must
    // succeed: a refused one would leave the node different from the values the modes were judged
    // by.
    for (const ZoParamChange& rChange : in_Changes)
    {
        eResult = m_pNode->SetParam(rChange.iParamID, &rChange.fValue, sizeof(rChange.fValue));
        if (eResult != RESULT_SUCCESS)
        {
            out_Error = "the parameter node refused " + rChange.Text + ": " + ResultName(eResult);
            return false;
        }
    }
    return true;
}

bool CZoEffectVoice::AddChannel(const ZoRegistrationRecord& in_Record, uint32_t in_uSampleRate,
                                std::string& out_Error)
{
    ZO::IZoPluginParam* pClone = m_pNode->Clone(m_pAllocator);
    if (!pClone)
    {
        out_Error = "the parameter node could not be copied (out of memory)";
        return false;
    }
    // Listed before the checks below, so that Destroy ends this clone if one of them fails.
    m_Clones.push_back(pClone);
    // A clone whose mode list could not be copied still comes back, without
    // its modes: the channel would play nothing.
    if (static_cast<const CZoModalSynthParams*>(pClone)->uNumModes !=
        static_cast<const CZoModalSynthParams*>(m_pNode)->uNumModes)
    {
        out_Error = "the parameter node's modes could not be copied (out of memory)";
        return false;
    }
    ZO::IZoPlugin* pPlugin = in_Record.pfnCreateEffect(m_pAllocator);
    if (!pPlugin)
    {
        out_Error = "the effect could not create an instance (out of memory)";
        return false;
    }
    auto* pEffect = static_cast<ZO::IZoInPlaceEffectPlugin*>(pPlugin);
    // Listed before Init, so an instance that refuses its format is still ended by Destroy, ahead
    // of the clone it was given.
    m_Effects.push_back(pEffect);
    ZoAudioFormat Format{};
    Format.uSampleRate = in_uSampleRate;
    Format.uChannelConfigWord = ZOTAMBREL_MONO_CHANNEL_WORD;
    const ZORESULT eResult = pEffect->Init(m_pAllocator, &m_Context, pClone, Format);
    if (eResult != RESULT_SUCCESS)
    {
        // The instance is already in the list, so its size is the channel number counted from 1:
        // the first channel to fail is reported as channel 1.
        out_Error = "the effect refused channel " + std::to_string(m_Effects.size()) + " at " +
                    std::to_string(in_uSampleRate) + " Hz: " + ResultName(eResult);
        if (in_uSampleRate < ZOTAMBREL_MIN_SAMPLE_RATE)
            out_Error += "; it runs at " + std::to_string(ZOTAMBREL_MIN_SAMPLE_RATE) +
                         " Hz and above (resample the audio to such a rate)";
        return false;
    }
    pEffect->Reset();
    return true;
}

// The samples are replaced in io_pData. in_uChannel must be below the channel count given to
// Create, as it is not checked. The effect may change both the valid frame count and the state, so
// both are handed back from the buffer.
ZORESULT CZoEffectVoice::Execute(size_t in_uChannel, float* io_pData, uint16_t in_uMaxFrames,
                                 uint16_t in_uValidFrames, ZORESULT in_eState, uint16_t& out_uValid)
{
    ZoAudioBuffer Buffer{};
    Buffer.pData = io_pData;
    Buffer.uBufferChannels = 1;
    Buffer.eState = in_eState;
    Buffer.uMaxFrames = in_uMaxFrames;
    Buffer.uValidFrames = in_uValidFrames;
    m_Effects[in_uChannel]->Execute(&Buffer);
    out_uValid = Buffer.uValidFrames;
    return Buffer.eState;
}

// Goes to the clones because those are what the instances read; m_pNode keeps the values it had
// when Create finished.
void CZoEffectVoice::SetParam(ZoPluginParamID in_ParamID, float in_fValue)
{
    for (ZO::IZoPluginParam* pClone : m_Clones)
        pClone->SetParam(in_ParamID, &in_fValue, sizeof(in_fValue));
}

void CZoEffectVoice::Reset()
{
    for (ZO::IZoInPlaceEffectPlugin* pEffect : m_Effects)
        pEffect->Reset();
}

ZORESULT CZoEffectVoice::GetPluginInfo(ZoPluginInfo& out_Info)
{
    return m_Effects.empty() ? RESULT_NOT_IMPLEMENTED : m_Effects.front()->GetPluginInfo(out_Info);
}

void CZoEffectVoice::Destroy()
{
    // Instances read their nodes until they end, so they go first.
    for (ZO::IZoInPlaceEffectPlugin* pEffect : m_Effects)
        pEffect->Term(m_pAllocator);
    // Emptying the lists and clearing the node pointer lets Destroy run again without ending
    // anything twice, as happens when Create fails and the destructor follows.
    m_Effects.clear();
    for (ZO::IZoPluginParam* pClone : m_Clones)
        pClone->Term(m_pAllocator);
    m_Clones.clear();
    if (m_pNode)
        m_pNode->Term(m_pAllocator);
    m_pNode = nullptr;
}
} // namespace ZoHost
