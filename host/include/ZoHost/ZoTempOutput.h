// An output file that appears only when complete: the data goes to a
// uniquely named temporary file beside the target and is renamed over it at
// the end. Until then an error, an exception or an interrupt removes it.
#pragma once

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
    bool Create(const std::string& in_Target, std::string& out_Error);
    // The descriptor of the temporary file; -1 when none is open.
    int Fd() const { return m_iFd; }
    // Flushes to disk, closes and renames over the target.
    bool Commit(std::string& out_Error);
    // Removes the temporary file; called by the destructor when not committed.
    void Discard();

private:
    std::string m_Target;
    std::string m_TempPath;
    int m_iFd = -1;
};

// Writes a whole file through a CTempOutput.
bool WriteFileAtomically(const std::string& in_Target, const void* in_pData, size_t in_uSize,
                         std::string& out_Error);

// Reads a whole regular file of at most in_uLimit bytes.
bool ReadWholeFile(const std::string& in_Path, size_t in_uLimit, std::string& out_Data,
                   std::string& out_Error);
} // namespace ZoHost
