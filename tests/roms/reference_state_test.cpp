// Every test ROM the floor tests run, hashed after a fixed number of frames:
// the drawn picture and WRAM, VRAM, CGRAM and OAM. The table was taken from
// the plain interpreter; the bridge's shortcuts must leave every byte as it
// was. VENDREL_PRINT_REFERENCE=1 prints the table instead of checking it.
#include "tests/roms/rom_support.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "ppu/ppu.h"

namespace {

struct reference_case {
    const char *rom;
    uint32_t frames;
    // FNV-1a 64 of picture, WRAM, VRAM, CGRAM, OAM (with its high table).
    uint64_t picture, wram, vram, cgram, oam;
};

// What the test's listing (and so ctest) shows for a case: its ROM and run.
void PrintTo(const reference_case &c, std::ostream *os) { *os << c.rom << ", " << c.frames << " frames"; }

uint64_t fnv(const void *data, size_t size)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < size; i++) {
        h ^= p[i];
        h *= 0x100000001B3ull;
    }
    return h;
}

struct hashes {
    uint64_t picture, wram, vram, cgram, oam;
};

hashes take_hashes()
{
    hashes h;
    h.picture = fnv(floor_game_pixels(), (size_t)FLOOR_GAME_WIDTH * FLOOR_GAME_HEIGHT * 4);
    h.wram = fnv(g_ram, SNES_WRAM_SIZE);
    h.vram = fnv(floor_game_vram(), 65536);
    h.cgram = fnv(floor_game_cgram(), 512);
    uint8_t oam[544];
    std::memcpy(oam, g_ppu->oam, 512);
    std::memcpy(oam + 512, g_ppu->oam_high, 32);
    h.oam = fnv(oam, sizeof oam);
    return h;
}

#include "tests/roms/reference_state_table.inc"

class ReferenceState : public ::testing::TestWithParam<reference_case> {};

TEST_P(ReferenceState, MatchesTheInterpreter)
{
    const reference_case &c = GetParam();
    RUN_ROM_OR_SKIP(c.rom, c.frames);
    const hashes h = take_hashes();
    const char *print = std::getenv("VENDREL_PRINT_REFERENCE");
    if (print && *print == '1') {
        std::printf("    {\"%s\", %u, 0x%016" PRIX64 "ull, 0x%016" PRIX64 "ull, 0x%016" PRIX64 "ull, 0x%016" PRIX64
                    "ull, 0x%016" PRIX64 "ull},\n",
                    c.rom, c.frames, h.picture, h.wram, h.vram, h.cgram, h.oam);
        return;
    }
    EXPECT_EQ(h.picture, c.picture) << "picture";
    EXPECT_EQ(h.wram, c.wram) << "WRAM";
    EXPECT_EQ(h.vram, c.vram) << "VRAM";
    EXPECT_EQ(h.cgram, c.cgram) << "CGRAM";
    EXPECT_EQ(h.oam, c.oam) << "OAM";
}

INSTANTIATE_TEST_SUITE_P(Roms, ReferenceState, ::testing::ValuesIn(kReference), [](const auto &info) {
    std::string s = info.param.rom;
    s = s.substr(s.rfind('/') + 1);
    s.erase(std::remove_if(s.begin(), s.end(), [](char ch) { return !std::isalnum((unsigned char)ch); }), s.end());
    return s + "_" + std::to_string(info.param.frames);
});

} // namespace
