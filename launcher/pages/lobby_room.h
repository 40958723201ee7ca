/*
 * The lobby room: the page shown while the player is in a netplay lobby
 * (seats and spectators, drag and drop, kicks, seat swaps, chat), its action
 * row in the footer (Leave Lobby, Settings or Room Info, Mods, PLAY), and the
 * modals it opens: Lobby Settings (ROOM and MATCH SETTINGS), Lobby Mods, Mod
 * files needed, Game ROM needed and the content picker.
 *
 * The room is rebuilt from the netplay component every frame; nothing about
 * the seats is kept beyond one frame. Main thread only, inside a Dear ImGui
 * frame (the snapshot and the rules also outside one). Every slot of the
 * component's table is tested right before it is called; component texts are
 * data, never formats.
 */
#ifndef VENDREL_LAUNCHER_PAGES_LOBBY_ROOM_H
#define VENDREL_LAUNCHER_PAGES_LOBBY_ROOM_H

#include "launcher/model/model.h"
#include "launcher/pages/mods_packages.h"
#include "launcher/netplay/netplay_host_ops.h"
#include "launcher/window/window.h"
#include "mods/mod_provider.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <functional>
#include <string>
#include <vector>

/* ---- The room, rebuilt each frame ---- */

#define LOBBY_SEATS 8
#define LOBBY_SPECTATOR_SEATS 4

struct lobby_room_state {
    lobby_member seats[LOBBY_SEATS];
    uint8_t seat_occupied[LOBBY_SEATS];
    lobby_member spectators[LOBBY_SPECTATOR_SEATS];
    uint8_t spectator_occupied[LOBBY_SPECTATOR_SEATS];
    int seat_count;           /* 2..8 */
    int spectator_seat_count; /* 0..4 */
    int spectator_first_seat; /* the global seat number of S1 */
    int occupied_count;
    int not_ready_count;
    int needing_files_count;
    int local_file_needs;
    bool local_needs_content; /* no verified copy of the game */
    bool am_host;
    bool two_console;
};

void lobby_room_snapshot(launcher_model *model, const netplay_host_ops *ops, lobby_room_state *out);

/* One seat table: the player table (prefix "P", first seat 0) or the
 * spectator table (prefix "S", first seat spectator_first_seat). */
struct lobby_seat_table {
    const lobby_member *members;
    const uint8_t *occupied;
    int rows;
    int first_seat;
    bool spectator;
    const char *prefix;
};

/* The tables of a room: the player table, then the spectator table when it
 * has rows. Returns how many (1 or 2). */
int lobby_room_tables(const lobby_room_state *room, lobby_seat_table tables[2]);

/* What lobby_seat_table_draw and lobby_member_table_draw work with. */
struct lobby_table_context {
    launcher_model *model;
    const launcher_theme *theme;
    const netplay_host_ops *ops;
    const lobby_room_state *room;
    lobby_seat_table tables[2];
    int table_count;
};

void lobby_players_draw(launcher_model *model, const launcher_theme *theme, const netplay_host_ops *ops,
                        const lobby_room_state *room);
void lobby_seat_table_draw(lobby_table_context *context, const char *id, const char *title, int table_index,
                           int first_row, int end_row);
void lobby_member_table_draw(lobby_table_context *context, int table_index, int row);

/* A row's Status column: its text, colour and the first tooltip that
 * applies (empty for none). */
enum { LOBBY_TONE_ACCENT = 0, LOBBY_TONE_DIM = 1, LOBBY_TONE_WARNING = 2 };
struct lobby_member_status {
    const char *text;
    int tone;
    std::string tooltip;
};
lobby_member_status lobby_member_status_of(const launcher_model *model, const lobby_seat_table &table, int row);

/* A drop of the payload (the dragged row's global seat as a 4-byte int) on
 * row `row` of table `table_index`. Payloads of another size, and seats that
 * lie in none of the room's tables, are ignored. Outcomes go to
 * netplay_status. */
void lobby_seat_drop(launcher_model *model, const netplay_host_ops *ops, const lobby_room_state *room,
                     int table_index, int row, const void *payload, int payload_size);

/* Whether a row can be dragged by the local player. */
bool lobby_row_draggable(const netplay_host_ops *ops, const lobby_room_state *room, const lobby_seat_table &table,
                         int row);

/* The P2 memory-card toggle and the local card's offer: -1 off this
 * console family, 0 no card to bring, 1 a card to bring. */
void memcard_share_toggle_draw(launcher_model *model, const launcher_theme *theme, const netplay_host_ops *ops,
                               const lobby_member *member, bool am_host);
int memcard_offer_state(const launcher_model *model);

/* The room's PLAY: null when it may start, else the first reason it may
 * not. */
const char *lobby_play_blocked_reason(const lobby_room_state *room);

/* Seat-swap requests are declined until a process-wide time on the netplay
 * clock (netplay_clock_now); this forgets it. */
void lobby_swap_decline_reset(void);

/* ---- Lobby settings and lobby mods ---- */

void lobby_room_info_draw(launcher_model *model, const launcher_theme *theme, const netplay_host_ops *ops);
void match_settings_draw(launcher_model *model, const launcher_theme *theme, const netplay_host_ops *ops,
                         bool is_host);
void lobby_mods_dialog_draw(launcher_model *model, const launcher_theme *theme, const netplay_host_ops *ops,
                            bool is_host);
void mod_files_needed_dialog_draw(launcher_model *model, const launcher_theme *theme, const netplay_host_ops *ops,
                                  bool is_host);
void rom_needed_dialog_draw(launcher_model *model, const launcher_theme *theme, const lobby_room_state *room);

/* One file a lobby mod takes from the player's own copies of other games. */
struct mod_need {
    std::string package_id;
    std::string feature_id;
    std::string mod_name;
    mod_resource_info resource;
};
/* The required, unsatisfied resources of the installed lobby mods' needed
 * features, one per label. Also keeps the list's signature: the Mod files
 * needed modal is asked for again only when the list grows. */
std::vector<mod_need> lobby_mod_file_needs(launcher_model *model, const netplay_host_ops *ops);
/* The labels of a member's files_needed ("package/feature" entries joined
 * by ";"), without repeats, joined by ", ". */
std::string needed_files_text(const launcher_model *model, const char *files_needed);
void needed_file_labels(const launcher_model *model, const char *package_id, const char *feature_id,
                        std::vector<std::string> &labels);
void lobby_content_select(launcher_model *model);

void readonly_field_draw(const char *id, const char *text, float width, const launcher_theme *theme);
bool mod_download_button_draw(const char *id, float size, bool enabled, const launcher_theme *theme,
                              const char *tooltip);

/* Process-wide flags of the modals. */
void lobby_match_settings_reload(void); /* the host reads the component's values again */
bool lobby_match_settings_loaded(void);
void lobby_rom_prompt_reset(void);      /* "Later" on Game ROM needed is forgotten */
bool lobby_mod_files_prompt_shown(void);
void lobby_mod_files_prompt_reset(void); /* signature and flag, for tests */

#endif

#endif
