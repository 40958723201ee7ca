// The SA-1 on its own: the S-CPU's view (Super MMC, vectors, I-RAM and
// BW-RAM with their protection), the registers of both sides, DMA and both
// character conversions, the arithmetic unit and the bit reader, the timer,
// the run loop with its interrupt rules and hook, and the save-state block.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "base/stream/stream.h"
#include "core/coprocessors/sa1/sa1.h"

namespace {

constexpr uint32_t kRomSize = 4u << 20;
constexpr uint32_t kBwramSize = 256u << 10;

// ROM bytes differ from bank to bank and within a bank.
uint8_t rom_byte(uint32_t offset) { return (uint8_t)(offset * 7 + (offset >> 16) * 13 + 5); }

class Sa1Test : public ::testing::Test {
protected:
    std::vector<uint8_t> rom = std::vector<uint8_t>(kRomSize);
    std::vector<uint8_t> bwram = std::vector<uint8_t>(kBwramSize);
    sa1_state s{};
    interp_core core{};

    void SetUp() override
    {
        for (uint32_t i = 0; i < kRomSize; ++i)
            rom[i] = rom_byte(i);
        sa1_init(&s, &core, rom.data(), kRomSize, bwram.data(), kBwramSize);
    }

    void cpu(uint16_t addr, uint8_t v) { sa1_write(&s, 0x00, addr, v); }
    void side(uint16_t addr, uint8_t v) { sa1_bus_write(&s, addr, v); }
    uint8_t side_read(uint16_t addr) { return sa1_bus_read(&s, addr); }

    // SA-1 code at ROM offset `at` (the S-CPU's and SA-1's $00:8000 is 0).
    void code(uint32_t at, std::initializer_list<uint8_t> bytes)
    {
        for (uint8_t b : bytes)
            rom[at++] = b;
    }

    void release(uint16_t reset, uint16_t nmi = 0, uint16_t irq = 0)
    {
        cpu(0x2203, (uint8_t)reset);
        cpu(0x2204, (uint8_t)(reset >> 8));
        cpu(0x2205, (uint8_t)nmi);
        cpu(0x2206, (uint8_t)(nmi >> 8));
        cpu(0x2207, (uint8_t)irq);
        cpu(0x2208, (uint8_t)(irq >> 8));
        cpu(0x2200, 0x00);
    }

    std::vector<uint8_t> save_block()
    {
        std::vector<uint8_t> out(SA1_STATE_SIZE);
        state_stream_memory_driver d;
        state_stream_memory_init(&d, out.data(), out.size(), 0, 1);
        sa1_serialize(&s, &d.stream);
        EXPECT_FALSE(state_stream_failed(&d.stream));
        return out;
    }

    const char *load_block(std::vector<uint8_t> block)
    {
        state_stream_memory_driver d;
        state_stream_memory_init(&d, block.data(), block.size(), 0, 0);
        sa1_serialize(&s, &d.stream);
        return sa1_serialize_error();
    }
};

// A console reset late in play: the held chip's catch-up to the clock is
// taken in one go, and once released it runs only for the time since.
TEST_F(Sa1Test, ResetAtALateClockRunsOnlyTheTimeSinceIt)
{
    code(0, {0x80, 0xFE}); // BRA to itself
    const uint64_t late = 60ull * 21477272;
    release(0x8000);
    sa1_run_to(&s, 1364);
    sa1_reset(&s);
    sa1_run_to(&s, late);
    EXPECT_EQ(s.steps, 0u) << "held in reset";
    release(0x8000);
    sa1_run_to(&s, late + 1364);
    EXPECT_GT(s.steps, 0u);
    EXPECT_LE(s.steps, 1364u / 2);
    EXPECT_GE(s.clock, late + 1364);
    EXPECT_LT(s.clock, late + 1364 + 16);
}

TEST_F(Sa1Test, ResetHoldsTheChipWithItsPowerOnRegisters)
{
    EXPECT_EQ(s.regs[SA1_CCNT_RESET], 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(s.regs[SA1_XB_BANK + i], i);
    EXPECT_EQ(s.regs[SA1_BWPA], 15);
    EXPECT_EQ(s.regs[SA1_VBD_LEN], 16);
    EXPECT_EQ(s.mdr, 0xFF);
    // Held in reset: no instruction runs, but clock and timer move on.
    s.regs[SA1_TMC_LINEAR] = 0;
    sa1_run_to(&s, 3001);
    EXPECT_EQ(s.steps, 0u);
    EXPECT_EQ(s.clock, 3002u);
    EXPECT_EQ(s.timer_h, 3002u - 2 * 1364);
    EXPECT_EQ(s.timer_v, 2);
}

TEST_F(Sa1Test, SuperMmcAndTheCpuMap)
{
    std::memset(bwram.data(), 0, bwram.size());
    bwram[0] = 0xB0;
    bwram[0x2000] = 0xB1;
    bwram[0x31234] = 0xB2;
    s.iram[0x123] = 0x1A;
    struct row {
        const char *what;
        uint32_t address;
        int expect; // >= 0 a byte; else -(ROM offset + 1)
    } rows[] = {
        {"bank $00 slot 0", 0x008000, -(0x000000 + 1)},
        {"bank $1F top", 0x1FFFFF, -(0x0FFFFF + 1)},
        {"bank $20 slot 1", 0x208000, -(0x100000 + 1)},
        {"bank $80 slot 2", 0x808123, -(0x200123 + 1)},
        {"bank $A0 slot 3", 0xA08000, -(0x300000 + 1)},
        {"bank $C0 through CXB", 0xC01234, -(0x001234 + 1)},
        {"bank $D0 through DXB", 0xD01234, -(0x101234 + 1)},
        {"bank $40 is BW-RAM", 0x400000, 0xB0},
        {"bank $43 is BW-RAM", 0x431234, 0xB2},
        {"$6000 with BMAPS 0", 0x006000, 0xB0},
        {"I-RAM at $3123", 0x003123, 0x1A},
        {"unmapped $50:0000", 0x500000, 0x77},
        {"SFR at $2300", 0x002300, 0x00},
        {"other registers", 0x002301, 0x77},
    };
    for (const row &r : rows) {
        const uint8_t got = sa1_read(&s, (uint8_t)(r.address >> 16), (uint16_t)r.address, 0x77);
        const uint8_t want = r.expect >= 0 ? (uint8_t)r.expect : rom_byte((uint32_t)(-r.expect - 1));
        EXPECT_EQ(got, want) << r.what;
        EXPECT_EQ(s.mdr, want) << r.what;
    }
    // Switched slots and the $6000 window.
    cpu(0x2220, 0x83);
    cpu(0x2224, 0x01);
    EXPECT_EQ(sa1_read(&s, 0x00, 0x8000, 0), rom_byte(0x300000));
    EXPECT_EQ(sa1_read(&s, 0xC0, 0x0000, 0), rom_byte(0x300000));
    EXPECT_EQ(sa1_read(&s, 0x00, 0x6000, 0), 0xB1);
    cpu(0x2220, 0x03); // bank set but not switched: the linear map again
    EXPECT_EQ(sa1_read(&s, 0x00, 0x8000, 0), rom_byte(0));
    EXPECT_EQ(sa1_read(&s, 0xC0, 0x0000, 0), rom_byte(0x300000)); // $C0-$FF always switch
    // Direct pointers follow the same map.
    EXPECT_EQ(sa1_map(&s, 0x00, 0x3123), &s.iram[0x123]);
    EXPECT_EQ(sa1_map(&s, 0x40, 0x0000), &bwram[0]);
    EXPECT_EQ(sa1_map(&s, 0x20, 0x8000), &rom[0x100000]);
    EXPECT_EQ(sa1_map(&s, 0x00, 0x2200), nullptr);
    EXPECT_EQ(sa1_map(&s, 0x50, 0x0000), nullptr);
}

TEST_F(Sa1Test, CpuVectorsComeFromSnvAndSivWhenSwitched)
{
    side(0x220C, 0x34);
    side(0x220D, 0x12);
    side(0x220E, 0x78);
    side(0x220F, 0x56);
    EXPECT_EQ(sa1_read(&s, 0x00, 0xFFEA, 0), rom_byte(0x7FEA));
    EXPECT_NE(sa1_map(&s, 0x00, 0xFFEA), nullptr);
    side(0x2209, 0x50); // IVSW and NVSW
    EXPECT_EQ(sa1_read(&s, 0x00, 0xFFEA, 0), 0x34);
    EXPECT_EQ(sa1_read(&s, 0x00, 0xFFEB, 0), 0x12);
    EXPECT_EQ(sa1_read(&s, 0x80, 0xFFEE, 0), 0x78);
    EXPECT_EQ(sa1_read(&s, 0x00, 0xFFEF, 0), 0x56);
    EXPECT_EQ(sa1_map(&s, 0x00, 0xFFEA), nullptr);
    EXPECT_EQ(sa1_map(&s, 0x00, 0xFFEE), nullptr);
    EXPECT_EQ(sa1_read(&s, 0x00, 0xFFEC, 0), rom_byte(0x7FEC));
    // SFR shows both switches and the message.
    side(0x2209, 0xD5);
    EXPECT_EQ(sa1_read(&s, 0x00, 0x2300, 0), 0xD5);
}

TEST_F(Sa1Test, WriteProtection)
{
    // I-RAM pages open one bit each.
    cpu(0x2229, 0x01);
    cpu(0x3100, 0xAA);
    EXPECT_EQ(s.iram[0x100], 0x00);
    cpu(0x2229, 0x02);
    cpu(0x3100, 0xAA);
    EXPECT_EQ(s.iram[0x100], 0xAA);
    // BWPA 15 after reset protects all of BW-RAM.
    for (uint32_t o : {0u, 0x1FFFu, 0x12345u, 0x3FFFFu}) {
        sa1_write(&s, (uint8_t)(0x40 + (o >> 16)), (uint16_t)o, 0x5A);
        EXPECT_EQ(bwram[o], 0) << o;
    }
    cpu(0x2228, 0x00); // 256 bytes protected
    sa1_write(&s, 0x40, 0x00FF, 1);
    sa1_write(&s, 0x40, 0x0100, 2);
    EXPECT_EQ(bwram[0xFF], 0);
    EXPECT_EQ(bwram[0x100], 2);
    cpu(0x2226, 0x80); // SBWE opens it
    sa1_write(&s, 0x40, 0x00FF, 1);
    EXPECT_EQ(bwram[0xFF], 1);
    cpu(0x2226, 0x00);
    side(0x2227, 0x80); // so does CBWE
    sa1_write(&s, 0x40, 0x0010, 3);
    EXPECT_EQ(bwram[0x10], 3);
    // The SA-1's own I-RAM writes follow CIWP.
    side(0x0200, 0x11);
    EXPECT_EQ(s.iram[0x200], 0);
    side(0x222A, 0x04);
    side(0x0200, 0x11);
    EXPECT_EQ(s.iram[0x200], 0x11);
}

TEST_F(Sa1Test, CdmaClampsDepthAndWidth)
{
    cpu(0x2231, 0x1F);
    EXPECT_EQ(s.regs[SA1_CDMA_DEPTH], 2);
    EXPECT_EQ(s.regs[SA1_CDMA_WIDTH], 5);
    EXPECT_EQ(s.regs[SA1_CDMA_END], 0);
    s.char_conv_active = 1;
    cpu(0x2231, 0x80);
    EXPECT_EQ(s.char_conv_active, 0);
}

TEST_F(Sa1Test, DmaCountsCostsAndStarts)
{
    struct row {
        uint8_t dcnt;      // source and destination bits
        uint32_t source;   // SDA
        uint32_t dest;     // DDA
        uint16_t count;    // DTC
        uint32_t cycles;   // dma_cycles afterwards
    } rows[] = {
        {0x80, 0x008000, 0x000100, 16, 16},        // ROM to I-RAM
        {0x81, 0x000000, 0x000100, 16, 32},        // BW-RAM to I-RAM
        {0x82, 0x000000, 0x000100, 16, 16},        // I-RAM to I-RAM
        {0x84, 0xC00000, 0x000000, 0, 65536 * 2},  // ROM to BW-RAM, 65536 bytes
    };
    cpu(0x2228, 0x00);
    side(0x2227, 0x80);
    for (const row &r : rows) {
        for (uint32_t i = 0; i < kBwramSize; ++i)
            bwram[i] = (uint8_t)(i * 3);
        std::memset(s.iram, 0, sizeof s.iram);
        for (int i = 0; i < 16; ++i)
            s.iram[i] = (uint8_t)(0xE0 + i);
        s.dma_cycles = 0;
        s.regs[SA1_CFR_DMA] = 0;
        side(0x2230, r.dcnt);
        side(0x2238, (uint8_t)r.count);
        side(0x2239, (uint8_t)(r.count >> 8));
        side(0x2232, (uint8_t)r.source);
        side(0x2233, (uint8_t)(r.source >> 8));
        side(0x2234, (uint8_t)(r.source >> 16));
        side(0x2235, (uint8_t)r.dest);
        side(0x2236, (uint8_t)(r.dest >> 8));
        const bool to_bwram = (r.dcnt & 4) != 0;
        EXPECT_EQ(s.dma_cycles, to_bwram ? 0u : r.cycles) << "DDA middle starts only I-RAM DMA";
        side(0x2237, (uint8_t)(r.dest >> 16));
        EXPECT_EQ(s.dma_cycles, r.cycles) << (int)r.dcnt;
        EXPECT_EQ(s.regs[SA1_CFR_DMA], 1);
        EXPECT_EQ(s.regs[SA1_DTC] | s.regs[SA1_DTC + 1], 0);
        const uint32_t n = r.count ? r.count : 65536;
        for (uint32_t i = 0; i < n; i += (n > 16 ? 4099 : 1)) {
            uint8_t want;
            switch (r.dcnt & 3) {
            case 0: want = rom_byte((r.source & 0x7FFF) + i); break;
            case 1: want = (uint8_t)(i * 3); break;
            default: want = (uint8_t)(0xE0 + i); break;
            }
            const uint8_t got = to_bwram ? bwram[r.dest + i] : s.iram[(r.dest + i) & 0x7FF];
            EXPECT_EQ(got, want) << (int)r.dcnt << " byte " << i;
        }
    }
}

TEST_F(Sa1Test, WithoutBwramNothingReachesIt)
{
    sa1_init(&s, &core, rom.data(), kRomSize, nullptr, 0);
    cpu(0x2228, 0x00);
    cpu(0x2226, 0x80);
    EXPECT_EQ(sa1_read(&s, 0x40, 0x0010, 0x77), 0x77); // the open-bus value becomes mdr
    // DMA from BW-RAM gives mdr; DMA into it is dropped.
    s.iram[5] = 0;
    s.mdr = 0x6D;
    side(0x2230, 0x81);
    side(0x2238, 1);
    side(0x2235, 0x05);
    side(0x2236, 0x00);
    EXPECT_EQ(s.iram[5], 0x6D);
    // Character conversion does not run either.
    s.char_conv_active = 1;
    s.mdr = 0x42;
    EXPECT_EQ(sa1_char_conv_read(&s, 0), 0x42);
}

// A 2 bpp bitmap of width 2^1 tiles (16 pixels a line) converted to tiles.
TEST_F(Sa1Test, TypeOneConversionServesFinishedTiles)
{
    // Pixel (x, y) of the bitmap has colour (x + y) & 3; 4 pixels a byte,
    // pixel 0 in the low bits.
    const uint32_t line = 4; // 16 pixels x 2 bits
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            uint8_t &b = bwram[y * line + x / 4];
            b = (uint8_t)(b | ((x + y) & 3) << ((x & 3) * 2));
        }
    cpu(0x2231, 0x02 | 1 << 2); // 2 bpp, width 2 tiles
    side(0x2230, 0xB0);         // DMA, conversion, type 1
    cpu(0x2232, 0x00);
    cpu(0x2233, 0x00);
    cpu(0x2234, 0x40);
    cpu(0x2235, 0x00);
    cpu(0x2236, 0x01); // DDA = $000100
    EXPECT_EQ(s.char_conv_active, 1);
    EXPECT_EQ(s.regs[SA1_SFR_CHR], 1);
    EXPECT_FALSE(sa1_irq_to_cpu(&s));
    cpu(0x2201, 0x20);
    EXPECT_TRUE(sa1_irq_to_cpu(&s));

    // Tile 1 (the right-hand one of the first row), as a DMA reads it.
    for (uint32_t i = 0; i < 16; ++i) {
        const uint8_t got = sa1_read(&s, 0x40, (uint16_t)(16 + i), 0);
        const uint32_t r = i / 2, plane = i & 1;
        uint8_t want = 0;
        for (uint32_t p = 0; p < 8; ++p)
            want = (uint8_t)(want | (((8 + p + r) & 3) >> plane & 1) << (7 - p));
        EXPECT_EQ(got, want) << i;
        // Planes 0 and 1 of row r sit at DDA + 2r and DDA + 2r + 1.
        EXPECT_EQ(s.iram[0x100 + 2 * r + plane], want);
    }
    cpu(0x2202, 0x20);
    EXPECT_FALSE(sa1_irq_to_cpu(&s));
    cpu(0x2231, 0x80);
    EXPECT_EQ(sa1_read(&s, 0x40, 0x0000, 0), bwram[0]);
}

TEST_F(Sa1Test, TypeTwoConversionAndTheBitmapView)
{
    side(0x2231, 0x01); // 4 bpp
    side(0x2230, 0xA0); // DMA, conversion, type 2
    side(0x2235, 0x00);
    side(0x2236, 0x02);
    const uint8_t pixels[8] = {1, 2, 3, 4, 5, 6, 7, 15};
    for (int i = 0; i < 8; ++i)
        side((uint16_t)(0x2240 + i), pixels[i]);
    for (int i = 0; i < 8; ++i) // row 1 from the second half
        side((uint16_t)(0x2248 + i), pixels[7 - i]);
    for (unsigned r = 0; r < 2; ++r)
        for (unsigned k = 0; k < 4; ++k) {
            uint8_t want = 0;
            for (unsigned p = 0; p < 8; ++p)
                want = (uint8_t)(want | ((pixels[r ? 7 - p : p] >> k) & 1) << (7 - p));
            EXPECT_EQ(s.iram[0x200 + (k >> 1) * 16 + r * 2 + (k & 1)], want) << r << " " << k;
        }
    // The bitmap view: 4 bits per pixel, then 2.
    cpu(0x2228, 0x00);
    side(0x2227, 0x80);
    sa1_bus_write(&s, 0x600001, 0x0C);
    sa1_bus_write(&s, 0x600000, 0x03);
    EXPECT_EQ(bwram[0], 0xC3);
    EXPECT_EQ(sa1_bus_read(&s, 0x600001), 0x0C);
    side(0x223F, 0x80);
    sa1_bus_write(&s, 0x600007, 0x02); // byte 1, bits 6-7
    EXPECT_EQ(bwram[1], 0x80);
    EXPECT_EQ(sa1_bus_read(&s, 0x600001), 0x00); // byte 0, bits 2-3 of $C3
    EXPECT_EQ(sa1_bus_read(&s, 0x600003), 0x03);
    side(0x2225, 0x80); // BMAP: the $6000 window shows the bitmap view
    EXPECT_EQ(sa1_bus_read(&s, 0x006007), 0x02);
}

TEST_F(Sa1Test, ArithmeticUnit)
{
    struct row {
        uint8_t mode;
        int16_t a;
        uint16_t b;
        uint64_t result; // 40 bits
    } rows[] = {
        {0, -3, 1000, (uint64_t)(int64_t)-3000 & 0xFFFFFFFFFFull},
        {0, 300, 300, 90000},
        {0, -32768, 0x8000, 0x40000000},
        {1, 100, 7, 14 | 2u << 16},
        {1, -7, 2, (uint16_t)-4 | 1u << 16}, // the remainder stays positive
        {1, 5, 0, 0},
    };
    for (const row &r : rows) {
        side(0x2250, r.mode);
        side(0x2251, (uint8_t)r.a);
        side(0x2252, (uint8_t)((uint16_t)r.a >> 8));
        side(0x2253, (uint8_t)r.b);
        side(0x2254, (uint8_t)(r.b >> 8));
        uint64_t got = 0;
        for (int i = 4; i >= 0; --i)
            got = got << 8 | side_read((uint16_t)(0x2306 + i));
        EXPECT_EQ(got, r.result) << (int)r.mode << " " << r.a << " " << r.b;
    }
    // Cumulative sum: cleared by the mode write, then products add up.
    side(0x2250, 0x02);
    int64_t sum = 0;
    for (int16_t v : {1000, -300, 32767}) {
        side(0x2251, (uint8_t)v);
        side(0x2252, (uint8_t)((uint16_t)v >> 8));
        side(0x2253, (uint8_t)v);
        side(0x2254, (uint8_t)((uint16_t)v >> 8));
        sum += (int64_t)v * v;
    }
    uint64_t got = 0;
    for (int i = 4; i >= 0; --i)
        got = got << 8 | side_read((uint16_t)(0x2306 + i));
    EXPECT_EQ(got, (uint64_t)sum);
    EXPECT_EQ(side_read(0x230B), 0);
}

TEST_F(Sa1Test, VariableLengthBits)
{
    // Stream at $02:8000 (ROM offset $10000), read against its own bit
    // positions.
    auto bits_at = [&](uint32_t bit) {
        uint32_t v = 0;
        for (int i = 0; i < 16; ++i) {
            const uint32_t b = bit + (uint32_t)i;
            v |= (uint32_t)(rom[0x10000 + b / 8] >> (b % 8) & 1) << i;
        }
        return v;
    };
    side(0x2259, 0x00);
    side(0x225A, 0x80);
    side(0x225B, 0x02);
    auto vdp = [&] {
        const uint8_t lo = side_read(0x230C);
        return (uint32_t)(lo | side_read(0x230D) << 8);
    };
    EXPECT_EQ(vdp(), bits_at(0));
    side(0x2258, 0x05); // fixed mode: the write moves 5 bits on
    EXPECT_EQ(vdp(), bits_at(5));
    side(0x2258, 0x0D);
    EXPECT_EQ(vdp(), bits_at(18));
    side(0x2258, 0x83); // auto mode: each read of the high byte moves 3 on
    EXPECT_EQ(vdp(), bits_at(18));
    EXPECT_EQ(vdp(), bits_at(21));
    side(0x2258, 0x80); // length 0 means 16
    EXPECT_EQ(vdp(), bits_at(24));
    EXPECT_EQ(vdp(), bits_at(40));
}

TEST_F(Sa1Test, TimerModesAndCompares)
{
    struct row {
        uint8_t tmc;
        uint16_t hcnt, vcnt;
        uint64_t ticks_quiet; // no IRQ up to here
        uint64_t ticks_fire;  // and one at here
    } rows[] = {
        {0x01, 100, 0, 399, 400},              // H only: at timer_h = 4 x HCNT
        {0x02, 0, 3, 3 * 1364 - 1, 3 * 1364},  // V only: line start of line 3
        {0x03, 10, 2, 2 * 1364 + 39, 2 * 1364 + 40},
        {0x81, 500, 0, 1999, 2000},            // linear mode, H
        {0x82, 0, 1, 2047, 2048},              // linear mode, V
    };
    for (const row &r : rows) {
        sa1_reset(&s);
        side(0x2210, r.tmc);
        side(0x2212, (uint8_t)r.hcnt);
        side(0x2213, (uint8_t)(r.hcnt >> 8));
        side(0x2214, (uint8_t)r.vcnt);
        side(0x2215, (uint8_t)(r.vcnt >> 8));
        sa1_timer_advance(&s, r.ticks_quiet);
        EXPECT_EQ(s.regs[SA1_CFR_TIMER], 0) << (int)r.tmc;
        sa1_timer_advance(&s, r.ticks_fire - r.ticks_quiet);
        EXPECT_EQ(s.regs[SA1_CFR_TIMER], 1) << (int)r.tmc;
    }
    // Positions and wraps, one tick at a time against a big step.
    sa1_reset(&s);
    side(0x2210, 0x00);
    sa1_timer_advance(&s, 262ull * 1364 + 1364 + 5);
    EXPECT_EQ(s.timer_v, 1);
    EXPECT_EQ(s.timer_h, 5u);
    side(0x2210, 0x80);
    side(0x2211, 0);
    sa1_timer_advance(&s, 512ull * 2048 + 2048 * 3 + 7);
    EXPECT_EQ(s.timer_v, 3);
    EXPECT_EQ(s.timer_h, 7u);
    side_read(0x2302);
    EXPECT_EQ(side_read(0x2304), 3);
}

// SA-1 code: set CIE bit 4, then count in I-RAM $10-$11 forever; the NMI
// handler counts in $20 and returns without acknowledging.
TEST_F(Sa1Test, NmiRunsOncePerRisingEdge)
{
    code(0x0000, {0xA9, 0xFF, 0x8D, 0x2A, 0x22,  // LDA #$FF / STA $222A (CIWP: I-RAM writable)
                  0xA9, 0x10, 0x8D, 0x0A, 0x22,  // LDA #$10 / STA $220A
                  0xEE, 0x10, 0x00, 0xD0, 0x03,  // loop: INC $0010 / BNE skip
                  0xEE, 0x11, 0x00, 0x80, 0xF6}); // INC $0011 / skip: BRA loop
    code(0x0100, {0xEE, 0x20, 0x00, 0x40});       // INC $0020 / RTI
    auto count = [&] { return s.iram[0x10] | s.iram[0x11] << 8; };
    release(0x8000, 0x8100);
    sa1_run_to(&s, 20000);
    const int before = count();
    EXPECT_GT(before, 10);
    EXPECT_EQ(s.iram[0x20], 0);
    cpu(0x2200, 0x10);
    sa1_run_to(&s, 40000);
    EXPECT_EQ(s.iram[0x20], 1);
    EXPECT_GT(count(), before + 10);
    // Still requested, so another write is no new edge.
    cpu(0x2200, 0x10);
    sa1_run_to(&s, 60000);
    EXPECT_EQ(s.iram[0x20], 1);
    // Acknowledged (CIC), the next write runs the handler again.
    side(0x220B, 0x10);
    sa1_run_to(&s, 80000);
    cpu(0x2200, 0x10);
    sa1_run_to(&s, 100000);
    EXPECT_EQ(s.iram[0x20], 2);
}

// The timer IRQ every line at timer_h = 400: with the handler acknowledging
// through CIC each line runs it once; without, the level keeps re-entering.
TEST_F(Sa1Test, IrqFollowsTheFlagLevel)
{
    for (bool acknowledge : {true, false}) {
        sa1_reset(&s);
        code(0x0000, {0xA9, 0xFF, 0x8D, 0x2A, 0x22,  // CIWP: I-RAM writable
                      0xA9, 0x01, 0x8D, 0x10, 0x22,  // LDA #$01 / STA $2210 (H compare)
                      0xA9, 0x64, 0x8D, 0x12, 0x22,  // LDA #100 / STA $2212
                      0xA9, 0x40, 0x8D, 0x0A, 0x22,  // LDA #$40 / STA $220A
                      0x58, 0x80, 0xFE});            // CLI / BRA -2
        // A 16-bit count in $30-$31, then (when acknowledging) CIC, RTI.
        code(0x0200, {0xEE, 0x30, 0x00, 0xD0, 0x03, 0xEE, 0x31, 0x00});
        if (acknowledge)
            code(0x0208, {0xA9, 0x40, 0x8D, 0x0B, 0x22, 0x40});
        else
            code(0x0208, {0x40});
        release(0x8000, 0, 0x8200);
        sa1_run_to(&s, 400 + 1364 * 9 + 200);
        const int handled = s.iram[0x30] | s.iram[0x31] << 8;
        if (acknowledge)
            EXPECT_EQ(handled, 10);
        else
            EXPECT_GT(handled, 100);
    }
}

TEST_F(Sa1Test, PcHookSeesTheComingInstruction)
{
    code(0x0000, {0xA2, 0x05, 0xEA, 0xEA, 0x80, 0xFE}); // LDX #5 / NOP / NOP / BRA -2
    struct seen {
        int calls = 0;
        uint32_t address = 0;
        uint16_t x = 0;
        uint64_t bwram_size = 0;
    } got;
    s.pc_hook = [](void *ctx, const sa1_pc_hook_info *info) {
        auto *g = static_cast<seen *>(ctx);
        ++g->calls;
        g->address = info->address;
        g->x = info->x;
        g->bwram_size = info->bwram_size;
    };
    s.pc_hook_ctx = &got;
    s.pc_hook_addrs[0] = 0x7E0000; // not in use: count is 1
    s.pc_hook_addrs[1] = 0x008003;
    s.pc_hook_count = 1;
    release(0x8000);
    sa1_run_to(&s, 200);
    EXPECT_EQ(got.calls, 0);
    s.pc_hook_addrs[0] = 0x008003;
    sa1_reset(&s);
    release(0x8000);
    sa1_run_to(&s, 200);
    EXPECT_EQ(got.calls, 1);
    EXPECT_EQ(got.address, 0x008003u);
    EXPECT_EQ(got.x, 5);
    EXPECT_EQ(got.bwram_size, kBwramSize);
}

TEST_F(Sa1Test, SaveLoadSaveAndRefusedBlocks)
{
    code(0x0000, {0xEE, 0x10, 0x00, 0x80, 0xFB});
    release(0x8000);
    side(0x2210, 0x80);
    sa1_run_to(&s, 12345);
    const std::vector<uint8_t> a = save_block();
    sa1_run_to(&s, 40000);
    EXPECT_EQ(load_block(a), nullptr);
    EXPECT_EQ(save_block(), a);

    const size_t regs = INTERP_STATE_SIZE, tail = regs + SA1_REGS_SIZE + SA1_IRAM_SIZE;
    struct row {
        const char *what;
        size_t at;
        uint8_t value;
        bool refused;
    } rows[] = {
        {"CDMA depth 3", regs + SA1_CDMA_DEPTH, 3, true},
        {"CDMA width 6", regs + SA1_CDMA_WIDTH, 6, true},
        {"CDMA width 5", regs + SA1_CDMA_WIDTH, 5, false},
        {"BWPA 16", regs + SA1_BWPA, 16, true},
        {"flag byte 2", regs + SA1_CFR_NMI, 2, true},
        {"held flag 2", regs + SA1_CCNT_RESET, 2, true},
        {"conversion flag 2", tail + 23, 2, true},
        {"irq_source 3", tail + 25, 3, true},
        {"irq_source 2", tail + 25, 2, false},
        {"timer_h 1364 (H/V)", tail + 16, 0x54, true}, // with byte 17 = 5: 1364
        {"timer_v 262 (H/V)", tail + 20, 0x06, true},  // with byte 21 = 1: 262
    };
    for (const row &r : rows) {
        std::vector<uint8_t> b = a;
        b[regs + SA1_TMC_LINEAR] = 0;
        b[tail + 16] = b[tail + 17] = b[tail + 18] = b[tail + 19] = 0;
        b[tail + 20] = b[tail + 21] = 0;
        if (r.at == tail + 16)
            b[tail + 17] = 5;
        if (r.at == tail + 20)
            b[tail + 21] = 1;
        b[r.at] = r.value;
        const std::vector<uint8_t> before = save_block();
        const char *why = load_block(b);
        if (r.refused) {
            EXPECT_NE(why, nullptr) << r.what;
            EXPECT_EQ(save_block(), before) << r.what;
        } else {
            EXPECT_EQ(why, nullptr) << r.what;
        }
    }
    // The linear timer's wider range.
    std::vector<uint8_t> b = a;
    b[regs + SA1_TMC_LINEAR] = 1;
    b[tail + 16] = 0xFF;
    b[tail + 17] = 0x07; // 2047
    b[tail + 20] = 0xFF;
    b[tail + 21] = 0x01; // 511
    EXPECT_EQ(load_block(b), nullptr);
    b[tail + 17] = 0x08; // 2048
    EXPECT_NE(load_block(b), nullptr);
}

TEST_F(Sa1Test, NullChipIsHarmless)
{
    EXPECT_EQ(sa1_read(nullptr, 0, 0x2300, 0x5A), 0x5A);
    sa1_write(nullptr, 0, 0x2200, 0);
    EXPECT_EQ(sa1_map(nullptr, 0, 0x8000), nullptr);
    EXPECT_FALSE(sa1_irq_to_cpu(nullptr));
    sa1_run_to(nullptr, 100);
    sa1_reset(nullptr);
}

} // namespace
