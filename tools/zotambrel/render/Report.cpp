/*
 * Writes the renderer's messages to standard error: a progress line redrawn in place, warnings
 * about the result, and a closing summary. The progress bar limits its own drawing by the clock,
 * so a render loop may call Update as often as it likes. ReportRender gives the warnings first
 * through ReportWarnings and then the summary, built from the render's counts and the facts of the
 * output file; small helpers format times, levels and sample types.
 */
#include "render/Report.h"
#include "audio/AudioFile.h"
#include "cli/CommandKit.h"
#include <ZoUnits/Units.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace zotambrel
{
namespace
{
const auto SHOW_AFTER = std::chrono::milliseconds(700);
const auto REDRAW_EVERY = std::chrono::milliseconds(100);
const int BAR_WIDTH = 30;

// m:ss, rounded up, for the time a render has left.
std::string Clock(double in_dSeconds)
{
    // Rounding up keeps a render that is still running from showing 0:00 for its last fraction of
    // a second: 61.2 s becomes 62 and prints as 1:02.
    const long lSeconds = static_cast<long>(std::ceil(std::max(0.0, in_dSeconds)));
    char aText[32];
    snprintf(aText, sizeof(aText), "%ld:%02ld", lSeconds / 60, lSeconds % 60);
    return aText;
}

std::string Length(uint64_t in_uFrames, uint32_t in_uSampleRate)
{
    return SecondsText(in_uFrames, in_uSampleRate) + " (" + std::to_string(in_uFrames) + " frames)";
}
std::string FormatName(const OutputFormat& in_Format)
{
    // With the downgrade flag set, the final container depends on the size reached, so the text
    // names both possibilities.
    std::string Name =
        in_Format.bRf64Downgrade ? "WAV, RF64 when beyond 4 GiB" : in_Format.Container;
    switch (in_Format.eSample)
    {
    case SampleFormat::FLOAT:
        return Name + ", 32-bit float";
    case SampleFormat::PCM16:
        return Name + ", 16-bit PCM";
    case SampleFormat::PCM24:
        return Name + ", 24-bit PCM";
    // Vorbis has no fixed sample width to name, so the container's name stands alone.
    case SampleFormat::VORBIS:
        break;
    }
    return Name;
}
std::string LevelText(double in_dDb, const char* in_pUnit)
{
    // Silence arrives as minus infinity, which is written the same way as in Decibels instead of
    // however printf spells it.
    if (!std::isfinite(in_dDb))
        return std::string("-inf ") + in_pUnit;
    char aText[64];
    snprintf(aText, sizeof(aText), "%+.2f %s", in_dDb, in_pUnit);
    return aText;
}
} // namespace

// Takes a linear peak: 1.0 gives +0.00 dBFS and 0.5 gives -6.02 dBFS. Zero has no logarithm and is
// answered before the conversion.
std::string Decibels(float in_fLinear)
{
    if (in_fLinear <= 0.0f)
        return "-inf dBFS";
    char aText[64];
    snprintf(aText, sizeof(aText), "%+.2f dBFS",
             zounits::db_from_gain(static_cast<double>(in_fLinear)));
    return aText;
}

// The terminal test is made once, here, so output redirected to a file or a pipe gets no carriage
// returns. The clock for the time left also starts here, so construct the bar just before the work
// begins.
CProgressBar::CProgressBar(bool in_bEnabled, int64_t in_iInputFrames, uint32_t in_uSampleRate,
                           uint64_t in_uTailCapFrames, const char* in_pShareText)
    : m_bEnabled(in_bEnabled && isatty(STDERR_FILENO)), m_iInputFrames(in_iInputFrames),
      m_uSampleRate(in_uSampleRate), m_uTailCapFrames(in_uTailCapFrames),
      m_ShareText(in_pShareText), m_Start(std::chrono::steady_clock::now()), m_LastDraw(m_Start)
{
}

// Both counts are totals so far, not increments. A tail count of 0 means the input is still being
// read; the first nonzero one switches the line to the tail.
void CProgressBar::Update(uint64_t in_uInputFrames, uint64_t in_uTailFrames)
{
    if (!m_bEnabled)
        return;
    const auto Now = std::chrono::steady_clock::now();
    // Work that ends within 700 ms draws nothing, and later calls redraw at most every 100 ms.
    if (Now - m_Start < SHOW_AFTER || (m_bShown && Now - m_LastDraw < REDRAW_EVERY))
        return;
    m_LastDraw = Now;
    m_bShown = true;
    const double dElapsed = std::chrono::duration<double>(Now - m_Start).count();
    std::string Line;
    // An input of unknown length has no share to show and falls through to the plain count of
    // seconds below.
    if (in_uTailFrames == 0 && m_iInputFrames > 0)
    {
        // The limit of 1 also keeps the number of dots from going negative, which the string
        // constructor could not take. A share of 0.5 draws 15 marks and 15 dots.
        const double dShare = std::min(1.0, static_cast<double>(in_uInputFrames) / m_iInputFrames);
        const int iFilled = static_cast<int>(dShare * BAR_WIDTH);
        Line = "[" + std::string(iFilled, '#') + std::string(BAR_WIDTH - iFilled, '.') + "] " +
               std::to_string(static_cast<int>(dShare * 100.0)) + "% " + m_ShareText;
        // Assumes the rest goes at the pace so far: a quarter done in 10 s leaves 10 * 0.75 / 0.25
        // = 30 s. A share of 0 would divide by zero.
        if (dShare > 0.0)
            Line += ", " + Clock(dElapsed * (1.0 - dShare) / dShare) + " left";
    }
    else if (in_uTailFrames == 0)
        Line = "input " + SecondsText(in_uInputFrames, m_uSampleRate);
    else
    {
        // A tail's length is known only when it ends; the cap bounds it.
        Line = "tail " + SecondsText(in_uTailFrames, m_uSampleRate);
        // The counts are unsigned, so subtracting past the cap would wrap to a huge number. A cap
        // of 0 gives no estimate.
        if (m_uTailCapFrames > in_uTailFrames)
        {
            // Input and tail frames count alike towards the speed: 480000 frames in 10 s is 48000
            // a second, so 96000 frames short of the cap show as 0:02. The elapsed time is at
            // least 700 ms by now, so it cannot be zero.
            const double dRate = static_cast<double>(in_uInputFrames + in_uTailFrames) / dElapsed;
            Line += ", at most " + Clock((m_uTailCapFrames - in_uTailFrames) / dRate) + " left";
        }
    }
    // The carriage return goes back over the previous line, and the padding to 60 columns covers
    // what a longer one left behind.
    fprintf(stderr, "\r%-60s", Line.c_str());
    fflush(stderr);
}

void CProgressBar::Finish()
{
    // Blanks the line so that the next message starts on a clean one. Clearing both flags makes
    // the destructor's second call do nothing and keeps a late Update from drawing again.
    if (m_bShown)
        fprintf(stderr, "\r%-60s\r", "");
    m_bShown = false;
    m_bEnabled = false;
}

void ReportWarnings(const RenderStats& in_Stats, const RenderOptions& in_Options,
                    const OutputFacts& in_Output, const std::string& in_Prefix)
{
    if (in_Stats.bTailCapped)
        Warn(in_Prefix +
             Formatted("the tail was still audible at the %g s cap; its last 10 ms fade out "
                       "there (--max-tail)",
                       in_Options.dMaxTailSeconds));
    // PCM cannot hold samples beyond full scale, so they are already clipped; the other formats
    // get the next warning, which speaks of clipping still to come. The two conditions exclude
    // each other.
    if (in_Output.Format.IsPcm() && in_Output.uOverFullScale > 0)
        Warn(in_Prefix + Formatted("%llu samples beyond full scale were clipped (peak %s); lower "
                                   "output_level or write --format float",
                                   static_cast<unsigned long long>(in_Output.uOverFullScale),
                                   Decibels(in_Output.fPeak).c_str()));
    if (!in_Output.Format.IsPcm() && in_Output.uOverFullScale > 0)
        Warn(in_Prefix +
             Formatted("the output peaks at %s, above full scale: %llu samples will clip "
                       "wherever it is played or turned into PCM; lower output_level or use "
                       "--normalize",
                       Decibels(in_Output.fPeak).c_str(),
                       static_cast<unsigned long long>(in_Output.uOverFullScale)));
    if (in_Stats.uSanitized > 0)
        Warn(in_Prefix +
             Formatted("%llu input samples that were NaN or infinite were replaced by 0 "
                       "(--sanitize)",
                       static_cast<unsigned long long>(in_Stats.uSanitized)));
}

void ReportRender(const RenderStats& in_Stats, const RenderOptions& in_Options,
                  const OutputFacts& in_Output, bool in_bQuiet)
{
    const uint32_t uRate = in_Output.uSampleRate;
    ReportWarnings(in_Stats, in_Options, in_Output, "");
    if (in_bQuiet)
        return;
    std::string Tail;
    if (!in_Options.bTail)
        Tail = "none (--no-tail)";
    else
        Tail = Length(in_Stats.uTailFrames, uRate) +
               (in_Stats.bTailCapped ? ", faded out at the cap" : ", ended by the -72 dB test");
    // Stays when the loudness is not finite.
    std::string Loudness = "too short to measure (under 0.4 s) or silent";
    if (std::isfinite(in_Output.dLufs))
    {
        char aText[64];
        snprintf(aText, sizeof(aText), "%.1f LUFS integrated (EBU R128)", in_Output.dLufs);
        Loudness = aText;
    }
    // One rate serves the input and the output lengths, since RunRenderJob opens the output at its
    // source's rate.
    fprintf(stderr,
            "input:    %s, %u channel%s, %u Hz\n"
            "output:   %s -> %s (%s)\n"
            "tail:     %s\n"
            "peak:     %s\n"
            "rms:      %s\n"
            "loudness: %s\n",
            Length(in_Stats.uInputFrames, uRate).c_str(), in_Output.uChannels,
            in_Output.uChannels == 1 ? "" : "s", uRate,
            Length(in_Stats.uOutputFrames, uRate).c_str(), Printable(in_Output.Path).c_str(),
            FormatName(in_Output.Format).c_str(), Tail.c_str(), Decibels(in_Output.fPeak).c_str(),
            LevelText(in_Output.dRmsDbfs, "dBFS").c_str(), Loudness.c_str());
    // The reason decides, not the gain: a render already at its level still reports +0.00 dB.
    if (!in_Output.GainWhy.empty())
        fprintf(stderr, "gain:     %+.2f dB (%s)\n", in_Output.dGainDb, in_Output.GainWhy.c_str());
    for (const std::string& rNote : in_Output.ModelNotes)
        fprintf(stderr, "note:     %s\n", rNote.c_str());
}
} // namespace zotambrel
