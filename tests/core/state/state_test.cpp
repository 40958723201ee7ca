// Machine reset and the machine state block: power-on values, SRAM kept or
// erased, the format version, the fixed block order, save/load/save giving
// the same bytes, and loads that are refused leaving the machine exactly as
// it was.
#include <memory>

#include "../machine_fixture.h"
#include "apu/apu.h"
#include "apu/apu_host.h"
#include "core/coprocessors/gsu/gsu.h"
#include "core/coprocessors/sa1/sa1.h"
#include "core/dma/dma.h"
#include "core/machine/state.h"
#include "base/stream/stream.h"
#include "ppu/ppu.h"

namespace {

class StateTest : public MachineTest {
protected:
    uint8_t cpu_side[SNES_CPU_SIDE_SIZE] = {};
    dma_state dma{};
    std::unique_ptr<ppu_state> ppu = std::make_unique<ppu_state>();
    apu_state *apu = nullptr;
    uint32_t version_before = 11;

    void SetUp() override
    {
        MachineTest::SetUp();
        version_before = snes_state_version();
        snes_set_state_version(11);
        load_cart(SNES_CART_LOROM, 0x20000, 0x2000);
        apu = apu_new();
        ASSERT_NE(apu, nullptr);
        ppu_reset(ppu.get());
        m.cpu_side = cpu_side;
        m.apu = apu;
        m.ppu = ppu.get();
        m.dma = &dma;
        dma.machine = &m;
        g_ppu = ppu.get();
        g_dma = &dma;
        cpu.master_cycles = 5000000;
        snes_reset(1);
    }

    void TearDown() override
    {
        apu_delete(apu);
        g_ppu = nullptr;
        g_dma = nullptr;
        snes_set_state_version(version_before);
        MachineTest::TearDown();
    }

    std::vector<uint8_t> save()
    {
        state_stream_memory_driver count;
        state_stream_memory_init(&count, nullptr, 0, 0, 1);
        EXPECT_EQ(snes_machine_serialize(&m, &count.stream), 0);
        std::vector<uint8_t> out(count.ctx.position);
        state_stream_memory_driver s;
        state_stream_memory_init(&s, out.data(), out.size(), 0, 1);
        EXPECT_EQ(snes_machine_serialize(&m, &s.stream), 0);
        EXPECT_FALSE(state_stream_failed(&s.stream));
        return out;
    }

    // Puts something other than power-on values into every part.
    void scribble()
    {
        m.h = 777;
        m.v = 200;
        m.htime = 0x123;
        m.vtime = 0x45;
        m.rddiv = 0xBEEF;
        m.rdmpy = 0x1234;
        m.wrmpya = 0x56;
        m.wrdiv = 0x789A;
        m.irq_count = 99;
        m.wram_port = 0x1ABCD;
        m.serial_word[1] = 0xA55A;
        m.nmi_flag = 1;
        for (uint32_t i = 0; i < SNES_WRAM_SIZE; i += 97)
            g_ram[i] = (uint8_t)(i * 13);
        sram[5] = 0x42;
        dma_write_reg(&dma, 0x4352, 0x34);
        dma_write_reg(&dma, 0x4350, 0x04);
        dma.channel[5].position = 2;
        ppu_write(ppu.get(), 0x05, 0x07);
        ppu->cgram[3] = 0x7FFF;
        apu->ram[0x300] = 0x99;
        joypad_set_pad(0, 0x0ABC);
    }

    // Offset of the timing block in a saved image.
    static size_t timing_at(const std::vector<uint8_t> &image) { return image.size() - SNES_MACHINE_TAIL_SIZE; }
};

TEST_F(StateTest, ResetPowerOnValues)
{
    cpu.master_cycles = 123456789;
    sram.assign(sram.size(), 0x5A);
    m.h = 55;
    m.htime = 3;
    m.wram_port = 77;
    g_ram[100] = 9;
    dma_write_reg(&dma, 0x4301, 0x18);
    snes_reset(1);
    EXPECT_EQ(sram[0], 0x5A) << "flags 1 keeps SRAM";
    EXPECT_EQ(sram[sram.size() - 1], 0x5A);
    EXPECT_EQ(snes_read_reg(&m, 0x4214), 0x01);
    EXPECT_EQ(snes_read_reg(&m, 0x4215), 0x01);
    EXPECT_EQ(snes_read_reg(&m, 0x4216), 0x01);
    EXPECT_EQ(snes_read_reg(&m, 0x4217), 0xFE);
    EXPECT_EQ(m.htime, 0x1FF);
    EXPECT_EQ(m.vtime, 0x1FF);
    EXPECT_EQ(m.h, 0);
    EXPECT_EQ(m.wram_port, 0u);
    EXPECT_EQ(m.wrio_bit7, 1);
    EXPECT_EQ(g_ram[100], 0);
    EXPECT_EQ(snes_frame_counter(), 0u);
    EXPECT_EQ(cpu.master_cycles, 123456789u);
    EXPECT_EQ(m.clock, 123456789u);
    EXPECT_EQ(dma_read_reg(&dma, 0x4301), 0xFF);
    EXPECT_EQ(ppu->hv_latch, &snes_hv_latch);
    EXPECT_EQ(g_snes_latch_machine, &m);
    const uint8_t expect_cpu_side[23] = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1};
    EXPECT_EQ(0, std::memcmp(cpu_side, expect_cpu_side, sizeof expect_cpu_side));

    snes_reset(0);
    for (uint8_t b : sram)
        ASSERT_EQ(b, 0) << "flags 0 erases SRAM";
}

TEST_F(StateTest, FormatVersion)
{
    snes_set_state_version(10);
    EXPECT_EQ(snes_state_version(), 10u);
    snes_set_state_version(0);
    EXPECT_EQ(snes_state_version(), 11u);
}

TEST_F(StateTest, SaveLoadSaveGivesTheSameBytes)
{
    scribble();
    const std::vector<uint8_t> a = save();
    EXPECT_EQ(cpu_side[22], 0) << "the power-on marker goes with the first save";

    // The fixed order: CPU-side, APU, DMA (222), "PPU0", cartridge (SRAM),
    // timing, WRAM, WRAM port, serial, joypads, NMI flag.
    const size_t ppu_at = a.size() - SNES_MACHINE_TAIL_SIZE - sram.size() - PPU_STATE_BLOCK_SIZE;
    EXPECT_EQ(0, std::memcmp(&a[ppu_at], "PPU0", 4));
    EXPECT_EQ(a[ppu_at - DMA_BLOCK_SIZE + 5 * 26 + 2], 0x34) << "DMA block right before the PPU block";
    const size_t t = timing_at(a);
    EXPECT_EQ(a[t - sram.size() + 5], 0x42) << "SRAM right before the timing block";
    EXPECT_EQ(a[t + 0] | a[t + 1] << 8, 777);
    EXPECT_EQ(a[t + 2] | a[t + 3] << 8, 200);
    EXPECT_EQ(a[t + 20] | a[t + 21] << 8, 0x123);
    EXPECT_EQ(a[t + 92] | a[t + 93] << 8, 0xBEEF);
    EXPECT_EQ(a[t + 96 + 97], g_ram[97]);
    const size_t port = t + 96 + SNES_WRAM_SIZE;
    EXPECT_EQ(a[port] | a[port + 1] << 8 | a[port + 2] << 16, 0x1ABCD);
    EXPECT_EQ(a[port + 4 + 5] | a[port + 4 + 6] << 8, 0xA55A) << "serial word of port 2";
    EXPECT_EQ(a.back(), 1) << "NMI flag last";

    // Into a machine just reset: every part comes back.
    snes_reset(0);
    cpu.master_cycles = 777777;
    EXPECT_EQ(snes_machine_load(&m, a.data(), a.size(), 11, nullptr), nullptr);
    EXPECT_EQ(m.h, 777);
    EXPECT_EQ(m.v, 200);
    EXPECT_EQ(m.rdmpy, 0x1234);
    EXPECT_EQ(m.wram_port, 0x1ABCDu);
    EXPECT_EQ(sram[5], 0x42);
    EXPECT_EQ(dma.channel[5].position, 2);
    EXPECT_EQ(ppu->cgram[3], 0x7FFF);
    EXPECT_EQ(apu->ram[0x300], 0x99);
    EXPECT_EQ(g_joypad.pads[0], 0x0ABC);
    EXPECT_EQ(cpu_side[22], 0);
    EXPECT_EQ(m.clock, 777777u) << "the beam clock restarts at the loaded master clock";
    EXPECT_EQ(save(), a);
}

TEST_F(StateTest, VersionTenBlocksLoad)
{
    scribble();
    snes_set_state_version(10);
    const std::vector<uint8_t> v10 = save();
    snes_set_state_version(11);
    const std::vector<uint8_t> v11 = save();
    EXPECT_LT(v10.size(), v11.size());
    snes_reset(0);
    EXPECT_EQ(snes_machine_load(&m, v10.data(), v10.size(), 10, nullptr), nullptr);
    EXPECT_EQ(snes_state_version(), 11u) << "the loader puts the version back";
    EXPECT_EQ(m.h, 777);
    EXPECT_EQ(g_ram[97], (uint8_t)(97 * 13));
    EXPECT_NE(snes_machine_load(&m, v10.data(), v10.size(), 11, nullptr), nullptr)
        << "a version-10 block read as version 11 does not fit";
    EXPECT_NE(snes_machine_load(&m, v11.data(), v11.size(), 9, nullptr), nullptr);
}

TEST_F(StateTest, OlderDmaFormLoads)
{
    scribble();
    std::vector<uint8_t> a = save();
    const size_t ppu_at = a.size() - SNES_MACHINE_TAIL_SIZE - sram.size() - PPU_STATE_BLOCK_SIZE;
    const size_t dma_at = ppu_at - DMA_BLOCK_SIZE;
    // 216-byte form: pacing at 208, running at 212, three reserved bytes.
    std::vector<uint8_t> old(a.begin(), a.begin() + (long)dma_at + 208);
    old.insert(old.end(), {0, 0, 0, 0, 0, 0, 0, 0});
    old.insert(old.end(), a.begin() + (long)ppu_at, a.end());
    snes_reset(0);
    size_t used = 0;
    EXPECT_EQ(snes_machine_load(&m, old.data(), old.size(), 11, &used), nullptr);
    EXPECT_EQ(used, old.size());
    EXPECT_EQ(save(), a);
}

TEST_F(StateTest, RefusedBlocksLeaveTheMachineAsItWas)
{
    scribble();
    const std::vector<uint8_t> good = save();
    const size_t t = timing_at(good);
    const size_t ppu_at = t - sram.size() - PPU_STATE_BLOCK_SIZE;
    const size_t dma_at = ppu_at - DMA_BLOCK_SIZE;
    const size_t port = t + 96 + SNES_WRAM_SIZE;

    struct edit {
        const char *what;
        size_t offset;
        std::vector<uint8_t> bytes;
    };
    const edit edits[] = {
        {"bad PPU magic", ppu_at, {'P', 'P', 'U', '1'}},
        {"PPU payload size", ppu_at + 4, {0x61}},
        {"beam dot 1364", t, {0x54, 0x05}},
        {"beam line 262", t + 2, {0x06, 0x01}},
        {"DMA pattern 8", dma_at + 3 * 26 + 16, {8}},
        {"DMA position 4", dma_at + 3 * 26 + 24, {4}},
        {"DMA running 7", dma_at + 214, {7}},
        {"WRAM port beyond 17 bits", port + 2, {0x02}},
        {"PPU scroll beyond 10 bits", ppu_at + 8 + 14, {0x00, 0x04}},
        // A quiet NaN (and infinities) would stall the APU's budget for good.
        {"APU budget NaN", t + 8, {0, 0, 0, 0, 0, 0, 0xF8, 0x7F}},
        {"APU budget -infinity", t + 8, {0, 0, 0, 0, 0, 0, 0xF0, 0xFF}},
    };

    // A full save before and after each refused load compares every byte.
    auto refused = [&](const char *what, const std::vector<uint8_t> &image, uint32_t version = 11) {
        const std::vector<uint8_t> before = save();
        const uint64_t clock = m.clock;
        cpu.master_cycles = clock + 999;
        const char *why = snes_machine_load(&m, image.data(), image.size(), version, nullptr);
        EXPECT_NE(why, nullptr) << what;
        EXPECT_EQ(save(), before) << what;
        EXPECT_EQ(m.clock, clock) << what;
        cpu.master_cycles = clock;
        return why ? std::string(why) : std::string();
    };

    // A different machine state so that a wrongly applied load would show.
    snes_reset(0);
    for (const edit &e : edits) {
        std::vector<uint8_t> image = good;
        std::copy(e.bytes.begin(), e.bytes.end(), image.begin() + (long)e.offset);
        refused(e.what, image);
    }

    // The host's validation pass copies nothing, yet the serializer sees
    // the values it passes over and refuses the same blocks.
    for (const edit &e : edits) {
        if (std::string(e.what).find("PPU") != std::string::npos)
            continue; // the picture block checks its own values
        std::vector<uint8_t> image = good;
        std::copy(e.bytes.begin(), e.bytes.end(), image.begin() + (long)e.offset);
        state_stream_memory_driver v;
        state_stream_validate_init(&v, image.data(), image.size(), 0);
        EXPECT_EQ(snes_machine_serialize(&m, &v.stream), -1) << e.what;
        EXPECT_NE(snes_machine_serialize_error(), nullptr) << e.what;
    }
    state_stream_memory_driver v;
    state_stream_validate_init(&v, good.data(), good.size(), 0);
    EXPECT_EQ(snes_machine_serialize(&m, &v.stream), 0);
    EXPECT_FALSE(state_stream_failed(&v.stream));

    // Wrong sizes: one byte short, one byte over, a DMA block of 219 bytes.
    std::vector<uint8_t> shorter(good.begin(), good.end() - 1);
    refused("one byte short", shorter);
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    EXPECT_NE(refused("one byte over", longer).find("bytes"), std::string::npos);
    std::vector<uint8_t> odd_dma = good;
    odd_dma.erase(odd_dma.begin() + (long)dma_at + 216, odd_dma.begin() + (long)dma_at + 219);
    EXPECT_NE(refused("219-byte DMA block", odd_dma).find("PPU0"), std::string::npos);
    refused("version 12", good, 12);

    // The untouched image still loads.
    EXPECT_EQ(snes_machine_load(&m, good.data(), good.size(), 11, nullptr), nullptr);
    EXPECT_EQ(save(), good);
}

TEST_F(StateTest, ApuBudgetTravelsInTheTimingBlock)
{
    apu_budget_set(12.5);
    const std::vector<uint8_t> a = save();
    double saved = 0;
    std::memcpy(&saved, &a[timing_at(a) + 8], sizeof saved);
    EXPECT_EQ(saved, 12.5);
    apu_budget_set(0);
    EXPECT_EQ(snes_machine_load(&m, a.data(), a.size(), 11, nullptr), nullptr);
    EXPECT_EQ(apu_budget_get(), 12.5);
    apu_budget_set(0);
}

TEST_F(StateTest, CoprocessorBlocksKeepTheirSizes)
{
    const size_t plain = save().size();
    // Zeroed and large enough for any chip's record: the chips' own
    // serializers run on it.
    alignas(64) static unsigned char chip[1 << 17];
    // The SA-1 and the GSU as their set-up leaves them.
    static sa1_state sa1;
    static interp_core sa1_core;
    static gsu_state gsu;
    sa1_init(&sa1, &sa1_core, nullptr, 0, nullptr, 0);
    gsu_init(&gsu, nullptr, 0, nullptr, 0);
    struct row {
        uint8_t kind;
        size_t bytes;
    } const rows[] = {{SNES_CART_SUPERFX, 696}, {SNES_CART_CX4, 4337}, {SNES_CART_DSP1_LOROM, 716},
                      {SNES_CART_SA1, 4 + 2238}, {SNES_CART_SDD1, 118}};
    for (const row &r : rows) {
        snes_cart with_chip = cart;
        with_chip.kind = r.kind;
        switch (r.kind) {
        case SNES_CART_SUPERFX: with_chip.gsu = &gsu; break;
        case SNES_CART_CX4: with_chip.cx4 = reinterpret_cast<cx4_state *>(chip); break;
        case SNES_CART_DSP1_LOROM: with_chip.dsp1 = reinterpret_cast<dsp1_state *>(chip); break;
        case SNES_CART_SA1: with_chip.sa1 = &sa1; break;
        default: with_chip.sdd1 = reinterpret_cast<sdd1_state *>(chip); break;
        }
        m.cart = &with_chip;
        const std::vector<uint8_t> a = save();
        EXPECT_EQ(a.size(), plain + r.bytes) << (int)r.kind;
        EXPECT_EQ(snes_machine_load(&m, a.data(), a.size(), 11, nullptr), nullptr) << (int)r.kind;
        m.cart = &cart;
    }
}

// The SA-1 and GSU blocks are checked like the machine's own: a refused one
// leaves machine and chip byte for byte as they were, in the load and in
// the validation pass.
TEST_F(StateTest, RefusedCoprocessorBlocksLeaveMachineAndChipAsTheyWere)
{
    static sa1_state sa1;
    static interp_core sa1_core;
    static gsu_state gsu;
    struct edit {
        const char *what;
        size_t offset; // from the start of the chip's block
        uint8_t value;
    };
    const size_t regs = INTERP_STATE_SIZE, tail = regs + SA1_REGS_SIZE + SA1_IRAM_SIZE;
    const struct chip {
        uint8_t kind;
        size_t block;
        std::vector<edit> edits;
    } chips[] = {
        {SNES_CART_SA1, SA1_STATE_SIZE,
         {{"SA-1 CDMA depth 3", regs + SA1_CDMA_DEPTH, 3},
          {"SA-1 CDMA width 6", regs + SA1_CDMA_WIDTH, 6},
          {"SA-1 BWPA 16", regs + SA1_BWPA, 16},
          {"SA-1 flag byte 2", regs + SA1_SIE_IRQ, 2},
          {"SA-1 irq_source 3", tail + 25, 3},
          {"SA-1 timer_v 262", tail + 21, 1}}},
        {SNES_CART_SUPERFX, GSU_STATE_SIZE,
         {{"GSU Sreg 16", 84, 16}, {"GSU Dreg 200", 85, 200}, {"GSU written byte 2", 14 * 4 + 2, 2},
          {"GSU RAMBR 2", 68, 2}, {"GSU BRAMR 3", 76, 3}}},
    };
    for (const chip &c : chips) {
        load_cart(c.kind, 0x20000, 0x2000);
        if (c.kind == SNES_CART_SA1) {
            sa1_init(&sa1, &sa1_core, rom.data(), (uint32_t)rom.size(), sram.data(), (uint32_t)sram.size());
            cart.sa1 = &sa1;
            sa1_write(&sa1, 0x00, 0x2231, 0x05);
            sa1.iram[7] = 0x77;
        } else {
            gsu_init(&gsu, rom.data(), (uint32_t)rom.size(), sram.data(), (uint32_t)sram.size());
            cart.gsu = &gsu;
            gsu_write_reg(&gsu, 0x3004, 0x99);
        }
        scribble();
        const std::vector<uint8_t> good = save();
        const size_t at = timing_at(good) - c.block;
        if (c.kind == SNES_CART_SA1) { // timer_v 262 needs its low byte too
            ASSERT_EQ(good[at + tail + 20], 0);
        }
        snes_reset(0);
        for (const edit &e : c.edits) {
            std::vector<uint8_t> image = good;
            image[at + e.offset] = e.value;
            if (std::string(e.what) == "SA-1 timer_v 262")
                image[at + tail + 20] = 6;
            const std::vector<uint8_t> before = save();
            EXPECT_NE(snes_machine_load(&m, image.data(), image.size(), 11, nullptr), nullptr) << e.what;
            EXPECT_EQ(save(), before) << e.what;
            state_stream_memory_driver v;
            state_stream_validate_init(&v, image.data(), image.size(), 0);
            EXPECT_EQ(snes_machine_serialize(&m, &v.stream), -1) << e.what;
            EXPECT_EQ(save(), before) << e.what;
        }
        EXPECT_EQ(snes_machine_load(&m, good.data(), good.size(), 11, nullptr), nullptr);
        EXPECT_EQ(save(), good);
        cart.sa1 = nullptr;
        cart.gsu = nullptr;
    }
}

TEST_F(StateTest, TrailingDataWithConsumedCount)
{
    const std::vector<uint8_t> a = save();
    std::vector<uint8_t> with_extra = a;
    with_extra.insert(with_extra.end(), {1, 2, 3});
    size_t used = 0;
    EXPECT_EQ(snes_machine_load(&m, with_extra.data(), with_extra.size(), 0, &used), nullptr);
    EXPECT_EQ(used, a.size());
}

} // namespace

namespace {

// The fixture's whole life outside the test runner: set up (its reset links
// the PPU to the fixture's PPU record), torn down, and gone with its record.
class StateFixtureLife : public StateTest {
public:
    void TestBody() override {}
    void live()
    {
        SetUp();
        TearDown();
    }
};

} // namespace

// Once the machine's PPU record is gone the PPU's machine link no longer
// points at it: the raster log's field end, which reads the linked record,
// reads no freed memory (a floor frame after a machine test in one process
// did).
TEST(StateLifetime, ThePpuLinkDoesNotOutliveTheMachinesRecord)
{
    {
        StateFixtureLife life;
        life.live();
    }
    EXPECT_EQ(ppu_machine.ppu, nullptr);
    const std::unique_ptr<ppu_state> own = std::make_unique<ppu_state>();
    ppu_reset(own.get());
    ppu_raster_reset();
    ppu_raster_begin(own.get());
    ppu_raster_field_end();
    ppu_raster_reset();
}

// After a reset the PPU reads the live beam for its latch and raster log,
// and line 225 reloads the OAM address.
TEST_F(StateTest, ResetLinksThePpuToTheMachine)
{
    EXPECT_EQ(ppu_machine.ppu, ppu.get());
    m.v = 123;
    m.h = 456;
    ASSERT_NE(ppu_machine.get_line, nullptr);
    EXPECT_EQ(ppu_machine.get_line(), 123);
    EXPECT_EQ(ppu_machine.get_hclock(), 456);
    m.wrio_bit7 = 0;
    EXPECT_EQ(ppu_machine.get_latch_enable(), 0);
    m.wrio_bit7 = 1;

    // OAMADD $0005 with the high-table bit, then an OAM write moves the
    // internal address; entering vertical blank puts it back.
    snes_write(&m, 0x002102, 0x05);
    snes_write(&m, 0x002103, 0x01);
    snes_write(&m, 0x002104, 0xAA);
    snes_write(&m, 0x002104, 0xBB);
    uint16_t moved = ppu->oam_addr;
    m.v = 224;
    m.h = 0;
    snes_run_clocks(&m, 1364);
    EXPECT_EQ(m.v, 225);
    EXPECT_EQ(ppu->oam_addr, 0x05) << "was " << moved;
    EXPECT_EQ(ppu->oam_high_flag, 1);
}
