/* The mod runtime's flat C interface: the only way the host and the machine
 * core reach mods. No exception leaves any of these functions: a failure is
 * printed as "mods: <function> failed: <reason>", kept as the last error
 * ("Mods are unavailable: <reason>") and answered with 0 or null. */
#ifndef VENDREL_MODS_MOD_RUNTIME_C_H
#define VENDREL_MODS_MOD_RUNTIME_C_H

#include <stddef.h>
#include <stdint.h>

#include "base/rom/rom_data.h"
#include "mods/mod_provider.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Keeps the host's catalogue (not copied: it must live until exit); every
 * call starts a new catalogue generation. Does not create the runtime. */
void snes_mod_runtime_set_rom_catalog_c(const rom_catalog_entry *catalog, int32_t count);
/* root null: "mods" in the working directory. 1 success, 0 failure. */
int snes_mod_runtime_initialize_c(const char *root, const char *target_id, const char *sha256);
/* Never null; valid until the next call into the mod runtime. */
const char *snes_mod_runtime_last_error_c(void);
/* Checks the ROM (null: no check), resolves the plan, writes state.toml and
 * applies it. Succeeds at once while mods are unavailable. */
int snes_mod_runtime_commit_c(const char *rom_path);
/* After the game entry: the activation hooks, then the committed plan's
 * plugin callbacks. */
void snes_mod_runtime_activate_plugins_c(void);
/* Calls every registered frame-tick hook; the machine core calls it once at
 * the end of each frame that is not muted. */
void snes_mod_runtime_frame_tick_c(void);
/* Offers a CPU write to an APU port; 1 means a filter consumed it. */
int snes_mod_runtime_filter_apu_write_c(uint16_t addr, uint8_t value);
/* The runtime's provider table while mods are available, else null. */
const mod_provider *snes_mod_runtime_launcher_provider_c(void);

/* How the host identifies a ROM file against its catalogue (the host's
 * romcheck_identify_file); the resource checks use it for the message of a
 * wrong ROM. Without one they use a plain text. */
struct rom_verdict;
typedef int32_t (*snes_mod_rom_identify_fn)(const char *path, const rom_catalog_entry *catalog, int32_t count,
                                            const char *required_sha256, const char *product_name,
                                            const char *hint, struct rom_verdict *verdict, char *message,
                                            size_t message_size);
void snes_mod_runtime_set_rom_identifier_c(snes_mod_rom_identify_fn identify);

/* What trusted plugin code (linked by a rebuilt game) registers: its
 * activation callback by plugin id, hooks run at every activation, and the
 * frame-tick hooks and APU-write filters an activation adds. Activation
 * empties the last two lists first. Each returns 1, or 0 when it failed. */
typedef void (*snes_mod_plugin_activate_fn)(void);
typedef void (*snes_mod_frame_tick_fn)(void *user);
typedef int (*snes_mod_apu_filter_fn)(void *user, uint16_t addr, uint8_t value);
int snes_mod_runtime_register_trusted_plugin_c(const char *plugin_id, snes_mod_plugin_activate_fn activate);
int snes_mod_runtime_add_activation_hook_c(snes_mod_plugin_activate_fn hook);
int snes_mod_runtime_add_frame_tick_c(snes_mod_frame_tick_fn fn, void *user);
int snes_mod_runtime_add_apu_filter_c(snes_mod_apu_filter_fn fn, void *user);
/* Empties the frame-tick and APU-write lists. */
void snes_mod_runtime_clear_hooks_c(void);

#ifdef __cplusplus
}
#endif

#endif
