// Lookups, the bank-mirror rule, body choice by register widths, the RAM
// guard and its report cadence.
#include "core/runtime/runtime.h"
#include "tests/stand_in/game_stand_in.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

int g_calls;
// Returns the new call count, which is above 0 here, so a bounce that gives 0 shows that no body
// ran.
int wram_body(snes_cpu_regs *) { return ++g_calls; }

// All four width slots hold the same body, so the register widths cannot affect the guard tests.
// The installed count of 2 leaves out the sentinel row.
const aot_entry kWramTable[] = {
    {0x7E2000u, {wram_body, wram_body, wram_body, wram_body}, 0},
    {0x7E3000u, {wram_body, wram_body, wram_body, wram_body}, 0},
    {AOT_SENTINEL_PC, {nullptr, nullptr, nullptr, nullptr}, 0},
};

// 32-bit FNV-1a: each byte is XORed in before the multiplication. It has to give the same value as
// the guard's own hash of the live bytes, or even the unchanged body would be refused.
uint32_t fnv1a(const uint8_t *p, uint32_t n)
{
    uint32_t h = 2166136261u;
    for (uint32_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 16777619u;
    return h;
}

// The refusal counts are kept per site for the whole process: each test
// starts with none, and puts back the empty table it found.
class RamGuard : public ::testing::Test {
protected:
    void SetUp() override { aot_ram_guard_reset_sites_for_test(); }
    void TearDown() override
    {
        aot_install_guards(nullptr, 0);
        aot_install_table(nullptr, 0);
        aot_ram_guard_reset_sites_for_test();
    }
};

} // namespace

TEST(FunctionTable, EmptyTableMissesEverything)
{
    aot_install_table(nullptr, 0);
    snes_cpu_regs cpu{};
    // Covers the lowest and highest 24-bit addresses and one address together with its bank-$80
    // mirror.
    for (uint32_t target : {0x000000u, 0x008000u, 0x808000u, 0xFFFFFFu}) {
        EXPECT_FALSE(aot_has_body(&cpu, target));
        EXPECT_EQ(aot_bounce(&cpu, target, 2), 0);
        EXPECT_EQ(aot_return_skip(target), 0);
    }
}

TEST(FunctionTable, LookupFindsRowsAndNeverTheSentinel)
{
    aot_install_table(stand_in_table, stand_in_table_count);
    for (uint32_t i = 0; i < stand_in_table_count; ++i)
        EXPECT_EQ(aot_table_find(stand_in_table[i].pc), &stand_in_table[i]);
    // The sentinel only marks the end of the table, so asking for its address must miss like any
    // unregistered one.
    EXPECT_EQ(aot_table_find(AOT_SENTINEL_PC), nullptr);
    EXPECT_EQ(aot_table_find(0x008001u), nullptr);
    EXPECT_EQ(aot_table_find(0u), nullptr);
}

TEST(FunctionTable, BodyChoiceFollowsRegisterWidthsAndTheMirror)
{
    aot_install_table(stand_in_table, stand_in_table_count);
    snes_cpu_regs cpu{};
    std::memset(stand_in_body_calls, 0, sizeof stand_in_body_calls);

    // For a hit the expected result is 10 + 2*m + x, so m=1, x=0 gives 12. This tells which of the
    // four bodies ran; 0 means none did.
    struct row {
        uint8_t m, x;
        uint32_t target;
        int result;
    } rows[] = {
        {0, 0, 0x008000, 10}, {0, 1, 0x008000, 11}, {1, 0, 0x008000, 12}, {1, 1, 0x008000, 13},
        // Registered at $80:8123 only: its bank-$00 twin shows the same ROM byte.
        {1, 0, 0x008123, 12},
        {0, 0, 0x001234, 0},
        // $80:9000 has only the M0X0 and M1X1 bodies.
        {1, 1, 0x809000, 13}, {1, 0, 0x809000, 0}, {0, 1, 0x009000, 0}, {0, 0, 0x009000, 10},
        // Targets are reduced to 24 bits.
        {1, 1, 0xFF008000, 13},
    };
    for (const row &r : rows) {
        cpu.flag_m = r.m;
        cpu.flag_x = r.x;
        // 9 is a marker: a hit replaces it with the mode passed to the bounce, 3, while a miss
        // must leave it alone.
        cpu.entry_mode = 9;
        int result = aot_bounce(&cpu, r.target, 3);
        EXPECT_EQ(result, r.result) << std::hex << r.target << " m" << int(r.m) << " x" << int(r.x);
        // Both calls must agree, also where the row exists but has no body for the current widths,
        // as with $80:9000 at m=1, x=0.
        EXPECT_EQ(aot_has_body(&cpu, r.target), r.result != 0) << std::hex << r.target;
        EXPECT_EQ(cpu.entry_mode, r.result ? 3 : 9);
    }
    EXPECT_EQ(aot_return_skip(0x808123u), 2);
    // The mirror rule holds for the return skip too: the row is at $80:8123, and its bank-$00 twin
    // gives the same 2.
    EXPECT_EQ(aot_return_skip(0x008123u), 2);
    EXPECT_EQ(aot_return_skip(0x008124u), 0);
}

TEST_F(RamGuard, RefusesChangedAndUnguardedBodiesWithPowerOfTwoReports)
{
    aot_install_table(kWramTable, 2);
    std::memset(g_ram, 0, 0x4000);
    for (int i = 0; i < 16; ++i)
        g_ram[0x2000 + i] = (uint8_t)(0xA9 + i);
    static aot_guard guards[1];
    // The hash is taken while the bytes are still unchanged, so the first bounce below passes the
    // guard and runs the body.
    guards[0] = {0x7E2000u, 16, fnv1a(&g_ram[0x2000], 16)};
    aot_install_guards(guards, 1);

    snes_cpu_regs cpu{};
    cpu.ram = g_ram;
    g_calls = 0;
    EXPECT_EQ(aot_bounce(&cpu, 0x7E2000u, 2), 1);

    // One altered byte out of 16 is enough: every FNV-1a step is reversible, so a difference in a
    // single byte cannot cancel out.
    g_ram[0x2000] ^= 0xFF;
    std::string expected_first = "\\[ram-guard\\] \\$7E2000 live WRAM bytes no longer match the recompiled snapshot "
                                 "\\(expected FNV [0-9A-F]{8}, got [0-9A-F]{8}\\); running interpreter floor \\[x1\\]";
    testing::internal::CaptureStderr();
    std::string lines[5];
    // Each of the five bounces is refused, but only refusals 1, 2 and 4 are reported; 3 and 5 stay
    // silent.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(aot_bounce(&cpu, 0x7E2000u, 2), 0);
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[x1]"), std::string::npos);
    EXPECT_NE(err.find("[x2]"), std::string::npos);
    EXPECT_EQ(err.find("[x3]"), std::string::npos);
    EXPECT_NE(err.find("[x4]"), std::string::npos);
    EXPECT_EQ(err.find("[x5]"), std::string::npos);
    EXPECT_TRUE(testing::internal::RE::PartialMatch(err, testing::internal::RE(expected_first.c_str()))) << err;

    testing::internal::CaptureStderr();
    EXPECT_EQ(aot_bounce(&cpu, 0x7E3000u, 2), 0);
    err = testing::internal::GetCapturedStderr();
    // The count is per site: this one starts at x1 although $7E2000 has already been refused five
    // times.
    EXPECT_EQ(err, "[ram-guard] $7E3000 has an AOT body but no guard record; refusing to bounce, running "
                   "interpreter floor [x1]\n");
    // Only the bounce before the change reached a body.
    EXPECT_EQ(g_calls, 1);
    aot_install_guards(nullptr, 0);
}

TEST_F(RamGuard, The33rdSiteIsCountedOnTheFirstRow)
{
    // Fill the site table: row 0 holds the first site, counted once.
    uint32_t base = 0x7F0000u;
    // The loop ends on the site count, not on i. The fixture starts with no sites, so each new
    // address adds a row until there are 32.
    for (uint32_t i = 0; aot_ram_guard_site_count() < 32; ++i)
        aot_ram_guard_note_site(base + i);
    // Count new sites and check that the table did not grow and the first
    // row took the counts.
    EXPECT_EQ(aot_ram_guard_site_count(), 32u);
    // Row 0 stands at 1 from the filling loop, so the two overflow sites raise it to 2 and 3.
    // Noting the first site itself then gives 4.
    uint64_t n1 = aot_ram_guard_note_site(0x7FFFF0u);
    uint64_t n2 = aot_ram_guard_note_site(0x7FFFF1u);
    EXPECT_EQ(aot_ram_guard_site_count(), 32u);
    EXPECT_EQ(n1, 2u);
    EXPECT_EQ(n2, n1 + 1) << "both overflow sites land on the same (first) row";
    EXPECT_EQ(aot_ram_guard_note_site(base), n2 + 1) << "the first row is the first site's";
}
