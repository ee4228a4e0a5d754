// exciter: a strike's force signal, to play a model with no recording.
#include "audio/AudioFile.h"
#include "cli/CommandKit.h"
#include "cli/Commands.h"
#include "cli/Options.h"

#include <CLI/CLI.hpp>

#include <ZoObjects/Strike.h>

#include <memory>
#include <stdexcept>

namespace zotambrel
{
namespace
{
struct ExciterCommandLine
{
    // An empty Mallet means the option was not given, which differs from naming the default:
    // "--noise 10" alone is only noise, while "--mallet medium --noise 10" is a strike with noise.
    std::string Mallet, Contact = "hertz", Output, Format;
    double dVelocity = 1.0, dNoiseMs = 0.0;
    uint32_t uRate = 48000;
    uint64_t uSeed = 1;
    bool bForce = false, bNoDither = false;
};

// Turns the command line into strike parameters, or throws CUsageError, which main reports with
// exit code 2.
zoobjects::StrikeParams ParamsOf(const ExciterCommandLine& in_Line)
{
    zoobjects::StrikeParams Params;
    Params.sample_rate = in_Line.uRate;
    Params.velocity = in_Line.dVelocity;
    Params.noise_ms = in_Line.dNoiseMs;
    Params.seed = in_Line.uSeed;
    Params.contact =
        in_Line.Contact == "cosine" ? zoobjects::Contact::cosine : zoobjects::Contact::hertz;
    // A noise burst alone unless a mallet is named too.
    const std::string Mallet = in_Line.Mallet.empty() && in_Line.dNoiseMs > 0 ? "none"
                               : in_Line.Mallet.empty()                       ? "medium"
                                                                              : in_Line.Mallet;
    // The word "none" is taken first, then the named mallets, and only then is the text read as a
    // number. So "2.5" gives a contact of 2.5 ms, while "0", negative numbers and anything above
    // kMaxStrikeMs are refused; a contact of zero can only come from "none".
    if (Mallet == "none")
        Params.contact_ms = 0.0;
    else if (!zoobjects::mallet_contact_ms(Mallet, Params.contact_ms) &&
             !(ParseFiniteNumber(Mallet, Params.contact_ms) && Params.contact_ms > 0.0 &&
               Params.contact_ms <= zoobjects::kMaxStrikeMs))
        throw CUsageError("--mallet " + Mallet +
                          ": expected soft, medium, hard, none or a contact time above 0 and up "
                          "to 50 ms");
    // With neither a contact nor a burst there would be no signal to write. Comparing with exactly
    // 0.0 works because "none" stores that very value.
    if (Params.contact_ms == 0.0 && Params.noise_ms == 0.0)
        throw CUsageError("--mallet none needs a --noise burst");
    return Params;
}

// Parameters, terminal and format are checked before the signal is made and the sink opened, so a
// usage error leaves no output begun.
int RunExciter(const ExciterCommandLine& in_Line)
{
    const zoobjects::StrikeParams Params = ParamsOf(in_Line);
    RefuseTerminalOutput(in_Line.Output, "the audio");
    std::string Error;
    OutputFormat Format;
    if (!ChooseOutputFormat(in_Line.Output, in_Line.Format, 0, Format, Error))
        throw CUsageError(Error);
    const std::vector<float> Samples = zoobjects::strike_signal(Params);
    SinkOptions Options;
    Options.bReplaceProtected = in_Line.bForce;
    Options.bDither = !in_Line.bNoDither;
    Options.uDitherSeed = in_Line.uSeed;
    CSoundFileSink Sink;
    // The order matters and the chain stops at the first failure: Commit is reached only after a
    // successful Open and Write, and Error then holds the message of the step that failed. The
    // signal has one channel, so its sample count is also its frame count.
    if (!Sink.Open(in_Line.Output, 1, in_Line.uRate, Format, Options, Error) ||
        !Sink.Write(Samples.data(), Samples.size(), Error) || !Sink.Commit(Error))
        return Fail(Error);
    return 0;
}
} // namespace

void AddExciterCommand(CLI::App& io_App, CommandRun& out_Chosen)
{
    // The options keep references to these fields, and parsing happens after this function has
    // returned. The stored callback holds a copy of the pointer, which keeps the fields alive
    // until the command has run.
    auto pLine = std::make_shared<ExciterCommandLine>();
    CLI::App* pExciter = io_App.add_subcommand(
        "exciter", "write a strike's force signal (at most 50 ms) to play a model with");
    pExciter
        ->add_option("--mallet", pLine->Mallet,
                     "soft (5 ms contact), medium (1 ms), hard (0.1 ms), a contact time in ms, "
                     "or none (default: medium; none when only --noise is given)")
        ->type_name("KIND|MS");
    pExciter
        ->add_option("--contact", pLine->Contact,
                     "the contact's shape: hertz (an elastic ball's) or cosine (raised)")
        ->check(CLI::IsMember({"hertz", "cosine"}))
        ->capture_default_str();
    // The lower bound rules out a strike of zero velocity.
    pExciter->add_option("--velocity", pLine->dVelocity, "the strike's peak, 0 to 1 (full scale)")
        ->check(FiniteNumber(1e-6, 1.0))
        ->capture_default_str();
    pExciter->add_option("--noise", pLine->dNoiseMs, "add a scrape or brush burst of MS ms")
        ->type_name("MS")
        ->check(FiniteNumber(0.0, zoobjects::kMaxStrikeMs));
    pExciter->add_option("--rate", pLine->uRate, "sample rate, Hz")
        ->check(WholeNumber(8000, 768000))
        ->capture_default_str();
    pExciter->add_option("--seed", pLine->uSeed, "seed of the noise burst and the dither")
        ->check(WholeNumber(0, UINT64_MAX))
        ->capture_default_str();
    // Required here, so RunExciter can count on a non-empty output name.
    pExciter
        ->add_option("-o,--output", pLine->Output,
                     "audio file to write, its format from the extension; - for WAV on stdout")
        ->required()
        ->check(NonEmpty());
    pExciter->add_option("--format", pLine->Format, "sample type: float, pcm24 or pcm16")
        ->check(CLI::IsMember({"float", "pcm16", "pcm24"}));
    pExciter->add_flag("--no-dither", pLine->bNoDither, "PCM output rounds without dither");
    AddForceOption(*pExciter, pLine->bForce);
    RunWhenChosen(*pExciter, out_Chosen, [pLine] { return RunExciter(*pLine); });
}
} // namespace zotambrel
