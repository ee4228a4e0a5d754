// This unit alone is built with -mavx2 (no FMA: fused multiply-adds would
// change the bits); it is only called after the processor has been checked.
#define FFT_PAIRS
#include "kernels/DoubleFftKernelBody.h"

namespace zospectral::detail
{
void fft_stages_avx2(const FftStages& s, std::complex<double>* out, const std::complex<double>* in)
{
    transform(s, out, in);
}
} // namespace zospectral::detail
