/*
 * Builds one effect instance on a seeded model and plays buffers through it. The constructor sets
 * values and model on the parameter node before it starts the effect, and aborts on failure, so no
 * benchmark times a half-built instance. Run then reuses one buffer for input and output, so each
 * call overwrites the last result.
 */
#include "ZoBenchRig.h"

#include <ZoTestSignals.h>

#include <algorithm>
#include <cstdlib>

ZoHost::ZoModel BenchModel(uint32_t in_uModes)
{
    return ZoTest::SpreadModel(in_uModes, in_uModes, 20.0f, {30.0f, 21000.0f, 1.0f, 30.0f});
}

ZoHost::ZoUserValues BenchValues()
{
    ZoHost::ZoUserValues values;
    values.uFreqTransform = 0;
    values.uBWTransform = 0;
    values.uMagTransform = 0;
    return values;
}

BenchEffect::BenchEffect(uint32_t in_uModes, uint32_t in_uFrames)
    : m_Buffer(1, static_cast<uint16_t>(in_uFrames), static_cast<uint16_t>(in_uFrames))
{
    ZoTest::CZoTestInstance& rFX = m_Instance.FX;
    if (!rFX.pNode || rFX.SetBlock(BenchValues(), BenchModel(in_uModes)) != RESULT_SUCCESS ||
        !rFX.Start(ZoTest::ONE_CHANNEL) || rFX.pFX->uNumModes != in_uModes)
        std::abort();
}

void BenchEffect::Run(const std::vector<float>& in_Input, ZORESULT in_eState)
{
    // The input must not be longer than the buffer; a shorter one leaves earlier output in the
    // rest, which would be played again.
    std::copy(in_Input.begin(), in_Input.end(), m_Buffer.Samples.begin());
    m_Buffer.Record.eState = in_eState;
    m_Buffer.Record.uValidFrames = m_Buffer.Record.uMaxFrames;
    m_Instance.FX.Execute(m_Buffer);
}

std::vector<float> BenchNoise(uint32_t in_uFrames)
{
    return ZoTest::Noise(in_uFrames, 0.5f, in_uFrames);
}
