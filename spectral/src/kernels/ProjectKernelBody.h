// The body of project_residual, included by each unit that builds it for
// one instruction set. Plain loops over plain arrays and nothing from a
// library, forced inline: no code built for AVX2 leaks into functions that
// other units share.
#pragma once

#include "kernels/ProjectKernel.h"

namespace zospectral::detail
{
namespace
{
// Adds conj(w) r and m conj(w) r to the projections.
[[gnu::always_inline]] inline void add_projection(double wr, double wi, double rr, double ri,
                                                  double dm, double& vr, double& vi, double& mr,
                                                  double& mi)
{
    const double pr = wr * rr + wi * ri;
    const double pi = wr * ri - wi * rr;
    vr += pr;
    vi += pi;
    mr += dm * pr;
    mi += dm * pi;
}

// Two samples a step: their residual sums are two independent chains, which
// the processor overlaps. Each sum still runs over i in order, and each
// projection over m in order. The arrays are distinct (restrict on the
// parameters, where the vectoriser honours it).
[[gnu::always_inline]] inline double
project_arrays(const double* z, std::size_t k, std::size_t p, const double* __restrict qr,
               const double* __restrict qi, const double* __restrict cr,
               const double* __restrict ci, double* __restrict wr, double* __restrict wi,
               double* __restrict ur, double* __restrict ui, double* __restrict vr,
               double* __restrict vi, double* __restrict mr, double* __restrict mi,
               bool with_projections, double stop_above)
{
    double cost = 0;
    std::size_t m = 0;
    for (; m + 2 <= k; m += 2)
    {
        double rr0 = z[2 * m], ri0 = z[2 * m + 1];
        double rr1 = z[2 * m + 2], ri1 = z[2 * m + 3];
        for (std::size_t i = 0; i < p; ++i)
        {
            // u = w q, the power at m + 1
            const double nr = wr[i] * qr[i] - wi[i] * qi[i];
            const double ni = wr[i] * qi[i] + wi[i] * qr[i];
            ur[i] = nr;
            ui[i] = ni;
            rr0 -= cr[i] * wr[i] - ci[i] * wi[i];
            ri0 -= cr[i] * wi[i] + ci[i] * wr[i];
            rr1 -= cr[i] * nr - ci[i] * ni;
            ri1 -= cr[i] * ni + ci[i] * nr;
        }
        cost += rr0 * rr0 + ri0 * ri0;
        cost += rr1 * rr1 + ri1 * ri1;
        if (with_projections)
        {
            const double dm0 = double(m), dm1 = double(m + 1);
            for (std::size_t i = 0; i < p; ++i)
            {
                add_projection(wr[i], wi[i], rr0, ri0, dm0, vr[i], vi[i], mr[i], mi[i]);
                add_projection(ur[i], ui[i], rr1, ri1, dm1, vr[i], vi[i], mr[i], mi[i]);
            }
        }
        for (std::size_t i = 0; i < p; ++i)
        {
            const double nr = ur[i] * qr[i] - ui[i] * qi[i];
            wi[i] = ur[i] * qi[i] + ui[i] * qr[i];
            wr[i] = nr;
        }
        // Each sample adds a square: the sum never falls back.
        if (cost > stop_above)
            return cost;
    }
    for (; m < k; ++m)
    {
        double rr = z[2 * m], ri = z[2 * m + 1];
        for (std::size_t i = 0; i < p; ++i)
        {
            rr -= cr[i] * wr[i] - ci[i] * wi[i];
            ri -= cr[i] * wi[i] + ci[i] * wr[i];
        }
        cost += rr * rr + ri * ri;
        const double dm = double(m);
        for (std::size_t i = 0; i < p; ++i)
        {
            if (with_projections)
                add_projection(wr[i], wi[i], rr, ri, dm, vr[i], vi[i], mr[i], mi[i]);
            const double nr = wr[i] * qr[i] - wi[i] * qi[i];
            wi[i] = wr[i] * qi[i] + wi[i] * qr[i];
            wr[i] = nr;
        }
    }
    return cost;
}

[[gnu::always_inline]] inline double project_body(const double* z, std::size_t k,
                                                  const ProjectArrays& a, bool with_projections)
{
    return project_arrays(z, k, a.p, a.qr, a.qi, a.cr, a.ci, a.wr, a.wi, a.ur, a.ui, a.vr, a.vi,
                          a.mr, a.mi, with_projections, a.stop_above);
}
} // namespace
} // namespace zospectral::detail
