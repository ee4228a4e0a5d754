// batch JOBS.csv: a bank of renders, one a row, on all cores; rows whose
// output is newer than the bank, its model and its input are skipped, and --split K/N
// takes one share of the rows for a scheduler to spread over machines.
#include "batch/BatchFile.h"
#include "cli/CommandKit.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "model/BundledModels.h"
#include "model/ObjectModel.h"
#include "render/OutputPattern.h"
#include "render/RenderMany.h"
#include "render/RenderSettings.h"
#include <ZoHost/ZoTempOutput.h>

#include <CLI/CLI.hpp>

#include <chrono>
#include <map>
#include <sys/stat.h>

namespace zotambrel
{
namespace
{
// The options write into these fields while the command line is parsed; RunBatch only reads them.
struct BatchCommandLine
{
    std::string Jobs, Split;
    bool bRebuild = false;
    RenderSettings Settings;
};

// Paths in the file are taken from the file's folder.
std::string FromFolder(const std::string& in_Folder, const std::string& in_Path)
{
    // With the bank at "banks/a.csv" the folder is "banks", so "kick.wav" becomes
    // "banks/kick.wav". An empty path stays empty, since for an input that means the default
    // strike.
    if (in_Path.empty() || in_Path[0] == '/' || in_Folder.empty())
        return in_Path;
    return in_Folder + "/" + in_Path;
}

// "K/N" with 1 <= K <= N; 1/1 without --split.
void ParseSplit(const std::string& in_Text, uint64_t& out_uK, uint64_t& out_uN)
{
    out_uK = out_uN = 1;
    if (in_Text.empty())
        return;
    const size_t uSlash = in_Text.find('/');
    // K >= 1 and K <= N together keep N from being 0, which RunBatch needs because it takes row
    // numbers modulo N.
    if (uSlash == std::string::npos || !ParseWholeNumber(in_Text.substr(0, uSlash), out_uK) ||
        !ParseWholeNumber(in_Text.substr(uSlash + 1), out_uN) || out_uK < 1 || out_uK > out_uN)
        throw CUsageError("--split " + in_Text + ": expected K/N with 1 <= K <= N, as 2/4");
}

bool ModifiedAt(const std::string& in_Path, struct timespec& out_Time)
{
    struct stat Info;
    if (stat(in_Path.c_str(), &Info) != 0)
        return false;
    out_Time = Info.st_mtim;
    return true;
}

// Strictly later: files with equal times count as not newer, so in doubt a row is rendered again.
// Nanoseconds matter only within the same second.
bool Newer(const struct timespec& in_A, const struct timespec& in_B)
{
    return in_A.tv_sec != in_B.tv_sec ? in_A.tv_sec > in_B.tv_sec : in_A.tv_nsec > in_B.tv_nsec;
}

// The output is newer than the model and the input it was made from, and
// than the bank: an edited row (a seed, a value) is not what the output holds.
bool UpToDate(const std::string& in_Output, const std::string& in_Bank, const std::string& in_Model,
              const std::string& in_Input)
{
    // Each time is read only after its stat succeeded, thanks to the order of the || operands. A
    // missing bank, model, input or output gives false, which sends the row on to be rendered.
    // Options such as the format or the seed of --seed are not compared, which is why --rebuild
    // exists.
    struct timespec Out, Bank, Model, Input;
    if (!ModifiedAt(in_Output, Out) || !ModifiedAt(in_Bank, Bank) || !Newer(Out, Bank) ||
        !ModifiedAt(in_Model, Model) || !Newer(Out, Model))
        return false;
    return in_Input.empty() || (ModifiedAt(in_Input, Input) && Newer(Out, Input));
}

// A row with its paths, values and seed settled. RunBatch keeps pointers to these, so the vector
// that holds them must not grow once the share has been picked.
struct PlannedRow
{
    BatchRow Row;
    std::string Model, Input, Output; // from the file's folder
    std::vector<ParamChange> Changes;
    uint64_t uSeed = 1;
};

// Works in stages: check every row, pick the share, load models and plug-in, render, report.
// Problems in the command line or in a row's cells are thrown as CUsageError before any render; a
// render that fails is counted and the other rows still get reported. The result is 1 if at least
// one row failed.
int RunBatch(const BatchCommandLine& in_Line)
{
    const CheckedSettings Checked = Check(in_Line.Settings);
    uint64_t uK = 1, uN = 1;
    ParseSplit(in_Line.Split, uK, uN);
    std::string Text, Error;
    if (!ZoHost::ReadWholeFile(in_Line.Jobs, 64u << 20, Text, Error))
        return Fail(Error);
    std::vector<BatchRow> Rows;
    if (!ParseBatchCsv(Text, Rows, Error))
        return Fail(Printable(in_Line.Jobs) + ": " + Error);
    const size_t uSlash = in_Line.Jobs.rfind('/');
    const std::string Folder = uSlash == std::string::npos ? "" : in_Line.Jobs.substr(0, uSlash);

    // Every row is checked, also those of other shares, so that every share
    // refuses a bank that one would.
    std::vector<PlannedRow> Planned;
    std::vector<CommandFile> Reads = {{"the bank", in_Line.Jobs},
                                      {"the plug-in", in_Line.Settings.Plugin}};
    std::vector<CommandFile> Writes;
    for (const BatchRow& rRow : Rows)
    {
        const std::string Where = Formatted("%s line %zu: ", in_Line.Jobs.c_str(), rRow.uLine);
        PlannedRow Plan{rRow,
                        FromFolder(Folder, rRow.Model),
                        FromFolder(Folder, rRow.Input),
                        FromFolder(Folder, rRow.Output),
                        Checked.Changes,
                        in_Line.Settings.uSeed};
        // A bare name that is no file of the bank's folder may be a bundled model.
        struct stat Info;
        // When ModelPath gives the name back unchanged, the path from the bank's folder is kept.
        if (stat(Plan.Model.c_str(), &Info) != 0)
            Plan.Model = ModelPath(rRow.Model) == rRow.Model ? Plan.Model : ModelPath(rRow.Model);
        for (const std::string* pPath : {&rRow.Model, &rRow.Input, &rRow.Output})
            if (*pPath == "-")
                throw CUsageError(Where + "a bank's files are named, not - for a standard stream");
        // Each value cell comes as "NAME=VALUE" and joins this row's own copy of the command
        // line's changes, so nothing carries over to the next row.
        for (const std::string& rValue : rRow.Values)
            Plan.Changes.push_back(ParseSet(rValue, Where));
        // An empty seed cell leaves the value of --seed that the plan started with.
        if (!rRow.Seed.empty() && !ParseWholeNumber(rRow.Seed, Plan.uSeed))
            throw CUsageError(Where + "seed '" + rRow.Seed + "' is not a whole number");
        OutputFormat Chosen;
        // Only the extension and the sample type are tested here, and Chosen is dropped. The size
        // of 0 keeps the RF64 question out of it.
        if (!ChooseOutputFormat(Plan.Output, in_Line.Settings.Format, 0, Chosen, Error))
            throw CUsageError(Where + Error);
        Reads.push_back({"the model of line " + std::to_string(rRow.uLine), Plan.Model});
        Reads.push_back({"the input of line " + std::to_string(rRow.uLine), Plan.Input});
        Writes.push_back({"the output of line " + std::to_string(rRow.uLine), Plan.Output});
        Planned.push_back(Plan);
    }
    // Runs over the files of all rows at once, so two rows that write the same file are refused
    // even when they fall into different shares.
    CheckFiles(Reads, Writes);

    // This share, less what is up to date.
    std::vector<const PlannedRow*> ToRender;
    size_t uShare = 0, uUpToDate = 0;
    for (size_t i = 0; i < Planned.size(); ++i)
    {
        // With --split 2/4 the remainder must be 1, which takes the rows at index 1, 5, 9: the
        // second, sixth and tenth. Up-to-date rows are counted too, so a share keeps the same rows
        // however many of them are done.
        if (i % uN != uK - 1)
            continue;
        ++uShare;
        const PlannedRow& rPlan = Planned[i];
        if (!in_Line.bRebuild && UpToDate(rPlan.Output, in_Line.Jobs, rPlan.Model, rPlan.Input))
            ++uUpToDate;
        else
            ToRender.push_back(&rPlan);
    }
    // Each model once, all before the first render.
    std::map<std::string, ZoHost::ModelFile> Models;
    // The [] creates the map entry that LoadModelFile fills. An entry left by a failed load is
    // never used, because the failure ends the whole batch.
    for (const PlannedRow* pPlan : ToRender)
        if (!Models.count(pPlan->Model) &&
            !ZoHost::LoadModelFile(pPlan->Model, Models[pPlan->Model], Error))
            return Fail(Error);
    ZoHost::CZoPluginLibrary Library;
    const ZoRegistrationRecord* pRecord = nullptr;
    // With nothing to render the plug-in is not loaded and pRecord stays null; the loop below that
    // dereferences it then has no rows to visit.
    if (!ToRender.empty() && !LoadEffectLibrary(in_Line.Settings.Plugin, Library, pRecord, Error))
        return Fail(Error);

    // Jobs[i], ToRender[i] and Outcomes[i] speak of the same row. The opener and the report rely
    // on that, so a row must not be dropped from one of them alone.
    std::vector<RenderJob> Jobs;
    for (const PlannedRow* pPlan : ToRender)
    {
        RenderJob Job = MakeRenderJob(*pRecord, Models[pPlan->Model], in_Line.Settings, Checked);
        Job.Changes = pPlan->Changes;
        Job.uSeed = pPlan->uSeed;
        Job.Output = pPlan->Output;
        // The name is copied into the callback, and it prefixes the text so that a warning can be
        // told from those of other rows.
        Job.Warn = [Name = pPlan->Output](const std::string& in_Text)
        { Warn(Printable(Name) + ": " + in_Text); };
        Jobs.push_back(Job);
    }
    const std::vector<float> Strike = DefaultStrikeSamples(DEFAULT_STRIKE_RATE);
    // Makes a fresh source for row i at each call, so rows do not share a read position. The
    // captured references stay valid because they name locals of this function, which outlive the
    // call to RunRenderJobs.
    const SourceOpener Open =
        [&](size_t i, std::unique_ptr<IAudioSource>& out_pSource, std::string& out_Error)
    {
        if (ToRender[i]->Input.empty())
        {
            out_pSource = std::make_unique<CMemorySource>(Strike, 1, DEFAULT_STRIKE_RATE);
            return true;
        }
        auto pFile = std::make_unique<CSoundFileSource>();
        if (!pFile->Open(ToRender[i]->Input, out_Error))
            return false;
        out_pSource = std::move(pFile);
        return true;
    };
    const auto Start = std::chrono::steady_clock::now();
    const std::vector<ManyOutcome> Outcomes = RunRenderJobs(
        Jobs, Open, in_Line.Settings.uThreads, !in_Line.Settings.bQuiet, "of the rows");
    size_t uFailed = 0;
    for (size_t i = 0; i < Outcomes.size(); ++i)
    {
        const ManyOutcome& rOutcome = Outcomes[i];
        if (!rOutcome.bDone)
        {
            ++uFailed;
            // Called for its message only; the exit code comes from uFailed after the loop.
            Fail(Formatted("%s line %zu: ", Printable(in_Line.Jobs).c_str(),
                           ToRender[i]->Row.uLine) +
                 rOutcome.Error);
            continue;
        }
        ReportWarnings(rOutcome.Result.Stats, Jobs[i].Options, rOutcome.Result.Facts,
                       Printable(Jobs[i].Output) + ": ");
        if (!in_Line.Settings.bQuiet)
            fprintf(stderr, "%s\n", SummaryLine(RenderedFrom(Jobs[i], rOutcome.Result)).c_str());
    }
    const double dSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    // --quiet hides this line only while nothing failed. For a share of 10 rows with 3 up to date
    // and 1 failed there are 7 outcomes, so it reports 6 rendered.
    if (!in_Line.Settings.bQuiet || uFailed > 0)
        fprintf(stderr, "batch: %zu rows%s: %zu rendered, %zu up to date, %zu failed, in %.1f s\n",
                uShare,
                uN > 1 ? Formatted(" in share %llu of %llu", static_cast<unsigned long long>(uK),
                                   static_cast<unsigned long long>(uN))
                             .c_str()
                       : "",
                Outcomes.size() - uFailed, uUpToDate, uFailed, dSeconds);
    return uFailed == 0 ? 0 : 1;
}
} // namespace

void AddBatchCommand(CLI::App& io_App, CommandRun& out_Chosen)
{
    // Parsing happens after this function has returned, and the options write through references
    // into *pLine. The callback's copy of the shared pointer keeps it alive until then.
    auto pLine = std::make_shared<BatchCommandLine>();
    CLI::App* pBatch = io_App.add_subcommand(
        "batch", "render a bank: one render a row of JOBS.csv (model,input,output,seed and any "
                 "of the eleven values), on all cores");
    pBatch
        ->add_option("JOBS", pLine->Jobs,
                     "CSV file; its paths are taken from its folder; an empty input is the "
                     "default strike (a medium mallet); an empty seed is --seed's")
        ->required()
        ->check(NonEmpty());
    pBatch
        ->add_option("--split", pLine->Split,
                     "render the K-th of N shares of the rows (every N-th row from the K-th), "
                     "for a scheduler such as GNU parallel or make -j")
        ->type_name("K/N");
    pBatch->add_flag("--rebuild", pLine->bRebuild,
                     "render every row, also those whose output is newer than the bank, its model "
                     "and its input (needed after a change of the options)");
    AddRenderOptions(*pBatch, pLine->Settings);
    RunWhenChosen(*pBatch, out_Chosen, [pLine] { return RunBatch(*pLine); });
}
} // namespace zotambrel
