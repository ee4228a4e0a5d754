/*
 * Prints a finished analysis to standard error, so that a model sent to standard output stays
 * unmixed with text. ReportAnalysis goes from the input through the attack, the model and the
 * exciter to a table of the modes, and the helpers above it only build strings. The lines on
 * bands, dropped and added modes and beating appear only when there is something to tell. Frame
 * counts become seconds through the recording's rate, which therefore must not be 0.
 */
#include "analyze/AnalyzeReport.h"
#include "cli/CommandKit.h"
#include <ZoUnits/Units.h>

#include <cmath>
#include <cstdio>

namespace zotambrel
{
namespace
{
std::string Where(const std::string& in_Path)
{
    return in_Path == "-" ? std::string("standard output") : Printable(in_Path);
}

// "3 poles of ...", but "1 pole of ...": a pass is named for many.
std::string Counted(size_t in_uCount, const std::string& in_Pass)
{
    std::string Pass = in_Pass;
    // A pass of a single word has no space; find then gives npos and substr takes the whole text
    // as the noun. The erase removes the noun's last letter, so a count of 1 turns "satellites of
    // x" into "1 satellite of x". Other nouns stay as they are.
    const size_t uSpace = Pass.find(' ');
    const std::string Noun = Pass.substr(0, uSpace);
    if (in_uCount == 1 && (Noun == "poles" || Noun == "satellites"))
        Pass.erase(Noun.size() - 1, 1);
    return std::to_string(in_uCount) + " " + Pass;
}

// The passes that removed (or added) modes, with their counts.
std::string Listed(const std::vector<zospectral::SelectionStep>& in_Steps,
                   size_t zospectral::SelectionStep::*in_pCount)
{
    std::string Text;
    // The member pointer picks which count is read, so one loop serves both the dropped and the
    // added line. Passes with a count of 0 are left out, and an empty text tells the caller to
    // print no line.
    for (const zospectral::SelectionStep& rStep : in_Steps)
        if (rStep.*in_pCount > 0)
            Text += (Text.empty() ? "" : ", ") + Counted(rStep.*in_pCount, rStep.pass);
    return Text;
}
} // namespace

// The two paths only name the outputs; nothing is opened here. An empty in_Exciter means none was
// written, and the exciter's length and residual are printed all the same.
void ReportAnalysis(const AnalysisResult& in_Result, const std::string& in_Model,
                    const std::string& in_Exciter)
{
    const Recording& rSource = in_Result.Source;
    const double dRate = rSource.uSampleRate;
    const auto Seconds = [dRate](size_t in_uFrames)
    { return static_cast<double>(in_uFrames) / dRate; };
    // The strings built inside the call live until the whole statement ends, so their c_str()
    // pointers hold while fprintf runs. Moving one into a pointer variable beforehand would leave
    // it dangling.
    fprintf(stderr, "input:   %s, %u Hz, %u channel%s%s, %.3f s analysed from %.3f s\n",
            Printable(rSource.Name).c_str(), rSource.uSampleRate, rSource.uChannels,
            rSource.uChannels == 1 ? "" : "s",
            rSource.uChannel ? (", channel " + std::to_string(rSource.uChannel)).c_str()
                             : (rSource.uChannels > 1 ? ", mixed" : ""),
            Seconds(rSource.Samples.size()), rSource.dStart);
    // Onset and fit start count from the first analysed sample, so dStart is added to give times
    // in the file: 2 s and frame 4800 at 48000 Hz print as 2.100 s.
    fprintf(stderr, "attack:  %.3f s; modes fitted from %.3f s; noise floor %.1f dB\n",
            rSource.dStart + Seconds(in_Result.Modal.onset),
            rSource.dStart + Seconds(in_Result.Modal.fit_start), in_Result.Modal.noise_floor_db);
    const ZoHost::ZoModel& rModel = in_Result.Model.Model;
    fprintf(stderr, "model:   %s, %zu mode%s, model level %.2f dB\n", Where(in_Model).c_str(),
            rModel.Modes.size(), rModel.Modes.size() == 1 ? "" : "s",
            static_cast<double>(rModel.fLevel));
    // Exciter begins with this many zeros, which the length below leaves out: 2880 frames with a
    // lead of 480 at 48000 Hz read as 50.0 ms after 10.0 ms of silence. The std::min there keeps
    // the unsigned difference from wrapping should the lead be the longer.
    const size_t uLead = in_Result.uExciterStart;
    const std::string Lead = uLead ? " after " + Number("%.1f", Seconds(uLead) * 1000.0) +
                                         " ms of silence, where the recording's attack starts"
                                   : std::string();
    fprintf(stderr,
            "exciter: %s%.1f ms%s; through the model it gives back the recording%s but for "
            "%.1f dB\n",
            in_Exciter.empty() ? "" : (Where(in_Exciter) + ", ").c_str(),
            Seconds(in_Result.Exciter.size() - std::min(uLead, in_Result.Exciter.size())) * 1000.0,
            Lead.c_str(),
            in_Result.dGain != 1.0
                ? (" at " + Number("%+.1f", 20.0 * std::log10(in_Result.dGain)) + " dB").c_str()
                : "",
            in_Result.dExciterResidualDb);
    if (!in_Result.Rings.empty() || !in_Result.Levels.empty())
    {
        // The callers pass the first and the last band, so the text is a true range only while the
        // lists run from low to high. 250 and 1250 give "250 Hz to 1.25 kHz"; a single band gives
        // one figure.
        const auto Span = [](double in_dLow, double in_dHigh)
        {
            const auto Hz = [](double in_dHz) {
                return in_dHz < 1000 ? Number("%.0f Hz", in_dHz)
                                     : Number("%.3g kHz", in_dHz / 1000);
            };
            return in_dLow == in_dHigh ? Hz(in_dLow) : Hz(in_dLow) + " to " + Hz(in_dHigh);
        };
        std::string Text;
        if (!in_Result.Rings.empty())
            Text += "decays of the modes in " + std::to_string(in_Result.Rings.size()) +
                    (in_Result.Rings.size() == 1 ? " band (" : " bands (") +
                    Span(in_Result.Rings.front().centre_hz, in_Result.Rings.back().centre_hz) +
                    ") matched to the recording's";
        // The semicolon goes in only when the decays came first, so either part can stand alone.
        if (!in_Result.Levels.empty())
            Text += std::string(Text.empty() ? "" : "; ") + "levels of " +
                    std::to_string(in_Result.Levels.size()) +
                    (in_Result.Levels.size() == 1 ? " band (" : " bands (") +
                    Span(in_Result.Levels.front().centre_hz, in_Result.Levels.back().centre_hz) +
                    ") given back";
        fprintf(stderr, "bands:   %s\n", Text.c_str());
    }
    if (const std::string Dropped =
            Listed(in_Result.Modal.dropped, &zospectral::SelectionStep::removed);
        !Dropped.empty())
        fprintf(stderr, "dropped: %s\n", Dropped.c_str());
    // The same list of steps is read again for its other count: a pass in Modal.dropped can add
    // modes as well as remove them.
    if (const std::string Added =
            Listed(in_Result.Modal.dropped, &zospectral::SelectionStep::added);
        !Added.empty())
        fprintf(stderr, "added: %s\n", Added.c_str());
    // Joined modes stand in for calmed ones, so they are told of only inside this line.
    if (!in_Result.Calmed.empty())
    {
        const auto Frequencies = [](const std::vector<zospectral::Mode>& in_Modes)
        {
            std::string Text;
            for (const zospectral::Mode& rMode : in_Modes)
                Text += std::string(Text.empty() ? "" : ", ") + Number("%.1f", rMode.freq_hz);
            return Text;
        };
        const size_t uCount = in_Result.Calmed.size();
        const size_t uJoined = in_Result.Joined.size();
        const std::string Joined = uJoined == 0
                                       ? ""
                                       : ", " + std::to_string(uJoined) + " put in their place (" +
                                             Frequencies(in_Result.Joined) +
                                             " Hz, each with the recording's decay)";
        fprintf(stderr,
                "beating: %zu mode%s taken out (%s Hz)%s: with %s the round trip beat more than "
                "the recording\n",
                uCount, uCount == 1 ? "" : "s", Frequencies(in_Result.Calmed).c_str(),
                Joined.c_str(), uCount == 1 ? "it" : "them");
    }
    // The widths of the headings match those of the rows below; change both together or the
    // columns drift apart.
    fprintf(stderr, "%5s %12s %10s %9s %9s\n", "#", "freq Hz", "bw Hz", "T60 s", "level dB");
    for (size_t i = 0; i < rModel.Modes.size(); ++i)
    {
        const ZoHost::ZoModeTriple& rMode = rModel.Modes[i];
        // Numbered from 1 in the model's own order. T60 is worked out from the bandwidth, so a
        // narrower mode shows a longer ring.
        fprintf(stderr, "%5zu %12.3f %10.4f %9.3f %9.1f\n", i + 1, static_cast<double>(rMode.fFreq),
                static_cast<double>(rMode.fBW), zounits::t60_from_bandwidth(rMode.fBW),
                static_cast<double>(rMode.LevelDb()));
    }
}
} // namespace zotambrel
