// Whole frames read four at a time against one at a time, bit for bit, with
// signals that start after the first frames and end before the last.
#include "roundtrip/PartialFrames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
using namespace zospectral::detail;

TEST(PartialFrames, FourAtATimeGiveOneAtATimesBits)
{
    std::mt19937 rng(4);
    std::normal_distribution<float> normal;
    const FramePlan plan = frame_plan(8000);
    std::vector<float> x(3000);
    for (float& v : x)
        v = normal(rng);
    // offset, samples, frames [from, to)
    const struct
    {
        std::size_t offset, n, from, to;
    } cases[] = {{0, 3000, 0, 30}, {500, 3000, 0, 40}, {130, 2500, 3, 36},
                 {0, 3000, 5, 7},  {0, 100, 0, 6},     {900, 2000, 9, 30}};
    for (const auto& c : cases)
    {
        const Frames fast = frames_of(plan, x.data(), c.n, c.offset, 441.3, 8000, c.from, c.to);
        const Frames plain =
            frames_of_plain(plan, x.data(), c.n, c.offset, 441.3, 8000, c.from, c.to);
        ASSERT_EQ(fast.size(), plain.size());
        EXPECT_EQ(std::memcmp(fast.data(), plain.data(), fast.size() * sizeof(fast[0])), 0)
            << "offset " << c.offset << " from " << c.from;
    }
}

} // namespace
