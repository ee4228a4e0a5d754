// Effect instance: format test, active modes, buffers, coefficients and the
// per-buffer render. The arithmetic itself lives in ZoModalSynthDSP.h.
#include "ZoModalSynth.h"
#include "ZoModalSynthActiveModes.h"

#include "ZoModalSynthDSP.h"
#include "ZoModalSynthFPEnv.h"
#include "ZoModalSynthValues.h"

#include <cmath>
#include <cstring>
#include <new>

using namespace ZoModalSynthDSP;

namespace
{
const float PI_F = 3.1415927f;
const float TWO_PI_F = 6.2831855f;
const double MINUS_TWO_PI_20 = -125.66370614359172; // -2*pi*20 Hz

// Lower bound of the pole radius for angle theta: 0.75 in the middle of the
// band, rising linearly to 1 towards 0 and towards half the sample rate.
float EnforcePoleRadiusBounds(float in_fRadius, float in_fTheta)
{
    static const float theta1 = 0.2837942f;
    static const float theta2 = PI_F - theta1;
    static const float m1 = -0.25f / theta1;
    static const float m2 = 0.25f / (PI_F - theta2);
    static const float b2 = m2 * -PI_F + 1.0f;

    float fLower;
    if (!(in_fTheta >= theta1))
        fLower = m1 * in_fTheta + 1.0f;
    else if (in_fTheta > theta2)
        fLower = m2 * in_fTheta + b2;
    else
        fLower = (0.75f > in_fRadius) ? 0.75f : in_fRadius;
    return (fLower > in_fRadius) ? fLower : in_fRadius;
}

void CalcCoeffs(float in_fLevel, float in_fFreq, float in_fMagOffset, float in_fBandwidth,
                float in_fSampleRate, float* out_pGain, float* out_pA1, float* out_pA2)
{
    const float fInv = 1.0f / in_fSampleRate;
    float fRadius = expf((in_fBandwidth * -PI_F) * fInv);
    const float fTheta = (in_fFreq * TWO_PI_F) * fInv;
    fRadius = (fRadius < 1.0f) ? fRadius : 1.0f;
    fRadius = EnforcePoleRadiusBounds(fRadius, fTheta);
    const float fGain = (exp2f(in_fLevel * -MODALSYNTH_DB_TO_LOG2) * 0.5f) *
                        exp2f(in_fMagOffset * MODALSYNTH_DB_TO_LOG2);
    *out_pGain = fGain;
    *out_pA1 = (fRadius + fRadius) * cosf(fTheta);
    *out_pA2 = (-fRadius) * fRadius;
}

// A mode outside the band (pole radius above 1, so a2 below -1) or with a
// coefficient that is not finite would make the bank grow without limit or
// turn every sample into NaN; it is rendered silent instead.
bool IsStableMode(float in_fGain, float in_fA1, float in_fA2)
{
    return std::isfinite(in_fGain) && std::isfinite(in_fA1) && std::isfinite(in_fA2) &&
           !(in_fA2 < -1.0f);
}

uint32_t Blocks(uint32_t in_uPaddedModes) { return in_uPaddedModes / MODES_PER_BLOCK; }

// Buffer sizes from the block layouts, as the 32-bit byte counts the host's
// allocator is asked for.
uint32_t StateBytes(uint32_t in_uChannels, uint32_t in_uBlocks)
{
    return static_cast<uint32_t>(size_t(in_uChannels) * in_uBlocks * sizeof(StateBlock));
}
uint32_t CoefBytes(uint32_t in_uBlocks)
{
    return static_cast<uint32_t>(in_uBlocks * sizeof(CoefBlock));
}
} // namespace

ZO::IZoPlugin* CreateZoTambrelFX(ZO::IZoPluginMemAlloc* in_pAllocator)
{
    void* pMem = in_pAllocator->Allocate(sizeof(CZoModalSynth));
    if (!pMem)
        return nullptr;
    return new (pMem) CZoModalSynth();
}

CZoModalSynth::CZoModalSynth()
    : pParams(nullptr), uNumChannels(0), uSampleRate(0), pState(nullptr), pCoefs(nullptr),
      uNumModes(0), fPrevDirectGain(0.0f), fPrevOutputGain(0.0f), pAllocator(nullptr),
      fDCPrevIn(0.0f), fDCPrevOut(0.0f), fDCCoef(0.0f)
{
}

CZoModalSynth::~CZoModalSynth()
{
    if (pState)
        pAllocator->Free(pState);
    if (pCoefs)
        pAllocator->Free(pCoefs);
}

ZORESULT CZoModalSynth::Term(ZO::IZoPluginMemAlloc* in_pAllocator)
{
    this->~CZoModalSynth();
    in_pAllocator->Free(this);
    return RESULT_SUCCESS;
}

ZORESULT CZoModalSynth::Reset()
{
    if (pState)
        memset(pState, 0, StateBytes(uNumChannels, Blocks(PaddedModeCount())));
    fDCPrevIn = 0.0f;
    fDCPrevOut = 0.0f;
    return RESULT_SUCCESS;
}

ZORESULT CZoModalSynth::GetPluginInfo(ZoPluginInfo& out_rPluginInfo)
{
    out_rPluginInfo.uPluginType = PLUGIN_TYPE_EFFECT;
    out_rPluginInfo.uInterfaceVersion = ZOTAMBREL_INTERFACE_VERSION;
    out_rPluginInfo.bInPlace = true;
    return RESULT_SUCCESS;
}

ZORESULT CZoModalSynth::TimeSkip(uint32_t /*in_uFrames*/) { return RESULT_DATA_READY; }

ZORESULT CZoModalSynth::Init(ZO::IZoPluginMemAlloc* in_pAllocator,
                             ZO::IZoEffectPluginContext* in_pEffectContext,
                             ZO::IZoPluginParam* in_pParams, ZoAudioFormat& io_rFormat)
{
    if ((io_rFormat.uChannelConfigWord & 0xFFFFF000u) != ZOTAMBREL_CHANNEL_MASK_WORD)
        return RESULT_UNSUPPORTED_FORMAT;
    if (io_rFormat.uSampleRate < ZOTAMBREL_MIN_SAMPLE_RATE)
        return RESULT_UNSUPPORTED_FORMAT;

    pAllocator = in_pAllocator;
    uNumChannels = io_rFormat.uChannelConfigWord & 0xFFu;
    uSampleRate = io_rFormat.uSampleRate;
    pParams = static_cast<CZoModalSynthParams*>(in_pParams);

    pParams->DoModelTransforms(in_pEffectContext->GetGlobalContext(),
                               static_cast<float>(uSampleRate));

    uNumModes = ZoModalSynthActiveModeCount(pParams->uNumModes, pParams->fModePercent);

    if (uNumChannels != 0 && uNumModes != 0)
    {
        pState = static_cast<float*>(
            pAllocator->Allocate(StateBytes(uNumChannels, Blocks(PaddedModeCount()))));
        if (!pState)
            return RESULT_INSUFFICIENT_MEMORY;
        pCoefs = static_cast<float*>(pAllocator->Allocate(CoefBytes(Blocks(PaddedModeCount()))));
        if (!pCoefs)
            return RESULT_INSUFFICIENT_MEMORY;
        CalcAllModeCoefs();
    }

    fPrevDirectGain = pParams->fDirectGain;
    fPrevOutputGain = pParams->fOutputGain;
    fDCCoef = static_cast<float>(1.0 + (MINUS_TWO_PI_20 / static_cast<double>(uSampleRate)));
    return RESULT_SUCCESS;
}

void CZoModalSynth::CalcAllModeCoefs()
{
    const float fLevel = pParams->fModelLevel;
    const float fSampleRate = static_cast<float>(uSampleRate);
    const ModalSynthMode* pModes = pParams->pModes;
    for (uint32_t i = 0; i < uNumModes; ++i)
    {
        float fGain, fA1, fA2;
        CalcCoeffs(fLevel, pModes[i].fFreq, pModes[i].fMagOffset, pModes[i].fBW, fSampleRate,
                   &fGain, &fA1, &fA2);
        if (!IsStableMode(fGain, fA1, fA2))
            fGain = fA1 = fA2 = 0.0f;
        *GainSlot(pCoefs, i) = fGain;
        *A1Slot(pCoefs, i) = fA1;
        *A2Slot(pCoefs, i) = fA2;
    }
    for (uint32_t i = uNumModes; i < PaddedModeCount(); ++i)
        *GainSlot(pCoefs, i) = *A1Slot(pCoefs, i) = *A2Slot(pCoefs, i) = 0.0f;
}

void CZoModalSynth::Execute(ZoAudioBuffer* io_pBuffer)
{
    if (uNumChannels == 0 || uNumModes == 0)
        return;

    const float fDirect = pParams->fDirectGain;
    const float fOutput = pParams->fOutputGain;
    const uint32_t uFrames = io_pBuffer->uMaxFrames;

    const size_t uScratchFloats = size_t(uNumChannels) * uFrames;
    float* pScratch = static_cast<float*>(pAllocator->Allocate(uScratchFloats * sizeof(float)));
    if (!pScratch)
        return;
    memset(pScratch, 0, uScratchFloats * sizeof(float));

    // The render runs in a floating-point state of its own (flush-to-zero
    // among others: silent tails settle into subnormals); the caller's state
    // is back before the host's allocator is called again.
    {
        const CZoScopedFlushDenormals flushDenormals;

        float* const pData = io_pBuffer->pData;
        if (io_pBuffer->uValidFrames != uFrames)
        {
            // A count above uMaxFrames from a faulty host would make the fill
            // run far past the buffer; such a buffer counts as full.
            const uint32_t uValid = io_pBuffer->uValidFrames;
            if (uValid < uFrames)
                for (uint32_t c = 0; c < io_pBuffer->uBufferChannels; ++c)
                    memset(pData + size_t(c) * uFrames + uValid, 0,
                           (uFrames - uValid) * sizeof(float));
            io_pBuffer->uValidFrames = io_pBuffer->uMaxFrames;
        }

        const uint32_t uBlocks = Blocks(PaddedModeCount());
        for (uint32_t c = 0; c < uNumChannels; ++c)
            ResonatorBank(pCoefs, pState + size_t(c) * uBlocks * STATE_FLOATS_PER_BLOCK, uBlocks,
                          pData + size_t(c) * uFrames, pScratch + size_t(c) * uFrames, uFrames);

        if (uFrames != 0)
        {
            if (fDirect == fPrevDirectGain && fOutput == fPrevOutputGain)
            {
                for (uint32_t c = 0; c < uNumChannels; ++c)
                    MixConstant(pData + size_t(c) * uFrames, pScratch + size_t(c) * uFrames,
                                uFrames, fPrevDirectGain, fPrevOutputGain);
            }
            else
            {
                const float fRecip = 1.0f / static_cast<float>(uFrames);
                const GainRamp ramp = {fPrevDirectGain, fPrevOutputGain,
                                       (fDirect - fPrevDirectGain) * fRecip,
                                       (fOutput - fPrevOutputGain) * fRecip};
                for (uint32_t c = 0; c < uNumChannels; ++c)
                    MixRamp(pData + size_t(c) * uFrames, pScratch + size_t(c) * uFrames, uFrames,
                            ramp);
            }
        }
        fPrevDirectGain = fDirect;
        fPrevOutputGain = fOutput;

        if (io_pBuffer->eState == RESULT_NO_MORE_DATA)
        {
            for (uint32_t c = 0; c < uNumChannels; ++c)
            {
                float* pChannel = pData + size_t(c) * uFrames;
                if (DCBlockMeanSquare(pChannel, uFrames, fDCCoef, fDCPrevIn, fDCPrevOut) >=
                    ZOTAMBREL_TAIL_THRESHOLD)
                {
                    io_pBuffer->eState = RESULT_DATA_READY;
                    break;
                }
            }
        }

        // One NaN or infinity would otherwise stay in the recursion and make
        // every later buffer NaN until the host's next Reset. This buffer
        // stays as computed; the next one starts from rest.
        if (uFrames != 0 &&
            !BankIsFinite(pScratch, uNumChannels, uFrames, pState,
                          size_t(uNumChannels) * Blocks(PaddedModeCount()) * STATE_FLOATS_PER_BLOCK,
                          fDCPrevIn, fDCPrevOut))
            Reset();
    }

    pAllocator->Free(pScratch);
}
