// Binary PPM pictures as ImageMagick or the host writes them (maxval 255),
// for the tests that read a window or a screenshot back.
#ifndef VENDREL_TESTS_HOST_DESKTOP_PPM_PICTURE_H
#define VENDREL_TESTS_HOST_DESKTOP_PPM_PICTURE_H

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

struct rgb_picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // 0xRRGGBB of a pixel.
    uint32_t at(int x, int y) const
    {
        const uint8_t *p = &rgb[((size_t)y * (size_t)width + (size_t)x) * 3];
        return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    }
};

// An empty picture when the bytes are not a whole P6 file.
inline rgb_picture read_ppm(const std::string &bytes)
{
    rgb_picture p;
    std::istringstream in(bytes);
    std::string magic;
    auto field = [&in]() {
        // Comment lines may stand between the fields.
        in >> std::ws;
        while (in.peek() == '#') {
            std::string comment;
            std::getline(in, comment);
            in >> std::ws;
        }
        int v = 0;
        in >> v;
        return v;
    };
    in >> magic;
    p.width = field();
    p.height = field();
    const int maxval = field();
    in.get();
    if (magic != "P6" || maxval != 255 || p.width < 1 || p.height < 1)
        return {};
    p.rgb.resize((size_t)p.width * p.height * 3);
    in.read(reinterpret_cast<char *>(p.rgb.data()), (std::streamsize)p.rgb.size());
    if (in.gcount() != (std::streamsize)p.rgb.size())
        return {};
    return p;
}

#endif
