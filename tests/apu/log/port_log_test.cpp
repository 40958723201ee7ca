// The port event ring and its copy, the recording rules, drop runs and the
// statistics switch.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "apu/apu.h"
#include "apu/port_log.h"
#include "apu/switches.h"
#include "core/snes.h"

namespace {

// The statistics line's clock, set by the tests.
uint64_t g_now_ms;
uint64_t test_clock() { return g_now_ms; }

class PortLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        apu_port_log_reset_for_test();
        g_now_ms = 5000;
        audio_stats_clock_for_test(test_clock);
    }
    void TearDown() override
    {
        audio_stats_clock_for_test(nullptr);
        apu_port_log_reset_for_test();
    }
};

TEST_F(PortLog, RingWrapKeepsTheNewestEvents)
{
    for (uint32_t i = 0; i < 70000; i++)
        apu_port_event_record(APU_EV_CPU_WRITE, i & 3, static_cast<uint8_t>(i));
    std::vector<apu_port_event> out(APU_PORT_EVENT_RING);
    uint64_t oldest = 0, total = 0;
    uint32_t n = apu_port_events_copy(0, APU_PORT_EVENT_RING, out.data(), &oldest, &total);
    EXPECT_EQ(oldest, 4464u);
    EXPECT_EQ(total, 70000u);
    EXPECT_EQ(n, APU_PORT_EVENT_RING);
    EXPECT_EQ(out[0].value, static_cast<uint8_t>(4464));
    EXPECT_EQ(out[0].port, 4464u & 3);
    // From the middle, bounded by the maximum.
    n = apu_port_events_copy(69990, 5, out.data(), &oldest, &total);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(out[0].value, static_cast<uint8_t>(69990));
    EXPECT_EQ(apu_compact_events_total(), 70000u);
    EXPECT_EQ(apu_compact_event_at(0), nullptr);
    ASSERT_NE(apu_compact_event_at(69999), nullptr);
    EXPECT_EQ(apu_compact_event_at(69999)->kind, APU_EV_CPU_WRITE);
}

uint64_t count_kind(uint8_t kind)
{
    std::vector<apu_port_event> out(64);
    uint64_t oldest, total;
    uint32_t n = apu_port_events_copy(0, 64, out.data(), &oldest, &total);
    uint64_t c = 0;
    for (uint32_t i = 0; i < n; i++)
        c += out[i].kind == kind;
    return c;
}

TEST_F(PortLog, CpuReadOfAnUnchangedValueRecordsOnceUnlessTheSpcWroteBetween)
{
    apu_port_note_read(1, 0x33);
    apu_port_note_read(1, 0x33);
    EXPECT_EQ(count_kind(APU_EV_CPU_READ), 1u);
    apu_port_event_spc_write(1, 0x33); // same value: no spc_wr, but the read counts again
    EXPECT_EQ(count_kind(APU_EV_SPC_WRITE), 1u); // differs from the initial 0
    apu_port_event_spc_write(1, 0x33);
    EXPECT_EQ(count_kind(APU_EV_SPC_WRITE), 1u);
    apu_port_note_read(1, 0x33);
    EXPECT_EQ(count_kind(APU_EV_CPU_READ), 2u);
}

TEST_F(PortLog, LandingMakesTheNextSpcReadAnEventEvenWithTheSameValue)
{
    apu_port_event_spc_read(2, 0);
    EXPECT_EQ(count_kind(APU_EV_SPC_READ), 0u);
    apu_port_event_landing(2, 0);
    apu_port_event_spc_read(2, 0);
    EXPECT_EQ(count_kind(APU_EV_SPC_READ), 1u);
    EXPECT_EQ(count_kind(APU_EV_CPU_APPLY), 1u);
    // Two non-zero landings without a read in between count an overwrite.
    apu_port_event_landing(3, 5);
    apu_port_event_landing(3, 6);
    EXPECT_EQ(audio_stats_get()->overwrites[3], 1u);
}

TEST_F(PortLog, DropRunCountsOnceForConsecutiveDrops)
{
    for (int i = 0; i < 5; i++)
        audio_stats_write(1000, 0, 1, 8192);
    audio_stats_write(0, 0, 0, 100);
    const audio_stats *s = audio_stats_get();
    EXPECT_EQ(s->drop_runs, 1u);
    EXPECT_EQ(s->dropped, 5u);
    EXPECT_EQ(s->dropped_audible, 5u);
    EXPECT_EQ(s->produced, 6u);
    EXPECT_EQ(s->hiwater, 8192u);
    EXPECT_EQ(s->occupancy, 100u);
    const apu_compact_event *run = apu_compact_event_at(0);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->kind, APU_EV_DROP_RUN);
    EXPECT_EQ(run->info, 5u);
    apu_set_port_sync_flag(1);
    audio_stats_write(0, 0, 0, 1);
    apu_set_port_sync_flag(0);
    EXPECT_EQ(s->prod_cpu, 1u);
}

TEST_F(PortLog, StatisticsSwitchValues)
{
    // "0" is off; any value other than "1" names a file, even "01".
    // A folder of its own: several suites may run at once on one machine.
    std::string tmpl = (std::filesystem::temp_directory_path() / "vendrel_audio_stats_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const std::filesystem::path dir = tmpl;
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    std::filesystem::remove("01");
    std::filesystem::remove("0");
    setenv("VENDREL_AUDIO_STATS", "0", 1);
    audio_stats_write(0, 0, 0, 0);
    EXPECT_FALSE(std::filesystem::exists("0"));
    apu_port_log_reset_for_test();
    setenv("VENDREL_AUDIO_STATS", "01", 1);
    // The line is due once a second has passed since the last one.
    audio_stats_write(0, 0, 0, 0);
    g_now_ms += 999;
    audio_stats_write(0, 0, 0, 0);
    EXPECT_FALSE(std::filesystem::exists("01")) << "due only after a whole second";
    g_now_ms += 1;
    audio_stats_write(0, 0, 0, 0);
    unsetenv("VENDREL_AUDIO_STATS");
    apu_port_log_reset_for_test();
    ASSERT_TRUE(std::filesystem::exists("01"));
    std::FILE *f = std::fopen("01", "r");
    ASSERT_NE(f, nullptr);
    char line[512] = {};
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    EXPECT_EQ(std::string(line).rfind("# ms produced consumed", 0), 0u);
    std::fclose(f);
    std::filesystem::current_path(cwd);
    std::filesystem::remove_all(dir);
}

// The log lines character by character: the CPU-side port line (only
// $2140-$2143), the SPC-side line, and the statistics header and line.
TEST_F(PortLog, LineTexts)
{
    setenv("VENDREL_PORT_LOG", "", 1); // any value, even empty, switches it on
    setenv("VENDREL_AUDIO_STATS", "1", 1);
    apu_switches_reload_for_test();
    apu_port_log_reset_for_test();
    // The CPU-side line carries the master clock: with no CPU it is 0,
    // whatever CPU earlier tests of the program left behind.
    snes_cpu_regs *const cpu_before = g_cpu;
    g_cpu = nullptr;
    apu_state *a = apu_new();
    a->spc_clock = 100;
    a->spc->access_cycle = 3;
    a->spc->instr_addr = 0x0456;
    a->spc->opcode = 0xE4;
    testing::internal::CaptureStderr();
    apu_port_log_cpu(0x2141, "W", 0x5A);
    apu_port_log_cpu(0x2145, "R", 0x5A);
    apu_port_log_spc(a, 'R', 0x12, 2);
    audio_stats_write(300, 0, 1, 7); // a dropped, audible sample
    g_now_ms += 1005;
    audio_stats_write(0, 0, 0, 9);
    const std::string err = testing::internal::GetCapturedStderr();
    g_cpu = cpu_before;
    unsetenv("VENDREL_PORT_LOG");
    unsetenv("VENDREL_AUDIO_STATS");
    apu_switches_reload_for_test();
    apu_delete(a);

    const std::string head = "[pl] CW 5A 0 0 1\n[pl] SR 12 103 0456 E4 3 2\n"
                             "# ms produced consumed dropped dropped_audible drop_runs underflows consume_calls "
                             "occupancy hiwater prod_cpu prod_audio missing_frames priming\n";
    ASSERT_EQ(err.substr(0, head.size()), head);
    // The line is dated by the clock's reading when it fell due.
    EXPECT_EQ(err.substr(head.size()), "6005 2 0 1 1 1 0 0 9 9 0 0 0 0\n");
}

} // namespace
