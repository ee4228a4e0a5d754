/*
 * Picks between two builds of the same project_body, so the choice affects speed and not the
 * result. Away from x86-64 the AVX2 name is defined here over the plain body, so that
 * project_residual links there too.
 */
#include "kernels/ProjectKernel.h"

#include "kernels/CpuFeatures.h"

#include "kernels/ProjectKernelBody.h"

namespace zospectral::detail
{

double project_residual_portable(const double* z, std::size_t k, const ProjectArrays& a,
                                 bool with_projections)
{
    return project_body(z, k, a, with_projections);
}

bool project_avx2_supported() { return avx2_supported(); }

#if !defined(__x86_64__)
double project_residual_avx2(const double* z, std::size_t k, const ProjectArrays& a,
                             bool with_projections)
{
    return project_body(z, k, a, with_projections);
}
#endif

double project_residual(const double* z, std::size_t k, const ProjectArrays& a,
                        bool with_projections)
{
    // Asked once, on the first call, and kept for later ones.
    static const bool avx2 = project_avx2_supported();
    return avx2 ? project_residual_avx2(z, k, a, with_projections)
                : project_residual_portable(z, k, a, with_projections);
}

} // namespace zospectral::detail
