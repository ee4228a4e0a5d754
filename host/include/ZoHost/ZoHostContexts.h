// Contexts of the project's own host: random sources (scripted for tests,
// seeded for tools) and the effect context that hands one out.
#pragma once

#include <ZO/SoundEngine/Common/IZoPlugin.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace ZoHost
{
// One step of splitmix64: advances the state and returns 64 well-mixed
// bits. The seeded random source below and every seeded test signal draw
// from it.
inline uint64_t SplitMix64(uint64_t& io_uState)
{
    io_uState += 0x9E3779B97F4A7C15ull;
    uint64_t z = io_uState;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Returns the scripted values in order; once they run out, returns the
// fallback and counts the overrun, so a test sees draws it did not expect.
class CZoScriptedRandom : public ZO::IZoGlobalPluginContext
{
public:
    explicit CZoScriptedRandom(std::vector<int32_t> in_Values = {}, int32_t in_iFallback = 1 << 30)
        : m_Values(std::move(in_Values)), m_iFallback(in_iFallback)
    {
    }
    ~CZoScriptedRandom() override = default;

    int32_t Random() override;

    void Script(std::vector<int32_t> in_Values)
    {
        m_Values = std::move(in_Values);
        m_uNext = 0;
    }
    size_t Draws() const { return m_uDraws; }
    size_t Overruns() const { return m_uDraws > m_Values.size() ? m_uDraws - m_Values.size() : 0; }

private:
    std::vector<int32_t> m_Values;
    int32_t m_iFallback;
    size_t m_uNext = 0;
    size_t m_uDraws = 0;
};

// Deterministic uniform values over 0 .. 2^31-1 from a 64-bit seed
// (splitmix64), so a render repeats exactly for the same seed.
class CZoSeededRandom : public ZO::IZoGlobalPluginContext
{
public:
    explicit CZoSeededRandom(uint64_t in_uSeed) : m_uState(in_uSeed) {}
    ~CZoSeededRandom() override = default;

    int32_t Random() override;

private:
    uint64_t m_uState;
};

class CZoEffectContext : public ZO::IZoEffectPluginContext
{
public:
    explicit CZoEffectContext(ZO::IZoGlobalPluginContext* in_pGlobal) : m_pGlobal(in_pGlobal) {}
    ~CZoEffectContext() override = default;

    ZO::IZoGlobalPluginContext* GetGlobalContext() const override
    {
        ++m_uCalls;
        return m_pGlobal;
    }
    size_t Calls() const { return m_uCalls; }

private:
    ZO::IZoGlobalPluginContext* m_pGlobal;
    mutable size_t m_uCalls = 0;
};
} // namespace ZoHost
