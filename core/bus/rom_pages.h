// The table of plain ROM pages. Decoding a ROM address (window, SRAM and map
// tests, then the mapper) costs far more than the read itself, and nearly
// every instruction fetch is one. For the fixed maps every window edge lies on
// a 4 KiB boundary, so a page that decodes to plain image bytes at both ends,
// contiguously, is plain ROM throughout: the bus remembers its first byte when
// a read first decodes it, and later reads index it. The table holds for the
// cartridge facts it was filled from; when any of them changes it starts over.
// Read inline by the bus and by the interpreter bridge's fetch.
#ifndef VENDREL_CORE_BUS_ROM_PAGES_H
#define VENDREL_CORE_BUS_ROM_PAGES_H

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "core/cart/cart.h"
#include "core/machine/machine.h"

namespace vendrel::bus {

constexpr uint32_t kRomPageShift = 12, kRomPageMask = 0xFFF, kRomPages = 1u << (24 - kRomPageShift);

struct rom_page_table {
    const snes_cart *cart = nullptr;
    const uint8_t *rom = nullptr;
    uint32_t rom_size = 0;
    const uint8_t *cart_sram = nullptr;
    uint32_t cart_sram_size = 0;
    const uint8_t *sram = nullptr;
    int32_t sram_size = 0;
    uint8_t kind = 0;
    const uint8_t *base[kRomPages]{}; // page's first image byte; null: full decode
    bool decided[kRomPages]{};

    bool holds_for(const snes_cart *c) const
    {
        return c == cart && c->rom == rom && c->rom_size == rom_size && c->kind == kind && c->sram == cart_sram &&
               c->sram_size == cart_sram_size && g_sram == sram && g_sram_size == sram_size;
    }
    void refill_for(const snes_cart *c)
    {
        cart = c;
        rom = c->rom;
        rom_size = c->rom_size;
        kind = c->kind;
        cart_sram = c->sram;
        cart_sram_size = c->sram_size;
        sram = g_sram;
        sram_size = g_sram_size;
        std::fill(std::begin(base), std::end(base), nullptr);
        std::fill(std::begin(decided), std::end(decided), false);
    }
};

extern rom_page_table g_rom_pages;

inline uint32_t rom_page_of(uint8_t bank, uint16_t addr)
{
    return (uint32_t)bank << (16 - kRomPageShift) | addr >> kRomPageShift;
}

// The image byte of a plain ROM address from the table, or null.
inline const uint8_t *known_rom_byte(const snes_cart *c, uint8_t bank, uint16_t addr)
{
    const rom_page_table &t = g_rom_pages;
    if (!c || !t.holds_for(c))
        return nullptr;
    const uint8_t *b = t.base[rom_page_of(bank, addr)];
    return b ? b + (addr & kRomPageMask) : nullptr;
}

// snes_cpu_read8_known_rom (core/bus/bus.h), inline.
inline int read8_known_rom(snes_cpu_regs *cpu, uint32_t addr)
{
    const uint8_t bank = (uint8_t)(addr >> 16);
    const uint16_t a = (uint16_t)addr;
    snes_cart *c = g_snes ? g_snes->cart : nullptr;
    const uint8_t *p = known_rom_byte(c, bank, a);
    if (!p)
        return -1;
    c->last_address = (uint32_t)bank << 16 | a;
    cpu->open_bus = *p;
    return *p;
}

} // namespace vendrel::bus

#endif
