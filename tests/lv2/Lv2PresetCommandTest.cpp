// zotambrel lv2-preset: a preset bundle in ~/.lv2/ that a host loads and
// that sounds like the renderer with the same model; names cannot break the
// Turtle nor lead outside ~/.lv2/.
#include "Lv2TestHost.h"
#include "Lv2TestSupport.h"

#include "ZoTestBits.h"

#include <ZoHost/ZoModelFile.h>
#include <ZoHost/ZoUserValueTable.h>

#include <lv2/presets/presets.h>
#include <lv2/state/state.h>

#include <filesystem>
#include <fstream>
#include <limits>

using namespace lv2test;

namespace
{
// Runs the lv2-preset command in a throwaway home folder and checks both what it writes and how a
// host plays it. Each test calls Preset, which points HOME into the test's own folder, then looks
// at the exit code, the error text and the files under .lv2. One test goes all the way round,
// loading the written bundle through lilv into a host and comparing its output bit for bit with
// the renderer. The others check that odd names, bad models and clashing names leave the folder as
// it should be.
const std::string MARIMBA = ModelsDir() + "/marimba.json";

// A file that cannot be opened reads as an empty string, so a search for a label in it fails
// instead of throwing.
std::string ReadText(const std::string& in_Path)
{
    std::ifstream File(in_Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}
} // namespace

class Lv2PresetCommandTest : public CLv2Test
{
protected:
    RunResult Preset(const std::vector<std::string>& in_Args)
    {
        // Only the home folder is made here, not .lv2, so a later check for .lv2 tells whether the
        // command wrote anything.
        std::filesystem::create_directories(Home());
        std::vector<std::string> Args = {ZOTAMBREL_EXE, "lv2-preset"};
        Args.insert(Args.end(), in_Args.begin(), in_Args.end());
        return RunProgram(Args, {"HOME=" + Home()});
    }
    std::string Home() const { return Path("home"); }
};

TEST_F(Lv2PresetCommandTest, APresetSoundsLikeTheRendererWithItsModel)
{
    // A model file whose path needs escaping in an IRI, and values a port
    // cannot hold (a raw block takes any float): the preset gets them as
    // SetParam holds them, and sounds like the renderer given them so.
    ZoHost::ModelFile Model;
    std::string Error;
    ASSERT_TRUE(ZoHost::LoadModelFile(MARIMBA, Model, Error)) << Error;
    // NaN and 40 dB are the two values a port cannot hold; the host must later show them as -96.3
    // and 24.
    Model.Values.fDirectLevel = std::numeric_limits<float>::quiet_NaN();
    Model.Values.fOutputLevel = 40.0f;
    std::filesystem::create_directories(Path("odd <dir> #1"));
    const std::string ModelPath = Path("odd <dir> #1/marimba 100%.raw");
    // Saved in the raw form because JSON has no way to write NaN.
    ASSERT_TRUE(ZoHost::SaveModelFile(ModelPath, Model, ZoHost::ModelForm::RAW, Error)) << Error;

    const std::string Name = "Marimba \"soft\"\nsecond line";
    const RunResult Result = Preset({ModelPath, "--name", Name, "--seed", "9"});
    ASSERT_EQ(Result.iExit, 0) << Result.Err;
    // Each run of other characters in the name becomes one dash: the space and quote before soft
    // give one, the quote and line break after it another.
    const std::string Folder = Home() + "/.lv2/zotambrel-Marimba-soft-second-line.lv2/";
    for (const char* pFile : {"manifest.ttl", "presets.ttl"})
        EXPECT_EQ(RunProgram({"serdi", "-q", "-o", "ntriples", Folder + pFile}).iExit, 0) << pFile;

    // Loading goes from the outside in: the bundle makes the preset known, the resource call reads
    // its data, and only then can a state be built. lilv expects a bundle URI to end in a slash,
    // which Folder does.
    LilvNode* pBundle = lilv_new_file_uri(World(), nullptr, Folder.c_str());
    lilv_world_load_bundle(World(), pBundle);
    lilv_node_free(pBundle);
    LilvNode* pPreset =
        lilv_new_uri(World(), "urn:zotambrel:lv2:user-preset:Marimba-soft-second-line-stereo");
    lilv_world_load_resource(World(), pPreset);
    LilvState* pState = lilv_state_new_from_world(World(), Map(), pPreset);
    lilv_node_free(pPreset);
    ASSERT_NE(pState, nullptr);
    // The label keeps the name as typed, with its quotes and line break; only the folder and the
    // URI use the reduced form.
    EXPECT_EQ(std::string(lilv_state_get_label(pState)), Name);

    CHost Host(zolv2::Variant::STEREO);
    Host.Restore(pState);
    lilv_state_free(pState);
    EXPECT_EQ(Host.Get("direct_level"), -96.3f); // what SetParam makes of NaN
    EXPECT_EQ(Host.Get("output_level"), 24.0f);
    EXPECT_EQ(Host.Get("seed"), 9.0f);
    Host.Activate();
    Values Set = DefaultValues();
    // Read back from the host and not from Model, which still holds the NaN and the 40 dB. The
    // checks above have already pinned what those two became.
    for (size_t i = 0; i < ZoHost::USER_VALUE_COUNT; ++i)
        Set[ZoHost::UserValues()[i].pName] = Host.Get(ZoHost::UserValues()[i].pName);
    Set["seed"] = 9.0f;
    const Audio Input = PaddedBurst(2, 48000, 0.02, 0.3);
    const Audio Ref = Render(ModelPath, Input, Set, 256);
    const std::vector<float> Out = Host.Process(Input.Samples, 256);
    ASSERT_EQ(Ref.Samples.size(), Out.size());
    for (size_t n = 0; n < Out.size(); ++n)
        ASSERT_EQ(ZoTest::Bits(Ref.Samples[n]), ZoTest::Bits(Out[n])) << n;
}

TEST_F(Lv2PresetCommandTest, NamesStayInsideTheUsersLv2Folder)
{
    struct Case
    {
        const char* pName;
        int iExit;
    };
    // The accepted names contain letters that can form a folder name; the two refused ones consist
    // only of dots or slashes and exit with 2.
    for (const Case& rCase : {Case{"../../escaped", 0}, Case{"/etc/passwd", 0},
                              Case{"a/../../b", 0}, Case{"..", 2}, Case{"///", 2}})
    {
        SCOPED_TRACE(rCase.pName);
        EXPECT_EQ(Preset({MARIMBA, "--name", rCase.pName}).iExit, rCase.iExit);
    }
    // Everything written is a bundle folder right inside ~/.lv2.
    for (const auto& rEntry : std::filesystem::recursive_directory_iterator(m_Dir))
    {
        // The walk starts at m_Dir, one level above the home folder, so a file that got out of it
        // appears here with a path beginning with "..", which the prefix check rejects.
        const std::filesystem::path Relative = std::filesystem::relative(rEntry.path(), Home());
        const std::string Text = Relative.string();
        if (Text == ".")
            continue;
        EXPECT_TRUE(Text == ".lv2" || Text.rfind(".lv2/zotambrel-", 0) == 0) << Text;
        // At most three parts: .lv2, the bundle folder and a file in it.
        EXPECT_LE(std::distance(Relative.begin(), Relative.end()), 3) << Text;
    }
}

TEST_F(Lv2PresetCommandTest, ABadModelWritesNothing)
{
    WriteWav(Path("noise.json"), PaddedBurst(1, 48000, 0.01, 0.01));
    // Read, but refused by the plug-in, which would play nothing of it.
    std::ofstream(Path("loud.json"))
        << R"({"level_db": -200, "modes": [{"freq_hz": 440, "bw_hz": 2}]})";
    for (const char* pName : {"noise.json", "loud.json"})
    {
        // Both models must fail before any folder is created, since the last check wants no .lv2
        // at all.
        const RunResult Result = Preset({Path(pName)});
        EXPECT_EQ(Result.iExit, 1) << pName;
        EXPECT_NE(Result.Err.find(pName), std::string::npos) << Result.Err;
        EXPECT_FALSE(std::filesystem::exists(Home() + "/.lv2")) << pName;
    }
}

TEST_F(Lv2PresetCommandTest, NamesThatSanitiseAlikeDoNotReplaceEachOther)
{
    const std::string Presets = Home() + "/.lv2/zotambrel-Bell-1.lv2/presets.ttl";
    struct Step
    {
        std::vector<std::string> Args;
        int iExit;
        const char* pLabelAfter; // in presets.ttl of the shared folder
    };
    // The order matters, as all steps share one folder and each expects the label left by those
    // before it. Space, slash and the three-byte dash all reduce to Bell-1, so a different name is
    // refused with 1 until --force replaces the label. The last two names are not valid UTF-8
    // (0xff never occurs in it, and 0xc0 0xa0 is an overlong space) and exit with 2.
    const std::vector<Step> Steps = {
        {{"--name", "Bell 1"}, 0, "\"Bell 1\""},
        {{"--name", "Bell 1"}, 0, "\"Bell 1\""}, // the same name again updates it
        {{"--name", "Bell/1"}, 1, "\"Bell 1\""},
        {{"--name", "Bell\xe2\x80\x94"
                    "1"},
         1,
         "\"Bell 1\""},
        {{"--name", "Bell/1", "--force"}, 0, "\"Bell/1\""},
        {{"--name", "Bell 1\xff"}, 2, "\"Bell/1\""},
        {{"--name", "Bell 1\xc0\xa0"}, 2, "\"Bell/1\""},
    };
    for (const Step& rStep : Steps)
    {
        SCOPED_TRACE(rStep.Args[1]);
        std::vector<std::string> Args = {MARIMBA};
        Args.insert(Args.end(), rStep.Args.begin(), rStep.Args.end());
        const RunResult Result = Preset(Args);
        EXPECT_EQ(Result.iExit, rStep.iExit) << Result.Err;
        // Checked after refused steps too, where the file must still carry the earlier label. The
        // quotes are part of the search, so a longer label does not match.
        EXPECT_NE(ReadText(Presets).find(std::string("rdfs:label ") + rStep.pLabelAfter),
                  std::string::npos);
    }
    // One entry in .lv2 means every accepted step wrote to the same folder and no refused one left
    // another behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Home() + "/.lv2"),
                            std::filesystem::directory_iterator()),
              1);

    // A model whose path is not UTF-8 cannot be named in a preset.
    const std::string Odd = Path("b\xff.json");
    std::filesystem::copy_file(MARIMBA, Odd);
    const RunResult Result = Preset({Odd, "--name", "odd"});
    // A bad model path exits with 1, like the unreadable models above, while a bad name exits with
    // 2.
    EXPECT_EQ(Result.iExit, 1);
    EXPECT_NE(Result.Err.find("not valid UTF-8"), std::string::npos) << Result.Err;
    EXPECT_FALSE(std::filesystem::exists(Home() + "/.lv2/zotambrel-odd.lv2"));
}
