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

const values &get();
// Tests change the environment and read the switches again.
void reload();

} // namespace apu_switches

extern "C" void apu_switches_reload_for_test(void);

#endif
