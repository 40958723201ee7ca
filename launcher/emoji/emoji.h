/*
 * Colour emoji in the launcher's text: UTF-8 segmentation into emoji
 * clusters, the flag sheet and the colour font rasterizer behind
 * emoji_render, the glyph cache that numbers every distinct cluster with a
 * private-use code point (U+F0000 + n), substitution and expansion of texts,
 * the input-field callback and the Dear ImGui font loader that draws the
 * cached bitmaps as coloured glyphs.
 *
 * Main thread only.
 */
#ifndef VENDREL_LAUNCHER_EMOJI_EMOJI_H
#define VENDREL_LAUNCHER_EMOJI_EMOJI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
struct ImFont;
struct ImFontAtlas;
struct ImGuiInputTextCallbackData;
extern "C" {
#endif

/* ---- Segmentation ---- */

/* One UTF-8 character: the bytes it used (0 for length 0), the code point
 * in *cp; anything malformed is U+FFFD and 1 byte. */
size_t utf8_decode_one(const char *bytes, size_t length, uint32_t *cp);
/* The length of the emoji element starting at bytes, 0 when none does. */
size_t emoji_element_length(const char *bytes, size_t length);
/* The next emoji cluster at or after start (elements joined by U+200D). */
int emoji_next_cluster(const char *text, size_t length, size_t start, size_t *cluster_start,
                       size_t *cluster_length);
/* 1 when the bytes are exactly one pair of regional indicators; the
 * letters 'A'..'Z' go to first and second. */
int flag_pair_letters(const char *bytes, size_t length, char *first, char *second);

/* ---- Images ---- */

/* Straight-alpha RGBA, rows top to bottom. */
typedef struct emoji_image {
    int32_t width, height;
    uint8_t *pixels;
} emoji_image;

void emoji_image_free(emoji_image *image);

/* Box filter of a straight-alpha RGBA block of sw x sh (stride in bytes)
 * down or up to dw x dh: colours weighted by alpha, transparent black where
 * the covered alpha sums to 0. */
void emoji_box_filter(const uint8_t *src, int sw, int sh, size_t stride, int dw, int dh, uint8_t *dst);

/* ---- Flag sheet ---- */

int flag_sheet_load(const char *path);
int flag_sheet_loaded(void);
int flag_sheet_has(char first, char second);
int flag_sheet_render(char first, char second, int pixel_height, emoji_image *out);
void flag_sheet_free(void);
/* The sheet's cell size (0 x 0 without a sheet). */
void flag_sheet_cell_size(int *width, int *height);

/* ---- Colour font rasterizer ---- */

void emoji_backend_probe(void);
int emoji_backend_available(void);
/* "freetype" or "none". */
const char *emoji_backend_name(void);
int emoji_render_freetype(const char *text, size_t length, int pixel_size, emoji_image *out);
/* The flag sheet for a pair it has, else the colour font. */
int emoji_render(const char *text, size_t length, int pixel_size, emoji_image *out);

/* ---- Glyph cache ---- */

#define EMOJI_CACHE_MAX_ENTRIES 1024
#define EMOJI_CACHE_MAX_BYTES 0x800000u
#define EMOJI_CODEPOINT_BASE 0xF0000u

/* The private-use code point of a cluster, 0 when it stays text. */
uint32_t emoji_glyph_for_cluster(const char *cluster, size_t length);
/* Remembers the font; a new rounded size re-makes every bitmap. */
void emoji_glyph_cache_update(struct ImFontAtlas *atlas, struct ImFont *font, float pixel_size);

typedef struct emoji_cache_entry_info {
    const char *cluster; /* NUL-terminated, owned by the cache */
    uint32_t codepoint;
    int32_t width, height;
    const uint8_t *pixels; /* null unless valid */
    int valid;
} emoji_cache_entry_info;

int emoji_glyph_cache_count(void);
int emoji_glyph_cache_pixel_size(void);
size_t emoji_glyph_cache_total_bytes(void);
/* Entry n's fields; 0 when there is no such entry. */
int emoji_glyph_cache_entry(int index, emoji_cache_entry_info *out);

/* For tests: empties the cache (size 0) and sets the rasterizer the cache
 * calls (null: emoji_render). */
typedef int (*emoji_rasterizer_fn)(const char *text, size_t length, int pixel_size, emoji_image *out);
void emoji_glyph_cache_reset(void);
void emoji_glyph_cache_set_rasterizer(emoji_rasterizer_fn fn);

/* ---- Texts ---- */

void emoji_text_substitute(const char *text, char *out, size_t size);
void emoji_text_expand(const char *text, char *out, size_t size);
/* The edit callback's rewrite of a buffer (text of at most 1023 bytes used,
 * capacity the buffer's size): 1 with the new text and cursor when the
 * buffer is to be replaced. */
int emoji_input_rewrite(const char *text, int cursor, int capacity, char *out, size_t out_size,
                        int *new_cursor);

/* ---- Dear ImGui ---- */

#ifdef __cplusplus
int emoji_input_edit_callback(ImGuiInputTextCallbackData *data);
/* Merges the cache's glyphs into the atlas's last font as one more source
 * (size in logical units). */
void emoji_font_source_add(ImFontAtlas *atlas, float size);
#endif

#ifdef __cplusplus
}
#endif

#endif
