#include "effect/ParallelFor.h"

#include <ZoHost/ZoTempOutput.h>

#include <algorithm>

namespace zotambrel
{
CParallelFor::CParallelFor(size_t in_uThreads)
{
    for (size_t t = 1; t < in_uThreads; ++t)
        m_Workers.emplace_back([this, t] { Work(t); });
}

CParallelFor::~CParallelFor()
{
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        m_bQuit = true;
    }
    m_Start.notify_all();
    for (std::thread& rWorker : m_Workers)
        rWorker.join();
}

void CParallelFor::RunShare(size_t in_uThread)
{
    for (size_t i = in_uThread; i < m_uCount; i += Threads())
        (*m_pJob)(i);
}

void CParallelFor::Run(size_t in_uCount, const std::function<void(size_t)>& in_Job)
{
    if (m_Workers.empty() || in_uCount <= 1)
    {
        for (size_t i = 0; i < in_uCount; ++i)
            in_Job(i);
        return;
    }
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        m_pJob = &in_Job;
        m_uCount = in_uCount;
        m_uBusy = m_Workers.size();
        ++m_uGeneration;
    }
    m_Start.notify_all();
    RunShare(0);
    std::unique_lock<std::mutex> Lock(m_Mutex);
    m_Done.wait(Lock, [this] { return m_uBusy == 0; });
    m_pJob = nullptr;
}

void CParallelFor::Work(size_t in_uThread)
{
    // Interrupts go to the caller's thread, which owns the output files and
    // their removal on an interrupt; a worker taking one could find the
    // file's name not yet registered.
    ZoHost::BlockOutputInterrupts();
    uint64_t uSeen = 0;
    for (;;)
    {
        {
            std::unique_lock<std::mutex> Lock(m_Mutex);
            m_Start.wait(Lock, [&] { return m_bQuit || m_uGeneration != uSeen; });
            if (m_bQuit)
                return;
            uSeen = m_uGeneration;
        }
        RunShare(in_uThread);
        std::lock_guard<std::mutex> Lock(m_Mutex);
        if (--m_uBusy == 0)
            m_Done.notify_one();
    }
}

size_t RenderThreads(size_t in_uRequested, size_t in_uChannels, size_t in_uBlock)
{
    if (in_uRequested != 0)
        return std::max<size_t>(1, std::min(in_uRequested, in_uChannels));
    // Below a few dozen frames a buffer costs less than waking a thread.
    const size_t MIN_PARALLEL_BLOCK = 64;
    if (in_uBlock < MIN_PARALLEL_BLOCK)
        return 1;
    return std::max<size_t>(1, std::min(CoreCount(), in_uChannels));
}

size_t CoreCount() { return std::max(1u, std::thread::hardware_concurrency()); }
} // namespace zotambrel
