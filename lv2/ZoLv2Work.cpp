// The plug-in's work off the audio thread: reading model files, building
// and ending voices, and saving and restoring state.
#include "ZoLv2Messages.h"
#include "ZoLv2Plugin.h"

#include <ZoHost/ZoModelFile.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace zolv2
{
namespace
{
struct PathFeatures
{
    const LV2_State_Map_Path* pMap = nullptr;
    const LV2_State_Free_Path* pFree = nullptr;

    // Paths the host made are freed the host's way when it says how.
    void Free(char* in_pPath) const
    {
        if (pFree)
            pFree->free_path(pFree->handle, in_pPath);
        else
            std::free(in_pPath);
    }
};

PathFeatures FindPathFeatures(const LV2_Feature* const* in_ppFeatures)
{
    PathFeatures Features;
    for (const LV2_Feature* const* pp = in_ppFeatures; pp && *pp; ++pp)
    {
        if (std::strcmp((*pp)->URI, LV2_STATE__mapPath) == 0)
            Features.pMap = static_cast<const LV2_State_Map_Path*>((*pp)->data);
        if (std::strcmp((*pp)->URI, LV2_STATE__freePath) == 0)
            Features.pFree = static_cast<const LV2_State_Free_Path*>((*pp)->data);
    }
    return Features;
}
} // namespace

CEffectSet* CPlugin::Build(const ZoHost::ZoModel& in_Model, uint64_t in_uGeneration,
                           const SetRequest& in_Request)
{
    std::string Error;
    CEffectSet* pSet = nullptr;
    try
    {
        pSet = CEffectSet::Create(*m_pRecord, in_Model, in_Request, Channels(m_eVariant), m_uRate,
                                  m_uMaxFrames, Error);
    }
    catch (const std::bad_alloc&)
    {
        Error = "out of memory";
    }
    if (!pSet)
    {
        Log(true, "ZoTambrel: %s\n", Error.c_str());
        return nullptr;
    }
    pSet->uModelGeneration = in_uGeneration;
    // Told once, not again for every rebuild that leaves out the same.
    std::lock_guard<std::mutex> Lock(m_LeftOutLock);
    if (pSet->LeftOut() != m_LeftOutTold)
    {
        m_LeftOutTold = pSet->LeftOut();
        for (const std::string& rLine : m_LeftOutTold)
            Log(false, "ZoTambrel: %s\n", rLine.c_str());
    }
    return pSet;
}

CEffectSet* CPlugin::BuildFromCurrentModel(const SetRequest& in_Request)
{
    std::lock_guard<std::mutex> Lock(m_ModelLock);
    return Build(m_Model, m_uGeneration.load(), in_Request);
}

uint64_t CPlugin::CommitModel(const ZoHost::ZoModel& in_Model, const std::string& in_Path)
{
    std::lock_guard<std::mutex> Lock(m_ModelLock);
    m_Model = in_Model;
    m_ModelPath = in_Path;
    return m_uGeneration.fetch_add(1) + 1;
}

LV2_Worker_Status CPlugin::Work(LV2_Worker_Respond_Function in_pfnRespond,
                                LV2_Worker_Respond_Handle in_hRespond, uint32_t in_uSize,
                                const void* in_pData)
{
    WorkMessage Message;
    if (in_uSize < sizeof(Message))
        return LV2_WORKER_ERR_UNKNOWN;
    std::memcpy(&Message, in_pData, sizeof(Message));
    if (Message.eKind == WorkMessage::FREE)
    {
        delete Message.pSet;
        return LV2_WORKER_SUCCESS;
    }
    WorkReply Reply{WorkReply::FAILED, 0, nullptr};
    std::string Path;
    if (Message.eKind == WorkMessage::LOAD)
    {
        if (in_uSize < sizeof(Message) + Message.uPathBytes)
            return LV2_WORKER_ERR_UNKNOWN;
        Path.assign(static_cast<const char*>(in_pData) + sizeof(Message), Message.uPathBytes);
        ZoHost::ModelFile File;
        std::string Error;
        bool bLoaded = false;
        try
        {
            bLoaded = ZoHost::LoadModelFile(Path, File, Error);
        }
        catch (const std::exception& rError)
        {
            Error = rError.what();
        }
        if (!bLoaded)
            Log(true, "ZoTambrel: the model stays as it was: %s\n", Error.c_str());
        // Built before it is taken in, so a model the effect refuses
        // changes nothing.
        else if ((Reply.pSet = Build(File.Model, 0, Message.Request)))
        {
            Reply.pSet->uModelGeneration = CommitModel(File.Model, Path);
            Reply.eKind = WorkReply::BUILT;
            Reply.uPathBytes = uint32_t(Path.size());
        }
    }
    else if ((Reply.pSet = BuildFromCurrentModel(Message.Request)))
        Reply.eKind = WorkReply::BUILT;

    std::vector<uint8_t> Bytes(sizeof(Reply) + Reply.uPathBytes);
    std::memcpy(Bytes.data(), &Reply, sizeof(Reply));
    std::memcpy(Bytes.data() + sizeof(Reply), Path.data(), Reply.uPathBytes);
    if (in_pfnRespond(in_hRespond, uint32_t(Bytes.size()), Bytes.data()) != LV2_WORKER_SUCCESS)
    {
        delete Reply.pSet;
        return LV2_WORKER_ERR_NO_SPACE;
    }
    return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status CPlugin::WorkResponse(uint32_t in_uSize, const void* in_pData)
{
    WorkReply Reply;
    if (in_uSize < sizeof(Reply))
        return LV2_WORKER_ERR_UNKNOWN;
    std::memcpy(&Reply, in_pData, sizeof(Reply));
    m_bBusy = false;
    if (Reply.eKind != WorkReply::BUILT)
        return LV2_WORKER_SUCCESS;
    if (Reply.pSet->uModelGeneration != m_uGeneration.load())
    {
        // The model changed (a restored state) while this was built.
        FreeLater(Reply.pSet);
        m_bStale = true;
        return LV2_WORKER_SUCCESS;
    }
    if (Reply.uPathBytes > 0 && Reply.uPathBytes < sizeof(m_aModelPath) &&
        in_uSize >= sizeof(Reply) + Reply.uPathBytes)
    {
        std::memcpy(m_aModelPath, static_cast<const char*>(in_pData) + sizeof(Reply),
                    Reply.uPathBytes);
        m_aModelPath[Reply.uPathBytes] = '\0';
        m_bNotify = true;
    }
    Offer(Reply.pSet);
    return LV2_WORKER_SUCCESS;
}

LV2_State_Status CPlugin::Save(LV2_State_Store_Function in_pfnStore, LV2_State_Handle in_hState,
                               const LV2_Feature* const* in_ppFeatures)
{
    std::string Path;
    {
        std::lock_guard<std::mutex> Lock(m_ModelLock);
        Path = m_ModelPath;
    }
    if (Path.empty() || !m_pMap)
        return LV2_STATE_SUCCESS; // the bundled model: nothing to keep
    const PathFeatures Features = FindPathFeatures(in_ppFeatures);
    char* pAbstract =
        Features.pMap ? Features.pMap->abstract_path(Features.pMap->handle, Path.c_str()) : nullptr;
    const char* pStored = pAbstract ? pAbstract : Path.c_str();
    const LV2_State_Status eStatus =
        in_pfnStore(in_hState, m_Urids.uModel, pStored, std::strlen(pStored) + 1, m_Urids.uAtomPath,
                    LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    if (pAbstract)
        Features.Free(pAbstract);
    return eStatus;
}

LV2_State_Status CPlugin::Restore(LV2_State_Retrieve_Function in_pfnRetrieve,
                                  LV2_State_Handle in_hState,
                                  const LV2_Feature* const* in_ppFeatures)
{
    if (!m_pMap)
        return LV2_STATE_ERR_NO_FEATURE;
    size_t uSize = 0;
    uint32_t uType = 0, uFlags = 0;
    const void* pValue = in_pfnRetrieve(in_hState, m_Urids.uModel, &uSize, &uType, &uFlags);
    std::string Path; // empty: the bundled model
    if (pValue)
    {
        if (uType != m_Urids.uAtomPath || uSize == 0)
            return LV2_STATE_ERR_BAD_TYPE;
        const std::string Stored(static_cast<const char*>(pValue),
                                 strnlen(static_cast<const char*>(pValue), uSize));
        Path = Stored;
        const PathFeatures Features = FindPathFeatures(in_ppFeatures);
        if (Features.pMap)
            if (char* pAbsolute =
                    Features.pMap->absolute_path(Features.pMap->handle, Stored.c_str()))
            {
                Path = pAbsolute;
                Features.Free(pAbsolute);
            }
    }
    ZoHost::ModelFile File;
    std::string Error;
    bool bLoaded = false;
    try
    {
        bLoaded = ZoHost::LoadModelFile(Path.empty() ? m_DefaultModel : Path, File, Error);
    }
    catch (const std::exception& rError)
    {
        Error = rError.what();
    }
    if (!bLoaded)
    {
        Log(true, "ZoTambrel: the model stays as it was: %s\n", Error.c_str());
        return LV2_STATE_ERR_UNKNOWN;
    }
    // Not on the audio thread, and never while it runs: the new voice is
    // built here and crossed over to on the next run.
    CEffectSet* pSet = Build(File.Model, 0, m_Requested);
    if (!pSet)
        return LV2_STATE_ERR_UNKNOWN;
    pSet->uModelGeneration = CommitModel(File.Model, Path);
    delete m_pPending;
    m_pPending = pSet;
    std::strncpy(m_aModelPath, Path.c_str(), sizeof(m_aModelPath) - 1);
    m_bNotify = true;
    return LV2_STATE_SUCCESS;
}
} // namespace zolv2
