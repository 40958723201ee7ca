/*
 * Pictures decoded from outside files: the launcher's images and the shader
 * presets' lookup textures. Only PNG, JPEG and TGA are decoded, each caller
 * naming which of them it takes, and the format is told from the file's
 * first bytes before any decoder sees the file. One size rule holds for
 * all: checked on the width and height an image's header gives, before
 * anything is decoded, so a small file that claims a huge picture costs
 * nothing; and what the decoder then does is held to that size too (a
 * PNG's inflated data and deflate blocks, a JPEG's scans, tables and
 * buffers), so that a file within the caps costs a decoder no more than
 * plain pictures of its size do (well within 2 s on one core), holding at
 * most 4 times its RGBA pixels and IMAGE_DECODER_SLACK. The launcher's
 * images are checked on the file's size too, before it is read.
 *
 * Plain C.
 */
#ifndef VENDREL_BASE_IMAGE_H
#define VENDREL_BASE_IMAGE_H

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The formats, as bits of a set a caller passes. */
#define IMAGE_FORMAT_PNG 1
#define IMAGE_FORMAT_JPEG 2
#define IMAGE_FORMAT_TGA 4

/* Most start-of-scan markers a progressive JPEG may have to be decoded. The
 * decoder walks the blocks of a scan's components for each scan, and a
 * file of a few hundred kilobytes can hold tens of thousands of them.
 * Encoders write few: libjpeg's progressive script has 10 scans for a
 * colour picture, 6 for a grey one and 18 for CMYK. 64 is more than three
 * times the most of those, room for hand-made scripts that split the bands
 * and bits further; what the scans cost is bounded besides, by the blocks
 * they walk and the coefficients of their bands (see jpeg_walk.cpp), so a
 * large picture has room for fewer of them. A sequential (baseline or
 * extended) JPEG codes each component once, all in one scan or each in a
 * scan of its own, so one that names a component in a second scan is
 * refused: a decoder would walk the whole picture again for each repeat,
 * seconds for a 4096 x 4096 one with 64. */
#define IMAGE_MAX_JPEG_SCANS 64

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

/* What a decode may hold besides 4 times the picture's RGBA pixels: the
 * decoder's state and tables, its read buffers, and a little padding of
 * its buffers (a JPEG's to its MCUs). 4 MiB, about 6% of the largest
 * picture's pixels. */
#define IMAGE_DECODER_SLACK (4u << 20)

/* Refuses an image of that size (0 or less, over IMAGE_MAX_PIXELS pixels, or
 * over max_side when that is above 0). */
int image_size_refused(int width, int height, int max_side);

/* The format that a file beginning with these bytes is (one IMAGE_FORMAT_
 * bit), or 0. PNG and JPEG by their signatures; TGA, which has none, when
 * neither matches and its 18-byte header holds a picture type, pixel depth
 * and colour map that agree, and a size of at least one pixel. */
int image_format_of(const unsigned char *head, size_t size);

/* The start-of-scan markers of the JPEG from the file's position to its end
 * of image, as a decoder meets them; counting stops at limit + 1. The file
 * is put back where it was. */
long image_jpeg_scans(FILE *f, long limit);

/* 1 when the JPEG at the file's position costs a decoder more than its
 * picture: a sequential one naming a component in a second scan, a
 * progressive one of more than IMAGE_MAX_JPEG_SCANS scans or whose scans
 * walk more blocks and coefficients than its frame's blocks allow, one
 * with more table definitions before a scan than a decoder holds (4 DC and
 * 4 AC Huffman tables, 4 quantisation tables, none of more than 256
 * codes) or a scan reading a Huffman table none defined, or whose frame needs
 * buffers beyond 4 times its RGBA pixels and IMAGE_DECODER_SLACK (a thin
 * progressive picture of four components, padded to its MCUs). The file
 * is put back where it was. */
int image_jpeg_refused(FILE *f);

/* The format of the picture at the file's position when it is one of
 * formats, with its width and height from its header alone; 0 otherwise
 * (for a JPEG, too, when it defines more tables before its frame than a
 * decoder holds). The file is put back where it was. */
int image_read_header(FILE *f, int formats, int *width, int *height);

/* The picture at the file's position as 8-bit RGBA, or null: when it is
 * none of formats, its size is refused (image_size_refused with max_side),
 * it is a JPEG image_jpeg_refused refuses, a PNG whose pixel data does not
 * fit its header (see below), or it does not decode.
 * A PNG's pixel data is the zlib stream of its IDAT chunks, and its header
 * says how many bytes that stream must inflate to: a filter byte and the
 * row's bytes for every row, of each of the seven passes when the picture
 * is interlaced. The file is refused when the stream inflates to more or
 * fewer (a 2 MB file can hold 2 GiB of zeros for a 1 x 1 picture), its
 * deflate blocks cost more than those bytes allow (a block costs a decoder
 * tens of nanoseconds however empty, a dynamic one's code tables about
 * 2 us, so a few megabytes of them would take it seconds; see
 * png_stream.cpp), it does not inflate, or it ends before its last block.
 * The palette and the transparent colour come before the pixel data, as
 * PNG has them. Freed with image_pixels_free. */
unsigned char *image_decode_rgba(FILE *f, int formats, int max_side, int *width, int *height);
void image_pixels_free(unsigned char *pixels);

#ifdef __cplusplus
}
#endif

#endif
