// The state trace line, picture digests and PPM files.
#include "host/run/run.h"
#include "base/hash/hash.h"
#include "base/services.h"
#include "base/text/text.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" {

int host_state_trace_line(char *out, size_t size, uint32_t frame, const uint8_t *wram, uint16_t a, uint16_t x,
                          uint16_t y, uint16_t s, uint16_t d, uint8_t db, uint8_t pb, uint8_t p)
{
    // The result is the length the full line needs, even when it was cut, so a value of size or
    // more means truncation. The CRC reads 131072 bytes from wram.
    return std::snprintf(out, size, "%u,%08x,%04x,%04x,%04x,%04x,%04x,%02x,%02x,%02x\n", frame,
                         crc32_buffer(wram, 131072), a, x, y, s, d, db, pb, p);
}

// Only the visible pixels of each row are read, so padding within the pitch does not change the
// digest. An empty picture gives a CRC of 0 and a luma of 0.
void host_picture_digest(const uint32_t *pixels, int pitch, int width, int height, uint32_t *crc, double *luma)
{
    uint32_t c = 0xFFFFFFFFu;
    uint64_t sum = 0;
    for (int y = 0; y < height; ++y) {
        const uint32_t *row =
            reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(pixels) + (size_t)y * pitch);
        // The CRC covers all four bytes of a pixel; the sum below leaves out the top one.
        c = crc32_update(c, row, (uint64_t)width * 4);
        for (int x = 0; x < width; ++x)
            sum += ((row[x] >> 16) & 0xFF) + ((row[x] >> 8) & 0xFF) + (row[x] & 0xFF);
    }
    *crc = c ^ 0xFFFFFFFFu;
    const double n = 3.0 * width * height;
    *luma = n > 0 ? (double)sum / n : 0.0;
}

int host_write_ppm(const char *path, const uint32_t *pixels, int row_bytes, int width, int height, uint32_t frame,
                   int log)
{
    if (!path || !pixels || width < 1 || height < 1)
        return 0;
    // The shared exclusive temporary, never through a planted link.
    char tmp[4096];
    const int fd = file_create_temp(path, tmp, sizeof tmp);
    FILE *f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!f) {
        // No stream took over the descriptor, so it has to be closed here by hand.
        if (fd >= 0) {
            ::close(fd);
            std::remove(tmp);
        }
        host_log("screenshot: cannot open %s", path);
        return 0;
    }
    bool ok = std::fprintf(f, "P6\n%d %d\n255\n", width, height) > 0;
    // One row's buffer, reused for the whole picture.
    std::vector<uint8_t> rgb((size_t)width * 3);
    for (int y = 0; ok && y < height; ++y) {
        const uint32_t *row =
            reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(pixels) + (size_t)y * row_bytes);
        for (int x = 0; x < width; ++x) {
            // PPM wants red first: the pixel 0x00112233 is written as 11 22 33.
            rgb[3 * x] = (uint8_t)(row[x] >> 16);
            rgb[3 * x + 1] = (uint8_t)(row[x] >> 8);
            rgb[3 * x + 2] = (uint8_t)row[x];
        }
        ok = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
    }
    // The close stands first so that it runs even after a failed write. It also flushes, so a full
    // disk may show only here.
    ok = (std::fclose(f) == 0) && ok;
    // The finished file takes the name in one step; until then whatever was at path stays as it
    // was.
    if (!ok || std::rename(tmp, path) != 0) {
        std::remove(tmp);
        host_log("screenshot: cannot open %s", path);
        return 0;
    }
    if (log)
        host_log("screenshot: wrote %s (%dx%d) at frame %u", path, width, height, frame);
    return 1;
}

long host_parse_number(const char *text, long fallback)
{
    if (!text || !*text)
        return fallback;
    char *end = nullptr;
    long v = std::strtol(text, &end, 0);
    // The whole text must be a number: "0x10" gives 16 and "010" gives 8, but "12x" gives the
    // fallback. Values out of range come back as the nearest long.
    return (end && *end == '\0') ? v : fallback;
}

} // extern "C"
