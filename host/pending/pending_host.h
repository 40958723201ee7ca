/*
 * Entry points of subsystems that the desktop main calls but that are not
 * built yet: the launcher, the rebuild pipeline and the title's extras. Each
 * does the least that is honest until its subsystem replaces it.
 */
#ifndef VENDREL_HOST_PENDING_PENDING_HOST_H
#define VENDREL_HOST_PENDING_PENDING_HOST_H

#include "core/runtime/links.h"
#include "host/rom/rom.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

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

/* MSU-1: msu1_set_rom_path is in apu/msu1/msu1.h */

#ifdef __cplusplus
}
#endif

#endif
