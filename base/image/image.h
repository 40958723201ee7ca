/*
 * The one size rule for pictures decoded from outside files: the launcher's
 * images and the shader presets' lookup textures. Checked on the file's
 * size before it is read, and on the width and height an image's header
 * gives before anything is decoded, so a small file that claims a huge
 * picture costs nothing either.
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

/* Largest picture file read at all: a picture of the allowed size takes far
 * less, and a bigger file (a sparse one too) would be read whole first. */
#define IMAGE_MAX_FILE_BYTES (16ULL << 20)

/* Refuses an image of that size (0 or less, over IMAGE_MAX_PIXELS pixels, or
 * over max_side when that is above 0). */
int image_size_refused(int width, int height, int max_side);

#ifdef __cplusplus
}
#endif

#endif
