// The compiled-code bus: WRAM and its mirror, open bus, I/O dispatch,
// 16-bit paths, access timing and the off-rails ROM pointer.
#include "tests/core/machine_fixture.h"

namespace {

class BusTest : public MachineTest {};

// The low 8 KB of WRAM shows through at $0000-$1FFF of the system banks, so a byte written in one
// view must read back in another.
TEST_F(BusTest, WramBanksAndLowMirrorShareTheFirstEightKilobytes)
{
    snes_cpu_write8(&cpu, 0x7E, 0x0123, 0x5A);
    EXPECT_EQ(snes_cpu_read8(&cpu, 0x00, 0x0123), 0x5A);
    EXPECT_EQ(snes_cpu_read8(&cpu, 0xBF, 0x0123), 0x5A);
    snes_cpu_write8(&cpu, 0x80, 0x1FFF, 0x77);
    EXPECT_EQ(g_ram[0x1FFF], 0x77);
    // Bank $7F is the second 64 KB of WRAM: $7F:0123 lands at 0x10000 + 0x0123 = 0x10123. The
    // write also leaves its value on the open bus.
    snes_cpu_write8(&cpu, 0x7F, 0x0123, 0x99);
    EXPECT_EQ(g_ram[0x10123], 0x99);
    EXPECT_EQ(cpu.open_bus, 0x99);
    // The offset runs up to 0x1FFFF, the last byte of the 128 KB. -1 means the address is not
    // WRAM: bank $40 has no mirror, and $2000 is the first address past the mirror in bank $3F.
    EXPECT_EQ(snes_wram_offset(0x7F, 0xFFFF), 0x1FFFF);
    EXPECT_EQ(snes_wram_offset(0x40, 0x0000), -1);
    EXPECT_EQ(snes_wram_offset(0x3F, 0x2000), -1);
}

TEST_F(BusTest, SixteenBitReadsWrapInsideTheBankAndCrossIntoIo)
{
    g_ram[0xFFFF] = 0x34;
    g_ram[0x0000] = 0x12;
    // The high byte comes from $7E:0000, not from $7F:0000 behind it in g_ram, and being read last
    // it is what stays on the open bus.
    EXPECT_EQ(snes_cpu_read16(&cpu, 0x7E, 0xFFFF), 0x1234);
    EXPECT_EQ(cpu.open_bus, 0x12);

    // $00:1FFF: WRAM low byte, then the I/O read of $2000 (MSU-1 here).
    g_snes_ports.msu1_active = [] { return 1; };
    // The note in the log shows that only the high byte went to the port, and only once. The low
    // byte 0xCD comes from WRAM, which gives 0xABCD.
    g_snes_ports.msu1_read = [](uint16_t addr) -> uint8_t {
        fake_note("msu %04X", addr);
        return 0xAB;
    };
    g_ram[0x1FFF] = 0xCD;
    EXPECT_EQ(snes_cpu_read16(&cpu, 0x00, 0x1FFF), 0xABCD);
    ASSERT_EQ(fake_log().size(), 1u);
    EXPECT_EQ(fake_log()[0], "msu 2000");

    // Without MSU-1 the high byte is open bus: the low byte just read.
    snes_ports_restore();
    EXPECT_EQ(snes_cpu_read16(&cpu, 0x00, 0x1FFF), 0xCDCD);
}

TEST_F(BusTest, LoRomWithoutSramGivesOpenBusAtSixThousandAndDropsWrites)
{
    load_cart(SNES_CART_LOROM, 0x80000);
    // The bus is primed with a value of its own, so a read that returns it can only have come from
    // open bus. A word read gives it twice, 0x3C3C.
    cpu.open_bus = 0x3C;
    EXPECT_EQ(snes_cpu_read8(&cpu, 0x00, 0x6000), 0x3C);
    EXPECT_EQ(snes_cpu_read16(&cpu, 0x00, 0x7000), 0x3C3C);
    // The whole image is copied, so a stray store is caught wherever in the ROM it lands.
    const std::vector<uint8_t> before = rom;
    snes_cpu_write8(&cpu, 0x00, 0x6000, 0x11);
    snes_cpu_write16(&cpu, 0x80, 0x8000, 0x2222);
    EXPECT_EQ(rom, before);
    EXPECT_EQ(snes_cpu_read8(&cpu, 0x00, 0x6000), 0x22); // the last write's high byte stays on the bus
}

TEST_F(BusTest, UnmappedIoReadsGiveOpenBus)
{
    // Primed once for the whole list: an open-bus read returns the value already on the bus, so
    // 0x5E must survive from one address to the next.
    cpu.open_bus = 0x5E;
    for (uint16_t addr : {0x2000, 0x20FF, 0x2181, 0x21FF, 0x2FFF, 0x3000, 0x3400, 0x4000, 0x4100, 0x4300, 0x4800,
                          0x5FFF}) {
        SCOPED_TRACE(addr);
        EXPECT_EQ(snes_cpu_read8(&cpu, 0x00, addr), 0x5E);
    }
}

TEST_F(BusTest, RomReadsFollowTheMapAndSixteenBitReadsStayInTheImage)
{
    load_cart(SNES_CART_LOROM, 0x80000);
    EXPECT_EQ(snes_cpu_read8(&cpu, 0x00, 0x8000), rom[0]);
    // LoROM places 32 KB per bank: bank $81 counts as bank 1, so the offset is 1 * 0x8000 + 0x1234
    // = 0x9234.
    EXPECT_EQ(snes_cpu_read8(&cpu, 0x81, 0x9234), rom[0x9234]);
    EXPECT_EQ(snes_cpu_read16(&cpu, 0x00, 0x8010), rom[0x10] | rom[0x11] << 8);
    // The image's last byte: the high byte is decoded on its own (wraps).
    EXPECT_EQ(snes_cpu_read16(&cpu, 0x0F, 0xFFFF), rom[0x7FFFF] | g_ram[0] << 8);
    // Bank $4F has no WRAM mirror, so its $0000 is ROM again: 0x4F * 0x8000 = 0x278000, which
    // wraps in the 512 KB image to 0x78000. In bank $0F above, the same step led to g_ram[0].
    EXPECT_EQ(snes_cpu_read16(&cpu, 0x4F, 0xFFFF), rom[0x7FFFF] | rom[0x78000] << 8);
}

// On the carts that take every remaining address, a word at a system bank's
// $FFFF still has its high byte in the $0000 work-RAM mirror, both ways.
// ROM pages that earlier reads found plain are read from a table: every read
// must still equal the full decode, and the table must follow the cartridge.
TEST_F(BusTest, RememberedRomPagesReadLikeTheFullDecode)
{
    struct map_case {
        uint8_t kind;
        uint32_t rom_size, sram_size;
    };
    const map_case cases[] = {
        {SNES_CART_LOROM, 0x80000, 0},         {SNES_CART_LOROM, 0x28800, 0x2000}, // odd size wraps mid-page
        {SNES_CART_HIROM, 0x300000, 0x800},    {SNES_CART_HIROM, 0xC00, 0},        // image smaller than a page
        {SNES_CART_DSP1_LOROM, 0x100000, 0x800}, {SNES_CART_DSP1_HIROM, 0x200000, 0},
        {SNES_CART_CX4, 0x80000, 0},
    };
    for (const map_case &k : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << (int)k.kind << " size " << k.rom_size);
        load_cart(k.kind, k.rom_size, k.sram_size);
        // Records the table was not filled from: a read through one of them
        // takes the full decode.
        snes_cart twin_a = cart, twin_b = cart;
        // Compares one address: the expected byte, word and final bus value are read through the
        // twins first, then the same reads go through the real record.
        auto check = [&](uint32_t addr) {
            const uint8_t bank = (uint8_t)(addr >> 16);
            const uint16_t a = (uint16_t)addr;
            // WRAM, its mirror and the I/O range are no cartridge reads, so they are left out.
            if ((bank & 0xFE) == 0x7E || (!(bank & 0x40) && a < 0x6000))
                return;
            m.cart = &twin_a;
            cpu.open_bus = 0xE5;
            const uint8_t want = snes_cpu_read8(&cpu, bank, a);
            // The record changes again before the word read, so this read cannot be served from
            // pages remembered during the byte read.
            m.cart = &twin_b;
            cpu.open_bus = 0xE5;
            const uint16_t want16 = snes_cpu_read16(&cpu, bank, a);
            // Kept now, because the next read overwrites the bus. The word read through the table
            // must leave the same byte there.
            const uint8_t bus16 = cpu.open_bus;
            m.cart = &cart;
            // Two passes, because the first read of a page may be the one that enters it in the
            // table; the second then reads it from there.
            for (int pass = 0; pass < 2; pass++) {
                SCOPED_TRACE(testing::Message() << std::hex << addr << " pass " << pass);
                cpu.open_bus = 0xE5;
                ASSERT_EQ(snes_cpu_read8(&cpu, bank, a), want);
                cpu.open_bus = 0xE5;
                ASSERT_EQ(snes_cpu_read16(&cpu, bank, a), want16);
                ASSERT_EQ(cpu.open_bus, bus16);
            }
            // Null is a valid answer for a page that is not remembered. When there is a pointer it
            // must be the very address the full decode gives, not just an equal byte.
            if (const uint8_t *known = snes_rom_known_byte(addr)) {
                EXPECT_EQ(known, snes_rom_pointer(addr)) << std::hex << addr;
            }
        };
        // The stride is 9 short of 0x2000, so the offset within a page shifts at each step instead
        // of testing the same spot in every bank.
        for (uint32_t addr = 0; addr < 0x1000000; addr += 0x1FF7)
            check(addr);
        // The addresses ending in FFF make the word read straddle a 4 KB boundary: $6FFF takes its
        // high byte from $7000, and $FFFF wraps to $0000 of the same bank.
        for (uint32_t bank : {0x00, 0x3F, 0x40, 0x70, 0x7D, 0x80, 0xC0, 0xF0, 0xFF})
            for (uint32_t a : {0x6FFF, 0x7FFF, 0x8000, 0x8FFF, 0xFFFF})
                check(bank << 16 | a);
        // The twins end with this pass of the loop, so the machine must be left on the fixture's
        // own record.
        m.cart = &cart;
    }

    // In-place changes of the cartridge record: SRAM appears, the map kind
    // changes, the image moves.
    load_cart(SNES_CART_LOROM, 0x80000);
    // Without SRAM, bank $70 is ROM: 0x70 * 0x8000 + 0x10 = 0x380010, which wraps to 0x10. This
    // read also enters the page in the table, which the next line relies on.
    EXPECT_EQ(snes_cpu_read8(&cpu, 0x70, 0x0010), rom[0x380010 & 0x7FFFF]);
    ASSERT_NE(snes_rom_known_byte(0x700010), nullptr);
    // The record keeps its address and only its fields change, so comparing the cartridge pointer
    // alone would miss this. The lookup is tested before any new read, so it has to notice the
    // change itself.
    sram.assign(0x2000, 0x9C);
    cart.sram = sram.data();
    cart.sram_size = 0x2000;
    g_sram = cart.sram;
    g_sram_size = 0x2000;
    EXPECT_EQ(snes_rom_known_byte(0x700010), nullptr);
    EXPECT_EQ(snes_cpu_read8(&cpu, 0x70, 0x0010), 0x9C);

    // This read makes the page known under the LoROM map, where $00:9000 is offset 0x1000. Under
    // HiROM the same address is offset 0x9000, so a stale page would give the wrong byte.
    EXPECT_EQ(snes_cpu_read8(&cpu, 0x00, 0x9000), rom[0x1000]);
    cart.kind = SNES_CART_HIROM;
    EXPECT_EQ(snes_cpu_read8(&cpu, 0x00, 0x9000), rom[0x9000]);

    // Same size and map, other buffer: only the image pointer tells the table that its pages are
    // out of date.
    std::vector<uint8_t> moved(rom.size(), 0x3E);
    cart.rom = moved.data();
    EXPECT_EQ(snes_cpu_read8(&cpu, 0x00, 0x9000), 0x3E);
    // The moved buffer dies with this test, so the record must not go on pointing at it.
    cart.rom = rom.data();
}

TEST_F(BusTest, SixteenBitAccessAtBankEndReachesTheLowMirrorOnCoprocessorCarts)
{
    for (uint8_t kind : {SNES_CART_SUPERFX, SNES_CART_SA1}) {
        SCOPED_TRACE((int)kind);
        load_cart(kind, 0x100000);
        static char chip[16];
        // Only the pointer that belongs to the kind under test is set; the other stays null.
        cart.gsu = kind == SNES_CART_SUPERFX ? reinterpret_cast<gsu_state *>(chip) : nullptr;
        cart.sa1 = kind == SNES_CART_SA1 ? reinterpret_cast<sa1_state *>(chip) : nullptr;
        // The chip is a stand-in, not a chip's state: a cartridge read's
        // catch-up must not run the real chips on it.
        g_snes_ports.gsu_run_to = [](gsu_state *, uint64_t) {};
        g_snes_ports.sa1_set_cpu_address = [](sa1_state *, uint32_t) {};
        g_snes_ports.sa1_run_to = [](sa1_state *, uint64_t) {};
        g_snes_ports.gsu_read_rom = [](gsu_state *, uint32_t a) -> uint8_t {
            fake_note("gsu_rom %06X", a);
            return 0x5A;
        };
        g_snes_ports.sa1_read = [](sa1_state *, uint8_t b, uint16_t a, uint8_t) -> uint8_t {
            fake_note("sa1 %02X:%04X", b, a);
            return 0x5A;
        };
        g_snes_ports.sa1_write = [](sa1_state *, uint8_t b, uint16_t a, uint8_t v) {
            fake_note("sa1 %02X:%04X", b, a);
            (void)v;
        };
        g_snes_ports.gsu_write_reg = [](gsu_state *, uint16_t a, uint8_t) { fake_note("gsu_reg %04X", a); };
        fake_log().clear();
        g_ram[0x0000] = 0xC3;
        // The low byte 0x5A comes from the chip's hook at $80:FFFF, the high byte 0xC3 from
        // $80:0000 in the WRAM mirror.
        EXPECT_EQ(snes_cpu_read16(&cpu, 0x80, 0xFFFF), 0xC35A);
        EXPECT_EQ(fake_log().size(), 1u) << "only the low byte is a cartridge read";
        EXPECT_EQ(cpu.open_bus, 0xC3);
        fake_log().clear();
        // The high byte 0x7B must reach $00:0000 in WRAM. The low byte at $FFFF may or may not
        // reach a chip hook, so the log is only bounded to one note.
        snes_cpu_write16(&cpu, 0x00, 0xFFFF, 0x7B00);
        EXPECT_EQ(g_ram[0x0000], 0x7B);
        EXPECT_LE(fake_log().size(), 1u);
        snes_ports_restore();
    }
    // The real ports are back, so the record must stop pointing at a buffer that holds no chip
    // state.
    cart.gsu = nullptr;
    cart.sa1 = nullptr;
}

TEST_F(BusTest, SixteenBitApuWriteStoresPortOneBeforePortZero)
{
    g_snes_ports.apu_write_port = [](uint16_t addr, uint8_t v) { fake_note("apu %04X=%02X", addr, v); };
    snes_cpu_write16(&cpu, 0x00, 0x2140, 0xBEEF);
    ASSERT_EQ(fake_log().size(), 2u);
    EXPECT_EQ(fake_log()[0], "apu 2141=BE");
    EXPECT_EQ(fake_log()[1], "apu 2140=EF");
    EXPECT_EQ(g_snes_io_accesses, 256u);
    EXPECT_EQ(g_snes_apu_accesses, 256u);
}

TEST_F(BusTest, ModFilterConsumesApuWritesUnlessTheFrameIsAborting)
{
    g_snes_ports.apu_write_port = [](uint16_t addr, uint8_t v) { fake_note("apu %04X=%02X", addr, v); };
    // A filter result of 1 means the write is consumed and the port hook is not called. With the
    // abort flag set, the write goes to the port regardless.
    g_snes_ports.apu_write_filter = [](uint16_t, uint8_t) { return 1; };
    snes_cpu_write8(&cpu, 0x00, 0x2142, 0x01);
    EXPECT_TRUE(fake_log().empty());
    g_snes_abort_flag = 1;
    snes_cpu_write8(&cpu, 0x00, 0x2142, 0x02);
    // The flag is global and ASSERT_EQ can leave the test early, so it is cleared before the
    // checks.
    g_snes_abort_flag = 0;
    ASSERT_EQ(fake_log().size(), 1u);
    EXPECT_EQ(fake_log()[0], "apu 2142=02");
}

TEST_F(BusTest, SixteenBitApuReadTakesBothLatchesAndLeavesTheHighByte)
{
    g_snes_ports.apu_sync_port_read = [](uint16_t addr) { fake_note("sync %04X", addr); };
    g_snes_ports.apu_port_latch = [](uint16_t addr) -> uint8_t { return (uint8_t)(0x10 + (addr & 3)); };
    g_snes_ports.apu_master_clock_mode = [] { return 1; };
    // The latch hook answers 0x10 plus the port number: port 2 gives 0x12 and port 3 gives 0x13,
    // hence 0x1312. Each byte has its own sync, the high one last.
    EXPECT_EQ(snes_cpu_read16(&cpu, 0x00, 0x2142), 0x1312);
    EXPECT_EQ(cpu.open_bus, 0x13);
    ASSERT_EQ(fake_log().size(), 2u);
    EXPECT_EQ(fake_log()[1], "sync 2143");
}

void note_ppu_write(ppu_state *, uint8_t reg, uint8_t v) { fake_note("w %02X=%02X", reg, v); }
void note_store_word(ppu_state *, uint16_t v) { fake_note("word %04X", v); }
// At namespace scope because the ppu_vmain hook is a lambda without captures and could not see the
// current row.
uint8_t g_vmain;

TEST_F(BusTest, VramWordFastPathOnlyWhenTwoByteWritesWouldAgree)
{
    m.ppu = fake_ppu();
    g_snes_ports.ppu_write = note_ppu_write;
    g_snes_ports.ppu_vram_store_word = note_store_word;
    g_snes_ports.ppu_vmain = [](ppu_state *) { return g_vmain; };
    struct row {
        uint8_t vmain;
        std::vector<std::string> expect;
    } rows[] = {
        {0x80, {"word 1234"}},
        {0x81, {"word 1234"}},               // step 32 is fine: the PPU steps by its increment
        {0x00, {"w 18=34", "w 19=12"}},      // increment on the low byte
        {0x84, {"w 18=34", "w 19=12"}},      // address remapping
        {0x8C, {"w 18=34", "w 19=12"}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.vmain);
        fake_log().clear();
        g_vmain = r.vmain;
        // The word store needs bit 7 of VMAIN set (step after the high byte) and bits 2-3 clear
        // (no remapping). So 0x81 still qualifies, while 0x84 and 0x8C fall back to two byte
        // writes, low byte first.
        snes_cpu_write16(&cpu, 0x00, 0x2118, 0x1234);
        EXPECT_EQ(fake_log(), r.expect);
    }
}

TEST_F(BusTest, AccessCyclesByRegionAndMemsel)
{
    struct row {
        uint32_t addr;
        uint32_t slow, fast;
    } rows[] = {
        {0x004016, 12, 12}, {0x7E0000, 8, 8}, {0x808000, 8, 6}, {0x008000, 8, 8}, {0xC00000, 8, 6},
        {0x400000, 8, 8},   {0x001FFF, 8, 8}, {0x002100, 6, 6}, {0x004200, 6, 6}, {0x006000, 8, 8},
        {0x8041FF, 12, 12},
    };
    // The slow column is checked before the write to $420D turns the flag on. Only the ROM rows in
    // banks $80 and up differ afterwards, 8 clocks becoming 6.
    for (const row &r : rows) {
        SCOPED_TRACE(r.addr);
        g_snes_fastrom = 0;
        EXPECT_EQ(snes_access_cycles(r.addr), r.slow);
    }
    snes_cpu_write8(&cpu, 0x00, 0x420D, 0x01);
    EXPECT_EQ(g_snes_fastrom, 1);
    for (const row &r : rows)
        EXPECT_EQ(snes_access_cycles(r.addr), r.fast) << r.addr;
}

TEST_F(BusTest, ReadingTheCounterLatchCatchesUpAndKeepsOpenBus)
{
    m.ppu = fake_ppu();
    g_snes_ports.ppu_read = [](ppu_state *, uint8_t reg) -> uint8_t {
        fake_note("r %02X", reg);
        return 0x99;
    };
    cpu.master_cycles = 2000;
    cpu.open_bus = 0x42;
    // The hook returns 0x99, yet the read gives the old bus value: $2137 is read for its latching
    // effect alone. The machine must reach the CPU's time for this, and 2000 clocks are one line
    // of 1364 plus 636.
    EXPECT_EQ(snes_cpu_read8(&cpu, 0x00, 0x2137), 0x42);
    EXPECT_EQ(fake_log(), std::vector<std::string>{"r 37"});
    EXPECT_EQ(m.clock, 2000u);
    EXPECT_EQ(m.v, 1);
    EXPECT_EQ(m.h, 2000 - 1364);
    EXPECT_EQ(snes_cpu_read8(&cpu, 0x00, 0x213F), 0x99);
}

TEST_F(BusTest, OffRailsRomPointerReportsOnceAndReturnsTheFallback)
{
    static const uint8_t fallback = 0xEA;
    g_rom_fallback = &fallback;
    g_snes_offrails_reported = 0;
    EXPECT_EQ(snes_rom_pointer(0x7E1234), &fallback);
    EXPECT_EQ(g_snes_offrails_reported, 1);
    load_cart(SNES_CART_HIROM, 0x10000);
    // Below $8000 a HiROM system bank holds no ROM, so this also takes the fallback, while
    // $C0:1234 maps straight to offset 0x1234.
    EXPECT_EQ(snes_rom_pointer(0x000000), &fallback);
    EXPECT_EQ(snes_rom_pointer(0xC01234), rom.data() + 0x1234);
    g_rom_fallback = nullptr;
    // With no fallback set, the caller must still get a pointer it can read through.
    EXPECT_NE(snes_rom_pointer(0x7E0000), nullptr);
}

TEST_F(BusTest, OffRailsReportLineWhenTheSwitchIsOn)
{
    setenv("VENDREL_OFFRAILS_STDERR", "1", 1);
    g_snes_ports.bridge_guest_pc = []() -> uint32_t { return 0x01C0DE; };
    g_snes_offrails_reported = 0;
    cpu.PB = 0x7E;
    cpu.DB = 0x12;
    cpu.S = 0x01F3;
    const char *saved = dravik_call_stack.current;
    dravik_call_stack.current = nullptr;
    testing::internal::CaptureStderr();
    snes_rom_pointer(0x7E4567);
    // The second bad address must add nothing: the reported flag was set by the first, and the
    // captured text is compared as a whole.
    snes_rom_pointer(0x7E4568);
    const std::string err = testing::internal::GetCapturedStderr();
    dravik_call_stack.current = saved;
    unsetenv("VENDREL_OFFRAILS_STDERR");
    EXPECT_EQ(err, "[off-rails-romptr] addr=$7E4567 PB=$7E DB=$12 S=$01F3 func=<none> interp=$01C0DE\n");
}

TEST_F(BusTest, SramWindowsThroughTheBus)
{
    load_cart(SNES_CART_LOROM, 0x80000, 0x2000);
    snes_cpu_write8(&cpu, 0x70, 0x0005, 0x66);
    EXPECT_EQ(sram[5], 0x66);
    // The 8 KB SRAM repeats through the bank, so $2005 wraps to 5. By the same rule, the word
    // written at $1FFF below puts its high byte at offset 0.
    EXPECT_EQ(snes_cpu_read8(&cpu, 0x70, 0x2005), 0x66);
    EXPECT_EQ(snes_cpu_read8(&cpu, 0xF0, 0x0005), 0x66);
    EXPECT_EQ(snes_sram_offset(0x7E, 0x0000), -1);
    EXPECT_EQ(snes_sram_offset(0xFF, 0x8000), -1);
    snes_cpu_write16(&cpu, 0x70, 0x1FFF, 0xA1B2);
    EXPECT_EQ(sram[0x1FFF], 0xB2);
    EXPECT_EQ(sram[0x0000], 0xA1);

    load_cart(SNES_CART_HIROM, 0x10000, 0x2000);
    snes_cpu_write8(&cpu, 0x20, 0x6001, 0x44);
    EXPECT_EQ(sram[1], 0x44);
    EXPECT_EQ(snes_sram_offset(0x21, 0x6001), 1); // 8 KB wraps the bank term away
    EXPECT_EQ(snes_sram_offset(0x40, 0x6001), -1);
}

// LoROM SRAM below $8000 of banks $70-$7D and $F0-$FF: compiled code's bus
// and the cartridge's own map reach the same byte, each seeing what the
// other wrote, and no ROM byte stands there.
TEST_F(BusTest, LoRomSramBanksAgreeWithTheCartridgeMap)
{
    // 512 KB is exactly sixteen banks of 32 KB, so the low digit of the bank picks a distinct part
    // and only pairs such as $70 and $F0 share bytes.
    load_cart(SNES_CART_LOROM, 0x80000, 0x80000);
    std::vector<uint8_t> banks;
    for (int b = 0x70; b <= 0x7D; ++b)
        banks.push_back((uint8_t)b);
    for (int b = 0xF0; b <= 0xFF; ++b)
        banks.push_back((uint8_t)b);
    // Raised before each write, so the value runs from 2 to 181 over 90 addresses with two writes
    // each. It never wraps, and a stale byte cannot pass for a fresh one.
    uint8_t value = 1;
    for (uint8_t bank : banks)
        for (uint16_t addr : {0x0000, 0x1234, 0x7FFF}) {
            SCOPED_TRACE(testing::Message() << std::hex << "$" << (int)bank << ":" << addr);
            // For example $F3:1234 gives 3 * 0x8000 + 0x1234 = 0x19234.
            const uint32_t offset = ((uint32_t)(bank & 0x0F) * 0x8000u + addr) & 0x7FFFFu;
            EXPECT_EQ(snes_sram_offset(bank, addr), (int32_t)offset);
            snes_cpu_write8(&cpu, bank, addr, ++value);
            EXPECT_EQ(sram[offset], value);
            EXPECT_EQ(cart_read(&cart, bank, addr), value);
            cart_write(&cart, bank, addr, ++value);
            EXPECT_EQ(snes_cpu_read8(&cpu, bank, addr), value);
            EXPECT_EQ(snes_rom_known_byte((uint32_t)bank << 16 | addr), nullptr);
        }
}

TEST_F(BusTest, WramWriteHookSeesTheWatchedWords)
{
    // Static because the hook captures nothing, and cleared because it would keep its entries if
    // the test ran again in the same process.
    static std::vector<std::array<uint32_t, 3>> calls;
    calls.clear();
    g_snes_wram_write_hook = [](uint32_t off, uint32_t pc, uint32_t hi) { calls.push_back({off, pc, hi}); };
    interp_last_opcode_pc = 0x00C0DE;
    snes_cpu_write8(&cpu, 0x00, 0x1E72, 1);
    snes_cpu_write8(&cpu, 0x7E, 0x1E71, 1);
    snes_cpu_write16(&cpu, 0x7E, 0x1E74, 0x0102);
    snes_cpu_write16(&cpu, 0x00, 0x1E70, 0x0102); // neither byte watched... $1E71 is not
    snes_cpu_write16(&cpu, 0x00, 0x1E71, 0x0102);
    // Five writes, three calls: the byte at $1E71 and the word at $1E70 pass unreported. The third
    // argument is 0xFFFFFFFF for a byte write and the high byte's address for a word write.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], (std::array<uint32_t, 3>{0x1E72, 0x00C0DE, 0xFFFFFFFFu}));
    EXPECT_EQ(calls[1], (std::array<uint32_t, 3>{0x1E75, 0x00C0DE, 0x1E75}));
    EXPECT_EQ(calls[2], (std::array<uint32_t, 3>{0x1E71, 0x00C0DE, 0x1E72}));
}

TEST_F(BusTest, RomMirrorTests)
{
    m.cart = nullptr;
    EXPECT_EQ(snes_rom_mirror_same(0x008000), 1) << "no cartridge";
    m.cart = &cart;
    load_cart(SNES_CART_LOROM, 0x100000);
    EXPECT_EQ(snes_rom_mirror_same(0x018000), 1);
    EXPECT_EQ(snes_rom_mirror_same(0x7E8000), 0);
    EXPECT_EQ(snes_rom_mirror_same(0x400000), 0) << "not HiROM";
    load_cart(SNES_CART_HIROM, 0x400000);
    // $80:8000 and $40:1234 count as ROM mirrors under HiROM; $7E is WRAM, and $00:6000 lies below
    // the ROM half of its bank.
    EXPECT_EQ(snes_rom_mirror_same(0x808000), 1);
    EXPECT_EQ(snes_rom_mirror_same(0x401234), 1);
    EXPECT_EQ(snes_rom_mirror_same(0x7E1234), 0);
    EXPECT_EQ(snes_rom_mirror_same(0x006000), 0);
}

TEST_F(BusTest, RamGuardHashesLiveWramThroughTheBus)
{
    const uint8_t code[] = {0xA9, 0x01, 0x8D, 0x00, 0x21, 0x60};
    // FNV-1a, 32 bits: each byte is XORed in before the multiplication. The order matters, since
    // the guard's hash must equal the one computed from live WRAM.
    uint32_t hash = 2166136261u;
    for (uint8_t b : code)
        hash = (hash ^ b) * 16777619u;
    static aot_guard guard;
    guard = {0x7E2000u, sizeof code, hash};
    aot_install_guards(&guard, 1);
    for (size_t i = 0; i < sizeof code; i++)
        snes_cpu_write8(&cpu, 0x00, (uint16_t)(0x2000 + i), 0); // I/O, not WRAM
    for (size_t i = 0; i < sizeof code; i++)
        snes_cpu_write8(&cpu, 0x7E, (uint16_t)(0x2000 + i), code[i]);
    // 0 means the WRAM bytes still match the guard's hash. Changing one operand byte at $7E:2003
    // from 0x00 to 0x01 must turn the answer to 1.
    EXPECT_EQ(aot_ram_guard_check(&cpu, 0x7E2000), 0);
    snes_cpu_write8(&cpu, 0x7E, 0x2003, 0x01);
    EXPECT_EQ(aot_ram_guard_check(&cpu, 0x7E2000), 1);
    // The guard table is global, so it is emptied for whatever runs next.
    aot_install_guards(nullptr, 0);
}

} // namespace
