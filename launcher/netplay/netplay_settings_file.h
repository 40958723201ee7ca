/* "saves/netplay/network settings": the lobby server address, the address
 * the player prefers to advertise and the preferred port, as key=value
 * lines in the working folder. Main thread only. */
#ifndef VENDREL_LAUNCHER_NETPLAY_NETPLAY_SETTINGS_FILE_H
#define VENDREL_LAUNCHER_NETPLAY_NETPLAY_SETTINGS_FILE_H

#include "launcher/model/model.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NETPLAY_SETTINGS_PATH "saves/netplay/network settings"

/* Reads the file into model->netplay_settings, then hands a non-empty lobby
 * URL to the component's lobby_url_set. A missing or unreadable file leaves
 * the settings as they were. */
void netplay_settings_load(launcher_model *model);
/* Creates saves/netplay when missing and writes the three lines; failures
 * are skipped silently, and an existing file that cannot be read is left
 * alone. */
void netplay_settings_save(launcher_model *model);

#ifdef __cplusplus
}
#endif

#endif
