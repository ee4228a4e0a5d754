// Packing and unpacking of the effect's two byte layouts, as an authoring
// tool writes them: the parameter block (41 + 12*N bytes) and model data
// (6 + 12*N bytes), packed little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ZoHost
{
struct ZoModeTriple
{
    float fFreq;   // Hz
    float fValue2; // carried along, unused by the effect
    float fBW;     // Hz
};

// The eleven user values as a parameter block carries them (levels in dB).
struct ZoUserValues
{
    float fDirectLevel = 0.0f; // dB
    float fOutputLevel = 0.0f; // dB
    float fFreqStretch = 0.0f; // hundredths of an octave
    float fFreqRandom = 0.0f;  // hundredths of an octave
    float fBWStretch = 0.0f;   // hundredths of an octave
    float fBWRandom = 0.0f;    // hundredths of an octave
    float fMagRandom = 0.0f;   // dB
    float fModePercent = 100.0f;
    uint8_t uFreqTransform = 1;
    uint8_t uBWTransform = 1;
    uint8_t uMagTransform = 1;
};

struct ZoModel
{
    float fLevel = 0.0f; // dB
    std::vector<ZoModeTriple> Modes;
};

const size_t ZO_BLOCK_HEADER_BYTES = 0x23;
const size_t ZO_MODEL_HEADER_BYTES = 6;
const size_t ZO_TRIPLE_BYTES = 12;
const size_t ZO_MAX_MODES = 65535;

// Both builders refuse (return empty) a model of more than 65535 modes.
std::vector<uint8_t> BuildModelData(const ZoModel& in_Model);
std::vector<uint8_t> BuildParamsBlock(const ZoUserValues& in_Values, const ZoModel& in_Model);

// Reads a parameter block of exactly its layout's length; on failure
// returns false with a message saying what is wrong.
bool ParseParamsBlock(const uint8_t* in_pData, size_t in_uSize, ZoUserValues& out_Values,
                      ZoModel& out_Model, std::string& out_Error);
} // namespace ZoHost
