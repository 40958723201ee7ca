/* The mod runtime's flat C interface: the only way the host and the machine
 * core reach mods. */
#ifndef VENDREL_MODS_MOD_RUNTIME_C_H
#define VENDREL_MODS_MOD_RUNTIME_C_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Calls every registered frame-tick hook; the machine core calls it once at
 * the end of each frame that is not muted. */
void snes_mod_runtime_frame_tick_c(void);
/* Offers a CPU write to an APU port; 1 means a filter consumed it. */
int snes_mod_runtime_filter_apu_write_c(uint16_t addr, uint8_t value);

/* Hook registration (plugins register here once activated). */
typedef void (*snes_mod_frame_tick_fn)(void *user);
typedef int (*snes_mod_apu_filter_fn)(void *user, uint16_t addr, uint8_t value);
int snes_mod_runtime_add_frame_tick_c(snes_mod_frame_tick_fn fn, void *user);
int snes_mod_runtime_add_apu_filter_c(snes_mod_apu_filter_fn fn, void *user);
void snes_mod_runtime_clear_hooks_c(void);

#ifdef __cplusplus
}
#endif

#endif
