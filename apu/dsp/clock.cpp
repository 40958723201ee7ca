// The per-clock S-DSP: a sample period of 32 steps, one per SPC700 cycle,
// each doing a fixed set of voice, echo and housekeeping sub-steps.
#include <cstring>

#include "apu/dsp/dsp.h"
#include "apu/dsp/internal.h"

using namespace dsp_detail;

namespace {

// dsp_clock runs one step per call: housekeeping latches registers, then up to three voice
// sub-steps from kSchedule run, then the echo unit. Neighbouring voices overlap in time yet share
// scratch fields such as pitch, output and brr_header, so the order of slots within a step
// matters. V4 and V5 add a voice's left and right output to the main and echo sums; the echo steps
// filter the delayed sound, mix it in and write the new echo to RAM. Step 27 sends the finished
// pair to the ring, taken from the mirror state when there is one.
enum kind : uint8_t { NONE, V1, V2, V3, V3A, V3B, V3C, V4, V5, V6, V7, V8, V9 };

// One schedule slot. Voice 1, for example, runs V1 at step 20, V2 at step 0 of the next period, V3
// at 1, V4 at 2 and so on to V9 at 7.
struct sub {
    uint8_t voice, kind;
};

// Voice sub-steps of each step, in slot order.
constexpr sub kSchedule[32][3] = {
    {{0, V5}, {1, V2}, {0, NONE}}, {{0, V6}, {1, V3}, {0, NONE}}, {{0, V7}, {1, V4}, {3, V1}},
    {{0, V8}, {1, V5}, {2, V2}},   {{0, V9}, {1, V6}, {2, V3}},   {{1, V7}, {2, V4}, {4, V1}},
    {{1, V8}, {2, V5}, {3, V2}},   {{1, V9}, {2, V6}, {3, V3}},   {{2, V7}, {3, V4}, {5, V1}},
    {{2, V8}, {3, V5}, {4, V2}},   {{2, V9}, {3, V6}, {4, V3}},   {{3, V7}, {4, V4}, {6, V1}},
    {{3, V8}, {4, V5}, {5, V2}},   {{3, V9}, {4, V6}, {5, V3}},   {{4, V7}, {5, V4}, {7, V1}},
    {{4, V8}, {5, V5}, {6, V2}},   {{4, V9}, {5, V6}, {6, V3}},   {{0, V1}, {5, V7}, {6, V4}},
    {{5, V8}, {6, V5}, {7, V2}},   {{5, V9}, {6, V6}, {7, V3}},   {{1, V1}, {6, V7}, {7, V4}},
    {{6, V8}, {7, V5}, {0, V2}},   {{0, V3A}, {6, V9}, {7, V6}},  {{7, V7}, {0, NONE}, {0, NONE}},
    {{7, V8}, {0, NONE}, {0, NONE}}, {{0, V3B}, {7, V9}, {0, NONE}}, {{0, NONE}, {0, NONE}, {0, NONE}},
    {{0, NONE}, {0, NONE}, {0, NONE}}, {{0, NONE}, {0, NONE}, {0, NONE}}, {{0, NONE}, {0, NONE}, {0, NONE}},
    {{0, V3C}, {0, NONE}, {0, NONE}}, {{0, V4}, {2, V1}, {0, NONE}},
};

inline uint8_t &vreg(dsp_state *d, int v, int r) { return d->clk.regs[v * 16 + r]; }

// All rates share one counter; the offset shifts the phase at which a rate ticks. A table period
// of 0 means the rate never ticks, and is caught before the modulo.
inline bool counter_tick(const dsp_clock_state &c, int rate)
{
    const uint16_t period = dsp_rate_period[rate];
    if (period == 0)
        return false;
    return (static_cast<uint32_t>(c.counter) + dsp_rate_offset[rate]) % period == 0;
}

// ENDX, ENVX and OUTX results land in both register files.
inline void result(dsp_state *d, int reg, uint8_t value)
{
    d->clk.regs[reg] = value;
    d->regs[reg] = value;
}

inline int16_t fir_term(const dsp_clock_state &c, int k, int ch)
{
    // k = 0 is the oldest entry, 7 the newest.
    const int h = (c.echo_hist_pos + 1 + k) & 7;
    // A term can reach (-16384 * -128) >> 6 = 32768, which this cast wraps to -32768. fir_sum
    // keeps the full value, because its terms are wrapped later as one sum.
    return static_cast<int16_t>((c.echo_hist[h][ch] * static_cast<int8_t>(c.regs[k * 16 + 0x0F])) >> 6);
}

inline int fir_sum(const dsp_clock_state &c, int k, int ch)
{
    return (c.echo_hist[(c.echo_hist_pos + 1 + k) & 7][ch] * static_cast<int8_t>(c.regs[k * 16 + 0x0F])) >> 6;
}

void echo_read(dsp_state *d, int ch)
{
    dsp_clock_state &c = d->clk;
    const uint16_t a = static_cast<uint16_t>(c.echo_ptr + ch * 2);
    c.echo_hist[c.echo_hist_pos][ch] = static_cast<int16_t>(static_cast<int16_t>(rd16(d->ram, a)) >> 1);
}

int echo_output(dsp_state *d, int ch)
{
    const dsp_clock_state &c = d->clk;
    const int mvol = static_cast<int8_t>(c.regs[0x0C + ch * 0x10]);
    const int evol = static_cast<int8_t>(c.regs[0x2C + ch * 0x10]);
    // Both products stay whole until the sum is clamped: at a volume of $80
    // an input of -32768 gives +32768, which a 16-bit step would turn over.
    return clamp16(((c.main_out[ch] * mvol) >> 7) + ((c.echo_in[ch] * evol) >> 7));
}

void echo_write(dsp_state *d, int ch)
{
    dsp_clock_state &c = d->clk;
    if (c.echo_enabled)
        wr16(d->ram, static_cast<uint16_t>(c.echo_ptr + ch * 2), static_cast<uint16_t>(c.echo_out[ch]));
    // Cleared even when echo writes are off, since the voices add the next period's echo on top of
    // this sum.
    c.echo_out[ch] = 0;
}

void housekeeping(dsp_state *d, int step)
{
    dsp_clock_state &c = d->clk;
    switch (step) {
    // Pitch modulation uses the output of the voice before, so voice 0's bit is dropped.
    case 27: c.pmon = c.regs[0x2D] & 0xFE; break;
    case 28:
        c.dir = c.regs[0x5D];
        c.non = c.regs[0x3D];
        c.eon = c.regs[0x4D];
        break;
    case 29:
        c.every_other ^= 1;
        // Bits taken at the last poll are dropped, so one KON write starts a voice once: $01
        // reaches kon at step 30 and is removed from new_kon here two periods later.
        if (c.every_other)
            c.new_kon = static_cast<uint8_t>(c.new_kon & ~c.kon);
        break;
    case 30:
        if (c.every_other) {
            c.kon = c.new_kon;
            c.koff = c.regs[0x5C];
        }
        c.counter = c.counter == 0 ? 30719 : static_cast<uint16_t>(c.counter - 1);
        if (counter_tick(c, c.regs[0x6C] & 31)) {
            const int n = c.noise;
            // The new bit 14 is bit 0 XOR bit 1 and the rest shifts down, so 0x4000 becomes
            // 0x2000.
            const int fb = (n << 13) ^ (n << 14);
            c.noise = (fb & 0x4000) ^ (n >> 1);
        }
        break;
    default: break;
    }
}

} // namespace

extern "C" {

void dsp_clock_reset(dsp_state *d)
{
    std::memset(&d->clk, 0, sizeof d->clk);
    // As read elsewhere here, these bits hold every voice in release, mute the output and keep
    // echo writes off.
    d->clk.regs[0x6C] = 0xE0;
    d->clk.every_other = 1;
    // The noise register must not start at 0: its feedback would then stay 0 for good.
    d->clk.noise = 0x4000;
}

void dsp_clock_write(dsp_state *d, uint8_t reg, uint8_t value)
{
    dsp_clock_state &c = d->clk;
    reg &= 0x7F;
    c.regs[reg] = value;
    if (reg != 0x7C)
        d->regs[reg] = value;
    switch (reg & 15) {
    // The latch is shared by all voices, so a write landing between V7 and V9 replaces the
    // computed value that V9 is about to publish. The OUTX latch behaves the same between V6 and
    // V8.
    case 8: c.envx_latch = value; break;
    case 9: c.outx_latch = value; break;
    default: break;
    }
    if (reg == 0x4C)
        c.new_kon = value;
    else if (reg == 0x7C) {
        // Any value written here clears the flags. The latch goes too, or a V7 still due would
        // bring back bits collected before the write.
        c.endx_latch = 0;
        c.regs[0x7C] = 0;
        d->regs[0x7C] = 0;
    }
}

int dsp_clock_interpolate(const dsp_state *d, int v)
{
    const dsp_clock_voice &cv = d->clk.voice[v];
    // Bits 12 and up of the position select the first of four samples, and the eight bits below
    // select the curve phase: 0x1800 starts one sample after buf_pos at phase 0x80.
    const int f = (cv.interp_pos >> 4) & 0xFF;
    const int i = cv.buf_pos + (cv.interp_pos >> 12);
    const int16_t *b = cv.buf;
    int out = (dsp_gauss[255 - f] * b[i % 12]) >> 11;
    out += (dsp_gauss[511 - f] * b[(i + 1) % 12]) >> 11;
    out += (dsp_gauss[256 + f] * b[(i + 2) % 12]) >> 11;
    // The first three products wrap to 16 bits and only the last addition saturates, so loud input
    // gives a different result if all four are summed first.
    out = static_cast<int16_t>(out);
    out += (dsp_gauss[f] * b[(i + 3) % 12]) >> 11;
    return clamp16(out) & ~1;
}

void dsp_clock_decode_brr(dsp_state *d, int v)
{
    dsp_clock_state &c = d->clk;
    dsp_clock_voice &cv = c.voice[v];
    // The first byte was fetched in V3B; with the byte after it, it yields four samples, highest
    // nibble first.
    int nibbles = (c.brr_byte << 8) | d->ram[static_cast<uint16_t>(cv.brr_addr + cv.brr_offset + 1)];
    const int header = c.brr_header;
    const int shift = header >> 4;
    const int filter = header & 0x0C;
    int pos = cv.buf_pos;
    for (int k = 0; k < 4; k++, nibbles <<= 4) {
        int s = static_cast<int16_t>(nibbles & 0xFFFF) >> 12;
        // Nibble $F is -1 and with shift 12 gives -4096 >> 1 = -2048. Shifts 13 to 15 keep only
        // the sign: -2048 or 0.
        if (shift <= 12)
            s = (s << shift) >> 1;
        else
            s = s < 0 ? -2048 : 0;
        // The buffer holds doubled samples, so p1 is twice the previous sample while p2 is the one
        // before that at normal scale. Filter 4 therefore adds 15/16 of the previous sample.
        const int p1 = cv.buf[(pos + 11) % 12];
        const int p2 = cv.buf[(pos + 10) % 12] >> 1;
        if (filter >= 8) {
            s += p1;
            s -= p2;
            if (filter == 8) {
                s += p2 >> 4;
                s += (p1 * -3) >> 6;
            } else {
                s += (p1 * -13) >> 7;
                s += (p2 * 3) >> 4;
            }
        } else if (filter) {
            s += p1 >> 1;
            s += (-p1) >> 5;
        }
        s = clamp16(s);
        // Saturated before doubling but not after: 20000 becomes 40000 and wraps to -25536.
        cv.buf[pos] = static_cast<int16_t>(s * 2);
        pos = (pos + 1) % 12;
    }
    // The next write position is also the oldest of the 12 samples, which is where interpolation
    // starts.
    cv.buf_pos = static_cast<uint8_t>((cv.buf_pos + 4) % 12);
}

void dsp_clock_envelope(dsp_state *d, int v)
{
    dsp_clock_state &c = d->clk;
    dsp_clock_voice &cv = c.voice[v];
    int env = cv.env;
    if (cv.env_mode == DSP_CENV_RELEASE) {
        // Release ignores the rate counter and falls by 8 each period, so a full level of 0x7FF
        // reaches 0 after 256 periods.
        env -= 8;
        cv.env = env < 0 ? 0 : env;
        return;
    }
    int rate;
    int env_data = vreg(d, v, 6);
    if (c.adsr1 & 0x80) {
        if (cv.env_mode >= DSP_CENV_DECAY) {
            env--;
            // The fall slows with the level: 0x7FF drops by 8 to 0x7F7, while a level below 0x100
            // loses 1.
            env -= env >> 8;
            rate = env_data & 0x1F;
            if (cv.env_mode == DSP_CENV_DECAY)
                rate = ((c.adsr1 >> 3) & 0x0E) + 0x10;
        } else {
            rate = (c.adsr1 & 0x0F) * 2 + 1;
            // Only attack setting 15, rate 31, takes the large step; setting 14 gives rate 29 and
            // steps of 0x20.
            env += rate < 31 ? 0x20 : 0x400;
        }
    } else {
        env_data = vreg(d, v, 7);
        const int mode = env_data >> 5;
        if (mode < 4) {
            env = env_data * 0x10;
            rate = 31;
        } else {
            rate = env_data & 0x1F;
            if (mode == 4) {
                env -= 0x20;
            } else if (mode < 6) {
                env--;
                env -= env >> 8;
            } else {
                env += 0x20;
                // The bent rise drops from 0x20 to 8 once the previous unclamped level reaches
                // 0x600; the unsigned cast makes a negative level count as above it.
                if (mode > 6 && static_cast<unsigned>(cv.hidden_env) >= 0x600)
                    env += 0x8 - 0x20;
            }
        }
    }
    // The top three bits of the level are compared with those of env_data, so $60 ends the decay
    // once the level falls to 0x3FF. With ADSR off, env_data is the gain register.
    if ((env >> 8) == (env_data >> 5) && cv.env_mode == DSP_CENV_DECAY)
        cv.env_mode = DSP_CENV_SUSTAIN;
    // Stored before clamping and on periods without a tick, because the bent rise looks at the
    // calculated level rather than the one in use.
    cv.hidden_env = env;
    if (static_cast<unsigned>(env) > 0x7FF) {
        env = env < 0 ? 0 : 0x7FF;
        if (cv.env_mode == DSP_CENV_ATTACK)
            cv.env_mode = DSP_CENV_DECAY;
    }
    // Only the audible level waits for the tick; the mode changes above have already taken effect.
    if (counter_tick(c, rate))
        cv.env = env;
}

void dsp_clock_voice_output(dsp_state *d, int v, int side)
{
    dsp_clock_state &c = d->clk;
    const int vol = static_cast<int8_t>(vreg(d, v, side));
    const int o = (c.output * vol) >> 7;
    // Saturates after each voice, so the order in which voices are added can change a loud mix.
    c.main_out[side] = clamp16(c.main_out[side] + o);
    if (c.eon & (1 << v))
        c.echo_out[side] = clamp16(c.echo_out[side] + o);
}

void dsp_clock_voice_v3c(dsp_state *d, int v)
{
    dsp_clock_state &c = d->clk;
    dsp_clock_voice &cv = c.voice[v];
    const int bit = 1 << v;
    // c.output still belongs to the voice before, so this must run before the voice's own output
    // is stored below.
    if (c.pmon & bit)
        c.pitch += ((c.output >> 5) * c.pitch) >> 10;
    if (cv.kon_delay) {
        if (cv.kon_delay == 5) {
            cv.brr_addr = c.brr_next;
            cv.brr_offset = 1;
            cv.buf_pos = 0;
            // The header just fetched belongs to the old block; clearing it keeps an old end flag
            // from forcing release below.
            c.brr_header = 0;
        }
        cv.env = 0;
        cv.hidden_env = 0;
        // Delays 4, 3 and 2 set 0x4000, making V4 decode one group of four each time. With pitch
        // at 0, this fills the 12-sample buffer before the voice is heard.
        cv.interp_pos = ((cv.kon_delay - 1) & 3) ? 0x4000 : 0;
        c.pitch = 0;
        cv.kon_delay--;
    }
    int sample = dsp_clock_interpolate(d, v);
    if (c.non & bit)
        sample = static_cast<int16_t>(c.noise * 2);
    c.output = ((sample * cv.env) >> 11) & ~1;
    cv.envx_out = static_cast<uint8_t>(cv.env >> 4);
    // An end block without the loop flag silences the voice at once. The output above is already
    // computed, so the cut is heard from the next period.
    if ((c.regs[0x6C] & 0x80) || (c.brr_header & 3) == 1) {
        cv.env_mode = DSP_CENV_RELEASE;
        cv.env = 0;
    }
    if (c.every_other) {
        if (c.koff & bit)
            cv.env_mode = DSP_CENV_RELEASE;
        // Tested after KOFF, so a voice with both bits set is keyed on.
        if (c.kon & bit) {
            cv.kon_delay = 5;
            cv.env_mode = DSP_CENV_ATTACK;
        }
    }
    if (!cv.kon_delay)
        dsp_clock_envelope(d, v);
}

void dsp_clock_voice_step(dsp_state *d, int v, int k)
{
    dsp_clock_state &c = d->clk;
    dsp_clock_voice &cv = c.voice[v];
    switch (k) {
    case V1:
        // The address uses the latch before it is reloaded: the next voice's
        // V1 lands between this voice's V1 and V2 and leaves this voice's
        // entry in place.
        c.dir_addr = static_cast<uint16_t>(c.dir * 256 + c.srcn * 4);
        c.srcn = vreg(d, v, 4);
        break;
    case V2:
        // A directory entry holds the start address and then the loop address; the start is used
        // only while a key-on is pending.
        c.brr_next = rd16(d->ram, static_cast<uint16_t>(c.dir_addr + (cv.kon_delay ? 0 : 2)));
        c.adsr1 = vreg(d, v, 5);
        c.pitch = vreg(d, v, 2);
        break;
    case V3A: c.pitch += (vreg(d, v, 3) & 0x3F) << 8; break;
    case V3B:
        c.brr_byte = d->ram[static_cast<uint16_t>(cv.brr_addr + cv.brr_offset)];
        c.brr_header = d->ram[cv.brr_addr];
        break;
    case V3C: dsp_clock_voice_v3c(d, v); break;
    // Voices 1 to 7 do all three parts in one step; voice 0 has them spread over steps 22, 25 and
    // 30.
    case V3:
        dsp_clock_voice_step(d, v, V3A);
        dsp_clock_voice_step(d, v, V3B);
        dsp_clock_voice_v3c(d, v);
        break;
    case V4:
        c.looped = 0;
        // Passing 0x4000 means four samples were used up, so the next four are decoded over the
        // oldest ones.
        if (cv.interp_pos >= 0x4000) {
            dsp_clock_decode_brr(d, v);
            cv.brr_offset = static_cast<uint8_t>(cv.brr_offset + 2);
            // A block is one header and eight data bytes, read in pairs at offsets 1, 3, 5 and 7.
            // After the last pair the voice moves on 9 bytes, or to the loop address if the end
            // flag is set.
            if (cv.brr_offset >= 9) {
                cv.brr_addr = static_cast<uint16_t>(cv.brr_addr + 9);
                if (c.brr_header & 1) {
                    cv.brr_addr = c.brr_next;
                    c.looped = static_cast<uint8_t>(1 << v);
                }
                cv.brr_offset = 1;
            }
        }
        // The part beyond the four used samples carries over: 0x4100 with pitch 0x1000 becomes
        // 0x1100.
        cv.interp_pos = (cv.interp_pos & 0x3FFF) + c.pitch;
        if (cv.interp_pos > 0x7FFF)
            cv.interp_pos = 0x7FFF;
        dsp_clock_voice_output(d, v, 0);
        break;
    case V5: {
        dsp_clock_voice_output(d, v, 1);
        int endx = c.regs[0x7C] | c.looped;
        // The delay is 5 only in the period that accepted the key-on, so the voice's ENDX bit is
        // cleared once per start.
        if (cv.kon_delay == 5)
            endx &= ~(1 << v);
        c.endx_latch = static_cast<uint8_t>(endx);
        break;
    }
    case V6: c.outx_latch = static_cast<uint8_t>(c.output >> 8); break;
    case V7:
        result(d, 0x7C, c.endx_latch);
        c.envx_latch = cv.envx_out;
        break;
    case V8: result(d, v * 16 + 9, c.outx_latch); break;
    case V9: result(d, v * 16 + 8, c.envx_latch); break;
    default: break;
    }
}

void dsp_clock_echo_step(dsp_state *d, int step)
{
    dsp_clock_state &c = d->clk;
    switch (step) {
    case 22:
        c.echo_hist_pos = (c.echo_hist_pos + 1) & 7;
        c.echo_ptr = static_cast<uint16_t>(c.esa * 256 + c.echo_offset);
        echo_read(d, 0);
        // The oldest term needs no new data, so both channels can start here although the right
        // sample is read a step later; the new entry is not used until step 25.
        c.echo_in[0] = fir_sum(c, 0, 0);
        c.echo_in[1] = fir_sum(c, 0, 1);
        break;
    case 23:
        echo_read(d, 1);
        c.echo_in[0] += fir_sum(c, 1, 0) + fir_sum(c, 2, 0);
        c.echo_in[1] += fir_sum(c, 1, 1) + fir_sum(c, 2, 1);
        break;
    case 24:
        c.echo_in[0] += fir_sum(c, 3, 0) + fir_sum(c, 4, 0) + fir_sum(c, 5, 0);
        c.echo_in[1] += fir_sum(c, 3, 1) + fir_sum(c, 4, 1) + fir_sum(c, 5, 1);
        break;
    case 25:
        for (int ch = 0; ch < 2; ch++) {
            // The first seven terms wrap to 16 bits as one sum; only the addition of the newest
            // term saturates.
            int s = static_cast<int16_t>(c.echo_in[ch] + fir_sum(c, 6, ch));
            s += fir_term(c, 7, ch);
            c.echo_in[ch] = clamp16(s) & ~1;
        }
        break;
    case 26: {
        // The voice sum is replaced in place by the master mix. That works because no voice adds
        // to it between step 21 and voice 0's V4 at step 31.
        c.main_out[0] = echo_output(d, 0);
        const int efb = static_cast<int8_t>(c.regs[0x0D]);
        for (int ch = 0; ch < 2; ch++)
            c.echo_out[ch] =
                clamp16(c.echo_out[ch] + static_cast<int16_t>((c.echo_in[ch] * efb) >> 7)) & ~1;
        break;
    }
    case 27: c.main_out[1] = echo_output(d, 1); break;
    case 28: c.echo_enabled = !(c.regs[0x6C] & 0x20); break;
    case 29:
        c.esa = c.regs[0x6D];
        // A new delay length counts only when the buffer position is back at 0. A setting of 1
        // gives 0x800 bytes, or 512 stereo frames; 0 keeps the position at 0.
        if (c.echo_offset == 0)
            c.echo_length = static_cast<uint16_t>((c.regs[0x7D] & 0x0F) * 0x800);
        c.echo_offset = static_cast<uint16_t>(c.echo_offset + 4);
        if (c.echo_offset >= c.echo_length)
            c.echo_offset = 0;
        echo_write(d, 0);
        // Read again after the left write, so a flag change between steps 28 and 29 affects only
        // the right channel.
        c.echo_enabled = !(c.regs[0x6C] & 0x20);
        break;
    case 30: echo_write(d, 1); break;
    default: break;
    }
}

void dsp_clock(dsp_state *d)
{
    dsp_clock_state &c = d->clk;
    const int s = c.step;
    c.step = static_cast<uint8_t>((s + 1) & 31);
    dsp_state *m = nullptr;
    uint8_t mask = 0xFF;
    if (d->mirror)
        m = dsp_mirror_sync_regs(d, &mask);
    if (s >= 27 && s <= 30)
        housekeeping(d, s);
    for (const sub &x : kSchedule[s]) {
        if (x.kind == NONE)
            continue;
        dsp_clock_voice_step(d, x.voice, x.kind);
        if (m && (x.kind == V4 || x.kind == V5) && (mask >> x.voice) & 1) {
            // The mirror reuses this voice's finished sample, and its output and eon must be set
            // first because dsp_clock_voice_output reads them from the state it is given.
            m->clk.output = c.output;
            m->clk.eon = c.eon;
            dsp_clock_voice_output(m, x.voice, x.kind == V4 ? 0 : 1);
        }
    }
    if (s >= 22 && s <= 30) {
        dsp_clock_echo_step(d, s);
        if (m)
            dsp_clock_echo_step(m, s);
    }
    if (s == 27) {
        int l = c.main_out[0], r = c.main_out[1];
        if (m) {
            l = m->clk.main_out[0];
            r = m->clk.main_out[1];
            m->clk.main_out[0] = m->clk.main_out[1] = 0;
        }
        // Must be cleared before step 31, where voice 0 begins the next period's sum.
        c.main_out[0] = c.main_out[1] = 0;
        if (c.regs[0x6C] & 0x40)
            l = r = 0;
        ring_store(d, l, r);
    }
}

// A counter of 37 gives (37 + 27) & 31 = 0, the first step of a period.
void dsp_clock_align(dsp_state *d, uint32_t cycle_counter)
{
    // The period's sample leaves at step 27, on the cycle whose counter is a
    // multiple of 32.
    d->clk.step = static_cast<uint8_t>((cycle_counter + 27) & 31);
}

} // extern "C"
