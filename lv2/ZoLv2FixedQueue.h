// A first-in first-out queue of a fixed capacity, for the audio thread:
// nothing allocates, and a push into a full queue says so.
#pragma once

#include <cstddef>

namespace zolv2
{
template <typename T, size_t N>
class CFixedQueue
{
public:
    static const size_t CAPACITY = N;

    bool Push(const T& in_Item)
    {
        if (m_uCount == N)
            return false;
        m_aItems[(m_uHead + m_uCount++) % N] = in_Item;
        return true;
    }
    bool Pop(T& out_Item)
    {
        if (m_uCount == 0)
            return false;
        out_Item = m_aItems[m_uHead];
        m_uHead = (m_uHead + 1) % N;
        --m_uCount;
        return true;
    }
    size_t Size() const { return m_uCount; }
    bool Empty() const { return m_uCount == 0; }

private:
    T m_aItems[N] = {};
    size_t m_uHead = 0;
    size_t m_uCount = 0;
};
} // namespace zolv2
