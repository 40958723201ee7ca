// A machine with a small LoROM cartridge and guest code placed in work RAM
// or ROM, for running the interpreter bridge and the floor.
#ifndef VENDREL_TESTS_CORE_BRIDGE_BRIDGE_FIXTURE_H
#define VENDREL_TESTS_CORE_BRIDGE_BRIDGE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/bridge/bridge.h"
#include "core/bus/bus.h"
#include "core/bus/ports.h"
#include "core/cart/cart.h"
#include "core/joypad/joypad.h"
#include "core/machine/machine.h"
#include "core/machine/state.h"
#include "core/runtime/runtime.h"

class BridgeTest : public ::testing::Test {
protected:
    snes_machine m{};
    snes_cart cart{};
    snes_cpu_regs cpu{};
    uint8_t cpu_side[24]{};
    std::vector<uint8_t> rom = std::vector<uint8_t>(0x8000, 0xEA);

    void SetUp() override
    {
        snes_ports_restore();
        std::memset(g_ram, 0, SNES_WRAM_SIZE);
        cart.kind = SNES_CART_LOROM;
        cart.rom = rom.data();
        cart.rom_size = (uint32_t)rom.size();
        cart.clock = &cpu.master_cycles;
        m.cpu_side = cpu_side;
        m.cart = &cart;
        m.wram = g_ram;
        m.htime = m.vtime = 0x1FF;
        m.wrio_bit7 = 1;
        cpu.ram = g_ram;
        cpu.S = 0x01F0;
        cpu.flag_m = cpu.flag_x = 1;
        cpu.flag_i = 1;
        g_snes = &m;
        g_cpu = &cpu;
        g_ppu = nullptr;
        g_dma = nullptr;
        g_snes_latch_machine = &m;
        snes_link_apu();
        snes_bus_reset_counters();
        joypad_reset();
        snes_dram_refresh_set(0, 0);
        aot_install_table(nullptr, 0);
        aot_install_guards(nullptr, 0);
        snes_set_frame_counter(0); // earlier tests of the program ran frames
        interp_bridge_frame_start();
        g_interp_bridge.resume_pc = 0;
        g_interp_bridge.yield_flag = 0;
        g_interp_bridge.frame_end = 0;
        g_interp_bridge.owed_apu_clocks = 0;
    }

    void TearDown() override
    {
        snes_ports_restore();
        aot_install_table(nullptr, 0);
        aot_install_guards(nullptr, 0);
        g_snes = nullptr;
        g_snes_latch_machine = nullptr;
    }

    // Bytes into work RAM at a 24-bit address of bank $7E/$7F.
    void put(uint32_t addr, std::initializer_list<uint8_t> bytes)
    {
        uint32_t off = addr - 0x7E0000u;
        for (uint8_t b : bytes)
            g_ram[off++] = b;
    }

    // Bytes into the ROM at a bank-$00 address of $8000-$FFFF.
    void put_rom(uint16_t addr, std::initializer_list<uint8_t> bytes)
    {
        uint32_t off = addr - 0x8000u;
        for (uint8_t b : bytes)
            rom[off++] = b;
    }

    // A return address as JSR leaves it on the stack, so that an RTS at the
    // entered routine continues at `to`.
    void push_return(uint16_t to)
    {
        const uint16_t ret = (uint16_t)(to - 1);
        g_ram[cpu.S] = (uint8_t)(ret >> 8);
        g_ram[(uint16_t)(cpu.S - 1)] = (uint8_t)ret;
        cpu.S = (uint16_t)(cpu.S - 2);
    }

    int run_plain(uint32_t pc, uint32_t *ret = nullptr, const uint32_t *exits = nullptr, uint32_t exit_count = 0)
    {
        return interp_bridge_run(&cpu, pc, cpu.S, nullptr, ret, 0, 0, 0, 0, exits, exit_count, 0);
    }

    const interp_resume_entry &last_resume() const { return *interp_resume_at(interp_resume_count() - 1); }
};

#endif
