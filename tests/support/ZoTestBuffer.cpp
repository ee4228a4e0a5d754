/*
 * Builds, copies, fills and compares host buffers. The record points into the object's own sample
 * vector, so whatever replaces or resizes the samples must set the pointer again.
 */
#include "ZoTestBuffer.h"

#include "ZoTestBits.h"
#include "ZoTestSignals.h"

#include <cstring>

namespace ZoTest
{
CZoTestBuffer::CZoTestBuffer(uint32_t in_uChannels, uint16_t in_uMaxFrames,
                             uint16_t in_uValidFrames, int32_t in_eState)
    : Samples(size_t(in_uChannels) * in_uMaxFrames, 0.0f)
{
    // Zeroes the record fields that are not set below.
    memset(&Record, 0, sizeof(Record));
    Record.pData = Samples.data();
    Record.uBufferChannels = static_cast<uint8_t>(in_uChannels);
    Record.eState = in_eState;
    Record.uMaxFrames = in_uMaxFrames;
    Record.uValidFrames = in_uValidFrames;
}

CZoTestBuffer::CZoTestBuffer(const CZoTestBuffer& in_rOther)
    : Samples(in_rOther.Samples), Record(in_rOther.Record)
{
    // The copied record still points at the other buffer's samples.
    Record.pData = Samples.data();
}

CZoTestBuffer& CZoTestBuffer::operator=(const CZoTestBuffer& in_rOther)
{
    Samples = in_rOther.Samples;
    Record = in_rOther.Record;
    Record.pData = Samples.data();
    return *this;
}

void CZoTestBuffer::FillNoise(uint64_t in_uSeed, float in_fScale)
{
    // Noise is drawn for the invalid frames too, so a sample's value does not depend on the valid
    // frame count.
    const std::vector<float> Source = Noise(Samples.size(), in_fScale, in_uSeed);
    for (uint32_t c = 0; c < Record.uBufferChannels; ++c)
        for (uint32_t n = 0; n < Record.uMaxFrames; ++n)
        {
            const size_t i = size_t(c) * Record.uMaxFrames + n;
            Samples[i] = n < Record.uValidFrames ? Source[i] : Marker();
        }
}

size_t CZoTestBuffer::FirstDifference(const CZoTestBuffer& in_rOther) const
{
    // On bits a NaN equals itself and -0 differs from 0.
    size_t i = 0;
    while (i < Samples.size() && i < in_rOther.Samples.size() &&
           Bits(Samples[i]) == Bits(in_rOther.Samples[i]))
        ++i;
    return i;
}

bool CZoTestBuffer::SameBits(const CZoTestBuffer& in_rOther) const
{
    // The sizes are compared first because a 4-sample buffer that matches the start of a 6-sample
    // one also has its first difference at 4.
    return Samples.size() == in_rOther.Samples.size() &&
           FirstDifference(in_rOther) == Samples.size() &&
           Record.uValidFrames == in_rOther.Record.uValidFrames &&
           Record.eState == in_rOther.Record.eState;
}
} // namespace ZoTest
