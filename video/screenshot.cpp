// BMP screenshots of the window: 32-bit rows, bottom row first, under
// screenshots/ with a name from the local time. A name already taken gets a
// number, so two shots in one second give two files and none is replaced.
// A picture that cannot be written whole leaves no file behind.
#include "video/video.h"
#include "base/text/text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

namespace {

void put16(uint8_t *p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}

} // namespace

extern "C" void video_bmp_header(uint8_t out[54], int width, int height)
{
    const uint32_t pixel_bytes = (uint32_t)width * (uint32_t)height * 4u;
    std::memset(out, 0, 54);
    out[0] = 'B';
    out[1] = 'M';
    put32(out + 2, pixel_bytes + 54);
    put32(out + 10, 54);
    put32(out + 14, 40);
    put32(out + 18, (uint32_t)width);
    put32(out + 22, (uint32_t)height);
    put16(out + 26, 1);
    put16(out + 28, 32);
    put32(out + 34, pixel_bytes);
}

extern "C" int video_screenshot_write(const uint8_t *bgra_bottom_up, int width, int height, char *name_out,
                                      size_t name_size, int *error)
{
    if (error)
        *error = 0;
    if (!bgra_bottom_up || width < 1 || height < 1)
        return VIDEO_SHOT_NOT_OPENED;
    // An existing folder is fine; one that cannot be made fails the write
    // below, whose name then says where the picture was to go.
    (void)::mkdir("screenshots", 0755);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char base[256];
    std::snprintf(base, sizeof base, "screenshots/screenshot_%04d%02d%02d_%02d%02d%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    // The whole file in one piece: it goes to a temporary first and takes
    // its name only once it is all on the disk, never over another file.
    const size_t pixel_bytes = (size_t)width * (size_t)height * 4u;
    auto *file = static_cast<uint8_t *>(std::malloc(54 + pixel_bytes));
    char name[256 + 16];
    std::snprintf(name, sizeof name, "%s.bmp", base);
    int result = VIDEO_SHOT_NOT_OPENED, err = 0;
    if (!file) {
        result = VIDEO_SHOT_NOT_WRITTEN;
        err = ENOMEM;
    } else {
        video_bmp_header(file, width, height);
        std::memcpy(file + 54, bgra_bottom_up, pixel_bytes);
        for (int n = 0; n < 1000; ++n) {
            if (n > 0)
                std::snprintf(name, sizeof name, "%s_%d.bmp", base, n);
            const int put = file_write_exclusive(name, file, 54 + pixel_bytes);
            if (put == 0) // the name is taken
                continue;
            if (put == 1) {
                result = VIDEO_SHOT_SAVED;
            } else {
                err = file_last_errno();
                result = file_last_stage() == FILE_STAGE_CREATE_TEMP ? VIDEO_SHOT_NOT_OPENED : VIDEO_SHOT_NOT_WRITTEN;
            }
            break;
        }
        std::free(file);
    }
    if (name_out && name_size)
        std::snprintf(name_out, name_size, "%s", name);
    if (error)
        *error = err;
    return result;
}
