#include <ZoHost/ZoTempOutput.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZoHost
{
namespace
{
// The temporary file that an interrupt must remove. A fixed buffer, since
// the signal handler may only call async-signal-safe functions.
char g_aPendingPath[4096];
std::atomic<bool> g_bPending{false};

extern "C" void RemovePendingAndExit(int in_iSignal)
{
    if (g_bPending.load())
        unlink(g_aPendingPath);
    signal(in_iSignal, SIG_DFL);
    raise(in_iSignal);
}

void SetPending(const std::string& in_Path)
{
    static bool s_bHandlersInstalled = false;
    if (!s_bHandlersInstalled)
    {
        signal(SIGINT, RemovePendingAndExit);
        signal(SIGTERM, RemovePendingAndExit);
        signal(SIGHUP, RemovePendingAndExit);
        s_bHandlersInstalled = true;
    }
    g_bPending.store(false);
    if (in_Path.size() < sizeof(g_aPendingPath))
    {
        memcpy(g_aPendingPath, in_Path.c_str(), in_Path.size() + 1);
        g_bPending.store(true);
    }
}

void ClearPending() { g_bPending.store(false); }

std::string Why() { return strerror(errno); }
} // namespace

CTempOutput::~CTempOutput() { Discard(); }

bool CTempOutput::Create(const std::string& in_Target, std::string& out_Error)
{
    Discard();
    const size_t uSlash = in_Target.rfind('/');
    const std::string Folder = uSlash == std::string::npos ? "" : in_Target.substr(0, uSlash + 1);
    const std::string Name = uSlash == std::string::npos ? in_Target : in_Target.substr(uSlash + 1);
    if (Name.empty())
    {
        out_Error = in_Target + ": not a file name";
        return false;
    }
    std::string Template = Folder + "." + Name + ".tmp-XXXXXX";
    int iFd = mkstemp(Template.data());
    if (iFd < 0)
    {
        out_Error = "cannot create a file beside " + in_Target + ": " + Why();
        return false;
    }
    // mkstemp makes the file private; the result gets the usual permissions.
    const mode_t uMask = umask(0);
    umask(uMask);
    fchmod(iFd, 0666 & ~uMask);
    m_Target = in_Target;
    m_TempPath = Template;
    m_iFd = iFd;
    SetPending(m_TempPath);
    return true;
}

bool CTempOutput::Commit(std::string& out_Error)
{
    if (m_TempPath.empty())
    {
        out_Error = "no output file is open";
        return false;
    }
    if (m_iFd >= 0)
    {
        const bool bSynced = fsync(m_iFd) == 0 || errno == EINVAL;
        const bool bClosed = close(m_iFd) == 0 && bSynced;
        m_iFd = -1;
        if (!bClosed)
        {
            out_Error = "cannot write " + m_Target + ": " + Why();
            Discard();
            return false;
        }
    }
    if (rename(m_TempPath.c_str(), m_Target.c_str()) != 0)
    {
        out_Error = "cannot write " + m_Target + ": " + Why();
        Discard();
        return false;
    }
    ClearPending();
    m_TempPath.clear();
    return true;
}

void CTempOutput::Discard()
{
    if (m_iFd >= 0)
        close(m_iFd);
    m_iFd = -1;
    if (!m_TempPath.empty())
    {
        unlink(m_TempPath.c_str());
        ClearPending();
        m_TempPath.clear();
    }
}

bool WriteFileAtomically(const std::string& in_Target, const void* in_pData, size_t in_uSize,
                         std::string& out_Error)
{
    CTempOutput Output;
    if (!Output.Create(in_Target, out_Error))
        return false;
    const char* pBytes = static_cast<const char*>(in_pData);
    size_t uDone = 0;
    while (uDone < in_uSize)
    {
        const ssize_t iWritten = write(Output.Fd(), pBytes + uDone, in_uSize - uDone);
        if (iWritten < 0 && errno == EINTR)
            continue;
        if (iWritten <= 0)
        {
            out_Error = "cannot write " + in_Target + ": " + Why();
            return false;
        }
        uDone += static_cast<size_t>(iWritten);
    }
    return Output.Commit(out_Error);
}

bool ReadWholeFile(const std::string& in_Path, size_t in_uLimit, std::string& out_Data,
                   std::string& out_Error)
{
    const int iFd = open(in_Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (iFd < 0)
    {
        out_Error = in_Path + ": cannot open: " + Why();
        return false;
    }
    struct stat Info;
    if (fstat(iFd, &Info) != 0 || !S_ISREG(Info.st_mode))
    {
        out_Error = in_Path + ": not a regular file";
        close(iFd);
        return false;
    }
    out_Data.clear();
    char aChunk[65536];
    for (;;)
    {
        const ssize_t iRead = read(iFd, aChunk, sizeof(aChunk));
        if (iRead < 0 && errno == EINTR)
            continue;
        if (iRead < 0)
        {
            out_Error = in_Path + ": cannot read: " + Why();
            close(iFd);
            return false;
        }
        if (iRead == 0)
            break;
        if (out_Data.size() + static_cast<size_t>(iRead) > in_uLimit)
        {
            out_Error = in_Path + ": larger than " + std::to_string(in_uLimit) + " bytes";
            close(iFd);
            return false;
        }
        out_Data.append(aChunk, static_cast<size_t>(iRead));
    }
    close(iFd);
    return true;
}
} // namespace ZoHost
