// Running the APU up to a target: the master-clock sync, the guest-clock
// sync in slices that release the emulation lock, the free-running budget
// and the frame runner's boundary entries.
#include <cmath>

#include "apu/host/host_state.h"
#include "apu/port_log.h"
#include "apu/switches.h"
#include "base/services.h"

using apu_host::g;

// Runs the APU forward by three routes. apu_sync_to runs past an SPC clock; apu_sync_guest maps a
// guest clock through the anchor pair and runs in slices; apu_catch_up_budget spends the whole
// clocks in budget(), which is the linked machine's slot if there is one and g.budget otherwise.
// guest_sync_settled is the shortcut for a guest sync with no work and has to leave the same
// fields behind. apu_sync_guest must be entered with the host lock held, since it gives the lock
// up between slices.
double &apu_host::budget()
{
    double *slot = link && link->budget_slot ? link->budget_slot() : nullptr;
    return slot ? *slot : g.budget;
}

namespace {

constexpr int kSlice = 17088;
constexpr int64_t kGuestBudget = 1031488; // plus the first slice: 1,048,576

// The SPC clock a guest-clock sync to `target` runs to, from a valid anchor
// at or before it: never before a write already queued.
inline uint64_t guest_spc_target(const apu_state *apu, uint64_t target)
{
    // With guest_cpu_base 1000 and guest_spc_base 5000, a target of 1300 becomes 5300. If a write
    // is queued for 5400, the result is 5400, so the run reaches that write.
    const uint64_t spc_target = apu->guest_spc_base + (target - apu->guest_cpu_base);
    return spc_target < apu->last_queued_clock ? apu->last_queued_clock : spc_target;
}

} // namespace

bool apu_host::guest_sync_settled(uint64_t target)
{
    apu_state *apu = g.apu;
    // A missing anchor is left to the full sync, which may set one.
    if (!apu || !apu->anchor_valid || target < apu->guest_cpu_base)
        return false;
    const uint64_t spc_target = guest_spc_target(apu, target);
    if (apu->spc_clock < spc_target)
        return false;
    // A write already due has to land, which the shortcut does not do. Equal head and tail mean an
    // empty queue.
    if (apu->queue_head != apu->queue_tail && apu->queue[apu->queue_head % APU_QUEUE_SIZE].clock <= apu->spc_clock)
        return false;
    // What apu_sync_guest leaves when it has nothing to run or land.
    g.last_sync_cycles = 0;
    apu->stop_hit = 0;
    apu->sync_target = spc_target;
    apu->sync_active = 0;
    return true;
}

extern "C" {

void apu_run(apu_state *apu, int cycles) { apu_run_cycles(apu, cycles); }

bool apu_sync_to(apu_state *apu, uint64_t target, int64_t budget)
{
    (void)spc_access_timing();
    apu->sync_active = 1;
    apu->stop_hit = 0;
    apu->sync_target = target;
    bool ok;
    for (;;) {
        // The clock must pass the target, not just reach it, hence the + 1 below: at clock 100
        // with target 100, one more clock is run. A stop request also counts as success.
        if (target < apu->spc_clock || apu->stop_hit) {
            ok = true;
            break;
        }
        if (budget <= 0) {
            ok = false;
            break;
        }
        int64_t n = static_cast<int64_t>(target - apu->spc_clock) + 1;
        if (n > budget)
            n = budget;
        apu_run_cycles(apu, static_cast<int>(n));
        // Charged by the clocks asked for, not those run, so the loop ends even if the APU returns
        // early.
        budget -= n;
    }
    apu->sync_active = 0;
    apu->stop_hit = 0;
    return ok;
}

bool apu_sync_guest_slice(apu_state *apu, uint64_t target, int allowance)
{
    if (!apu->anchor_valid) {
        // An anchor is set, with both clocks at 0, just for targets inside the first two frames. A
        // later target without an anchor reports done and runs nothing.
        if (target > 2 * APU_FRAME_SPC - 1)
            return true;
        apu->guest_cpu_base = apu->guest_spc_base = 0;
        apu->last_guest_target = 0;
        apu->last_queued_clock = 0;
        apu->anchor_valid = 1;
    }
    if (target < apu->guest_cpu_base)
        return true;
    const uint64_t spc_target = guest_spc_target(apu, target);
    apu->stop_hit = 0;
    apu->sync_target = spc_target;
    apu->sync_active = apu_switches::get().access_timing ? 1 : 0;
    while (!apu->stop_hit) {
        // Draining before the clock test lands writes due exactly at the target, even when there
        // is nothing left to run.
        apu_queue_drain(apu);
        if (apu->spc_clock >= spc_target)
            break;
        // False means out of allowance, not failure: the caller may come back with more, and the
        // work resumes from spc_clock.
        if (allowance <= 0) {
            apu->sync_active = 0;
            return false;
        }
        uint64_t n = spc_target - apu->spc_clock;
        if (n > static_cast<uint64_t>(allowance))
            n = static_cast<uint64_t>(allowance);
        apu_run_cycles(apu, static_cast<int>(n));
        allowance -= static_cast<int>(n);
    }
    apu->sync_active = 0;
    apu->stop_hit = 0;
    return true;
}

bool apu_sync_guest(uint64_t target)
{
    g.last_sync_cycles = 0;
    apu_state *apu = g.apu;
    if (!apu)
        return true;
    int allowance = kSlice;
    int64_t remaining = kGuestBudget;
    for (;;) {
        const uint64_t before = apu->spc_clock;
        const bool done = apu_sync_guest_slice(apu, target, allowance);
        g.last_sync_cycles += apu->spc_clock - before;
        if (done)
            return true;
        if (remaining <= 0)
            return false;
        // Let the audio thread drain the ring between slices.
        host_unlock();
        // apu is kept across the unlocked gap, so the APU state must stay allocated until the sync
        // returns.
        host_lock();
        // After the first slice this gives 60 full slices and a last one of 6,208 clocks. The test
        // above comes after the slice has run, so that last one can still finish the job.
        allowance = remaining < kSlice ? static_cast<int>(remaining) : kSlice;
        remaining -= allowance;
    }
}

uint64_t apu_last_sync_cycles(void) { return g.last_sync_cycles; }

double apu_budget_get(void) { return apu_host::budget(); }
void apu_budget_set(double budget) { apu_host::budget() = budget; }
void apu_budget_add(double spc_clocks) { apu_host::budget() += spc_clocks; }

void apu_catch_up_budget(void)
{
    double &budget = apu_host::budget();
    if (apu_host::sw().master_mode) {
        // In this mode the master clock sets the pace, so owed clocks are dropped; otherwise they
        // would be run on top of it.
        budget = 0;
        return;
    }
    // Clocks above the cap are lost, not carried over to the next call.
    if (budget > 10000.0)
        budget = 10000.0;
    // Truncation is the floor from zero up, without the library call.
    const double whole = budget >= 0 ? static_cast<double>(static_cast<int64_t>(budget)) : std::floor(budget);
    // The fraction stays for next time: 12.75 runs 12 clocks and leaves 0.75. With no APU attached
    // nothing is spent.
    if (whole >= 1.0 && g.apu) {
        apu_set_port_sync_flag(1);
        apu_run_cycles(g.apu, static_cast<int>(whole));
        apu_set_port_sync_flag(0);
        budget -= whole;
    }
    if (budget < 0)
        budget = 0;
}

int apu_sync_is_master_clock(void) { return apu_master_clock_mode() ? 1 : 0; }

int apu_frame_sync_master_clock(uint64_t budget)
{
    // With no APU there is nothing to wait for, which is reported as success.
    if (!g.apu)
        return 1;
    return apu_sync_to(g.apu, apu_master_target_clock(), static_cast<int64_t>(budget)) ? 1 : 0;
}

int apu_frame_sync_guest_clock(uint64_t target, uint64_t *ran)
{
    const bool ok = apu_sync_guest(target);
    if (ran)
        *ran = g.last_sync_cycles;
    return ok ? 1 : 0;
}

} // extern "C"
