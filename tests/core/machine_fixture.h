// A machine with a cartridge wired into the core pointers, the table of
// other components' entry points put back after every test, and a log that
// recording fakes append to.
#ifndef VENDREL_TESTS_CORE_MACHINE_FIXTURE_H
#define VENDREL_TESTS_CORE_MACHINE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/bus/bus.h"
#include "core/bus/ports.h"
#include "core/cart/cart.h"
#include "core/joypad/joypad.h"
#include "core/machine/machine.h"
#include "core/machine/state.h"
#include "ppu/ppu.h"

inline std::vector<std::string> &fake_log()
{
    static std::vector<std::string> log;
    return log;
}

inline void fake_note(const char *fmt, unsigned a = 0, unsigned b = 0)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    fake_log().push_back(buf);
}

// Stand-ins for records of components the tests do not build.
inline ppu_state *fake_ppu() { static char storage[16]; return reinterpret_cast<ppu_state *>(storage); }
inline dma_state *fake_dma() { static char storage[16]; return reinterpret_cast<dma_state *>(storage); }

class MachineTest : public ::testing::Test {
protected:
    snes_machine m{};
    snes_cart cart{};
    snes_cpu_regs cpu{};
    std::vector<uint8_t> rom;
    std::vector<uint8_t> sram;

    void SetUp() override
    {
        snes_ports_restore();
        fake_log().clear();
        std::memset(g_ram, 0, SNES_WRAM_SIZE);
        m.cart = &cart;
        m.wram = g_ram;
        m.htime = m.vtime = 0x1FF;
        m.wrio_bit7 = 1;
        cpu.ram = g_ram;
        g_snes = &m;
        g_cpu = &cpu;
        g_ppu = nullptr;
        g_dma = nullptr;
        g_sram = nullptr;
        g_sram_size = 0;
        g_snes_fastrom = 0;
        g_snes_latch_machine = &m;
        snes_link_apu();
        snes_bus_reset_counters();
        std::memset(&g_joypad, 0, sizeof g_joypad);
        joypad_reset();
    }

    void TearDown() override
    {
        snes_ports_restore();
        // The CPU record and the PPU record a reset in the test linked go
        // with the fixture: no pointer to them may outlive it.
        ppu_machine.ppu = nullptr;
        g_cpu = nullptr;
        g_snes = nullptr;
        g_sram = nullptr;
        g_sram_size = 0;
        g_snes_latch_machine = nullptr;
        g_snes_wram_write_hook = nullptr;
        g_snes_wram_observer = nullptr;
    }

    // ROM bytes hold their offset's low byte mixed with the bank number so
    // neighbouring banks differ.
    void load_cart(uint8_t kind, uint32_t rom_size, uint32_t sram_size = 0)
    {
        rom.assign(rom_size, 0);
        for (uint32_t i = 0; i < rom_size; i++)
            rom[i] = (uint8_t)(i ^ (i >> 15) * 7);
        sram.assign(sram_size, 0);
        cart.kind = kind;
        cart.rom = rom.data();
        cart.rom_size = rom_size;
        cart.sram = sram_size ? sram.data() : nullptr;
        cart.sram_size = sram_size;
        g_sram = cart.sram;
        g_sram_size = (int32_t)sram_size;
    }

    // Offset of a ROM pointer in the image, -1 for null.
    long rom_offset(const uint8_t *p) const { return p ? (long)(p - rom.data()) : -1; }
};

#endif
