/*
 * The launcher's own view of config.ini: the 26-key table that run_window
 * reads before the model is built and writes back, key by key, when the
 * launcher run ends; and the line editor every binding store writes through.
 */
#ifndef VENDREL_LAUNCHER_SETTINGS_SETTINGS_H
#define VENDREL_LAUNCHER_SETTINGS_SETTINGS_H

#include "launcher/launcher_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Largest settings file the launcher reads or rewrites: config.ini holds a
 * few hundred short lines, so this is room to spare and keeps a huge (or
 * sparse) file from stalling the launcher. */
#define LAUNCHER_INI_READ_CAP (16ull * 1024 * 1024)

/* Replaces, uncomments or adds one "key = value" line in [section] of file;
 * everything else in the file stays. Only a missing file counts as empty: a
 * file that exists but cannot be read is never rewritten. The file is
 * replaced through "<file>.tmp". A value holding CR or LF is refused.
 * 1 written, 0 not. */
int ini_set_key(const char *file, const char *section, const char *key, const char *value);

/* 1 when host names the SNES host ("SUPER NINTENDO", any case). */
int launcher_host_is_snes(const launcher_host_config *host);

/* Fills settings from config.ini (the host's config_path, else
 * "config.ini"); rows whose gate is closed and malformed values are
 * skipped. Only for the SNES host. */
void launcher_config_load(launcher_settings *settings, const launcher_host_config *host);

/* Writes the keys whose values differ between current and before, and the
 * derived EnableGamepad1/2 when a player's source changed. */
void launcher_config_save(const launcher_settings *current, const launcher_settings *before,
                          const launcher_host_config *host);

/* Equal ignoring ASCII case. */
int launcher_text_equal_nocase(const char *a, const char *b);
/* Skips leading white space and cuts trailing white space in place. */
char *text_trim(char *text);

#ifdef __cplusplus
}
#endif

#endif
