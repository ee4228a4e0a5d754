// Parameter node: factory, single values, parameter block and model data,
// cloning and teardown. All memory comes from the host allocator.
#include "ZoModalSynthParams.h"

#include "ZoModalSynthValues.h"

#include <ZO/Tools/Common/ZoBankReadHelpers.h>

#include <cmath>
#include <new>

using namespace ZO::BankReadHelpers;

namespace
{
// Goes from decibels to a linear factor through a power of two: 0 dB gives exp2f(0) = 1, and
// negative levels give gains between 0 and 1.
float LevelToGain(float in_fLevelDB) { return exp2f(in_fLevelDB * MODALSYNTH_DB_TO_LOG2); }

// Both comparisons are false for NaN, so a NaN switch reads as off, as do 0 and -0; a plain test
// against zero would turn NaN on.
bool IsOn(float in_fValue) { return in_fValue < 0.0f || in_fValue > 0.0f; }

// Complete model data needs its 6-byte header and every triple it announces.
bool ModelDataFits(const uint8_t* in_pData, uint64_t in_uSize)
{
    // Must come first: the count sits in bytes 4 and 5, so a shorter buffer would be read past its
    // end.
    if (in_uSize < MODALSYNTH_MODEL_HEADER_SIZE)
        return false;
    // Skips the four-byte level. The read helpers advance the pointer they are given, hence a
    // separate cursor here.
    const uint8_t* pCount = in_pData + 4;
    const uint64_t uCount = ReadUInt16(pCount);
    // Two modes need the header plus two triples. Surplus bytes after the last triple are
    // accepted.
    return in_uSize >= MODALSYNTH_MODEL_HEADER_SIZE + MODALSYNTH_MODE_TRIPLE_SIZE * uCount;
}
} // namespace

ZO::IZoPluginParam* CreateZoTambrelFXParams(ZO::IZoPluginMemAlloc* in_pAllocator)
{
    void* pMem = in_pAllocator->Allocate(sizeof(CZoModalSynthParams));
    if (!pMem)
        return nullptr;
    return new (pMem) CZoModalSynthParams();
}

// The user values are set to the defaults already, so a node whose Init
// refused its block still holds defined values.
CZoModalSynthParams::CZoModalSynthParams()
    : pAllocator(nullptr), fDirectGain(0.0f), fOutputGain(0.0f), fFreqStretch(0.0f),
      fFreqRandom(0.0f), fBWStretch(0.0f), fBWRandom(0.0f), fMagRandom(0.0f), fModePercent(0.0f),
      bFreqTransform(false), bBWTransform(false), bMagTransform(false), pModes(nullptr),
      uNumModes(0), fModelLevel(0.0f)
{
    SetDefaultValues();
}

// Deep copy: the clone gets its own mode array. Gains are copied in linear form, so they must not
// go through StoreValue again. The array starts null with a count of 0, and a failed allocation
// leaves it that way, an empty model rather than a count without data.
CZoModalSynthParams::CZoModalSynthParams(const CZoModalSynthParams& in_rCopy)
    : ZO::IZoPluginParam(), pAllocator(in_rCopy.pAllocator), fDirectGain(in_rCopy.fDirectGain),
      fOutputGain(in_rCopy.fOutputGain), fFreqStretch(in_rCopy.fFreqStretch),
      fFreqRandom(in_rCopy.fFreqRandom), fBWStretch(in_rCopy.fBWStretch),
      fBWRandom(in_rCopy.fBWRandom), fMagRandom(in_rCopy.fMagRandom),
      fModePercent(in_rCopy.fModePercent), bFreqTransform(in_rCopy.bFreqTransform),
      bBWTransform(in_rCopy.bBWTransform), bMagTransform(in_rCopy.bMagTransform), pModes(nullptr),
      uNumModes(0), fModelLevel(in_rCopy.fModelLevel)
{
    if (in_rCopy.pModes && in_rCopy.uNumModes > 0)
    {
        void* pMem = pAllocator->Allocate(sizeof(ModalSynthMode) * size_t(in_rCopy.uNumModes));
        if (pMem)
        {
            pModes = static_cast<ModalSynthMode*>(pMem);
            uNumModes = in_rCopy.uNumModes;
            for (uint32_t i = 0; i < uNumModes; ++i)
                pModes[i] = in_rCopy.pModes[i];
        }
    }
}

CZoModalSynthParams::~CZoModalSynthParams() { FreeModes(); }

void CZoModalSynthParams::SetDefaultValues()
{
    // Defaults take the same route as incoming values, so a level default given in decibels is
    // stored as a linear gain.
    for (const ModalSynthValue& rValue : MODALSYNTH_VALUES)
        StoreValue(rValue, rValue.fDefault);
}

void CZoModalSynthParams::StoreValue(const ModalSynthValue& in_rValue, float in_fValue)
{
    // A table entry with a bool member pointer is a switch; the others write through the float
    // member pointer, and only levels are converted.
    if (in_rValue.pbField)
        this->*in_rValue.pbField = IsOn(in_fValue);
    else if (in_rValue.eKind == ModalSynthValueKind::LEVEL)
        this->*in_rValue.pfField = LevelToGain(in_fValue);
    else
        this->*in_rValue.pfField = in_fValue;
}

// Leaves uNumModes as it was, so a caller that keeps the node alive must set the count next, as
// ReadModes does.
void CZoModalSynthParams::FreeModes()
{
    if (pModes)
    {
        pAllocator->Free(pModes);
        pModes = nullptr;
    }
}

ZORESULT CZoModalSynthParams::Init(ZO::IZoPluginMemAlloc* in_pAllocator,
                                   const void* in_pParamsBlock, uint32_t in_uBlockSize)
{
    // Stored before the block is parsed, because ReadModes allocates the mode array from it.
    pAllocator = in_pAllocator;
    if (in_uBlockSize != 0)
        return SetParamsBlock(in_pParamsBlock, in_uBlockSize);

    SetDefaultValues();
    return RESULT_SUCCESS;
}

ZORESULT CZoModalSynthParams::Term(ZO::IZoPluginMemAlloc* in_pAllocator)
{
    // The node was built by placement new, so its destructor is called by hand. It releases the
    // mode array first; after the Free below no member may be touched.
    this->~CZoModalSynthParams();
    in_pAllocator->Free(this);
    return RESULT_SUCCESS;
}

ZO::IZoPluginParam* CZoModalSynthParams::Clone(ZO::IZoPluginMemAlloc* in_pAllocator)
{
    void* pMem = in_pAllocator->Allocate(sizeof(CZoModalSynthParams));
    if (!pMem)
        return nullptr;
    return new (pMem) CZoModalSynthParams(*this);
}

ZORESULT CZoModalSynthParams::SetParam(ZoPluginParamID in_ParamID, const void* in_pValue,
                                       uint32_t in_uParamSize)
{
    if (!in_pValue)
        return RESULT_INVALID_PARAMETER;

    const uint8_t* pCursor = static_cast<const uint8_t*>(in_pValue);
    if (in_ParamID == MODALSYNTH_MODEL_DATA_ID)
    {
        // ReadModes does no bounds checking of its own, so this test is what keeps its reads
        // inside the buffer.
        if (!ModelDataFits(pCursor, in_uParamSize))
            return RESULT_INVALID_PARAMETER;
        return ReadModes(pCursor, in_uParamSize);
    }

    const ModalSynthValue* pValue = FindModalSynthValue(in_ParamID);
    if (!pValue || in_uParamSize < sizeof(float))
        return RESULT_INVALID_PARAMETER;
    // A single value always arrives as a float, even for a switch, and passes through
    // ModalSynthHeldValue, which the block path skips.
    StoreValue(*pValue, ModalSynthHeldValue(*pValue, ReadFloat(pCursor)));
    return RESULT_SUCCESS;
}

ZORESULT CZoModalSynthParams::SetParamsBlock(const void* in_pParamsBlock, uint32_t in_uBlockSize)
{
    // Refuse a block shorter than its own layout before changing anything.
    if (!in_pParamsBlock || in_uBlockSize < MODALSYNTH_BLOCK_HEADER_SIZE)
        return RESULT_INVALID_PARAMETER;
    const uint8_t* pBlock = static_cast<const uint8_t*>(in_pParamsBlock);
    // The subtraction cannot wrap, since the block was just found to be at least a header long.
    if (!ModelDataFits(pBlock + MODALSYNTH_BLOCK_HEADER_SIZE,
                       in_uBlockSize - MODALSYNTH_BLOCK_HEADER_SIZE))
        return RESULT_INVALID_PARAMETER;

    // The block's values go in unlimited, NaN included.
    const uint8_t* pCursor = pBlock;
    // Table order is the block's byte order: one byte per switch, a float for the rest. Together
    // the entries must span exactly MODALSYNTH_BLOCK_HEADER_SIZE, or the cursor would miss the
    // model header that ReadModes expects next.
    for (const ModalSynthValue& rValue : MODALSYNTH_VALUES)
        StoreValue(rValue, rValue.eKind == ModalSynthValueKind::SWITCH ? float(ReadUInt8(pCursor))
                                                                       : ReadFloat(pCursor));

    uint32_t uSize = in_uBlockSize - MODALSYNTH_BLOCK_HEADER_SIZE;
    return ReadModes(pCursor, uSize);
}

// Replaces the model with the one at the cursor. The size argument is ignored, so callers must run
// ModelDataFits first.
ZORESULT CZoModalSynthParams::ReadModes(const uint8_t*& io_pCursor, uint32_t& /*io_uSize*/)
{
    // The old array goes before the new one is requested, so a failed allocation leaves no modes
    // at all, not the previous model.
    FreeModes();
    fModelLevel = ReadFloat(io_pCursor);
    uNumModes = ReadUInt16(io_pCursor);
    // An empty model is valid: the pointer stays null and nothing is allocated.
    if (uNumModes == 0)
        return RESULT_SUCCESS;

    void* pMem = pAllocator->Allocate(sizeof(ModalSynthMode) * size_t(uNumModes));
    if (!pMem)
    {
        // Keeps the count in step with the null pointer, so loops over the modes do not run.
        uNumModes = 0;
        return RESULT_INSUFFICIENT_MEMORY;
    }
    pModes = static_cast<ModalSynthMode*>(pMem);
    for (uint32_t k = 0; k < uNumModes; ++k)
    {
        pModes[k].fFreq = ReadFloat(io_pCursor);
        pModes[k].fValue2 = ReadFloat(io_pCursor);
        pModes[k].fBW = ReadFloat(io_pCursor);
        // Not part of the stored triple, so it has to be set here; the allocated memory holds no
        // defined value for it.
        pModes[k].fMagOffset = 0.0f;
    }
    return RESULT_SUCCESS;
}
