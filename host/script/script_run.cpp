// Stepping the script once per frame, and the forced pokes.
#include "host/dump/dump.h"
#include "host/script/script_internal.h"
#include "core/snes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace script_detail;

namespace {

// Plays the loaded entry list, one script_step call per frame. The runner behind state() holds the
// position, and its counter serves twice: first as the frames of delay left before the current
// entry, then, once acting is set, as the repeats left. Timed entries (presses, pokes, resets,
// state commands) end the frame's work, while immediate ones run back to back until one has to
// wait. Forced pokes sit in a list that is written into work RAM at the start of each step.
void next_entry(runner &r)
{
    r.index++;
    r.acting = false;
    r.counter = r.index < r.entries.size() ? r.entries[r.index].delay : 0;
}

// The time-out is tested first because a failed wait sets both flags and must report 2, not 1.
int result(const runner &r) { return r.timed_out ? 2 : r.quit_requested ? 1 : 0; }

// The view holds raw pointers into the byte vectors of r.forced, so it is rebuilt after each
// addition; an array got earlier from script_pokes may then be stale.
void rebuild_view(runner &r)
{
    r.forced_view.clear();
    for (const forced_poke &p : r.forced)
        r.forced_view.push_back({p.offset, p.bytes.data(), (uint32_t)p.bytes.size()});
}

// One timed entry's action.
uint32_t act_timed(runner &r, const entry &e)
{
    const script_host &h = r.host;
    if (e.kind & kState) {
        const int slot = (int)(e.kind & 15u);
        if (h.state_command)
            h.state_command(e.is_save ? 1 : 2, slot);
        if (!e.is_save && h.after_state_load)
            h.after_state_load();
    } else if (e.kind & kReset) {
        if (h.console_reset)
            h.console_reset();
    } else if (e.kind & kPoke) {
        if ((uint64_t)e.address + e.bytes.size() <= SNES_WRAM_SIZE)
            std::memcpy(g_ram + e.address, e.bytes.data(), e.bytes.size());
    } else if (e.kind & kForcePoke) {
        // Only registers the poke: the bytes reach work RAM at the next host_apply_wram_pokes
        // call, which script_step makes before it looks at entries.
        r.forced.push_back({e.address, e.bytes});
        rebuild_view(r);
    } else {
        return e.kind; // a press
    }
    return 0;
}

void write_dump(const entry &e, uint32_t frame, const script_host &h)
{
    const uint32_t *pixels = nullptr;
    int row_bytes = 0, margin = 0, height = 0;
    if (!h.picture || !h.picture(&pixels, &row_bytes, &margin, &height))
        pixels = nullptr;
    const char *dir = std::getenv("VENDREL_DUMP_DIR");
    const int failed = state_dump(dir ? dir : "", e.name.c_str(), pixels, row_bytes, margin, pixels ? height : 0,
                                  frame);
    std::fprintf(stderr, "script f=%u dump %s %s\n", frame, e.name.c_str(), failed ? "partial" : "ok");
}

// One immediate entry; false when the script stays on it for this frame.
bool act_immediate(runner &r, entry &e, uint32_t frame)
{
    const script_host &h = r.host;
    if (e.kind & kUntil) {
        uint16_t v = g_ram[e.address];
        // Low byte first: 34 at the address and 12 after it compare as hexadecimal 1234. The
        // parser has already checked that both bytes lie in work RAM.
        if (e.width == 2)
            v = (uint16_t)(v | g_ram[e.address + 1] << 8);
        const bool satisfied = e.not_equal ? v != e.value : v == e.value;
        if (!satisfied) {
            // With a time-out of 3, the first three mismatching frames wait and the fourth stops
            // the run; with 0, the first mismatch does.
            if (++e.waited > e.timeout) {
                std::fprintf(stderr, "script f=%u until %05X timed out after %d frames\n", frame, e.address,
                             e.timeout);
                r.timed_out = r.quit_requested = true;
            }
            return false;
        }
        std::fprintf(stderr, "script f=%u until %05X ok after %d frames\n", frame, e.address, e.waited);
    } else if (e.kind & kDump) {
        write_dump(e, frame, h);
    } else if (e.kind & kQuit) {
        std::fprintf(stderr, "script f=%u quit\n", frame);
        r.quit_requested = true;
    } else if (e.action == kRendererToggle) {
        if (h.run_action)
            h.run_action(kRendererToggle, 1);
        const bool now_new = h.renderer_is_new && h.renderer_is_new();
        std::fprintf(stderr, "script f=%u renderer=%s\n", frame, now_new ? "new" : "reference");
    } else {
        const int on = (int)(e.kind & 1u);
        if (h.set_turbo)
            h.set_turbo(on);
        std::fprintf(stderr, "script f=%u turbo %s\n", frame, on ? "on" : "off");
    }
    return true;
}

} // namespace

extern "C" {

void script_set_host(const script_host *host)
{
    state().host = host ? *host : script_host{};
}

void script_reset(void)
{
    runner &r = state();
    const script_host host = r.host;
    // The host callbacks are carried over, since script_load begins with a reset and would
    // otherwise lose them.
    r = runner{};
    r.host = host;
}

const host_wram_poke *script_pokes(size_t *count)
{
    runner &r = state();
    if (count)
        *count = r.forced_view.size();
    return r.forced_view.empty() ? nullptr : r.forced_view.data();
}

void host_apply_wram_pokes(void)
{
    size_t count = 0;
    const host_wram_poke *pokes = script_pokes(&count);
    for (size_t i = 0; i < count; ++i) {
        const host_wram_poke &p = pokes[i];
        if (p.data && p.length > 0 && p.offset < SNES_WRAM_SIZE &&
            (uint64_t)p.offset + p.length <= SNES_WRAM_SIZE)
            std::memcpy(g_ram + p.offset, p.data, p.length);
    }
}

int script_step(uint32_t frame, uint32_t *pad_bits, uint32_t *port_bits)
{
    runner &r = state();
    host_apply_wram_pokes();
    uint32_t pressed = 0;
    if (port_bits)
        *port_bits = r.ports;
    while (!r.quit_requested && r.index < r.entries.size()) {
        entry &e = r.entries[r.index];
        if (!r.acting) {
            if (r.counter > 0) {
                r.counter--;
                break;
            }
            r.acting = true;
            r.counter = e.count;
        }
        const bool timed = (e.kind & kImmediateKinds) == 0;
        if (timed) {
            // The frame that finds no repeats left presses nothing, so two presses in a row have a
            // release between them. A press of 2 frames holds the pad on frames 1 and 2, lets go
            // on 3, and a next entry without delay starts on 4.
            if (r.counter < 1) {
                next_entry(r);
                break;
            }
            r.counter--;
            pressed = act_timed(r, e);
            break;
        }
        if (!act_immediate(r, e, frame))
            break;
        next_entry(r);
    }
    if (pad_bits)
        *pad_bits = pressed & 0xFFFFFFu;
    return result(r);
}

} // extern "C"
