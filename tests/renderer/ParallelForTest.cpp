// The pool that runs a buffer's channels side by side: every index exactly
// once per round, all of a round done before Run returns, for any mix of
// thread and index counts.
#include "effect/ParallelFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace
{
TEST(ParallelFor, RunsEveryIndexOncePerRoundAndWaitsForAll)
{
    for (const size_t uThreads : {1, 2, 3, 8})
        for (const size_t uCount : {0, 1, 2, 5, 8, 13})
        {
            zotambrel::CParallelFor Pool(uThreads);
            std::vector<int> Runs(uCount, 0);
            for (int iRound = 1; iRound <= 200; ++iRound)
            {
                Pool.Run(uCount, [&](size_t i) { ++Runs[i]; });
                // Read on the caller's thread: a job still running shows
                // as a count behind, or as a race to the sanitizer.
                for (size_t i = 0; i < uCount; ++i)
                    ASSERT_EQ(Runs[i], iRound) << uThreads << " threads, " << uCount << " jobs";
            }
        }
}

TEST(ParallelFor, ThreadsForARender)
{
    using zotambrel::RenderThreads;
    EXPECT_EQ(RenderThreads(4, 2, 512), 2u) << "never more threads than channels";
    EXPECT_EQ(RenderThreads(1, 8, 512), 1u);
    EXPECT_EQ(RenderThreads(0, 1, 512), 1u);
    EXPECT_EQ(RenderThreads(0, 8, 16), 1u) << "tiny buffers stay on one thread";
    const size_t uCores = std::max(1u, std::thread::hardware_concurrency());
    EXPECT_EQ(RenderThreads(0, 64, 512), std::min<size_t>(uCores, 64));
}
} // namespace
