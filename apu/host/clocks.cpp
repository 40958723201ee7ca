// Clock conversion between the S-CPU master clock and the SPC700 clock, the
// master-clock and guest-clock targets, and the mode switches.
#include <cstdlib>
#include <cstring>

#include "apu/dsp/dsp.h"
#include "apu/host/host_state.h"

extern "C" {

// Turns the S-CPU master clock into SPC clock targets and holds the state g that the host's files
// share. For master-clock mode, apu_clock_from_master adds a lead and rescales; the read and write
// targets halve that, take off master_offset and pass through settle_master_target. The
// guest-clock target comes from the frame anchors or the frame counter instead. The conversion
// also depends on g: port_addr and write_flag must be set just before it and cleared just after.
snes_apu_frame_anchors g_snes_apu_anchors;
uint8_t g_snes_frames_begun;
uint8_t g_snes_master_clock_apu;

} // extern "C"

namespace apu_host {

state g;
const apu_machine_link *link;

namespace {

int32_t env_i32(const char *name)
{
    const char *v = std::getenv(name);
    return v && *v ? static_cast<int32_t>(std::strtol(v, nullptr, 10)) : 0;
}

} // namespace

void load_switches()
{
    switches s{};
    const char *mode = std::getenv("VENDREL_APU_MASTER_CLOCK");
    s.master_mode = mode && mode[0] == '1';
    s.lead = env_i32("VENDREL_APU_LEAD");
    s.write_bias = env_i32("VENDREL_APU_KR");
    s.read_bias = env_i32("VENDREL_APU_KW");
    // Negative values mark these two as unread, and ports.cpp fetches them on first use.
    // sync_watch needs -2 for that because -1 already means off.
    s.touch_scale = -1.0;
    s.sync_watch = -2;
    s.loaded = true;
    g.sw = s;
}

namespace {

// Re-anchors a master-clock target that lies too far from the SPC clock.
uint64_t settle_master_target(int64_t t)
{
    const int64_t spc = g.apu ? static_cast<int64_t>(g.apu->spc_clock) : 0;
    // One unsigned compare tests both ends: t may lie from 4,096 clocks behind spc to 4,194,304
    // ahead of it. At spc - 4097 the sum is -1, which wraps to a huge value and so re-anchors.
    if (static_cast<uint64_t>(t - spc + 4096) > 4198400u) {
        // Both callers subtract master_offset, so adding the gap makes the same master clock map
        // to spc next time.
        g.master_offset += t - spc;
        t = spc;
    }
    return t < 0 ? 0 : static_cast<uint64_t>(t);
}

} // namespace

uint64_t master_now() { return link && link->master_clock ? link->master_clock() : 0; }

uint32_t ring_read_counter()
{
    if (!g.apu || !g.apu->dsp)
        return 0;
    // Written less still waiting gives the reader's position. apu_touch just tests it for a
    // change, so a wrap does no harm.
    return dsp_ring_write_index(g.apu->dsp) - dsp_ring_fill(g.apu->dsp);
}

} // namespace apu_host

using apu_host::g;

extern "C" {

void apu_host_reload_switches_for_test(void) { g.sw.loaded = false; }

void apu_host_attach(apu_state *apu) { g.apu = apu; }
void apu_host_set_machine_link(const apu_machine_link *link) { apu_host::link = link; }
int apu_host_machine_linked(void) { return apu_host::link ? 1 : 0; }
uint64_t apu_host_master_clock(void) { return apu_host::master_now(); }
uint32_t apu_host_frame_counter(void)
{
    const apu_machine_link *l = apu_host::link;
    return l && l->frame_counter ? l->frame_counter() : 0;
}
apu_state *apu_host_apu(void) { return g.apu; }

void apu_host_set_io_cycle_hook(int32_t (*hook)(uint16_t, int32_t)) { g.io_cycle_hook = hook; }
void apu_host_set_runahead_query(int (*query)(void)) { g.runahead_query = query; }
void apu_host_set_ring_read_query(uint32_t (*query)(void)) { g.ring_read_query = query; }
void apu_host_set_clock_hook(uint64_t (*hook)(uint64_t, int32_t)) { g.clock_hook = hook; }
void apu_set_accounting(int on) { g.accounting = on; }
int apu_accounting(void) { return g.accounting; }

bool apu_master_clock_mode(void) { return apu_host::sw().master_mode; }
bool apu_master_clock_budget_on(void) { return g_snes_master_clock_apu != 0; }
bool apu_guest_sync_active(void) { return g_snes_frames_begun != 0; }
void apu_set_guest_sync_active(bool on) { g_snes_frames_begun = on ? 1 : 0; }

uint64_t apu_clock_from_master(void)
{
    const auto &s = apu_host::sw();
    int32_t lead = s.lead;
    // The address counts during a port access alone. The hook wins over the link's io_cycle, and
    // the result of either replaces the lead and is not added to it.
    if (g.port_addr_set) {
        const apu_machine_link *l = apu_host::link;
        if (g.io_cycle_hook)
            lead = g.io_cycle_hook(g.port_addr, s.lead);
        else if (l && l->io_cycle)
            lead = l->io_cycle(g.port_addr, s.lead);
    }
    // Added after the hooks, so a write keeps its 4 extra clocks even when a hook has replaced the
    // lead.
    if (g.write_flag)
        lead += 4;
    const uint64_t master = apu_host::master_now();
    uint64_t d;
    if (g.clock_hook) {
        d = g.clock_hook(master, lead);
    } else if (lead >= 0) {
        d = master + static_cast<uint64_t>(lead);
    } else {
        // A negative lead puts the APU behind the CPU, never before clock 0.
        const uint64_t back = static_cast<uint64_t>(-static_cast<int64_t>(lead));
        d = master > back ? master - back : 0;
    }
    // Whole seconds and the remainder are scaled apart. The result is the same floor as d *
    // APU_CLOCK_HZ / APU_MASTER_HZ, without a product that grows with the whole run time.
    return (d / APU_MASTER_HZ) * APU_CLOCK_HZ + ((d % APU_MASTER_HZ) * APU_CLOCK_HZ) / APU_MASTER_HZ;
}

uint64_t apu_master_target_clock(void)
{
    const int64_t clock = static_cast<int64_t>(apu_clock_from_master());
    const int64_t t = (clock - apu_host::sw().read_bias) / 2 - g.master_offset;
    return apu_host::settle_master_target(t);
}

// The landing clock of a CPU write in master-clock mode.
uint64_t apu_host_master_write_target(void)
{
    // The flag must drop again right after the conversion, or the next read target would carry the
    // write's extra lead.
    g.write_flag = true;
    const int64_t clock = static_cast<int64_t>(apu_clock_from_master());
    g.write_flag = false;
    // The 3 rounds a write later than a read: with no bias or offset, a converted clock of 1001
    // gives 502 here and 500 in apu_master_target_clock.
    const int64_t t = (clock + apu_host::sw().write_bias + 3) / 2 - g.master_offset;
    return apu_host::settle_master_target(t);
}

uint64_t apu_guest_target_clock(void)
{
    const uint64_t master = apu_host::master_now();
    const snes_apu_frame_anchors &an = g_snes_apu_anchors;
    if (apu_master_clock_budget_on()) {
        // A master clock still before the anchor counts as no time elapsed, so the target does not
        // fall below spc_anchor.
        const uint64_t elapsed = master > an.clock_anchor ? master - an.clock_anchor : 0;
        return elapsed * APU_FRAME_SPC / APU_FRAME_MASTER + an.spc_anchor;
    }
    // The clamp keeps the target short of the next frame's start until the frame counter moves on.
    // A master clock before the frame start wraps in the subtraction and is clamped to the same
    // last clock.
    uint64_t into = master - an.frame_start_clock;
    if (into > APU_FRAME_MASTER - 1)
        into = APU_FRAME_MASTER - 1;
    // 64-bit product: a 32-bit one overflows after about 70 minutes of frames.
    return static_cast<uint64_t>(apu_host_frame_counter()) * APU_FRAME_SPC + into * APU_FRAME_SPC / APU_FRAME_MASTER;
}

uint64_t apu_host_last_write_clock(void) { return g.last_write_clock; }
uint64_t apu_host_last_read_target(void) { return g.last_read_target; }

void apu_host_clock_save(apu_host_clock_state *out)
{
    if (!out)
        return;
    out->touch_counter = g.touch_counter;
    out->touch_seen = g.touch_seen;
    out->touch_master = g.touch_master;
    out->master_offset = g.master_offset;
    out->budget = apu_host::budget();
}

void apu_host_clock_restore(const apu_host_clock_state *in)
{
    if (!in)
        return;
    g.touch_counter = in->touch_counter;
    g.touch_seen = in->touch_seen;
    g.touch_master = in->touch_master;
    g.master_offset = in->master_offset;
    // This goes to whichever slot budget() picks now, so the machine link should be in place
    // before a restore.
    apu_host::budget() = in->budget;
}

void apu_host_reset(uint64_t master_clock)
{
    g.touch_counter = 0;
    g.touch_seen = 0;
    g.touch_master = master_clock;
    // Both places are cleared: g.budget is the fallback, while budget() may refer to the linked
    // machine's slot.
    g.budget = 0;
    apu_host::budget() = 0;
    g_snes_frames_begun = 0;
}

} // extern "C"
