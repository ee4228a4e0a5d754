/*
 * Builds an effect instance and a scalar model from one seeded parameter block, then runs either
 * of them in place on a test buffer. The model takes its coefficients and gains from the parameter
 * node after the instance's Init and Reset, so both work from the same transformed values. Each
 * side carries its own state from buffer to buffer, so a comparison has to feed both the same
 * sequence. When set-up fails the model stays null, and neither Execute may be called.
 */
#include "ZoKernelEffect.h"

#include <ZoHost/ZoParamBlock.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace ZoKernelTest
{
std::vector<float> Noise(size_t in_uCount, float in_fScale, uint32_t in_uSeed)
{
    std::mt19937 Gen(in_uSeed);
    std::uniform_real_distribution<float> Dist(-in_fScale, in_fScale);
    std::vector<float> v(in_uCount);
    for (float& f : v)
        f = Dist(Gen);
    return v;
}

CEffectPair::CEffectPair(uint32_t in_uModes, uint32_t in_uChannels, uint32_t in_uSeed,
                         float in_fLevel)
{
    ZoHost::ZoUserValues Values;
    Values.fDirectLevel = -3.0f;
    Values.fOutputLevel = 2.0f;
    ZoHost::ZoModel Model;
    Model.fLevel = in_fLevel;
    std::mt19937 Gen(in_uSeed);
    std::uniform_real_distribution<float> Octave(0.0f, 10.0f);
    std::uniform_real_distribution<float> BW(0.5f, 200.0f);
    // Frequencies are uniform in octaves: a draw of 0 gives 20 Hz, 5 gives 640 Hz, and the top
    // stays below 20480 Hz, under half the 48 kHz rate. The braces fix the order of the draws,
    // frequency before bandwidth, so a seed keeps its modes.
    for (uint32_t i = 0; i < in_uModes; ++i)
        Model.Modes.push_back({20.0f * std::exp2(Octave(Gen)), 0.0f, BW(Gen)});
    const std::vector<uint8_t> Block = ZoHost::BuildParamsBlock(Values, Model);

    m_pParams = static_cast<CZoModalSynthParams*>(CreateZoTambrelFXParams(&m_Alloc));
    m_pEffect = static_cast<CZoModalSynth*>(CreateZoTambrelFX(&m_Alloc));
    ZoAudioFormat Format = {48000, 0x4000u | in_uChannels};
    if (!m_pParams || !m_pEffect ||
        m_pParams->Init(&m_Alloc, Block.data(), uint32_t(Block.size())) != RESULT_SUCCESS ||
        m_pEffect->Init(&m_Alloc, &m_Context, m_pParams, Format) != RESULT_SUCCESS)
    {
        ADD_FAILURE() << "set-up failed";
        return;
    }
    m_pEffect->Reset();

    // The model from the node as the instance saw it after its transforms.
    std::vector<ZoRef::RefCoefs> Coefs;
    for (uint32_t i = 0; i < m_pEffect->uNumModes; ++i)
    {
        const ModalSynthMode& Mode = m_pParams->pModes[i];
        Coefs.push_back(ZoRef::CalcCoefs(m_pParams->fModelLevel, Mode.fFreq, Mode.fMagOffset,
                                         Mode.fBW, 48000.0f));
    }
    // Coefs follows the instance's own count, so a dropped mode would otherwise go unnoticed. A
    // fatal assertion cannot be used in a constructor.
    EXPECT_EQ(m_pEffect->uNumModes, in_uModes);
    m_pRef.reset(new ZoRef::CRefEffect(Coefs, in_uChannels, ZoRef::DCCoef(48000),
                                       m_pParams->fDirectGain, m_pParams->fOutputGain));
}

CEffectPair::~CEffectPair()
{
    // The effect ends first, as it was initialised with a pointer to the parameter node.
    if (m_pEffect)
        m_pEffect->Term(&m_Alloc);
    if (m_pParams)
        m_pParams->Term(&m_Alloc);
}

void CEffectPair::Execute(CBuffer& io_rBuffer)
{
    ZoAudioBuffer Record = {};
    Record.pData = io_rBuffer.Samples.data();
    Record.uBufferChannels = uint8_t(io_rBuffer.uChannels);
    Record.eState = io_rBuffer.eState;
    Record.uMaxFrames = io_rBuffer.uFrames;
    Record.uValidFrames = io_rBuffer.uValid;
    m_pEffect->Execute(&Record);
    io_rBuffer.eState = Record.eState;
    io_rBuffer.uValid = Record.uValidFrames;
}

void CEffectPair::ExecuteReference(CBuffer& io_rBuffer)
{
    // The gains are read from the node at each call, so a change made there between buffers
    // reaches the model too.
    m_pRef->Execute(io_rBuffer.Samples.data(), io_rBuffer.uChannels, io_rBuffer.eState,
                    io_rBuffer.uFrames, io_rBuffer.uValid, m_pParams->fDirectGain,
                    m_pParams->fOutputGain);
}
} // namespace ZoKernelTest
