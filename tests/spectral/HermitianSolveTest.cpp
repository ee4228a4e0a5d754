// The fit's Hermitian solve against Eigen's LDLT, which it must match bit
// for bit.
#include "linalg/HermitianSolve.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace
{

enum class Kind
{
    kPositive,   // a Gram matrix, as the fit's normal equations
    kIndefinite, // eigenvalues of both signs
    kSingular,   // rank short of the size: zero pivots
};

Eigen::MatrixXcd hermitian(Eigen::Index n, Kind kind, std::mt19937& rng)
{
    std::normal_distribution<double> normal;
    const Eigen::Index rank = kind == Kind::kSingular ? std::max<Eigen::Index>(1, n / 2) : n + 3;
    Eigen::MatrixXcd g(rank, n);
    for (Eigen::Index i = 0; i < g.rows(); ++i)
        for (Eigen::Index j = 0; j < n; ++j)
            g(i, j) = {normal(rng), normal(rng)};
    Eigen::MatrixXcd a = g.adjoint() * g;
    if (kind == Kind::kIndefinite)
        a -= 2.0 * a.diagonal().real().mean() * Eigen::MatrixXcd::Identity(n, n);
    return a;
}

TEST(HermitianSolve, GivesTheBitsOfEigensLdlt)
{
    std::mt19937 rng(11);
    std::normal_distribution<double> normal;
    for (Kind kind : {Kind::kPositive, Kind::kIndefinite, Kind::kSingular})
    {
        for (Eigen::Index n : {1, 2, 7, 40, 120})
        {
            const Eigen::MatrixXcd a = hermitian(n, kind, rng);
            Eigen::VectorXcd b(n);
            for (Eigen::Index i = 0; i < n; ++i)
                b(i) = {normal(rng), normal(rng)};
            const Eigen::VectorXcd want = a.ldlt().solve(b);
            Eigen::MatrixXcd work = a;
            const Eigen::VectorXcd got = zospectral::detail::solve_hermitian(work, b);
            ASSERT_EQ(got.size(), want.size());
            EXPECT_EQ(std::memcmp(got.data(), want.data(), sizeof(got(0)) * std::size_t(n)), 0)
                << "kind " << int(kind) << " n " << n;
        }
    }
}

} // namespace
