// A bank of renders as a CSV file: one render a row, in columns model,
// input, output, seed and any of the eleven value names.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zotambrel
{
struct BatchRow
{
    size_t uLine = 0;  // in the file, from 1
    std::string Model; // paths as the file gives them
    std::string Input; // empty: the default strike
    std::string Output;
    std::string Seed;                // empty: --seed's
    std::vector<std::string> Values; // "NAME=VALUE" of each value cell that is not empty
};

// Reads the header (model and output required; input, seed and value names
// optional, each once) and every row with as many fields. Fields follow CSV
// quoting ("a ""b"", c"); blank lines and a leading UTF-8 byte order mark
// are skipped. False with a message
// naming the line.
bool ParseBatchCsv(const std::string& in_Text, std::vector<BatchRow>& out_Rows,
                   std::string& out_Error);
} // namespace zotambrel
