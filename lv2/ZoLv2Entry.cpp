// The module's one exported symbol, lv2_descriptor, and the C callbacks
// that lead into the plug-in instance.
#include "ZoLv2Plugin.h"

#include <cstring>

namespace
{
using zolv2::CPlugin;

CPlugin* Self(LV2_Handle in_hInstance) { return static_cast<CPlugin*>(in_hInstance); }

// The variant is a template argument because both descriptors share the callback's fixed C
// signature; each gets its own function with the variant built in.
template <zolv2::Variant V>
LV2_Handle Instantiate(const LV2_Descriptor*, double in_dRate, const char* in_pBundle,
                       const LV2_Feature* const* in_ppFeatures)
{
    // An exception must not unwind into the host's C code. LV2 takes a null handle as a failed
    // instantiation.
    try
    {
        return CPlugin::Instantiate(V, in_dRate, in_pBundle, in_ppFeatures);
    }
    catch (...)
    {
        return nullptr;
    }
}

void ConnectPort(LV2_Handle in_hInstance, uint32_t in_uPort, void* in_pData)
{
    Self(in_hInstance)->Connect(in_uPort, in_pData);
}

void Activate(LV2_Handle in_hInstance)
{
    try
    {
        Self(in_hInstance)->Activate();
    }
    catch (...)
    {
        // Out of memory: the voice in place keeps running.
    }
}

void Run(LV2_Handle in_hInstance, uint32_t in_uFrames) { Self(in_hInstance)->Run(in_uFrames); }

void Deactivate(LV2_Handle in_hInstance) { Self(in_hInstance)->Deactivate(); }

// Ends the object Instantiate returned; the handle is dead afterwards.
void Cleanup(LV2_Handle in_hInstance) { delete Self(in_hInstance); }

// The host calls this outside the audio thread, so it may allocate and block. The plug-in answers
// through in_pfnRespond, and the host hands that answer to WorkResponse.
LV2_Worker_Status Work(LV2_Handle in_hInstance, LV2_Worker_Respond_Function in_pfnRespond,
                       LV2_Worker_Respond_Handle in_hRespond, uint32_t in_uSize,
                       const void* in_pData)
{
    try
    {
        return Self(in_hInstance)->Work(in_pfnRespond, in_hRespond, in_uSize, in_pData);
    }
    catch (...)
    {
        return LV2_WORKER_ERR_UNKNOWN;
    }
}

// Runs in the audio context, unlike Work, so it must neither allocate nor block.
LV2_Worker_Status WorkResponse(LV2_Handle in_hInstance, uint32_t in_uSize, const void* in_pData)
{
    return Self(in_hInstance)->WorkResponse(in_uSize, in_pData);
}

// The unnamed argument holds the host's state flags, which are not passed on.
LV2_State_Status Save(LV2_Handle in_hInstance, LV2_State_Store_Function in_pfnStore,
                      LV2_State_Handle in_hState, uint32_t, const LV2_Feature* const* in_ppFeatures)
{
    try
    {
        return Self(in_hInstance)->Save(in_pfnStore, in_hState, in_ppFeatures);
    }
    catch (...)
    {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

LV2_State_Status Restore(LV2_Handle in_hInstance, LV2_State_Retrieve_Function in_pfnRetrieve,
                         LV2_State_Handle in_hState, uint32_t,
                         const LV2_Feature* const* in_ppFeatures)
{
    try
    {
        return Self(in_hInstance)->Restore(in_pfnRetrieve, in_hState, in_ppFeatures);
    }
    catch (...)
    {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

const void* ExtensionData(const char* in_pUri)
{
    // Static, because the host keeps the returned pointer after the call. The null third member is
    // the optional end_run callback.
    static const LV2_Worker_Interface s_Worker = {Work, WorkResponse, nullptr};
    static const LV2_State_Interface s_State = {Save, Restore};
    if (std::strcmp(in_pUri, LV2_WORKER__interface) == 0)
        return &s_Worker;
    if (std::strcmp(in_pUri, LV2_STATE__interface) == 0)
        return &s_State;
    // Null tells the host that the extension is not supported.
    return nullptr;
}

// The order sets the index the host asks for: 0 is mono, 1 stereo.
const LV2_Descriptor g_aDescriptors[] = {
    {zolv2::MONO_URI, Instantiate<zolv2::Variant::MONO>, ConnectPort, Activate, Run, Deactivate,
     Cleanup, ExtensionData},
    {zolv2::STEREO_URI, Instantiate<zolv2::Variant::STEREO>, ConnectPort, Activate, Run, Deactivate,
     Cleanup, ExtensionData},
};
} // namespace

// A host counts up from 0 until it gets null, here at index 2, so a new entry in the array is
// found without a change here.
extern "C" __attribute__((visibility("default"))) const LV2_Descriptor*
lv2_descriptor(uint32_t in_uIndex)
{
    return in_uIndex < sizeof(g_aDescriptors) / sizeof(g_aDescriptors[0])
               ? &g_aDescriptors[in_uIndex]
               : nullptr;
}
