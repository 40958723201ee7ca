// The VENDREL_DMA_DEBUG lines: their texts and how many of each kind a
// process prints. The switch is on whatever its value, so "0" turns it on.
#include <cstdlib>
#include <memory>
#include <string>

#include "../machine_fixture.h"
#include "core/coprocessors/sdd1/sdd1.h"
#include "core/dma/dma.h"
#include "ppu/ppu.h"

namespace {

// Read once and cached: set before anything asks.
const bool g_switch_set = [] { return setenv("VENDREL_DMA_DEBUG", "0", 1) == 0; }();

int count_of(const std::string &text, const std::string &what)
{
    int n = 0;
    // Resuming one character past the hit would count overlapping matches too; the tags searched
    // for here cannot overlap themselves, so each printed line counts once.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

void ignore_ppu_write(ppu_state *, uint8_t, uint8_t) {}

class DmaDebugTest : public MachineTest {
protected:
    dma_state dma{};
    std::unique_ptr<ppu_state> ppu = std::make_unique<ppu_state>();

    void SetUp() override
    {
        MachineTest::SetUp();
        // setenv reported failure if this is false. A fatal failure in SetUp keeps the test body
        // from running, so no test compares output with the switch off.
        ASSERT_TRUE(g_switch_set);
        load_cart(SNES_CART_HIROM, 0x10000);
        ppu_reset(ppu.get());
        // The machine gets plain pointers; the fixture keeps ownership of both the PPU and the DMA
        // record, and the DMA record points back at the machine.
        m.ppu = ppu.get();
        m.dma = &dma;
        dma.machine = &m;
        dma_reset(&dma);
        // Units that reach the PPU port are dropped, so a transfer leaves the VRAM address and the
        // palette as the test set them.
        g_snes_ports.ppu_write = ignore_ppu_write;
    }

    // Set straight into the record, so that no [DMA_CFG] line is spent.
    void channel(int ch, uint8_t b, uint8_t bank, uint16_t addr, uint16_t count)
    {
        dma_channel &c = dma.channel[ch];
        // Pattern 0 with the flags clear sends every unit to the one B-bus address while the
        // source climbs: count 4 from $7E:0100 reads 0100 to 0103.
        c.pattern = 0;
        c.fixed = c.decrement = c.indirect = c.from_b = c.bit5 = 0;
        c.b_addr = b;
        c.a_bank = bank;
        c.a_addr = addr;
        c.count = count;
    }

    void run_general(uint8_t mask)
    {
        // The last argument 0 asks for general DMA, not HDMA. Stepping until dma_step returns 0
        // runs all channels in the mask to their end, so their lines are printed before the call
        // returns.
        dma_start(&dma, mask, 0);
        while (dma_step(&dma)) {
        }
    }
};

TEST_F(DmaDebugTest, RegisterLinesStopAtFortyPerKind)
{
    EXPECT_NE(dma_debug_enabled(), 0);
    testing::internal::CaptureStderr();
    dma_write_reg(&dma, 0x4312, 0x34);
    dma_write_reg(&dma, 0x4313, 0x12);
    dma_write_reg(&dma, 0x4314, 0x7E);
    // The low and high address lines share one count, across channels: two are already spent, so
    // 38 of these 50 print. The bank lines have their own count with one spent, so 39 print.
    for (int i = 0; i < 50; i++) {
        dma_write_reg(&dma, 0x4302, (uint8_t)i);
        dma_write_reg(&dma, 0x4304, (uint8_t)i);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    // rfind with position 0 can match only at the start, so this is a prefix check. The first
    // address reads $FF34 because reset leaves $FFFF and a write changes one byte.
    EXPECT_EQ(err.rfind("[DMA_CFG] ch1 $432(aAdr_lo)=$34 -> aAdr=$FF34\n"
                        "[DMA_CFG] ch1 $433(aAdr_hi)=$12 -> aAdr=$1234\n"
                        "[DMA_CFG] ch1 $434(bank)=$7E (was $FF) src=$7E:1234\n",
                        0),
              0u)
        << err;
    EXPECT_EQ(count_of(err, "(aAdr_"), 40);
    EXPECT_EQ(count_of(err, "(bank)"), 40);
}

// The counts last for the whole process, so this test needs the [DMA_CH] and [DMA_CGRAM] lines
// unspent. A general DMA to a watched address in an earlier test would lower the numbers below.
TEST_F(DmaDebugTest, ChannelAndCgramLines)
{
    for (int i = 0; i < 4; i++)
        g_ram[0x100 + i] = (uint8_t)(0xC0 + i);
    // Called directly, not through the replaced port, so the VRAM address really becomes $1000,
    // the vmadd both channel lines show.
    ppu_write(ppu.get(), 0x16, 0x00);
    ppu_write(ppu.get(), 0x17, 0x10);
    channel(0, 0x18, 0x7E, 0x0100, 2);
    channel(1, 0x22, 0x7E, 0x0100, 4);
    channel(2, 0x04, 0x7E, 0x0100, 1); // OAM: not a watched address
    testing::internal::CaptureStderr();
    run_general(0x07);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[DMA_CH0] mode=0 bAdr=$18 src=7E:0100 size=$0002 vmadd=$1000 fixed=0 dec=0 fromB=0\n"
                   "[DMA_CH1] mode=0 bAdr=$22 src=7E:0100 size=$0004 vmadd=$1000 fixed=0 dec=0 fromB=0\n"
                   "[DMA_CGRAM] ch1 bAdr=$22 val=$C0 src=7E:0100 fullAddr=7E0100\n"
                   "[DMA_CGRAM] ch1 bAdr=$22 val=$C1 src=7E:0101 fullAddr=7E0101\n"
                   "[DMA_CGRAM] ch1 bAdr=$22 val=$C2 src=7E:0102 fullAddr=7E0102\n"
                   "[DMA_CGRAM] ch1 bAdr=$22 val=$C3 src=7E:0103 fullAddr=7E0103\n");

    // 48 more channel lines reach the cap of 50; the CGRAM units stop at 30.
    testing::internal::CaptureStderr();
    for (int i = 0; i < 30; i++) {
        channel(0, 0x19, 0x7E, 0x0100, 1);
        channel(1, 0x21, 0x7E, 0x0100, 1);
        run_general(0x03);
    }
    err = testing::internal::GetCapturedStderr();
    // The loop offers 60 channel lines, two per round, and two were spent above. The tag stops
    // before the digit so that it matches both channels.
    EXPECT_EQ(count_of(err, "[DMA_CH"), 48);
    // Four CGRAM units were spent above and the loop offers 30, one per round to $21, so 30 - 4 =
    // 26 print.
    EXPECT_EQ(count_of(err, "[DMA_CGRAM]"), 26);
}

TEST_F(DmaDebugTest, SDD1ArmLinesCountLinesNotWrites)
{
    // A real record: the DMA path reads the chip's own fields beside the
    // port entries the test replaces.
    static sdd1_state sdd1_storage{};
    cart.kind = SNES_CART_SDD1;
    cart.sdd1 = &sdd1_storage;
    // The two registers answer with different values, so a line that swapped r4800 and r4801 would
    // not match.
    g_snes_ports.sdd1_read_reg = [](sdd1_state *, uint16_t addr) -> uint8_t { return addr == 0x4800 ? 0x0F : 0x03; };
    g_snes_ports.sdd1_arm_dma_channel = [](sdd1_state *, int, uint32_t, uint16_t) {};
    // Only channel 0 counts as armed, so the $D5 units come from it alone, though all three
    // channels get an arm line.
    g_snes_ports.sdd1_channel_armed = [](sdd1_state *, int ch) { return ch == 0 ? 1 : 0; };
    g_snes_ports.sdd1_dma_decompress = [](sdd1_state *, int, uint8_t, uint8_t) -> uint8_t { return 0xD5; };

    // Three lines per write: six writes print 18, the seventh (18 < 20) its
    // three, and none after that.
    testing::internal::CaptureStderr();
    // Ten rounds offer 30 arm lines and, at four units a round on channel 0, 40 decompressed
    // units, enough to pass both limits.
    for (int i = 0; i < 10; i++) {
        channel(0, 0x18, 0xC0, 0x8000, 4);
        channel(1, 0x22, 0x7E, 0x0000, 1);
        channel(4, 0x19, 0xC1, 0x1234, 1);
        run_general(0x13);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("[DMA_SDD1_ARM] ch0 mode=0 bAdr=$18 src=C0:8000 size=$0004 r4800=$0F r4801=$03\n"
                        "[DMA_SDD1_ARM] ch1 mode=0 bAdr=$22 src=7E:0000 size=$0001 r4800=$0F r4801=$03\n"
                        "[DMA_SDD1_ARM] ch4 mode=0 bAdr=$19 src=C1:1234 size=$0001 r4800=$0F r4801=$03\n",
                        0),
              0u)
        << err;
    EXPECT_EQ(count_of(err, "[DMA_SDD1_ARM]"), 21);
    EXPECT_EQ(count_of(err, "[SDD1_DMA] ch0 bAdr=$18 val=$D5\n"), 30) << "the first 30 decompressed units";
}

} // namespace
