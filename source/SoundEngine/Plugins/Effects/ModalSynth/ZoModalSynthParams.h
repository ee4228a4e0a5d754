// Parameter node of the modal-synthesis effect: eleven user values and the
// model (mode list plus model level), with the per-instance transforms.
#pragma once

#include <ZO/SoundEngine/Common/IZoPlugin.h>

// One mode of the model, 16 bytes.
struct ModalSynthMode
{
    float fFreq;      // centre frequency, Hz
    float fValue2;    // second value of the model triple; stored, never used
    float fBW;        // bandwidth, Hz
    float fMagOffset; // magnitude offset, dB; 0 after every load
};
static_assert(sizeof(ModalSynthMode) == 16, "ModalSynthMode is four floats");

// One row of the table of user values (ZoModalSynthValues.h).
struct ModalSynthValue;

const ZoPluginParamID MODALSYNTH_DIRECT_LEVEL_ID = 0;
const ZoPluginParamID MODALSYNTH_FREQ_STRETCH_ID = 1;
const ZoPluginParamID MODALSYNTH_FREQ_RANDOM_ID = 2;
const ZoPluginParamID MODALSYNTH_BW_STRETCH_ID = 3;
const ZoPluginParamID MODALSYNTH_BW_RANDOM_ID = 4;
const ZoPluginParamID MODALSYNTH_MAG_RANDOM_ID = 5;
const ZoPluginParamID MODALSYNTH_FREQ_TRANSFORM_ID = 6;
const ZoPluginParamID MODALSYNTH_BW_TRANSFORM_ID = 7;
const ZoPluginParamID MODALSYNTH_MAG_TRANSFORM_ID = 8;
const ZoPluginParamID MODALSYNTH_MODE_PERCENT_ID = 9;
const ZoPluginParamID MODALSYNTH_OUTPUT_LEVEL_ID = 10;
const ZoPluginParamID MODALSYNTH_MODEL_DATA_ID = 0x7FFF;

// Byte layouts of the parameter block and of model data.
const uint32_t MODALSYNTH_BLOCK_HEADER_SIZE = 0x23; // user values before the model data
const uint32_t MODALSYNTH_MODEL_HEADER_SIZE = 6;    // model level + mode count
const uint32_t MODALSYNTH_MODE_TRIPLE_SIZE = 12;    // frequency, second value, bandwidth
const uint32_t MODALSYNTH_MAX_MODES = 65535;

class CZoModalSynthParams : public ZO::IZoPluginParam
{
public:
    CZoModalSynthParams();
    CZoModalSynthParams(const CZoModalSynthParams& in_rCopy);
    ~CZoModalSynthParams() override;

    ZORESULT SetParam(ZoPluginParamID in_ParamID, const void* in_pValue,
                      uint32_t in_uParamSize) override;
    ZO::IZoPluginParam* Clone(ZO::IZoPluginMemAlloc* in_pAllocator) override;
    ZORESULT Init(ZO::IZoPluginMemAlloc* in_pAllocator, const void* in_pParamsBlock,
                  uint32_t in_uBlockSize) override;
    ZORESULT Term(ZO::IZoPluginMemAlloc* in_pAllocator) override;
    ZORESULT SetParamsBlock(const void* in_pParamsBlock, uint32_t in_uBlockSize) override;

    // Reads model data (level, count, triples) at the cursor into the node,
    // replacing the model. The caller has checked that the data is complete.
    ZORESULT ReadModes(const uint8_t*& io_pCursor, uint32_t& io_uSize);

    // Stretch and randomise the model once for an instance at in_fSampleRate.
    void DoModelTransforms(ZO::IZoGlobalPluginContext* in_pGlobalContext, float in_fSampleRate);
    float GetRandomFreqStretchFactor(ZO::IZoGlobalPluginContext* in_pGlobalContext);
    float GetRandomBWStretchFactor(ZO::IZoGlobalPluginContext* in_pGlobalContext);
    float GetRandomMagOffset(ZO::IZoGlobalPluginContext* in_pGlobalContext);

    CZoModalSynthParams& operator=(const CZoModalSynthParams&) = delete;

    ZO::IZoPluginMemAlloc* pAllocator;
    float fDirectGain;
    float fOutputGain;
    float fFreqStretch;
    float fFreqRandom;
    float fBWStretch;
    float fBWRandom;
    float fMagRandom;
    float fModePercent;
    bool bFreqTransform;
    bool bBWTransform;
    bool bMagTransform;
    ModalSynthMode* pModes;
    uint32_t uNumModes;
    float fModelLevel;

private:
    void FreeModes();
    // Every user value to its default.
    void SetDefaultValues();
    // One user value, already held to its range, into the field its row names.
    void StoreValue(const ModalSynthValue& in_rValue, float in_fValue);
};

ZO::IZoPluginParam* CreateZoTambrelFXParams(ZO::IZoPluginMemAlloc* in_pAllocator);
