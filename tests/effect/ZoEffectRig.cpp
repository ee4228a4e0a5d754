/*
 * Builds a parameter node and an effect instance through their factories, feeds them generated
 * modes and noise, and renders the same input through an independent reference. The node exists
 * from construction on, while the instance is made by the first Init. SetModel changes the node,
 * which Init then hands to the instance. Reference reads both objects, so it needs an initialised
 * instance.
 */
#include "ZoEffectRig.h"

#include <gtest/gtest.h>

#include <random>

namespace ZoEffectTest
{
std::vector<ZoHost::ZoModeTriple> SpreadModes(uint32_t in_uCount, uint64_t in_uSeed)
{
    std::mt19937_64 Gen(in_uSeed);
    std::uniform_real_distribution<float> LogFreq(4.4f, 14.3f); // about 21 Hz to 20 kHz
    std::uniform_real_distribution<float> LogBW(-1.0f, 11.0f);  // 0.5 Hz to 2 kHz
    std::vector<ZoHost::ZoModeTriple> Modes;
    // Braced initialisers are evaluated left to right, so a mode draws its frequency first and its
    // bandwidth second; the order of draws for a seed is therefore fixed.
    for (uint32_t i = 0; i < in_uCount; ++i)
        Modes.push_back({exp2f(LogFreq(Gen)), float(i), exp2f(LogBW(Gen))});
    return Modes;
}

CZoTestBuffer::CZoTestBuffer(uint32_t in_uChannels, uint16_t in_uMaxFrames,
                             uint16_t in_uValidFrames, int32_t in_eState)
    : Samples(size_t(in_uChannels) * in_uMaxFrames, 0.0f)
{
    memset(&Record, 0, sizeof(Record));
    Record.pData = Samples.data();
    Record.uBufferChannels = static_cast<uint8_t>(in_uChannels);
    Record.eState = in_eState;
    Record.uMaxFrames = in_uMaxFrames;
    Record.uValidFrames = in_uValidFrames;
}

void CZoTestBuffer::FillNoise(uint64_t in_uSeed, float in_fScale)
{
    std::mt19937_64 Gen(in_uSeed);
    std::uniform_real_distribution<float> Noise(-in_fScale, in_fScale);
    // Only valid frames consume draws: with 2 channels, 256 maximum and 10 valid frames, samples
    // 0-9 and 256-265 take 20 successive draws and the other 492 hold the marker.
    for (uint32_t c = 0; c < Record.uBufferChannels; ++c)
        for (uint32_t n = 0; n < Record.uMaxFrames; ++n)
            Samples[size_t(c) * Record.uMaxFrames + n] =
                n < Record.uValidFrames ? Noise(Gen) : Marker();
}

CZoEffectRig::CZoEffectRig()
{
    pNode = static_cast<CZoModalSynthParams*>(CreateZoTambrelFXParams(&NodeAlloc));
    // EXPECT rather than ASSERT, because a fatal assertion expands to a return statement that a
    // constructor does not allow.
    EXPECT_EQ(pNode->Init(&NodeAlloc, nullptr, 0), RESULT_SUCCESS);
}

CZoEffectRig::~CZoEffectRig()
{
    // pFX is still null if Init was never called. The instance goes before the node it was
    // initialised with, and the allocator counts mean something only after both.
    if (pFX)
        pFX->Term(&Alloc);
    pNode->Term(&NodeAlloc);
    EXPECT_EQ(Alloc.Outstanding(), 0u);
    EXPECT_EQ(Alloc.BadFrees(), 0u);
    EXPECT_EQ(NodeAlloc.Outstanding(), 0u);
}

void CZoEffectRig::SetModel(float in_fLevel, const std::vector<ZoHost::ZoModeTriple>& in_Modes)
{
    ZoHost::ZoModel Model;
    Model.fLevel = in_fLevel;
    Model.Modes = in_Modes;
    const std::vector<uint8_t> Data = ZoHost::BuildModelData(Model);
    ASSERT_EQ(pNode->SetParam(MODALSYNTH_MODEL_DATA_ID, Data.data(), uint32_t(Data.size())),
              RESULT_SUCCESS);
}

ZORESULT CZoEffectRig::Init(uint32_t in_uChannelWord, uint32_t in_uSampleRate)
{
    // A repeated Init reuses the instance, so it can be initialised again with another format.
    if (!pFX)
        pFX = static_cast<CZoModalSynth*>(CreateZoTambrelFX(&Alloc));
    ZoAudioFormat Format = {in_uSampleRate, in_uChannelWord};
    return pFX->Init(&Alloc, &Context, pNode, Format);
}

void CZoEffectRig::Start(uint32_t in_uChannelWord, uint32_t in_uSampleRate)
{
    ASSERT_EQ(Init(in_uChannelWord, in_uSampleRate), RESULT_SUCCESS);
    ASSERT_EQ(pFX->Reset(), RESULT_SUCCESS);
}

ZoRef::CRefEffect CZoEffectRig::Reference() const
{
    std::vector<ZoRef::RefCoefs> Coefs;
    for (uint32_t i = 0; i < pFX->uNumModes; ++i)
    {
        const ModalSynthMode& rMode = pNode->pModes[i];
        Coefs.push_back(ZoRef::CalcCoefs(pNode->fModelLevel, rMode.fFreq, rMode.fMagOffset,
                                         rMode.fBW, float(pFX->uSampleRate)));
    }
    // The gains are the node's at the time of this call, so take the reference before changing
    // levels.
    return ZoRef::CRefEffect(Coefs, pFX->uNumChannels, ZoRef::DCCoef(pFX->uSampleRate),
                             pNode->fDirectGain, pNode->fOutputGain);
}

CZoTestBuffer CZoEffectRig::RunReference(ZoRef::CRefEffect& io_rRef, const CZoTestBuffer& in_Buffer,
                                         float in_fDirect, float in_fOutput)
{
    // The copy constructor points the record at the copy's own samples, so in_Buffer keeps the
    // input for the effect, which renders in place.
    CZoTestBuffer Copy = in_Buffer;
    io_rRef.Execute(Copy.Samples.data(), Copy.Record.uBufferChannels, Copy.Record.eState,
                    Copy.Record.uMaxFrames, Copy.Record.uValidFrames, in_fDirect, in_fOutput);
    return Copy;
}
} // namespace ZoEffectTest
