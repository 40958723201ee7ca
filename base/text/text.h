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
#include <stdio.h>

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

/* Why text, written as the value of a "key = value" line, would not come
 * back whole through text_next_line and text_split_key_value, as a phrase
 * for a message ("it holds a \"#\", ..."); null when it would. */
const char *text_value_not_kept(const char *text);

/* Exactly 0/1/false/true/no/yes/off/on in any case. With out: 1 and *out set
 * for an accepted text, else 0. Without out: the value itself. */
int text_parse_bool(const char *text, uint8_t *out);

/* Largest file the whole-file readers take: ROM images and text files alike. */
#define FILE_READ_MAX_SIZE (64ull * 1024 * 1024)

/* Results of file_read_whole. */
enum {
  FILE_READ_OK = 0,
  FILE_READ_MISSING = 1,     /* nothing there (a dangling link too) */
  FILE_READ_CANNOT_OPEN = 2, /* no permission, or another open error */
  FILE_READ_NOT_REGULAR = 3, /* folder, device, FIFO or socket: never read */
  FILE_READ_TOO_LARGE = 4,   /* above the cap: nothing read */
  FILE_READ_NO_MEMORY = 5,
  FILE_READ_SHORT = 6, /* the file shrank while it was read */
};

/* Reads a regular file of at most cap bytes whole into a new malloc'd buffer
 * with a NUL appended (*data, freed by the caller; null on failure). *size
 * (may be null) is the measured size, also when the file was refused as too
 * large; 0 when unknown. Never blocks on a FIFO and never opens a device.
 * On failure file_last_problem() says why, for a message. */
int file_read_whole(const char *path, uint64_t cap, char **data, uint64_t *size);

/* Why the calling thread's last failed read or write failed, as a phrase
 * such as "it is not a regular file"; "" before any failure. */
const char *file_last_problem(void);

/* The step at which the calling thread's last failed write stopped, and the
 * system's error code there (errno as it was then): the target could not be
 * used, the temporary could not be made, written whole, or put in place. */
enum {
    FILE_STAGE_NONE = 0,
    FILE_STAGE_TARGET = 1,
    FILE_STAGE_CREATE_TEMP = 2,
    FILE_STAGE_WRITE_TEMP = 3,
    FILE_STAGE_PUBLISH = 4,
};
int file_last_stage(void);
int file_last_errno(void);

/* What stands at a path that a read refused, as a phrase for a message:
 * "it is a folder", "it is a named pipe (FIFO)", "it is a device", "it is a
 * socket", "its path is a loop of symbolic links", or the system's word for
 * another failure to look at it; "" when nothing is there (a dangling link
 * too), for a message of a file that was moved or deleted. For a regular
 * file it is the calling thread's last failed read's reason, so call it
 * right after that read. Only looks at the path: never opens it, so a FIFO
 * or a device is named without blocking. */
const char *file_unreadable_reason(const char *path);

/* file_read_whole with the common cap: the whole file plus a NUL, or null
 * when it cannot be read; the caller frees. Out of memory is fatal. */
char *file_read_all(const char *path, size_t *length);

/* A stream for reading a regular file from its start, for readers that go
 * line by line or block by block; the same refusals as file_read_whole
 * (never a FIFO, device or folder), with *status (may be null) and
 * file_last_problem() saying why when the result is null. */
FILE *file_open_read(const char *path, int *status);
/* file_open_read that also refuses a file of more than cap bytes
 * (FILE_READ_TOO_LARGE, with the size and the cap in file_last_problem()),
 * for a reader that would otherwise go through any size line by line. */
FILE *file_open_read_capped(const char *path, uint64_t cap, int *status);

/* Past a leading UTF-8 byte-order mark, when there is one. */
char *text_skip_bom(char *text);
/* Copies text into dst of size bytes (size >= 1), always terminated; a text
 * that does not fit is cut before a whole UTF-8 character, never inside one. */
void text_copy_utf8(char *dst, size_t size, const char *text);

char *path_sibling(const char *path, const char *name);
const char *text_skip_prefix(const char *text, const char *prefix);
char *text_split_key_value(char *line);
void text_replace_copy(char **slot, const char *text);
int text_equal_nocase(const char *a, const char *b);
/* The value of a hexadecimal digit (either case), or -1 for anything else. */
int text_hex_digit(char c);
/* Writes the UTF-8 form of a code point (at most 0x10FFFF) into out and
 * returns its length, 1 to 4 bytes; nothing is terminated. */
size_t text_utf8_encode(uint32_t code_point, char out[4]);
/* Wraps text in place for a reader: a line longer than width characters
 * (UTF-8 counted by character) breaks at its last space that keeps it within
 * width, or at its first space when a word alone is longer. Only spaces
 * turn into line feeds; the line feeds already there stay. */
void text_wrap_at_spaces(char *text, size_t width);
/* Makes text from outside safe to print on a terminal or a label, in place:
 * control characters (C0, DEL and the UTF-8 form of the C1 controls) become
 * "?", so they cannot start a line, move the cursor or begin an escape
 * sequence; a tab becomes a space, and a line feed stays when
 * keep_line_feeds is nonzero. */
void text_mask_controls(char *text, int keep_line_feeds);
/* Writes 2n lowercase hex digits of the bytes and a NUL. */
void text_hex_lower(const uint8_t *bytes, size_t n, char *out);
const char *text_prefix_nocase(const char *text, const char *prefix);

/* Safe whole-file writes. Both write a temporary beside the target first
 * ("<path>.tmp", or a unique name when that is taken), created exclusively
 * and never through a link, so a crash or a full disk never leaves a
 * half-written file and a planted link never redirects the write.
 * file_write_replace: moves the temporary over path (keeping an existing
 * file's permission bits; a symbolic link's target is the file replaced).
 * Only a regular file is replaced: a folder, device, FIFO or socket under
 * the name is left alone. 1 on success, 0 on failure (path untouched,
 * file_last_problem() says why).
 * file_write_exclusive: puts the file in place only when path does not exist;
 * 1 written, 0 path already exists, -1 failure. */
int file_write_replace(const char *path, const void *data, size_t count);
/* file_write_replace for a file the program keeps for itself: a link under
 * the name is replaced by the file, never written through. */
int file_write_own(const char *path, const void *data, size_t count);
/* file_write_own for a file of the program's that no other user may read
 * or write: it is given mode 0600 before anything is written, whatever the
 * umask and whatever the file it replaces had. */
int file_write_private(const char *path, const void *data, size_t count);
int file_write_exclusive(const char *path, const void *data, size_t count);

/* The temporary those writes use, for writers that stream their contents:
 * "<target>.tmp", or a unique name beside it when that is taken, created
 * exclusively and never through a link. Returns a descriptor open for
 * writing with the name in tmp, or -1 (also when the name does not fit).
 * A unique name is locked (flock) through the descriptor until it is
 * closed: a later writer removes such a temporary only once it is
 * unlocked and has not been written for minutes, so close it right before
 * the rename, not long ahead. */
int file_create_temp(const char *target, char *tmp, size_t size);

/* A folder of the program's own in a temporary place (a work folder),
 * made so that a later run can tell one its maker left behind, as it tells
 * the numbered temporaries: created private by mkdtemp(templ) (ending in
 * "XXXXXX"), locked and then marked. Returns the descriptor that holds the
 * lock (close-on-exec): keep it open for as long as the folder is used, and
 * remove the folder before it is closed. -1 when none can be made (errno).
 * One whose lock or mark cannot be had (a file system without user
 * attributes) is merely never removed by others.
 * file_remove_dead_temp_folder: removes the folder `name` in the folder
 * open as dir when it is plainly such a folder whose maker is gone: the
 * running user's and closed to others, marked under this very name, its
 * lock free, in a folder where no other user can rename or remove the
 * user's entries (closed to them, or sticky and the user's or root's, as
 * /tmp). Its contents go while its lock is held, never through a link nor
 * onto another file system. 1 removed; 0 not such a folder (untouched);
 * -1 it is, but not all of it could be removed (errno). */
int file_make_temp_folder(char *templ);
int file_remove_dead_temp_folder(int dir, const char *name);

/* A log or journal kept for appending: created when missing (mode 0644),
 * a regular file only (a FIFO, device or folder is refused without
 * blocking) and never through a link under the name. The descriptor is
 * close-on-exec; null or -1 on a refusal, file_last_problem() says why. */
FILE *file_open_append(const char *path);
int file_open_append_fd(const char *path);

/* 1 when nothing exists at path (the only case a caller may treat a file as
 * empty or missing); 0 when something is there, readable or not. */
int file_is_absent(const char *path);

/* Whether a user other than the running one may change the file or folder
 * open as fd (any open mode), by its owner, group, mode and access list:
 * FILE_OTHERS_NONE when it is the running user's and no one else may write
 * it. A group-write bit lets no one else in when the group is the user's
 * own private group: the user's primary group, the primary group of no
 * other user and naming no member but the user (as a umask of 002 with
 * user private groups leaves every folder). An access list that grants
 * more than the mode shows counts as writable by others. */
enum {
  FILE_OTHERS_NONE = 0,
  FILE_OTHERS_OWN_IT = 1,      /* another user owns it */
  FILE_OTHERS_MAY_WRITE = 2,   /* its group (shared) or everyone may write it */
  FILE_OTHERS_UNKNOWN = 3,     /* it cannot be examined */
};
int file_others_access(int fd);

#ifdef __cplusplus
}
#endif

#endif
