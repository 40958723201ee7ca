// A SuperFX cartridge the test builds: the S-CPU starts GSU jobs through
// $301F and waits for their IRQ; the first plots a run of pixels and a
// dithered run in 4 bpp and reads a pixel back, the second plots in OBJ mode
// at 2 bpp; the S-CPU's handler acknowledges through $3031, the main program
// copies characters and registers to WRAM.
#include <string>

#include "tests/core/coprocessors/support/gsu_encoder.h"
#include "tests/roms/cart_support.h"

namespace {

std::vector<uint8_t> gsu_job()
{
    gsu_encoder a(0x9000);
    a.ibt(0, 0x00).cmode().ibt(0, 6).color().ibt(1, 2).ibt(2, 3);
    a.iwt(12, 12).iwt(13, (uint16_t)(a.here() + 3)).plot().loop().nop();
    a.ibt(0, 0x02).cmode().iwt(0, 0x93).color().ibt(1, 0).ibt(2, 4);
    a.iwt(12, 8).iwt(13, (uint16_t)(a.here() + 3)).plot().loop().nop();
    a.ibt(1, 2).ibt(2, 3).to(4).rpix();
    a.stop().nop();
    // The second job at $9100: OBJ mode, colour 2, four pixels from
    // (130, 140), then RPIX of (131, 140).
    while (a.here() < 0x9100)
        a.nop();
    a.ibt(0, 0x10).cmode().ibt(0, 2).color().iwt(1, 130).iwt(2, 140);
    a.iwt(12, 4).iwt(13, (uint16_t)(a.here() + 3)).plot().loop().nop();
    a.iwt(1, 131).to(5).rpix();
    a.stop().nop();
    return a.bytes;
}

const char kSource[] = R"(
.p816
.segment "CODE"
reset:
    sei
    clc
    xce
    sep #$30
    stz $00
    lda #$01
    sta $303A       ; SCMR: 4 bpp; the S-CPU keeps ROM and RAM
    stz $3038       ; SCBR
    stz $3034       ; PBR
    stz $3037       ; CFGR: the IRQ is not masked
    lda #$00
    sta $301E
    lda #$90
    sta $301F       ; R15 = $9000: GO
    cli
wait1:
    wai
    lda $00
    beq wait1
    ldx #0
chars:
    lda f:$700000,x
    sta $0200,x
    lda f:$700200,x
    sta $0220,x
    inx
    cpx #32
    bne chars
    ldx #0
regs:
    lda $3000,x
    sta $0300,x
    inx
    cpx #32
    bne regs
    stz $303A       ; SCMR: 2 bpp for the second job
    lda #$04
    sta $3038       ; SCBR: characters from $1000
    stz $00
    lda #$00
    sta $301E
    lda #$91
    sta $301F       ; R15 = $9100: GO
wait2:
    wai
    lda $00
    beq wait2
    ldx #0
objs:
    lda f:$704100,x
    sta $0240,x
    inx
    cpx #16
    bne objs
    lda $300A       ; R5
    sta $0320
    lda $300B
    sta $0321
    lda #2
    sta $00
forever:
    bra forever

irq:
    lda $3031       ; acknowledges
    sta $01
    lda #1
    sta $00
    rti

nmi:
    rti

.segment "HEADER"
    .byte "SUPERFX TEST CART    "
    .byte $20, $13, $08, $00, $01, $33, $00
    .word $0000, $0000
.segment "VECTORS"
    .word 0, 0, 0, 0, 0, nmi, 0, irq
    .word 0, 0, 0, 0, 0, 0, reset, irq
.segment "GSU"
)";

// Byte offset of plane k of pixel (x, y): 4 bpp, height mode 0, SCBR 0.
uint32_t char_byte(unsigned x, unsigned y, unsigned k)
{
    const unsigned ch = y / 8 + (x / 8) * 16;
    return ch * 32 + (y % 8) * 2 + (k / 2) * 16 + k % 2;
}

TEST(SuperFxCart, JobStartedThroughGoPlotsAndRaisesTheIrq)
{
    NEED_CC65();
    const auto dir = cart_support::work_dir("superfx");
    const std::vector<uint8_t> job = gsu_job();
    std::string log;
    const std::vector<uint8_t> rom = cart_support::assemble(dir, kSource + cart_support::byte_lines(job.data(), job.size()), log);
    ASSERT_EQ(rom.size(), 65536u) << log;
    const cart_support::run_result r = cart_support::floor_run(dir, 3);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.wram.size(), 131072u);
    ASSERT_EQ(r.sram.size(), 65536u) << "64 KiB of GSU RAM when the header gives none";

    EXPECT_EQ(r.wram[0], 2);
    EXPECT_EQ(r.wram[1], 0x80) << "SFR high with the IRQ bit, read by the handler";

    // The picture: colour 6 on line 3 from x = 2 to 13; on line 4 from 0 to
    // 7 the dithered $93: 9 where x + y is odd, 3 where it is even.
    std::vector<uint8_t> ram(65536, 0);
    auto put = [&](unsigned x, unsigned y, unsigned colour) {
        for (unsigned k = 0; k < 4; ++k)
            if (colour >> k & 1)
                ram[char_byte(x, y, k)] |= (uint8_t)(0x80 >> (x % 8));
    };
    for (unsigned x = 2; x <= 13; ++x)
        put(x, 3, 6);
    for (unsigned x = 0; x < 8; ++x)
        put(x, 4, (x ^ 4) & 1 ? 9 : 3);
    EXPECT_EQ(std::vector<uint8_t>(r.wram.begin() + 0x200, r.wram.begin() + 0x220),
              std::vector<uint8_t>(ram.begin(), ram.begin() + 32));
    EXPECT_EQ(std::vector<uint8_t>(r.wram.begin() + 0x220, r.wram.begin() + 0x240),
              std::vector<uint8_t>(ram.begin() + 512, ram.begin() + 544));
    EXPECT_EQ(std::vector<uint8_t>(r.sram.begin(), r.sram.begin() + 1024),
              std::vector<uint8_t>(ram.begin(), ram.begin() + 1024));

    auto reg = [&](int n) { return r.wram[0x300 + 2 * n] | r.wram[0x301 + 2 * n] << 8; };
    EXPECT_EQ(reg(4), 6) << "RPIX of (2, 3)";
    EXPECT_EQ(reg(1), 2);
    EXPECT_EQ(reg(2), 3);
    EXPECT_EQ(reg(12), 0);
    EXPECT_EQ(reg(0), 0x93);

    // OBJ layout, 2 bpp, SCBR 4: character ((y & $80) << 2) | (((x & $80) |
    // (y & $78)) << 1) | ((x >> 3) & $0F) of 16 bytes at $1000.
    const unsigned x0 = 130, y = 140;
    const unsigned ch = (y & 0x80) * 4 + ((x0 & 0x80) + (y & 0x78)) * 2 + (x0 / 8) % 16;
    const uint32_t at = 0x1000 + ch * 16;
    ASSERT_EQ(at, 0x4100u) << "the S-CPU copies that character";
    std::vector<uint8_t> obj(16, 0);
    for (unsigned x = x0; x < x0 + 4; ++x)
        obj[(y % 8) * 2 + 1] |= (uint8_t)(0x80 >> (x % 8)); // colour 2: plane 1
    EXPECT_EQ(std::vector<uint8_t>(r.wram.begin() + 0x240, r.wram.begin() + 0x250), obj);
    EXPECT_EQ(r.wram[0x320] | r.wram[0x321] << 8, 2) << "RPIX of (131, 140)";
}

} // namespace
