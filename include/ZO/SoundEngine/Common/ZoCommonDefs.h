// Host-side common definitions: result codes, parameter IDs and the audio
// records the host passes to its plug-ins. Layouts are fixed by the host
// (little-endian, 64-bit pointers) and checked below.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int32_t ZORESULT; // host result code
enum : ZORESULT
{
    RESULT_NOT_IMPLEMENTED = 0,
    RESULT_SUCCESS = 1,
    RESULT_NO_MORE_DATA = 17,
    RESULT_INVALID_PARAMETER = 31,
    RESULT_DATA_READY = 45,
    RESULT_INSUFFICIENT_MEMORY = 52,
    RESULT_UNSUPPORTED_FORMAT = 78,
};

typedef int16_t ZoPluginParamID; // parameter ID, signed 16-bit

enum : uint32_t
{
    PLUGIN_TYPE_EFFECT = 3
};

struct ZoAudioFormat // at least 8 bytes; more fields may follow
{
    uint32_t uSampleRate;        // offset 0
    uint32_t uChannelConfigWord; // offset 4: bits 0-7 count, 12-31 mask
};

struct ZoPluginInfo // 12 bytes
{
    uint32_t uPluginType;       // offset 0
    uint32_t uInterfaceVersion; // offset 4
    bool bInPlace;              // offset 8
    uint8_t aReserved[3];       // offsets 9-11, never written by the plug-in
};

struct ZoAudioBuffer // 24 bytes (20 used, padded to 8)
{
    float* pData;            // offset 0: planar, channel c at pData + c*uMaxFrames
    uint8_t uBufferChannels; // offset 8
    uint8_t aUnused[3];      // offsets 9-11
    ZORESULT eState;         // offset 12
    uint16_t uMaxFrames;     // offset 16
    uint16_t uValidFrames;   // offset 18
};

static_assert(sizeof(ZORESULT) == 4, "result codes are 32-bit");
static_assert(sizeof(ZoPluginParamID) == 2, "parameter IDs are 16-bit");

static_assert(offsetof(ZoAudioFormat, uSampleRate) == 0, "ZoAudioFormat layout");
static_assert(offsetof(ZoAudioFormat, uChannelConfigWord) == 4, "ZoAudioFormat layout");
static_assert(sizeof(ZoAudioFormat) >= 8, "ZoAudioFormat layout");

static_assert(sizeof(ZoPluginInfo) == 12, "ZoPluginInfo layout");
static_assert(offsetof(ZoPluginInfo, uPluginType) == 0, "ZoPluginInfo layout");
static_assert(offsetof(ZoPluginInfo, uInterfaceVersion) == 4, "ZoPluginInfo layout");
static_assert(offsetof(ZoPluginInfo, bInPlace) == 8, "ZoPluginInfo layout");
static_assert(offsetof(ZoPluginInfo, aReserved) == 9, "ZoPluginInfo layout");

static_assert(sizeof(ZoAudioBuffer) == 24, "ZoAudioBuffer layout");
static_assert(offsetof(ZoAudioBuffer, pData) == 0, "ZoAudioBuffer layout");
static_assert(offsetof(ZoAudioBuffer, uBufferChannels) == 8, "ZoAudioBuffer layout");
static_assert(offsetof(ZoAudioBuffer, aUnused) == 9, "ZoAudioBuffer layout");
static_assert(offsetof(ZoAudioBuffer, eState) == 12, "ZoAudioBuffer layout");
static_assert(offsetof(ZoAudioBuffer, uMaxFrames) == 16, "ZoAudioBuffer layout");
static_assert(offsetof(ZoAudioBuffer, uValidFrames) == 18, "ZoAudioBuffer layout");
