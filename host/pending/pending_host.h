/*
 * Entry points of subsystems that the desktop main calls but that are not
 * built yet: the mod runtime's C interface, the launcher, the rebuild
 * pipeline, coverage capture, MSU-1 and the title's extras. Each does the
 * least that is honest until its subsystem replaces it (host/pending/).
 */
#ifndef VENDREL_HOST_PENDING_PENDING_HOST_H
#define VENDREL_HOST_PENDING_PENDING_HOST_H

#include "host/rom/rom.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Mod runtime */
void snes_mod_runtime_set_rom_catalog_c(const rom_catalog_entry *catalog, int32_t count);
int snes_mod_runtime_initialize_c(const char *root, const char *target_id, const char *sha256);
const char *snes_mod_runtime_last_error_c(void);
int snes_mod_runtime_commit_c(const char *rom_path);

/* Launcher: run_window's result (0 play, 1 quit, 2 unavailable, 3 relaunch,
 * 4 stop requested by the content probe). */
typedef struct launcher_session launcher_session;
launcher_session *launcher_bridge_prepare(const char *config_path, int in_game);
int run_window(launcher_session *session, const char *title, const char *initial_rom, char *rom_out,
               size_t rom_out_size);
void launcher_bridge_apply(launcher_session *session, const char *config_path);
int launcher_session_netplay_match(const launcher_session *session);

/* Launcher core: the pending relaunch argument (1 and the text, or 0). */
int launcher_relaunch_argument(char *out, size_t size);

/* Rebuild pipeline: the relaunch with the launcher's argument
 * (host/desktop/rebuild.cpp). */
void codegen_relaunch(const char *rom_path);

/* Coverage capture and MSU-1 */
void coverage_configure(int expose, int configured, int launch);
/* msu1_set_rom_path: apu/msu1/msu1.h */

#ifdef __cplusplus
}
#endif

#endif
