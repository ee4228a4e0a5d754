// A copy of some bytes in a heap block that ends exactly where they end, at
// an offset from the block's start (1 by default: an odd address), so that
// a read past the given size is caught by the address sanitizer and an
// unaligned read is exercised. Header-only: the fuzzers use it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace ZoTest
{
class CZoExactBytes
{
public:
    CZoExactBytes(const uint8_t* in_pBytes, size_t in_uSize, size_t in_uOffset = 1)
        : m_pStorage(new uint8_t[in_uSize + in_uOffset])
    {
        memset(m_pStorage.get(), 0xA5, in_uOffset);
        if (in_uSize != 0)
            memcpy(m_pStorage.get() + in_uOffset, in_pBytes, in_uSize);
        m_pData = m_pStorage.get() + in_uOffset;
    }
    explicit CZoExactBytes(const std::vector<uint8_t>& in_Bytes, size_t in_uOffset = 1)
        : CZoExactBytes(in_Bytes.data(), in_Bytes.size(), in_uOffset)
    {
    }
    const uint8_t* Data() const { return m_pData; }

private:
    std::unique_ptr<uint8_t[]> m_pStorage;
    const uint8_t* m_pData;
};
} // namespace ZoTest
