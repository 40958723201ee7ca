// Environment switches of the APU record, read once on first use.
#ifndef VENDREL_APU_SWITCHES_H
#define VENDREL_APU_SWITCHES_H

#include <cstdint>

namespace apu_switches {

struct values {
    bool access_timing;
    int32_t read_bias;
    int32_t write_bias;
    bool dsp_log;
    bool port_log;
    bool exec_log;
    long long exec_first, exec_last;
    int timer_phase; // -1 when unset
};

// Tests change the environment and read the switches again.
void reload();

// Inline: the SPC700's port reads and the batch runner ask on every pass.
extern values g_values;
extern bool g_loaded;
inline const values &get()
{
    if (!g_loaded) [[unlikely]]
        reload();
    return g_values;
}

} // namespace apu_switches

extern "C" void apu_switches_reload_for_test(void);

#endif
