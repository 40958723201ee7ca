// S-DD1: streams of a separate test encoder round-trip through the decoder
// for every bit-plane type and context setting; registers, the memory
// controller and the LoROM area; decompression into VRAM by DMA; CPU reads
// of a snooped source address; the state block.
#include <algorithm>
#include <memory>
#include <random>

#include "../machine_fixture.h"
#include "core/coprocessors/sdd1/sdd1.h"
#include "core/coprocessors/sdd1/sdd1_internal.h"
#include "core/dma/dma.h"
#include "core/machine/state.h"
#include "base/hash/hash.h"
#include "base/stream/stream.h"
#include "ppu/ppu.h"
#include "support/sdd1_encoder.h"

namespace {

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t &b : v)
        b = (uint8_t)gen();
    return v;
}

// 8x8 tiles of a few colours in long horizontal runs, as 2-, 4- and 8-bit
// planar data or one byte per pixel: the data the chip exists for.
std::vector<uint8_t> tile_bytes(size_t n, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(n);
    uint8_t run_value = 0;
    for (size_t i = 0; i < n; i++) {
        if (gen() % 7 == 0)
            run_value = (uint8_t)((gen() % 4 == 0) ? gen() : (run_value ^ (1u << (gen() % 8))));
        v[i] = (i % 16 < 8) ? run_value : (uint8_t)(run_value & 0xF0);
    }
    return v;
}

class Sdd1Test : public MachineTest {
protected:
    sdd1_state chip{};

    void SetUp() override
    {
        MachineTest::SetUp();
        load_cart(SNES_CART_SDD1, 0x400000);
        sdd1_init(&chip, rom.data(), (uint32_t)rom.size());
        cart.sdd1 = &chip;
    }
    void TearDown() override
    {
        sdd1_release(&chip);
        MachineTest::TearDown();
    }

    // Puts a stream at a ROM offset; returns its bank-$C0-$FF address with
    // the reset bank registers ($C0 maps ROM offset 0).
    uint32_t place(const std::vector<uint8_t> &stream, uint32_t offset)
    {
        std::copy(stream.begin(), stream.end(), rom.begin() + offset);
        return 0xC00000u + offset;
    }

    std::vector<uint8_t> decode(uint32_t addr, uint32_t n)
    {
        std::vector<uint8_t> out(n, 0);
        sdd1_decompressor d;
        sdd1_decompress_init(&d, &chip, addr);
        sdd1_decompress(&d, out.data(), n);
        return out;
    }
};

TEST_F(Sdd1Test, EncoderStreamsRoundTripForEveryTypeAndContext)
{
    const uint8_t types[] = {0x00, 0x40, 0x80, 0xC0};
    const uint8_t contexts[] = {0x00, 0x10, 0x20, 0x30};
    uint32_t seed = 1;
    for (uint8_t type : types)
        for (uint8_t ctx : contexts)
            for (int tiles = 0; tiles < 2; tiles++) {
                const size_t n = 2048 + 2 * (seed % 5);
                const auto data = tiles ? tile_bytes(n, seed) : random_bytes(n, seed);
                seed++;
                sdd1_test::encoder enc(type, ctx);
                const auto stream = enc.compress(data);
                const uint32_t addr = place(stream, 0x10000);
                EXPECT_EQ(decode(addr, (uint32_t)n), data)
                    << "type " << (int)type << " context " << (int)ctx << (tiles ? " tiles" : " random");
                if (tiles) {
                    EXPECT_LT(stream.size(), n) << "tile-like data compresses";
                }
            }
}

// Any stream, not only an encoder's, decodes to the bytes the first decoder
// of this program gave (their CRC-32 is recorded here), whole or in pieces
// (of odd sizes where bytes are not paired): for each header type and context setting, random streams
// and streams of long runs of zeros or ones.
TEST_F(Sdd1Test, ArbitraryStreamsDecodeAsTheyAlwaysHave)
{
    struct row {
        uint8_t header;
        int fill; // 0 random, 1 mostly zero bits, 2 mostly one bits
        uint32_t crc;
    };
    const row rows[] = {
#include "sdd1_golden.inc"
    };
    constexpr uint32_t kBytes = 3001;
    for (const row &r : rows) {
        std::mt19937 gen(r.header * 3u + (uint32_t)r.fill + 1u);
        std::vector<uint8_t> stream(4096);
        for (uint8_t &b : stream) {
            const uint8_t v = (uint8_t)gen();
            b = r.fill == 0 ? v : r.fill == 1 ? (uint8_t)(v & gen() & gen() & 0x7F) : (uint8_t)(v | gen() | gen());
        }
        stream[0] = (uint8_t)((stream[0] & 0x0F) | r.header);
        const uint32_t addr = place(stream, 0x60000);
        const std::vector<uint8_t> whole = decode(addr, kBytes);
        EXPECT_EQ(crc32_buffer(whole.data(), whole.size()), r.crc)
            << "header " << (int)r.header << " fill " << r.fill << " crc 0x" << std::hex
            << crc32_buffer(whole.data(), whole.size());
        // The same stream in pieces: the decoder's state carries over.
        std::vector<uint8_t> pieces(kBytes, 0);
        sdd1_decompressor d;
        sdd1_decompress_init(&d, &chip, addr);
        // Plane pairs: a piece of odd size would drop the second byte of
        // its last pair.
        const bool paired = r.header < 0xC0;
        const uint32_t sizes[] = {paired ? 2u : 1u, paired ? 6u : 3u, 4u, paired ? 14u : 7u, 64u, 1000u};
        uint32_t at = 0;
        for (uint32_t size : sizes) {
            sdd1_decompress(&d, pieces.data() + at, size);
            at += size;
        }
        sdd1_decompress(&d, pieces.data() + at, kBytes - at);
        EXPECT_EQ(pieces, whole) << "header " << (int)r.header << " fill " << r.fill;
    }
}

// The fast decoder against the plain one that takes a bit at a time: the
// same bytes and the same decoder state after every piece, for streams
// that keep it in its busy steps, in its steady pairs, and switching
// between them every few hundred bytes.
TEST_F(Sdd1Test, FastDecoderAgreesWithThePlainOne)
{
    enum kind { random_stream, sparse_zeros, sparse_ones, encoded_tiles, encoded_flat_and_busy };
    struct row {
        uint32_t seed;
        uint8_t header;
        kind what;
    };
    const row rows[] = {
        {1, 0x80, random_stream},         {2, 0x00, random_stream},         {3, 0x40, random_stream},
        {4, 0xC0, random_stream},         {5, 0x90, sparse_zeros},          {6, 0x20, sparse_ones},
        {7, 0x70, sparse_zeros},          {8, 0xF0, sparse_ones},           {9, 0x80, encoded_tiles},
        {10, 0x30, encoded_tiles},        {11, 0x60, encoded_tiles},        {12, 0xD0, encoded_tiles},
        {13, 0x80, encoded_flat_and_busy}, {14, 0x10, encoded_flat_and_busy}, {15, 0x50, encoded_flat_and_busy},
        {16, 0xB0, encoded_flat_and_busy}, {17, 0xE0, encoded_flat_and_busy}, {18, 0xA0, random_stream},
    };
    constexpr uint32_t kBytes = 6000;
    for (const row &r : rows) {
        std::mt19937 gen(r.seed);
        std::vector<uint8_t> stream;
        if (r.what == encoded_tiles || r.what == encoded_flat_and_busy) {
            std::vector<uint8_t> data = tile_bytes(kBytes, r.seed);
            if (r.what == encoded_flat_and_busy)
                for (size_t i = 0; i < data.size(); i++)
                    data[i] = (i / 384) % 2 ? (uint8_t)gen() : (uint8_t)((i / 384) % 4 == 0 ? 0x00 : 0xFF);
            stream = sdd1_test::encoder(r.header & 0xC0, r.header & 0x30).compress(data);
        } else {
            stream.resize(kBytes);
            for (uint8_t &b : stream) {
                const uint8_t v = (uint8_t)gen();
                b = r.what == random_stream  ? v
                    : r.what == sparse_zeros ? (uint8_t)(v & gen() & gen())
                                             : (uint8_t)(v | gen() | gen());
            }
            stream[0] = (uint8_t)((stream[0] & 0x0F) | r.header);
        }
        const uint32_t addr = place(stream, 0x80000);
        sdd1_decompressor fast, plain;
        sdd1_decompress_init(&fast, &chip, addr);
        sdd1_decompress_init(&plain, &chip, addr);
        std::vector<uint8_t> fast_out(kBytes, 0), plain_out(kBytes, 0);
        // Pieces of random sizes, even where bytes come in plane pairs.
        const bool paired = r.header < 0xC0;
        uint32_t at = 0;
        while (at < kBytes) {
            uint32_t size = 1 + gen() % (gen() % 2 ? 16 : 900);
            if (paired)
                size = (size + 1) & ~1u;
            size = std::min(size, kBytes - at);
            sdd1_decompress(&fast, fast_out.data() + at, size);
            sdd1_detail::plain_decompress(&plain, plain_out.data() + at, size);
            at += size;
            SCOPED_TRACE(testing::Message() << "seed " << r.seed << " header " << (int)r.header << " after " << at);
            ASSERT_EQ(std::vector<uint8_t>(fast_out.begin(), fast_out.begin() + at),
                      std::vector<uint8_t>(plain_out.begin(), plain_out.begin() + at));
            ASSERT_EQ(fast.input, plain.input);
            ASSERT_EQ(fast.bit_count, plain.bit_count);
            ASSERT_EQ(fast.byte0, plain.byte0);
            ASSERT_EQ(fast.byte1, plain.byte1);
            ASSERT_EQ(fast.plane, plain.plane);
            ASSERT_EQ(fast.bit_number, plain.bit_number);
            for (int g = 0; g < 8; g++) {
                ASSERT_EQ(fast.run_count[g], plain.run_count[g]) << "generator " << g;
                ASSERT_EQ(fast.lps[g], plain.lps[g]) << "generator " << g;
                ASSERT_EQ(fast.previous[g], plain.previous[g]) << "plane " << g;
            }
            for (int c = 0; c < 32; c++) {
                ASSERT_EQ(fast.context_state[c], plain.context_state[c]) << "context " << c;
                ASSERT_EQ(fast.context_mps[c], plain.context_mps[c]) << "context " << c;
            }
        }
        if (r.what == encoded_tiles) {
            EXPECT_EQ(fast_out, tile_bytes(kBytes, r.seed)) << "seed " << r.seed;
        }
    }
}

// A stream read across the end of a bank register's 1 MB window goes on
// through the next register (to another part of the ROM, to an offset past
// its end that reads 0, or past $FFFFFF to $000000), whole and in pieces.
TEST_F(Sdd1Test, StreamsReadOnAcrossWindowEnds)
{
    std::vector<uint8_t> stream(4096);
    std::mt19937 gen(77);
    for (uint8_t &b : stream)
        b = (uint8_t)gen();
    stream[0] = (uint8_t)((stream[0] & 0x0F) | 0x80);
    constexpr uint32_t kBytes = 3000, kSplit = 100; // bytes of the stream before the window ends
    std::vector<uint8_t> tail_zero(stream.begin(), stream.begin() + kSplit);
    tail_zero.resize(stream.size(), 0);
    const std::vector<uint8_t> whole = decode(place(stream, 0x10000), kBytes);
    const std::vector<uint8_t> cut = decode(place(tail_zero, 0x30000), kBytes);
    ASSERT_NE(whole, cut) << "the stream is read past its first bytes";
    struct row {
        const char *what;
        uint16_t reg;
        uint8_t bank;
        uint32_t first_offset, rest_offset, address;
        bool zeros;
    };
    const row rows[] = {
        {"to another part of the ROM", 0x4805, 0x02, 0x100000 - kSplit, 0x200000, 0xD00000 - kSplit, false},
        {"to an offset past the ROM", 0x4805, 0x05, 0x100000 - kSplit, 0, 0xD00000 - kSplit, true},
        {"past $FFFFFF", 0x4807, 0x03, 0x400000 - kSplit, 0x000000, 0x1000000 - kSplit, false},
    };
    for (const row &r : rows) {
        sdd1_reset(&chip);
        sdd1_write_reg(&chip, 0x4804, 0x00);
        sdd1_write_reg(&chip, r.reg, r.bank);
        std::fill(rom.begin() + 0x0FF000, rom.begin() + 0x100000, 0);
        std::copy(stream.begin(), stream.begin() + kSplit, rom.begin() + r.first_offset);
        if (!r.zeros)
            std::copy(stream.begin() + kSplit, stream.end() - kSplit, rom.begin() + r.rest_offset);
        const std::vector<uint8_t> &expected = r.zeros ? cut : whole;
        EXPECT_EQ(decode(r.address & 0xFFFFFFu, kBytes), expected) << r.what;
        std::vector<uint8_t> pieces(kBytes, 0);
        sdd1_decompressor d;
        sdd1_decompress_init(&d, &chip, r.address & 0xFFFFFFu);
        sdd1_decompress(&d, pieces.data(), 40);
        sdd1_decompress(&d, pieces.data() + 40, 80);
        sdd1_decompress(&d, pieces.data() + 120, kBytes - 120);
        EXPECT_EQ(pieces, expected) << r.what << ", in pieces";
    }
}

TEST_F(Sdd1Test, HeaderPicksTypeAndFirstPlane)
{
    // Header $C0 with every later bit 0: one context, all zero bits (the
    // likely value of a fresh context), so every byte is 0.
    rom[0x100] = 0xC0;
    EXPECT_EQ(decode(0xC00100, 4), std::vector<uint8_t>(4, 0));
    sdd1_decompressor d;
    const uint8_t headers[] = {0x00, 0x40, 0x80, 0xC0};
    const uint8_t first_plane[] = {1, 7, 3, 0};
    for (int i = 0; i < 4; i++) {
        rom[0x200] = (uint8_t)(headers[i] | 0x30);
        sdd1_decompress_init(&d, &chip, 0xC00200);
        EXPECT_EQ(d.plane_type, headers[i]);
        EXPECT_EQ(d.context_bits, 0x30);
        EXPECT_EQ(d.plane, first_plane[i]);
        EXPECT_EQ(d.bit_count, 4);
    }
}

TEST_F(Sdd1Test, RegistersAndMemoryController)
{
    EXPECT_EQ(sdd1_read_reg(nullptr, 0x4800), 0);
    for (uint16_t a = 0x4804; a <= 0x4807; a++)
        EXPECT_EQ(sdd1_read_reg(&chip, a), a - 0x4804) << "reset bank registers";
    sdd1_write_reg(&chip, 0x4800, 0x3C);
    sdd1_write_reg(&chip, 0x4801, 0x0F);
    sdd1_write_reg(&chip, 0x4802, 0x77);
    sdd1_write_reg(&chip, 0x480C, 0x11); // bit 3: ignored
    EXPECT_EQ(sdd1_read_reg(&chip, 0x4800), 0x3C);
    EXPECT_EQ(sdd1_read_reg(&chip, 0x4801), 0x0F);
    EXPECT_EQ(sdd1_read_reg(&chip, 0x4802), 0);
    EXPECT_EQ(sdd1_read_reg(&chip, 0x4803), 0);
    EXPECT_EQ(sdd1_read_reg(&chip, 0x4808), 0);
    EXPECT_EQ(chip.cpu[2].active, 1);
    EXPECT_EQ(chip.cpu[0].active, 0);

    // Bank registers keep bit 7 and bits 0-3; bit 7 of $4805 mirrors banks
    // $20-$3F onto $00-$1F, bit 7 of $4807 banks $A0-$BF.
    sdd1_write_reg(&chip, 0x4805, 0xFF);
    EXPECT_EQ(sdd1_read_reg(&chip, 0x4805), 0x8F);
    EXPECT_EQ(sdd1_lorom_offset(&chip, 0x21, 0x8000), 0x08000);
    EXPECT_EQ(sdd1_lorom_offset(&chip, 0xA1, 0x8000), 0x108000);
    sdd1_write_reg(&chip, 0x4807, 0x80);
    EXPECT_EQ(sdd1_lorom_offset(&chip, 0xA1, 0x8123), 0x08123);
    EXPECT_EQ(sdd1_lorom_offset(&chip, 0x01, 0x7FFF), -1);
    EXPECT_EQ(sdd1_lorom_offset(&chip, 0x41, 0x8000), -1);

    // $4804 = $05 puts $C00000 at ROM offset $500000: past this 4 MB ROM.
    sdd1_write_reg(&chip, 0x4804, 0x05);
    EXPECT_EQ(sdd1_mmc_map(&chip, 0xC00000), -1);
    EXPECT_EQ(sdd1_mmc_read(&chip, 0xC00000), 0);
    EXPECT_EQ(cart_rom_pointer(&cart, 0xC0, 0x0000), nullptr);
    sdd1_write_reg(&chip, 0x4804, 0x03);
    EXPECT_EQ(sdd1_mmc_map(&chip, 0xC12345), 0x312345);
    EXPECT_EQ(cart_read(&cart, 0xC1, 0x2345), rom[0x312345]);
    sdd1_write_reg(&chip, 0x4807, 0x82);
    EXPECT_EQ(sdd1_mmc_map(&chip, 0xF00001), 0x200001) << "$F0-$FF through $4807";

    // Without a ROM nothing maps and nothing arms.
    sdd1_state bare;
    sdd1_init(&bare, nullptr, 0);
    EXPECT_EQ(sdd1_mmc_map(&bare, 0xC00000), -1);
    EXPECT_EQ(sdd1_lorom_offset(&bare, 0x00, 0x8000), -1);
    bare.enable = bare.request = 1;
    sdd1_arm_dma_channel(&bare, 0, 0xC00000, 16);
    EXPECT_FALSE(sdd1_channel_armed(&bare, 0));
}

TEST_F(Sdd1Test, DmaPathServesTheTransferAndClearsTheRequestBit)
{
    const auto data = tile_bytes(300, 7);
    const uint32_t addr = place(sdd1_test::encoder(0x80, 0x10).compress(data), 0x20000);
    sdd1_write_reg(&chip, 0x4800, 0x02);
    sdd1_write_reg(&chip, 0x4801, 0x03);
    sdd1_arm_dma_channel(&chip, 0, addr, 300); // not enabled in $4800
    EXPECT_FALSE(sdd1_channel_armed(&chip, 0));
    sdd1_arm_dma_channel(&chip, 1, addr, 300);
    ASSERT_TRUE(sdd1_channel_armed(&chip, 1));
    std::vector<uint8_t> got;
    while (sdd1_channel_armed(&chip, 1))
        got.push_back(sdd1_dma_decompress(&chip, 1, 0x18, 0x18));
    EXPECT_EQ(got, data);
    EXPECT_EQ(sdd1_read_reg(&chip, 0x4801), 0x01) << "channel 1's bit is cleared after its last byte";
    EXPECT_EQ(sdd1_dma_decompress(&chip, 1, 0, 0), 0) << "nothing armed";
    EXPECT_GT(chip.dma[1].input, addr) << "the input address moved on";

    // A byte count of 0 serves 65536 bytes.
    sdd1_write_reg(&chip, 0x4801, 0x02);
    sdd1_arm_dma_channel(&chip, 1, addr, 0);
    EXPECT_EQ(chip.dma[1].remaining, 65536u);
    uint32_t served = 0;
    while (sdd1_channel_armed(&chip, 1)) {
        sdd1_dma_decompress(&chip, 1, 0, 0);
        served++;
    }
    EXPECT_EQ(served, 65536u);
}

TEST_F(Sdd1Test, CpuReadsOfOneAddressGiveSuccessiveBytes)
{
    const auto data = random_bytes(40, 3);
    const uint32_t addr = place(sdd1_test::encoder(0xC0, 0x00).compress(data), 0x38000);
    // The source and size reach the chip through the machine bus's DMA
    // register writes.
    snes_write(&m, 0x004332, (uint8_t)addr);
    snes_write(&m, 0x004333, (uint8_t)(addr >> 8));
    snes_write(&m, 0x004334, (uint8_t)(addr >> 16));
    snes_write(&m, 0x004335, 40);
    snes_write(&m, 0x004336, 0);
    EXPECT_EQ(chip.cpu[3].source, addr);
    EXPECT_EQ(chip.cpu[3].size, 40);
    EXPECT_EQ(cart_read(&cart, 0xC3, 0x8000), rom[0x38000]) << "no channel enabled: the ROM";
    snes_write(&m, 0x004800, 0x08);
    snes_write(&m, 0x004801, 0x08);
    const uint8_t bank = (uint8_t)(addr >> 16);
    const uint16_t a = (uint16_t)addr;
    // Below $8000 the decompressing read is not consulted.
    EXPECT_EQ(cart_read(&cart, bank, (uint16_t)(a & 0x7FFF)), rom[0x30000]);
    ASSERT_GE(a, 0x8000);
    std::vector<uint8_t> got;
    for (int i = 0; i < 40; i++)
        got.push_back(cart_read(&cart, bank, a));
    EXPECT_EQ(got, data);
    EXPECT_EQ(sdd1_read_reg(&chip, 0x4801), 0x00);
    EXPECT_EQ(chip.cpu[3].active, 0);
    EXPECT_EQ(cart_read(&cart, bank, a), rom[addr - 0xC00000]) << "served out: the ROM again";
}

class Sdd1DmaTest : public Sdd1Test {
protected:
    dma_state dma{};
    std::unique_ptr<ppu_state> ppu = std::make_unique<ppu_state>();
    void SetUp() override
    {
        Sdd1Test::SetUp();
        ppu_reset(ppu.get());
        m.ppu = ppu.get();
        m.dma = &dma;
        g_dma = &dma;
        g_ppu = ppu.get();
        dma.machine = &m;
        dma_reset(&dma);
    }
    void TearDown() override
    {
        g_dma = nullptr;
        g_ppu = nullptr;
        Sdd1Test::TearDown();
    }

    void vram_dma(uint32_t source, uint16_t count)
    {
        snes_write(&m, 0x002115, 0x80);
        snes_write(&m, 0x002116, 0x00);
        snes_write(&m, 0x002117, 0x10);
        const uint8_t regs[] = {0x01, 0x18, (uint8_t)source, (uint8_t)(source >> 8), (uint8_t)(source >> 16),
                                (uint8_t)count, (uint8_t)(count >> 8)};
        for (int r = 0; r < 7; r++)
            snes_write(&m, 0x004300u + (uint32_t)r, regs[r]);
        dma_start(&dma, 0x01, 0);
        while (dma_step(&dma)) {
        }
    }
    std::vector<uint8_t> vram_bytes(size_t n) const
    {
        std::vector<uint8_t> out(n);
        for (size_t i = 0; i < n; i++)
            out[i] = (uint8_t)(ppu->vram[0x1000 + i / 2] >> (i % 2 ? 8 : 0));
        return out;
    }
};

TEST_F(Sdd1DmaTest, DecompressesIntoVramThroughTheTransferUnit)
{
    const auto data = tile_bytes(512, 11);
    const uint32_t addr = place(sdd1_test::encoder(0x00, 0x20).compress(data), 0x40000);
    sdd1_write_reg(&chip, 0x4800, 0x01);
    sdd1_write_reg(&chip, 0x4801, 0x01);
    vram_dma(addr, 512);
    EXPECT_EQ(vram_bytes(512), data);
    EXPECT_EQ(sdd1_read_reg(&chip, 0x4801), 0);

    // With $4801 clear the same DMA is a plain ROM copy through the bank
    // registers.
    vram_dma(addr, 64);
    const std::vector<uint8_t> plain(rom.begin() + 0x40000, rom.begin() + 0x40000 + 64);
    EXPECT_EQ(vram_bytes(64), plain);
}

// ---- State block ------------------------------------------------------------

std::vector<uint8_t> save_chip(sdd1_state *s)
{
    std::vector<uint8_t> out(SDD1_STATE_BYTES + 8);
    state_stream_memory_driver d;
    state_stream_memory_init(&d, out.data(), out.size(), 0, 1);
    sdd1_serialize(s, &d.stream);
    out.resize(d.ctx.position);
    return out;
}

TEST_F(Sdd1Test, StateBlockSavesLoadsAndSavesTheSame)
{
    const auto data = random_bytes(100, 5);
    const uint32_t addr = place(sdd1_test::encoder(0x40, 0x30).compress(data), 0x50000);
    sdd1_write_reg(&chip, 0x4800, 0xFF);
    sdd1_write_reg(&chip, 0x4801, 0x21);
    sdd1_write_reg(&chip, 0x4806, 0x85);
    sdd1_arm_dma_channel(&chip, 5, addr, 100);
    for (int i = 0; i < 10; i++)
        sdd1_dma_decompress(&chip, 5, 0, 0);
    const auto a = save_chip(&chip);
    ASSERT_EQ(a.size(), SDD1_STATE_BYTES);
    EXPECT_EQ(a[0], 0xFF);
    EXPECT_EQ(a[1], 0x21);
    EXPECT_EQ(a[4], 0x85);
    const uint8_t *ch5 = a.data() + 6 + 5 * 14;
    EXPECT_EQ(ch5[0], 1);
    EXPECT_EQ(ch5[1] | ch5[2] << 8 | ch5[3] << 16, (int)addr);
    EXPECT_EQ(ch5[9] | ch5[10] << 8, 90);
    EXPECT_EQ(ch5[13], 1);

    sdd1_state other;
    sdd1_init(&other, rom.data(), (uint32_t)rom.size());
    state_stream_memory_driver d;
    std::vector<uint8_t> copy = a;
    state_stream_memory_init(&d, copy.data(), copy.size(), 0, 0);
    sdd1_serialize(&other, &d.stream);
    EXPECT_EQ(save_chip(&other), a);
    EXPECT_TRUE(sdd1_channel_armed(&other, 5));
    EXPECT_EQ(sdd1_dma_decompress(&other, 5, 0, 0), 0) << "the old transfer's bytes are not in the state";
    sdd1_release(&other);
    sdd1_serialize(nullptr, &d.stream);
    sdd1_serialize(&chip, nullptr);
}

} // namespace
