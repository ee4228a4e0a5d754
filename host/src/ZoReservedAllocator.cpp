/*
 * Serves memory from a region reserved in advance while m_bRealTime is set, and passes requests to
 * the fallback allocator otherwise. Reserve cuts the region into equal blocks, and m_uFreeMask
 * holds one bit for each free block. Allocate claims a bit with a compare-exchange and Free sets
 * it again, so neither takes a lock for a reserved block.
 */
#include <ZoHost/ZoReservedAllocator.h>

namespace ZoHost
{
namespace
{
const size_t ALIGNMENT = 16;
}

CZoReservedAllocator::CZoReservedAllocator(ZO::IZoPluginMemAlloc* in_pFallback)
    : m_pFallback(in_pFallback)
{
}

// The region came from the fallback, which therefore has to outlive this object.
CZoReservedAllocator::~CZoReservedAllocator()
{
    if (m_pReserve)
        m_pFallback->Free(m_pReserve);
}

bool CZoReservedAllocator::Reserve(size_t in_uBlockBytes, size_t in_uBlocks)
{
    if (m_pReserve || in_uBlocks == 0 || in_uBlocks > MAX_BLOCKS ||
        in_uBlockBytes > (SIZE_MAX - ALIGNMENT) / in_uBlocks)
        return false;
    // Rounds up to a multiple of 16, so 100 becomes 112 and each block starts at a multiple of 16
    // from the region's start.
    const size_t uBlockBytes = (in_uBlockBytes + ALIGNMENT - 1) & ~(ALIGNMENT - 1);
    void* pReserve = m_pFallback->Allocate(uBlockBytes * in_uBlocks);
    if (!pReserve)
        return false;
    m_pReserve = static_cast<uint8_t*>(pReserve);
    m_uBlockBytes = uBlockBytes;
    m_uBlocks = in_uBlocks;
    // Shifting a 64-bit value by 64 is undefined, so a full mask is a case of its own. Five blocks
    // give 31, five set bits.
    m_uFreeMask.store(in_uBlocks == 64 ? ~uint64_t(0) : (uint64_t(1) << in_uBlocks) - 1,
                      std::memory_order_release);
    return true;
}

void* CZoReservedAllocator::Allocate(size_t in_uSize)
{
    if (!m_bRealTime.load(std::memory_order_acquire))
    {
        m_uFallback.fetch_add(1, std::memory_order_relaxed);
        return m_pFallback->Allocate(in_uSize);
    }
    if (in_uSize <= m_uBlockBytes)
    {
        uint64_t uMask = m_uFreeMask.load(std::memory_order_acquire);
        while (uMask != 0)
        {
            const uint64_t uBit = uMask & (~uMask + 1); // lowest free block
            // A failed exchange reloads uMask, so the next round picks from the blocks that are
            // free now.
            if (m_uFreeMask.compare_exchange_weak(uMask, uMask & ~uBit, std::memory_order_acq_rel))
            {
                m_uReserved.fetch_add(1, std::memory_order_relaxed);
                return m_pReserve + size_t(__builtin_ctzll(uBit)) * m_uBlockBytes;
            }
        }
    }
    // Too large a request or no free block: real-time mode returns null rather than turning to the
    // fallback.
    m_uRefused.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
}

bool CZoReservedAllocator::InReserve(const void* in_pBlock) const
{
    const uint8_t* p = static_cast<const uint8_t*>(in_pBlock);
    return m_pReserve && p >= m_pReserve && p < m_pReserve + m_uBlockBytes * m_uBlocks;
}

void CZoReservedAllocator::Free(void* in_pBlock)
{
    if (!in_pBlock)
        return;
    // The address decides, not the current mode, so a block may be freed in a different mode from
    // the one it was allocated in.
    if (InReserve(in_pBlock))
    {
        const size_t uIndex = size_t(static_cast<uint8_t*>(in_pBlock) - m_pReserve) / m_uBlockBytes;
        m_uFreeMask.fetch_or(uint64_t(1) << uIndex, std::memory_order_acq_rel);
        return;
    }
    m_pFallback->Free(in_pBlock);
}
} // namespace ZoHost
