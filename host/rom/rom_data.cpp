// The game data of a ROM file: its digest and the bounded whole-file read.
#include "host/rom/rom.h"

#include "base/hash/hash.h"
#include "host/rom/rom_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

extern "C" void rom_data_sha256_hex(const uint8_t *image, uint64_t size, char out[65]) {
    uint64_t n = 0;
    const uint8_t *data = rom_normalize(image, size, &n);
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_buffer(data, n, digest);
    vendrel::rom_detail::hex_lower(digest, sizeof digest, out);
}

extern "C" int rom_file_read(const char *path, uint8_t **data, uint64_t *size) {
    *data = nullptr;
    *size = 0;
    if (!path || !*path)
        return ROM_READ_CANNOT_OPEN;
    // Only regular files: opening a named pipe or a device could block or never end.
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return ROM_READ_CANNOT_OPEN;
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return ROM_READ_CANNOT_OPEN;
    // Measure the open file itself, so the size belongs to what is read.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        std::fclose(f);
        return ROM_READ_CANNOT_OPEN;
    }
    const uint64_t n = uint64_t(st.st_size);
    *size = n;
    if (n > ROM_FILE_MAX_SIZE) {
        std::fclose(f);
        return ROM_READ_TOO_LARGE;
    }
    if (n == 0) {
        std::fclose(f);
        return ROM_READ_OK;
    }
    auto *buf = static_cast<uint8_t *>(std::malloc(size_t(n)));
    if (!buf) {
        std::fclose(f);
        return ROM_READ_FAILED;
    }
    const size_t got = std::fread(buf, 1, size_t(n), f);
    // A file that grew while being read is still only read to its measured size;
    // one that shrank is a failed read.
    std::fclose(f);
    if (got != n) {
        std::free(buf);
        return ROM_READ_FAILED;
    }
    *data = buf;
    return ROM_READ_OK;
}
