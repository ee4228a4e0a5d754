/*
 * Owns a parameter node and an effect from creation to Term, and builds the matching reference
 * model. Values and models go into the node, Init hands the node to the effect, and Reference
 * reads the coefficients back through the effect. The setters need a node that was made, and
 * Execute and Reference need an Init that succeeded. Each object is ended with the allocator that
 * made it.
 */
#include "ZoTestInstance.h"

namespace ZoTest
{
CZoTestInstance::CZoTestInstance(ZO::IZoPluginMemAlloc& io_rAlloc,
                                 ZO::IZoPluginMemAlloc& io_rNodeAlloc,
                                 ZO::IZoGlobalPluginContext& io_rRandom)
    : Context(&io_rRandom), m_rAlloc(io_rAlloc), m_rNodeAlloc(io_rNodeAlloc)
{
    pNode = static_cast<CZoModalSynthParams*>(CreateZoTambrelFXParams(&m_rNodeAlloc));
    // No block and size 0 ask for the defaults. A node that fails is ended at once and left null,
    // so the destructor skips it.
    if (pNode && pNode->Init(&m_rNodeAlloc, nullptr, 0) != RESULT_SUCCESS)
    {
        pNode->Term(&m_rNodeAlloc);
        pNode = nullptr;
    }
}

CZoTestInstance::~CZoTestInstance()
{
    // The effect goes before the node because Init gave it a pointer to that node.
    if (pFX)
        pFX->Term(&m_rAlloc);
    if (pNode)
        pNode->Term(&m_rNodeAlloc);
}

ZORESULT CZoTestInstance::SetBlock(const ZoHost::ZoUserValues& in_Values,
                                   const ZoHost::ZoModel& in_Model)
{
    const std::vector<uint8_t> Block = ZoHost::BuildParamsBlock(in_Values, in_Model);
    return pNode->Init(&m_rNodeAlloc, Block.data(), static_cast<uint32_t>(Block.size()));
}

ZORESULT CZoTestInstance::SetModel(float in_fLevel,
                                   const std::vector<ZoHost::ZoModeTriple>& in_Modes)
{
    ZoHost::ZoModel Model;
    Model.fLevel = in_fLevel;
    Model.Modes = in_Modes;
    return SetModel(Model);
}

ZORESULT CZoTestInstance::SetModel(const ZoHost::ZoModel& in_Model)
{
    const std::vector<uint8_t> Data = ZoHost::BuildModelData(in_Model);
    return pNode->SetParam(MODALSYNTH_MODEL_DATA_ID, Data.data(),
                           static_cast<uint32_t>(Data.size()));
}

ZORESULT CZoTestInstance::SetValue(ZoPluginParamID in_ID, float in_fValue)
{
    return pNode->SetParam(in_ID, &in_fValue, sizeof(in_fValue));
}

ZORESULT CZoTestInstance::Init(uint32_t in_uChannelWord, uint32_t in_uSampleRate)
{
    // A second Init reuses the existing effect, so tests can initialise it again with another
    // format.
    if (!pFX)
        pFX = static_cast<CZoModalSynth*>(CreateZoTambrelFX(&m_rAlloc));
    if (!pFX)
        return RESULT_INSUFFICIENT_MEMORY;
    ZoAudioFormat Format = {in_uSampleRate, in_uChannelWord};
    return pFX->Init(&m_rAlloc, &Context, pNode, Format);
}

bool CZoTestInstance::Start(uint32_t in_uChannelWord, uint32_t in_uSampleRate)
{
    // Reset runs only after a successful Init, so pFX is not null there.
    return Init(in_uChannelWord, in_uSampleRate) == RESULT_SUCCESS &&
           pFX->Reset() == RESULT_SUCCESS;
}

ZoRef::CRefEffect CZoTestInstance::Reference() const { return ReferenceOf(*pFX); }

CZoTestBuffer CZoTestInstance::RunReference(ZoRef::CRefEffect& io_rRef,
                                            const CZoTestBuffer& in_Buffer) const
{
    CZoTestBuffer Copy = in_Buffer;
    // Qualified because the member of the same name hides the free function. The gains are read at
    // this call, so a value set since the last block starts a ramp in the model.
    ZoTest::RunReference(io_rRef, Copy, pNode->fDirectGain, pNode->fOutputGain);
    return Copy;
}

// Level, modes and gains are read from the node now, so call this before changing the node after
// Init. The effect supplies the mode count, channels and sample rate.
ZoRef::CRefEffect ReferenceOf(const CZoModalSynth& in_rFX)
{
    const CZoModalSynthParams& rNode = *in_rFX.pParams;
    std::vector<ZoRef::RefCoefs> Coefs;
    for (uint32_t i = 0; i < in_rFX.uNumModes; ++i)
    {
        const ModalSynthMode& rMode = rNode.pModes[i];
        Coefs.push_back(ZoRef::CalcCoefs(rNode.fModelLevel, rMode.fFreq, rMode.fMagOffset,
                                         rMode.fBW, static_cast<float>(in_rFX.uSampleRate)));
    }
    // Starting at the node's present gains means that the first block has no ramp unless they
    // change before it.
    return ZoRef::CRefEffect(Coefs, in_rFX.uNumChannels, ZoRef::DCCoef(in_rFX.uSampleRate),
                             rNode.fDirectGain, rNode.fOutputGain);
}

void RunReference(ZoRef::CRefEffect& io_rRef, CZoTestBuffer& io_rBuffer, float in_fDirect,
                  float in_fOutput)
{
    ZoAudioBuffer& rRecord = io_rBuffer.Record;
    // State and valid frames go by reference, so the model updates the record itself.
    io_rRef.Execute(io_rBuffer.Samples.data(), rRecord.uBufferChannels, rRecord.eState,
                    rRecord.uMaxFrames, rRecord.uValidFrames, in_fDirect, in_fOutput);
}
} // namespace ZoTest
