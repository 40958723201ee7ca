// Register writes and reads through $2100-$213F.
#include <gtest/gtest.h>

#include "tests/ppu/ppu_fixture.h"

#include <vector>

// Drives the PPU through its port numbers and checks both the bytes read back and the state fields
// behind them. A test_ppu starts from a reset PPU, so the expected values follow from the writes
// in the same test. Several ports pair two accesses through a flip-flop or a shared latch, so
// order matters: an extra access between two halves shifts the results after it. Vertical blank,
// the bus word store and reset are called directly as functions. The counter test also sets
// ppu_machine, the global that supplies the beam position.
TEST(PpuVram, RemapModesRotateTheLowAddressBits)
{
    // The mode sits in bits 2-3 of vmain and widens the rotated field from 8 to 9 to 10 bits. For
    // 0x88 the low 9 bits 0x034 become 0x1A0, and the untouched 0x1200 above them gives 0x13A0.
    struct {
        uint8_t vmain;
        uint16_t address;
        uint16_t expect;
    } cases[] = {
        {0x80, 0x1234, 0x1234},
        {0x84, 0x1234, 0x12A1}, // low 8 bits rotated left by 3
        {0x88, 0x1234, 0x13A0},
        {0x8C, 0x1234, 0x11A4},
        {0x84, 0xFFFF, 0xFFFF},
    };
    for (auto &c : cases) {
        test_ppu p;
        p.vram_at(c.address, c.vmain);
        EXPECT_EQ(ppu_vram_remap(p.get()), c.expect) << std::hex << int(c.vmain);
        p.vram_word(0xBEEF);
        // The remapped address keeps bit 15, as the 0xFFFF case shows, but VRAM is indexed by 15
        // bits, hence the mask.
        EXPECT_EQ(p->vram[c.expect & 0x7FFF], 0xBEEF);
    }
}

TEST(PpuVram, IncrementFollowsVmainAndCountsChanges)
{
    test_ppu p;
    p.vram_at(0x0100, 0x80); // step 1 after the high byte
    p.w(0x2118, 0x34);
    EXPECT_EQ(p->vram_addr, 0x0100);
    p.w(0x2119, 0x12);
    EXPECT_EQ(p->vram_addr, 0x0101);
    EXPECT_EQ(p->vram[0x100], 0x1234);
    // The counter goes up per byte written through the ports, so one word counts twice.
    EXPECT_EQ(p->vram_changes, 2u);

    p.vram_at(0x0200, 0x01); // step 32 after the low byte
    p.w(0x2118, 0x55);
    EXPECT_EQ(p->vram_addr, 0x0220);
    // The low byte has already moved the address to 0x0220, so this high byte lands in a different
    // word from 0x55. It causes no step of its own, because bit 7 of vmain is clear.
    p.w(0x2119, 0x66);
    EXPECT_EQ(p->vram_addr, 0x0220);
    EXPECT_EQ(p->vram[0x200] & 0xFF, 0x55);
    EXPECT_EQ(p->vram[0x220] >> 8, 0x66);

    // Only the step changes here; the address stays at 0x0220, so the next high byte moves it to
    // 0x0220 + 0x80 = 0x02A0.
    p.w(0x2115, 0x82); // 128
    p.w(0x2119, 0);
    EXPECT_EQ(p->vram_addr, 0x02A0);
    p.vram_at(0xFFFF, 0x80); // address wraps to VRAM word 0x7FFF
    p.vram_word(0x7777);
    EXPECT_EQ(p->vram[0x7FFF], 0x7777);
    EXPECT_EQ(p->vram_addr, 0x0000);
}

TEST(PpuVram, TheBusWordStoreIsOneWriteOfOneWord)
{
    test_ppu p;
    p.vram_at(0x8123, 0x81); // step 32 after the high byte; the word wraps to $0123
    uint32_t before = p->vram_changes;
    // The observer is a lambda without captures, so it can only reach a static vector. That vector
    // outlives the test body and has to be cleared in case the test runs again in the same
    // process.
    static std::vector<std::pair<uint32_t, uint8_t>> seen;
    seen.clear();
    ppu_vram_observer = [](uint32_t at, uint8_t v) { seen.push_back({at, v}); };
    ppu_vram_store_word(p.get(), 0xBEEF);
    // The observer is global. Left set, it would go on collecting writes from later tests.
    ppu_vram_observer = nullptr;
    EXPECT_EQ(p->vram[0x0123], 0xBEEF);
    EXPECT_EQ(p->vram_changes, before + 1) << "one change for the whole word";
    // The address register keeps bit 15 although the store wrapped: 0x8123 + 32 = 0x8143.
    EXPECT_EQ(p->vram_addr, 0x8143);
    ASSERT_EQ(seen.size(), 2u);
    // The observer gets byte addresses, low byte first: word 0x0123 * 2 = 0x0246, then 0x0247 for
    // the high byte.
    EXPECT_EQ(seen[0], std::make_pair(0x0246u, (uint8_t)0xEF));
    EXPECT_EQ(seen[1], std::make_pair(0x0247u, (uint8_t)0xBE));
}

TEST(PpuVram, ReadsComeFromThePrefetchBuffer)
{
    test_ppu p;
    p.vram_at(0x0010);
    // Both halves of each word are the same byte, so whichever half is read tells which word the
    // buffer held.
    for (uint16_t v : {0x1111, 0x2222, 0x3333})
        p.vram_word(v);
    p.vram_at(0x0010, 0x80);
    // The address write fetched word 0x10; the first reads return it, and the
    // high-byte read refills from the address before stepping.
    EXPECT_EQ(p.r(0x2139), 0x11);
    EXPECT_EQ(p.r(0x213A), 0x11);
    EXPECT_EQ(p.r(0x2139), 0x11); // refilled from 0x0011 only now
    EXPECT_EQ(p.r(0x213A), 0x11);
    // The previous high-byte read refilled the buffer from 0x0011 and then stepped, so this one
    // sees 0x2222.
    EXPECT_EQ(p.r(0x213A), 0x22);
    // Low-byte stepping.
    p.vram_at(0x0010, 0x00);
    EXPECT_EQ(p.r(0x2139), 0x11);
    EXPECT_EQ(p.r(0x2139), 0x11);
    EXPECT_EQ(p.r(0x2139), 0x22);
    // Three low-byte reads step three times from 0x0010, although the last value returned came
    // from 0x0011: the buffer runs behind the address.
    EXPECT_EQ(p->vram_addr, 0x0013);
}

TEST(PpuCgram, WritesPairBytesAndReadsShareTheFlipFlop)
{
    test_ppu p;
    p.w(0x2121, 5);
    p.w(0x2122, 0xFF);
    p.w(0x2122, 0xFF); // bit 15 kept in the stored word
    p.w(0x2122, 0x34);
    p.w(0x2122, 0x12); // continues at colour 6
    EXPECT_EQ(p->cgram[5], 0xFFFF);
    EXPECT_EQ(p->cgram[6], 0x1234);
    p.w(0x2121, 5);
    EXPECT_EQ(p.r(0x213B), 0xFF);
    EXPECT_EQ(p.r(0x213B), 0x7F); // high byte masked
    EXPECT_EQ(p.r(0x213B), 0x34);
    // After one $2122 write the next read starts with the high byte.
    p.w(0x2121, 6);
    // The last read above stopped halfway through colour 6. The $2121 write clears the flip-flop,
    // so 0x99 counts as a low byte; as a high byte it would have finished the pair and moved on to
    // colour 7.
    p.w(0x2122, 0x99);
    EXPECT_EQ(p.r(0x213B), 0x12);
    EXPECT_EQ(p->cgram_addr, 7);
    p.w(0x2121, 0xFF);
    p.color(0xFF, 0x0001);
    EXPECT_EQ(p->cgram_addr, 0); // 8-bit wrap
}

TEST(PpuOam, FillOrderAndHighTable)
{
    test_ppu p;
    p.w(0x2102, 0);
    p.w(0x2103, 0);
    for (int i = 0; i < 512; i++)
        p.w(0x2104, static_cast<uint8_t>(i));
    EXPECT_EQ(p->oam_high_flag, 1);
    // Word i takes byte 2i as its low half and 2i + 1 as its high half, both cut to 8 bits: word
    // 128 is 0x0100.
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(p->oam[i], ((2 * i + 1) & 0xFF) << 8 | ((2 * i) & 0xFF)) << i;
    for (int i = 0; i < 32; i++)
        p.w(0x2104, static_cast<uint8_t>(0xA0 + i));
    for (int i = 0; i < 32; i++)
        EXPECT_EQ(p->oam_high[i], 0xA0 + i);
    // Further writes wrap within the high table every 32 bytes.
    p.w(0x2104, 0x55);
    EXPECT_EQ(p->oam_high[0], 0x55);
    EXPECT_EQ(p->oam_high_flag, 1);
    // 512 high-table writes in all clear the flag again.
    for (int i = 33; i < 512; i++)
        p.w(0x2104, 0);
    EXPECT_EQ(p->oam_high_flag, 0);
    EXPECT_EQ(p->oam_addr, 0);

    // Reads walk the same way; OAMADDH bit 0 selects the high table.
    p.w(0x2102, 1);
    p.w(0x2103, 0);
    // The OAM address counts words, so address 1 starts at byte 2.
    EXPECT_EQ(p.r(0x2138), 2);
    EXPECT_EQ(p.r(0x2138), 3);
    EXPECT_EQ(p.r(0x2138), 4);
    p.w(0x2102, 3);
    p.w(0x2103, 1);
    EXPECT_EQ(p.r(0x2138), 0);
    EXPECT_EQ(p.r(0x2138), 0);
    p.w(0x2102, 0);
    p.w(0x2103, 1);
    // One byte is enough to change the high table; it does not wait for a second half.
    p.w(0x2104, 0x42);
    EXPECT_EQ(p->oam_high[0], 0x42);
}

TEST(PpuOam, VblankReloadsTheAddressUnlessForcedBlank)
{
    test_ppu p;
    p.w(0x2102, 0x10);
    p.w(0x2103, 0x01);
    p.w(0x2104, 1);
    p.w(0x2104, 2);
    ppu_vblank_start(p.get());
    EXPECT_EQ(p->oam_addr, 0x10);
    EXPECT_EQ(p->oam_high_flag, 1);
    EXPECT_EQ(p->oam_flip, 0);
    // A single write leaves the flip-flop at 1. Forced blank then suppresses the reload that would
    // clear it, while the interlace bit is still latched.
    p.w(0x2104, 1);
    p.w(0x2100, 0x80);
    p.w(0x2133, 0x01);
    ppu_vblank_start(p.get());
    EXPECT_EQ(p->oam_flip, 1);
    EXPECT_EQ(p->interlace_latch, 1);
}

TEST(PpuScroll, ScrollAndMode7Latches)
{
    test_ppu p;
    p.w(0x210D, 0xFF);
    p.w(0x210D, 0x03);
    EXPECT_EQ(p->r.hofs[0], 0x3FF & ((3 << 8) | (0xFF & 0xF8) | (0xFF & 7)));
    // $210D feeds both the BG1 scroll and the Mode 7 scroll, so one pair of writes must update two
    // registers.
    EXPECT_EQ(p->r.m7hofs, 0x03FF);
    p.w(0x210E, 0x20);
    p.w(0x210E, 0x01);
    EXPECT_EQ(p->r.vofs[0], 0x120);
    EXPECT_EQ(p->r.m7vofs, 0x0120);
    // BG2 uses the shared latch the BG1 write left.
    p.w(0x2110, 0x02);
    // A single write suffices: 0x02 becomes the high part and the 0x01 left by $210E the low part.
    EXPECT_EQ(p->r.vofs[1], 0x201);
    p.w(0x211F, 0xFF);
    p.w(0x211F, 0xFF);
    // Mode 7 centre values keep 13 bits, so 0xFFFF is stored as 0x1FFF.
    EXPECT_EQ(p->r.m7x, 0x1FFF);
    // The product is a signed 16-bit value times the last byte sent to $211C, read as 24 bits, low
    // byte first. Here it is 32768, or 0x008000; the second case gives -512, or 0xFFFE00.
    p.w16(0x211B, 0x8000);
    p.w(0x211C, 0x00);
    p.w(0x211C, 0xFF);
    // -32768 times -1.
    EXPECT_EQ(p.r(0x2134), 0x00);
    EXPECT_EQ(p.r(0x2135), 0x80);
    EXPECT_EQ(p.r(0x2136), 0x00);
    p.w16(0x211B, 0x0100);
    p.w(0x211C, 0x00);
    p.w(0x211C, 0xFE); // 256 * -2
    EXPECT_EQ(p.r(0x2134), 0x00);
    EXPECT_EQ(p.r(0x2135), 0xFE);
    EXPECT_EQ(p.r(0x2136), 0xFF);
}

TEST(PpuRegisters, PlainBytesAndFixedColour)
{
    test_ppu p;
    p.w(0x2132, 0xE0 | 0x1F); // all three to 31
    EXPECT_EQ(p->r.fixed_color, 0x7FFF);
    p.w(0x2132, 0x40 | 0x03);
    // Bit 6 selects green alone, so bits 5-9 become 3 while red and blue stay at 31.
    EXPECT_EQ(p->r.fixed_color, 0x7C7F);
    p.w(0x2130, 0x12);
    p.w(0x2131, 0x34);
    // Pins the byte layout of the register struct, in which $2131 comes before $2130. Reordering
    // its fields breaks these offsets.
    const uint8_t *raw = reinterpret_cast<const uint8_t *>(&p->r);
    EXPECT_EQ(raw[62], 0x34);
    EXPECT_EQ(raw[63], 0x12);
    p.w(0x2126, 9);
    p.w(0x2129, 7);
    EXPECT_EQ(raw[52], 9);
    EXPECT_EQ(raw[55], 7);
    p.w(0x2105, 0x09);
    p.w(0x2107, 0x44);
    EXPECT_EQ(raw[4], 0x09);
    EXPECT_EQ(raw[6], 0x44);
    ppu_state before = *p.get();
    p.w(0x2134, 1);
    p.w(0x2140, 1);
    EXPECT_EQ(std::memcmp(&before.r, &p->r, sizeof before.r), 0);
    EXPECT_EQ(p.r(0x2100), 0);
}

TEST(PpuCounters, LatchFlipFlopsAndStatus)
{
    test_ppu p;
    ppu_machine.hclock = 1000;
    ppu_machine.line = 0x105;
    ppu_machine.latch_enable = 0;
    p.r(0x2137);
    EXPECT_EQ(p->counter_latched, 0);
    EXPECT_EQ(p->h_latch, 0);
    ppu_machine.latch_enable = 1;
    EXPECT_EQ(p.r(0x2137), 0);
    // Four clocks make one dot: 1000 / 4 = 250.
    EXPECT_EQ(p->h_latch, 250);
    EXPECT_EQ(p->v_latch, 0x105);
    EXPECT_EQ(p.r(0x213C), 250);
    EXPECT_EQ(p.r(0x213C), 0);
    EXPECT_EQ(p.r(0x213D), 0x05);
    // Bit 6 reports a latched counter. Reading the port clears it, so the second read below finds
    // it gone.
    EXPECT_EQ(p.r(0x213F) & 0x40, 0x40);
    EXPECT_EQ(p.r(0x213C), 250); // $213F reset the flip-flops
    EXPECT_EQ(p.r(0x213F) & 0x4F, 0x03);

    // With no PPU on the machine link, the position comes from the hv_latch callback instead.
    ppu_machine.ppu = nullptr;
    p->hv_latch = [](uint16_t *dot, uint16_t *line) {
        *dot = 0x1AB;
        *line = 7;
    };
    p.r(0x2137);
    EXPECT_EQ(p.r(0x213C), 0xAB);
    EXPECT_EQ(p.r(0x213C), 1);
    EXPECT_EQ(p.r(0x213E), 1);
}

TEST(PpuReset, KeepsOutputAndClearsTheRest)
{
    test_ppu p;
    // Four pixels are enough only because the pointer is stored and compared; nothing may be
    // rendered in this test.
    uint32_t pixels[4];
    ppu_set_output(p.get(), pixels, 1024, 1);
    ppu_set_widescreen_margin(p.get(), 32);
    p.vram_at(3);
    p.vram_word(5);
    p.w(0x2100, 0x0F);
    ppu_reset(p.get());
    EXPECT_EQ(p->out_pixels, pixels);
    EXPECT_EQ(p->out_pitch, 1024);
    EXPECT_EQ(p->render_flags, 1u);
    EXPECT_EQ(p->ws_margin, 0);
    EXPECT_EQ(p->vram[3], 0);
    EXPECT_EQ(p->vram_changes, 0u);
    EXPECT_EQ(p->r.inidisp, 0);
    EXPECT_EQ(p->vram_step, 1);
}
