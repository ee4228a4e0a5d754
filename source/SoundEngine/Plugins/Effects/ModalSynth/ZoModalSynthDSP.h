// Rendering kernels of the modal-synthesis effect: plain functions over
// plain arrays. The effect class prepares the data and calls these.
//
// Every operation is single precision in a fixed order; the sources are
// built with -ffp-contract=off so no multiply-add is fused.
#pragma once

#include <cstdint>
#include <cstring>

namespace ZoModalSynthDSP
{
// Four modes side by side, one per lane.
typedef float Vec4 __attribute__((vector_size(16)));

const uint32_t MODES_PER_BLOCK = 4;

// Coefficient block: four gains, four a1, four a2.
struct CoefBlock
{
    Vec4 vGain;
    Vec4 vA1;
    Vec4 vA2;
};
// State block of one channel: four y1 (last output), four y2 (the one before).
struct StateBlock
{
    Vec4 vY1;
    Vec4 vY2;
};
const uint32_t COEF_FLOATS_PER_BLOCK = sizeof(CoefBlock) / sizeof(float);
const uint32_t STATE_FLOATS_PER_BLOCK = sizeof(StateBlock) / sizeof(float);
static_assert(COEF_FLOATS_PER_BLOCK == 12 && STATE_FLOATS_PER_BLOCK == 8, "block layout");

// Where mode i's coefficients live: block i / 4, lane i % 4.
inline float* GainSlot(float* io_pCoefs, uint32_t in_uMode)
{
    return io_pCoefs + (in_uMode / MODES_PER_BLOCK) * COEF_FLOATS_PER_BLOCK +
           in_uMode % MODES_PER_BLOCK;
}
inline float* A1Slot(float* io_pCoefs, uint32_t in_uMode)
{
    return GainSlot(io_pCoefs, in_uMode) + MODES_PER_BLOCK;
}
inline float* A2Slot(float* io_pCoefs, uint32_t in_uMode)
{
    return GainSlot(io_pCoefs, in_uMode) + 2 * MODES_PER_BLOCK;
}

// Aligned vector access to float buffers without breaking aliasing rules.
inline Vec4 LoadVec4(const float* in_p)
{
    Vec4 v;
    memcpy(&v, __builtin_assume_aligned(in_p, 16), sizeof(v));
    return v;
}
inline void StoreVec4(float* out_p, Vec4 in_v)
{
    memcpy(__builtin_assume_aligned(out_p, 16), &in_v, sizeof(in_v));
}

// Lane 0 with lane 2, lane 1 with lane 3, then the two pair sums.
inline float LaneSum(Vec4 in_v) { return (in_v[0] + in_v[2]) + (in_v[1] + in_v[3]); }

// One block of four resonators over N samples of one channel:
//   y = (y1*a1 + y2*a2) + x;  scratch[n] += ((y - y2) * gain) summed over lanes.
// State lives in locals for the whole buffer and is written back once.
inline void ResonatorBlock(const float* in_pCoefBlock, float* io_pStateBlock,
                           const float* in_pInput, float* io_pScratch, uint32_t in_uFrames)
{
    const Vec4 vGain = LoadVec4(in_pCoefBlock);
    const Vec4 vA1 = LoadVec4(in_pCoefBlock + MODES_PER_BLOCK);
    const Vec4 vA2 = LoadVec4(in_pCoefBlock + 2 * MODES_PER_BLOCK);
    Vec4 vY1 = LoadVec4(io_pStateBlock);
    Vec4 vY2 = LoadVec4(io_pStateBlock + MODES_PER_BLOCK);
    for (uint32_t n = 0; n < in_uFrames; ++n)
    {
        const float fX = in_pInput[n];
        const Vec4 vY = (vY1 * vA1 + vY2 * vA2) + fX;
        const Vec4 vV = (vY - vY2) * vGain;
        io_pScratch[n] = LaneSum(vV) + io_pScratch[n];
        vY2 = vY1;
        vY1 = vY;
    }
    StoreVec4(io_pStateBlock, vY1);
    StoreVec4(io_pStateBlock + MODES_PER_BLOCK, vY2);
}

// The straightforward bank: block after block, so every scratch sample is
// zero plus the sums of blocks 0, 1, ..., G-1 in that order.
inline void ResonatorBankScalarOrder(const float* in_pCoefs, float* io_pState, uint32_t in_uBlocks,
                                     const float* in_pInput, float* io_pScratch,
                                     uint32_t in_uFrames)
{
    for (uint32_t g = 0; g < in_uBlocks; ++g)
        ResonatorBlock(in_pCoefs + g * COEF_FLOATS_PER_BLOCK, io_pState + g * STATE_FLOATS_PER_BLOCK,
                       in_pInput, io_pScratch, in_uFrames);
}

// Dry and wet mixed with gains that did not change: (x*D + s) * O.
inline void MixConstant(float* io_pSamples, const float* in_pScratch, uint32_t in_uFrames,
                        float in_fDirect, float in_fOutput)
{
    for (uint32_t n = 0; n < in_uFrames; ++n)
        io_pSamples[n] = (io_pSamples[n] * in_fDirect + in_pScratch[n]) * in_fOutput;
}

// Linear gain ramp: each sample first steps both gains, then mixes.
struct GainRamp
{
    float fDirect;
    float fOutput;
    float fDirectStep;
    float fOutputStep;
};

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

// DC blocker y = y1*R + (x - x1), in place; the pair carries over.
inline void DCBlock(float* io_pSamples, uint32_t in_uFrames, float in_fR, float& io_fPrevIn,
                    float& io_fPrevOut)
{
    float fX1 = io_fPrevIn;
    float fY1 = io_fPrevOut;
    for (uint32_t n = 0; n < in_uFrames; ++n)
    {
        const float fX = io_pSamples[n];
        const float fY = fY1 * in_fR + (fX - fX1);
        io_pSamples[n] = fY;
        fX1 = fX;
        fY1 = fY;
    }
    io_fPrevIn = fX1;
    io_fPrevOut = fY1;
}

// Mean of the squares; 0/0 for an empty buffer, which no threshold reaches.
inline float MeanSquare(const float* in_pSamples, uint32_t in_uFrames)
{
    float fSum = 0.0f;
    for (uint32_t n = 0; n < in_uFrames; ++n)
        fSum += in_pSamples[n] * in_pSamples[n];
    return fSum / static_cast<float>(in_uFrames);
}

// -72 dB mean power: the float nearest 10^-7.2 (bit pattern 0x33877F3F).
const float TAIL_THRESHOLD = 6.309573e-8f;
} // namespace ZoModalSynthDSP

namespace ZoModalSynthDSP
{
// The bank the effect runs.
inline void ResonatorBank(const float* in_pCoefs, float* io_pState, uint32_t in_uBlocks,
                          const float* in_pInput, float* io_pScratch, uint32_t in_uFrames)
{
    ResonatorBankScalarOrder(in_pCoefs, io_pState, in_uBlocks, in_pInput, io_pScratch, in_uFrames);
}
} // namespace ZoModalSynthDSP
