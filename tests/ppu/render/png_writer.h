// PNG output for golden pictures and PNG input for reference screenshots
// (the stb parts are static to each file that includes this).
#ifndef VENDREL_TESTS_PPU_PNG_WRITER_H
#define VENDREL_TESTS_PPU_PNG_WRITER_H

#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

inline void render_write_png(const std::string &path, const uint32_t *pixels, int width, int height,
                             int pitch_pixels)
{
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint32_t v = pixels[y * pitch_pixels + x];
            unsigned char *o = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            o[0] = static_cast<unsigned char>(v >> 16);
            o[1] = static_cast<unsigned char>(v >> 8);
            o[2] = static_cast<unsigned char>(v);
        }
    stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3);
}

// A reference screenshot as 32-bit pixels (red in bits 16-23).
struct reference_image {
    int width = 0, height = 0;
    std::vector<uint32_t> px;
};

inline bool load_reference_png(const std::string &path, reference_image *out)
{
    int w, h, n;
    unsigned char *data = stbi_load(path.c_str(), &w, &h, &n, 3);
    if (!data)
        return false;
    out->width = w;
    out->height = h;
    out->px.resize(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < out->px.size(); i++)
        out->px[i] = (uint32_t(data[i * 3]) << 16) | (uint32_t(data[i * 3 + 1]) << 8) | data[i * 3 + 2];
    stbi_image_free(data);
    return true;
}

// Screen pixels (256 columns, `rows` rows) that differ from the reference when
// both are cut to 5 bits per channel. A hi-res reference (512 x 448) is read
// at column 2x + 1 and row 2y, the pixel this renderer shows per column.
inline int count_mismatches_5bit(const std::vector<uint32_t> &screen, int rows,
                                 const reference_image &ref)
{
    int sx = ref.width >= 512 ? 2 : 1, sy = ref.height >= 448 ? 2 : 1;
    int bad = 0;
    for (int y = 0; y < rows && y * sy < ref.height; y++)
        for (int x = 0; x < 256; x++) {
            uint32_t a = screen[static_cast<size_t>(y) * 256 + x];
            uint32_t b = ref.px[static_cast<size_t>(y * sy) * ref.width + x * sx + (sx - 1)];
            if ((a & 0xF8F8F8) != (b & 0xF8F8F8))
                bad++;
        }
    return bad;
}

#endif
