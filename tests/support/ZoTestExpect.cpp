/*
 * Compares buffers and reports the first mismatch as a GoogleTest result. The record check runs
 * before any samples are looked at, since the sample loops index both buffers by the size of one.
 * RendersAsReference joins these checks to an instance and its model, which both keep state and so
 * must be run on the same blocks in the same order.
 */
#include "ZoTestExpect.h"

#include <algorithm>
#include <cmath>

namespace ZoTest
{
namespace
{
testing::AssertionResult SameRecord(const CZoTestBuffer& in_Got, const CZoTestBuffer& in_Want)
{
    if (in_Got.Samples.size() != in_Want.Samples.size())
        return testing::AssertionFailure()
               << in_Got.Samples.size() << " samples, not " << in_Want.Samples.size();
    if (in_Got.Record.uValidFrames != in_Want.Record.uValidFrames)
        return testing::AssertionFailure() << in_Got.Record.uValidFrames << " valid frames, not "
                                           << in_Want.Record.uValidFrames;
    if (in_Got.Record.eState != in_Want.Record.eState)
        return testing::AssertionFailure()
               << "state " << in_Got.Record.eState << ", not " << in_Want.Record.eState;
    return testing::AssertionSuccess();
}

testing::AssertionResult Differs(const CZoTestBuffer& in_Got, const CZoTestBuffer& in_Want,
                                 size_t in_uAt)
{
    // The buffer is planar, so the index over the frames per channel is the channel: sample 600 at
    // 512 frames is in channel 1. The max avoids a division by zero.
    return testing::AssertionFailure()
           << "sample " << in_uAt << " (channel "
           << in_uAt / std::max<size_t>(1, in_Got.Record.uMaxFrames) << ") is "
           << in_Got.Samples[in_uAt] << " [0x" << std::hex << Bits(in_Got.Samples[in_uAt])
           << "], not " << std::dec << in_Want.Samples[in_uAt] << " [0x" << std::hex
           << Bits(in_Want.Samples[in_uAt]) << "]" << std::dec;
}
} // namespace

testing::AssertionResult SameBuffer(const CZoTestBuffer& in_Got, const CZoTestBuffer& in_Want)
{
    testing::AssertionResult Record = SameRecord(in_Got, in_Want);
    if (!Record)
        return Record;
    const size_t uAt = in_Got.FirstDifference(in_Want);
    // The sizes are equal by now, so an index equal to the count means no difference.
    if (uAt != in_Got.Samples.size())
        return Differs(in_Got, in_Want, uAt);
    return testing::AssertionSuccess();
}

testing::AssertionResult CloseBuffer(const CZoTestBuffer& in_Got, const CZoTestBuffer& in_Want)
{
    testing::AssertionResult Record = SameRecord(in_Got, in_Want);
    if (!Record)
        return Record;
    for (size_t i = 0; i < in_Got.Samples.size(); ++i)
    {
        const float fWant = in_Want.Samples[i];
        // The tolerance is absolute, 1e-5, up to a magnitude of 1 and relative above: 4e-5 at 4.
        // The negated test makes a NaN on either side fail.
        if (!(std::fabs(in_Got.Samples[i] - fWant) <= 1e-5f * std::max(1.0f, std::fabs(fWant))))
            return Differs(in_Got, in_Want, i);
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult AllFinite(const CZoTestBuffer& in_Buffer)
{
    for (size_t i = 0; i < in_Buffer.Samples.size(); ++i)
        if (!std::isfinite(in_Buffer.Samples[i]))
            return testing::AssertionFailure()
                   << "sample " << i << " is " << in_Buffer.Samples[i] << ", not finite";
    return testing::AssertionSuccess();
}

testing::AssertionResult RendersAsReference(CZoTestInstance& io_rFX, ZoRef::CRefEffect& io_rRef,
                                            CZoTestBuffer& io_rBuffer)
{
    // The reference goes first, on a copy, because Execute overwrites the input in place.
    const CZoTestBuffer Want = io_rFX.RunReference(io_rRef, io_rBuffer);
    io_rFX.Execute(io_rBuffer);
    testing::AssertionResult Same = SameBuffer(io_rBuffer, Want);
    if (!Same)
        return Same;
    // Equal bits are not enough: the same NaN on both sides would pass the comparison.
    return AllFinite(io_rBuffer);
}
} // namespace ZoTest
