// The game data of a ROM file: the bounded whole-file read.
#include "host/rom/rom.h"

#include "base/text/text.h"

#include <cstdlib>

extern "C" int rom_file_read(const char *path, uint8_t **data, uint64_t *size) {
    *data = nullptr;
    *size = 0;
    // The common capped reader: regular files only, so a named pipe or a
    // device can neither block nor run forever.
    char *text = nullptr;
    switch (file_read_whole(path, ROM_FILE_MAX_SIZE, &text, size)) {
    case FILE_READ_OK:
        break;
    case FILE_READ_TOO_LARGE:
        return ROM_READ_TOO_LARGE;
    case FILE_READ_NO_MEMORY:
    case FILE_READ_SHORT:
        return ROM_READ_FAILED;
    default:
        *size = 0;
        return ROM_READ_CANNOT_OPEN;
    }
    if (*size == 0) {
        std::free(text);
        return ROM_READ_OK;
    }
    *data = reinterpret_cast<uint8_t *>(text);
    return ROM_READ_OK;
}

