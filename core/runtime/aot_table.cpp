// The recompiled-function table, the bounce into translated bodies and the
// RAM guard that refuses bodies whose WRAM source bytes have changed.
#include "core/runtime/runtime.h"

#include <cstdio>

namespace {

// Stands in until a table is installed. The count stays 0 beside it, so a lookup finds nothing,
// while g_table itself is never null.
const aot_entry g_empty_table[1] = {{AOT_SENTINEL_PC, {nullptr, nullptr, nullptr, nullptr}, 0}};
const aot_entry *g_table = g_empty_table;
uint32_t g_table_count;
const aot_guard *g_guards;
uint32_t g_guard_count;
void (*g_sync_hook)(snes_cpu_regs *);

struct refusal_site {
    uint32_t site;
    uint64_t refusals;
};
constexpr uint32_t kRefusalSites = 32;
refusal_site g_sites[kRefusalSites];
uint32_t g_sites_used;

// Rows must be sorted by ascending pc. The search keeps the half-open range [lo, hi), so a count
// of 0 returns null without touching `rows`, which may then be null.
template <typename Row>
const Row *binary_find(const Row *rows, uint32_t count, uint32_t target)
{
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (rows[mid].pc == target)
            return &rows[mid];
        if (rows[mid].pc < target)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

bool is_power_of_two(uint64_t v) { return v && !(v & (v - 1)); }

// Flips bit 23 of the address: $008000 becomes $808000 and back. Callers ask mirror_holds first,
// as the twin counts only when both addresses show the same ROM.
uint32_t mirror_twin(uint32_t target) { return target ^ 0x800000u; }

bool mirror_holds(uint32_t target) { return snes_rom_mirror_same(target) != 0; }

} // namespace

extern "C" {

void aot_install_table(const aot_entry *rows, uint32_t count)
{
    g_table = rows ? rows : g_empty_table;
    g_table_count = rows ? count : 0;
}

void aot_install_guards(const aot_guard *rows, uint32_t count)
{
    g_guards = rows;
    g_guard_count = rows ? count : 0;
}

uint32_t aot_table_count(void) { return g_table_count; }
uint32_t aot_ram_guard_site_count(void) { return g_sites_used; }
// Dropping the count is enough, since a row gets its site and a zero count again when it is next
// claimed.
void aot_ram_guard_reset_sites_for_test(void) { g_sites_used = 0; }

const aot_entry *aot_table_find(uint32_t target) { return binary_find(g_table, g_table_count, target); }

const aot_guard *aot_guard_find(uint32_t target) { return binary_find(g_guards, g_guard_count, target); }

// Returns the site's refusal count including this one. Once kRefusalSites sites are known, a new
// site is counted on row 0, so its number is then shared with that row's own site.
uint64_t aot_ram_guard_note_site(uint32_t site)
{
    refusal_site *row = nullptr;
    for (uint32_t i = 0; i < g_sites_used; ++i) {
        if (g_sites[i].site == site) {
            row = &g_sites[i];
            break;
        }
    }
    if (!row) {
        if (g_sites_used < kRefusalSites) {
            row = &g_sites[g_sites_used++];
            row->site = site;
            row->refusals = 0;
        } else {
            row = &g_sites[0];
        }
    }
    return ++row->refusals;
}

// Returns 0 when the body may run and 1 when it is refused. Only banks $7E and $7F are checked;
// there a body without a guard record is refused as well, because nothing proves that its source
// bytes are unchanged.
int aot_ram_guard_check(snes_cpu_regs *cpu, uint32_t target)
{
    target &= 0xFFFFFFu;
    uint8_t bank = (uint8_t)(target >> 16);
    if (bank != 0x7E && bank != 0x7F)
        return 0;
    const aot_guard *guard = aot_guard_find(target);
    // 32-bit FNV-1a: xor the byte in first, then multiply. The guard records must be hashed in the
    // same order, or every RAM body is refused.
    uint32_t hash = 2166136261u;
    if (guard) {
        uint16_t addr = (uint16_t)target;
        for (uint32_t i = 0; i < guard->length; ++i) {
            // The cast wraps the address inside the bank, so the byte after $7EFFFF is read from
            // $7E0000.
            hash ^= snes_cpu_read8(cpu, bank, (uint16_t)(addr + i));
            hash *= 16777619u;
        }
        if (hash == guard->hash)
            return 0;
    }
    uint64_t count = aot_ram_guard_note_site(target);
    // Reports refusals 1, 2, 4, 8 and so on, so a body refused every frame does not flood stderr.
    if (is_power_of_two(count)) {
        if (guard)
            std::fprintf(stderr,
                         "[ram-guard] $%06X live WRAM bytes no longer match the recompiled snapshot (expected FNV "
                         "%08X, got %08X); running interpreter floor [x%llu]\n",
                         target, guard->hash, hash, (unsigned long long)count);
        else
            std::fprintf(stderr,
                         "[ram-guard] $%06X has an AOT body but no guard record; refusing to bounce, running "
                         "interpreter floor [x%llu]\n",
                         target, (unsigned long long)count);
        std::fflush(stderr);
    }
    return 1;
}

aot_body_fn aot_body_for(snes_cpu_regs *cpu, uint32_t target)
{
    const aot_entry *row = aot_table_find(target);
    if (!row)
        return nullptr;
    // There is one body per register width pair: M=1, X=0 picks slot 2. A null slot means no
    // translation for that mode.
    aot_body_fn body = row->bodies[(cpu->flag_m & 1) * 2 + (cpu->flag_x & 1)];
    if (body && aot_ram_guard_check(cpu, target))
        return nullptr;
    return body;
}

// This runs the RAM guard too, so a mere query can raise a refusal count and print.
int aot_has_body(snes_cpu_regs *cpu, uint32_t target)
{
    target &= 0xFFFFFFu;
    if (aot_body_for(cpu, target))
        return 1;
    return mirror_holds(target) && aot_body_for(cpu, mirror_twin(target)) != nullptr;
}

int aot_bounce(snes_cpu_regs *cpu, uint32_t target, uint8_t entry_mode)
{
    target &= 0xFFFFFFu;
    aot_body_fn body = aot_body_for(cpu, target);
    if (!body && mirror_holds(target))
        body = aot_body_for(cpu, mirror_twin(target));
    if (!body)
        return 0;
    // Set only once a body is certain to run; a bounce that returns 0 here leaves entry_mode as it
    // was.
    cpu->entry_mode = entry_mode;
    return body(cpu);
}

uint8_t aot_return_skip(uint32_t target)
{
    target &= 0xFFFFFFu;
    const aot_entry *row = aot_table_find(target);
    // The twin is used when the row is missing, not when a body is: flags and the RAM guard play
    // no part here, unlike in aot_bounce.
    if (!row && mirror_holds(target))
        row = aot_table_find(mirror_twin(target));
    return row ? row->return_skip : 0;
}

void snes_set_sync_hook(void (*hook)(snes_cpu_regs *)) { g_sync_hook = hook; }

void snes_run_sync_hook(snes_cpu_regs *cpu)
{
    if (g_sync_hook)
        g_sync_hook(cpu);
}

} // extern "C"
