/*
 * Turns the text of a CSV bank into BatchRow records, stopping at the first error. SplitCsv cuts
 * the text into records of fields, with a parallel list of the line each one starts on;
 * ParseBatchCsv maps the header to column numbers and sorts the fields of the later records by
 * them. Cells are copied as text: whether a seed is a number or a value is in range is left to the
 * caller.
 */
#include "batch/BatchFile.h"
#include "cli/CommandKit.h"
#include <ZoHost/ZoUserValueTable.h>

#include <algorithm>

namespace zotambrel
{
namespace
{
// Splits the text into records of fields; false at an open quote.
bool SplitCsv(const std::string& in_Text, std::vector<std::vector<std::string>>& out_Records,
              std::vector<size_t>& out_Lines, std::string& out_Error)
{
    // There is at least one field at all times, so back() is valid. bAny remembers that a quote
    // was seen, which makes a line holding just "" a record and not a blank line.
    std::vector<std::string> Fields(1);
    bool bQuoted = false, bAny = false;
    size_t uLine = 1, uRecordLine = 1;
    auto EndRecord = [&]
    {
        // A blank line is one empty field without quotes and is dropped; a line with a lone comma
        // has two fields and is kept.
        if (bAny || Fields.size() > 1 || !Fields[0].empty())
        {
            out_Records.push_back(Fields);
            out_Lines.push_back(uRecordLine);
        }
        Fields.assign(1, std::string());
        bAny = false;
    };
    for (size_t i = 0; i < in_Text.size(); ++i)
    {
        const char c = in_Text[i];
        if (bQuoted)
        {
            // A doubled quote inside quotes stands for one: "x""y" gives x"y. The ++i steps over
            // the second, which would otherwise close the field.
            if (c == '"' && i + 1 < in_Text.size() && in_Text[i + 1] == '"')
                Fields.back() += in_Text[++i];
            else if (c == '"')
                bQuoted = false;
            else
            {
                uLine += c == '\n' ? 1 : 0;
                Fields.back() += c;
            }
        }
        else if (c == '"')
            bQuoted = bAny = true;
        else if (c == ',')
            Fields.emplace_back();
        else if (c == '\n')
        {
            EndRecord();
            uRecordLine = ++uLine;
        }
        else if (c != '\r')
            Fields.back() += c;
    }
    if (bQuoted)
    {
        out_Error = Formatted("line %zu: a quoted field is not closed", uRecordLine);
        return false;
    }
    // Takes in a last line that lacks a line break; after a final line break it finds one empty
    // field and adds nothing.
    EndRecord();
    return true;
}

// VALUE has to stay last: it is 4, and the value at index 2 of the table becomes column 6, so a
// name after it would collide.
enum Column
{
    MODEL,
    INPUT,
    OUTPUT,
    SEED,
    VALUE // then the value's index in the table
};
} // namespace

bool ParseBatchCsv(const std::string& in_Text, std::vector<BatchRow>& out_Rows,
                   std::string& out_Error)
{
    std::vector<std::vector<std::string>> Records;
    std::vector<size_t> Lines;
    // A spreadsheet's "CSV UTF-8" starts with a byte order mark, which is no
    // part of the first column's name.
    const std::string BOM = "\xEF\xBB\xBF";
    const bool bBom = in_Text.compare(0, BOM.size(), BOM) == 0;
    if (!SplitCsv(bBom ? in_Text.substr(BOM.size()) : in_Text, Records, Lines, out_Error))
        return false;
    if (Records.empty())
    {
        out_Error = "the file is empty: it needs a header such as model,input,output,seed";
        return false;
    }
    const std::vector<std::string>& rHeader = Records[0];
    std::vector<int> Columns;
    for (const std::string& rName : rHeader)
    {
        int iColumn = -1;
        if (rName == "model")
            iColumn = MODEL;
        else if (rName == "input")
            iColumn = INPUT;
        else if (rName == "output")
            iColumn = OUTPUT;
        else if (rName == "seed")
            iColumn = SEED;
        else if (const ZoHost::UserValueInfo* pInfo = ZoHost::FindUserValue(rName))
            iColumn = VALUE + static_cast<int>(pInfo - ZoHost::UserValues());
        if (iColumn < 0)
        {
            out_Error = "line 1: unknown column '" + rName +
                        "' (known: model, input, output, seed, " + ZoHost::KnownValueNames() + ")";
            return false;
        }
        for (int iSeen : Columns)
            if (iSeen == iColumn)
            {
                out_Error = "line 1: the column '" + rName + "' is named twice";
                return false;
            }
        Columns.push_back(iColumn);
    }
    // Without an input or seed column those strings stay empty in each row, just as with empty
    // cells.
    for (int iNeeded : {MODEL, OUTPUT})
        if (std::find(Columns.begin(), Columns.end(), iNeeded) == Columns.end())
        {
            out_Error = "line 1: the header needs the columns model and output";
            return false;
        }
    out_Rows.clear();
    for (size_t r = 1; r < Records.size(); ++r)
    {
        const std::vector<std::string>& rFields = Records[r];
        // Equal counts are what lets the loop below index rFields by the header's columns.
        if (rFields.size() != Columns.size())
        {
            out_Error = Formatted("line %zu: %zu fields where the header has %zu", Lines[r],
                                  rFields.size(), Columns.size());
            return false;
        }
        BatchRow Row;
        Row.uLine = Lines[r];
        for (size_t c = 0; c < Columns.size(); ++c)
        {
            const std::string& rField = rFields[c];
            switch (Columns[c])
            {
            case MODEL:
                Row.Model = rField;
                break;
            case INPUT:
                Row.Input = rField;
                break;
            case OUTPUT:
                Row.Output = rField;
                break;
            case SEED:
                Row.Seed = rField;
                break;
            // An empty cell adds no change, so the row keeps what the command line set for that
            // value.
            default:
                if (!rField.empty())
                    Row.Values.push_back(rHeader[c] + "=" + rField);
            }
        }
        if (Row.Model.empty() || Row.Output.empty())
        {
            out_Error = Formatted("line %zu: a row needs a model and an output", Row.uLine);
            return false;
        }
        out_Rows.push_back(Row);
    }
    return true;
}
} // namespace zotambrel
