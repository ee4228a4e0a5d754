// The parameter block and model data: every field at its offset, values taken
// as they come, and data shorter than its layout refused without a change.
#include "ZoParamsTestSupport.h"

#include <ZoHost/ZoParamBlock.h>
#include <ZoHost/ZoUserValueTable.h>

using namespace ZoParamsTest;

namespace
{
class ParamBlockTest : public CParamsTest
{
};

// All nine numbers differ, so a swapped field or a mode in the wrong place shows.
const std::vector<Triple> THREE_MODES = {
    {110.0f, -1.5f, 2.25f}, {1234.5f, 7.0f, 30.0f}, {9000.0f, 0.125f, 400.0f}};

// Compares bits, so -0 and 0 count as different and a not-a-number can match. The offset is not in
// the data and must be 0 after a load. Not for empty lists, because pModes must not be null.
void ExpectModes(const CZoModalSynthParams& in_rNode, const std::vector<Triple>& in_Modes)
{
    ASSERT_EQ(in_rNode.uNumModes, in_Modes.size());
    ASSERT_NE(in_rNode.pModes, nullptr);
    for (size_t k = 0; k < in_Modes.size(); ++k)
    {
        SCOPED_TRACE(testing::Message() << "mode " << k);
        EXPECT_EQ(Bits(in_rNode.pModes[k].fFreq), Bits(in_Modes[k].fFreq));
        EXPECT_EQ(Bits(in_rNode.pModes[k].fValue2), Bits(in_Modes[k].fValue2));
        EXPECT_EQ(Bits(in_rNode.pModes[k].fBW), Bits(in_Modes[k].fBW));
        EXPECT_EQ(Bits(in_rNode.pModes[k].fMagOffset), Bits(0.0f));
    }
}

// Distinct values in every field, outside every SetParam range, so a field
// read from the wrong offset, or limited, shows.
BlockValues WildValues()
{
    BlockValues Values;
    const float aFloats[8] = {6.0f,  -120.0f, 5000.0f, FromBits(0x7FC01234u),
                              -0.0f, -7.75f,  200.0f,  250.0f};
    // The floats go in by position: direct gain, output gain, frequency stretch and random,
    // bandwidth stretch and random, magnitude random, mode percent. ExpectWildValues checks them
    // in the same order.
    memcpy(Values.aFloats, aFloats, sizeof(aFloats));
    Values.aSwitches[0] = 2;
    Values.aSwitches[1] = 0;
    Values.aSwitches[2] = 255;
    return Values;
}

void ExpectWildValues(const CZoModalSynthParams& in_rNode)
{
    // The two gains are the only floats converted on the way in, from decibels to a factor. The
    // bit check uses the test's own Gain; the check below ties it to a known number, 10^(6/20) =
    // 1.995. Likewise -120 dB gives 10^-6.
    EXPECT_EQ(Bits(in_rNode.fDirectGain), Bits(Gain(6.0f)));
    EXPECT_NEAR(in_rNode.fDirectGain, 1.995, 0.001);
    EXPECT_EQ(Bits(in_rNode.fOutputGain), Bits(Gain(-120.0f)));
    EXPECT_NEAR(in_rNode.fOutputGain, 1.0e-6, 0.001e-6);
    EXPECT_EQ(Bits(in_rNode.fFreqStretch), Bits(5000.0f));
    // A not-a-number never equals itself, so its bit pattern is compared, payload included.
    EXPECT_EQ(Bits(in_rNode.fFreqRandom), 0x7FC01234u);
    EXPECT_EQ(Bits(in_rNode.fBWStretch), Bits(-0.0f));
    EXPECT_EQ(Bits(in_rNode.fBWRandom), Bits(-7.75f));
    EXPECT_EQ(Bits(in_rNode.fMagRandom), Bits(200.0f));
    EXPECT_EQ(Bits(in_rNode.fModePercent), Bits(250.0f));
    EXPECT_TRUE(in_rNode.bFreqTransform);
    EXPECT_FALSE(in_rNode.bBWTransform);
    EXPECT_TRUE(in_rNode.bMagTransform);
}

TEST_F(ParamBlockTest, BlockFieldsAtOddAddressesTakenAsTheyCome)
{
    const std::vector<uint8_t> Block = BlockBytes(WildValues(), -18.5f, THREE_MODES);
    // 8 floats and 3 switch bytes make 35, the level 4 and the mode count 2, so 41 bytes come
    // before the modes. Three modes of 12 bytes bring it to 77.
    ASSERT_EQ(Block.size(), 77u);
    for (size_t uOffset : {1u, 3u, 7u})
    {
        SCOPED_TRACE(testing::Message() << "offset " << uOffset);
        const CZoExactBytes Copy(Block, uOffset);
        // Through Init and through SetParamsBlock on a node that had another model.
        CZoModalSynthParams* pInit = NewNode(m_Alloc);
        ASSERT_EQ(pInit->Init(&m_Alloc, Copy.Data(), 77), RESULT_SUCCESS);
        CZoModalSynthParams* pSet = NodeWithModes(3.0f, {{1.0f, 2.0f, 3.0f}});
        // A non-zero offset in the old list, so that one carried over to the new modes would show.
        pSet->pModes[0].fMagOffset = 5.0f;
        ASSERT_EQ(pSet->SetParamsBlock(Copy.Data(), 77), RESULT_SUCCESS);
        for (const CZoModalSynthParams* pNode : {pInit, pSet})
        {
            ExpectWildValues(*pNode);
            EXPECT_EQ(Bits(pNode->fModelLevel), Bits(-18.5f));
            ExpectModes(*pNode, THREE_MODES);
        }
        pInit->Term(&m_Alloc);
    }
}

TEST_F(ParamBlockTest, OnlyASwitchByteOfZeroSwitchesOff)
{
    CZoModalSynthParams* pNode = Node();
    for (size_t uSwitch = 0; uSwitch < 3; ++uSwitch)
        for (uint8_t uByte : {0, 1, 2, 0x80, 255})
        {
            SCOPED_TRACE(testing::Message() << "switch " << uSwitch << " byte " << int(uByte));
            BlockValues Values;
            Values.aSwitches[uSwitch] = uByte;
            const std::vector<uint8_t> Block = BlockBytes(Values, 0.0f, {});
            ASSERT_EQ(pNode->SetParamsBlock(Block.data(), 41), RESULT_SUCCESS);
            const bool aOn[3] = {pNode->bFreqTransform, pNode->bBWTransform, pNode->bMagTransform};
            for (size_t i = 0; i < 3; ++i)
                EXPECT_EQ(aOn[i], i != uSwitch || uByte != 0) << "switch " << i;
        }
}

TEST_F(ParamBlockTest, EmptyModelFreesTheOldListAndSetsTheLevel)
{
    CZoModalSynthParams* pNode = NodeWithModes(-6.0f, THREE_MODES);
    const std::vector<uint8_t> Block = BlockBytes(BlockValues(), -9.25f, {});
    ASSERT_EQ(Block.size(), 41u);
    const CZoExactBytes Copy(Block);
    EXPECT_EQ(pNode->SetParamsBlock(Copy.Data(), 41), RESULT_SUCCESS);
    EXPECT_EQ(pNode->pModes, nullptr);
    EXPECT_EQ(pNode->uNumModes, 0u);
    EXPECT_EQ(Bits(pNode->fModelLevel), Bits(-9.25f));
    // The old list is given back to the allocator, not just dropped: a leaked one would be a
    // second outstanding block.
    EXPECT_EQ(m_Alloc.Outstanding(), 1u);

    // The same through model data, which is the block's tail alone: level and count, 6 bytes with
    // no modes.
    const std::vector<uint8_t> Model = ModelBytes(4.5f, {});
    pNode = NodeWithModes(-6.0f, THREE_MODES);
    EXPECT_EQ(pNode->SetParam(MODALSYNTH_MODEL_DATA_ID, Model.data(), 6), RESULT_SUCCESS);
    EXPECT_EQ(pNode->pModes, nullptr);
    EXPECT_EQ(pNode->uNumModes, 0u);
    EXPECT_EQ(Bits(pNode->fModelLevel), Bits(4.5f));
}

TEST_F(ParamBlockTest, ModelDataReplacesTheModelAndClearsOffsets)
{
    CZoModalSynthParams* pNode = NodeWithModes(-6.0f, THREE_MODES);
    // Offsets of 3, 4 and 5, so that the zeros ExpectModes asks for can only come from the load.
    for (uint32_t i = 0; i < 3; ++i)
        pNode->pModes[i].fMagOffset = 3.0f + float(i);
    const NodeState UserBefore = StateOf(*pNode);

    // Level and triples unconverted and unlimited, read at an odd address.
    const std::vector<Triple> Two = {{-5.0f, 1e30f, 0.0f}, {96000.0f, -0.0f, 1e-3f}};
    const std::vector<uint8_t> Model = ModelBytes(-300.0f, Two);
    ASSERT_EQ(Model.size(), 30u);
    const CZoExactBytes Copy(Model, 5);
    EXPECT_EQ(pNode->SetParam(MODALSYNTH_MODEL_DATA_ID, Copy.Data(), 30), RESULT_SUCCESS);
    ExpectModes(*pNode, Two);
    EXPECT_EQ(Bits(pNode->fModelLevel), Bits(-300.0f));
    // The user values are not part of model data.
    const NodeState After = StateOf(*pNode);
    // The last entry is left out on both sides; the others must be the same bit for bit.
    EXPECT_EQ(std::vector<uint32_t>(After.UserBits.begin(), After.UserBits.end() - 1),
              std::vector<uint32_t>(UserBefore.UserBits.begin(), UserBefore.UserBits.end() - 1));
}

// The caller's pointer itself is moved, so it shows how far the read got. Level and count take 6
// bytes and each mode 12, so two modes end at 30. When the list cannot be allocated the cursor
// stays at 6, behind the count and before the first mode.
TEST_F(ParamBlockTest, ReadModesMovesTheCursorPastWhatItRead)
{
    CZoModalSynthParams* pNode = Node();
    const struct
    {
        std::vector<Triple> Modes;
        bool bFail;
        ZORESULT eResult;
        size_t uAdvance;
    } aCases[] = {
        {{{100.0f, 1.0f, 2.0f}, {200.0f, 3.0f, 4.0f}}, false, RESULT_SUCCESS, 30},
        {{}, false, RESULT_SUCCESS, 6},
        {{{100.0f, 1.0f, 2.0f}, {200.0f, 3.0f, 4.0f}}, true, RESULT_INSUFFICIENT_MEMORY, 6},
    };
    for (const auto& rCase : aCases)
    {
        SCOPED_TRACE(testing::Message() << rCase.Modes.size() << " modes, fail " << rCase.bFail);
        const std::vector<uint8_t> Model = ModelBytes(-1.0f, rCase.Modes);
        const uint8_t* pCursor = Model.data();
        uint32_t uSize = static_cast<uint32_t>(Model.size());
        if (rCase.bFail)
            m_Alloc.FailNth(1);
        EXPECT_EQ(pNode->ReadModes(pCursor, uSize), rCase.eResult);
        m_Alloc.FailNone();
        EXPECT_EQ(size_t(pCursor - Model.data()), rCase.uAdvance);
        EXPECT_EQ(Bits(pNode->fModelLevel), Bits(-1.0f));
    }
}

// Data shorter than its layout, or missing, is refused before anything
// changes. Each truncated copy ends where its heap block ends, so a read past
// the given size is also caught under the address sanitizer.
TEST_F(ParamBlockTest, TruncatedBlockIsRefusedAtEveryLength)
{
    const std::vector<uint8_t> Block = BlockBytes(WildValues(), -18.5f, THREE_MODES);
    CZoModalSynthParams* pNode = NodeWithModes(-6.0f, {{440.0f, 0.5f, 3.0f}});
    const NodeState Before = StateOf(*pNode);
    const uint32_t uAllocCalls = m_Alloc.AllocCalls();
    // Lengths below 41 cut the fixed part. From 41 to 76 the count can be read and says three
    // modes, but not all of them are there, so the size has to be checked again once the count is
    // known.
    for (uint32_t uLength = 0; uLength < Block.size(); ++uLength)
    {
        SCOPED_TRACE(testing::Message() << "length " << uLength);
        const CZoExactBytes Copy(Block.data(), uLength);
        EXPECT_EQ(pNode->SetParamsBlock(Copy.Data(), uLength), RESULT_INVALID_PARAMETER);
        EXPECT_EQ(StateOf(*pNode), Before);
        if (uLength == 0)
            continue; // Init with size 0 loads the defaults instead.
        EXPECT_EQ(pNode->Init(&m_Alloc, Copy.Data(), uLength), RESULT_INVALID_PARAMETER);
        EXPECT_EQ(StateOf(*pNode), Before);
    }
    // Unchanged counters show that no list was allocated and then dropped, or freed and rebuilt,
    // on the way to a refusal. Comparing the state alone would not tell.
    EXPECT_EQ(m_Alloc.AllocCalls(), uAllocCalls);
    EXPECT_EQ(m_Alloc.FreeCalls(), 0u);

    // Missing data with a size, and a count far beyond the data.
    EXPECT_EQ(pNode->SetParamsBlock(nullptr, 77), RESULT_INVALID_PARAMETER);
    EXPECT_EQ(pNode->Init(&m_Alloc, nullptr, 77), RESULT_INVALID_PARAMETER);
    std::vector<uint8_t> Huge = Block;
    // The count lies behind 35 bytes of values and 4 of level, at 39 = 0x27. Set to 65535, it asks
    // for 41 + 65535 * 12 = 786461 bytes where 77 are given.
    Huge[0x27] = 0xFF;
    Huge[0x28] = 0xFF;
    const CZoExactBytes HugeCopy(Huge);
    EXPECT_EQ(pNode->SetParamsBlock(HugeCopy.Data(), 77), RESULT_INVALID_PARAMETER);
    EXPECT_EQ(StateOf(*pNode), Before);
    EXPECT_EQ(m_Alloc.AllocCalls(), uAllocCalls);

    // A fresh node whose Init refused its block keeps the allocator and the
    // defaults, so it can still take model data.
    CZoModalSynthParams* pFresh = NewNode(m_Alloc);
    m_Owned.push_back(pFresh);
    // One byte short of the fixed part.
    const CZoExactBytes Short(Block.data(), 40);
    EXPECT_EQ(pFresh->Init(&m_Alloc, Short.Data(), 40), RESULT_INVALID_PARAMETER);
    EXPECT_EQ(pFresh->pAllocator, &m_Alloc);
    EXPECT_EQ(pFresh->pModes, nullptr);
    EXPECT_EQ(Bits(pFresh->fModePercent), Bits(100.0f));
    const std::vector<uint8_t> Model = ModelBytes(0.0f, THREE_MODES);
    // Works only if the refused Init stored the allocator, as the mode list is allocated from it.
    // 42 bytes are 6 for level and count and 36 for three modes.
    EXPECT_EQ(pFresh->SetParam(MODALSYNTH_MODEL_DATA_ID, Model.data(), 42), RESULT_SUCCESS);
    ExpectModes(*pFresh, THREE_MODES);

    // A longer size is fine; the rest is ignored.
    std::vector<uint8_t> Longer = Block;
    Longer.insert(Longer.end(), 9, 0xEE);
    const CZoExactBytes LongerCopy(Longer);
    EXPECT_EQ(pNode->SetParamsBlock(LongerCopy.Data(), 86), RESULT_SUCCESS);
    ExpectWildValues(*pNode);
    ExpectModes(*pNode, THREE_MODES);
}

// The same rule for model data alone: below 6 bytes the level or the count is cut, from 6 to 29
// one of the two modes is. A refusal leaves the node's old three modes in place.
TEST_F(ParamBlockTest, TruncatedModelDataIsRefusedAtEveryLength)
{
    const std::vector<uint8_t> Model =
        ModelBytes(-2.0f, {{300.0f, 1.0f, 9.0f}, {600.0f, 2.0f, 8.0f}});
    CZoModalSynthParams* pNode = NodeWithModes(-6.0f, THREE_MODES);
    const NodeState Before = StateOf(*pNode);
    const uint32_t uAllocCalls = m_Alloc.AllocCalls();
    for (uint32_t uLength = 0; uLength < Model.size(); ++uLength)
    {
        SCOPED_TRACE(testing::Message() << "length " << uLength);
        const CZoExactBytes Copy(Model.data(), uLength);
        EXPECT_EQ(pNode->SetParam(MODALSYNTH_MODEL_DATA_ID, Copy.Data(), uLength),
                  RESULT_INVALID_PARAMETER);
        EXPECT_EQ(StateOf(*pNode), Before);
    }
    EXPECT_EQ(m_Alloc.AllocCalls(), uAllocCalls);
    EXPECT_EQ(m_Alloc.FreeCalls(), 0u);

    std::vector<uint8_t> Longer = Model;
    Longer.push_back(0xEE);
    // One byte more than the 30 that the layout needs: it is accepted, and the extra byte is not
    // read as part of a mode.
    EXPECT_EQ(pNode->SetParam(MODALSYNTH_MODEL_DATA_ID, Longer.data(), 31), RESULT_SUCCESS);
    ExpectModes(*pNode, {{300.0f, 1.0f, 9.0f}, {600.0f, 2.0f, 8.0f}});
}

// The host library's builders write the same bytes as the layout above, and
// its parser reads them back; other suites build their blocks with them.
TEST(ParamBlockBuilders, MatchTheLayout)
{
    // Distinct floats in block order; a switch byte other than 0 and 1 goes
    // through as it is.
    BlockValues Hand;
    const float aFloats[8] = {-3.0f, 1.5f, 10.0f, 20.0f, -30.0f, 40.0f, 5.0f, 60.0f};
    memcpy(Hand.aFloats, aFloats, sizeof(aFloats));
    Hand.aSwitches[0] = 0;
    Hand.aSwitches[1] = 7;
    Hand.aSwitches[2] = 1;
    ZoHost::ZoUserValues Values;
    for (size_t i = 0; i < 8; ++i)
        ZoHost::SetUserValue(Values, i, aFloats[i]);
    Values.uFreqTransform = Hand.aSwitches[0];
    Values.uBWTransform = Hand.aSwitches[1];
    Values.uMagTransform = Hand.aSwitches[2];
    ZoHost::ZoModel Model;
    Model.fLevel = -12.0f;
    Model.Modes = {{100.0f, 1.0f, 2.0f}, {200.0f, 3.0f, 4.0f}};
    const std::vector<Triple> Modes = {{100.0f, 1.0f, 2.0f}, {200.0f, 3.0f, 4.0f}};
    const std::vector<uint8_t> Block = BlockBytes(Hand, -12.0f, Modes);
    EXPECT_EQ(ZoHost::BuildParamsBlock(Values, Model), Block);
    EXPECT_EQ(ZoHost::BuildModelData(Model), ModelBytes(-12.0f, Modes));

    ZoHost::ZoUserValues Parsed;
    ZoHost::ZoModel ParsedModel;
    std::string Error;
    ASSERT_TRUE(ZoHost::ParseParamsBlock(Block.data(), Block.size(), Parsed, ParsedModel, Error))
        << Error;
    // Building again from what was parsed must give the same bytes, which also shows that the
    // parser keeps the switch byte 7 and does not turn it into 1.
    EXPECT_EQ(ZoHost::BuildParamsBlock(Parsed, ParsedModel), Block);
    // The parser wants exactly the layout's length.
    for (size_t uSize : {size_t(0), size_t(40), size_t(46), Block.size() - 1})
    {
        const CZoExactBytes Copy(Block.data(), uSize);
        EXPECT_FALSE(ZoHost::ParseParamsBlock(Copy.Data(), uSize, Parsed, ParsedModel, Error))
            << uSize;
    }
    // Unlike SetParamsBlock, which ignores bytes after the last mode, the parser refuses even one.
    std::vector<uint8_t> Longer = Block;
    Longer.push_back(0);
    EXPECT_FALSE(
        ZoHost::ParseParamsBlock(Longer.data(), Longer.size(), Parsed, ParsedModel, Error));
}
} // namespace
