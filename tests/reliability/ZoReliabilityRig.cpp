/*
 * Builds the inputs of a reliability run and the reference to judge its output by. A seeded model
 * goes into a node through the plugin interface, and a reference effect is then derived from an
 * instance using such a node. Buffers are filled from a seed, can be copied so that effect and
 * reference start from equal input, and are compared bit for bit. All randomness comes from the
 * caller's seeds, so the seeded values repeat from run to run.
 */
#include "ZoReliabilityRig.h"

namespace ZoReliability
{
namespace
{
// SplitMix64: the state moves by a fixed odd step and the mixing works on a copy, so a seed of 0
// is as usable as any other.
uint64_t NextRandom(uint64_t& io_uState)
{
    io_uState += 0x9E3779B97F4A7C15ull;
    uint64_t z = io_uState;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Uniform in [0, 1].
float Unit(uint64_t& io_uState)
{
    // The top 24 bits convert to float without rounding, so the largest result is
    // 16777215/16777216.
    return static_cast<float>(NextRandom(io_uState) >> 40) / static_cast<float>(1u << 24);
}
} // namespace

// The sample block is exactly channels times frames, with no slack. m_uCount must be declared
// before m_pSamples, since it sizes the allocation. Zero frames still give a valid, empty array.
CZoHostBuffer::CZoHostBuffer(uint32_t in_uChannels, uint16_t in_uMaxFrames)
    : Record(), m_uCount(size_t(in_uChannels) * in_uMaxFrames), m_pSamples(new float[m_uCount])
{
    Record.pData = m_pSamples.get();
    Record.uBufferChannels = static_cast<uint8_t>(in_uChannels);
    Record.eState = RESULT_DATA_READY;
    Record.uMaxFrames = in_uMaxFrames;
    Record.uValidFrames = in_uMaxFrames;
    for (size_t i = 0; i < m_uCount; ++i)
        m_pSamples[i] = 0.0f;
}

CZoHostBuffer::CZoHostBuffer(const CZoHostBuffer& in_rOther)
    : Record(in_rOther.Record), m_uCount(in_rOther.m_uCount), m_pSamples(new float[m_uCount])
{
    if (m_uCount != 0)
        memcpy(m_pSamples.get(), in_rOther.m_pSamples.get(), m_uCount * sizeof(float));
    // The copied Record still points at the other buffer's samples; without this, rendering the
    // copy would overwrite the original.
    Record.pData = m_pSamples.get();
}

void CZoHostBuffer::Fill(uint16_t in_uValidFrames, int32_t in_eState, uint64_t in_uSeed,
                         float in_fScale)
{
    uint64_t uState = in_uSeed;
    const uint32_t uMax = Record.uMaxFrames;
    // Channels lie one after another, each uMax frames long. Frames past the valid count take
    // Garbage() and draw nothing from the seed: with 2 valid frames of 4, channel 1 starts at
    // index 4 with the third draw.
    for (uint32_t c = 0; c < Record.uBufferChannels; ++c)
        for (uint32_t n = 0; n < uMax; ++n)
            m_pSamples[size_t(c) * uMax + n] =
                n < in_uValidFrames ? (Unit(uState) * 2.0f - 1.0f) * in_fScale : Garbage();
    Record.uValidFrames = in_uValidFrames;
    Record.eState = in_eState;
}

// Covers the whole block, including frames past the valid count. Comparing bits tells 0.0 from
// -0.0 and lets identical NaNs match, which == would not.
bool CZoHostBuffer::SameBits(const CZoHostBuffer& in_rOther) const
{
    if (m_uCount != in_rOther.m_uCount || Record.eState != in_rOther.Record.eState ||
        Record.uValidFrames != in_rOther.Record.uValidFrames)
        return false;
    for (size_t i = 0; i < m_uCount; ++i)
        if (Bits(m_pSamples[i]) != Bits(in_rOther.m_pSamples[i]))
            return false;
    return true;
}

// Returns null only if creation fails. The node starts with an empty model and receives the real
// one through SetParam, as a model update would.
CZoModalSynthParams* MakeNode(ZO::IZoPluginMemAlloc* in_pAllocator,
                              const ZoHost::ZoUserValues& in_Values,
                              const ZoHost::ZoModel& in_Model)
{
    ZO::IZoPluginParam* pNode = CreateZoTambrelFXParams(in_pAllocator);
    if (!pNode)
        return nullptr;
    const std::vector<uint8_t> block = ZoHost::BuildParamsBlock(in_Values, ZoHost::ZoModel());
    pNode->Init(in_pAllocator, block.data(), static_cast<uint32_t>(block.size()));
    const std::vector<uint8_t> data = ZoHost::BuildModelData(in_Model);
    pNode->SetParam(MODALSYNTH_MODEL_DATA_ID, data.data(), static_cast<uint32_t>(data.size()));
    return static_cast<CZoModalSynthParams*>(pNode);
}

ZoHost::ZoModel SpreadModel(uint32_t in_uCount, float in_fTop, uint64_t in_uSeed)
{
    ZoHost::ZoModel model;
    uint64_t uState = in_uSeed;
    for (uint32_t i = 0; i < in_uCount; ++i)
    {
        // For a top of 48000 this spans 60 to 19200 Hz. Frequency is drawn before bandwidth;
        // swapping the draws would change the model for every seed.
        const float fFreq = 60.0f + Unit(uState) * (0.4f * in_fTop - 60.0f);
        const float fBW = 1.0f + Unit(uState) * 199.0f;
        model.Modes.push_back({fFreq, 0.0f, fBW});
    }
    return model;
}

// Takes over the instance's current gains, so the first ramp starts where the effect's does. No
// resonator history is passed on, so call this before the instance has rendered anything.
ZoRef::CRefEffect ReferenceOf(const CZoModalSynth& in_rFX)
{
    std::vector<ZoRef::RefCoefs> coefs;
    const CZoModalSynthParams& rNode = *in_rFX.pParams;
    for (uint32_t i = 0; i < in_rFX.uNumModes; ++i)
        coefs.push_back(ZoRef::CalcCoefs(rNode.fModelLevel, rNode.pModes[i].fFreq,
                                         rNode.pModes[i].fMagOffset, rNode.pModes[i].fBW,
                                         static_cast<float>(in_rFX.uSampleRate)));
    return ZoRef::CRefEffect(coefs, in_rFX.uNumChannels, ZoRef::DCCoef(in_rFX.uSampleRate),
                             in_rFX.fPrevDirectGain, in_rFX.fPrevOutputGain);
}

// The reference carries on from call to call, so run it once per buffer, in the order the effect
// gets them.
void RunReference(ZoRef::CRefEffect& io_rRef, CZoHostBuffer& io_rBuffer, float in_fDirect,
                  float in_fOutput)
{
    ZoAudioBuffer& rRecord = *io_rBuffer.Get();
    io_rRef.Execute(io_rBuffer.Data(), rRecord.uBufferChannels, rRecord.eState, rRecord.uMaxFrames,
                    rRecord.uValidFrames, in_fDirect, in_fOutput);
}
} // namespace ZoReliability
