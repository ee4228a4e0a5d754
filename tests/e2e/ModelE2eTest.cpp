// Model files: conversion between the two forms, examples, and every way a
// bad model or bad arguments must fail without leaving output behind.
#include "E2eSupport.h"

#include <ZoHost/ZoParamBlock.h>

#include <dirent.h>

#include <limits>

namespace e2e
{
namespace
{
const std::string PLUGIN = ZOTAMBREL_PLUGIN;

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class ModelTest : public CE2eTest
{
};

// Eleven distinct values, so a value stored in the wrong field shows.
const char* const ALL_VALUES_JSON = R"({
  "description": "three modes",
  "level_db": 6.5,
  "values": {"direct_level": -12, "output_level": 3, "freq_stretch": 25, "freq_random": 7,
             "bw_stretch": -40, "bw_random": 9, "mag_random": 4.5, "mode_percent": 250,
             "freq_transform": false, "bw_transform": true, "mag_transform": false},
  "modes": [{"freq_hz": 220, "value2": 1.5, "bw_hz": 2},
            {"freq_hz": 331.25, "bw_hz": 3.75},
            {"freq_hz": 1e4, "value2": -2, "bw_hz": 0.1}]
})";

// Compares the program's block with one built directly from the same values, then sends the file
// through both forms until nothing can change any more.
TEST_F(ModelTest, ConvertWritesTheBlockAndRoundTrips)
{
    WriteText("model.json", ALL_VALUES_JSON);
    ASSERT_EQ(Run({"model", "convert", Path("model.json"), Path("model.bin")}).iExitCode, 0);

    // The same values as in ALL_VALUES_JSON, set field by field; the two must be changed together.
    ZoHost::ZoUserValues Values;
    Values.fDirectLevel = -12.0f;
    Values.fOutputLevel = 3.0f;
    Values.fFreqStretch = 25.0f;
    Values.fFreqRandom = 7.0f;
    Values.fBWStretch = -40.0f;
    Values.fBWRandom = 9.0f;
    Values.fMagRandom = 4.5f;
    Values.fModePercent = 250.0f;
    Values.uFreqTransform = 0;
    Values.uBWTransform = 1;
    Values.uMagTransform = 0;
    ZoHost::ZoModel Model;
    Model.fLevel = 6.5f;
    // The second mode has no value2 in the JSON, so this also fixes its default at 0.
    Model.Modes = {{220.0f, 1.5f, 2.0f}, {331.25f, 0.0f, 3.75f}, {1e4f, -2.0f, 0.1f}};
    const std::vector<uint8_t> Expected = ZoHost::BuildParamsBlock(Values, Model);
    EXPECT_EQ(ReadBytes("model.bin"), std::string(Expected.begin(), Expected.end()));

    // raw -> JSON -> raw keeps every byte; JSON written by the program is
    // written back unchanged.
    ASSERT_EQ(Run({"model", "convert", Path("model.bin"), Path("again.json")}).iExitCode, 0);
    ASSERT_EQ(Run({"model", "convert", Path("again.json"), Path("again.bin")}).iExitCode, 0);
    ASSERT_EQ(Run({"model", "convert", Path("again.json"), Path("third.json")}).iExitCode, 0);
    // Raw files are compared with raw and JSON with JSON: the first JSON may differ in layout from
    // a handwritten one, but must then stay the same.
    EXPECT_EQ(ReadBytes("again.bin"), ReadBytes("model.bin"));
    EXPECT_EQ(ReadBytes("third.json"), ReadBytes("again.json"));
    // --to overrides the name.
    ASSERT_EQ(
        Run({"model", "convert", Path("model.bin"), Path("named.bin"), "--to", "json"}).iExitCode,
        0);
    // The name ends in .bin, yet the content has to be the JSON text.
    EXPECT_EQ(ReadBytes("named.bin"), ReadBytes("again.json"));

    // The largest float's shortest text, 3.4028235e+38, lies just above it
    // as a double; it must read back, as the smallest float does.
    WriteText("edge.json", R"({"level_db": -3.4028235e+38,
        "modes": [{"freq_hz": 3.4028235e38, "value2": 1e-45, "bw_hz": 1.4e-45}]})");
    ASSERT_EQ(Run({"model", "convert", Path("edge.json"), Path("edge.bin")}).iExitCode, 0);
    const float fMax = std::numeric_limits<float>::max();
    // The smallest float is about 1.4e-45. The 1e-45 in the file is some 0.71 of it and rounds up
    // to it, so both texts must give this value rather than zero.
    const float fTiny = std::numeric_limits<float>::denorm_min();
    // The JSON has no "values", so the block must carry the defaults of ZoUserValues.
    const std::vector<uint8_t> Edge = ZoHost::BuildParamsBlock(
        ZoHost::ZoUserValues(), ZoHost::ZoModel{-fMax, {{fMax, fTiny, fTiny}}});
    EXPECT_EQ(ReadBytes("edge.bin"), std::string(Edge.begin(), Edge.end()));
    ASSERT_EQ(Run({"model", "convert", Path("edge.bin"), Path("edge2.json")}).iExitCode, 0);
    ASSERT_EQ(Run({"model", "convert", Path("edge2.json"), Path("edge2.bin")}).iExitCode, 0);
    EXPECT_EQ(ReadBytes("edge2.bin"), ReadBytes("edge.bin"));
}

TEST_F(ModelTest, DashIsStandardInputAndOutput)
{
    WriteText("model.json", ALL_VALUES_JSON);
    ASSERT_EQ(Run({"model", "convert", Path("model.json"), Path("model.bin")}).iExitCode, 0);
    // To standard output: JSON unless raw is asked for; from standard input,
    // either form.
    const RunResult Json = Run({"model", "convert", Path("model.bin"), "-"});
    ASSERT_EQ(Json.iExitCode, 0) << Json.Err;
    // Run takes standard input from a file, so the captured text is stored before it can be fed
    // back.
    WriteText("out.json", Json.Out);
    ASSERT_EQ(Run({"model", "convert", Path("model.bin"), Path("file.json")}).iExitCode, 0);
    EXPECT_EQ(Json.Out, ReadBytes("file.json"));
    // Uses the -o spelling of the output, and needs --to raw because standard output would
    // otherwise get JSON.
    const RunResult Raw =
        Run({"model", "convert", "-", "-o", "-", "--to", "raw"}, Path("out.json"));
    ASSERT_EQ(Raw.iExitCode, 0) << Raw.Err;
    EXPECT_EQ(Raw.Out, ReadBytes("model.bin"));
    const RunResult Shown = Run({"model", "show", "-"}, Path("model.bin"));
    EXPECT_EQ(Shown.iExitCode, 0) << Shown.Err;
    // Standard input has no extension to go by, so the raw form must be recognised from the bytes.
    // The message names the stream where a path would stand.
    EXPECT_NE(Shown.Out.find("standard input: raw parameter-block model, 3 modes"),
              std::string::npos)
        << Shown.Out;

    WriteAudio("in.wav", Impulse(1, 48000, 64));
    const RunResult Rendered =
        Run({"render", "-m", "-", Path("in.wav"), "-o", Path("out.wav"), "-q", "--plugin", PLUGIN},
            Path("model.json"));
    EXPECT_EQ(Rendered.iExitCode, 0) << Rendered.Err;
    // Model and audio cannot both be read from the one standard input, which is a usage error.
    EXPECT_EQ(Run({"render", "-m", "-", "-", Path("x.wav"), "--plugin", PLUGIN}).iExitCode, 2);
}

TEST_F(ModelTest, ShowPrintsValuesAndModes)
{
    WriteText("model.json", ALL_VALUES_JSON);
    const RunResult Result = Run({"model", "show", Path("model.json")});
    ASSERT_EQ(Result.iExitCode, 0) << Result.Err;
    // Only looks for pieces of text, so the layout may change freely. "off" is how a false switch
    // is shown.
    for (const char* pText : {"3 modes", "model level: 6.5 dB", "mode_percent", "250", "331.25",
                              "freq_transform", "off"})
        EXPECT_NE(Result.Out.find(pText), std::string::npos) << pText << "\n" << Result.Out;
}

TEST_F(ModelTest, ExampleModelsLoad)
{
    const std::string Dir = ZOTAMBREL_MODELS_DIR;
    DIR* pDir = opendir(Dir.c_str());
    ASSERT_NE(pDir, nullptr);
    int iExamples = 0;
    while (dirent* pEntry = readdir(pDir))
    {
        const std::string Name = pEntry->d_name;
        // The length test comes first because size() - 5 would wrap around for a shorter name and
        // make substr throw. It also passes over the entries "." and "..".
        if (Name.size() < 5 || Name.substr(Name.size() - 5) != ".json")
            continue;
        ++iExamples;
        const RunResult Shown = Run({"model", "show", Dir + "/" + Name});
        EXPECT_EQ(Shown.iExitCode, 0) << Name << ": " << Shown.Err;
    }
    closedir(pDir);
    // Without this, an empty or wrong folder would pass with nothing checked.
    EXPECT_GT(iExamples, 0);
}

// Renders with one bad thing at a time and expects the right status, the right message and an
// unchanged folder. The files written first are shared by several cases.
TEST_F(ModelTest, BadInputFailsWithItsMessageAndLeavesNoOutput)
{
    WriteAudio("in.wav", Impulse(1, 48000, 64));
    WriteText("good.json", R"({"modes": [{"freq_hz": 440, "bw_hz": 2}]})");
    // 65536 modes are one more than the limit. The first gets no comma, so the text is valid JSON
    // and only the count can be refused.
    std::string Many = R"({"modes": [)";
    for (int k = 0; k < 65536; ++k)
        Many += k ? R"(,{"freq_hz":1,"bw_hz":1})" : R"({"freq_hz":1,"bw_hz":1})";
    WriteText("many.json", Many + "]}");
    // A block of one mode is 53 bytes; this one has three bytes too many.
    const std::vector<uint8_t> Block =
        ZoHost::BuildParamsBlock(ZoHost::ZoUserValues(), ZoHost::ZoModel{0.0f, {{1, 0, 1}}});
    WriteText("long.bin", std::string(Block.begin(), Block.end()) + "xyz");
    // Ten bytes are less than the 41 of a block without modes. Each mode adds 12, three floats,
    // which is how one mode makes 53.
    WriteText("short.bin", "0123456789");

    // Each case names a model, options to add, and the expected outcome. Positions in messages
    // count from 1: in huge.json the number 1e39 starts at column 14. Some values sit right at a
    // limit: 3.4028236e38 is just past the largest float, and 18446744073709551616 is 2 to the
    // 64th, one more than 64 bits can hold.
    struct Case
    {
        const char* pModelName;
        const char* pModelText; // null: written above
        // A case that brings its own --plugin must put it first, since the loop looks only at the
        // first entry.
        std::vector<std::string> Extra;
        // 1 when a file or its content is at fault, 2 when the command line is.
        int iExit;
        // A part of the message, searched for anywhere in standard error.
        const char* pMessage;
    } aCases[] = {
        {"syntax.json",
         "{\"modes\": [\n  {\"freq_hz\": 1,, \"bw_hz\": 2}]}",
         {},
         1,
         "syntax.json: invalid JSON at line 2, column 17"},
        {"nomodes.json", R"({"level_db": 0})", {}, 1, "nomodes.json: missing \"modes\""},
        {"nobw.json",
         R"({"modes": [{"freq_hz": 1, "bw_hz": 1}, {"freq_hz": 2}]})",
         {},
         1,
         "modes[1]: missing \"bw_hz\""},
        {"type.json",
         R"({"modes": [{"freq_hz": "440", "bw_hz": 1}]})",
         {},
         1,
         "modes[0].freq_hz: expected a number, found string"},
        {"switch.json",
         R"({"values": {"bw_transform": 1}, "modes": []})",
         {},
         1,
         "values.bw_transform: expected true or false"},
        {"name.json",
         R"({"values": {"freq_strech": 1}, "modes": []})",
         {},
         1,
         "values.freq_strech: unknown value"},
        {"huge.json",
         R"({"level_db": 1e39, "modes": []})",
         {},
         1,
         "huge.json: level_db: 1e39 is out of range for a 32-bit float (line 1, column 14)"},
        {"over.json",
         R"({"level_db": 3.4028236e38, "modes": []})",
         {},
         1,
         "over.json: level_db: 3.4028236e38 is out of range for a 32-bit float"},
        {"huger.json",
         "{\"modes\": [\n  {\"freq_hz\": 1, \"bw_hz\": -1e999}]}",
         {},
         1,
         "huger.json: modes[0].bw_hz: -1e999 is out of range for a 32-bit float (line 2, "
         "column 27)"},
        {"twice.json",
         R"({"values": {"bw_random": 1, "bw_random": 2}, "modes": []})",
         {},
         1,
         "twice.json: values.bw_random: given twice (line 1, column 29)"},
        {"many.json", nullptr, {}, 1, "65536 modes, more than the 65535"},
        {"long.bin", nullptr, {}, 1, "with 1 modes is 53 bytes, this one is 56"},
        {"short.bin", nullptr, {}, 1, "at least 41 bytes, this one is 10"},
        {"missing.json", nullptr, {}, 1, "missing.json: cannot open"},
        {"good.json", nullptr, {"--set", "mode_pct=5"}, 2, "unknown value 'mode_pct'"},
        {"good.json", nullptr, {"--set", "mode_percent=lots"}, 2, "'lots' is not a number"},
        {"good.json", nullptr, {"--set", "mode_percent"}, 2, "expected NAME=VALUE"},
        {"good.json", nullptr, {"--block", "0"}, 2, "--block"},
        {"good.json", nullptr, {"--format", "pcm8"}, 2, "--format"},
        {"good.json", nullptr, {"--plugin", "/nonexistent/libZoTambrel.so"}, 1, "cannot load"},
        // Values that a loose parser would take in part or wrap around.
        {"good.json", nullptr, {"--seed", "-1"}, 2, "--seed: '-1' is not a whole number"},
        {"good.json", nullptr, {"--seed", "18446744073709551616"}, 2, "not a whole number"},
        {"good.json", nullptr, {"--block", "12x"}, 2, "--block: '12x'"},
        {"good.json", nullptr, {"--max-tail", "nan"}, 2, "--max-tail: 'nan' is not a number"},
        {"good.json", nullptr, {"--max-tail", "1e9"}, 2, "--max-tail: 1e9 is outside 0 to 3600"},
        {"good.json", nullptr, {"--plugin", ""}, 2, "--plugin: an empty value names no file"},
        {"good.json", nullptr, {"--set", "output_level=nan"}, 2, "'nan' is not a number"},
        {"good.json", nullptr, {"--set", "bw_transform=maybe"}, 2, "'maybe' is not a number"},
    };
    for (const Case& rCase : aCases)
    {
        if (rCase.pModelText)
            WriteText(rCase.pModelName, rCase.pModelText);
        // Taken after the model is written, so any difference later comes from the program.
        const std::set<std::string> Before = Files();
        std::vector<std::string> Args = {"render", "--model", Path(rCase.pModelName),
                                         Path("in.wav"), Path("out.wav")};
        Args.insert(Args.end(), rCase.Extra.begin(), rCase.Extra.end());
        // The usual plug-in is added unless the case tests that option itself. The empty check
        // must come first, as Extra[0] does not exist for most of the bad models.
        if (rCase.Extra.empty() || rCase.Extra[0] != "--plugin")
            Args.insert(Args.end(), {"--plugin", PLUGIN});
        const RunResult Result = Run(Args);
        EXPECT_EQ(Result.iExitCode, rCase.iExit) << rCase.pMessage << "\n" << Result.Err;
        EXPECT_NE(Result.Err.find("zotambrel: error: "), std::string::npos) << Result.Err;
        EXPECT_NE(Result.Err.find(rCase.pMessage), std::string::npos)
            << "expected: " << rCase.pMessage << "\ngot: " << Result.Err;
        // Compares the whole folder, so a leftover temporary file fails as surely as out.wav
        // would.
        EXPECT_EQ(Files(), Before) << rCase.pMessage;
    }

    // The same checks guard conversion, and a missing input file or command.
    EXPECT_EQ(Run({"model", "convert", Path("nobw.json"), Path("x.bin")}).iExitCode, 1);
    // The conversion above reads the nobw.json that the table loop wrote, so it has to stay after
    // the loop.
    EXPECT_EQ(Files().count("x.bin"), 0u);
    // The model is a good one here, so only the absent audio file can cause the failure.
    const RunResult NoInput = Run({"render", "--model", Path("good.json"), Path("absent.wav"),
                                   Path("out.wav"), "--plugin", PLUGIN});
    EXPECT_EQ(NoInput.iExitCode, 1);
    EXPECT_NE(NoInput.Err.find("absent.wav: cannot read audio"), std::string::npos);
    const RunResult Version = Run({"--version"});
    EXPECT_EQ(Version.iExitCode, 0);
    // rfind with position 0 can match only at the very start, so this tests the prefix and leaves
    // the version open.
    EXPECT_EQ(Version.Out.rfind("zotambrel ", 0), 0u) << Version.Out;
    // No arguments at all counts as asking for help: status 0 and the usage on standard output.
    // The model command without a subcommand is an error instead.
    const RunResult Bare = Run({});
    EXPECT_EQ(Bare.iExitCode, 0);
    EXPECT_NE(Bare.Out.find("Usage: zotambrel"), std::string::npos) << Bare.Out;
    EXPECT_EQ(Run({"model"}).iExitCode, 2);
    // Covers the renders after the loop as well, which had no listing to compare with.
    EXPECT_EQ(Files().count("out.wav"), 0u);
}

TEST_F(ModelTest, EveryCommandHasHelp)
{
    // No list may be empty, since the failure messages read rArgs[0]. Help is expected on standard
    // output with status 0, at the top level, for commands and for subcommands alike.
    for (const std::vector<std::string>& rArgs :
         std::vector<std::vector<std::string>>{{"--help"},
                                               {"render", "--help"},
                                               {"demo", "--help"},
                                               {"info", "--help"},
                                               {"model", "--help"},
                                               {"model", "convert", "--help"},
                                               {"model", "show", "--help"}})
    {
        const RunResult Result = Run(rArgs);
        EXPECT_EQ(Result.iExitCode, 0) << rArgs[0];
        EXPECT_NE(Result.Out.find("Usage:"), std::string::npos) << rArgs[0];
    }
}
} // namespace
} // namespace e2e
