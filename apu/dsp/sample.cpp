// The per-sample S-DSP: one call computes a whole stereo output sample.
#include <cstring>

#include "apu/dsp/dsp.h"
#include "apu/dsp/internal.h"
#include "apu/dsp/shadow.h"

using namespace dsp_detail;

namespace dsp_detail {

// Indexed directly by period. The size of 2049 covers the longest period the tick tests accept,
// 2048.
uint16_t g_offset_by_period[2049];

// This has to run before dsp_rate_tick or noise_tick is relied on, since until then the offsets
// are all zero. Rate 0 is left out because it has no tick.
void build_period_lookup()
{
    static bool built = false;
    if (built)
        return;
    for (int r = 1; r < 32; r++)
        g_offset_by_period[dsp_rate_period[r]] = dsp_rate_offset[r];
    built = true;
}

} // namespace dsp_detail

namespace {

inline bool tick(dsp_state *d, dsp_voice &v, uint16_t period)
{
    if (period == 0)
        return false;
    // With the global counter on, voices that share a period tick on the same sample. Otherwise
    // each voice counts for itself, and a period of 3 ticks on every third call.
    if (dsp_global_counter_on())
        return dsp_rate_tick(d, period);
    if (++v.own_counter >= period) {
        v.own_counter = 0;
        return true;
    }
    return false;
}

inline int gauss_sample(const dsp_voice &v)
{
    // The top four bits of the counter pick the first of four samples and the next eight the
    // position between them. A counter of 0x3480 gives i = 3 and f = 72, so the table entries used
    // are 183, 439, 328 and 72.
    const int i = v.counter >> 12;
    const int f = (v.counter >> 4) & 0xFF;
    const int16_t *s = v.buf + i;
    int sum = (dsp_gauss[255 - f] * s[0]) >> 10;
    sum += (dsp_gauss[511 - f] * s[1]) >> 10;
    sum += (dsp_gauss[256 + f] * s[2]) >> 10;
    // The first three products wrap to 16 bits, and just the last addition is clamped: a partial
    // sum of 33000 becomes -32536 before the fourth product is added. Clamping earlier would
    // change loud samples.
    sum = static_cast<int16_t>(sum);
    sum += (dsp_gauss[f] * s[3]) >> 10;
    return clamp16(sum) >> 1;
}

// A note starts with the window on its first four samples (buffer[3..6]),
// where the chip's decoder starts: a counter of 0 would play three samples
// of silence first and put the whole note three samples late.
constexpr uint16_t kNoteStart = 0x3000;

// The decode fills buffer[3..18], so the window set here lands on the new block's first samples.
inline void start_note(dsp_state *d, int vi)
{
    d->voice[vi].counter = kNoteStart;
    dsp_decode_brr_block(d, vi);
}

bool g_rest_shortcut = true;

// A voice with no pitch, keyed off and with its envelope at zero plays
// silence, and its step would leave it and the registers it reports as they
// are: the step is skipped. (A modulated pitch of zero stays zero.)
inline bool voice_at_rest(const dsp_state *d, int vi)
{
    // The pending states are tested too, because their work is done inside the step: a key-on, its
    // delay countdown or a held ENDX bit would stall if the step were skipped.
    const dsp_voice &v = d->voice[vi];
    return g_rest_shortcut && v.pitch == 0 && v.level == 0 && v.env_mode == DSP_ENV_RELEASE && !v.kon_pending &&
           v.output == 0 && !d->kon_delay[vi] && !d->end_pending[vi] && g_interp.alt_output[vi] == 0 &&
           d->regs[vi * 16 + 8] == 0 && d->regs[vi * 16 + 9] == 0;
}

inline bool noise_tick(const dsp_state *d, uint16_t period)
{
    if (period == 0 || period > 2048)
        return false;
    // The counter runs downwards, so two ticks ahead means two less, wrapping within 0..30719: a
    // counter of 1 gives 30719.
    const int32_t ahead = d->global_counter >= 2 ? d->global_counter - 2 : d->global_counter + 30718;
    return (static_cast<uint32_t>(ahead) + g_offset_by_period[period]) % period == 0;
}

inline void noise_step(dsp_globals &g)
{
    const int n = g.noise;
    // A shift register: the exclusive-or of bits 1 and 0 enters at bit 14 and is copied to bit 15
    // as the sign. From 1 the next value is 0xC000, or -16384. A value of 0 would stay 0.
    const int bit = (n ^ (n >> 1)) & 1;
    g.noise = static_cast<int16_t>((bit << 14) | (bit << 15) | ((n >> 1) & 0x3FFF));
}

} // namespace

extern "C" {

void dsp_rest_shortcut_force(int on) { g_rest_shortcut = on != 0; }

// No state changes here, so any number of voices may ask within one sample and get the same answer
// for the same period. The offset shifts the phase in which each period ticks.
bool dsp_rate_tick(const dsp_state *d, uint16_t period)
{
    // Period 0 (rate 0, also the noise period right after reset) never ticks.
    if (period == 0 || period > 2048)
        return false;
    const uint32_t offset = g_offset_by_period[period];
    return (static_cast<uint32_t>(d->global_counter) + offset) % period == 0;
}

// Decodes one nine-byte block into buffer[3..18] and moves brr_addr past it. The flags tested at
// the start are those of the block before, since that is the one that has just been played out;
// the new header's flags are stored for the next call.
void dsp_decode_brr_block(dsp_state *d, int vi)
{
    dsp_voice &v = d->voice[vi];
    // The last three samples move to the front before the loop overwrites them, so the four-sample
    // window can straddle two blocks.
    v.buf[0] = v.buf[16];
    v.buf[1] = v.buf[17];
    v.buf[2] = v.buf[18];
    const int endx_at = dsp_endx_at();
    // After an end block, playback goes on at the loop address, the second word of the directory
    // entry. Flags of exactly 1 mean end without loop, which also silences the voice.
    if (v.flags & 1) {
        v.brr_addr = rd16(d->ram, static_cast<uint16_t>(d->g.dir + v.srcn * 4 + 2));
        if (v.flags == 1) {
            v.env_mode = DSP_ENV_RELEASE;
            v.level = 0;
        }
        if (endx_at < 0)
            d->regs[0x7C] |= static_cast<uint8_t>(1u << vi);
    }
    const uint8_t *ram = d->ram;
    const uint8_t header = ram[v.brr_addr];
    const int shift = header >> 4;
    const int filter = (header >> 2) & 3;
    v.flags = header & 3;
    // With a set ENDX position the bit is held back here, and dsp_voice_step raises it once the
    // window gets that far into this block.
    if (endx_at >= 0 && (header & 1))
        d->end_pending[vi] = 1;
    int p1 = v.p1, p2 = v.p2;
    for (int k = 0; k < 16; k++) {
        const uint8_t byte = ram[static_cast<uint16_t>(v.brr_addr + 1 + (k >> 1))];
        int n = (k & 1) ? (byte & 15) : (byte >> 4);
        // Sign-extends the nibble: 15 becomes 7, then -1.
        n = (n ^ 8) - 8;
        // Shifts 13 to 15 do not scale the nibble: they leave just its sign, as 0 or -2048.
        int s = shift <= 12 ? (n << shift) >> 1 : (n < 0 ? -2048 : 0);
        // The filters predict from the two samples before, in shifts that round as they go: 15/16
        // of p1; 61/32 of p1 less 15/16 of p2; 115/64 of p1 less 13/16 of p2. Rewriting them as
        // one multiplication would change low bits, which feed into later samples.
        switch (filter) {
        case 1: s += p1 + ((-p1) >> 4); break;
        case 2: s += 2 * p1 + ((-3 * p1) >> 5) - p2 + (p2 >> 4); break;
        case 3: s += 2 * p1 + ((-13 * p1) >> 6) - p2 + ((3 * p2) >> 4); break;
        default: break;
        }
        s = clamp16(s);
        // The doubling wraps after the clamp: 20000 becomes 40000, which reads as -25536 and
        // halves to -12768. The wrapped value is also what the next prediction uses.
        s = static_cast<int16_t>(s << 1) >> 1; // 15 significant bits
        v.buf[3 + k] = static_cast<int16_t>(s);
        p2 = p1;
        p1 = s;
    }
    v.p1 = static_cast<int16_t>(p1);
    v.p2 = static_cast<int16_t>(p2);
    v.brr_addr = static_cast<uint16_t>(v.brr_addr + 9);
}

void dsp_envelope_step(dsp_state *d, int vi)
{
    dsp_voice &v = d->voice[vi];
    int L = v.level;
    // Release ignores gain and rate periods and falls by 8 per call, so full level takes 256 calls
    // to reach zero.
    if (v.env_mode == DSP_ENV_RELEASE) {
        L -= 8;
        v.level = static_cast<uint16_t>(L < 0 ? 0 : L);
        return;
    }
    // Direct gain sets the level without a tick and leaves the envelope phase where it was.
    if (v.gain_in_use && v.gain_direct) {
        v.level = v.gain_level;
        return;
    }
    uint16_t period;
    if (v.gain_in_use)
        period = v.gain_period;
    else if (v.env_mode == DSP_ENV_ATTACK)
        period = v.attack_period;
    else if (v.env_mode == DSP_ENV_DECAY)
        period = v.decay_period;
    else
        period = v.sustain_period;
    if (!tick(d, v, period))
        return;
    if (v.gain_in_use) {
        switch (v.gain_kind) {
        case 0: L -= 32; if (L < 0) L = 0; break;
        // The exponential step shrinks with the level: 2047 loses 8, 200 loses 1. At 0 the shift
        // gives -1 and the step is 0, so the level rests there.
        case 1: L -= ((L - 1) >> 8) + 1; break;
        case 2: L += 32; break;
        default: L += L < 1536 ? 32 : 8; break;
        }
        if (L > 2047)
            L = 2047;
        if (L < 0)
            L = 0;
    } else if (v.env_mode == DSP_ENV_ATTACK) {
        // An attack period of 1 takes the large step and reaches the top in two ticks: 0, 1024,
        // then 2048 limited to 2047.
        L += v.attack_period == 1 ? 1024 : 32;
        if (L > 2047)
            L = 2047;
    } else {
        L -= ((L - 1) >> 8) + 1;
        if (L < 0)
            L = 0;
    }
    // The phase is tested after the level has moved, and under gain as well, so a gain ramp can
    // end the attack. The new phase's period applies from the next call.
    if (v.env_mode == DSP_ENV_ATTACK && L >= 2016)
        v.env_mode = DSP_ENV_DECAY;
    else if (v.env_mode == DSP_ENV_DECAY && L < v.sustain_boundary)
        v.env_mode = DSP_ENV_SUSTAIN;
    v.level = static_cast<uint16_t>(L);
}

void dsp_voice_step(dsp_state *d, int vi)
{
    dsp_voice &v = d->voice[vi];
    const int mode = g_interp.mode;
    // During the delay the voice is silent and its pitch counter stands still. The call that
    // reaches zero starts the note but still outputs nothing.
    if (d->kon_delay[vi]) {
        v.output = 0;
        v.level = 0;
        g_interp.alt_output[vi] = 0;
        if (--d->kon_delay[vi] == 0)
            start_note(d, vi);
        return;
    }
    int p = v.pitch;
    // The voice before scales the pitch around 1: an output of 8192 gives (512 + 1024) / 1024, so
    // 0x1000 becomes 0x1800. Voice 0 has no voice before it. The upper limit keeps a modulated
    // pitch from crossing more than one block per sample.
    if (vi > 0 && v.pmon) {
        p = (((d->voice[vi - 1].output >> 4) + 1024) * p) >> 10;
        if (p > 0x3FFF)
            p = 0x3FFF;
        if (p < 0)
            p = 0;
    }
    // Overflowing 16 bits means the window has passed sample 15. The decode moves the last three
    // samples to the front, and the wrapped counter then indexes the new buffer: 0xF800 plus
    // 0x1000 continues at 0x0800.
    if (static_cast<uint32_t>(v.counter) + static_cast<uint32_t>(p) > 0xFFFF) {
        // The old buffer is copied first because the decode overwrites it.
        if (mode == 2)
            std::memcpy(g_interp.history[vi], v.buf, sizeof v.buf);
        dsp_decode_brr_block(d, vi);
    }
    v.counter = static_cast<uint16_t>(v.counter + p);

    const int endx_at = dsp_endx_at();
    // ENDX_AT counts samples into the block from the window's first sample
    // (buffer[3]): the chip raises ENDX as it decodes the block's last four.
    const int endx_index = endx_at + 3 > 15 ? 15 : endx_at + 3;
    if (d->end_pending[vi] && (v.counter >> 12) >= endx_index) {
        d->end_pending[vi] = 0;
        d->regs[0x7C] |= static_cast<uint8_t>(1u << vi);
    }

    int sample, alt = 0;
    if (v.non) {
        sample = d->g.noise;
        alt = sample;
    } else {
        sample = gauss_sample(v);
        if (mode != 0)
            alt = dsp_interpolate_alt(d, vi);
    }

    // Key changes are looked at on every other sample, as toggle flips at the end of dsp_sample.
    // Key-off wins, and a key-on that meets it stays pending until koff is clear.
    if (d->g.toggle == 1) {
        if (v.koff) {
            v.env_mode = DSP_ENV_RELEASE;
        } else if (v.kon_pending) {
            v.kon_pending = 0;
            // Without this, an end flag left by the old note would make the first decode jump to
            // the loop address instead of the start address read below.
            v.flags = 0;
            v.brr_addr = rd16(d->ram, static_cast<uint16_t>(d->g.dir + v.srcn * 4));
            std::memset(v.buf, 0, sizeof v.buf);
            std::memset(g_interp.history[vi], 0, sizeof g_interp.history[vi]);
            v.level = 0;
            v.env_mode = DSP_ENV_ATTACK;
            d->regs[0x7C] &= static_cast<uint8_t>(~(1u << vi));
            d->end_pending[vi] = 0;
            const int delay = dsp_kon_delay();
            if (delay > 0) {
                d->kon_delay[vi] = static_cast<uint8_t>(delay > 255 ? 255 : delay);
                v.output = 0;
                g_interp.alt_output[vi] = 0;
                return;
            }
            start_note(d, vi);
        }
    }
    if (d->g.soft_reset) {
        v.env_mode = DSP_ENV_RELEASE;
        v.level = 0;
    }
    dsp_envelope_step(d, vi);
    const int level = v.level;
    d->regs[vi * 16 + 8] = static_cast<uint8_t>(level >> 4);
    // The register gets the output shifted down by seven more bits, and the envelope register
    // above it the top seven of the level's eleven bits.
    d->regs[vi * 16 + 9] = static_cast<uint8_t>((sample * level) >> 18);
    v.output = static_cast<int16_t>((sample * level) >> 11);
    // The alternative output is kept apart: pitch modulation, echo and the registers go on using
    // the standard one, so the choice of interpolation does not alter what a program can read
    // back.
    g_interp.alt_output[vi] = (alt * level) >> 11;
}

void dsp_echo_step(dsp_state *d, int *left, int *right)
{
    dsp_globals &g = d->g;
    const uint16_t a = static_cast<uint16_t>(g.esa + g.echo_pos * 4);
    const int idx = g.fir_index;
    // Echo samples enter the filter history halved, to 15 bits.
    g.fir_l[idx] = static_cast<int16_t>(static_cast<int16_t>(rd16(d->ram, a)) >> 1);
    g.fir_r[idx] = static_cast<int16_t>(static_cast<int16_t>(rd16(d->ram, static_cast<uint16_t>(a + 2))) >> 1);
    int fl = 0, fr = 0;
    // With every coefficient zero the filter gives zero: its sums are skipped.
    uint64_t coefficients;
    static_assert(sizeof g.fir == sizeof coefficients, "eight one-byte coefficients");
    std::memcpy(&coefficients, g.fir, sizeof coefficients);
    if (coefficients != 0) {
        for (int k = 0; k < 7; k++) {
            // The slot after idx holds the oldest sample. With idx = 5, coefficient 0 meets slot 6
            // and coefficient 7 meets slot 5, the sample just read.
            const int h = (idx + 1 + k) & 7;
            fl += (g.fir[k] * g.fir_l[h]) >> 6;
            fr += (g.fir[k] * g.fir_r[h]) >> 6;
        }
        // As in gauss_sample, the earlier taps wrap and just the last addition is clamped.
        fl = static_cast<int16_t>(fl) + ((g.fir[7] * g.fir_l[idx]) >> 6);
        fr = static_cast<int16_t>(fr) + ((g.fir[7] * g.fir_r[idx]) >> 6);
        fl = clamp16(fl) & ~1;
        fr = clamp16(fr) & ~1;
    }

    *left = clamp16(*left + ((g.evol_l * fl) >> 7));
    *right = clamp16(*right + ((g.evol_r * fr) >> 7));

    int el = 0, er = 0;
    for (int vi = 0; vi < 8; vi++) {
        const dsp_voice &v = d->voice[vi];
        if (!v.eon)
            continue;
        el = clamp16(el + ((v.output * v.vol_l) >> 6));
        er = clamp16(er + ((v.output * v.vol_r) >> 6));
    }
    el = clamp16(el + ((g.efb * fl) >> 7));
    er = clamp16(er + ((g.efb * fr) >> 7));
    // With writing off, the buffer is still read and the position still advances, so what is in
    // RAM keeps repeating.
    if (g.echo_write) {
        wr16(d->ram, a, static_cast<uint16_t>(el & ~1));
        wr16(d->ram, static_cast<uint16_t>(a + 2), static_cast<uint16_t>(er & ~1));
    }
    g.echo_pos++;
    g.fir_index = (idx + 1) & 7;
    // The length is reloaded at the end of a lap, so a new one takes effect there. The countdown
    // has to be at least 1 on entry, as it is decremented before the test.
    if (--g.echo_countdown == 0) {
        g.echo_countdown = g.echo_length;
        g.echo_pos = 0;
    }
}

// The order matters: the counter moves before the envelopes test it, voices step before they are
// mixed, echo follows the dry mix, and noise advances last so that all voices saw the same value.
void dsp_sample(dsp_state *d)
{
    if (--d->global_counter < 0)
        d->global_counter = 30719;
    const bool alt = g_interp.mode != 0;
    int acc_l = 0, acc_r = 0;
    // Pitch modulation takes the previous voice's output of the sample
    // before, as the chip's pipeline does: step the voices from the last.
    for (int vi = 7; vi >= 0; vi--) {
        if (!voice_at_rest(d, vi))
            dsp_voice_step(d, vi);
    }
    // Silent voices add nothing: the clamped sum is only run when one sounds.
    int sounding = 0;
    for (int vi = 0; vi < 8; vi++)
        sounding |= alt ? g_interp.alt_output[vi] : d->voice[vi].output;
    for (int vi = 0; sounding && vi < 8; vi++) {
        const dsp_voice &v = d->voice[vi];
        const int s = alt ? g_interp.alt_output[vi] : v.output;
        // Clamping after each voice makes the sum depend on voice order, so this loop runs upwards
        // although the steps ran downwards.
        acc_l = clamp16(acc_l + ((s * v.vol_l) >> 6));
        acc_r = clamp16(acc_r + ((s * v.vol_r) >> 6));
    }
    int left = acc_l * d->g.mvol_l;
    // The limits are 32768 * 128 on each side, so this equals shifting by 7 and then clamping, as
    // the right channel does.
    left = left < -4194304 ? -32768 : left > 4194303 ? 32767 : left >> 7;
    int right = clamp16((acc_r * d->g.mvol_r) >> 7);

    // The check comes before the echo because the shadow models just the voices; echo is then
    // added to whichever output was chosen.
    if (d->shadow)
        dsp_shadow_check(d->shadow, d, left, right, &left, &right);

    int ml = 0, mr = 0;
    // The mirror's mix replaces the result, but the echo step still runs, since it also updates
    // RAM and the filter history.
    const bool mirrored = d->mirror && dsp_mirror_mix(d, &ml, &mr);
    dsp_echo_step(d, &left, &right);
    if (mirrored) {
        left = ml;
        right = mr;
    }
    if (d->g.mute)
        left = right = 0;

    dsp_globals &g = d->g;
    if (dsp_global_counter_on()) {
        // The chip's voices take the generator two samples after their BRR
        // data and envelope: it runs two counter ticks ahead of them.
        if (noise_tick(d, g.noise_period))
            noise_step(g);
    } else if (g.noise_period != 0 && ++g.noise_counter >= g.noise_period) {
        g.noise_counter = 0;
        noise_step(g);
    }
    ring_store(d, left, right);
    g.toggle ^= 1;
}

} // extern "C"
