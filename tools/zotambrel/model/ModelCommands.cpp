// model convert and model show.
#include "cli/CommandKit.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "model/BundledModels.h"

#include <CLI/CLI.hpp>

#include <ZoHost/ZoModelFile.h>
#include <ZoHost/ZoUserValueTable.h>

#include <cstdio>
#include <memory>

namespace zotambrel
{
namespace
{
// The positional OUT and the -o option have separate fields so that giving both can be told from
// giving one.
struct ConvertCommandLine
{
    std::string Input, Output, OutputOption, To;
    bool bForce = false;
};

int RunModelConvert(const ConvertCommandLine& in_Line)
{
    // True when both are empty and also when both are given, so one test refuses either mistake.
    // The NonEmpty checks on the options ensure that an empty string here means "not given".
    if (in_Line.Output.empty() == in_Line.OutputOption.empty())
        throw CUsageError("model convert: give the output once, as OUT or -o OUT");
    const std::string& rOutput = in_Line.Output.empty() ? in_Line.OutputOption : in_Line.Output;
    const std::string& in_To = in_Line.To;
    // Standard output has no name to tell the form by; JSON is the readable one.
    ZoHost::ModelForm eForm =
        rOutput == "-" ? ZoHost::ModelForm::JSON : ZoHost::FormFromPath(rOutput);
    // An explicit --to overrides the form taken from the name: "out.json" with "--to raw" is
    // written as a raw block.
    if (in_To == "json")
        eForm = ZoHost::ModelForm::JSON;
    else if (in_To == "raw")
        eForm = ZoHost::ModelForm::RAW;
    else if (!in_To.empty())
        throw CUsageError("--to " + in_To + ": expected json or raw");
    // Must come after the form is settled, since only then is it known whether binary data would
    // go to a terminal.
    if (eForm == ZoHost::ModelForm::RAW)
        RefuseTerminalOutput(rOutput, "the raw block");
    CheckFiles({{"the input", in_Line.Input}}, {{"the output", rOutput}});
    ZoHost::ModelFile File;
    std::string Error;
    // The input is loaded completely before saving starts, and a failed load skips the save, so an
    // unreadable input does not touch the output.
    if (!ZoHost::LoadModelFile(in_Line.Input, File, Error) ||
        !ZoHost::SaveModelFile(rOutput, File, eForm, Error, in_Line.bForce))
        return Fail(Error);
    return 0;
}

int RunModelShow(const std::string& in_Path)
{
    ZoHost::ModelFile File;
    std::string Error;
    if (!ZoHost::LoadModelFile(in_Path, File, Error))
        return Fail(Error);
    // The label follows the path's name, not what the loader found in the contents.
    const bool bJson = ZoHost::FormFromPath(in_Path) == ZoHost::ModelForm::JSON;
    printf("%s: %s model, %zu modes\n",
           in_Path == "-" ? "standard input" : Printable(in_Path).c_str(),
           bJson ? "JSON" : "raw parameter-block", File.Model.Modes.size());
    if (!File.Description.empty())
        printf("description: %s\n", Printable(File.Description).c_str());
    printf("model level: %s dB\n\nvalues (as a parameter block takes them, unclamped):\n",
           ZoHost::FloatText(File.Model.fLevel).c_str());
    // One index serves both the table of descriptions and the value lookup, so the two must keep
    // the same order.
    for (size_t i = 0; i < ZoHost::USER_VALUE_COUNT; ++i)
    {
        const ZoHost::UserValueInfo& rInfo = ZoHost::UserValues()[i];
        const float fValue = ZoHost::GetUserValue(File.Values, i);
        // Switches are stored as floats like the other values; anything but zero reads as "on".
        const std::string Text = rInfo.eKind == ZoHost::ValueKind::SWITCH
                                     ? (fValue != 0.0f ? "on" : "off")
                                     : ZoHost::FloatText(fValue);
        printf("  %-15s %10s %-13s %s\n", rInfo.pName, Text.c_str(), rInfo.pUnit, rInfo.pSummary);
    }
    printf("\nmodes:\n  %6s %14s %12s %12s\n", "#", "freq Hz", "value2", "bw Hz");
    // Modes are numbered from 0 in the order the file holds them. A model without modes prints
    // just the heading.
    for (size_t k = 0; k < File.Model.Modes.size(); ++k)
    {
        const ZoHost::ZoModeTriple& rMode = File.Model.Modes[k];
        printf("  %6zu %14s %12s %12s\n", k, ZoHost::FloatText(rMode.fFreq).c_str(),
               ZoHost::FloatText(rMode.fValue2).c_str(), ZoHost::FloatText(rMode.fBW).c_str());
    }
    return 0;
}
// Finds the folder itself first, because an empty list of names could not tell a missing folder
// from an empty one.
int RunModelList()
{
    const std::string Folder = BundledModelFolder();
    if (Folder.empty())
        return Fail("no bundled models beside the program (looked for share/zotambrel/models "
                    "beside its folder)");
    for (const std::string& rName : BundledModelNames())
    {
        ZoHost::ModelFile File;
        std::string Error;
        // Puts back the extension that BundledModelNames cut off, so it must match the one used
        // there. A model that fails to load gets its error in place of the description; the
        // listing goes on and still returns 0.
        const bool bLoaded = ZoHost::LoadModelFile(Folder + "/" + rName + ".json", File, Error);
        printf("%-16s %s\n", Printable(rName).c_str(),
               bLoaded ? Printable(File.Description).c_str()
                       : ("unreadable: " + Printable(Error)).c_str());
    }
    printf("\n(in %s; render -m NAME or plot model NAME)\n", Printable(Folder).c_str());
    return 0;
}
} // namespace

void AddModelCommand(CLI::App& io_App, CommandRun& out_Chosen)
{
    CLI::App* pModel = io_App.add_subcommand("model", "model files: new, list, convert, show");
    // A bare "model" is refused during parsing, so no run function has to handle a missing
    // subcommand.
    pModel->require_subcommand(1);
    AddModelNewCommand(*pModel, out_Chosen);

    CLI::App* pList = pModel->add_subcommand("list", "the bundled models, by the names -m takes");
    // This only records what to run. main calls it once the whole command line has been parsed,
    // inside the try block that turns CUsageError into exit code 2.
    RunWhenChosen(*pList, out_Chosen, [] { return RunModelList(); });

    auto pConvert = std::make_shared<ConvertCommandLine>();
    CLI::App* pConvertCommand =
        pModel->add_subcommand("convert", "convert between JSON and raw parameter blocks");
    pConvertCommand->add_option("IN", pConvert->Input, "model file to read; - for stdin")
        ->required()
        ->check(NonEmpty());
    // Not marked as required, because -o may take its place; RunModelConvert makes sure that
    // exactly one is given.
    pConvertCommand
        ->add_option("OUT", pConvert->Output,
                     "model file to write; .json is JSON, else raw; - for stdout (JSON)")
        ->check(NonEmpty());
    pConvertCommand->add_option("-o,--output", pConvert->OutputOption, "OUT as an option")
        ->check(NonEmpty());
    AddForceOption(*pConvertCommand, pConvert->bForce);
    pConvertCommand->add_option("--to", pConvert->To, "form of OUT whatever its name")
        ->check(CLI::IsMember({"json", "raw"}));
    RunWhenChosen(*pConvertCommand, out_Chosen, [pConvert] { return RunModelConvert(*pConvert); });

    // Shared for the same reason as the convert options: the parser writes into the string after
    // this function has returned, and the callback reads it later still.
    auto pShowPath = std::make_shared<std::string>();
    CLI::App* pShow = pModel->add_subcommand("show", "print a model's values and modes");
    pShow->add_option("FILE", *pShowPath, "model file; - for stdin")->required()->check(NonEmpty());
    RunWhenChosen(*pShow, out_Chosen, [pShowPath] { return RunModelShow(*pShowPath); });
}
} // namespace zotambrel
