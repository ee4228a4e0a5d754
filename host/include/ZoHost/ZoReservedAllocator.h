// An allocator for the audio thread: blocks of one size reserved up front,
// handed out and taken back without a lock or a system call. Before its
// real-time phase (while instances are built and initialised off the audio
// thread) it passes every request to a fallback allocator; once in it, only
// the reserve serves, so a call from the audio thread never reaches the heap.
#pragma once

#include <ZO/SoundEngine/Common/IZoPluginMemAlloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace ZoHost
{
class CZoReservedAllocator : public ZO::IZoPluginMemAlloc
{
public:
    static const size_t MAX_BLOCKS = 64;

    // in_pFallback serves before the real-time phase and takes back its own
    // blocks at any time; it must outlive this allocator.
    explicit CZoReservedAllocator(ZO::IZoPluginMemAlloc* in_pFallback);
    ~CZoReservedAllocator() override;
    CZoReservedAllocator(const CZoReservedAllocator&) = delete;
    CZoReservedAllocator& operator=(const CZoReservedAllocator&) = delete;

    // Off the audio thread, once: in_uBlocks (1 to MAX_BLOCKS) blocks of at
    // least in_uBlockBytes each, 16-byte aligned, taken from the fallback.
    bool Reserve(size_t in_uBlockBytes, size_t in_uBlocks);

    // From now on only the reserve serves; a request it cannot meet (too
    // large, or every block out) gets null.
    void EnterRealTime() { m_bRealTime.store(true, std::memory_order_release); }
    void LeaveRealTime() { m_bRealTime.store(false, std::memory_order_release); }

    void* Allocate(size_t in_uSize) override;
    void Free(void* in_pBlock) override;

    size_t BlockBytes() const { return m_uBlockBytes; }
    // Counts since construction, readable from any thread.
    uint64_t ReservedCalls() const { return m_uReserved.load(std::memory_order_relaxed); }
    uint64_t FallbackCalls() const { return m_uFallback.load(std::memory_order_relaxed); }
    uint64_t RefusedCalls() const { return m_uRefused.load(std::memory_order_relaxed); }

private:
    bool InReserve(const void* in_pBlock) const;

    ZO::IZoPluginMemAlloc* m_pFallback;
    uint8_t* m_pReserve = nullptr;
    size_t m_uBlockBytes = 0;
    size_t m_uBlocks = 0;
    std::atomic<uint64_t> m_uFreeMask{0}; // bit k set: block k is free
    std::atomic<bool> m_bRealTime{false};
    std::atomic<uint64_t> m_uReserved{0};
    std::atomic<uint64_t> m_uFallback{0};
    std::atomic<uint64_t> m_uRefused{0};
};
} // namespace ZoHost
