// The executable's folder as the working directory, its own names, and the
// one-line rom.cfg beside it.
#include "host/cli/cli.h"
#include "base/os/os.h"

#include <cstdio>
#include <cstring>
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
    FILE *f = std::fopen(probe, "wb");
    if (!f) {
        std::fprintf(stderr,
                     "[Launcher] Executable directory '%s' is not writable; config and saves stay in the current "
                     "directory.\n",
                     folder);
        return 0;
    }
    std::fclose(f);
    std::remove(probe);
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
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return 0;
    if (!std::fgets(out, (int)size, f))
        out[0] = '\0';
    std::fclose(f);
    size_t len = std::strlen(out);
    while (len && (out[len - 1] == '\n' || out[len - 1] == '\r'))
        out[--len] = '\0';
    return len ? 1 : 0;
}

extern "C" int rom_cfg_write(const char *rom)
{
    // The file holds one line: a path with a line break would come back as
    // another path.
    if (!rom || !*rom || std::strpbrk(rom, "\r\n"))
        return 0;
    char path[CLI_PATH_MAX];
    rom_cfg_path(path, sizeof path);
    // Through a sibling so a failed write never leaves half a path behind.
    char tmp[CLI_PATH_MAX + 8];
    std::snprintf(tmp, sizeof tmp, "%s.tmp", path);
    FILE *f = std::fopen(tmp, "wb");
    if (!f)
        return 0;
    int ok = std::fprintf(f, "%s\n", rom) >= 0;
    ok = (std::fclose(f) == 0) && ok;
    if (!ok || std::rename(tmp, path) != 0) {
        std::remove(tmp);
        return 0;
    }
    return 1;
}

extern "C" int file_readable(const char *path)
{
    if (!path || !*path)
        return 0;
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return 0;
    std::fclose(f);
    return 1;
}
