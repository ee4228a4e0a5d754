/*
 * Converts user values and a model to the packed bytes the effect reads, and back. A block is the
 * user values in table order, then the model's level, its mode count and its modes; BuildModelData
 * writes the model part alone. Both builders share AppendModel, and ParseParamsBlock reads the
 * fields in the same order, so a change to the layout has to reach both directions. The assertions
 * at the top tie the sizes and the field order to the effect's own declarations.
 */
#include <ZoHost/ZoParamBlock.h>
#include <ZoHost/ZoUserValueTable.h>

#include <cstddef>
#include <cstring>
#include <limits>

namespace ZoHost
{
namespace
{
// Put and Get copy values in the host's byte order, so the host's order has to be that of the
// block.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "little-endian host expected");
// What the builders write is the effect's layout: a float for each level
// and amount and a byte for each switch, in the table's order; the model
// level and a 16-bit count; three floats a mode, in the order of the
// effect's record.
constexpr size_t ValueBytes()
{
    size_t uBytes = 0;
    for (const UserValueInfo& rInfo : MODALSYNTH_VALUES)
        uBytes += rInfo.eKind == ValueKind::SWITCH ? sizeof(uint8_t) : sizeof(float);
    return uBytes;
}
static_assert(ValueBytes() == ZO_BLOCK_HEADER_BYTES, "block header");
static_assert(sizeof(float) + sizeof(uint16_t) == ZO_MODEL_HEADER_BYTES, "model header");
static_assert(sizeof(ZoModeTriple) == ZO_TRIPLE_BYTES, "mode triple");
// The count is written as 16 bits, so the limit must be the largest value that fits.
static_assert(ZO_MAX_MODES == std::numeric_limits<uint16_t>::max(), "mode count field");
static_assert(offsetof(ZoModeTriple, fFreq) == offsetof(ModalSynthMode, fFreq) &&
                  offsetof(ZoModeTriple, fValue2) == offsetof(ModalSynthMode, fValue2) &&
                  offsetof(ZoModeTriple, fBW) == offsetof(ModalSynthMode, fBW),
              "mode fields in the effect's order");

// The type of the argument sets how many bytes are written: a uint8_t adds one, a float four.
// Callers cast where the field is narrower than the variable.
template <typename T>
void Put(std::vector<uint8_t>& io_Bytes, T in_Value)
{
    uint8_t aBytes[sizeof(T)];
    memcpy(aBytes, &in_Value, sizeof(T));
    io_Bytes.insert(io_Bytes.end(), aBytes, aBytes + sizeof(T));
}

// Checks no bounds; the caller makes sure that enough bytes remain. The copy through memcpy
// matters because a float that follows a one-byte switch may be unaligned.
template <typename T>
T Get(const uint8_t*& io_pCursor)
{
    T value;
    memcpy(&value, io_pCursor, sizeof(T));
    io_pCursor += sizeof(T);
    return value;
}

// The caller has checked the number of modes; 65536 would be stored as a count of 0.
void AppendModel(std::vector<uint8_t>& io_Bytes, const ZoModel& in_Model)
{
    Put(io_Bytes, in_Model.fLevel);
    Put(io_Bytes, static_cast<uint16_t>(in_Model.Modes.size()));
    for (const ZoModeTriple& rMode : in_Model.Modes)
    {
        Put(io_Bytes, rMode.fFreq);
        Put(io_Bytes, rMode.fValue2);
        Put(io_Bytes, rMode.fBW);
    }
}
} // namespace

std::string TooManyModes() { return "more than " + std::to_string(ZO_MAX_MODES) + " modes"; }

std::vector<uint8_t> BuildModelData(const ZoModel& in_Model)
{
    std::vector<uint8_t> Bytes;
    // An empty result means too many modes. It can't be mistaken for a model without modes, which
    // still has its header.
    if (in_Model.Modes.size() > ZO_MAX_MODES)
        return Bytes;
    Bytes.reserve(ZO_MODEL_HEADER_BYTES + ZO_TRIPLE_BYTES * in_Model.Modes.size());
    AppendModel(Bytes, in_Model);
    return Bytes;
}

std::vector<uint8_t> BuildParamsBlock(const ZoUserValues& in_Values, const ZoModel& in_Model)
{
    std::vector<uint8_t> Bytes;
    if (in_Model.Modes.size() > ZO_MAX_MODES)
        return Bytes;
    Bytes.reserve(ZO_BLOCK_HEADER_BYTES + ZO_MODEL_HEADER_BYTES +
                  ZO_TRIPLE_BYTES * in_Model.Modes.size());
    ZoUserValues Values = in_Values;
    // Each table entry is either a float or a switch; a null from UserValueFloat marks a switch.
    for (size_t i = 0; i < USER_VALUE_COUNT; ++i)
        if (const float* pField = UserValueFloat(Values, i))
            Put(Bytes, *pField);
        else
            Put(Bytes, *UserValueSwitch(Values, i));
    AppendModel(Bytes, in_Model);
    return Bytes;
}

// On false from the second size check, out_Values and the level already hold what the block says;
// just the modes are untouched.
bool ParseParamsBlock(const uint8_t* in_pData, size_t in_uSize, ZoUserValues& out_Values,
                      ZoModel& out_Model, std::string& out_Error)
{
    const size_t uMinimum = ZO_BLOCK_HEADER_BYTES + ZO_MODEL_HEADER_BYTES;
    // Covers the reads up to and including the mode count, which have no checks of their own.
    if (in_uSize < uMinimum)
    {
        out_Error = "a parameter block is at least " + std::to_string(uMinimum) +
                    " bytes, this one is " + std::to_string(in_uSize);
        return false;
    }
    const uint8_t* pCursor = in_pData;
    for (size_t i = 0; i < USER_VALUE_COUNT; ++i)
        if (float* pField = UserValueFloat(out_Values, i))
            *pField = Get<float>(pCursor);
        else
            *UserValueSwitch(out_Values, i) = Get<uint8_t>(pCursor);
    out_Model.fLevel = Get<float>(pCursor);
    const size_t uCount = Get<uint16_t>(pCursor);
    const size_t uExpected = uMinimum + ZO_TRIPLE_BYTES * uCount;
    // The size must match exactly, so trailing bytes are refused as well as missing ones. Passing
    // this also bounds the resize and the reads below by the data that is really there.
    if (in_uSize != uExpected)
    {
        out_Error = "a parameter block with " + std::to_string(uCount) + " modes is " +
                    std::to_string(uExpected) + " bytes, this one is " + std::to_string(in_uSize);
        return false;
    }
    out_Model.Modes.resize(uCount);
    for (ZoModeTriple& rMode : out_Model.Modes)
    {
        rMode.fFreq = Get<float>(pCursor);
        rMode.fValue2 = Get<float>(pCursor);
        rMode.fBW = Get<float>(pCursor);
    }
    return true;
}
} // namespace ZoHost
