/*
 * Entry points of subsystems that the desktop main calls but that are not
 * built yet: the launcher, the rebuild pipeline and the title's extras. Each
 * does the least that is honest until its subsystem replaces it.
 */
#ifndef VENDREL_HOST_PENDING_PENDING_HOST_H
#define VENDREL_HOST_PENDING_PENDING_HOST_H

#include "core/runtime/links.h"
#include "host/rom/rom.h"
#include "launcher/launcher_types.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Rebuild pipeline: the relaunch with the launcher's argument
 * (host/desktop/rebuild.cpp). */
void codegen_relaunch(const char *rom_path);

/* MSU-1: msu1_set_rom_path is in apu/msu1/msu1.h */

#ifdef __cplusplus
}
#endif

#endif
