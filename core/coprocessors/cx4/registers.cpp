// What the Cx4 maps: its own bus (cartridge ROM, SRAM, data RAM, registers)
// with the cost of each access, the register window $7F40-$7FFF shared by
// the S-CPU and the chip, and the S-CPU's windows at $6000-$7FFF.
#include "core/coprocessors/cx4/cx4_internal.h"

using namespace cx4_detail;

namespace {

// Mode 1 leaves banks with bits 20-21 both set to the ROM.
inline bool high_rom_bank(const cx4_state *c, uint32_t addr) { return c->mapping == 1 && (addr & 0x300000) == 0x300000; }

// ROM takes banks $C0-$FF whole, and the upper half ($8000-$FFFF) of banks $00-$3F and $80-$BF,
// where bank bit 6 is clear. So $008000 and $C00000 are ROM, while $408000 is not.
inline bool rom_address(uint32_t addr)
{
    const uint8_t bank = (uint8_t)(addr >> 16);
    return bank >= 0xC0 || (!(bank & 0x40) && (addr & 0x8000));
}

// Returns the SRAM offset, or -1 when the address is not SRAM, so callers test the sign before
// using it. The offset is not yet reduced to the fitted size; the bus functions take it modulo
// sram_size.
int32_t sram_offset(const cx4_state *c, uint32_t addr)
{
    if (c->mapping == 1) {
        // Bit 23 is ignored, so banks $30-$3F and $B0-$BF match at $6000-$7FFF. Each bank adds 8
        // KiB: $316000 gives (0x316000 >> 3) & 0x1E000 = 0x2000.
        if ((addr & 0x70E000) == 0x306000)
            return (int32_t)(((addr >> 3) & 0x1E000) | (addr & 0x1FFF));
        return -1;
    }
    const uint8_t bank = (uint8_t)(addr >> 16);
    // Each bank adds 32 KiB: $710000 gives (0x710000 >> 1) & 0x38000 = 0x8000.
    if (bank >= 0x70 && bank <= 0x77 && !(addr & 0x8000))
        return (int32_t)(((addr >> 1) & 0x38000) | (addr & 0x7FFF));
    return -1;
}

// Bit 12 is not compared, so data RAM shows at $6000-$6BFF and again at $7000-$7BFF. The last 1
// KiB of each 4 KiB belongs to the registers.
inline bool ram_address(const cx4_state *c, uint32_t addr)
{
    return (addr & 0x40E000) == 0x6000 && (addr & 0xC00) != 0xC00 && !high_rom_bank(c, addr);
}
inline bool register_address(const cx4_state *c, uint32_t addr)
{
    return (addr & 0x40EC00) == 0x6C00 && !high_rom_bank(c, addr);
}

// In the other mapping the low six bank bits select 32 KiB pieces, so $018000 gives 0x8000. The
// modulo mirrors a smaller ROM and needs a nonzero size, which cx4_bus_read tests before calling.
uint32_t rom_offset(const cx4_state *c, uint32_t addr)
{
    const uint32_t off = c->mapping == 1 ? (addr & 0x3FFFFF) : (((addr >> 1) & 0x1F8000) | (addr & 0x7FFF));
    return off % c->cart_rom_size;
}

// The doubling moves the state up one bit: busy shows as 0xC0, halted as 0x00, running as 0x40.
// The interrupt flag lands in bit 1 and suspend in bit 0, so busy with the flag set reads 0xC2.
inline uint8_t status(const cx4_state *c)
{
    const uint8_t b = cx4_busy(const_cast<cx4_state *>(c)) ? 0x60 : c->halt ? 0x00 : 0x20;
    return (uint8_t)((((b | c->i) * 2) & 0xFF) | c->suspend_enable);
}

// Replaces byte n (0 is the lowest) and trims the result to the mask, which keeps registers at 24
// bits by default.
inline void set_byte(uint32_t &v, int n, uint8_t b, uint32_t mask = 0xFFFFFF)
{
    v = ((v & ~(0xFFu << (8 * n))) | (uint32_t)b << (8 * n)) & mask;
}

} // namespace

namespace cx4_detail {

// Lets dma() tell whether both ends of a transfer lie on the same memory; data RAM, registers and
// unmapped addresses all count as REGION_OTHER.
region region_of(const cx4_state *c, uint32_t addr)
{
    addr &= 0xFFFFFF;
    if (rom_address(addr))
        return REGION_ROM;
    return sram_offset(c, addr) >= 0 ? REGION_SRAM : REGION_OTHER;
}

// Bus and S-CPU writes pass tag -1 with the byte itself as the whole value. The hook runs after
// the store, so it sees the new byte in RAM; an offset past the end changes nothing and calls no
// hook.
void ram_store(cx4_state *c, uint32_t offset, uint8_t value, int32_t tag, uint32_t byte_index, uint32_t whole)
{
    if (offset >= sizeof c->ram)
        return;
    c->ram[offset] = value;
    if (c->hook)
        c->hook(c->hook_context, tag, offset, byte_index, whole);
}

uint8_t register_read(cx4_state *c, uint16_t reg)
{
    reg &= 0x3FF;
    if (reg >= 0x360 && reg <= 0x37F)
        return c->vectors[reg - 0x360];
    // Sixteen 24-bit registers of three bytes, low byte first, in two mirrored windows: $7F85 and
    // $7FC5 both have offset 5, which is byte 2 of gpr[1].
    if ((reg >= 0x380 && reg <= 0x3AF) || (reg >= 0x3C0 && reg <= 0x3EF)) {
        const unsigned off = reg & 0x3F;
        return (uint8_t)(c->gpr[off / 3] >> (8 * (off % 3)));
    }
    switch (reg) {
    case 0x340: case 0x341: case 0x342: return (uint8_t)(c->dma_source >> (8 * (reg - 0x340)));
    case 0x343: return (uint8_t)c->dma_length;
    case 0x344: return (uint8_t)(c->dma_length >> 8);
    case 0x345: case 0x346: case 0x347: return (uint8_t)(c->dma_target >> (8 * (reg - 0x345)));
    case 0x348: return c->cache_page;
    case 0x349: case 0x34A: case 0x34B: return (uint8_t)(c->cache_base >> (8 * (reg - 0x349)));
    case 0x34C: return (uint8_t)(c->cache_lock[1] << 1 | c->cache_lock[0]);
    case 0x34D: return (uint8_t)c->cache_pb;
    case 0x34E: return (uint8_t)(c->cache_pb >> 8);
    case 0x34F: return c->cache_pc;
    case 0x350: return (uint8_t)(c->rom_wait << 4 | c->ram_wait);
    case 0x351: return c->irq_disable;
    case 0x352: return c->rom_mode;
    case 0x358: case 0x35A: return 0;
    default:
        if (reg >= 0x353 && reg <= 0x35F)
            return status(c);
        return 0;
    }
}

void register_write(cx4_state *c, uint16_t reg, uint8_t v)
{
    reg &= 0x3FF;
    if (reg >= 0x360 && reg <= 0x37F) {
        c->vectors[reg - 0x360] = v;
        return;
    }
    if ((reg >= 0x380 && reg <= 0x3AF) || (reg >= 0x3C0 && reg <= 0x3EF)) {
        const unsigned off = reg & 0x3F;
        set_byte(c->gpr[off / 3], (int)(off % 3), v);
        return;
    }
    switch (reg) {
    case 0x340: case 0x341: case 0x342: set_byte(c->dma_source, reg - 0x340, v); break;
    case 0x343: c->dma_length = (uint16_t)((c->dma_length & 0xFF00) | v); break;
    case 0x344: c->dma_length = (uint16_t)((c->dma_length & 0x00FF) | v << 8); break;
    case 0x345: case 0x346: case 0x347:
        set_byte(c->dma_target, reg - 0x345, v);
        // Only the top target byte starts a DMA, and only on a halted chip, so source, length and
        // the lower target bytes must be written first. The copy itself waits for the run loop.
        if (reg == 0x347 && c->halt)
            c->dma_enable = 1;
        break;
    case 0x348:
        c->cache_page = v & 1;
        if (c->halt)
            c->cache_enable = 1;
        break;
    case 0x349: case 0x34A: case 0x34B: set_byte(c->cache_base, reg - 0x349, v); break;
    case 0x34C:
        c->cache_lock[0] = v & 1;
        c->cache_lock[1] = (v >> 1) & 1;
        break;
    case 0x34D: c->cache_pb = (uint16_t)((c->cache_pb & 0x7F00) | v); break;
    // The program bank holds 15 bits, so bit 7 of the high byte is dropped here.
    case 0x34E: c->cache_pb = (uint16_t)((c->cache_pb & 0x00FF) | (v & 0x7F) << 8); break;
    case 0x34F:
        c->cache_pc = v;
        // A running chip only gets its cache_pc changed. A halted one takes bank and counter and
        // starts; its first instruction then loads the cache page if needed.
        if (c->halt) {
            c->pb = c->cache_pb;
            c->pc = v;
            c->halt = 0;
            // The log is a ring: the index is the running number of the start, and the oldest
            // entry is overwritten once CX4_START_LOG starts are held.
            cx4_start &s = c->start_log[c->start_count % CX4_START_LOG];
            s.index = c->start_count++;
            s.pb = c->pb;
            s.pc = c->pc;
            s.cache_base = c->cache_base;
        }
        break;
    case 0x350:
        c->ram_wait = v & kLongestWait;
        c->rom_wait = (v >> 4) & kLongestWait;
        break;
    case 0x351:
        c->irq_disable = v & 1;
        if (c->irq_disable) {
            c->i = 0;
            c->irq_line = 0;
        }
        break;
    case 0x352: c->rom_mode = v & 1; break;
    case 0x353:
        // Also ends the DMA request that locked the chip, which would
        // otherwise lock it again at once.
        c->lock = 0;
        c->halt = 1;
        c->dma_enable = 0;
        break;
    case 0x355: case 0x356: case 0x357: case 0x358: case 0x359: case 0x35A: case 0x35B: case 0x35C:
        c->suspend_enable = 1;
        // $7F55 gives 0, which suspends until $7F5D is written; $7F56 gives 32 cycles and $7F5C
        // gives 7 * 32 = 224.
        c->suspend_duration = (uint8_t)((reg - 0x355) * 0x20);
        break;
    case 0x35D: c->suspend_enable = 0; break;
    case 0x35E: c->i = 0; break;
    default: break;
    }
}

} // namespace cx4_detail

extern "C" {

uint32_t cx4_access_cost(const cx4_state *c, uint32_t addr)
{
    addr &= 0xFFFFFF;
    if (rom_address(addr))
        return c->rom_wait + 1u;
    if (sram_offset(c, addr) >= 0)
        return c->ram_wait + 1u;
    return 1;
}

uint8_t cx4_bus_read(cx4_state *c, uint32_t addr)
{
    addr &= 0xFFFFFF;
    // The size is tested before rom_offset divides by it; without a ROM the address reads 0.
    if (rom_address(addr))
        return c->cart_rom && c->cart_rom_size ? c->cart_rom[rom_offset(c, addr)] : 0;
    const int32_t s = sram_offset(c, addr);
    if (s >= 0)
        return c->sram && c->sram_size ? c->sram[(uint32_t)s % c->sram_size] : 0;
    if (ram_address(c, addr)) {
        const uint32_t off = addr & 0xFFF;
        return off < sizeof c->ram ? c->ram[off] : 0;
    }
    if (register_address(c, addr))
        return register_read(c, (uint16_t)(addr & 0x3FF));
    return 0;
}

void cx4_bus_write(cx4_state *c, uint32_t addr, uint8_t v)
{
    addr &= 0xFFFFFF;
    if (rom_address(addr))
        return;
    const int32_t s = sram_offset(c, addr);
    // An SRAM address ends here even when no SRAM is fitted, so the write cannot fall through to
    // another target.
    if (s >= 0) {
        if (c->sram && c->sram_size)
            c->sram[(uint32_t)s % c->sram_size] = v;
        return;
    }
    if (ram_address(c, addr)) {
        ram_store(c, addr & 0xFFF, v, -1, 0, v);
        return;
    }
    if (register_address(c, addr))
        register_write(c, (uint16_t)(addr & 0x3FF), v);
}

// The S-CPU's path reaches only data RAM and registers and does not advance the chip, so the
// caller must bring it up to date with cx4_run_to first.
uint8_t cx4_read(cx4_state *c, uint16_t addr)
{
    if (!c || addr < 0x6000 || addr >= 0x8000)
        return 0;
    if ((addr & 0xC00) == 0xC00)
        return register_read(c, addr & 0x3FF);
    return c->ram[addr & 0xFFF];
}

void cx4_write(cx4_state *c, uint16_t addr, uint8_t v)
{
    if (!c || addr < 0x6000 || addr >= 0x8000)
        return;
    if ((addr & 0xC00) == 0xC00)
        register_write(c, addr & 0x3FF, v);
    else
        ram_store(c, addr & 0xFFF, v, -1, 0, v);
}

// The low six address bits select from $7F40 on, so $FFE0-$FFFF reach the 32 vector bytes: $FFEA
// has low bits 0x2A and gives register 0x36A, vectors[10].
uint8_t cx4_read_vector_override(cx4_state *c, uint16_t addr)
{
    return c ? register_read(c, (uint16_t)(0x340 + (addr & 0x3F))) : 0;
}

// Counts pending work only: a cache load, a DMA or a bus access. A chip that is executing,
// suspended or halted is not busy by this test.
int cx4_busy(cx4_state *c) { return c && (c->cache_enable || c->dma_enable || c->bus_enable); }

int cx4_irq_line(cx4_state *c) { return c ? c->irq_line : 0; }

// Gives direct access to data RAM, or null for the register window and addresses outside
// $6000-$7FFF. Writes through the pointer bypass ram_store and so its hook.
uint8_t *cx4_ram_pointer(cx4_state *c, uint16_t addr)
{
    if (!c || addr < 0x6000 || addr >= 0x8000 || (addr & 0xC00) == 0xC00)
        return nullptr;
    const uint32_t off = addr & 0xFFF;
    return off < sizeof c->ram ? c->ram + off : nullptr;
}

} // extern "C"
