// The S-DSP's environment switches, each read once.
#include <cstdlib>

#include "apu/dsp/dsp.h"

namespace {

// Caches four environment settings and serves them to C callers. The getters go through sw(),
// which reads the environment while loaded is false, so the test reload just clears that flag. The
// forced per-clock value sits outside the cache and survives a reload.
struct dsp_switches {
    bool loaded;
    int kon_delay;
    int endx_at;
    bool global_counter;
    bool per_clock;
};

dsp_switches g_sw;
// Negative means no override, 0 forces the form off and a positive value forces it on.
int g_forced_per_clock = -1;

int env_int(const char *name, int fallback)
{
    const char *v = std::getenv(name);
    if (!v || !v[0])
        return fallback;
    // Text with no leading number gives 0 here, not the fallback.
    return static_cast<int>(std::strtol(v, nullptr, 10));
}

const dsp_switches &sw()
{
    if (!g_sw.loaded) {
        g_sw.kon_delay = env_int("VENDREL_DSP_KON_DELAY", 5);
        g_sw.endx_at = env_int("VENDREL_DSP_ENDX_AT", 4);
        const char *gc = std::getenv("VENDREL_DSP_GLOBAL_COUNTER");
        g_sw.global_counter = !(gc && gc[0] == '0');
        const char *pc = std::getenv("VENDREL_DSP_PER_CLOCK");
        g_sw.per_clock = !(pc && pc[0] == '0');
        g_sw.loaded = true;
    }
    return g_sw;
}

} // namespace

extern "C" {

int dsp_kon_delay(void) { return sw().kon_delay; }
int dsp_endx_at(void) { return sw().endx_at; }
bool dsp_global_counter_on(void) { return sw().global_counter; }

bool dsp_per_clock_enabled(void)
{
    if (g_forced_per_clock >= 0)
        return g_forced_per_clock != 0;
    return sw().per_clock;
}

void dsp_per_clock_force(int on) { g_forced_per_clock = on; }
void dsp_reload_switches_for_test(void) { g_sw.loaded = false; }

} // extern "C"
