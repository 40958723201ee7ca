/*
 * This title's MSU-1 extras: the pack folder and switch kept in extras.ini
 * beside the executable (QS_EXTRAS_INI names another file), edited from the
 * launcher's EXTRAS tab; the folder check that recognises Ralk's patch by
 * the SHA-256 of the .ips file and counts the .pcm tracks; the ROM-replace
 * hook that applies the patch and switches the MSU-1 reader on; and the
 * after-load hook that sends the current track to MSU-1 again.
 *
 * One state per process, read from extras.ini on first use. Main thread.
 */
#ifndef VENDREL_HOST_TITLE_EXTRAS_H
#define VENDREL_HOST_TITLE_EXTRAS_H

#include "launcher/launcher_types.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { EXTRAS_NO_FOLDER = 0, EXTRAS_USABLE = 1, EXTRAS_NOT_USABLE = 2 };

typedef struct extras_state {
    int loaded;
    int enabled;
    char folder[1024];
    int patch_kind; /* -1 none, 0 the patch, 1 its SD2SNES variant */
    char patch_path[1100];
    int track_count;
    int status;
    char status_text[512];
    int patch_applied;
    int snapshot_loaded;
} extras_state;

/* extras.ini's path: QS_EXTRAS_INI when set and not empty, else the
 * executable's folder with "extras.ini". */
const char *extras_ini_path(void);
/* Reads extras.ini once per process, then checks the folder. */
void extras_load_ini(void);
/* Patch kind, patch path, track count, status and its text, worked out again. */
void extras_check_folder(void);
/* One folder entry: counts a track or recognises a patch; 1 (go on). */
int extras_scan_folder(const char *folder, const char *name);
/* Writes extras.ini through a temporary; 1 written, 0 failed. */
int extras_write_ini(void);
/* Trims trailing blanks, tabs and line ends and leading blanks and tabs in place. */
void extras_trim(char *text);

/* The ROM-replace hook: a new malloc'd patched image (its size in
 * *new_size), or null to keep the ROM. */
uint8_t *extras_patch_rom(const uint8_t *rom, size_t size, size_t *new_size);
/* The after-state-load hook: the current track to MSU-1 again. */
void title_after_state_load(void);

/* The EXTRAS tab's operations and the tab itself. */
int32_t extras_msu1_enabled_get(void);
void extras_msu1_enabled_set(int32_t on);
const char *extras_msu1_folder_get(void);
void extras_msu1_folder_set(const char *folder);
const char *extras_msu1_status(int32_t *status);
void extras_fill_launcher_tab(launcher_host_config *config);

/* The name of a patch kind ("" for none). */
const char *extras_patch_name(int kind);
/* The extras state (read-only). */
const extras_state *extras_state_get(void);

/* Tests: the accepted digests (64 lowercase hex digits each; null keeps
 * the title's), forgetting the state so extras.ini is read again, and the
 * MSU-1 register writer the after-load hook uses (null: msu1_write). */
void extras_set_accepted_digests(const char *kind0, const char *kind1);
void extras_forget(void);
void extras_set_msu1_writer(void (*writer)(uint16_t address, uint8_t value));

#ifdef __cplusplus
}
#endif

#endif
