// Names of the files a run of many renders writes: an output pattern with
// one number in it (hit-%02d.wav), and the manifest listing what was written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zotambrel
{
// Holds a pattern with at most one number, written %d, %Nd or %0Nd (N up to
// 9); %% is a percent sign. No other conversion is taken: the pattern is
// never handed to printf.
class COutputPattern
{
public:
    // False with a message for another use of %, or a second number.
    bool Parse(const std::string& in_Pattern, std::string& out_Error);
    bool HasNumber() const { return m_bNumber; }
    std::string Name(uint64_t in_uNumber) const;

private:
    std::string m_Before, m_After;
    bool m_bNumber = false;
    bool m_bZeros = false;
    int m_iWidth = 0;
};

// One line of a manifest or a summary.
struct RenderedFile
{
    std::string Path;
    uint64_t uSeed = 0;
    double dPeakDbfs = 0, dLufs = 0, dTailSeconds = 0; // -inf: silent or too short
};

// CSV with a header: file,seed,peak_dbfs,loudness_lufs,tail_s; a field with
// a comma, a quote or a line break is quoted.
std::string ManifestCsv(const std::vector<RenderedFile>& in_Files);
// "hit-03.wav: seed 3, peak -4.21 dBFS, loudness -23.0 LUFS, tail 1.532 s".
std::string SummaryLine(const RenderedFile& in_File);
} // namespace zotambrel
