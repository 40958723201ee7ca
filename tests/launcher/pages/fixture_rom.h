// The small ROM the setup program's test build is made for: 64 KiB of a
// fixed pattern, and its SHA-256 and CRC-32 as the descriptor spells them.
#ifndef VENDREL_TESTS_LAUNCHER_PAGES_FIXTURE_ROM_H
#define VENDREL_TESTS_LAUNCHER_PAGES_FIXTURE_ROM_H

#include "base/hash/hash.h"

#include <cstdint>
#include <cstdio>
#include <string>

inline std::string fixture_rom_bytes()
{
    std::string rom(64 * 1024, '\0');
    uint32_t x = 0x1234567u;
    for (char &c : rom) {
        x = x * 1103515245u + 12345u;
        c = (char)(x >> 16);
    }
    return rom;
}

// Another dump of the same game, as a catalogue would list it.
inline std::string fixture_rom_variant_bytes()
{
    std::string rom = fixture_rom_bytes();
    rom[100] = (char)(rom[100] ^ 0x5A);
    return rom;
}

inline std::string fixture_sha256_hex(const std::string &bytes)
{
    uint8_t digest[32];
    sha256_buffer(bytes.data(), bytes.size(), digest);
    char hex[65];
    for (int i = 0; i < 32; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

// sha256 gets 65 bytes, crc32 9 (upper-case hex).
inline void fixture_rom_identity(char *sha256, char *crc32)
{
    std::string rom = fixture_rom_bytes();
    uint8_t digest[32];
    sha256_buffer(rom.data(), rom.size(), digest);
    for (int i = 0; i < 32; ++i)
        std::snprintf(sha256 + 2 * i, 3, "%02x", digest[i]);
    std::snprintf(crc32, 9, "%08X", (unsigned)crc32_buffer(rom.data(), rom.size()));
}

#endif
