// This unit alone is built with -mavx2 (no FMA: fused multiply-adds would
// change the bits); it is only called after the processor has been checked.
#include "kernels/ProjectKernelBody.h"

namespace zospectral::detail
{

double project_residual_avx2(const double* z, std::size_t k, const ProjectArrays& a,
                             bool with_projections)
{
    return project_body(z, k, a, with_projections);
}

} // namespace zospectral::detail
