// Runs one job per index on a fixed set of threads, the caller's among them,
// and returns when every index is done. The channels of a render are
// independent instances, so each buffer's channels can run side by side;
// which thread runs which index never changes what it computes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zotambrel
{
class CParallelFor
{
public:
    // in_uThreads counts the caller; 1 runs everything on the caller.
    explicit CParallelFor(size_t in_uThreads);
    ~CParallelFor();
    CParallelFor(const CParallelFor&) = delete;
    CParallelFor& operator=(const CParallelFor&) = delete;

    size_t Threads() const { return m_Workers.size() + 1; }
    void Run(size_t in_uCount, const std::function<void(size_t)>& in_Job);

private:
    void RunShare(size_t in_uThread);
    void Work(size_t in_uThread);

    std::vector<std::thread> m_Workers;
    std::mutex m_Mutex;
    std::condition_variable m_Start;
    std::condition_variable m_Done;
    const std::function<void(size_t)>* m_pJob = nullptr;
    size_t m_uCount = 0;
    uint64_t m_uGeneration = 0;
    size_t m_uBusy = 0;
    bool m_bQuit = false;
};

// The cores this machine has, at least 1.
size_t CoreCount();

// Threads for a render of in_uChannels channels in buffers of in_uBlock
// frames when the user asked for in_uRequested (0: as many as help).
size_t RenderThreads(size_t in_uRequested, size_t in_uChannels, size_t in_uBlock);
} // namespace zotambrel
