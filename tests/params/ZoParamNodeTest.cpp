// The node's factory, its defaults and single values set through SetParam.
#include "ZoParamsTestSupport.h"

using namespace ZoParamsTest;

namespace
{
// Checks a node from its creation to single values set by ID: the factory, the defaults Init
// gives, and what SetParam accepts, limits or refuses. The SetParam tests mostly share one
// pattern: put a known value in the field, take a StateOf snapshot, make the call and check the
// field. They then put the known value back and compare the whole node with the snapshot, so a
// change to any other field shows. Levels go in as decibels and are stored as linear gains.
class ParamNodeTest : public CParamsTest
{
};

TEST_F(ParamNodeTest, FactoryFailureReturnsNullAndAllocatesNothingElse)
{
    // The first allocation is the node itself, so no object exists that would need a Free.
    m_Alloc.FailNth(1);
    EXPECT_EQ(CreateZoTambrelFXParams(&m_Alloc), nullptr);
    // The failed call counts as one; a second would mean a retry or a further block.
    EXPECT_EQ(m_Alloc.AllocCalls(), 1u);
    EXPECT_EQ(m_Alloc.FreeCalls(), 0u);
}

// Compares bits, so a default of -0 would fail where 0 is expected.
void ExpectDefaults(const CZoModalSynthParams& in_rNode)
{
    // Stored as a linear gain: 0 dB is 2^0 = 1.
    EXPECT_EQ(Bits(in_rNode.fDirectGain), Bits(1.0f));
    EXPECT_EQ(Bits(in_rNode.fOutputGain), Bits(1.0f));
    for (float fAmount : {in_rNode.fFreqStretch, in_rNode.fFreqRandom, in_rNode.fBWStretch,
                          in_rNode.fBWRandom, in_rNode.fMagRandom})
        EXPECT_EQ(Bits(fAmount), Bits(0.0f));
    EXPECT_EQ(Bits(in_rNode.fModePercent), Bits(100.0f));
    EXPECT_TRUE(in_rNode.bFreqTransform && in_rNode.bBWTransform && in_rNode.bMagTransform);
}

TEST_F(ParamNodeTest, InitWithoutBlockSetsDefaultsAndNoModel)
{
    // NewNode rather than Node, because Node already calls Init and would hide the state before
    // it.
    CZoModalSynthParams* pNode = NewNode(m_Alloc);
    ASSERT_NE(pNode, nullptr);
    EXPECT_EQ(m_Alloc.SizeOf(pNode), sizeof(CZoModalSynthParams));
    // The factory's allocator is not remembered; Init supplies the one for the model, and Term is
    // given the object's again.
    EXPECT_EQ(pNode->pAllocator, nullptr);
    EXPECT_EQ(pNode->pModes, nullptr);
    EXPECT_EQ(pNode->uNumModes, 0u);

    // The pointer is not read when the size is 0: garbage there changes nothing.
    const std::vector<uint8_t> Garbage(64, 0x7F);
    EXPECT_EQ(pNode->Init(&m_Alloc, Garbage.data(), 0), RESULT_SUCCESS);
    EXPECT_EQ(pNode->pAllocator, &m_Alloc);
    ExpectDefaults(*pNode);
    EXPECT_EQ(pNode->pModes, nullptr);
    EXPECT_EQ(pNode->uNumModes, 0u);
    // Still the factory's single allocation: Init without a block needs no memory.
    EXPECT_EQ(m_Alloc.AllocCalls(), 1u);
    // This node is not in m_Owned, so the test has to end it.
    EXPECT_EQ(pNode->Term(&m_Alloc), RESULT_SUCCESS);
}

// Init without a block resets every user value, also ones a block had set,
// and leaves the model as it is.
TEST_F(ParamNodeTest, InitWithoutBlockKeepsTheModelAndResetsUserValues)
{
    CZoModalSynthParams* pNode = Node();
    BlockValues Values;
    // Gives 3 to 10, none of them a default; the last goes to the percentage, whose default is
    // 100.
    for (size_t i = 0; i < 8; ++i)
        Values.aFloats[i] = 3.0f + float(i);
    Values.aSwitches[0] = Values.aSwitches[1] = Values.aSwitches[2] = 0;
    const std::vector<uint8_t> Block =
        BlockBytes(Values, -3.0f, {{100.0f, 1.0f, 2.0f}, {200.0f, 3.0f, 4.0f}});
    ASSERT_EQ(pNode->SetParamsBlock(Block.data(), static_cast<uint32_t>(Block.size())),
              RESULT_SUCCESS);
    // Taken after the load, so it holds the model that the second Init must leave alone.
    const NodeState Model = StateOf(*pNode);

    EXPECT_EQ(pNode->Init(&m_Alloc, nullptr, 0), RESULT_SUCCESS);
    ExpectDefaults(*pNode);
    // The same address, so the list was neither replaced nor copied.
    EXPECT_EQ(pNode->pModes, Model.pModes);
    EXPECT_EQ(pNode->uNumModes, 2u);
    EXPECT_EQ(StateOf(*pNode).ModeBits, Model.ModeBits);
    // The level belongs to the model, not to the user values, so it survives the reset.
    EXPECT_EQ(Bits(pNode->fModelLevel), Bits(-3.0f));
}

// One call of SetParam and the value it must leave. The member pointer lets one loop check fields
// of different IDs.
struct RangeCase
{
    ZoPluginParamID ID;
    float CZoModalSynthParams::*pField;
    float fInput;
    // The stored value, so for the two level IDs a gain and not decibels.
    float fExpected;
};

// Each ID changes its own field to exactly the expected bits and nothing else.
TEST_F(ParamNodeTest, SetParamLimitsEachValue)
{
    using P = CZoModalSynthParams;
    // Limits are -96.3 to 0 dB for the direct level, -24 to 24 dB for the output level, -800 to
    // 800 for the stretches, 0 to 800 or 0 to 96 for the depths, and 0 to 100 for the percentage.
    // NaN ends at the upper limit except for the direct level, where it ends at the lower one.
    // Comparisons with NaN are false, so turning a limit's comparison round can move that result
    // to the other end.
    const RangeCase aCases[] = {
        {MODALSYNTH_DIRECT_LEVEL_ID, &P::fDirectGain, 6.0f, 1.0f},
        {MODALSYNTH_DIRECT_LEVEL_ID, &P::fDirectGain, Inf(), 1.0f},
        {MODALSYNTH_DIRECT_LEVEL_ID, &P::fDirectGain, 0.0f, 1.0f},
        {MODALSYNTH_DIRECT_LEVEL_ID, &P::fDirectGain, -6.0f, Gain(-6.0f)},
        {MODALSYNTH_DIRECT_LEVEL_ID, &P::fDirectGain, -96.3f, Gain(-96.3f)},
        {MODALSYNTH_DIRECT_LEVEL_ID, &P::fDirectGain, -200.0f, Gain(-96.3f)},
        {MODALSYNTH_DIRECT_LEVEL_ID, &P::fDirectGain, -Inf(), Gain(-96.3f)},
        {MODALSYNTH_DIRECT_LEVEL_ID, &P::fDirectGain, NaN(), Gain(-96.3f)},
        {MODALSYNTH_FREQ_STRETCH_ID, &P::fFreqStretch, 1000.0f, 800.0f},
        {MODALSYNTH_FREQ_STRETCH_ID, &P::fFreqStretch, -1000.0f, -800.0f},
        {MODALSYNTH_FREQ_STRETCH_ID, &P::fFreqStretch, 123.25f, 123.25f},
        {MODALSYNTH_FREQ_STRETCH_ID, &P::fFreqStretch, -800.0f, -800.0f},
        {MODALSYNTH_FREQ_STRETCH_ID, &P::fFreqStretch, NaN(), 800.0f},
        {MODALSYNTH_FREQ_RANDOM_ID, &P::fFreqRandom, -5.0f, 0.0f},
        {MODALSYNTH_FREQ_RANDOM_ID, &P::fFreqRandom, -0.0f, 0.0f},
        {MODALSYNTH_FREQ_RANDOM_ID, &P::fFreqRandom, 900.0f, 800.0f},
        {MODALSYNTH_FREQ_RANDOM_ID, &P::fFreqRandom, 12.5f, 12.5f},
        {MODALSYNTH_FREQ_RANDOM_ID, &P::fFreqRandom, NaN(), 800.0f},
        {MODALSYNTH_BW_STRETCH_ID, &P::fBWStretch, 1000.0f, 800.0f},
        {MODALSYNTH_BW_STRETCH_ID, &P::fBWStretch, -Inf(), -800.0f},
        {MODALSYNTH_BW_STRETCH_ID, &P::fBWStretch, -33.5f, -33.5f},
        {MODALSYNTH_BW_STRETCH_ID, &P::fBWStretch, NaN(), 800.0f},
        {MODALSYNTH_BW_RANDOM_ID, &P::fBWRandom, -5.0f, 0.0f},
        {MODALSYNTH_BW_RANDOM_ID, &P::fBWRandom, 800.5f, 800.0f},
        {MODALSYNTH_BW_RANDOM_ID, &P::fBWRandom, NaN(), 800.0f},
        {MODALSYNTH_MAG_RANDOM_ID, &P::fMagRandom, 200.0f, 96.0f},
        {MODALSYNTH_MAG_RANDOM_ID, &P::fMagRandom, -1.0f, 0.0f},
        {MODALSYNTH_MAG_RANDOM_ID, &P::fMagRandom, 6.0f, 6.0f},
        {MODALSYNTH_MAG_RANDOM_ID, &P::fMagRandom, NaN(), 96.0f},
        {MODALSYNTH_MODE_PERCENT_ID, &P::fModePercent, 150.0f, 100.0f},
        {MODALSYNTH_MODE_PERCENT_ID, &P::fModePercent, -3.0f, 0.0f},
        {MODALSYNTH_MODE_PERCENT_ID, &P::fModePercent, 42.5f, 42.5f},
        {MODALSYNTH_MODE_PERCENT_ID, &P::fModePercent, NaN(), 100.0f},
        {MODALSYNTH_OUTPUT_LEVEL_ID, &P::fOutputGain, 30.0f, Gain(24.0f)},
        {MODALSYNTH_OUTPUT_LEVEL_ID, &P::fOutputGain, NaN(), Gain(24.0f)},
        {MODALSYNTH_OUTPUT_LEVEL_ID, &P::fOutputGain, -30.0f, Gain(-24.0f)},
        {MODALSYNTH_OUTPUT_LEVEL_ID, &P::fOutputGain, 6.0f, Gain(6.0f)},
        {MODALSYNTH_OUTPUT_LEVEL_ID, &P::fOutputGain, -24.0f, Gain(-24.0f)},
    };
    // A mode is loaded so that the snapshot also covers the list and the model level.
    CZoModalSynthParams* pNode = NodeWithModes(-6.0f, {{440.0f, 0.5f, 3.0f}});
    for (const RangeCase& rCase : aCases)
    {
        SCOPED_TRACE(testing::Message() << "ID " << rCase.ID << " value " << rCase.fInput);
        // A start value that no case produces, so a field left alone shows.
        pNode->*rCase.pField = 7.0f;
        const NodeState Before = StateOf(*pNode);
        ASSERT_EQ(pNode->SetParam(rCase.ID, &rCase.fInput, sizeof(float)), RESULT_SUCCESS);
        // Compared as bits because 0 and -0 are equal as floats: a frequency depth of -0 must be
        // stored as 0.
        EXPECT_EQ(Bits(pNode->*rCase.pField), Bits(rCase.fExpected));
        // Back to the snapshot's value, so the next line can compare all fields at once.
        pNode->*rCase.pField = 7.0f;
        EXPECT_EQ(StateOf(*pNode), Before);
    }
}

// The expected gains are the right magnitudes, not only the same formula.
TEST_F(ParamNodeTest, LevelLimitsGiveTheDocumentedGains)
{
    CZoModalSynthParams* pNode = Node();
    const float fLow = -200.0f;
    const float fHigh = 30.0f;
    ASSERT_EQ(pNode->SetParam(MODALSYNTH_DIRECT_LEVEL_ID, &fLow, 4), RESULT_SUCCESS);
    ASSERT_EQ(pNode->SetParam(MODALSYNTH_OUTPUT_LEVEL_ID, &fHigh, 4), RESULT_SUCCESS);
    // The input is limited to -96.3 dB: -96.3 * 0.1660964 is about -15.995, and 2 to that power
    // about 1.531e-5.
    EXPECT_NEAR(pNode->fDirectGain, 1.531e-5, 0.001e-5);
    // Limited to 24 dB: 24 * 0.1660964 is about 3.986, and 2 to that power about 15.85.
    EXPECT_NEAR(pNode->fOutputGain, 15.85, 0.01);
}

TEST_F(ParamNodeTest, SwitchesAreOnForAnyNonZeroNumber)
{
    using P = CZoModalSynthParams;
    const struct
    {
        ZoPluginParamID ID;
        bool P::*pField;
    } aSwitches[] = {{MODALSYNTH_FREQ_TRANSFORM_ID, &P::bFreqTransform},
                     {MODALSYNTH_BW_TRANSFORM_ID, &P::bBWTransform},
                     {MODALSYNTH_MAG_TRANSFORM_ID, &P::bMagTransform}};
    // 0.5 would be lost in a conversion to an integer, and 1e-40 is so small that it is subnormal,
    // yet both mean on. NaN means off, although NaN != 0 is true in C++, so a plain comparison
    // with 0 is not enough.
    const struct
    {
        float fValue;
        bool bOn;
    } aValues[] = {{0.5f, true},  {-1.0f, true},  {1e-40f, true}, {Inf(), true},
                   {0.0f, false}, {-0.0f, false}, {NaN(), false}};

    CZoModalSynthParams* pNode = Node();
    // Three switches, seven values and both start states make 42 calls. Starting from both states
    // matters: a call that did nothing would pass whenever the switch already had the expected
    // state.
    for (const auto& rSwitch : aSwitches)
        for (const auto& rValue : aValues)
            for (bool bStart : {false, true})
            {
                SCOPED_TRACE(testing::Message() << "ID " << rSwitch.ID << " value " << rValue.fValue
                                                << " from " << bStart);
                pNode->*rSwitch.pField = bStart;
                const NodeState Before = StateOf(*pNode);
                ASSERT_EQ(pNode->SetParam(rSwitch.ID, &rValue.fValue, 4), RESULT_SUCCESS);
                EXPECT_EQ(pNode->*rSwitch.pField, rValue.bOn);
                pNode->*rSwitch.pField = bStart;
                EXPECT_EQ(StateOf(*pNode), Before);
            }
}

TEST_F(ParamNodeTest, RefusedCallsChangeNothing)
{
    CZoModalSynthParams* pNode = NodeWithModes(-6.0f, {{440.0f, 0.5f, 3.0f}, {880.0f, 1.5f, 6.0f}});
    const float fValue = -12.0f;
    // A complete model of 18 bytes, so the null pointer is the one reason to refuse it below.
    const std::vector<uint8_t> Model = ModelBytes(0.0f, {{1.0f, 2.0f, 3.0f}});
    // Unknown IDs with a good value, null pointers with a good size, and sizes below the four
    // bytes of a float. A switch is read as a float too, so one byte is refused for it.
    const struct
    {
        ZoPluginParamID ID;
        const void* pValue;
        uint32_t uSize;
    } aCases[] = {
        {11, &fValue, 4},
        {-1, &fValue, 4},
        {0x7FFE, &fValue, 4},
        {-32768, &fValue, 4},
        {MODALSYNTH_DIRECT_LEVEL_ID, nullptr, 4},
        {MODALSYNTH_OUTPUT_LEVEL_ID, nullptr, 4},
        {11, nullptr, 4},
        {MODALSYNTH_MODEL_DATA_ID, nullptr, static_cast<uint32_t>(Model.size())},
        {MODALSYNTH_DIRECT_LEVEL_ID, &fValue, 0},
        {MODALSYNTH_FREQ_STRETCH_ID, &fValue, 3},
        {MODALSYNTH_FREQ_TRANSFORM_ID, &fValue, 1},
        {MODALSYNTH_OUTPUT_LEVEL_ID, &fValue, 2},
    };
    // One snapshot serves all cases, since none may change the node.
    const NodeState Before = StateOf(*pNode);
    const uint32_t uAllocCalls = m_Alloc.AllocCalls();
    for (const auto& rCase : aCases)
    {
        SCOPED_TRACE(testing::Message()
                     << "ID " << rCase.ID << " value " << rCase.pValue << " size " << rCase.uSize);
        EXPECT_EQ(pNode->SetParam(rCase.ID, rCase.pValue, rCase.uSize), RESULT_INVALID_PARAMETER);
        EXPECT_EQ(StateOf(*pNode), Before);
    }
    EXPECT_EQ(m_Alloc.AllocCalls(), uAllocCalls);
    // The node has a list, and a reload frees it before allocating. The null model must therefore
    // be refused before that step, or the old modes would be gone.
    EXPECT_EQ(m_Alloc.FreeCalls(), 0u);
}

// A value read from an odd address, with a size larger than needed: both fine.
TEST_F(ParamNodeTest, SingleValueAtOddAddressWithLargerSize)
{
    CZoModalSynthParams* pNode = Node();
    // Within the limits of -800 to 800 and exact in a float, so the same bits must come back.
    const float fValue = -250.5f;
    // Four bytes of value and three of padding, which the call with size 7 must ignore.
    std::vector<uint8_t> Bytes(7, 0);
    memcpy(Bytes.data(), &fValue, 4);
    const CZoExactBytes Copy(Bytes, 3);
    for (uint32_t uSize : {4u, 7u})
    {
        // Cleared each time, so the second size cannot pass on the value the first one left.
        pNode->fBWStretch = 0.0f;
        EXPECT_EQ(pNode->SetParam(MODALSYNTH_BW_STRETCH_ID, Copy.Data(), uSize), RESULT_SUCCESS);
        EXPECT_EQ(Bits(pNode->fBWStretch), Bits(-250.5f));
    }
}
} // namespace
