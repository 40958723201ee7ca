/* Plain text and file routines over NUL-terminated byte strings.
 *
 * The splitting routines work in place: they write NUL bytes into a writable
 * buffer and return pointers into it, so the buffer must outlive every
 * pointer taken from it. A blank is a space or a tab; case folding is ASCII
 * only. Allocation and read failures end the process through host_fatal. */
#ifndef VENDREL_BASE_TEXT_H
#define VENDREL_BASE_TEXT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Growable byte buffer; owns its data and keeps no terminator. */
typedef struct bytebuf {
  uint8_t *data;
  uint64_t length;
  uint64_t capacity;
} bytebuf;

void bytebuf_append(bytebuf *buf, const void *bytes, size_t count);

/* slot points at a heap pointer (any T **): clears it, then frees what it held. */
void free_and_null(void *slot);

char *text_next_token(char **cursor, char delimiter);
char *text_next_line(char **cursor);
char *text_next_word(char **cursor);

/* Exactly 0/1/false/true/no/yes/off/on in any case. With out: 1 and *out set
 * for an accepted text, else 0. Without out: the value itself. */
int text_parse_bool(const char *text, uint8_t *out);

/* Whole file plus a NUL, or null when it cannot be opened; the caller frees. */
char *file_read_all(const char *path, size_t *length);

char *path_sibling(const char *path, const char *name);
const char *text_skip_prefix(const char *text, const char *prefix);
char *text_split_key_value(char *line);
void text_replace_copy(char **slot, const char *text);
int text_equal_nocase(const char *a, const char *b);
const char *text_prefix_nocase(const char *text, const char *prefix);

/* Safe whole-file writes. Both write "<path>.tmp" first, so a crash or a full
 * disk never leaves a half-written file at path.
 * file_write_replace: moves the temporary over path (keeping an existing
 * file's permission bits; a symbolic link's target is the file replaced);
 * 1 on success, 0 on failure (path untouched).
 * file_write_exclusive: puts the file in place only when path does not exist;
 * 1 written, 0 path already exists, -1 failure. */
int file_write_replace(const char *path, const void *data, size_t count);
int file_write_exclusive(const char *path, const void *data, size_t count);

/* 1 when nothing exists at path (the only case a caller may treat a file as
 * empty or missing); 0 when something is there, readable or not. */
int file_is_absent(const char *path);

#ifdef __cplusplus
}
#endif

#endif
