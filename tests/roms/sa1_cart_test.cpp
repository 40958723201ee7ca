// An SA-1 cartridge the test builds: the S-CPU releases the SA-1, which
// multiplies and divides, reads a variable-length bit stream, checksums ROM
// into BW-RAM and raises the S-CPU's IRQ through SCNT; the S-CPU's handler
// copies the results to WRAM and acknowledges through SIC, then DMAs a
// type-1 character conversion of a BW-RAM bitmap into VRAM.
#include <string>

#include "tests/roms/cart_support.h"

namespace {

// The SA-1 reads 16-bit windows from this stream at bit offsets 0, 5 and 10, so the last one ends
// at bit 25, inside the fourth byte.
constexpr uint8_t kBits[5] = {0xB4, 0x6C, 0x3A, 0x95, 0xF0};

// The bitmap: 2 bits per pixel, 8 pixels a line, 16 lines (two tiles).
int colour(int x, int y) { return (x * 3 + y) & 3; }

// The CPUs hand over through I-RAM at $3000: product in bytes 0-3, quotient 4-5, remainder 6-7,
// three bit windows 8-13, checksum 14-15. The SA-1 raises the IRQ last, once the results and the
// conversion mode are in place. $00 is cleared before the SA-1 is released, so the handler's 1
// cannot be wiped by a late clear.
std::string source(const uint8_t *bitmap)
{
    std::string s = R"(
.p816
.segment "CODE"
reset:
    sei
    clc
    xce
    sep #$30
.a8
.i8
    lda #<sa1_main
    sta $2203
    lda #>sa1_main
    sta $2204
    lda #$80
    sta $2201       ; SIE: the SA-1's IRQ reaches the S-CPU
    sta $2226       ; SBWE
    stz $00
    stz $2200       ; release the SA-1
    cli
wait1:
    wai
    lda $00
    beq wait1
    ldx #0
copy:
    lda bitmap,x
    sta f:$401000,x
    inx
    cpx #32
    bne copy
    stz $2232       ; SDA = $401000
    lda #$10
    sta $2233
    lda #$40
    sta $2234
    stz $2235       ; DDA = $000100: the conversion starts
    lda #$01
    sta $2236
    lda #$80
    sta $2115
    stz $2116
    stz $2117
    lda #$01
    sta $4300
    lda #$18
    sta $4301
    stz $4302
    lda #$10
    sta $4303
    lda #$40
    sta $4304
    lda #32
    sta $4305
    stz $4306
    lda #$01
    sta $420B
    lda #$80
    sta $2231       ; conversion ends
    lda #2
    sta $00
forever:
    bra forever

irq:
    ldx #0
irq_copy:
    lda $3000,x
    sta $0100,x
    inx
    cpx #32
    bne irq_copy
    lda #$80
    sta $2202       ; SIC
    lda #1
    sta $00
    rti

nmi:
    rti

sa1_main:
    sei
    clc
    xce
    sep #$30
    lda #$FF
    sta $222A       ; CIWP
    lda #$80
    sta $2227       ; CBWE
    stz $2250       ; multiply
    rep #$20
.a16
    lda #1234
    sta $2251
    lda #$FFC8      ; -56
    sta $2253
    sep #$20
.a8
    ldx #0
m1:
    lda $2306,x
    sta $3000,x
    inx
    cpx #4
    bne m1
    lda #1          ; divide
    sta $2250
    rep #$20
.a16
    lda #1000
    sta $2251
    lda #7
    sta $2253
    sep #$20
.a8
    ldx #0
d1:
    lda $2306,x
    sta $3004,x
    inx
    cpx #4
    bne d1
    lda #$85        ; 5-bit fields, moving on at each high-byte read
    sta $2258
    lda #<bits
    sta $2259
    lda #>bits
    sta $225A
    lda #^bits
    sta $225B
    ldx #0
v1:
    lda $230C
    sta $3008,x
    lda $230D
    sta $3009,x
    inx
    inx
    cpx #6
    bne v1
    rep #$30
.a16
.i16
    stz $20
    ldx #0
cs:
    lda $8000,x
    and #$00FF
    clc
    adc $20
    sta $20
    inx
    cpx #$0100
    bne cs
    sta f:$400000
    sta $300E
    sep #$30
.a8
.i8
    lda #$02        ; 2 bpp, one tile wide
    sta $2231
    lda #$B0        ; DMA, conversion type 1
    sta $2230
    lda #$80        ; SCNT: IRQ to the S-CPU
    sta $2209
sa1_idle:
    bra sa1_idle

bits:
)";
    // These bytes must come straight after the "bits:" label that ends the first string.
    s += cart_support::byte_lines(kBits, sizeof kBits);
    s += "bitmap:\n" + cart_support::byte_lines(bitmap, 32);
    // Both rows name the same irq handler. Reset is taken from the second row, because the S-CPU
    // starts in emulation mode; after xce its IRQ uses the first row.
    s += R"(
.segment "HEADER"
    .byte "SA1 TEST CARTRIDGE   "
    .byte $23, $34, $08, $03, $01, $33, $00
    .word $0000, $0000
.segment "VECTORS"
    .word 0, 0, 0, 0, 0, nmi, 0, irq
    .word 0, 0, 0, 0, 0, 0, reset, irq
)";
    return s;
}

TEST(Sa1Cart, ArithmeticBitsChecksumIrqAndConversionThroughFloorRun)
{
    NEED_CC65();
    uint8_t bitmap[32] = {};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x)
            bitmap[y * 2 + x / 4] = (uint8_t)(bitmap[y * 2 + x / 4] | colour(x, y) << ((x & 3) * 2));

    const auto dir = cart_support::work_dir("sa1");
    std::string log;
    const std::vector<uint8_t> rom = cart_support::assemble(dir, source(bitmap), log);
    ASSERT_EQ(rom.size(), 65536u) << log;
    const cart_support::run_result r = cart_support::floor_run(dir, 3);
    ASSERT_EQ(r.status, 0);
    // The sizes are asserted because the checks below index these dumps directly.
    ASSERT_EQ(r.wram.size(), 131072u);
    ASSERT_EQ(r.vram.size(), 65536u);
    ASSERT_EQ(r.sram.size(), 8192u);

    EXPECT_EQ(r.wram[0], 2) << "the S-CPU finished both parts";
    // The handler copies 32 bytes but the SA-1 fills 16, so the rest must read as zero.
    std::vector<uint8_t> want(32, 0);
    // -69104 is $FFFEF210, stored as 10 F2 FE FF.
    const uint32_t product = (uint32_t)(1234 * -56);
    for (int i = 0; i < 4; ++i)
        want[i] = (uint8_t)(product >> (8 * i));
    // Quotient 142 and remainder 6 each fit a byte; their high bytes stay zero.
    want[4] = 1000 / 7;
    want[6] = 1000 % 7;
    // Bits are taken lowest first, each window starting 5 bits after the last: $6CB4, $D365,
    // $4E9B.
    for (int k = 0; k < 3; ++k) {
        uint32_t v = 0;
        for (int i = 0; i < 16; ++i) {
            const int b = 5 * k + i;
            v |= (uint32_t)(kBits[b / 8] >> (b % 8) & 1) << i;
        }
        want[8 + 2 * k] = (uint8_t)v;
        want[9 + 2 * k] = (uint8_t)(v >> 8);
    }
    // Summed from the built ROM, since the bytes at $8000 are the program itself. At most 256 *
    // 255 = 65280, so the SA-1's 16-bit sum cannot wrap.
    uint32_t sum = 0;
    for (int i = 0; i < 256; ++i)
        sum += rom[i];
    want[14] = (uint8_t)sum;
    want[15] = (uint8_t)(sum >> 8);
    EXPECT_EQ(std::vector<uint8_t>(r.wram.begin() + 0x100, r.wram.begin() + 0x120), want);

    EXPECT_EQ(r.sram[0], (uint8_t)sum);
    EXPECT_EQ(r.sram[1], (uint8_t)(sum >> 8));
    // The bitmap went to $401000, clear of the checksum at $400000, and the conversion must leave
    // it unchanged.
    EXPECT_EQ(std::vector<uint8_t>(r.sram.begin() + 0x1000, r.sram.begin() + 0x1020),
              std::vector<uint8_t>(bitmap, bitmap + 32));

    // Two planar 2 bpp tiles: plane k of row r at 2r + k.
    std::vector<uint8_t> tiles(32, 0);
    for (int t = 0; t < 2; ++t)
        for (int row = 0; row < 8; ++row)
            for (int k = 0; k < 2; ++k)
                for (int x = 0; x < 8; ++x)
                    tiles[t * 16 + row * 2 + k] |= (uint8_t)((colour(x, t * 8 + row) >> k & 1) << (7 - x));
    EXPECT_EQ(std::vector<uint8_t>(r.vram.begin(), r.vram.begin() + 32), tiles);
}

} // namespace
