// PeterLemon's SPC700 ROMs: the S-CPU uploads an SPC700 program through the
// IPL handshake, the SPC700 runs each case and hands the result back through
// the ports, and the S-CPU writes it as BG1 text (tilemap at VRAM word
// $7C00), one screen per opcode with a "PASS" or "FAIL" per case.
//
// The ROMs pace themselves on the SPC700 side: before each case the program
// clears 30 KiB of APU RAM (about 21 frames) and waits 256 ticks of timer 0
// at target 32 (about 61 frames in all per case), so a whole ROM takes 840 to
// 1,700 frames (1.7 to 3.4 s of one core in an optimised build). The suite
// runs the first screen (both cases of the first opcode); VENDREL_LONG_ROMS=1
// runs every screen to the last one and compares it with the screenshot.
#include "tests/roms/rom_support.h"

#include <cstdlib>

namespace {

struct spc700_case {
    const char *rom; // without ".sfc"; the screenshot is beside it as ".png"
    // Frames until both cases of the first opcode are on screen.
    uint32_t first_screen;
    // Frames until the last screen (the one the screenshot shows) is complete.
    uint32_t last_screen;
    // The opcodes the first and the last screen name.
    const char *first_opcode;
    const char *last_opcode;
};

// What the test's listing (and so ctest) shows for a case: its ROM.
void PrintTo(const spc700_case &c, std::ostream *os) { *os << c.rom << ".sfc"; }

std::string case_name(const spc700_case &c)
{
    const std::string s = c.rom;
    return s.substr(s.rfind('/') + 1);
}

bool long_runs_wanted()
{
    const char *v = std::getenv("VENDREL_LONG_ROMS");
    return v && v[0] == '1';
}

int count(const std::string &text, const char *word)
{
    int n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        n++;
    return n;
}

// Runs the ROM frame by frame up to a screen naming `opcode` with its two
// cases passed. Every screen is read on the way, since a later opcode's
// screen replaces an earlier one's verdicts. False without the test ROM.
bool run_to_screen(const spc700_case &c, uint32_t frames, const char *opcode)
{
    if (!run_rom(std::string(c.rom) + ".sfc", 0))
        return false;
    for (uint32_t i = 0; i < frames; i++) {
        floor_game_run(1, i + 1 == frames);
        const std::string text = tilemap_text(0x7C00);
        if (text.find("FAIL") != std::string::npos) {
            ADD_FAILURE() << "frame " << i + 1 << ":\n" << text;
            return true;
        }
    }
    const std::string text = tilemap_text(0x7C00);
    EXPECT_EQ(count(text, "PASS"), 2) << text;
    EXPECT_NE(text.find(opcode), std::string::npos) << text;
    return true;
}

class PeterLemonSpc700 : public ::testing::TestWithParam<spc700_case> {};

TEST_P(PeterLemonSpc700, FirstOpcodePassesBothCases)
{
    const spc700_case &c = GetParam();
    if (!run_to_screen(c, c.first_screen, c.first_opcode))
        GTEST_SKIP() << "test ROM not found: " << c.rom;
}

TEST_P(PeterLemonSpc700, EveryScreenPassesAndTheLastMatchesTheScreenshot)
{
    if (!long_runs_wanted())
        GTEST_SKIP() << "runs for up to 1,700 frames; set VENDREL_LONG_ROMS=1";
    const spc700_case &c = GetParam();
    if (!run_to_screen(c, c.last_screen, c.last_opcode))
        GTEST_SKIP() << "test ROM not found: " << c.rom;
    const picture_result r = compare_with_png(std::string(c.rom) + ".png");
    ASSERT_TRUE(r.loaded);
    EXPECT_EQ(r.differing, 0) << r.first;
}

// Frame counts measured with guest-clock sync (the floor's mode); the last
// screen's second case lands about 60 frames after its first.
const spc700_case kRoms[] = {
    {"peterlemon/CPUTest/SPC700/ADC/SPC700ADC", 110, 1590, "ADC #const", "ADW dp"},
    {"peterlemon/CPUTest/SPC700/AND/SPC700AND", 110, 1710, "AND #const", "AND !addr:bit"},
    {"peterlemon/CPUTest/SPC700/DEC/SPC700DEC", 110, 850, "DEC A", "DEW dp"},
    {"peterlemon/CPUTest/SPC700/EOR/SPC700EOR", 110, 1590, "EOR #const", "EOR addr:bit"},
    {"peterlemon/CPUTest/SPC700/INC/SPC700INC", 110, 850, "INC A", "INW dp"},
    {"peterlemon/CPUTest/SPC700/ORA/SPC700ORA", 110, 1710, "ORA #const", "ORC !addr:bit"},
    {"peterlemon/CPUTest/SPC700/SBC/SPC700SBC", 110, 1590, "SBC #const", "SBW dp"},
};

INSTANTIATE_TEST_SUITE_P(Roms, PeterLemonSpc700, ::testing::ValuesIn(kRoms),
                         [](const auto &info) { return case_name(info.param); });

} // namespace
