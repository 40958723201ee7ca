// A LoROM program of our own that fills the whole screen with every kind of
// work the renderer does: Mode 1 with three tiled layers over the full
// 256x224 picture, colour math with the sub screen, a line-by-line HDMA
// scroll, a mosaic and scrolls that change every frame, 128 sprites of which
// 48 share lines (the 32-sprite and 34-tile limits, so STAT77's range- and
// time-over flags are set), and every other 64 frames Mode 7 with EXTBG and
// a shear. VRAM, CGRAM and the tilemaps are pseudo-random ROM bytes.
//
// Each NMI the guest logs what the renderer left for it: STAT77 at $0100+n,
// STAT78 at $0200+n and the latched H counter at $0300+n (n = frame count
// mod 256, the count itself at $20). The main loop waits for each NMI,
// then counts at $10, keeps STAT77 at $12 and writes APU port 1; the NMI
// writes APU port 0.
#ifndef VENDREL_TESTS_SAVESTATE_LAYERS_ROM_H
#define VENDREL_TESTS_SAVESTATE_LAYERS_ROM_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "tests/savestate/demo_rom.h"

inline std::vector<uint8_t> layers_rom()
{
    std::vector<uint8_t> rom(0x8000);
    uint32_t seed = 0x2545F491u;
    for (uint8_t &b : rom) {
        seed = seed * 1103515245u + 12345u;
        b = (uint8_t)(seed >> 16);
    }
    std::vector<uint8_t> code;
    auto emit = [&](std::initializer_list<int> bytes) {
        for (int b : bytes)
            code.push_back((uint8_t)b);
    };
    auto sta = [&](int value, int reg) { emit({0xA9, value, 0x8D, reg & 0xFF, reg >> 8}); }; // LDA #v / STA reg
    auto dma0 = [&](int mode, int b_reg, int source, int size) {
        emit({0xA9, mode, 0x8D, 0x00, 0x43, 0xA9, b_reg, 0x8D, 0x01, 0x43});
        emit({0xA2, source & 0xFF, source >> 8, 0x8E, 0x02, 0x43, 0x9C, 0x04, 0x43});
        emit({0xA2, size & 0xFF, size >> 8, 0x8E, 0x05, 0x43});
        sta(0x01, 0x420B);
    };
    auto branch_to = [&](size_t target) { code.push_back((uint8_t)(int8_t)((long)target - (long)(code.size() + 1))); };

    // Reset: native mode, 16-bit index, stack, direct page 0, forced blank.
    emit({0x78, 0x18, 0xFB, 0xC2, 0x30, 0xA2, 0xFF, 0x1F, 0x9A, 0xA9, 0x00, 0x00, 0x5B, 0xE2, 0x20});
    sta(0x8F, 0x2100);
    emit({0x9C, 0x00, 0x42});
    // VRAM: the whole ROM twice (64 KiB), CGRAM and OAM from their tables.
    sta(0x80, 0x2115);
    emit({0x9C, 0x16, 0x21, 0x9C, 0x17, 0x21});
    dma0(0x01, 0x18, 0x8000, 0x8000);
    dma0(0x01, 0x18, 0x8000, 0x8000);
    emit({0x9C, 0x21, 0x21});
    dma0(0x00, 0x22, 0xC000, 0x0200);
    emit({0x9C, 0x02, 0x21, 0x9C, 0x03, 0x21});
    dma0(0x00, 0x04, 0xE000, 0x0220);
    // Mode 1: BG1, BG2 and the sprites on the main screen, BG3 on the sub
    // screen added at half; maps at $0000/$0400/$0800, tiles at $1000 and
    // $2000, sprites at $4000 (8x8 and 16x16).
    sta(0x01, 0x2105);
    sta(0x00, 0x2107);
    sta(0x04, 0x2108);
    sta(0x08, 0x2109);
    sta(0x11, 0x210B);
    sta(0x02, 0x210C);
    sta(0x02, 0x2101);
    sta(0x13, 0x212C);
    sta(0x04, 0x212D);
    sta(0x02, 0x2130);
    sta(0x63, 0x2131);
    // HDMA channel 1: BG2's horizontal scroll, one entry a line.
    sta(0x02, 0x4310);
    sta(0x0F, 0x4311);
    emit({0xA2, 0x00, 0xF0, 0x8E, 0x12, 0x43, 0x9C, 0x14, 0x43});
    sta(0x02, 0x420C);
    sta(0x0F, 0x2100);
    sta(0x81, 0x4200); // NMI and the automatic pad read
    const size_t loop = code.size();
    // loop: WAI / INC $10 / LDA $213E / STA $12 / LDA $10 / STA $2141 / BRA loop
    emit({0xCB, 0xE6, 0x10, 0xAD, 0x3E, 0x21, 0x85, 0x12, 0xA5, 0x10, 0x8D, 0x41, 0x21, 0x80});
    branch_to(loop);

    const size_t nmi = code.size();
    // REP #$30 / PHA / PHX / SEP #$20 / LDA $4210 / LDX $20 / INX / STX $20
    emit({0xC2, 0x30, 0x48, 0xDA, 0xE2, 0x20, 0xAD, 0x10, 0x42, 0xA6, 0x20, 0xE8, 0x86, 0x20});
    // X = count & $FF: REP #$20 / TXA / AND #$00FF / TAX / SEP #$20
    emit({0xC2, 0x20, 0x8A, 0x29, 0xFF, 0x00, 0xAA, 0xE2, 0x20});
    emit({0xAD, 0x3E, 0x21, 0x9D, 0x00, 0x01});                   // STAT77 -> $0100,X
    emit({0xAD, 0x3F, 0x21, 0x9D, 0x00, 0x02});                   // STAT78 -> $0200,X
    emit({0xAD, 0x37, 0x21, 0xAD, 0x3C, 0x21, 0x9D, 0x00, 0x03}); // latch; OPHCT -> $0300,X
    // BG1 H scroll = count, BG3 V scroll = count / 2.
    emit({0xA5, 0x20, 0x8D, 0x0D, 0x21, 0x9C, 0x0D, 0x21, 0x4A, 0x8D, 0x12, 0x21, 0x9C, 0x12, 0x21});
    // Mosaic on BG1, its size from the count.
    emit({0xA5, 0x20, 0x29, 0xF0, 0x09, 0x01, 0x8D, 0x06, 0x21});
    // Sprite 0 moves: OAM address 0, X = count, Y = $40.
    emit({0x9C, 0x02, 0x21, 0x9C, 0x03, 0x21, 0xA5, 0x20, 0x8D, 0x04, 0x21});
    sta(0x40, 0x2104);
    // Every other 64 frames Mode 7 with EXTBG: identity with a shear of B.
    emit({0xA5, 0x20, 0x29, 0x40, 0xF0});
    const size_t to_mode1 = code.size();
    code.push_back(0);
    sta(0x07, 0x2105);
    sta(0x40, 0x2133);
    sta(0x00, 0x211B);
    sta(0x01, 0x211B);
    emit({0xA5, 0x20, 0x8D, 0x1C, 0x21, 0x9C, 0x1C, 0x21, 0x9C, 0x1D, 0x21, 0x9C, 0x1D, 0x21});
    sta(0x00, 0x211E);
    sta(0x01, 0x211E);
    emit({0x80});
    const size_t to_done = code.size();
    code.push_back(0);
    code[to_mode1] = (uint8_t)(code.size() - (to_mode1 + 1));
    sta(0x01, 0x2105);
    emit({0x9C, 0x33, 0x21});
    code[to_done] = (uint8_t)(code.size() - (to_done + 1));
    // APU port 0 = count; REP #$30 / PLX / PLA / RTI
    emit({0xA5, 0x20, 0x8D, 0x40, 0x21, 0xC2, 0x30, 0xFA, 0x68, 0x40});
    std::memcpy(rom.data(), code.data(), code.size());

    // OAM at $E000: sprites 0-47 are 16x16 on lines 60-79 side by side, the
    // rest wherever the arithmetic puts them.
    uint8_t *oam = rom.data() + 0x6000;
    for (int i = 0; i < 128; i++) {
        uint8_t *s = oam + 4 * i;
        s[0] = (uint8_t)(i < 48 ? i * 5 : i * 37);
        s[1] = (uint8_t)(i < 48 ? 60 + (i & 3) : i * 23);
        s[2] = (uint8_t)(i * 3);
        s[3] = (uint8_t)(((i & 7) << 1) | (((i >> 3) & 3) << 4) | ((i & 0x20) ? 0x40 : 0));
    }
    for (int i = 0; i < 32; i++) {
        uint8_t high = 0;
        for (int q = 0; q < 4; q++) {
            const int s = i * 4 + q;
            if (s < 48 || (s & 1))
                high |= (uint8_t)(2 << (2 * q));
        }
        oam[512 + i] = high;
    }
    // The HDMA table at $F000: one line an entry, a wave of 16 pixels.
    uint8_t *hdma = rom.data() + 0x7000;
    for (int line = 0; line < 224; line++) {
        const int v = (int)std::lround(8.0 + 7.5 * std::sin(line * 0.19));
        hdma[3 * line] = 1;
        hdma[3 * line + 1] = (uint8_t)v;
        hdma[3 * line + 2] = 0;
    }
    hdma[3 * 224] = 0;

    demo_rom_header(rom, "VENDREL LAYERS DEMO  ", 0x00, 0x00, nmi); // ROM only
    return rom;
}

#endif
