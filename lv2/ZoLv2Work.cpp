// The plug-in's work off the audio thread: reading model files, building
// and ending voices, and saving and restoring state.
#include "ZoLv2Messages.h"
#include "ZoLv2Plugin.h"

#include <ZoHost/ZoModelFile.h>

#include <lv2/core/lv2_util.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace zolv2
{
namespace
{
// The host's optional helpers for paths in saved state. Either pointer may be null, and the
// callers then use paths as they stand.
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
    Features.pMap = static_cast<const LV2_State_Map_Path*>(
        lv2_features_data(in_ppFeatures, LV2_STATE__mapPath));
    Features.pFree = static_cast<const LV2_State_Free_Path*>(
        lv2_features_data(in_ppFeatures, LV2_STATE__freePath));
    return Features;
}
} // namespace

// Returns a new voice owned by the caller, or null after logging the reason. It must not take
// m_ModelLock: BuildFromCurrentModel calls it with that mutex held, and a std::mutex cannot be
// locked twice by one thread.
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
    // The list is remembered even when it is empty, so something left out again after a complete
    // build is reported again.
    if (pSet->LeftOut() != m_LeftOutTold)
    {
        m_LeftOutTold = pSet->LeftOut();
        for (const std::string& rLine : m_LeftOutTold)
            Log(false, "ZoTambrel: %s\n", rLine.c_str());
    }
    return pSet;
}

// Holds the lock for the whole build, so the model and the generation stamped on the voice belong
// together and CommitModel waits until it is done. The request is kept for RESTORE work, whose
// message carries only a default one.
CEffectSet* CPlugin::BuildFromCurrentModel(const SetRequest& in_Request)
{
    std::lock_guard<std::mutex> Lock(m_ModelLock);
    m_LastRequest = in_Request;
    return Build(m_Model, m_uGeneration.load(), in_Request);
}

uint64_t CPlugin::CommitModel(const ZoHost::ZoModel& in_Model, const std::string& in_Path)
{
    std::lock_guard<std::mutex> Lock(m_ModelLock);
    m_Model = in_Model;
    m_ModelPath = in_Path;
    // fetch_add returns the value before the addition, hence the + 1: going from 3 to 4 this
    // returns 4, and WorkResponse then turns away voices stamped 3. The count moves under the same
    // lock as the model, so no build can pair one with the other's predecessor.
    return m_uGeneration.fetch_add(1) + 1;
}

// Reads a model file, builds a voice from it and makes that model the current one. An empty path
// stands for the default model and is committed as empty, which is how Save knows there is nothing
// to store. On null the current model and its generation are unchanged.
CEffectSet* CPlugin::LoadAndBuild(const std::string& in_Path, const SetRequest& in_Request)
{
    ZoHost::ModelFile File;
    std::string Error;
    bool bLoaded = false;
    try
    {
        bLoaded = ZoHost::LoadModelFile(in_Path.empty() ? m_DefaultModel : in_Path, File, Error);
    }
    catch (const std::exception& rError)
    {
        Error = rError.what();
    }
    if (!bLoaded)
    {
        Log(true, "ZoTambrel: the model stays as it was: %s\n", Error.c_str());
        return nullptr;
    }
    // Built before it is taken in, so a model the effect refuses changes
    // nothing.
    CEffectSet* pSet = Build(File.Model, 0, in_Request);
    if (pSet)
        pSet->uModelGeneration = CommitModel(File.Model, in_Path);
    return pSet;
}

void CPlugin::KeptPathLog(const std::string& in_Path)
{
    if (!in_Path.empty())
        Log(false,
            "ZoTambrel: the session keeps the model path %s, so that it plays again once "
            "the file is back\n",
            in_Path.c_str());
}

// Sends the reply and the path as one block of bytes, the path directly behind the struct, where
// WorkResponse looks for it. uPathBytes must not exceed the length of in_Path; with 0 only the
// struct is sent.
LV2_Worker_Status CPlugin::Reply(LV2_Worker_Respond_Function in_pfnRespond,
                                 LV2_Worker_Respond_Handle in_hRespond, const WorkReply& in_Reply,
                                 const std::string& in_Path)
{
    std::vector<uint8_t> Bytes(sizeof(in_Reply) + in_Reply.uPathBytes);
    std::memcpy(Bytes.data(), &in_Reply, sizeof(in_Reply));
    std::memcpy(Bytes.data() + sizeof(in_Reply), in_Path.data(), in_Reply.uPathBytes);
    // The bytes carry a bare pointer. Once they are accepted the voice belongs to the receiving
    // side; if they are refused nobody else knows of it, so it is deleted here.
    if (in_pfnRespond(in_hRespond, uint32_t(Bytes.size()), Bytes.data()) != LV2_WORKER_SUCCESS)
    {
        delete in_Reply.pSet;
        return LV2_WORKER_ERR_NO_SPACE;
    }
    return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status CPlugin::Work(LV2_Worker_Respond_Function in_pfnRespond,
                                LV2_Worker_Respond_Handle in_hRespond, uint32_t in_uSize,
                                const void* in_pData)
{
    WorkMessage Message;
    // The size is checked in two stages: first for the fixed part, and after uPathBytes has been
    // read from it, for the path behind it.
    if (in_uSize < sizeof(Message))
        return LV2_WORKER_ERR_UNKNOWN;
    // Copied out rather than cast, as the host's buffer need not be aligned for the struct.
    std::memcpy(&Message, in_pData, sizeof(Message));
    if (Message.eKind == WorkMessage::FREE)
    {
        // Voices given up on the audio thread end here, where freeing memory cannot hold up the
        // sound.
        delete Message.pSet;
        return LV2_WORKER_SUCCESS;
    }
    if (in_uSize < sizeof(Message) + Message.uPathBytes)
        return LV2_WORKER_ERR_UNKNOWN;
    const std::string Path(static_cast<const char*>(in_pData) + sizeof(Message),
                           Message.uPathBytes);
    WorkReply Answer{WorkReply::FAILED, 0, nullptr};
    switch (Message.eKind)
    {
    case WorkMessage::LOAD:
    {
        // The lock covers only this assignment. LoadAndBuild takes the same mutex in CommitModel,
        // so holding it across that call would deadlock.
        std::lock_guard<std::mutex> Lock(m_ModelLock);
        m_LastRequest = Message.Request;
    }
        Answer.pSet = LoadAndBuild(Path, Message.Request);
        // REFUSED differs from FAILED in that WorkResponse answers it by telling the host again
        // which file is in use.
        Answer.eKind = Answer.pSet ? WorkReply::BUILT : WorkReply::REFUSED;
        break;
    case WorkMessage::RESTORE:
    {
        SetRequest Request;
        {
            std::lock_guard<std::mutex> Lock(m_ModelLock);
            // Restore has no request to send along, so the voice is built with the last one a LOAD
            // or BUILD brought.
            Request = m_LastRequest;
        }
        Answer.pSet = LoadAndBuild(Path, Request);
        Answer.eKind = Answer.pSet ? WorkReply::RESTORED : WorkReply::FAILED;
        if (!Answer.pSet)
            KeptPathLog(Path);
        break;
    }
    default:
        Answer.pSet = BuildFromCurrentModel(Message.Request);
        Answer.eKind = Answer.pSet ? WorkReply::BUILT : WorkReply::FAILED;
    }
    // A rebuild keeps the model and so has no new path to announce; only a voice from a newly read
    // file brings its path along.
    if (Answer.pSet && Message.eKind != WorkMessage::BUILD)
        Answer.uPathBytes = uint32_t(Path.size());
    return Reply(in_pfnRespond, in_hRespond, Answer, Path);
}

void CPlugin::SetNotifiedPath(const char* in_pPath, uint32_t in_uBytes)
{
    // Strictly less, to leave a byte for the terminator: an array of 1024 bytes would take a path
    // of at most 1023.
    if (in_uBytes < sizeof(m_Audio.aModelPath))
    {
        std::memcpy(m_Audio.aModelPath, in_pPath, in_uBytes);
        m_Audio.aModelPath[in_uBytes] = '\0';
    }
    m_Audio.bNotify = true;
}

LV2_Worker_Status CPlugin::WorkResponse(uint32_t in_uSize, const void* in_pData)
{
    WorkReply Answer;
    if (in_uSize < sizeof(Answer))
        return LV2_WORKER_ERR_UNKNOWN;
    std::memcpy(&Answer, in_pData, sizeof(Answer));
    AudioSide& a = m_Audio;
    // A restored state's voice comes unasked: the job in progress, if any,
    // stays in progress.
    if (Answer.eKind != WorkReply::RESTORED)
        a.eJob =
            a.eJob == AudioSide::Job::BUSY_THEN_DUE ? AudioSide::Job::DUE : AudioSide::Job::IDLE;
    if (Answer.eKind == WorkReply::REFUSED)
    {
        // The host's file field shows the file sent: tell it the one in use.
        a.bNotify = true;
        return LV2_WORKER_SUCCESS;
    }
    if (!Answer.pSet)
        return LV2_WORKER_SUCCESS;
    // For example, a build starts at generation 4, a restored state commits 5, and the voice
    // stamped 4 arrives: it holds the old model and must not be played.
    if (Answer.pSet->uModelGeneration != m_uGeneration.load())
    {
        // The model changed (a restored state) while this was built.
        FreeLater(Answer.pSet);
        // A build from the new model is needed instead. With no job running it is due at once;
        // with one still running it has to wait for that reply. The other two states already have
        // a build due.
        if (a.eJob == AudioSide::Job::IDLE)
            a.eJob = AudioSide::Job::DUE;
        else if (a.eJob == AudioSide::Job::BUSY)
            a.eJob = AudioSide::Job::BUSY_THEN_DUE;
        return LV2_WORKER_SUCCESS;
    }
    if (Answer.uPathBytes > 0 && in_uSize >= sizeof(Answer) + Answer.uPathBytes)
        SetNotifiedPath(static_cast<const char*>(in_pData) + sizeof(Answer), Answer.uPathBytes);
    Offer(Answer.pSet);
    return LV2_WORKER_SUCCESS;
}

// Stores the path of the user's model, in the host's abstract form when it offers the mapping and
// as it stands otherwise. The path is copied under the lock, so the host's functions are called
// without holding it.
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
    // Freed only after the store call, because pStored points into this string.
    if (pAbstract)
        Features.Free(pAbstract);
    return eStatus;
}

// Returns an empty path both when nothing was stored and when the value is of the wrong type;
// out_bBadType tells the two apart, so that only the second is an error.
std::string CPlugin::RestoredPath(LV2_State_Retrieve_Function in_pfnRetrieve,
                                  LV2_State_Handle in_hState,
                                  const LV2_Feature* const* in_ppFeatures, bool& out_bBadType)
{
    size_t uSize = 0;
    uint32_t uType = 0, uFlags = 0;
    const void* pValue = in_pfnRetrieve(in_hState, m_Urids.uModel, &uSize, &uType, &uFlags);
    out_bBadType = pValue && (uType != m_Urids.uAtomPath || uSize == 0);
    if (!pValue || out_bBadType)
        return ""; // the bundled model
    // The length is bounded by uSize, so a stored value without a terminating zero is not read
    // past its end.
    const std::string Stored(static_cast<const char*>(pValue),
                             strnlen(static_cast<const char*>(pValue), uSize));
    const PathFeatures Features = FindPathFeatures(in_ppFeatures);
    if (Features.pMap)
        if (char* pAbsolute = Features.pMap->absolute_path(Features.pMap->handle, Stored.c_str()))
        {
            // Copied before the host's string is freed.
            const std::string Path = pAbsolute;
            Features.Free(pAbsolute);
            return Path;
        }
    return Stored;
}

// Takes the model path from a saved state and gets a voice for it, either through the worker while
// the plug-in is active or directly on this thread. With the worker, success means only that the
// job was accepted; loading may still fail later, which Work then logs.
LV2_State_Status CPlugin::Restore(LV2_State_Retrieve_Function in_pfnRetrieve,
                                  LV2_State_Handle in_hState,
                                  const LV2_Feature* const* in_ppFeatures)
{
    if (!m_pMap)
        return LV2_STATE_ERR_NO_FEATURE;
    bool bBadType = false;
    const std::string Path = RestoredPath(in_pfnRetrieve, in_hState, in_ppFeatures, bBadType);
    if (bBadType)
        return LV2_STATE_ERR_BAD_TYPE;
    {
        // The session keeps this path even if the file cannot be read now,
        // so that the user can put the file back and save again.
        std::lock_guard<std::mutex> Lock(m_ModelLock);
        m_ModelPath = Path;
    }
    const auto* pSchedule = static_cast<const LV2_Worker_Schedule*>(
        lv2_features_data(in_ppFeatures, LV2_WORKER__schedule));
    if (m_bActive && pSchedule && Path.size() <= MAX_PATH_BYTES)
    {
        // Run may be going on: the worker reads and builds, the audio
        // thread takes the voice in.
        std::vector<uint8_t> Message(sizeof(WorkMessage) + Path.size());
        // The default SetRequest only fills the struct, as Work reads m_LastRequest for this kind.
        const WorkMessage Head{WorkMessage::RESTORE, uint32_t(Path.size()), SetRequest(), nullptr};
        std::memcpy(Message.data(), &Head, sizeof(Head));
        std::memcpy(Message.data() + sizeof(Head), Path.data(), Path.size());
        return pSchedule->schedule_work(pSchedule->handle, uint32_t(Message.size()),
                                        Message.data()) == LV2_WORKER_SUCCESS
                   ? LV2_STATE_SUCCESS
                   : LV2_STATE_ERR_NO_SPACE;
    }
    // Only a path over the limit gets here, since the branch above took the shorter ones. It is
    // turned down rather than loaded on this thread while the plug-in is active.
    if (m_bActive && pSchedule)
    {
        Log(true, "ZoTambrel: the model path is longer than %zu bytes\n", MAX_PATH_BYTES);
        return LV2_STATE_ERR_UNKNOWN;
    }
    // Not running (or no worker to hand it to): the new voice is built here
    // and crossed over to on the next run.
    CEffectSet* pSet = LoadAndBuild(Path, m_Audio.Requested);
    if (!pSet)
    {
        KeptPathLog(Path);
        return LV2_STATE_ERR_UNKNOWN;
    }
    // Offered only after LoadAndBuild has committed the model, so the voice already carries the
    // current generation.
    Offer(pSet);
    SetNotifiedPath(Path.data(), uint32_t(Path.size()));
    return LV2_STATE_SUCCESS;
}
} // namespace zolv2
