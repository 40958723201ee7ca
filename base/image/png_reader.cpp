// A PNG's chunks, read in order: the header, the palette and the
// transparent colour before the pixel data, the pixel data's zlib stream,
// and the end, which comes only after a stream that ended. Chunk CRCs are
// not checked (nor were they by stb_image); an unknown critical chunk
// refuses the file, other unknown ones are passed over.
#include "base/image/png_reader.h"

#include "base/image/byte_reader.h"
#include "base/image/image.h"

#include <cstdlib>
#include <cstring>

namespace image_png {

namespace {

uint32_t be32(const unsigned char *p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

constexpr uint32_t chunk_type(const char (&name)[5])
{
    return (uint32_t)(unsigned char)name[0] << 24 | (uint32_t)(unsigned char)name[1] << 16 |
           (uint32_t)(unsigned char)name[2] << 8 | (uint32_t)(unsigned char)name[3];
}

constexpr uint32_t kHeader = chunk_type("IHDR"), kPalette = chunk_type("PLTE"), kKey = chunk_type("tRNS"),
                   kData = chunk_type("IDAT"), kEnd = chunk_type("IEND"), kApple = chunk_type("CgBI");

constexpr uint32_t kMaxChunk = 0x7FFFFFFFu;
constexpr uint32_t kMaxSide = 1u << 24;

bool signature(image_bytes::reader &in)
{
    unsigned char s[8];
    return in.read(s, 8) == 8 && std::memcmp(s, "\x89PNG\r\n\x1A\n", 8) == 0;
}

// A chunk's length and type; false at the end of the file or for a length
// PNG does not allow.
bool chunk_head(image_bytes::reader &in, uint32_t &length, uint32_t &type)
{
    unsigned char head[8];
    if (in.read(head, 8) != 8)
        return false;
    length = be32(head);
    type = be32(head + 4);
    return length <= kMaxChunk;
}

bool parse_header(const unsigned char *p, header &h)
{
    h.width = be32(p);
    h.height = be32(p + 4);
    h.depth = p[8];
    h.colour = p[9];
    h.interlaced = p[12] == 1;
    if (p[10] != 0 || p[11] != 0 || p[12] > 1)
        return false;
    if (h.width == 0 || h.height == 0 || h.width > kMaxSide || h.height > kMaxSide)
        return false;
    const unsigned d = h.depth;
    switch (h.colour) {
    case 0:
        return d == 1 || d == 2 || d == 4 || d == 8 || d == 16;
    case 3:
        return d == 1 || d == 2 || d == 4 || d == 8;
    case 2:
    case 4:
    case 6:
        return d == 8 || d == 16;
    default:
        return false;
    }
}

// The header, after an Apple CgBI chunk when there is one (whose stream
// then has no zlib wrapper).
bool header_chunk(image_bytes::reader &in, header &h, bool &apple)
{
    uint32_t length = 0, type = 0;
    if (!signature(in) || !chunk_head(in, length, type))
        return false;
    apple = type == kApple;
    if (apple && (!in.skip((unsigned long long)length + 4) || !chunk_head(in, length, type)))
        return false;
    unsigned char fields[13];
    return type == kHeader && length == 13 && in.read(fields, 13) == 13 && parse_header(fields, h) && in.skip(4);
}

// A palette's entries; an entry no palette gives is opaque black.
bool palette_chunk(image_bytes::reader &in, uint32_t length, colours &c)
{
    unsigned char rgb[768];
    if (length % 3 != 0 || length > sizeof rgb || in.read(rgb, length) != length)
        return false;
    c.palette_size = length / 3;
    for (unsigned i = 0; i < 256; ++i) {
        const bool given = i < c.palette_size;
        for (int k = 0; k < 3; ++k)
            c.palette[i][k] = given ? rgb[3 * i + k] : 0;
        c.palette[i][3] = 255;
    }
    return true;
}

// The transparency: alphas for the palette's first entries, or the one
// transparent grey or RGB colour. A picture with alpha of its own has none.
bool key_chunk(image_bytes::reader &in, uint32_t length, const header &h, colours &c)
{
    unsigned char v[256];
    if (h.colour == 3) {
        if (c.palette_size == 0 || length > c.palette_size || in.read(v, length) != length)
            return false;
        for (uint32_t i = 0; i < length; ++i)
            c.palette[i][3] = v[i];
        return true;
    }
    if (h.colour != 0 && h.colour != 2)
        return false;
    const unsigned samples = h.channels();
    if (length != 2 * samples || in.read(v, length) != length)
        return false;
    c.keyed = true;
    for (unsigned k = 0; k < samples; ++k)
        c.key[k] = (uint16_t)(v[2 * k] << 8 | v[2 * k + 1]);
    return true;
}

struct freer {
    void operator()(unsigned char *p) const { std::free(p); }
};

} // namespace

bool read_header(FILE *f, header &h)
{
    if (!f)
        return false;
    const long at = std::ftell(f);
    if (at < 0)
        return false;
    bool apple = false;
    bool ok;
    {
        image_bytes::reader in(f);
        ok = header_chunk(in, h, apple);
    }
    std::fseek(f, at, SEEK_SET);
    return ok;
}

unsigned char *decode(FILE *f, int max_side, uint32_t *width, uint32_t *height)
{
    image_bytes::reader in(f);
    header h;
    bool apple = false;
    if (!header_chunk(in, h, apple) || image_size_refused((int)h.width, (int)h.height, max_side))
        return nullptr;
    colours c;
    std::unique_ptr<unsigned char, freer> rgba;
    std::unique_ptr<rows> out;
    std::unique_ptr<stream> z;
    // The pixel data, gathered across chunks (which may be of a byte each)
    // before it is inflated.
    std::unique_ptr<unsigned char[]> gathered(new unsigned char[65536]);
    size_t held = 0;
    auto inflate_held = [&] {
        const bool ok = held == 0 || z->take(gathered.get(), held, *out);
        held = 0;
        return ok;
    };
    for (;;) {
        uint32_t length = 0, type = 0;
        if (!chunk_head(in, length, type))
            return nullptr;
        if (type != kData && !inflate_held())
            return nullptr;
        if (type == kEnd) {
            if (!z || !z->ended() || !out->complete())
                return nullptr;
            *width = h.width;
            *height = h.height;
            return rgba.release();
        }
        bool ok = true;
        if (type == kHeader || type == kApple) {
            ok = false; // only once, first
        } else if (type == kPalette || type == kKey) {
            // Before the pixel data, whose rows take their colours as they come.
            ok = !z && (type == kPalette ? palette_chunk(in, length, c) : key_chunk(in, length, h, c));
        } else if (type == kData) {
            if (!z) {
                if (h.colour == 3 && c.palette_size == 0)
                    return nullptr;
                rgba.reset(static_cast<unsigned char *>(std::malloc((size_t)h.width * h.height * 4)));
                if (!rgba)
                    return nullptr;
                out = std::make_unique<rows>(h, c, rgba.get());
                z = std::make_unique<stream>(inflated_size(h), apple);
            }
            for (uint32_t left = length; ok && left > 0;) {
                const size_t n = in.read(gathered.get() + held, std::min<size_t>(left, 65536 - held));
                held += n;
                left -= (uint32_t)n;
                ok = n > 0 && (held < 65536 || inflate_held());
            }
        } else if (!(type >> 29 & 1)) {
            ok = false; // a critical chunk this reader does not know
        } else {
            ok = in.skip(length);
        }
        if (!ok || !in.skip(4)) // the CRC
            return nullptr;
    }
}

} // namespace image_png
