// The 256-bit bank kernel. This unit alone is compiled with -mavx2 (no FMA:
// fused multiply-adds would change the bits); it is only called after the
// processor has been checked. Everything it uses from the kernel headers is
// forced inline, so no AVX code leaks into functions that other units share.
#include "ZoModalSynthDSPBank.h"

namespace ZoModalSynthDSP
{
void ResonatorBankAvx2(const float* in_pCoefs, float* io_pState, uint32_t in_uBlocks,
                       const float* in_pInput, float* io_pScratch, uint32_t in_uFrames)
{
    BankInterleaved<2, 4>(in_pCoefs, io_pState, in_uBlocks, in_pInput, io_pScratch, in_uFrames);
}
} // namespace ZoModalSynthDSP
