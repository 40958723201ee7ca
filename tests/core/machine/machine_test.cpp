// The beam, the $42xx registers, the machine bus and DRAM refresh.
#include <cstdlib>

#include "tests/core/machine_fixture.h"

namespace {

// Moves one machine's beam by stepping it, by catching it up to a CPU time and by register
// accesses, then checks flags, counters and clocks. Three values of time are kept apart: the
// beam's place in m.v and m.h, the time it has caught up to in m.clock, and the CPU's own time in
// cpu.master_cycles. Callbacks put into g_snes_ports take the place of the DMA and PPU side. They
// capture nothing, so they count in static variables, which a test has to clear before use.
class BeamTest : public MachineTest {
protected:
    void step_to(uint32_t line, uint32_t dot)
    {
        const uint32_t target = line * SNES_LINE_CLOCKS + dot;
        const uint32_t here = m.v * SNES_LINE_CLOCKS + m.h;
        // The values are unsigned; adding a frame first keeps the difference from going below zero
        // when the target lies behind the beam.
        uint32_t n = (target + SNES_FRAME_CLOCKS - here) % SNES_FRAME_CLOCKS;
        while (n)
            n -= snes_step_clocks(&m, n);
    }
};

// VENDREL_DMA_ALIGN for one test: the DMA switches are read once per
// process, so they are read again on the way in and on the way out.
struct dma_align_switch {
    // The variable has to be set before the reload, which is what reads it. As an object in the
    // test's scope, the switch is also undone when a test leaves early.
    explicit dma_align_switch(const char *value)
    {
        setenv("VENDREL_DMA_ALIGN", value, 1);
        snes_dma_switches_reload_for_test();
    }
    ~dma_align_switch()
    {
        // The variable is removed, not put back to an earlier value, so later tests get the
        // default alignment.
        unsetenv("VENDREL_DMA_ALIGN");
        snes_dma_switches_reload_for_test();
    }
};

TEST_F(BeamTest, HtimeLimitsForTheHorizontalIrq)
{
    m.hirq_enable = 1;
    m.htime = 340;
    // The point is dot clock 340 x 4 = 1360, and the step ends one clock past it.
    EXPECT_EQ(snes_step_clocks(&m, 5000), 1361u);
    EXPECT_EQ(m.timeup, 1);
    EXPECT_EQ(m.h, 1361);
    m.timeup = 0;
    EXPECT_EQ(snes_step_clocks(&m, 5000), 1364u) << "again on the next line";
    EXPECT_EQ(m.v, 1);
    EXPECT_EQ(snes_clocks_until_irq(&m), 0u) << "timeup still set";

    m.htime = 341;
    m.timeup = 0;
    // 341 x 4 = 1364 is the length of a line, so no line contains the point and the step runs its
    // whole length.
    EXPECT_EQ(snes_step_clocks(&m, SNES_FRAME_CLOCKS), SNES_FRAME_CLOCKS);
    EXPECT_EQ(m.timeup, 0);
    // Here 0 means that no IRQ is coming; above, with timeup set, it meant that one is already
    // pending.
    EXPECT_EQ(snes_clocks_until_irq(&m), 0u);
}

TEST_F(BeamTest, VerticalIrqAndTheMissedPointDiagnostics)
{
    m.virq_enable = 1;
    m.vtime = 10;
    EXPECT_EQ(snes_clocks_until_irq(&m), 10u * 1364);
    // The IRQ point is 13640 clocks away, so this catch-up has more time than it may use and ends
    // at 13641.
    snes_catch_up(&m, 20000);
    EXPECT_EQ(m.timeup, 1);
    EXPECT_EQ(m.v, 10);
    EXPECT_EQ(m.h, 1);
    EXPECT_EQ(m.clock, 10u * 1364 + 1) << "catch-up stops at the IRQ point";

    // A point already passed when a step begins is counted, not raised.
    snes_machine fresh{};
    fresh.virq_enable = fresh.hirq_enable = 1;
    fresh.vtime = 3;
    fresh.htime = 50;
    fresh.v = 3;
    fresh.h = 500;
    // The point is dot clock 50 x 4 = 200 and the beam is at 500, so it is 300 late. The recorded
    // point packs the dot clock in the low 16 bits and the line above them.
    snes_step_clocks(&fresh, 100);
    EXPECT_EQ(fresh.timeup, 0);
    EXPECT_EQ(fresh.missed_irq_count, 1u);
    EXPECT_EQ(fresh.missed_irq_point, 200u | 3u << 16);
    EXPECT_EQ(fresh.missed_irq_late, 300);
    snes_step_clocks(&fresh, 100);
    EXPECT_EQ(fresh.missed_irq_count, 1u) << "the same point again";
}

TEST_F(BeamTest, NmiFlagFieldEndAndFrameWrap)
{
    static int field_ends, hdma_lines, hdma_inits;
    field_ends = hdma_lines = hdma_inits = 0;
    m.dma = fake_dma();
    g_snes_ports.ppu_raster_field_end = [] { field_ends++; };
    g_snes_ports.dma_hdma_line = [](dma_state *) { hdma_lines++; };
    g_snes_ports.dma_hdma_init = [](dma_state *) {};
    g_snes_ports.dma_hdma_init = [](dma_state *) { hdma_inits++; };
    m.virq_enable = 1;
    // Lines run from 0 to 261, so the enabled IRQ has no line to fire on and the frame is counted
    // as one without an IRQ.
    m.vtime = 300; // never reached
    step_to(225, 0);
    EXPECT_EQ(m.nmi_flag, 1);
    EXPECT_EQ(m.in_vblank, 1);
    EXPECT_EQ(field_ends, 1);
    EXPECT_EQ(hdma_lines, 225);
    EXPECT_EQ(snes_read_reg(&m, 0x4210), 0x82);
    EXPECT_EQ(snes_read_reg(&m, 0x4210), 0x02);
    // The reads above cleared the flag; it is raised again so that the next check shows the frame
    // wrap clearing it.
    m.nmi_flag = 1;
    step_to(0, 0);
    EXPECT_EQ(m.nmi_flag, 0);
    EXPECT_EQ(m.in_vblank, 0);
    EXPECT_EQ(hdma_inits, 1);
    EXPECT_EQ(m.frames_without_irq, 1u);
    EXPECT_EQ(m.vtime_without_irq, 300);

    snes_set_clock_hdma(&m, 0);
    EXPECT_EQ(m.hdma_by_caller, 1);
    snes_step_clocks(&m, SNES_FRAME_CLOCKS);
    // Still the 225 of the first frame: the lines of vertical blank added none, and neither does a
    // whole frame once the caller runs HDMA.
    EXPECT_EQ(hdma_lines, 225);
}

TEST_F(BeamTest, CatchUpNeverMovesTheBeamBack)
{
    snes_catch_up(&m, 5000);
    const uint16_t h = m.h, v = m.v;
    snes_catch_up(&m, 100);
    EXPECT_EQ(m.h, h);
    EXPECT_EQ(m.v, v);
    // The clock takes the earlier time even though the beam stays where it is.
    EXPECT_EQ(m.clock, 100u);
    // While suspended, a catch-up changes nothing, not even the clock. The flag is global and is
    // lowered again at once.
    g_snes_catch_up_suspended = 1;
    snes_catch_up(&m, 90000);
    g_snes_catch_up_suspended = 0;
    EXPECT_EQ(m.clock, 100u);
}

TEST_F(BeamTest, ClocksUntilALine)
{
    EXPECT_EQ(snes_clocks_until_line(&m, 0), 0u);
    EXPECT_EQ(snes_clocks_until_line(&m, 225), 225u * 1364);
    EXPECT_EQ(snes_clocks_until_line(&m, 262), 0u);
    m.h = 10;
    EXPECT_EQ(snes_clocks_until_line(&m, 0), SNES_FRAME_CLOCKS - 10);
    m.v = 261;
    EXPECT_EQ(snes_clocks_until_line(&m, 1), 2u * 1364 - 10);
}

TEST_F(BeamTest, PollingHvbjoyReachesVerticalBlank)
{
    int reads = 0;
    uint8_t v = 0;
    while (!((v = snes_read_reg(&m, 0x4212)) & 0x80) && reads < 10000)
        reads++;
    EXPECT_EQ(m.v, 225);
    // Each poll moves the beam 64 clocks before it answers. After 4795 polls it is at 306880,
    // short of 225 x 1364 = 306900; the next one sees the blank and is not counted.
    EXPECT_EQ(reads, (int)(225 * 1364 / 64));
    EXPECT_EQ(m.clock, 0u) << "polling leaves clock alone";
    EXPECT_EQ(m.nmi_flag, 1);
    // Simple horizontal blank from dot clock 1024.
    m.exact_timing = 1;
    m.h = 1023;
    EXPECT_EQ(snes_read_reg(&m, 0x4212) & 0x40, 0);
    m.h = 1024;
    EXPECT_EQ(snes_read_reg(&m, 0x4212) & 0x40, 0x40);
}

// Automatic horizontal-blank mode is exact in master-clock sync: the dot
// clock is projected to the CPU's time plus the access offset (20 outside the
// bridge), and blank is below 4 or from 1097.
TEST_F(BeamTest, ExactHorizontalBlankProjectsToTheCpuClock)
{
    g_snes_ports.apu_master_clock_mode = [] { return 1; };
    m.exact_timing = 1; // no polling advance
    m.clock = 5000;
    m.h = 100;
    // The projected dot clock is 100 + ahead + 20: 976 gives 1096, just before blank, and 977
    // gives 1097. 1244 gives 1364, which is 0 on the next line and still blank; 1248 gives 4,
    // where blank is over.
    struct row {
        int64_t ahead; // master_cycles - clock
        bool blank;
    } rows[] = {{976, false}, {977, true}, {1243, true}, {1244, true}, {1247, true}, {1248, false},
                {-20, false}, {-21, false}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.ahead);
        // The sum is made in signed arithmetic for the rows with a negative lead.
        cpu.master_cycles = (uint64_t)((int64_t)m.clock + r.ahead);
        EXPECT_EQ((snes_read_reg(&m, 0x4212) & 0x40) != 0, r.blank);
    }
    // With the CPU at or behind the beam the beam's own dot clock counts.
    m.h = 1200;
    cpu.master_cycles = m.clock - 20;
    EXPECT_EQ(snes_read_reg(&m, 0x4212) & 0x40, 0x40);
}

TEST_F(BeamTest, AutoJoypadBusyWindow)
{
    m.exact_timing = 1; // no polling advance on the $4212 reads below
    m.autojoy_enable = 1;
    m.port_word[0] = 0x001; // B
    step_to(225, 0);
    EXPECT_EQ(snes_read_reg(&m, 0x4212) & 1, 0);
    snes_step_clocks(&m, 1);
    EXPECT_EQ(snes_read_reg(&m, 0x4212) & 1, 1);
    // One clock has passed already, so this ends one short of the window's length, the last clock
    // that still reads busy.
    snes_step_clocks(&m, SNES_AUTOJOY_CLOCKS - 2);
    EXPECT_EQ(snes_read_reg(&m, 0x4212) & 1, 1);
    snes_step_clocks(&m, 1);
    EXPECT_EQ(snes_read_reg(&m, 0x4212) & 1, 0);
    EXPECT_EQ(snes_read_reg(&m, 0x4219), 0x80) << "B is bit 15";
    // Clearing NMITIMEN bit 0 ends a read in progress.
    m.autojoy_busy = 100;
    snes_write_reg(&m, 0x4200, 0x00);
    EXPECT_EQ(m.autojoy_busy, 0);
}

TEST_F(BeamTest, MultiplyAndDivide)
{
    EXPECT_EQ(snes_read_reg(&m, 0x4214), 0);
    snes_write_reg(&m, 0x4202, 0xFF);
    snes_write_reg(&m, 0x4203, 0xFF);
    EXPECT_EQ(snes_read_reg(&m, 0x4216), 0x01);
    // 255 x 255 = 65025 = $FE01, low byte at $4216.
    EXPECT_EQ(snes_read_reg(&m, 0x4217), 0xFE);
    // A zero divisor gives the quotient $FFFF and hands the dividend back as remainder. An
    // ordinary row: 1000 = 7 x 142 + 6.
    struct row {
        uint16_t dividend;
        uint8_t divisor;
        uint16_t quotient, remainder;
    } rows[] = {{0x1234, 0, 0xFFFF, 0x1234}, {1000, 7, 142, 6}, {0xFFFF, 1, 0xFFFF, 0}, {5, 200, 0, 5}};
    for (const row &r : rows) {
        snes_write_reg(&m, 0x4204, (uint8_t)r.dividend);
        snes_write_reg(&m, 0x4205, (uint8_t)(r.dividend >> 8));
        // The divisor goes last, as its write does the division with the dividend stored before
        // it.
        snes_write_reg(&m, 0x4206, r.divisor);
        EXPECT_EQ(snes_read_reg(&m, 0x4214) | snes_read_reg(&m, 0x4215) << 8, r.quotient);
        EXPECT_EQ(snes_read_reg(&m, 0x4216) | snes_read_reg(&m, 0x4217) << 8, r.remainder);
    }
}

TEST_F(BeamTest, TimerRegistersAndVtimeBehind)
{
    snes_write_reg(&m, 0x4207, 0x34);
    snes_write_reg(&m, 0x4208, 0x03);
    // Only bit 0 of $4208 counts, as bit 8 of the time: $03 adds $100 to $34.
    EXPECT_EQ(m.htime, 0x134);
    snes_write_reg(&m, 0x4200, 0x20);
    EXPECT_EQ(m.virq_enable, 1);
    snes_write_reg(&m, 0x420A, 0x00);
    m.v = 50;
    snes_write_reg(&m, 0x4209, 40);
    EXPECT_EQ(m.vtime, 40);
    EXPECT_EQ(m.vtime_behind_count, 1u);
    EXPECT_EQ(m.vtime_behind_line, 50);
    m.timeup = 1;
    EXPECT_EQ(snes_read_reg(&m, 0x4211), 0x80);
    EXPECT_EQ(snes_read_reg(&m, 0x4211), 0x00);
    m.timeup = 1;
    snes_write_reg(&m, 0x4200, 0x00);
    EXPECT_EQ(m.timeup, 0) << "no timer IRQ enabled";
}

TEST_F(BeamTest, GeneralDmaChargeWithoutAlignment)
{
    const dma_align_switch align_off("0");
    m.dma = fake_dma();
    // Just the low count byte of channel 0 is set. Channel 1 reads a count of 0, which the
    // two-channel charge below relies on.
    g_snes_ports.dma_read_reg = [](dma_state *, uint16_t a) -> uint8_t { return a == 0x4305 ? 16 : 0; };
    g_snes_ports.dma_start = [](dma_state *, uint8_t v, int h) { fake_note("start %02X %u", v, (unsigned)h); };
    static int steps;
    steps = 0;
    // Answers 1, 1, 0: the transfer is stepped until a step returns 0, three calls in all.
    g_snes_ports.dma_step = [](dma_state *) { return ++steps < 3 ? 1 : 0; };
    uint64_t body = 0;
    EXPECT_EQ(snes_dma_charge(&m, 0x01, &body), 148u);
    EXPECT_EQ(body, 136u);
    // The 12 clocks on top are charged once for the whole transfer, not per channel: 136 + 524296
    // + 12 = 524444.
    EXPECT_EQ(snes_dma_charge(&m, 0x03, nullptr), 136u + (65536u * 8 + 8) + 12) << "count 0 is 65536";
    const uint64_t cpu_before = cpu.master_cycles;
    snes_write_reg(&m, 0x420B, 0x01);
    EXPECT_EQ(m.clock, 148u);
    EXPECT_EQ(m.h, 148);
    // The CPU is held for the transfer too, so its clock passes the same time
    // and the next catch-up does not find the beam ahead of it.
    EXPECT_EQ(cpu.master_cycles, cpu_before + 148u);
    EXPECT_EQ(fake_log(), std::vector<std::string>{"start 01 0"});
    EXPECT_EQ(steps, 3);

    static uint64_t hooked;
    g_snes_dma_charge_hook = [](snes_machine *, uint64_t clocks) { hooked = clocks; };
    snes_write_reg(&m, 0x420B, 0x01);
    // The hook is global, so it is taken out before the checks.
    g_snes_dma_charge_hook = nullptr;
    EXPECT_EQ(hooked, 148u);
    EXPECT_EQ(m.clock, 148u);
    EXPECT_EQ(cpu.master_cycles, cpu_before + 148u) << "a hook takes the whole charge";
}

// A transfer that lasts past the start of vertical blank moves the beam only
// that far, whoever runs HDMA: the frame ends on time there (catch-ups stop
// the beam at it), the CPU's clock has the whole transfer, and once the next
// frame starts a catch-up runs the beam through the rest (with its HDMA
// lines).
TEST_F(BeamTest, ALongDmaStopsTheBeamAtVerticalBlank)
{
    const dma_align_switch align_off("0");
    m.dma = fake_dma();
    g_snes_ports.dma_read_reg = [](dma_state *, uint16_t) -> uint8_t { return 0; }; // 65536 bytes each
    g_snes_ports.dma_start = [](dma_state *, uint8_t, int) {};
    g_snes_ports.dma_step = [](dma_state *) { return 0; };
    static int hdma_lines;
    g_snes_ports.dma_hdma_line = [](dma_state *) { hdma_lines++; };
    g_snes_ports.dma_hdma_init = [](dma_state *) {};
    // Eight channels of 65536 bytes: 8 x 524296 + 12 = 4194380 clocks, more than eleven frames.
    const uint64_t charge = 8 * (65536u * 8 + 8) + 12;
    for (const int beam_runs_hdma : {0, 1}) {
        SCOPED_TRACE(beam_runs_hdma);
        snes_set_clock_hdma(&m, beam_runs_hdma);
        step_to(100, 0);
        m.clock = cpu.master_cycles = 1000000;
        // Cleared after step_to, which runs HDMA lines of its own when the beam has charge of
        // them.
        hdma_lines = 0;
        snes_write_reg(&m, 0x420B, 0xFF);
        EXPECT_EQ(m.v, 225);
        EXPECT_EQ(m.h, 0);
        EXPECT_EQ(m.clock, 1000000u + 125 * SNES_LINE_CLOCKS);
        EXPECT_EQ(cpu.master_cycles, 1000000u + charge);
        EXPECT_EQ(hdma_lines, beam_runs_hdma ? 125 : 0);
        snes_catch_up(&m, cpu.master_cycles);
        EXPECT_EQ(m.v, 225) << "the frame ended there";
        EXPECT_EQ(m.h, 0);
        // While this is set, catch-ups hold the beam at vertical blank. The test clears it by hand
        // in place of a frame start.
        g_snes_dma_frame_end = 0; // the next frame starts
        snes_catch_up(&m, cpu.master_cycles);
        EXPECT_EQ(m.clock, cpu.master_cycles);
        EXPECT_EQ((uint64_t)m.v * SNES_LINE_CLOCKS + m.h, (100 * SNES_LINE_CLOCKS + charge) % SNES_FRAME_CLOCKS);
    }

    // Started right at the start of vertical blank, it runs to the next one.
    snes_set_clock_hdma(&m, 0);
    step_to(225, 0);
    const uint64_t clock = m.clock;
    snes_write_reg(&m, 0x420B, 0xFF);
    EXPECT_EQ(m.clock, clock + SNES_FRAME_CLOCKS);
    EXPECT_EQ(m.v, 225);
    g_snes_dma_frame_end = 0;
}

TEST_F(BeamTest, CounterLatchProjectsAndHasTwoLongDots)
{
    // A dot is four clocks, but the long dots take two more each: 1296 gives (1296 - 2) / 4 = 323.
    // From 1311 on both are taken off: (1311 - 4) / 4 = 326.
    struct row {
        uint64_t ahead;
        uint16_t dot, line;
    } rows[] = {{0, 0, 0}, {4, 1, 0}, {1292, 323, 0}, {1296, 323, 0}, {1310, 327, 0}, {1311, 326, 0},
                {1363, 339, 0}, {1364 + 8, 2, 1}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.ahead);
        cpu.master_cycles = m.clock + r.ahead;
        uint16_t dot = 0xFFFF, line = 0xFFFF;
        snes_hv_latch(&dot, &line);
        EXPECT_EQ(dot, r.dot);
        EXPECT_EQ(line, r.line);
    }
    // Behind the beam: the line moves back, wrapping to 261.
    m.clock = 100;
    cpu.master_cycles = 90;
    uint16_t dot = 0, line = 0;
    snes_hv_latch(&dot, &line);
    EXPECT_EQ(line, 261);
    EXPECT_EQ(dot, (1364 - 10 - 4) / 4);
}

TEST_F(BeamTest, WrioFallingEdgeLatchesTheCounters)
{
    m.ppu = fake_ppu();
    g_snes_ports.ppu_read = [](ppu_state *, uint8_t reg) -> uint8_t {
        fake_note("r %02X", reg);
        return 0;
    };
    // Bit 7 stays high here, so there is no edge. The write of $40 below drops it, and the latch
    // is made by a read of PPU register $37.
    snes_write_reg(&m, 0x4201, 0xC0);
    EXPECT_TRUE(fake_log().empty());
    snes_write_reg(&m, 0x4201, 0x40);
    EXPECT_EQ(fake_log(), std::vector<std::string>{"r 37"});
    EXPECT_EQ(snes_read_reg(&m, 0x4213), 0x40);
}

TEST_F(BeamTest, MachineBusWramPortAndObserver)
{
    static std::vector<std::string> seen;
    seen.clear();
    g_snes_wram_observer = [](uint32_t off, uint8_t v, const char *src) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s %05X=%02X", src, off, v);
        seen.push_back(buf);
    };
    // Bank $7F is the upper 64 KB of work RAM, so the observer gets offset $10001. The next write,
    // in bank $80, reaches the low RAM through a mirror and is reported under another name.
    snes_write(&m, 0x7F0001, 0x11);
    snes_write(&m, 0x801000, 0x22);
    snes_write(&m, 0x002181, 0xFF);
    snes_write(&m, 0x002182, 0xFF);
    snes_write(&m, 0x002183, 0x01);
    EXPECT_EQ(m.wram_port, 0x1FFFFu);
    snes_write(&m, 0x002180, 0x33);
    EXPECT_EQ(m.wram_port, 0u) << "the port address wraps";
    EXPECT_EQ(snes_read(&m, 0x7F0001), 0x11);
    EXPECT_EQ(snes_read(&m, 0x001000), 0x22);
    // Stored directly, past the bus, so the observer's list does not grow.
    g_ram[0] = 0x5C;
    EXPECT_EQ(snes_read_bbus(&m, 0x80), 0x5C);
    EXPECT_EQ(m.wram_port, 1u);
    EXPECT_EQ(g_ram[0x1FFFF], 0x33);
    EXPECT_EQ(snes_read(&m, 0x002190), 0);
    EXPECT_EQ((std::vector<std::string>{"snes_write 10001=11", "snes_write_mirror 01000=22", "wmdata 1FFFF=33"}),
              seen);
    // Only the low byte of the port address changes: it goes from 1 to 5, where the next data
    // write lands.
    snes_write_bbus(&m, 0x81, 0x05);
    snes_write_bbus(&m, 0x80, 0x44);
    EXPECT_EQ(g_ram[5], 0x44);
}

TEST_F(BeamTest, DramRefreshChargesFortyClocksPerLine)
{
    cpu.master_cycles = 1000;
    // An anchor of 0 counts as unset.
    snes_dram_refresh_set(0, 0);
    snes_dram_refresh_account(); // unset anchor: only anchors
    EXPECT_EQ(cpu.master_cycles, 1000u);
    cpu.master_cycles += 3 * 1364 + 5;
    snes_dram_refresh_account();
    // Three whole lines cost 3 x 40 = 120 clocks and the five left over are carried. The new
    // anchor lies after the charge, so the charge itself is not counted as time passed.
    EXPECT_EQ(cpu.master_cycles, 1000u + 3 * 1364 + 5 + 120);
    uint64_t rem = 0, anchor = 0;
    snes_dram_refresh_get(&rem, &anchor);
    EXPECT_EQ(rem, 5u);
    EXPECT_EQ(anchor, cpu.master_cycles);
    cpu.master_cycles += 5000u * 1364;
    snes_dram_refresh_account();
    snes_dram_refresh_get(&rem, nullptr);
    EXPECT_EQ(rem, 0u) << "a gap of more than 4096 lines charges nothing";
}

} // namespace
