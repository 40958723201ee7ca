/*
 * The launcher bridge: the one place where the game host and the launcher
 * core meet. Before a launcher run the host fills both records from its
 * runtime settings and the title descriptor (prepare); afterwards it takes
 * the edited settings back, rewrites config.ini and reloads the binding
 * maps (apply). Main thread only.
 *
 * The console profiles cover every console family the launcher knows,
 * although this host always asks for "snes".
 */
#ifndef VENDREL_LAUNCHER_BRIDGE_BRIDGE_H
#define VENDREL_LAUNCHER_BRIDGE_BRIDGE_H

#include "launcher/launcher_types.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Clears and fills both caller-owned records. config_path (null: config.ini
 * in the working folder) is kept by pointer; in_game is 1 for the in-game
 * launcher, which gets no battery-save path and never reaches the rebuild
 * pipeline (whose configuration may hand over to a rebuilt executable and
 * end the process with 0). */
void launcher_bridge_prepare(launcher_settings *settings, launcher_host_config *host_config,
                             const char *config_path, int in_game);

/* Writes the edited settings into the runtime settings, rewrites
 * config_path and reloads the key and gamepad maps from it. */
void launcher_bridge_apply(const launcher_settings *settings, const char *config_path);

/* The console profile of a console name (aliases compared without ASCII
 * case): 1 when a profile matched; 0 for an unknown or null name (family
 * then null and noun "ROM") and for a null record (left untouched). */
int launcher_apply_platform_profile(const char *console_name, launcher_host_config *host_config);

int console_name_is_gb(const char *console_name);
int console_name_is_gbc(const char *console_name);
int console_name_is_genesis(const char *console_name);
int console_name_is_nds(const char *console_name);
int console_name_is_nes(const char *console_name);
int console_name_is_psx(const char *console_name);
int console_name_is_snes(const char *console_name);

/* 1 when the catalogue row is a dump the title accepts: by the title's
 * SHA-256 when it names one (64 digits), else by its accepted SHA-1 list. */
int catalog_entry_is_accepted(const launcher_catalog_row *entry);

/* The host configuration's ROM description callback (context unused). */
int32_t launcher_identify_rom_callback(void *context, const uint8_t *image, size_t size, char *out,
                                       size_t out_size);

#ifdef __cplusplus
}
#endif

#endif
