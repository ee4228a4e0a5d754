// The damped fit's inner kernel: the residual r[m] = z[m] - sum_i c_i q_i^m
// over m in [0, k), its energy, and its projections onto q_i^m and m q_i^m
// (conjugated). Built twice, for any processor and for AVX2 (never FMA),
// with the same order of every sum: the same bits on either.
#pragma once

#include <cmath>
#include <cstddef>

namespace zospectral::detail
{

// The fit's poles and amplitudes as plain arrays of p, with room for its
// running powers and sums.
struct ProjectArrays
{
    std::size_t p = 0;
    const double *qr, *qi; // the poles q_i
    const double *cr, *ci; // the amplitudes c_i
    double *wr, *wi;       // q_i^m, 1 on entry
    double *ur, *ui;       // scratch
    double *vr, *vi;       // sum over m of conj(q_i^m) r[m], 0 on entry
    double *mr, *mi;       // sum over m of m conj(q_i^m) r[m], 0 on entry
    // Once the energy summed so far passes this, the rest cannot bring it
    // back under: the kernel stops there.
    double stop_above = HUGE_VAL;
};

// z: k complex samples, real and imaginary parts interleaved. Returns the
// residual's energy; the projections only when asked for. Stopped early,
// it returns the energy of the samples so far, over stop_above, and the
// powers and projections are those of an unfinished pass.
double project_residual(const double* z, std::size_t k, const ProjectArrays& a,
                        bool with_projections);

// The kernel as built for any processor and for AVX2; project_residual
// takes the faster one the processor runs.
double project_residual_portable(const double* z, std::size_t k, const ProjectArrays& a,
                                 bool with_projections);
double project_residual_avx2(const double* z, std::size_t k, const ProjectArrays& a,
                             bool with_projections);
bool project_avx2_supported();

} // namespace zospectral::detail
