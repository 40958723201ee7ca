// The interpreter bridge: returns and exits, bounces into translated bodies
// with the return-skip byte, the step budget, WAI, interrupt runs, yields with
// their unwinds, the frame-start reset, and the bus accounting.
#include "tests/core/bridge/bridge_fixture.h"

#include "core/bridge/shortcuts.h"

#include <cstdlib>
#include <string>

#include "apu/apu_host.h"

namespace {

// A budget of 10 is raised to the minimum of 1,000; read once per process,
// so it is set before any run.
const bool kCapSet = [] {
    setenv("VENDREL_INTERP_STEP_CAP", "10", 1);
    return true;
}();

int g_body_calls;
uint8_t g_body_mode;
int g_body_result;
// An RTL or RTS as a translated body does it.
int body_rtl(snes_cpu_regs *c)
{
    g_body_calls++;
    g_body_mode = c->entry_mode;
    c->S = (uint16_t)(c->S + 3);
    c->A = 0x4242;
    return g_body_result;
}
int body_rts(snes_cpu_regs *c)
{
    g_body_calls++;
    g_body_mode = c->entry_mode;
    c->S = (uint16_t)(c->S + 2);
    return g_body_result;
}

class BridgeRun : public BridgeTest {
protected:
    void SetUp() override
    {
        BridgeTest::SetUp();
        g_body_calls = 0;
        g_body_mode = 0xFF;
        g_body_result = 0;
    }
};

TEST_F(BridgeRun, ReturnPastTheEntryLevelLeavesWithTheCallersContinuation)
{
    ASSERT_TRUE(kCapSet);
    // $7E:1000: JSR $1010 / LDA #$55 / RTS; $7E:1010: LDX #$07 / RTS.
    put(0x7E1000, {0x20, 0x10, 0x10, 0xA9, 0x55, 0x60});
    put(0x7E1010, {0xA2, 0x07, 0x60});
    push_return(0x1234);
    uint32_t ret = 0;
    const uint16_t entry_s = cpu.S;
    EXPECT_EQ(run_plain(0x7E1000, &ret), 1);
    // The inner RTS came back to the entry level and interpretation went on.
    EXPECT_EQ(ret, 0x7E1234u);
    EXPECT_EQ(cpu.A & 0xFF, 0x55);
    EXPECT_EQ(cpu.X, 0x07);
    EXPECT_EQ(cpu.S, (uint16_t)(entry_s + 2));
    EXPECT_GT(cpu.master_cycles, 0u);
    EXPECT_EQ(g_interp_bridge.bridge_depth, 0);
    EXPECT_EQ(g_interp_bridge.interp_pc, 0u);
    EXPECT_STREQ(g_interp_bridge.site_name, "(none)");
}

TEST_F(BridgeRun, BounceRunsTheBodyAndResumesPastTheInlineBytes)
{
    // JSL $00:9000 / two data bytes (STP STP, never run) / LDA #$11 / RTS.
    const aot_entry table[] = {
        {0x009000u, {body_rtl, body_rtl, body_rtl, body_rtl}, 2},
        {AOT_SENTINEL_PC, {nullptr, nullptr, nullptr, nullptr}, 0},
    };
    aot_install_table(table, 1);
    put(0x7E1000, {0x22, 0x00, 0x90, 0x00, 0xDB, 0xDB, 0xA9, 0x11, 0x60});
    push_return(0x2000);
    uint32_t ret = 0;
    EXPECT_EQ(run_plain(0x7E1000, &ret), 1);
    EXPECT_EQ(g_body_calls, 1);
    EXPECT_EQ(g_body_mode, 3);
    EXPECT_EQ(ret, 0x7E2000u);
    EXPECT_EQ(cpu.A, 0x4211); // the body's A, low byte then loaded
    // The bounce is recorded as an aot_call edge from the call site.
    bool found = false;
    for (uint64_t k = interp_edge_count() > 8 ? interp_edge_count() - 8 : 0; k < interp_edge_count(); k++) {
        const interp_edge_entry &e = *interp_edge_at(k);
        found = found || (e.kind == INTERP_EDGE_AOT_CALL && e.from == 0x7E1000u && e.to == 0x009000u);
    }
    EXPECT_TRUE(found);
}

TEST_F(BridgeRun, JsrBounceUsesEntryModeTwoAndTheRamGuard)
{
    // The body stands for code at $7E:3000, translated from the byte $60.
    put(0x7E3000, {0x60});
    const uint32_t hash = (2166136261u ^ 0x60u) * 16777619u;
    const aot_guard guards[] = {{0x7E3000u, 1, hash}};
    const aot_entry table[] = {
        {0x7E3000u, {body_rts, body_rts, body_rts, body_rts}, 0},
        {AOT_SENTINEL_PC, {nullptr, nullptr, nullptr, nullptr}, 0},
    };
    aot_install_table(table, 1);
    aot_install_guards(guards, 1);
    put(0x7E1000, {0x20, 0x00, 0x30, 0x60});
    push_return(0x2000);
    EXPECT_EQ(run_plain(0x7E1000), 1);
    EXPECT_EQ(g_body_calls, 1);
    EXPECT_EQ(g_body_mode, 2);

    // Changed bytes: the guard refuses, and the target is interpreted.
    put(0x7E3000, {0xA9, 0x33, 0x60});
    cpu.S = 0x01F0;
    push_return(0x2000);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_plain(0x7E1000), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_body_calls, 1);
    EXPECT_EQ(cpu.A & 0xFF, 0x33);
    EXPECT_NE(err.find("[ram-guard] $7E3000 live WRAM bytes no longer match"), std::string::npos);
}

TEST_F(BridgeRun, ExitAddressHandsOverToItsBody)
{
    const aot_entry table[] = {
        {0x7E1004u, {body_rts, body_rts, body_rts, body_rts}, 0},
        {AOT_SENTINEL_PC, {nullptr, nullptr, nullptr, nullptr}, 0},
    };
    aot_install_table(table, 1);
    const aot_guard guards[] = {{0x7E1004u, 1, (2166136261u ^ 0xDBu) * 16777619u}};
    aot_install_guards(guards, 1);
    put(0x7E1000, {0xEA, 0xEA, 0xEA, 0xEA, 0xDB});
    const uint32_t exits[] = {0x7E1004u};
    EXPECT_EQ(run_plain(0x7E1000, nullptr, exits, 1), 1);
    EXPECT_EQ(g_body_calls, 1);
    EXPECT_EQ(g_body_mode, 0);
}

TEST_F(BridgeRun, StepBudgetRaisedToTheMinimumEndsASpin)
{
    EXPECT_EQ(interp_bridge_step_cap(), 1000u);
    put(0x7E1000, {0x80, 0xFE}); // BRA to itself
    const uint64_t before = interp_recent_count();
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_plain(0x7E1000), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(interp_recent_count() - before, 1000u);
    EXPECT_NE(err.find("[interp_cap] entry=$7E1000 last=$7E1000 op=$80"), std::string::npos);
    EXPECT_NE(err.find("[interp_cap] head: $7E1000/80"), std::string::npos);
    EXPECT_EQ(last_resume().reason, INTERP_RESUME_STEP_CAP);
    EXPECT_EQ(interp_bridge_resume_pc(), 0x7E1000u);
    // The spin is one edge entry, however often it looped.
    const interp_edge_entry &e = *interp_edge_at(interp_edge_count() - 1);
    EXPECT_EQ(e.kind, INTERP_EDGE_BRANCH);
    EXPECT_EQ(e.repeat, 999u);
}

TEST_F(BridgeRun, CapReportEndsWithTheLastInstructionAndItsCompareOperand)
{
    // NOP, then CMP $0040 / BRA -5: the 1,000th instruction is the compare.
    put(0x7E10FF, {0xEA, 0xCD, 0x40, 0x00, 0x80, 0xFB});
    g_ram[0x0040] = 0x5A;
    cpu.A = 0x1234;
    cpu.X = 0x0005;
    cpu.Y = 0x0006;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_plain(0x7E10FF), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    for (const char *line : {
             "[interp_cap] entry=$7E10FF last=$7E1100 op=$CD m=1 x=1 db=$00 sp=$01F0 a=$1234 flag=$00\n",
             "[interp_cap] head: $7E10FF/EA $7E1100/CD $7E1103/80 $7E1100/CD $7E1103/80 $7E1100/CD $7E1103/80 "
             "$7E1100/CD\n",
             " $7E1103>$7E1100(branch x499)\n",
             "[diag] PC=$7E1100 op=$CD m=1 x=1 db=$00 a=$1234 x16=$0005 y16=$0006 sp=$01F0\n"
             "  -> CMP $0040 mem=$5A\n",
         })
        EXPECT_NE(err.find(line), std::string::npos) << line << err;
    EXPECT_NE(err.find("\n[interp_cap] edges: $"), std::string::npos) << err;
    // The same last address reports its [diag] line once per process.
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_plain(0x7E10FF), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("[diag]"), std::string::npos);
}

TEST_F(BridgeRun, WaiIsSkippedInAPlainRunAndEndsASchedulerRun)
{
    put(0x7E1000, {0xCB, 0xA9, 0x01, 0x60}); // WAI / LDA #1 / RTS
    push_return(0x2000);
    EXPECT_EQ(run_plain(0x7E1000), 1);
    EXPECT_EQ(cpu.A & 0xFF, 1);
    EXPECT_EQ(interp_bridge_take_yield(), 0u);

    EXPECT_EQ(interp_bridge_enter_frame(&cpu, 0x7E1000), 1);
    EXPECT_EQ(interp_bridge_take_yield(), 1u);
    EXPECT_EQ(interp_bridge_take_yield(), 0u);
    EXPECT_EQ(interp_bridge_resume_pc(), 0x7E1001u);
    EXPECT_EQ(last_resume().reason, INTERP_RESUME_WAI);
    EXPECT_EQ(last_resume().sched, 1);
    EXPECT_EQ(g_interp_bridge.sched_depth, 0);
}

TEST_F(BridgeRun, SchedulerLeavesBeforeItsSecondInstructionOnAPendingIrq)
{
    put(0x7E1000, {0xEA, 0xEA, 0xEA});
    cpu.flag_i = 0;
    m.timeup = 1;
    const uint64_t before = interp_recent_count();
    EXPECT_EQ(interp_bridge_enter_frame(&cpu, 0x7E1000), 1);
    EXPECT_EQ(interp_recent_count() - before, 1u);
    EXPECT_EQ(last_resume().reason, INTERP_RESUME_IRQ_PENDING);
    EXPECT_EQ(interp_bridge_resume_pc(), 0x7E1001u);
}

TEST_F(BridgeRun, SchedulerStopsAtTheFrameEnd)
{
    put(0x7E1000, {0x80, 0xFE});
    interp_bridge_set_frame_end(600);
    EXPECT_EQ(interp_bridge_enter_frame(&cpu, 0x7E1000), 1);
    interp_bridge_set_frame_end(0);
    EXPECT_GE(cpu.master_cycles, 600u);
    EXPECT_LT(cpu.master_cycles, 600u + 40);
    EXPECT_EQ(last_resume().reason, INTERP_RESUME_DEADLINE);
    // The machine's beam followed the CPU clock.
    EXPECT_EQ(m.clock, cpu.master_cycles);
}

TEST_F(BridgeRun, InterruptRunEndsAtItsRti)
{
    // Handler: LDA #$77 / RTI, entered with a native frame pushed.
    put(0x7E1000, {0xA9, 0x77, 0x40});
    cpu.flag_e = 0;
    g_ram[0x01F0] = 0x7E;
    g_ram[0x01EF] = 0x12;
    g_ram[0x01EE] = 0x34;
    g_ram[0x01ED] = 0x30;
    cpu.S = 0x01EC;
    EXPECT_EQ(interp_bridge_enter_interrupt(&cpu, 0x7E1000), 1);
    EXPECT_EQ(cpu.A & 0xFF, 0x77);
    EXPECT_EQ(cpu.S, 0x01F0);
    EXPECT_EQ(cpu.PB, 0x7E);
}

// The poll gate off for one test (it would end a wait loop at its second
// pass).
struct pollgate_off {
    pollgate_off()
    {
        setenv("VENDREL_NO_POLLGATE", "1", 1);
        vendrel::bridge::shortcut_switches_reload();
    }
    ~pollgate_off()
    {
        unsetenv("VENDREL_NO_POLLGATE");
        vendrel::bridge::shortcut_switches_reload();
    }
};

TEST_F(BridgeRun, YieldRunAtItsWaitLoop)
{
    // LDA $0040 / BNE -5 at the yield address, waiting for $0040 = 0.
    put(0x7E1100, {0xAD, 0x40, 0x00, 0xD0, 0xFB});
    auto run_wait = [&] {
        return interp_bridge_run(&cpu, 0x7E1100, cpu.S, nullptr, nullptr, 0x7E1100, 0x0040, 0x00, 0, nullptr, 0, 0);
    };
    // Not reached: the recognised loop gets DB = PB and an 8-bit A, and the
    // run leaves quietly at the wait once past its 16th step (the poll gate,
    // which would end it at its second pass, is off here).
    const pollgate_off no_gate;
    g_ram[0x0040] = 0x01;
    cpu.DB = 0x12;
    cpu.flag_m = 0;
    const uint64_t resumes = interp_resume_count(), steps = interp_recent_count();
    EXPECT_EQ(run_wait(), 1);
    EXPECT_EQ(interp_recent_count() - steps, 18u);
    EXPECT_EQ(interp_resume_count(), resumes);
    EXPECT_EQ(cpu.DB, 0x7E);
    EXPECT_EQ(cpu.flag_m, 1);
    EXPECT_EQ(g_interp_bridge.sched_depth, 0);
    EXPECT_EQ(g_interp_bridge.yield_pc, 0u);
    // Reached: the run leaves before running anything, with the wait as the
    // resume address.
    g_ram[0x0040] = 0x00;
    EXPECT_EQ(run_wait(), 1);
    EXPECT_EQ(interp_recent_count() - steps, 18u);
    ASSERT_EQ(interp_resume_count(), resumes + 1);
    EXPECT_EQ(last_resume().reason, INTERP_RESUME_YIELD_FLAG);
    EXPECT_EQ(last_resume().sched, 1);
    EXPECT_EQ(interp_bridge_resume_pc(), 0x7E1100u);
}

// VENDREL_WLOG_STATE is looked up at every run: set (even empty), the
// registers reach the record once more right before each instruction, so
// the pre-step hook sees the wait loop's DB = PB of the same step.
TEST_F(BridgeRun, WlogStateIsLookedUpAtEveryRun)
{
    put(0x7E1100, {0xAD, 0x40, 0x00, 0xD0, 0xFB});
    const pollgate_off no_gate;
    static int steps;
    static uint8_t first_db;
    g_interp_pre_step_hook = [](uint32_t, uint8_t, uint8_t) {
        if (steps++ == 0)
            first_db = g_cpu->DB;
    };
    g_ram[0x0040] = 0x01;
    for (const char *value : {static_cast<const char *>(nullptr), "", "1", static_cast<const char *>(nullptr)}) {
        SCOPED_TRACE(value ? value : "unset");
        if (value)
            setenv("VENDREL_WLOG_STATE", value, 1);
        else
            unsetenv("VENDREL_WLOG_STATE");
        cpu.DB = 0x12;
        steps = 0;
        EXPECT_EQ(interp_bridge_run(&cpu, 0x7E1100, cpu.S, nullptr, nullptr, 0x7E1100, 0x0040, 0x00, 0, nullptr, 0, 0),
                  1);
        EXPECT_EQ(first_db, value ? 0x7E : 0x12);
    }
    g_interp_pre_step_hook = nullptr;
}

// Yield mode with a nested plain run: the inner run reaches the scheduler's
// wait with the flag already set, arms the unwind and leaves; the body's
// non-zero result travels back; the owner consumes the unwind, resumes at the
// wait and leaves there with yield_flag.
uint32_t g_nested_pc;
int body_nested(snes_cpu_regs *c)
{
    g_body_calls++;
    const int r = interp_bridge_run(c, g_nested_pc, c->S, nullptr, nullptr, 0, 0, 0, 0, nullptr, 0, 0);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(g_interp_bridge.unwind_armed, 1u);
    EXPECT_EQ(g_interp_bridge.unwind_owner, 1u);
    return 1;
}

TEST_F(BridgeRun, NestedHandOffArmsAnUnwindTheOwnerConsumes)
{
    const aot_entry table[] = {
        {0x009000u, {body_nested, body_nested, body_nested, body_nested}, 0},
        {AOT_SENTINEL_PC, {nullptr, nullptr, nullptr, nullptr}, 0},
    };
    aot_install_table(table, 1);
    // Outer: JSL $00:9000 / BRA to itself (never reached). Wait at $7E:1100:
    // LDA $0040 / BNE -5. Inner run: NOP / JMP $1100.
    put(0x7E1000, {0x22, 0x00, 0x90, 0x00, 0x80, 0xFE});
    put(0x7E1100, {0xAD, 0x40, 0x00, 0xD0, 0xFB});
    put(0x7E1200, {0xEA, 0x4C, 0x00, 0x11});
    g_nested_pc = 0x7E1200;
    g_ram[0x0040] = 0x01;
    const uint64_t resumes = interp_resume_count();
    EXPECT_EQ(interp_bridge_run(&cpu, 0x7E1000, cpu.S, nullptr, nullptr, 0x7E1100, 0x0040, 0x01, 0, nullptr, 0, 0),
              1);
    EXPECT_EQ(g_body_calls, 1);
    ASSERT_EQ(interp_resume_count() - resumes, 3u);
    EXPECT_EQ(interp_resume_at(resumes)->reason, INTERP_RESUME_NESTED_HANDOFF);
    EXPECT_EQ(interp_resume_at(resumes)->action, INTERP_ACTION_UNWIND_ARM);
    EXPECT_EQ(interp_resume_at(resumes + 1)->reason, INTERP_RESUME_YIELD_UNWIND);
    EXPECT_EQ(interp_resume_at(resumes + 1)->action, INTERP_ACTION_UNWIND_CONSUME);
    EXPECT_EQ(interp_resume_at(resumes + 2)->reason, INTERP_RESUME_YIELD_FLAG);
    EXPECT_EQ(interp_bridge_resume_pc(), 0x7E1100u);
    EXPECT_EQ(g_interp_bridge.unwind_armed, 0u);
    EXPECT_EQ(g_interp_bridge.sched_depth, 0);
    EXPECT_EQ(g_interp_bridge.yield_pc, 0u);
}

TEST_F(BridgeRun, NonLocalReturnResults)
{
    const aot_entry table[] = {
        {0x009000u, {body_rtl, body_rtl, body_rtl, body_rtl}, 0},
        {AOT_SENTINEL_PC, {nullptr, nullptr, nullptr, nullptr}, 0},
    };
    aot_install_table(table, 1);
    put(0x7E1000, {0x22, 0x00, 0x90, 0x00, 0x80, 0xFE});
    g_body_result = 5;
    EXPECT_EQ(run_plain(0x7E1000), 1); // depth 1: plain 1
    // In yield mode the non-local return is contained: result 0.
    testing::internal::CaptureStderr();
    EXPECT_EQ(interp_bridge_run(&cpu, 0x7E1000, cpu.S, nullptr, nullptr, 0x7E1100, 0x0040, 0x01, 0, nullptr, 0, 0),
              0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("contained bail"), std::string::npos);
}

TEST_F(BridgeRun, FrameStartClearsWhatAnAbortLeftRaised)
{
    g_interp_bridge.bridge_depth = 3;
    g_interp_bridge.sched_depth = 2;
    g_interp_bridge.yield_pc = 0x7E1100;
    g_interp_bridge.bridge_active = 1;
    g_interp_bridge.yield_run = 1;
    g_interp_bridge.unwind_armed = 1;
    snes_frame_prologue();
    EXPECT_EQ(g_interp_bridge.bridge_depth, 0);
    EXPECT_EQ(g_interp_bridge.sched_depth, 0);
    EXPECT_EQ(g_interp_bridge.yield_pc, 0u);
    EXPECT_EQ(g_interp_bridge.bridge_active, 0u);
    EXPECT_EQ(g_interp_bridge.yield_run, 0u);
    EXPECT_EQ(g_interp_bridge.unwind_armed, 0u);
    // A plain run afterwards takes the plain exits again: WAI is skipped.
    put(0x7E1000, {0xCB, 0x60});
    push_return(0x2000);
    EXPECT_EQ(run_plain(0x7E1000), 1);
    EXPECT_EQ(interp_bridge_take_yield(), 0u);

    // An abandoned yield run's wait, with its flag reached: a plain run at
    // that address after the frame start is no nested run and must not hand
    // the wait to a scheduler that no longer exists.
    g_interp_bridge.bridge_depth = 2;
    g_interp_bridge.sched_depth = 1;
    g_interp_bridge.yield_pc = 0x7E1100;
    g_interp_bridge.yield_flag_addr = 0x0040;
    g_interp_bridge.yield_want = 0x01;
    g_interp_bridge.bridge_active = 1;
    g_interp_bridge.yield_run = 1;
    snes_frame_prologue();
    g_ram[0x0040] = 0x01;
    put(0x7E1100, {0xA9, 0x21, 0x60}); // LDA #$21 / RTS
    cpu.S = 0x01F0;
    push_return(0x3000);
    uint32_t ret = 0;
    EXPECT_EQ(run_plain(0x7E1100, &ret), 1);
    EXPECT_EQ(ret, 0x7E3000u);
    EXPECT_EQ(cpu.A & 0xFF, 0x21);
    EXPECT_EQ(g_interp_bridge.unwind_armed, 0u);
    EXPECT_EQ(g_interp_bridge.bridge_depth, 0);
    EXPECT_EQ(g_interp_bridge.yield_flag_addr, 0u);
    EXPECT_EQ(g_interp_bridge.yield_want, 0u);
    EXPECT_EQ(apu_accounting(), 0);
}

TEST_F(BridgeRun, PcHookRedirectsTheGuest)
{
    put(0x7E1000, {0xDB});             // STP, never run
    put(0x7E1100, {0xA9, 0x99, 0x60}); // LDA #$99 / RTS
    push_return(0x2000);
    static int calls;
    calls = 0;
    const interp_pc_hook hook{0x7E1000, [](snes_cpu_regs *, uint32_t) {
                                  calls++;
                                  g_interp_redirect = 1;
                                  g_interp_redirect_pb = 0x7E;
                                  g_interp_redirect_pc = 0x1100;
                              }};
    g_interp_pc_hooks = &hook;
    g_interp_pc_hook_count = 1;
    EXPECT_EQ(run_plain(0x7E1000), 1);
    g_interp_pc_hooks = nullptr;
    g_interp_pc_hook_count = 0;
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(cpu.A & 0xFF, 0x99);
    EXPECT_STREQ(g_interp_bridge.site_name, "(none)");
    EXPECT_EQ(dravik_call_stack.depth, 0);
}

// ---- Bus callbacks -----------------------------------------------------------

TEST_F(BridgeRun, PollCacheCountsChangesNotReads)
{
    const uint64_t reads = g_interp_bridge.poll_read_count, changes = g_interp_bridge.poll_change_count;
    g_ram[0x0050] = 3;
    interp_bridge_read8(&cpu, 0x000050);
    interp_bridge_read8(&cpu, 0x000050);
    EXPECT_EQ(g_interp_bridge.poll_read_count - reads, 2u);
    EXPECT_EQ(g_interp_bridge.poll_change_count - changes, 1u);
    g_ram[0x0050] = 4;
    interp_bridge_read8(&cpu, 0x000050);
    EXPECT_EQ(g_interp_bridge.poll_change_count - changes, 2u);
    // Work RAM in bank $7E is no poll address and no volatile read.
    const uint64_t vol = g_interp_bridge.volatile_read_count;
    interp_bridge_read8(&cpu, 0x7E0050);
    EXPECT_EQ(g_interp_bridge.poll_read_count - reads, 3u);
    EXPECT_EQ(g_interp_bridge.volatile_read_count, vol);
    EXPECT_TRUE(interp_bridge_is_poll_address(0x004212));
    EXPECT_TRUE(interp_bridge_is_poll_address(0x802140));
    EXPECT_FALSE(interp_bridge_is_poll_address(0x004200));
    EXPECT_FALSE(interp_bridge_is_poll_address(0xC00000));
}

TEST_F(BridgeRun, ApuPortReadFlushesTheOwedClocksFirst)
{
    g_interp_bridge.owed_apu_clocks = 500;
    apu_budget_set(0);
    cpu.master_cycles = 123456;
    interp_bridge_read8(&cpu, 0x002140);
    EXPECT_EQ(g_interp_bridge.owed_apu_clocks, 0u);
    // No APU is attached, so the budget is not spent.
    EXPECT_DOUBLE_EQ(apu_budget_get(), 500.0 * 17088.0 / 357368.0);
    apu_host_clock_state clocks;
    apu_host_clock_save(&clocks);
    EXPECT_EQ(clocks.touch_master, 123456u) << "the flush moves the touch clock to the CPU's";
    apu_budget_set(0);
}

TEST_F(BridgeRun, SixteenBitPortStoresServedReadModifyWriteDeclined)
{
    EXPECT_TRUE(interp_bridge_write16(&cpu, 0x002140, 0x002141, 0x1234, 0));
    EXPECT_FALSE(interp_bridge_write16(&cpu, 0x002140, 0x002141, 0x1234, 1));
    EXPECT_FALSE(interp_bridge_write16(&cpu, 0x7E2140, 0x7E2141, 0x1234, 0));
    EXPECT_FALSE(interp_bridge_write16(&cpu, 0x001000, 0x001001, 0x1234, 0));
    uint16_t v = 0;
    EXPECT_FALSE(interp_bridge_read16(&cpu, 0x00FFFF, 0x010000, &v));
}

TEST_F(BridgeRun, IoCycleGivesTheAccessOffsetInsideAnInstruction)
{
    EXPECT_EQ(interp_bridge_io_cycle(0x2137, 4), 4);
    interp_bridge_open_step();
    interp_bridge_read8(&cpu, 0x7E1000);          // 8 clocks
    interp_bridge_read8(&cpu, 0x002137);          // 6 clocks
    EXPECT_EQ(interp_bridge_io_cycle(0x2137, 4), 8 + 2);
    EXPECT_EQ(interp_bridge_io_cycle(0x2138, 4), 8 + 6 + 2);
    EXPECT_EQ(interp_bridge_io_cycle(0x2100, 4), 4);
    EXPECT_EQ(g_interp_bridge.step_bus_accesses, 2u);
    EXPECT_EQ(g_interp_bridge.step_bus_master, 14u);
    interp_bridge_close_step();
    EXPECT_EQ(interp_bridge_io_cycle(0x2137, 4), 4);
}

} // namespace
