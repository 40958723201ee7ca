// A PPU on the heap, reached only through its ports, with the machine link
// pointed at it.
#ifndef VENDREL_TESTS_PPU_FIXTURE_H
#define VENDREL_TESTS_PPU_FIXTURE_H

#include <cstring>
#include <memory>

#include "ppu/ppu.h"

// Gives a test a PPU in a known state and short helpers that turn full $21xx addresses into the
// low byte the port functions take. The machine link and logging switches are globals, so
// construction resets them too, and only one fixture at a time can own the link.
struct test_ppu {
    std::unique_ptr<ppu_state> p{new ppu_state()};

    test_ppu()
    {
        // ppu_reset keeps the output pointer, pitch and render flags, so they must be zeroed
        // beforehand.
        std::memset(static_cast<void *>(p.get()), 0, sizeof(ppu_state));
        ppu_reset(p.get());
        ppu_machine = ppu_machine_link{};
        ppu_machine.ppu = p.get();
        ppu_write_source = 0;
        ppu_log_suppress = 0;
    }
    ~test_ppu()
    {
        // Leaves the link alone if a test cleared it or pointed it at another PPU.
        if (ppu_machine.ppu == p.get())
            ppu_machine.ppu = nullptr;
    }
    ppu_state *operator->() { return p.get(); }
    ppu_state *get() { return p.get(); }
    void w(unsigned address, uint8_t value) { ppu_write(p.get(), static_cast<uint8_t>(address & 0xFF), value); }
    uint8_t r(unsigned address) { return ppu_read(p.get(), static_cast<uint8_t>(address & 0xFF)); }
    // Writes one port twice, low byte first, as the write-twice registers expect.
    void w16(unsigned address, uint16_t value)
    {
        w(address, static_cast<uint8_t>(value));
        w(address, static_cast<uint8_t>(value >> 8));
    }
    void vram_at(uint16_t word, uint8_t vmain = 0x80)
    {
        w(0x2115, vmain);
        w(0x2116, static_cast<uint8_t>(word));
        w(0x2117, static_cast<uint8_t>(word >> 8));
    }
    void vram_word(uint16_t value)
    {
        w(0x2118, static_cast<uint8_t>(value));
        w(0x2119, static_cast<uint8_t>(value >> 8));
    }
    void color(uint8_t index, uint16_t bgr)
    {
        w(0x2121, index);
        w(0x2122, static_cast<uint8_t>(bgr));
        w(0x2122, static_cast<uint8_t>(bgr >> 8));
    }
};

#endif
