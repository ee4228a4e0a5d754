// The LV2 plug-in instance: ports, the pool of voices, model loading on the
// worker thread, and state. Works without any host feature: without
// urid:map there are no messages and no state, without a worker the work
// runs in place (such hosts are not real-time), without options the block
// length defaults.
#pragma once

#include "ZoLv2EffectSet.h"
#include "ZoLv2FixedQueue.h"
#include "ZoLv2Ids.h"
#include "ZoLv2Messages.h"
#include "ZoLv2VoicePool.h"

#include <ZoHost/ZoParamBlock.h>

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/log/logger.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <string>
#include <vector>

namespace zolv2
{
struct Urids
{
    LV2_URID uAtomPath, uAtomUrid, uAtomInt, uAtomEventTransfer;
    LV2_URID uPatchSet, uPatchGet, uPatchProperty, uPatchValue;
    LV2_URID uModel, uMaxBlock;
};

// Room for a model path in the messages and the notifications.
const size_t MAX_PATH_BYTES = 4096;

// What the audio thread knows of the work off it, in one place. At most one
// job is with the worker; what arrives meanwhile waits here.
struct AudioSide
{
    enum class Job
    {
        IDLE,
        BUSY,          // a job is with the worker
        BUSY_THEN_DUE, // and the model changed under it: build again after
        DUE            // a build is due (the model changed, or the worker was full)
    } eJob = Job::IDLE;
    SetRequest Requested; // what the last job built, or is building
    // A model path sent by the host, waiting for the worker.
    char aWaitingPath[MAX_PATH_BYTES] = {};
    uint32_t uWaitingBytes = 0;
    CEffectSet* pPending = nullptr; // built, waiting for a place in the pool
    // Voices to end on the worker, when it takes them.
    CFixedQueue<CEffectSet*, 2 * CVoicePool::MAX_VOICES> ToFree;
    bool bNotify = false;
    char aModelPath[MAX_PATH_BYTES] = {}; // as notified; empty: the bundled model
};

class CPlugin
{
public:
    static CPlugin* Instantiate(Variant in_eVariant, double in_dRate, const char* in_pBundle,
                                const LV2_Feature* const* in_ppFeatures);
    ~CPlugin();

    void Connect(uint32_t in_uPort, void* in_pData);
    void Activate();
    void Deactivate() { m_bActive = false; }
    void Run(uint32_t in_uFrames);

    // Worker thread (or in place without a worker).
    LV2_Worker_Status Work(LV2_Worker_Respond_Function in_pfnRespond,
                           LV2_Worker_Respond_Handle in_hRespond, uint32_t in_uSize,
                           const void* in_pData);
    // Audio thread, after run.
    LV2_Worker_Status WorkResponse(uint32_t in_uSize, const void* in_pData);

    LV2_State_Status Save(LV2_State_Store_Function in_pfnStore, LV2_State_Handle in_hState,
                          const LV2_Feature* const* in_ppFeatures);
    // May run beside Run: while active, the model is read and built on the
    // worker that the host passes, and taken in on the audio thread.
    LV2_State_Status Restore(LV2_State_Retrieve_Function in_pfnRetrieve, LV2_State_Handle in_hState,
                             const LV2_Feature* const* in_ppFeatures);

private:
    CPlugin(Variant in_eVariant, uint32_t in_uRate, uint32_t in_uMaxFrames);

    // The steps of Instantiate.
    void TakeFeatures(const LV2_Feature* const* in_ppFeatures);
    void MapUrids();
    bool FindEffectRecord();
    bool StartWithDefaultModel(const char* in_pBundle);

    void Log(bool in_bError, const char* in_pFormat, ...) __attribute__((format(printf, 3, 4)));
    // Values and seed as the ports hold them now.
    SetRequest PortRequest() const;
    bool PortsConnected() const;
    // Builds a voice; null (logged) when refused. Off the audio thread.
    CEffectSet* Build(const ZoHost::ZoModel& in_Model, uint64_t in_uGeneration,
                      const SetRequest& in_Request);
    CEffectSet* BuildFromCurrentModel(const SetRequest& in_Request);
    // Off the audio thread: takes in a new model and its path.
    // Returns the new model's generation.
    uint64_t CommitModel(const ZoHost::ZoModel& in_Model, const std::string& in_Path);
    // Reads in_Path and builds a voice of it for the last values asked for;
    // null when either fails (logged).
    CEffectSet* LoadAndBuild(const std::string& in_Path, const SetRequest& in_Request);
    void KeptPathLog(const std::string& in_Path);
    std::string RestoredPath(LV2_State_Retrieve_Function in_pfnRetrieve, LV2_State_Handle in_hState,
                             const LV2_Feature* const* in_ppFeatures, bool& out_bBadType);
    LV2_Worker_Status Reply(LV2_Worker_Respond_Function in_pfnRespond,
                            LV2_Worker_Respond_Handle in_hRespond, const WorkReply& in_Reply,
                            const std::string& in_Path);

    // Audio thread.
    void ReadMessages();
    void StartJob(const SetRequest& in_Request);
    bool Schedule(uint32_t in_uSize, const void* in_pData);
    void SendFrees();
    void Offer(CEffectSet* in_pSet);
    void FreeLater(CEffectSet* in_pSet);
    void SetNotifiedPath(const char* in_pPath, uint32_t in_uBytes);
    void Notify();

    Variant m_eVariant;
    uint32_t m_uRate;
    uint32_t m_uMaxFrames;
    std::string m_DefaultModel;
    const ZoRegistrationRecord* m_pRecord = nullptr;
    bool m_bActive = false;

    LV2_URID_Map* m_pMap = nullptr;
    LV2_Worker_Schedule* m_pSchedule = nullptr;
    LV2_Log_Logger m_Logger{};
    Urids m_Urids{};
    LV2_Atom_Forge m_Forge{};

    const float* m_apIn[2] = {};
    float* m_apOut[2] = {};
    const float* m_apValues[ZoHost::USER_VALUE_COUNT] = {};
    const float* m_pSeed = nullptr;
    const float* m_pEnabled = nullptr;
    const LV2_Atom_Sequence* m_pControl = nullptr;
    LV2_Atom_Sequence* m_pNotify = nullptr;

    CVoicePool m_Pool;
    AudioSide m_Audio;
    // A work message and the longest path that may follow it.
    alignas(8) uint8_t m_aMessage[sizeof(WorkMessage) + MAX_PATH_BYTES] = {};

    // Worker side, shared with state save and restore.
    std::mutex m_ModelLock;
    ZoHost::ZoModel m_Model;
    std::string m_ModelPath;  // empty: the bundled default
    SetRequest m_LastRequest; // the values the last job asked for
    std::atomic<uint64_t> m_uGeneration{0};
    std::mutex m_LeftOutLock;
    std::vector<std::string> m_LeftOutTold; // the modes left out, as last logged
};
} // namespace zolv2
