// S-CPU programs on DSP-1 cartridges of the test's own, assembled with
// ca65/ld65 and run by floor_run as built: the answers the program stores
// in work RAM are checked exactly. Skipped when cc65 is not installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/cart/cart.h"
#include "tools/floor_run/floor_game.h"
#include "tests/support/test_folders.h"

namespace {

// The S-CPU program interprets the byte script at its end. X walks the script and Y counts the
// answer bytes, which go to $0100 and up, low byte first, where the test below finds them in the
// work RAM dump. X is 8 bits wide, so the script must stay within 256 bytes. put_dr and get_dr
// spin until bit 7 of SR is set before they touch DR. $A5 reaches $0180 only once the whole script
// has run.
const char kProgram[] = R"asm(.p816
.smart -
.a8
.i8
DR = $6000
SR = $7000

.segment "CODE"
reset:
    sei
    clc
    xce
    sep #$30
    ldx #$00
    ldy #$00
next:
    lda script,x          ; 0 ends the script
    beq done
    cmp #$01              ; 1: read a result byte into results,y
    beq get
    inx
    lda script,x          ; otherwise the next byte is sent
    jsr put_dr
    inx
    bra next
get:
    jsr get_dr
    sta $0100,y
    iny
    inx
    bra next
done:
    lda #$A5
    sta $0180
forever:
    bra forever

put_dr:
    pha
:   lda SR
    bpl :-
    pla
    sta DR
    rts

get_dr:
:   lda SR
    bpl :-
    lda DR
    rts

nmi:
    rti

; Pairs of (2, byte) send a byte; 1 reads a result byte; 0 ends.
script:
    ; Multiply $1234 x $4000
    .byte 2,$00, 2,$34, 2,$12, 2,$00, 2,$40, 1,1
    ; Multiply $8000 x $7FFF
    .byte 2,$00, 2,$00, 2,$80, 2,$FF, 2,$7F, 1,1
    ; Inverse $4000, 0 and -$4000, 0
    .byte 2,$10, 2,$00, 2,$40, 2,$00, 2,$00, 1,1,1,1
    .byte 2,$10, 2,$00, 2,$C0, 2,$00, 2,$00, 1,1,1,1
    ; Inverse 0, 5
    .byte 2,$10, 2,$00, 2,$00, 2,$05, 2,$00, 1,1,1,1
    .byte 0

.segment "VECTORS"
    .word 0, 0, 0, 0, 0, nmi, 0, 0     ; $FFE0: native vectors
    .word 0, 0, 0, 0, 0, 0, reset, 0   ; $FFF0: emulation vectors
)asm";

// The fill pads the output to the full $8000 bytes that assemble() insists on. VECTORS at $FFE0
// lands at file offset 0x7FE0, just past the 32 header bytes that cartridge() fills in from
// 0x7FC0.
const char kLinkConfig[] = R"cfg(MEMORY { ROM: start = $8000, size = $8000, fill = yes, fillval = $00; }
SEGMENTS {
    CODE: load = ROM, start = $8000;
    VECTORS: load = ROM, start = $FFE0;
}
)cfg";

// The running test's own folder, made when missing.
std::string carts_dir()
{
    return test_folders::made_in_build(std::filesystem::path("coprocessor_carts") / test_folders::test_name()).string();
}

bool write_file(const std::string &path, const void *data, size_t size)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    // fclose stands first so that the file is closed after a short write too. Its result counts
    // because buffered bytes may fail to reach the disk only here.
    return std::fclose(f) == 0 && ok;
}

bool read_file(const std::string &path, std::vector<uint8_t> &out)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    uint8_t buf[65536];
    size_t n;
    out.clear();
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return true;
}

bool have_cc65() { return std::system("command -v ca65 >/dev/null 2>&1 && command -v ld65 >/dev/null 2>&1") == 0; }

// The program's 32 KiB bank, or empty when it does not assemble.
std::vector<uint8_t> assemble()
{
    const std::string dir = carts_dir();
    const std::string s = dir + "/dsp.s", cfg = dir + "/rom.cfg", o = dir + "/dsp.o", bin = dir + "/dsp.bin";
    // The - 1 leaves out the string's closing zero byte, which is not part of the text.
    if (!write_file(s, kProgram, sizeof kProgram - 1) || !write_file(cfg, kLinkConfig, sizeof kLinkConfig - 1))
        return {};
    const std::string cmd = "ca65 -o '" + o + "' '" + s + "' && ld65 -C '" + cfg + "' -o '" + bin + "' '" + o + "'";
    std::vector<uint8_t> out;
    // When the command fails, dsp.bin is not read at all, so an older output left in the folder is
    // not taken for the new one.
    if (std::system(cmd.c_str()) != 0 || !read_file(bin, out) || out.size() != 0x8000)
        return {};
    return out;
}

// A cartridge image: the bank at ROM offset 0 (LoROM) or $8000 (HiROM),
// with an internal header naming a DSP-1 with RAM.
std::vector<uint8_t> cartridge(const std::vector<uint8_t> &bank, bool hirom)
{
    std::vector<uint8_t> rom(hirom ? 0x10000 : 0x8000, 0);
    // The code is linked for $8000 in bank $00, which LoROM maps to image offset 0 and HiROM to
    // 0x8000, so the same bank runs under both.
    const size_t at = hirom ? 0x8000 : 0;
    std::copy(bank.begin(), bank.end(), rom.begin() + (long)at);
    uint8_t *h = rom.data() + at + 0x7FC0;
    std::memcpy(h, "DSP1 PROGRAM TEST    ", 21);
    h[0x15] = hirom ? 0x21 : 0x20;
    h[0x16] = 0x04;
    h[0x17] = 0x06;
    h[0x18] = 0x01;
    // Complement $1234 and checksum $EDCB, low bytes first. They add up to $FFFF, as the pair in a
    // header must; they are fixed values, not sums over the image.
    h[0x1C] = 0x34;
    h[0x1D] = 0x12;
    h[0x1E] = 0xCB;
    h[0x1F] = 0xED;
    return rom;
}

TEST(CoprocessorCarts, HeaderNamesTheChip)
{
    // The map byte comes first, then the chipset byte. In the cases that name a chip, the
    // chipset's high digit picks it (0 DSP-1, 4 S-DD1, F Cx4) and the low digit is 3 to 5. For
    // DSP-1 the map's low digit then picks the layout: 0x31 with 0x03 is HiROM.
    EXPECT_EQ(floor_game_dsp1_cx4_sdd1_kind(0x20, 0x03), SNES_CART_DSP1_LOROM);
    EXPECT_EQ(floor_game_dsp1_cx4_sdd1_kind(0x30, 0x05), SNES_CART_DSP1_LOROM);
    EXPECT_EQ(floor_game_dsp1_cx4_sdd1_kind(0x21, 0x04), SNES_CART_DSP1_HIROM);
    EXPECT_EQ(floor_game_dsp1_cx4_sdd1_kind(0x31, 0x03), SNES_CART_DSP1_HIROM);
    EXPECT_EQ(floor_game_dsp1_cx4_sdd1_kind(0x20, 0xF3), SNES_CART_CX4);
    EXPECT_EQ(floor_game_dsp1_cx4_sdd1_kind(0x32, 0x43), SNES_CART_SDD1);
    EXPECT_EQ(floor_game_dsp1_cx4_sdd1_kind(0x32, 0x45), SNES_CART_SDD1);
    EXPECT_EQ(floor_game_dsp1_cx4_sdd1_kind(0x20, 0x02), 0);
    EXPECT_EQ(floor_game_dsp1_cx4_sdd1_kind(0x23, 0x35), 0) << "SA-1 is not ours to name";
    EXPECT_EQ(floor_game_dsp1_cx4_sdd1_kind(0x20, 0x13), 0);
}

TEST(CoprocessorCarts, DspProgramStoresMultiplyAndInverseThroughFloorRun)
{
    if (!have_cc65())
        GTEST_SKIP() << "ca65/ld65 (Debian package cc65) not installed";
    const std::vector<uint8_t> bank = assemble();
    ASSERT_EQ(bank.size(), 0x8000u);
    for (bool hirom : {false, true}) {
        const std::string name = hirom ? "hirom" : "lorom";
        const std::string dir = carts_dir();
        const std::string rom = dir + "/dsp1_" + name + ".sfc", wram = dir + "/dsp1_" + name + ".wram",
                          out = dir + "/dsp1_" + name + ".out";
        const std::vector<uint8_t> image = cartridge(bank, hirom);
        ASSERT_TRUE(write_file(rom, image.data(), image.size()));
        // A dump from an earlier run must not pass for this one's if floor_run writes none.
        std::remove(wram.c_str());
        const std::string cmd = std::string("'") + VENDREL_BINARY_DIR + "/tools/floor_run/floor_run' '" + rom +
                                "' --frames 3 --wram '" + wram + "' >'" + out + "' 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << name;
        std::vector<uint8_t> text;
        ASSERT_TRUE(read_file(out, text));
        EXPECT_EQ(std::string(text.begin(), text.end()).rfind("floor_run: 3 frames in ", 0), 0u) << name;
        std::vector<uint8_t> ram;
        ASSERT_TRUE(read_file(wram, ram));
        ASSERT_EQ(ram.size(), 131072u);
        EXPECT_EQ(ram[0x180], 0xA5) << name << ": the program finished";
        // Joins result bytes 2i and 2i+1; the cast brings back the sign, so $00, $C0 reads as
        // -0x4000.
        auto word = [&](int i) { return (int16_t)(ram[0x100 + 2 * i] | ram[0x101 + 2 * i] << 8); };
        // Fixed point with 15 fraction bits: $1234 times one half ($4000) gives $091A.
        EXPECT_EQ(word(0), (int16_t)((0x1234 * 0x4000) >> 15)) << name;
        EXPECT_EQ(word(1), (int16_t)((-0x8000 * 0x7FFF) >> 15)) << name;
        // Inverse answers with a coefficient and a power of two: 0x7FFF is just under 1, and times
        // 2^1 that makes 2.
        EXPECT_EQ(word(2), 0x7FFF) << name << ": inverse of 0.5 is 2";
        EXPECT_EQ(word(3), 1) << name;
        EXPECT_EQ(word(4), -0x4000) << name << ": inverse of -0.5 is -2";
        EXPECT_EQ(word(5), 2) << name;
        EXPECT_EQ(word(6), 0x7FFF) << name << ": inverse of 0 saturates";
        EXPECT_EQ(word(7), 0x002F) << name;
    }
}

} // namespace
