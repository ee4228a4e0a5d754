// The modal-synthesis effect instance: a bank of two-pole resonators built
// from its parameter node's model, processing the host's buffer in place.
#pragma once

#include <ZO/SoundEngine/Common/IZoPlugin.h>

#include "ZoModalSynthParams.h"

// Interface version code the effect reports in its plug-in info.
const uint32_t ZOTAMBREL_INTERFACE_VERSION = 0x7E302;
// Registration identity.
const uint32_t ZOTAMBREL_VENDOR_ID = 0;
const uint32_t ZOTAMBREL_PLUGIN_ID = 116;
// The only channel mask accepted: front centre alone.
const uint32_t ZOTAMBREL_CHANNEL_MASK_WORD = 0x4000;
// That mask with one channel: each instance of a host of ours renders one.
const uint32_t ZOTAMBREL_MONO_CHANNEL_WORD = ZOTAMBREL_CHANNEL_MASK_WORD | 1u;
// The tail ends once its mean power falls below -72 dB: the float nearest
// 10^-7.2 (bit pattern 0x33877F3F).
const float ZOTAMBREL_TAIL_THRESHOLD = 6.309573e-8f;
// Lowest sample rate at which the DC blocker's pole 1 - 2*pi*20/fs stays
// non-negative; lower rates are refused.
const uint32_t ZOTAMBREL_MIN_SAMPLE_RATE = 126;

class CZoModalSynth : public ZO::IZoInPlaceEffectPlugin
{
public:
    CZoModalSynth();
    ~CZoModalSynth() override;

    ZORESULT Term(ZO::IZoPluginMemAlloc* in_pAllocator) override;
    ZORESULT Reset() override;
    ZORESULT GetPluginInfo(ZoPluginInfo& out_rPluginInfo) override;
    ZORESULT Init(ZO::IZoPluginMemAlloc* in_pAllocator,
                  ZO::IZoEffectPluginContext* in_pEffectContext, ZO::IZoPluginParam* in_pParams,
                  ZoAudioFormat& io_rFormat) override;
    void Execute(ZoAudioBuffer* io_pBuffer) override;
    ZORESULT TimeSkip(uint32_t in_uFrames) override;

    // Fills the coefficient buffer from the node's first uNumModes modes.
    void CalcAllModeCoefs();

    // Active count rounded up to whole blocks of four.
    uint32_t PaddedModeCount() const { return (uNumModes + 3u) & ~3u; }

    CZoModalSynth(const CZoModalSynth&) = delete;
    CZoModalSynth& operator=(const CZoModalSynth&) = delete;

    CZoModalSynthParams* pParams;
    uint32_t uNumChannels;
    uint32_t uSampleRate;
    float* pState;
    float* pCoefs;
    uint32_t uNumModes;
    float fPrevDirectGain;
    float fPrevOutputGain;
    ZO::IZoPluginMemAlloc* pAllocator;
    float fDCPrevIn;
    float fDCPrevOut;
    float fDCCoef;
};

ZO::IZoPlugin* CreateZoTambrelFX(ZO::IZoPluginMemAlloc* in_pAllocator);
