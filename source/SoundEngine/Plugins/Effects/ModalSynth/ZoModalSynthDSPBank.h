// The resonator bank: the straightforward kernel, and a fast kernel that
// gives the same bits.
//
// Per mode and sample: y = (y1*a1 + y2*a2) + x, v = (y - y2) * gain; per
// block the four v are summed (v[0] + v[2]) + (v[1] + v[3]), and the block
// sums are added into the scratch sample in block order. Blocks do not
// depend on each other, so the fast kernel runs several blocks side by side
// in one sample loop and still adds their sums in block order.
#pragma once

#include "ZoModalSynthDSPLayout.h"
#include "ZoModalSynthDSPVec.h"

namespace ZoModalSynthDSP
{
// One step of a register of resonators for input x; returns v.
template <typename V>
ZO_DSP_INLINE V ResonatorStep(V& io_vY1, V& io_vY2, V in_vA1, V in_vA2, V in_vGain, float in_fX)
{
    const V vY = (io_vY1 * in_vA1 + io_vY2 * in_vA2) + in_fX;
    const V vV = (vY - io_vY2) * in_vGain;
    io_vY2 = io_vY1;
    io_vY1 = vY;
    return vV;
}

// One block of four resonators over N samples of one channel. State lives
// in locals for the whole buffer and is written back once.
ZO_DSP_INLINE void ResonatorBlock(const float* in_pCoefBlock, float* io_pStateBlock,
                                  const float* in_pInput, float* io_pScratch, uint32_t in_uFrames)
{
    const Vec4 vGain = LoadVec4(in_pCoefBlock + GAIN_OFFSET);
    const Vec4 vA1 = LoadVec4(in_pCoefBlock + A1_OFFSET);
    const Vec4 vA2 = LoadVec4(in_pCoefBlock + A2_OFFSET);
    Vec4 vY1 = LoadVec4(io_pStateBlock + Y1_OFFSET);
    Vec4 vY2 = LoadVec4(io_pStateBlock + Y2_OFFSET);
    for (uint32_t n = 0; n < in_uFrames; ++n)
    {
        const Vec4 vV = ResonatorStep(vY1, vY2, vA1, vA2, vGain, in_pInput[n]);
        io_pScratch[n] = LaneSum(vV) + io_pScratch[n];
    }
    StoreVec4(io_pStateBlock + Y1_OFFSET, vY1);
    StoreVec4(io_pStateBlock + Y2_OFFSET, vY2);
}

// The straightforward bank: block after block, so every scratch sample is
// zero plus the sums of blocks 0, 1, ..., G-1 in that order. It is the
// definition the fast kernels are checked against.
inline void ResonatorBankScalarOrder(const float* in_pCoefs, float* io_pState, uint32_t in_uBlocks,
                                     const float* in_pInput, float* io_pScratch,
                                     uint32_t in_uFrames)
{
    for (uint32_t g = 0; g < in_uBlocks; ++g)
        ResonatorBlock(in_pCoefs + g * COEF_FLOATS_PER_BLOCK,
                       io_pState + g * STATE_FLOATS_PER_BLOCK, in_pInput, io_pScratch, in_uFrames);
}

// The fast kernel runs the recursion of every register of a group over a
// batch of samples, keeping each step's v in a small buffer, and only then
// takes the lane sums, four samples at a time. With the reduction out of
// the recursion's way, the registers hold the resonator state and the
// buffer the rest: the processor overlaps one batch's sums with the next
// batch's recursion.
const uint32_t SAMPLES_PER_BATCH = 8;
const uint32_t SAMPLES_PER_SUM = 4;
static_assert(SAMPLES_PER_BATCH % SAMPLES_PER_SUM == 0, "whole sums per batch");

// Adds the lane sums of in_uCount (1 to 4) samples from sample in_uFirst of
// a batch into the scratch: for each sample, register after register and
// block after block, that is in block order.
template <uint32_t W, uint32_t K>
ZO_DSP_INLINE void AddBatchSums(const VecW<W> (&in_vV)[SAMPLES_PER_BATCH][K], uint32_t in_uFirst,
                                uint32_t in_uCount, float* io_pScratch)
{
    float aScratch[SAMPLES_PER_SUM] = {};
    memcpy(aScratch, io_pScratch, in_uCount * sizeof(float));
    Vec4 vScratch;
    memcpy(&vScratch, aScratch, sizeof(vScratch));
#pragma GCC unroll 8
    for (uint32_t k = 0; k < K; ++k)
    {
        const VecW<W> vSums = LaneSums4(in_vV[in_uFirst][k], in_vV[in_uFirst + 1][k],
                                        in_vV[in_uFirst + 2][k], in_vV[in_uFirst + 3][k]);
        for (uint32_t w = 0; w < W; ++w)
            vScratch = BlockPart<W>(vSums, w) + vScratch;
    }
    memcpy(aScratch, &vScratch, sizeof(vScratch));
    memcpy(io_pScratch, aScratch, in_uCount * sizeof(float));
}

// in_uCount steps (at most a batch) of K registers, sample-major: for each
// sample every register steps once, keeping each step's v.
template <uint32_t W, uint32_t K>
ZO_DSP_INLINE void StepBatch(VecW<W> (&out_vV)[SAMPLES_PER_BATCH][K], VecW<W> (&io_vY1)[K],
                             VecW<W> (&io_vY2)[K], const VecW<W> (&in_vA1)[K],
                             const VecW<W> (&in_vA2)[K], const VecW<W> (&in_vGain)[K],
                             const float* in_pInput, uint32_t in_uCount)
{
    for (uint32_t j = 0; j < in_uCount; ++j)
    {
#pragma GCC unroll 8
        for (uint32_t k = 0; k < K; ++k)
            out_vV[j][k] = ResonatorStep(io_vY1[k], io_vY2[k], in_vA1[k], in_vA2[k], in_vGain[k],
                                         in_pInput[j]);
    }
}

// K registers of W blocks each (K*W consecutive blocks) over N samples,
// sample-major: for each sample every register steps once, so K independent
// chains hide the latency of the recursion.
template <uint32_t W, uint32_t K>
ZO_DSP_INLINE void BankGroup(const float* in_pCoefs, float* io_pState, const float* in_pInput,
                             float* io_pScratch, uint32_t in_uFrames)
{
    typedef VecW<W> V;
    const size_t COEF_FLOATS_PER_REG = W * COEF_FLOATS_PER_BLOCK;
    const size_t STATE_FLOATS_PER_REG = W * STATE_FLOATS_PER_BLOCK;
    V vGain[K], vA1[K], vA2[K], vY1[K], vY2[K];
#pragma GCC unroll 8
    for (uint32_t k = 0; k < K; ++k)
    {
        const float* pCoef = in_pCoefs + k * COEF_FLOATS_PER_REG;
        const float* pState = io_pState + k * STATE_FLOATS_PER_REG;
        vGain[k] = LoadBlocks<W>(pCoef + GAIN_OFFSET, COEF_FLOATS_PER_BLOCK);
        vA1[k] = LoadBlocks<W>(pCoef + A1_OFFSET, COEF_FLOATS_PER_BLOCK);
        vA2[k] = LoadBlocks<W>(pCoef + A2_OFFSET, COEF_FLOATS_PER_BLOCK);
        vY1[k] = LoadBlocks<W>(pState + Y1_OFFSET, STATE_FLOATS_PER_BLOCK);
        vY2[k] = LoadBlocks<W>(pState + Y2_OFFSET, STATE_FLOATS_PER_BLOCK);
    }

    uint32_t n = 0;
    for (; n + SAMPLES_PER_BATCH <= in_uFrames; n += SAMPLES_PER_BATCH)
    {
        V vV[SAMPLES_PER_BATCH][K];
        StepBatch<W, K>(vV, vY1, vY2, vA1, vA2, vGain, in_pInput + n, SAMPLES_PER_BATCH);
        for (uint32_t j = 0; j < SAMPLES_PER_BATCH; j += SAMPLES_PER_SUM)
            AddBatchSums<W, K>(vV, j, SAMPLES_PER_SUM, io_pScratch + n + j);
    }

    // The last samples, fewer than a batch: the missing samples' v are zero
    // and their scratch lanes are never stored.
    const uint32_t uRest = in_uFrames - n;
    if (uRest != 0)
    {
        V vV[SAMPLES_PER_BATCH][K] = {};
        StepBatch<W, K>(vV, vY1, vY2, vA1, vA2, vGain, in_pInput + n, uRest);
        for (uint32_t j = 0; j < uRest; j += SAMPLES_PER_SUM)
        {
            const uint32_t uCount = uRest - j < SAMPLES_PER_SUM ? uRest - j : SAMPLES_PER_SUM;
            AddBatchSums<W, K>(vV, j, uCount, io_pScratch + n + j);
        }
    }

#pragma GCC unroll 8
    for (uint32_t k = 0; k < K; ++k)
    {
        float* pState = io_pState + k * STATE_FLOATS_PER_REG;
        StoreBlocks<W>(pState + Y1_OFFSET, STATE_FLOATS_PER_BLOCK, vY1[k]);
        StoreBlocks<W>(pState + Y2_OFFSET, STATE_FLOATS_PER_BLOCK, vY2[k]);
    }
}

// Groups of K*W blocks from the first block on; the blocks left over go
// through the next narrower group (K-1 registers, then half-width
// registers), so every block count is covered and block order is kept.
template <uint32_t W, uint32_t K>
ZO_DSP_INLINE void BankInterleaved(const float* in_pCoefs, float* io_pState, uint32_t in_uBlocks,
                                   const float* in_pInput, float* io_pScratch, uint32_t in_uFrames)
{
    static_assert(W >= 1 && K >= 1, "group shape");
    const uint32_t uGroup = W * K;
    uint32_t g = 0;
    for (; g + uGroup <= in_uBlocks; g += uGroup)
        BankGroup<W, K>(in_pCoefs + g * COEF_FLOATS_PER_BLOCK,
                        io_pState + g * STATE_FLOATS_PER_BLOCK, in_pInput, io_pScratch, in_uFrames);
    if (g == in_uBlocks)
        return;
    const float* pCoefs = in_pCoefs + g * COEF_FLOATS_PER_BLOCK;
    float* pState = io_pState + g * STATE_FLOATS_PER_BLOCK;
    if constexpr (K > 1)
        BankInterleaved<W, K - 1>(pCoefs, pState, in_uBlocks - g, in_pInput, io_pScratch,
                                  in_uFrames);
    else if constexpr (W > 1)
        BankInterleaved<W / 2, 1>(pCoefs, pState, in_uBlocks - g, in_pInput, io_pScratch,
                                  in_uFrames);
}
} // namespace ZoModalSynthDSP

namespace ZoModalSynthDSP
{
// 128-bit fast kernel: four blocks per group, one block per register.
inline void ResonatorBankPortable(const float* in_pCoefs, float* io_pState, uint32_t in_uBlocks,
                                  const float* in_pInput, float* io_pScratch, uint32_t in_uFrames)
{
    BankInterleaved<1, 4>(in_pCoefs, io_pState, in_uBlocks, in_pInput, io_pScratch, in_uFrames);
}

#if defined(__x86_64__)
// 256-bit fast kernel, in its own unit built for AVX2 (ZoModalSynthDSPAvx2.cpp):
// eight blocks per group, two blocks per register. Only for processors that
// have AVX2.
void ResonatorBankAvx2(const float* in_pCoefs, float* io_pState, uint32_t in_uBlocks,
                       const float* in_pInput, float* io_pScratch, uint32_t in_uFrames);
#endif
} // namespace ZoModalSynthDSP
