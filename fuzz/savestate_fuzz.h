// Shared by the save-state fuzz targets: the demo machine they load into,
// images of it, and the check that a frame run after a load that was taken
// ends within its budget (a state whose clocks disagree would make it run,
// or wait, for billions of clocks).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "apu/apu.h"
#include "core/machine/machine.h"
#include "host/savestate/savestate.h"
#include "tests/savestate/demo_rom.h"
#include "tools/floor_run/floor_game.h"

namespace savestate_fuzz {

inline std::vector<uint8_t> image_now()
{
    std::vector<uint8_t> out(savestate_serialize(nullptr, 0));
    if (out.empty() || savestate_serialize(out.data(), out.size()) != out.size())
        std::abort();
    return out;
}

// The demo ROM on the floor game module, run into its main loop.
inline void start_demo_machine()
{
    static const std::vector<uint8_t> rom = demo_rom();
    snes_attach_game_info(&floor_game_info);
    if (!SnesInit(rom.data(), rom.size()))
        std::abort();
    floor_game_run(12, 0);
}

// A frame's budget: in master clocks the frame itself, the sixteen frames a
// state's clocks may lie apart and one general DMA of all eight channels
// that runs past the frame's end; in SPC clocks less than one APU sync's
// budget (a sync that used it up timed out).
constexpr uint64_t kFrameMasterBudget = 17 * 357368ull + 8 * 524296ull;
constexpr uint64_t kFrameSpcBudget = 1048576;

inline void run_frame_within_budget()
{
    const uint64_t master = g_cpu->master_cycles, spc = g_snes->apu->spc_clock;
    floor_game_run(1, 0);
    const uint64_t ran_master = g_cpu->master_cycles - master, ran_spc = g_snes->apu->spc_clock - spc;
    if (ran_master > kFrameMasterBudget || ran_spc >= kFrameSpcBudget) {
        std::fprintf(stderr, "a frame after a load ran %llu master and %llu SPC clocks\n",
                     (unsigned long long)ran_master, (unsigned long long)ran_spc);
        std::abort();
    }
}

} // namespace savestate_fuzz
