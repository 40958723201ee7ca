// The step loop's idle-loop shortcuts against the plain interpreter: the $D9
// wait and the vertical-blank waits on a HiROM image with the loops at the
// title's addresses, the stable-loop detector (replay of a listed poll loop,
// the quiescent exit) and the poll-gate yields.
#include "tests/core/bridge/bridge_fixture.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "core/bridge/shortcuts.h"
#include "core/runtime/runtime.h"
#include "core/snes.h"

namespace {

void set_switch(const char *name, bool on)
{
    if (on)
        setenv(name, "1", 1);
    else
        unsetenv(name);
    vendrel::bridge::shortcut_switches_reload();
}

class Shortcuts : public BridgeTest {
protected:
    void SetUp() override
    {
        rom.assign(0x40000, 0xEA);
        BridgeTest::SetUp();
        cart.kind = SNES_CART_HIROM;
        cart.rom = rom.data();
        cart.rom_size = (uint32_t)rom.size();
        snes_set_clock_irq(1);
        snes_runtime_reset();
        set_switch("VENDREL_NO_D9FF", false);
        set_switch("VENDREL_NO_VBLANK_FF", false);
        set_switch("VENDREL_VFF_LOG", false);
        g_interp_poll_site_count = 0;
    }
    // A second machine in the same test: everything back to power-on.
    void fresh()
    {
        BridgeTest::TearDown();
        m = snes_machine{};
        cart = snes_cart{};
        cpu = snes_cpu_regs{};
        std::memset(cpu_side, 0, sizeof cpu_side);
        SetUp();
    }

    void TearDown() override
    {
        set_switch("VENDREL_NO_D9FF", false);
        set_switch("VENDREL_NO_VBLANK_FF", false);
        set_switch("VENDREL_VFF_LOG", false);
        g_interp_poll_site_count = 0;
        BridgeTest::TearDown();
    }

    // Bytes into the HiROM image at a 24-bit address of banks $C0-$C3.
    void put_hi(uint32_t addr, std::initializer_list<uint8_t> bytes)
    {
        uint32_t off = addr & 0x3FFFFFu;
        for (uint8_t b : bytes)
            rom[off++] = b;
    }

    void native_8bit(bool irq_off)
    {
        cpu.flag_e = 0;
        cpu.flag_m = 1;
        cpu.flag_x = 1;
        cpu.flag_d = 0;
        cpu.flag_i = irq_off;
        cpu.D = 0;
    }

    // Time moved to a master clock, the machine with it.
    void move_to(uint64_t clock)
    {
        cpu.master_cycles = clock;
        snes_catch_up(&m, clock);
        snes_dram_refresh_sync();
    }

    int run_scheduler(uint32_t pc, uint64_t frame_end)
    {
        interp_bridge_set_frame_end(frame_end);
        const int r = interp_bridge_enter_frame(&cpu, pc);
        interp_bridge_set_frame_end(0);
        return r;
    }

    void advance_frames(uint32_t n)
    {
        for (uint32_t i = 0; i < n; i++)
            snes_run_frame(0);
    }
};

// ---- $D9 wait -------------------------------------------------------------------

struct d9_outcome {
    int result;
    uint8_t reason;
    uint32_t resume;
    uint16_t line;
    uint64_t master, cycles;
    std::vector<uint8_t> wram;
};

class D9Wait : public Shortcuts {
protected:
    // LDA $D9 / BEQ $84B2 at $C0:84B2, then STA $0300 / WAI: the wait ends
    // once the IRQ handler (played by the test) has set $D9.
    d9_outcome run_wait(bool fast)
    {
        set_switch("VENDREL_NO_D9FF", !fast);
        put_hi(0xC084B2, {0xA5, 0xD9, 0xF0, 0xFC, 0x8D, 0x00, 0x03, 0xCB});
        native_8bit(false);
        m.virq_enable = 1;
        m.vtime = 216;
        move_to(200 * SNES_LINE_CLOCKS);
        d9_outcome o{};
        const uint64_t m0 = cpu.master_cycles, c0 = cpu.cpu_cycles;
        o.result = run_scheduler(0xC084B2, 400000);
        o.reason = last_resume().reason;
        o.resume = interp_bridge_resume_pc();
        o.line = m.v;
        // The handler: acknowledge and set the flag.
        m.timeup = 0;
        m.virq_enable = 0;
        g_ram[0x00D9] = 0x5A;
        EXPECT_EQ(run_scheduler(o.resume, 400000), 1);
        EXPECT_EQ(last_resume().reason, INTERP_RESUME_WAI);
        o.master = cpu.master_cycles - m0;
        o.cycles = cpu.cpu_cycles - c0;
        o.line = m.v;
        o.wram.assign(g_ram, g_ram + SNES_WRAM_SIZE);
        return o;
    }
};

TEST_F(D9Wait, LeavesAtTheIrqWithTheSameMemoryAndLineAsTheInterpreter)
{
    const d9_outcome slow = run_wait(false);
    fresh();
    const d9_outcome fast = run_wait(true);
    EXPECT_EQ(slow.reason, INTERP_RESUME_IRQ_PENDING);
    EXPECT_EQ(fast.reason, INTERP_RESUME_D9_IRQ);
    EXPECT_TRUE(fast.resume == 0xC084B2u || fast.resume == 0xC084B4u) << std::hex << fast.resume;
    EXPECT_EQ(fast.result, 1);
    EXPECT_EQ(fast.line, slow.line);
    EXPECT_EQ(fast.line, 216);
    EXPECT_EQ(g_ram[0x0300], 0x5A);
    EXPECT_TRUE(fast.wram == slow.wram);
}

TEST_F(D9Wait, StepsOf36MasterClocksUntilTimeupRises)
{
    put_hi(0xC084B2, {0xA5, 0xD9, 0xF0, 0xFC});
    native_8bit(false);
    m.virq_enable = 1;
    m.vtime = 216;
    move_to(210 * SNES_LINE_CLOCKS);
    const uint64_t m0 = cpu.master_cycles, c0 = cpu.cpu_cycles;
    EXPECT_EQ(run_scheduler(0xC084B2, 400000), 1);
    EXPECT_EQ(last_resume().reason, INTERP_RESUME_D9_IRQ);
    const uint64_t cycles = cpu.cpu_cycles - c0, master = cpu.master_cycles - m0;
    // Each pass is LDA (3 cycles, 18 clocks) and the taken BEQ (3, 18); the
    // rest of the clock is DRAM refresh, 40 per line.
    const uint32_t resume = interp_bridge_resume_pc();
    EXPECT_EQ(cycles % 6, resume == 0xC084B4u ? 3u : 0u);
    EXPECT_EQ((master - 6 * cycles) % 40, 0u);
    EXPECT_GT(master - 6 * cycles, 0u);
    EXPECT_TRUE(m.timeup);

    // Preconditions that leave the loop to the interpreter: V-IRQ not at
    // line 216, I set (the loop then runs until the frame end), or a direct
    // page away from 0 (LDA $D9 then reads another byte).
    const struct {
        uint16_t vtime;
        bool irq_off;
        uint16_t direct;
    } plain[] = {{215, false, 0}, {216, true, 0}, {216, false, 0x0100}, {216, false, 0x0001}};
    for (const auto &p : plain) {
        fresh();
        put_hi(0xC084B2, {0xA5, 0xD9, 0xF0, 0xFC});
        native_8bit(p.irq_off);
        cpu.D = p.direct;
        m.virq_enable = 1;
        m.vtime = p.vtime;
        move_to(210 * SNES_LINE_CLOCKS);
        EXPECT_EQ(run_scheduler(0xC084B2, 210 * SNES_LINE_CLOCKS + 3000), 1);
        EXPECT_NE(last_resume().reason, INTERP_RESUME_D9_IRQ);
        EXPECT_NE(last_resume().reason, INTERP_RESUME_D9_DEADLINE);
    }
}

// The decimal flag changes neither LDA nor BEQ: the fast path still runs.
TEST_F(D9Wait, TheDecimalFlagKeepsTheFastPath)
{
    put_hi(0xC084B2, {0xA5, 0xD9, 0xF0, 0xFC});
    native_8bit(false);
    cpu.flag_d = 1;
    m.virq_enable = 1;
    m.vtime = 216;
    move_to(210 * SNES_LINE_CLOCKS);
    EXPECT_EQ(run_scheduler(0xC084B2, 400000), 1);
    EXPECT_EQ(last_resume().reason, INTERP_RESUME_D9_IRQ);
}

TEST_F(D9Wait, FrameEndComesFirst)
{
    put_hi(0xC084B2, {0xA5, 0xD9, 0xF0, 0xFC});
    native_8bit(false);
    m.virq_enable = 1;
    m.vtime = 216;
    move_to(100 * SNES_LINE_CLOCKS);
    const uint64_t end = 100 * SNES_LINE_CLOCKS + 5000;
    EXPECT_EQ(run_scheduler(0xC084B2, end), 1);
    EXPECT_EQ(last_resume().reason, INTERP_RESUME_D9_DEADLINE);
    EXPECT_GE(cpu.master_cycles, end);
    EXPECT_LT(cpu.master_cycles, end + 18 + 40);
}

// ---- Vertical-blank waits -----------------------------------------------------------

struct vff_outcome {
    uint64_t master;
    uint16_t line;
    std::string log;
    std::vector<uint8_t> wram;
};

class VblankWait : public Shortcuts {
protected:
    // LDA $4212 / BPL at $C2:0B51 (the wait for the vertical blank), then
    // STA $0300 / WAI.
    vff_outcome run_wait(bool fast, uint32_t frames, uint64_t intra)
    {
        set_switch("VENDREL_NO_VBLANK_FF", !fast);
        set_switch("VENDREL_VFF_LOG", true);
        put_hi(0xC20B51, {0xAD, 0x12, 0x42, 0x10, 0xFB, 0x8D, 0x00, 0x03, 0xCB});
        native_8bit(false);
        advance_frames(frames);
        move_to(intra);
        vff_outcome o{};
        const uint64_t m0 = cpu.master_cycles;
        testing::internal::CaptureStderr();
        const int r = interp_bridge_run(&cpu, 0xC20B51, cpu.S, nullptr, nullptr, INTERP_YIELD_SCHEDULER, 0, 0, 0,
                                        nullptr, 0, 0);
        o.log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r, 1);
        EXPECT_EQ(last_resume().reason, INTERP_RESUME_WAI);
        o.master = cpu.master_cycles - m0;
        o.line = m.v;
        o.wram.assign(g_ram, g_ram + SNES_WRAM_SIZE);
        return o;
    }
};

TEST_F(VblankWait, SkipsToTheFirstLoopBoundaryOfLine225)
{
    const vff_outcome fast = run_wait(true, 11, 100000);
    EXPECT_NE(fast.log.find("[VFF] entry f=11 pc=C20B51 m=100000 intra=100000 v=73 "), std::string::npos)
        << fast.log;
    // 306,900 - 100,000 = 206,900, raised to the next multiple of 42.
    EXPECT_NE(fast.log.find(" skip=206934\n"), std::string::npos) << fast.log;
    EXPECT_NE(fast.log.find("target=306934 "), std::string::npos) << fast.log;
    fresh();
    const vff_outcome slow = run_wait(false, 11, 100000);
    EXPECT_EQ(slow.log.find("fire"), std::string::npos);
    EXPECT_EQ(fast.line, slow.line);
    EXPECT_EQ(fast.line, 225);
    EXPECT_TRUE(fast.wram == slow.wram);
}

TEST_F(VblankWait, NeverFiresInFrame10)
{
    const vff_outcome o = run_wait(true, 10, 100000);
    EXPECT_NE(o.log.find("[VFF] entry f=10 "), std::string::npos) << o.log;
    EXPECT_EQ(o.log.find("fire"), std::string::npos) << o.log;
    EXPECT_EQ(o.line, 225);
}

TEST_F(VblankWait, StopsBeforeAVirqLineAndNotInsideAFrameEndRun)
{
    // V-IRQ at line 100 comes before line 225: the last loop boundary
    // before the IRQ line.
    m.virq_enable = 1;
    m.vtime = 100;
    set_switch("VENDREL_VFF_LOG", true);
    put_hi(0xC20B51, {0xAD, 0x12, 0x42, 0x10, 0xFB});
    native_8bit(false);
    advance_frames(11);
    move_to(100000);
    testing::internal::CaptureStderr();
    interp_bridge_run(&cpu, 0xC20B51, cpu.S, nullptr, nullptr, INTERP_YIELD_SCHEDULER, 0, 0, 0, nullptr, 0, 0);
    const std::string log = testing::internal::GetCapturedStderr();
    // L = 136,400: 36,399 clocks to the line, 36,372 of them whole passes.
    EXPECT_NE(log.find("d=36399 target=136372 skip=36372\n"), std::string::npos) << log;
    EXPECT_EQ(last_resume().reason, INTERP_RESUME_IRQ_PENDING);

    // A scheduler run with a frame end (the floor's) never takes it.
    fresh();
    set_switch("VENDREL_VFF_LOG", true);
    put_hi(0xC20B51, {0xAD, 0x12, 0x42, 0x10, 0xFB});
    native_8bit(false);
    advance_frames(11);
    move_to(100000);
    testing::internal::CaptureStderr();
    run_scheduler(0xC20B51, 120000);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// ---- Stable loops ---------------------------------------------------------------------

struct loop_outcome {
    int result;
    uint8_t reason;
    uint32_t resume;
    uint64_t master, cycles, steps;
    uint16_t a, line, dot;
};

// Where a shortcut's run and the interpreter's must end alike.
void expect_same_end(const loop_outcome &fast, const loop_outcome &slow)
{
    EXPECT_EQ(fast.result, slow.result);
    EXPECT_EQ(fast.resume, slow.resume);
    EXPECT_EQ(fast.master, slow.master);
    EXPECT_EQ(fast.cycles, slow.cycles);
    EXPECT_EQ(fast.line, slow.line);
    EXPECT_EQ(fast.dot, slow.dot);
    EXPECT_EQ(fast.a, slow.a);
}

class StableLoop : public Shortcuts {
protected:
    loop_outcome run_loop(uint32_t pc, uint64_t end)
    {
        loop_outcome o{};
        const uint64_t steps = interp_recent_count();
        o.result = run_scheduler(pc, end);
        o.reason = last_resume().reason;
        o.resume = interp_bridge_resume_pc();
        o.master = cpu.master_cycles;
        o.cycles = cpu.cpu_cycles;
        o.steps = interp_recent_count() - steps;
        o.a = cpu.A;
        o.line = m.v;
        o.dot = m.h;
        return o;
    }
};

TEST_F(StableLoop, ListedPollLoopIsReplayedToWhereTheInterpreterGets)
{
    // $7E:2000: LDA $0040 / BEQ -5, polling a flag nobody sets, with I set.
    put(0x7E2000, {0xAD, 0x40, 0x00, 0xF0, 0xFB});
    const uint64_t end = 50000;
    native_8bit(true);
    move_to(1000);
    const loop_outcome slow = run_loop(0x7E2000, end);

    fresh();
    put(0x7E2000, {0xAD, 0x40, 0x00, 0xF0, 0xFB});
    native_8bit(true);
    move_to(1000);
    g_interp_poll_sites[0] = 0x7E2000;
    g_interp_poll_site_count = 1;
    const loop_outcome fast = run_loop(0x7E2000, end);

    EXPECT_EQ(slow.reason, INTERP_RESUME_DEADLINE);
    EXPECT_EQ(fast.reason, INTERP_RESUME_DEADLINE);
    // Candidates are scanned lowest history slot first, so the chain of
    // repeats builds once the history has wrapped (64 steps).
    EXPECT_LT(fast.steps, 70u);
    EXPECT_GT(slow.steps, 1000u);
    expect_same_end(fast, slow);
}

TEST_F(StableLoop, ListedLoopWithIrqsOpenIsNotReplayed)
{
    put(0x7E2000, {0xAD, 0x40, 0x00, 0xF0, 0xFB});
    native_8bit(false);
    m.virq_enable = 1;
    m.vtime = 200;
    move_to(1000);
    g_interp_poll_sites[0] = 0x7E2000;
    g_interp_poll_site_count = 1;
    const loop_outcome o = run_loop(0x7E2000, 50000);
    EXPECT_EQ(o.reason, INTERP_RESUME_DEADLINE);
    EXPECT_GT(o.steps, 1000u);
}

TEST_F(StableLoop, QuiescentLoopLeavesOnceTheFirstCandidateIsARepeat)
{
    // BRA to itself: nothing is read or written between passes. The first
    // candidate found (lowest slot) is step 1's snapshot, no repeat, until
    // step 64 takes slot 0: step 65 then finds a repeat and leaves.
    put(0x7E2000, {0x80, 0xFE});
    native_8bit(false);
    move_to(1000);
    const loop_outcome o = run_loop(0x7E2000, 50000);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.reason, INTERP_RESUME_QUIESCENT);
    EXPECT_EQ(o.resume, 0x7E2000u);
    EXPECT_EQ(o.steps, 65u);
}

TEST_F(StableLoop, LoopWithABusWriteNeverMatches)
{
    // STA $0100 / BRA -5: every pass writes.
    put(0x7E2000, {0x8D, 0x00, 0x01, 0x80, 0xFB});
    native_8bit(false);
    move_to(1000);
    const loop_outcome o = run_loop(0x7E2000, 50000);
    EXPECT_EQ(o.reason, INTERP_RESUME_DEADLINE);
    EXPECT_GT(o.steps, 1000u);
}

// A step the detector shows to repeat an earlier one is applied from that
// step's record. An unrelated PC hook keeps every step on the interpreter, so
// the same run with one shows what the record must leave.
struct repeat_case {
    const char *name;
    std::vector<uint8_t> code; // at $7E:2000
    bool irq_off;
    uint64_t start, end;
    uint8_t reason;
    int virq_line = -1; // a V-IRQ armed at this line (masked by I)
};

struct repeat_outcome {
    loop_outcome loop;
    uint64_t insns, insn_cycles, volatile_reads;
    uint8_t open_bus;
    uint32_t last_address, last_edge_repeat;
    uint64_t edges;
    std::vector<uint8_t> wram;
    uint8_t timeup;
    uint64_t refresh_remainder, refresh_anchor;
    // The last steps noted and the repeat counts of the last edges.
    std::vector<uint64_t> recent;
    std::vector<uint32_t> edge_repeats;
};

class RepeatedSteps : public StableLoop {
protected:
    repeat_outcome run_case(const repeat_case &c, bool interpreted)
    {
        fresh();
        for (size_t i = 0; i < c.code.size(); i++)
            g_ram[0x2000 + i] = c.code[i];
        native_8bit(c.irq_off);
        cpu.DB = 0;
        if (c.virq_line >= 0) {
            m.virq_enable = 1;
            m.vtime = (uint16_t)c.virq_line;
        }
        move_to(c.start);
        static const interp_pc_hook kNowhere[1] = {{0x3F0000, [](snes_cpu_regs *, uint32_t) {}}};
        g_interp_pc_hooks = interpreted ? kNowhere : nullptr;
        g_interp_pc_hook_count = interpreted ? 1 : 0;
        // The edge ring outlives runs: other edges first, so that neither run
        // goes on counting the other's.
        for (uint32_t i = 0; i < 8; i++)
            interp_bridge_note_edge(0x3F0000 + i, 0x3F0100 + i, INTERP_EDGE_JUMP, 0x4C, 0x1F0);
        repeat_outcome o{};
        const uint64_t insns = interp_total_insns(), cycles = interp_total_cycles();
        const uint64_t vol = g_interp_bridge.volatile_read_count, edges = interp_edge_count();
        o.loop = run_loop(0x7E2000, c.end);
        g_interp_pc_hooks = nullptr;
        g_interp_pc_hook_count = 0;
        o.insns = interp_total_insns() - insns;
        o.insn_cycles = interp_total_cycles() - cycles;
        o.volatile_reads = g_interp_bridge.volatile_read_count - vol;
        o.open_bus = cpu.open_bus;
        o.last_address = cart.last_address;
        o.edges = interp_edge_count() - edges;
        o.last_edge_repeat = interp_edge_at(interp_edge_count() - 1)->repeat;
        o.wram.assign(g_ram, g_ram + SNES_WRAM_SIZE);
        o.timeup = m.timeup;
        snes_dram_refresh_get(&o.refresh_remainder, &o.refresh_anchor);
        for (uint64_t k = interp_recent_count() - o.loop.steps; k < interp_recent_count(); k++) {
            const interp_recent_entry &e = *interp_recent_at(k);
            o.recent.push_back((uint64_t)e.addr << 32 | (uint64_t)e.s << 8 | e.opcode);
        }
        for (uint64_t k = interp_edge_count() - 4; k < interp_edge_count(); k++)
            o.edge_repeats.push_back(interp_edge_at(k)->repeat);
        return o;
    }
};

TEST_F(RepeatedSteps, LeaveWhatTheInterpreterLeaves)
{
    const repeat_case cases[] = {
        // BRA to itself: the quiescent exit after 65 steps.
        {"self branch", {0x80, 0xFE}, false, 1000, 50000, INTERP_RESUME_QUIESCENT},
        // NOP / LDA $7E:1000 (a plain memory read) / BRA -6.
        {"memory read", {0xEA, 0xAF, 0x00, 0x10, 0x7E, 0x80, 0xFA}, true, 1000, 50000, INTERP_RESUME_QUIESCENT},
        // BIT RDNMI / BPL -5 / STP: its reads are not polls, so it is quiescent.
        {"RDNMI wait", {0x2C, 0x10, 0x42, 0x10, 0xFB, 0xDB}, true, 1000, 150000, INTERP_RESUME_QUIESCENT},
        // The same wait entered just before line 225: the flag rises between
        // repeated steps and the STP is reached.
        {"RDNMI wait into the vertical blank", {0x2C, 0x10, 0x42, 0x10, 0xFB, 0xDB}, true,
         225 * SNES_LINE_CLOCKS - 600, 240 * SNES_LINE_CLOCKS, INTERP_RESUME_WAI},
        // A masked V-IRQ whose line passes while the steps repeat: the
        // machine is caught up after every one of them.
        {"masked V-IRQ passing", {0xEA, 0xAF, 0x00, 0x10, 0x7E, 0x80, 0xFA}, true, 30 * SNES_LINE_CLOCKS - 700,
         40 * SNES_LINE_CLOCKS, INTERP_RESUME_QUIESCENT, 30},
        // The same loop with the V-IRQ open: the IRQ line rises between
        // repeated steps and the run leaves at once.
        {"open V-IRQ rising", {0xEA, 0xAF, 0x00, 0x10, 0x7E, 0x80, 0xFA}, false, 30 * SNES_LINE_CLOCKS - 500,
         40 * SNES_LINE_CLOCKS, INTERP_RESUME_IRQ_PENDING, 30},
        // The frame end reached between repeated steps.
        {"frame end", {0xEA, 0xAF, 0x00, 0x10, 0x7E, 0x80, 0xFA}, true, 1000, 1700, INTERP_RESUME_DEADLINE},
        // Line 225 passed while the steps repeat: from there the machine is
        // caught up after every step.
        {"across line 225", {0xEA, 0xAF, 0x00, 0x10, 0x7E, 0x80, 0xFA}, true, 225 * SNES_LINE_CLOCKS - 400,
         240 * SNES_LINE_CLOCKS, INTERP_RESUME_QUIESCENT},
        // Steps taken together up to shortly before line 225, then one at a
        // time across it.
        {"handed back before line 225", {0xEA, 0xAF, 0x00, 0x10, 0x7E, 0x80, 0xFA}, true,
         225 * SNES_LINE_CLOCKS - 1500, 240 * SNES_LINE_CLOCKS, INTERP_RESUME_QUIESCENT},
        // BRA +1 / (skipped) / LDA $7E:1000 / BRA -9: a period of three steps
        // with two control transfers, noted in turn; the owed APU time
        // crosses the flush threshold several times on the way.
        {"two transfers a pass", {0x80, 0x01, 0xEA, 0xAF, 0x00, 0x10, 0x7E, 0x80, 0xF7}, true, 1000, 50000,
         INTERP_RESUME_QUIESCENT},
    };
    for (const repeat_case &c : cases) {
        SCOPED_TRACE(c.name);
        // The repeated run first: the bridge's tables live on the stack, and
        // after the plain run they would already hold what the repeated run
        // must leave there.
        const repeat_outcome fast = run_case(c, false);
        const repeat_outcome slow = run_case(c, true);
        EXPECT_EQ(slow.loop.reason, c.reason);
        expect_same_end(fast.loop, slow.loop);
        EXPECT_EQ(fast.loop.reason, slow.loop.reason);
        EXPECT_EQ(fast.loop.steps, slow.loop.steps);
        EXPECT_EQ(fast.insns, slow.insns);
        EXPECT_EQ(fast.insn_cycles, slow.insn_cycles);
        EXPECT_EQ(fast.volatile_reads, slow.volatile_reads);
        EXPECT_EQ(fast.open_bus, slow.open_bus);
        EXPECT_EQ(fast.last_address, slow.last_address);
        EXPECT_EQ(fast.edges, slow.edges);
        EXPECT_EQ(fast.last_edge_repeat, slow.last_edge_repeat);
        EXPECT_TRUE(fast.wram == slow.wram);
        EXPECT_EQ(fast.timeup, slow.timeup);
        EXPECT_EQ(fast.refresh_remainder, slow.refresh_remainder);
        EXPECT_EQ(fast.refresh_anchor, slow.refresh_anchor);
        EXPECT_EQ(fast.recent, slow.recent);
        EXPECT_EQ(fast.edge_repeats, slow.edge_repeats);
        if (c.virq_line >= 0) {
            EXPECT_EQ(slow.timeup, 1);
        }
    }
}

// ---- Poll gate ------------------------------------------------------------------------------

TEST_F(StableLoop, PollGateYieldsAtAStablePollAndAJoypadWait)
{
    // Yield run (its yield address elsewhere) polling $0040 without effect:
    // the second pass over the loop head yields with stable_poll.
    put(0x7E1100, {0xAD, 0x40, 0x00, 0xD0, 0xFB});
    g_ram[0x0040] = 0x01;
    const uint64_t steps = interp_recent_count();
    EXPECT_EQ(interp_bridge_run(&cpu, 0x7E1100, cpu.S, nullptr, nullptr, 0x7E9000, 0x0041, 0x00, 0, nullptr, 0, 0),
              1);
    EXPECT_EQ(interp_recent_count() - steps, 4u);
    EXPECT_EQ(last_resume().reason, INTERP_RESUME_STABLE_POLL);
    EXPECT_EQ(interp_bridge_resume_pc(), 0x7E1100u);

    // LDA $4218 / BNE +5 / LDA $4219 / BEQ back: no button, so the wait
    // yields at the BEQ with the loop head as the resume address.
    put(0x7E1200, {0xAD, 0x18, 0x42, 0xD0, 0x05, 0xAD, 0x19, 0x42, 0xF0, 0xF6});
    EXPECT_EQ(interp_bridge_run(&cpu, 0x7E1200, cpu.S, nullptr, nullptr, 0x7E9000, 0x0041, 0x00, 0, nullptr, 0, 0),
              1);
    EXPECT_EQ(last_resume().reason, INTERP_RESUME_JOYPAD_WAIT);
    EXPECT_EQ(interp_bridge_resume_pc(), 0x7E1200u);
}

} // namespace
