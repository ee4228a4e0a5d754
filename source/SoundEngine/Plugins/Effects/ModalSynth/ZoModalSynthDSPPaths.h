// Choice of resonator-bank kernel. Every path gives the same bits; the
// fastest one the processor runs is chosen once, at the first call. Tests
// and benchmarks can force a path for the whole process; the library never
// exports that hook (hidden visibility and the version script).
#pragma once

#include "ZoModalSynthDSPBank.h"

#include <atomic>

namespace ZoModalSynthDSP
{
enum BankPath : int
{
    BANK_PATH_AUTO = 0, // the fastest path this processor runs
    BANK_PATH_STRAIGHT, // one block at a time: the defining order
    BANK_PATH_PORTABLE, // 128-bit fast kernel, any processor
    BANK_PATH_AVX2,     // 256-bit fast kernel, processors with AVX2
};

inline bool CpuHasAvx2()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

inline bool BankPathSupported(BankPath in_ePath)
{
    static const bool s_bAvx2 = CpuHasAvx2();
    switch (in_ePath)
    {
    case BANK_PATH_AUTO:
    case BANK_PATH_STRAIGHT:
    case BANK_PATH_PORTABLE:
        return true;
    case BANK_PATH_AVX2:
        return s_bAvx2;
    }
    return false;
}

// The path a forced or automatic choice comes to: never one the processor
// cannot run.
inline BankPath ResolveBankPath(BankPath in_ePath)
{
    if (in_ePath == BANK_PATH_AUTO || !BankPathSupported(in_ePath))
        return BankPathSupported(BANK_PATH_AVX2) ? BANK_PATH_AVX2 : BANK_PATH_PORTABLE;
    return in_ePath;
}

inline std::atomic<int>& ForcedBankPathSlot()
{
    static std::atomic<int> s_iPath(BANK_PATH_AUTO);
    return s_iPath;
}

// For tests and benchmarks: the path every later bank call takes
// (BANK_PATH_AUTO restores the processor's choice).
inline void ForceBankPath(BankPath in_ePath)
{
    ForcedBankPathSlot().store(in_ePath, std::memory_order_relaxed);
}

inline BankPath ActiveBankPath()
{
    return ResolveBankPath(
        static_cast<BankPath>(ForcedBankPathSlot().load(std::memory_order_relaxed)));
}

inline void ResonatorBankWithPath(BankPath in_ePath, const float* in_pCoefs, float* io_pState,
                                  uint32_t in_uBlocks, const float* in_pInput, float* io_pScratch,
                                  uint32_t in_uFrames)
{
    switch (ResolveBankPath(in_ePath))
    {
    case BANK_PATH_STRAIGHT:
        ResonatorBankScalarOrder(in_pCoefs, io_pState, in_uBlocks, in_pInput, io_pScratch,
                                 in_uFrames);
        return;
#if defined(__x86_64__)
    case BANK_PATH_AVX2:
        ResonatorBankAvx2(in_pCoefs, io_pState, in_uBlocks, in_pInput, io_pScratch, in_uFrames);
        return;
#endif
    default:
        ResonatorBankPortable(in_pCoefs, io_pState, in_uBlocks, in_pInput, io_pScratch, in_uFrames);
        return;
    }
}
} // namespace ZoModalSynthDSP
