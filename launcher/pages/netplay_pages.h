/*
 * The netplay views' shared pieces: the chat box (server chat on the lobby
 * browser, lobby chat in the lobby room), the PLAYERS ONLINE panel, the
 * sign-in box of the Player Name dialog, the mode cards, the display-size
 * choice, country flags and two small helpers. The pages themselves
 * (netplay_mode_page_draw, sign_in_page_draw, netplay_page_draw) and the
 * Player Name dialog are declared with the other page bodies in pages.h.
 *
 * Everything goes through the model's netplay_host_ops, only when
 * netplay_available is set; every slot is tested right before it is
 * called. Component texts are drawn unformatted after the emoji display
 * conversion. Main thread only.
 */
#ifndef VENDREL_LAUNCHER_PAGES_NETPLAY_PAGES_H
#define VENDREL_LAUNCHER_PAGES_NETPLAY_PAGES_H

#include "launcher/model/model.h"
#include "launcher/netplay/netplay_host_ops.h"
#include "launcher/window/window.h"

#include <stddef.h>
#include <stdint.h>

/* One chat box: title, the log (messages of ignored or blocked senders
 * hidden, the player menu on other senders' names), an input with the hint
 * and a Send button. A sent line is trimmed, converted back from the emoji
 * display form into at most 1,024 bytes and handed to chat->send; a failure
 * puts failure_text into netplay_status, a success empties the input.
 * seen holds the last sequence scrolled to; refocus gives the input the
 * keyboard again on the frame after an Enter. */
void lobby_chat_draw(launcher_model *model, const launcher_theme *theme, const chat_ops *chat, const char *id,
                     const char *title, const char *empty_text, const char *hint, const char *failure_text,
                     char *edit, size_t edit_size, int32_t *seen, uint8_t *refocus);

/* The lobby browser's PLAYERS ONLINE panel. */
void players_online_draw(launcher_model *model, const launcher_theme *theme, const netplay_host_ops *ops);

/* The box at the top of the Player Name dialog; 1 when signed in. */
int sign_in_box_draw(launcher_model *model, const launcher_theme *theme);

/* A 150-high mode card of that width; variant 0 LAN, 1 online. 1 when
 * clicked. */
int play_mode_card_draw(const launcher_theme *theme, const char *id, const char *title, const char *description,
                        float width, int variant);

/* "Your display" when the host offers more than one view size. */
void netplay_view_size_draw(launcher_model *model);

/* The flag of a two-letter country code (either case); nothing for other
 * codes. The cursor stays on the line. */
void country_flag_draw(const launcher_theme *theme, const char *code);

/* Standard UTF-8 of a code point into out (1 to 4 bytes, returned); code
 * points that have no UTF-8 form give U+FFFD. */
int codepoint_to_utf8(uint32_t codepoint, char out[4]);

/* Moves the cursor down by half of height less text_height. */
void center_line_vertically(float height, float text_height);

/* The player menu on the name drawn just before it: a right click opens
 * it (online play only). */
void player_menu_draw(launcher_model *model, const launcher_theme *theme, const char *account_id, const char *name,
                      const char *message_id);

/* True the first time it is asked in the process: the lobby browser's
 * first view. */
bool netplay_browser_first_view(void);

/* For tests: forgets the process-wide page state (the sign-in waits seen
 * and the browser's first view). */
void netplay_pages_reset(void);

#endif
