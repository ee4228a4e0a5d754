// Memory layout of the resonator bank: coefficient and state blocks of four
// modes, and aligned four-float access to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Kernel helpers are forced inline so that every one of them is compiled
// with the instruction set of the kernel that uses it (see
// ZoModalSynthDSPAvx2.cpp) and no out-of-line copy is ever emitted.
#define ZO_DSP_INLINE inline __attribute__((always_inline))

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
const size_t COEF_FLOATS_PER_BLOCK = sizeof(CoefBlock) / sizeof(float);
const size_t STATE_FLOATS_PER_BLOCK = sizeof(StateBlock) / sizeof(float);
static_assert(COEF_FLOATS_PER_BLOCK == 12 && STATE_FLOATS_PER_BLOCK == 8, "block layout");
// Offsets of the fields within a block, in floats.
const size_t GAIN_OFFSET = 0;
const size_t A1_OFFSET = MODES_PER_BLOCK;
const size_t A2_OFFSET = A1_OFFSET + MODES_PER_BLOCK;
const size_t Y1_OFFSET = 0;
const size_t Y2_OFFSET = MODES_PER_BLOCK;

// Where mode i's coefficients live: block i / 4, lane i % 4.
inline float* GainSlot(float* io_pCoefs, uint32_t in_uMode)
{
    return io_pCoefs + (in_uMode / MODES_PER_BLOCK) * COEF_FLOATS_PER_BLOCK +
           in_uMode % MODES_PER_BLOCK;
}
inline float* A1Slot(float* io_pCoefs, uint32_t in_uMode)
{
    return GainSlot(io_pCoefs, in_uMode) + A1_OFFSET;
}
inline float* A2Slot(float* io_pCoefs, uint32_t in_uMode)
{
    return GainSlot(io_pCoefs, in_uMode) + A2_OFFSET;
}

// Aligned vector access to float buffers without breaking aliasing rules.
ZO_DSP_INLINE Vec4 LoadVec4(const float* in_p)
{
    Vec4 v;
    memcpy(&v, __builtin_assume_aligned(in_p, 16), sizeof(v));
    return v;
}
ZO_DSP_INLINE void StoreVec4(float* out_p, Vec4 in_v)
{
    memcpy(__builtin_assume_aligned(out_p, 16), &in_v, sizeof(in_v));
}

// Lane 0 with lane 2, lane 1 with lane 3, then the two pair sums.
ZO_DSP_INLINE float LaneSum(Vec4 in_v) { return (in_v[0] + in_v[2]) + (in_v[1] + in_v[3]); }
} // namespace ZoModalSynthDSP
