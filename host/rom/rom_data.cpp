// The game data of a ROM file: the bounded whole-file read.
#include "host/rom/rom.h"

#include "base/text/text.h"
#include "host/rom/rom_text.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

void vendrel::rom_detail::unreadable_reason(const char *path, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    out[0] = '\0';
    const auto say = [&](const char *phrase) { std::snprintf(out, size, "%s", phrase); };
    if (empty(path))
        return;
    struct stat st;
    // The name itself first: a dangling link is a file that was moved.
    if (::lstat(path, &st) != 0 || ::stat(path, &st) != 0) {
        if (errno == ELOOP)
            say("its path is a loop of symbolic links");
        else if (errno != ENOENT && errno != ENOTDIR)
            say(std::strerror(errno));
        return;
    }
    if (S_ISDIR(st.st_mode))
        return say("it is a folder");
    if (S_ISFIFO(st.st_mode))
        return say("it is a named pipe (FIFO)");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return say("it is a device");
    if (S_ISSOCK(st.st_mode))
        return say("it is a socket");
    // A regular file: the read's own reason, with the system's word when
    // the open was refused ("it cannot be opened (Permission denied)").
    say(*file_last_problem() ? file_last_problem() : "it could not be read whole");
}
