/* The local moderation list: accounts the player ignores (chat hidden) or
 * blocks (hidden everywhere, never matched), keyed by the lobby server's
 * opaque account id and kept in moderation.ini. Process-wide, main thread
 * only. */
#ifndef VENDREL_LAUNCHER_NETPLAY_MODERATION_H
#define VENDREL_LAUNCHER_NETPLAY_MODERATION_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MODERATION_MAX_ENTRIES 512

enum { MODERATION_NONE = 0, MODERATION_IGNORED = 1, MODERATION_BLOCKED = 2 };

typedef struct moderation_entry {
    char account_id[40];
    char label[64]; /* the name when the entry was made; never matched */
    int32_t kind;
} moderation_entry;

/* Empties the list and reads "<folder>/moderation.ini" ("." for none). A
 * file that exists but cannot be read leaves the list empty and unsaveable,
 * so it is never overwritten. */
void moderation_load(const char *folder);
/* 0, or -1 when the list was never loaded or the file cannot be written. */
int moderation_save(void);
/* Kind 1 or 2 adds or changes the entry, 0 removes it; then saves. Ids that
 * are empty, over 39 bytes, hold a control byte or '=', start with '[', '#'
 * or ';', or have outer blanks are refused (nothing changes). */
void moderation_set(const char *account_id, const char *label, int kind);
int moderation_kind_of(const char *account_id);
int moderation_is_listed(const char *account_id);
int moderation_is_blocked(const char *account_id);
int moderation_count(void);
int moderation_entry_at(int n, char *id, size_t id_size, char *label, size_t label_size, int *kind);
/* The blocked ids joined by ';'; out holds as many whole ids as fit. */
size_t moderation_block_list_text(char *out, size_t size);
/* The file the list is kept in ("" before the first load). */
const char *moderation_path(void);

#ifdef __cplusplus
}
#endif

#endif
