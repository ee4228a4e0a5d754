// The LV2 plug-in instance: ports, the voices and their crossover, model
// loading on the worker thread, and state. Works without any host feature:
// without urid:map there are no messages and no state, without a worker the
// work runs in place (such hosts are not real-time), without options the
// block length defaults.
#pragma once

#include "ZoLv2EffectSet.h"
#include "ZoLv2Ids.h"
#include "ZoLv2Messages.h"
#include "ZoLv2Mixer.h"

#include <ZoHost/ZoParamBlock.h>

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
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
    LV2_URID uModel, uMaxBlock, uLogError, uLogWarning;
};

class CPlugin
{
public:
    static CPlugin* Instantiate(Variant in_eVariant, double in_dRate, const char* in_pBundle,
                                const LV2_Feature* const* in_ppFeatures);
    ~CPlugin();

    void Connect(uint32_t in_uPort, void* in_pData);
    void Activate();
    void Run(uint32_t in_uFrames);

    // Worker thread (or in place without a worker).
    LV2_Worker_Status Work(LV2_Worker_Respond_Function in_pfnRespond,
                           LV2_Worker_Respond_Handle in_hRespond, uint32_t in_uSize,
                           const void* in_pData);
    // Audio thread, after run.
    LV2_Worker_Status WorkResponse(uint32_t in_uSize, const void* in_pData);

    LV2_State_Status Save(LV2_State_Store_Function in_pfnStore, LV2_State_Handle in_hState,
                          const LV2_Feature* const* in_ppFeatures);
    LV2_State_Status Restore(LV2_State_Retrieve_Function in_pfnRetrieve, LV2_State_Handle in_hState,
                             const LV2_Feature* const* in_ppFeatures);

private:
    CPlugin(Variant in_eVariant, uint32_t in_uRate, uint32_t in_uMaxFrames);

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
    void ReadMessages();
    void Schedule(uint32_t in_uSize, const void* in_pData);
    void Offer(CEffectSet* in_pSet);
    void FreeLater(CEffectSet* in_pSet);
    void Notify();

    Variant m_eVariant;
    uint32_t m_uRate;
    uint32_t m_uMaxFrames;
    std::string m_DefaultModel;
    const ZoRegistrationRecord* m_pRecord = nullptr;

    LV2_URID_Map* m_pMap = nullptr;
    LV2_Worker_Schedule* m_pSchedule = nullptr;
    LV2_Log_Log* m_pLog = nullptr;
    Urids m_Urids{};
    LV2_Atom_Forge m_Forge{};

    const float* m_apIn[2] = {};
    float* m_apOut[2] = {};
    const float* m_apValues[ZoHost::USER_VALUE_COUNT] = {};
    const float* m_pSeed = nullptr;
    const LV2_Atom_Sequence* m_pControl = nullptr;
    LV2_Atom_Sequence* m_pNotify = nullptr;

    CSetMixer m_Mixer;
    // Audio-thread side of the work in progress.
    bool m_bBusy = false;        // a job is with the worker
    bool m_bStale = false;       // the model changed under a job: build again
    SetRequest m_Requested;      // what the last job built, or is building
    bool m_bPathWaiting = false; // a model path arrived while busy
    char m_aWaitingPath[4096] = {};
    CEffectSet* m_pPending = nullptr; // built, waiting for the crossover
    CEffectSet* m_apToFree[8] = {};
    bool m_bNotify = false;
    char m_aModelPath[4096] = {}; // as notified; empty: the bundled model
    // A work message and the longest path that may follow it.
    alignas(8) uint8_t m_aMessage[sizeof(WorkMessage) + sizeof(m_aWaitingPath)] = {};

    // Worker side, shared with state save and restore.
    std::mutex m_ModelLock;
    ZoHost::ZoModel m_Model;
    std::string m_ModelPath; // empty: the bundled default
    std::atomic<uint64_t> m_uGeneration{0};
    std::mutex m_LeftOutLock;
    std::vector<std::string> m_LeftOutTold; // the modes left out, as last logged
};
} // namespace zolv2
