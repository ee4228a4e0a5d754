// An output file that appears only when complete: the data goes to a
// uniquely named temporary file beside the target and is renamed over it at
// the end. Until then an error, an exception or an interrupt removes it.
//
// A symlink is written through: the temporary file goes beside the file it
// points to, which gets replaced, and the link stays. A file replaced keeps
// its permissions. A file with every write permission bit off is the user's
// "leave this alone" and is refused, even for root, unless replacing it is
// asked for. A device (such as /dev/null) is written directly. Several
// outputs may be pending at once, on any threads; an interrupt removes up to
// 64 of them.
#pragma once

#include <cstddef>
#include <string>

namespace ZoHost
{
class CTempOutput
{
public:
    CTempOutput() = default;
    ~CTempOutput();
    CTempOutput(const CTempOutput&) = delete;
    CTempOutput& operator=(const CTempOutput&) = delete;

    // Creates the temporary file in the target's folder; false with a message.
    bool Create(const std::string& in_Target, std::string& out_Error,
                bool in_bReplaceProtected = false);
    // The descriptor of the temporary file; -1 when none is open.
    int Fd() const { return m_iFd; }
    // Writes all the bytes to the temporary file; false with a message.
    bool Write(const void* in_pData, size_t in_uSize, std::string& out_Error);
    // Starts the disk writing what the file holds so far, without waiting
    // for it: Commit's flush then has less left to wait for. No effect on a
    // device or where the system cannot.
    void StartWriteback();
    // Flushes to disk, closes and renames over the target.
    bool Commit(std::string& out_Error);
    // Removes the temporary file; called by the destructor when not committed.
    void Discard();

private:
    std::string m_Target; // the file replaced, symlinks followed
    std::string m_TempPath;
    int m_iFd = -1;
    int m_iPendingSlot = -1; // where an interrupt finds the temporary file
    bool m_bDirect = false;  // a device, written in place
};

// Keeps the interrupts that remove a pending temporary file (SIGINT, SIGTERM,
// SIGHUP) off the calling thread, for threads that own no output: the
// thread that creates one takes them once the file is registered.
void BlockOutputInterrupts();

// Writes a whole file through a CTempOutput.
bool WriteFileAtomically(const std::string& in_Target, const void* in_pData, size_t in_uSize,
                         std::string& out_Error, bool in_bReplaceProtected = false);

// Reads a whole regular file of at most in_uLimit bytes; "-" reads standard
// input.
bool ReadWholeFile(const std::string& in_Path, size_t in_uLimit, std::string& out_Data,
                   std::string& out_Error);

// True when both paths name one existing file (device and inode, symlinks
// followed).
bool IsSameFile(const std::string& in_A, const std::string& in_B);

// The file that writing to in_Path replaces: symlinks followed, also a
// dangling one; in_Path itself when it is no symlink. False for a loop.
bool ResolveOutputPath(const std::string& in_Path, std::string& out_Resolved,
                       std::string& out_Error);
} // namespace ZoHost
