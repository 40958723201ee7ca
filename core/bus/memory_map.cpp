// Compiled-code bus: where an access of translated code lands (work RAM,
// I/O, cartridge, open bus), the address helpers and access timing.
#include <cstdio>
#include <cstdlib>

#include "core/bus/bus.h"
#include "core/bus/ports.h"
#include "core/bus/rom_pages.h"
#include "core/cart/cart.h"
#include "core/machine/machine.h"

// Decodes the bank and address of a CPU access in a fixed order: work RAM, then I/O below $6000,
// then the cartridge, where a coprocessor window comes before SRAM and SRAM before ROM. The read
// and write entry points note the address on the cart, then decode inline or pass single bytes to
// read8_body and write8_body. Reads leave their last byte in cpu->open_bus, which later reads of
// unmapped space give back. ROM reads fill this page table as they go, so later reads of a plain
// page skip the window and SRAM tests.
vendrel::bus::rom_page_table vendrel::bus::g_rom_pages;

extern "C" {
uint8_t g_snes_fastrom;
uint8_t g_snes_last_hdmaen;
uint64_t g_snes_io_accesses;
uint64_t g_snes_apu_accesses;
uint8_t g_snes_offrails_reported;
// Runs after the store. high_offset is 0xFFFFFFFF for a single byte, or the high byte's offset for
// a 16-bit pair.
void (*g_snes_wram_write_hook)(uint32_t offset, uint32_t pc, uint32_t high_offset);
}

namespace {

// Both ends are inclusive: eight bytes of work RAM.
constexpr uint32_t kHookLo = 0x1E72, kHookHi = 0x1E79;
const uint8_t kZeroByte = 0;

// Bit 6 clear means banks $00-$3F and $80-$BF, the ones that see work RAM and I/O below $6000.
inline bool system_bank(uint8_t bank) { return (bank & 0x40) == 0; }
inline bool wram_bank(uint8_t bank) { return (bank & 0xFE) == 0x7E; }
// $7E gives 0 and $7F gives 0x10000, so a 16-bit address can be ORed in.
inline uint32_t wram_base(uint8_t bank) { return (uint32_t)(bank & 1) << 16; }

inline snes_cart *current_cart()
{
    snes_machine *m = g_snes;
    return m ? m->cart : nullptr;
}

inline void note_last_address(uint8_t bank, uint16_t addr)
{
    snes_machine *m = g_snes;
    if (m && m->cart)
        m->cart->last_address = (uint32_t)bank << 16 | addr;
}

// A 16-bit access inside I/O space calls this once, so it adds 256 just as a byte does, and the
// low byte's address decides whether it counts as APU.
inline void count_io(uint16_t addr)
{
    g_snes_io_accesses += 256;
    if (addr >= 0x2140 && addr < 0x2180) {
        g_snes_apu_accesses += 256;
        g_snes_ports.apu_touch_add(256);
    }
}

// The coprocessor windows that go to the cartridge before SRAM and ROM.
inline bool cart_window(const snes_cart *c, uint8_t bank, uint16_t addr)
{
    if (!c)
        return false;
    switch (c->kind) {
    // These two kinds take every address that gets this far, so the SRAM and ROM branches never
    // run for them.
    case SNES_CART_SUPERFX:
    case SNES_CART_SA1:
        return true;
    case SNES_CART_CX4:
        // The chip's window, and the vectors it answers while it runs.
        return (system_bank(bank) && addr >= 0x6000 && addr < 0x8000) ||
               ((bank == 0x00 || bank == 0x80) && addr >= 0xFFC0);
    case SNES_CART_DSP1_LOROM:
    case SNES_CART_DSP1_HIROM:
        // Banks $00-$1F and $80-$9F. SRAM on these boards sits in $20-$3F and $A0-$BF, so the two
        // cannot overlap.
        return (bank & 0x60) == 0 && addr >= 0x6000 && addr < 0x8000;
    default:
        return false;
    }
}

inline bool lorom_open_window(const snes_cart *c, uint8_t bank, uint16_t addr)
{
    return c && c->kind == SNES_CART_LOROM && system_bank(bank) && addr >= 0x6000 && addr < 0x8000;
}

inline void call_wram_hook(uint32_t offset)
{
    if (g_snes_wram_write_hook && offset >= kHookLo && offset <= kHookHi)
        g_snes_wram_write_hook(offset, interp_last_opcode_pc, 0xFFFFFFFFu);
}

// The write watch reads its switches on the first write.
int g_watch_state = -1;

// Both callers run this before the store, so memory still holds the old value while the write is
// logged.
inline void log_write(uint8_t bank, uint16_t addr, uint16_t value, int width)
{
    const snes_ports &p = g_snes_ports;
    if (p.wlog_call_armed())
        p.wlog_write_record(bank, addr, value, width);
    // The answer is kept as 0 or 1 for the rest of the run; changing the switches or swapping
    // wlog_watch_init after the first write has no effect.
    if (g_watch_state < 0)
        g_watch_state = p.wlog_watch_init() ? 1 : 0;
    if (g_watch_state)
        p.wlog_addr_check(bank, addr, value, width, nullptr);
}

// ---- ROM page table (core/bus/rom_pages.h) ------------------------------------

using vendrel::bus::g_rom_pages;
using vendrel::bus::known_rom_byte;
using vendrel::bus::rom_page_of;
using vendrel::bus::rom_page_table;
constexpr uint32_t kPageMask = vendrel::bus::kRomPageMask;

// Pages are cached for these kinds alone; others are decoded in full on each read. The cart must
// not be null.
inline bool fixed_map(const snes_cart *c)
{
    switch (c->kind) {
    case SNES_CART_LOROM:
    case SNES_CART_HIROM:
    case SNES_CART_CX4:
    case SNES_CART_DSP1_LOROM:
    case SNES_CART_DSP1_HIROM:
        return true;
    default:
        return false;
    }
}

// The page's first image byte when every address of it reads plain ROM through
// the cartridge branch of a read, else null.
const uint8_t *plain_rom_page(snes_cart *c, uint8_t bank, uint16_t addr)
{
    const uint16_t first = (uint16_t)(addr & ~kPageMask), last = (uint16_t)(first | kPageMask);
    if (!fixed_map(c) || wram_bank(bank) || (system_bank(bank) && first < 0x6000))
        return nullptr;
    // Testing the last address as well catches a window that begins inside the page, such as the
    // CX4 vectors from $FFC0.
    if (cart_window(c, bank, first) || cart_window(c, bank, last) || snes_sram_offset(bank, first) >= 0 ||
        lorom_open_window(c, bank, first))
        return nullptr;
    const uint8_t *p = cart_rom_pointer(c, bank, first);
    const uint8_t *q = cart_rom_pointer(c, bank, last);
    // The ends must lie exactly kPageMask apart in the image; otherwise one base pointer could not
    // serve the whole page.
    return p && q == p + kPageMask ? p : nullptr;
}

void learn_rom_page(snes_cart *c, uint8_t bank, uint16_t addr)
{
    rom_page_table &t = g_rom_pages;
    if (!c)
        return;
    // Must come before the lookup, or decisions made for another cartridge would be taken as this
    // one's.
    if (!t.holds_for(c))
        t.refill_for(c);
    const uint32_t i = rom_page_of(bank, addr);
    if (t.decided[i])
        return;
    // A null base is a decision too: the page is not examined again, and its reads keep taking the
    // long way.
    t.decided[i] = true;
    t.base[i] = plain_rom_page(c, bank, addr);
}

// Does not note the address, so a 16-bit read that fetches its high byte here leaves the low
// byte's address on the cart.
uint8_t read8_body(snes_cpu_regs *cpu, uint8_t bank, uint16_t addr)
{
    uint8_t v;
    if (wram_bank(bank)) {
        v = g_ram[wram_base(bank) | addr];
    } else if (system_bank(bank) && addr < 0x2000) {
        v = g_ram[addr];
    } else if (system_bank(bank) && addr < 0x6000) {
        count_io(addr);
        v = snes_io_read(addr, cpu->open_bus);
    } else {
        snes_cart *c = current_cart();
        int32_t off;
        // Can precede the window and SRAM tests because plain_rom_page refuses a base to pages
        // that contain either.
        if (const uint8_t *p = known_rom_byte(c, bank, addr))
            v = *p;
        else if (cart_window(c, bank, addr))
            v = cart_read(c, bank, addr);
        else if ((off = snes_sram_offset(bank, addr)) >= 0)
            v = g_sram[off];
        else if (lorom_open_window(c, bank, addr))
            v = cpu->open_bus;
        else {
            v = *snes_rom_pointer((uint32_t)bank << 16 | addr);
            learn_rom_page(c, bank, addr);
        }
    }
    cpu->open_bus = v;
    return v;
}

// A write that meets neither a window nor SRAM is dropped, which covers ROM, the open window and a
// missing cart.
void write8_body(snes_cpu_regs *cpu, uint8_t bank, uint16_t addr, uint8_t value)
{
    (void)cpu;
    if (wram_bank(bank)) {
        const uint32_t off = wram_base(bank) | addr;
        g_ram[off] = value;
        call_wram_hook(off);
    } else if (system_bank(bank) && addr < 0x2000) {
        g_ram[addr] = value;
        call_wram_hook(addr);
    } else if (system_bank(bank) && addr < 0x6000) {
        count_io(addr);
        snes_io_write(addr, value);
    } else {
        snes_cart *c = current_cart();
        int32_t off;
        if (cart_window(c, bank, addr))
            cart_write(c, bank, addr, value);
        else if ((off = snes_sram_offset(bank, addr)) >= 0)
            g_sram[off] = value;
    }
}

// Stores both bytes before the hook, which then sees the whole word and runs once per pair, if
// either byte is in range.
void store_wram_pair(uint32_t lo_off, uint32_t hi_off, uint16_t value)
{
    g_ram[lo_off] = (uint8_t)value;
    g_ram[hi_off] = (uint8_t)(value >> 8);
    if (!g_snes_wram_write_hook)
        return;
    const bool lo_in = lo_off >= kHookLo && lo_off <= kHookHi;
    const bool hi_in = hi_off >= kHookLo && hi_off <= kHookHi;
    if (!lo_in && !hi_in)
        return;
    // A low offset of 0x1E74 reports 0x1E75 in both arguments, while 0x1E76 reports 0x1E76 and
    // 0x1E77. With a pair at 0x1E71 the hook gets 0x1E71, below the range, because only the high
    // byte is inside.
    const uint32_t first = (lo_off == 0x1E74 || lo_off == 0x1E78) ? hi_off : lo_off;
    g_snes_wram_write_hook(first, interp_last_opcode_pc, hi_off);
}

int offrails_switch()
{
    const char *v = std::getenv("VENDREL_OFFRAILS_STDERR");
    // Off when unset, empty or starting with 0, so "01" is off as well.
    return v && *v && *v != '0';
}

void offrails_report(uint32_t addr)
{
    // Set before the switch is tested, so the first stray address uses up the report even when
    // nothing is printed.
    g_snes_offrails_reported = 1;
    if (!offrails_switch())
        return;
    const snes_cpu_regs *cpu = g_cpu;
    const char *func = dravik_call_stack.current ? dravik_call_stack.current : "<none>";
    std::fprintf(stderr, "[off-rails-romptr] addr=$%06X PB=$%02X DB=$%02X S=$%04X func=%s interp=$%06X\n",
                 (unsigned)addr, cpu ? cpu->PB : 0, cpu ? cpu->DB : 0, cpu ? cpu->S : 0, func,
                 (unsigned)(g_snes_ports.bridge_guest_pc() & 0xFFFFFF));
}

// Compares image positions, not values: $05 and $85 match only if both map to the same byte of the
// image, and an unmapped address never matches.
bool same_rom_byte(snes_cart *c, uint8_t bank, uint16_t addr)
{
    const uint8_t *a = cart_rom_pointer(c, bank, addr);
    const uint8_t *b = cart_rom_pointer(c, (uint8_t)(bank ^ 0x80), addr);
    return a && a == b;
}

} // namespace

extern "C" {

uint8_t snes_cpu_read8(snes_cpu_regs *cpu, uint8_t bank, uint16_t addr)
{
    note_last_address(bank, addr);
    return read8_body(cpu, bank, addr);
}

int snes_cpu_read8_known_rom(snes_cpu_regs *cpu, uint32_t addr) { return vendrel::bus::read8_known_rom(cpu, addr); }

uint16_t snes_cpu_read16(snes_cpu_regs *cpu, uint8_t bank, uint16_t addr)
{
    note_last_address(bank, addr);
    // Wraps inside the bank: the high byte of a word at $7E:FFFF comes from $7E:0000, not
    // $7F:0000.
    const uint16_t next = (uint16_t)(addr + 1);
    uint8_t lo, hi;
    if (wram_bank(bank)) {
        const uint32_t base = wram_base(bank);
        lo = g_ram[base | addr];
        hi = g_ram[base | next];
        cpu->open_bus = hi;
        return (uint16_t)(lo | hi << 8);
    }
    const bool sys = system_bank(bank);
    // Stops short of $1FFF, whose high byte is the I/O register at $2000.
    if (sys && addr < 0x1FFF) {
        lo = g_ram[addr];
        hi = g_ram[next];
        cpu->open_bus = hi;
        return (uint16_t)(lo | hi << 8);
    }
    if (sys && addr >= 0x2000 && addr < 0x6000) {
        count_io(addr);
        if (addr >= 0x2140 && addr < 0x2180) {
            const uint16_t v = snes_io_read16(addr);
            cpu->open_bus = (uint8_t)(v >> 8);
            return v;
        }
        lo = snes_io_read(addr, cpu->open_bus);
        // The low byte just read is what the bus holds when the high byte is fetched.
        hi = snes_io_read(next, lo);
        cpu->open_bus = hi;
        return (uint16_t)(lo | hi << 8);
    }
    if (sys && addr == 0x1FFF) {
        lo = g_ram[0x1FFF];
        cpu->open_bus = lo;
        hi = read8_body(cpu, bank, next);
        return (uint16_t)(lo | hi << 8);
    }
    if (sys && addr == 0xFFFF) {
        // The high byte wraps to $0000 of the bank: the work-RAM mirror, not
        // the cartridge.
        lo = read8_body(cpu, bank, addr);
        hi = read8_body(cpu, bank, next);
        return (uint16_t)(lo | hi << 8);
    }
    snes_cart *c = current_cart();
    int32_t off;
    // The last byte of a page is left out because known[1] would fall outside the page that was
    // checked.
    const uint8_t *known = (addr & kPageMask) != kPageMask ? known_rom_byte(c, bank, addr) : nullptr;
    if (known) {
        // Both bytes in one plain ROM page.
        lo = known[0];
        hi = known[1];
    } else if (cart_window(c, bank, addr)) {
        lo = cart_read(c, bank, addr);
        cpu->open_bus = lo;
        // The word can straddle the window's end: on a CX4 board $7FFF is inside and $8000 is not.
        if (cart_window(c, bank, next))
            hi = cart_read(c, bank, next);
        else
            hi = read8_body(cpu, bank, next);
    } else if ((off = snes_sram_offset(bank, addr)) >= 0) {
        lo = g_sram[off];
        cpu->open_bus = lo;
        // Looked up afresh rather than adding one, since SRAM may wrap or end here; on HiROM,
        // $7FFF is followed by ROM at $8000.
        const int32_t off2 = snes_sram_offset(bank, next);
        hi = off2 >= 0 ? g_sram[off2] : read8_body(cpu, bank, next);
    } else if (lorom_open_window(c, bank, addr)) {
        lo = read8_body(cpu, bank, addr);
        hi = read8_body(cpu, bank, next);
    } else {
        // Two consecutive image bytes, unless the high byte would lie past
        // the image or the address wraps inside the bank: then it is decoded
        // on its own.
        const uint8_t *p = snes_rom_pointer((uint32_t)bank << 16 | addr);
        learn_rom_page(c, bank, addr);
        lo = p[0];
        cpu->open_bus = lo;
        // p may point at CX4 RAM or a one-byte fallback instead of the image, so p[1] is read only
        // when both bytes are known to lie in it.
        if (addr != 0xFFFF && c && c->rom && p >= c->rom && p + 1 < c->rom + c->rom_size)
            hi = p[1];
        else
            hi = read8_body(cpu, bank, next);
    }
    cpu->open_bus = hi;
    return (uint16_t)(lo | hi << 8);
}

void snes_cpu_write8(snes_cpu_regs *cpu, uint8_t bank, uint16_t addr, uint8_t value)
{
    note_last_address(bank, addr);
    cpu->open_bus = value;
    log_write(bank, addr, value, 1);
    write8_body(cpu, bank, addr, value);
}

void snes_cpu_write16(snes_cpu_regs *cpu, uint8_t bank, uint16_t addr, uint16_t value)
{
    note_last_address(bank, addr);
    log_write(bank, addr, value, 2);
    // The high byte goes out last, so it is what stays on the bus.
    cpu->open_bus = (uint8_t)(value >> 8);
    const uint16_t next = (uint16_t)(addr + 1);
    const uint8_t lo = (uint8_t)value, hi = (uint8_t)(value >> 8);
    if (wram_bank(bank)) {
        const uint32_t base = wram_base(bank);
        store_wram_pair(base | addr, base | next, value);
        return;
    }
    const bool sys = system_bank(bank);
    if (sys && addr < 0x1FFF) {
        store_wram_pair(addr, next, value);
        return;
    }
    // $1FFF is followed by I/O at $2000, and $FFFF wraps to work RAM at $0000, so each byte is
    // decoded separately, low first.
    if (sys && (addr == 0x1FFF || addr == 0xFFFF)) {
        // One byte in work RAM, the other not.
        write8_body(cpu, bank, addr, lo);
        write8_body(cpu, bank, next, hi);
        return;
    }
    if (sys && addr >= 0x2000 && addr < 0x6000) {
        count_io(addr);
        snes_io_write16(addr, value);
        return;
    }
    snes_cart *c = current_cart();
    int32_t off;
    if (cart_window(c, bank, addr)) {
        cart_write(c, bank, addr, lo);
        if (cart_window(c, bank, next))
            cart_write(c, bank, next, hi);
        else
            write8_body(cpu, bank, next, hi);
    } else if ((off = snes_sram_offset(bank, addr)) >= 0) {
        g_sram[off] = lo;
        const int32_t off2 = snes_sram_offset(bank, next);
        if (off2 >= 0)
            g_sram[off2] = hi;
        else
            write8_body(cpu, bank, next, hi);
    }
}

// $7F:0010 gives 0x10010 and $80:0010 gives 0x10; -1 means not work RAM.
int32_t snes_wram_offset(uint8_t bank, uint16_t addr)
{
    if (wram_bank(bank))
        return (int32_t)(wram_base(bank) | addr);
    if (system_bank(bank) && addr < 0x2000)
        return addr;
    return -1;
}

int32_t snes_sram_offset(uint8_t bank, uint16_t addr)
{
    if (!g_sram || g_sram_size <= 0)
        return -1;
    const snes_cart *c = current_cart();
    if (!c)
        return -1;
    // Wraps correctly only when the size is a power of two.
    const uint32_t mask = (uint32_t)g_sram_size - 1;
    switch (c->kind) {
    case SNES_CART_LOROM:
        // The cartridge's own rule, so both paths reach the same byte.
        return cart_lorom_sram_window(bank, addr) ? (int32_t)cart_lorom_sram_offset((uint32_t)g_sram_size, bank, addr)
                                                  : -1;
    case SNES_CART_DSP1_LOROM:
    case SNES_CART_DSP1_HIROM:
        // The bank is not part of the offset, so all these banks show the same 8 KB at most.
        if ((bank & 0x60) == 0x20 && addr >= 0x6000 && addr < 0x8000)
            return (int32_t)(addr & 0x1FFFu & mask);
        return -1;
    case SNES_CART_HIROM:
        // Each bank adds 8 KB: with 32 KB of SRAM, $21:6010 is 0x42010, masked to 0x2010.
        if (system_bank(bank) && addr >= 0x6000 && addr < 0x8000)
            return (int32_t)(((uint32_t)(bank & 0x3F) * 8192u + (addr & 0x1FFFu)) & mask);
        return -1;
    default:
        return -1;
    }
}

// Never returns null, so callers may read one byte unchecked; only a pointer into the image
// promises more.
const uint8_t *snes_rom_pointer(uint32_t addr)
{
    const uint8_t bank = (uint8_t)(addr >> 16);
    const uint16_t a = (uint16_t)addr;
    snes_cart *c = current_cart();
    const uint8_t *p = nullptr;
    if (c && c->kind == SNES_CART_CX4 && c->cx4 && system_bank(bank) && a >= 0x6000 && a < 0x8000)
        p = g_snes_ports.cx4_ram_pointer(c->cx4, a);
    if (!p)
        p = cart_rom_pointer(c, bank, a);
    // Work RAM banks count as off the rails even when the cartridge yields a pointer.
    if ((wram_bank(bank) || !p) && !g_snes_offrails_reported)
        offrails_report(addr & 0xFFFFFF);
    if (p)
        return p;
    return g_rom_fallback ? g_rom_fallback : &kZeroByte;
}

uint32_t snes_access_cycles(uint32_t addr) { return snes_access_cycles_of(addr); }

const uint8_t *snes_rom_known_byte(uint32_t addr)
{
    return known_rom_byte(current_cart(), (uint8_t)(addr >> 16), (uint16_t)addr);
}

int snes_rom_mirror_same(uint32_t addr)
{
    const uint8_t bank = (uint8_t)(addr >> 16);
    const uint16_t a = (uint16_t)addr;
    if (system_bank(bank) && a >= 0x8000) {
        snes_cart *c = current_cart();
        if (!c)
            return 1;
        return same_rom_byte(c, bank, a) ? 1 : 0;
    }
    return snes_rom_mirror_same_hirom(addr);
}

int snes_rom_mirror_same_hirom(uint32_t addr)
{
    const uint8_t bank = (uint8_t)(addr >> 16);
    snes_cart *c = current_cart();
    if (!c || c->kind != SNES_CART_HIROM)
        return 0;
    const uint8_t b = bank & 0x7F;
    // $C0 folds to $40. $7E and $7F are left out because they are work RAM, and that rules out $FE
    // and $FF too.
    if (b < 0x40 || b > 0x7D)
        return 0;
    return same_rom_byte(c, bank, (uint16_t)addr) ? 1 : 0;
}

uint64_t cpu_master_clock(void) { return g_cpu ? g_cpu->master_cycles : 0; }

// Leaves g_snes_offrails_reported set, so the off-rails report is not re-armed.
void snes_bus_reset_counters(void)
{
    g_snes_io_accesses = 0;
    g_snes_apu_accesses = 0;
}

} // extern "C"
