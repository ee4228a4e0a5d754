// zotambrel: renders audio files through the modal-synthesis effect,
// loading it the way an engine does.
#include "Commands.h"

#include <CLI/CLI.hpp>

#include <cstdio>

namespace
{
using zotambrel::RenderSettings;

void AddRenderOptions(CLI::App& io_Command, RenderSettings& io_Settings)
{
    io_Command
        .add_option("--set", io_Settings.Sets,
                    "NAME=VALUE: change one value after Init through SetParam, held to its "
                    "range (repeatable)")
        ->type_name("NAME=VALUE");
    io_Command.add_option("--seed", io_Settings.uSeed, "seed of the random source")
        ->capture_default_str();
    io_Command.add_option("--block", io_Settings.uBlock, "frames per buffer")
        ->check(CLI::Range(1u, 65535u))
        ->capture_default_str();
    io_Command.add_option("--max-tail", io_Settings.dMaxTail, "longest tail, seconds")
        ->check(CLI::Range(0.0, 3600.0))
        ->capture_default_str();
    io_Command.add_flag("--no-tail", io_Settings.bNoTail, "stop with the input: render no tail");
    io_Command.add_option("--format", io_Settings.Format, "WAV samples")
        ->check(CLI::IsMember({"float", "pcm16", "pcm24"}))
        ->capture_default_str();
    io_Command.add_option("--plugin", io_Settings.Plugin,
                          "path of libZoTambrel.so (default: the one built or installed beside "
                          "the program)");
    io_Command.add_flag("-q,--quiet", io_Settings.bQuiet, "no summary and no progress bar");
}
} // namespace

int main(int argc, char** argv)
{
    CLI::App App{"zotambrel: render audio through the ZoTambrel modal-synthesis effect"};
    App.require_subcommand(1);

    RenderSettings Render;
    std::string Model, Input, Output;
    CLI::App* pRender = App.add_subcommand("render", "render IN through the effect into OUT");
    pRender->add_option("--model", Model, "model file: .json, or a raw parameter block")
        ->required();
    pRender->add_option("IN", Input, "input audio file, any format libsndfile reads; - for stdin")
        ->required();
    pRender->add_option("OUT", Output, "output WAV file; - for stdout")->required();
    AddRenderOptions(*pRender, Render);

    RenderSettings Demo;
    std::string DemoOutput = "demo.wav";
    CLI::App* pDemo = App.add_subcommand("demo", "render the built-in struck bell");
    std::string DemoModelOut;
    pDemo->add_option("-o,--output", DemoOutput, "output WAV file")->capture_default_str();
    pDemo->add_option("--save-model", DemoModelOut,
                      "also write the built-in model to this model file, to start one's own from");
    AddRenderOptions(*pDemo, Demo);

    std::string InfoPlugin;
    CLI::App* pInfo =
        App.add_subcommand("info", "show what the library registers and the effect's plug-in info");
    pInfo->add_option("--plugin", InfoPlugin, "path of libZoTambrel.so");

    CLI::App* pModel = App.add_subcommand("model", "model files");
    pModel->require_subcommand(1);
    std::string ConvertIn, ConvertOut, ConvertTo;
    CLI::App* pConvert =
        pModel->add_subcommand("convert", "convert between JSON and raw parameter blocks");
    pConvert->add_option("IN", ConvertIn, "model file to read")->required();
    pConvert->add_option("OUT", ConvertOut, "model file to write; .json is JSON, else raw")
        ->required();
    pConvert->add_option("--to", ConvertTo, "form of OUT whatever its name")
        ->check(CLI::IsMember({"json", "raw"}));
    std::string ShowPath;
    CLI::App* pShow = pModel->add_subcommand("show", "print a model's values and modes");
    pShow->add_option("FILE", ShowPath, "model file")->required();

    try
    {
        App.parse(argc, argv);
    }
    catch (const CLI::ParseError& e)
    {
        const int iCode = App.exit(e);
        return iCode == 0 ? 0 : 2;
    }

    try
    {
        if (*pRender)
            return zotambrel::RunRender(Model, Input, Output, Render);
        if (*pDemo)
            return zotambrel::RunDemo(DemoOutput, DemoModelOut, Demo);
        if (*pInfo)
            return zotambrel::RunInfo(InfoPlugin);
        if (*pConvert)
            return zotambrel::RunModelConvert(ConvertIn, ConvertOut, ConvertTo);
        if (*pShow)
            return zotambrel::RunModelShow(ShowPath);
    }
    catch (const zotambrel::CUsageError& e)
    {
        fprintf(stderr, "zotambrel: error: %s\nRun with --help for more information.\n", e.what());
        return 2;
    }
    catch (const std::exception& e)
    {
        fprintf(stderr, "zotambrel: error: %s\n", e.what());
        return 1;
    }
    return 2;
}
