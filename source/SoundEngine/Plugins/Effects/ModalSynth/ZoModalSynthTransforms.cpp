// Per-instance model transforms: one random frequency factor, one random
// bandwidth factor and complementary magnitude offsets for neighbouring
// pairs, all drawn from the host's random source in a fixed order.
#include "ZoModalSynthParams.h"

#include <cmath>

namespace
{
// One Random() call mapped to [-1, 1]: r * 2^-30 - 1 in single precision.
float UniformDraw(ZO::IZoGlobalPluginContext* in_pGlobalContext)
{
    const float fR = static_cast<float>(in_pGlobalContext->Random());
    return fR * 9.313225746154785e-10f + -1.0f;
}

// 2 to the power of an exponent drawn between (s - d) / 100 and
// (s + d) / 100 octaves; the power is taken in double precision.
float StretchFactor(ZO::IZoGlobalPluginContext* in_pGlobalContext, float in_fStretch,
                    float in_fDepth)
{
    float fT = UniformDraw(in_pGlobalContext) * in_fDepth;
    fT = fT + in_fStretch;
    fT = fT * 0.01f;
    return static_cast<float>(exp2(static_cast<double>(fT)));
}

// An amount that is not a number counts as zero.
bool IsNonZero(float in_fValue) { return in_fValue < 0.0f || in_fValue > 0.0f; }

const float MIN_FREQ_HZ = 20.0f;
} // namespace

float CZoModalSynthParams::GetRandomFreqStretchFactor(ZO::IZoGlobalPluginContext* in_pGlobalContext)
{
    return StretchFactor(in_pGlobalContext, fFreqStretch, fFreqRandom);
}

float CZoModalSynthParams::GetRandomBWStretchFactor(ZO::IZoGlobalPluginContext* in_pGlobalContext)
{
    return StretchFactor(in_pGlobalContext, fBWStretch, fBWRandom);
}

float CZoModalSynthParams::GetRandomMagOffset(ZO::IZoGlobalPluginContext* in_pGlobalContext)
{
    return UniformDraw(in_pGlobalContext) * fMagRandom;
}

void CZoModalSynthParams::DoModelTransforms(ZO::IZoGlobalPluginContext* in_pGlobalContext,
                                            float in_fSampleRate)
{
    if (bFreqTransform && (IsNonZero(fFreqStretch) || IsNonZero(fFreqRandom)))
    {
        const float fFactor = GetRandomFreqStretchFactor(in_pGlobalContext);
        const float fNyquist = in_fSampleRate * 0.5f;
        uint32_t j = 0;
        while (j < uNumModes)
        {
            const float fScaled = pModes[j].fFreq * fFactor;
            if (fScaled >= fNyquist)
            {
                // Drop mode j: the last mode takes its place, still unscaled,
                // and is examined next.
                --uNumModes;
                if (j < uNumModes)
                    pModes[j] = pModes[uNumModes];
            }
            else
            {
                pModes[j].fFreq = (fScaled >= MIN_FREQ_HZ) ? fScaled : MIN_FREQ_HZ;
                ++j;
            }
        }
    }

    if (bBWTransform && (IsNonZero(fBWStretch) || IsNonZero(fBWRandom)))
    {
        const float fFactor = GetRandomBWStretchFactor(in_pGlobalContext);
        for (uint32_t i = 0; i < uNumModes; ++i)
            pModes[i].fBW = pModes[i].fBW * fFactor;
    }

    if (bMagTransform && IsNonZero(fMagRandom))
    {
        // Complementary pairs (0, 1), (2, 3), ...; an odd last mode keeps its offset.
        for (uint32_t i = 0; i + 1 < uNumModes; i += 2)
        {
            const float fOffset = GetRandomMagOffset(in_pGlobalContext);
            pModes[i].fMagOffset = -fOffset;
            pModes[i + 1].fMagOffset = fOffset;
        }
    }
}
