// The executable's folder as the working directory, its own names, and the
// one-line rom.cfg beside it.
#include "host/cli/cli.h"
#include "base/os/os.h"
#include "base/text/text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <unistd.h>

namespace {

// The executable's folder including its separator; "./" when unknown.
void exe_folder(char *out, size_t size)
{
    char path[CLI_PATH_MAX];
    if (!os_exe_path(path, sizeof path)) {
        std::snprintf(out, size, "./");
        return;
    }
    char *slash = std::strrchr(path, '/');
    char *back = std::strrchr(path, '\\');
    if (back && (!slash || back > slash))
        slash = back;
    if (!slash) {
        std::snprintf(out, size, "./");
        return;
    }
    slash[1] = '\0';
    std::snprintf(out, size, "%s", path);
}

bool is_dot_folder(const char *folder)
{
    return !std::strcmp(folder, ".") || !std::strcmp(folder, "./") || !std::strcmp(folder, ".\\");
}

void rom_cfg_path(char *out, size_t size)
{
    if (!exe_dir_path("rom.cfg", out, size))
        std::snprintf(out, size, "rom.cfg");
}

} // namespace

extern "C" int exe_module_path(char *out, size_t size) { return os_exe_path(out, size); }

extern "C" int exe_base_name(char *out, size_t size)
{
    char path[CLI_PATH_MAX];
    if (!os_exe_path(path, sizeof path))
        return 0;
    const char *name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    size_t len = std::strlen(name);
    if (len >= 4 && !strcasecmp(name + len - 4, ".exe"))
        len -= 4;
    if (len == 0 || len + 1 > size)
        return 0;
    std::memcpy(out, name, len);
    out[len] = '\0';
    return 1;
}

extern "C" int exe_dir_path(const char *name, char *out, size_t size)
{
    char folder[CLI_PATH_MAX];
    exe_folder(folder, sizeof folder);
    if (is_dot_folder(folder) || folder[0] != '/')
        return 0;
    int n = std::snprintf(out, size, "%s%s", folder, name ? name : "");
    return (n >= 0 && (size_t)n < size) ? 1 : 0;
}

extern "C" int config_anchor(void)
{
    char folder[CLI_PATH_MAX];
    exe_folder(folder, sizeof folder);
    if (is_dot_folder(folder))
        return 0;
    char probe[CLI_PATH_MAX];
    int n = std::snprintf(probe, sizeof probe, "%s.vendrel_write_probe", folder);
    if (n < 0 || (size_t)n >= sizeof probe)
        return 0;
    // Created exclusively and never through a link: a name that is taken (a
    // stale probe, or a link someone left there) is not written through.
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = open(probe, flags, 0600);
    if (fd < 0 && errno == EEXIST && (size_t)n + 24 < sizeof probe) {
        std::snprintf(probe + n, sizeof probe - (size_t)n, ".%ld", (long)getpid());
        fd = open(probe, flags, 0600);
    }
    if (fd < 0) {
        std::fprintf(stderr,
                     "[Launcher] Executable directory '%s' is not writable; config and saves stay in the current "
                     "directory.\n",
                     folder);
        return 0;
    }
    close(fd);
    unlink(probe);
    if (chdir(folder) != 0) {
        std::fprintf(stderr, "[Launcher] Could not change directory to '%s'.\n", folder);
        return 0;
    }
    std::fprintf(stderr, "[Launcher] Config/saves anchored to '%s'.\n", folder);
    return 1;
}

extern "C" int rom_cfg_read(char *out, size_t size)
{
    if (!out || size == 0)
        return 0;
    out[0] = '\0';
    char path[CLI_PATH_MAX];
    rom_cfg_path(path, sizeof path);
    // A small regular file only: a FIFO or a device under the name must not
    // hold up the start.
    char *text = nullptr;
    if (file_read_whole(path, 64 * 1024, &text, nullptr) != FILE_READ_OK)
        return 0;
    size_t len = std::strcspn(text, "\n");
    while (len && text[len - 1] == '\r')
        --len;
    if (len >= size) {
        // Cut short it would name another file.
        std::fprintf(stderr, "[Launcher] rom.cfg names a path of %zu characters, more than %zu; ignored\n", len,
                     size - 1);
        std::free(text);
        return 0;
    }
    std::memcpy(out, text, len);
    out[len] = '\0';
    std::free(text);
    return len ? 1 : 0;
}

extern "C" int rom_cfg_write(const char *rom)
{
    if (!rom || !*rom)
        return 0;
    // One line per file: a line break would make it name another path.
    if (std::strpbrk(rom, "\r\n")) {
        std::fprintf(stderr, "[Launcher] Not remembering the ROM in rom.cfg: its path holds a line break\n");
        return 0;
    }
    char path[CLI_PATH_MAX];
    rom_cfg_path(path, sizeof path);
    std::string line = std::string(rom) + "\n";
    return file_write_replace(path, line.data(), line.size());
}

extern "C" int file_readable(const char *path)
{
    if (!path || !*path)
        return 0;
    // Non-blocking, so a FIFO under the name cannot hold the program up.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    close(fd);
    return 1;
}
