// PeterLemon's ROMs: CPU instruction families, bank mapping and Hello World
// report PASS/FAIL as BG1 text (tilemap at VRAM word $7C00) and must match
// their screenshot; the PPU ROMs must match theirs. Screenshots are compared
// at 5 bits per channel.
#include "tests/roms/rom_support.h"

#include <algorithm>

namespace {

struct picture_case {
    const char *rom; // without ".sfc"; the screenshot is beside it as ".png"
    uint32_t frames;
    // Buttons held (controller 1 word) for `hold` frames after the first
    // `frames`, then 10 frames without them.
    uint16_t buttons = 0;
    uint32_t hold = 0;
    // Why the picture cannot match, when it cannot; empty: it must match.
    const char *departure = "";
    // Press the reset button after `frames`, then run that many again.
    bool reset = false;
};

// What the test's listing (and so ctest) shows for a case: its ROM.
void PrintTo(const picture_case &c, std::ostream *os) { *os << c.rom << ".sfc"; }

std::string case_name(const picture_case &c)
{
    std::string s = c.rom;
    s = s.substr(s.rfind('/') + 1);
    s.erase(std::remove_if(s.begin(), s.end(), [](char ch) { return !std::isalnum((unsigned char)ch); }), s.end());
    return s;
}

bool run_case(const picture_case &c)
{
    if (!run_rom(std::string(c.rom) + ".sfc", c.frames))
        return false;
    if (c.reset) {
        floor_game_reset();
        floor_game_run(c.frames, 1);
    }
    if (c.hold) {
        for (uint32_t i = 0; i < c.hold; i++)
            floor_game_run_input(c.buttons, 0);
        floor_game_run(10, 1);
    }
    return true;
}

// ---- Text-reporting ROMs --------------------------------------------------

class PeterLemonReport : public ::testing::TestWithParam<picture_case> {};

TEST_P(PeterLemonReport, NoFailAndTheScreenshot)
{
    const picture_case &c = GetParam();
    if (!run_case(c))
        GTEST_SKIP() << "test ROM not found: " << c.rom;
    const std::string text = tilemap_text(0x7C00);
    const picture_result r = compare_with_png(std::string(c.rom) + ".png");
    ASSERT_TRUE(r.loaded);
    if (*c.departure) {
        // Written down: the one failing case and why it fails.
        RecordProperty("departure", c.departure);
        const size_t fail = text.find("FAIL");
        EXPECT_NE(fail, std::string::npos) << text;
        EXPECT_EQ(text.find("FAIL", fail + 1), std::string::npos) << text;
        EXPECT_NE(text.find("PLP"), std::string::npos) << text;
        return;
    }
    EXPECT_EQ(text.find("FAIL"), std::string::npos) << text;
    EXPECT_EQ(r.differing, 0) << r.first;
}

const picture_case kReports[] = {
    {"peterlemon/HelloWorld/HelloWorld", 60},
    {"peterlemon/BANK/HiROMFastROM/BANKHiROMFastROM", 60},
    {"peterlemon/BANK/HiROMSlowROM/BANKHiROMSlowROM", 60},
    {"peterlemon/BANK/LoROMFastROM/BANKLoROMFastROM", 60},
    {"peterlemon/BANK/LoROMSlowROM/BANKLoROMSlowROM", 60},
    {"peterlemon/BANK/WRAM/BANKWRAM", 60},
    {"peterlemon/CPUTest/CPU/ADC/CPUADC", 60},
    {"peterlemon/CPUTest/CPU/AND/CPUAND", 60},
    {"peterlemon/CPUTest/CPU/ASL/CPUASL", 60},
    {"peterlemon/CPUTest/CPU/BIT/CPUBIT", 60},
    {"peterlemon/CPUTest/CPU/BRA/CPUBRA", 60},
    {"peterlemon/CPUTest/CPU/CMP/CPUCMP", 60},
    {"peterlemon/CPUTest/CPU/DEC/CPUDEC", 60},
    {"peterlemon/CPUTest/CPU/EOR/CPUEOR", 60},
    {"peterlemon/CPUTest/CPU/INC/CPUINC", 60},
    {"peterlemon/CPUTest/CPU/JMP/CPUJMP", 60},
    {"peterlemon/CPUTest/CPU/LDR/CPULDR", 60},
    {"peterlemon/CPUTest/CPU/LSR/CPULSR", 60},
    {"peterlemon/CPUTest/CPU/MOV/CPUMOV", 60},
    // Its STP case asks for the reset button ("Please Reset To PASS STP").
    {"peterlemon/CPUTest/CPU/MSC/CPUMSC", 60, 0, 0, "", true},
    {"peterlemon/CPUTest/CPU/ORA/CPUORA", 60},
    // The PLP case expects V set by the "BIT $4210" of the ROM's wait for the
    // vertical blank: on the console RDNMI bits 4-6 are open bus (the $42 of
    // the operand, bit 6 set); the machine's $4210 reads $82 or $02 with
    // those bits clear, so V is clear and PLP's check fails. Later cases of
    // the ROM are not reached.
    {"peterlemon/CPUTest/CPU/PHL/CPUPHL", 60, 0, 0,
     "RDNMI reads bits 4-6 as 0, not open bus: the PLP case sees V clear"},
    {"peterlemon/CPUTest/CPU/PSR/CPUPSR", 60},
    {"peterlemon/CPUTest/CPU/RET/CPURET", 60},
    {"peterlemon/CPUTest/CPU/ROL/CPUROL", 60},
    {"peterlemon/CPUTest/CPU/ROR/CPUROR", 60},
    {"peterlemon/CPUTest/CPU/SBC/CPUSBC", 60},
    {"peterlemon/CPUTest/CPU/STR/CPUSTR", 60},
    {"peterlemon/CPUTest/CPU/TRN/CPUTRN", 60},
};

INSTANTIATE_TEST_SUITE_P(Roms, PeterLemonReport, ::testing::ValuesIn(kReports),
                         [](const auto &info) { return case_name(info.param); });

// ---- PPU ROMs: the picture is the verdict -----------------------------------

class PeterLemonPicture : public ::testing::TestWithParam<picture_case> {};

TEST_P(PeterLemonPicture, MatchesTheScreenshot)
{
    const picture_case &c = GetParam();
    if (!run_case(c))
        GTEST_SKIP() << "test ROM not found: " << c.rom;
    const picture_result r = compare_with_png(std::string(c.rom) + ".png");
    ASSERT_TRUE(r.loaded);
    if (*c.departure) {
        RecordProperty("departure", c.departure);
        RecordProperty("differing_pixels", (int)r.differing);
        // Something was drawn: the frame is not one colour.
        const uint32_t *px = floor_game_pixels();
        EXPECT_NE(std::count(px, px + FLOOR_GAME_WIDTH * FLOOR_GAME_HEIGHT, px[0]),
                  FLOOR_GAME_WIDTH * FLOOR_GAME_HEIGHT);
        return;
    }
    EXPECT_EQ(r.differing, 0) << r.first;
}

constexpr uint16_t kButtonR = 1u << 11;

const picture_case kPictures[] = {
    {"peterlemon/PPU/BGMAP/8x8/2BPP/8x8BG1Map2BPP32x328PAL/8x8BG1Map2BPP32x328PAL", 30},
    {"peterlemon/PPU/BGMAP/8x8/2BPP/8x8BG2Map2BPP32x328PAL/8x8BG2Map2BPP32x328PAL", 30},
    {"peterlemon/PPU/BGMAP/8x8/2BPP/8x8BG3Map2BPP32x328PAL/8x8BG3Map2BPP32x328PAL", 30},
    {"peterlemon/PPU/BGMAP/8x8/2BPP/8x8BG4Map2BPP32x328PAL/8x8BG4Map2BPP32x328PAL", 30},
    {"peterlemon/PPU/BGMAP/8x8/4BPP/8x8BGMap4BPP32x328PAL/8x8BGMap4BPP32x328PAL", 30},
    {"peterlemon/PPU/BGMAP/8x8/8BPP/TileFlip/8x8BGMapTileFlip", 30},
    // The screenshot is 225 lines tall (it includes line 0).
    {"peterlemon/PPU/Blend/HiColor/HiColor1241DLair/HiColor1241DLair", 30},
    {"peterlemon/PPU/Blend/HiColor/HiColor3840/HiColor3840", 30},
    {"peterlemon/PPU/Blend/HiColor/HiColor575Myst/HiColor575Myst", 30},
    {"peterlemon/PPU/GreenSpace/GreenSpace", 30},
    {"peterlemon/PPU/HDMA/Mode7HDMA/Mode7HDMA", 30},
    // Animated: the screenshot's wave phase is reached at frame 186 (its
    // start-up clears by general DMA take their real time, six frames that
    // each end on time).
    {"peterlemon/PPU/HDMA/WaveHDMA/WaveHDMA", 186},
    // The mosaic grows while R is held; the screenshot shows the largest.
    {"peterlemon/PPU/Mosaic/Mode3/MosaicMode3", 30, kButtonR, 120},
    {"peterlemon/PPU/Rings/Rings", 30},
    // Written down: differences that come from how the floor draws.
    {"peterlemon/PPU/HDMA/HiColor64PerTileRow/HiColor64PerTileRow", 30, 0, 0,
     "the CPU rewrites CGRAM by general DMA while the lines are displayed; the floor draws after the frame "
     "from the raster log, which keeps register writes but not CGRAM data, so every line shows the last palette"},
    {"peterlemon/PPU/HDMA/HiColor128PerTileRow/HiColor128PerTileRow", 30, 0, 0,
     "as HiColor64PerTileRow: CGRAM data written during the display is not replayed per line"},
    {"peterlemon/PPU/HDMA/RedSpace9BitHDMA/RedSpace9BitHDMA", 30, 0, 0,
     "the screenshot's reds carry more than 5 bits (HDMA steps the brightness each line and the capturing "
     "emulator kept the finer levels); the PPU applies brightness in 5 bits, so lines differ by 1-2 steps"},
    {"peterlemon/PPU/HDMA/HiColor64PerTileRowPseudoHiRes/HiColor64PerTileRowPseudoHiRes", 30, 0, 0,
     "a 512x448 pseudo-hi-res screenshot; the floor's frame is 256x224, and CGRAM data written during the "
     "display is not replayed per line"},
    {"peterlemon/PPU/Mosaic/Mode5/MosaicMode5", 30, 0, 0,
     "a 512x448 hi-res (mode 5) screenshot; the floor's frame is 256 pixels wide"},
};

INSTANTIATE_TEST_SUITE_P(Roms, PeterLemonPicture, ::testing::ValuesIn(kPictures),
                         [](const auto &info) { return case_name(info.param); });

} // namespace
