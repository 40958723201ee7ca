// Clock conversion, targets, re-anchoring, the guest slice, the touch
// budget and the port hooks.
#include <cstdlib>

#include <gtest/gtest.h>

#include "apu/apu.h"
#include "apu/apu_host.h"
#include "apu/dsp/dsp.h"
#include "apu/port_log.h"
#include "apu/switches.h"
#include "core/bus/ports.h"
#include "core/machine/machine.h"
#include "core/machine/state.h"
#include "core/runtime/runtime.h"
#include "base/services.h"
#include "tests/stand_in/game_stand_in.h"

namespace {

// The top-up's clock, set by the tests (milliseconds, never 0).
uint64_t g_now_ms;
uint64_t test_clock() { return g_now_ms; }

class HostClocks : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("VENDREL_APU_MASTER_CLOCK");
        unsetenv("VENDREL_APU_LEAD");
        apu_host_reload_switches_for_test();
        apu_switches_reload_for_test();
        dsp_per_clock_force(0);
        g_cpu = &stand_in_cpu;
        stand_in_cpu.master_cycles = 0;
        snes_runtime_reset();
        g_snes_master_clock_apu = 0;
        apu = apu_new();
        apu_host_attach(apu);
        snes_link_apu();
        apu_host_reset(0);
        g_now_ms = 1000;
        audio_stats_clock_for_test(test_clock);
    }
    void TearDown() override
    {
        audio_stats_clock_for_test(nullptr);
        apu_host_clear_hooks();
        apu_host_set_ring_read_query(nullptr);
        snes_ports_restore();
        g_snes = nullptr;
        g_cpu = nullptr; // the APU's master clock reads it: other tests see 0
        apu_host_attach(nullptr);
        apu_delete(apu);
        unsetenv("VENDREL_APU_MASTER_CLOCK");
        apu_host_reload_switches_for_test();
    }
    apu_state *apu = nullptr;
};

TEST_F(HostClocks, ConversionMultipliesQuotientAndRemainderSeparately)
{
    stand_in_cpu.master_cycles = 21477270;
    EXPECT_EQ(apu_clock_from_master(), 2050560u);
    stand_in_cpu.master_cycles = 21477270ull * 1000000 + 10738635; // a million seconds and a half
    EXPECT_EQ(apu_clock_from_master(), 2050560ull * 1000000 + 1025280);
}

TEST_F(HostClocks, MasterWriteFarBehindReanchorsAndLandsNow)
{
    setenv("VENDREL_APU_MASTER_CLOCK", "1", 1);
    apu_host_reload_switches_for_test();
    ASSERT_TRUE(apu_master_clock_mode());
    stand_in_cpu.master_cycles = 21477270;
    apu->spc_clock = apu_master_target_clock() + 5000;
    apu_host_clock_state before{};
    apu_host_clock_save(&before);
    apu_write_port(0x2140, 0x42);
    ASSERT_EQ(apu_queue_count(apu), 1u);
    EXPECT_EQ(apu->queue[0].clock, apu->spc_clock);
    EXPECT_EQ(apu_host_last_write_clock(), apu->spc_clock);
    apu_host_clock_state after{};
    apu_host_clock_save(&after);
    EXPECT_LT(after.master_offset, before.master_offset - 4990);
}

TEST_F(HostClocks, MasterOffsetFallsByTheGap)
{
    setenv("VENDREL_APU_MASTER_CLOCK", "1", 1);
    apu_host_reload_switches_for_test();
    stand_in_cpu.master_cycles = 21477270;
    apu_host_clock_state before{};
    apu_host_clock_save(&before);
    const uint64_t t = apu_master_target_clock();
    apu->spc_clock = t + 5000;
    EXPECT_EQ(apu_master_target_clock(), apu->spc_clock);
    apu_host_clock_state after{};
    apu_host_clock_save(&after);
    EXPECT_EQ(after.master_offset - before.master_offset, -5000);
}

TEST_F(HostClocks, GuestTargetClampsAtTheFrameEnd)
{
    g_snes_apu_anchors.frame_start_clock = 1000000;
    stand_in_cpu.master_cycles = 999999; // before the frame start
    EXPECT_EQ(apu_guest_target_clock(), 357367ull * 17088 / 357368);
    stand_in_cpu.master_cycles = 1000000 + 357368 / 2;
    EXPECT_EQ(apu_guest_target_clock(), (357368ull / 2) * 17088 / 357368);
    // With the master-clock budget the target follows the clock anchor.
    g_snes_master_clock_apu = 1;
    g_snes_apu_anchors.clock_anchor = 1000000;
    g_snes_apu_anchors.spc_anchor = 500;
    EXPECT_EQ(apu_guest_target_clock(), 500 + (357368ull / 2) * 17088 / 357368);
    g_snes_master_clock_apu = 0;
}

TEST_F(HostClocks, GuestSliceWithoutAnchorFarAheadDoesNothing)
{
    host_lock();
    EXPECT_TRUE(apu_sync_guest(34176));
    EXPECT_EQ(apu->spc_clock, 0u);
    EXPECT_TRUE(apu_sync_guest(1000));
    EXPECT_EQ(apu->spc_clock, 1000u);
    EXPECT_EQ(apu_last_sync_cycles(), 1000u);
    host_unlock();
}

TEST_F(HostClocks, SyncToEndsOneCyclePastTheTarget)
{
    EXPECT_TRUE(apu_sync_to(apu, 300, 1000));
    EXPECT_GT(apu->spc_clock, 300u);
    EXPECT_LT(apu->spc_clock, 310u); // at most one instruction over
    EXPECT_FALSE(apu_sync_to(apu, 100000, 50));
    EXPECT_EQ(apu->sync_active, 0);
}

uint32_t g_ring_read;
uint32_t ring_read() { return g_ring_read; }

TEST_F(HostClocks, TouchBudgetAndWallClockTopUp)
{
    // The top-up's record of ring reads lasts the process: start it afresh.
    apu_host_topup_reset_for_test();
    g_ring_read = 0;
    apu_host_set_ring_read_query(ring_read);
    apu_touch_add(256 * 7);
    apu_touch();
    EXPECT_DOUBLE_EQ(apu_budget_get(), 512.0);
    // 1024 clocks for each millisecond since the last touch, at most 32 ms'
    // worth per call.
    const struct {
        uint64_t after_ms;
        double topup;
    } steps[] = {{5, 5120.0}, {32, 32768.0}, {40, 32768.0}, {0, 0.0}};
    for (const auto &step : steps) {
        apu_budget_set(0);
        g_now_ms += step.after_ms;
        apu_touch();
        EXPECT_DOUBLE_EQ(apu_budget_get(), step.topup) << step.after_ms << " ms";
    }
    // While the audio device drains the ring (it moved within 250 ms), no
    // top-up; from 250 ms after its last move the clock tops up again.
    g_ring_read = 100;
    for (uint64_t after_ms : {5, 5, 244}) {
        apu_budget_set(0);
        g_now_ms += after_ms;
        apu_touch();
        EXPECT_DOUBLE_EQ(apu_budget_get(), 0.0) << after_ms << " ms";
    }
    g_now_ms += 1;
    apu_touch();
    EXPECT_DOUBLE_EQ(apu_budget_get(), 1024.0) << "250 ms after the ring's last move";
    // The catch-up runs the budget, capped at 10,000 clocks.
    apu_budget_set(20000.5);
    apu_catch_up_budget();
    EXPECT_GE(apu->spc_clock, 10000u);
    EXPECT_LT(apu->spc_clock, 10010u);
    EXPECT_DOUBLE_EQ(apu_budget_get(), 0.0);
}

// The interpreter bridge and the touch budget owe clocks to one budget, the
// machine's, and the catch-up spends it.
TEST_F(HostClocks, MachineBudgetIsTheOneTheCatchUpRuns)
{
    static snes_machine m{};
    m = snes_machine{};
    g_snes = &m;
    m.apu_budget = 100.5; // as the bridge's flush leaves it
    apu_catch_up_budget();
    EXPECT_GE(apu->spc_clock, 100u);
    EXPECT_LT(apu->spc_clock, 110u);
    EXPECT_DOUBLE_EQ(m.apu_budget, 0.5);
    apu_touch_add(256 * 7);
    apu_touch();
    EXPECT_GE(m.apu_budget, 512.5);
    EXPECT_DOUBLE_EQ(apu_budget_get(), m.apu_budget);
    apu_host_set_touch_master(777);
    apu_host_clock_state clocks{};
    apu_host_clock_save(&clocks);
    EXPECT_EQ(clocks.touch_master, 777u);
    EXPECT_DOUBLE_EQ(clocks.budget, m.apu_budget);
}

int32_t far_into_the_instruction(uint16_t addr, int32_t fallback)
{
    return addr == 0x2140 ? 2147727 : fallback; // a tenth of a second
}

// The offset at which the interpreted instruction touched the port replaces
// the lead in the conversion of a port access.
TEST_F(HostClocks, PortAccessTakesTheBridgeAccessCycle)
{
    setenv("VENDREL_APU_MASTER_CLOCK", "1", 1);
    apu_host_reload_switches_for_test();
    g_snes_ports.bridge_io_cycle = far_into_the_instruction;
    apu_host_clock_state clocks{};
    apu_host_clock_save(&clocks);
    clocks.master_offset = 0;
    apu_host_clock_restore(&clocks);
    apu_write_port(0x2140, 0x11);
    ASSERT_EQ(apu_queue_count(apu), 1u);
    // (2147727 + 4) master clocks are 205056 APU clocks; (205056 + 3) / 2.
    EXPECT_EQ(apu->queue[0].clock, 102529u);
    apu_write_port(0x2141, 0x22); // no override for this port: lands first
    EXPECT_EQ(apu->queue[0].clock, 1u);
    EXPECT_EQ(apu->queue[0].port, 1);
    EXPECT_EQ(apu->queue[1].clock, 102529u);
}

// Without a query installed the top-up watches the ring of the APU it drives.
TEST_F(HostClocks, NoTopUpWhileTheApuRingIsBeingDrained)
{
    apu_touch();
    g_now_ms += 260;
    dsp_ring_put(apu->dsp, 0, 0);
    dsp_ring_consume(apu->dsp, 1);
    apu_budget_set(0);
    apu_touch();
    EXPECT_DOUBLE_EQ(apu_budget_get(), 0.0);
}

// The sync-watch line, for master clocks within 200 of the watched one.
TEST_F(HostClocks, SyncWatchLineWithinTwoHundredEitherSide)
{
    setenv("VENDREL_APU_MASTER_CLOCK", "1", 1);
    setenv("VENDREL_SYNC_WATCH", "100000", 1);
    apu_host_reload_switches_for_test();
    apu->apu_to_cpu[0] = 0xAA;
    for (uint64_t master : {99799ull, 99800ull, 100200ull, 100201ull}) {
        stand_in_cpu.master_cycles = master;
        char want[160];
        std::snprintf(want, sizeof want, "[sync] master=%llu portClock=%llu last=%llu out0=AA pc=%04X\n",
                      static_cast<unsigned long long>(master), static_cast<unsigned long long>(apu->spc_clock),
                      static_cast<unsigned long long>(apu_master_target_clock()), apu->spc->PC);
        testing::internal::CaptureStderr();
        host_lock();
        apu_sync_port_read(0x2140);
        host_unlock();
        const std::string out = testing::internal::GetCapturedStderr();
        if (master == 99799 || master == 100201)
            EXPECT_EQ(out, "");
        else
            EXPECT_EQ(out, want);
    }
    unsetenv("VENDREL_SYNC_WATCH");
}

int g_hook_calls;
int consume_hook(uint16_t, uint8_t) { g_hook_calls++; return 1; }
int pass_hook(uint16_t, uint8_t) { g_hook_calls++; return 0; }

TEST_F(HostClocks, ConsumingWriteHookStopsTheWriteButAllHooksRun)
{
    g_hook_calls = 0;
    apu_host_add_write_hook(consume_hook);
    apu_host_add_write_hook(pass_hook);
    apu_write_port(0x2141, 0x99);
    EXPECT_EQ(g_hook_calls, 2);
    EXPECT_EQ(apu->cpu_to_apu[1], 0);
    apu_host_clear_hooks();
    apu_write_port(0x2141, 0x99); // free-running: lands at once
    EXPECT_EQ(apu->cpu_to_apu[1], 0x99);
}

} // namespace
