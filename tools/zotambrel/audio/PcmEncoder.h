// Float samples to PCM integers as audio tools do it: scaled by 2^(bits-1),
// TPDF dither of one LSB peak either way added, rounded to nearest, held
// to full scale. The dither draws from a seeded source, so the same render
// gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zotambrel
{
class CPcmEncoder
{
public:
    CPcmEncoder(unsigned in_uBits, bool in_bDither, uint64_t in_uSeed);
    // Writes in_uCount samples as 32-bit integers whose top in_uBits bits
    // carry the value (the form libsndfile's integer writing takes).
    void Encode(const float* in_pSamples, size_t in_uCount, int32_t* out_pSamples);

private:
    double Tpdf();

    double m_dScale;
    double m_dMax;
    unsigned m_uShift;
    bool m_bDither;
    uint64_t m_uState;
};
} // namespace zotambrel
