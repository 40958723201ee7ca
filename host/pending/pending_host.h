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

/* Launcher bridge: the host's side of a launcher run (run_window is in
 * launcher/window/window.h). */
typedef struct launcher_session launcher_session;
launcher_session *launcher_bridge_prepare(const char *config_path, int in_game);
void launcher_bridge_apply(launcher_session *session, const char *config_path);
int launcher_session_netplay_match(const launcher_session *session);

/* Rebuild pipeline: the relaunch with the launcher's argument
 * (host/desktop/rebuild.cpp). */
void codegen_relaunch(const char *rom_path);

/* MSU-1: msu1_set_rom_path is in apu/msu1/msu1.h */

#ifdef __cplusplus
}
#endif

#endif
