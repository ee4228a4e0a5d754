// A statically linked effect instance for the benchmarks, from the test
// rig: a seeded model of ringing modes spread over the audible band, no
// transforms, one channel at 48 kHz.
#pragma once

#include <ZoTestInstance.h>

#include <cstdint>
#include <vector>

// The benchmark model: in_uModes modes, 30 Hz .. 21 kHz, bandwidths of 1 to
// 30 Hz, at +20 dB so that the gains stay well inside the float range.
ZoHost::ZoModel BenchModel(uint32_t in_uModes);
// User values with every transform switched off.
ZoHost::ZoUserValues BenchValues();

class BenchEffect
{
public:
    BenchEffect(uint32_t in_uModes, uint32_t in_uFrames);

    // One Execute on in_Input (copied into the buffer) in state in_eState.
    void Run(const std::vector<float>& in_Input, ZORESULT in_eState);
    // The last output.
    const std::vector<float>& Output() const { return m_Buffer.Samples; }
    CZoModalSynth& Effect() { return *m_Instance.FX.pFX; }

private:
    ZoTest::CZoFastInstance m_Instance;
    ZoTest::CZoTestBuffer m_Buffer;
};

// Uniform noise in [-0.5, 0.5), seeded by the length.
std::vector<float> BenchNoise(uint32_t in_uFrames);
