/* The lobby operations the netplay pages share: the component's last error
 * as a message, the lobby server connection, the browser's Refresh and
 * Join, the addresses a host can advertise, the block list, the host's
 * PLAY and taking the agreed match. Each writes its outcome into the
 * model's netplay_status and does nothing unless the model has netplay and
 * its table; every slot is tested right before it is called. Main thread
 * only. */
#ifndef VENDREL_LAUNCHER_NETPLAY_LOBBY_H
#define VENDREL_LAUNCHER_NETPLAY_LOBBY_H

#include "launcher/model/model.h"

#ifdef __cplusplus
extern "C" {
#endif

void lobby_error_show(launcher_model *model, const netplay_host_ops *ops);
void lobby_connect(launcher_model *model);
void lobby_browser_refresh(launcher_model *model);
void lobby_join_selected(launcher_model *model);
void local_addresses_detect(launcher_model *model);
/* Publishes the moderation block list while connected whenever it differs
 * from the last one sent; a disconnection forgets what was sent. */
void block_list_sync(launcher_model *model);
void lobby_match_start(launcher_model *model, const netplay_host_ops *ops);
/* Runs every frame while a launch is pending. A record whose mods failed to
 * apply stays pending and is tried again at most once a second. */
void match_launch_take(launcher_model *model);

/* Replaces the clock behind the retry interval and the pages' sign-in
 * waits (null restores it). */
typedef double (*netplay_clock_fn)(void);
void netplay_set_clock(netplay_clock_fn clock);
/* Seconds on that clock; the netplay pages time their waits with it. */
double netplay_clock_now(void);

#ifdef __cplusplus
}
#endif

#endif
