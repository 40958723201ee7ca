// Coverage records: the cost of every interpreted instruction per processor,
// address and register widths; the fallback sites where translated code had
// to hand over; and the routines entered in work RAM, with their bytes.
#include <cstdlib>
#include <cstring>

#include "core/coverage/coverage_state.h"
#include "core/snes.h"

namespace vendrel::coverage {

namespace {

// Keeps the coverage counts in memory, in one shared record_state, while coverage_capturing is 1.
// Costs go into a fixed hash table with a short probe, sites into a growing array found through a
// separate hash index, and RAM routines into a fixed list searched from the start. An observed
// fallback also passes its target on to the RAM routines, and a site's first event of either sort
// writes a journal line. The large tables are allocated at first use and released by the reset.
// What finds no room is counted, and capture goes on.
record_state g_records;

uint32_t fnv1a(const uint8_t *p, size_t n)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; i++) {
        // FNV-1a mixes the byte in before multiplying, and the product wraps at 32 bits. Swapping
        // the two steps would change every hash written out.
        h ^= p[i];
        h *= 16777619u;
    }
    return h;
}

// 512 bytes from the entry on, wrapping within the bank.
void capture_bytes(uint32_t entry, uint8_t *out)
{
    const uint8_t bank = (uint8_t)(entry >> 16);
    // The cast to 16 bits makes the wrap: entry 0x7EFFFF reads 7E:FFFF and then 7E:0000. Without a
    // CPU the capture is all zeros.
    for (uint32_t i = 0; i < COVERAGE_RAM_BYTES; i++)
        out[i] = g_cpu ? snes_cpu_read8(g_cpu, bank, (uint16_t)(entry + i)) : 0;
}

inline uint32_t cost_slot(uint8_t processor, uint32_t address, uint8_t width_mode, uint8_t emulation)
{
    // Unsigned arithmetic wraps, so subtracting the address term is well defined. Processor 1,
    // width mode 3, no emulation and address 0 give 97 + 51 = 148 before the modulo.
    return ((uint32_t)processor * 97u + (uint32_t)width_mode * 17u + emulation - address * 34383u) %
           COVERAGE_COST_SLOTS;
}

void record_cost(uint8_t processor, uint32_t address, uint8_t width_mode, uint8_t emulation, uint32_t cycles)
{
    record_state &r = g_records;
    // calloc matters, since a zero "used" marks a free slot. After a failed allocation the next
    // sample tries again.
    if (!r.costs)
        r.costs = static_cast<coverage_cost *>(std::calloc(COVERAGE_COST_SLOTS, sizeof(coverage_cost)));
    if (!r.costs) {
        r.dropped_cost_samples++;
        return;
    }
    address &= 0xFFFFFFu;
    const uint32_t first = cost_slot(processor, address, width_mode, emulation);
    // Slots are never freed one by one, so the first unused slot proves the key is not stored
    // further along. The probe limit bounds the work per instruction; a sample that finds no place
    // is dropped and counted.
    for (uint32_t i = 0; i < COVERAGE_COST_PROBES; i++) {
        coverage_cost &c = r.costs[(first + i) % COVERAGE_COST_SLOTS];
        if (!c.used) {
            c.used = 1;
            c.address = address;
            c.width_mode = width_mode;
            c.emulation = emulation;
            c.processor = processor;
        } else if (c.address != address || c.width_mode != width_mode || c.emulation != emulation ||
                   c.processor != processor) {
            continue;
        }
        c.instructions++;
        c.guest_cycles += cycles;
        return;
    }
    r.dropped_cost_samples++;
}

inline uint32_t site_slot(uint32_t site, uint32_t target, uint8_t entry_mode, uint8_t kind)
{
    // Shifts bind tighter than XOR here. Target 0, site 0x008000, mode 3 and kind 1 give 0x8301
    // before the modulo.
    return (target * (uint32_t)-34383 ^ (uint32_t)entry_mode << 8 ^ kind ^ site) % COVERAGE_SITE_INDEX_SLOTS;
}

// The record number of a tuple, created when new; -1 when refused.
int32_t find_or_create(uint32_t site, uint32_t target, uint8_t entry_mode, uint8_t kind)
{
    record_state &r = g_records;
    if (!r.site_index) {
        r.site_index = static_cast<uint32_t *>(std::calloc(COVERAGE_SITE_INDEX_SLOTS, sizeof(uint32_t)));
        if (!r.site_index) {
            r.overflowed_tuples++;
            return -1;
        }
    }
    // Masked before hashing and comparing, so addresses that differ only above bit 23 share one
    // record.
    site &= 0xFFFFFFu;
    target &= 0xFFFFFFu;
    uint32_t slot = site_slot(site, target, entry_mode, kind);
    for (uint32_t i = 0; i < COVERAGE_SITE_INDEX_SLOTS; i++, slot = (slot + 1) % COVERAGE_SITE_INDEX_SLOTS) {
        const uint32_t n = r.site_index[slot];
        if (!n)
            break;
        const coverage_site &s = r.sites[n - 1];
        if (s.site == site && s.target == target && s.entry_mode == entry_mode && s.kind == kind)
            return (int32_t)(n - 1);
    }
    // Checked only after the search, so tuples already known are still found once the limit is
    // reached.
    if ((uint32_t)r.distinct_sites >= COVERAGE_SITES_MAX) {
        r.overflowed_tuples++;
        return -1;
    }
    if ((uint32_t)r.distinct_sites == r.site_capacity) {
        const uint32_t grown = r.site_capacity ? r.site_capacity * 2 : 256;
        // The result goes to a separate pointer because a failed realloc leaves the old array
        // valid. Growth runs 256, 512, 1024 and may move the records, so they must stay plain
        // data.
        void *p = std::realloc(r.sites, (size_t)grown * sizeof(coverage_site));
        if (!p) {
            r.overflowed_tuples++;
            return -1;
        }
        r.sites = static_cast<coverage_site *>(p);
        r.site_capacity = grown;
    }
    const int32_t n = r.distinct_sites++;
    coverage_site &s = r.sites[n];
    s = coverage_site{};
    s.site = site;
    s.target = target;
    s.entry_mode = entry_mode;
    s.kind = kind;
    // Only the pointer is kept, so a provider's string must outlive the record. A provider
    // installed later does not change existing records.
    s.fallback_reason = coverage_fallback_reason(target, entry_mode);
    s.first_frame = s.last_frame = (int32_t)snes_frame_counter();
    // Stored plus one because zero marks an empty slot: record 0 is kept as 1.
    r.site_index[slot] = (uint32_t)n + 1;
    return n;
}

} // namespace

record_state &records() { return g_records; }

// Pointers handed out earlier to sites or costs are invalid afterwards. The reason provider and
// the sequence number are left as they are.
void reset_records()
{
    record_state &r = g_records;
    std::free(r.costs);
    std::free(r.sites);
    std::free(r.site_index);
    r.costs = nullptr;
    r.sites = nullptr;
    r.site_index = nullptr;
    r.site_capacity = 0;
    r.dropped_cost_samples = r.overflowed_tuples = r.journal_write_failures = r.routine_overflow = 0;
    r.distinct_sites = 0;
    r.routines_used = 0;
    std::memset(r.routines, 0, sizeof r.routines);
}

} // namespace vendrel::coverage

using namespace vendrel::coverage;

extern "C" {

void coverage_record_cpu_cost(uint32_t address, uint8_t width_mode, uint8_t emulation, uint32_t cycles)
{
    if (coverage_capturing == 1)
        record_cost(0, address, width_mode, emulation, cycles);
}

void coverage_record_sa1_cost(uint8_t processor, uint32_t address, uint8_t width_mode, uint8_t emulation,
                              uint32_t cycles)
{
    if (coverage_capturing == 1)
        record_cost(processor, address, width_mode, emulation, cycles);
}

// Returns the record number, or -1 when capture is off or the tuple is refused. Only a negative
// mode counts a pending hit; otherwise the record is just found or created.
int32_t coverage_record_fallback_site(uint32_t site, uint32_t target, uint8_t entry_mode, uint8_t kind, int mode)
{
    if (coverage_capturing != 1)
        return -1;
    const int32_t n = find_or_create(site, target, entry_mode, kind);
    if (n < 0 || mode >= 0)
        return n;
    coverage_site &s = g_records.sites[n];
    s.pending++;
    s.sequence = coverage_next_sequence();
    if (!(s.journal_flags & COVERAGE_JOURNALLED_PENDING)) {
        // Set before the journal call, so each record gets this line at most once and a failed
        // write is not repeated.
        s.journal_flags |= COVERAGE_JOURNALLED_PENDING;
        coverage_journal_site(n);
    }
    return n;
}

void coverage_observe_fallback(uint32_t site, uint32_t target, uint8_t entry_mode, uint8_t kind)
{
    if (coverage_capturing != 1)
        return;
    const int32_t n = find_or_create(site, target, entry_mode, kind);
    if (n < 0)
        return;
    coverage_site *s = &g_records.sites[n];
    s->observed++;
    s->sequence = coverage_next_sequence();
    s->last_frame = (int32_t)snes_frame_counter();
    coverage_record_ram_routine(target, site, entry_mode);
    // The array may move when it grows, so the record is reached again by its number rather than
    // by a pointer held across the call.
    s = &g_records.sites[n];
    if (!(s->journal_flags & COVERAGE_JOURNALLED_BRIDGE)) {
        s->journal_flags |= COVERAGE_JOURNALLED_BRIDGE;
        coverage_journal_site(n);
    }
}

void coverage_record_ram_routine(uint32_t entry, uint32_t caller, uint8_t entry_mode)
{
    if (coverage_capturing != 1)
        return;
    entry &= 0xFFFFFFu;
    const uint8_t bank = (uint8_t)(entry >> 16);
    // Only the two work RAM banks are recorded; targets elsewhere are ignored without being
    // counted as overflow.
    if (bank != 0x7E && bank != 0x7F)
        return;
    record_state &r = g_records;
    coverage_ram_routine *slot = nullptr;
    // Entry and mode together form the key, so one address entered in two modes takes two slots.
    // At most one slot can match, as a new one is added only when none does.
    for (uint32_t i = 0; i < r.routines_used; i++)
        if (r.routines[i].entry == entry && r.routines[i].entry_mode == entry_mode)
            slot = &r.routines[i];
    if (!slot) {
        // A full list refuses new routines only; known ones go on counting hits.
        if (r.routines_used >= COVERAGE_RAM_ROUTINES) {
            r.routine_overflow++;
            return;
        }
        slot = &r.routines[r.routines_used++];
        *slot = coverage_ram_routine{};
        slot->entry = entry;
        slot->first_caller = caller & 0xFFFFFFu;
        slot->entry_mode = entry_mode;
        slot->first_frame = (int32_t)snes_frame_counter();
        capture_bytes(entry, slot->bytes);
        slot->hash = fnv1a(slot->bytes, COVERAGE_RAM_BYTES);
    } else if (!slot->nondeterministic && (slot->hits < 64 || slot->hits % 256 == 0)) {
        // Re-hashed for the first hits and then only every 256th.
        uint8_t now[COVERAGE_RAM_BYTES];
        // The hit count here excludes the current call, so checks run at counts 1 to 63, then at
        // 256, 512 and so on.
        capture_bytes(entry, now);
        // Compared with the first capture, whose bytes and hash stay as stored. Once set, the mark
        // remains and ends further checks.
        if (fnv1a(now, COVERAGE_RAM_BYTES) != slot->hash)
            slot->nondeterministic = 1;
    }
    slot->hits++;
}

// Increments before returning, so the stored value is the last number given out. Sites and
// checkpoints share this one series.
uint64_t coverage_next_sequence(void) { return ++files().sequence; }

const char *coverage_fallback_reason(uint32_t target, uint8_t entry_mode)
{
    const char *reason = records().reason_provider ? records().reason_provider(target, entry_mode) : nullptr;
    // Covers both a missing provider and one that returns null, so callers get a string in either
    // case.
    return reason ? reason : "exact_entry_unavailable";
}

void coverage_set_fallback_reason_provider(coverage_reason_provider provider) { records().reason_provider = provider; }

coverage_counters coverage_get_counters(void)
{
    const record_state &r = g_records;
    coverage_counters c{};
    c.distinct_sites = r.distinct_sites;
    c.overflowed_tuples = r.overflowed_tuples;
    c.journal_write_failures = r.journal_write_failures;
    c.dropped_cost_samples = r.dropped_cost_samples;
    c.ram_routines = r.routines_used;
    c.ram_routine_overflow = r.routine_overflow;
    c.sequence = files().sequence;
    // Reported on its own here, while the manifest adds it to the journal failure count.
    c.failed = files().failed ? 1 : 0;
    return c;
}

// The pointer holds only until a new site makes the array grow or the records are reset; keep the
// number instead.
const coverage_site *coverage_site_at(int32_t record)
{
    return record >= 0 && record < g_records.distinct_sites ? &g_records.sites[record] : nullptr;
}

const coverage_ram_routine *coverage_ram_routine_at(uint32_t slot)
{
    return slot < g_records.routines_used ? &g_records.routines[slot] : nullptr;
}

const coverage_cost *coverage_cost_find(uint8_t processor, uint32_t address, uint8_t width_mode, uint8_t emulation)
{
    if (!g_records.costs)
        return nullptr;
    // Uses the same hash and probe limit as the recording side, and the two must change together
    // or stored entries are missed.
    const uint32_t first = cost_slot(processor, address, width_mode, emulation);
    for (uint32_t i = 0; i < COVERAGE_COST_PROBES; i++) {
        const coverage_cost &c = g_records.costs[(first + i) % COVERAGE_COST_SLOTS];
        if (c.used && c.address == address && c.width_mode == width_mode && c.emulation == emulation &&
            c.processor == processor)
            return &c;
    }
    return nullptr;
}

} // extern "C"
