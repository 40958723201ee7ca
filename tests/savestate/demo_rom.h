// A small LoROM program of our own that changes work RAM, VRAM, CGRAM, a
// scroll register and an APU port every frame (main loop plus NMI), with
// 2 KiB of battery SRAM: enough movement for save-state round trips without
// outside test material.
#ifndef VENDREL_TESTS_SAVESTATE_DEMO_ROM_H
#define VENDREL_TESTS_SAVESTATE_DEMO_ROM_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

// The internal header of a 32 KiB LoROM (name of 21 characters, cartridge
// type, SRAM size code, a checksum pair that adds up) and its vectors: the
// native NMI at ROM offset nmi, the emulation reset at $8000.
inline void demo_rom_header(std::vector<uint8_t> &rom, const char *name, uint8_t cart_type, uint8_t sram_code,
                            size_t nmi)
{
    uint8_t *h = rom.data() + 0x7FC0;
    for (int i = 0; i < 21; i++)
        h[i] = (uint8_t)name[i];
    h[0x15] = 0x20; // LoROM
    h[0x16] = cart_type;
    h[0x17] = 0x05; // 32 KiB
    h[0x18] = sram_code;
    h[0x1C] = 0x34;
    h[0x1D] = 0x12;
    h[0x1E] = 0xCB;
    h[0x1F] = 0xED;
    const uint16_t nmi_at = (uint16_t)(0x8000 + nmi);
    rom[0x7FEA] = (uint8_t)nmi_at;
    rom[0x7FEB] = (uint8_t)(nmi_at >> 8);
    rom[0x7FFC] = 0x00;
    rom[0x7FFD] = 0x80;
}

inline std::vector<uint8_t> demo_rom()
{
    std::vector<uint8_t> rom(0x8000, 0xEA);
    std::vector<uint8_t> code;
    auto emit = [&](std::initializer_list<int> bytes) {
        for (int b : bytes)
            code.push_back((uint8_t)b);
    };
    // Reset ($8000): native mode, stack, VMAIN, screen on, BG1, NMI on.
    emit({0x78, 0x18, 0xFB, 0xC2, 0x30, 0xA2, 0xFF, 0x1F, 0x9A, 0xE2, 0x20});
    emit({0xA9, 0x80, 0x8D, 0x15, 0x21, 0xA9, 0x0F, 0x8D, 0x00, 0x21});
    emit({0xA9, 0x01, 0x8D, 0x2C, 0x21, 0xA9, 0x81, 0x8D, 0x00, 0x42});
    const size_t loop = code.size();
    // loop: INC $10 / LDA $10 / STA $2140 / STA $700010 (SRAM) / BRA loop
    emit({0xE6, 0x10, 0xA5, 0x10, 0x8D, 0x40, 0x21, 0x8F, 0x10, 0x00, 0x70});
    emit({0x80, (int)(uint8_t)(loop - (code.size() + 2))});
    const size_t nmi = code.size();
    // NMI: acknowledge, count, write VRAM at a moving address, CGRAM 0 and
    // BG1 horizontal scroll.
    emit({0x48, 0xAD, 0x10, 0x42, 0xE6, 0x11, 0xA5, 0x11});
    emit({0x8D, 0x16, 0x21, 0x9C, 0x17, 0x21, 0x8D, 0x18, 0x21, 0x8D, 0x19, 0x21});
    emit({0x9C, 0x21, 0x21, 0x8D, 0x22, 0x21, 0x8D, 0x22, 0x21});
    emit({0x8D, 0x0D, 0x21, 0x9C, 0x0D, 0x21, 0x68, 0x40});
    for (size_t i = 0; i < code.size(); i++)
        rom[i] = code[i];

    demo_rom_header(rom, "VENDREL STATE DEMO   ", 0x02, 0x01, nmi); // ROM + RAM + battery, 2 KiB SRAM
    return rom;
}

#endif
