// Helpers shared by the GSU's source files: the timing model's ticks and
// waits, the buses, and the hand-offs between execution, plotting and the
// title facilities.
#pragma once

#include <algorithm>

#include "core/coprocessors/gsu/gsu.h"

namespace vendrel::gsu {

// Master clocks per memory access: 5 at the fast clock (CLSR bit 0), else 6.
constexpr uint32_t mem_cost_at(uint8_t clsr) { return (clsr & 1) ? 5u : 6u; }
inline uint32_t mem_cost(const gsu_state &g) { return mem_cost_at(g.clsr); }

// The longest countdown a ROM buffer fetch or a buffered RAM write starts
// with, at either clock (CLSR may change while one is pending). Nothing
// raises a countdown after it starts, so a loaded state with a longer one
// was not made by the chip.
constexpr uint32_t kLongestMemCountdown = std::max(mem_cost_at(0), mem_cost_at(1));

inline uint32_t rom_addr(const gsu_state &g) { return (uint32_t)g.rombr << 16 | g.r[14].value; }

inline void ram_store_now(gsu_state &g, uint32_t addr24, uint8_t value)
{
    const uint8_t bank = (uint8_t)(addr24 >> 16);
    if ((bank == 0x70 || bank == 0x71) && g.ram && g.ram_size)
        g.ram[addr24 & g.ram_mask] = value;
}

// Time passes: the pending ROM buffer fetch and RAM write count down, and
// the budget drops.
inline void tick(gsu_state &g, uint32_t n)
{
    if (g.sfr & GSU_SFR_R) {
        const uint32_t d = n < g.rom_countdown ? n : g.rom_countdown;
        g.rom_countdown -= d;
        if (g.rom_countdown == 0) {
            g.sfr = (uint16_t)(g.sfr & ~GSU_SFR_R);
            g.rom_value = gsu_bus_read(&g, rom_addr(g));
        }
    }
    if (g.ram_countdown) {
        const uint32_t d = n < g.ram_countdown ? n : g.ram_countdown;
        g.ram_countdown -= d;
        if (g.ram_countdown == 0)
            ram_store_now(g, (uint32_t)(g.rambr + 0x70) << 16 | g.ram_addr, g.ram_value);
    }
    g.budget -= n;
}

inline void wait_rom(gsu_state &g)
{
    if (g.sfr & GSU_SFR_R)
        tick(g, g.rom_countdown);
}

inline void wait_ram(gsu_state &g)
{
    if (g.ram_countdown)
        tick(g, g.ram_countdown);
}

inline void start_rom_fetch(gsu_state &g)
{
    g.sfr = (uint16_t)(g.sfr | GSU_SFR_R);
    g.rom_countdown = mem_cost(g);
}

// A buffered RAM write: the pending one completes first.
inline void ram_write(gsu_state &g, uint16_t addr, uint8_t value)
{
    wait_ram(g);
    g.ram_addr = addr;
    g.ram_value = value;
    g.ram_countdown = mem_cost(g);
}

inline uint8_t ram_read(gsu_state &g, uint16_t addr)
{
    wait_ram(g);
    return gsu_bus_read(&g, (uint32_t)(g.rambr + 0x70) << 16 | addr);
}

inline void invalidate_cache(gsu_state &g)
{
    for (uint8_t &v : g.cache_valid)
        v = 0;
}

// Plotting (plot.cpp).
void plot(gsu_state &g);
uint8_t rpix(gsu_state &g);
void flush_pixel_cache(gsu_state &g, gsu_pixel_cache &p);
// The colour of pixel (x, y) in the RAM's characters, all planes.
uint8_t read_pixel(gsu_state &g, uint32_t x, uint32_t y);

// Title facilities (title.cpp).
void on_go(gsu_state &g);
void on_stop(gsu_state &g);
// True when a hook replaced this step.
bool run_hooks(gsu_state &g);
void after_step(gsu_state &g);
void reset_title_state(gsu_state &g);

// An instruction byte at `pc` in bank PBR, through the code cache.
uint8_t fetch(gsu_state &g, uint16_t pc);

// One instruction of a running GSU (execute.cpp), hooks included.
void step_running(gsu_state &g);

}  // namespace vendrel::gsu
