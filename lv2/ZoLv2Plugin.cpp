/*
 * Creates the plug-in instance, keeps its port pointers and runs the audio cycle, leaving slow
 * work to the worker when there is one. Run compares the port values with the last request and
 * sends a job if they differ, if a model path waits or if a build is due. A finished voice waits
 * in m_Audio.pPending until the pool has room, and voices that the pool retires go through ToFree
 * to be deleted on the worker. Instantiate must succeed before the rest is used, and Activate
 * brings the voice up to date before the first Run.
 */
#include "ZoLv2Plugin.h"

#include <ZoHost/ZoModelFile.h>
#include <ZoHost/ZoUserValueTable.h>

#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2_util.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace zolv2
{
namespace
{
// Frames per Execute when the host names no maximum block length, and the
// most that one Execute takes (its frame count is 16 bits).
const uint32_t DEFAULT_MAX_FRAMES = 4096;
const uint32_t LARGEST_MAX_FRAMES = 8192;
const double FADE_SECONDS = 0.005;
const double WINDOW_SECONDS = 0.05;
const double MAX_RING_SECONDS = 30.0;

// Rounds to the nearest frame: 0.005 s at 48000 Hz gives 240.
uint32_t Frames(double in_dSeconds, uint32_t in_uRate)
{
    return uint32_t(std::lround(in_dSeconds * in_uRate));
}

// The host's maximum block length, held to what one Execute takes.
uint32_t MaxFrames(const LV2_Feature* const* in_ppFeatures)
{
    const auto* pMap =
        static_cast<const LV2_URID_Map*>(lv2_features_data(in_ppFeatures, LV2_URID__map));
    const auto* pOptions = static_cast<const LV2_Options_Option*>(
        lv2_features_data(in_ppFeatures, LV2_OPTIONS__options));
    if (!pMap || !pOptions)
        return DEFAULT_MAX_FRAMES;
    // Option keys and types are URIDs, so without the host's map the options cannot be read at
    // all.
    const LV2_URID uMaxBlock = pMap->map(pMap->handle, LV2_BUF_SIZE__maxBlockLength);
    const LV2_URID uInt = pMap->map(pMap->handle, LV2_ATOM__Int);
    uint32_t uMaxFrames = DEFAULT_MAX_FRAMES;
    // An entry with key 0 ends the array. Type and size are both checked before the value is read
    // as an int32_t.
    for (const LV2_Options_Option* p = pOptions; p->key; ++p)
        if (p->key == uMaxBlock && p->type == uInt && p->size == sizeof(int32_t))
        {
            const int32_t iMax = *static_cast<const int32_t*>(p->value);
            // Zero and negative lengths keep the default, and 16384 is cut to 8192. Run splits
            // longer blocks, so a low limit costs no audio.
            if (iMax > 0)
                uMaxFrames = std::min<uint32_t>(uint32_t(iMax), LARGEST_MAX_FRAMES);
        }
    return uMaxFrames;
}

std::string InBundle(const char* in_pBundle, const char* in_pName)
{
    // The fallback to "." also keeps Path from being empty, which back() requires.
    std::string Path = in_pBundle && *in_pBundle ? in_pBundle : ".";
    if (Path.back() != '/')
        Path += '/';
    return Path + in_pName;
}
} // namespace

// The last pool argument is a limit in frames: 30 s at 48000 Hz is 1440000.
CPlugin::CPlugin(Variant in_eVariant, uint32_t in_uRate, uint32_t in_uMaxFrames)
    : m_eVariant(in_eVariant), m_uRate(in_uRate), m_uMaxFrames(in_uMaxFrames),
      m_Pool(Frames(FADE_SECONDS, in_uRate), Frames(WINDOW_SECONDS, in_uRate),
             uint64_t(MAX_RING_SECONDS * in_uRate))
{
}

CPlugin* CPlugin::Instantiate(Variant in_eVariant, double in_dRate, const char* in_pBundle,
                              const LV2_Feature* const* in_ppFeatures)
{
    // NaN fails both comparisons. A refused rate is passed on as 0 and never converted, and the
    // instance is still made so that its logger can report the reason.
    const bool bRateOk = in_dRate >= 1.0 && in_dRate < 4294967296.0;
    CPlugin* pPlugin = new (std::nothrow) CPlugin(
        in_eVariant, bRateOk ? uint32_t(std::lround(in_dRate)) : 0, MaxFrames(in_ppFeatures));
    if (!pPlugin)
        return nullptr;
    pPlugin->TakeFeatures(in_ppFeatures);
    pPlugin->MapUrids();
    if (!bRateOk)
        pPlugin->Log(true, "ZoTambrel: cannot run at a sample rate of %g Hz\n", in_dRate);
    // The steps run in this order and stop at the first failure, so no voice is built for a bad
    // rate or without an effect record.
    if (!bRateOk || !pPlugin->FindEffectRecord() || !pPlugin->StartWithDefaultModel(in_pBundle))
    {
        delete pPlugin;
        return nullptr;
    }
    return pPlugin;
}

void CPlugin::TakeFeatures(const LV2_Feature* const* in_ppFeatures)
{
    LV2_Log_Log* pLog = nullptr;
    // Each feature is marked as not required, so a missing one leaves its pointer null and the
    // result needs no check.
    lv2_features_query(in_ppFeatures, LV2_URID__map, &m_pMap, false, LV2_LOG__log, &pLog, false,
                       LV2_WORKER__schedule, &m_pSchedule, false, nullptr);
    // Without a map the logger writes to standard error.
    lv2_log_logger_init(&m_Logger, m_pMap, m_pMap ? pLog : nullptr);
    m_Pool.Reserve(Channels(m_eVariant), m_uMaxFrames);
}

// Without a map the URIDs stay zero and the forge is not set up, which is why ReadMessages and
// Notify test m_pMap first.
void CPlugin::MapUrids()
{
    if (!m_pMap)
        return;
    auto Map = [this](const char* in_pUri) { return m_pMap->map(m_pMap->handle, in_pUri); };
    Urids& u = m_Urids;
    u.uAtomPath = Map(LV2_ATOM__Path);
    u.uAtomUrid = Map(LV2_ATOM__URID);
    u.uAtomInt = Map(LV2_ATOM__Int);
    u.uAtomEventTransfer = Map(LV2_ATOM__eventTransfer);
    u.uPatchSet = Map(LV2_PATCH__Set);
    u.uPatchGet = Map(LV2_PATCH__Get);
    u.uPatchProperty = Map(LV2_PATCH__property);
    u.uPatchValue = Map(LV2_PATCH__value);
    u.uModel = Map(MODEL_URI);
    u.uMaxBlock = Map(LV2_BUF_SIZE__maxBlockLength);
    lv2_atom_forge_init(&m_Forge, m_pMap);
}

bool CPlugin::FindEffectRecord()
{
    m_pRecord = FindEffect();
    if (!m_pRecord)
        Log(true, "ZoTambrel: the effect is not registered in this module\n");
    return m_pRecord != nullptr;
}

// A default model that cannot be loaded is only a warning: the build goes on with what Default
// holds, and only a refused build makes Instantiate fail. The ports are not connected yet, so the
// voice is built for the default request.
bool CPlugin::StartWithDefaultModel(const char* in_pBundle)
{
    m_DefaultModel = InBundle(in_pBundle, DEFAULT_MODEL);
    ZoHost::ModelFile Default;
    std::string Error;
    if (!ZoHost::LoadModelFile(m_DefaultModel, Default, Error))
        Log(false, "ZoTambrel: no default model, the input passes dry: %s\n", Error.c_str());
    m_Model = Default.Model;
    CEffectSet* pSet = BuildFromCurrentModel(m_Audio.Requested);
    if (!pSet)
        return false;
    m_Pool.Accept(pSet);
    return true;
}

// Voices are owned by raw pointer in several places: the pool's current one, its retired ones,
// pPending and ToFree. Each place is emptied here; deleting a null pPending does nothing.
CPlugin::~CPlugin()
{
    m_Pool.Restart();
    delete m_Pool.Current();
    CEffectSet* pSet = nullptr;
    while (m_Pool.TakeRetired(pSet))
        delete pSet;
    delete m_Audio.pPending;
    while (m_Audio.ToFree.Pop(pSet))
        delete pSet;
}

void CPlugin::Log(bool in_bError, const char* in_pFormat, ...)
{
    va_list Args;
    va_start(Args, in_pFormat);
    lv2_log_vprintf(&m_Logger, in_bError ? m_Logger.Error : m_Logger.Warning, in_pFormat, Args);
    va_end(Args);
}

// Only stores the pointer, which may be null; the values are read afresh on each use. The range
// test relies on the value ports lying together just before the seed port.
void CPlugin::Connect(uint32_t in_uPort, void* in_pData)
{
    const Variant v = m_eVariant;
    for (uint32_t c = 0; c < Channels(v); ++c)
    {
        if (in_uPort == AudioInPort(v, c))
            m_apIn[c] = static_cast<const float*>(in_pData);
        if (in_uPort == AudioOutPort(v, c))
            m_apOut[c] = static_cast<float*>(in_pData);
    }
    if (in_uPort >= ValuePort(v, 0) && in_uPort < SeedPort(v))
        m_apValues[in_uPort - ValuePort(v, 0)] = static_cast<const float*>(in_pData);
    else if (in_uPort == SeedPort(v))
        m_pSeed = static_cast<const float*>(in_pData);
    else if (in_uPort == EnabledPort(v))
        m_pEnabled = static_cast<const float*>(in_pData);
    else if (in_uPort == ControlPort(v))
        m_pControl = static_cast<const LV2_Atom_Sequence*>(in_pData);
    else if (in_uPort == NotifyPort(v))
        m_pNotify = static_cast<LV2_Atom_Sequence*>(in_pData);
}

// Covers just the ports that PortRequest reads through. The switch, audio and message ports are
// tested where they are used.
bool CPlugin::PortsConnected() const
{
    return m_pSeed && std::all_of(std::begin(m_apValues), std::end(m_apValues),
                                  [](const float* p) { return p != nullptr; });
}

SetRequest CPlugin::PortRequest() const
{
    SetRequest Request;
    for (size_t i = 0; i < ZoHost::USER_VALUE_COUNT; ++i)
        ZoHost::SetUserValue(Request.Values, i, *m_apValues[i]);
    const float fSeed = *m_pSeed;
    // A negative seed or NaN fails the comparison and gives the default. Others are capped at
    // SEED_MAX and rounded, so 2.6 becomes 3.
    Request.uSeed = fSeed >= 0.0f ? uint64_t(std::nearbyint(std::min(fSeed, SEED_MAX)))
                                  : uint64_t(SEED_DEFAULT);
    return Request;
}

void CPlugin::Activate()
{
    // Not the audio thread: a voice for the values the ports hold now can
    // be built here, so the first frame already sounds as set.
    // An unconnected switch leaves the plug-in on.
    m_Pool.SetEnabled(!m_pEnabled || *m_pEnabled > 0.0f);
    m_Pool.Restart();
    // The newest voice built replaces the one playing at once.
    if (m_Audio.pPending)
    {
        m_Pool.Accept(m_Audio.pPending);
        m_Audio.pPending = nullptr;
    }
    if (PortsConnected())
    {
        const SetRequest Request = PortRequest();
        const CEffectSet* pCurrent = m_Pool.Current();
        // Build anew if there is no voice, if it was made for other initial values, or if the
        // model has changed since it was built.
        if (!pCurrent || !pCurrent->Request().SameInit(Request) ||
            pCurrent->uModelGeneration != m_uGeneration.load())
            if (CEffectSet* pSet = BuildFromCurrentModel(Request))
                m_Pool.Accept(pSet);
        // Stored even when the build was refused, so that Run does not ask for the same values
        // again.
        m_Audio.Requested = Request;
        m_Pool.SetLevels(Request.Values.fDirectLevel, Request.Values.fOutputLevel);
    }
    CEffectSet* pSet = nullptr;
    while (m_Pool.TakeRetired(pSet))
        delete pSet;
    m_bActive = true;
}

// False means that the worker refused the message, and the caller still owns what it carries.
// Without a worker the job and its response are finished by the time this returns.
bool CPlugin::Schedule(uint32_t in_uSize, const void* in_pData)
{
    if (m_pSchedule)
        return m_pSchedule->schedule_work(m_pSchedule->handle, in_uSize, in_pData) ==
               LV2_WORKER_SUCCESS;
    // A host without a worker is not a real-time one: work in place.
    auto Respond = [](LV2_Worker_Respond_Handle in_hHandle, uint32_t in_uSize, const void* in_pData)
    { return static_cast<CPlugin*>(in_hHandle)->WorkResponse(in_uSize, in_pData); };
    Work(Respond, this, in_uSize, in_pData);
    return true;
}

// Takes ownership of the voice; null is allowed and ignored.
void CPlugin::FreeLater(CEffectSet* in_pSet)
{
    if (in_pSet && !m_Audio.ToFree.Push(in_pSet))
        delete in_pSet; // only if the worker has stalled for good
}

void CPlugin::SendFrees()
{
    // Oldest first; one the worker cannot take yet goes back to the end.
    for (size_t uLeft = m_Audio.ToFree.Size(); uLeft > 0; --uLeft)
    {
        CEffectSet* pSet = nullptr;
        m_Audio.ToFree.Pop(pSet);
        WorkMessage Message{WorkMessage::FREE, 0, SetRequest(), pSet};
        if (!m_pSchedule)
            delete pSet;
        else if (!Schedule(sizeof(Message), &Message))
        {
            // The Pop above has just freed a place, so the voice fits again. Trying the others now
            // would meet the same full queue.
            m_Audio.ToFree.Push(pSet);
            return;
        }
    }
}

// A voice still waiting is replaced before it ever played, so only the newest build reaches the
// pool.
void CPlugin::Offer(CEffectSet* in_pSet)
{
    FreeLater(m_Audio.pPending);
    m_Audio.pPending = in_pSet;
}

// Sends one message for both needs: a waiting path turns the build into a load, with the path
// bytes placed right after the message. The caller must make sure that no job is with the worker.
void CPlugin::StartJob(const SetRequest& in_Request)
{
    AudioSide& a = m_Audio;
    auto* pMessage = reinterpret_cast<WorkMessage*>(m_aMessage);
    *pMessage = WorkMessage{WorkMessage::BUILD, 0, in_Request, nullptr};
    if (a.uWaitingBytes > 0)
    {
        pMessage->eKind = WorkMessage::LOAD;
        pMessage->uPathBytes = a.uWaitingBytes;
        std::memcpy(m_aMessage + sizeof(WorkMessage), a.aWaitingPath, a.uWaitingBytes);
    }
    // Set before Schedule, because without a worker the response can run inside that call and
    // change the state itself.
    a.eJob = AudioSide::Job::BUSY;
    a.Requested = in_Request;
    // The waiting path is dropped only once the message is accepted; after a refusal it is sent
    // again with the next try.
    if (Schedule(uint32_t(sizeof(WorkMessage) + pMessage->uPathBytes), m_aMessage))
        a.uWaitingBytes = 0;
    else if (a.eJob == AudioSide::Job::BUSY)
        a.eJob = AudioSide::Job::DUE; // the queue is full: again on the next run
}

void CPlugin::Run(uint32_t in_uFrames)
{
    ReadMessages();
    SendFrees();
    if (m_pEnabled)
        m_Pool.SetEnabled(*m_pEnabled > 0.0f);
    if (PortsConnected())
    {
        const SetRequest Request = PortRequest();
        // The levels go straight to the pool and need no new voice.
        m_Pool.SetLevels(Request.Values.fDirectLevel, Request.Values.fOutputLevel);
        const AudioSide::Job eJob = m_Audio.eJob;
        // While a job is with the worker nothing new is started. Changes are not lost: the ports
        // are compared again on each run and a path stays in its buffer.
        if ((eJob == AudioSide::Job::IDLE || eJob == AudioSide::Job::DUE) &&
            (m_Audio.uWaitingBytes > 0 || eJob == AudioSide::Job::DUE ||
             !Request.SameInit(m_Audio.Requested)))
            StartJob(Request);
    }
    if (m_Audio.pPending && m_Pool.MakeRoom())
    {
        m_Pool.Accept(m_Audio.pPending);
        m_Audio.pPending = nullptr;
        // Levels may have moved while it was built.
        if (PortsConnected())
        {
            const SetRequest Request = PortRequest();
            m_Pool.SetLevels(Request.Values.fDirectLevel, Request.Values.fOutputLevel);
        }
    }

    const uint32_t uChannels = Channels(m_eVariant);
    // With any audio port unconnected no sound is processed, but messages, jobs and frees still go
    // on.
    bool bAudio = true;
    for (uint32_t c = 0; c < uChannels; ++c)
        bAudio = bAudio && m_apIn[c] && m_apOut[c];
    for (uint32_t uDone = 0; bAudio && uDone < in_uFrames;)
    {
        // With a limit of 4096, a block of 10000 frames runs as 4096, 4096 and 1808.
        const uint32_t uChunk = std::min(in_uFrames - uDone, m_uMaxFrames);
        const float* apIn[2] = {};
        float* apOut[2] = {};
        for (uint32_t c = 0; c < uChannels; ++c)
        {
            apIn[c] = m_apIn[c] + uDone;
            apOut[c] = m_apOut[c] + uDone;
        }
        m_Pool.Process(apIn, apOut, uChannels, uChunk);
        uDone += uChunk;
    }
    CEffectSet* pSet = nullptr;
    while (m_Pool.TakeRetired(pSet))
        FreeLater(pSet);
    // A second pass, so that voices retired in this block need not wait for the next run.
    SendFrees();
    Notify();
}
} // namespace zolv2
