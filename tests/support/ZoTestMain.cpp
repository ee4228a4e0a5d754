#include <gtest/gtest.h>

#include <ZO/SoundEngine/Common/IZoPlugin.h>

// Unit tests link the plug-in statically; the list head is the host's.
ZoRegistrationRecord* g_pZOPluginList = nullptr;

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
