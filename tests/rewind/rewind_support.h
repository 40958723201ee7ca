// Shared by the rewind tests: a machine running the demo ROM through the
// floor game module, frames fed to the ring as the game loop feeds it, and
// the ring back at its start-up settings.
#ifndef VENDREL_TESTS_REWIND_REWIND_SUPPORT_H
#define VENDREL_TESTS_REWIND_REWIND_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/hash/hash.h"
#include "core/snes.h"
#include "host/rewind/rewind_internal.h"
#include "host/savestate/savestate.h"
#include "tests/savestate/demo_rom.h"
#include "tools/floor_run/floor_game.h"

inline void rewind_clear_env()
{
    unsetenv("VENDREL_REWIND");
    unsetenv("VENDREL_REWIND_DEPTH");
    unsetenv("VENDREL_REWIND_INTERVAL");
}

// The ring freed and configured as at start-up (on, 60 every 6).
inline void rewind_reset(int depth = REWIND_DEFAULT_DEPTH, int interval = REWIND_DEFAULT_INTERVAL)
{
    snes_rewind_free();
    snes_rewind_configure(1, depth, interval);
}

// Init with its start-up line swallowed.
inline std::string rewind_init_quietly()
{
    testing::internal::CaptureStderr();
    snes_rewind_init();
    return testing::internal::GetCapturedStderr();
}

inline void start_demo(uint32_t frames)
{
    static const std::vector<uint8_t> rom = demo_rom();
    snes_attach_game_info(&floor_game_info);
    ASSERT_NE(SnesInit(rom.data(), rom.size()), 0u) << floor_game_error();
    floor_game_run(frames, 0);
}

inline uint32_t wram_crc() { return crc32_buffer(g_ram, SNES_WRAM_SIZE); }

// One frame as the game loop runs it: the frame, its picture, the ring.
inline void loop_frame()
{
    floor_game_run(1, 1);
    snes_rewind_capture_thumbnail(floor_game_pixels(), FLOOR_GAME_WIDTH, FLOOR_GAME_HEIGHT);
    snes_rewind_capture();
}

// Each test starts from the start-up ring on a demo machine ten frames in.
class RewindTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rewind_clear_env();
        rewind_reset();
        start_demo(10);
    }
    void TearDown() override
    {
        rewind_clear_env();
        snes_rewind_free();
        snes_attach_game_info(&floor_game_info);
    }
};

#endif
