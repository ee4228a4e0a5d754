// The damped fit's kernel on every path against the plain loop that
// defines it, bit for bit.
#include "kernels/ProjectKernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

namespace
{
using cd = std::complex<double>;

struct Outcome
{
    double cost = 0;
    std::vector<double> w, v, m; // final powers and the two projections, re and im
};

// The definition in complex arithmetic, one sample at a time, each sum in
// order (for finite numbers, a complex product is the plain one's bits).
Outcome plain(const std::vector<cd>& z, const std::vector<cd>& q, const std::vector<cd>& c,
              bool with_projections)
{
    const std::size_t p = q.size();
    Outcome out;
    std::vector<cd> w(p, 1.0), v(p, 0.0), mv(p, 0.0);
    for (std::size_t m = 0; m < z.size(); ++m)
    {
        cd r = z[m];
        for (std::size_t i = 0; i < p; ++i)
            r -= c[i] * w[i];
        out.cost += r.real() * r.real() + r.imag() * r.imag();
        for (std::size_t i = 0; i < p; ++i)
        {
            if (with_projections)
            {
                v[i] += std::conj(w[i]) * r;
                mv[i] += double(m) * (std::conj(w[i]) * r);
            }
            w[i] *= q[i];
        }
    }
    for (std::size_t i = 0; i < p; ++i)
    {
        out.w.insert(out.w.end(), {w[i].real(), w[i].imag()});
        out.v.insert(out.v.end(), {v[i].real(), v[i].imag()});
        out.m.insert(out.m.end(), {mv[i].real(), mv[i].imag()});
    }
    return out;
}

using Kernel = double (*)(const double*, std::size_t, const zospectral::detail::ProjectArrays&,
                          bool);

Outcome fast(Kernel kernel, const std::vector<cd>& z, const std::vector<cd>& q,
             const std::vector<cd>& c, bool with_projections, double stop_above = HUGE_VAL)
{
    const std::size_t p = q.size();
    std::vector<double> qr(p), qi(p), cr(p), ci(p), wr(p, 1.0), wi(p, 0.0), ur(p), ui(p);
    std::vector<double> vr(p, 0.0), vi(p, 0.0), mr(p, 0.0), mi(p, 0.0);
    for (std::size_t i = 0; i < p; ++i)
    {
        qr[i] = q[i].real();
        qi[i] = q[i].imag();
        cr[i] = c[i].real();
        ci[i] = c[i].imag();
    }
    const zospectral::detail::ProjectArrays a{p,         qr.data(), qi.data(), cr.data(), ci.data(),
                                              wr.data(), wi.data(), ur.data(), ui.data(), vr.data(),
                                              vi.data(), mr.data(), mi.data(), stop_above};
    Outcome out;
    out.cost = kernel(reinterpret_cast<const double*>(z.data()), z.size(), a, with_projections);
    for (std::size_t i = 0; i < p; ++i)
    {
        out.w.insert(out.w.end(), {wr[i], wi[i]});
        out.v.insert(out.v.end(), {vr[i], vi[i]});
        out.m.insert(out.m.end(), {mr[i], mi[i]});
    }
    return out;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// Pole counts from none to a dense band's, odd and even lengths (the
// kernel takes two samples a step), with and without the projections.
TEST(ProjectKernel, EveryPathGivesThePlainLoopsBits)
{
    std::mt19937 rng(5);
    std::normal_distribution<double> normal;
    std::vector<Kernel> kernels = {zospectral::detail::project_residual_portable,
                                   zospectral::detail::project_residual};
    if (zospectral::detail::project_avx2_supported())
        kernels.push_back(zospectral::detail::project_residual_avx2);
    for (std::size_t p : {0u, 1u, 3u, 25u, 90u})
    {
        for (std::size_t k : {0u, 1u, 2u, 7u, 1000u, 1001u})
        {
            std::vector<cd> z(k), q(p), c(p);
            for (cd& v : z)
                v = {normal(rng), normal(rng)};
            for (std::size_t i = 0; i < p; ++i)
            {
                q[i] = std::polar(1.0 - 0.01 * double(i % 7 + 1), 0.07 * double(i) - 3.0);
                c[i] = {normal(rng), normal(rng)};
            }
            for (bool with : {false, true})
            {
                const Outcome want = plain(z, q, c, with);
                for (std::size_t path = 0; path < kernels.size(); ++path)
                {
                    const Outcome got = fast(kernels[path], z, q, c, with);
                    EXPECT_EQ(std::memcmp(&got.cost, &want.cost, sizeof(double)), 0)
                        << "path " << path << " p " << p << " k " << k;
                    EXPECT_TRUE(same_bits(got.v, want.v) && same_bits(got.m, want.m))
                        << "path " << path << " p " << p << " k " << k << " with " << with;
                    // A bound the whole sum stays under changes nothing; one
                    // it passes stops the pass past it, short of the whole.
                    const Outcome under = fast(kernels[path], z, q, c, with, want.cost);
                    EXPECT_EQ(std::memcmp(&under.cost, &want.cost, sizeof(double)), 0);
                    if (k < 1000 || p == 0)
                        continue;
                    const Outcome over = fast(kernels[path], z, q, c, with, want.cost / 2);
                    EXPECT_GT(over.cost, want.cost / 2);
                    EXPECT_LT(over.cost, want.cost);
                }
            }
        }
    }
}

} // namespace
