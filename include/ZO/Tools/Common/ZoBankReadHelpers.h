// Cursor readers for packed little-endian data (parameter blocks, model
// data). Each reads one value at the cursor, whatever its alignment, and
// moves the cursor past it. memcpy keeps unaligned reads defined.
#pragma once

#include <cstdint>
#include <cstring>

namespace ZO
{
namespace BankReadHelpers
{
static_assert(sizeof(float) == 4, "32-bit floats");
// The data is little-endian; a plain copy is the right read on such targets.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "little-endian target expected");

template <typename T>
inline T ReadLE(const uint8_t*& io_pCursor)
{
    T value;
    memcpy(&value, io_pCursor, sizeof(T));
    io_pCursor += sizeof(T);
    return value;
}

inline uint8_t ReadUInt8(const uint8_t*& io_pCursor) { return ReadLE<uint8_t>(io_pCursor); }
inline uint16_t ReadUInt16(const uint8_t*& io_pCursor) { return ReadLE<uint16_t>(io_pCursor); }
inline uint32_t ReadUInt32(const uint8_t*& io_pCursor) { return ReadLE<uint32_t>(io_pCursor); }
inline float ReadFloat(const uint8_t*& io_pCursor) { return ReadLE<float>(io_pCursor); }
} // namespace BankReadHelpers
} // namespace ZO
