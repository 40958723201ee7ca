/*
 * netplay_host_ops: the table through which a rebuilt game lends the
 * launcher its netplay transport, lobby client and sign-in service, and the
 * byte records that table fills.
 *
 * The table and the records are plain C with fixed layouts: the component is
 * compiled on its own, against this header, so every size and offset is
 * asserted below. Slot 0 is the context, passed first to every call; slot n
 * sits at byte 8n. Any other slot may be null and is tested right before each
 * call. Slots the launcher has no use for stay in place as reserved pointers.
 *
 * Records are outside input: callers zero them before each call, terminate
 * every text field at its last byte afterwards (netplay_record_terminate_*)
 * and use the texts as data only.
 */
#ifndef VENDREL_LAUNCHER_NETPLAY_NETPLAY_HOST_OPS_H
#define VENDREL_LAUNCHER_NETPLAY_NETPLAY_HOST_OPS_H

#include "launcher/launcher_types.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The agreed match: the launcher reads agreed, slot and session; the rest is
 * the component's and is copied whole. */
typedef struct netplay_match {
    int32_t agreed; /* nonzero: a match is agreed */
    int32_t slot;   /* the local player's seat, negative when none */
    /* Bytes the launcher carries along without reading. Their length is part of the layout: 4 + 4
       + 132 puts session at offset 140, already a multiple of 4, so no padding appears. */
    uint8_t opaque_a[132];
    uint32_t session;
    uint8_t opaque_b[104];
} netplay_match;

/* One lobby browser row. */
typedef struct lobby_summary {
    /* 39 characters and the terminator. "lan:", the second colon and a five-digit port take 10 of
       them, which leaves at most 29 for the host of a LAN lobby. */
    char address[40]; /* "lan:" + host + ":" + port for a LAN / Direct IP lobby */
    char name[160];
    int32_t players;
    int32_t max_players; /* 2 or more: the lobby's seat limit */
    int32_t locked;
    /* A zeroed record does not read as "not measured": 0 counts as a measured latency and only a
       negative value means none. Read it only after lobby_get reported the row as filled. */
    int32_t latency_ms; /* negative: not measured */
    int32_t kind;       /* 1: two-console link lobby */
    /* Room for three characters; the terminate call claims the fourth byte. */
    char country[4];
    int32_t spectators_allowed;
    int32_t max_spectators;
    int32_t spectators;
    int32_t latency_estimated;
} lobby_summary;

/* One row of the online player list, as online_player_get fills it. The texts add up to a multiple
   of 4, so the three numbers follow at 172, 176 and 180 without padding. */
typedef struct online_player {
    char name[64];
    /* The same 40 bytes as account_id in moderation_entry, so an id of up to 39 bytes moves from
       here to the moderation list uncut. */
    char account_id[40];
    char country[4];
    char lobby_name[64];
    int32_t in_lobby;
    int32_t hosting;
    int32_t is_you;
} online_player;

/* One chat line. server_chat_get and lobby_chat_get fill the same record, which lets one chat box
   show either chat through chat_ops. */
typedef struct chat_message {
    char sender_name[64];
    char message_id[40];
    char sender_account_id[40];
    char text[256];
    int32_t is_own;
    int32_t is_system;
    int32_t sequence; /* grows with each new message */
} chat_message;

/* One seat of the lobby, for a player or a spectator, as member_get fills it. A filled record does
   not by itself mean that somebody sits there: test name for being empty first. */
typedef struct lobby_member {
    int32_t seat; /* player seat from 0, or a spectator seat from spectator_first_seat */
    char name[64]; /* non-empty: the seat is occupied */
    char account_id[40];
    int32_t has_content;
    int32_t is_host;
    int32_t latency_ms;
    int32_t is_you;
    int32_t bios_known;
    int32_t has_bios_dump;
    int32_t uses_openbios;
    int32_t spectator;
    int32_t memcard_capable;
    int32_t has_memcard;
    int32_t memcard_offered;
    char country[4];
    int32_t mods_reported;
    int32_t mods_missing;
    int32_t files_missing;
    /* Joined means that no ";" follows the last entry, so a reader has to take the text up to the
       terminator as an entry too. */
    char files_needed[256]; /* "package/feature" entries joined by ";" */
} lobby_member;

/* One address of this machine with a text to show beside it. The table has no count slot for
   these, so the result of local_address_get is what tells a caller where the list ends. */
typedef struct local_address {
    char address[64];
    char label[64];
} local_address;

/* One matchmaking queue, as queue_get fills it. It holds text only, so its size is the plain sum
   48 + 64 + 128 + 52 = 292 and alignment plays no part. */
typedef struct automatch_queue {
    char id[48];
    char label[64];
    char description[128];
    char release[52];
} automatch_queue;

/* The match put forward to the player, as match_offer_get fills it. The record is a copy, so
   seconds_left stands still until the slot is called again. */
typedef struct match_offer {
    char opponent_name[64];
    char opponent_handle[64];
    char country[4];
    char queue_name[64];
    int32_t latency_ms; /* negative: none measured */
    int32_t seconds_left;
} match_offer;

/* One mod of the lobby, as lobby_mod_get fills it. Two of its texts are lists with different
   separators, line feeds in host_runs and commas in needs_files, so they cannot be split by the
   same rule. */
typedef struct lobby_mod {
    char package_id[96];
    char version[32];
    char name[64];
    int32_t installed;
    char status[96]; /* holds "image" when the mod targets another dump */
    int32_t built_in;
    /* Holds the place between built_in, which ends at 296, and host_runs at 300. Without these
       four bytes the two lists would start at 296 and 488 and no longer line up with the
       component's. */
    uint8_t unused[4];
    char host_runs[192];   /* lines separated by line feeds */
    char needs_files[192]; /* feature ids separated by "," */
} lobby_mod;

/* The four entries a chat box uses (server chat or lobby chat). */
typedef struct chat_ops {
    /* Passed first to the three calls below, as in the table. Their signatures equal those of
       slots 80 to 82 (lobby chat) and 86 to 88 (server chat), so either group can be copied in
       without wrappers. */
    void *context;
    int (*send)(void *context, const char *text);
    int (*count)(void *context);
    int (*get)(void *context, int index, chat_message *out);
} chat_ops;

/* The order of the members is the interface: a component compiled on its own finds each function
   by its offset, so no member may be moved, dropped or inserted. Results do not follow one rule.
   Calls that fill a record return nonzero for success, while actions such as member_move,
   match_start and queue_join return nonzero for failure, so check the note at each slot. */
typedef struct netplay_host_ops {
    void *context; /* 0 */
    /* 1 to 20 */
    const char *(*lobby_url_get)(void *context);
    void (*lobby_url_set)(void *context, const char *url);
    /* The connection's state is read through two slots, server_connected right below and
       server_connecting at 45, so an attempt under way can be told from no connection at all. */
    int (*server_connect)(void *context);
    int (*server_connected)(void *context);
    void (*poll)(void *context);
    void (*player_name_set)(void *context, const char *name);
    const char *(*player_name_default)(void *context);
    void (*lobby_list_request)(void *context);
    int (*lobby_count)(void *context);
    int (*lobby_get)(void *context, int index, lobby_summary *out); /* nonzero: filled */
    /* out is a plain buffer that no netplay_record_terminate function covers, so the caller has to
       close it at out[size - 1] itself. The same holds for the other slots that take a text buffer
       with its size. */
    int (*lan_address_get)(void *context, char *out, int size);     /* nonzero: filled */
    int (*public_address_get)(void *context, char *out, int size);  /* nonzero: filled */
    /* address: 96 bytes, the component may change its port. 0, -4 port taken, other failure. */
    int (*lobby_create)(void *context, const char *name, char *address, const char *password,
                        launcher_settings *settings, int lan_only, int max_players);
    /* 0 joined, -2 wrong password, -3 no LAN lobby there, other failure */
    int (*lobby_join)(void *context, const char *address, const char *password, const char *bind_address);
    void (*lobby_leave)(void *context);
    int (*in_lobby)(void *context);
    int (*is_host)(void *context);
    int (*member_count)(void *context);
    /* index is a position in the list, while member_move, member_kick, seat_take and seat_swap_ask
       take seat numbers. Pass those the seat field of the record, not the index it was read with. */
    int (*member_get)(void *context, int index, lobby_member *out); /* nonzero: filled */
    int (*member_move)(void *context, int from_seat, int to_seat);  /* nonzero: failure */
    /* These two pointers stand for slots 21 and 22. Without them mods_ready_set would slide from
       byte 184 to byte 168 and its assertion would stop the build. */
    void *reserved_21;
    void *reserved_22;
    /* 23 to 33 */
    void (*mods_ready_set)(void *context, int ready);
    /* settings is not const, here or in lobby_create, so the component may change the caller's
       settings during the call. */
    int (*match_start)(void *context, launcher_settings *settings); /* nonzero: failure */
    /* match_launch_take in lobby.h runs on this every frame. A record whose mods failed to apply
       stays pending, so a nonzero result can stand for the same match many times over. */
    int (*launch_pending)(void *context);
    void (*launch_done)(void *context);
    /* The record goes whole into the netplay_match field of launcher_settings. Filled is not the
       same as agreed: test agreed before using slot or session, and expect a negative slot when
       the player has no seat. */
    int (*launch_get)(void *context, netplay_match *out);                 /* nonzero: filled */
    int (*local_address_get)(void *context, int index, local_address *out); /* nonzero: filled */
    int (*member_kick)(void *context, int seat);
    const char *(*last_error)(void *context);
    void (*last_error_clear)(void *context);
    int (*input_delay_get)(void *context);
    void (*input_delay_set)(void *context, int frames);
    /* Slots 34 and 35, which keep seat_count at byte 36 * 8 = 288. */
    void *reserved_34;
    void *reserved_35;
    int (*seat_count)(void *context); /* 36 */
    void *reserved_37;
    void *reserved_38;
    /* 39 to 45 */
    int (*rollback_get)(void *context);
    void (*rollback_set)(void *context, int on);
    int (*prediction_get)(void *context);
    void (*prediction_set)(void *context, int frames);
    int (*multitap_analog_get)(void *context);
    void (*multitap_analog_set)(void *context, int on);
    int (*server_connecting)(void *context);
    /* Four unused slots, 46 to 49, so mod_download_cancel lies at byte 400. */
    void *reserved_46;
    void *reserved_47;
    void *reserved_48;
    void *reserved_49;
    /* 50 to 73 */
    void (*mod_download_cancel)(void *context);
    /* Any negative value means the same here, whereas mod_download_progress tells -1 from -2, so
       the two results need different tests. */
    int (*mod_download_all_progress)(void *context);             /* 0..100, negative: none */
    int (*mod_transfer_error)(void *context, char *out, int size); /* nonzero: filled */
    int (*lobby_types_offered)(void *context);
    int (*lobby_type_get)(void *context);
    void (*lobby_type_set)(void *context, int type);
    void (*lobby_mods_changed)(void *context);
    int (*lobby_mod_count)(void *context);
    int (*lobby_mod_get)(void *context, int index, lobby_mod *out); /* nonzero: filled */
    int (*lobby_mods_missing)(void *context);
    int (*mod_download_all)(void *context);              /* nonzero: not started */
    int (*mod_download_offered)(void *context);
    /* -2 means busy here but failed in mod_download_progress; do not pass both through one error
       mapping. */
    int (*mod_download)(void *context, int index);         /* 0 started, -2 busy, other failure */
    int (*mod_download_progress)(void *context, int index); /* 0..100, -1 none, -2 failed */
    int (*seat_take)(void *context, int seat);              /* nonzero: refused */
    int (*seat_swap_ask)(void *context, int seat);          /* nonzero: failure */
    /* Two outputs instead of a record. On 0 there is no request, and neither name nor seat has a
       meaning. */
    int (*swap_request_get)(void *context, char *name, int name_size, int *seat); /* nonzero: a request */
    void (*swap_request_answer)(void *context, int accept);
    /* The ask slots follow a swap this player asked for with seat_swap_ask; the request slots
       above deal with one that somebody else asked for. */
    int (*swap_ask_state)(void *context); /* 1 waiting, -1 declined, 2 done */
    void (*swap_ask_clear)(void *context);
    int (*spectators_allowed_get)(void *context);
    void (*spectators_allowed_set)(void *context, int allowed);
    int (*spectators_present)(void *context);
    int (*spectator_seat_count)(void *context);
    void *reserved_74;
    void *reserved_75;
    /* 76 to 118 */
    int (*spectator_first_seat)(void *context);
    void (*memcard_offer_set)(void *context, int state, int offered);
    int (*guest_memcards_allowed)(void *context);
    void (*guest_memcards_allow)(void *context, int allow);
    int (*lobby_chat_send)(void *context, const char *text); /* nonzero: failure */
    int (*lobby_chat_count)(void *context);
    int (*lobby_chat_get)(void *context, int index, chat_message *out); /* nonzero: filled */
    int (*host_may_spectate)(void *context);
    int (*online_player_count)(void *context);
    int (*online_player_get)(void *context, int index, online_player *out); /* nonzero: filled */
    int (*server_chat_send)(void *context, const char *text);               /* nonzero: failure */
    int (*server_chat_count)(void *context);
    int (*server_chat_get)(void *context, int index, chat_message *out); /* nonzero: filled */
    int (*name_check)(void *context, const char *name);                  /* nonzero: not usable */
    int (*sign_in_offered)(void *context);
    int (*sign_in_start)(void *context); /* nonzero: failure */
    int (*sign_in_state)(void *context); /* 1 waiting, 2 signed in, 3 signed out */
    const char *(*signed_in_name)(void *context);
    const char *(*signed_in_handle)(void *context);
    const char *(*sign_in_error)(void *context);
    void (*sign_out)(void *context);
    int (*display_name_set)(void *context, const char *name); /* nonzero: refused */
    /* count is the number of pointers in message_ids, each to one id text such as the message_id
       of a chat_message. */
    int (*message_report)(void *context, const char *const *message_ids, int count, const char *reason,
                          const char *note); /* nonzero: failure */
    /* moderation_block_list_text builds a text of this form. Its longest result is 512 ids of 39
       bytes with 511 separators, 20479 bytes, so a buffer of 20480 holds it with the terminator. */
    void (*block_list_publish)(void *context, const char *account_ids); /* joined by ";" */
    void (*browse_scope_set)(void *context, int scope);                 /* 1 LAN, 2 online */
    int (*automatch_offered)(void *context);
    int (*queue_count)(void *context);
    int (*queue_get)(void *context, int index, automatch_queue *out); /* nonzero: filled */
    int (*queue_join)(void *context, const char *queue_id);           /* nonzero: failure */
    void (*queue_leave)(void *context);
    int (*automatch_state)(void *context); /* 1 queued, 2 offer, 3 waiting for the opponent */
    int (*queue_seconds)(void *context);
    int (*queue_waiting)(void *context);
    int (*match_offer_get)(void *context, match_offer *out); /* nonzero: filled */
    void (*match_offer_answer)(void *context, int accept);
    const char *(*automatch_error)(void *context);
    int (*connection_type_count)(void *context);
    /* index only walks the list. connection_type_current and connection_type_set work with the id
       returned here, so keep that and not the index. */
    int (*connection_type_get)(void *context, int index, int *id, char *name, int name_size); /* nonzero: filled */
    int (*connection_type_current)(void *context);
    void (*connection_type_set)(void *context, int id);
    int (*seat_limit_get)(void *context, int lan);
    /* One result carries two answers: 0 is success with rollback off, a positive value success
       with rollback on. A negative value says nothing about rollback. */
    int (*max_players_set)(void *context, int players); /* 0 or more: rollback is (result nonzero) */
    /* 0 is the good case, the reverse of launch_get. Clear reason before the call and close it at
       reason[reason_size - 1] afterwards, as with the records. */
    int (*launch_accept)(void *context, const char *record, char *reason, int reason_size); /* 0 accepted */
    /* Slot 119, which keeps browse_open_a at byte 960. */
    void *reserved_119;
    /* 120 to 124 */
    void (*browse_open_a)(void *context, int open);
    int (*match_relay_get)(void *context, char *out, int size); /* nonzero: filled */
    void (*local_ready_set)(void *context, int ready);
    int (*relay_flag)(void *context);
    void (*browse_open_b)(void *context, int open);
} netplay_host_ops;

/* Close every text field of a record the component filled at its last byte. */
void netplay_record_terminate_summary(lobby_summary *r);
/* Call this after a successful get and before any text is used as a string. With the last byte
   closed, name keeps at most 63 bytes, account_id 39 and country 3, whatever the component left
   there. */
void netplay_record_terminate_player(online_player *r);
void netplay_record_terminate_chat(chat_message *r);
/* A text field added to a record has to be closed in its function here as well; the layout
   assertions below check places and sizes only. */
void netplay_record_terminate_member(lobby_member *r);
void netplay_record_terminate_address(local_address *r);
void netplay_record_terminate_queue(automatch_queue *r);
/* netplay_match has no such function, since it holds numbers and raw bytes but no text. */
void netplay_record_terminate_offer(match_offer *r);
/* Six fields of lobby_mod are text; unused is raw bytes and needs no terminator. */
void netplay_record_terminate_mod(lobby_mod *r);

#ifdef __cplusplus
/* The header serves both languages, and each spells the compile-time check in its own way:
   static_assert in C++11, _Static_assert in C11. */
#define NETPLAY_ASSERT(cond, text) static_assert(cond, text)
#else
#define NETPLAY_ASSERT(cond, text) _Static_assert(cond, text)
#endif
/* Slots are counted in 8-byte pointers, so slot 23 has to stand at byte 184. #field puts the
   member's name into the compiler's message. */
#define NETPLAY_SLOT_AT(field, n) NETPLAY_ASSERT(offsetof(netplay_host_ops, field) == 8 * (n), #field)
#if UINTPTR_MAX > 0xFFFFFFFFu
/* Checked only where pointers are wider than 32 bits: with 4-byte pointers the table would take
   500 bytes and the offsets would be half of those expected. A slot added at the end turns 1000
   into 1008. */
NETPLAY_ASSERT(sizeof(netplay_host_ops) == 1000, "netplay_host_ops is 125 slots");
/* Each named slot has its own line because the size alone would not notice two members changing
   places. mod_download and mod_download_progress have the same type, so swapping them would
   otherwise still compile. */
NETPLAY_SLOT_AT(context, 0);
NETPLAY_SLOT_AT(lobby_url_get, 1);
NETPLAY_SLOT_AT(lobby_url_set, 2);
NETPLAY_SLOT_AT(server_connect, 3);
NETPLAY_SLOT_AT(server_connected, 4);
NETPLAY_SLOT_AT(poll, 5);
NETPLAY_SLOT_AT(player_name_set, 6);
NETPLAY_SLOT_AT(player_name_default, 7);
NETPLAY_SLOT_AT(lobby_list_request, 8);
NETPLAY_SLOT_AT(lobby_count, 9);
NETPLAY_SLOT_AT(lobby_get, 10);
NETPLAY_SLOT_AT(lan_address_get, 11);
NETPLAY_SLOT_AT(public_address_get, 12);
NETPLAY_SLOT_AT(lobby_create, 13);
NETPLAY_SLOT_AT(lobby_join, 14);
NETPLAY_SLOT_AT(lobby_leave, 15);
NETPLAY_SLOT_AT(in_lobby, 16);
NETPLAY_SLOT_AT(is_host, 17);
NETPLAY_SLOT_AT(member_count, 18);
NETPLAY_SLOT_AT(member_get, 19);
NETPLAY_SLOT_AT(member_move, 20);
/* The numbers jump from 20 to 23 over two reserved pointers. Reserved slots have no line of their
   own; a wrong count of them shows at the next named slot. */
NETPLAY_SLOT_AT(mods_ready_set, 23);
NETPLAY_SLOT_AT(match_start, 24);
NETPLAY_SLOT_AT(launch_pending, 25);
NETPLAY_SLOT_AT(launch_done, 26);
NETPLAY_SLOT_AT(launch_get, 27);
NETPLAY_SLOT_AT(local_address_get, 28);
NETPLAY_SLOT_AT(member_kick, 29);
NETPLAY_SLOT_AT(last_error, 30);
NETPLAY_SLOT_AT(last_error_clear, 31);
NETPLAY_SLOT_AT(input_delay_get, 32);
NETPLAY_SLOT_AT(input_delay_set, 33);
NETPLAY_SLOT_AT(seat_count, 36);
NETPLAY_SLOT_AT(rollback_get, 39);
NETPLAY_SLOT_AT(rollback_set, 40);
NETPLAY_SLOT_AT(prediction_get, 41);
NETPLAY_SLOT_AT(prediction_set, 42);
NETPLAY_SLOT_AT(multitap_analog_get, 43);
NETPLAY_SLOT_AT(multitap_analog_set, 44);
NETPLAY_SLOT_AT(server_connecting, 45);
NETPLAY_SLOT_AT(mod_download_cancel, 50);
NETPLAY_SLOT_AT(mod_download_all_progress, 51);
NETPLAY_SLOT_AT(mod_transfer_error, 52);
NETPLAY_SLOT_AT(lobby_types_offered, 53);
NETPLAY_SLOT_AT(lobby_type_get, 54);
NETPLAY_SLOT_AT(lobby_type_set, 55);
NETPLAY_SLOT_AT(lobby_mods_changed, 56);
NETPLAY_SLOT_AT(lobby_mod_count, 57);
NETPLAY_SLOT_AT(lobby_mod_get, 58);
NETPLAY_SLOT_AT(lobby_mods_missing, 59);
NETPLAY_SLOT_AT(mod_download_all, 60);
NETPLAY_SLOT_AT(mod_download_offered, 61);
NETPLAY_SLOT_AT(mod_download, 62);
NETPLAY_SLOT_AT(mod_download_progress, 63);
NETPLAY_SLOT_AT(seat_take, 64);
NETPLAY_SLOT_AT(seat_swap_ask, 65);
NETPLAY_SLOT_AT(swap_request_get, 66);
NETPLAY_SLOT_AT(swap_request_answer, 67);
NETPLAY_SLOT_AT(swap_ask_state, 68);
NETPLAY_SLOT_AT(swap_ask_clear, 69);
NETPLAY_SLOT_AT(spectators_allowed_get, 70);
NETPLAY_SLOT_AT(spectators_allowed_set, 71);
NETPLAY_SLOT_AT(spectators_present, 72);
NETPLAY_SLOT_AT(spectator_seat_count, 73);
NETPLAY_SLOT_AT(spectator_first_seat, 76);
NETPLAY_SLOT_AT(memcard_offer_set, 77);
NETPLAY_SLOT_AT(guest_memcards_allowed, 78);
NETPLAY_SLOT_AT(guest_memcards_allow, 79);
NETPLAY_SLOT_AT(lobby_chat_send, 80);
NETPLAY_SLOT_AT(lobby_chat_count, 81);
NETPLAY_SLOT_AT(lobby_chat_get, 82);
NETPLAY_SLOT_AT(host_may_spectate, 83);
NETPLAY_SLOT_AT(online_player_count, 84);
NETPLAY_SLOT_AT(online_player_get, 85);
NETPLAY_SLOT_AT(server_chat_send, 86);
NETPLAY_SLOT_AT(server_chat_count, 87);
NETPLAY_SLOT_AT(server_chat_get, 88);
NETPLAY_SLOT_AT(name_check, 89);
NETPLAY_SLOT_AT(sign_in_offered, 90);
NETPLAY_SLOT_AT(sign_in_start, 91);
NETPLAY_SLOT_AT(sign_in_state, 92);
NETPLAY_SLOT_AT(signed_in_name, 93);
NETPLAY_SLOT_AT(signed_in_handle, 94);
NETPLAY_SLOT_AT(sign_in_error, 95);
NETPLAY_SLOT_AT(sign_out, 96);
NETPLAY_SLOT_AT(display_name_set, 97);
NETPLAY_SLOT_AT(message_report, 98);
NETPLAY_SLOT_AT(block_list_publish, 99);
NETPLAY_SLOT_AT(browse_scope_set, 100);
NETPLAY_SLOT_AT(automatch_offered, 101);
NETPLAY_SLOT_AT(queue_count, 102);
NETPLAY_SLOT_AT(queue_get, 103);
NETPLAY_SLOT_AT(queue_join, 104);
NETPLAY_SLOT_AT(queue_leave, 105);
NETPLAY_SLOT_AT(automatch_state, 106);
NETPLAY_SLOT_AT(queue_seconds, 107);
NETPLAY_SLOT_AT(queue_waiting, 108);
NETPLAY_SLOT_AT(match_offer_get, 109);
NETPLAY_SLOT_AT(match_offer_answer, 110);
NETPLAY_SLOT_AT(automatch_error, 111);
NETPLAY_SLOT_AT(connection_type_count, 112);
NETPLAY_SLOT_AT(connection_type_get, 113);
NETPLAY_SLOT_AT(connection_type_current, 114);
NETPLAY_SLOT_AT(connection_type_set, 115);
NETPLAY_SLOT_AT(seat_limit_get, 116);
NETPLAY_SLOT_AT(max_players_set, 117);
NETPLAY_SLOT_AT(launch_accept, 118);
NETPLAY_SLOT_AT(browse_open_a, 120);
NETPLAY_SLOT_AT(match_relay_get, 121);
NETPLAY_SLOT_AT(local_ready_set, 122);
NETPLAY_SLOT_AT(relay_flag, 123);
/* The last slot starts at 992 and ends at 1000, the size asserted above. */
NETPLAY_SLOT_AT(browse_open_b, 124);
#endif

/* From here on the records consist of byte arrays and 32-bit numbers only, so their layout does
   not depend on the pointer size and the checks stand outside the condition. */
NETPLAY_ASSERT(sizeof(netplay_match) == 248, "netplay_match is 248 bytes");
NETPLAY_ASSERT(offsetof(netplay_match, agreed) == 0, "agreed");
NETPLAY_ASSERT(offsetof(netplay_match, slot) == 4, "slot");
NETPLAY_ASSERT(offsetof(netplay_match, session) == 140, "session");
/* sizeof does not evaluate its operand, so the null pointer is never followed. The sizes have to
   agree because the record is copied whole: a smaller field in launcher_settings would be overrun. */
NETPLAY_ASSERT(sizeof(((launcher_settings *)0)->netplay_match) == sizeof(netplay_match), "settings copy");

/* 200 bytes of text, five numbers up to 220, country up to 224 and four more numbers make 240. */
NETPLAY_ASSERT(sizeof(lobby_summary) == 240, "lobby_summary is 240 bytes");
NETPLAY_ASSERT(offsetof(lobby_summary, name) == 40, "name");
NETPLAY_ASSERT(offsetof(lobby_summary, players) == 200, "players");
NETPLAY_ASSERT(offsetof(lobby_summary, max_players) == 204, "max_players");
NETPLAY_ASSERT(offsetof(lobby_summary, locked) == 208, "locked");
NETPLAY_ASSERT(offsetof(lobby_summary, latency_ms) == 212, "latency_ms");
NETPLAY_ASSERT(offsetof(lobby_summary, kind) == 216, "kind");
NETPLAY_ASSERT(offsetof(lobby_summary, country) == 220, "country");
NETPLAY_ASSERT(offsetof(lobby_summary, spectators_allowed) == 224, "spectators_allowed");
NETPLAY_ASSERT(offsetof(lobby_summary, max_spectators) == 228, "max_spectators");
NETPLAY_ASSERT(offsetof(lobby_summary, spectators) == 232, "spectators");
NETPLAY_ASSERT(offsetof(lobby_summary, latency_estimated) == 236, "latency_estimated");

NETPLAY_ASSERT(sizeof(online_player) == 184, "online_player is 184 bytes");
NETPLAY_ASSERT(offsetof(online_player, account_id) == 64, "account_id");
/* 64 + 40 = 104. When a field changes its length, the first line that fails names the field right
   behind it. */
NETPLAY_ASSERT(offsetof(online_player, country) == 104, "country");
NETPLAY_ASSERT(offsetof(online_player, lobby_name) == 108, "lobby_name");
NETPLAY_ASSERT(offsetof(online_player, in_lobby) == 172, "in_lobby");
NETPLAY_ASSERT(offsetof(online_player, hosting) == 176, "hosting");
NETPLAY_ASSERT(offsetof(online_player, is_you) == 180, "is_you");

/* The four texts take 64 + 40 + 40 + 256 = 400 bytes and the three numbers the other 12. */
NETPLAY_ASSERT(sizeof(chat_message) == 412, "chat_message is 412 bytes");
NETPLAY_ASSERT(offsetof(chat_message, message_id) == 64, "message_id");
NETPLAY_ASSERT(offsetof(chat_message, sender_account_id) == 104, "sender_account_id");
NETPLAY_ASSERT(offsetof(chat_message, text) == 144, "text");
NETPLAY_ASSERT(offsetof(chat_message, is_own) == 400, "is_own");
NETPLAY_ASSERT(offsetof(chat_message, is_system) == 404, "is_system");
NETPLAY_ASSERT(offsetof(chat_message, sequence) == 408, "sequence");

NETPLAY_ASSERT(sizeof(lobby_member) == 424, "lobby_member is 424 bytes");
/* seat stands before the texts in this record, so name starts at 4 and not at 0 as in
   online_player. */
NETPLAY_ASSERT(offsetof(lobby_member, name) == 4, "name");
NETPLAY_ASSERT(offsetof(lobby_member, account_id) == 68, "account_id");
NETPLAY_ASSERT(offsetof(lobby_member, has_content) == 108, "has_content");
NETPLAY_ASSERT(offsetof(lobby_member, is_host) == 112, "is_host");
NETPLAY_ASSERT(offsetof(lobby_member, latency_ms) == 116, "latency_ms");
NETPLAY_ASSERT(offsetof(lobby_member, is_you) == 120, "is_you");
NETPLAY_ASSERT(offsetof(lobby_member, bios_known) == 124, "bios_known");
NETPLAY_ASSERT(offsetof(lobby_member, has_bios_dump) == 128, "has_bios_dump");
NETPLAY_ASSERT(offsetof(lobby_member, uses_openbios) == 132, "uses_openbios");
NETPLAY_ASSERT(offsetof(lobby_member, spectator) == 136, "spectator");
NETPLAY_ASSERT(offsetof(lobby_member, memcard_capable) == 140, "memcard_capable");
NETPLAY_ASSERT(offsetof(lobby_member, has_memcard) == 144, "has_memcard");
NETPLAY_ASSERT(offsetof(lobby_member, memcard_offered) == 148, "memcard_offered");
/* Eleven numbers from has_content on take 44 bytes, and 108 + 44 = 152. */
NETPLAY_ASSERT(offsetof(lobby_member, country) == 152, "country");
NETPLAY_ASSERT(offsetof(lobby_member, mods_reported) == 156, "mods_reported");
NETPLAY_ASSERT(offsetof(lobby_member, mods_missing) == 160, "mods_missing");
NETPLAY_ASSERT(offsetof(lobby_member, files_missing) == 164, "files_missing");
NETPLAY_ASSERT(offsetof(lobby_member, files_needed) == 168, "files_needed");

NETPLAY_ASSERT(sizeof(local_address) == 128, "local_address is 128 bytes");
NETPLAY_ASSERT(offsetof(local_address, label) == 64, "label");

NETPLAY_ASSERT(sizeof(automatch_queue) == 292, "automatch_queue is 292 bytes");
NETPLAY_ASSERT(offsetof(automatch_queue, label) == 48, "label");
NETPLAY_ASSERT(offsetof(automatch_queue, description) == 112, "description");
NETPLAY_ASSERT(offsetof(automatch_queue, release) == 240, "release");

NETPLAY_ASSERT(sizeof(match_offer) == 204, "match_offer is 204 bytes");
NETPLAY_ASSERT(offsetof(match_offer, opponent_handle) == 64, "opponent_handle");
NETPLAY_ASSERT(offsetof(match_offer, country) == 128, "country");
NETPLAY_ASSERT(offsetof(match_offer, queue_name) == 132, "queue_name");
/* 64 + 64 + 4 + 64 = 196, a multiple of 4, so latency_ms follows without padding. */
NETPLAY_ASSERT(offsetof(match_offer, latency_ms) == 196, "latency_ms");
NETPLAY_ASSERT(offsetof(match_offer, seconds_left) == 200, "seconds_left");

NETPLAY_ASSERT(sizeof(lobby_mod) == 684, "lobby_mod is 684 bytes");
NETPLAY_ASSERT(offsetof(lobby_mod, version) == 96, "version");
NETPLAY_ASSERT(offsetof(lobby_mod, name) == 128, "name");
NETPLAY_ASSERT(offsetof(lobby_mod, installed) == 192, "installed");
NETPLAY_ASSERT(offsetof(lobby_mod, status) == 196, "status");
NETPLAY_ASSERT(offsetof(lobby_mod, built_in) == 292, "built_in");
/* unused has no line of its own, so this one guards its four bytes: built_in ends at 296 and
   host_runs has to start at 300. */
NETPLAY_ASSERT(offsetof(lobby_mod, host_runs) == 300, "host_runs");
NETPLAY_ASSERT(offsetof(lobby_mod, needs_files) == 492, "needs_files");
#undef NETPLAY_SLOT_AT
#undef NETPLAY_ASSERT

#ifdef __cplusplus
}
#endif

#endif
