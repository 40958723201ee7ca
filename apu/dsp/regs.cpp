// The S-DSP record, reset and the SPC700's register interface ($F2/$F3).
#include <cstdlib>
#include <cstring>

#include "apu/dsp/dsp.h"
#include "apu/dsp/internal.h"
#include "apu/port_log.h"

using namespace dsp_detail;

namespace {

// Owns the life of an S-DSP record and turns register writes into the fields the sound code works
// from. dsp_write decodes a value into the voices and globals, keeps the raw byte for dsp_read,
// and forwards it to the per-clock form when that is enabled. A reset also resets an attached
// mirror, whose RAM, mask and suspension survive the wipe. Writes are not passed to the mirror
// here; it copies the main state when it mixes.
void mirror_clear(dsp_state *m)
{
    uint8_t *own = m->own_ram;
    const uint8_t mask = m->mirror_mask;
    const uint8_t suspended = m->mirror_suspended;
    std::memset(m, 0, sizeof *m);
    m->own_ram = own;
    m->ram = own;
    m->mirror_mask = mask;
    m->mirror_suspended = suspended;
    if (own)
        std::memset(own, 0, APU_RAM_SIZE);
    // The wipe left m->mirror null, so this call does not come back here.
    dsp_reset(m);
}

} // namespace

extern "C" {

dsp_state *dsp_new(uint8_t *apu_ram)
{
    build_period_lookup();
    auto *d = static_cast<dsp_state *>(std::calloc(1, sizeof(dsp_state)));
    if (!d)
        return nullptr;
    // The RAM is borrowed: dsp_delete frees the mirror's private copy but not this one.
    d->ram = apu_ram;
    dsp_reset(d);
    return d;
}

void dsp_delete(dsp_state *d)
{
    if (!d)
        return;
    if (d->mirror) {
        // The pointer lives inside the mirror record, so the RAM has to be freed first.
        std::free(d->mirror->own_ram);
        std::free(d->mirror);
    }
    std::free(d);
}

void dsp_reset(dsp_state *d)
{
    if (d->mirror)
        mirror_clear(d->mirror);
    std::memset(d->regs, 0, sizeof d->regs);
    d->regs[0x7C] = 0xFF;
    std::memset(d->voice, 0, sizeof d->voice);
    std::memset(&d->g, 0, sizeof d->g);
    dsp_globals &g = d->g;
    g.mute = 1;
    g.soft_reset = 1;
    // The low 15 bits are 0x4000, the same value dsp_clock_resync puts in place of a zero noise
    // state.
    g.noise = -16384;
    g.echo_write = 0;
    g.echo_length = 1;
    g.echo_countdown = 1;
    std::memset(&d->ring, 0, sizeof d->ring);
    std::memset(d->kon_delay, 0, sizeof d->kon_delay);
    std::memset(d->end_pending, 0, sizeof d->end_pending);
    d->global_counter = 0;
    d->mirror_main[0] = d->mirror_main[1] = 0;
    dsp_clock_reset(d);
    // The two forms start with different ENDX values: $FF for the per-sample form, 0 when the
    // per-clock form is enabled.
    if (dsp_per_clock_enabled())
        d->regs[0x7C] = 0;
}

uint8_t dsp_read(dsp_state *d, uint8_t reg) { return d->regs[reg & 0x7F]; }

uint8_t dsp_endx(const dsp_state *d) { return d->regs[0x7C]; }

bool dsp_writes_ram(const dsp_state *d) { return d->g.echo_write != 0; }

void dsp_write(dsp_state *d, uint8_t reg, uint8_t value)
{
    apu_dsp_event_write(reg, value);
    reg &= 0x7F;
    // After the mask x is at most 7, so v is a valid voice even when the register is a global one.
    const int lo = reg & 15, x = reg >> 4;
    dsp_voice &v = d->voice[x];
    dsp_globals &g = d->g;
    switch (lo) {
    case 0: v.vol_l = static_cast<int8_t>(value); break;
    case 1: v.vol_r = static_cast<int8_t>(value); break;
    case 2: v.pitch = static_cast<uint16_t>((v.pitch & 0x3F00) | value); break;
    case 3: v.pitch = static_cast<uint16_t>((v.pitch & 0xFF) | ((value & 0x3F) << 8)); break;
    case 4: v.srcn = value; break;
    case 5:
        v.attack_period = dsp_rate_period[2 * (value & 15) + 1];
        // Attack takes the odd table entries 1 to 31, decay the even ones 16 to 30; an attack
        // value of 15 gives entry 31.
        v.decay_period = dsp_rate_period[2 * ((value >> 4) & 7) + 16];
        v.gain_in_use = !(value & 0x80);
        break;
    case 6:
        v.sustain_period = dsp_rate_period[value & 31];
        // The top three bits give steps of 256: 0 makes 256, and 7 makes 2048, just above the
        // highest level of 2047.
        v.sustain_boundary = static_cast<uint16_t>(((value >> 5) + 1) * 256);
        break;
    case 7:
        v.gain_direct = !(value & 0x80);
        if (v.gain_direct) {
            // Seven bits are scaled to the level range, so $7F gives 2032. gain_kind and
            // gain_period keep their old values in this mode.
            v.gain_level = static_cast<uint16_t>((value & 0x7F) * 16);
        } else {
            v.gain_kind = (value >> 5) & 3;
            v.gain_period = dsp_rate_period[value & 31];
        }
        break;
    case 0xF: g.fir[x] = static_cast<int8_t>(value); break;
    case 0xC:
        switch (x) {
        case 0: g.mvol_l = static_cast<int8_t>(value); break;
        case 1: g.mvol_r = static_cast<int8_t>(value); break;
        case 2: g.evol_l = static_cast<int8_t>(value); break;
        case 3: g.evol_r = static_cast<int8_t>(value); break;
        case 4:
            for (int i = 0; i < 8; i++)
                d->voice[i].kon_pending = (value >> i) & 1;
            break;
        case 5:
            for (int i = 0; i < 8; i++)
                d->voice[i].koff = (value >> i) & 1;
            break;
        case 6:
            g.soft_reset = (value >> 7) & 1;
            g.mute = (value >> 6) & 1;
            // The bit disables echo writes, hence the inversion; dsp_writes_ram reports the
            // result.
            g.echo_write = !(value & 0x20);
            g.noise_period = dsp_rate_period[value & 31];
            break;
        default: break;
        }
        break;
    case 0xD:
        switch (x) {
        case 0: g.efb = static_cast<int8_t>(value); break;
        case 2:
            for (int i = 0; i < 8; i++)
                d->voice[i].pmon = (value >> i) & 1;
            break;
        case 3:
            for (int i = 0; i < 8; i++)
                d->voice[i].non = (value >> i) & 1;
            break;
        case 4:
            for (int i = 0; i < 8; i++)
                d->voice[i].eon = (value >> i) & 1;
            break;
        case 5: g.dir = static_cast<uint16_t>(value << 8); break;
        case 6: g.esa = static_cast<uint16_t>(value << 8); break;
        // Length counts stereo frames of four bytes, so 3 gives 1536 frames or 6144 bytes, and 0
        // still leaves one frame. The running echo_countdown is not touched here.
        case 7: g.echo_length = static_cast<uint16_t>((value & 15) ? (value & 15) * 512 : 1); break;
        default: break;
        }
        break;
    default: break;
    }
    // Writing ENDX clears all its bits whatever the value.
    d->regs[reg] = reg == 0x7C ? 0 : value;
    if (dsp_per_clock_enabled())
        dsp_clock_write(d, reg, value);
}

} // extern "C"
