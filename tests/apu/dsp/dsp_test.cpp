// The S-DSP's per-sample and per-clock forms on a bare record: register
// side effects, key-on timing, BRR, envelopes, echo, noise and the ring.
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "apu/dsp/dsp.h"
#include "base/stream/stream.h"

namespace {

// Each test gets a new dsp_state over a 64 KB RAM vector owned by the fixture. Tests write
// registers or put values straight into the record, advance it by one helper step, a sample or a
// clock, and compare the result with hand-worked numbers. The fixture starts in the per-sample
// form; the test of the per-clock form forces that and then resets. Switches, interpolation mode
// and state version live outside the record, so they have to be put back for later tests.
class Dsp : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The variables go first, then the reload, so that settings in the caller's environment
        // can't change the expected timing.
        unsetenv("VENDREL_DSP_KON_DELAY");
        unsetenv("VENDREL_DSP_ENDX_AT");
        unsetenv("VENDREL_DSP_GLOBAL_COUNTER");
        dsp_reload_switches_for_test();
        dsp_per_clock_force(0);
        ram.assign(65536, 0);
        d = dsp_new(ram.data());
        ASSERT_NE(d, nullptr);
    }
    void TearDown() override
    {
        // The record was given a pointer into ram, so it is deleted here, while the vector still
        // exists.
        dsp_delete(d);
        dsp_per_clock_force(-1);
        dsp_interpolation_set(0);
    }
    void w(uint8_t reg, uint8_t v) { dsp_write(d, reg, v); }
    // Directory at $0100, sample 0 at $0200 looping to $0200.
    void one_block_sample(uint8_t header, std::initializer_list<uint8_t> data)
    {
        ram[0x100] = 0x00, ram[0x101] = 0x02, ram[0x102] = 0x00, ram[0x103] = 0x02;
        ram[0x200] = header;
        int i = 0;
        for (uint8_t b : data)
            ram[0x201 + i++] = b;
        // DIR counts in pages of 256 bytes, so 1 selects the directory at $0100.
        w(0x5D, 0x01);
    }
    // Voice 0 audible at full volume, direct GAIN level.
    void voice0(uint8_t gain = 0x7F)
    {
        // Reset leaves FLG at $E0. $20 lifts soft reset and mute but keeps echo writes off, so the
        // echo can't overwrite the test's RAM.
        w(0x6C, 0x20);
        w(0x0C, 0x7F);
        w(0x1C, 0x7F);
        w(0x00, 0x7F);
        w(0x01, 0x7F);
        w(0x02, 0x00);
        w(0x03, 0x10); // pitch $1000: one sample per output sample
        w(0x04, 0x00);
        // With bit 7 of ADSR1 clear the envelope comes from GAIN; the default $7F is a direct
        // level of 127 x 16 = 2032.
        w(0x05, 0x00);
        w(0x07, gain);
    }
    std::vector<uint8_t> ram;
    dsp_state *d = nullptr;
};

TEST_F(Dsp, ResetStateAndRegisterEdges)
{
    EXPECT_EQ(d->g.noise, -16384);
    EXPECT_EQ(dsp_read(d, 0x7C), 0xFF);
    EXPECT_EQ(d->clk.regs[0x6C], 0xE0);
    EXPECT_EQ(d->regs[0x6C], 0x00);
    // The value written doesn't matter: a write to ENDX clears all its bits.
    w(0x7C, 0x5A);
    EXPECT_EQ(dsp_read(d, 0x7C), 0);
    w(0x7D, 0);
    EXPECT_EQ(d->g.echo_length, 1);
    w(0x7D, 3);
    EXPECT_EQ(d->g.echo_length, 3 * 512);
    // A noise period of 0 never ticks (and never divides by zero).
    for (int i = 0; i < 40000; i++) {
        d->global_counter = i % 30720;
        ASSERT_FALSE(dsp_rate_tick(d, 0));
    }
    d->global_counter = 2048 * 3;
    EXPECT_TRUE(dsp_rate_tick(d, 2048));
    // Periods have their own counter offsets. 3 x 1536 - 1040 = 3568, and adding the offset of
    // 1040 gives 4608, a multiple of 1536. The same counter is not due for 1280.
    d->global_counter = 1536 * 3 - 1040;
    EXPECT_TRUE(dsp_rate_tick(d, 1536));
    EXPECT_FALSE(dsp_rate_tick(d, 1280));
}

TEST_F(Dsp, PerClockFormResetWritesAndPeriod)
{
    dsp_per_clock_force(1);
    dsp_reset(d);
    EXPECT_EQ(d->clk.regs[0x6C], 0xE0);
    EXPECT_EQ(d->regs[0x6C], 0x00);
    EXPECT_EQ(dsp_read(d, 0x7C), 0x00);
    // Both register copies get set bits first, so the write has to clear each of them.
    d->regs[0x7C] = d->clk.regs[0x7C] = 0x33;
    w(0x7C, 0x12);
    EXPECT_EQ(d->regs[0x7C], 0);
    EXPECT_EQ(d->clk.regs[0x7C], 0);
    // Clocks 1 to 27 run steps 0 to 26 and put nothing in the ring. Clock 28 runs step 27 and
    // outputs the first frame; the next follows a full period of 32 clocks later, on clock 60.
    for (int i = 0; i < 27; i++)
        dsp_clock(d);
    EXPECT_EQ(dsp_ring_write_index(d), 0u);
    dsp_clock(d); // step 27
    EXPECT_EQ(dsp_ring_write_index(d), 1u);
    for (int i = 0; i < 31; i++)
        dsp_clock(d);
    EXPECT_EQ(dsp_ring_write_index(d), 1u);
    dsp_clock(d);
    EXPECT_EQ(dsp_ring_write_index(d), 2u);
}

TEST_F(Dsp, KeyOnWaitsFiveSamplesAndDecodesInTheFifth)
{
    one_block_sample(0x73, {0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77});
    voice0();
    // Settle the toggle so the key-on is taken in the next sample.
    dsp_sample(d);
    ASSERT_EQ(d->g.toggle, 1);
    w(0x4C, 0x01);
    std::vector<int> out, delay;
    for (int i = 0; i < 8; i++) {
        dsp_sample(d);
        out.push_back(d->voice[0].output);
        delay.push_back(d->kon_delay[0]);
    }
    // out[6] and out[7] are compared with themselves, so this checks only the six silent samples;
    // the sound itself is required two lines down.
    EXPECT_EQ(out, (std::vector<int>{0, 0, 0, 0, 0, 0, out[6], out[7]}));
    EXPECT_EQ(delay, (std::vector<int>{5, 4, 3, 2, 1, 0, 0, 0}));
    EXPECT_NE(out[7], 0);
    // Decoded in the fifth sample after the key-on one: nibble 7 << 7 >> 1.
    EXPECT_EQ(d->voice[0].buf[3], 7 * 128 / 2);

    // A key-on written while the toggle is 0 waits one sample.
    dsp_reset(d);
    one_block_sample(0x73, {0x77});
    voice0();
    ASSERT_EQ(d->g.toggle, 0);
    w(0x4C, 0x01);
    // This sample only turns the toggle to 1; the key-on is taken in the one after.
    dsp_sample(d);
    EXPECT_EQ(d->kon_delay[0], 0);
    dsp_sample(d);
    EXPECT_EQ(d->kon_delay[0], 5);
}

TEST_F(Dsp, BrrFiltersAndShiftsMatchTheTable)
{
    // The high nibble of byte is the first sample, the low nibble the second; p1 and p2 are the
    // two samples decoded before them, newest first. The last row adds up to 14336 + 32000 - 1500
    // + 16000 - 1000 = 59836, clamps to 32767, and doubling that in 16 bits and halving it again
    // gives -1.
    struct row {
        uint8_t header;
        uint8_t byte;
        int16_t p1, p2;
        int first, second;
    } rows[] = {
        // shift 12, filter 0: n << 12 >> 1
        {0xC0, 0x7F, 0, 0, 7 << 11, -1 << 11},
        // shift 13..15: -2048 for negative nibbles, 0 otherwise
        {0xD0, 0x8F, 0, 0, -2048, -2048},
        {0xF0, 0x70, 0, 0, 0, 0},
        // filter 1: p1 + (-p1 >> 4)
        {0x04, 0x00, 1000, 0, 1000 + (-1000 >> 4), 0},
        // filter 2 and 3 with p2
        {0x08, 0x00, 1000, 500, 2 * 1000 + ((-3 * 1000) >> 5) - 500 + (500 >> 4), 0},
        {0x0C, 0x00, 1000, 500, 2 * 1000 + ((-13 * 1000) >> 6) - 500 + ((3 * 500) >> 4), 0},
        // clamped to 16 bits, then 15 significant bits
        {0xC8, 0x70, 16000, -16000, static_cast<int16_t>(32767 << 1) >> 1, 0},
    };
    for (const row &r : rows) {
        dsp_reset(d);
        d->voice[0].brr_addr = 0x300;
        ram[0x300] = r.header;
        ram[0x301] = r.byte;
        for (int i = 2; i < 9; i++)
            ram[0x300 + i] = 0;
        d->voice[0].p1 = r.p1;
        d->voice[0].p2 = r.p2;
        dsp_decode_brr_block(d, 0);
        EXPECT_EQ(d->voice[0].buf[3], r.first) << std::hex << int(r.header);
        // With filters 1 to 3 the second sample also depends on the first, so the table's second
        // value counts for filter 0 only.
        if ((r.header & 0x0C) == 0) {
            EXPECT_EQ(d->voice[0].buf[4], r.second) << std::hex << int(r.header);
        }
        EXPECT_EQ(d->voice[0].brr_addr, 0x309);
    }
    // Block addresses wrap at 16 bits.
    dsp_reset(d);
    // The header is at $FFFC and data bytes 1 to 3 at $FFFD to $FFFF, so byte 4 comes from $0000
    // and holds samples 6 and 7. The next block is at $FFFC + 9 = $0005.
    d->voice[0].brr_addr = 0xFFFC;
    ram[0xFFFC] = 0xC0;
    ram[0xFFFD] = 0x10;
    ram[0x0000] = 0x70;
    dsp_decode_brr_block(d, 0);
    EXPECT_EQ(d->voice[0].buf[3 + 6], 7 << 11);
    EXPECT_EQ(d->voice[0].brr_addr, 0x0005);
}

TEST_F(Dsp, EnvelopeStepsAndTransitions)
{
    // One step from level to want_level. Attack turns to decay from 2016 on, so 1990 + 32 = 2022
    // already switches. Decay from 1793 loses (1792 >> 8) + 1 = 8 and lands on 1785, below the
    // sustain level of (7 + 1) x 256 = 2048. Bent GAIN adds 32 below 1536 and 8 from there on.
    struct row {
        const char *what;
        uint8_t adsr1, adsr2, gain;
        uint8_t mode;
        uint16_t level;
        uint16_t want_level;
        uint8_t want_mode;
    } rows[] = {
        {"attack +32", 0x8E, 0x00, 0, DSP_ENV_ATTACK, 100, 132, DSP_ENV_ATTACK},
        {"attack rate 15 +1024", 0x8F, 0x00, 0, DSP_ENV_ATTACK, 100, 1124, DSP_ENV_ATTACK},
        {"attack reaches decay", 0x8E, 0x00, 0, DSP_ENV_ATTACK, 1990, 2022, DSP_ENV_DECAY},
        {"attack clamps", 0x8F, 0x00, 0, DSP_ENV_ATTACK, 1500, 2047, DSP_ENV_DECAY},
        {"decay exponential", 0xF0, 0x00, 0, DSP_ENV_DECAY, 2047, 2047 - ((2046 >> 8) + 1), DSP_ENV_DECAY},
        {"decay to sustain", 0xF0, 0xE0, 0, DSP_ENV_DECAY, 1793, 1793 - 8, DSP_ENV_SUSTAIN},
        {"sustain exponential", 0x80, 0x1F, 0, DSP_ENV_SUSTAIN, 300, 300 - 2, DSP_ENV_SUSTAIN},
        {"release -8", 0x80, 0x00, 0, DSP_ENV_RELEASE, 5, 0, DSP_ENV_RELEASE},
        {"direct gain", 0x00, 0x00, 0x40, DSP_ENV_ATTACK, 7, 0x40 * 16, DSP_ENV_ATTACK},
        {"gain linear down", 0x00, 0x00, 0x9F, DSP_ENV_ATTACK, 20, 0, DSP_ENV_ATTACK},
        {"gain exp down", 0x00, 0x00, 0xBF, DSP_ENV_ATTACK, 1000, 1000 - 4, DSP_ENV_ATTACK},
        {"gain linear up", 0x00, 0x00, 0xDF, DSP_ENV_ATTACK, 2030, 2047, DSP_ENV_DECAY},
        {"gain bent below", 0x00, 0x00, 0xFF, DSP_ENV_SUSTAIN, 1535, 1567, DSP_ENV_SUSTAIN},
        {"gain bent above", 0x00, 0x00, 0xFF, DSP_ENV_SUSTAIN, 1536, 1544, DSP_ENV_SUSTAIN},
    };
    for (const row &r : rows) {
        dsp_reset(d);
        w(0x05, r.adsr1);
        w(0x06, r.adsr2);
        w(0x07, r.gain);
        d->voice[0].env_mode = r.mode;
        d->voice[0].level = r.level;
        // Counter 0 ticks for every period.
        d->global_counter = 0;
        // Attack rate 14 uses rate index 14 x 2 + 1 = 29. A counter of 30720 minus that rate's
        // offset makes their sum a multiple of the period, so the step is due.
        if (r.adsr1 == 0x8E || r.adsr1 == 0xF0 || r.adsr1 == 0x8F || r.adsr1 == 0x80)
            d->global_counter = static_cast<int32_t>((30720 - dsp_rate_offset[r.adsr1 == 0x8E ? 29 : 0]) % 30720);
        dsp_envelope_step(d, 0);
        EXPECT_EQ(d->voice[0].level, r.want_level) << r.what;
        EXPECT_EQ(d->voice[0].env_mode, r.want_mode) << r.what;
    }
}

TEST_F(Dsp, EchoOfOneFrameAndAddressWrap)
{
    // EDL 0: a one-frame buffer, always at ESA x 256.
    w(0x6D, 0xFF);
    w(0x7D, 0x00);
    w(0x6C, 0x00);
    w(0x0D, 0x40); // feedback
    for (int i = 0; i < 4; i++) {
        int l = 0, r = 0;
        dsp_echo_step(d, &l, &r);
        EXPECT_EQ(d->g.echo_pos, 0);
    }
    // ESA $FF with EDL 1: frame 64 is at $FF00 + 256 = $0000 (the countdown
    // of 1 left by reset restarts the buffer after the first frame).
    dsp_reset(d);
    w(0x6D, 0xFF);
    w(0x7D, 0x01);
    w(0x6C, 0x00);
    w(0x4D, 0x01);
    d->voice[0].output = 1000;
    d->voice[0].vol_l = 64;
    d->voice[0].vol_r = 64;
    d->voice[0].eon = 1;
    // Step 1 writes frame 0 and restarts, step 2 writes frame 0 again, and step 66 writes frame
    // 64, leaving the position at 65.
    for (int i = 0; i < 66; i++) {
        int l = 0, r = 0;
        dsp_echo_step(d, &l, &r);
    }
    // A frame is two little-endian words, left then right. A volume of 64 passes the voice's 1000
    // through unchanged.
    EXPECT_EQ(ram[0x0000] | (ram[0x0001] << 8), 1000);
    EXPECT_EQ(ram[0x0002] | (ram[0x0003] << 8), 1000);
    EXPECT_EQ(d->g.echo_pos, 65);
}

TEST_F(Dsp, EndxForOneShotSamples)
{
    // One-shot: end without loop.
    one_block_sample(0x01, {0x00});
    voice0();
    dsp_sample(d);
    w(0x4C, 0x01);
    int samples_to_endx = -1;
    // ENDX reads $FF after a reset; clearing it makes sure the bit found below was set by this
    // note.
    w(0x7C, 0);
    for (int i = 0; i < 40 && samples_to_endx < 0; i++) {
        dsp_sample(d);
        if (dsp_read(d, 0x7C) & 1)
            samples_to_endx = i;
    }
    // Key-on sample, five of delay (the block decodes in the last), then
    // four samples into the end block.
    EXPECT_EQ(samples_to_endx, 5 + 4);

    setenv("VENDREL_DSP_ENDX_AT", "-1", 1);
    dsp_reload_switches_for_test();
    dsp_reset(d);
    one_block_sample(0x01, {0x00});
    voice0();
    dsp_sample(d);
    w(0x4C, 0x01);
    w(0x7C, 0);
    samples_to_endx = -1;
    for (int i = 0; i < 40 && samples_to_endx < 0; i++) {
        dsp_sample(d);
        if (dsp_read(d, 0x7C) & 1)
            samples_to_endx = i;
    }
    // Set when the block after the end block is due: a note starts with the
    // window on the block's first sample (counter 3), so 13 samples on.
    EXPECT_EQ(samples_to_endx, 5 + 13);
    // The switch outlives the record, so it is removed and read again before other tests run.
    unsetenv("VENDREL_DSP_ENDX_AT");
    dsp_reload_switches_for_test();
}

TEST_F(Dsp, NoiseSequenceAndInterpolationModes)
{
    int16_t n = d->g.noise;
    EXPECT_EQ(n, -16384);
    w(0x6C, 0x1F); // noise every sample
    dsp_sample(d);
    // From $C000, bits 0 and 1 are both 0, so the new bit is 0 and the next value is $C000 >> 1
    // masked to 14 bits: $2000, or 8192.
    const int bit = (n ^ (n >> 1)) & 1;
    EXPECT_EQ(d->g.noise, static_cast<int16_t>((bit << 14) | (bit << 15) | ((n >> 1) & 0x3FFF)));

    dsp_interpolation_set(3);
    EXPECT_EQ(dsp_interpolation_get(), 0);
    // The sinc table may already exist from earlier use, so zero or one build is accepted, but not
    // one for each call.
    const int before = dsp_sinc_builds();
    dsp_interpolation_set(2);
    dsp_interpolation_set(2);
    EXPECT_LE(dsp_sinc_builds(), before + 1);
    EXPECT_EQ(dsp_interpolation_get(), 2);
    EXPECT_STREQ(dsp_interpolation_name(2), "Sinc (Lanczos)");
    EXPECT_STREQ(dsp_interpolation_name(7), "?");
    dsp_interpolation_set(0);
}

TEST_F(Dsp, RingRewindFullDropAndSaveRestore)
{
    for (int i = 0; i < 20; i++)
        dsp_sample(d);
    dsp_ring_consume(d, 15);
    EXPECT_EQ(dsp_ring_fill(d), 5u);
    // A target behind the read index can't bring back consumed frames: the ring just becomes
    // empty. A target 3 past it leaves 3 frames.
    dsp_ring_rewind(d, d->ring.read - 10);
    EXPECT_EQ(dsp_ring_fill(d), 0u);
    dsp_ring_rewind(d, d->ring.read + 3);
    EXPECT_EQ(dsp_ring_fill(d), 3u);

    dsp_reset(d);
    // One sample more than the ring holds: the extra frame is dropped and the write index stays
    // where it was, so unread frames survive.
    for (uint32_t i = 0; i < DSP_RING_FRAMES + 1; i++)
        dsp_sample(d);
    EXPECT_EQ(dsp_ring_fill(d), DSP_RING_FRAMES);
    EXPECT_EQ(dsp_ring_write_index(d), DSP_RING_FRAMES);

    // Suppressed output leaves the ring alone.
    dsp_ring_consume(d, 100);
    d->output_suppress = 1;
    dsp_sample(d);
    EXPECT_EQ(dsp_ring_fill(d), DSP_RING_FRAMES - 100);
    d->output_suppress = 0;

    std::vector<uint8_t> rec(DSP_RING_RECORD_BYTES);
    d->ring.frames[5][1] = -1234;
    dsp_ring_save(d, rec.data());
    // The reset empties the ring, so the marker and the fill checked below can only come from the
    // saved record.
    dsp_reset(d);
    dsp_ring_restore(d, rec.data());
    EXPECT_EQ(d->ring.frames[5][1], -1234);
    EXPECT_EQ(dsp_ring_fill(d), DSP_RING_FRAMES - 100);
}

TEST_F(Dsp, StateBlockRoundTripsInBothVersions)
{
    one_block_sample(0x73, {0x12, 0x34});
    voice0();
    w(0x4C, 0x01);
    for (int i = 0; i < 30; i++)
        dsp_sample(d);
    // Clocking as well gives the per-clock state values of its own, which a version 11 block has
    // to carry.
    for (int i = 0; i < 50; i++)
        dsp_clock(d);
    for (uint32_t version : {10u, 11u}) {
        snes_set_state_version(version);
        std::vector<uint8_t> buf(40000);
        state_stream_memory_driver wr;
        state_stream_memory_init(&wr, buf.data(), buf.size(), 0, 1);
        dsp_serialize(d, &wr.stream);
        ASSERT_EQ(wr.ctx.position, version > 10 ? DSP_BLOCK_V11 : DSP_BLOCK_V10);
        std::vector<uint8_t> ram2(65536);
        dsp_state *e = dsp_new(ram2.data());
        state_stream_memory_driver rd;
        // The reader's size is exactly what was written, so both directions must agree on the
        // block's length.
        state_stream_memory_init(&rd, buf.data(), wr.ctx.position, 0, 0);
        dsp_serialize(e, &rd.stream);
        EXPECT_EQ(std::memcmp(e->regs, d->regs, 128), 0);
        EXPECT_EQ(std::memcmp(e->voice, d->voice, sizeof d->voice), 0);
        EXPECT_EQ(std::memcmp(&e->ring, &d->ring, sizeof d->ring), 0);
        // The clock state and the global counter are expected back only from version 11;
        // registers, voices and ring must survive in both.
        if (version > 10) {
            uint8_t a[DSP_CLOCK_STATE_BYTES], b[DSP_CLOCK_STATE_BYTES];
            dsp_clock_pack(&d->clk, a);
            dsp_clock_pack(&e->clk, b);
            EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
            EXPECT_EQ(e->global_counter, d->global_counter);
        }
        dsp_delete(e);
    }
    snes_set_state_version(11);
}

} // namespace
