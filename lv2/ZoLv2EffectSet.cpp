/*
 * Builds one effect voice with its scratch memory reserved up front, then runs audio through it in
 * place. Create sizes the buffers, reserves the blocks, creates the voice and only then puts the
 * allocator in real-time mode; the destructor leaves that mode before it destroys the voice. Run
 * writes each channel's scaled input into m_Buffer, where the voice processes it and Output finds
 * the result. SetRequest's comparisons go by the bits of the values.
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
ZoRegistrationRecord* g_pZOPluginList = nullptr;
// Nothing reads this pointer; the attribute keeps it, and with it the reference that makes the
// linker pull in the registration unit.
__attribute__((used)) static ZoRegistrationRecord* s_pLinkZoTambrelFX = &ZoTambrelFXRegistration;

namespace zolv2
{
namespace
{
// Each Execute takes one scratch block; a second covers a host that would
// run two at once on one voice.
const size_t RESERVED_BLOCKS = 2;

ZoHost::CZoAlignedAllocator g_HeapAllocator;
} // namespace

// GetUserValue turns any nonzero switch into 1.0, so switches holding 1 and 2 compare equal, while
// 0.0 and -0.0 in a level differ.
bool SetRequest::operator==(const SetRequest& in_Other) const
{
    if (uSeed != in_Other.uSeed)
        return false;
    for (size_t i = 0; i < ZoHost::USER_VALUE_COUNT; ++i)
    {
        const float fA = ZoHost::GetUserValue(Values, i);
        const float fB = ZoHost::GetUserValue(in_Other.Values, i);
        if (std::memcmp(&fA, &fB, sizeof(float)) != 0)
            return false;
    }
    return true;
}

bool SetRequest::SameInit(const SetRequest& in_Other) const
{
    // Works on copies: with both levels zeroed on either side, the full comparison can no longer
    // see them.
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

// The cached levels start at the request's, so a first SetLevels with the same two values sends
// nothing.
CEffectSet::CEffectSet(uint32_t in_uMaxFrames, const SetRequest& in_Request)
    : m_Allocator(&g_HeapAllocator), m_Voice(in_Request.uSeed, &m_Allocator), m_Request(in_Request),
      m_uMaxFrames(in_uMaxFrames), m_fDirectDb(in_Request.Values.fDirectLevel),
      m_fOutputDb(in_Request.Values.fOutputLevel)
{
}

CEffectSet* CEffectSet::Create(const ZoRegistrationRecord& in_Record,
                               const ZoHost::ZoModel& in_Model, const SetRequest& in_Request,
                               uint32_t in_uChannels, uint32_t in_uSampleRate,
                               uint32_t in_uMaxFrames, std::string& out_Error)
{
    CEffectSet* pSet = new CEffectSet(in_uMaxFrames, in_Request);
    pSet->m_Buffer.assign(size_t(in_uChannels) * in_uMaxFrames, 0.0f);
    // A block holds one channel's frames: for 512 frames, two blocks of 2048 bytes.
    if (!pSet->m_Allocator.Reserve(in_uMaxFrames * sizeof(float), RESERVED_BLOCKS))
    {
        out_Error = "out of memory";
        delete pSet;
        return nullptr;
    }
    // Every value again through SetParam, held to its range as values set
    // in a host are.
    std::vector<ZoHost::ZoParamChange> Changes;
    const ZoHost::UserValueInfo* pInfo = ZoHost::UserValues();
    for (size_t i = 0; i < ZoHost::USER_VALUE_COUNT; ++i)
        Changes.push_back(
            {pInfo[i].iParamID, ZoHost::GetUserValue(in_Request.Values, i), pInfo[i].pName});
    if (!pSet->m_Voice.Create(in_Record, in_Model, in_Request.Values, Changes, in_uChannels,
                              in_uSampleRate, out_Error))
    {
        delete pSet;
        return nullptr;
    }
    // Comes last because creating the voice may still need memory beyond the reserved blocks.
    pSet->m_Allocator.EnterRealTime();
    return pSet;
}

CEffectSet::~CEffectSet()
{
    // The voice frees its blocks to the heap from here on.
    m_Allocator.LeaveRealTime();
    m_Voice.Destroy();
}

void CEffectSet::SetLevels(float in_fDirectDb, float in_fOutputDb)
{
    if (in_fDirectDb == m_fDirectDb && in_fOutputDb == m_fOutputDb)
        return;
    m_fDirectDb = in_fDirectDb;
    m_fOutputDb = in_fOutputDb;
    m_Voice.SetParam(MODALSYNTH_DIRECT_LEVEL_ID, in_fDirectDb);
    m_Voice.SetParam(MODALSYNTH_OUTPUT_LEVEL_ID, in_fOutputDb);
}

void CEffectSet::Run(const float* const* in_ppInput, uint32_t in_uFrames, float in_fGain,
                     float in_fStep)
{
    // The exact test is enough, since the mixer passes the literals 1.0f and 0.0f outside a fade.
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
        // Never the end of input: an LV2 plug-in is never told one.
        uint16_t uValid = 0;
        // Processes the channel in place. The frame count is passed as 16 bits, so it must not
        // exceed 65535.
        m_Voice.Execute(c, pBuffer, uint16_t(in_uFrames), uint16_t(in_uFrames), RESULT_DATA_READY,
                        uValid);
    }
}

void CEffectSet::Reset() { m_Voice.Reset(); }
} // namespace zolv2
