/*
 * Runs one LV2 plug-in instance in the test process and plays the host's side of its ports,
 * worker, log and state. A block goes through RunBlock: the plug-in runs, its notifications are
 * read, the next control messages are written, and worker replies are handed back. Jobs and
 * replies wait either in fixed byte queues drained between blocks, or in locked deques served by a
 * thread. Control values live in one array that the ports point into, so setting a value or
 * restoring a state reaches the plug-in at its next run.
 */
#include "Lv2TestHost.h"

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace lv2test
{
namespace
{
// The two tables grow together under Lock: the URI with id n is Names[n - 1], and Ids holds the
// way back.
struct Uris
{
    std::mutex Lock;
    std::map<std::string, LV2_URID> Ids;
    std::vector<std::string> Names;
};

// Built on first use, so it is ready however early a mapping is asked for.
Uris& TheUris()
{
    static Uris s_Uris;
    return s_Uris;
}

// The same string gives the same id for the life of the process. Ids start at 1, because LV2 keeps
// 0 for "no URID": the first URI is pushed, the size becomes 1, and that is its id. The lock lets
// the worker thread map while another thread does.
LV2_URID MapUri(LV2_URID_Map_Handle, const char* in_pUri)
{
    Uris& r = TheUris();
    std::lock_guard<std::mutex> Lock(r.Lock);
    auto it = r.Ids.find(in_pUri);
    if (it != r.Ids.end())
        return it->second;
    r.Names.push_back(in_pUri);
    return r.Ids[in_pUri] = LV2_URID(r.Names.size());
}

// Zero and ids not handed out yet give null.
const char* UnmapUri(LV2_URID_Unmap_Handle, LV2_URID in_uId)
{
    Uris& r = TheUris();
    std::lock_guard<std::mutex> Lock(r.Lock);
    return in_uId >= 1 && in_uId <= r.Names.size() ? r.Names[in_uId - 1].c_str() : nullptr;
}

LV2_URID_Map g_Map = {nullptr, MapUri};
LV2_URID_Unmap g_Unmap = {nullptr, UnmapUri};

const size_t QUEUE_BYTES = 1 << 16;
// The atom buffers are made of ATOM_BYTES / 8 = 1024 uint64_t, which gives them the 8-byte
// alignment that atoms need.
const size_t ATOM_BYTES = 1 << 13;

// Adds one record, a 4-byte size followed by the bytes, with no padding: a 10-byte job takes 14
// bytes and the next record starts at 14. The queue keeps its size, so appending during a run
// allocates nothing; a record that doesn't fit throws before a byte is written.
void Append(std::vector<uint8_t>& io_Queue, size_t& io_uUsed, uint32_t in_uSize,
            const void* in_pData)
{
    if (io_uUsed + sizeof(uint32_t) + in_uSize > io_Queue.size())
        throw std::runtime_error("worker queue full");
    std::memcpy(io_Queue.data() + io_uUsed, &in_uSize, sizeof(uint32_t));
    std::memcpy(io_Queue.data() + io_uUsed + sizeof(uint32_t), in_pData, in_uSize);
    io_uUsed += sizeof(uint32_t) + in_uSize;
}
} // namespace

std::string BundleParent() { return ZOTAMBREL_LV2_BUNDLES; }

// One world shared by all hosts, made at the first call and kept until the process ends. Only this
// bundle is loaded, so plug-ins installed on the machine play no part. lilv wants the slash at the
// end of a bundle's URI.
LilvWorld* World()
{
    static LilvWorld* s_pWorld = []
    {
        LilvWorld* pWorld = lilv_world_new();
        LilvNode* pBundle =
            lilv_new_file_uri(pWorld, nullptr, (BundleParent() + "/zotambrel.lv2/").c_str());
        lilv_world_load_bundle(pWorld, pBundle);
        lilv_node_free(pBundle);
        return pWorld;
    }();
    return s_pWorld;
}

// Null when the bundle has no such variant. The world owns the plug-in, so only the URI node is
// freed here.
const LilvPlugin* Plugin(zolv2::Variant in_eVariant)
{
    LilvNode* pUri = lilv_new_uri(World(), zolv2::VariantUri(in_eVariant));
    const LilvPlugin* pPlugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(World()), pUri);
    lilv_node_free(pUri);
    return pPlugin;
}

LV2_URID_Map* Map() { return &g_Map; }
LV2_URID_Unmap* Unmap() { return &g_Unmap; }

// An unknown plug-in or a failed instantiation leaves by an early return with m_pInstance null,
// which Ok() reports; nothing else should be called then.
CHost::CHost(zolv2::Variant in_eVariant, const HostSetup& in_Setup)
    : m_eVariant(in_eVariant), m_Setup(in_Setup), m_Jobs(QUEUE_BYTES), m_Replies(QUEUE_BYTES),
      m_ControlBuffer(ATOM_BYTES / 8), m_NotifyBuffer(ATOM_BYTES / 8)
{
    const LilvPlugin* pPlugin = Plugin(in_eVariant);
    if (!pPlugin)
        return;
    // These features carry this host's address, which is one reason why the class can't be copied.
    m_ScheduleFeature = {this, Schedule};
    m_LogFeature = {this, LogPrintf, LogVprintf};
    // The option below points at this member rather than at a local, so the value stays readable
    // as long as the host lives.
    m_iMaxBlock = int32_t(in_Setup.uMaxBlock);
    m_Options = {{LV2_OPTIONS_INSTANCE, 0, MapUri(nullptr, LV2_BUF_SIZE__maxBlockLength),
                  sizeof(int32_t), MapUri(nullptr, LV2_ATOM__Int), &m_iMaxBlock},
                 {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    m_FeatureStore.push_back({LV2_URID__map, &g_Map});
    m_FeatureStore.push_back({LV2_URID__unmap, &g_Unmap});
    if (in_Setup.bWorker)
        m_FeatureStore.push_back({LV2_WORKER__schedule, &m_ScheduleFeature});
    if (in_Setup.bOptions)
        m_FeatureStore.push_back({LV2_OPTIONS__options, m_Options.data()});
    if (in_Setup.bLog)
        m_FeatureStore.push_back({LV2_LOG__log, &m_LogFeature});
    // Pointers are taken only once the store is complete, since a later push_back could move its
    // elements. The closing null is how the plug-in finds the end of the list.
    for (const LV2_Feature& rFeature : m_FeatureStore)
        m_Features.push_back(&rFeature);
    m_Features.push_back(nullptr);

    const uint32_t uPorts = lilv_plugin_get_num_ports(pPlugin);
    m_Controls.assign(uPorts, 0.0f);
    std::vector<float> Defaults(uPorts);
    // lilv gives NaN for ports without a default, such as audio and atom ports; those entries of
    // m_Controls are never connected.
    lilv_plugin_get_port_ranges_float(pPlugin, nullptr, nullptr, Defaults.data());
    for (uint32_t i = 0; i < uPorts; ++i)
    {
        const LilvPort* pPort = lilv_plugin_get_port_by_index(pPlugin, i);
        m_PortOf[lilv_node_as_string(lilv_port_get_symbol(pPlugin, pPort))] = i;
        m_Controls[i] = Defaults[i];
    }
    m_pInstance = lilv_plugin_instantiate(pPlugin, in_Setup.dRate, m_Features.data());
    if (!m_pInstance)
        return;
    m_pWorker = static_cast<const LV2_Worker_Interface*>(
        lilv_instance_get_extension_data(m_pInstance, LV2_WORKER__interface));
    // The ports from the first value to the enabled switch are consecutive, and each is tied to
    // its own element. m_Controls must not be resized from here on, or the plug-in would read
    // freed memory.
    for (uint32_t i = zolv2::ValuePort(in_eVariant, 0); i <= zolv2::EnabledPort(in_eVariant); ++i)
        lilv_instance_connect_port(m_pInstance, i, &m_Controls[i]);
    lilv_instance_connect_port(m_pInstance, zolv2::ControlPort(in_eVariant),
                               m_ControlBuffer.data());
    lilv_instance_connect_port(m_pInstance, zolv2::NotifyPort(in_eVariant), m_NotifyBuffer.data());
    m_In.assign(Channels(), std::vector<float>());
    m_Out.assign(Channels(), std::vector<float>());
    // The first run needs a valid, if empty, sequence and a notify capacity, and no earlier block
    // has prepared them.
    WriteControl();
    // Started last, because the thread uses m_pInstance and m_pWorker without further checks.
    if (in_Setup.bThreadedWorker)
        m_Worker = std::thread([this] { WorkerThread(); });
}

// The worker has to be finished before the instance is freed, because its jobs run inside that
// instance. Jobs still queued are done first, then their replies are delivered, and only then does
// the plug-in go.
CHost::~CHost()
{
    if (m_Worker.joinable())
    {
        {
            // Set under the lock, so the thread can't test the flag, miss the change and then
            // sleep through the wake-up.
            std::lock_guard<std::mutex> Lock(m_QueueLock);
            m_bStop = true;
        }
        m_Wake.notify_all();
        m_Worker.join();
        DeliverReplies(); // voices handed back still end
    }
    if (m_pInstance)
    {
        lilv_instance_deactivate(m_pInstance);
        lilv_instance_free(m_pInstance);
    }
}

// An unknown symbol throws std::out_of_range, so a misspelt name in a test doesn't pass unnoticed.
void CHost::Set(const std::string& in_Symbol, float in_fValue)
{
    m_Controls.at(m_PortOf.at(in_Symbol)) = in_fValue;
}

float CHost::Get(const std::string& in_Symbol) const
{
    return m_Controls.at(m_PortOf.at(in_Symbol));
}

// The variadic form only packs its arguments; formatting and storing happen in LogVprintf.
int CHost::LogPrintf(LV2_Log_Handle in_hHandle, LV2_URID in_uType, const char* in_pFormat, ...)
{
    va_list Args;
    va_start(Args, in_pFormat);
    const int iResult = LogVprintf(in_hHandle, in_uType, in_pFormat, Args);
    va_end(Args);
    return iResult;
}

// Text beyond 1023 characters is cut in the log, while the returned length is that of the full
// message. The lock is there because the plug-in may log from the worker's thread as well as from
// run.
int CHost::LogVprintf(LV2_Log_Handle in_hHandle, LV2_URID, const char* in_pFormat, va_list in_Args)
{
    CHost* pHost = static_cast<CHost*>(in_hHandle);
    char aText[1024];
    const int iLength = std::vsnprintf(aText, sizeof(aText), in_pFormat, in_Args);
    std::lock_guard<std::mutex> Lock(pHost->m_LogLock);
    pHost->m_Log += aText;
    return iLength;
}

std::string CHost::Logged()
{
    std::lock_guard<std::mutex> Lock(m_LogLock);
    return m_Log;
}

// Only queued: WriteControl puts it on the control port after the next run, so the plug-in reads
// it in the run after that. Several paths keep their order.
void CHost::SendModel(const std::string& in_Path) { m_Outgoing.push_back(in_Path); }
// A flag, not a count: several calls before the next write make a single Get.
void CHost::SendGet() { m_bSendGet = true; }

void CHost::Activate() { lilv_instance_activate(m_pInstance); }
void CHost::Deactivate() { lilv_instance_deactivate(m_pInstance); }

// Rebuilds both atom ports for the coming run. The queued paths come first and the Get last, all
// at frame 0, so a plug-in that handles events in order has seen the new paths before it meets the
// Get.
void CHost::WriteControl()
{
    LV2_Atom_Forge Forge;
    lv2_atom_forge_init(&Forge, &g_Map);
    lv2_atom_forge_set_buffer(&Forge, reinterpret_cast<uint8_t*>(m_ControlBuffer.data()),
                              ATOM_BYTES);
    LV2_Atom_Forge_Frame Sequence;
    lv2_atom_forge_sequence_head(&Forge, &Sequence, 0);
    for (const std::string& rPath : m_Outgoing)
    {
        LV2_Atom_Forge_Frame Object;
        // In a sequence each event is a time stamp followed by its body, so this must come before
        // the object.
        lv2_atom_forge_frame_time(&Forge, 0);
        lv2_atom_forge_object(&Forge, &Object, 0, MapUri(nullptr, LV2_PATCH__Set));
        lv2_atom_forge_key(&Forge, MapUri(nullptr, LV2_PATCH__property));
        lv2_atom_forge_urid(&Forge, MapUri(nullptr, zolv2::MODEL_URI));
        lv2_atom_forge_key(&Forge, MapUri(nullptr, LV2_PATCH__value));
        // The size leaves out the terminating null; the forge adds it together with the padding.
        lv2_atom_forge_path(&Forge, rPath.c_str(), uint32_t(rPath.size()));
        lv2_atom_forge_pop(&Forge, &Object);
    }
    if (m_bSendGet)
    {
        LV2_Atom_Forge_Frame Object;
        lv2_atom_forge_frame_time(&Forge, 0);
        lv2_atom_forge_object(&Forge, &Object, 0, MapUri(nullptr, LV2_PATCH__Get));
        lv2_atom_forge_pop(&Forge, &Object);
    }
    // Frames close in reverse order of opening, so the sequence is popped after its objects.
    lv2_atom_forge_pop(&Forge, &Sequence);
    m_Outgoing.clear();
    m_bSendGet = false;
    // The notify port's capacity, as a host gives it before each run.
    auto* pNotify = reinterpret_cast<LV2_Atom*>(m_NotifyBuffer.data());
    // 8192 bytes less the 8 of the header leave 8184 for the plug-in. The zero type lets
    // ReadNotify tell a port that was never written from a real sequence.
    pNotify->size = uint32_t(ATOM_BYTES - sizeof(LV2_Atom));
    pNotify->type = 0;
}

// Must run before WriteControl, which overwrites the header checked here. When a block brings
// several paths the last one stays, but each is counted; with none, the previous path is kept.
void CHost::ReadNotify()
{
    const auto* pSequence = reinterpret_cast<const LV2_Atom_Sequence*>(m_NotifyBuffer.data());
    if (pSequence->atom.type != MapUri(nullptr, LV2_ATOM__Sequence))
        return;
    LV2_ATOM_SEQUENCE_FOREACH(pSequence, pEvent)
    {
        const auto* pObject = reinterpret_cast<const LV2_Atom_Object*>(&pEvent->body);
        // The type is tested first, so otype is read only from something that really is an object.
        if (pEvent->body.type != MapUri(nullptr, LV2_ATOM__Object) ||
            pObject->body.otype != MapUri(nullptr, LV2_PATCH__Set))
            continue;
        // Stays null when the object has no such property; the zero in the call below ends its
        // list of queries.
        const LV2_Atom* pValue = nullptr;
        lv2_atom_object_get(pObject, MapUri(nullptr, LV2_PATCH__value), &pValue, 0);
        if (pValue && pValue->type == MapUri(nullptr, LV2_ATOM__Path))
        {
            m_Notified = static_cast<const char*>(LV2_ATOM_BODY_CONST(pValue));
            ++m_uNotifications;
        }
    }
}

// The plug-in's request for work, normally made from inside run. The data is copied in both modes
// because the job is done after this call has returned.
LV2_Worker_Status CHost::Schedule(LV2_Worker_Schedule_Handle in_hHandle, uint32_t in_uSize,
                                  const void* in_pData)
{
    CHost* pHost = static_cast<CHost*>(in_hHandle);
    if (pHost->m_Setup.bThreadedWorker)
    {
        const auto* p = static_cast<const uint8_t*>(in_pData);
        {
            std::lock_guard<std::mutex> Lock(pHost->m_QueueLock);
            pHost->m_ThreadJobs.emplace_back(p, p + in_uSize);
        }
        // The condition is shared by WorkerThread and WaitForWorker, so all waiters are woken and
        // each tests its own condition.
        pHost->m_Wake.notify_all();
        return LV2_WORKER_SUCCESS;
    }
    Append(pHost->m_Jobs, pHost->m_uJobBytes, in_uSize, in_pData);
    return LV2_WORKER_SUCCESS;
}

// Called by the plug-in from within work. Taking the lock can't block on the caller, since
// WorkerThread lets go of it before work. Nobody waits for replies, so nothing is notified.
LV2_Worker_Status CHost::Respond(LV2_Worker_Respond_Handle in_hHandle, uint32_t in_uSize,
                                 const void* in_pData)
{
    CHost* pHost = static_cast<CHost*>(in_hHandle);
    if (pHost->m_Setup.bThreadedWorker)
    {
        const auto* p = static_cast<const uint8_t*>(in_pData);
        std::lock_guard<std::mutex> Lock(pHost->m_QueueLock);
        pHost->m_ThreadReplies.emplace_back(p, p + in_uSize);
        return LV2_WORKER_SUCCESS;
    }
    Append(pHost->m_Replies, pHost->m_uReplyBytes, in_uSize, in_pData);
    return LV2_WORKER_SUCCESS;
}

void CHost::WorkerThread()
{
    std::unique_lock<std::mutex> Lock(m_QueueLock);
    for (;;)
    {
        m_Wake.wait(Lock, [this] { return m_bStop || !m_ThreadJobs.empty(); });
        // Awake with an empty queue means that stop was asked for. Testing the queue and not the
        // flag lets jobs queued before the stop finish.
        if (m_ThreadJobs.empty())
            return;
        std::vector<uint8_t> Job = std::move(m_ThreadJobs.front());
        m_ThreadJobs.pop_front();
        // Set under the same lock as the pop; otherwise WaitForWorker could find the queue empty
        // while this job was still to be done.
        m_bWorking = true;
        // Work may take long and calls Respond, which takes this lock; Schedule must also get
        // through meanwhile.
        Lock.unlock();
        m_pWorker->work(lilv_instance_get_handle(m_pInstance), Respond, this, uint32_t(Job.size()),
                        Job.data());
        Lock.lock();
        m_bWorking = false;
        m_Wake.notify_all();
    }
}

// Without a threaded worker this returns at once, as its queue is always empty.
void CHost::WaitForWorker()
{
    std::unique_lock<std::mutex> Lock(m_QueueLock);
    m_Wake.wait(Lock, [this] { return m_ThreadJobs.empty() && !m_bWorking; });
}

// The replies are moved out under the lock and delivered without it: a plug-in that schedules more
// work from its reply ends up in Schedule, which takes the same lock. Called by the thread that
// runs the blocks, or by the destructor after the join.
void CHost::DeliverReplies()
{
    std::deque<std::vector<uint8_t>> Replies;
    {
        std::lock_guard<std::mutex> Lock(m_QueueLock);
        Replies.swap(m_ThreadReplies);
    }
    for (const std::vector<uint8_t>& rReply : Replies)
        m_pWorker->work_response(lilv_instance_get_handle(m_pInstance), uint32_t(rReply.size()),
                                 rReply.data());
}

// Both arrays need one pointer per channel, and in_uFrames should stay within uMaxBlock, the
// length announced to the plug-in. Audio ports are connected anew each time because callers pass
// moving positions or other buffers.
void CHost::RunBlock(const float* const* in_ppIn, float* const* in_ppOut, uint32_t in_uFrames)
{
    for (uint32_t c = 0; c < Channels(); ++c)
    {
        lilv_instance_connect_port(m_pInstance, zolv2::AudioInPort(m_eVariant, c),
                                   const_cast<float*>(in_ppIn[c]));
        lilv_instance_connect_port(m_pInstance, zolv2::AudioOutPort(m_eVariant, c), in_ppOut[c]);
    }
    if (pfnAudioThread)
        pfnAudioThread(true);
    lilv_instance_run(m_pInstance, in_uFrames);
    if (pfnAudioThread)
        pfnAudioThread(false);
    ReadNotify();
    WriteControl();
    if (m_Setup.bThreadedWorker)
    {
        DeliverReplies();
        return;
    }
    // The worker, between two blocks; its replies reach the plug-in on the
    // audio thread before the next run, as a real host delivers them.
    for (size_t uAt = 0; uAt < m_uJobBytes;)
    {
        uint32_t uSize;
        // Copied out, because a record can start at an odd offset where a uint32_t can't be read
        // directly.
        std::memcpy(&uSize, m_Jobs.data() + uAt, sizeof(uSize));
        m_pWorker->work(lilv_instance_get_handle(m_pInstance), Respond, this, uSize,
                        m_Jobs.data() + uAt + sizeof(uSize));
        uAt += sizeof(uSize) + uSize;
    }
    // Emptied before the replies go out, so a job scheduled by a reply starts a fresh queue and is
    // worked off after the next run.
    m_uJobBytes = 0;
    if (pfnAudioThread)
        pfnAudioThread(true);
    for (size_t uAt = 0; uAt < m_uReplyBytes;)
    {
        uint32_t uSize;
        std::memcpy(&uSize, m_Replies.data() + uAt, sizeof(uSize));
        m_pWorker->work_response(lilv_instance_get_handle(m_pInstance), uSize,
                                 m_Replies.data() + uAt + sizeof(uSize));
        uAt += sizeof(uSize) + uSize;
    }
    m_uReplyBytes = 0;
    if (pfnAudioThread)
        pfnAudioThread(false);
}

// in_uBlock must be above zero, or the loop never moves on. With 1000 stereo samples and blocks of
// 128, the 500 frames are run as 128, 128, 128 and 116.
std::vector<float> CHost::Process(const std::vector<float>& in_Input, uint32_t in_uBlock)
{
    const uint32_t uChannels = Channels();
    const size_t uFrames = in_Input.size() / uChannels;
    std::vector<float> Output(in_Input.size());
    for (uint32_t c = 0; c < uChannels; ++c)
    {
        m_In[c].assign(in_uBlock, 0.0f);
        // NaN fill: a sample the plug-in leaves unwritten shows.
        m_Out[c].assign(in_uBlock, std::numeric_limits<float>::quiet_NaN());
    }
    for (size_t uAt = 0; uAt < uFrames; uAt += in_uBlock)
    {
        const uint32_t uN = uint32_t(std::min<size_t>(in_uBlock, uFrames - uAt));
        const float* apIn[2];
        float* apOut[2];
        for (uint32_t c = 0; c < uChannels; ++c)
        {
            // Splits the channels: in stereo, frame 3 of channel 1 is sample 3 * 2 + 1 = 7. The
            // loop after the run puts them back the same way.
            for (uint32_t n = 0; n < uN; ++n)
                m_In[c][n] = in_Input[(uAt + n) * uChannels + c];
            apIn[c] = m_In[c].data();
            apOut[c] = m_Out[c].data();
        }
        RunBlock(apIn, apOut, uN);
        for (uint32_t c = 0; c < uChannels; ++c)
            for (uint32_t n = 0; n < uN; ++n)
                Output[(uAt + n) * uChannels + c] = m_Out[c][n];
    }
    return Output;
}

// The caller owns the result and frees it with lilv_state_free. lilv asks GetValue for the port
// values by symbol, while the plug-in adds its own properties through its state interface.
LilvState* CHost::Save(const std::string& in_Dir)
{
    auto GetValue = [](const char* in_pSymbol, void* in_pUser, uint32_t* out_pSize,
                       uint32_t* out_pType) -> const void*
    {
        CHost* pHost = static_cast<CHost*>(in_pUser);
        auto it = pHost->m_PortOf.find(in_pSymbol);
        if (it == pHost->m_PortOf.end())
            return nullptr;
        *out_pSize = sizeof(float);
        *out_pType = MapUri(nullptr, LV2_ATOM__Float);
        return &pHost->m_Controls[it->second];
    };
    return lilv_state_new_from_instance(Plugin(m_eVariant), m_pInstance, &g_Map, nullptr,
                                        in_Dir.c_str(), in_Dir.c_str(), in_Dir.c_str(), GetValue,
                                        this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                                        m_Features.data());
}

// Port values go into m_Controls and count from the next run; an unknown symbol, or a value that
// isn't a 4-byte float, is skipped. The features go along so that the plug-in can reach the worker
// while restoring.
void CHost::Restore(const LilvState* in_pState)
{
    auto SetValue = [](const char* in_pSymbol, void* in_pUser, const void* in_pValue,
                       uint32_t in_uSize, uint32_t in_uType)
    {
        CHost* pHost = static_cast<CHost*>(in_pUser);
        auto it = pHost->m_PortOf.find(in_pSymbol);
        if (it != pHost->m_PortOf.end() && in_uSize == sizeof(float) &&
            in_uType == MapUri(nullptr, LV2_ATOM__Float))
            std::memcpy(&pHost->m_Controls[it->second], in_pValue, sizeof(float));
    };
    lilv_state_restore(in_pState, m_pInstance, SetValue, this, 0, m_Features.data());
}
std::string CHost::SavedModelPath()
{
    const auto* pState = static_cast<const LV2_State_Interface*>(
        lilv_instance_get_extension_data(m_pInstance, LV2_STATE__interface));
    std::string Stored;
    // The state handle is simply the address of Stored. Other keys are accepted and dropped, and
    // strnlen keeps the read within the given size even if no null ends the text.
    auto Store = [](LV2_State_Handle in_hHandle, uint32_t in_uKey, const void* in_pValue,
                    size_t in_uSize, uint32_t, uint32_t) -> LV2_State_Status
    {
        if (in_uKey == MapUri(nullptr, zolv2::MODEL_URI))
            static_cast<std::string*>(in_hHandle)
                ->assign(static_cast<const char*>(in_pValue),
                         strnlen(static_cast<const char*>(in_pValue), in_uSize));
        return LV2_STATE_SUCCESS;
    };
    // Only the terminator: with no path-mapping feature offered, the plug-in has nothing to
    // translate its path with.
    const LV2_Feature* apNone[] = {nullptr};
    pState->save(lilv_instance_get_handle(m_pInstance), Store, &Stored, 0, apNone);
    return Stored;
}

// Gives the plug-in's own status, 0 for success. A job scheduled during the restore isn't done yet
// on return; in step mode it runs at the end of the next RunBlock.
int CHost::RestoreModelPath(const std::string& in_Path)
{
    const auto* pState = static_cast<const LV2_State_Interface*>(
        lilv_instance_get_extension_data(m_pInstance, LV2_STATE__interface));
    auto Retrieve = [](LV2_State_Handle in_hHandle, uint32_t in_uKey, size_t* out_pSize,
                       uint32_t* out_pType, uint32_t* out_pFlags) -> const void*
    {
        const auto* pPath = static_cast<const std::string*>(in_hHandle);
        // Null tells the plug-in that the key isn't stored. For the model the size includes the
        // null, so "a.json" is passed as 7 bytes, and the pointer holds because in_Path outlives
        // the call.
        if (in_uKey != MapUri(nullptr, zolv2::MODEL_URI))
            return nullptr;
        *out_pSize = pPath->size() + 1;
        *out_pType = MapUri(nullptr, LV2_ATOM__Path);
        *out_pFlags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return pPath->c_str();
    };
    return pState->restore(lilv_instance_get_handle(m_pInstance), Retrieve,
                           const_cast<std::string*>(&in_Path), 0, m_Features.data());
}
} // namespace lv2test
