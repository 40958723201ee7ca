// DMA and HDMA: registers, every transfer pattern, fixed/decrement walks,
// the direction bit, HDMA tables (line counts, repeat, terminator, indirect),
// channels switched on mid-frame, general DMA inside an HDMA frame, the
// VRAM/OAM hooks, S-DD1 arming and the state block.
#include <memory>

#include "../machine_fixture.h"
#include "core/dma/dma.h"
#include "base/stream/stream.h"
#include "core/machine/state.h"
#include "ppu/ppu.h"

namespace {

struct bwrite {
    uint8_t reg;
    uint8_t value;
    uint8_t source;
    bool operator==(const bwrite &o) const { return reg == o.reg && value == o.value && source == o.source; }
};

std::vector<bwrite> &bwrites()
{
    static std::vector<bwrite> w;
    return w;
}

void record_ppu_write(ppu_state *, uint8_t reg, uint8_t value) { bwrites().push_back({reg, value, ppu_write_source}); }

class DmaTest : public MachineTest {
protected:
    dma_state dma{};
    std::unique_ptr<ppu_state> ppu = std::make_unique<ppu_state>();

    void SetUp() override
    {
        MachineTest::SetUp();
        load_cart(SNES_CART_HIROM, 0x10000);
        ppu_reset(ppu.get());
        m.ppu = ppu.get();
        m.dma = &dma;
        dma.machine = &m;
        dma_reset(&dma);
        bwrites().clear();
        g_snes_ports.ppu_write = record_ppu_write;
        ppu_write_source = PPU_SRC_CPU;
    }

    void TearDown() override
    {
        snes_dma_vram_hook = nullptr;
        snes_dma_oam_hook = nullptr;
        MachineTest::TearDown();
    }

    void reg(int ch, int r, uint8_t v) { dma_write_reg(&dma, (uint16_t)(0x4300 | ch << 4 | r), v); }

    // A general-DMA channel from $7E:addr.
    void setup_general(int ch, uint8_t control, uint8_t b, uint16_t addr, uint16_t count, uint8_t bank = 0x7E)
    {
        reg(ch, 0, control);
        reg(ch, 1, b);
        reg(ch, 2, (uint8_t)addr);
        reg(ch, 3, (uint8_t)(addr >> 8));
        reg(ch, 4, bank);
        reg(ch, 5, (uint8_t)count);
        reg(ch, 6, (uint8_t)(count >> 8));
    }

    int run_general(uint8_t mask)
    {
        dma_start(&dma, mask, 0);
        int calls = 0;
        while (dma_step(&dma))
            calls++;
        return calls;
    }

    // An HDMA channel reading its table from $7E:addr.
    void setup_hdma(int ch, uint8_t control, uint8_t b, uint16_t table, uint8_t ind_bank = 0x7E)
    {
        reg(ch, 0, control);
        reg(ch, 1, b);
        reg(ch, 2, (uint8_t)table);
        reg(ch, 3, (uint8_t)(table >> 8));
        reg(ch, 4, 0x7E);
        reg(ch, 7, ind_bank);
    }

    void put(uint32_t offset, std::initializer_list<uint8_t> bytes)
    {
        for (uint8_t b : bytes)
            g_ram[offset++ & 0x1FFFF] = b;
    }

    // One HDMA frame: set-up, then `lines` line steps; the writes per line.
    std::vector<std::vector<bwrite>> hdma_frame(int lines)
    {
        std::vector<std::vector<bwrite>> out;
        dma_hdma_init(&dma);
        for (int i = 0; i < lines; i++) {
            bwrites().clear();
            dma_hdma_line(&dma);
            out.push_back(bwrites());
        }
        return out;
    }
};

TEST_F(DmaTest, PowerOnValuesAndRegisterFile)
{
    for (int ch = 0; ch < 8; ch++) {
        const uint16_t base = (uint16_t)(0x4300 | ch << 4);
        const uint8_t expect[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0xFF};
        for (int r = 0; r < 16; r++)
            EXPECT_EQ(dma_read_reg(&dma, (uint16_t)(base + r)), expect[r]) << "ch " << ch << " reg " << r;
    }
    EXPECT_EQ(dma.channel[3].pattern, 7);
    EXPECT_EQ(dma.running, 0);

    // $43x0 splits into its six fields and packs back.
    reg(2, 0, 0xA5);
    EXPECT_EQ(dma.channel[2].pattern, 5);
    EXPECT_EQ(dma.channel[2].fixed, 0);
    EXPECT_EQ(dma.channel[2].decrement, 0);
    EXPECT_EQ(dma.channel[2].bit5, 1);
    EXPECT_EQ(dma.channel[2].indirect, 0);
    EXPECT_EQ(dma.channel[2].from_b, 1);
    EXPECT_EQ(dma_read_reg(&dma, 0x4320), 0xA5);
    // 16-bit fields change only the addressed byte.
    reg(2, 2, 0x34);
    EXPECT_EQ(dma.channel[2].a_addr, 0xFF34);
    reg(2, 9, 0x12);
    EXPECT_EQ(dma.channel[2].table_addr, 0x12FF);
    // $43xB and $43xF are one register; $43xC-$43xE ignore writes.
    reg(2, 0xF, 0x42);
    EXPECT_EQ(dma_read_reg(&dma, 0x432B), 0x42);
    reg(2, 0xD, 0x99);
    EXPECT_EQ(dma_read_reg(&dma, 0x432D), 0);
    // The machine bus reaches the same file.
    snes_write(&m, 0x004375, 0x77);
    EXPECT_EQ(snes_read(&m, 0x004375), 0x77);
    EXPECT_EQ(dma.channel[7].count, 0xFF77);
}

TEST_F(DmaTest, EachPatternWalksItsOffsets)
{
    struct row {
        uint8_t pattern;
        uint8_t b[8];
    } const rows[] = {
        {0, {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18}},
        {1, {0x18, 0x19, 0x18, 0x19, 0x18, 0x19, 0x18, 0x19}},
        {2, {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18}},
        {3, {0x18, 0x18, 0x19, 0x19, 0x18, 0x18, 0x19, 0x19}},
        {4, {0x18, 0x19, 0x1A, 0x1B, 0x18, 0x19, 0x1A, 0x1B}},
        {5, {0x18, 0x19, 0x18, 0x19, 0x18, 0x19, 0x18, 0x19}},
        {6, {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18}},
        {7, {0x18, 0x18, 0x19, 0x19, 0x18, 0x18, 0x19, 0x19}},
    };
    for (int i = 0; i < 8; i++)
        g_ram[0x100 + i] = (uint8_t)(0xA0 + i);
    for (const row &r : rows) {
        bwrites().clear();
        setup_general(0, r.pattern, 0x18, 0x0100, 8);
        const int calls = run_general(0x01);
        ASSERT_EQ(bwrites().size(), 8u) << "pattern " << (int)r.pattern;
        for (int i = 0; i < 8; i++) {
            EXPECT_EQ(bwrites()[i], (bwrite{r.b[i], (uint8_t)(0xA0 + i), PPU_SRC_DMA}))
                << "pattern " << (int)r.pattern << " unit " << i;
        }
        // 16 pacing clocks to start, 8 per unit, 8 at the channel's end.
        EXPECT_EQ(calls, (16 + 6 * 8 + 8) / 2 + 8 + 1);
        EXPECT_EQ(dma.channel[0].position, 0);
        EXPECT_EQ(dma.channel[0].armed, 0);
        EXPECT_EQ(dma.channel[0].count, 0);
        EXPECT_EQ(dma.channel[0].a_addr, 0x0108);
        EXPECT_EQ(dma.running, 0);
        EXPECT_EQ(dma.pacing, 0u);
    }
    EXPECT_EQ(ppu_write_source, PPU_SRC_CPU);
}

TEST_F(DmaTest, PatternOffsetsWrapInsideTheBBus)
{
    setup_general(0, 0x01, 0xFF, 0x0000, 4);
    run_general(0x01);
    ASSERT_EQ(bwrites().size(), 2u) << "$2100 reaches the PPU, $21FF is unmapped";
    EXPECT_EQ(bwrites()[0].reg, 0x00);
    EXPECT_EQ(bwrites()[1].reg, 0x00);
}

TEST_F(DmaTest, FixedAndDecrementingSources)
{
    put(0x0000, {0x11, 0x22});
    g_ram[0xFFFF] = 0x33;
    g_ram[0xFFFE] = 0x44;
    g_ram[0x10000] = 0x99; // bank $7F: never reached
    setup_general(0, 0x08, 0x22, 0x0001, 3); // fixed
    run_general(0x01);
    ASSERT_EQ(bwrites().size(), 3u);
    for (const bwrite &w : bwrites())
        EXPECT_EQ(w.value, 0x22);
    EXPECT_EQ(dma.channel[0].a_addr, 0x0001);

    bwrites().clear();
    setup_general(1, 0x10, 0x22, 0x0001, 4); // decrement, wraps in the bank
    run_general(0x02);
    ASSERT_EQ(bwrites().size(), 4u);
    EXPECT_EQ(bwrites()[0].value, 0x22);
    EXPECT_EQ(bwrites()[1].value, 0x11);
    EXPECT_EQ(bwrites()[2].value, 0x33);
    EXPECT_EQ(bwrites()[3].value, 0x44);
    EXPECT_EQ(dma.channel[1].a_addr, 0xFFFD);
    EXPECT_EQ(dma.channel[1].a_bank, 0x7E);
}

TEST_F(DmaTest, CountZeroMovesWholeBankAndChannelsGoLowestFirst)
{
    setup_general(3, 0x08, 0x22, 0x0000, 0);
    setup_general(1, 0x08, 0x21, 0x0000, 2);
    run_general(0x0A);
    ASSERT_EQ(bwrites().size(), 65538u);
    EXPECT_EQ(bwrites()[0].reg, 0x21);
    EXPECT_EQ(bwrites()[1].reg, 0x21);
    EXPECT_EQ(bwrites()[2].reg, 0x22);
    EXPECT_EQ(dma.channel[3].count, 0);

    uint64_t body = 0;
    snes_dma_charge(&m, 0x08, &body);
    EXPECT_EQ(body, 65536u * 8 + 8);
}

TEST_F(DmaTest, BBusToABusAndEmptyMask)
{
    g_snes_ports.ppu_read = [](ppu_state *, uint8_t reg) -> uint8_t { return (uint8_t)(0x50 + reg); };
    setup_general(0, 0x81, 0x38, 0x0200, 4); // B to A, pattern 1: $2138/$2139
    run_general(0x01);
    EXPECT_EQ(g_ram[0x200], 0x88);
    EXPECT_EQ(g_ram[0x201], 0x89);
    EXPECT_EQ(g_ram[0x202], 0x88);
    EXPECT_EQ(g_ram[0x203], 0x89);
    EXPECT_TRUE(bwrites().empty());

    // Mask 0 disarms everything and runs nothing.
    dma.channel[5].armed = 1;
    EXPECT_EQ(run_general(0x00), 0);
    EXPECT_EQ(dma.channel[5].armed, 0);
    EXPECT_EQ(dma.running, 0);
    EXPECT_EQ(dma.pacing, 0u);
    EXPECT_EQ(dma_step(&dma), 0);
}

// A unit's A-bus side cannot reach the B bus, the DMA registers or the DMA
// enables: a transfer from the B bus into its own count ends after its count
// (it used to rewrite the count on every unit and never end), one into
// MDMAEN/HDMAEN starts nothing, and one from the B bus's A-bus addresses
// reads what the bus last held.
TEST_F(DmaTest, TheABusSideDoesNotReachTheBBusOrTheDmaRegisters)
{
    g_snes_ports.ppu_read = [](ppu_state *, uint8_t reg) -> uint8_t { return (uint8_t)(0x50 + reg); };
    cpu.open_bus = 0x3C;
    struct row {
        uint8_t bank;
        uint16_t addr;
    } into[] = {{0x00, 0x4305}, {0x00, 0x4306}, {0x80, 0x4375}, {0x00, 0x4300}, {0x3F, 0x437F},
                {0x00, 0x420B}, {0x00, 0x420C}, {0x00, 0x2118}, {0xBF, 0x21FF}};
    for (const row &r : into) {
        SCOPED_TRACE(testing::Message() << std::hex << (int)r.bank << ":" << r.addr);
        dma_reset(&dma);
        bwrites().clear();
        setup_general(0, 0x88, 0x38, r.addr, 4, r.bank); // B to A, fixed A-bus address
        dma_start(&dma, 0x01, 0);
        int calls = 0;
        while (calls < 1000 && dma_step(&dma))
            calls++;
        EXPECT_LT(calls, 1000) << "the transfer is bounded by its count";
        EXPECT_EQ(dma.running, 0);
        EXPECT_EQ(dma.channel[0].count, 0);
        EXPECT_TRUE(bwrites().empty());
        for (int ch = 1; ch < 8; ch++) {
            EXPECT_EQ(dma.channel[ch].count, 0xFFFF) << ch;
            EXPECT_EQ(dma_read_reg(&dma, (uint16_t)(0x4300 | ch << 4)), 0xFF) << ch;
            EXPECT_EQ(dma.channel[ch].hdma_enabled, 0) << ch;
        }
    }

    // Banks $40-$7F and $C0-$FF carry no registers: the same offsets there
    // are ordinary A-bus addresses.
    dma_reset(&dma);
    setup_general(0, 0x88, 0x38, 0x4305, 4, 0x7E);
    run_general(0x01);
    EXPECT_EQ(g_ram[0x4305], 0x88);

    // From the A bus: the B bus's own addresses read the open bus.
    dma_reset(&dma);
    bwrites().clear();
    setup_general(0, 0x00, 0x18, 0x2138, 2, 0x00);
    run_general(0x01);
    EXPECT_EQ(bwrites(), (std::vector<bwrite>{{0x18, 0x3C, PPU_SRC_DMA}, {0x18, 0x3C, PPU_SRC_DMA}}));
}

TEST_F(DmaTest, HdmaLineCountBytes)
{
    // Entries: $02 (two lines, one transfer), $83 (three lines, all transfer),
    // $81 (one line), then the terminator.
    put(0x1000, {0x02, 0x10, 0x83, 0x20, 0x21, 0x22, 0x81, 0x30, 0x00});
    setup_hdma(0, 0x00, 0x0D, 0x1000);
    dma_start(&dma, 0x01, 1);
    auto lines = hdma_frame(9);
    const int expect_values[9] = {0x10, -1, 0x20, 0x21, 0x22, 0x30, -1, -1, -1};
    for (int i = 0; i < 9; i++) {
        if (expect_values[i] < 0) {
            EXPECT_TRUE(lines[i].empty()) << "line " << i;
        } else {
            ASSERT_EQ(lines[i].size(), 1u) << "line " << i;
            EXPECT_EQ(lines[i][0], (bwrite{0x0D, (uint8_t)expect_values[i], PPU_SRC_HDMA})) << "line " << i;
        }
    }
    EXPECT_EQ(dma.channel[0].table_ended, 1);
    EXPECT_EQ(ppu_write_source, PPU_SRC_CPU);
}

TEST_F(DmaTest, HdmaLongEntriesAndPatternGroups)
{
    // $80: 128 lines with one transfer; pattern 1 moves two units per line.
    put(0x2000, {0x80, 0x41, 0x42, 0x81, 0x43, 0x44, 0x00});
    setup_hdma(2, 0x01, 0x26, 0x2000);
    dma_start(&dma, 0x04, 1);
    auto lines = hdma_frame(131);
    ASSERT_EQ(lines[0].size(), 2u);
    EXPECT_EQ(lines[0][0], (bwrite{0x26, 0x41, PPU_SRC_HDMA}));
    EXPECT_EQ(lines[0][1], (bwrite{0x27, 0x42, PPU_SRC_HDMA}));
    for (int i = 1; i < 128; i++)
        EXPECT_TRUE(lines[i].empty()) << "line " << i;
    ASSERT_EQ(lines[128].size(), 2u);
    EXPECT_EQ(lines[128][1].value, 0x44);
    EXPECT_TRUE(lines[129].empty());
    EXPECT_TRUE(lines[130].empty());

    // Pattern 4 moves four units to four registers; the direction bit does
    // not turn HDMA around.
    dma_reset(&dma);
    bwrites().clear();
    put(0x3000, {0x01, 1, 2, 3, 4, 0x00});
    setup_hdma(0, 0x84, 0x10, 0x3000);
    dma_start(&dma, 0x01, 1);
    lines = hdma_frame(1);
    ASSERT_EQ(lines[0].size(), 4u);
    for (int j = 0; j < 4; j++)
        EXPECT_EQ(lines[0][j], (bwrite{(uint8_t)(0x10 + j), (uint8_t)(j + 1), PPU_SRC_HDMA}));
}

TEST_F(DmaTest, IndirectHdmaReadsFromTheIndirectBank)
{
    // Table in $7E: count, pointer; data in $7F.
    put(0x4000, {0x82, 0x00, 0x50, 0x01, 0x10, 0x50, 0x00});
    put(0x15000, {0xB0, 0xB1, 0xB2, 0xB3});
    put(0x15010, {0xC0, 0xC1});
    setup_hdma(1, 0x41, 0x12, 0x4000, 0x7F); // indirect, pattern 1
    dma_start(&dma, 0x02, 1);
    dma_hdma_init(&dma);
    EXPECT_EQ(dma.channel[1].count, 0x5000) << "indirect address";
    EXPECT_EQ(dma.channel[1].table_addr, 0x4003);
    std::vector<uint8_t> values;
    for (int i = 0; i < 4; i++) {
        bwrites().clear();
        dma_hdma_line(&dma);
        for (const bwrite &w : bwrites())
            values.push_back(w.value);
    }
    EXPECT_EQ(values, (std::vector<uint8_t>{0xB0, 0xB1, 0xB2, 0xB3, 0xC0, 0xC1}));
    EXPECT_EQ(dma.channel[1].table_addr, 0x4007) << "the table moved only by entries";
    EXPECT_EQ(dma.channel[1].table_ended, 1);
}

TEST_F(DmaTest, ChannelsSwitchedOnAndOffMidFrame)
{
    put(0x1000, {0x85, 0x10, 0x11, 0x12, 0x13, 0x14, 0x00});
    setup_hdma(0, 0x00, 0x0D, 0x1000);
    setup_hdma(1, 0x00, 0x0E, 0x1000);
    dma_start(&dma, 0x01, 1);
    dma_hdma_init(&dma);
    dma_hdma_line(&dma);

    // Channel 1 joins after the set-up: it waits one line, then starts at
    // the top of its table.
    dma_start(&dma, 0x03, 1);
    EXPECT_EQ(dma_hdma_init_pending(&dma), 0x02);
    bwrites().clear();
    dma_hdma_line(&dma);
    ASSERT_EQ(bwrites().size(), 1u);
    EXPECT_EQ(bwrites()[0].reg, 0x0D);
    EXPECT_EQ(dma_hdma_init_pending(&dma), 0x00);
    bwrites().clear();
    dma_hdma_line(&dma);
    ASSERT_EQ(bwrites().size(), 2u);
    EXPECT_EQ(bwrites()[1], (bwrite{0x0E, 0x10, PPU_SRC_HDMA}));

    // Switched on and off again before a line: the pending bit goes with it.
    dma_start(&dma, 0x07, 1);
    EXPECT_EQ(dma_hdma_init_pending(&dma), 0x04);
    dma_start(&dma, 0x03, 1);
    EXPECT_EQ(dma_hdma_init_pending(&dma), 0x00);
    // Off entirely: skipped from the next line.
    dma_start(&dma, 0x00, 1);
    bwrites().clear();
    dma_hdma_line(&dma);
    EXPECT_TRUE(bwrites().empty());

    dma_set_hdma_init_pending(nullptr, 0xFF);
    EXPECT_EQ(dma_hdma_init_pending(nullptr), 0);
    dma_set_hdma_init_pending(&dma, 0x81);
    EXPECT_EQ(dma_hdma_init_pending(&dma), 0x81);
}

TEST_F(DmaTest, GeneralDmaDuringAnHdmaFrame)
{
    // HDMA writes $2100 every line; a general DMA of 150 bytes to $2118
    // started at dot 500 of line 10 charges past dot 1024, so the HDMA step
    // of line 10 runs inside the charged time, before the burst lands.
    put(0x1000, {0xFF});
    for (int i = 0; i < 127; i++)
        g_ram[0x1001 + i] = (uint8_t)i;
    setup_hdma(0, 0x00, 0x00, 0x1000);
    setup_general(1, 0x00, 0x18, 0x8000, 150);
    snes_write_reg(&m, 0x420C, 0x01);
    dma_hdma_init(&dma);
    m.v = 10;
    m.h = 500;
    m.clock = 1000000;
    cpu.master_cycles = m.clock;

    snes_write_reg(&m, 0x420B, 0x02);
    ASSERT_EQ(bwrites().size(), 151u);
    EXPECT_EQ(bwrites()[0], (bwrite{0x00, 0x00, PPU_SRC_HDMA}));
    for (size_t i = 1; i < bwrites().size(); i++)
        EXPECT_EQ(bwrites()[i].source, PPU_SRC_DMA) << i;
    EXPECT_EQ(m.v, 11) << "the beam ran through the charge";
    EXPECT_EQ(dma.channel[0].do_transfer, 1);
    EXPECT_EQ(dma.channel[1].armed, 0);

    // HDMA carries on with its table after the burst.
    bwrites().clear();
    dma_hdma_line(&dma);
    ASSERT_EQ(bwrites().size(), 1u);
    EXPECT_EQ(bwrites()[0], (bwrite{0x00, 0x01, PPU_SRC_HDMA}));
}

TEST_F(DmaTest, VramAndOamHooks)
{
    g_snes_ports.ppu_write = ppu_write; // the real PPU
    struct call {
        unsigned a, b, c, d;
    };
    static std::vector<call> calls;
    calls.clear();
    snes_dma_vram_hook = [](uint8_t bank, uint16_t addr, uint16_t word, uint16_t count) {
        calls.push_back({bank, addr, word, count});
    };
    ppu_write(ppu.get(), 0x16, 0x34);
    ppu_write(ppu.get(), 0x17, 0x12);
    setup_general(0, 0x01, 0x18, 0x0500, 4);
    setup_general(1, 0x00, 0x22, 0x0500, 2);
    run_general(0x03);
    ASSERT_EQ(calls.size(), 1u) << "only VRAM channels";
    EXPECT_EQ(calls[0].a, 0x7Eu);
    EXPECT_EQ(calls[0].b, 0x0500u);
    EXPECT_EQ(calls[0].c, 0x1234u);
    EXPECT_EQ(calls[0].d, 4u);

    // OAM: the hook sees each sprite whose first word a unit completed.
    calls.clear();
    snes_dma_oam_hook = [](uint8_t bank, uint16_t addr, uint8_t sprite) { calls.push_back({bank, addr, sprite, 0}); };
    for (int i = 0; i < 8; i++)
        g_ram[0x600 + i] = (uint8_t)(0x60 + i);
    ppu_write(ppu.get(), 0x02, 0x00);
    ppu_write(ppu.get(), 0x03, 0x00);
    setup_general(2, 0x00, 0x04, 0x0600, 8);
    run_general(0x04);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].b, 0x0601u) << "the A-bus address of the completing unit";
    EXPECT_EQ(calls[0].c, 0u);
    EXPECT_EQ(calls[1].b, 0x0605u);
    EXPECT_EQ(calls[1].c, 1u);
    EXPECT_EQ(ppu->oam[0], 0x6160);
    EXPECT_EQ(ppu->oam[3], 0x6766);
}

TEST_F(DmaTest, SDD1ArmsChannelsAndFeedsTheirUnits)
{
    static std::vector<std::string> log;
    log.clear();
    static char sdd1_storage[8];
    cart.kind = SNES_CART_SDD1;
    cart.sdd1 = reinterpret_cast<sdd1_state *>(sdd1_storage);
    g_snes_ports.sdd1_arm_dma_channel = [](sdd1_state *, int ch, uint32_t src, uint16_t count) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "arm %d %06X %u", ch, (unsigned)src, (unsigned)count);
        log.push_back(buf);
    };
    g_snes_ports.sdd1_channel_armed = [](sdd1_state *, int ch) { return ch == 0 ? 1 : 0; };
    g_snes_ports.sdd1_dma_decompress = [](sdd1_state *, int, uint8_t, uint8_t) -> uint8_t { return 0xD0; };
    setup_general(0, 0x01, 0x18, 0x1234, 2, 0xC1);
    setup_general(1, 0x00, 0x22, 0x0000, 1, 0x7E);  // not a decompression bank
    setup_general(2, 0x80, 0x22, 0x0000, 1, 0xC0);  // B to A: never armed
    g_ram[0] = 0x55;
    run_general(0x07);
    EXPECT_EQ(log, (std::vector<std::string>{"arm 0 C11234 2"}));
    ASSERT_EQ(bwrites().size(), 3u);
    EXPECT_EQ(bwrites()[0], (bwrite{0x18, 0xD0, PPU_SRC_DMA}));
    EXPECT_EQ(bwrites()[1], (bwrite{0x19, 0xD0, PPU_SRC_DMA}));
    EXPECT_EQ(bwrites()[2], (bwrite{0x22, 0x55, PPU_SRC_DMA}));
}

TEST_F(DmaTest, NotRomSourceOnLoromIsReportedOnce)
{
    cart.kind = SNES_CART_LOROM;
    setup_general(2, 0x00, 0x18, 0x1000, 1, 0x80);
    testing::internal::CaptureStderr();
    run_general(0x04);
    run_general(0x04);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[dma] channel 2 armed from $80:1000, which is not ROM on this cartridge (1 bytes to $2118)\n");
}

// ---- State block --------------------------------------------------------

std::vector<uint8_t> save_dma(dma_state *d)
{
    std::vector<uint8_t> out(DMA_BLOCK_SIZE + 16);
    state_stream_memory_driver s;
    state_stream_memory_init(&s, out.data(), out.size(), 0, 1);
    dma_serialize(d, &s.stream);
    EXPECT_FALSE(state_stream_failed(&s.stream));
    out.resize(s.ctx.position);
    return out;
}

int load_dma(dma_state *d, std::vector<uint8_t> image, size_t *used = nullptr)
{
    state_stream_memory_driver s;
    state_stream_memory_init(&s, image.data(), image.size(), 0, 0);
    const int r = dma_serialize(d, &s.stream);
    if (used)
        *used = s.ctx.position;
    return r;
}

TEST_F(DmaTest, StateBlockRoundTripAndOlderForm)
{
    setup_general(4, 0x4B, 0x80, 0xBEEF, 0x1234, 0xC3);
    reg(4, 0xA, 0x85);
    reg(4, 0xB, 0x5A);
    dma.channel[4].hdma_enabled = 1;
    dma.channel[4].position = 3;
    dma.pacing = 12;
    dma.running = 1;
    const std::vector<uint8_t> a = save_dma(&dma);
    ASSERT_EQ(a.size(), DMA_BLOCK_SIZE);
    EXPECT_EQ(a[4 * 26 + 2], 0xEF);
    EXPECT_EQ(a[4 * 26 + 3], 0xBE);
    EXPECT_EQ(a[4 * 26 + 16], 3) << "pattern";
    EXPECT_EQ(a[210], 12) << "pacing";
    EXPECT_EQ(a[214], 1) << "running";

    dma_state fresh{};
    dma_reset(&fresh);
    EXPECT_EQ(load_dma(&fresh, a), 0);
    EXPECT_EQ(save_dma(&fresh), a);
    EXPECT_EQ(fresh.channel[4].position, 3);

    // The 216-byte form, recognised by the PPU block right behind it.
    std::vector<uint8_t> old(a.begin(), a.begin() + 208);
    old.insert(old.end(), {12, 0, 0, 0, 1, 0, 0, 0});
    old.insert(old.end(), {'P', 'P', 'U', '0', 0x60, 0x04, 0x01, 0x00});
    dma_reset(&fresh);
    size_t used = 0;
    EXPECT_EQ(load_dma(&fresh, old, &used), 0);
    EXPECT_EQ(used, DMA_BLOCK_SIZE_OLD);
    EXPECT_EQ(save_dma(&fresh), a);
}

TEST_F(DmaTest, StateBlockWithOutOfRangeFieldsIsRefused)
{
    dma.channel[1].a_addr = 0x4321;
    const std::vector<uint8_t> good = save_dma(&dma);
    struct bad {
        size_t offset;
        uint8_t value;
    } const cases[] = {
        {1 * 26 + 16, 8},  // pattern
        {1 * 26 + 24, 4},  // position
        {2 * 26 + 14, 2},  // armed flag
        {7 * 26 + 23, 9},  // table ended
        {214, 2},          // running
        {210, 0x41},       // odd pacing
        {212, 0x01},       // pacing beyond any burst
    };
    for (const bad &c : cases) {
        std::vector<uint8_t> image = good;
        image[c.offset] = c.value;
        dma_state target{};
        dma_reset(&target);
        const std::vector<uint8_t> before = save_dma(&target);
        EXPECT_EQ(load_dma(&target, image), -1) << c.offset;
        EXPECT_NE(dma_serialize_error(), nullptr);
        EXPECT_EQ(save_dma(&target), before) << "record unchanged, offset " << c.offset;

        // A validation pass copies nothing but still sees the values.
        state_stream_memory_driver v;
        state_stream_validate_init(&v, image.data(), image.size(), 0);
        EXPECT_EQ(dma_serialize(&target, &v.stream), -1) << "validation, offset " << c.offset;
    }
    state_stream_memory_driver v;
    state_stream_validate_init(&v, good.data(), good.size(), 0);
    EXPECT_EQ(dma_serialize(&dma, &v.stream), 0);
    EXPECT_EQ(v.ctx.position, DMA_BLOCK_SIZE);
}

} // namespace
