// Whether the clocks a state puts back agree with each other. A machine that
// wrote the state keeps them close: every save, snapshot and rewind capture
// is taken between frames, where the beam, the coprocessors and the CPU lie
// within a frame and one general DMA of all eight channels of each other
// (the beam may still owe the CPU the rest of a transfer), and the APU is
// within a frame of the target its next sync runs it to. A forged state can
// put them 2^32 clocks apart with one byte, and the first frame after the
// load would then run, or wait, for billions of clocks. Such a state is
// refused with the pair that disagrees, before anything is applied.
#include "host/savestate/savestate_internal.h"

#include <cstddef>
#include <cstdio>

#include "apu/apu_host.h"
#include "core/cart/cart.h"
#include "core/coprocessors/cx4/cx4.h"
#include "core/coprocessors/dsp1/dsp1.h"
#include "core/coprocessors/gsu/gsu.h"
#include "core/coprocessors/sa1/sa1.h"
#include "core/machine/machine.h"

namespace vendrel::savestate {

namespace {

// Sixteen frames: far more than the spread above, and little enough that
// the first frame after a load closes any gap well inside one APU sync's
// budget (1,048,576 SPC clocks).
constexpr uint64_t kMasterSlack = 16 * APU_FRAME_MASTER; // 5,717,888
constexpr uint64_t kSpcSlack = 16 * APU_FRAME_SPC;       // 273,408

// The queue part of the block (its layout is the APU's snapshot part).
constexpr size_t kQueueHead = 16384, kQueueTail = 16388, kSpcClock = 16392, kGuestCpuBase = 16400,
                 kGuestSpcBase = 16408, kLastQueued = 16424, kAnchorValid = 16432;

char g_message[192];

uint64_t distance(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

const char *disagree(const char *what, unsigned long long apart, unsigned long long limit, const char *unit)
{
    std::snprintf(g_message, sizeof g_message, "%s: the clocks do not agree: %s %llu %s apart (at most %llu)",
                  "runtime block refused", what, apart, unit, limit);
    return g_message;
}

const char *master_apart(const char *what, uint64_t clock, uint64_t master)
{
    const uint64_t d = distance(clock, master);
    return d > kMasterSlack ? disagree(what, d, kMasterSlack, "master clocks") : nullptr;
}

// What a coprocessor's cycle count owes or is owed, in cycles of its clock:
// at most the slack's worth.
const char *owes(const char *what, int64_t owed, uint64_t clock_hz)
{
    const uint64_t limit = kMasterSlack * clock_hz / APU_MASTER_HZ;
    const uint64_t size = owed < 0 ? 0 - (uint64_t)owed : (uint64_t)owed;
    if (size <= limit)
        return nullptr;
    std::snprintf(g_message, sizeof g_message,
                  "runtime block refused: the clocks do not agree: the %s owes %lld cycles (at most %llu either way)",
                  what, (long long)owed, (unsigned long long)limit);
    return g_message;
}

} // namespace

uint64_t block_master_clock(const rbrs_block &b) { return get64(b.cpu_regs + offsetof(snes_cpu_regs, master_cycles)); }

const char *clock_refusal(const rbrs_block &b)
{
    const uint64_t master = block_master_clock(b);
    if (const char *why = master_apart("the beam's and the CPU's are", b.clock_mark, master))
        return why;

    // The APU: what is queued lands soon after its clock...
    const uint8_t *q = b.apu_queue;
    const uint64_t spc = get64(q + kSpcClock);
    const uint64_t last_queued = get64(q + kLastQueued);
    if (last_queued > spc && last_queued - spc > kSpcSlack)
        return disagree("the APU port queue's last landing and the APU's are", last_queued - spc, kSpcSlack,
                        "SPC clocks");
    const uint32_t head = get32(q + kQueueHead), tail = get32(q + kQueueTail);
    for (uint32_t c = head; c != tail; c++) {
        const uint64_t landing = get64(q + 16 * (c % APU_QUEUE_SIZE));
        if (landing > spc && landing - spc > kSpcSlack)
            return disagree("a queued APU port write and the APU's are", landing - spc, kSpcSlack, "SPC clocks");
    }
    // ...and, in the guest-clock mode, the next frame's target maps to about
    // where the APU is (in the master-clock mode targets follow the master
    // clock and are re-anchored when they stray).
    if (apu_master_clock_mode())
        return nullptr;
    const uint64_t next = apu_master_clock_budget_on() ? b.apu_sync_b[0] : (uint64_t)b.frame_counter * APU_FRAME_SPC;
    const uint64_t cpu_base = get64(q + kGuestCpuBase), spc_base = get64(q + kGuestSpcBase);
    __int128 lag;
    if (q[kAnchorValid]) {
        if (cpu_base > next && cpu_base - next > kSpcSlack)
            return disagree("the APU's guest anchor and the next frame's target are", cpu_base - next, kSpcSlack,
                            "SPC clocks");
        lag = (__int128)spc_base + next - cpu_base - spc;
    } else if (next < 2 * APU_FRAME_SPC) {
        // The first sync anchors at zero.
        lag = (__int128)next - spc;
    } else {
        return nullptr;
    }
    const __int128 size = lag < 0 ? -lag : lag;
    if (size > (__int128)kSpcSlack)
        return disagree("the APU's and the target of its next sync are",
                        size > (__int128)UINT64_MAX ? UINT64_MAX : (unsigned long long)size, kSpcSlack,
                        "SPC clocks");
    return nullptr;
}

const char *machine_clock_refusal(const rbrs_block &b, const snes_machine *loaded, const chip_anchors &anchors)
{
    const snes_cart *cart = loaded ? loaded->cart : nullptr;
    if (!cart)
        return nullptr;
    const uint64_t master = block_master_clock(b);
    if (cart->cx4) {
        if (anchors.has_cx4)
            if (const char *why = master_apart("the Cx4's and the CPU's are", anchors.cx4, master))
                return why;
        if (const char *why = owes("Cx4", cart->cx4->owed, CX4_CLOCK_HZ))
            return why;
    }
    if (cart->dsp1) {
        if (anchors.has_dsp1)
            if (const char *why = master_apart("the DSP-1's and the CPU's are", anchors.dsp1, master))
                return why;
        if (const char *why = owes("DSP-1", cart->dsp1->owed, DSP1_CLOCK_HZ))
            return why;
    }
    if (cart->sa1)
        if (const char *why = master_apart("the SA-1's and the CPU's are", cart->sa1->clock, master))
            return why;
    if (cart->gsu) {
        if (const char *why = master_apart("the SuperFX's and the CPU's are", cart->gsu->anchor, master))
            return why;
        if (const char *why = owes("SuperFX", cart->gsu->budget, APU_MASTER_HZ))
            return why;
    }
    return nullptr;
}

} // namespace vendrel::savestate
