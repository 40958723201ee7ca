// Voices at rest (no pitch, keyed off, envelope at zero) are skipped by the
// per-sample form: scripts that bring voices to rest and wake them again
// must sound and leave the same with the skip as without it.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "apu/dsp/dsp.h"

namespace {

// Replays a timed list of register writes through the per-sample form twice, once with the rest
// shortcut forced on and once with it off, and requires equal results. Each run builds its own RAM
// and DSP, applies a common setup, then applies the writes due at each index before stepping one
// sample. What it returns is the sound plus the final registers, voice state and RAM, so a skip
// that leaves hidden state wrong shows up even when the output matches.
struct reg_write {
    // Writes sharing an index go out in list order; one at 2400 or later would never be applied,
    // as the run ends there.
    int at; // sample index
    uint8_t reg, value;
};

struct rest_case {
    const char *name;
    int interpolation;
    std::vector<reg_write> writes;
};

struct rest_run {
    std::vector<int16_t> sound;
    std::vector<uint8_t> regs, voices, ram;
};

// Directory at $0100: sample 0 a looping block at $0200, sample 1 a
// one-shot block at $0300.
std::vector<uint8_t> rest_ram()
{
    std::vector<uint8_t> ram(65536, 0);
    // Each directory entry is a start address then a loop address, low byte first; here both point
    // at the same block.
    ram[0x100] = 0x00, ram[0x101] = 0x02, ram[0x102] = 0x00, ram[0x103] = 0x02;
    ram[0x104] = 0x00, ram[0x105] = 0x03, ram[0x106] = 0x00, ram[0x107] = 0x03;
    // Both headers have shift 11 and filter 0; $B3 sets end and loop, $B1 end alone, which
    // silences the voice.
    ram[0x200] = 0xB3, ram[0x300] = 0xB1;
    for (int k = 1; k < 9; k++) {
        ram[0x200 + k] = static_cast<uint8_t>(0x1F * k + 0x52);
        ram[0x300 + k] = static_cast<uint8_t>(0x35 * k + 0x17);
    }
    return ram;
}

rest_run run_script(const rest_case &c, bool shortcut)
{
    dsp_rest_shortcut_force(shortcut);
    dsp_interpolation_set(c.interpolation);
    std::vector<uint8_t> ram = rest_ram();
    dsp_state *d = dsp_new(ram.data());
    // Direct GAIN $7F, with ADSR off, gives voices 0 and 1 a steady envelope once keyed on; pitch
    // and key-on are left to the script.
    const reg_write setup[] = {{0, 0x5D, 0x01}, {0, 0x6C, 0x20}, {0, 0x0C, 0x60}, {0, 0x1C, 0x60},
                               {0, 0x00, 0x50}, {0, 0x01, 0x40}, {0, 0x10, 0x40}, {0, 0x11, 0x50},
                               {0, 0x05, 0x00}, {0, 0x07, 0x7F}, {0, 0x15, 0x00}, {0, 0x17, 0x7F}};
    for (const reg_write &w : setup)
        dsp_write(d, w.reg, w.value);
    rest_run r;
    for (int i = 0; i < 2400; i++) {
        for (const reg_write &w : c.writes)
            if (w.at == i)
                dsp_write(d, w.reg, w.value);
        dsp_sample(d);
        int16_t l = 0, rr = 0;
        // The newest pair sits at fill - 1, since peeking removes nothing.
        dsp_ring_peek(d, dsp_ring_fill(d) - 1, &l, &rr);
        r.sound.push_back(l);
        r.sound.push_back(rr);
        if (dsp_ring_fill(d) > 4096)
            dsp_ring_consume(d, 2048);
    }
    for (int reg = 0; reg < 128; reg++)
        r.regs.push_back(dsp_read(d, static_cast<uint8_t>(reg)));
    const auto *v = reinterpret_cast<const uint8_t *>(d->voice);
    // Comparing raw bytes covers fields later added to the voice too.
    r.voices.assign(v, v + sizeof d->voice);
    r.voices.insert(r.voices.end(), d->kon_delay, d->kon_delay + 8);
    r.voices.insert(r.voices.end(), d->end_pending, d->end_pending + 8);
    r.ram = ram;
    dsp_delete(d);
    // These settings outlive the DSP, so they are put back for later tests.
    dsp_rest_shortcut_force(1);
    dsp_interpolation_set(0);
    return r;
}

} // namespace

TEST(DspVoicesAtRest, SkippingThemChangesNothing)
{
    // Release falls by 8 a sample from at most 2047, so a key-off at 200 reaches zero within 256
    // samples, well before the pitch is cleared at 700.
    const rest_case cases[] = {
        {"reset voices, one woken by a key-on", 0, {{300, 0x03, 0x10}, {300, 0x4C, 0x02}}},
        {"key-off to zero, then no pitch, then a key-on without pitch",
         0,
         {{0, 0x12, 0x00}, {0, 0x13, 0x10}, {10, 0x4C, 0x02}, {200, 0x5C, 0x02}, {700, 0x12, 0x00},
          {700, 0x13, 0x00}, {900, 0x5C, 0x00}, {900, 0x4C, 0x02}, {1300, 0x13, 0x08}}},
        {"a resting voice modulated by a playing one",
         0,
         {{0, 0x02, 0x00}, {0, 0x03, 0x10}, {0, 0x4C, 0x01}, {0, 0x2D, 0x02}, {600, 0x13, 0x04},
          {600, 0x4C, 0x02}, {1500, 0x13, 0x00}, {1500, 0x5C, 0x02}}},
        {"a one-shot that ends, ENDX cleared while at rest",
         0,
         {{0, 0x14, 0x01}, {0, 0x13, 0x10}, {5, 0x4C, 0x02}, {300, 0x13, 0x00}, {400, 0x7C, 0x00},
          {900, 0x13, 0x02}}},
        {"noise on a resting voice, soft reset and back",
         0,
         {{0, 0x3D, 0x02}, {0, 0x6C, 0x3A}, {0, 0x13, 0x08}, {20, 0x4C, 0x02}, {400, 0x6C, 0xBA},
          {401, 0x13, 0x00}, {800, 0x6C, 0x3A}, {1200, 0x13, 0x08}, {1200, 0x4C, 0x02}}},
        {"cubic interpolation", 1,
         {{0, 0x13, 0x10}, {10, 0x4C, 0x02}, {200, 0x5C, 0x02}, {700, 0x13, 0x00}, {1000, 0x13, 0x10},
          {1000, 0x5C, 0x00}, {1000, 0x4C, 0x02}}},
    };
    for (const rest_case &c : cases) {
        SCOPED_TRACE(c.name);
        const rest_run skipped = run_script(c, true);
        const rest_run stepped = run_script(c, false);
        EXPECT_TRUE(skipped.sound == stepped.sound);
        EXPECT_EQ(skipped.regs, stepped.regs);
        EXPECT_TRUE(skipped.voices == stepped.voices);
        EXPECT_TRUE(skipped.ram == stepped.ram);
        // Two silent runs would also compare equal, so each script must produce some sound.
        int audible = 0;
        for (int16_t s : stepped.sound)
            audible += s != 0;
        EXPECT_GT(audible, 0);
    }
}
