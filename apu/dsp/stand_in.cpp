// Stand-in S-DSP (see apu/dsp_stand_in.h).
#include <cstdlib>
#include <cstring>

#include "apu/apu.h"
#include "apu/dsp_stand_in.h"
#include "apu/port_log.h"

namespace {

// Optional and not owned: emit reads through it at each sample, so the counter has to outlive its
// use here.
const uint32_t *g_counter;
// A negative value leaves the choice to the environment variable.
int g_forced = -1;

// A register result each form writes when it emits a sample (ENVX of voice 0).
constexpr uint8_t kResultReg = 0x08;

void emit(dsp_state *d)
{
    d->produced++;
    if (g_counter)
        d->last_sample_counter = *g_counter;
    audio_stats_write(0, 0, 0, 0);
}

} // namespace

extern "C" {

void dsp_stand_in_set_counter_source(const uint32_t *cycle_counter) { g_counter = cycle_counter; }
void dsp_stand_in_force_per_clock(int on) { g_forced = on; }

// The state starts zeroed and just borrows the RAM, which dsp_delete does not free. Returns null
// when the allocation fails.
dsp_state *dsp_new(uint8_t *apu_ram)
{
    auto *d = static_cast<dsp_state *>(std::calloc(1, sizeof(dsp_state)));
    if (d)
        d->ram = apu_ram;
    return d;
}

void dsp_delete(dsp_state *d) { std::free(d); }

void dsp_reset(dsp_state *d)
{
    // The RAM pointer is the one field that outlives the reset, so it is saved around the memset.
    uint8_t *ram = d->ram;
    std::memset(d, 0, sizeof *d);
    d->ram = ram;
    d->clock_regs[0x6C] = 0xE0;
}

void dsp_sample(dsp_state *d)
{
    d->sample_calls++;
    emit(d);
    d->regs[kResultReg] = static_cast<uint8_t>(d->produced);
}

void dsp_clock(dsp_state *d)
{
    d->clock_calls++;
    // One sample per 32 calls. The count goes to both register sets, so a reader of either sees
    // the same result.
    if (d->clock_step == 27) {
        emit(d);
        d->regs[kResultReg] = d->clock_regs[kResultReg] = static_cast<uint8_t>(d->produced);
    }
    d->clock_step = (d->clock_step + 1) & 31;
}

uint8_t dsp_read(dsp_state *d, uint8_t reg) { return d->regs[reg & 0x7F]; }

void dsp_write(dsp_state *d, uint8_t reg, uint8_t value)
{
    // The event gets the register number as passed, before the top bit is masked off.
    apu_dsp_event_write(reg, value);
    reg &= 0x7F;
    // Writing 0x7C clears it whatever the value.
    d->regs[reg] = reg == 0x7C ? 0 : value;
    d->clock_regs[reg] = d->regs[reg];
}

void dsp_serialize(dsp_state *d, state_stream *st) { st->transfer(st, d->regs, sizeof d->regs); }

bool dsp_per_clock_enabled(void)
{
    if (g_forced >= 0)
        return g_forced != 0;
    // The environment is read once and kept. Per-clock is on unless the variable starts with 0, so
    // an unset or empty one means on.
    static int cached = -1;
    if (cached < 0) {
        const char *v = std::getenv("VENDREL_DSP_PER_CLOCK");
        cached = !(v && v[0] == '0');
    }
    return cached != 0;
}

// Restarts the clock form at step 0 from the sample form's registers; dsp_clock_align can then set
// the step to match a cycle counter.
void dsp_clock_resync(dsp_state *d)
{
    std::memcpy(d->clock_regs, d->regs, sizeof d->regs);
    d->clock_step = 0;
    d->to_clock++;
}

void dsp_clock_align(dsp_state *d, uint32_t cycle_counter)
{
    // Step 27 emits the sample, on the cycle whose counter is a multiple of 32.
    d->clock_step = static_cast<uint8_t>((cycle_counter + 27) & 31);
}

// Just counts the call: dsp_clock writes its result to regs as well, so nothing has to be copied
// back.
void dsp_sample_resync(dsp_state *d) { d->to_sample++; }

uint8_t dsp_endx(const dsp_state *d) { return d->regs[0x7C]; }

} // extern "C"
