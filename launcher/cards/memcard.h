/*
 * Memory cards of the disc-based sibling console: the blank card image the
 * launcher writes itself, and the records through which a host's card
 * service describes its two card drafts and takes requests. The launcher
 * never parses a card image; the service does.
 *
 * Layouts are fixed (little-endian, 64-bit pointers): hosts build these
 * records, so every offset is asserted below.
 */
#ifndef VENDREL_LAUNCHER_CARDS_MEMCARD_H
#define VENDREL_LAUNCHER_CARDS_MEMCARD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MEMCARD_IMAGE_SIZE 131072
#define MEMCARD_FRAME_SIZE 128
#define MEMCARD_BLOCK_SIZE 8192
#define MEMCARD_ICON_PIXELS 256 /* 16 x 16 */
#define MEMCARD_ICON_FRAMES_MAX 3
#define CARD_SERVICE_VERSION 1
#define CARD_ERROR_SIZE 1024

/* Writes a blank, formatted card image into image (MEMCARD_IMAGE_SIZE bytes). */
void memcard_format_blank(uint8_t *image);
/* Creates a new card file holding a blank image: 0 on success, -1 when the
 * path is empty, the file exists or anything fails (a file it created is
 * removed again). Never overwrites. */
int memcard_create_file(const char *path);

/* One save of a card, as the service describes it. Texts are never null. */
typedef struct card_save_info {
    const char *file_name;
    const char *title;
    const char *region;
    const char *game_id;
    const char *raw_title; /* as stored on the card (Shift-JIS) */
    uint64_t size;
    uint32_t block_count;
    uint32_t icon_frame_count; /* 0..3 */
    /* 16 x 16 pixels row by row; red in the lowest byte, alpha in the
     * highest; alpha 0 is not drawn. */
    uint32_t icon_frames[MEMCARD_ICON_FRAMES_MAX][MEMCARD_ICON_PIXELS];
} card_save_info;

/* One card slot's draft. Texts may be null (read as empty). */
typedef struct card_view {
    const char *path;
    const char *unavailable_reason;
    const char *message;
    int32_t loaded;
    int32_t valid;
    int32_t structure_ok;
    int32_t writable;
    int32_t dirty;
    int32_t free_blocks;
    uint16_t used_blocks; /* bit i: block i + 1 in use */
    uint8_t reserved[6];
    uint64_t revision;
    uint64_t save_count;
    const card_save_info *saves;
} card_view;

enum {
    CARD_REQUEST_OPEN = 0,
    CARD_REQUEST_DISCARD = 1,
    CARD_REQUEST_COPY = 2,
    CARD_REQUEST_DELETE = 3,
    CARD_REQUEST_IMPORT = 4,
    CARD_REQUEST_EXPORT = 5,
    CARD_REQUEST_SAVE = 6,
    CARD_REQUEST_SAVE_AS = 7,
    CARD_REQUEST_BACKUP_PRIMARY = 8,
    CARD_REQUEST_BACKUP_SECONDARY = 9
};

typedef struct card_request {
    int32_t kind;
    int32_t slot;
    int32_t target_slot;
    uint32_t confirmed;
    int64_t save_index;
    uint64_t expected_revision;
    const char *path; /* UTF-8; empty when the kind takes none */
} card_request;

/* The table a host hands over; a version other than 1 is ignored. */
typedef struct card_service {
    int32_t version;
    void *(*create)(void);
    void (*destroy)(void *context);
    const card_view *(*get_view)(void *context, int32_t slot);
    /* Non-zero on success; on 0 the buffer holds the reason. */
    int32_t (*perform)(void *context, const card_request *request, char *error, size_t error_size);
    const char *(*backup_folder)(void *context, int32_t which); /* 0 primary, 1 secondary */
} card_service;

#ifdef __cplusplus
#define MEMCARD_ASSERT(cond, what) static_assert(cond, what)
#else
#define MEMCARD_ASSERT(cond, what) _Static_assert(cond, what)
#endif

MEMCARD_ASSERT(sizeof(card_save_info) == 3128, "card_save_info size");
MEMCARD_ASSERT(offsetof(card_save_info, file_name) == 0, "file_name");
MEMCARD_ASSERT(offsetof(card_save_info, title) == 8, "title");
MEMCARD_ASSERT(offsetof(card_save_info, region) == 16, "region");
MEMCARD_ASSERT(offsetof(card_save_info, game_id) == 24, "game_id");
MEMCARD_ASSERT(offsetof(card_save_info, raw_title) == 32, "raw_title");
MEMCARD_ASSERT(offsetof(card_save_info, size) == 40, "size");
MEMCARD_ASSERT(offsetof(card_save_info, block_count) == 48, "block_count");
MEMCARD_ASSERT(offsetof(card_save_info, icon_frame_count) == 52, "icon_frame_count");
MEMCARD_ASSERT(offsetof(card_save_info, icon_frames) == 56, "icon_frames");

MEMCARD_ASSERT(sizeof(card_view) == 80, "card_view size");
MEMCARD_ASSERT(offsetof(card_view, path) == 0, "path");
MEMCARD_ASSERT(offsetof(card_view, unavailable_reason) == 8, "unavailable_reason");
MEMCARD_ASSERT(offsetof(card_view, message) == 16, "message");
MEMCARD_ASSERT(offsetof(card_view, loaded) == 24, "loaded");
MEMCARD_ASSERT(offsetof(card_view, valid) == 28, "valid");
MEMCARD_ASSERT(offsetof(card_view, structure_ok) == 32, "structure_ok");
MEMCARD_ASSERT(offsetof(card_view, writable) == 36, "writable");
MEMCARD_ASSERT(offsetof(card_view, dirty) == 40, "dirty");
MEMCARD_ASSERT(offsetof(card_view, free_blocks) == 44, "free_blocks");
MEMCARD_ASSERT(offsetof(card_view, used_blocks) == 48, "used_blocks");
MEMCARD_ASSERT(offsetof(card_view, revision) == 56, "revision");
MEMCARD_ASSERT(offsetof(card_view, save_count) == 64, "save_count");
MEMCARD_ASSERT(offsetof(card_view, saves) == 72, "saves");

MEMCARD_ASSERT(sizeof(card_request) == 40, "card_request size");
MEMCARD_ASSERT(offsetof(card_request, kind) == 0, "kind");
MEMCARD_ASSERT(offsetof(card_request, slot) == 4, "slot");
MEMCARD_ASSERT(offsetof(card_request, target_slot) == 8, "target_slot");
MEMCARD_ASSERT(offsetof(card_request, confirmed) == 12, "confirmed");
MEMCARD_ASSERT(offsetof(card_request, save_index) == 16, "save_index");
MEMCARD_ASSERT(offsetof(card_request, expected_revision) == 24, "expected_revision");
MEMCARD_ASSERT(offsetof(card_request, path) == 32, "path");

#ifdef __cplusplus
}
#endif

#endif
