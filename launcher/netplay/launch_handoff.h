/* A netplay match agreed outside this process, handed to the game as a
 * launch record file named by DRAVIK_NETPLAY_LAUNCH: the launcher run then
 * opens no window and answers with "<record>.status". */
#ifndef VENDREL_LAUNCHER_NETPLAY_LAUNCH_HANDOFF_H
#define VENDREL_LAUNCHER_NETPLAY_LAUNCH_HANDOFF_H

#include "launcher/launcher_types.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0 when DRAVIK_NETPLAY_LAUNCH is unset or empty (nothing done); else 1 with
 * *pending_action 0 (play, the match in settings->netplay_match and the
 * initial ROM in rom_out) or 1 (quit). The variable is emptied, so later
 * launcher runs in this process open normally. */
int netplay_launch_handoff(launcher_settings *settings, const launcher_host_config *host, const char *initial_rom,
                           char *rom_out, size_t rom_out_size, int *pending_action);
/* Writes the one-line JSON answer to "<record_path>.status" through a fresh
 * temporary renamed into place; an empty path, or a name that does not fit
 * or cannot be created, writes nothing. */
void netplay_status_write(const char *record_path, int ok, const char *reason);

#ifdef __cplusplus
}
#endif

#endif
