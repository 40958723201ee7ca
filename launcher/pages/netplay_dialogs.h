/*
 * The lobby browser's actions and the netplay dialogs they open: Host Lobby,
 * Join Direct, Join Lobby, Automatch with its Match found popup, Report
 * Message, Network Settings and Ignored & Blocked; and the player menu the
 * netplay views open on a right click over a player's name.
 *
 * Main thread only, inside a Dear ImGui frame. Each dialog opens itself
 * while its model flag is set and clears the flag when it closes; every
 * netplay_host_ops slot is tested right before it is called.
 */
#ifndef VENDREL_LAUNCHER_PAGES_NETPLAY_DIALOGS_H
#define VENDREL_LAUNCHER_PAGES_NETPLAY_DIALOGS_H

#include "launcher/model/model.h"
#include "launcher/window/window.h"

/* The footer's "Host Lobby", "Network Settings" and Automatch buttons.
 * queued: the component reports the player waiting in a queue (leave it). */
void host_lobby_action(launcher_model *model);
void network_settings_action(launcher_model *model);
void automatch_action(launcher_model *model, int queued);

/* The player menu, drawn right after the item that shows the player's name:
 * in online play a right click on that item opens it. Its popup is named
 * within the current ID stack, so each row of a list needs an ID of its own
 * (ImGui::PushID). account_id, name and message_id may be null or empty (no
 * message: no "Report Message..."). */
void player_menu_draw(launcher_model *model, const launcher_theme *theme, const char *account_id, const char *name,
                      const char *message_id);

/* The dialogs the window draws each frame (also declared with the shell's
 * other calls). */
void host_lobby_dialog_draw(launcher_model *model, const launcher_theme *theme);
void join_direct_dialog_draw(launcher_model *model, const launcher_theme *theme);
void join_password_dialog_draw(launcher_model *model, const launcher_theme *theme);
void automatch_dialog_draw(launcher_model *model, const launcher_theme *theme);
void report_message_dialog_draw(launcher_model *model, const launcher_theme *theme);
void network_settings_dialog_draw(launcher_model *model, const launcher_theme *theme);
void ignored_blocked_dialog_draw(launcher_model *model, const launcher_theme *theme);

/* The report reasons: the code sent for an index (a stored index outside
 * 0..6 counts as 0) and the label shown. */
const char *report_reason_code(int index);
const char *report_reason_label(int index);

#endif
