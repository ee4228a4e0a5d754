// Fuzzes the parameter node: Init with a block, SetParam with any ID, value
// and size, SetParamsBlock, Clone, Term and the model transforms, in any
// order the host may call them, with allocations failing on request. Every
// value is handed over in a block of exactly its declared size.
//
// Invariants: results are documented codes; a refused call changes nothing;
// SetParam holds values to their ranges; loaded modes are the triples given;
// a list exists only with the allocator's block behind it; the allocator is
// balanced when every node has ended.
#include "ZoFuzzInput.h"

#include <ZoHost/ZoHostAllocators.h>
#include <ZoHost/ZoHostContexts.h>
#include <ZoModalSynthParams.h>

#include <cmath>

using namespace ZoFuzz;

namespace
{
const uint32_t MAX_NODES = 4;
const uint32_t MAX_OPS = 256;
const float DB_TO_LOG2 = 0.1660964f;

// Every field of a node, for "nothing changed" after a refused call.
struct NodeSnapshot
{
    explicit NodeSnapshot(const CZoModalSynthParams& in_rNode)
    {
        memcpy(aValues, &in_rNode.fDirectGain, sizeof(aValues));
        bSwitches[0] = in_rNode.bFreqTransform;
        bSwitches[1] = in_rNode.bBWTransform;
        bSwitches[2] = in_rNode.bMagTransform;
        pModes = in_rNode.pModes;
        uNumModes = in_rNode.uNumModes;
        memcpy(&uModelLevel, &in_rNode.fModelLevel, sizeof(uModelLevel));
    }
    bool operator==(const NodeSnapshot& in_rOther) const
    {
        return memcmp(aValues, in_rOther.aValues, sizeof(aValues)) == 0 &&
               memcmp(bSwitches, in_rOther.bSwitches, sizeof(bSwitches)) == 0 &&
               pModes == in_rOther.pModes && uNumModes == in_rOther.uNumModes &&
               uModelLevel == in_rOther.uModelLevel;
    }
    uint32_t aValues[8]; // fDirectGain .. fModePercent, bit for bit
    bool bSwitches[3];
    const ModalSynthMode* pModes;
    uint32_t uNumModes;
    uint32_t uModelLevel;
};

class CZoParamsRun
{
public:
    explicit CZoParamsRun(CZoFuzzInput& io_rInput) : m_rIn(io_rInput) {}

    void Run()
    {
        ApplyFailPlan();
        NewNode();
        for (uint32_t uOp = 0; uOp < MAX_OPS && !m_rIn.Empty(); ++uOp)
        {
            const uint8_t uCode = m_rIn.Byte();
            if (m_uNodes == 0)
            {
                NewNode();
                continue;
            }
            CZoModalSynthParams& rNode = *m_pNodes[m_rIn.Byte() % m_uNodes];
            switch (uCode % 8)
            {
            case 0:
                SetValue(rNode);
                break;
            case 1:
            case 2:
                SetModelData(rNode);
                break;
            case 3:
                SetBlock(rNode);
                break;
            case 4:
                CloneNode(rNode);
                break;
            case 5:
                TermNode(m_rIn.Byte() % m_uNodes);
                break;
            case 6:
                Transform(rNode);
                break;
            default:
                ApplyFailPlan();
                break;
            }
            for (uint32_t i = 0; i < m_uNodes; ++i)
                CheckConsistent(*m_pNodes[i]);
        }
        while (m_uNodes != 0)
            TermNode(0);
        ZO_FUZZ_CHECK(m_Alloc.Outstanding() == 0, "allocator not balanced after every Term");
        ZO_FUZZ_CHECK(m_Alloc.BadFrees() == 0, "freed a block the allocator never gave");
    }

private:
    void ApplyFailPlan()
    {
        const uint8_t uPlan = m_rIn.Byte();
        if (uPlan < 160)
            m_Alloc.FailNone();
        else if (uPlan < 224)
            m_Alloc.FailNth(uPlan % 8 + 1);
        else
            m_Alloc.FailFrom(uPlan % 8 + 1);
    }

    bool LastAllocFailed(size_t in_uMark) const
    {
        for (size_t i = in_uMark; i < m_Alloc.Log().size(); ++i)
            if (m_Alloc.Log()[i].eKind == ZoHost::ZoAllocEvent::ALLOCATE &&
                !m_Alloc.Log()[i].pBlock)
                return true;
        return false;
    }

    void NewNode()
    {
        if (m_uNodes == MAX_NODES)
            return;
        ZO::IZoPluginParam* pNode = CreateZoTambrelFXParams(&m_Alloc);
        if (!pNode)
            return;
        auto* pParams = static_cast<CZoModalSynthParams*>(pNode);
        const uint8_t uMode = m_rIn.Byte();
        const uint32_t uSize = (uMode & 1) ? 0 : m_rIn.U16() | ((uMode & 2) ? 0x10000u : 0);
        const uint8_t* pBytes;
        const size_t uGiven = m_rIn.Take(uSize, pBytes);
        const CZoExactBlock block(pBytes, uGiven);
        const ZORESULT eResult = pNode->Init(&m_Alloc, block.Get(), static_cast<uint32_t>(uGiven));
        ZO_FUZZ_CHECK(eResult == RESULT_SUCCESS || eResult == RESULT_INVALID_PARAMETER ||
                          eResult == RESULT_INSUFFICIENT_MEMORY,
                      "Init result");
        ZO_FUZZ_CHECK(uGiven == 0 || eResult != RESULT_SUCCESS || BlockLoaded(*pParams, pBytes),
                      "Init did not load the block's model");
        m_pNodes[m_uNodes++] = pParams;
    }

    // The value layout a size announces: a float for IDs 0 to 10.
    void SetValue(CZoModalSynthParams& io_rNode)
    {
        const uint8_t uPick = m_rIn.Byte();
        const ZoPluginParamID id = (uPick & 0x80) ? static_cast<ZoPluginParamID>(m_rIn.U16())
                                                  : static_cast<ZoPluginParamID>(uPick % 11);
        const uint32_t uSize = (uPick & 0x40) ? m_rIn.Byte() % 8 : 4;
        const uint8_t* pBytes;
        const size_t uGiven = m_rIn.Take(uSize, pBytes);
        const CZoExactBlock value(pBytes, uGiven);
        const bool bNull = (uPick & 0x30) == 0x30;
        const NodeSnapshot before(io_rNode);
        const ZORESULT eResult =
            io_rNode.SetParam(id, bNull ? nullptr : value.Get(), static_cast<uint32_t>(uGiven));
        if (eResult == RESULT_INVALID_PARAMETER)
        {
            ZO_FUZZ_CHECK(NodeSnapshot(io_rNode) == before, "refused SetParam changed the node");
            return;
        }
        if (id == MODALSYNTH_MODEL_DATA_ID)
        {
            ZO_FUZZ_CHECK(eResult == RESULT_SUCCESS || eResult == RESULT_INSUFFICIENT_MEMORY,
                          "model data result");
            return;
        }
        ZO_FUZZ_CHECK(eResult == RESULT_SUCCESS, "SetParam result");
        ZO_FUZZ_CHECK(id >= 0 && id <= 10 && uGiven >= 4 && !bNull, "SetParam took a bad value");
        CheckInRange(io_rNode, id);
    }

    static bool Within(float in_fValue, float in_fLow, float in_fHigh)
    {
        return in_fValue >= in_fLow && in_fValue <= in_fHigh;
    }

    static void CheckInRange(const CZoModalSynthParams& in_rNode, ZoPluginParamID in_ID)
    {
        bool bOk = true;
        switch (in_ID)
        {
        case MODALSYNTH_DIRECT_LEVEL_ID:
            bOk = Within(in_rNode.fDirectGain, exp2f(-96.3f * DB_TO_LOG2), 1.0f);
            break;
        case MODALSYNTH_FREQ_STRETCH_ID:
            bOk = Within(in_rNode.fFreqStretch, -800.0f, 800.0f);
            break;
        case MODALSYNTH_FREQ_RANDOM_ID:
            bOk = Within(in_rNode.fFreqRandom, 0.0f, 800.0f);
            break;
        case MODALSYNTH_BW_STRETCH_ID:
            bOk = Within(in_rNode.fBWStretch, -800.0f, 800.0f);
            break;
        case MODALSYNTH_BW_RANDOM_ID:
            bOk = Within(in_rNode.fBWRandom, 0.0f, 800.0f);
            break;
        case MODALSYNTH_MAG_RANDOM_ID:
            bOk = Within(in_rNode.fMagRandom, 0.0f, 96.0f);
            break;
        case MODALSYNTH_MODE_PERCENT_ID:
            bOk = Within(in_rNode.fModePercent, 0.0f, 100.0f);
            break;
        case MODALSYNTH_OUTPUT_LEVEL_ID:
            bOk =
                Within(in_rNode.fOutputGain, exp2f(-24.0f * DB_TO_LOG2), exp2f(24.0f * DB_TO_LOG2));
            break;
        default:
            break;
        }
        ZO_FUZZ_CHECK(bOk, "SetParam left a value outside its range");
    }

    // Length of a layout of in_uHeader bytes plus triples: with an odd shape
    // byte any length at all, otherwise one whose count mostly fits.
    size_t ShapedSize(uint8_t in_uShape, size_t in_uHeader)
    {
        if (in_uShape & 1)
            return m_rIn.U32() % 0x20000u;
        return in_uHeader + 12 * size_t(m_rIn.Byte() % 32) + (in_uShape >> 6);
    }

    // Model data: mostly a well-formed header whose count fits the bytes,
    // sometimes any length at all.
    void SetModelData(CZoModalSynthParams& io_rNode)
    {
        const uint8_t uShape = m_rIn.Byte();
        const size_t uSize = ShapedSize(uShape, 6);
        const uint8_t* pBytes;
        const size_t uGiven = m_rIn.Take(uSize, pBytes);
        const CZoExactBlock data(pBytes, uGiven);
        const NodeSnapshot before(io_rNode);
        const size_t uMark = m_Alloc.Log().size();
        const ZORESULT eResult =
            io_rNode.SetParam(MODALSYNTH_MODEL_DATA_ID, data.Get(), static_cast<uint32_t>(uGiven));
        if (eResult == RESULT_INVALID_PARAMETER)
        {
            ZO_FUZZ_CHECK(NodeSnapshot(io_rNode) == before, "refused model data changed the node");
            return;
        }
        ZO_FUZZ_CHECK(eResult ==
                          (LastAllocFailed(uMark) ? RESULT_INSUFFICIENT_MEMORY : RESULT_SUCCESS),
                      "model data result");
        if (eResult == RESULT_SUCCESS)
            ZO_FUZZ_CHECK(ModelLoaded(io_rNode, pBytes), "model data not loaded as given");
        else
            ZO_FUZZ_CHECK(!io_rNode.pModes && io_rNode.uNumModes == 0, "failed load left modes");
    }

    void SetBlock(CZoModalSynthParams& io_rNode)
    {
        const uint8_t uShape = m_rIn.Byte();
        const size_t uSize = ShapedSize(uShape, 41);
        const uint8_t* pBytes;
        const size_t uGiven = m_rIn.Take(uSize, pBytes);
        const CZoExactBlock block(pBytes, uGiven);
        const NodeSnapshot before(io_rNode);
        const bool bNull = uShape == 0xFE;
        const ZORESULT eResult =
            io_rNode.SetParamsBlock(bNull ? nullptr : block.Get(), static_cast<uint32_t>(uGiven));
        if (eResult == RESULT_INVALID_PARAMETER)
        {
            ZO_FUZZ_CHECK(NodeSnapshot(io_rNode) == before, "refused block changed the node");
            return;
        }
        ZO_FUZZ_CHECK(eResult == RESULT_SUCCESS || eResult == RESULT_INSUFFICIENT_MEMORY,
                      "block result");
        ZO_FUZZ_CHECK(eResult != RESULT_SUCCESS || BlockLoaded(io_rNode, pBytes),
                      "block not loaded as given");
    }

    static bool BlockLoaded(const CZoModalSynthParams& in_rNode, const uint8_t* in_pBlock)
    {
        uint32_t aStored[6];
        memcpy(aStored, &in_rNode.fFreqStretch, sizeof(aStored));
        return memcmp(aStored, in_pBlock + 8, sizeof(aStored)) == 0 &&
               in_rNode.bFreqTransform == (in_pBlock[0x20] != 0) &&
               in_rNode.bBWTransform == (in_pBlock[0x21] != 0) &&
               in_rNode.bMagTransform == (in_pBlock[0x22] != 0) &&
               ModelLoaded(in_rNode, in_pBlock + 0x23);
    }

    static bool ModelLoaded(const CZoModalSynthParams& in_rNode, const uint8_t* in_pData)
    {
        const uint32_t uCount = uint32_t(in_pData[4]) | (uint32_t(in_pData[5]) << 8);
        if (memcmp(&in_rNode.fModelLevel, in_pData, 4) != 0 || in_rNode.uNumModes != uCount)
            return false;
        for (uint32_t k = 0; k < uCount; ++k)
        {
            const ModalSynthMode& rMode = in_rNode.pModes[k];
            if (memcmp(&rMode.fFreq, in_pData + 6 + 12 * k, 8) != 0 ||
                memcmp(&rMode.fBW, in_pData + 14 + 12 * k, 4) != 0 || rMode.fMagOffset != 0.0f)
                return false;
        }
        return true;
    }

    void CloneNode(CZoModalSynthParams& io_rNode)
    {
        if (m_uNodes == MAX_NODES)
            return;
        ZO::IZoPluginParam* pClone = io_rNode.Clone(&m_Alloc);
        if (!pClone)
            return;
        auto* pParams = static_cast<CZoModalSynthParams*>(pClone);
        ZO_FUZZ_CHECK(pParams->uNumModes == 0 || pParams->uNumModes == io_rNode.uNumModes,
                      "clone count");
        if (pParams->uNumModes != 0)
            ZO_FUZZ_CHECK(memcmp(pParams->pModes, io_rNode.pModes,
                                 sizeof(ModalSynthMode) * io_rNode.uNumModes) == 0,
                          "clone modes differ");
        m_pNodes[m_uNodes++] = pParams;
    }

    void TermNode(uint32_t in_uIndex)
    {
        const ZORESULT eResult = m_pNodes[in_uIndex]->Term(&m_Alloc);
        ZO_FUZZ_CHECK(eResult == RESULT_SUCCESS, "Term result");
        m_pNodes[in_uIndex] = m_pNodes[--m_uNodes];
    }

    void Transform(CZoModalSynthParams& io_rNode)
    {
        ZoHost::CZoSeededRandom random(m_rIn.U32());
        const uint32_t uBefore = io_rNode.uNumModes;
        const size_t uAllocs = m_Alloc.AllocCalls();
        io_rNode.DoModelTransforms(&random, m_rIn.RawFloat());
        ZO_FUZZ_CHECK(io_rNode.uNumModes <= uBefore, "transforms added modes");
        ZO_FUZZ_CHECK(m_Alloc.AllocCalls() == uAllocs, "transforms allocated");
    }

    void CheckConsistent(const CZoModalSynthParams& in_rNode) const
    {
        if (!in_rNode.pModes)
        {
            ZO_FUZZ_CHECK(in_rNode.uNumModes == 0, "modes counted without a list");
            return;
        }
        ZO_FUZZ_CHECK(m_Alloc.Owns(in_rNode.pModes), "list not from the allocator");
        ZO_FUZZ_CHECK(m_Alloc.SizeOf(in_rNode.pModes) >=
                          sizeof(ModalSynthMode) * in_rNode.uNumModes,
                      "list shorter than its count");
    }

    CZoFuzzInput& m_rIn;
    ZoHost::CZoCountingAllocator m_Alloc;
    CZoModalSynthParams* m_pNodes[MAX_NODES] = {};
    uint32_t m_uNodes = 0;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in_pData, size_t in_uSize)
{
    CZoFuzzInput input(in_pData, in_uSize);
    CZoParamsRun(input).Run();
    return 0;
}
