// A minimal host of the ZoTambrel effect. It finds the effect in the
// registration list, creates a parameter node and an effect instance,
// renders one buffer of an impulse and then the tail until the effect says
// it has ended, and ends both objects. Exit status 0 when all went well.
//
// Built two ways:
//   MINIMAL_HOST_STATIC defined: the plug-in is linked from libZoTambrelFX.a
//       and the host defines the list head itself;
//   otherwise: the host loads libZoTambrel.so, whose path is argv[1], with
//       dlopen and reads the list head the library exports.
#include <ZO/SoundEngine/Common/IZoPlugin.h>
#include <ZoModalSynth.h>
#include <ZoModalSynthParams.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef MINIMAL_HOST_STATIC
// An engine that links plug-ins statically owns the list head. It is null
// until the registration units' static initialisers link their records in.
ZoRegistrationRecord* g_pZOPluginList = nullptr;

// Nothing calls into the registration unit, so the linker would leave it in
// the archive; this reference takes it in (the shared library does the same).
extern ZoRegistrationRecord ZoTambrelFXRegistration;
__attribute__((used)) static ZoRegistrationRecord* s_pZoTambrelFXLink = &ZoTambrelFXRegistration;
#else
#include <dlfcn.h>
#endif

namespace
{
// Every byte the plug-in holds comes from here; blocks start on 16 bytes.
class CHostAllocator : public ZO::IZoPluginMemAlloc
{
public:
    void* Allocate(size_t in_uSize) override
    {
        // aligned_alloc wants a multiple of the alignment, and at least one.
        const size_t uRounded = in_uSize == 0 ? 16 : (in_uSize + 15) & ~size_t(15);
        void* pBlock = aligned_alloc(16, uRounded);
        if (pBlock)
            ++m_uLive;
        return pBlock;
    }
    void Free(void* in_pBlock) override
    {
        --m_uLive;
        free(in_pBlock);
    }
    long Live() const { return m_uLive; }

private:
    long m_uLive = 0;
};

// Uniform over 0 .. 2^31-1; a fixed seed makes the render repeat.
class CHostRandom : public ZO::IZoGlobalPluginContext
{
public:
    int32_t Random() override
    {
        m_uState = m_uState * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<int32_t>(m_uState >> 33);
    }

private:
    uint64_t m_uState = 1;
};

class CHostEffectContext : public ZO::IZoEffectPluginContext
{
public:
    explicit CHostEffectContext(ZO::IZoGlobalPluginContext* in_pGlobal) : m_pGlobal(in_pGlobal) {}
    ZO::IZoGlobalPluginContext* GetGlobalContext() const override { return m_pGlobal; }

private:
    ZO::IZoGlobalPluginContext* m_pGlobal;
};

const ZoRegistrationRecord* FindEffect(const ZoRegistrationRecord* in_pList)
{
    for (const ZoRegistrationRecord* p = in_pList; p; p = p->pNext)
        if (p->uPluginType == PLUGIN_TYPE_EFFECT && p->uVendorID == ZOTAMBREL_VENDOR_ID &&
            p->uPluginID == ZOTAMBREL_PLUGIN_ID)
            return p;
    return nullptr;
}

// Model data as an authoring tool writes it, packed little-endian: level
// (float, dB), count (uint16), then per mode frequency, second value and
// bandwidth (three floats).
std::vector<uint8_t> ModelData(float in_fLevel, const std::vector<float>& in_Triples)
{
    const uint16_t uCount = static_cast<uint16_t>(in_Triples.size() / 3);
    std::vector<uint8_t> data(6 + in_Triples.size() * 4);
    memcpy(data.data(), &in_fLevel, 4);
    memcpy(data.data() + 4, &uCount, 2);
    memcpy(data.data() + 6, in_Triples.data(), in_Triples.size() * 4);
    return data;
}

int Fail(const char* in_pWhat)
{
    fprintf(stderr, "minimal_host: %s\n", in_pWhat);
    return 1;
}

int RunEffect(const ZoRegistrationRecord* in_pList)
{
    const ZoRegistrationRecord* pRecord = FindEffect(in_pList);
    if (!pRecord)
        return Fail("effect 3/0/116 is not in the registration list");

    CHostAllocator allocator;
    CHostRandom random;
    CHostEffectContext context(&random);

    // The node the sound designer edits: defaults, a model of three modes
    // (Hz, unused value, bandwidth Hz) and an output level of -6 dB.
    ZO::IZoPluginParam* pNode = pRecord->pfnCreateParams(&allocator);
    if (!pNode)
        return Fail("no memory for the parameter node");
    const std::vector<uint8_t> model =
        ModelData(0.0f, {220.0f, 0.0f, 4.0f, 561.0f, 0.0f, 9.0f, 1213.0f, 0.0f, 20.0f});
    const float fOutputLevel = -6.0f;
    if (pNode->Init(&allocator, nullptr, 0) != RESULT_SUCCESS ||
        pNode->SetParam(MODALSYNTH_MODEL_DATA_ID, model.data(), uint32_t(model.size())) !=
            RESULT_SUCCESS ||
        pNode->SetParam(MODALSYNTH_OUTPUT_LEVEL_ID, &fOutputLevel, sizeof(float)) != RESULT_SUCCESS)
        return Fail("the parameter node refused its values");

    // An instance's Init transforms the model of the node it is given, so
    // every instance gets a copy of its own.
    ZO::IZoPluginParam* pInstanceNode = pNode->Clone(&allocator);
    ZO::IZoPlugin* pPlugin = pRecord->pfnCreateEffect(&allocator);
    if (!pInstanceNode || !pPlugin)
        return Fail("no memory for the instance");
    ZO::IZoInPlaceEffectPlugin* pEffect = static_cast<ZO::IZoInPlaceEffectPlugin*>(pPlugin);

    ZoAudioFormat format = {48000, 0x4001}; // front centre alone, one channel
    if (pEffect->Init(&allocator, &context, pInstanceNode, format) != RESULT_SUCCESS)
        return Fail("the effect refused the format");
    pEffect->Reset(); // Init leaves the resonator state uncleared

    // One buffer of an impulse with the input marked as ended, then tail
    // buffers with no valid frames (the effect zero-fills them) for as long
    // as the effect reports its tail audible.
    const uint16_t uFrames = 256;
    std::vector<float> samples(uFrames, 0.0f);
    samples[0] = 1.0f;
    ZoAudioBuffer buffer = {};
    buffer.pData = samples.data();
    buffer.uBufferChannels = 1;
    buffer.uMaxFrames = uFrames;
    buffer.uValidFrames = uFrames;
    buffer.eState = RESULT_NO_MORE_DATA;

    int iBuffers = 0;
    float fPeak = 0.0f;
    for (;;)
    {
        pEffect->Execute(&buffer);
        ++iBuffers;
        for (float fSample : samples)
        {
            if (!std::isfinite(fSample))
                return Fail("the output is not finite");
            fPeak = std::fmax(fPeak, std::fabs(fSample));
        }
        if (buffer.eState != RESULT_DATA_READY || iBuffers == 10000)
            break;
        buffer.uValidFrames = 0;
        buffer.eState = RESULT_NO_MORE_DATA;
    }
    if (iBuffers < 2 || buffer.eState != RESULT_NO_MORE_DATA)
        return Fail("the tail did not ring and then end");

    pEffect->Term(&allocator);
    pInstanceNode->Term(&allocator);
    pNode->Term(&allocator);
    if (allocator.Live() != 0)
        return Fail("memory is still held after Term");

    printf("minimal_host: tail of %d buffers, peak %.4f\n", iBuffers, double(fPeak));
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
#ifdef MINIMAL_HOST_STATIC
    (void)argc;
    (void)argv;
    return RunEffect(g_pZOPluginList);
#else
    if (argc < 2)
        return Fail("usage: minimal_host path/to/libZoTambrel.so");
    // The records and factories live in the library: keep it loaded until
    // every object it made has ended.
    void* pLibrary = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!pLibrary)
        return Fail(dlerror());
    void* pSymbol = dlsym(pLibrary, "g_pZOPluginList");
    if (!pSymbol)
        return Fail("the library exports no g_pZOPluginList");
    const int iResult = RunEffect(*static_cast<ZoRegistrationRecord**>(pSymbol));
    dlclose(pLibrary);
    return iResult;
#endif
}
