// Floating-point environment for the render: flush-to-zero and
// denormals-are-zero for the duration of a scope, the caller's state
// restored on exit. Resonator tails decay into subnormals, which cost
// many times a normal operation on most processors.
#pragma once

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

class CZoScopedFlushDenormals
{
public:
#if defined(__SSE__) || defined(__x86_64__)
    CZoScopedFlushDenormals() : m_uSaved(_mm_getcsr())
    {
        _mm_setcsr(m_uSaved | FTZ_BIT | DAZ_BIT);
    }
    ~CZoScopedFlushDenormals() { _mm_setcsr(m_uSaved); }

private:
    static const unsigned int FTZ_BIT = 0x8000;
    static const unsigned int DAZ_BIT = 0x0040;
    unsigned int m_uSaved;
#else
    CZoScopedFlushDenormals() {}
#endif

public:
    CZoScopedFlushDenormals(const CZoScopedFlushDenormals&) = delete;
    CZoScopedFlushDenormals& operator=(const CZoScopedFlushDenormals&) = delete;
};
