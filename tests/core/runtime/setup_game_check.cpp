#include "core/snes.h"

#include <gtest/gtest.h>

TEST(SetupBuild, SnesInitEndsTheProcessWithTheSetupMessage)
{
    const uint8_t rom[16] = {};
    EXPECT_EXIT(SnesInit(rom, sizeof rom), testing::ExitedWithCode(1),
                "Error: This is a setup build with no recompiled game code\\.\n"
                "Start it with --launcher and use \"Generate & rebuild\" with your own ROM; "
                "the rebuilt executable in build/ is the playable one\\.");
}
