// The interpreter floor: the reset vector first, NMI and IRQ through their
// vectors, WAI carried across frames with idle time, the restart hook, and
// the draw routine's HDMA line calls.
#include "tests/core/bridge/bridge_fixture.h"

#include "core/floor/floor.h"
#include "ppu/ppu.h"

namespace {

class FloorTest : public BridgeTest {
protected:
    static ppu_state *ppu()
    {
        static ppu_state *p = new ppu_state();
        return p;
    }

    void SetUp() override
    {
        BridgeTest::SetUp();
        ppu_reset(ppu());
        ppu_raster_reset();
        g_ppu = ppu();
        m.ppu = ppu();
        cpu.flag_e = 1;
        cpu.S = 0x01FF;
        interp_floor_reset_vector();
        // Reset: CLC / XCE / INC $0010 / NOP / loop: INC $0013 / BRA loop.
        put_rom(0x8000, {0x18, 0xFB, 0xEE, 0x10, 0x00, 0xEA, 0xEE, 0x13, 0x00, 0x80, 0xFB});
        // NMI: LDA $4210 / STA $0012 / INC $0011 / RTI.
        put_rom(0x9000, {0xAD, 0x10, 0x42, 0x8D, 0x12, 0x00, 0xEE, 0x11, 0x00, 0x40});
        // IRQ: LDA $4211 / INC $0014 / RTI.
        put_rom(0xA000, {0xAD, 0x11, 0x42, 0xEE, 0x14, 0x00, 0x40});
        put_rom(0xFFFC, {0x00, 0x80});
        put_rom(0xFFEA, {0x00, 0x90});
        put_rom(0xFFEE, {0x00, 0xA0});
    }

    void TearDown() override
    {
        g_ppu = nullptr;
        BridgeTest::TearDown();
    }
};

TEST_F(FloorTest, FirstFrameStartsAtTheResetVectorWithoutNmi)
{
    m.nmi_enable = 1;
    interp_floor_run_frame();
    EXPECT_EQ(g_ram[0x0010], 1);
    EXPECT_GT(g_ram[0x0013], 0);
    EXPECT_EQ(g_ram[0x0011], 0);
    // The frame ends with the instruction that crosses the start of line 225.
    EXPECT_GE(cpu.master_cycles, 225u * 1364u);
    EXPECT_LT(cpu.master_cycles, 225u * 1364u + 64);
    EXPECT_EQ(m.clock, cpu.master_cycles);
    EXPECT_EQ(m.v, 225);
    EXPECT_EQ(cpu.flag_e, 0);
}

TEST_F(FloorTest, LaterFramesRunTheNmiHandlerThenContinueTheProgram)
{
    interp_floor_run_frame();
    m.nmi_enable = 1;
    const uint8_t before = g_ram[0x0013];
    interp_floor_run_frame();
    EXPECT_EQ(g_ram[0x0011], 1);
    EXPECT_EQ(g_ram[0x0012] & 0x80, 0x80); // RDNMI read as set
    EXPECT_EQ(g_ram[0x0010], 1);           // not restarted
    EXPECT_NE(g_ram[0x0013], before);
    EXPECT_GE(cpu.master_cycles, 225u * 1364u + 357368u);
    EXPECT_LT(cpu.master_cycles, 225u * 1364u + 357368u + 64);
    interp_floor_run_frame();
    EXPECT_EQ(g_ram[0x0011], 2);
}

TEST_F(FloorTest, NmiInEmulationModeReturnsToTheProgram)
{
    put_rom(0x8000, {0xEA, 0xEA}); // stay in emulation mode
    interp_floor_run_frame();
    ASSERT_EQ(cpu.flag_e, 1);
    const uint16_t s = cpu.S;
    m.nmi_enable = 1;
    interp_floor_run_frame();
    EXPECT_EQ(g_ram[0x0011], 1);
    EXPECT_EQ(cpu.PB, 0);
    EXPECT_EQ(cpu.S, s);
    interp_floor_run_frame();
    EXPECT_EQ(g_ram[0x0011], 2);
    EXPECT_EQ(cpu.S, s);
}

TEST_F(FloorTest, WaitingGuestLetsTimeMoveOnAndStaysWaitingAcrossFrames)
{
    // loop: WAI / BRA loop.
    put_rom(0x8006, {0xCB, 0x80, 0xFD});
    interp_floor_run_frame();
    EXPECT_EQ(g_interp_floor_waiting, 1);
    EXPECT_EQ(cpu.master_cycles, 225u * 1364u);
    const uint64_t insns = interp_recent_count();
    interp_floor_run_frame();
    // Without NMI or IRQ the guest never ran again in the second frame.
    EXPECT_EQ(interp_recent_count(), insns);
    EXPECT_EQ(g_interp_floor_waiting, 1);
    EXPECT_EQ(cpu.master_cycles, 225u * 1364u + 357368u);
    EXPECT_EQ(m.clock, cpu.master_cycles);
    // An NMI wakes it: the handler runs and the WAI loop goes on.
    m.nmi_enable = 1;
    interp_floor_run_frame();
    EXPECT_EQ(g_ram[0x0011], 1);
    EXPECT_EQ(g_interp_floor_waiting, 1);
}

TEST_F(FloorTest, TimerIrqGoesThroughItsVector)
{
    put_rom(0x8005, {0x58}); // CLI
    m.virq_enable = 1;
    m.vtime = 100;
    interp_floor_run_frame();
    EXPECT_EQ(g_ram[0x0014], 1);
    EXPECT_EQ(m.timeup, 0); // acknowledged by the handler's $4211 read
}

// The restart alone, with no hand on the bridge or the CPU, begins the
// program again: at the reset vector, with the CPU out of the native mode
// the program switched to, and neither a WAI nor an STP of the old program
// holding the new one.
TEST_F(FloorTest, RestartHookBeginsAgainAtTheResetVector)
{
    const struct {
        const char *name;
        std::initializer_list<uint8_t> at_8006; // where the program's loop is
    } cases[] = {
        {"running", {0xEE, 0x13, 0x00, 0x80, 0xFB}}, // INC $0013 / BRA loop
        {"waiting", {0xCB, 0x80, 0xFD}},             // WAI / BRA loop
        {"stopped", {0xDB}},                         // STP
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        interp_floor_reset_vector();
        std::memset(g_ram, 0, 0x100);
        put_rom(0x8006, c.at_8006);
        m.nmi_enable = 0;
        interp_floor_run_frame();
        interp_floor_run_frame();
        ASSERT_EQ(g_ram[0x0010], 1);
        ASSERT_EQ(cpu.flag_e, 0);
        ASSERT_NE(interp_bridge_resume_pc(), 0u);
        cpu.flag_m = cpu.flag_x = 0;
        cpu.D = 0x1234;
        cpu.DB = 0x7E;

        interp_floor_reset_vector();
        EXPECT_EQ(g_interp_floor_waiting, 0);
        EXPECT_EQ(g_interp_bridge.stopped, 0u);
        EXPECT_EQ(interp_bridge_resume_pc(), 0u);
        EXPECT_EQ(cpu.flag_e, 1);
        EXPECT_EQ(cpu.flag_m, 1);
        EXPECT_EQ(cpu.flag_x, 1);
        EXPECT_EQ(cpu.flag_i, 1);
        EXPECT_EQ(cpu.D, 0);
        EXPECT_EQ(cpu.DB, 0);
        EXPECT_EQ(cpu.S >> 8, 0x01);
        interp_floor_run_frame();
        EXPECT_EQ(g_ram[0x0010], 2);
    }
}

TEST_F(FloorTest, StpParksTheGuestUntilTheRestart)
{
    // INC $0010 ... then STP where the loop was; the NMI handler never runs.
    put_rom(0x8006, {0xDB, 0xEE, 0x15, 0x00});
    m.nmi_enable = 1;
    interp_floor_run_frame();
    EXPECT_EQ(g_interp_bridge.stopped, 1u);
    EXPECT_EQ(interp_bridge_resume_pc(), 0x008006u);
    interp_floor_run_frame();
    interp_floor_run_frame();
    EXPECT_EQ(g_ram[0x0011], 0); // no NMI taken
    EXPECT_EQ(g_ram[0x0015], 0); // nothing after the STP ran
    EXPECT_GE(cpu.master_cycles, 225u * 1364u + 2 * 357368u);
    interp_floor_reset_vector();
    EXPECT_EQ(g_interp_bridge.stopped, 0u);
}

int g_hdma_lines, g_hdma_inits;

TEST_F(FloorTest, DrawReplaysTheFieldWithOneHdmaLinePerVisibleLine)
{
    static char dma_storage[64];
    g_dma = reinterpret_cast<dma_state *>(dma_storage);
    g_hdma_lines = g_hdma_inits = 0;
    g_snes_ports.dma_hdma_line = [](dma_state *) { g_hdma_lines++; };
    g_snes_ports.dma_hdma_init = [](dma_state *) { g_hdma_inits++; };
    std::vector<uint32_t> pixels(256 * 240, 0xDEADBEEF);
    ppu_set_output(ppu(), pixels.data(), 256 * 4, 0);
    interp_floor_run_frame();
    interp_floor_render_frame();
    EXPECT_EQ(g_hdma_inits, 1);
    EXPECT_EQ(g_hdma_lines, 225);
    // Lines 1 to 224 were drawn (forced blank after reset: black).
    EXPECT_EQ(pixels[0], 0u);
    EXPECT_EQ(pixels[223 * 256 + 255], 0u);
    EXPECT_EQ(pixels[224 * 256], 0xDEADBEEFu);
    ppu_set_output(ppu(), nullptr, 0, 0);
    g_dma = nullptr;
}

} // namespace
