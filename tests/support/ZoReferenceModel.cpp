/*
 * Derives mode coefficients, the DC-blocker pole and the active mode count, and renders buffers
 * from them in float steps whose order decides the last bit. The constructor takes the
 * coefficients and the pole. Execute then carries filter memories and the last gains from call to
 * call, so blocks must come in playing order. Within a call the modes are summed apart, mixed with
 * the input under ramped gains, and the result is DC-filtered when the state asks for it.
 */
#include "ZoReferenceModel.h"

#include <cmath>
#include <utility>
#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace ZoRef
{
namespace
{
// The effect renders with flush-to-zero and denormals-are-zero set; so
// does the model, with its own guard.
#if defined(__x86_64__)
struct FlushGuard
{
    // Read before the constructor body sets 0x8000 (flush results) and 0x0040 (denormal inputs as
    // zero), so the destructor gives the caller its own mode back.
    unsigned int uSaved = _mm_getcsr();
    FlushGuard() { _mm_setcsr(uSaved | 0x8040u); }
    ~FlushGuard() { _mm_setcsr(uSaved); }
};
#elif defined(__aarch64__)
// FPCR.FZ (bit 24) flushes subnormal inputs and results alike.
struct FlushGuard
{
    unsigned long uSaved = 0;
    FlushGuard()
    {
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(uSaved));
        __asm__ __volatile__("msr fpcr, %0" : : "r"(uSaved | (1ul << 24)));
    }
    ~FlushGuard() { __asm__ __volatile__("msr fpcr, %0" : : "r"(uSaved)); }
};
#else
#error "the reference model needs a flush-to-zero guard for this processor"
#endif
} // namespace

RefCoefs CalcCoefs(float in_fLevel, float in_fFreq, float in_fMagOffset, float in_fBW,
                   float in_fSampleRate)
{
    const float pi = 3.1415927f;
    // The pole radius has a floor that falls from 1 at angle 0 to 0.75 at theta1 and climbs from
    // 0.75 at theta2 back to 1 at pi. At 48000 Hz theta1 is near 2168 Hz, and a 1000 Hz mode has
    // the floor 0.885.
    const float theta1 = 0.2837942f;
    const float theta2 = pi - theta1;
    const float m1 = -0.25f / theta1;
    const float m2 = 0.25f / (pi - theta2);
    const float b2 = m2 * -pi + 1.0f;

    const float inv = 1.0f / in_fSampleRate;
    float r = std::exp((in_fBW * -pi) * inv);
    const float theta = (in_fFreq * 6.2831855f) * inv;
    // Negated so that a NaN radius becomes 1 too, like one from a zero or negative bandwidth.
    if (!(r < 1.0f))
        r = 1.0f;
    float lower;
    // A NaN angle gives a NaN floor, which leaves r alone; the finite check below then silences
    // the mode. An angle below 0 or above pi gives a floor over 1, which ends the same way.
    if (theta < theta1 || std::isnan(theta))
        lower = m1 * theta + 1.0f;
    else if (theta > theta2)
        lower = m2 * theta + b2;
    else
        lower = r < 0.75f ? 0.75f : r;
    if (lower > r)
        r = lower;

    RefCoefs c;
    // 0.1660964 is log2(10) / 20, so both lines turn dB into factors, the level with its sign
    // reversed: level 20 and offset 0 give 0.1 * 0.5 = 0.05.
    const float g1 = std::exp2(in_fLevel * -0.1660964f);
    const float g2 = std::exp2(in_fMagOffset * 0.1660964f);
    c.fGain = (g1 * 0.5f) * g2;
    c.fA1 = (r + r) * std::cos(theta);
    c.fA2 = (-r) * r;
    if (r > 1.0f || !std::isfinite(c.fGain) || !std::isfinite(c.fA1) || !std::isfinite(c.fA2))
        c = RefCoefs();
    return c;
}

float DCCoef(uint32_t in_uSampleRate)
{
    return static_cast<float>(1.0 - 2.0 * 3.14159265358979323846 * 20.0 / in_uSampleRate);
}

uint32_t ActiveCount(uint32_t in_uNumModes, float in_fPercent)
{
    // Rounds to the nearest count: 10 modes at 37 % give 3.7 + 0.5 = 4.2, so 4. NaN and oversized
    // results mean all modes.
    float x = static_cast<float>(in_uNumModes) * 0.01f;
    x = x * in_fPercent;
    x = x + 0.5f;
    if (std::isnan(x) || x >= 4294967296.0f)
        return in_uNumModes;
    // Keeps negative values from the unsigned conversion below, where they would be undefined.
    if (x <= -1.0f)
        return 0;
    const double k = std::trunc(static_cast<double>(x));
    return k < in_uNumModes ? static_cast<uint32_t>(k) : in_uNumModes;
}

// m_uPadded is counted from m_Modes, as in_Modes is already moved from; this needs m_Modes
// declared first. Five modes pad to 8, none to 0.
CRefEffect::CRefEffect(std::vector<RefCoefs> in_Modes, uint32_t in_uChannels, float in_fDCCoef,
                       float in_fDirectGain, float in_fOutputGain)
    : m_Modes(std::move(in_Modes)), m_uChannels(in_uChannels),
      m_uPadded(static_cast<uint32_t>((m_Modes.size() + 3) / 4 * 4)), m_fDCCoef(in_fDCCoef),
      m_fPrevDirect(in_fDirectGain), m_fPrevOutput(in_fOutputGain)
{
    m_Modes.resize(m_uPadded); // padding lanes: gain, a1, a2 all 0
    Reset();
}

// Leaves the previous gains alone, so the next ramp still starts from the last ones used.
void CRefEffect::Reset()
{
    m_Y1.assign(size_t(m_uChannels) * m_uPadded, 0.0f);
    m_Y2.assign(size_t(m_uChannels) * m_uPadded, 0.0f);
    m_fDCPrevIn = 0.0f;
    m_fDCPrevOut = 0.0f;
}

void CRefEffect::Execute(float* io_pData, uint32_t in_uBufferChannels, int32_t& io_eState,
                         uint16_t in_uMaxFrames, uint16_t& io_uValidFrames, float in_fDirect,
                         float in_fOutput)
{
    if (m_uChannels == 0 || m_uPadded == 0)
        return;
    FlushGuard guard;
    const uint32_t N = in_uMaxFrames;
    // Frames past the valid ones may hold NaN, which would never leave the recursions; as zeros
    // they let the modes ring on.
    for (uint32_t c = 0; c < in_uBufferChannels; ++c)
        for (uint32_t n = io_uValidFrames; n < N; ++n)
            io_pData[c * N + n] = 0.0f;
    io_uValidFrames = in_uMaxFrames;

    // Kept apart from the buffer because each group of four modes, and the direct path after them,
    // needs the unchanged input.
    std::vector<float> scratch(size_t(m_uChannels) * N, 0.0f);
    for (uint32_t c = 0; c < m_uChannels; ++c)
    {
        for (uint32_t g = 0; g < m_uPadded / 4; ++g)
        {
            for (uint32_t n = 0; n < N; ++n)
            {
                const float x = io_pData[c * N + n];
                float v[4];
                for (uint32_t lane = 0; lane < 4; ++lane)
                {
                    const uint32_t i = g * 4 + lane;
                    float& y1 = m_Y1[c * m_uPadded + i];
                    float& y2 = m_Y2[c * m_uPadded + i];
                    const RefCoefs& k = m_Modes[i];
                    const float p1 = y1 * k.fA1;
                    const float p2 = y2 * k.fA2;
                    const float y = (p1 + p2) + x;
                    v[lane] = (y - y2) * k.fGain;
                    y2 = y1;
                    y1 = y;
                }
                // Even lanes, then odd: float addition is not associative, so another order could
                // change the last bit.
                const float s = (v[0] + v[2]) + (v[1] + v[3]);
                scratch[c * N + n] = s + scratch[c * N + n];
            }
        }
    }

    if (N > 0)
    {
        const bool bSame = in_fDirect == m_fPrevDirect && in_fOutput == m_fPrevOutput;
        const float r = 1.0f / static_cast<float>(N);
        const float dD = (in_fDirect - m_fPrevDirect) * r;
        const float dO = (in_fOutput - m_fPrevOutput) * r;
        for (uint32_t c = 0; c < m_uChannels; ++c)
        {
            float gD = m_fPrevDirect;
            float gO = m_fPrevOutput;
            for (uint32_t n = 0; n < N; ++n)
            {
                // The step comes before the use: 0 to 1 over 4 frames runs 0.25, 0.5, 0.75, 1.
                if (!bSame)
                {
                    gD = gD + dD;
                    gO = gO + dO;
                }
                float& x = io_pData[c * N + n];
                x = (x * gD + scratch[c * N + n]) * gO;
            }
        }
    }
    // Storing the targets rather than the summed gains keeps ramp rounding out of the next call.
    m_fPrevDirect = in_fDirect;
    m_fPrevOutput = in_fOutput;

    if (io_eState != 17)
        return;
    for (uint32_t c = 0; c < m_uChannels; ++c)
    {
        float sum = 0.0f;
        for (uint32_t n = 0; n < N; ++n)
        {
            float& x = io_pData[c * N + n];
            const float y = m_fDCPrevOut * m_fDCCoef + (x - m_fDCPrevIn);
            m_fDCPrevIn = x;
            m_fDCPrevOut = y;
            x = y;
            sum = sum + y * y;
        }
        // The limit is a mean square of -72 dB. With no frames 0 / 0 is NaN, the test fails and
        // the state stays.
        if (sum / static_cast<float>(N) >= 6.309573e-8f)
        {
            io_eState = 45;
            return;
        }
    }
}
} // namespace ZoRef
