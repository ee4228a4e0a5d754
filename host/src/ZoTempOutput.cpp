/*
 * Writes output files so that the target name shows either the old content or the complete new
 * one, and reads whole files under a size limit. CTempOutput goes through Create, Write and
 * Commit: the bytes land in a temporary file in the target's folder, which Commit renames over the
 * target. Discard, also run by the destructor, removes a file that was not committed. While a
 * temporary file exists its path sits in a global slot, from which the signal handler removes it
 * before the process ends. Character devices are the exception and are written directly.
 */
#include <ZoHost/ZoTempOutput.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZoHost
{
namespace
{
// The temporary files that an interrupt must remove, one slot each, since
// renders may write several files at once on several threads. Fixed
// buffers and lock-free flags, since the signal handler may only call
// async-signal-safe functions.
const int PENDING_SLOTS = 64;
// A slot goes from free to filling to pending and back to free. The middle state keeps other
// threads out while the path is copied, and keeps the handler from using a path that is half
// written.
enum : int
{
    SLOT_FREE,
    SLOT_FILLING,
    SLOT_PENDING
};
struct PendingSlot
{
    std::atomic<int> iState{SLOT_FREE};
    // Its size also limits what SetPending accepts: at most 4095 bytes and the terminating zero.
    char aPath[4096];
};
PendingSlot g_aPending[PENDING_SLOTS];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

// The interrupts that remove the pending file.
const int INTERRUPTS[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t InterruptSet()
{
    sigset_t Set;
    sigemptyset(&Set);
    for (int iSignal : INTERRUPTS)
        sigaddset(&Set, iSignal);
    return Set;
}

extern "C" void RemovePendingAndExit(int in_iSignal)
{
    for (PendingSlot& rSlot : g_aPending)
        if (rSlot.iState.load() == SLOT_PENDING)
            unlink(rSlot.aPath);
    // With the default action back in place, raising the signal again ends the process by that
    // signal, so its parent sees an interrupt and not a normal exit.
    signal(in_iSignal, SIG_DFL);
    raise(in_iSignal);
}

// The slot that now holds in_Path, or -1 when the path is too long or every
// slot is taken (that file then stays behind an interrupt).
int SetPending(const std::string& in_Path)
{
    static std::once_flag s_Handlers;
    // The handlers are installed with the first temporary file; until then the process keeps
    // whatever handling it had.
    std::call_once(s_Handlers,
                   []
                   {
                       for (int iSignal : INTERRUPTS)
                           signal(iSignal, RemovePendingAndExit);
                   });
    if (in_Path.size() >= sizeof(PendingSlot::aPath))
        return -1;
    for (int i = 0; i < PENDING_SLOTS; ++i)
    {
        int iFree = SLOT_FREE;
        // The exchange succeeds for one thread alone, so two threads can't claim the same slot.
        if (g_aPending[i].iState.compare_exchange_strong(iFree, SLOT_FILLING))
        {
            memcpy(g_aPending[i].aPath, in_Path.c_str(), in_Path.size() + 1);
            // Stored after the copy: from here on the handler may read the path.
            g_aPending[i].iState.store(SLOT_PENDING);
            return i;
        }
    }
    return -1;
}

void ClearPending(int in_iSlot)
{
    // Accepts the -1 of a file that got no slot.
    if (in_iSlot >= 0)
        g_aPending[in_iSlot].iState.store(SLOT_FREE);
}

std::string Why() { return strerror(errno); }
} // namespace

// Changes the mask of the calling thread alone. The kernel hands a process's signal to a thread
// that doesn't block it, so a thread left open could run the handler while another is between
// creating its file and registering it in Create.
void BlockOutputInterrupts()
{
    const sigset_t Interrupts = InterruptSet();
    pthread_sigmask(SIG_BLOCK, &Interrupts, nullptr);
}

CTempOutput::~CTempOutput() { Discard(); }

// Follows the links by hand so that the rename in Commit replaces the file a link points to and
// not the link itself. A path that doesn't exist is a valid result, so a link to a missing file
// yields the name to create.
bool ResolveOutputPath(const std::string& in_Path, std::string& out_Resolved,
                       std::string& out_Error)
{
    std::string Path = in_Path;
    // As many hops as the kernel follows before it reports a loop.
    for (int iHop = 0; iHop < 40; ++iHop)
    {
        struct stat Info;
        if (lstat(Path.c_str(), &Info) != 0 || !S_ISLNK(Info.st_mode))
        {
            out_Resolved = Path;
            return true;
        }
        std::string Link(4096, '\0');
        const ssize_t iLength = readlink(Path.c_str(), Link.data(), Link.size());
        // A link that fills the whole buffer may have been cut off, so it counts as unreadable.
        if (iLength < 0 || static_cast<size_t>(iLength) >= Link.size())
        {
            out_Error = in_Path + ": cannot read the symlink: " + Why();
            return false;
        }
        Link.resize(static_cast<size_t>(iLength));
        const size_t uSlash = Path.rfind('/');
        // A relative link starts from the folder of the link: "out/a" pointing to "b/c" becomes
        // "out/b/c".
        Path = Link[0] == '/' || uSlash == std::string::npos ? Link
                                                             : Path.substr(0, uSlash + 1) + Link;
    }
    out_Error = in_Path + ": too many levels of symbolic links";
    return false;
}

bool CTempOutput::Create(const std::string& in_Target, std::string& out_Error,
                         bool in_bReplaceProtected)
{
    // Drops an output that was begun but not committed, so one object can serve several files in
    // turn.
    Discard();
    std::string Target;
    if (!ResolveOutputPath(in_Target, Target, out_Error))
        return false;
    struct stat Existing;
    const bool bExists = stat(Target.c_str(), &Existing) == 0;
    // A device such as /dev/null has to be opened itself; a rename would put a regular file in its
    // place. No temporary path is set, so Discard has nothing to remove.
    if (bExists && S_ISCHR(Existing.st_mode))
    {
        m_iFd = open(Target.c_str(), O_WRONLY | O_CLOEXEC);
        if (m_iFd < 0)
        {
            out_Error = "cannot write " + in_Target + ": " + Why();
            return false;
        }
        m_Target = Target;
        m_bDirect = true;
        return true;
    }
    if (bExists && !S_ISREG(Existing.st_mode))
    {
        out_Error = in_Target + ": exists and is not a regular file";
        return false;
    }
    // A rename needs write permission on the folder and not on the file, so it would replace a
    // read-only file without complaint. The test asks whether no one at all may write.
    if (bExists && (Existing.st_mode & 0222) == 0 && !in_bReplaceProtected)
    {
        out_Error = in_Target + ": the file is write-protected; --force replaces it";
        return false;
    }
    const size_t uSlash = Target.rfind('/');
    const std::string Folder = uSlash == std::string::npos ? "" : Target.substr(0, uSlash + 1);
    std::string Name = uSlash == std::string::npos ? Target : Target.substr(uSlash + 1);
    if (Name.empty() || Name == "." || Name == "..")
    {
        out_Error = in_Target + ": not a file name";
        return false;
    }
    // The temporary name adds 13 characters; a name near the file system's
    // limit of 255 is shortened for it.
    const size_t uNameRoom = 255 - 13;
    // Shortens the temporary name only; the target keeps its full name.
    if (Name.size() > uNameRoom)
        Name.resize(uNameRoom);
    // The same folder means the same file system in the usual case, which rename requires.
    std::string Template = Folder + "." + Name + ".tmp-XXXXXX";
    // An interrupt between creating the file and registering it for removal
    // would leave it behind: the interrupts wait until it is registered.
    // (Threads that own no output keep them blocked: BlockOutputInterrupts.)
    const sigset_t Interrupts = InterruptSet();
    sigset_t Previous;
    pthread_sigmask(SIG_BLOCK, &Interrupts, &Previous);
    int iFd = mkstemp(Template.data());
    if (iFd < 0)
    {
        pthread_sigmask(SIG_SETMASK, &Previous, nullptr);
        out_Error = "cannot create a file beside " + in_Target + ": " + Why();
        return false;
    }
    m_iPendingSlot = SetPending(Template);
    // An interrupt that arrived meanwhile is delivered here, when the handler can already find the
    // file.
    pthread_sigmask(SIG_SETMASK, &Previous, nullptr);
    if (bExists)
    {
        // A replaced file keeps its owner where we may set it, and its mode.
        if (fchown(iFd, Existing.st_uid, Existing.st_gid) != 0)
        {
            // Not ours to give away: the file becomes the caller's.
        }
        // Comes after fchown, since a change of owner can clear the set-user-ID and set-group-ID
        // bits.
        fchmod(iFd, Existing.st_mode & 07777);
    }
    else
    {
        // mkstemp makes the file private; a new file gets the usual permissions.
        const mode_t uMask = umask(0);
        umask(uMask);
        fchmod(iFd, 0666 & ~uMask);
    }
    m_Target = Target;
    m_TempPath = Template;
    m_iFd = iFd;
    return true;
}

void CTempOutput::StartWriteback()
{
#ifdef __linux__
    // A length of 0 means up to the end of the file. This starts the writing without waiting for
    // it, which leaves less for the fsync in Commit.
    if (m_iFd >= 0 && !m_bDirect)
        sync_file_range(m_iFd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

// After a failure the temporary file is gone and the target is as it was, so a retry begins again
// at Create.
bool CTempOutput::Commit(std::string& out_Error)
{
    if (m_bDirect)
    {
        const bool bClosed = close(m_iFd) == 0;
        m_iFd = -1;
        m_bDirect = false;
        if (!bClosed)
            out_Error = "cannot write " + m_Target + ": " + Why();
        return bClosed;
    }
    if (m_TempPath.empty())
    {
        out_Error = "no output file is open";
        return false;
    }
    if (m_iFd >= 0)
    {
        // Flushing before the rename keeps a crash from leaving the target name on a file whose
        // data never reached the disk. EINVAL means that this kind of file can't be synced, which
        // is accepted.
        const bool bSynced = fsync(m_iFd) == 0 || errno == EINVAL;
        // close stands first so that it runs even when the sync failed.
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
    // The slot is freed after the rename. The other way round, an interrupt between the two would
    // leave the temporary file behind.
    ClearPending(m_iPendingSlot);
    m_iPendingSlot = -1;
    m_TempPath.clear();
    return true;
}

// May be called at any time and more than once: each part is skipped when there is nothing to
// close or remove.
void CTempOutput::Discard()
{
    if (m_iFd >= 0)
        close(m_iFd);
    m_iFd = -1;
    m_bDirect = false;
    if (!m_TempPath.empty())
    {
        unlink(m_TempPath.c_str());
        ClearPending(m_iPendingSlot);
        m_iPendingSlot = -1;
        m_TempPath.clear();
    }
}

// Keeps calling write until all bytes are taken, since one call may accept only part of them. A
// failure leaves the temporary file in place until Discard.
bool CTempOutput::Write(const void* in_pData, size_t in_uSize, std::string& out_Error)
{
    const char* pBytes = static_cast<const char*>(in_pData);
    size_t uDone = 0;
    while (uDone < in_uSize)
    {
        const ssize_t iWritten = write(m_iFd, pBytes + uDone, in_uSize - uDone);
        if (iWritten < 0 && errno == EINTR)
            continue;
        if (iWritten <= 0)
        {
            out_Error = "cannot write " + m_Target + ": " + Why();
            return false;
        }
        uDone += static_cast<size_t>(iWritten);
    }
    return true;
}

bool WriteFileAtomically(const std::string& in_Target, const void* in_pData, size_t in_uSize,
                         std::string& out_Error, bool in_bReplaceProtected)
{
    // When any step fails, the destructor removes the temporary file on return.
    CTempOutput Output;
    return Output.Create(in_Target, out_Error, in_bReplaceProtected) &&
           Output.Write(in_pData, in_uSize, out_Error) && Output.Commit(out_Error);
}

// The path "-" reads standard input, which may be a pipe and is left open afterwards. On a failure
// during reading, out_Data holds what had arrived by then.
bool ReadWholeFile(const std::string& in_Path, size_t in_uLimit, std::string& out_Data,
                   std::string& out_Error)
{
    const bool bStdin = in_Path == "-";
    const int iFd = bStdin ? STDIN_FILENO : open(in_Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (iFd < 0)
    {
        out_Error = in_Path + ": cannot open: " + Why();
        return false;
    }
    struct stat Info;
    if (!bStdin && (fstat(iFd, &Info) != 0 || !S_ISREG(Info.st_mode)))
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
            if (!bStdin)
                close(iFd);
            return false;
        }
        if (iRead == 0)
            break;
        // Tested before the append, so out_Data never grows past the limit; a file of exactly that
        // size is accepted.
        if (out_Data.size() + static_cast<size_t>(iRead) > in_uLimit)
        {
            out_Error = in_Path + ": larger than " + std::to_string(in_uLimit) + " bytes";
            if (!bStdin)
                close(iFd);
            return false;
        }
        out_Data.append(aChunk, static_cast<size_t>(iRead));
    }
    if (!bStdin)
        close(iFd);
    return true;
}

// Compares device and inode, so two hard links, or a symlink and its target, count as the same
// file. If either path can't be examined, the answer is false.
bool IsSameFile(const std::string& in_A, const std::string& in_B)
{
    struct stat A, B;
    return stat(in_A.c_str(), &A) == 0 && stat(in_B.c_str(), &B) == 0 && A.st_dev == B.st_dev &&
           A.st_ino == B.st_ino;
}
} // namespace ZoHost
