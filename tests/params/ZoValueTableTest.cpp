// The table of the eleven values ties three orders together: the host's
// fields in a block, the node field a row names, and the ID SetParam takes.
// A value set on the host's side must land in its own node field by either
// road, and the host's defaults must be the node's.
#include "ZoParamsTestSupport.h"

#include <ZoHost/ZoParamBlock.h>
#include <ZoHost/ZoUserValueTable.h>
#include <ZoModalSynthValues.h>

using namespace ZoParamsTest;

namespace
{
class ValueTableTest : public CParamsTest
{
protected:
    // A node that took in_Values through a parameter block.
    CZoModalSynthParams* NodeFromBlock(const ZoHost::ZoUserValues& in_Values)
    {
        CZoModalSynthParams* pNode = Node();
        const std::vector<uint8_t> Block = ZoHost::BuildParamsBlock(in_Values, ZoHost::ZoModel());
        EXPECT_EQ(pNode->SetParamsBlock(Block.data(), static_cast<uint32_t>(Block.size())),
                  RESULT_SUCCESS);
        return pNode;
    }
};

uint32_t FieldBits(const CZoModalSynthParams& in_rNode, const ModalSynthValue& in_rRow)
{
    return in_rRow.pbField ? uint32_t(in_rNode.*in_rRow.pbField) : Bits(in_rNode.*in_rRow.pfField);
}

// In range and unlike every default, so a value that lands elsewhere shows.
float Probe(const ModalSynthValue& in_rRow)
{
    return in_rRow.eKind == ModalSynthValueKind::SWITCH ? 0.0f : in_rRow.fMin * 0.25f + 12.5f;
}

TEST_F(ValueTableTest, HostDefaultsAreTheNodeDefaults)
{
    const CZoModalSynthParams* pDefault = Node();
    const CZoModalSynthParams* pFromHost = NodeFromBlock(ZoHost::ZoUserValues());
    EXPECT_EQ(StateOf(*pFromHost).UserBits, StateOf(*pDefault).UserBits);
    for (size_t i = 0; i < ZoHost::USER_VALUE_COUNT; ++i)
        EXPECT_EQ(ZoHost::GetUserValue(ZoHost::ZoUserValues(), i), MODALSYNTH_VALUES[i].fDefault)
            << MODALSYNTH_VALUES[i].pName;
}

TEST_F(ValueTableTest, EachValueLandsInItsOwnFieldThroughBlockAndSetParam)
{
    for (size_t i = 0; i < MODALSYNTH_VALUE_COUNT; ++i)
    {
        const ModalSynthValue& rRow = MODALSYNTH_VALUES[i];
        SCOPED_TRACE(rRow.pName);
        const float fProbe = Probe(rRow);
        ZoHost::ZoUserValues Values;
        ZoHost::SetUserValue(Values, i, fProbe);
        const CZoModalSynthParams* pFromBlock = NodeFromBlock(Values);

        CZoModalSynthParams* pFromSetParam = Node();
        ASSERT_EQ(pFromSetParam->SetParam(rRow.iParamID, &fProbe, sizeof(fProbe)), RESULT_SUCCESS);

        const CZoModalSynthParams* pDefault = Node();
        const float fExpected = rRow.eKind == ModalSynthValueKind::LEVEL ? Gain(fProbe) : fProbe;
        for (const ModalSynthValue& rOther : MODALSYNTH_VALUES)
        {
            SCOPED_TRACE(rOther.pName);
            const uint32_t uExpected = &rOther != &rRow ? FieldBits(*pDefault, rOther)
                                       : rRow.pbField   ? 0u
                                                        : Bits(fExpected);
            EXPECT_EQ(FieldBits(*pFromBlock, rOther), uExpected);
            EXPECT_EQ(FieldBits(*pFromSetParam, rOther), uExpected);
        }
    }
}
} // namespace
