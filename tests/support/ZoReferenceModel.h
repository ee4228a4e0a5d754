// An independent scalar model of the effect, written from the documented
// arithmetic line by line: one mode at a time, one sample at a time, no
// vectors. Tests compare the plug-in against it bit for bit.
#pragma once

#include <cstdint>
#include <vector>

namespace ZoRef
{
struct RefCoefs
{
    float fGain = 0.0f;
    float fA1 = 0.0f;
    float fA2 = 0.0f;
};

// Gain, a1 and a2 of one mode; a mode that would grow or is not finite is
// silent (all three 0).
RefCoefs CalcCoefs(float in_fLevel, float in_fFreq, float in_fMagOffset, float in_fBW,
                   float in_fSampleRate);

// DC-blocker pole for a sample rate, computed in double.
float DCCoef(uint32_t in_uSampleRate);

// Active mode count for n modes at percentage p.
uint32_t ActiveCount(uint32_t in_uNumModes, float in_fPercent);

// The render of one instance, state kept per mode and per channel.
class CRefEffect
{
public:
    // in_Modes: coefficients of the active modes in list order.
    CRefEffect(std::vector<RefCoefs> in_Modes, uint32_t in_uChannels, float in_fDCCoef,
               float in_fDirectGain, float in_fOutputGain);

    // Same contract as the effect's Execute on a planar buffer of
    // in_uMaxFrames floats per channel; in_fDirect and in_fOutput are the
    // node's gains at this call. The scratch allocation never fails here.
    void Execute(float* io_pData, uint32_t in_uBufferChannels, int32_t& io_eState,
                 uint16_t in_uMaxFrames, uint16_t& io_uValidFrames, float in_fDirect,
                 float in_fOutput);

    void Reset();

private:
    std::vector<RefCoefs> m_Modes;
    uint32_t m_uChannels;
    uint32_t m_uPadded;
    std::vector<float> m_Y1; // [channel * padded + mode]
    std::vector<float> m_Y2;
    float m_fDCCoef;
    float m_fPrevDirect;
    float m_fPrevOutput;
    float m_fDCPrevIn = 0.0f;
    float m_fDCPrevOut = 0.0f;
};
} // namespace ZoRef
