// A small lilv-based LV2 host of our own: URID map, a worker run in step
// with the blocks, options with the maximum block length, state save and
// restore, and patch messages on the control port.
#pragma once

#include "ZoLv2Ids.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lv2test
{
// The bundle's folder (for LV2_PATH) and the world that has loaded it.
std::string BundleParent();
LilvWorld* World();
const LilvPlugin* Plugin(zolv2::Variant in_eVariant);
LV2_URID_Map* Map();
LV2_URID_Unmap* Unmap();

struct HostSetup
{
    double dRate = 48000.0;
    uint32_t uMaxBlock = 4096;
    bool bWorker = true;
    bool bOptions = true;
    // The worker on a thread of its own, as in a real host; otherwise its
    // jobs run between two blocks, in step with them.
    bool bThreadedWorker = false;
    bool bLog = true;
};

class CHost
{
public:
    CHost(zolv2::Variant in_eVariant, const HostSetup& in_Setup = HostSetup());
    ~CHost();
    CHost(const CHost&) = delete;
    CHost& operator=(const CHost&) = delete;

    bool Ok() const { return m_pInstance != nullptr; }
    uint32_t Channels() const { return zolv2::Channels(m_eVariant); }
    void Set(const std::string& in_Symbol, float in_fValue);
    float Get(const std::string& in_Symbol) const;
    // Sent with the next block.
    void SendModel(const std::string& in_Path);
    void SendGet();
    // The model path of the last patch:Set the plug-in sent on notify, and
    // how many it sent.
    const std::string& NotifiedModel() const { return m_Notified; }
    size_t Notifications() const { return m_uNotifications; }
    // Everything the plug-in logged, one message after the other.
    std::string Logged();

    void Activate();
    void Deactivate();
    // Interleaved in, interleaved out, in blocks of in_uBlock frames (the
    // last one short); in_uChangeAt/in_pfnChange: called before the block
    // that starts at that frame.
    std::vector<float> Process(const std::vector<float>& in_Input, uint32_t in_uBlock);
    void RunBlock(const float* const* in_ppIn, float* const* in_ppOut, uint32_t in_uFrames);

    // Told when the host enters and leaves the plug-in's audio-thread calls.
    void (*pfnAudioThread)(bool in_bInside) = nullptr;

    // Threaded worker: waits until every job so far is done; the replies
    // reach the plug-in with the next block.
    void WaitForWorker();

    LilvState* Save(const std::string& in_Dir);
    void Restore(const LilvState* in_pState);
    // The plug-in's own state calls with no path features: the model path
    // it stores (empty when it stores none), and a restore of one.
    std::string SavedModelPath();
    int RestoreModelPath(const std::string& in_Path);

private:
    static int LogPrintf(LV2_Log_Handle in_hHandle, LV2_URID in_uType, const char* in_pFormat, ...);
    static int LogVprintf(LV2_Log_Handle in_hHandle, LV2_URID in_uType, const char* in_pFormat,
                          va_list in_Args);
    static LV2_Worker_Status Schedule(LV2_Worker_Schedule_Handle in_hHandle, uint32_t in_uSize,
                                      const void* in_pData);
    static LV2_Worker_Status Respond(LV2_Worker_Respond_Handle in_hHandle, uint32_t in_uSize,
                                     const void* in_pData);
    void WriteControl();
    void ReadNotify();
    void WorkerThread();
    void DeliverReplies();

    zolv2::Variant m_eVariant;
    HostSetup m_Setup;
    LilvInstance* m_pInstance = nullptr;
    const LV2_Worker_Interface* m_pWorker = nullptr;
    std::map<std::string, uint32_t> m_PortOf;
    std::vector<float> m_Controls;
    // Reserved up front: nothing the host does inside a run allocates.
    std::vector<uint8_t> m_Jobs, m_Replies;
    size_t m_uJobBytes = 0, m_uReplyBytes = 0;
    std::vector<uint64_t> m_ControlBuffer, m_NotifyBuffer;
    std::vector<std::string> m_Outgoing;
    bool m_bSendGet = false;
    std::string m_Notified;
    size_t m_uNotifications = 0;
    LV2_Worker_Schedule m_ScheduleFeature;
    LV2_Log_Log m_LogFeature;
    std::mutex m_LogLock;
    std::string m_Log;
    int32_t m_iMaxBlock = 0;
    std::vector<LV2_Options_Option> m_Options;
    std::vector<LV2_Feature> m_FeatureStore;
    std::vector<const LV2_Feature*> m_Features;
    std::vector<std::vector<float>> m_In, m_Out;

    std::thread m_Worker;
    std::mutex m_QueueLock;
    std::condition_variable m_Wake;
    std::deque<std::vector<uint8_t>> m_ThreadJobs, m_ThreadReplies;
    bool m_bStop = false, m_bWorking = false;
};
} // namespace lv2test
