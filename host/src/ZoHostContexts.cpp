#include <ZoHost/ZoHostContexts.h>

namespace ZoHost
{
int32_t CZoScriptedRandom::Random()
{
    ++m_uDraws;
    if (m_uNext < m_Values.size())
        return m_Values[m_uNext++];
    return m_iFallback;
}

int32_t CZoSeededRandom::Random()
{
    m_uState += 0x9E3779B97F4A7C15ull;
    uint64_t z = m_uState;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<int32_t>(z >> 33); // top 31 bits: 0 .. 2^31-1
}
} // namespace ZoHost
