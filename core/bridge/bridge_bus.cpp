// The interpreter core's bus callbacks: every access goes to the compiled-code
// bus, and on the way the bridge books the instruction's access timing, the
// poll and volatile-read counters behind the idle-loop shortcuts, and the
// master clocks owed to the APU. Also the interpretation-target file.
#include "base/text/text.h"
#include "core/bridge/bridge.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apu/apu.h"
#include "apu/apu_host.h"
#include "core/bus/bus.h"
#include "core/bus/rom_pages.h"
#include "core/cart/cart.h"
#include "core/machine/machine.h"
#include "base/services.h"

extern "C" {
void (*g_snes_apu_pending_hook)(void *ctx, uint64_t master_clocks);
}

namespace {

interp_bridge_globals &G = g_interp_bridge;

// Switch cache: -1 unread.
int g_noapu = -1;
int g_port_diag = -1;
int g_regwrite_diag = -1;

bool env_set(int &cache, const char *name)
{
    if (cache < 0)
        cache = std::getenv(name) ? 1 : 0;
    return cache != 0;
}

inline uint8_t bank_of(uint32_t addr) { return (uint8_t)(addr >> 16); }
inline bool system_bank(uint32_t addr) { return !(bank_of(addr) & 0x40); }
// Outside work RAM, and in the upper half of a system bank: where ROM can be.
inline bool may_be_rom(uint32_t addr) { return (addr & 0xFE0000u) != 0x7E0000u && (addr & 0x408000u); }
inline bool is_apu_port(uint32_t addr)
{
    const uint16_t a = (uint16_t)addr;
    return system_bank(addr) && a >= 0x2140 && a <= 0x217F;
}

// The cartridge kind as the run began (a run never sees another cartridge):
// whether it is an S-DD1, and whether its ROM mapping is fixed so that ROM
// pages can be remembered.
bool g_run_sdd1;
bool g_run_fixed_map;

inline bool sdd1_cart() { return g_run_sdd1; }

// The cartridge the ROM page table was made to hold for as the run began: a
// run never sees another cartridge or image, so its fetches index the table
// without checking it again. Null outside a run.
const snes_cart *g_pages_cart;

inline void account(uint32_t addr)
{
    if (G.step_accounting == 1) {
        const uint32_t cycles = snes_access_cycles_of(addr);
        G.step_bus_accesses++;
        G.step_bus_master += cycles;
        G.io_access_offset = (uint32_t)(G.step_bus_master - cycles + 2);
        G.io_access_next_offset = (uint32_t)(G.step_bus_master + 2);
        G.io_access_addr = (uint16_t)addr;
    } else {
        G.io_access_addr = 0;
    }
}

inline void account16(uint32_t lo, uint32_t hi)
{
    if (G.step_accounting == 1) {
        const uint32_t c_lo = snes_access_cycles_of(lo), c_hi = snes_access_cycles_of(hi);
        G.step_bus_accesses += 2;
        G.step_bus_master += c_lo + c_hi;
        G.io_access_offset = (uint32_t)(G.step_bus_master - c_hi - c_lo + 2);
        G.io_access_next_offset = (uint32_t)(G.step_bus_master - c_hi + 2);
        G.io_access_addr = (uint16_t)lo;
    } else {
        G.io_access_addr = 0;
    }
}

// Whether the cartridge maps ROM at a 4 KiB page, remembered per page for the
// plain maps (their ROM never moves); -1 not yet known.
struct rom_page_cache {
    const snes_cart *cart = nullptr;
    const uint8_t *rom = nullptr;
    uint32_t rom_size = 0;
    uint8_t kind = 0;
    int8_t page[4096];
};
rom_page_cache g_has_rom_pages;

bool has_rom(uint8_t bank, uint16_t a)
{
    snes_cart *cart = g_snes->cart;
    rom_page_cache &c = g_has_rom_pages;
    if (c.cart != cart)
        interp_bridge_bus_run_begin();
    if (!g_run_fixed_map)
        return cart_rom_pointer(cart, bank, a) != nullptr;
    int8_t &known = c.page[(uint32_t)bank << 4 | a >> 12];
    if (known < 0)
        known = cart_rom_pointer(cart, bank, a) ? 1 : 0;
    return known != 0;
}

bool volatile_read(uint32_t addr)
{
    const uint8_t bank = bank_of(addr);
    const uint16_t a = (uint16_t)addr;
    if (bank == 0x7E || bank == 0x7F)
        return false;
    if (!(bank & 0x40) && a < 0x2000)
        return false;
    if ((bank & 0x40) || a >= 0x8000) {
        if (sdd1_cart() && bank >= 0xC0)
            return true;
        if (g_snes && g_snes->cart && has_rom(bank, a))
            return false;
    }
    return true;
}

inline bool poll_address(uint32_t addr)
{
    const uint16_t a = (uint16_t)addr;
    if (system_bank(addr))
        return a < 0x2000 || (a >= 0x2134 && a <= 0x217F) || (a >= 0x3000 && a <= 0x32FF) || a == 0x4016 ||
               a == 0x4017 || a == 0x4212;
    return sdd1_cart();
}

inline uint32_t poll_slot(uint32_t addr) { return ((addr >> 8) ^ (addr >> 16) ^ addr) % INTERP_POLL_CACHE_SIZE; }

void poll_note(uint32_t addr, uint8_t value)
{
    interp_poll_entry &e = G.poll_cache[poll_slot(addr)];
    if (e.valid && e.addr == addr && e.value == value)
        return;
    G.poll_change_count++;
    e.addr = addr;
    e.value = value;
    e.valid = 1;
}

snes_cpu_regs *cpu_of(void *ctx) { return ctx ? static_cast<snes_cpu_regs *>(ctx) : g_cpu; }

// The write to an APU port and the APU's catch-up behind it.
void port_write_sync(snes_cpu_regs *cpu)
{
    (void)cpu;
    if (g_snes && g_snes->apu) {
        host_lock();
        apu_sync_port_read_interp();
        host_unlock();
    }
}

// Cleared by a read that a repeat of its instruction could see otherwise.
bool g_step_repeatable = true;

// RDNMI with its flag clear reads $02 and clears nothing: until the flag
// rises again, every read of it is the same.
inline bool quiet_rdnmi(uint32_t addr)
{
    return system_bank(addr) && (uint16_t)addr == 0x4210 && g_snes && !g_snes->nmi_flag && !g_snes->nmi_taken;
}

// A read with the volatile and poll accounting (and the APU flush before a
// port read); kept out of line so the ROM fetch stays a leaf.
[[gnu::noinline]] uint8_t read8_counted(snes_cpu_regs *cpu, uint32_t addr)
{
    if (volatile_read(addr)) {
        G.volatile_read_count++;
        if (!quiet_rdnmi(addr))
            g_step_repeatable = false;
    }
    const bool poll = poll_address(addr);
    if (poll) {
        g_step_repeatable = false;
        G.poll_read_count++;
        if (!G.at_listed_poll_site)
            G.poll_read_unlisted_count++;
    }
    if (is_apu_port(addr))
        interp_bridge_flush_apu(cpu);
    const uint8_t v = snes_cpu_read8(cpu, bank_of(addr), (uint16_t)addr);
    if (poll)
        poll_note(addr & 0xFFFFFFu, v);
    return v;
}

bool g_targets_loaded;
uint32_t *g_target_list;
uint32_t g_target_list_count;

} // namespace

extern "C" {

int interp_bridge_is_poll_address(uint32_t addr)
{
    if (!(bank_of(addr) & 0x40))
        return poll_address(addr);
    return g_snes && g_snes->cart && g_snes->cart->kind == SNES_CART_SDD1;
}

void interp_bridge_bus_run_begin(void)
{
    rom_page_cache &c = g_has_rom_pages;
    const snes_cart *cart = g_snes ? g_snes->cart : nullptr;
    if (cart && !vendrel::bus::g_rom_pages.holds_for(cart))
        vendrel::bus::g_rom_pages.refill_for(cart);
    g_pages_cart = cart;
    g_run_sdd1 = cart && cart->kind == SNES_CART_SDD1;
    g_run_fixed_map = cart && cart->kind != SNES_CART_SA1 && cart->kind != SNES_CART_SDD1 &&
                      cart->kind != SNES_CART_SUPERFX;
    if (!cart || (c.cart == cart && c.rom == cart->rom && c.rom_size == cart->rom_size && c.kind == cart->kind))
        return;
    c.cart = cart;
    c.rom = cart->rom;
    c.rom_size = cart->rom_size;
    c.kind = cart->kind;
    std::memset(c.page, -1, sizeof c.page);
}

void interp_bridge_open_step(void)
{
    G.step_accounting = 1;
    G.step_bus_master = 0;
    G.step_bus_accesses = 0;
    G.io_access_addr = 0;
    g_step_repeatable = true;
}

void interp_bridge_close_step(void) { G.step_accounting = 0; }

int interp_bridge_step_repeatable(void) { return g_step_repeatable ? 1 : 0; }

uint8_t interp_bridge_read8(void *ctx, uint32_t addr)
{
    snes_cpu_regs *cpu = cpu_of(ctx);
    account(addr);
    // Plain ROM of a fixed map (most fetches): never volatile, never a poll
    // address or an APU port.
    if (may_be_rom(addr) && !g_run_sdd1) {
        snes_cart *c = g_snes ? g_snes->cart : nullptr;
        if (c && c == g_pages_cart) {
            using namespace vendrel::bus;
            const uint8_t bank = bank_of(addr);
            const uint16_t a = (uint16_t)addr;
            if (const uint8_t *b = g_rom_pages.base[rom_page_of(bank, a)]) {
                const uint8_t v = b[a & kRomPageMask];
                c->last_address = (uint32_t)bank << 16 | a;
                cpu->open_bus = v;
                return v;
            }
        } else {
            const int v = vendrel::bus::read8_known_rom(cpu, addr);
            if (v >= 0)
                return (uint8_t)v;
        }
    }
    return read8_counted(cpu, addr);
}

void interp_bridge_bus_run_end(void) { g_pages_cart = nullptr; }

bool interp_bridge_read16(void *ctx, uint32_t lo_addr, uint32_t hi_addr, uint16_t *out)
{
    const uint16_t lo16 = (uint16_t)lo_addr;
    if (hi_addr != lo_addr + 1 || lo16 < 0x2000 || lo16 > 0x5FFE || !system_bank(lo_addr))
        return false;
    snes_cpu_regs *cpu = cpu_of(ctx);
    account16(lo_addr, hi_addr);
    G.volatile_read_count++;
    g_step_repeatable = false;
    const bool poll = poll_address(lo_addr) || poll_address(hi_addr);
    if (poll)
        G.poll_read_count++;
    if (is_apu_port(lo_addr))
        interp_bridge_flush_apu(cpu);
    const uint16_t v = snes_cpu_read16(cpu, bank_of(lo_addr), lo16);
    if (lo16 == 0x2140 && env_set(g_port_diag, "VENDREL_APU_PORT_DIAG")) {
        static int last = -1;
        if (v != last && G.apu_read_diag_lines < 256) {
            G.apu_read_diag_lines++;
            last = v;
            std::fprintf(stderr, "[apu_port] read $2140=%04X pc-master=%llu pending=%llu\n", v,
                         (unsigned long long)(cpu ? cpu->master_cycles : 0),
                         (unsigned long long)G.owed_apu_clocks);
        }
    }
    if (poll) {
        poll_note(lo_addr & 0xFFFFFFu, (uint8_t)v);
        poll_note(hi_addr & 0xFFFFFFu, (uint8_t)(v >> 8));
    }
    *out = v;
    return true;
}

void interp_bridge_write8(void *ctx, uint32_t addr, uint8_t value)
{
    snes_cpu_regs *cpu = cpu_of(ctx);
    const uint16_t a = (uint16_t)addr;
    const bool diag = env_set(g_regwrite_diag, "VENDREL_REGWRITE_DIAG") && a >= 0x2100 && a <= 0x43FF;
    if (diag)
        std::fprintf(stderr, "[regwrite] -> $%04X = %02X\n", a, value);
    account(addr);
    G.bus_write_count++;
    if (!is_apu_port(addr)) {
        snes_cpu_write8(cpu, bank_of(addr), a, value);
    } else {
        if (env_set(g_port_diag, "VENDREL_APU_PORT_DIAG") && G.apu_write_diag_lines < 131072) {
            G.apu_write_diag_lines++;
            std::fprintf(stderr, "[apu_port] write $%04X=%02X master=%llu\n", a, value,
                         (unsigned long long)(cpu ? cpu->master_cycles : 0));
        }
        interp_bridge_flush_apu(cpu);
        snes_cpu_write8(cpu, bank_of(addr), a, value);
        port_write_sync(cpu);
    }
    if (diag)
        std::fprintf(stderr, "[regwrite]    $%04X done\n", a);
}

bool interp_bridge_write16(void *ctx, uint32_t lo_addr, uint32_t hi_addr, uint16_t value, uint8_t rmw)
{
    const uint16_t lo16 = (uint16_t)lo_addr;
    if (rmw || hi_addr != lo_addr + 1 || lo16 < 0x2000 || lo16 > 0x5FFE || !system_bank(lo_addr))
        return false;
    snes_cpu_regs *cpu = cpu_of(ctx);
    account16(lo_addr, hi_addr);
    G.bus_write_count++;
    if (is_apu_port(lo_addr)) {
        if (env_set(g_port_diag, "VENDREL_APU_PORT_DIAG") && G.apu_write16_diag_lines < 131072) {
            G.apu_write16_diag_lines++;
            std::fprintf(stderr, "[apu_port] writew $%04X=%04X master=%llu\n", lo16, value,
                         (unsigned long long)(cpu ? cpu->master_cycles : 0));
        }
        interp_bridge_flush_apu(cpu);
        snes_cpu_write16(cpu, bank_of(lo_addr), lo16, value);
        port_write_sync(cpu);
    } else {
        snes_cpu_write16(cpu, bank_of(lo_addr), lo16, value);
    }
    return true;
}

int32_t interp_bridge_io_cycle(uint16_t addr, int32_t fallback)
{
    if (!G.step_accounting || !G.io_access_addr)
        return fallback;
    if (addr == G.io_access_addr)
        return (int32_t)G.io_access_offset;
    if (addr == (uint16_t)(G.io_access_addr + 1))
        return (int32_t)G.io_access_next_offset;
    return fallback;
}

uint64_t interp_bridge_apu_flush_threshold(void)
{
    static bool read;
    static uint64_t threshold = 1024;
    if (!read) {
        read = true;
        const char *env = std::getenv("VENDREL_LLE_APU_FLUSH_THRESH");
        if (env && *env) {
            const long long v = std::strtoll(env, nullptr, 0);
            threshold = v < 0 ? 0 : (uint64_t)v;
        }
    }
    return threshold;
}

int interp_bridge_charges_apu(void)
{
    const bool sa1 = g_snes && g_snes->cart && g_snes->cart->kind == SNES_CART_SA1 && g_snes->cart->sa1;
    return !(!apu_master_clock_budget_on() && apu_guest_sync_active() && sa1);
}

void interp_bridge_flush_apu(snes_cpu_regs *cpu)
{
    if (env_set(g_noapu, "VENDREL_INTERP_NOAPU")) {
        G.owed_apu_clocks = 0;
        return;
    }
    if (!G.owed_apu_clocks)
        return;
    cpu = cpu ? cpu : g_cpu;
    host_lock();
    snes_machine *m = g_snes;
    const bool sa1 = m && m->cart && m->cart->kind == SNES_CART_SA1 && m->cart->sa1;
    const apu_state *apu = apu_host_apu();
    const bool anchored = apu && apu->anchor_valid;
    // With guest-clock sync the APU follows the frame's guest clock: only
    // the touch clock moves. Otherwise the owed clocks go into the machine's
    // budget and the APU runs them now.
    if (apu_guest_sync_active() && (sa1 || (apu_master_clock_budget_on() && anchored))) {
        apu_host_set_touch_master(cpu ? cpu->master_cycles : 0);
    } else if (m) {
        apu_budget_add((double)G.owed_apu_clocks * 17088.0 / 357368.0);
        apu_host_set_touch_master(cpu ? cpu->master_cycles : 0);
        snes_catch_up_apu(m);
    }
    apu_sync_port_read_interp();
    host_unlock();
    G.owed_apu_clocks = 0;
}

void interp_bridge_add_apu_pending(void *ctx, uint64_t master_clocks)
{
    (void)ctx;
    if (!G.bridge_active || !g_snes)
        return;
    if (interp_bridge_charges_apu())
        G.owed_apu_clocks += master_clocks;
}

void interp_bridge_sync_hook(snes_cpu_regs *cpu)
{
    cpu = cpu ? cpu : g_cpu;
    if (!G.bridge_active || !g_snes || !G.owed_apu_clocks || !cpu)
        return;
    if (G.owed_apu_clocks >= interp_bridge_apu_flush_threshold()) {
        snes_catch_up(g_snes, cpu->master_cycles);
        interp_bridge_flush_apu(cpu);
    }
}

void interp_bridge_load_target_list(void)
{
    if (g_targets_loaded)
        return;
    g_targets_loaded = true;
    const char *path = std::getenv("VENDREL_LLE_INTERP_TARGET_FILE");
    if (!path || !*path)
        return;
    FILE *f = file_open_read(path, nullptr);
    if (!f)
        return;
    uint32_t cap = 256, count = 0;
    uint32_t *list = static_cast<uint32_t *>(std::malloc(cap * sizeof(uint32_t)));
    char line[64];
    while (list && std::fgets(line, sizeof line, f)) {
        const size_t len = std::strlen(line);
        // A line longer than the buffer continues in the next read; only its
        // first part is parsed.
        if (len == sizeof line - 1 && line[len - 1] != '\n') {
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
        }
        const char *p = line;
        while (*p == ' ' || *p == '\t')
            p++;
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
            p += 2;
        char *end = nullptr;
        const unsigned long v = std::strtoul(p, &end, 16);
        if (end == p)
            continue;
        if (count == cap) {
            uint32_t *grown = static_cast<uint32_t *>(std::realloc(list, (size_t)cap * 2 * sizeof(uint32_t)));
            if (!grown)
                break;
            list = grown;
            cap *= 2;
        }
        list[count++] = (uint32_t)(v & 0xFFFFFFu);
    }
    std::fclose(f);
    if (!list || !count) {
        std::free(list);
        return;
    }
    std::sort(list, list + count);
    g_target_list = list;
    g_target_list_count = count;
}

int interp_bridge_target_listed(uint32_t addr)
{
    addr &= 0xFFFFFFu;
    return g_target_list && std::binary_search(g_target_list, g_target_list + g_target_list_count, addr);
}

} // extern "C"
