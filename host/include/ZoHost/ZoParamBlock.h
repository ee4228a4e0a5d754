// Packing and unpacking of the effect's two byte layouts, as an authoring
// tool writes them: the parameter block (41 + 12*N bytes) and model data
// (6 + 12*N bytes), packed little-endian.
#pragma once

#include <ZoModalSynthParams.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ZoHost
{
struct ZoModeTriple
{
    float fFreq; // Hz
    // The effect carries this along and never plays it. The analysis keeps
    // each mode's measured level there, and the pictures size points by it:
    // they go through LevelDb, which says so.
    float fValue2;
    float fBW; // Hz

    // dB relative to the strongest mode, in a model the analysis wrote.
    float LevelDb() const { return fValue2; }
    void SetLevelDb(float in_fDb) { fValue2 = in_fDb; }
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

// The effect's own layout; ZoParamBlock.cpp checks that what it packs adds
// up to it.
const size_t ZO_BLOCK_HEADER_BYTES = MODALSYNTH_BLOCK_HEADER_SIZE;
const size_t ZO_MODEL_HEADER_BYTES = MODALSYNTH_MODEL_HEADER_SIZE;
const size_t ZO_TRIPLE_BYTES = MODALSYNTH_MODE_TRIPLE_SIZE;
const size_t ZO_MAX_MODES = MODALSYNTH_MAX_MODES;

// "more than 65535 modes", from the limit.
std::string TooManyModes();

// Both builders refuse (return empty) a model that does not fit.
std::vector<uint8_t> BuildModelData(const ZoModel& in_Model);
std::vector<uint8_t> BuildParamsBlock(const ZoUserValues& in_Values, const ZoModel& in_Model);

// Reads a parameter block of exactly its layout's length; on failure
// returns false with a message saying what is wrong.
bool ParseParamsBlock(const uint8_t* in_pData, size_t in_uSize, ZoUserValues& out_Values,
                      ZoModel& out_Model, std::string& out_Error);
} // namespace ZoHost
