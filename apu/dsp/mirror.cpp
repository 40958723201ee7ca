// The voice-mask mirror: a second S-DSP that hears only the voices of its
// mask, with its own echo buffer, for listening to parts of the music.
#include <cstdlib>
#include <cstring>

#include "apu/dsp/dsp.h"
#include "apu/dsp/internal.h"

using namespace dsp_detail;

namespace {

// Produces a second mix from chosen voices by borrowing the main S-DSP's registers, voices and
// globals while keeping separate echo RAM and FIR histories. dsp_mirror_set_mask creates the
// mirror; after that dsp_mirror_mix serves the per-sample form and dsp_mirror_sync_regs the
// per-clock form. Both do nothing while the mask is $FF or the mirror is suspended, though the
// mirror stays allocated.
inline dsp_state *active_mirror(dsp_state *d)
{
    dsp_state *m = d->mirror;
    return m && m->mirror_mask != 0xFF && !m->mirror_suspended ? m : nullptr;
}

} // namespace

extern "C" {

bool dsp_mirror_set_mask(dsp_state *d, uint8_t mask)
{
    if (!d->mirror) {
        if (mask == 0xFF)
            return true;
        auto *m = static_cast<dsp_state *>(std::calloc(1, sizeof(dsp_state)));
        auto *ram = static_cast<uint8_t *>(std::calloc(1, APU_RAM_SIZE));
        // Either allocation can fail alone, and free accepts null. d->mirror is still null here,
        // so a later call can try again.
        if (!m || !ram) {
            std::free(m);
            std::free(ram);
            return false;
        }
        m->own_ram = ram;
        m->ram = ram;
        dsp_reset(m);
        d->mirror = m;
    }
    d->mirror->mirror_mask = mask;
    return true;
}

void dsp_mirror_suspend(dsp_state *d, bool suspended)
{
    if (d->mirror)
        d->mirror->mirror_suspended = suspended ? 1 : 0;
}

bool dsp_mirror_mix(dsp_state *d, int *left, int *right)
{
    dsp_state *m = active_mirror(d);
    if (!m)
        return false;
    std::memcpy(m->regs, d->regs, sizeof m->regs);
    std::memcpy(m->voice, d->voice, sizeof m->voice);
    // The globals up to the FIR coefficients; the FIR histories stay the
    // mirror's own.
    int16_t hl[8], hr[8];
    std::memcpy(hl, m->g.fir_l, sizeof hl);
    std::memcpy(hr, m->g.fir_r, sizeof hr);
    m->g = d->g;
    std::memcpy(m->g.fir_l, hl, sizeof hl);
    std::memcpy(m->g.fir_r, hr, sizeof hr);

    const int mode = dsp_interpolation_get();
    int acc_l = 0, acc_r = 0;
    for (int v = 0; v < 8; v++) {
        dsp_voice &mv = m->voice[v];
        // The output is cleared in the record, not just left out of the sum, because the same
        // record goes on to dsp_echo_step.
        if (!((m->mirror_mask >> v) & 1))
            mv.output = 0;
        const int s = mode == 0 ? mv.output : ((m->mirror_mask >> v) & 1 ? g_interp.alt_output[v] : 0);
        // Clamping after each voice makes the order matter: 30000 + 10000 - 10000 ends at 22767,
        // not 30000.
        acc_l = clamp16(acc_l + ((s * mv.vol_l) >> 6));
        acc_r = clamp16(acc_r + ((s * mv.vol_r) >> 6));
    }
    int l = acc_l * m->g.mvol_l;
    // The limits are -32768 * 128 and 32767 * 128 + 127, so this equals the shift and clamp used
    // for the right side. Only -32768 * -128 = 4194304 exceeds them.
    l = l < -4194304 ? -32768 : l > 4194303 ? 32767 : l >> 7;
    int r = clamp16((acc_r * m->g.mvol_r) >> 7);
    dsp_echo_step(m, &l, &r);
    *left = l;
    *right = r;
    return true;
}

dsp_state *dsp_mirror_sync_regs(dsp_state *d, uint8_t *mask)
{
    dsp_state *m = active_mirror(d);
    if (!m)
        return nullptr;
    std::memcpy(m->clk.regs, d->clk.regs, sizeof m->clk.regs);
    // The per-clock form keeps eon outside regs, so the copy above does not bring it along.
    m->clk.eon = d->clk.eon;
    if (mask)
        *mask = m->mirror_mask;
    return m;
}

} // extern "C"
