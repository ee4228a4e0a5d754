/*
 * Declares the shared render options on a command line, then turns what the user gave into render
 * jobs. AddRenderOptions binds each option to a RenderSettings field, Check converts those fields
 * and rejects combinations that no single option can see, and MakeRenderJob joins both forms into
 * one job. The order matters: Check relies on the ranges enforced during parsing, and
 * MakeRenderJob relies on Check having refused two level options at once.
 */
#include "render/RenderSettings.h"
#include "cli/CommandKit.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "cli/ValueText.h"
#include <ZoHost/ZoUserValueTable.h>

#include <CLI/CLI.hpp>

namespace zotambrel
{
// The text is split at its first equals sign, so a further one becomes part of the value and is
// left for the number parser to judge. The original text travels in the ParamChange along with the
// parameter's ID.
ParamChange ParseSet(const std::string& in_Text, const std::string& in_Where)
{
    const size_t uEquals = in_Text.find('=');
    if (uEquals == std::string::npos)
        throw CUsageError(in_Where + in_Text + ": expected NAME=VALUE");
    const std::string Name = in_Text.substr(0, uEquals);
    const std::string Value = in_Text.substr(uEquals + 1);
    const ZoHost::UserValueInfo* pInfo = ZoHost::FindUserValue(Name);
    if (!pInfo)
        throw CUsageError(in_Where + in_Text + ": unknown value '" + Name + "'" +
                          ValueNameHint(Name) + " (known: " + ZoHost::KnownValueNames() + ")");
    ParamChange Change{pInfo->iParamID, 0.0f, in_Text};
    double dValue = 0.0;
    if (!ParseUserValue(*pInfo, Value, dValue))
        throw CUsageError(in_Where + in_Text + ": '" + Value + "' is not a number" +
                          (pInfo->eKind == ZoHost::ValueKind::SWITCH ? " or on/off" : ""));
    // The held value serves the warning alone; the change carries the number as the user gave it.
    const float fHeld = ModalSynthHeldValue(*pInfo, static_cast<float>(dValue));
    // Both sides are single precision, so a value such as 0.1, which a float cannot hold exactly,
    // does not count as held just because it was rounded.
    if (fHeld != static_cast<float>(dValue))
        Warn(Formatted("%s%s: held to %g, the %s end of %g to %g", in_Where.c_str(),
                       in_Text.c_str(), static_cast<double>(fHeld),
                       fHeld == pInfo->fMin ? "lower" : "upper", static_cast<double>(pInfo->fMin),
                       static_cast<double>(pInfo->fMax)));
    Change.fValue = static_cast<float>(dValue);
    return Change;
}

// The options keep references to io_Settings, and the callbacks write to it while the command line
// is parsed, so it must outlive the parsing.
void AddRenderOptions(CLI::App& io_Command, RenderSettings& io_Settings)
{
    io_Command
        .add_option("--set", io_Settings.Sets,
                    "NAME=VALUE: change one of the eleven values after the model is loaded; held "
                    "to its range (repeatable; the names below)")
        ->type_name("NAME=VALUE")
        // One value per --set: a last --set must not swallow IN and OUT.
        ->allow_extra_args(false);
    // The callback runs only when the option is given, which tells an explicit --seed 1 from the
    // default of 1.
    io_Command
        .add_option("--seed", io_Settings.uSeed,
                    "seed of the random variations; the same seed renders the same bits")
        ->check(WholeNumber(0, UINT64_MAX))
        ->each([&io_Settings](const std::string&) { io_Settings.bSeedGiven = true; })
        ->capture_default_str();
    // The upper limit is the largest value that fits the 16-bit block size Check converts this to.
    io_Command.add_option("--block", io_Settings.uBlock, "frames per buffer")
        ->check(WholeNumber(1, 65535))
        ->capture_default_str();
    io_Command.add_option("--max-tail", io_Settings.dMaxTail, "longest tail, seconds")
        ->check(FiniteNumber(0.0, 3600.0))
        ->capture_default_str();
    io_Command.add_flag("--no-tail", io_Settings.bNoTail, "stop with the input: render no tail");
    io_Command
        .add_option("--format", io_Settings.Format,
                    "sample type: float (32-bit), pcm24 or pcm16; default float, pcm24 for FLAC")
        ->check(CLI::IsMember({"float", "pcm16", "pcm24"}));
    io_Command.add_flag("--no-dither", io_Settings.bNoDither,
                        "PCM output rounds without the default TPDF dither");
    AddPluginOption(io_Command, io_Settings.Plugin);
    io_Command.add_flag("--sanitize", io_Settings.bSanitize,
                        "replace NaN and infinite input samples by 0 (with a warning) instead of "
                        "refusing the input");
    io_Command
        .add_option("--threads", io_Settings.uThreads,
                    "threads to render on: a file's channels, or with --variations and batch one "
                    "render each; 0: as many as the work and the cores allow")
        ->check(WholeNumber(0, 1024))
        ->capture_default_str();
    // As sox's --norm: a flag, with the level after "=" when not -1 dBFS
    // (the bare flag reads "true").
    io_Command
        .add_flag("--normalize", io_Settings.Normalize,
                  "scale the output so that its peak is -1 dBFS, or DBFS with --normalize=DBFS")
        ->check(CLI::Validator(
            [](std::string& io_Text)
            { return io_Text == "true" ? std::string() : FiniteNumber(-200.0, 0.0)(io_Text); },
            ""))
        ->option_text("[=DBFS]");
    // A callback instead of a bound field records that the option was given as well as its level;
    // the default of -23 alone could not tell an absent option from --loudness -23.
    io_Command
        .add_option_function<double>(
            "--loudness",
            [&io_Settings](double in_dLufs)
            {
                io_Settings.bLoudness = true;
                io_Settings.dLoudnessLufs = in_dLufs;
            },
            "scale the output to this integrated loudness (EBU R128), e.g. -23 or -16")
        ->type_name("LUFS")
        ->check(FiniteNumber(-200.0, 0.0));
    AddForceOption(io_Command, io_Settings.bForce);
    AddQuietOption(io_Command, io_Settings.bQuiet);
    // The help text of --set points to this list of names.
    io_Command.footer(UserValueHelp());
}

// Takes settings that have been through the option checks. The --set texts are parsed here and not
// by the option parser, so their errors surface as CUsageError from this call, and the changes
// keep the order in which they were given.
CheckedSettings Check(const RenderSettings& in_Settings)
{
    CheckedSettings Checked;
    for (const std::string& rSet : in_Settings.Sets)
        Checked.Changes.push_back(ParseSet(rSet));
    // The cast keeps the value only because --block stops at 65535; 65536 would turn into 0.
    Checked.Options.uBlockFrames = static_cast<uint16_t>(in_Settings.uBlock);
    Checked.Options.bTail = !in_Settings.bNoTail;
    Checked.Options.dMaxTailSeconds = in_Settings.dMaxTail;
    Checked.Options.bSanitize = in_Settings.bSanitize;
    Checked.Options.uThreads = in_Settings.uThreads;
    // The level of the bare flag. --normalize leaves -1 in place, while --normalize=-3 replaces it
    // with -3. It is set even when no normalizing was asked for, so test Normalize, not this
    // number, to learn whether it applies.
    Checked.dNormalizeDbfs = -1.0;
    // The option's validator has already accepted the text as a number in range, so the result of
    // the parse is not examined.
    if (!in_Settings.Normalize.empty() && in_Settings.Normalize != "true")
        ParseFiniteNumber(in_Settings.Normalize, Checked.dNormalizeDbfs);
    if (!in_Settings.Normalize.empty() && in_Settings.bLoudness)
        throw CUsageError("--normalize and --loudness each set the level; give one of them");
    return Checked;
}

// The job stores pointers to the record and the model, so both must outlive each copy of the job
// that is run.
RenderJob MakeRenderJob(const ZoRegistrationRecord& in_Record, const ZoHost::ModelFile& in_Model,
                        const RenderSettings& in_Settings, const CheckedSettings& in_Checked)
{
    RenderJob Job;
    Job.pRecord = &in_Record;
    Job.pModel = &in_Model;
    Job.Changes = in_Checked.Changes;
    Job.Options = in_Checked.Options;
    Job.Format = in_Settings.Format;
    Job.bForce = in_Settings.bForce;
    Job.bDither = !in_Settings.bNoDither;
    Job.uSeed = in_Settings.uSeed;
    // A quiet run prints no loudness. RunRenderJob still measures it for a loudness target, and a
    // caller that needs the figure for something else turns this on again.
    Job.bMeasureLoudness = !in_Settings.bQuiet;
    // Check has refused both options together, so the order of these branches decides nothing.
    // With neither given, eLevel stays NONE and the render goes to its file unscaled.
    if (!in_Settings.Normalize.empty())
    {
        Job.eLevel = LevelTarget::PEAK;
        Job.dLevel = in_Checked.dNormalizeDbfs;
        Job.LevelWhy = Formatted("--normalize to a %g dBFS peak", in_Checked.dNormalizeDbfs);
    }
    else if (in_Settings.bLoudness)
    {
        Job.eLevel = LevelTarget::LOUDNESS;
        Job.dLevel = in_Settings.dLoudnessLufs;
        Job.LevelWhy = Formatted("--loudness %g LUFS", in_Settings.dLoudnessLufs);
    }
    return Job;
}
} // namespace zotambrel
