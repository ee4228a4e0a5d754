// render and demo: a model and a source through the effect into a WAV file.
#include "Commands.h"
#include "DemoModel.h"
#include "PluginHost.h"
#include "Report.h"
#include <ZoHost/ZoModelFile.h>
#include <ZoHost/ZoUserValueTable.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace zotambrel
{
namespace
{
void Fail(const std::string& in_Message)
{
    fprintf(stderr, "zotambrel: error: %s\n", in_Message.c_str());
}

ParamChange ParseSet(const std::string& in_Text)
{
    const size_t uEquals = in_Text.find('=');
    if (uEquals == std::string::npos)
        throw CUsageError("--set " + in_Text + ": expected NAME=VALUE");
    const std::string Name = in_Text.substr(0, uEquals);
    const std::string Value = in_Text.substr(uEquals + 1);
    const ZoHost::UserValueInfo* pInfo = ZoHost::FindUserValue(Name);
    if (!pInfo)
        throw CUsageError("--set " + in_Text + ": unknown value '" + Name +
                          "' (known: " + ZoHost::KnownValueNames() + ")");
    ParamChange Change{pInfo->iParamID, 0.0f, in_Text};
    if (pInfo->eKind == ZoHost::ValueKind::SWITCH && (Value == "on" || Value == "true"))
        Change.fValue = 1.0f;
    else if (pInfo->eKind == ZoHost::ValueKind::SWITCH && (Value == "off" || Value == "false"))
        Change.fValue = 0.0f;
    else
    {
        char* pEnd = nullptr;
        errno = 0;
        Change.fValue = std::strtof(Value.c_str(), &pEnd);
        if (Value.empty() || *pEnd != '\0')
            throw CUsageError("--set " + in_Text + ": '" + Value + "' is not a number");
    }
    return Change;
}

struct CheckedSettings
{
    std::vector<ParamChange> Changes;
    SampleFormat eFormat = SampleFormat::FLOAT;
    RenderOptions Options;
};

CheckedSettings Check(const RenderSettings& in_Settings)
{
    CheckedSettings Checked;
    for (const std::string& rSet : in_Settings.Sets)
        Checked.Changes.push_back(ParseSet(rSet));
    if (!ParseSampleFormat(in_Settings.Format, Checked.eFormat))
        throw CUsageError("--format " + in_Settings.Format + ": expected pcm16, pcm24 or float");
    Checked.Options.uBlockFrames = static_cast<uint16_t>(in_Settings.uBlock);
    Checked.Options.bTail = !in_Settings.bNoTail;
    Checked.Options.dMaxTailSeconds = in_Settings.dMaxTail;
    return Checked;
}

// Everything that can fail before the first sample is checked before the
// output file is created, so a failure leaves nothing behind.
int Render(const ZoHost::ModelFile& in_Model, IAudioSource& io_Source, const std::string& in_Output,
           const RenderSettings& in_Settings, const CheckedSettings& in_Checked)
{
    std::string Error;
    if (in_Model.Model.Modes.size() > ZoHost::ZO_MAX_MODES)
    {
        Fail("the model has more than 65535 modes");
        return 1;
    }
    const std::vector<uint8_t> Block = ZoHost::BuildParamsBlock(in_Model.Values, in_Model.Model);

    ZoHost::CZoPluginLibrary Library;
    const ZoRegistrationRecord* pRecord = nullptr;
    if (!LoadEffectLibrary(in_Settings.Plugin, Library, pRecord, Error))
    {
        Fail(Error);
        return 1;
    }
    CEffectChannels Effects(in_Settings.uSeed);
    if (!Effects.Create(*pRecord, Block, in_Checked.Changes, io_Source.Channels(),
                        io_Source.SampleRate(), Error))
    {
        Fail(Error);
        return 1;
    }
    CSoundFileSink Sink;
    if (!Sink.Open(in_Output, io_Source.Channels(), io_Source.SampleRate(), in_Checked.eFormat,
                   Error))
    {
        Fail(Error);
        return 1;
    }
    CProgressBar Progress(!in_Settings.bQuiet, io_Source.Frames(), io_Source.SampleRate());
    RenderStats Stats;
    const bool bDone = RenderThrough(
        Effects, io_Source, Sink, in_Checked.Options, Stats,
        [&Progress](uint64_t uInput, uint64_t uTail) { Progress.Update(uInput, uTail); }, Error);
    Progress.Finish();
    if (!bDone || !Sink.Commit(Error))
    {
        Fail(Error);
        return 1;
    }
    Effects.Destroy();
    OutputFacts Facts{in_Output == "-" ? "standard output" : in_Output,
                      io_Source.Channels(),
                      io_Source.SampleRate(),
                      Sink.Peak(),
                      Sink.OverFullScale(),
                      Sink.NonFinite(),
                      in_Checked.eFormat != SampleFormat::FLOAT};
    ReportRender(Stats, in_Checked.Options, Facts, in_Settings.bQuiet);
    return 0;
}
} // namespace

int RunRender(const std::string& in_Model, const std::string& in_Input,
              const std::string& in_Output, const RenderSettings& in_Settings)
{
    const CheckedSettings Checked = Check(in_Settings);
    std::string Error;
    ZoHost::ModelFile Model;
    if (!ZoHost::LoadModelFile(in_Model, Model, Error))
    {
        Fail(Error);
        return 1;
    }
    CSoundFileSource Source;
    if (!Source.Open(in_Input, Error))
    {
        Fail(Error);
        return 1;
    }
    return Render(Model, Source, in_Output, in_Settings, Checked);
}

int RunDemo(const std::string& in_Output, const std::string& in_SaveModel,
            const RenderSettings& in_Settings)
{
    const CheckedSettings Checked = Check(in_Settings);
    const ZoHost::ModelFile Model = DemoModel();
    std::string Error;
    if (!in_SaveModel.empty() &&
        !ZoHost::SaveModelFile(in_SaveModel, Model, ZoHost::FormFromPath(in_SaveModel), Error))
    {
        Fail(Error);
        return 1;
    }
    std::unique_ptr<IAudioSource> pStrike = DemoStrike();
    return Render(Model, *pStrike, in_Output, in_Settings, Checked);
}
} // namespace zotambrel
