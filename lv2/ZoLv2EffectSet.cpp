/*
 * Builds, runs and ends one voice on top of the host's plug-in interfaces. FindEffect picks the
 * record from the linked list; Create then reserves scratch memory, fills a parameter node, and
 * makes one clone and one effect per channel. Run copies the input into m_Buffer, where the
 * effects work in place and where Output finds the result. SetLevels updates the clones of a
 * running voice, while SameInit compares everything that is fixed at Init. The destructor copes
 * with a half-built set, so the failure paths in Create can simply delete it.
 */
#include "ZoLv2EffectSet.h"

#include <ZoHost/ZoUserValueTable.h>
#include <ZoModalSynth.h>
#include <ZoModalSynthParams.h>

#include <algorithm>
#include <cstring>

// A module that links the plug-in statically owns the list head, and takes
// the registration unit in by referring to its record.
extern ZoRegistrationRecord ZoTambrelFXRegistration;
// Constant initialisation makes this null before any dynamic initialiser runs, so a record added
// during start-up is not wiped out.
ZoRegistrationRecord* g_pZOPluginList = nullptr;
// Without the used attribute the compiler could drop this unread pointer, and with it the
// reference that pulls the registration unit out of a static library.
__attribute__((used)) static ZoRegistrationRecord* s_pLinkZoTambrelFX = &ZoTambrelFXRegistration;

namespace zolv2
{
namespace
{
// Front-centre alone, one channel: each instance renders one channel.
const uint32_t MONO_CHANNEL_WORD = 0x4001;
// Each Execute takes one scratch block; a second covers a host that would
// run two at once on one voice.
const size_t RESERVED_BLOCKS = 2;

// Shared by the reserved allocators of all sets, so it has to outlive them.
ZoHost::CZoAlignedAllocator g_HeapAllocator;
} // namespace

bool SetRequest::operator==(const SetRequest& in_Other) const
{
    if (uSeed != in_Other.uSeed)
        return false;
    for (size_t i = 0; i < ZoHost::USER_VALUE_COUNT; ++i)
    {
        const float fA = ZoHost::GetUserValue(Values, i);
        const float fB = ZoHost::GetUserValue(in_Other.Values, i);
        // Comparing bits makes 0.0 and -0.0 differ. Switches arrive here as 0 or 1, so bytes 1 and
        // 2 compare equal.
        if (std::memcmp(&fA, &fB, sizeof(float)) != 0)
            return false;
    }
    return true;
}

bool SetRequest::SameInit(const SetRequest& in_Other) const
{
    // Works on copies with both levels zeroed, so operator== sees only the remaining values and
    // the seed.
    SetRequest A = *this, B = in_Other;
    A.Values.fDirectLevel = B.Values.fDirectLevel = 0.0f;
    A.Values.fOutputLevel = B.Values.fOutputLevel = 0.0f;
    return A == B;
}

const ZoRegistrationRecord* FindEffect()
{
    for (const ZoRegistrationRecord* p = g_pZOPluginList; p; p = p->pNext)
        if (p->uPluginType == PLUGIN_TYPE_EFFECT && p->uVendorID == ZOTAMBREL_VENDOR_ID &&
            p->uPluginID == ZOTAMBREL_PLUGIN_ID && p->pfnCreateEffect && p->pfnCreateParams)
            return p;
    return nullptr;
}

CEffectSet::CEffectSet(uint32_t in_uMaxFrames, const SetRequest& in_Request)
    : m_Allocator(&g_HeapAllocator), m_Random(in_Request.uSeed), m_Context(&m_Random),
      m_Request(in_Request), m_uMaxFrames(in_uMaxFrames),
      m_fDirectDb(in_Request.Values.fDirectLevel), m_fOutputDb(in_Request.Values.fOutputLevel)
{
}

CEffectSet* CEffectSet::Create(const ZoRegistrationRecord& in_Record,
                               const ZoHost::ZoModel& in_Model, const SetRequest& in_Request,
                               uint32_t in_uChannels, uint32_t in_uSampleRate,
                               uint32_t in_uMaxFrames, std::string& out_Error)
{
    CEffectSet* pSet = new CEffectSet(in_uMaxFrames, in_Request);
    pSet->m_Buffer.assign(size_t(in_uChannels) * in_uMaxFrames, 0.0f);
    if (!pSet->m_Allocator.Reserve(in_uMaxFrames * sizeof(float), RESERVED_BLOCKS))
    {
        out_Error = "out of memory";
        delete pSet;
        return nullptr;
    }
    const std::vector<uint8_t> Block = ZoHost::BuildParamsBlock(in_Request.Values, in_Model);
    ZO::IZoPluginMemAlloc* pAlloc = &pSet->m_Allocator;
    pSet->m_pNode = in_Record.pfnCreateParams(pAlloc);
    // An empty block is caught before Init is called, so Init never receives one.
    if (!pSet->m_pNode || Block.empty() ||
        pSet->m_pNode->Init(pAlloc, Block.data(), uint32_t(Block.size())) != RESULT_SUCCESS)
    {
        out_Error = Block.empty() ? "the model has too many modes" : "the effect refused the model";
        delete pSet;
        return nullptr;
    }
    // Held to their ranges, as values set in a host are.
    const ZoHost::UserValueInfo* pInfo = ZoHost::UserValues();
    // Done before the cloning below, so that the clones start from these values.
    for (size_t i = 0; i < ZoHost::USER_VALUE_COUNT; ++i)
    {
        const float fValue = ZoHost::GetUserValue(in_Request.Values, i);
        pSet->m_pNode->SetParam(pInfo[i].iParamID, &fValue, sizeof(fValue));
    }
    // The word 0x4001 holds count 1 in bits 0-7 and mask 4 in bits 12-31.
    ZoAudioFormat Format{in_uSampleRate, MONO_CHANNEL_WORD};
    for (uint32_t c = 0; c < in_uChannels; ++c)
    {
        ZO::IZoPluginParam* pClone = pSet->m_pNode->Clone(pAlloc);
        ZO::IZoPlugin* pPlugin = pClone ? in_Record.pfnCreateEffect(pAlloc) : nullptr;
        if (!pPlugin)
        {
            // This clone is not in m_Clones yet, so the destructor would miss it and it has to be
            // ended here.
            if (pClone)
                pClone->Term(pAlloc);
            out_Error = "out of memory";
            delete pSet;
            return nullptr;
        }
        pSet->m_Clones.push_back(pClone);
        auto* pEffect = static_cast<ZO::IZoInPlaceEffectPlugin*>(pPlugin);
        // Stored before Init, so an effect whose Init fails is still ended by the destructor.
        pSet->m_Effects.push_back(pEffect);
        const ZORESULT eResult = pEffect->Init(pAlloc, &pSet->m_Context, pClone, Format);
        if (eResult != RESULT_SUCCESS)
        {
            out_Error = eResult == RESULT_UNSUPPORTED_FORMAT
                            ? "the effect does not run at " + std::to_string(in_uSampleRate) + " Hz"
                            : "the effect could not start (result " + std::to_string(eResult) + ")";
            delete pSet;
            return nullptr;
        }
        pEffect->Reset();
    }
    // Comes last, once the nodes and instances have made their allocations; the destructor
    // switches back before it ends them.
    pSet->m_Allocator.EnterRealTime();
    return pSet;
}

CEffectSet::~CEffectSet()
{
    // Instances read their nodes until they end, so they go first.
    m_Allocator.LeaveRealTime();
    for (ZO::IZoInPlaceEffectPlugin* pEffect : m_Effects)
        pEffect->Term(&m_Allocator);
    for (ZO::IZoPluginParam* pClone : m_Clones)
        pClone->Term(&m_Allocator);
    if (m_pNode)
        m_pNode->Term(&m_Allocator);
}

void CEffectSet::SetLevels(float in_fDirectDb, float in_fOutputDb)
{
    // Compares with the levels last sent. m_Request keeps the levels from creation, so it cannot
    // serve for this check.
    if (in_fDirectDb == m_fDirectDb && in_fOutputDb == m_fOutputDb)
        return;
    m_fDirectDb = in_fDirectDb;
    m_fOutputDb = in_fOutputDb;
    for (ZO::IZoPluginParam* pClone : m_Clones)
    {
        pClone->SetParam(MODALSYNTH_DIRECT_LEVEL_ID, &in_fDirectDb, sizeof(float));
        pClone->SetParam(MODALSYNTH_OUTPUT_LEVEL_ID, &in_fOutputDb, sizeof(float));
    }
}

void CEffectSet::Run(const float* const* in_ppInput, uint32_t in_uFrames, float in_fGain,
                     float in_fStep)
{
    // At unity the samples are copied bit for bit. Otherwise frame n gets in_fGain + n * in_fStep:
    // from 0 with step 0.25, frames 0 to 4 get 0, 0.25, 0.5, 0.75 and 1, and later ones stay at 1.
    const bool bUnity = in_fGain == 1.0f && in_fStep == 0.0f;
    for (uint32_t c = 0; c < Channels(); ++c)
    {
        float* pBuffer = m_Buffer.data() + size_t(c) * m_uMaxFrames;
        const float* pIn = in_ppInput ? in_ppInput[c] : nullptr;
        if (!pIn)
            std::memset(pBuffer, 0, in_uFrames * sizeof(float));
        else if (bUnity)
            std::memcpy(pBuffer, pIn, in_uFrames * sizeof(float));
        else
            for (uint32_t n = 0; n < in_uFrames; ++n)
                pBuffer[n] = pIn[n] * std::clamp(in_fGain + float(n) * in_fStep, 0.0f, 1.0f);
        ZoAudioBuffer Buffer{};
        Buffer.pData = pBuffer;
        Buffer.uBufferChannels = 1;
        // Never the end of input: an LV2 plug-in is never told one.
        Buffer.eState = RESULT_DATA_READY;
        // Both fields are 16-bit, so in_uFrames must not exceed 65535. With a single channel per
        // buffer, this smaller stride does not affect where the data lies.
        Buffer.uMaxFrames = uint16_t(in_uFrames);
        Buffer.uValidFrames = uint16_t(in_uFrames);
        m_Effects[c]->Execute(&Buffer);
    }
}

void CEffectSet::Reset()
{
    for (ZO::IZoInPlaceEffectPlugin* pEffect : m_Effects)
        pEffect->Reset();
}
} // namespace zolv2
