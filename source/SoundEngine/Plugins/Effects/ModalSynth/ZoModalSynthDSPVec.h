// Width-generic vectors for the fast bank: a register holds W whole blocks
// of four modes (W = 1: 128 bits, W = 2: 256 bits). Every shuffle works
// within each group of four lanes, so a block never mixes with its
// neighbour and one kernel body serves every width.
#pragma once

#include "ZoModalSynthDSPLayout.h"

#include <cstddef>
#include <utility>

namespace ZoModalSynthDSP
{
typedef float Vec8 __attribute__((vector_size(32)));

// What differs between the widths: the register type, and how one field
// (gain, a1, y1, ...) of W consecutive blocks goes into and out of it, one
// block per group of four lanes (in_uStride: block size in floats). The
// halves are joined and split in registers: assembling a register through
// memory would stall on store forwarding. Only templates touch the 256-bit
// type, so units built without AVX never compile code for it.
template <uint32_t W>
struct BlockVec;
template <>
struct BlockVec<1>
{
    typedef Vec4 Type;
};
template <>
struct BlockVec<2>
{
    typedef Vec8 Type;
};
template <uint32_t W>
using VecW = typename BlockVec<W>::Type;

// Group w of four lanes: block w of the register.
template <uint32_t W>
ZO_DSP_INLINE Vec4 BlockPart(VecW<W> in_v, uint32_t in_uW)
{
    if constexpr (W == 1)
        return in_v;
    else
        return in_uW == 0 ? __builtin_shufflevector(in_v, in_v, 0, 1, 2, 3)
                          : __builtin_shufflevector(in_v, in_v, 4, 5, 6, 7);
}
template <uint32_t W>
ZO_DSP_INLINE VecW<W> LoadBlocks(const float* in_p, size_t in_uStride)
{
    if constexpr (W == 1)
        return LoadVec4(in_p);
    else
        return __builtin_shufflevector(LoadVec4(in_p), LoadVec4(in_p + in_uStride), 0, 1, 2, 3, 4,
                                       5, 6, 7);
}
template <uint32_t W>
ZO_DSP_INLINE void StoreBlocks(float* out_p, size_t in_uStride, VecW<W> in_v)
{
    for (uint32_t w = 0; w < W; ++w)
        StoreVec4(out_p + w * in_uStride, BlockPart<W>(in_v, w));
}

// Lane i of the result, within each group of four, for a and b (b's lanes
// are numbered from n): interleave [a0 b0 a1 b1], and pair [a0 a1 b0 b1].
constexpr int InterleaveIndex(size_t in_i, size_t in_n)
{
    return int((in_i / 4) * 4 + (in_i % 4) / 2 + (in_i % 2) * in_n);
}
constexpr int PairIndex(size_t in_i, size_t in_n)
{
    return int((in_i / 4) * 4 + in_i % 2 + ((in_i % 4) / 2) * in_n);
}
template <typename V, size_t... I>
ZO_DSP_INLINE V InterleaveSum(V in_a, V in_b, std::index_sequence<I...>)
{
    return __builtin_shufflevector(in_a, in_b, InterleaveIndex(I, sizeof...(I))...) +
           __builtin_shufflevector(in_a, in_b, (InterleaveIndex(I, sizeof...(I)) + 2)...);
}
template <typename V, size_t... I>
ZO_DSP_INLINE V PairSum(V in_a, V in_b, std::index_sequence<I...>)
{
    return __builtin_shufflevector(in_a, in_b, PairIndex(I, sizeof...(I))...) +
           __builtin_shufflevector(in_a, in_b, (PairIndex(I, sizeof...(I)) + 2)...);
}

// Lane sums of four consecutive samples at once. In each group of four
// lanes, the result holds the block's sum (v[0] + v[2]) + (v[1] + v[3]) for
// samples 0, 1, 2, 3: the same additions, in the same order, as LaneSum.
template <typename V>
ZO_DSP_INLINE V LaneSums4(V in_v0, V in_v1, V in_v2, V in_v3)
{
    typedef std::make_index_sequence<sizeof(V) / sizeof(float)> Lanes;
    // [v0 (l0+l2), v1 (l0+l2), v0 (l1+l3), v1 (l1+l3)], likewise for v2, v3.
    const V v01 = InterleaveSum(in_v0, in_v1, Lanes());
    const V v23 = InterleaveSum(in_v2, in_v3, Lanes());
    return PairSum(v01, v23, Lanes());
}
} // namespace ZoModalSynthDSP
