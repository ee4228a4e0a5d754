// Allocators of the project's own host: a plain 16-byte-aligned one for
// tools, and a counting one for tests that logs every call and can be told
// to fail a chosen allocation.
#pragma once

#include <ZO/SoundEngine/Common/IZoPluginMemAlloc.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace ZoHost
{
// 16-byte-aligned blocks from the C library. A request of 0 bytes still
// gets a distinct block, as most engine allocators do.
class CZoAlignedAllocator : public ZO::IZoPluginMemAlloc
{
public:
    void* Allocate(size_t in_uSize) override;
    void Free(void* in_pBlock) override;
    ~CZoAlignedAllocator() override = default;
};

struct ZoAllocEvent
{
    enum Kind
    {
        ALLOCATE,
        FREE
    } eKind;
    size_t uSize; // requested size (ALLOCATE) or size of the freed block (FREE)
    void* pBlock; // null for a failed allocation
};

// Counts and logs every call. Allocation number k (1-based) can be made to
// fail; so can every allocation from k on. Freeing a block it never handed
// out is recorded as an error rather than passed to the C library.
class CZoCountingAllocator : public ZO::IZoPluginMemAlloc
{
public:
    CZoCountingAllocator() = default;
    ~CZoCountingAllocator() override;

    void* Allocate(size_t in_uSize) override;
    void Free(void* in_pBlock) override;

    // Fail the k-th allocation from now on (1-based); 0 fails none.
    void FailNth(uint32_t in_uK)
    {
        m_uFailAt = m_uAllocCalls + in_uK;
        m_bFailAll = false;
    }
    // Fail the k-th allocation from now and every one after it.
    void FailFrom(uint32_t in_uK)
    {
        m_uFailAt = m_uAllocCalls + in_uK;
        m_bFailAll = true;
    }
    void FailNone()
    {
        m_uFailAt = 0;
        m_bFailAll = false;
    }

    uint32_t AllocCalls() const { return m_uAllocCalls; }
    uint32_t FreeCalls() const { return m_uFreeCalls; }
    size_t Outstanding() const { return m_Live.size(); }
    size_t OutstandingBytes() const;
    uint32_t BadFrees() const { return m_uBadFrees; }
    bool Owns(const void* in_pBlock) const
    {
        return m_Live.count(const_cast<void*>(in_pBlock)) != 0;
    }
    size_t SizeOf(const void* in_pBlock) const;

    const std::vector<ZoAllocEvent>& Log() const { return m_Log; }
    void ClearLog() { m_Log.clear(); }

private:
    std::map<void*, size_t> m_Live;
    std::vector<ZoAllocEvent> m_Log;
    uint32_t m_uAllocCalls = 0;
    uint32_t m_uFreeCalls = 0;
    uint32_t m_uBadFrees = 0;
    uint32_t m_uFailAt = 0;
    bool m_bFailAll = false;
    CZoAlignedAllocator m_Backing;
};
} // namespace ZoHost
