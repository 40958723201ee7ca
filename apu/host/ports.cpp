// CPU access to the four APU ports: the write path in each sync mode, the
// syncs before a port read, the port hooks and the free-running touch budget.
#include <algorithm>
#include <iterator>
#include <cstdio>
#include <cstdlib>

#include "apu/host/host_state.h"
#include "apu/port_log.h"
#include "base/services.h"

using apu_host::g;

namespace {

// Carries CPU accesses to the four APU ports. A write passes suppression and the hooks, then is
// queued for a target clock in the master-clock and guest-clock modes; in free-running mode the
// APU is caught up and the latch is set at once. For a read, the sync runs the APU up to the CPU's
// moment, after which apu_port_latch holds the value and apu_filter_port_read lets the hooks
// change it. Free-running mode has no target: apu_touch turns counted touches and elapsed ticks
// into a budget that apu_catch_up_budget spends.
double touch_scale()
{
    (void)apu_host::sw(); // loading the switches marks the lazy ones unread
    if (g.sw.touch_scale < 0) {
        const char *v = std::getenv("VENDREL_APU_TOUCH_CYCLES");
        double scale = 1.0;
        if (v && *v)
            scale = std::strtod(v, nullptr) * 0.00390625;
        g.sw.touch_scale = scale > 0 ? scale : 1.0;
    }
    return g.sw.touch_scale;
}

int64_t sync_watch()
{
    (void)apu_host::sw();
    if (g.sw.sync_watch == -2) {
        const char *v = std::getenv("VENDREL_SYNC_WATCH");
        g.sw.sync_watch = v && *v ? std::strtoll(v, nullptr, 10) : -1;
        // Folding lower values into -1 keeps a setting of -2 from looking unread and being parsed
        // again on later calls.
        if (g.sw.sync_watch < -1)
            g.sw.sync_watch = -1;
    }
    return g.sw.sync_watch;
}

void master_read_sync(apu_state *apu)
{
    const int64_t watch = sync_watch();
    const uint64_t master = apu_host::master_now();
    const uint64_t target = apu_master_target_clock();
    if (watch >= 0) {
        const uint64_t w = static_cast<uint64_t>(watch);
        // Subtracting the smaller from the larger avoids unsigned wrap, so the line is logged
        // within 200 master clocks on either side of the watch point.
        if ((master >= w ? master - w : w - master) <= 200)
            std::fprintf(stderr, "[sync] master=%llu portClock=%llu last=%llu out0=%02X pc=%04X\n",
                         static_cast<unsigned long long>(master), static_cast<unsigned long long>(apu->spc_clock),
                         static_cast<unsigned long long>(target), apu->apu_to_cpu[0], apu->spc->PC);
    }
    apu->sync_target = target;
    if (!apu_sync_to(apu, target, 4194304))
        std::fprintf(stderr, "[apu] CPU-port master-clock sync timed out\n");
    // Worked out again because settling compares the target with spc_clock, which the run has just
    // moved.
    apu->sync_target = apu_master_target_clock();
    g.last_read_target = apu->sync_target;
}

void port_read_sync()
{
    apu_state *apu = g.apu;
    if (!apu)
        return;
    // Master-clock mode takes precedence, even when guest sync has been switched on.
    if (apu_host::sw().master_mode) {
        master_read_sync(apu);
    } else if (g_snes_frames_begun) { // guest-clock sync
        // Most reads find the APU already at the target with no write due:
        // the sync would only record that.
        const uint64_t target = apu_guest_target_clock();
        if (apu_host::guest_sync_settled(target)) {
            apu_set_port_sync_flag(0);
            return;
        }
        apu_set_port_sync_flag(1);
        const bool ok = apu_sync_guest(target);
        audio_stats_add_sync_cycles(apu_last_sync_cycles(), 0);
        apu_set_port_sync_flag(0);
        if (!ok)
            std::fprintf(stderr, "[apu] CPU-port guest-clock sync timed out\n");
    } else {
        apu_touch();
        apu_catch_up_budget();
    }
}

} // namespace

extern "C" {

int apu_host_add_write_hook(int (*hook)(uint16_t, uint8_t))
{
    // A full table of 8 returns 0 and leaves the hook out, so callers need to check the result.
    if (g.write_hook_count >= 8)
        return 0;
    g.write_hooks[g.write_hook_count++] = hook;
    return 1;
}

int apu_host_add_read_hook(int (*hook)(uint16_t, uint8_t *))
{
    if (g.read_hook_count >= 8)
        return 0;
    g.read_hooks[g.read_hook_count++] = hook;
    return 1;
}

void apu_host_clear_hooks(void)
{
    g.write_hook_count = g.read_hook_count = 0;
    std::fill(std::begin(g.write_hooks), std::end(g.write_hooks), nullptr);
    std::fill(std::begin(g.read_hooks), std::end(g.read_hooks), nullptr);
}

void apu_host_set_suppress(bool on) { g.suppress = on; }

void apu_touch_add(uint64_t amount) { g.touch_counter += amount; }
void apu_host_set_touch_master(uint64_t master_clock) { g.touch_master = master_clock; }

void apu_touch(void)
{
    // touch_seen is not moved here, so touches made while accounting is on are still owed once it
    // is off.
    if (g.accounting)
        return;
    const uint64_t delta = g.touch_counter - g.touch_seen;
    g.touch_seen = g.touch_counter;
    const auto u = static_cast<uint64_t>(static_cast<double>(delta) * touch_scale());
    // A scaled touch is worth 2/7 of an SPC clock: 70 touches at scale 1 add 20 clocks.
    apu_host::budget() += static_cast<double>(u) * 2.0 / 7.0;
    g.touch_master = apu_host::master_now();

    const uint64_t now = audio_stats_ticks();
    // Moving topup_tick without adding clocks means the time spent in run-ahead is not charged by
    // a later call.
    if (g.runahead_query && g.runahead_query()) {
        g.topup_tick = now;
        audio_stats_topup(0, 0);
        return;
    }
    const uint32_t ring = g.ring_read_query ? g.ring_read_query() : apu_host::ring_read_counter();
    if (ring != g.ring_seen) {
        g.ring_seen = ring;
        g.ring_tick = now;
    }
    // A ring_tick of 0 means no movement of the read counter has been seen yet. Otherwise a move
    // less than 250 ticks ago rules out a top-up.
    if (g.ring_tick != 0 && now - g.ring_tick < 250) {
        // The audio device is draining the ring: it paces the APU.
        g.topup_tick = now;
        audio_stats_topup(0, 0);
        return;
    }
    // The first call has no earlier tick to measure from, so it just records one. After that a
    // tick is worth 1,024 clocks, up to 32 ticks: a gap of 5 adds 5,120, and a gap of 500 adds
    // 32,768, which apu_catch_up_budget then cuts to 10,000.
    if (g.topup_tick != 0) {
        const uint64_t cycles = std::min<uint64_t>(now - g.topup_tick, 32) * 1024;
        apu_host::budget() += static_cast<double>(cycles);
        audio_stats_topup(cycles, 1);
    }
    g.topup_tick = now;
}

void apu_host_topup_reset_for_test(void)
{
    g.ring_seen = 0;
    g.ring_tick = 0;
    g.topup_tick = 0;
}

void apu_write_port_now(apu_state *apu, uint8_t port, uint8_t value)
{
    apu->cpu_to_apu[port & 3] = value;
    apu_port_event_landing(port & 3, value);
}

void apu_write_port(uint16_t addr, uint8_t value)
{
    if (g.suppress)
        return;
    bool consumed = false;
    // The loop goes on after a hook consumes the write, so later hooks still see it. They run
    // before the host lock is taken.
    for (int i = 0; i < g.write_hook_count; i++) {
        if (g.write_hooks[i] && g.write_hooks[i](addr, value))
            consumed = true;
    }
    if (consumed)
        return;
    apu_state *apu = g.apu;
    if (!apu)
        return;
    const uint8_t port = addr & 3;
    host_lock();
    if (apu_master_clock_mode()) {
        apu_port_event_cpu_write(port, value);
        g.port_addr = addr;
        g.port_addr_set = true;
        const uint64_t target = apu_host_master_write_target();
        g.port_addr_set = false;
        // A refused push is tried again after one APU step, so the write is not dropped.
        while (!apu_queue_push_master(apu, port, value, target))
            apu_step(apu);
        // The target may lie behind the APU, in which case the write counts from the APU's present
        // clock.
        g.last_write_clock = std::max(target, apu->spc_clock);
    } else {
        const bool guest = apu_guest_sync_active();
        // Free-running mode must spend the owed clocks before the latch changes, or the SPC700
        // would see the new value too early.
        if (!guest) {
            apu_touch();
            apu_catch_up_budget();
        }
        apu_port_event_cpu_write(port, value);
        if (guest) {
            const uint64_t target = apu_guest_target_clock();
            while (!apu_queue_push_guest(apu, port, value, target))
                apu_step(apu);
            g.last_write_clock = apu->last_queued_clock;
        } else {
            apu_write_port_now(apu, port, value);
        }
    }
    apu_port_log_cpu(addr, "W", value);
    host_unlock();
}

void apu_sync_port_read(uint16_t addr)
{
    // Lets apu_clock_from_master pick the lead for this port. Left set, it would alter later
    // conversions that belong to no port access.
    g.port_addr = addr;
    g.port_addr_set = true;
    port_read_sync();
    g.port_addr_set = false;
}

void apu_sync_port_read_interp(void)
{
    // Sets no address of its own: it uses the one left in g, if port_addr_set is on, and then
    // drops it.
    port_read_sync();
    g.port_addr_set = false;
}

// The low two address bits choose the port, so $2145 reads port 1.
uint8_t apu_port_latch(uint16_t addr) { return g.apu ? g.apu->apu_to_cpu[addr & 3] : 0; }

uint8_t apu_filter_port_read(uint16_t addr, uint8_t value)
{
    if (g.suppress || g.read_hook_count == 0)
        return value;
    // Unlike the write hooks, the first one to return non-zero ends the loop. A hook that returns
    // 0 may still have changed the value, and the next one is given the result.
    for (int i = 0; i < g.read_hook_count; i++) {
        if (g.read_hooks[i] && g.read_hooks[i](addr, &value))
            break;
    }
    return value;
}

// What the frame runner and its traces ask of the APU.
int snes_has_apu(void) { return g.apu != nullptr; }
uint8_t *apu_ram_ptr(void) { return g.apu ? g.apu->ram : nullptr; }

} // extern "C"
