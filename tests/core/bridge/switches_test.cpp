// Switches the bridge reads once per process: the interpretation targets
// (single address and file) and the APU flush threshold. Set before the
// first run, in their own test program.
#include "tests/core/bridge/bridge_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// One file per process: ctest runs each test in a process of its own, at the
// same time, and each writes the file before main.
const std::string kTargetFile =
    std::string(VENDREL_BINARY_DIR) + "/bridge_targets_test." + std::to_string(getpid()) + ".txt";

const bool kSwitchesSet = [] {
    if (FILE *f = std::fopen(kTargetFile.c_str(), "w")) {
        std::fputs("  0x00A000\nnot a number\n\n7e3000\n", f);
        std::fclose(f);
    }
    setenv("VENDREL_LLE_INTERP_TARGET", "9000", 1);
    setenv("VENDREL_LLE_INTERP_TARGET_FILE", kTargetFile.c_str(), 1);
    setenv("VENDREL_LLE_APU_FLUSH_THRESH", "0x800", 1);
    // Also the test listing runs this: the file goes when the process ends.
    std::atexit([] { std::remove(kTargetFile.c_str()); });
    return true;
}();

int g_calls;
int body(snes_cpu_regs *c)
{
    g_calls++;
    c->S = (uint16_t)(c->S + 3);
    return 0;
}

class BridgeSwitches : public BridgeTest {};

TEST_F(BridgeSwitches, ThresholdParsesHexadecimal)
{
    ASSERT_TRUE(kSwitchesSet);
    EXPECT_EQ(interp_bridge_apu_flush_threshold(), 2048u);
}

TEST_F(BridgeSwitches, InterpretationTargetsRunOnTheInterpreterThoughABodyExists)
{
    const aot_entry table[] = {
        {0x009000u, {body, body, body, body}, 0},
        {0x00A000u, {body, body, body, body}, 0},
        {0x00B000u, {body, body, body, body}, 0},
        {AOT_SENTINEL_PC, {nullptr, nullptr, nullptr, nullptr}, 0},
    };
    aot_install_table(table, 3);
    // $00:9000 and $00:A000: LDA #$5A / RTL; $00:B000 only has the body.
    put_rom(0x9000, {0xA9, 0x5A, 0x6B});
    put_rom(0xA000, {0xA9, 0x5B, 0x6B});
    g_calls = 0;

    const struct {
        uint8_t target_high;
        int calls;
        uint8_t a;
    } cases[] = {{0x90, 0, 0x5A}, {0xA0, 0, 0x5B}, {0xB0, 1, 0x00}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target_high);
        cpu.A = 0;
        cpu.S = 0x01F0;
        put(0x7E1000, {0x22, 0x00, c.target_high, 0x00, 0x60}); // JSL $00:xx00 / RTS
        push_return(0x2000);
        const int before = g_calls;
        EXPECT_EQ(run_plain(0x7E1000), 1);
        EXPECT_EQ(g_calls - before, c.calls);
        EXPECT_EQ(cpu.A & 0xFF, c.a);
    }
    EXPECT_TRUE(interp_bridge_target_listed(0x7E3000));
    EXPECT_TRUE(interp_bridge_target_listed(0x00A000));
    EXPECT_FALSE(interp_bridge_target_listed(0x009000));
    std::remove(kTargetFile.c_str());
}

} // namespace
