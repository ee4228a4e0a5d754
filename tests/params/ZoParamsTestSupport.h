// Helpers of the parameter-node tests: the level-to-gain rule computed at run
// time, a snapshot of every field of a node, byte layouts written by hand at
// fixed offsets, and a fixture whose counting allocator must balance when the
// test ends.
#pragma once

#include <ZoTestBits.h>
#include <ZoTestBytes.h>

#include <ZoHost/ZoHostAllocators.h>
#include <ZoHost/ZoHostContexts.h>
#include <ZoModalSynthParams.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace ZoParamsTest
{
using ZoTest::Bits;
using ZoTest::CZoExactBytes;
using ZoTest::FromBits;

inline float NaN() { return std::numeric_limits<float>::quiet_NaN(); }
inline float Inf() { return std::numeric_limits<float>::infinity(); }

// 2^(dB * 0.1660964) in single precision. The argument goes through a
// volatile so that the compiler cannot fold exp2f with its own (correctly
// rounded) arithmetic, which may differ from the C library's.
inline float Gain(float in_fLevelDB)
{
    volatile float fExponent = in_fLevelDB * 0.1660964f;
    return exp2f(fExponent);
}

// Every field of a node, floats as bits, plus the valid mode records.
struct NodeState
{
    const void* pAllocator;
    std::vector<uint32_t> UserBits; // eleven user values and the model level
    const void* pModes;
    uint32_t uNumModes;
    std::vector<uint32_t> ModeBits; // records 0 .. uNumModes-1, four fields each

    bool operator==(const NodeState& in_rOther) const
    {
        return pAllocator == in_rOther.pAllocator && UserBits == in_rOther.UserBits &&
               pModes == in_rOther.pModes && uNumModes == in_rOther.uNumModes &&
               ModeBits == in_rOther.ModeBits;
    }
};

inline NodeState StateOf(const CZoModalSynthParams& in_rNode)
{
    NodeState State;
    State.pAllocator = in_rNode.pAllocator;
    State.UserBits = {
        Bits(in_rNode.fDirectGain), Bits(in_rNode.fOutputGain),  Bits(in_rNode.fFreqStretch),
        Bits(in_rNode.fFreqRandom), Bits(in_rNode.fBWStretch),   Bits(in_rNode.fBWRandom),
        Bits(in_rNode.fMagRandom),  Bits(in_rNode.fModePercent), in_rNode.bFreqTransform,
        in_rNode.bBWTransform,      in_rNode.bMagTransform,      Bits(in_rNode.fModelLevel)};
    State.pModes = in_rNode.pModes;
    State.uNumModes = in_rNode.uNumModes;
    for (uint32_t i = 0; in_rNode.pModes && i < in_rNode.uNumModes; ++i)
    {
        const ModalSynthMode& rMode = in_rNode.pModes[i];
        State.ModeBits.insert(State.ModeBits.end(), {Bits(rMode.fFreq), Bits(rMode.fValue2),
                                                     Bits(rMode.fBW), Bits(rMode.fMagOffset)});
    }
    return State;
}

inline void PrintTo(const NodeState& in_rState, std::ostream* out_pStream)
{
    *out_pStream << "{alloc " << in_rState.pAllocator << ", modes " << in_rState.pModes << " x "
                 << in_rState.uNumModes << ", user bits";
    for (uint32_t u : in_rState.UserBits)
        *out_pStream << ' ' << std::hex << u << std::dec;
    *out_pStream << ", " << in_rState.ModeBits.size() << " mode words}";
}

struct Triple
{
    float fFreq;
    float fValue2;
    float fBW;
};

// Byte layouts written value by value at their offsets, independent of the
// host library's builder.
inline void PutFloat(std::vector<uint8_t>& io_Bytes, size_t in_uOffset, float in_f)
{
    memcpy(io_Bytes.data() + in_uOffset, &in_f, sizeof(in_f));
}

inline std::vector<uint8_t> ModelBytes(float in_fLevel, const std::vector<Triple>& in_Modes)
{
    std::vector<uint8_t> Bytes(6 + 12 * in_Modes.size());
    PutFloat(Bytes, 0, in_fLevel);
    const uint16_t uCount = static_cast<uint16_t>(in_Modes.size());
    Bytes[4] = static_cast<uint8_t>(uCount & 0xFF);
    Bytes[5] = static_cast<uint8_t>(uCount >> 8);
    for (size_t k = 0; k < in_Modes.size(); ++k)
    {
        PutFloat(Bytes, 6 + 12 * k, in_Modes[k].fFreq);
        PutFloat(Bytes, 10 + 12 * k, in_Modes[k].fValue2);
        PutFloat(Bytes, 14 + 12 * k, in_Modes[k].fBW);
    }
    return Bytes;
}

// User values in block order: direct level, output level, frequency stretch,
// frequency depth, bandwidth stretch, bandwidth depth, magnitude depth,
// percentage; then the three switch bytes.
struct BlockValues
{
    float aFloats[8] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 100.0f};
    uint8_t aSwitches[3] = {1, 1, 1};
};

inline std::vector<uint8_t> BlockBytes(const BlockValues& in_Values, float in_fLevel,
                                       const std::vector<Triple>& in_Modes)
{
    std::vector<uint8_t> Bytes(0x23);
    for (size_t i = 0; i < 8; ++i)
        PutFloat(Bytes, 4 * i, in_Values.aFloats[i]);
    for (size_t i = 0; i < 3; ++i)
        Bytes[0x20 + i] = in_Values.aSwitches[i];
    const std::vector<uint8_t> Model = ModelBytes(in_fLevel, in_Modes);
    Bytes.insert(Bytes.end(), Model.begin(), Model.end());
    return Bytes;
}

// Nodes made in a test are ended by it or, at the latest, by TearDown; the
// allocator must then hold nothing and have seen no stray Free.
class CParamsTest : public testing::Test
{
protected:
    CZoModalSynthParams* NewNode(ZoHost::CZoCountingAllocator& io_rAlloc)
    {
        ZO::IZoPluginParam* pParam = CreateZoTambrelFXParams(&io_rAlloc);
        return static_cast<CZoModalSynthParams*>(pParam);
    }

    // A node from the factory, initialised with the defaults, that TearDown ends.
    CZoModalSynthParams* Node()
    {
        CZoModalSynthParams* pNode = NewNode(m_Alloc);
        EXPECT_NE(pNode, nullptr);
        EXPECT_EQ(pNode->Init(&m_Alloc, nullptr, 0), RESULT_SUCCESS);
        m_Owned.push_back(pNode);
        return pNode;
    }

    // The same, with model data loaded.
    CZoModalSynthParams* NodeWithModes(float in_fLevel, const std::vector<Triple>& in_Modes)
    {
        CZoModalSynthParams* pNode = Node();
        const std::vector<uint8_t> Model = ModelBytes(in_fLevel, in_Modes);
        EXPECT_EQ(pNode->SetParam(MODALSYNTH_MODEL_DATA_ID, Model.data(),
                                  static_cast<uint32_t>(Model.size())),
                  RESULT_SUCCESS);
        return pNode;
    }

    void TearDown() override
    {
        for (CZoModalSynthParams* pNode : m_Owned)
            pNode->Term(&m_Alloc);
        EXPECT_EQ(m_Alloc.Outstanding(), 0u);
        EXPECT_EQ(m_Alloc.BadFrees(), 0u);
    }

    ZoHost::CZoCountingAllocator m_Alloc;
    std::vector<CZoModalSynthParams*> m_Owned;
};
} // namespace ZoParamsTest
