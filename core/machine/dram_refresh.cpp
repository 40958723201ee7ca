// DRAM refresh: interpreted code pays 40 master clocks per 1364 elapsed.
#include "core/machine/machine.h"

namespace {
uint64_t g_remainder;
uint64_t g_anchor; // 0 = unset
} // namespace

extern "C" {

void snes_dram_refresh_account(void)
{
    snes_cpu_regs *cpu = g_cpu;
    if (!cpu)
        return;
    // An unset anchor or a clock that was set back charges nothing and just starts a new
    // measurement.
    if (g_anchor && cpu->master_cycles >= g_anchor) {
        // With 1300 left over and 200 elapsed, 1500 holds one line: 40 clocks are charged and 136
        // stay.
        g_remainder += cpu->master_cycles - g_anchor;
        cpu->master_cycles += snes_dram_refresh_due(&g_remainder);
    }
    // Taken after the charge, so refresh clocks do not count as elapsed time.
    g_anchor = cpu->master_cycles;
}

// Skips the time up to now without charging it; the remainder is kept.
void snes_dram_refresh_sync(void) { g_anchor = g_cpu ? g_cpu->master_cycles : 0; }

void snes_dram_refresh_get(uint64_t *remainder, uint64_t *anchor)
{
    if (remainder)
        *remainder = g_remainder;
    if (anchor)
        *anchor = g_anchor;
}

void snes_dram_refresh_set(uint64_t remainder, uint64_t anchor)
{
    g_remainder = remainder;
    g_anchor = anchor;
}

} // extern "C"
