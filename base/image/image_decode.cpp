// Decoding: PNG with the image reader's own decoder (png_reader.h), JPEG
// and TGA with stb_image, built here with those two readers only: the
// others (HDR, PSD, GIF, PIC, PNM, BMP, and its PNG reader) are not in the
// program at all, so no outside file can reach them. Static, so this copy
// stays apart from the full one in Debian's libstb that test programs
// link. A JPEG reaches stb only once its markers were walked (jpeg_walk.h).
#include "base/image/image.h"
#include "base/image/jpeg_walk.h"
#include "base/image/png_reader.h"

#include <cstdio>
#include <cstdlib>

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

} // namespace

extern "C" int image_read_header(FILE *f, int formats, int *width, int *height)
{
    if (!f)
        return 0;
    const int format = sniff(f) & formats;
    int w = 0, h = 0, comp = 0;
    if (format == IMAGE_FORMAT_PNG) {
        image_png::header header;
        if (!image_png::read_header(f, header))
            return 0;
        w = (int)header.width;
        h = (int)header.height;
    } else {
        // stb builds every table it meets before a JPEG's frame, so a file
        // of more than a decoder holds is refused before stb reads it. Of
        // the readers stb has here (JPEG and TGA) the one whose test passes
        // is the format found: no TGA header starts like a JPEG.
        if (!format ||
            (format == IMAGE_FORMAT_JPEG &&
             image_jpeg::walk_markers(f, IMAGE_MAX_JPEG_SCANS, image_jpeg::until::frame).tables) ||
            !stbi_info_from_file(f, &w, &h, &comp))
            return 0;
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
    return format;
}

extern "C" unsigned char *image_decode_rgba(FILE *f, int formats, int max_side, int *width, int *height)
{
    if (!f)
        return nullptr;
    const int format = sniff(f) & formats;
    int w = 0, h = 0, comp = 0;
    unsigned char *pixels = nullptr;
    if (format == IMAGE_FORMAT_PNG) {
        uint32_t uw = 0, uh = 0;
        pixels = image_png::decode(f, max_side, &uw, &uh);
        w = (int)uw;
        h = (int)uh;
    } else if (format == IMAGE_FORMAT_JPEG) {
        // The size from the frame the walk read, which stb reads the same.
        const image_jpeg::walk walk = image_jpeg::walk_markers(f, IMAGE_MAX_JPEG_SCANS, image_jpeg::until::refused);
        if (image_jpeg::refused(walk) || image_size_refused((int)walk.f.width, (int)walk.f.height, max_side))
            return nullptr;
        pixels = stbi_load_from_file(f, &w, &h, &comp, 4);
    } else if (format == IMAGE_FORMAT_TGA) {
        if (!stbi_info_from_file(f, &w, &h, &comp) || image_size_refused(w, h, max_side))
            return nullptr;
        pixels = stbi_load_from_file(f, &w, &h, &comp, 4);
    }
    // The rule again on what was decoded: the file may have changed since
    // its header was read.
    if (pixels && image_size_refused(w, h, max_side)) {
        image_pixels_free(pixels);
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

// Both decoders allocate with malloc (stb_image by default).
extern "C" void image_pixels_free(unsigned char *pixels) { std::free(pixels); }
