/*
 * Hands out 16-byte-aligned blocks and, for tests, tracks them. The counting allocator's live map
 * decides which blocks Free passes on to the backing allocator, and its log takes an entry per
 * call, failed ones included.
 */
#include <ZoHost/ZoHostAllocators.h>

#include <cstdlib>

namespace ZoHost
{
namespace
{
const size_t ALIGNMENT = 16;
}

void* CZoAlignedAllocator::Allocate(size_t in_uSize)
{
    // aligned_alloc wants a multiple of the alignment.
    if (in_uSize > SIZE_MAX - ALIGNMENT)
        return nullptr;
    // Rounds up to the next multiple of 16: 17 becomes 32, 32 stays 32, and 0 becomes 16.
    const size_t uRounded =
        in_uSize == 0 ? ALIGNMENT : (in_uSize + ALIGNMENT - 1) & ~(ALIGNMENT - 1);
    return std::aligned_alloc(ALIGNMENT, uRounded);
}

void CZoAlignedAllocator::Free(void* in_pBlock) { std::free(in_pBlock); }

CZoCountingAllocator::~CZoCountingAllocator()
{
    // Tests assert balance themselves; whatever is left must not leak into
    // the next test's numbers or the leak checker.
    for (auto& rEntry : m_Live)
        m_Backing.Free(rEntry.first);
}

void* CZoCountingAllocator::Allocate(size_t in_uSize)
{
    // Counted before the test below, so after 3 calls FailNth(2) sets m_uFailAt to 5 and the
    // second call from then fails.
    ++m_uAllocCalls;
    const bool bFail =
        m_uFailAt != 0 && (m_uAllocCalls == m_uFailAt || (m_bFailAll && m_uAllocCalls > m_uFailAt));
    void* pBlock = bFail ? nullptr : m_Backing.Allocate(in_uSize);
    if (pBlock)
        m_Live[pBlock] = in_uSize;
    m_Log.push_back({ZoAllocEvent::ALLOCATE, in_uSize, pBlock});
    return pBlock;
}

void CZoCountingAllocator::Free(void* in_pBlock)
{
    ++m_uFreeCalls;
    auto it = m_Live.find(in_pBlock);
    if (it == m_Live.end())
    {
        // Null is never a key of m_Live, so freeing it counts here too.
        ++m_uBadFrees;
        m_Log.push_back({ZoAllocEvent::FREE, 0, in_pBlock});
        return;
    }
    // Logged before the erase, which invalidates the iterator holding the size.
    m_Log.push_back({ZoAllocEvent::FREE, it->second, in_pBlock});
    m_Live.erase(it);
    m_Backing.Free(in_pBlock);
}

size_t CZoCountingAllocator::OutstandingBytes() const
{
    size_t uTotal = 0;
    for (const auto& rEntry : m_Live)
        uTotal += rEntry.second;
    return uTotal;
}

size_t CZoCountingAllocator::SizeOf(const void* in_pBlock) const
{
    auto it = m_Live.find(const_cast<void*>(in_pBlock));
    return it == m_Live.end() ? 0 : it->second;
}
} // namespace ZoHost
