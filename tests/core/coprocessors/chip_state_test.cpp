// The coprocessors' blocks in the machine state: save, load and save give
// the same bytes, and a loaded block with a field out of range is refused
// with the machine and the chip left byte for byte as they were.
#include <memory>

#include "../machine_fixture.h"
#include "apu/apu.h"
#include "base/stream/stream.h"
#include "core/coprocessors/cx4/cx4.h"
#include "core/coprocessors/dsp1/dsp1.h"
#include "core/coprocessors/sdd1/sdd1.h"
#include "core/dma/dma.h"
#include "core/machine/state.h"
#include "ppu/ppu.h"
#include "support/hg51b_encoder.h"

namespace {

// Round-trips the coprocessor blocks of a machine image and feeds the loader damaged copies. The
// fixture wires a machine with its DMA, PPU and APU; a test then attaches one chip to the
// cartridge, sets distinctive state, and takes an image through save(). chip_at() turns the end of
// that image into the start of the chip's block, so bytes can be checked or altered by offset.
// Loads go back into the same machine, and null from snes_machine_load means accepted, while a
// string gives the reason for refusal. The chip must be attached before save(), or the offsets
// point at other data.
class ChipStateTest : public MachineTest {
protected:
    uint8_t cpu_side[SNES_CPU_SIDE_SIZE] = {};
    dma_state dma{};
    std::unique_ptr<ppu_state> ppu = std::make_unique<ppu_state>();
    apu_state *apu = nullptr;
    std::unique_ptr<dsp1_state> dsp1 = std::make_unique<dsp1_state>();
    std::unique_ptr<sdd1_state> sdd1 = std::make_unique<sdd1_state>();
    std::unique_ptr<cx4_state> cx4 = std::make_unique<cx4_state>();

    void SetUp() override
    {
        MachineTest::SetUp();
        // The same version, 11, is passed to each snes_machine_load below, so images are written
        // and read under one layout.
        snes_set_state_version(11);
        apu = apu_new();
        ASSERT_NE(apu, nullptr);
        ppu_reset(ppu.get());
        m.cpu_side = cpu_side;
        m.apu = apu;
        m.ppu = ppu.get();
        m.dma = &dma;
        dma.machine = &m;
        // The globals point at objects this fixture owns. TearDown sets them back to null because
        // those objects die with the fixture.
        g_ppu = ppu.get();
        g_dma = &dma;
    }
    void TearDown() override
    {
        // Runs after each test, also those that never call sdd1_init; the state is then still the
        // zeroed one from make_unique.
        sdd1_release(sdd1.get());
        apu_delete(apu);
        g_ppu = nullptr;
        g_dma = nullptr;
        MachineTest::TearDown();
    }

    // Serializes twice. The first pass has no buffer and only advances the position, which gives
    // the exact size; the second fills a vector of that size. The machine must not change between
    // the passes. The last argument of state_stream_memory_init selects saving with 1 and loading
    // with 0.
    std::vector<uint8_t> save()
    {
        state_stream_memory_driver count;
        state_stream_memory_init(&count, nullptr, 0, 0, 1);
        EXPECT_EQ(snes_machine_serialize(&m, &count.stream), 0);
        std::vector<uint8_t> out(count.ctx.position);
        state_stream_memory_driver s;
        state_stream_memory_init(&s, out.data(), out.size(), 0, 1);
        EXPECT_EQ(snes_machine_serialize(&m, &s.stream), 0);
        return out;
    }
    // Where the chip's block starts: the machine's tail follows the
    // cartridge block, which ends with the chip.
    static size_t chip_at(const std::vector<uint8_t> &image, size_t chip_bytes)
    {
        // Counts back from the end, so the sizes of the blocks before the chip don't matter.
        // chip_bytes must be the full size of the attached chip's block.
        return image.size() - SNES_MACHINE_TAIL_SIZE - chip_bytes;
    }

    void dsp1_cart()
    {
        load_cart(SNES_CART_DSP1_LOROM, 0x20000, 0x800);
        dsp1->hle = 1;
        cart.dsp1 = dsp1.get();
        snes_reset(1);
    }
};

// Saves a command stopped between the two bytes of a parameter, checks chosen offsets, restores it
// over a reset chip, then tries one bad field at a time.
TEST_F(ChipStateTest, Dsp1BlockRoundTripsAndRefusesBadFields)
{
    dsp1_cart();
    // A command part-way through its parameters, with history.
    dsp1_state &d = *dsp1;
    // Word 7 of the RAM lands at byte 14, low byte first: EF, then BE. The register values that
    // follow sit at the top of their ranges, so the same image also proves that those limits load.
    d.ram[7] = 0xBEEF;
    d.stack[15] = 0x7FF;
    d.pc = 0x123;
    d.rp = 0x3FF;
    d.sp = 15;
    d.flag_b.ov1 = 1;
    d.remainder = 21477271;
    d.owed = -5;
    dsp1_write(&d, 0, 0x02);
    // The command byte makes the chip busy for a moment. Running to clock 100 lets it ask for data
    // again, so $34 is taken as the low byte of the first parameter and the input index becomes 1.
    dsp1_run_to(&d, 100);
    dsp1_write(&d, 0, 0x34);
    const std::vector<uint8_t> a = save();
    const size_t at = chip_at(a, DSP1_STATE_BYTES);
    EXPECT_EQ(a[at + 14], 0xEF);
    EXPECT_EQ(a[at + 15], 0xBE);
    EXPECT_EQ(a[at + 512 + 32], 0x23) << "PC after the stack";
    EXPECT_EQ(a[at + 512 + 76 + 6 + 1], 1) << "OV1 of flag set B";
    EXPECT_EQ(a[at + 716 - 104 + 60], DSP1_PHASE_PARAMETERS);
    EXPECT_EQ(a[at + 716 - 104 + 64], 1) << "input byte index";

    dsp1_reset(&d);
    // Cleared by hand so that the comparison after the load proves RAM was restored, whatever the
    // reset does to it.
    d.ram[7] = 0;
    ASSERT_EQ(snes_machine_load(&m, a.data(), a.size(), 11, nullptr), nullptr);
    EXPECT_EQ(save(), a);
    EXPECT_EQ(d.hle_state.params[0], 0x34);

    // Registers follow 256 RAM words, or 512 bytes. The HLE part is the last 104 bytes of the
    // 716-byte block, so it starts at 612.
    const size_t regs = at + 512, hle = at + 716 - 104;
    struct row {
        const char *what;
        size_t offset;
        uint8_t value;
    } const rows[] = {
        {"PC $800", regs + 33, 0x08},         {"RP $400", regs + 35, 0x04},
        {"SP 16", regs + 37, 16},             {"RQM 2", regs + 62 + 10, 2},
        {"Z of A 2", regs + 76 + 2, 2},       {"S1 of B 9", regs + 76 + 6 + 5, 9},
        {"remainder", at + 512 + 76 + 12 + 8 + 3, 0x02}, {"phase 4", hle + 60, 4},
        {"8 parameters", hle + 62, 8},        {"5 results", hle + 63, 5},
        {"input index 15", hle + 64, 15},     {"output index 9", hle + 65, 9},
    };
    for (const row &r : rows) {
        std::vector<uint8_t> bad = a;
        bad[r.offset] = r.value;
        // The remainder takes four bytes, so the row's single value is not enough: all four are
        // overwritten with DSP1_MASTER_HZ. The saved 21477271 style of value, one below it, is the
        // largest allowed.
        if (r.offset == at + 512 + 76 + 12 + 8 + 3) {
            // 21,477,272 itself.
            const uint32_t v = DSP1_MASTER_HZ;
            for (int i = 0; i < 4; i++)
                bad[at + 512 + 76 + 12 + 8 + (size_t)i] = (uint8_t)(v >> (8 * i));
        }
        dsp1_state before_chip = d;
        const std::vector<uint8_t> before = save();
        const char *why = snes_machine_load(&m, bad.data(), bad.size(), 11, nullptr);
        // Must be an ASSERT: building a std::string from a null reason on the next line would be
        // undefined.
        ASSERT_NE(why, nullptr) << r.what;
        EXPECT_NE(std::string(why).find("DSP-1"), std::string::npos) << why;
        EXPECT_EQ(std::memcmp(&before_chip, &d, sizeof d), 0) << r.what;
        EXPECT_EQ(save(), before) << r.what;
    }
    // The largest values still accepted.
    std::vector<uint8_t> edge = a;
    // PC becomes $07FF, one below the refused $800. Seven parameters of two bytes give 14 as the
    // highest input index, the position after the last byte.
    edge[regs + 32] = 0xFF;
    edge[regs + 33] = 0x07;
    edge[hle + 62] = 7;
    edge[hle + 64] = 14;
    EXPECT_EQ(snes_machine_load(&m, edge.data(), edge.size(), 11, nullptr), nullptr);
    EXPECT_EQ(d.pc, 0x7FF);
}

// The busy countdown is bounded by the longest one a command starts: the
// Parameter command with Fx $0880, 529 DSP cycles. A state saved right then
// loads; one cycle more, or a countdown near 2^32 (RQM held at 0 for nine
// minutes), is refused and the chip goes on to its results.
TEST_F(ChipStateTest, Dsp1BusyCountdownUpToTheLongestCommand)
{
    dsp1_cart();
    dsp1_state &d = *dsp1;
    dsp1_write(&d, 0, 0x02);
    // Parameter's seven words, low byte first. The clock stands still between writes; repeated
    // data accesses at one master clock wear down the short wait between words, so no dsp1_run_to
    // is needed here.
    for (uint16_t word : {0x0880, 0, 0, 0x200, 0x100, 0x1000, 0x2000}) {
        dsp1_write(&d, 0, (uint8_t)word);
        dsp1_write(&d, 0, (uint8_t)(word >> 8));
    }
    ASSERT_EQ(d.hle_state.busy, 529u);
    const std::vector<uint8_t> a = save();
    // The countdown is a 32-bit little-endian field at byte 68 of the HLE part: 529 is $0211,
    // stored as 11 02 00 00.
    const size_t busy_at = chip_at(a, DSP1_STATE_BYTES) + 716 - 104 + 68;
    ASSERT_EQ(a[busy_at] | a[busy_at + 1] << 8, 529);

    dsp1_reset(&d);
    ASSERT_EQ(snes_machine_load(&m, a.data(), a.size(), 11, nullptr), nullptr);
    EXPECT_EQ(d.hle_state.busy, 529u);
    EXPECT_EQ(save(), a);

    // One past the limit catches an off-by-one check; the all-ones value catches a bound compared
    // as a signed number.
    for (const uint32_t forged : {530u, 0xFFFFFFFFu}) {
        std::vector<uint8_t> bad = a;
        for (int i = 0; i < 4; i++)
            bad[busy_at + (size_t)i] = (uint8_t)(forged >> (8 * i));
        const dsp1_state before_chip = d;
        const char *why = snes_machine_load(&m, bad.data(), bad.size(), 11, nullptr);
        EXPECT_NE(why, nullptr) << forged;
        EXPECT_NE(std::string(why ? why : "").find("DSP-1 busy countdown"), std::string::npos) << forged;
        EXPECT_EQ(std::memcmp(&before_chip, &d, sizeof d), 0) << forged;
        EXPECT_EQ(save(), a) << forged;
    }
    // 529 DSP cycles are 1495 master clocks.
    dsp1_run_to(&d, d.anchor + 1495);
    EXPECT_EQ(d.rqm, 1);
    EXPECT_EQ(d.hle_state.phase, DSP1_PHASE_RESULTS);
}

// The anchor has its own transfer of eight little-endian bytes. Running to clock 5 moves it back
// without executing anything, so the loaded value can only come from the buffer.
TEST_F(ChipStateTest, Dsp1AnchorTravelsAlone)
{
    dsp1_cart();
    dsp1_run_to(dsp1.get(), 0x0102030405060708ull);
    uint8_t b[8];
    state_stream_memory_driver s;
    state_stream_memory_init(&s, b, sizeof b, 0, 1);
    dsp1_transfer_sync_anchor(dsp1.get(), &s.stream);
    EXPECT_EQ(b[0], 0x08);
    EXPECT_EQ(b[7], 0x01);
    dsp1_run_to(dsp1.get(), 5);
    state_stream_memory_init(&s, b, sizeof b, 0, 0);
    dsp1_transfer_sync_anchor(dsp1.get(), &s.stream);
    EXPECT_EQ(dsp1->anchor, 0x0102030405060708ull);
}

TEST_F(ChipStateTest, Sdd1BlockRoundTripsThroughTheMachine)
{
    load_cart(SNES_CART_SDD1, 0x100000);
    sdd1_init(sdd1.get(), rom.data(), (uint32_t)rom.size());
    cart.sdd1 = sdd1.get();
    snes_reset(1);
    sdd1_write_reg(sdd1.get(), 0x4800, 0x81);
    sdd1_write_reg(sdd1.get(), 0x4801, 0x80);
    sdd1_write_reg(sdd1.get(), 0x4805, 0x87);
    // A length of 0 means 65536 bytes, which the last check reads back as remaining.
    sdd1_arm_dma_channel(sdd1.get(), 7, 0xC01234, 0);
    const std::vector<uint8_t> a = save();
    const size_t at = chip_at(a, SDD1_STATE_BYTES);
    EXPECT_EQ(a[at + 0], 0x81);
    EXPECT_EQ(a[at + 3], 0x87);
    // Six register bytes come first, then 14 bytes per DMA channel, so channel 7 starts at 6 + 98
    // = 104 with its armed flag.
    EXPECT_EQ(a[at + 6 + 7 * 14], 1);
    sdd1_reset(sdd1.get());
    ASSERT_EQ(snes_machine_load(&m, a.data(), a.size(), 11, nullptr), nullptr);
    EXPECT_EQ(save(), a);
    EXPECT_EQ(sdd1->dma[7].remaining, 65536u);
}

TEST_F(ChipStateTest, Cx4BlockRoundTripsAndRefusesBadFields)
{
    load_cart(SNES_CART_CX4, 0x80000);
    // Borrows the storage of rom, so it is set after load_cart; resizing rom later would leave it
    // dangling.
    cx4->cart_rom = rom.data();
    cx4->cart_rom_size = (uint32_t)rom.size();
    cart.cx4 = cx4.get();
    snes_reset(1);
    cx4_state &c = *cx4;
    // The last word of the second cache page is word 511, at byte 1022. Distinct values at the
    // ends of arrays expose a block that is cut short or shifted.
    c.cache[1][255] = 0xBEEF;
    c.ram[3071] = 0x5A;
    c.pb = 0x7FFF;
    c.a = 0xABCDEF;
    c.mul = 0xFFFFFFFFFFFFull;
    c.gpr[15] = 0x123456;
    c.vectors[31] = 0x77;
    c.cache_page = 1;
    c.cache_address[1] = 0xC08000;
    c.dma_length = 0xFFFF;
    c.bus_address = 0x00FFFF;
    c.stack[7] = 0x7FFFFF;
    c.irq_line = 1;
    c.owed = -3;
    c.remainder = 21477271;
    const std::vector<uint8_t> a = save();
    const size_t at = chip_at(a, CX4_STATE_BYTES);
    EXPECT_EQ(a[at + 1022], 0xEF);
    EXPECT_EQ(a[at + 1024 + 3071], 0x5A);
    // The 1024 cache bytes and 3072 data RAM bytes come first, then 112 bytes of processor state.
    // Registers take four bytes each, so R15 is 60 bytes past R0.
    const size_t proc = at + 1024 + 3072, ctrl = proc + 112;
    EXPECT_EQ(a[proc + 8], 0xEF) << "A after PB, PC and the five flags";
    EXPECT_EQ(a[proc + 44 + 60], 0x56) << "R15";
    EXPECT_EQ(a[ctrl + 35], 0x77) << "vector 31";
    EXPECT_EQ(a[ctrl + 41], 1) << "cache page";
    EXPECT_EQ(a[ctrl + 72], 0xFF) << "DMA length";
    EXPECT_EQ(a[ctrl + 84 + 28 + 2], 0x7F) << "stack entry 7";
    EXPECT_EQ(a[ctrl + 84 + 32], 1) << "IRQ line";

    cx4_reset(&c);
    ASSERT_EQ(snes_machine_load(&m, a.data(), a.size(), 11, nullptr), nullptr);
    EXPECT_EQ(save(), a);
    EXPECT_EQ(c.gpr[15], 0x123456u);

    struct row {
        const char *what;
        size_t offset;
        uint8_t value;
    } const rows[] = {
        {"cache page 2", ctrl + 41, 2}, {"N 2", proc + 3, 2},       {"halt 3", ctrl + 1, 3},
        {"lock 1 of 2", ctrl + 43, 2},  {"DMA enable 2", ctrl + 60, 2}, {"bus writing 5", ctrl + 78, 5},
        {"IRQ line 2", ctrl + 84 + 32, 2}, {"remainder", ctrl + 84 + 32 + 1 + 8, 0},
    };
    for (const row &r : rows) {
        std::vector<uint8_t> bad = a;
        bad[r.offset] = r.value;
        // Compares text, not pointers. The row's 0 is replaced by all four bytes of CX4_MASTER_HZ,
        // the first remainder out of range.
        if (std::string(r.what) == "remainder") {
            const uint32_t v = CX4_MASTER_HZ;
            for (int i = 0; i < 4; i++)
                bad[r.offset + (size_t)i] = (uint8_t)(v >> (8 * i));
        }
        const auto before_chip = std::make_unique<cx4_state>(c);
        const std::vector<uint8_t> before = save();
        const char *why = snes_machine_load(&m, bad.data(), bad.size(), 11, nullptr);
        ASSERT_NE(why, nullptr) << r.what;
        EXPECT_NE(std::string(why).find("Cx4"), std::string::npos) << why;
        EXPECT_EQ(std::memcmp(before_chip.get(), &c, sizeof c), 0) << r.what;
        EXPECT_EQ(save(), before) << r.what;
    }
}

// The wait states are what $7F50 can hold, 0-7 each. A state saved mid-run
// with both at 7 and a ROM read waiting loads and runs on to the same end;
// 8 or 255 in either is refused with its reason and the chip kept.
TEST_F(ChipStateTest, Cx4WaitStatesUpToWhatTheRegisterHolds)
{
    using namespace hg51b;
    load_cart(SNES_CART_CX4, 0x80000);
    rom[0x0123] = 0xAB;
    // MAR = $008123 (ROM offset $0123); reading selector $2E starts the read.
    put(rom, 0, {ld_a_imm(0x81), shl_imm(8), add_imm(0x23), st(MAR), ld_a(BUS_ROM), wait(), ld_mdr(MDR),
                 ld_a(MDR), st(R(4)), halt()});
    cx4->cart_rom = rom.data();
    cx4->cart_rom_size = (uint32_t)rom.size();
    cx4->data_rom_loaded = 1;
    cart.cx4 = cx4.get();
    snes_reset(1);
    cx4_state &c = *cx4;
    uint64_t now = 0;
    // $7F50 sets both waits to 7 before anything runs, and $7F4F comes last because writing it
    // starts the program.
    for (const auto &[addr, v] : std::initializer_list<std::pair<uint16_t, uint8_t>>{
             {0x7F50, 0x77}, {0x7F49, 0x00}, {0x7F4A, 0x80}, {0x7F4B, 0x00}, {0x7F4D, 0}, {0x7F4E, 0}, {0x7F4F, 0}})
        cx4_write(&c, addr, v);
    // Advances one master clock at a time to stop while the read is still waiting. A wait of 7
    // lasts only a few chip cycles, so the 200-clock steps used below could pass over it.
    for (int i = 0; i < 10000 && c.bus_pending == 0; i++)
        cx4_run_to(&c, ++now);
    ASSERT_GT(c.bus_pending, 0) << "the ROM read is under way";
    ASSERT_EQ(c.halt, 0);
    const std::vector<uint8_t> a = save();
    const size_t ctrl = chip_at(a, CX4_STATE_BYTES) + 1024 + 3072 + 112;
    ASSERT_EQ(a[ctrl + 36], 7) << "ROM wait";
    ASSERT_EQ(a[ctrl + 37], 7) << "RAM wait";

    const auto run_to_halt = [&] {
        for (int i = 0; i < 1000 && !c.halt; i++)
            cx4_run_to(&c, now += 200);
    };
    // The uninterrupted run comes first and fixes the expected result, $AB in register 4, for the
    // restored run to match.
    run_to_halt();
    ASSERT_EQ(c.halt, 1);
    ASSERT_EQ(c.gpr[4], 0xABu);

    cx4_reset(&c);
    ASSERT_EQ(snes_machine_load(&m, a.data(), a.size(), 11, nullptr), nullptr);
    EXPECT_EQ(save(), a);
    EXPECT_EQ(c.rom_wait, 7);
    EXPECT_EQ(c.ram_wait, 7);
    EXPECT_EQ(c.halt, 0);
    run_to_halt();
    EXPECT_EQ(c.halt, 1);
    EXPECT_EQ(c.gpr[4], 0xABu) << "the loaded read completes";

    // The program has just run to its halt, so the mid-read image is loaded again; the comparisons
    // with a in the loop depend on it.
    ASSERT_EQ(snes_machine_load(&m, a.data(), a.size(), 11, nullptr), nullptr);
    for (const size_t field : {ctrl + 36, ctrl + 37}) {
        for (const uint8_t forged : {8, 255}) {
            std::vector<uint8_t> bad = a;
            bad[field] = forged;
            const auto before_chip = std::make_unique<cx4_state>(c);
            const char *why = snes_machine_load(&m, bad.data(), bad.size(), 11, nullptr);
            // The full text is compared so that a fault in one wait field can't pass with the
            // reason meant for the other.
            EXPECT_STREQ(why, field == ctrl + 36 ? "machine state refused: Cx4 ROM wait states out of range (0-7)"
                                                 : "machine state refused: Cx4 RAM wait states out of range (0-7)")
                << (int)forged;
            EXPECT_EQ(std::memcmp(before_chip.get(), &c, sizeof c), 0) << (int)forged;
            EXPECT_EQ(save(), a) << (int)forged;
        }
    }
}

} // namespace
