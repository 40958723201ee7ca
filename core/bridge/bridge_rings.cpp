// The bridge's diagnostic rings (recent steps, control transfers, resume-
// address writes), their printers, and the "SRBI" bridge state block.
#include "core/bridge/bridge.h"

#include <cstdio>
#include <cstring>

namespace {

// Each ring comes with a running total that is not reduced on wrap: entry number k lives in slot k
// % size, so the next write goes to slot total % size and the newest entry is number total - 1.
interp_recent_entry g_recent[INTERP_RECENT_RING];
uint64_t g_recent_total;
interp_edge_entry g_edges[INTERP_EDGE_RING];
uint64_t g_edge_total;
// Where the edge search last ended, valid while the edge count is unchanged.
struct edge_hint {
    // All ones cannot equal the edge count in practice, so an unfilled hint does not match. A zero
    // here would equal the count before the first edge is noted.
    uint64_t total = ~0ull;
    uint32_t from, to, index;
    uint8_t kind;
};
// Two hints, replaced in turn, so a loop that alternates between two transfers finds both without
// searching.
edge_hint g_edge_hints[2];
uint32_t g_edge_hint_next;
interp_resume_entry g_resumes[INTERP_RESUME_RING];
uint64_t g_resume_total;

// The number of entries a printer shows: n, or everything retained when n is
// below 1 or more than is retained.
uint64_t shown(int n, uint64_t total, uint64_t ring)
{
    // With 10 entries kept, n = 4 gives 4, while n = 0, -1 or 50 gives 10. The result is at most
    // total, so the printers can subtract it without going below zero.
    uint64_t kept = total < ring ? total : ring;
    if (n < 1 || (uint64_t)n > kept)
        return kept;
    return (uint64_t)n;
}

// These copy bytes, so the offset needs no alignment. The value keeps the host's byte order, which
// ties a saved block to hosts of the same order.
void put32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }
void put64(uint8_t *p, uint64_t v) { std::memcpy(p, &v, 8); }
uint32_t get32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint64_t get64(const uint8_t *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

} // namespace

extern "C" {

uint64_t interp_recent_count(void) { return g_recent_total; }
// k is an absolute entry number and is not checked. Once the ring has wrapped, a k older than the
// retained entries yields the newer entry that took its slot, so callers stay between total minus
// the ring size and total - 1.
const interp_recent_entry *interp_recent_at(uint64_t k) { return &g_recent[k % INTERP_RECENT_RING]; }
uint64_t interp_edge_count(void) { return g_edge_total; }
const interp_edge_entry *interp_edge_at(uint64_t k) { return &g_edges[k % INTERP_EDGE_RING]; }
uint64_t interp_resume_count(void) { return g_resume_total; }
const interp_resume_entry *interp_resume_at(uint64_t k) { return &g_resumes[k % INTERP_RESUME_RING]; }

void interp_bridge_note_step(uint32_t addr, uint16_t s, uint8_t opcode)
{
    interp_recent_entry &e = g_recent[g_recent_total++ % INTERP_RECENT_RING];
    e.addr = addr & 0xFFFFFFu;
    e.frame = snes_frame_counter();
    e.s = s;
    e.opcode = opcode;
}

// Hands out the raw array and its counter so that the stretch code in the step loop can write
// entries itself and raise the total afterwards. Such a writer must keep to the k % size layout
// that the readers use.
interp_recent_entry *interp_bridge_recent_ring(uint64_t **total)
{
    *total = &g_recent_total;
    return g_recent;
}

// The same search as in interp_bridge_note_edge, but nothing is counted or added. The stretch code
// keeps the returned pointer and raises repeat through it, which holds only until new edges wrap
// the ring onto that slot. Null means the transfer is not among the newest eight.
interp_edge_entry *interp_bridge_edge_found(uint32_t from, uint32_t to, uint8_t kind)
{
    from &= 0xFFFFFFu;
    to &= 0xFFFFFFu;
    // Capping at the total keeps g_edge_total - i from going below zero: with 3 edges noted, i
    // runs from 1 to 3 and visits entries 2, 1 and 0.
    const uint64_t back = g_edge_total < 8 ? g_edge_total : 8;
    for (uint64_t i = 1; i <= back; i++) {
        interp_edge_entry &e = g_edges[(g_edge_total - i) % INTERP_EDGE_RING];
        if (e.from == from && e.to == to && e.kind == kind)
            return &e;
    }
    return nullptr;
}

// A transfer already among the newest eight entries is counted there instead of being added, so a
// tight loop does not push older history out of the ring. The merged entry keeps the opcode, stack
// pointer and first frame of its first occurrence; only repeat and last_frame move.
void interp_bridge_note_edge(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t s)
{
    from &= 0xFFFFFFu;
    to &= 0xFFFFFFu;
    // A loop notes the same few edges over and over: while no entry has been
    // added, the search below finds what it found last time.
    for (edge_hint &h : g_edge_hints) {
        // The count must match because a new edge shifts the window of eight: the remembered entry
        // may have dropped out of it, and the full search would then add a new entry.
        if (h.total == g_edge_total && h.from == from && h.to == to && h.kind == kind) {
            interp_edge_entry &e = g_edges[h.index];
            e.repeat++;
            e.last_frame = snes_frame_counter();
            return;
        }
    }
    const uint64_t back = g_edge_total < 8 ? g_edge_total : 8;
    for (uint64_t i = 1; i <= back; i++) {
        const uint32_t index = (uint32_t)((g_edge_total - i) % INTERP_EDGE_RING);
        interp_edge_entry &e = g_edges[index];
        if (e.from == from && e.to == to && e.kind == kind) {
            e.repeat++;
            e.last_frame = snes_frame_counter();
            g_edge_hints[g_edge_hint_next] = {g_edge_total, from, to, index, kind};
            g_edge_hint_next ^= 1;
            return;
        }
    }
    const uint32_t frame = snes_frame_counter();
    // Raising the total also makes both hints stale at once, so they need no clearing.
    interp_edge_entry &e = g_edges[g_edge_total++ % INTERP_EDGE_RING];
    e = interp_edge_entry{from, to, frame, frame, 1, s, kind, opcode};
}

// Only records; changing resume_pc is left to the caller. The step loop also notes armed and
// consumed unwinds here, so an entry does not always mean that resume_pc was written. The two
// depths are cut to 8 bits.
void interp_bridge_note_resume(uint32_t old_pc, uint32_t new_pc, uint16_t s, uint8_t reason, uint8_t action)
{
    interp_resume_entry &e = g_resumes[g_resume_total++ % INTERP_RESUME_RING];
    e.old_pc = old_pc & 0xFFFFFFu;
    e.new_pc = new_pc & 0xFFFFFFu;
    e.frame = snes_frame_counter();
    e.s = s;
    e.reason = reason;
    e.action = action;
    e.depth = (uint8_t)g_interp_bridge.bridge_depth;
    e.sched = (uint8_t)g_interp_bridge.sched_depth;
}

void interp_bridge_set_resume_pc(uint32_t addr, uint8_t reason, uint16_t s)
{
    // Noted before the store, since the entry needs the old resume_pc.
    interp_bridge_note_resume(g_interp_bridge.resume_pc, addr, s, reason, INTERP_ACTION_SET);
    g_interp_bridge.resume_pc = addr;
}

const char *interp_edge_kind_name(uint8_t kind)
{
    // The kind is the index, so a new kind needs a name at its position and a higher bound in the
    // check below.
    static const char *const names[] = {"?", "branch", "jump", "call", "return", "vector", "external", "aot_call", "entry"};
    return kind >= 1 && kind <= 8 ? names[kind] : "?";
}

const char *interp_resume_reason_name(uint8_t reason)
{
    static const char *const names[] = {"irq_pending",   "deadline",        "d9_irq",         "d9_deadline",
                                        "quiescent",     "stable_poll",     "joypad_wait",    "nested_handoff",
                                        "yield_flag",    "wai",             "deadline_unwind", "yield_unwind",
                                        "yield_primitive", "step_cap",      "external",       "rollback"};
    return reason <= 15 ? names[reason] : "?";
}

const char *interp_resume_action_name(uint8_t action)
{
    static const char *const names[] = {"set", "unwind_arm", "unwind_consume", "restore"};
    return action <= 3 ? names[action] : "?";
}

void interp_recent(int n, FILE *stream)
{
    FILE *out = stream ? stream : stderr;
    const uint64_t m = shown(n, g_recent_total, INTERP_RECENT_RING);
    std::fprintf(out, "[interp_recent] last %d interp steps (of %llu total):\n", (int)m,
                 (unsigned long long)g_recent_total);
    for (uint64_t k = g_recent_total - m; k < g_recent_total; k++) {
        const interp_recent_entry &e = *interp_recent_at(k);
        std::fprintf(out, "  f%-6d $%06X op=%02X sp=%04X\n", (int)e.frame, e.addr, e.opcode, e.s);
    }
    // A quarter as many edges as steps: 512 steps go with 128 edges. For n below 4 the quarter
    // would be 0, which means everything retained, so n itself is passed on.
    interp_edges(n / 4 < 1 ? n : n / 4, out);
    interp_resume(64, out);
}

void interp_edges(int n, FILE *stream)
{
    FILE *out = stream ? stream : stderr;
    const uint64_t m = shown(n, g_edge_total, INTERP_EDGE_RING);
    std::fprintf(out, "[interp_edges] last %d control transfers (of %llu recorded):\n", (int)m,
                 (unsigned long long)g_edge_total);
    for (uint64_t k = g_edge_total - m; k < g_edge_total; k++) {
        const interp_edge_entry &e = *interp_edge_at(k);
        std::fprintf(out, "  f%-6d..%-6d %-8s $%06X -> $%06X op=%02X sp=%04X x%u\n", (int)e.first_frame,
                     (int)e.last_frame, interp_edge_kind_name(e.kind), e.from, e.to, e.opcode, e.s, e.repeat);
    }
}

void interp_resume(int n, FILE *stream)
{
    FILE *out = stream ? stream : stderr;
    const uint64_t m = shown(n, g_resume_total, INTERP_RESUME_RING);
    std::fprintf(out, "[interp_resume] last %d resume-PC writes (of %llu total):\n", (int)m,
                 (unsigned long long)g_resume_total);
    for (uint64_t k = g_resume_total - m; k < g_resume_total; k++) {
        const interp_resume_entry &e = *interp_resume_at(k);
        std::fprintf(out, "  f%-6d %-15s %-14s $%06X -> $%06X sp=%04X depth=%d sched=%d\n", (int)e.frame,
                     interp_resume_reason_name(e.reason), interp_resume_action_name(e.action), e.old_pc, e.new_pc,
                     e.s, e.depth, e.sched);
    }
}

// ring holds 256 steps, with step i in slot i % 256. At most 48 are printed, so they are all still
// retained: for 300 steps the loop covers 252 to 299, which are slots 252 to 255 and then 0 to 43.
void interp_trace(uint32_t entry, const interp_trace_step *path, int path_len, const interp_trace_step *ring,
                  long steps)
{
    std::fprintf(stderr, "[interp_trace] BAIL entry=$%06X total_steps=%ld\n", entry, steps);
    std::fprintf(stderr, "[interp_trace] entry path:\n");
    for (int i = 0; i < path_len; i++)
        std::fprintf(stderr, "    [%d] $%06X op=$%02X\n", i, path[i].addr, path[i].opcode);
    const long last = steps < 48 ? steps : 48;
    std::fprintf(stderr, "[interp_trace] last %ld steps (the spin):\n", last);
    if (!ring)
        return;
    for (long i = steps - last; i < steps; i++) {
        const interp_trace_step &s = ring[(unsigned long)i % 256u];
        std::fprintf(stderr, "    $%06X op=$%02X\n", s.addr, s.opcode);
    }
}

// Layout: the tag at 0, scalar fields from 8 to 71, then 8 bytes per poll cache entry from 72, so
// entry 2 starts at 88. interp_bridge_restore reads the same offsets, and both must change
// together. Nesting depths, an armed unwind and volatile_read_count are not kept.
void interp_bridge_save(interp_bridge_state *block)
{
    if (!block)
        return;
    const interp_bridge_globals &g = g_interp_bridge;
    uint8_t *b = block->bytes;
    // Clears the bytes no field covers, such as 4 to 7 and the last two of each poll entry, so
    // equal states give equal blocks.
    std::memset(b, 0, INTERP_BRIDGE_STATE_SIZE);
    std::memcpy(b, "SRBI", 4);
    put64(b + 8, g.owed_apu_clocks);
    put64(b + 16, g.bus_write_count);
    put64(b + 24, g.poll_read_count);
    put64(b + 32, g.poll_change_count);
    put64(b + 40, g.step_bus_master);
    put32(b + 48, g.step_bus_accesses);
    put32(b + 52, g.step_accounting);
    put32(b + 56, g.resume_pc & 0xFFFFFFu);
    put32(b + 60, g.yield_flag);
    put64(b + 64, g.frame_end);
    // The cache goes with poll_change_count: poll_note counts a change when a read differs from
    // its slot, so values left from a later time would alter the count after a restore.
    for (int i = 0; i < INTERP_POLL_CACHE_SIZE; i++) {
        uint8_t *e = b + 72 + i * 8;
        put32(e, g.poll_cache[i].addr);
        e[4] = g.poll_cache[i].value;
        e[5] = g.poll_cache[i].valid;
    }
}

// A null block or one without the tag leaves the bridge state untouched.
void interp_bridge_restore(const interp_bridge_state *block)
{
    if (!block || std::memcmp(block->bytes, "SRBI", 4) != 0)
        return;
    interp_bridge_globals &g = g_interp_bridge;
    const uint8_t *b = block->bytes;
    const uint32_t resume = get32(b + 56);
    // Compared and noted while the old resume_pc is still there. No core is at hand, so the stack
    // pointer is recorded as 0.
    if (resume != g.resume_pc)
        interp_bridge_note_resume(g.resume_pc, resume, 0, INTERP_RESUME_ROLLBACK, INTERP_ACTION_RESTORE);
    g.owed_apu_clocks = get64(b + 8);
    g.bus_write_count = get64(b + 16);
    g.poll_read_count = get64(b + 24);
    g.poll_change_count = get64(b + 32);
    g.step_bus_master = get64(b + 40);
    g.step_bus_accesses = get32(b + 48);
    g.step_accounting = get32(b + 52);
    g.resume_pc = resume;
    g.yield_flag = get32(b + 60);
    g.frame_end = get64(b + 64);
    for (int i = 0; i < INTERP_POLL_CACHE_SIZE; i++) {
        const uint8_t *e = b + 72 + i * 8;
        g.poll_cache[i].addr = get32(e);
        g.poll_cache[i].value = e[4];
        g.poll_cache[i].valid = e[5];
        g.poll_cache[i].reserved[0] = g.poll_cache[i].reserved[1] = 0;
    }
}

} // extern "C"
