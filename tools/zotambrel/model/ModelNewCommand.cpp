// model new SHAPE: a model from shape, size and material.
#include "cli/CommandKit.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "model/ObjectModel.h"

#include <CLI/CLI.hpp>

#include <ZoHost/ZoModelFile.h>
#include <ZoObjects/Object.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace zotambrel
{
namespace
{
// NaN: not given.
const double NOT_GIVEN = std::nan("");

// Receives the values of the command line as the parser reads them; ParamsOf then turns them into
// object parameters. A double starts as NaN so that an option left out can be told from one given
// any number, 0 included. dFmax and uMaxModes have real defaults and are used in every run.
struct ModelNewCommandLine
{
    std::string Shape, Material, Output;
    bool bClamped = false, bForce = false, bQuiet = false;
    double dLength = NOT_GIVEN, dWidth = NOT_GIVEN, dThickness = NOT_GIVEN, dRadius = NOT_GIVEN;
    double dTension = NOT_GIVEN, dF1 = NOT_GIVEN, dAlpha = NOT_GIVEN, dBeta = NOT_GIVEN;
    double dFmax = 20000.0;
    size_t uMaxModes = 64;
};

// NaN marks absence, so a plain 0 counts as given: --alpha 0 replaces the material's alpha with 0
// and does not fall back to it.
bool Given(double in_dValue) { return !std::isnan(in_dValue); }

// Every name but the first three becomes a plate, so this relies on the check of SHAPE to let no
// other word through. A new shape needs a branch here, a word in that check and its place in
// g_aSizes.
zoobjects::Shape ShapeOf(const std::string& in_Name)
{
    if (in_Name == "bar")
        return zoobjects::Shape::bar;
    if (in_Name == "string")
        return zoobjects::Shape::string;
    if (in_Name == "membrane")
        return zoobjects::Shape::membrane;
    return zoobjects::Shape::plate;
}

// The sizes each shape takes; any other is refused rather than ignored.
struct SizeOption
{
    const char* pName;
    // The two member pointers tie the value read to the parameter written, so one loop in ParamsOf
    // serves all the sizes and a new size needs a row here, not another branch.
    double ModelNewCommandLine::*pdValue;
    double zoobjects::ObjectParams::*pdField;
    // Words parted by single spaces; Takes compares whole words.
    const char* pShapes; // the shapes that take it
};

// clang-format off
const SizeOption g_aSizes[] = {
    {"--length",    &ModelNewCommandLine::dLength,    &zoobjects::ObjectParams::length_m,    "bar string plate"},
    {"--width",     &ModelNewCommandLine::dWidth,     &zoobjects::ObjectParams::width_m,     "plate"},
    {"--thickness", &ModelNewCommandLine::dThickness, &zoobjects::ObjectParams::thickness_m, "bar membrane plate"},
    {"--radius",    &ModelNewCommandLine::dRadius,    &zoobjects::ObjectParams::radius_m,    "string membrane"},
    {"--tension",   &ModelNewCommandLine::dTension,   &zoobjects::ObjectParams::tension,     "string membrane"},
};
// clang-format on

bool Takes(const char* in_pShapes, const std::string& in_Shape)
{
    // The spaces around both sides make the first and last words match like the inner ones and
    // keep part of a word from matching: " bar string plate " holds " plate " but not " str ".
    const std::string Shapes = std::string(" ") + in_pShapes + " ";
    return Shapes.find(" " + in_Shape + " ") != std::string::npos;
}

// Lays the given values over the shape's defaults, the general ones first: material, then sizes,
// then pitch and damping. Throws CUsageError for an unknown material or for options that do not
// fit the shape or each other.
zoobjects::ObjectParams ParamsOf(const ModelNewCommandLine& in_Line)
{
    zoobjects::ObjectParams Params = zoobjects::default_params(ShapeOf(in_Line.Shape));
    if (!in_Line.Material.empty())
    {
        const zoobjects::Material* pMaterial = zoobjects::find_material(in_Line.Material);
        if (!pMaterial)
            throw CUsageError("--material " + in_Line.Material +
                              ": unknown (known: " + MaterialNames() + ")");
        Params.material = *pMaterial;
        // The parameters hold a damping of their own beside the material, so both must be set or
        // the new material would ring with the default's damping. It has to come before --alpha
        // and --beta, which each replace one half: steel with --beta 0 keeps steel's alpha.
        Params.damping = pMaterial->damping;
    }
    for (const SizeOption& rSize : g_aSizes)
    {
        const double dValue = in_Line.*(rSize.pdValue);
        if (!Given(dValue))
            continue;
        // Only sizes that were given get here, so a default never triggers the refusal. For
        // example, plate with --radius 0.1 stops with "a plate takes no --radius".
        if (!Takes(rSize.pShapes, in_Line.Shape))
            throw CUsageError(std::string("a ") + in_Line.Shape + " takes no " + rSize.pName);
        Params.*(rSize.pdField) = dValue;
    }
    if (in_Line.bClamped && Params.shape != zoobjects::Shape::bar)
        throw CUsageError("--clamped is for a bar");
    Params.clamped = in_Line.bClamped;
    // The size loop has already refused --tension for a bar or a plate, so this message is met
    // only by a string or a membrane.
    if (Given(in_Line.dF1) && Given(in_Line.dTension))
        throw CUsageError("--f1 and --tension each set the pitch; give one of them");
    // Without --f1 the field keeps what default_params put there.
    if (Given(in_Line.dF1))
        Params.f1_hz = in_Line.dF1;
    if (Given(in_Line.dAlpha))
        Params.damping.alpha = in_Line.dAlpha;
    if (Given(in_Line.dBeta))
        Params.damping.beta = in_Line.dBeta;
    // Set without a test, so this command's own limits, 20000 Hz and 64 modes unless given,
    // replace those of default_params.
    Params.fmax_hz = in_Line.dFmax;
    Params.max_modes = in_Line.uMaxModes;
    return Params;
}

// Builds the whole model in memory before it writes, so a refused parameter or an empty model
// leaves no output. Usage errors leave as exceptions from ParamsOf; the later failures are
// returned through Fail.
int RunModelNew(const ModelNewCommandLine& in_Line)
{
    const zoobjects::ObjectParams Params = ParamsOf(in_Line);
    // Standard output has no extension to choose by, so it is fixed to JSON; any other name
    // decides for itself.
    const ZoHost::ModelForm eForm =
        in_Line.Output == "-" ? ZoHost::ModelForm::JSON : ZoHost::FormFromPath(in_Line.Output);
    if (eForm == ZoHost::ModelForm::RAW)
        RefuseTerminalOutput(in_Line.Output, "the raw block");
    ZoHost::ModelFile File;
    // Only the building of the modes is guarded: parameters that each passed their own range check
    // can still be refused together, and that ends as a plain message.
    try
    {
        File = ObjectModelFile(Params);
    }
    catch (const std::invalid_argument& e)
    {
        return Fail(e.what());
    }
    // A model of no modes would be written with a level of -inf, which no
    // tool can load.
    if (File.Model.Modes.empty())
        return Fail(
            Formatted("%s has no mode up to --fmax %g Hz: its lowest lies at %g Hz; raise --fmax "
                      "or lower the pitch",
                      File.Description.c_str(), in_Line.dFmax,
                      Given(in_Line.dF1) ? in_Line.dF1 : zoobjects::physical_f1_hz(Params)));
    // The form is passed along with the path because "-" could not tell it. Without --force the
    // flag stays false.
    std::string Error;
    if (!ZoHost::SaveModelFile(in_Line.Output, File, eForm, Error, in_Line.bForce))
        return Fail(Error);
    // The summary goes to standard error, so with -o - the JSON on standard output stays free of
    // other text.
    if (!in_Line.bQuiet)
        fprintf(stderr, "zotambrel: %s: %s\n",
                in_Line.Output == "-" ? "standard output" : in_Line.Output.c_str(),
                ObjectModelSummary(File).c_str());
    return 0;
}
} // namespace

// Only declares the options and hands over the action; no model is made until the stored lambda is
// called, after parsing.
void AddModelNewCommand(CLI::App& io_Model, CommandRun& out_Chosen)
{
    // The options keep references to these fields and fill them after this function has returned.
    // The copy of the pointer in the lambda below keeps the fields alive until the run; a local
    // struct would be gone by then.
    auto pLine = std::make_shared<ModelNewCommandLine>();
    CLI::App* pNew = io_Model.add_subcommand(
        "new", "make a model from a shape, its size and its material (sizes in metres)");
    pNew->add_option("SHAPE", pLine->Shape,
                     "bar (both ends free; --clamped: one end held), string (ends fixed), "
                     "membrane (circular, rim fixed), plate (rectangular, edges supported)")
        ->required()
        ->check(CLI::IsMember({"bar", "string", "membrane", "plate"}));
    pNew->add_option("-o,--output", pLine->Output,
                     "model file to write; .json is JSON, else a raw block; - for stdout (JSON)")
        ->required()
        ->check(NonEmpty());
    pNew->add_option("--material", pLine->Material,
                     "one of " + MaterialNames() + " (default: steel; plastic for a membrane)");
    pNew->add_flag("--clamped", pLine->bClamped, "bar: one end clamped, the other free");
    // One range for the four lengths, from a micrometre to a kilometre.
    const auto Size = FiniteNumber(1e-6, 1000.0);
    pNew->add_option("--length", pLine->dLength, "bar, string: length; plate: side along x (m)")
        ->check(Size);
    pNew->add_option("--width", pLine->dWidth, "plate: side along y (m)")->check(Size);
    pNew->add_option("--thickness", pLine->dThickness, "bar, plate, membrane: thickness (m)")
        ->check(Size);
    pNew->add_option("--radius", pLine->dRadius, "membrane: radius; string: radius of the wire (m)")
        ->check(Size);
    pNew->add_option("--tension", pLine->dTension, "string: tension (N); membrane: N per metre")
        ->check(FiniteNumber(1e-6, 1e9));
    pNew->add_option("--f1", pLine->dF1, "the lowest mode's frequency, Hz; the others follow it")
        ->check(FiniteNumber(1.0, 100000.0));
    pNew->add_option("--alpha", pLine->dAlpha,
                     "Rayleigh damping: bandwidth = alpha/(2 pi) + 2 pi beta f^2 Hz; alpha in 1/s "
                     "(default: the material's)")
        ->check(FiniteNumber(0.0, 1e6));
    pNew->add_option("--beta", pLine->dBeta, "Rayleigh damping's beta, s (default: the material's)")
        ->check(FiniteNumber(0.0, 1.0));
    // capture_default_str puts the default into the help. The options that start as NaN do without
    // it, so the help does not offer nan as a value.
    pNew->add_option("--fmax", pLine->dFmax, "highest mode frequency, Hz")
        ->check(FiniteNumber(1.0, 100000.0))
        ->capture_default_str();
    pNew->add_option("--max-modes", pLine->uMaxModes, "keep at most N modes, the most audible")
        ->check(WholeNumber(1, ZoHost::ZO_MAX_MODES))
        ->capture_default_str();
    AddForceOption(*pNew, pLine->bForce);
    AddQuietOption(*pNew, pLine->bQuiet);
    RunWhenChosen(*pNew, out_Chosen, [pLine] { return RunModelNew(*pLine); });
}
} // namespace zotambrel
