// Rendering kernels of the modal-synthesis effect: plain functions over
// plain arrays. The effect class prepares the data and calls these.
//
// Every operation is single precision in a fixed order; the sources are
// built with -ffp-contract=off so no multiply-add is fused. The bank itself
// is in ZoModalSynthDSPBank.h, its choice of kernel in ZoModalSynthDSPPaths.h.
#pragma once

#include "ZoModalSynthDSPLayout.h"
#include "ZoModalSynthDSPPaths.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace ZoModalSynthDSP
{
// Dry and wet mixed with gains that did not change: (x*D + s) * O.
inline void MixConstant(float* io_pSamples, const float* in_pScratch, uint32_t in_uFrames,
                        float in_fDirect, float in_fOutput)
{
    uint32_t n = 0;
    for (; n + 4 <= in_uFrames; n += 4)
    {
        Vec4 vX, vS;
        memcpy(&vX, io_pSamples + n, sizeof(vX));
        memcpy(&vS, in_pScratch + n, sizeof(vS));
        const Vec4 vY = (vX * in_fDirect + vS) * in_fOutput;
        memcpy(io_pSamples + n, &vY, sizeof(vY));
    }
    for (; n < in_uFrames; ++n)
        io_pSamples[n] = (io_pSamples[n] * in_fDirect + in_pScratch[n]) * in_fOutput;
}

// Linear gain ramp: start and increment of both gains.
struct GainRamp
{
    float fDirect;
    float fOutput;
    float fDirectStep;
    float fOutputStep;
};

// Each sample first steps both gains, then mixes. The running sums are a
// chain of dependent additions that no vector shortens without changing
// the rounding; the ramp only runs on buffers where a gain changed.
inline void MixRamp(float* io_pSamples, const float* in_pScratch, uint32_t in_uFrames,
                    GainRamp in_Ramp)
{
    float fD = in_Ramp.fDirect;
    float fO = in_Ramp.fOutput;
    for (uint32_t n = 0; n < in_uFrames; ++n)
    {
        fD += in_Ramp.fDirectStep;
        fO += in_Ramp.fOutputStep;
        io_pSamples[n] = (io_pSamples[n] * fD + in_pScratch[n]) * fO;
    }
}

// DC blocker y = y1*R + (x - x1), in place; the pair carries over. Returns
// the mean of the squares of the filtered samples, summed in sample order;
// 0/0 for an empty buffer, which no threshold reaches. The sum runs beside
// the filter's own dependency chain, so it costs no extra time.
inline float DCBlockMeanSquare(float* io_pSamples, uint32_t in_uFrames, float in_fR,
                               float& io_fPrevIn, float& io_fPrevOut)
{
    float fX1 = io_fPrevIn;
    float fY1 = io_fPrevOut;
    float fSum = 0.0f;
    for (uint32_t n = 0; n < in_uFrames; ++n)
    {
        const float fX = io_pSamples[n];
        const float fY = fY1 * in_fR + (fX - fX1);
        io_pSamples[n] = fY;
        fSum += fY * fY;
        fX1 = fX;
        fY1 = fY;
    }
    io_fPrevIn = fX1;
    io_fPrevOut = fY1;
    return fSum / static_cast<float>(in_uFrames);
}

// Whether in_uFloats floats (whole 16-byte-aligned groups of four) are all
// finite: x * 0 is a zero for every finite x and NaN for an infinity or a
// NaN, and a NaN survives the sums. Four chains keep the adds overlapped.
inline bool AllFinite(const float* in_p, size_t in_uFloats)
{
    Vec4 vAcc[4] = {};
    size_t i = 0;
    for (; i + 16 <= in_uFloats; i += 16)
        for (size_t k = 0; k < 4; ++k)
            vAcc[k] = LoadVec4(in_p + i + 4 * k) * 0.0f + vAcc[k];
    for (; i < in_uFloats; i += 4)
        vAcc[0] = LoadVec4(in_p + i) * 0.0f + vAcc[0];
    return LaneSum((vAcc[0] + vAcc[1]) + (vAcc[2] + vAcc[3])) == 0.0f;
}

// Whether a bank's state (in_uStateFloats floats) and its DC-blocker pair
// are finite after a buffer of in_uFrames (at least 1) whose resonator sums
// are in in_pSums, channel after channel. A resonator left non-finite makes
// its last step's v, and with it the channel's last sum, non-finite (inf * 0
// and inf - inf are NaN): a finite last sum in every channel proves the
// state finite without reading it. A non-finite one may also come of a
// finite state times a large gain, so then the state itself decides.
inline bool BankIsFinite(const float* in_pSums, uint32_t in_uChannels, uint32_t in_uFrames,
                         const float* in_pState, size_t in_uStateFloats, float in_fDCPrevIn,
                         float in_fDCPrevOut)
{
    if (!std::isfinite(in_fDCPrevIn) || !std::isfinite(in_fDCPrevOut))
        return false;
    bool bLastFinite = true;
    for (uint32_t c = 0; c < in_uChannels; ++c)
        bLastFinite =
            bLastFinite && std::isfinite(in_pSums[size_t(c) * in_uFrames + in_uFrames - 1]);
    return bLastFinite || AllFinite(in_pState, in_uStateFloats);
}
} // namespace ZoModalSynthDSP

namespace ZoModalSynthDSP
{
// The bank the effect runs: the path chosen for this processor, or the one
// a test or benchmark forced.
inline void ResonatorBank(const float* in_pCoefs, float* io_pState, uint32_t in_uBlocks,
                          const float* in_pInput, float* io_pScratch, uint32_t in_uFrames)
{
    ResonatorBankWithPath(ActiveBankPath(), in_pCoefs, io_pState, in_uBlocks, in_pInput,
                          io_pScratch, in_uFrames);
}
} // namespace ZoModalSynthDSP
