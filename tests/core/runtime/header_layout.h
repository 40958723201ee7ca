/* Layout facts of the chief header as one compiler sees them, so a C and a
 * C++ translation unit can be compared. */
#ifndef VENDREL_TESTS_HEADER_LAYOUT_H
#define VENDREL_TESTS_HEADER_LAYOUT_H
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Fills out[] with sizeof/offsetof values; returns the count. */
size_t header_layout_c(size_t *out, size_t max);

#ifdef __cplusplus
}
#endif

#define HEADER_LAYOUT_FIELDS(X)                                                                                  \
    X(sizeof(snes_cpu_regs)) X(offsetof(snes_cpu_regs, A)) X(offsetof(snes_cpu_regs, D))                          \
    X(offsetof(snes_cpu_regs, DB)) X(offsetof(snes_cpu_regs, entry_mode)) X(offsetof(snes_cpu_regs, P))          \
    X(offsetof(snes_cpu_regs, flag_m)) X(offsetof(snes_cpu_regs, flag_d)) X(offsetof(snes_cpu_regs, open_bus))   \
    X(offsetof(snes_cpu_regs, ram)) X(offsetof(snes_cpu_regs, cpu_cycles))                                       \
    X(offsetof(snes_cpu_regs, master_cycles)) X(offsetof(snes_cpu_regs, sync_mark)) X(sizeof(game_info))         \
    X(offsetof(game_info, run_frame)) X(offsetof(game_info, coverage_default))                                   \
    X(offsetof(game_info, state_extra_size)) X(offsetof(game_info, after_frame)) X(sizeof(aot_entry))            \
    X(offsetof(aot_entry, bodies)) X(offsetof(aot_entry, return_skip)) X(sizeof(aot_guard))                      \
    X(offsetof(aot_guard, hash)) X(sizeof(state_stream)) X(offsetof(state_stream, ctx))                          \
    X(sizeof(dravik_call_stack_t)) X(offsetof(dravik_call_stack_t, current)) X(sizeof(dravik_abandons_t))

#endif
