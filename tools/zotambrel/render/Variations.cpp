/*
 * Renders one input through one model several times with consecutive seeds, one file each, and
 * reports the results. Settings, names and conflicts are checked first, then the model, input and
 * plug-in are loaded once and shared by the jobs, which RunRenderJobs spreads over threads. When
 * loudness is to be matched, the first variation runs alone and its measured loudness becomes the
 * target for the rest. Reports and the optional manifest follow after the renders have ended, in
 * the order of the jobs.
 */
#include "render/Variations.h"
#include "cli/CommandKit.h"
#include "cli/Commands.h"
#include "model/ModelNotes.h"
#include "render/OutputPattern.h"
#include "render/RenderMany.h"
#include <ZoHost/ZoTempOutput.h>

#include <chrono>
#include <cmath>
#include <cstdio>

namespace zotambrel
{

// Wrong usage throws CUsageError; failures after that point are reported through Fail. Returns 0
// only when every variation was written.
int RunVariations(const std::string& in_Model, const std::string& in_Input,
                  const std::string& in_Pattern, const RenderSettings& in_Settings,
                  const VariationSettings& in_Variations)
{
    const CheckedSettings Checked = Check(in_Settings);
    COutputPattern Pattern;
    std::string Error;
    if (!Pattern.Parse(in_Pattern, Error))
        throw CUsageError(Error);
    const uint64_t uCount = in_Variations.uCount;
    // A single variation may have a plain name; with more, each would write to the same file.
    if (uCount > 1 && !Pattern.HasNumber())
        throw CUsageError(Formatted("--variations %llu: -o %s has no number for the variation; "
                                    "write it as a pattern such as hit-%%02d.wav",
                                    static_cast<unsigned long long>(uCount), in_Pattern.c_str()));
    // All three options set a level, and a job can carry only one target.
    if (in_Variations.bMatchLoudness && (in_Settings.bLoudness || !in_Settings.Normalize.empty()))
        throw CUsageError("--match-loudness takes the first variation's loudness; give it without "
                          "--loudness or --normalize");
    RefuseTerminalOutput(in_Pattern, "the audio");
    RefuseTerminalInput(in_Input, "the audio");
    std::vector<RenderJob> Jobs(uCount);
    // Every name to be written is worked out before any file is opened, so CheckFiles sees the
    // whole set against what is read. Variations count from 1 in names and messages, while the job
    // index counts from 0.
    std::vector<CommandFile> Writes = {{"the manifest", in_Variations.Manifest}};
    for (uint64_t i = 0; i < uCount; ++i)
        Writes.push_back({"variation " + std::to_string(i + 1), Pattern.Name(i + 1)});
    CheckFiles(
        {{"the model", in_Model}, {"the input", in_Input}, {"the plug-in", in_Settings.Plugin}},
        Writes);

    ZoHost::ModelFile Model;
    if (!ZoHost::LoadModelFile(in_Model, Model, Error))
        return Fail(Error);
    if (!SeedMatters(Model, Checked.Changes))
        Warn("the model's random amounts are 0: every seed renders the same sound");
    CSoundFileSource File;
    std::unique_ptr<CMemorySource> pInput;
    if (!File.Open(in_Input, Error) || !ReadIntoMemory(File, pInput, Error))
        return Fail(Error);
    ZoHost::CZoPluginLibrary Library;
    const ZoRegistrationRecord* pRecord = nullptr;
    if (!LoadEffectLibrary(in_Settings.Plugin, Library, pRecord, Error))
        return Fail(Error);

    // Base and its copies point to the record and Model, which therefore stay in scope until the
    // last render has ended.
    RenderJob Base = MakeRenderJob(*pRecord, Model, in_Settings, Checked);
    // Widens what MakeRenderJob chose: even a quiet run needs the loudness when the manifest lists
    // it or the other variations are to match it.
    Base.bMeasureLoudness =
        !in_Settings.bQuiet || !in_Variations.Manifest.empty() || in_Variations.bMatchLoudness;
    for (uint64_t i = 0; i < uCount; ++i)
    {
        Jobs[i] = Base;
        // With --seed 5, three variations use the seeds 5, 6 and 7, so the second can be rendered
        // again alone with --seed 6.
        Jobs[i].uSeed = in_Settings.uSeed + i; // wraps past 2^64 - 1, as seeds may
        Jobs[i].Output = Pattern.Name(i + 1);
        // The name is captured by value, so the message does not depend on the job it came from.
        // It tells apart warnings from renders that run at the same time.
        Jobs[i].Warn = [Name = Jobs[i].Output](const std::string& in_Text)
        { Warn(Printable(Name) + ": " + in_Text); };
    }
    // Every render plays the same input from memory.
    const SourceOpener Open =
        [&pInput](size_t, std::unique_ptr<IAudioSource>& out_pSource, std::string&)
    {
        // Each job reads through a source object of its own, since several renders may run at
        // once.
        out_pSource = std::make_unique<CMemorySource>(*pInput);
        return true;
    };
    const auto Start = std::chrono::steady_clock::now();
    std::vector<ManyOutcome> Outcomes;
    if (in_Variations.bMatchLoudness)
    {
        // The first sets the loudness the others are brought to.
        Outcomes = RunRenderJobs({Jobs[0]}, Open, in_Settings.uThreads, false, "");
        const double dTarget = Outcomes[0].Result.Facts.dLufs;
        // The first job has no level to reach, so it can succeed with a loudness of minus
        // infinity, which would be no target for the others.
        if (Outcomes[0].bDone && !std::isfinite(dTarget))
            return Fail(Jobs[0].Output + ": too short (under 0.4 s) or too quiet to measure the "
                                         "loudness the others are to match");
        if (Outcomes[0].bDone && uCount > 1)
        {
            std::vector<RenderJob> Rest(Jobs.begin() + 1, Jobs.end());
            // Each of the others gets its own gain: if the first measures -20.3 LUFS, a variation
            // at -18.1 is brought down by 2.2 dB.
            for (RenderJob& rJob : Rest)
            {
                rJob.eLevel = LevelTarget::LOUDNESS;
                rJob.dLevel = dTarget;
                rJob.LevelWhy = Formatted("--match-loudness %.2f LUFS", dTarget);
            }
            std::vector<ManyOutcome> More = RunRenderJobs(Rest, Open, in_Settings.uThreads,
                                                          !in_Settings.bQuiet, "of the variations");
            // Puts the results back in line with Jobs, which the reporting loop below indexes with
            // the same i.
            Outcomes.insert(Outcomes.end(), More.begin(), More.end());
        }
    }
    else
        Outcomes = RunRenderJobs(Jobs, Open, in_Settings.uThreads, !in_Settings.bQuiet,
                                 "of the variations");

    std::vector<RenderedFile> Written;
    size_t uFailed = 0;
    // A failed variation is reported and skipped, so the others still reach the summary and the
    // manifest.
    for (size_t i = 0; i < Outcomes.size(); ++i)
    {
        if (!Outcomes[i].bDone)
        {
            ++uFailed;
            Fail(Printable(Jobs[i].Output) + ": " + Outcomes[i].Error);
            continue;
        }
        ReportWarnings(Outcomes[i].Result.Stats, Jobs[i].Options, Outcomes[i].Result.Facts,
                       Printable(Jobs[i].Output) + ": ");
        Written.push_back(RenderedFrom(Jobs[i], Outcomes[i].Result));
        if (!in_Settings.bQuiet)
            fprintf(stderr, "%s\n", SummaryLine(Written.back()).c_str());
    }
    // If the first of 8 fails, there is one outcome and the 7 that never ran are added, giving 8
    // failures. Otherwise the sizes agree and this adds 0.
    uFailed += uCount - Outcomes.size(); // the rest, when the first of a match failed
    // Lists the finished files alone, and is written even when some variations failed.
    if (!in_Variations.Manifest.empty())
    {
        const std::string Csv = ManifestCsv(Written);
        if (!ZoHost::WriteFileAtomically(in_Variations.Manifest, Csv.data(), Csv.size(), Error,
                                         in_Settings.bForce))
            return Fail(Error);
    }
    const double dSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    // A failure brings out the count even in a quiet run.
    if (!in_Settings.bQuiet || uFailed > 0)
        fprintf(stderr, "%zu of %llu variations written in %.1f s\n", Written.size(),
                static_cast<unsigned long long>(uCount), dSeconds);
    return uFailed == 0 ? 0 : 1;
}
} // namespace zotambrel
