// plot model and plot spectrogram: pictures of a model and of audio files.
#include "cli/CommandKit.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "model/BundledModels.h"
#include "plot/PlotPictures.h"
#include "render/RenderSettings.h"

#include <ZoPlot/ReportSheet.h>

#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>

namespace zotambrel
{
namespace
{
// The options of plot model and plot spectrogram, as given.
struct PlotSettings
{
    std::string Output;
    std::vector<std::string> Sets; // NAME=VALUE
    // Keeps the default of zoplot until --size is given.
    zoplot::Size Size;
    std::string Format; // png, svg, pdf; empty: by -o's extension
    // Rate, seed, changes and plug-in are options of plot model alone; a spectrogram carries the
    // defaults through unused, since it takes each rate from its audio file.
    uint32_t uRate = 48000;
    uint64_t uSeed = 1;
    std::string Plugin;
    std::string Model; // spectrogram: modes to overlay
    // Only plot spectrogram offers this as an option, --range.
    double dRangeDb = 90;
    bool bForce = false;
};

// in_Inputs: the files read, which the picture must not replace.
PictureOptions CheckPlot(const PlotSettings& in_Settings, const std::vector<std::string>& in_Inputs)
{
    const std::string& rOut = in_Settings.Output;
    // Resolved here so that a bad name or format stops the command before anything is loaded or
    // rendered. The options keep the text of the format, and the writing step resolves it again by
    // the same rule.
    const zoplot::Format eFormat = PictureFormat("-o", rOut, in_Settings.Format);
    // SVG is text and may be shown on a terminal; PNG and PDF are binary.
    if (eFormat != zoplot::Format::SVG)
        RefuseTerminalOutput(rOut, "the picture");
    // The plug-in is listed with the inputs, so the picture is compared with it as well. For a
    // spectrogram its path is empty.
    std::vector<CommandFile> Reads = {{"the plug-in", in_Settings.Plugin}};
    for (const std::string& rIn : in_Inputs)
        Reads.push_back({"the input", rIn});
    CheckFiles(Reads, {{"the picture", rOut}});
    PictureOptions Options;
    Options.Format = in_Settings.Format;
    Options.Size = in_Settings.Size;
    Options.uRate = in_Settings.uRate;
    Options.uSeed = in_Settings.uSeed;
    Options.Plugin = in_Settings.Plugin;
    Options.dRangeDb = in_Settings.dRangeDb;
    Options.bForce = in_Settings.bForce;
    // The changes stay in the order of the command line, and a malformed one is met here, before
    // any rendering.
    for (const std::string& rSet : in_Settings.Sets)
        Options.Changes.push_back(ParseSet(rSet));
    return Options;
}

// Writes the subtitle of the model page. Level, direct level and mode percentage are always there;
// a transform appears only if its switch is on and an amount is not 0. A stretch of 0 with a
// random amount of 0.5 is therefore still shown, as the two are printed together.
std::string ValuesLine(const ZoHost::ModelFile& in_Model)
{
    const ZoHost::ZoUserValues& V = in_Model.Values;
    std::string Line = "level " + zoplot::format_number(in_Model.Model.fLevel) + " dB";
    Line += ", direct " + zoplot::format_number(V.fDirectLevel) + " dB";
    Line += ", mode percentage " + zoplot::format_number(V.fModePercent) + " %";
    if (V.uFreqTransform && (V.fFreqStretch != 0 || V.fFreqRandom != 0))
        Line += ", frequency stretch " + zoplot::format_number(V.fFreqStretch) + " random " +
                zoplot::format_number(V.fFreqRandom) + " (1/100 octave)";
    if (V.uBWTransform && (V.fBWStretch != 0 || V.fBWRandom != 0))
        Line += ", bandwidth stretch " + zoplot::format_number(V.fBWStretch) + " random " +
                zoplot::format_number(V.fBWRandom) + " (1/100 octave)";
    if (V.uMagTransform && V.fMagRandom != 0)
        Line += ", level random " + zoplot::format_number(V.fMagRandom) + " dB";
    return Line;
}

// Checks, loads, renders, then writes, and stops at the first failure, so no picture is written
// from a model that could not be played.
int RunPlotModel(const std::string& in_Model, const PlotSettings& in_Settings)
{
    const PictureOptions Options = CheckPlot(in_Settings, {in_Model});
    std::string Error;
    ZoHost::ModelFile Model;
    if (!ZoHost::LoadModelFile(in_Model, Model, Error))
        return Fail(Error);
    zoplot::ModelView View;
    // Takes the model with the values of the file, because it applies the changes itself, both in
    // the voice and for the drawn modes.
    if (!BuildModelView(Model, Options, View, Error))
        return Fail(Error);
    // Only the subtitle needs this: without it ValuesLine would print the values of the file
    // beside a response rendered with the changed ones.
    ApplyChanges(Options.Changes, Model.Values);
    std::string Title = "Model " + FileName(in_Model);
    if (!Model.Description.empty())
        Title += ": " + Model.Description;
    const zoplot::Heading Heading{Title, ValuesLine(Model)};
    if (!WritePicture(in_Settings.Output, Options, zoplot::model_page(Heading, View), Error))
        return Fail(Error);
    return 0;
}

// Reads everything before drawing, because the scales are shared and depend on all the inputs. One
// unreadable file ends the command without a picture.
int RunPlotSpectrogram(const std::vector<std::string>& in_Inputs, const PlotSettings& in_Settings)
{
    // The overlay model joins the list only for the file check, so that -o cannot name it; the
    // audio loop goes on using in_Inputs.
    std::vector<std::string> Read = in_Inputs;
    if (!in_Settings.Model.empty())
        Read.push_back(in_Settings.Model);
    // Comes before the files are opened, since reading audio from a terminal would wait for typed
    // input.
    for (const std::string& rInput : in_Inputs)
        RefuseTerminalInput(rInput, "the audio");
    const PictureOptions Options = CheckPlot(in_Settings, Read);
    std::string Error;
    // Stays empty without --model, and the views then have no lines to draw.
    std::vector<double> Lines;
    if (!in_Settings.Model.empty())
    {
        ZoHost::ModelFile Model;
        if (!ZoHost::LoadModelFile(in_Settings.Model, Model, Error))
            return Fail(Error);
        Lines = ModeFrequencies(Model);
    }
    std::vector<zospectral::Spectrogram> Spectrograms;
    std::vector<std::string> Titles;
    std::string Names;
    bool bMixed = false;
    for (const std::string& rInput : in_Inputs)
    {
        MonoAudio Audio;
        if (!ReadMonoAudio(rInput, Audio, Error))
            return Fail(Error);
        Spectrograms.push_back(SpectrogramOf(Audio.Samples, Audio.uSampleRate));
        Names += (Names.empty() ? "" : " and ") + FileName(rInput);
        // One file with several channels is enough to add the note on mixing to the subtitle.
        bMixed = bMixed || Audio.uChannels > 1;
        // This reference holds only until the next push_back, which may move the elements, so it
        // is used within this pass alone.
        const zospectral::Spectrogram& rLast = Spectrograms.back();
        Titles.push_back(FileName(rInput) + "  (" + zoplot::format_hz(Audio.uSampleRate) +
                         ", window " + std::to_string(rLast.fft_size) + ", hop " +
                         std::to_string(rLast.hop) + ")");
    }
    // A view stores the address of its spectrogram. The views are built only now that the vector
    // has stopped growing; taken inside the loop, the first address could dangle once a second
    // file was added.
    std::vector<zoplot::SpectrogramView> Views;
    for (size_t i = 0; i < in_Inputs.size(); ++i)
        Views.push_back({Titles[i], &Spectrograms[i], Lines});
    // One set of scales for all the views, so that equal colours mean equal levels in both
    // pictures.
    const zoplot::SpectrogramScales Scales = zoplot::common_scales(Views, Options.dRangeDb);
    std::string Subtitle = "Hann windows of about 85 ms; levels relative to a full-scale sine";
    if (bMixed)
        Subtitle += "; channels mixed to mono";
    if (!in_Settings.Model.empty())
        Subtitle += "; dashed lines: the modes of " + FileName(in_Settings.Model);
    const zoplot::Heading Heading{"Spectrogram of " + Names, Subtitle};
    if (!WritePicture(in_Settings.Output, Options, zoplot::spectrogram_page(Heading, Views, Scales),
                      Error))
        return Fail(Error);
    return 0;
}

// The options both commands share. They keep references into io_Settings, so the caller must keep
// it alive until parsing and the run are over.
void AddPictureOptions(CLI::App& io_Command, PlotSettings& io_Settings)
{
    io_Command.add_option("-o,--output", io_Settings.Output, "picture: .png, .svg or .pdf")
        ->required()
        ->check(NonEmpty());
    AddPictureSizeOption(io_Command, "--size", "picture size, pixels", io_Settings.Size);
    io_Command
        .add_option("--format", io_Settings.Format,
                    "png, svg or pdf whatever -o's name (needed for -o -, standard output)")
        ->check(CLI::IsMember({"png", "svg", "pdf"}));
    AddForceOption(io_Command, io_Settings.bForce);
}
} // namespace

void AddPlotCommand(CLI::App& io_App, CommandRun& out_Chosen)
{
    CLI::App* pPlot =
        io_App.add_subcommand("plot", "pictures of a model or of audio: PNG, SVG or PDF by -o");
    // plot by itself does nothing, so exactly one of its subcommands must be named.
    pPlot->require_subcommand(1);

    // Each subcommand has settings of its own. The pointers are shared with the lambda below, as
    // the parser fills them after this function has returned.
    auto pModel = std::make_shared<PlotSettings>();
    auto pModelPath = std::make_shared<std::string>();
    CLI::App* pModelCommand =
        pPlot->add_subcommand("model", "a model's modes and the response an instance plays");
    // BundledModel rewrites the argument during parsing, so RunPlotModel receives the result and
    // needs no case for bundled names.
    pModelCommand->add_option("MODEL", *pModelPath, "model file, or a bundled model's name")
        ->required()
        ->check(NonEmpty())
        ->transform(BundledModel());
    pModelCommand->add_option("--rate", pModel->uRate, "sample rate of the response, Hz")
        ->check(WholeNumber(126, 768000))
        ->capture_default_str();
    pModelCommand
        ->add_option("--seed", pModel->uSeed,
                     "seed of the random variations, as render's: the response of channel 1")
        ->check(WholeNumber(0, UINT64_MAX))
        ->capture_default_str();
    pModelCommand
        ->add_option("--set", pModel->Sets,
                     "NAME=VALUE: change one value after Init through SetParam, as render's "
                     "(repeatable)")
        ->type_name("NAME=VALUE");
    AddPluginOption(*pModelCommand, pModel->Plugin);
    AddPictureOptions(*pModelCommand, *pModel);
    RunWhenChosen(*pModelCommand, out_Chosen,
                  [pModel, pModelPath] { return RunPlotModel(*pModelPath, *pModel); });

    auto pSpectrogram = std::make_shared<PlotSettings>();
    auto pInputs = std::make_shared<std::vector<std::string>>();
    CLI::App* pSpectrogramCommand = pPlot->add_subcommand(
        "spectrogram", "spectrograms of one or two files side by side, on the same scales");
    // The limit of two files is set only here; RunPlotSpectrogram loops over however many it gets.
    pSpectrogramCommand
        ->add_option("IN", *pInputs, "audio files (one or two), any format libsndfile reads")
        ->required()
        ->expected(1, 2)
        ->check(NonEmpty());
    pSpectrogramCommand->add_option("--model", pSpectrogram->Model,
                                    "draw this model's mode frequencies as lines");
    pSpectrogramCommand
        ->add_option("--range", pSpectrogram->dRangeDb, "span of the colour scale, dB")
        ->check(FiniteNumber(10.0, 200.0))
        ->capture_default_str();
    AddPictureOptions(*pSpectrogramCommand, *pSpectrogram);
    RunWhenChosen(*pSpectrogramCommand, out_Chosen,
                  [pSpectrogram, pInputs] { return RunPlotSpectrogram(*pInputs, *pSpectrogram); });
}
} // namespace zotambrel
