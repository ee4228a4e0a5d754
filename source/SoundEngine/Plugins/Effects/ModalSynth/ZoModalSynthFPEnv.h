// Floating-point environment for the render: a control state of its own for
// the duration of a scope, the caller's state restored exactly on exit.
// Flush-to-zero and denormals-are-zero, because resonator tails decay into
// subnormals, which cost many times a normal operation on most processors;
// round to nearest and every exception masked, so that the output does not
// depend on how the host left its control state either. Flushing changes
// bits only where values would fall below about 1e-38.
#pragma once

#if defined(__x86_64__) || defined(__SSE__)
#include <xmmintrin.h>
#endif

class CZoScopedFlushDenormals
{
public:
#if defined(__x86_64__) || defined(__SSE__)
    // MXCSR: flush-to-zero (bit 15), the six exception masks (bits 7-12),
    // denormals-are-zero (bit 6); rounding to nearest and no flags.
    static const unsigned int RENDER_MXCSR = 0x9FC0;

    CZoScopedFlushDenormals() : m_uSaved(_mm_getcsr()) { _mm_setcsr(RENDER_MXCSR); }
    ~CZoScopedFlushDenormals() { _mm_setcsr(m_uSaved); }

private:
    unsigned int m_uSaved;
#elif defined(__aarch64__)
    // FPCR: flush-to-zero (bit 24, inputs and results); rounding to nearest
    // (bits 22-23 clear) and every trap disabled (bits 8-12, 15 clear).
    static const unsigned long RENDER_FPCR = 1ul << 24;

    CZoScopedFlushDenormals()
    {
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(m_uSaved));
        __asm__ __volatile__("msr fpcr, %0" : : "r"(RENDER_FPCR));
    }
    ~CZoScopedFlushDenormals() { __asm__ __volatile__("msr fpcr, %0" : : "r"(m_uSaved)); }

private:
    unsigned long m_uSaved;
#else
    CZoScopedFlushDenormals() {}
#endif

public:
    CZoScopedFlushDenormals(const CZoScopedFlushDenormals&) = delete;
    CZoScopedFlushDenormals& operator=(const CZoScopedFlushDenormals&) = delete;
};
