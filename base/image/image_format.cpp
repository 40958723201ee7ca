// What format a picture file is, told from its first bytes before a
// decoder sees it.
#include "base/image/image.h"

#include <cstdio>
#include <cstring>

namespace {

unsigned le16(const unsigned char *p) { return p[0] | (unsigned)p[1] << 8; }

// An 18-byte TGA header whose fields agree with each other: a colour map
// exactly when the picture is colour-mapped (with an entry size and an
// index depth a decoder knows), a depth that fits the picture type, and at
// least one pixel. Other formats' signatures put a letter or a high byte
// where the colour map type (0 or 1) goes, so none of them passes.
bool tga_header(const unsigned char *h)
{
    const unsigned map_type = h[1], type = h[2], map_bits = h[7], depth = h[16];
    if (le16(h + 12) == 0 || le16(h + 14) == 0 || map_type > 1)
        return false;
    if (type == 1 || type == 9)
        return map_type == 1 && (map_bits == 8 || map_bits == 15 || map_bits == 16 || map_bits == 24 || map_bits == 32) &&
               (depth == 8 || depth == 16);
    if (map_type != 0)
        return false;
    if (type == 2 || type == 10)
        return depth == 15 || depth == 16 || depth == 24 || depth == 32;
    if (type == 3 || type == 11)
        return depth == 8 || depth == 16;
    return false;
}

} // namespace

extern "C" int image_format_of(const unsigned char *head, size_t size)
{
    if (!head)
        return 0;
    if (size >= 8 && std::memcmp(head, "\x89PNG\r\n\x1A\n", 8) == 0)
        return IMAGE_FORMAT_PNG;
    if (size >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
        return IMAGE_FORMAT_JPEG;
    if (size >= 18 && tga_header(head))
        return IMAGE_FORMAT_TGA;
    return 0;
}
