// The JSON form of a model file:
//   { "description": "...", "level_db": 0,
//     "values": { "freq_random": 10, "mag_transform": true, ... },
//     "modes": [ { "freq_hz": 440, "value2": 0, "bw_hz": 2.5 }, ... ] }
#include <ZoHost/ZoModelFile.h>
#include <ZoHost/ZoUserValueTable.h>

#include "ZoStrictJson.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>

namespace ZoHost
{
namespace
{
using nlohmann::json;

// in_Where is the path of the value within the document, such as modes[3].bw_hz, and starts each
// message. out_fValue is written only on success.
bool ReadFloat(const json& in_Value, const std::string& in_Where, float& out_fValue,
               std::string& out_Error)
{
    if (!in_Value.is_number())
    {
        out_Error = in_Where + ": expected a number, found " + in_Value.type_name();
        return false;
    }
    // Read as a double first so that the range can be tested before narrowing: 1e39 is a valid
    // JSON number but lies beyond the largest float, about 3.4e38.
    const double dValue = in_Value.get<double>();
    if (!FitsFloat(dValue))
    {
        out_Error = in_Where + ": " + in_Value.dump() + " is out of range for a 32-bit float";
        return false;
    }
    out_fValue = static_cast<float>(dValue);
    return true;
}

// Sets only the values that are named; the others keep what out_Values held, which for
// ParseModelJson are the defaults. An unknown name is an error, so a misspelt one cannot quietly
// leave a default in place.
bool ReadValues(const json& in_Values, ZoUserValues& out_Values, std::string& out_Error)
{
    if (!in_Values.is_object())
    {
        out_Error = "\"values\": expected an object, found " + std::string(in_Values.type_name());
        return false;
    }
    for (auto it = in_Values.begin(); it != in_Values.end(); ++it)
    {
        const UserValueInfo* pInfo = FindUserValue(it.key());
        const std::string Where = "values." + it.key();
        if (!pInfo)
        {
            out_Error = Where + ": unknown value (known: " + KnownValueNames() + ")";
            return false;
        }
        // FindUserValue points into the table that UserValues returns, so the distance from its
        // start is the index SetUserValue needs.
        const size_t uIndex = static_cast<size_t>(pInfo - UserValues());
        float fValue = 0.0f;
        // Switches take only true or false; the numbers 0 and 1 are refused even though the value
        // is passed on as one of them.
        if (pInfo->eKind == ValueKind::SWITCH)
        {
            if (!it.value().is_boolean())
            {
                out_Error = Where + ": expected true or false, found " + it.value().type_name();
                return false;
            }
            fValue = it.value().get<bool>() ? 1.0f : 0.0f;
        }
        else if (!ReadFloat(it.value(), Where, fValue, out_Error))
            return false;
        SetUserValue(out_Values, uIndex, fValue);
    }
    return true;
}

bool ReadModes(const json& in_Modes, ZoModel& out_Model, std::string& out_Error)
{
    if (!in_Modes.is_array())
    {
        out_Error = "\"modes\": expected an array, found " + std::string(in_Modes.type_name());
        return false;
    }
    // Tested before anything is reserved or read; exactly ZO_MAX_MODES modes still pass.
    if (in_Modes.size() > ZO_MAX_MODES)
    {
        out_Error = "\"modes\": " + std::to_string(in_Modes.size()) + " modes, more than the " +
                    std::to_string(ZO_MAX_MODES) + " a model can hold";
        return false;
    }
    out_Model.Modes.clear();
    out_Model.Modes.reserve(in_Modes.size());
    for (size_t k = 0; k < in_Modes.size(); ++k)
    {
        const json& rMode = in_Modes[k];
        const std::string Where = "modes[" + std::to_string(k) + "]";
        if (!rMode.is_object())
        {
            out_Error = Where + ": expected an object, found " + rMode.type_name();
            return false;
        }
        // The zeros matter for value2 alone: it may be left out and is then 0, while the two
        // required fields are overwritten or the mode is refused.
        ZoHost::ZoModeTriple Triple{0.0f, 0.0f, 0.0f};
        struct Field
        {
            const char* pName;
            float* pValue;
            bool bRequired;
        } aFields[] = {{"freq_hz", &Triple.fFreq, true},
                       {"value2", &Triple.fValue2, false},
                       {"bw_hz", &Triple.fBW, true}};
        for (const Field& rField : aFields)
        {
            const auto it = rMode.find(rField.pName);
            if (it == rMode.end())
            {
                if (!rField.bRequired)
                    continue;
                out_Error = Where + ": missing \"" + rField.pName + "\"";
                return false;
            }
            if (!ReadFloat(*it, Where + "." + rField.pName, *rField.pValue, out_Error))
                return false;
        }
        // The loop above looks only for the names it knows, so other names need a pass of their
        // own. Without it a misspelt optional field, say "value_2", would be dropped and value2
        // would silently become 0.
        for (auto it = rMode.begin(); it != rMode.end(); ++it)
            if (it.key() != "freq_hz" && it.key() != "value2" && it.key() != "bw_hz")
            {
                out_Error =
                    Where + "." + it.key() + ": unknown field (known: freq_hz, value2, bw_hz)";
                return false;
            }
        out_Model.Modes.push_back(Triple);
    }
    return true;
}

// JSON has no notation for NaN or infinity, so such a value ends the save with a message naming
// it, rather than producing a file that could not be read back.
bool AppendNumber(std::string& io_Text, const char* in_pWhere, float in_fValue,
                  std::string& out_Error)
{
    if (!std::isfinite(in_fValue))
    {
        out_Error =
            std::string(in_pWhere) + " is " + FloatText(in_fValue) + ", which JSON cannot hold";
        return false;
    }
    io_Text += FloatText(in_fValue);
    return true;
}
} // namespace

std::string FloatText(float in_fValue)
{
    // NaN and the infinities get fixed spellings here, for use in messages; AppendNumber keeps
    // them out of the JSON itself.
    if (std::isnan(in_fValue))
        return "nan";
    if (std::isinf(in_fValue))
        return in_fValue < 0 ? "-inf" : "inf";
    char aText[64];
    // Without a precision, to_chars gives the shortest digits that read back as the same float,
    // whatever the locale: 0.1f becomes 0.1 and not 0.100000001. It writes no terminating zero, so
    // the string has to end at Result.ptr. The longest such text is far shorter than 64
    // characters.
    const auto Result = std::to_chars(aText, aText + sizeof(aText), in_fValue);
    return std::string(aText, Result.ptr);
}

bool ParseModelJson(const std::string& in_Text, ModelFile& out_File, std::string& out_Error)
{
    json Root;
    if (!ParseStrictJson(in_Text, Root, out_Error))
        return false;
    if (!Root.is_object())
    {
        out_Error = "expected a JSON object at the top, found " + std::string(Root.type_name());
        return false;
    }
    // Filled from defaults and moved to out_File only at the end, so a document that fails halfway
    // leaves the caller's model untouched. Fields that are absent keep their defaults: no
    // description, level 0 dB, the node's own values.
    ModelFile File;
    for (auto it = Root.begin(); it != Root.end(); ++it)
    {
        const std::string& rKey = it.key();
        if (rKey == "description")
        {
            if (!it.value().is_string())
            {
                out_Error = "\"description\": expected a string, found " +
                            std::string(it.value().type_name());
                return false;
            }
            File.Description = it.value().get<std::string>();
        }
        else if (rKey == "level_db")
        {
            if (!ReadFloat(it.value(), "level_db", File.Model.fLevel, out_Error))
                return false;
        }
        else if (rKey == "values")
        {
            if (!ReadValues(it.value(), File.Values, out_Error))
                return false;
        }
        else if (rKey == "modes")
        {
            if (!ReadModes(it.value(), File.Model, out_Error))
                return false;
        }
        else
        {
            out_Error = rKey + ": unknown field (known: description, level_db, values, modes)";
            return false;
        }
    }
    // The one field that must be there. An empty array is accepted as a model without modes;
    // leaving the field out is not.
    if (!Root.contains("modes"))
    {
        out_Error = "missing \"modes\"";
        return false;
    }
    out_File = std::move(File);
    return true;
}

// The text is put together by hand, which fixes the order of the fields, puts each mode on one
// line and writes floats through FloatText. A json object would hold the numbers as doubles and
// sort the keys by name.
bool FormatModelJson(const ModelFile& in_File, std::string& out_Text, std::string& out_Error)
{
    std::string Text = "{\n";
    // dump adds the quotes and escapes whatever the description contains, such as quotes or line
    // breaks. An empty description is left out and reads back as empty.
    if (!in_File.Description.empty())
        Text += "  \"description\": " + json(in_File.Description).dump() + ",\n";
    Text += "  \"level_db\": ";
    if (!AppendNumber(Text, "level_db", in_File.Model.fLevel, out_Error))
        return false;
    Text += ",\n  \"values\": {\n";
    for (size_t i = 0; i < USER_VALUE_COUNT; ++i)
    {
        const UserValueInfo& rInfo = UserValues()[i];
        const float fValue = GetUserValue(in_File.Values, i);
        Text += std::string("    \"") + rInfo.pName + "\": ";
        // Written as true or false because ReadValues accepts nothing else for a switch.
        if (rInfo.eKind == ValueKind::SWITCH)
            Text += fValue != 0.0f ? "true" : "false";
        else if (!AppendNumber(Text, rInfo.pName, fValue, out_Error))
            return false;
        // JSON allows no comma after the last entry, so that one gets only the line break.
        Text += i + 1 < USER_VALUE_COUNT ? ",\n" : "\n";
    }
    Text += "  },\n  \"modes\": [";
    const auto& rModes = in_File.Model.Modes;
    for (size_t k = 0; k < rModes.size(); ++k)
    {
        // Counted from 0, like the modes[0] of the messages when reading.
        const std::string Where = "mode " + std::to_string(k);
        Text += k == 0 ? "\n    " : ",\n    ";
        Text += "{\"freq_hz\": ";
        if (!AppendNumber(Text, (Where + " frequency").c_str(), rModes[k].fFreq, out_Error))
            return false;
        // Written even when it is 0, though reading does not require it.
        Text += ", \"value2\": ";
        if (!AppendNumber(Text, (Where + " second value").c_str(), rModes[k].fValue2, out_Error))
            return false;
        Text += ", \"bw_hz\": ";
        if (!AppendNumber(Text, (Where + " bandwidth").c_str(), rModes[k].fBW, out_Error))
            return false;
        Text += "}";
    }
    // Without modes the bracket closes at once as [], otherwise on a line of its own after the
    // last mode.
    Text += rModes.empty() ? "]\n}\n" : "\n  ]\n}\n";
    // Handed over only when complete, so a value that JSON cannot hold leaves out_Text as it was.
    out_Text = std::move(Text);
    return true;
}
} // namespace ZoHost
