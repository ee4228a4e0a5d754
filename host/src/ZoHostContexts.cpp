/*
 * Supplies random draws, either by stepping through a script until it runs out or by advancing
 * splitmix64 state.
 */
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
    // Top 31 bits: 0 .. 2^31-1.
    return static_cast<int32_t>(SplitMix64(m_uState) >> 33);
}
} // namespace ZoHost
