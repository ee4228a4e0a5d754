/*
 * Turns an output pattern into numbered file names, and finished renders into text for a manifest
 * or a summary. Parse splits the pattern at its number into the text before and after it, and Name
 * joins the two around the digits, so Name is meant for a pattern that Parse accepted. The
 * manifest and the summary share one helper for levels, so silence reads the same in both.
 */
#include "render/OutputPattern.h"
#include "cli/CommandKit.h"

#include <cctype>
#include <cmath>

namespace zotambrel
{
namespace
{
// A quote inside a quoted field is doubled, so a"b comes out as "a""b".
std::string CsvField(const std::string& in_Text)
{
    if (in_Text.find_first_of(",\"\r\n") == std::string::npos)
        return in_Text;
    std::string Quoted = "\"";
    for (char c : in_Text)
        Quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return Quoted + "\"";
}

// Levels as numbers a spreadsheet reads; -inf for silence.
std::string Level(double in_dDb, const char* in_pFormat)
{
    return std::isfinite(in_dDb) ? Formatted(in_pFormat, in_dDb) : std::string("-inf");
}
} // namespace

bool COutputPattern::Parse(const std::string& in_Pattern, std::string& out_Error)
{
    *this = COutputPattern();
    // Literal text goes to the part before the number until the number is read, then to the part
    // after it.
    std::string* pText = &m_Before;
    for (size_t i = 0; i < in_Pattern.size(); ++i)
    {
        if (in_Pattern[i] != '%')
        {
            *pText += in_Pattern[i];
            continue;
        }
        size_t j = i + 1;
        if (j < in_Pattern.size() && in_Pattern[j] == '%')
        {
            *pText += '%';
            i = j;
            continue;
        }
        // A zero here is the padding flag and the one digit after it the width: %02d gives zeros
        // and width 2, while %10d is refused because a 0 stands where the d must be.
        const bool bZeros = j < in_Pattern.size() && in_Pattern[j] == '0';
        j += bZeros ? 1 : 0;
        int iWidth = 0;
        if (j < in_Pattern.size() && std::isdigit(static_cast<unsigned char>(in_Pattern[j])))
            iWidth = in_Pattern[j++] - '0';
        if (j >= in_Pattern.size() || in_Pattern[j] != 'd')
        {
            out_Error = "-o " + in_Pattern +
                        ": a pattern takes one number as %d, %2d or %02d (%% for a percent sign)";
            return false;
        }
        if (m_bNumber)
        {
            out_Error = "-o " + in_Pattern + ": a pattern takes one number, not two";
            return false;
        }
        m_bNumber = true;
        m_bZeros = bZeros;
        m_iWidth = iWidth;
        pText = &m_After;
        i = j;
    }
    return true;
}

std::string COutputPattern::Name(uint64_t in_uNumber) const
{
    if (!m_bNumber)
        return m_Before;
    std::string Digits = std::to_string(in_uNumber);
    // A longer number is kept whole: with %02d, 7 gives 07 and 123 stays 123. The test also keeps
    // the unsigned subtraction below from wrapping.
    if (static_cast<int>(Digits.size()) < m_iWidth)
        Digits.insert(0, m_iWidth - Digits.size(), m_bZeros ? '0' : ' ');
    return m_Before + Digits + m_After;
}

std::string ManifestCsv(const std::vector<RenderedFile>& in_Files)
{
    std::string Csv = "file,seed,peak_dbfs,loudness_lufs,tail_s\n";
    for (const RenderedFile& rFile : in_Files)
        Csv += CsvField(rFile.Path) + "," + std::to_string(rFile.uSeed) + "," +
               Level(rFile.dPeakDbfs, "%.2f") + "," + Level(rFile.dLufs, "%.2f") + "," +
               Formatted("%.3f", rFile.dTailSeconds) + "\n";
    return Csv;
}

std::string SummaryLine(const RenderedFile& in_File)
{
    return Formatted("%s: seed %llu, peak %s dBFS, loudness %s LUFS, tail %.3f s",
                     Printable(in_File.Path).c_str(),
                     static_cast<unsigned long long>(in_File.uSeed),
                     Level(in_File.dPeakDbfs, "%+.2f").c_str(),
                     Level(in_File.dLufs, "%.1f").c_str(), in_File.dTailSeconds);
}
} // namespace zotambrel
