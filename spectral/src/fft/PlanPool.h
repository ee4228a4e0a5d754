// FFT plans kept for reuse. A plan's twiddles at a whole recording's size
// cost as much as a transform, and an analysis makes the same sizes many
// times over (every exciter design, every band filter of the recording).
// A plan also holds the transform's scratch space, so it is lent to one
// user at a time: taken, then given back when its user is done. The plans
// are the ones a fresh allocation would make, so the transforms' results
// are the same bits.
#pragma once

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace zospectral::detail
{

// Plan: a movable owner of one plan (a std::unique_ptr with its deleter).
template <class Plan>
class PlanPool
{
public:
    // Idle plans are kept up to budget_bytes, the least recently given back
    // freed first.
    explicit PlanPool(std::size_t budget_bytes) : budget_(budget_bytes) {}

    // An idle plan made for key, or an empty Plan.
    Plan take(std::size_t key)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (std::size_t i = idle_.size(); i-- > 0;)
        {
            if (idle_[i].key == key)
            {
                Plan plan = std::move(idle_[i].plan);
                bytes_ -= idle_[i].bytes;
                idle_.erase(idle_.begin() + static_cast<std::ptrdiff_t>(i));
                return plan;
            }
        }
        return Plan{};
    }

    // bytes: about what the plan holds.
    void give(std::size_t key, Plan plan, std::size_t bytes)
    {
        if (!plan || bytes > budget_)
            return;
        const std::lock_guard<std::mutex> lock(mutex_);
        idle_.push_back({key, bytes, std::move(plan)});
        bytes_ += bytes;
        while (bytes_ > budget_)
        {
            bytes_ -= idle_.front().bytes;
            idle_.erase(idle_.begin());
        }
    }

private:
    struct Idle
    {
        std::size_t key, bytes;
        Plan plan;
    };
    std::mutex mutex_;
    std::vector<Idle> idle_;
    std::size_t bytes_ = 0, budget_;
};

} // namespace zospectral::detail
