/*
 * Turns environment variables into one cached record, which the C functions at the end read
 * through get(). reload() fills a fresh record before publishing it, so no setting survives from
 * an earlier load.
 */
#include "apu/switches.h"

#include <cstdio>
#include <cstdlib>

#include "apu/apu.h"

namespace apu_switches {

values g_values;
bool g_loaded;

namespace {

int32_t env_int(const char *name, int32_t fallback)
{
    const char *v = std::getenv(name);
    // An empty value counts as unset, but text with no leading number gives 0 from strtol, not the
    // fallback.
    if (!v || !*v)
        return fallback;
    return static_cast<int32_t>(std::strtol(v, nullptr, 10));
}

} // namespace

void reload()
{
    values v{};
    const char *timing = std::getenv("VENDREL_SPC_ACCESS_CYCLES");
    v.access_timing = !(timing && timing[0] == '0');
    v.read_bias = env_int("VENDREL_SPC_READ_BIAS", 0);
    v.write_bias = env_int("VENDREL_SPC_WRITE_BIAS", 0);
    v.dsp_log = std::getenv("VENDREL_DSP_LOG") != nullptr;
    v.port_log = std::getenv("VENDREL_PORT_LOG") != nullptr;
    const char *range = std::getenv("VENDREL_SPC_EXEC_LOG");
    // Both bounds are needed: "100-200" turns the log on, "100" alone leaves it off.
    v.exec_log = range && std::sscanf(range, "%lld-%lld", &v.exec_first, &v.exec_last) == 2;
    const char *phase = std::getenv("VENDREL_SPC_TIMER_PHASE");
    v.timer_phase = phase ? static_cast<int>(std::strtol(phase, nullptr, 10)) : -1;
    // An explicit -1 reads the same as unset; anything lower, such as -5, becomes 0.
    if (v.timer_phase < -1)
        v.timer_phase = 0;
    g_values = v;
    g_loaded = true;
}

} // namespace apu_switches

extern "C" {

void apu_switches_reload_for_test(void) { apu_switches::reload(); }
bool spc_access_timing(void) { return apu_switches::get().access_timing; }
int32_t spc_read_bias(void) { return apu_switches::get().read_bias; }
int32_t spc_write_bias(void) { return apu_switches::get().write_bias; }
bool apu_dsp_log_enabled(void) { return apu_switches::get().dsp_log; }
bool apu_port_log_enabled(void) { return apu_switches::get().port_log; }

}
