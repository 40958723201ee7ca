// Decoding with stb_image, built here with its PNG, JPEG and TGA readers
// only: the others (HDR, PSD, GIF, PIC, PNM, BMP) are not in the program at
// all, so no outside file can reach them. Static, so this copy stays apart
// from the full one in Debian's libstb that test programs link. A PNG
// reaches the decoder through the reader that holds its pixel data to its
// header.
#include "base/image/image.h"
#include "base/image/png_reader.h"

#include <cstdio>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_TGA
#define STBI_NO_LINEAR
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

// The format of the file at its position, by its first bytes; the file is
// put back.
int sniff(FILE *f)
{
    unsigned char head[18];
    const long at = std::ftell(f);
    if (at < 0)
        return 0;
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fseek(f, at, SEEK_SET);
    return image_format_of(head, n);
}

int png_read(void *user, char *data, int size) { return static_cast<image_png::bounded_reader *>(user)->read(data, size); }
void png_skip(void *user, int n) { static_cast<image_png::bounded_reader *>(user)->skip(n); }
int png_at_end(void *user) { return static_cast<image_png::bounded_reader *>(user)->at_end(); }

unsigned char *decode_png(FILE *f, int *w, int *h)
{
    image_png::bounded_reader in(f);
    const stbi_io_callbacks io = {png_read, png_skip, png_at_end};
    int comp = 0;
    return stbi_load_from_callbacks(&io, &in, w, h, &comp, 4);
}

} // namespace

extern "C" int image_read_header(FILE *f, int formats, int *width, int *height)
{
    if (!f)
        return 0;
    const int format = sniff(f) & formats;
    int w = 0, h = 0, comp = 0;
    // The readers stb has here are PNG, JPEG and TGA, and the one whose test
    // passes is the format found: no TGA header starts like a PNG or a JPEG.
    if (!format || !stbi_info_from_file(f, &w, &h, &comp))
        return 0;
    if (width)
        *width = w;
    if (height)
        *height = h;
    return format;
}

extern "C" unsigned char *image_decode_rgba(FILE *f, int formats, int max_side, int *width, int *height)
{
    int w = 0, h = 0, comp = 0;
    const int format = image_read_header(f, formats, &w, &h);
    if (!format || image_size_refused(w, h, max_side))
        return nullptr;
    if (format == IMAGE_FORMAT_JPEG && image_jpeg_scans_refused(f))
        return nullptr;
    unsigned char *pixels =
        format == IMAGE_FORMAT_PNG ? decode_png(f, &w, &h) : stbi_load_from_file(f, &w, &h, &comp, 4);
    // The rule again on what was decoded: the file may have changed since
    // its header was read.
    if (pixels && image_size_refused(w, h, max_side)) {
        stbi_image_free(pixels);
        pixels = nullptr;
    }
    if (!pixels)
        return nullptr;
    if (width)
        *width = w;
    if (height)
        *height = h;
    return pixels;
}

extern "C" void image_pixels_free(unsigned char *pixels) { stbi_image_free(pixels); }
