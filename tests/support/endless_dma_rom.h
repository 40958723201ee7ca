// The ROM of the tests of what long transfers do to the frame, the APU and
// save states.
#ifndef VENDREL_TESTS_SUPPORT_ENDLESS_DMA_ROM_H
#define VENDREL_TESTS_SUPPORT_ENDLESS_DMA_ROM_H

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <vector>

// A LoROM program of our own that starts 64 KiB general DMAs without end on
// the channels in `mask` (to BG1HOFS), after switching HDMA on for the same
// channels when `hdma` is set (a two-entry table into the same register).
inline std::vector<uint8_t> endless_dma_rom(uint8_t mask, bool hdma)
{
    std::vector<uint8_t> rom(0x8000, 0xEA), code;
    auto emit = [&](std::initializer_list<int> bytes) {
        for (int b : bytes)
            code.push_back((uint8_t)b);
    };
    auto sta = [&](int value, int addr) { emit({0xA9, value, 0x8D, addr & 0xFF, addr >> 8}); };
    emit({0x78, 0x18, 0xFB, 0xE2, 0x30}); // sei / clc / xce / sep #$30
    for (int ch = 0; ch < 8; ch++) {
        if (!(mask >> ch & 1))
            continue;
        const int base = 0x4300 | ch << 4;
        sta(0x00, base);     // pattern 0, A to B
        sta(0x0D, base + 1); // $210D
        sta(0x00, base + 4); // bank 0
    }
    if (hdma)
        sta(mask, 0x420C);
    const int loop = 0x8000 + (int)code.size();
    for (int ch = 0; ch < 8; ch++) {
        if (!(mask >> ch & 1))
            continue;
        const int base = 0x4300 | ch << 4;
        sta(0x00, base + 2); // A-bus address $F000 (the HDMA table)
        sta(0xF0, base + 3);
        emit({0x9C, (base + 5) & 0xFF, base >> 8, 0x9C, (base + 6) & 0xFF, base >> 8}); // count 0: 65536
    }
    sta(mask, 0x420B);
    emit({0x4C, loop & 0xFF, loop >> 8});
    std::copy(code.begin(), code.end(), rom.begin());
    const uint8_t table[] = {0x7F, 0x01, 0x7F, 0x02, 0x00};
    std::copy(std::begin(table), std::end(table), rom.begin() + 0x7000);
    uint8_t *h = rom.data() + 0x7FC0;
    for (int i = 0; i < 21; i++)
        h[i] = (uint8_t)"VENDREL ENDLESS DMA  "[i];
    h[0x15] = 0x20;
    h[0x17] = 0x05;
    rom[0x7FFC] = 0x00;
    rom[0x7FFD] = 0x80;
    return rom;
}

#endif
