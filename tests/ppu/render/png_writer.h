// PNG output for golden pictures (include in exactly one file per program).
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
#pragma GCC diagnostic pop

void render_write_png(const std::string &path, const uint32_t *pixels, int width, int height,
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

#endif
