// The machine the host benchmarks run: the demo ROM through the floor game
// module, started once per program and a second into its course.
#pragma once

#include <cstdlib>
#include <vector>

#include "tests/savestate/demo_rom.h"
#include "tools/floor_run/floor_game.h"

inline void bench_start_demo_machine()
{
    static bool started = false;
    if (started)
        return;
    static const std::vector<uint8_t> rom = demo_rom();
    snes_attach_game_info(&floor_game_info);
    if (!SnesInit(rom.data(), rom.size()))
        std::abort();
    floor_game_run(60, 1);
    started = true;
}
