/*
 * Parses JSON text into a document while enforcing limits on size, depth, text length and number
 * range, and refusing repeated keys. ParseStrictJson feeds the library's parser events to
 * CStrictSax, which checks each one and hands it on to the library's document builder; a false
 * return stops the parse. Since the events carry no offsets, FindTokens scans the text beforehand,
 * and the n-th key or number event is matched with the n-th recorded place. A stack of frames
 * follows the open objects and arrays, so that errors can name a path.
 */
#include "ZoStrictJson.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

namespace ZoHost
{
namespace
{
using nlohmann::json;

// Where each key and each number starts, in the order the parser meets
// them; the parser's events carry no position of their own.
struct TokenPlaces
{
    std::vector<size_t> Keys;
    std::vector<size_t> Numbers;
};

// A rough scan that doesn't validate: bad JSON is left for the parser to report. In {"a": -1.5} it
// records a key at offset 1 and a number at offset 6.
TokenPlaces FindTokens(const std::string& in_Text)
{
    TokenPlaces Places;
    size_t i = 0;
    // The parser stops at the limit; no place beyond it is needed.
    while (i < in_Text.size() && Places.Keys.size() + Places.Numbers.size() <= JSON_MAX_VALUES)
    {
        const char c = in_Text[i];
        if (c == '"')
        {
            const size_t uStart = i++;
            // A backslash skips the character after it too, so an escaped quote does not end the
            // string.
            while (i < in_Text.size() && in_Text[i] != '"')
                i += in_Text[i] == '\\' ? 2 : 1;
            ++i;
            size_t j = i;
            while (j < in_Text.size() && std::isspace(static_cast<unsigned char>(in_Text[j])))
                ++j;
            // A colon after the closing quote and any white space tells a key from a string value.
            if (j < in_Text.size() && in_Text[j] == ':')
                Places.Keys.push_back(uStart);
        }
        else if (c == '-' || (c >= '0' && c <= '9'))
        {
            Places.Numbers.push_back(i);
            // strchr also finds the terminating zero of its list, so a zero byte in the text has
            // to be ruled out separately.
            while (i < in_Text.size() && std::strchr("0123456789+-.eE", in_Text[i]) &&
                   in_Text[i] != '\0')
                ++i;
        }
        else
            ++i;
    }
    return Places;
}

std::string LineColumn(const std::string& in_Text, size_t in_uOffset)
{
    size_t uLine = 1, uLineStart = 0;
    for (size_t i = 0; i < in_uOffset && i < in_Text.size(); ++i)
        if (in_Text[i] == '\n')
        {
            ++uLine;
            uLineStart = i + 1;
        }
    return "line " + std::to_string(uLine) + ", column " +
           std::to_string(in_uOffset - uLineStart + 1);
}

// Builds the document through the library's own builder and checks each
// event on the way.
class CStrictSax
{
public:
    // Keeps a reference to in_Text and builds straight into out_Root, so both must outlive this
    // object. The false tells the builder not to throw.
    CStrictSax(const std::string& in_Text, json& out_Root)
        : m_rText(in_Text), m_Places(FindTokens(in_Text)), m_Builder(out_Root, false)
    {
    }

    const std::string& Error() const { return m_Error; }

    // In this and the other value events the check runs first and the builder is called just when
    // it passes, so a refused value never enters the document.
    bool null() { return Value() && m_Builder.null(); }
    bool boolean(bool in_bValue) { return Value() && m_Builder.boolean(in_bValue); }
    bool number_integer(json::number_integer_t in_iValue)
    {
        return Number(static_cast<double>(in_iValue)) && m_Builder.number_integer(in_iValue);
    }
    bool number_unsigned(json::number_unsigned_t in_uValue)
    {
        return Number(static_cast<double>(in_uValue)) && m_Builder.number_unsigned(in_uValue);
    }
    bool number_float(json::number_float_t in_dValue, const json::string_t& in_Text)
    {
        return Number(in_dValue) && m_Builder.number_float(in_dValue, in_Text);
    }
    bool string(json::string_t& io_Value)
    {
        return Value() && Length(io_Value) && m_Builder.string(io_Value);
    }
    // JSON text has no binary values; the library's event interface asks for the method all the
    // same.
    bool binary(json::binary_t& io_Value) { return Value() && m_Builder.binary(io_Value); }
    bool start_object(std::size_t in_uSize)
    {
        // Value comes before the push because the new object is itself an element of the enclosing
        // array, whose index has to move first.
        if (!Value() || !Deeper())
            return false;
        m_Path.push_back({false, 0, "", {}});
        return m_Builder.start_object(in_uSize);
    }
    bool key(json::string_t& io_Key)
    {
        const size_t uPlace = m_uKeys < m_Places.Keys.size() ? m_Places.Keys[m_uKeys] : 0;
        // Counted even when the key is then refused, which keeps the events in step with the
        // recorded places.
        ++m_uKeys;
        if (!Length(io_Key))
            return false;
        Frame& rFrame = m_Path.back();
        const bool bTwice = !rFrame.Keys.insert(io_Key).second;
        // Set before the error is worded, so that the path ends in the repeated key.
        rFrame.Key = io_Key;
        if (bTwice)
        {
            m_Error = PathText() + ": given twice (" + LineColumn(m_rText, uPlace) + ")";
            return false;
        }
        return m_Builder.key(io_Key);
    }
    bool end_object()
    {
        m_Path.pop_back();
        return m_Builder.end_object();
    }
    bool start_array(std::size_t in_uSize)
    {
        if (!Value() || !Deeper())
            return false;
        m_Path.push_back({true, 0, "", {}});
        // Makes the first element 0 instead of 1; see Value.
        m_Path.back().bFresh = true;
        return m_Builder.start_array(in_uSize);
    }
    bool end_array()
    {
        m_Path.pop_back();
        return m_Builder.end_array();
    }
    bool parse_error(std::size_t in_uPosition, const std::string& in_Token,
                     const nlohmann::detail::exception& in_Error)
    {
        const std::string What = in_Error.what();
        // The library's syntax errors carry "line N, column M" in their text; what precedes that
        // is dropped.
        const size_t uAt = What.find("line ");
        if (uAt != std::string::npos)
            m_Error = "invalid JSON at " + What.substr(uAt);
        else
        {
            // A number too large for any double: the library names no place.
            const size_t uStart =
                in_uPosition >= in_Token.size() ? in_uPosition - in_Token.size() : 0;
            m_Error = PathText() + ": " + in_Token + " is out of range for a 32-bit float (" +
                      LineColumn(m_rText, uStart) + ")";
        }
        return false;
    }

private:
    // One open object or array. uIndex and bFresh serve arrays, Key and Keys serve objects.
    struct Frame
    {
        bool bArray;
        size_t uIndex;
        std::string Key;
        std::set<std::string> Keys;
        bool bFresh = false; // an array before its first element
    };

    // Every value moves an enclosing array to its next element.
    bool Value()
    {
        // Objects and arrays count as values as well as what they hold; keys do not. The limit
        // comes to 524288.
        if (++m_uValues > JSON_MAX_VALUES)
        {
            m_Error = "more than " + std::to_string(JSON_MAX_VALUES) +
                      " values, more than a model of " + std::to_string(ZO_MAX_MODES) +
                      " modes holds";
            return false;
        }
        if (!m_Path.empty() && m_Path.back().bArray)
        {
            Frame& rFrame = m_Path.back();
            // For [7, 8] the first value clears bFresh and leaves the index at 0, the second moves
            // it to 1.
            rFrame.uIndex = rFrame.bFresh ? 0 : rFrame.uIndex + 1;
            rFrame.bFresh = false;
        }
        return true;
    }

    bool Deeper()
    {
        // Tested before the push: the 16th nested level is still accepted, the 17th is not.
        if (m_Path.size() < JSON_MAX_DEPTH)
            return true;
        m_Error = PathText() + ": nested more than " + std::to_string(JSON_MAX_DEPTH) +
                  " deep; a model nests 3 deep";
        return false;
    }

    bool Length(const std::string& in_Text)
    {
        if (in_Text.size() <= JSON_MAX_STRING_BYTES)
            return true;
        // The path is empty for the first key of the outermost object, since no key has been
        // stored yet.
        m_Error = (PathText().empty() ? "a key" : PathText()) + ": a text of " +
                  std::to_string(in_Text.size()) + " bytes, longer than the " +
                  std::to_string(JSON_MAX_STRING_BYTES) + " a model file's text may hold";
        return false;
    }

    bool Number(double in_dValue)
    {
        const size_t uPlace =
            m_uNumbers < m_Places.Numbers.size() ? m_Places.Numbers[m_uNumbers] : 0;
        // Moves on before any return, so that each number event uses up one place.
        ++m_uNumbers;
        if (!Value())
            return false;
        if (FitsFloat(in_dValue))
            return true;
        // Quotes the number as the file spells it, not as the double would print.
        size_t uEnd = uPlace;
        while (uEnd < m_rText.size() && std::strchr("0123456789+-.eE", m_rText[uEnd]) &&
               m_rText[uEnd] != '\0')
            ++uEnd;
        m_Error = PathText() + ": " + m_rText.substr(uPlace, uEnd - uPlace) +
                  " is out of range for a 32-bit float (" + LineColumn(m_rText, uPlace) + ")";
        return false;
    }

    // An array adds its index and an object its current key, giving for example "modes[2].name".
    // An object that has had no key yet adds nothing.
    std::string PathText() const
    {
        std::string Text;
        for (const Frame& rFrame : m_Path)
        {
            if (rFrame.bArray)
                Text += "[" + std::to_string(rFrame.uIndex) + "]";
            else if (!rFrame.Key.empty())
                Text += (Text.empty() ? "" : ".") + rFrame.Key;
        }
        return Text;
    }

    const std::string& m_rText;
    TokenPlaces m_Places;
    size_t m_uKeys = 0;
    size_t m_uNumbers = 0;
    size_t m_uValues = 0;
    std::vector<Frame> m_Path;
    nlohmann::detail::json_sax_dom_parser<json> m_Builder;
    std::string m_Error;
};
} // namespace

bool FitsFloat(double in_dValue)
{
    // Halfway between the largest float, 2^128 - 2^104, and 2^128 rounds to
    // even: to 2^128, which is infinity.
    constexpr double LIMIT = 0x1p128 - 0x1p103;
    // False for NaN as well, since the comparison fails; the sign makes no difference.
    return std::fabs(in_dValue) < LIMIT;
}

bool ParseStrictJson(const std::string& in_Text, json& out_Root, std::string& out_Error)
{
    // Parsed into a local document, so out_Root keeps its old content when the parse fails.
    json Root;
    CStrictSax Sax(in_Text, Root);
    if (!json::sax_parse(in_Text, &Sax) || !Sax.Error().empty())
    {
        out_Error = Sax.Error().empty() ? "invalid JSON" : Sax.Error();
        return false;
    }
    out_Root = std::move(Root);
    return true;
}
} // namespace ZoHost
