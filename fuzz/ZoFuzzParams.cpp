// Fuzzes the parameter node: Init with a block, SetParam with any ID, value
// and size, SetParamsBlock, Clone, Term and the model transforms, in any
// order the host may call them, with allocations failing on request. Every
// value is handed over in a block of exactly its declared size.
//
// Invariants: results are documented codes; a refused call changes nothing;
// SetParam stores its table row's limited value and nothing else; blocks
// and clones carry every value; loaded modes are the triples given;
// a list exists only with the allocator's block behind it; the allocator is
// balanced when every node has ended.
#include "ZoFuzzCommon.h"

#include <ZoHost/ZoHostAllocators.h>
#include <ZoHost/ZoHostContexts.h>
#include <ZoModalSynthParams.h>
#include <ZoModalSynthValues.h>

#include <cmath>
#include <cstring>

using namespace ZoFuzz;

namespace
{
const uint32_t MAX_NODES = 4;
const uint32_t MAX_OPS = 256;
// Every field of a node, for "nothing changed" after a refused call: the
// eleven values (floats as bits), the list and its count, the model level.
struct NodeSnapshot
{
    explicit NodeSnapshot(const CZoModalSynthParams& in_rNode)
    {
        for (size_t i = 0; i < MODALSYNTH_VALUE_COUNT; ++i)
            aValues[i] = FieldBits(in_rNode, MODALSYNTH_VALUES[i]);
        pModes = in_rNode.pModes;
        uNumModes = in_rNode.uNumModes;
        uModelLevel = ZoTest::Bits(in_rNode.fModelLevel);
    }
    bool operator==(const NodeSnapshot& in_rOther) const
    {
        return memcmp(aValues, in_rOther.aValues, sizeof(aValues)) == 0 &&
               pModes == in_rOther.pModes && uNumModes == in_rOther.uNumModes &&
               uModelLevel == in_rOther.uModelLevel;
    }
    // A float field as its bits, a switch as 0 or 1.
    static uint32_t FieldBits(const CZoModalSynthParams& in_rNode, const ModalSynthValue& in_rRow)
    {
        if (in_rRow.pbField)
            return in_rNode.*in_rRow.pbField ? 1u : 0u;
        return ZoTest::Bits(in_rNode.*in_rRow.pfField);
    }

    uint32_t aValues[MODALSYNTH_VALUE_COUNT];
    const ModalSynthMode* pModes;
    uint32_t uNumModes;
    uint32_t uModelLevel;
};

// What a row's field holds once a value is stored in it: a switch is on for
// any number but zero, a level is kept as its gain. The volatile keeps the
// compiler from folding exp2f with its own rounding.
uint32_t StoredBits(const ModalSynthValue& in_rRow, float in_fValue)
{
    if (in_rRow.eKind == ModalSynthValueKind::SWITCH)
        return in_fValue != 0.0f ? 1u : 0u;
    if (in_rRow.eKind == ModalSynthValueKind::AMOUNT)
        return ZoTest::Bits(in_fValue);
    volatile float fExponent = in_fValue * MODALSYNTH_DB_TO_LOG2;
    return ZoTest::Bits(exp2f(fExponent));
}

// A value as SetParam should take it: NaN becomes the row's value for it;
// levels and amounts are held to the range (a value on or below the lower
// end gives the end itself, so -0.0 against a lower end of 0 gives +0.0).
float Limited(const ModalSynthValue& in_rRow, float in_fValue)
{
    if (std::isnan(in_fValue))
        return in_rRow.fIfNaN;
    if (in_rRow.eKind == ModalSynthValueKind::SWITCH)
        return in_fValue;
    if (in_fValue >= in_rRow.fMax)
        return in_rRow.fMax;
    return in_fValue <= in_rRow.fMin ? in_rRow.fMin : in_fValue;
}

class CZoParamsRun
{
public:
    explicit CZoParamsRun(FuzzedDataProvider& io_rInput) : m_rIn(io_rInput) {}

    void Run()
    {
        SetFailPlan();
        NewNode();
        for (uint32_t uOp = 0; uOp < MAX_OPS && m_rIn.remaining_bytes() != 0; ++uOp)
        {
            const uint8_t uCode = m_rIn.ConsumeIntegral<uint8_t>();
            if (m_uNodes == 0)
            {
                NewNode();
                continue;
            }
            CZoModalSynthParams& rNode = *m_pNodes[m_rIn.ConsumeIntegral<uint8_t>() % m_uNodes];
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
                TermNode(m_rIn.ConsumeIntegral<uint8_t>() % m_uNodes);
                break;
            case 6:
                Transform(rNode);
                break;
            default:
                SetFailPlan();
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
    void SetFailPlan() { ApplyFailPlan(m_Alloc, m_rIn.ConsumeIntegral<uint8_t>(), 160, 224, 8); }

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
        const uint8_t uMode = m_rIn.ConsumeIntegral<uint8_t>();
        const uint32_t uSize =
            (uMode & 1) ? 0 : m_rIn.ConsumeIntegral<uint16_t>() | ((uMode & 2) ? 0x10000u : 0);
        const CZoTakenBytes block(m_rIn, uSize);
        const ZORESULT eResult = pNode->Init(&m_Alloc, block.Get(), block.Size());
        ZO_FUZZ_CHECK(eResult == RESULT_SUCCESS || eResult == RESULT_INVALID_PARAMETER ||
                          eResult == RESULT_INSUFFICIENT_MEMORY,
                      "Init result");
        ZO_FUZZ_CHECK(block.Size() == 0 || eResult != RESULT_SUCCESS ||
                          BlockLoaded(*pParams, block.Bytes.data()),
                      "Init did not load the block's model");
        m_pNodes[m_uNodes++] = pParams;
    }

    // The value layout a size announces: a float for each row of the table.
    void SetValue(CZoModalSynthParams& io_rNode)
    {
        const uint8_t uPick = m_rIn.ConsumeIntegral<uint8_t>();
        const ZoPluginParamID id =
            (uPick & 0x80) ? static_cast<ZoPluginParamID>(m_rIn.ConsumeIntegral<uint16_t>())
                           : MODALSYNTH_VALUES[uPick % MODALSYNTH_VALUE_COUNT].iParamID;
        const uint32_t uSize = (uPick & 0x40) ? m_rIn.ConsumeIntegral<uint8_t>() % 8 : 4;
        const CZoTakenBytes value(m_rIn, uSize);
        const bool bNull = (uPick & 0x30) == 0x30;
        const NodeSnapshot before(io_rNode);
        const ZORESULT eResult = io_rNode.SetParam(id, bNull ? nullptr : value.Get(), value.Size());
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
        const ModalSynthValue* pRow = FindModalSynthValue(id);
        ZO_FUZZ_CHECK(pRow && value.Size() >= 4 && !bNull, "SetParam took a bad value");
        float fGiven;
        memcpy(&fGiven, value.Bytes.data(), sizeof(fGiven));
        NodeSnapshot expected = before;
        expected.aValues[pRow - MODALSYNTH_VALUES] = StoredBits(*pRow, Limited(*pRow, fGiven));
        ZO_FUZZ_CHECK(NodeSnapshot(io_rNode) == expected,
                      "SetParam stored other than its row's limited value, or changed another");
    }

    // Length of a layout of in_uHeader bytes plus triples: with an odd shape
    // byte any length at all, otherwise one whose count mostly fits.
    size_t ShapedSize(uint8_t in_uShape, size_t in_uHeader)
    {
        if (in_uShape & 1)
            return m_rIn.ConsumeIntegral<uint32_t>() % 0x20000u;
        return in_uHeader +
               MODALSYNTH_MODE_TRIPLE_SIZE * size_t(m_rIn.ConsumeIntegral<uint8_t>() % 32) +
               (in_uShape >> 6);
    }

    // Model data: mostly a well-formed header whose count fits the bytes,
    // sometimes any length at all.
    void SetModelData(CZoModalSynthParams& io_rNode)
    {
        const uint8_t uShape = m_rIn.ConsumeIntegral<uint8_t>();
        const CZoTakenBytes data(m_rIn, ShapedSize(uShape, MODALSYNTH_MODEL_HEADER_SIZE));
        const NodeSnapshot before(io_rNode);
        const size_t uMark = m_Alloc.Log().size();
        const ZORESULT eResult =
            io_rNode.SetParam(MODALSYNTH_MODEL_DATA_ID, data.Get(), data.Size());
        if (eResult == RESULT_INVALID_PARAMETER)
        {
            ZO_FUZZ_CHECK(NodeSnapshot(io_rNode) == before, "refused model data changed the node");
            return;
        }
        ZO_FUZZ_CHECK(eResult ==
                          (LastAllocFailed(uMark) ? RESULT_INSUFFICIENT_MEMORY : RESULT_SUCCESS),
                      "model data result");
        if (eResult == RESULT_SUCCESS)
            ZO_FUZZ_CHECK(ModelLoaded(io_rNode, data.Bytes.data()),
                          "model data not loaded as given");
        else
            ZO_FUZZ_CHECK(!io_rNode.pModes && io_rNode.uNumModes == 0, "failed load left modes");
    }

    void SetBlock(CZoModalSynthParams& io_rNode)
    {
        const uint8_t uShape = m_rIn.ConsumeIntegral<uint8_t>();
        const CZoTakenBytes block(
            m_rIn, ShapedSize(uShape, MODALSYNTH_BLOCK_HEADER_SIZE + MODALSYNTH_MODEL_HEADER_SIZE));
        const NodeSnapshot before(io_rNode);
        const bool bNull = uShape == 0xFE;
        const ZORESULT eResult =
            io_rNode.SetParamsBlock(bNull ? nullptr : block.Get(), block.Size());
        if (eResult == RESULT_INVALID_PARAMETER)
        {
            ZO_FUZZ_CHECK(NodeSnapshot(io_rNode) == before, "refused block changed the node");
            return;
        }
        ZO_FUZZ_CHECK(eResult == RESULT_SUCCESS || eResult == RESULT_INSUFFICIENT_MEMORY,
                      "block result");
        ZO_FUZZ_CHECK(eResult != RESULT_SUCCESS || BlockLoaded(io_rNode, block.Bytes.data()),
                      "block not loaded as given");
    }

    // The block's values in table order, taken as they come (a float each,
    // a byte per switch), then its model.
    static bool BlockLoaded(const CZoModalSynthParams& in_rNode, const uint8_t* in_pBlock)
    {
        const uint8_t* pAt = in_pBlock;
        for (const ModalSynthValue& rRow : MODALSYNTH_VALUES)
        {
            float fValue;
            if (rRow.eKind == ModalSynthValueKind::SWITCH)
            {
                fValue = *pAt;
                pAt += 1;
            }
            else
            {
                memcpy(&fValue, pAt, sizeof(fValue));
                pAt += sizeof(fValue);
            }
            if (NodeSnapshot::FieldBits(in_rNode, rRow) != StoredBits(rRow, fValue))
                return false;
        }
        return ModelLoaded(in_rNode, in_pBlock + MODALSYNTH_BLOCK_HEADER_SIZE);
    }

    static bool ModelLoaded(const CZoModalSynthParams& in_rNode, const uint8_t* in_pData)
    {
        const uint32_t uCount = uint32_t(in_pData[4]) | (uint32_t(in_pData[5]) << 8);
        if (memcmp(&in_rNode.fModelLevel, in_pData, 4) != 0 || in_rNode.uNumModes != uCount)
            return false;
        for (uint32_t k = 0; k < uCount; ++k)
        {
            const ModalSynthMode& rMode = in_rNode.pModes[k];
            const uint8_t* pTriple =
                in_pData + MODALSYNTH_MODEL_HEADER_SIZE + MODALSYNTH_MODE_TRIPLE_SIZE * k;
            if (memcmp(&rMode.fFreq, pTriple, 4) != 0 ||
                memcmp(&rMode.fValue2, pTriple + 4, 4) != 0 ||
                memcmp(&rMode.fBW, pTriple + 8, 4) != 0 || rMode.fMagOffset != 0.0f)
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
        NodeSnapshot copied(*pParams);
        NodeSnapshot source(io_rNode);
        copied.pModes = source.pModes;
        copied.uNumModes = source.uNumModes;
        ZO_FUZZ_CHECK(copied == source, "clone values differ");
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
        ZoHost::CZoSeededRandom random(m_rIn.ConsumeIntegral<uint32_t>());
        const uint32_t uBefore = io_rNode.uNumModes;
        const size_t uAllocs = m_Alloc.AllocCalls();
        io_rNode.DoModelTransforms(&random, RawFloat(m_rIn));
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

    FuzzedDataProvider& m_rIn;
    ZoHost::CZoCountingAllocator m_Alloc;
    CZoModalSynthParams* m_pNodes[MAX_NODES] = {};
    uint32_t m_uNodes = 0;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in_pData, size_t in_uSize)
{
    return RunInput<CZoParamsRun>(in_pData, in_uSize);
}
