// The GSU as the S-CPU sees it: the registers at $3000-$32FF, and the RAM
// and ROM while the GSU may own them; and the GSU's own bus.
#include "core/coprocessors/gsu/gsu_internal.h"

using namespace vendrel::gsu;

namespace {

// Vectors read $0100, $0104, $0108 and $010C while the GSU owns the ROM.
constexpr uint8_t kRomPattern[16] = {0, 1, 0, 1, 4, 1, 0, 1, 0, 1, 8, 1, 0, 1, 12, 1};

// GO in SFR is the one sign of a running job. The S-CPU's ROM and RAM reads below test it together
// with SCMR to decide who owns the memory.
inline bool running(const gsu_state &g) { return (g.sfr & GSU_SFR_GO) != 0; }

} // namespace

extern "C" {

// Banks $00-$3F drop address bit 15, so both halves of a bank show the same 32 KB: $01:8000 and
// $01:0000 both give ROM offset $8000. Banks $40-$5F use the address as it stands. The pointer is
// not tested here, so it must not be null.
uint8_t gsu_bus_read(gsu_state *gsu, uint32_t a)
{
    gsu_state &g = *gsu;
    const uint8_t bank = (uint8_t)(a >> 16);
    if (bank <= 0x3F)
        return g.rom && g.rom_size ? g.rom[(((a >> 1) & 0x1F8000u) | (a & 0x7FFFu)) & g.rom_mask] : 0;
    if (bank <= 0x5F)
        return g.rom && g.rom_size ? g.rom[a & g.rom_mask] : 0;
    if (bank == 0x70 || bank == 0x71)
        return g.ram && g.ram_size ? g.ram[a & g.ram_mask] : 0;
    return 0;
}

uint8_t gsu_read_reg(gsu_state *gsu, uint16_t addr)
{
    if (!gsu)
        return 0;
    gsu_state &g = *gsu;
    // The register block repeats every $400 bytes, so $3400 reads as $3000.
    const uint16_t a = (uint16_t)(0x3000 + (addr & 0x3FF));
    if (a < 0x3020) {
        const uint16_t v = g.r[(a >> 1) & 15].value;
        return (uint8_t)((a & 1) ? v >> 8 : v);
    }
    // The window is rotated by CBR: with CBR at $0120, $3100 reaches cache byte $120, and the
    // index wraps at 512.
    if (a >= 0x3100 && a < 0x3300)
        return g.cache[(a - 0x3100 + g.cbr) & 511];
    switch (a) {
    case 0x3030:
        return (uint8_t)g.sfr;
    case 0x3031: {
        // The byte is taken before the flag is cleared, so the reader still sees the IRQ bit that
        // this read acknowledges. Clearing irq_pending also drops gsu_irq_line.
        const uint8_t v = (uint8_t)(g.sfr >> 8);
        g.sfr = (uint16_t)(g.sfr & ~GSU_SFR_IRQ);
        g.irq_pending = 0;
        return v;
    }
    case 0x3034:
        return g.pbr;
    case 0x3036:
        return g.rombr;
    case 0x303B:
        return g.vcr;
    case 0x303C:
        return g.rambr;
    case 0x303E:
        return (uint8_t)g.cbr;
    case 0x303F:
        return (uint8_t)(g.cbr >> 8);
    default:
        return 0;
    }
}

void gsu_write_reg(gsu_state *gsu, uint16_t addr, uint8_t value)
{
    if (!gsu)
        return;
    gsu_state &g = *gsu;
    const uint16_t a = (uint16_t)(0x3000 + (addr & 0x3FF));
    if (a < 0x3020) {
        const unsigned n = (a >> 1) & 15;
        gsu_reg &r = g.r[n];
        r.value = (a & 1) ? (uint16_t)((r.value & 0x00FF) | value << 8) : (uint16_t)((r.value & 0xFF00) | value);
        r.written = 1;
        // Either half of R14 starts a fetch, so a pair of byte writes starts it twice, the second
        // time with the full address.
        if (n == 14)
            start_rom_fetch(g);
        // The high byte of R15 starts the job, so the low byte must be written before it. on_go
        // reads R15 and copies the state, hence its place after both the register and GO are set.
        if (a == 0x301F) {
            g.sfr = (uint16_t)(g.sfr | GSU_SFR_GO);
            on_go(g);
        }
        return;
    }
    if (a >= 0x3100 && a < 0x3300) {
        const unsigned slot = (a - 0x3100 + g.cbr) & 511;
        g.cache[slot] = value;
        if ((slot & 15) == 15)
            g.cache_valid[slot >> 4] = 1;
        return;
    }
    switch (a) {
    case 0x3030: {
        const bool was_running = running(g);
        g.sfr = (uint16_t)((g.sfr & 0xFF00) | value);
        // Only a change from running to stopped resets CBR and the cache. Clearing GO on a stopped
        // chip leaves both alone.
        if (was_running && !running(g)) {
            g.cbr = 0;
            invalidate_cache(g);
        }
        break;
    }
    case 0x3031:
        g.sfr = (uint16_t)((g.sfr & 0x00FF) | value << 8);
        break;
    case 0x3033:
        g.bramr = value & 1;
        break;
    case 0x3034:
        g.pbr = value & 0x7F;
        invalidate_cache(g);
        break;
    case 0x3037:
        g.cfgr = value & 0xA0;
        break;
    case 0x3038:
        g.scbr = value;
        break;
    case 0x3039:
        g.clsr = value & 1;
        break;
    case 0x303A:
        g.scmr = value & 0x3F;
        break;
    default:
        break;
    }
}

uint8_t gsu_read_ram(gsu_state *gsu, uint32_t addr, uint8_t open_bus)
{
    if (!gsu || !gsu->ram || !gsu->ram_size)
        return open_bus;
    if (running(*gsu) && (gsu->scmr & 0x08))
        return open_bus;
    return gsu->ram[addr & gsu->ram_mask];
}

void gsu_write_ram(gsu_state *gsu, uint32_t addr, uint8_t value)
{
    if (gsu && gsu->ram && gsu->ram_size)
        gsu->ram[addr & gsu->ram_mask] = value;
}

uint8_t gsu_read_rom(gsu_state *gsu, uint32_t addr)
{
    if (!gsu)
        return 0;
    // The low four address bits pick the byte: $FFEA and $FFEB give 8 and 1, the vector $0108.
    if (running(*gsu) && (gsu->scmr & 0x10))
        return kRomPattern[addr & 15];
    return gsu->rom && gsu->rom_size ? gsu->rom[addr & gsu->rom_mask] : 0;
}

bool gsu_irq_line(const gsu_state *gsu) { return gsu && gsu->irq_pending; }

} // extern "C"
