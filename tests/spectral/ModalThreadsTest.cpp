// The estimator's sub-bands fitted side by side: also run under
// ThreadSanitizer.
#include "ZoModalCases.h"
#include "ZoSpectral/Modal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace
{

// The bands may be fitted on any threads in any order: the modes come out
// the same to the bit, and the progress still rises to 1, one call at a time.
TEST(Modal, BandsFittedOnThreadsGiveTheSameModes)
{
    const zomodalcases::Rendering r =
        zomodalcases::render_case(zomodalcases::standard_case("bell"), 30.0, 2);
    zospectral::ModalSettings settings;
    const zospectral::ModalResult serial =
        zospectral::estimate_modes(r.samples.data(), r.samples.size(), settings);
    std::size_t jobs = 0;
    settings.parallel_for = [&jobs](std::size_t count, const std::function<void(std::size_t)>& job)
    {
        jobs = count;
        std::atomic<std::size_t> left{count};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
        {
            threads.emplace_back(
                [&]
                {
                    // The last band first; past 0 the counter wraps above count.
                    for (std::size_t i = left.fetch_sub(1); i > 0 && i <= count;
                         i = left.fetch_sub(1))
                    {
                        job(i - 1);
                    }
                });
        }
        for (std::thread& thread : threads)
        {
            thread.join();
        }
    };
    std::vector<double> shares;
    std::atomic<int> inside{0};
    bool overlapped = false;
    settings.progress = [&](double share)
    {
        overlapped = overlapped || inside.fetch_add(1) != 0;
        shares.push_back(share);
        inside.fetch_sub(1);
    };
    const zospectral::ModalResult threaded =
        zospectral::estimate_modes(r.samples.data(), r.samples.size(), settings);
    EXPECT_GT(jobs, 4u);
    EXPECT_FALSE(overlapped);
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    ASSERT_FALSE(shares.empty());
    EXPECT_EQ(shares.back(), 1.0);
    ASSERT_EQ(threaded.modes.size(), serial.modes.size());
    for (std::size_t i = 0; i < serial.modes.size(); ++i)
    {
        EXPECT_EQ(threaded.modes[i].freq_hz, serial.modes[i].freq_hz) << i;
        EXPECT_EQ(threaded.modes[i].bw_hz, serial.modes[i].bw_hz) << i;
        EXPECT_EQ(threaded.modes[i].amplitude, serial.modes[i].amplitude) << i;
        EXPECT_EQ(threaded.modes[i].phase, serial.modes[i].phase) << i;
    }
    EXPECT_EQ(threaded.noise_floor_db, serial.noise_floor_db);
}

} // namespace
