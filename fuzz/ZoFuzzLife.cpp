// Fuzzes a whole life as a host may legally run it: a node set up by values
// or by a block, a clone of it for one instance, the instance's Init with
// any format, Reset, then buffers of any shape and state with gains and
// other values changed between them, TimeSkip and Reset, and Term of all.
// Allocations fail on request.
//
// Invariants: no sanitizer report; the allocator is balanced at the end and
// after every Execute; a buffer that is not processed comes back untouched;
// a processed one has every frame valid and a legal state. In the bounded
// regime (values only through SetParam, model level within -96.3 .. 96 dB,
// plausible frequencies and bandwidths, sample rates 8000 .. 384000 Hz,
// input samples in [-1, 1]) every output sample is finite.
#include "ZoFuzzCommon.h"

#include <ZoHost/ZoHostAllocators.h>
#include <ZoHost/ZoHostContexts.h>
#include <ZoHost/ZoParamBlock.h>
#include <ZoModalSynth.h>
#include <ZoModalSynthParams.h>
#include <ZoModalSynthValues.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

using namespace ZoFuzz;

namespace
{
// Bounds the time one input can take; RunOps stops here even if bytes are left over.
const uint32_t MAX_OPS = 96;
// Shared by all the buffers of a run: a stereo instance gets 32768 / 2 = 16384 frames per channel
// in total, however they are split into calls.
const uint32_t FRAME_BUDGET = 1u << 15; // frames times channels per input
const uint32_t MAX_MODES = 48;

// The order matters: FillBuffer draws from the first three alone, NaN and the infinities, for
// frames past the valid ones. The last two lie within [-1, 1] and so keep an input in range.
const float SPECIALS[] = {NAN, INFINITY, -INFINITY, FLT_MAX, -FLT_MAX, 1e-40f, -0.0f};

// One run over one input. Run builds a node and its clone, RunInstance ties an effect to the
// clone, and RunOps drives it until the bytes or the operations run out. One allocator serves all
// three objects, so a single balance check at the end covers them.
class CZoLifeRun
{
public:
    explicit CZoLifeRun(FuzzedDataProvider& io_rInput)
        : m_rIn(io_rInput), m_Random(io_rInput.ConsumeIntegral<uint64_t>())
    {
    }

    // Objects end in the reverse order of their making: RunInstance ends the effect before it
    // returns, then the clone goes, then the node. The effect was given the clone at Init, so the
    // clone must outlive it.
    void Run()
    {
        // Bit 0 clear means the bounded regime, which is also what an empty input gives, since the
        // provider then returns zero. Bit 1 matters only to SetUpNode, and only when unbounded.
        const uint8_t uFlags = m_rIn.ConsumeIntegral<uint8_t>();
        m_bBounded = (uFlags & 1) == 0;
        // Set before anything is created, so that the creation calls below are under the plan too
        // and may return null.
        SetFailPlan(m_rIn.ConsumeIntegral<uint8_t>());

        ZO::IZoPluginParam* pSource = CreateZoTambrelFXParams(&m_Alloc);
        if (pSource)
        {
            SetUpNode(*static_cast<CZoModalSynthParams*>(pSource), uFlags);
            ZO::IZoPluginParam* pOwn = pSource->Clone(&m_Alloc);
            if (pOwn)
            {
                RunInstance(static_cast<CZoModalSynthParams*>(pOwn));
                ZO_FUZZ_CHECK(pOwn->Term(&m_Alloc) == RESULT_SUCCESS, "clone Term");
            }
            ZO_FUZZ_CHECK(pSource->Term(&m_Alloc) == RESULT_SUCCESS, "node Term");
        }
        // Stands outside both null checks, so a creation or clone that failed halfway must also
        // have given back what it took.
        ZO_FUZZ_CHECK(m_Alloc.Outstanding() == 0, "allocator not balanced at the end");
        ZO_FUZZ_CHECK(m_Alloc.BadFrees() == 0, "freed a block the allocator never gave");
    }

private:
    // Mostly no failure; allocations are counted in twelves here, an
    // instance's life having more of them than a node's.
    void SetFailPlan(uint8_t in_uPlan) { ApplyFailPlan(m_Alloc, in_uPlan, 192, 240, 12); }

    // The ID of the k-th value (counted around) that is not a level.
    static ZoPluginParamID OtherValueID(uint32_t in_uPick)
    {
        // Sized for the whole table because the number of levels is not known here. The pick wraps
        // around the rows kept: with seven of them, a pick of 9 gives index 2. At least one row
        // must not be a level, or the modulus divides by zero.
        ZoPluginParamID aIDs[MODALSYNTH_VALUE_COUNT];
        uint32_t uCount = 0;
        for (const ModalSynthValue& rRow : MODALSYNTH_VALUES)
            if (rRow.eKind != ModalSynthValueKind::LEVEL)
                aIDs[uCount++] = rRow.iParamID;
        return aIDs[in_uPick % uCount];
    }

    void SetValue(CZoModalSynthParams& io_rNode, ZoPluginParamID in_ID, float in_fValue)
    {
        // Any float has to be accepted, NaN and infinities included: the node limits a value
        // instead of refusing it.
        const ZORESULT eResult = io_rNode.SetParam(in_ID, &in_fValue, sizeof(float));
        ZO_FUZZ_CHECK(eResult == RESULT_SUCCESS, "SetParam of a value");
    }

    // A model of up to MAX_MODES modes: plausible values in the bounded
    // regime, any floats otherwise.
    ZoHost::ZoModel ReadModel()
    {
        ZoHost::ZoModel model;
        // Gives 0 to 48 modes: a byte of 48 gives 48, a byte of 49 wraps to none. An empty model
        // is a wanted case, as Execute then has nothing to process.
        const uint32_t uCount = m_rIn.ConsumeIntegral<uint8_t>() % (MAX_MODES + 1);
        // The node keeps a model's level exactly as given, unlike values set through SetParam by
        // their own ID, so the bounded range has to be imposed here.
        model.fLevel =
            m_bBounded ? m_rIn.ConsumeFloatingPointInRange<float>(-96.3f, 96.0f) : RawFloat(m_rIn);
        for (uint32_t k = 0; k < uCount; ++k)
        {
            ZoHost::ZoModeTriple mode;
            if (m_bBounded)
            {
                mode.fFreq = m_rIn.ConsumeFloatingPointInRange<float>(0.0f, 30000.0f);
                mode.fBW = m_rIn.ConsumeFloatingPointInRange<float>(0.0f, 20000.0f);
                mode.fValue2 = 0.0f;
            }
            else
            {
                mode.fFreq = RawFloat(m_rIn);
                mode.fValue2 = RawFloat(m_rIn);
                mode.fBW = RawFloat(m_rIn);
            }
            model.Modes.push_back(mode);
        }
        return model;
    }

    void LoadModel(CZoModalSynthParams& io_rNode)
    {
        const std::vector<uint8_t> data = ZoHost::BuildModelData(ReadModel());
        const ZoTest::CZoExactBytes exact(data, 0);
        // The data is well formed by construction, so the one excuse for failure is an allocation
        // that the plan made fail. A refusal as invalid would be a finding.
        const ZORESULT eResult = io_rNode.SetParam(MODALSYNTH_MODEL_DATA_ID, exact.Data(),
                                                   static_cast<uint32_t>(data.size()));
        ZO_FUZZ_CHECK(eResult == RESULT_SUCCESS || eResult == RESULT_INSUFFICIENT_MEMORY,
                      "model data result");
    }

    void SetUpNode(CZoModalSynthParams& io_rNode, uint8_t in_uFlags)
    {
        if (!m_bBounded && (in_uFlags & 2))
        {
            // Any block the host's data may hold, values unlimited.
            const CZoTakenBytes block(m_rIn, m_rIn.ConsumeIntegral<uint16_t>() % 2048);
            // The result is ignored on purpose: random bytes may well be refused, and the run goes
            // on with whatever node that leaves.
            io_rNode.Init(&m_Alloc, block.Get(), block.Size());
            return;
        }
        // Without a block there is nothing to refuse and no model to allocate for, so this must
        // succeed under any fail plan.
        ZO_FUZZ_CHECK(io_rNode.Init(&m_Alloc, nullptr, 0) == RESULT_SUCCESS, "default Init");
        // Each value through SetParam, which holds it to its range.
        const uint16_t uSetMask = m_rIn.ConsumeIntegral<uint16_t>();
        // Each bit stands for a parameter ID, not a table position: a mask of 5 picks the rows
        // with IDs 0 and 2. Rows not picked keep what Init gave them.
        for (const ModalSynthValue& rRow : MODALSYNTH_VALUES)
            if (uSetMask & (1u << rRow.iParamID))
                SetValue(io_rNode, rRow.iParamID, RawFloat(m_rIn));
        LoadModel(io_rNode);
    }

    ZoAudioFormat ReadFormat()
    {
        // The first ten entries are the ones within the bounded regime's 8000 .. 384000 Hz, and
        // the index below relies on that; add such rates before 126 and adjust the 10. The pair
        // 126 and 125 sits on either side of the lowest rate that RunInstance insists on.
        static const uint32_t RATES[] = {8000,  11025, 16000,  22050,    32000,      44100,
                                         48000, 96000, 192000, 384000,   126,        125,
                                         0,     1,     100000, 1u << 31, 0xFFFFFFFFu};
        const uint8_t uPick = m_rIn.ConsumeIntegral<uint8_t>();
        uint32_t uRate;
        if (m_bBounded)
            uRate = (uPick & 1) ? RATES[uPick % 10]
                                : 8000 + m_rIn.ConsumeIntegral<uint32_t>() % (384000 - 8000 + 1);
        else
            uRate = (uPick & 1) ? RATES[uPick % (sizeof(RATES) / sizeof(RATES[0]))]
                                : m_rIn.ConsumeIntegral<uint32_t>();
        // Mostly front centre with a few channels; sometimes any word.
        const uint8_t uWord = m_rIn.ConsumeIntegral<uint8_t>();
        // The low byte is the channel count. In the first branch a word of 0x32 gives 2 channels
        // and 0x30 << 4 = 0x300, together 0x4302. The second branch allows up to 255 channels, the
        // third may leave the supported form altogether.
        uint32_t uConfig;
        if (uWord < 200)
            uConfig = 0x4000u | (uWord % 4) | (uint32_t(uWord & 0x30) << 4);
        else if (uWord < 230)
            uConfig = 0x4000u | m_rIn.ConsumeIntegral<uint8_t>();
        else
            uConfig = m_rIn.ConsumeIntegral<uint32_t>();
        return ZoAudioFormat{uRate, uConfig};
    }

    void RunInstance(CZoModalSynthParams* io_pNode)
    {
        // A null return needs no cleanup here, because the caller still ends the clone.
        ZO::IZoPlugin* pPlugin = CreateZoTambrelFX(&m_Alloc);
        if (!pPlugin)
            return;
        auto* pFX = static_cast<ZO::IZoInPlaceEffectPlugin*>(pPlugin);
        // The same object seen as its concrete class, so that Execute can look at its mode count.
        m_pImpl = static_cast<CZoModalSynth*>(pPlugin);
        // Has to live until the effect's Term below, since Init hands it to the effect.
        ZoHost::CZoEffectContext context(&m_Random);
        ZoAudioFormat format = ReadFormat();
        const ZORESULT eInit = pFX->Init(&m_Alloc, &context, io_pNode, format);
        ZO_FUZZ_CHECK(eInit == RESULT_SUCCESS || eInit == RESULT_UNSUPPORTED_FORMAT ||
                          eInit == RESULT_INSUFFICIENT_MEMORY,
                      "effect Init result");
        // A refusal is legitimate only for a word whose bits above the low twelve differ from
        // 0x4000, or a rate below 126. So 0x4302 at 126 Hz must be taken, while at 125 Hz it may
        // be refused.
        if (eInit == RESULT_UNSUPPORTED_FORMAT)
            ZO_FUZZ_CHECK((format.uChannelConfigWord & 0xFFFFF000u) != 0x4000u ||
                              format.uSampleRate < 126,
                          "a supported format refused");
        if (eInit == RESULT_SUCCESS)
        {
            // At most 255, so the narrowing to uint8_t in Execute loses nothing.
            m_uChannels = format.uChannelConfigWord & 0xFFu;
            ZO_FUZZ_CHECK(pFX->Reset() == RESULT_SUCCESS, "Reset");
            RunOps(*pFX, *io_pNode);
        }
        // Called after a failed Init as well: the effect object exists by then and must free
        // itself and any partial set-up.
        ZO_FUZZ_CHECK(pPlugin->Term(&m_Alloc) == RESULT_SUCCESS, "effect Term");
    }

    void RunOps(ZO::IZoInPlaceEffectPlugin& io_rFX, CZoModalSynthParams& io_rNode)
    {
        for (uint32_t uOp = 0; uOp < MAX_OPS && m_rIn.remaining_bytes() != 0; ++uOp)
        {
            // The remainder picks the operation and the higher bits its variant. Code 24 (0x18)
            // gives case 4 with bit 0x10 set, the output level; code 4 gives the direct level.
            // Four of the ten remainders run a buffer.
            const uint8_t uCode = m_rIn.ConsumeIntegral<uint8_t>();
            switch (uCode % 10)
            {
            case 0:
            case 1:
            case 2:
            case 3:
                Execute(io_rFX, uCode);
                break;
            case 4:
                SetValue(io_rNode,
                         (uCode & 0x10) ? MODALSYNTH_OUTPUT_LEVEL_ID : MODALSYNTH_DIRECT_LEVEL_ID,
                         RawFloat(m_rIn));
                break;
            case 5:
                // Any value but the two gains, or new model data: heard by
                // later instances only.
                if (uCode & 0x10)
                    LoadModel(io_rNode);
                else
                    SetValue(io_rNode, OtherValueID(m_rIn.ConsumeIntegral<uint8_t>()),
                             RawFloat(m_rIn));
                break;
            case 6:
                ZO_FUZZ_CHECK(io_rFX.TimeSkip(m_rIn.ConsumeIntegral<uint32_t>()) ==
                                  RESULT_DATA_READY,
                              "TimeSkip");
                break;
            case 7:
                ZO_FUZZ_CHECK(io_rFX.Reset() == RESULT_SUCCESS, "Reset");
                break;
            case 8:
                // A new plan in mid-life lets Execute's own allocation start or stop failing
                // between buffers.
                SetFailPlan(m_rIn.ConsumeIntegral<uint8_t>());
                break;
            default:
                // Does nothing in the bounded regime, because a block stores its values without
                // limiting them and finite output could no longer be demanded.
                if (!m_bBounded)
                {
                    // A block between buffers brings gains without limits.
                    const CZoTakenBytes block(m_rIn, m_rIn.ConsumeIntegral<uint8_t>() +
                                                         MODALSYNTH_BLOCK_HEADER_SIZE +
                                                         MODALSYNTH_MODEL_HEADER_SIZE);
                    io_rNode.SetParamsBlock(block.Get(), block.Size());
                }
                break;
            }
        }
    }

    // Fills the valid frames with input and the rest with what a careless
    // host leaves there. Returns false when a valid sample lies outside [-1, 1].
    bool FillBuffer(float* out_pSamples, uint32_t in_uMax, uint32_t in_uValid)
    {
        // Bits 0 and 1 choose steady level or noise, bits 2 and 3 the number of special values: 13
        // means noise with three specials.
        const uint8_t uKind = m_rIn.ConsumeIntegral<uint8_t>();
        const float fLevel = m_rIn.ConsumeFloatingPointInRange<float>(0.0f, 1.0f);
        uint64_t uState = m_rIn.ConsumeIntegral<uint64_t>();
        bool bInRange = true;
        for (uint32_t c = 0; c < m_uChannels; ++c)
            for (uint32_t n = 0; n < in_uMax; ++n)
            {
                const uint64_t uBits = ZoHost::SplitMix64(uState);
                // Noise uses the top 24 bits, which a float holds exactly: 12582912 / 8388608 - 1
                // = 0.5, times the level. Frames past the valid ones get NaN or an infinity, so an
                // effect that reads them betrays itself in its output.
                float fSample;
                if (n >= in_uValid)
                    fSample = SPECIALS[(uBits >> 40) % 3];
                else if ((uKind & 3) == 0)
                    fSample = fLevel; // DC: the lowest resonators at their worst
                else
                    fSample = (static_cast<float>(uBits >> 40) / 8388608.0f - 1.0f) * fLevel;
                // Channels lie one after another, in_uMax apart: with 256 frames, frame 5 of
                // channel 1 is at 261.
                out_pSamples[size_t(c) * in_uMax + n] = fSample;
            }
        // A few special values at chosen places.
        const uint32_t uSpecials = (uKind >> 2) % 4;
        // The product is tested because it is the modulus below, and is zero without channels or
        // frames.
        for (uint32_t i = 0; i < uSpecials && m_uChannels * in_uMax != 0; ++i)
        {
            const uint32_t uAt = m_rIn.ConsumeIntegral<uint32_t>() % (m_uChannels * in_uMax);
            const float fSpecial = SPECIALS[m_rIn.ConsumeIntegral<uint8_t>() %
                                            (sizeof(SPECIALS) / sizeof(SPECIALS[0]))];
            out_pSamples[uAt] = fSpecial;
            // Written as a negated comparison so that NaN, which fails every comparison, counts as
            // out of range. A special beyond the valid frames does not count.
            if (uAt % in_uMax < in_uValid && !(fabsf(fSpecial) <= 1.0f))
                bInRange = false;
        }
        return bInRange;
    }

    void Execute(ZO::IZoInPlaceEffectPlugin& io_rFX, uint8_t in_uCode)
    {
        // Zero channels is a legal format here and must not become a divisor.
        const uint32_t uPerChannel = m_uChannels ? FRAME_BUDGET / m_uChannels : FRAME_BUDGET;
        const uint32_t uLeft = uPerChannel > m_uFramesUsed ? uPerChannel - m_uFramesUsed : 0;
        uint32_t uMax = m_rIn.ConsumeIntegral<uint16_t>();
        // Sizes are 0 .. 1024 unless both bits of 0x30 are set, which allows the full 16 bits.
        if ((in_uCode & 0x30) != 0x30)
            uMax %= 1025; // mostly engine-sized buffers
        // Once the budget is spent, later calls still run, with buffers of zero frames.
        if (uMax > uLeft)
            uMax = uLeft;
        m_uFramesUsed += uMax;
        const uint32_t uValid =
            (in_uCode & 0x40) ? uMax : m_rIn.ConsumeIntegral<uint16_t>() % (uMax + 1);
        static const int32_t STATES[] = {RESULT_DATA_READY, RESULT_NO_MORE_DATA,
                                         RESULT_NO_MORE_DATA, RESULT_SUCCESS};
        const uint8_t uStatePick = m_rIn.ConsumeIntegral<uint8_t>();
        const int32_t eState =
            uStatePick < 240 ? STATES[uStatePick % 4] : int32_t(m_rIn.ConsumeIntegral<uint32_t>());

        const size_t uCount = size_t(m_uChannels) * uMax;
        std::unique_ptr<float[]> pSamples(new float[uCount]);
        // Never cleared, not even after Reset, so one bad buffer ends the finite checks for the
        // rest of the run.
        if (!FillBuffer(pSamples.get(), uMax, uValid))
            m_bInputOutOfRange = true;
        const std::vector<float> input(pSamples.get(), pSamples.get() + uCount);

        ZoAudioBuffer buffer = {};
        buffer.pData = pSamples.get();
        buffer.uBufferChannels = static_cast<uint8_t>(m_uChannels);
        buffer.eState = eState;
        buffer.uMaxFrames = static_cast<uint16_t>(uMax);
        buffer.uValidFrames = static_cast<uint16_t>(uValid);

        // Marks the log so that only what this Execute call does is examined.
        const size_t uMark = m_Alloc.Log().size();
        const size_t uOutstanding = m_Alloc.Outstanding();
        io_rFX.Execute(&buffer);
        ZO_FUZZ_CHECK(m_Alloc.Outstanding() == uOutstanding, "Execute kept memory");
        // Two entries are one allocation and its free.
        ZO_FUZZ_CHECK(m_Alloc.Log().size() - uMark <= 2, "Execute allocated more than once");
        // Whether the buffer was processed is read from the log: a first new entry with a block
        // means Execute got its working memory. No entry, or one with a null block from a failed
        // allocation, means it must have left the buffer alone.
        const bool bProcessed = m_Alloc.Log().size() > uMark && m_Alloc.Log()[uMark].pBlock;
        if (bProcessed)
            ZO_FUZZ_CHECK(m_pImpl->uNumModes != 0 && m_uChannels != 0, "processed without modes");

        ZO_FUZZ_CHECK(buffer.pData == pSamples.get() && buffer.uMaxFrames == uMax &&
                          buffer.uBufferChannels == m_uChannels,
                      "Execute changed the buffer record");
        if (!bProcessed)
        {
            ZO_FUZZ_CHECK(buffer.eState == eState && buffer.uValidFrames == uValid,
                          "unprocessed buffer's record changed");
            // Compared as bits, since NaN never equals itself and -0.0 would pass for +0.0.
            for (size_t i = 0; i < uCount; ++i)
                ZO_FUZZ_CHECK(ZoTest::Bits(pSamples[i]) == ZoTest::Bits(input[i]),
                              "unprocessed buffer changed");
            // Stops at the valid frames, because the untouched rest still holds NaN or infinities.
            CheckFinite(pSamples.get(), uMax, uValid);
            return;
        }
        ZO_FUZZ_CHECK(buffer.uValidFrames == uMax, "valid frames not set to max frames");
        // The one change allowed is from no more data to data ready, for an effect that still has
        // sound to give after its input ends.
        ZO_FUZZ_CHECK(buffer.eState == eState ||
                          (eState == RESULT_NO_MORE_DATA && buffer.eState == RESULT_DATA_READY),
                      "buffer state");
        // Covers all frames this time: those that came in as NaN or infinity must have been
        // overwritten.
        CheckFinite(pSamples.get(), uMax, uMax);
    }

    void CheckFinite(const float* in_pSamples, uint32_t in_uMax, uint32_t in_uValid)
    {
        if (!m_bBounded || m_bInputOutOfRange)
            return;
        for (uint32_t c = 0; c < m_uChannels; ++c)
            for (uint32_t n = 0; n < in_uValid; ++n)
                ZO_FUZZ_CHECK(std::isfinite(in_pSamples[size_t(c) * in_uMax + n]),
                              "bounded input gave a sample that is not finite");
    }

    FuzzedDataProvider& m_rIn;
    ZoHost::CZoCountingAllocator m_Alloc;
    ZoHost::CZoSeededRandom m_Random;
    // Not owned; valid only while RunInstance has the effect alive.
    CZoModalSynth* m_pImpl = nullptr;
    bool m_bBounded = true;
    bool m_bInputOutOfRange = false; // once out of range, the state may hold anything
    uint32_t m_uChannels = 0;
    // Frames per channel summed over every Execute of the run.
    uint32_t m_uFramesUsed = 0;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in_pData, size_t in_uSize)
{
    return RunInput<CZoLifeRun>(in_pData, in_uSize);
}
