/*
 * The one size rule for pictures decoded from outside files: the launcher's
 * images and the shader presets' lookup textures. Checked on the width and
 * height an image's header gives, before anything is decoded, so a small
 * file that claims a huge picture costs nothing. The launcher's images are
 * checked on the file's size too, before it is read.
 *
 * Plain C.
 */
#ifndef VENDREL_BASE_IMAGE_H
#define VENDREL_BASE_IMAGE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Most pixels a decoded picture may have: 4096 x 4096, 64 MiB as RGBA. */
#define IMAGE_MAX_PIXELS 16777216LL

/* Largest launcher picture file read at all: the largest form a picture
 * within IMAGE_MAX_PIXELS takes, a 16-bit RGBA PNG stored without
 * compression (8 bytes a pixel, and a filter byte a row, at most one a
 * pixel), with 1 MiB for its framing: deflate block headers (5 bytes in
 * 65,535), chunk headers (12 bytes in every 8 KiB chunk, as libpng writes
 * them) and other chunks. That is 145 MiB, above the 32 MiB a cover may
 * have. A bigger file (a sparse or endless one too) would be read whole
 * before it could be decoded. */
#define IMAGE_MAX_FILE_BYTES ((unsigned long long)IMAGE_MAX_PIXELS * 9 + (1ULL << 20))

/* Refuses an image of that size (0 or less, over IMAGE_MAX_PIXELS pixels, or
 * over max_side when that is above 0). */
int image_size_refused(int width, int height, int max_side);

#ifdef __cplusplus
}
#endif

#endif
