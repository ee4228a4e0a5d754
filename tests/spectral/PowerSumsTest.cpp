// The damped fit's matrices filled from across the diagonal against each
// entry summed on its own, bit for bit, and the cheap test of which sums
// are summed against its definition.
#include "linalg/PowerSums.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
using cd = std::complex<double>;
using zospectral::detail::fit_normal_matrix;
using zospectral::detail::gram_matrix;

bool same_bits(const Eigen::MatrixXcd& a, const Eigen::MatrixXcd& b)
{
    return a.rows() == b.rows() && a.cols() == b.cols() &&
           (a.size() == 0 ||
            std::memcmp(a.data(), b.data(), sizeof(cd) * std::size_t(a.size())) == 0);
}

// Pole sets that take every path: the closed forms, the summed ones (poles
// close together, light damping over a short k), pairs whose product is
// real (poles at the same angle, or on the axis: parts that come out zero),
// an exact duplicate, and poles whose k-th power overflows.
TEST(PowerSums, MirroredMatricesHaveEachEntrysOwnBits)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> angle(-3.1, 3.1), damping(1e-5, 0.05);
    std::normal_distribution<double> normal;
    std::vector<cd> random(12);
    for (cd& l : random)
        l = {-damping(rng), angle(rng)};
    const std::vector<std::vector<cd>> sets = {
        random,
        {{-1e-4, 0.3}, {-1e-4, 0.3 + 1e-5}, {-2e-4, 0.3 - 2e-5}, {-1e-3, 1.0}},
        {{-0.01, 0.0}, {-0.02, 0.0}, {-0.01, 0.5}, {-0.03, 0.5}},
        {{-0.01, 0.7}, {-0.01, 0.7}, {-0.02, -0.7}},
        {{-0.01, 0.2}, {3.0, 1.0}, {-0.02, 2.0}},
        {},
    };
    for (std::size_t k : {40u, 3000u})
    {
        for (std::size_t set = 0; set < sets.size(); ++set)
        {
            const std::vector<cd>& l = sets[set];
            std::vector<cd> c(l.size());
            for (std::size_t i = 0; i < c.size(); ++i)
                c[i] = i % 3 == 2 ? cd(normal(rng), 0.0) : cd(normal(rng), normal(rng));
            EXPECT_TRUE(same_bits(gram_matrix(k, l), gram_matrix(k, l, false)))
                << "set " << set << " k " << k;
            EXPECT_TRUE(same_bits(fit_normal_matrix(k, l, c), fit_normal_matrix(k, l, c, false)))
                << "set " << set << " k " << k;
        }
    }
}

TEST(PowerSums, NearOneDecidesAsTheHypotDoes)
{
    std::mt19937 rng(8);
    std::uniform_real_distribution<double> turn(0.0, 6.3), spread(-1e-7, 1e-7);
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<std::pair<cd, double>> cases = {
        {{1.0, 0.0}, 100.0},       {{0.5, 0.0}, 1.0},      {{0.5, 0.0}, 0.999999999},
        {{1.0, 0.5 / 3000}, 3000}, {{1.0, -0.5 / 40}, 40}, {{inf, 0.0}, 10},
        {{NAN, 0.0}, 10},          {{1e300, 1e300}, 4000}, {{1.0, 1e-200}, 1e100},
    };
    // Points on and about the edge |1 - w| n = 0.5.
    for (int i = 0; i < 20000; ++i)
    {
        const double n = 1.0 + double(i % 4000);
        cases.push_back({1.0 - std::polar(0.5 / n * (1.0 + spread(rng)), turn(rng)), n});
    }
    for (const auto& [w, n] : cases)
        EXPECT_EQ(zospectral::detail::near_one(w, n), std::abs(1.0 - w) * n < 0.5) << w << " " << n;
}

} // namespace
