// A LoROM image of 32 KiB with 2 KiB of battery SRAM whose picture is one
// colour that a script sets: every frame the NMI handler copies the word at
// work RAM $0010 into CGRAM colour 0 (the backdrop, BGR 5:5:5) and its low
// byte into SRAM $70:0000. "poke 10 1F00" makes the picture red, "poke 10
// E003" green, "poke 10 007C" blue; the next battery save starts with the
// low byte.
#pragma once

#include "tests/savestate/demo_rom.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

inline std::string backdrop_rom()
{
    std::vector<uint8_t> rom(0x8000, 0xEA);
    std::vector<uint8_t> code;
    auto emit = [&](std::initializer_list<int> bytes) {
        for (int b : bytes)
            code.push_back((uint8_t)b);
    };
    emit({0x78, 0x18, 0xFB, 0xC2, 0x30, 0xA2, 0xFF, 0x1F, 0x9A, 0xE2, 0x20}); // SEI CLC XCE REP LDX TXS SEP #$20
    emit({0xA9, 0x0F, 0x8D, 0x00, 0x21, 0xA9, 0x80, 0x8D, 0x00, 0x42});       // screen on, NMI on
    emit({0x80, 0xFE});                                                       // BRA *
    const size_t nmi = code.size();
    emit({0x48, 0xAD, 0x10, 0x42, 0x9C, 0x21, 0x21}); // PHA LDA $4210 STZ $2121
    emit({0xA5, 0x10, 0x8D, 0x22, 0x21});             // LDA $10 STA $2122
    emit({0x8F, 0x00, 0x00, 0x70});                   // STA $700000
    emit({0xA5, 0x11, 0x8D, 0x22, 0x21});             // LDA $11 STA $2122
    emit({0x68, 0x40});                               // PLA RTI
    for (size_t i = 0; i < code.size(); i++)
        rom[i] = code[i];
    demo_rom_header(rom, "VENDREL BACKDROP     ", 0x02, 0x01, nmi); // ROM, RAM and battery, 2 KiB of SRAM
    return std::string(rom.begin(), rom.end());
}
