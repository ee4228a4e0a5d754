// render and demo: a model and a source through the effect into a WAV file.
#include "cli/CommandKit.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "effect/PluginHost.h"
#include "model/BundledModels.h"
#include "model/ModelNotes.h"
#include "render/DemoModel.h"
#include "render/RenderJob.h"
#include "render/RenderSettings.h"
#include "render/Report.h"
#include "render/Variations.h"
#include <ZoHost/ZoModelFile.h>
#include <ZoHost/ZoTempOutput.h>
#include <ZoHost/ZoUserValueTable.h>

#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>

namespace zotambrel
{
namespace
{
// The part both commands share, once their settings are checked and the source is ready to read.
// The result is the command's exit code: 0, or what Fail returns.
int Render(const ZoHost::ModelFile& in_Model, IAudioSource& io_Source, const std::string& in_Output,
           const RenderSettings& in_Settings, const CheckedSettings& in_Checked)
{
    std::string Error;
    // Declared outside the job and kept to the end of the function, because the record the job is
    // made from comes with the loaded library.
    ZoHost::CZoPluginLibrary Library;
    const ZoRegistrationRecord* pRecord = nullptr;
    if (!LoadEffectLibrary(in_Settings.Plugin, Library, pRecord, Error))
        return Fail(Error);
    RenderJob Job = MakeRenderJob(*pRecord, in_Model, in_Settings, in_Checked);
    Job.Output = in_Output;
    Job.Warn = Warn;
    // The longest tail in frames, for the progress bar: 10 s at 48000 Hz would be 480000. Without
    // a tail it is 0.
    const double dCap = in_Checked.Options.bTail
                            ? in_Checked.Options.dMaxTailSeconds * io_Source.SampleRate()
                            : 0.0;
    CProgressBar Progress(!in_Settings.bQuiet, io_Source.Frames(), io_Source.SampleRate(),
                          static_cast<uint64_t>(dCap));
    // The callback holds a reference to the bar, so the bar must live until RunRenderJob has
    // returned.
    Job.Progress = [&Progress](uint64_t uInput, uint64_t uTail) { Progress.Update(uInput, uTail); };
    RenderJobResult Result;
    const bool bDone = RunRenderJob(Job, io_Source, Result, Error);
    // Comes before the result is tested, so the bar is finished on failure too, ahead of the error
    // message.
    Progress.Finish();
    if (!bDone)
        return Fail(Error);
    ReportRender(Result.Stats, in_Checked.Options, Result.Facts, in_Settings.bQuiet);
    return 0;
}

// Binary audio would fill a terminal with noise; a user who means it can
// pipe it through cat.
void CheckOutput(const std::string& in_Output, const RenderSettings& in_Settings)
{
    RefuseTerminalOutput(in_Output, "the audio");
    // The format found here is dropped. The call is made for its verdict, so that an output name
    // or format option that cannot be used ends as a usage error before any rendering.
    OutputFormat Format;
    std::string Error;
    if (!ChooseOutputFormat(in_Output, in_Settings.Format, 0, Format, Error))
        throw CUsageError(Error);
}

// Settings, output and paths are checked first, then the model is loaded, and the input is opened
// last. A mistake on the command line is thus reported before any file is loaded here.
int RunRender(const std::string& in_Model, const std::string& in_Input,
              const std::string& in_Output, const RenderSettings& in_Settings)
{
    const CheckedSettings Checked = Check(in_Settings);
    CheckOutput(in_Output, in_Settings);
    RefuseTerminalInput(in_Input, "the audio");
    CheckFiles(
        {{"the model", in_Model}, {"the input", in_Input}, {"the plug-in", in_Settings.Plugin}},
        {{"the output", in_Output}});
    std::string Error;
    ZoHost::ModelFile Model;
    if (!ZoHost::LoadModelFile(in_Model, Model, Error))
        return Fail(Error);
    // Warns and goes on, since the render is still valid. A seed the user did not give is no
    // reason for a warning.
    if (in_Settings.bSeedGiven && !SeedMatters(Model, Checked.Changes))
        Warn("the model's random amounts are 0: every seed renders the same sound");
    CSoundFileSource Source;
    if (!Source.Open(in_Input, Error))
        return Fail(Error);
    return Render(Model, Source, in_Output, in_Settings, Checked);
}

// An empty in_SaveModel means no model is saved, "-" means standard output, and anything else is a
// path. Each of the three takes its own way through the steps below.
int RunDemo(const std::string& in_Output, const std::string& in_SaveModel,
            const RenderSettings& in_Settings)
{
    const CheckedSettings Checked = Check(in_Settings);
    CheckOutput(in_Output, in_Settings);
    CheckFiles({{"the plug-in", in_Settings.Plugin}},
               {{"the audio", in_Output}, {"the saved model", in_SaveModel}});
    const ZoHost::ModelFile Model = DemoModel();
    std::string Error;
    // Standard output has no name to tell the form by; JSON is the readable one.
    const ZoHost::ModelForm eForm =
        in_SaveModel == "-" ? ZoHost::ModelForm::JSON : ZoHost::FormFromPath(in_SaveModel);
    // The saved model waits beside its name until the audio is written: a
    // render that fails leaves neither.
    ZoHost::CTempOutput Saved;
    // Standard output has no temporary file to prepare, so for "-" nothing happens here and the
    // model is written after the render.
    if (!in_SaveModel.empty() && in_SaveModel != "-" &&
        !ZoHost::PrepareModelFile(in_SaveModel, Model, eForm, Saved, Error, in_Settings.bForce))
        return Fail(Error);
    std::unique_ptr<IAudioSource> pStrike = DemoStrike();
    const int iExit = Render(Model, *pStrike, in_Output, in_Settings, Checked);
    if (iExit != 0 || in_SaveModel.empty())
        return iExit;
    // Reached after a successful render. Either branch yields true on failure, with the message in
    // Error: "-" writes the model now, a path puts the prepared file in place.
    if (in_SaveModel == "-" ? !ZoHost::SaveModelFile("-", Model, eForm, Error)
                            : !Saved.Commit(Error))
        return Fail(Error);
    return 0;
}

struct RenderCommandLine
{
    // OUT and -o fill separate strings, so that the command can tell when both or neither were
    // given.
    std::string Model, Input, Output, OutputOption;
    RenderSettings Settings;
    VariationSettings Variations;
};

struct DemoCommandLine
{
    std::string Output = "demo.wav", SaveModel;
    RenderSettings Settings;
};
} // namespace

void AddRenderCommand(CLI::App& io_App, CommandRun& out_Chosen)
{
    // The options store into these fields when the command line is parsed, which is after this
    // function has returned. The copy of the pointer in the lambda below keeps them alive until
    // the command runs.
    auto pLine = std::make_shared<RenderCommandLine>();
    CLI::App* pRender = io_App.add_subcommand("render", "render IN through the effect into OUT");
    pRender
        ->add_option("-m,--model", pLine->Model,
                     "model file: .json, or a raw parameter block; - for stdin; or the name of a "
                     "bundled model (zotambrel model list)")
        ->required()
        ->check(NonEmpty())
        ->transform(BundledModel());
    pRender
        ->add_option("IN", pLine->Input,
                     "input audio file, any format libsndfile reads; - for stdin")
        ->required()
        ->check(NonEmpty());
    // Not marked as required, because -o can stand in for it. The lambda below checks that one of
    // the two is there.
    pRender
        ->add_option(
            "OUT", pLine->Output,
            "output audio file, its format from the extension (.wav, .flac, .ogg, ...); - for "
            "WAV on stdout")
        ->check(NonEmpty());
    pRender->add_option("-o,--output", pLine->OutputOption, "output audio file, in place of OUT")
        ->check(NonEmpty());
    AddRenderOptions(*pRender, pLine->Settings);
    // The range starts at 1, which leaves a count of 0 free to mean that the option was not given.
    pRender
        ->add_option("--variations", pLine->Variations.uCount,
                     "render N variations, seeds from --seed on, into OUT as a pattern with the "
                     "variation's number (hit-%02d.wav), on all cores")
        ->type_name("N")
        ->check(WholeNumber(1, 100000));
    pRender->add_flag("--match-loudness", pLine->Variations.bMatchLoudness,
                      "with --variations: bring every variation to the first one's loudness");
    pRender
        ->add_option("--manifest", pLine->Variations.Manifest,
                     "with --variations: also write FILE.csv of file, seed, peak, loudness, tail")
        ->type_name("FILE")
        ->check(NonEmpty());
    RunWhenChosen(*pRender, out_Chosen,
                  [pLine]
                  {
                      // Equal emptiness covers both mistakes at once: neither output given, or
                      // both.
                      if (pLine->Output.empty() == pLine->OutputOption.empty())
                          throw CUsageError("render: give the output once, as OUT or -o OUT");
                      const std::string& rOutput =
                          pLine->Output.empty() ? pLine->OutputOption : pLine->Output;
                      const VariationSettings& rVariations = pLine->Variations;
                      // With a count the output goes on as a pattern. Without one it is handed to
                      // RunRender as a plain file name, and no number is filled in here.
                      if (rVariations.uCount > 0)
                          return RunVariations(pLine->Model, pLine->Input, rOutput, pLine->Settings,
                                               rVariations);
                      // Tested once the count is known to be 0, so these options on their own are
                      // refused rather than silently ignored.
                      if (rVariations.bMatchLoudness || !rVariations.Manifest.empty())
                          throw CUsageError("--match-loudness and --manifest go with --variations");
                      return RunRender(pLine->Model, pLine->Input, rOutput, pLine->Settings);
                  });
}

void AddDemoCommand(CLI::App& io_App, CommandRun& out_Chosen)
{
    // Shared for the same reason as in AddRenderCommand: parsing fills the fields later, and the
    // lambda at the end keeps them alive.
    auto pLine = std::make_shared<DemoCommandLine>();
    CLI::App* pDemo = io_App.add_subcommand("demo", "render the built-in struck bell");
    pDemo
        ->add_option(
            "-o,--output", pLine->Output,
            "output audio file, its format from the extension (.wav, .flac, .ogg, ...); - for "
            "WAV on stdout")
        ->capture_default_str()
        ->check(NonEmpty());
    // Unlike the output, this takes an empty value, which RunDemo treats like leaving the option
    // out.
    pDemo->add_option(
        "--save-model", pLine->SaveModel,
        "also write the built-in model to this model file, to start one's own from; - for "
        "JSON on stdout");
    AddRenderOptions(*pDemo, pLine->Settings);
    RunWhenChosen(*pDemo, out_Chosen,
                  [pLine] { return RunDemo(pLine->Output, pLine->SaveModel, pLine->Settings); });
}
} // namespace zotambrel
