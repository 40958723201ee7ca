// Cartridge decode for the eight maps, ROM wrap, SRAM windows and the
// coprocessor dispatch order.
#include "tests/core/machine_fixture.h"

namespace {

template <typename T> T *fake_chip()
{
    // Zeroed and large enough for any chip's record: the catch-up runs the
    // chips' own code on it.
    alignas(64) static unsigned char storage[1 << 17];
    return reinterpret_cast<T *>(storage);
}

// Coprocessor entries that name themselves in the log and return a marker.
void install_recording_chips()
{
    snes_ports &p = g_snes_ports;
    p.gsu_read_reg = [](gsu_state *, uint16_t a) -> uint8_t { fake_note("gsu_reg %04X", a); return 0xA1; };
    p.gsu_read_ram = [](gsu_state *, uint32_t a, uint8_t) -> uint8_t { fake_note("gsu_ram %05X", a); return 0xA2; };
    p.gsu_read_rom = [](gsu_state *, uint32_t a) -> uint8_t { fake_note("gsu_rom %06X", a); return 0xA3; };
    p.cx4_read = [](cx4_state *, uint16_t a) -> uint8_t { fake_note("cx4 %04X", a); return 0xB1; };
    p.dsp1_read = [](dsp1_state *, int sel) -> uint8_t { fake_note(sel ? "dsp1 SR" : "dsp1 DR"); return 0xC1; };
    p.sa1_read = [](sa1_state *, uint8_t b, uint16_t a, uint8_t open) -> uint8_t {
        fake_note("sa1 %02X:%04X", b, a);
        return open;
    };
    p.sdd1_read_reg = [](sdd1_state *, uint16_t a) -> uint8_t { fake_note("sdd1_reg %04X", a); return 0xD1; };
    p.sdd1_mmc_read = [](sdd1_state *, uint32_t a) -> uint8_t { fake_note("sdd1_mmc %06X", a); return 0xD2; };
    p.sdd1_cpu_read = [](sdd1_state *, uint32_t, uint8_t *) { return 0; };
    p.sdd1_mmc_map = [](sdd1_state *, uint32_t a) -> int32_t { return (int32_t)(a & 0xFFFFF); };
    p.sdd1_lorom_offset = [](sdd1_state *, uint8_t, uint16_t) -> int32_t { return -1; };
}

class CartTest : public MachineTest {
protected:
    void fit_chips()
    {
        cart.gsu = cart.kind == SNES_CART_SUPERFX ? fake_chip<gsu_state>() : nullptr;
        cart.cx4 = cart.kind == SNES_CART_CX4 ? fake_chip<cx4_state>() : nullptr;
        cart.dsp1 = (cart.kind == SNES_CART_DSP1_LOROM || cart.kind == SNES_CART_DSP1_HIROM)
                        ? fake_chip<dsp1_state>()
                        : nullptr;
        cart.sa1 = cart.kind == SNES_CART_SA1 ? fake_chip<sa1_state>() : nullptr;
        cart.sdd1 = cart.kind == SNES_CART_SDD1 ? fake_chip<sdd1_state>() : nullptr;
    }
};

// One row: an address on a cartridge and where it must land. A ROM row
// names the image offset (-1: no ROM pointer); a call row names the
// coprocessor entry a read reaches; an SRAM row the SRAM offset.
struct decode_row {
    uint8_t kind;
    uint32_t addr;
    long rom;              // expected ROM pointer offset, -1 none
    const char *call;      // expected coprocessor call on read, or null
    long sram;             // expected SRAM offset on read, or -1
};

constexpr uint32_t kRomSize = 0x400000; // 4 MB
constexpr uint32_t kSramSize = 0x2000;

const decode_row kRows[] = {
    // LoROM
    {SNES_CART_LOROM, 0x008000, 0x0000, nullptr, -1},
    {SNES_CART_LOROM, 0x80FFFF, 0x7FFF, nullptr, -1},
    {SNES_CART_LOROM, 0x018000, 0x8000, nullptr, -1},
    {SNES_CART_LOROM, 0x400000, 0x200000, nullptr, -1},
    {SNES_CART_LOROM, 0x006000, -1, nullptr, -1},
    {SNES_CART_LOROM, 0x700000, -1, nullptr, 0x0000},
    {SNES_CART_LOROM, 0x702000, -1, nullptr, 0x0000},
    {SNES_CART_LOROM, 0xF00005, -1, nullptr, 0x0005},
    {SNES_CART_LOROM, 0xFF0001, -1, nullptr, 0x0001},
    {SNES_CART_LOROM, 0x7D8000, 0x3E8000, nullptr, -1},
    // HiROM
    {SNES_CART_HIROM, 0x008000, 0x8000, nullptr, -1},
    {SNES_CART_HIROM, 0xC00000, 0x0000, nullptr, -1},
    {SNES_CART_HIROM, 0x401234, 0x1234, nullptr, -1},
    {SNES_CART_HIROM, 0x3F8000, 0x3F8000, nullptr, -1},
    {SNES_CART_HIROM, 0x006000, -1, nullptr, 0x0000},
    {SNES_CART_HIROM, 0x216001, -1, nullptr, 0x0001},
    {SNES_CART_HIROM, 0x004000, -1, nullptr, -1},
    // SuperFX: no ROM pointer, everything through the GSU
    {SNES_CART_SUPERFX, 0x008000, -1, "gsu_rom 000000", -1},
    {SNES_CART_SUPERFX, 0x018000, -1, "gsu_rom 008000", -1},
    {SNES_CART_SUPERFX, 0x401234, -1, "gsu_rom 001234", -1},
    {SNES_CART_SUPERFX, 0xC11234, -1, "gsu_rom 011234", -1},
    {SNES_CART_SUPERFX, 0x003030, -1, "gsu_reg 3030", -1},
    {SNES_CART_SUPERFX, 0x711234, -1, "gsu_ram 11234", -1},
    {SNES_CART_SUPERFX, 0xF00010, -1, "gsu_ram 00010", -1},
    {SNES_CART_SUPERFX, 0x007FFF, -1, "gsu_ram 01FFF", -1},
    {SNES_CART_SUPERFX, 0x004000, -1, nullptr, -1},
    // Cx4: LoROM without SRAM exception, registers at $6000-$7FFF
    {SNES_CART_CX4, 0x008000, 0x0000, nullptr, -1},
    {SNES_CART_CX4, 0x007F40, -1, "cx4 7F40", -1},
    {SNES_CART_CX4, 0xBF6000, -1, "cx4 6000", -1},
    {SNES_CART_CX4, 0x400000, 0x200000, nullptr, -1},
    {SNES_CART_CX4, 0x700000, 0x380000, nullptr, 0x0000}, // ROM pointer, but reads see SRAM
    // DSP-1 on LoROM: ports in banks $00-$1F/$80-$9F, SRAM in $20-$3F/$A0-$BF
    {SNES_CART_DSP1_LOROM, 0x006000, -1, "dsp1 DR", -1},
    {SNES_CART_DSP1_LOROM, 0x9F7000, -1, "dsp1 SR", -1},
    {SNES_CART_DSP1_LOROM, 0x206000, -1, nullptr, 0x0000},
    {SNES_CART_DSP1_LOROM, 0xBF7FFF, -1, nullptr, 0x1FFF},
    {SNES_CART_DSP1_LOROM, 0x008000, 0x0000, nullptr, -1},
    {SNES_CART_DSP1_LOROM, 0x700000, 0x380000, nullptr, 0x0000},
    // DSP-1 on HiROM
    {SNES_CART_DSP1_HIROM, 0x006000, -1, "dsp1 DR", -1},
    {SNES_CART_DSP1_HIROM, 0x007000, -1, "dsp1 SR", -1},
    {SNES_CART_DSP1_HIROM, 0x206000, -1, nullptr, 0x0000},
    {SNES_CART_DSP1_HIROM, 0x008000, 0x8000, nullptr, -1},
    {SNES_CART_DSP1_HIROM, 0xC12345, 0x012345, nullptr, -1},
    // SA-1: its own map, host reads with open bus $FF
    {SNES_CART_SA1, 0x008000, -1, "sa1 00:8000", -1},
    {SNES_CART_SA1, 0xC01234, -1, "sa1 C0:1234", -1},
    // S-DD1: registers at $4800-$4807, bank registers above $C0
    {SNES_CART_SDD1, 0x004801, -1, "sdd1_reg 4801", -1},
    {SNES_CART_SDD1, 0xC12345, 0x012345, "sdd1_mmc C12345", -1},
    {SNES_CART_SDD1, 0xC04801, 0x004801, "sdd1_mmc C04801", -1},
    {SNES_CART_SDD1, 0x008000, 0x0000, nullptr, -1},
    {SNES_CART_SDD1, 0x404801, 0x204801 & 0x3F7FFF, nullptr, -1},
    {SNES_CART_SDD1, 0x700000, 0x380000, nullptr, 0x0000},
};

TEST_F(CartTest, DecodeTableForEveryMapperKind)
{
    install_recording_chips();
    for (const decode_row &r : kRows) {
        const uint8_t bank = (uint8_t)(r.addr >> 16);
        const uint16_t addr = (uint16_t)r.addr;
        SCOPED_TRACE(testing::Message() << "kind " << (int)r.kind << " addr $" << std::hex << r.addr);
        load_cart(r.kind, kRomSize, kSramSize);
        fit_chips();
        // Mark the SRAM so the offset can be read back from a read.
        for (uint32_t i = 0; i < kSramSize; i++)
            sram[i] = (uint8_t)(i * 3 + 1);
        EXPECT_EQ(rom_offset(cart_rom_pointer(&cart, bank, addr)), r.rom);
        fake_log().clear();
        const uint8_t v = cart_read(&cart, bank, addr);
        if (r.call) {
            ASSERT_FALSE(fake_log().empty());
            EXPECT_EQ(fake_log().back(), r.call);
        } else if (r.sram >= 0) {
            EXPECT_EQ(v, sram[r.sram]);
            cart_write(&cart, bank, addr, 0xEE);
            EXPECT_EQ(sram[r.sram], 0xEE);
        } else if (r.rom >= 0) {
            EXPECT_EQ(v, rom[r.rom]);
            EXPECT_TRUE(fake_log().empty());
        } else {
            EXPECT_EQ(v, 0);
        }
    }
}

TEST_F(CartTest, RomOffsetsWrapForSizesThatAreNotAPowerOfTwo)
{
    load_cart(SNES_CART_LOROM, 3u << 20);
    // 3 MB + 5 is bank $60, $8005 in LoROM.
    EXPECT_EQ(rom_offset(cart_rom_pointer(&cart, 0x60, 0x8005)), 5);
    EXPECT_EQ(cart_read(&cart, 0xE0, 0x8005), rom[5]);
    load_cart(SNES_CART_HIROM, 3u << 20);
    EXPECT_EQ(rom_offset(cart_rom_pointer(&cart, 0xF0, 0x0007)), 7);
    EXPECT_EQ(cart_rom_pointer(&cart, 0x80, 0x8000), cart_rom_pointer(&cart, 0xC0, 0x8000));
}

TEST_F(CartTest, SramIsNeverRomAndMirrorsByItsSize)
{
    load_cart(SNES_CART_LOROM, 0x100000, 0x2000);
    cart_write(&cart, 0x70, 0x0000, 0x12);
    EXPECT_EQ(cart_read(&cart, 0x70, 0x2000), 0x12);
    EXPECT_EQ(cart_read(&cart, 0xF0, 0x0000), 0x12);
    cart_write(&cart, 0xF0, 0x0000, 0x34);
    EXPECT_EQ(sram[0], 0x34);
    EXPECT_EQ(cart_rom_pointer(&cart, 0x70, 0x0000), nullptr);
    // Without SRAM those banks are ROM below $8000 as well.
    load_cart(SNES_CART_LOROM, 0x400000);
    EXPECT_NE(cart_rom_pointer(&cart, 0x70, 0x0000), nullptr);
    cart_write(&cart, 0x70, 0x0000, 0x56); // dropped
}

TEST_F(CartTest, BusyCx4OverridesTheVectors)
{
    load_cart(SNES_CART_CX4, 0x100000);
    fit_chips();
    g_snes_ports.cx4_busy = [](cx4_state *) { return 1; };
    g_snes_ports.cx4_read_vector_override = [](cx4_state *, uint16_t a) -> uint8_t { return (uint8_t)(a & 0xFF); };
    EXPECT_EQ(cart_read(&cart, 0x00, 0xFFEA), 0xEA);
    EXPECT_EQ(cart_read(&cart, 0x80, 0xFFC0), 0xC0);
    EXPECT_EQ(cart_read(&cart, 0x01, 0xFFEA), rom[0xFFEA]);
    g_snes_ports.cx4_busy = [](cx4_state *) { return 0; };
    EXPECT_EQ(cart_read(&cart, 0x00, 0xFFEA), rom[0x7FEA]);
}

// Compiled code reads through the CPU bus, whose plain-ROM page shortcut
// must not hide the vector override: the page holding the vectors is read
// first (and so learned) while the chip is idle, then while it is busy.
TEST_F(CartTest, CompiledCodeSeesTheCx4VectorOverride)
{
    load_cart(SNES_CART_CX4, 0x100000);
    fit_chips();
    static int busy;
    busy = 0;
    g_snes_ports.cx4_busy = [](cx4_state *) { return busy; };
    g_snes_ports.cx4_read_vector_override = [](cx4_state *, uint16_t a) -> uint8_t { return (uint8_t)(a & 0xFF); };
    rom[0x7FEA] = 0x11;
    rom[0x7FEB] = 0x22;
    rom[0x7F00] = 0x33;
    for (uint8_t bank : {0x00, 0x80}) {
        busy = 0;
        EXPECT_EQ(snes_cpu_read8(&cpu, bank, 0xFF00), 0x33);
        EXPECT_EQ(snes_cpu_read8(&cpu, bank, 0xFFEA), 0x11);
        EXPECT_EQ(snes_cpu_read16(&cpu, bank, 0xFFEA), 0x2211);
        busy = 1;
        EXPECT_EQ(snes_cpu_read8(&cpu, bank, 0xFFEA), 0xEA) << (int)bank;
        EXPECT_EQ(snes_cpu_read16(&cpu, bank, 0xFFEA), 0xEBEA) << (int)bank;
        EXPECT_EQ(snes_cpu_read8(&cpu, bank, 0xFF00), 0x33) << "below the vectors: the ROM";
    }
    // Other banks keep their ROM.
    EXPECT_EQ(snes_cpu_read8(&cpu, 0x01, 0xFFEA), rom[0xFFEA]);
}

TEST_F(CartTest, CoprocessorsRunResetAndSaveInTheirOrder)
{
    snes_ports &p = g_snes_ports;
    p.gsu_run_to = [](gsu_state *, uint64_t t) { fake_note("gsu %u", (unsigned)t); };
    p.cx4_run_to = [](cx4_state *, uint64_t t) { fake_note("cx4 %u", (unsigned)t); };
    p.dsp1_run_to = [](dsp1_state *, uint64_t t) { fake_note("dsp1 %u", (unsigned)t); };
    p.sa1_set_cpu_address = [](sa1_state *, uint32_t a) { fake_note("sa1 addr %06X", a); };
    p.sa1_run_to = [](sa1_state *, uint64_t t) { fake_note("sa1 %u", (unsigned)t); };
    p.gsu_reset = [](gsu_state *) { fake_note("reset gsu"); };
    p.cx4_reset = [](cx4_state *) { fake_note("reset cx4"); };
    p.dsp1_reset = [](dsp1_state *) { fake_note("reset dsp1"); };
    p.sa1_reset = [](sa1_state *) { fake_note("reset sa1"); };
    p.sdd1_reset = [](sdd1_state *) { fake_note("reset sdd1"); };
    p.gsu_serialize = [](gsu_state *, state_stream *) { fake_note("save gsu"); };
    p.cx4_serialize = [](cx4_state *, state_stream *) { fake_note("save cx4"); };
    p.dsp1_serialize = [](dsp1_state *, state_stream *) { fake_note("save dsp1"); };
    p.sdd1_serialize = [](sdd1_state *, state_stream *) { fake_note("save sdd1"); };
    p.sa1_serialize = [](sa1_state *, state_stream *) { fake_note("save sa1"); };
    load_cart(SNES_CART_SA1, 0x100000, 0x800);
    cart.gsu = fake_chip<gsu_state>();
    cart.cx4 = fake_chip<cx4_state>();
    cart.dsp1 = fake_chip<dsp1_state>();
    cart.sa1 = fake_chip<sa1_state>();
    cart.sdd1 = fake_chip<sdd1_state>();
    cart_set_last_address(&cart, 0x12, 0x3456);
    cart_catch_up(&cart, 777);
    cart_reset(&cart);
    state_stream stream{};
    stream.transfer = [](state_stream *, void *, size_t len) { fake_note("bytes %u", (unsigned)len); };
    cart_serialize(&cart, &stream);
    const std::vector<std::string> expect = {
        "gsu 777",    "cx4 777",    "dsp1 777",   "sa1 addr 123456", "sa1 777",
        "reset gsu",  "reset cx4",  "reset dsp1", "reset sa1",       "reset sdd1",
        "bytes 2048", "save gsu",   "save cx4",   "save dsp1",       "save sdd1", "bytes 4", "save sa1",
    };
    EXPECT_EQ(fake_log(), expect);
}

TEST_F(CartTest, CoprocessorKindsCatchUpToTheCartClockBeforeAnAccess)
{
    load_cart(SNES_CART_DSP1_HIROM, 0x100000);
    fit_chips();
    static uint64_t clock = 12345;
    cart.clock = &clock;
    g_snes_ports.dsp1_run_to = [](dsp1_state *, uint64_t t) { fake_note("run %u", (unsigned)t); };
    g_snes_ports.dsp1_write = [](dsp1_state *, int sel, uint8_t v) { fake_note("dsp1 %u=%02X", sel, v); };
    cart_write(&cart, 0x00, 0x6000, 0x42);
    EXPECT_EQ(fake_log(), (std::vector<std::string>{"run 12345", "dsp1 0=42"}));
}

// A read of the SuperFX's RAM, ROM or registers sees what the GSU has done
// up to now: it is caught up first, as for a write.
TEST_F(CartTest, SuperFxAccessesCatchTheGsuUpFirst)
{
    static uint64_t clock = 4242;
    const struct {
        uint32_t addr;
        bool write;
        const char *access;
    } rows[] = {
        {0x701234, false, "gsu_ram 01234"}, {0x008000, false, "gsu_rom 000000"}, {0x003030, false, "gsu_reg 3030"},
        {0x701234, true, "gsu_ram_write 01234"},
    };
    for (const auto &r : rows) {
        load_cart(SNES_CART_SUPERFX, 0x100000);
        fit_chips();
        install_recording_chips();
        cart.clock = &clock;
        g_snes_ports.gsu_run_to = [](gsu_state *, uint64_t t) { fake_note("gsu %u", (unsigned)t); };
        g_snes_ports.gsu_write_ram = [](gsu_state *, uint32_t a, uint8_t) { fake_note("gsu_ram_write %05X", a); };
        fake_log().clear();
        if (r.write)
            cart_write(&cart, (uint8_t)(r.addr >> 16), (uint16_t)r.addr, 1);
        else
            cart_read(&cart, (uint8_t)(r.addr >> 16), (uint16_t)r.addr);
        EXPECT_EQ(fake_log(), (std::vector<std::string>{"gsu 4242", r.access})) << std::hex << r.addr;
    }
}

} // namespace
