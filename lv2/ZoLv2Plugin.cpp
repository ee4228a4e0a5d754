/*
 * Carries an instance from creation through port connection, activation and audio cycles to its
 * end. Each Run reads messages and ports, starts at most one build or load job, moves a finished
 * voice from m_pPending into the mixer once that can take it, processes the audio in chunks and
 * sends retired voices away to be freed. m_bBusy, m_bStale, m_bPathWaiting and m_Requested decide
 * when a job is due. A voice has one holder at a time: the mixer, m_pPending, m_apToFree or a
 * message on its way.
 */
#include "ZoLv2Plugin.h"

#include "ZoLv2Messages.h"

#include <ZoHost/ZoModelFile.h>
#include <ZoHost/ZoUserValueTable.h>

#include <lv2/buf-size/buf-size.h>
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

// The list ends with a null entry and may itself be null. A missing feature gives null, which the
// callers take as not offered by the host.
const void* Feature(const LV2_Feature* const* in_ppFeatures, const char* in_pUri)
{
    for (const LV2_Feature* const* pp = in_ppFeatures; pp && *pp; ++pp)
        if (std::strcmp((*pp)->URI, in_pUri) == 0)
            return (*pp)->data;
    return nullptr;
}

// Rounds to the nearest frame: 5 ms at 48000 Hz gives 240 frames, 50 ms gives 2400.
uint32_t Frames(double in_dSeconds, uint32_t in_uRate)
{
    return uint32_t(std::lround(in_dSeconds * in_uRate));
}
} // namespace

CPlugin::CPlugin(Variant in_eVariant, uint32_t in_uRate, uint32_t in_uMaxFrames)
    : m_eVariant(in_eVariant), m_uRate(in_uRate), m_uMaxFrames(in_uMaxFrames),
      m_Mixer(Frames(FADE_SECONDS, in_uRate), Frames(WINDOW_SECONDS, in_uRate),
              uint64_t(MAX_RING_SECONDS * in_uRate))
{
}

CPlugin* CPlugin::Instantiate(Variant in_eVariant, double in_dRate, const char* in_pBundle,
                              const LV2_Feature* const* in_ppFeatures)
{
    auto* pMap =
        static_cast<LV2_URID_Map*>(const_cast<void*>(Feature(in_ppFeatures, LV2_URID__map)));
    auto* pLog = static_cast<LV2_Log_Log*>(const_cast<void*>(Feature(in_ppFeatures, LV2_LOG__log)));
    uint32_t uMaxFrames = DEFAULT_MAX_FRAMES;
    if (pMap)
    {
        const LV2_URID uMaxBlock = pMap->map(pMap->handle, LV2_BUF_SIZE__maxBlockLength);
        const LV2_URID uInt = pMap->map(pMap->handle, LV2_ATOM__Int);
        const auto* pOptions =
            static_cast<const LV2_Options_Option*>(Feature(in_ppFeatures, LV2_OPTIONS__options));
        // Only a positive 32-bit Int is taken: 512 stays 512, 16384 is cut to 8192, and anything
        // else leaves the default of 4096. Run splits longer blocks.
        for (const LV2_Options_Option* p = pOptions; p && p->key; ++p)
            if (p->key == uMaxBlock && p->type == uInt && p->size == sizeof(int32_t))
            {
                const int32_t iMax = *static_cast<const int32_t*>(p->value);
                if (iMax > 0)
                    uMaxFrames = std::min<uint32_t>(uint32_t(iMax), LARGEST_MAX_FRAMES);
            }
    }
    // NaN fails both comparisons. A refused rate still gets an instance, built with 0, because Log
    // needs one to report the error.
    const bool bRateOk = in_dRate >= 1.0 && in_dRate < 4294967296.0;
    CPlugin* pPlugin = new (std::nothrow)
        CPlugin(in_eVariant, bRateOk ? uint32_t(std::lround(in_dRate)) : 0, uMaxFrames);
    if (!pPlugin)
        return nullptr;
    pPlugin->m_pMap = pMap;
    pPlugin->m_pLog = pLog;
    pPlugin->m_pSchedule = static_cast<LV2_Worker_Schedule*>(
        const_cast<void*>(Feature(in_ppFeatures, LV2_WORKER__schedule)));
    // The log URIDs must be mapped before the first Log call below, which passes them to the host
    // as the message type.
    if (pMap)
    {
        Urids& u = pPlugin->m_Urids;
        auto Map = [pMap](const char* in_pUri) { return pMap->map(pMap->handle, in_pUri); };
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
        u.uLogError = Map(LV2_LOG__Error);
        u.uLogWarning = Map(LV2_LOG__Warning);
        lv2_atom_forge_init(&pPlugin->m_Forge, pMap);
    }
    pPlugin->m_pRecord = FindEffect();
    if (!pPlugin->m_pRecord)
    {
        pPlugin->Log(true, "ZoTambrel: the effect is not registered in this module\n");
        delete pPlugin;
        return nullptr;
    }
    if (!bRateOk)
    {
        pPlugin->Log(true, "ZoTambrel: cannot run at a sample rate of %g Hz\n", in_dRate);
        delete pPlugin;
        return nullptr;
    }

    pPlugin->m_DefaultModel = std::string(in_pBundle ? in_pBundle : ".") + "/" + DEFAULT_MODEL;
    ZoHost::ModelFile Default;
    std::string Error;
    if (!ZoHost::LoadModelFile(pPlugin->m_DefaultModel, Default, Error))
        pPlugin->Log(false, "ZoTambrel: no default model, the input passes dry: %s\n",
                     Error.c_str());
    pPlugin->m_Model = Default.Model;
    // No port is connected yet, so the first voice is built from the default request; Activate
    // replaces it if the ports ask for something else.
    CEffectSet* pSet = pPlugin->BuildFromCurrentModel(pPlugin->m_Requested);
    if (!pSet)
    {
        delete pPlugin;
        return nullptr;
    }
    pPlugin->m_Mixer.Accept(pSet);
    return pPlugin;
}

CPlugin::~CPlugin()
{
    // Restart moves the ringing and dying voices to the retired list, where the loop below finds
    // them. It also resets the current voice, so it must come before that one is deleted.
    m_Mixer.Restart();
    delete m_Mixer.Current();
    while (CEffectSet* pSet = m_Mixer.TakeRetired())
        delete pSet;
    delete m_pPending;
    for (CEffectSet* pSet : m_apToFree)
        delete pSet;
}

void CPlugin::Log(bool in_bError, const char* in_pFormat, ...)
{
    va_list Args;
    va_start(Args, in_pFormat);
    if (m_pLog && m_pMap)
        m_pLog->vprintf(m_pLog->handle, in_bError ? m_Urids.uLogError : m_Urids.uLogWarning,
                        in_pFormat, Args);
    else
        std::vfprintf(stderr, in_pFormat, Args);
    va_end(Args);
}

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
    // The offset from the first value port is the array index, so the value ports must be
    // contiguous and end right before the seed port.
    if (in_uPort >= ValuePort(v, 0) && in_uPort < SeedPort(v))
        m_apValues[in_uPort - ValuePort(v, 0)] = static_cast<const float*>(in_pData);
    else if (in_uPort == SeedPort(v))
        m_pSeed = static_cast<const float*>(in_pData);
    else if (in_uPort == ControlPort(v))
        m_pControl = static_cast<const LV2_Atom_Sequence*>(in_pData);
    else if (in_uPort == NotifyPort(v))
        m_pNotify = static_cast<LV2_Atom_Sequence*>(in_pData);
}

// PortRequest dereferences all of these pointers, so callers test this first. Audio and message
// ports are left out; Run, ReadMessages and Notify test their own.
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
    // Negative and NaN seeds fail the comparison and give SEED_DEFAULT; others are capped at
    // SEED_MAX and rounded, 41.6 to 42.
    Request.uSeed = fSeed >= 0.0f ? uint64_t(std::nearbyint(std::min(fSeed, SEED_MAX)))
                                  : uint64_t(SEED_DEFAULT);
    return Request;
}

void CPlugin::Activate()
{
    // Not the audio thread: a voice for the values the ports hold now can
    // be built here, so the first frame already sounds as set.
    if (m_pPending)
    {
        m_Mixer.Accept(m_pPending);
        m_pPending = nullptr;
    }
    m_Mixer.Restart();
    if (PortsConnected())
    {
        const SetRequest Request = PortRequest();
        const CEffectSet* pCurrent = m_Mixer.Current();
        // Restart has made the mixer fresh, so Accept swaps the new voice in without a crossover.
        // If the build is refused, the present voice stays.
        if (!pCurrent || !pCurrent->Request().SameInit(Request) ||
            pCurrent->uModelGeneration != m_uGeneration.load())
            if (CEffectSet* pSet = BuildFromCurrentModel(Request))
                m_Mixer.Accept(pSet);
        // Recorded even when the build was refused, so that unchanged ports do not by themselves
        // start the same job in the next Run.
        m_Requested = Request;
        m_Mixer.SetLevels(Request.Values.fDirectLevel, Request.Values.fOutputLevel);
    }
    while (CEffectSet* pSet = m_Mixer.TakeRetired())
        delete pSet;
}

void CPlugin::Schedule(uint32_t in_uSize, const void* in_pData)
{
    if (m_pSchedule)
    {
        if (m_pSchedule->schedule_work(m_pSchedule->handle, in_uSize, in_pData) !=
            LV2_WORKER_SUCCESS)
        {
            // The queue is full: try again on the next run.
            const auto* pMessage = static_cast<const WorkMessage*>(in_pData);
            // The message holds the only pointer to the voice, so the voice is parked in
            // m_apToFree and Run sends it again.
            if (pMessage->eKind == WorkMessage::FREE)
                FreeLater(pMessage->pSet);
            else
                m_bBusy = false, m_bStale = true;
        }
        return;
    }
    // A host without a worker is not a real-time one: work in place.
    auto Respond = [](LV2_Worker_Respond_Handle in_hHandle, uint32_t in_uSize, const void* in_pData)
    { return static_cast<CPlugin*>(in_hHandle)->WorkResponse(in_uSize, in_pData); };
    // The job and its answer can both be over before Schedule returns, so callers have to bring
    // their own state up to date beforehand.
    Work(Respond, this, in_uSize, in_pData);
}

void CPlugin::FreeLater(CEffectSet* in_pSet)
{
    for (CEffectSet*& rpSlot : m_apToFree)
        if (!rpSlot)
        {
            rpSlot = in_pSet;
            return;
        }
    delete in_pSet; // only if the worker has stalled for good
}

void CPlugin::Offer(CEffectSet* in_pSet)
{
    // The waiting voice has never sounded, so it needs no fade. It goes to the free list and is
    // not deleted here, because this is the audio side.
    if (m_pPending)
        FreeLater(m_pPending);
    m_pPending = in_pSet;
}

void CPlugin::Run(uint32_t in_uFrames)
{
    ReadMessages();
    for (CEffectSet*& rpSlot : m_apToFree)
        if (rpSlot && m_pSchedule)
        {
            WorkMessage Message{WorkMessage::FREE, 0, SetRequest(), rpSlot};
            // Cleared before sending, because Schedule puts the voice back into a free slot when
            // the queue is full.
            rpSlot = nullptr;
            Schedule(sizeof(Message), &Message);
        }
    if (PortsConnected())
    {
        const SetRequest Request = PortRequest();
        m_Mixer.SetLevels(Request.Values.fDirectLevel, Request.Values.fOutputLevel);
        // While a job runs, port changes are not queued: the next comparison with m_Requested sees
        // only the latest values, so a knob sweep costs few builds. The levels set above reach the
        // live voices without any build.
        if (!m_bBusy && (m_bPathWaiting || m_bStale || !Request.SameInit(m_Requested)))
        {
            // The path has to follow the record in one block, so both are put together in
            // m_aMessage without allocating. The terminator is not sent; uPathBytes gives the
            // length, 9 for /a/b.json.
            auto* pMessage = reinterpret_cast<WorkMessage*>(m_aMessage);
            *pMessage = WorkMessage{WorkMessage::BUILD, 0, Request, nullptr};
            if (m_bPathWaiting)
            {
                pMessage->eKind = WorkMessage::LOAD;
                pMessage->uPathBytes = uint32_t(std::strlen(m_aWaitingPath));
                std::memcpy(m_aMessage + sizeof(WorkMessage), m_aWaitingPath, pMessage->uPathBytes);
                m_bPathWaiting = false;
            }
            // Set before Schedule, which clears m_bBusy and raises m_bStale when the queue is
            // full; setting them afterwards would undo that.
            m_bBusy = true;
            m_bStale = false;
            m_Requested = Request;
            Schedule(uint32_t(sizeof(WorkMessage) + pMessage->uPathBytes), m_aMessage);
        }
    }
    // Until the mixer is ready the voice waits here, and a newer one from Offer takes its place.
    if (m_pPending && m_Mixer.CanAccept())
    {
        m_Mixer.Accept(m_pPending);
        m_pPending = nullptr;
        // Levels may have moved while it was built.
        if (PortsConnected())
        {
            const SetRequest Request = PortRequest();
            m_Mixer.SetLevels(Request.Values.fDirectLevel, Request.Values.fOutputLevel);
        }
    }

    const uint32_t uChannels = Channels(m_eVariant);
    bool bAudio = true;
    for (uint32_t c = 0; c < uChannels; ++c)
        bAudio = bAudio && m_apIn[c] && m_apOut[c];
    // With a limit of 4096, a block of 10000 frames runs as 4096, 4096 and 1808. If an audio port
    // is missing, nothing is processed and the outputs stay untouched.
    for (uint32_t uDone = 0; bAudio && uDone < in_uFrames;)
    {
        const uint32_t uChunk = std::min(in_uFrames - uDone, m_uMaxFrames);
        const float* apIn[2] = {};
        float* apOut[2] = {};
        for (uint32_t c = 0; c < uChannels; ++c)
        {
            apIn[c] = m_apIn[c] + uDone;
            apOut[c] = m_apOut[c] + uDone;
        }
        m_Mixer.Process(apIn, apOut, uChannels, uChunk);
        uDone += uChunk;
    }
    // Emptied in each run, so that the mixer's few retired slots are free again for the next one.
    while (CEffectSet* pSet = m_Mixer.TakeRetired())
    {
        if (m_pSchedule)
        {
            WorkMessage Message{WorkMessage::FREE, 0, SetRequest(), pSet};
            Schedule(sizeof(Message), &Message);
        }
        else
            delete pSet;
    }
    // Comes last, so a Get read at the start of this run is answered in the same run.
    Notify();
}
} // namespace zolv2
