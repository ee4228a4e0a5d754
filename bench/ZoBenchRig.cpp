#include "ZoBenchRig.h"

#include <ZoHost/ZoParamBlock.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

std::vector<uint8_t> BenchParamsBlock(uint32_t in_uModes)
{
    ZoHost::ZoUserValues values;
    values.uFreqTransform = 0;
    values.uBWTransform = 0;
    values.uMagTransform = 0;
    ZoHost::ZoModel model;
    model.fLevel = 20.0f;
    std::mt19937 gen(in_uModes);
    std::uniform_real_distribution<float> octave(0.0f, 9.5f); // 30 Hz .. 21 kHz
    std::uniform_real_distribution<float> bw(1.0f, 30.0f);
    for (uint32_t i = 0; i < in_uModes; ++i)
        model.Modes.push_back({30.0f * std::exp2(octave(gen)), 0.0f, bw(gen)});
    return ZoHost::BuildParamsBlock(values, model);
}

CZoModalSynthParams* BenchParams(ZO::IZoPluginMemAlloc& io_rAlloc, uint32_t in_uModes)
{
    auto* pParams = static_cast<CZoModalSynthParams*>(CreateZoTambrelFXParams(&io_rAlloc));
    const std::vector<uint8_t> block = BenchParamsBlock(in_uModes);
    if (!pParams ||
        pParams->Init(&io_rAlloc, block.data(), uint32_t(block.size())) != RESULT_SUCCESS)
        std::abort();
    return pParams;
}

std::vector<float> BenchNoise(uint32_t in_uFrames)
{
    std::mt19937 gen(in_uFrames);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> noise(in_uFrames);
    for (float& f : noise)
        f = dist(gen);
    return noise;
}

BenchEffect::BenchEffect(uint32_t in_uModes, uint32_t in_uFrames) : m_Data(in_uFrames)
{
    m_pParams = BenchParams(m_Alloc, in_uModes);
    m_pEffect = static_cast<CZoModalSynth*>(CreateZoTambrelFX(&m_Alloc));
    ZoAudioFormat format = {48000, 0x4001};
    if (!m_pEffect || m_pEffect->Init(&m_Alloc, &m_Context, m_pParams, format) != RESULT_SUCCESS ||
        m_pEffect->uNumModes != in_uModes)
        std::abort();
    m_pEffect->Reset();
}

BenchEffect::~BenchEffect()
{
    m_pEffect->Term(&m_Alloc);
    m_pParams->Term(&m_Alloc);
}

void BenchEffect::Run(const std::vector<float>& in_Input, ZORESULT in_eState)
{
    memcpy(m_Data.data(), in_Input.data(), m_Data.size() * sizeof(float));
    ZoAudioBuffer buffer = {};
    buffer.pData = m_Data.data();
    buffer.uBufferChannels = 1;
    buffer.eState = in_eState;
    buffer.uMaxFrames = uint16_t(m_Data.size());
    buffer.uValidFrames = buffer.uMaxFrames;
    m_pEffect->Execute(&buffer);
}
