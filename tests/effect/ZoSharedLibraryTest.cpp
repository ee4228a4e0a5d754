// The built shared library as a host sees it: loaded through the project's
// loader, found by kind, vendor and ID, both objects made through the
// record's factories, and one buffer rendered.
#include "ZoRecordCheck.h"

#include <ZoModalSynth.h>

#include <ZoHost/ZoHostAllocators.h>
#include <ZoHost/ZoHostContexts.h>
#include <ZoHost/ZoParamBlock.h>
#include <ZoHost/ZoPluginLoader.h>
#include <ZoReferenceModel.h>
#include <ZoTestExpect.h>

#include <dlfcn.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#ifndef ZOTAMBREL_LIBRARY_PATH
#error "ZOTAMBREL_LIBRARY_PATH names the built libZoTambrel.so"
#endif

namespace
{
const std::vector<ZoHost::ZoModeTriple> MODES = {{220.0f, 0.0f, 3.0f},
                                                 {440.0f, 1.0f, 8.0f},
                                                 {1320.0f, 2.0f, 40.0f},
                                                 {5000.0f, 3.0f, 900.0f},
                                                 {9000.0f, 4.0f, 20.0f}};
const float MODEL_LEVEL = -3.0f;

// Opens the built library as a host does and finds the effect's record.
testing::AssertionResult OpenEffect(ZoHost::CZoPluginLibrary& io_rLibrary,
                                    const ZoRegistrationRecord*& out_pRecord)
{
    std::string Error;
    if (!io_rLibrary.Open(ZOTAMBREL_LIBRARY_PATH, Error))
        return testing::AssertionFailure() << Error;
    // out_pRecord is written only once the library is open, and callers use the record only while
    // their library object lives.
    out_pRecord = io_rLibrary.Find(PLUGIN_TYPE_EFFECT, ZOTAMBREL_VENDOR_ID, ZOTAMBREL_PLUGIN_ID);
    if (!out_pRecord)
        return testing::AssertionFailure() << "no record of the effect";
    return testing::AssertionSuccess();
}
} // namespace

TEST(SharedLibrary, HostFindsCreatesAndRunsTheEffect)
{
    // Declared first and so destroyed last: the factories and virtual functions called below are
    // code inside the loaded library.
    ZoHost::CZoPluginLibrary Library;
    const ZoRegistrationRecord* pRecord = nullptr;
    ASSERT_TRUE(OpenEffect(Library, pRecord));
    // Being the head and having no successor together show that the library's list holds this one
    // record.
    EXPECT_EQ(pRecord, Library.Head());
    ZoEffectTest::ExpectEffectRecord(pRecord, nullptr);
    // Only the ID differs from the record's 0 and 116, so a lookup that ignored the ID would
    // return the record here.
    EXPECT_EQ(Library.Find(PLUGIN_TYPE_EFFECT, 0, 117), nullptr);

    ZoHost::CZoCountingAllocator Empty;
    // Both factories have to answer a failing allocator with null and leave nothing allocated.
    Empty.FailFrom(1);
    EXPECT_EQ(pRecord->pfnCreateEffect(&Empty), nullptr);
    EXPECT_EQ(pRecord->pfnCreateParams(&Empty), nullptr);
    EXPECT_EQ(Empty.Outstanding(), 0u);

    // Node and effect share this allocator, so the final counts cover both.
    ZoHost::CZoCountingAllocator Alloc;
    ZoHost::CZoScriptedRandom Random;
    ZoHost::CZoEffectContext Context(&Random);
    ZoHost::ZoModel Model;
    Model.fLevel = MODEL_LEVEL;
    Model.Modes = MODES;
    const std::vector<uint8_t> Block = ZoHost::BuildParamsBlock(ZoHost::ZoUserValues(), Model);
    ZO::IZoPluginParam* pNode = pRecord->pfnCreateParams(&Alloc);
    ASSERT_NE(pNode, nullptr);
    ASSERT_EQ(pNode->Init(&Alloc, Block.data(), uint32_t(Block.size())), RESULT_SUCCESS);
    ZO::IZoPlugin* pPlugin = pRecord->pfnCreateEffect(&Alloc);
    ASSERT_NE(pPlugin, nullptr);
    // The factory returns the general plug-in interface; the cast to the in-place one is unchecked
    // and relies on the record being that of an in-place effect.
    auto* pEffect = static_cast<ZO::IZoInPlaceEffectPlugin*>(pPlugin);
    ZoAudioFormat Format = {48000, 0x4001};
    ASSERT_EQ(pEffect->Init(&Alloc, &Context, pNode, Format), RESULT_SUCCESS);
    ASSERT_EQ(pEffect->Reset(), RESULT_SUCCESS);
    ZoPluginInfo Info = {};
    EXPECT_EQ(pEffect->GetPluginInfo(Info), RESULT_SUCCESS);
    EXPECT_EQ(Info.uPluginType, pRecord->uPluginType);

    // An impulse and a partial buffer, through the tail stage; the block's
    // levels of 0 dB are gains of 1 and nothing is transformed.
    ZoTest::CZoTestBuffer Buffer(1, 256, 10, RESULT_NO_MORE_DATA);
    Buffer.Samples[0] = 1.0f;
    // Copied before Execute, which overwrites Buffer in place; the reference needs the untouched
    // input.
    ZoTest::CZoTestBuffer Expected = Buffer;
    pEffect->Execute(Buffer.Get());

    // The coefficients come from the table above and not from the node, so the expected output
    // does not depend on what the library made of the block.
    std::vector<ZoRef::RefCoefs> Coefs;
    for (const ZoHost::ZoModeTriple& rMode : MODES)
        Coefs.push_back(ZoRef::CalcCoefs(MODEL_LEVEL, rMode.fFreq, 0.0f, rMode.fBW, 48000.0f));
    ZoRef::CRefEffect Ref(Coefs, 1, ZoRef::DCCoef(48000), 1.0f, 1.0f);
    ZoTest::RunReference(Ref, Expected, 1.0f, 1.0f);
    // The input ended with this buffer, yet the effect must ask to go on: 256 frames at 48 kHz
    // last 5.3 ms, while a resonance 3 Hz wide has a time constant of about 1/(3π) s, or 106 ms.
    EXPECT_EQ(Buffer.Record.eState, RESULT_DATA_READY);
    EXPECT_TRUE(ZoTest::SameBuffer(Buffer, Expected));

    // The effect keeps no media of its own to move.
    EXPECT_FALSE(pPlugin->SupportMediaRelocation());
    uint8_t aNew[4] = {}, aOld[4] = {};
    EXPECT_EQ(pPlugin->RelocateMedia(aNew, aOld), RESULT_NOT_IMPLEMENTED);

    // The effect is terminated before the node it was given, and both before the library object
    // goes out of scope.
    EXPECT_EQ(pPlugin->Term(&Alloc), RESULT_SUCCESS);
    EXPECT_EQ(pNode->Term(&Alloc), RESULT_SUCCESS);
    EXPECT_EQ(Alloc.Outstanding(), 0u);
    EXPECT_EQ(Alloc.BadFrees(), 0u);
}

TEST(SharedLibrary, LoaderReportsWhatItCannotUse)
{
    struct Case
    {
        const char* pPath;
        const char* pWhy;
    };
    // The two cases fail at different stages: the first file does not exist, while the maths
    // library loads but lacks the list head.
    for (const Case& rCase : {Case{"/nonexistent/libZoTambrel.so", "cannot load"},
                              Case{"libm.so.6", "exports no g_pZOPluginList"}})
    {
        ZoHost::CZoPluginLibrary Library;
        std::string Error;
        EXPECT_FALSE(Library.Open(rCase.pPath, Error));
        EXPECT_NE(Error.find(rCase.pWhy), std::string::npos) << Error;
        // Also holds for the second case, where the file itself could be loaded: a failed Open
        // leaves no half-open state.
        EXPECT_FALSE(Library.IsOpen());
        EXPECT_EQ(Library.Head(), nullptr);
    }
}

TEST(SharedLibrary, EachLibraryKeepsItsOwnListWhenAnotherIsGlobal)
{
    // Another plug-in library already in global scope exports the same list
    // head name; a copy of this library stands in for it.
    const std::filesystem::path Copy =
        std::filesystem::path(testing::TempDir()) / "libZoTambrelOther.so";
    // The dynamic loader recognises a file it has already loaded, so opening the same one twice
    // would share a single set of globals. A real copy is a different file and gets its own list
    // head.
    std::filesystem::copy_file(ZOTAMBREL_LIBRARY_PATH, Copy,
                               std::filesystem::copy_options::overwrite_existing);
    // RTLD_GLOBAL offers this copy's symbols to libraries loaded later. If the library under test
    // bound its list head by that global name, it would link its record into the copy's list.
    void* pOther = dlopen(Copy.c_str(), RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(pOther, nullptr) << dlerror();
    // dlsym gives the address of the head variable, hence the double pointer; reading through it
    // again later shows whether the head has changed.
    auto** ppOtherHead = static_cast<ZoRegistrationRecord**>(dlsym(pOther, "g_pZOPluginList"));
    ASSERT_NE(ppOtherHead, nullptr);
    const ZoRegistrationRecord* pOtherRecord = *ppOtherHead;
    ASSERT_NE(pOtherRecord, nullptr);
    {
        ZoHost::CZoPluginLibrary Library;
        const ZoRegistrationRecord* pRecord = nullptr;
        ASSERT_TRUE(OpenEffect(Library, pRecord));
        // With a shared head, the new record would sit in front of the old one: its pNext would be
        // pOtherRecord and *ppOtherHead would be the new record.
        EXPECT_NE(pRecord, pOtherRecord);
        EXPECT_EQ(pRecord->pNext, nullptr);
        // The other library's list is as it was.
        EXPECT_EQ(*ppOtherHead, pOtherRecord);
        EXPECT_EQ(pOtherRecord->pNext, nullptr);
    }
    // The inner scope has ended, so the library under test is gone before the copy is closed and
    // its file removed.
    dlclose(pOther);
    std::filesystem::remove(Copy);
}
