#include "core/snes.h"
#include "base/services.h"

#include <gtest/gtest.h>

// In a setup pack (or when nobody said) the message points to the launcher's
// Generate & rebuild; outside one it says what a setup pack holds.
TEST(SetupBuild, SnesInitEndsTheProcessWithTheSetupMessage)
{
    const char *const in_pack = "Error: This is a setup build with no recompiled game code\\.\n"
                                "Start it with --launcher and use \"Generate & rebuild\" with your own ROM; "
                                "the rebuilt executable in build/ is the playable one\\.";
    const char *const no_pack =
        "Error: This is a setup build with no recompiled game code\\.\n"
        "This folder is not a setup pack, so its launcher has no \"Generate & rebuild\"\\. A setup pack is the "
        "title's project folder: this program with its assets/ folder beside it, vendrel/vendrel_cli\\.py \\(the "
        "title's generator\\), dravik/bank00\\.cfg and the title's CMake project; it comes with the title's "
        "distribution\\. Start the program there with --launcher and use \"Generate & rebuild\" with your own ROM\\.";
    struct row {
        int pack; // -1: not told
        const char *message;
    } rows[] = {{-1, in_pack}, {1, in_pack}, {0, no_pack}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.pack);
        const uint8_t rom[16] = {};
        EXPECT_EXIT(
            {
                if (r.pack >= 0)
                    host_set_setup_pack_query(r.pack ? +[] { return 1; } : +[] { return 0; });
                SnesInit(rom, sizeof rom);
            },
            testing::ExitedWithCode(1), r.message);
    }
}

// The pipeline opens its launcher with the first-run setup on this answer.
TEST(SetupBuild, SaysItHoldsNoGameCode) { EXPECT_EQ(host_game_code_linked(), 0); }
