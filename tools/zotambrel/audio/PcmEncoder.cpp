#include "audio/PcmEncoder.h"

#include <ZoHost/ZoHostContexts.h>

#include <cmath>

namespace zotambrel
{
CPcmEncoder::CPcmEncoder(unsigned in_uBits, bool in_bDither, uint64_t in_uSeed)
    : m_dScale(std::ldexp(1.0, static_cast<int>(in_uBits) - 1)), m_dMax(m_dScale - 1.0),
      m_uShift(32 - in_uBits), m_bDither(in_bDither),
      // Apart from the effect's own draws from the same seed.
      m_uState(in_uSeed ^ 0xD1B54A32D192ED03ull)
{
}

double CPcmEncoder::Tpdf()
{
    // Two uniform draws in [0, 1) from one 64-bit word: their difference has
    // a triangular density over (-1, 1).
    const uint64_t uBits = ZoHost::SplitMix64(m_uState);
    const double dA = static_cast<double>(uBits >> 32) * 0x1p-32;
    const double dB = static_cast<double>(uBits & 0xFFFFFFFFu) * 0x1p-32;
    return dA - dB;
}

void CPcmEncoder::Encode(const float* in_pSamples, size_t in_uCount, int32_t* out_pSamples)
{
    for (size_t i = 0; i < in_uCount; ++i)
    {
        double dValue = static_cast<double>(in_pSamples[i]) * m_dScale;
        if (m_bDither)
            dValue += Tpdf();
        dValue = std::nearbyint(dValue);
        dValue = dValue > m_dMax ? m_dMax : dValue < -m_dScale ? -m_dScale : dValue;
        out_pSamples[i] =
            static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(dValue)) << m_uShift);
    }
}
} // namespace zotambrel
