// The failure report's box, for a player with no terminal: the game starts
// the updater with nothing to read and its output in update.log, so a box
// is what they see of a failed update.
#include "host/updater/updater.h"
#include "base/os/os.h"
#include "base/services.h"
#include "base/text/text.h"

#if VENDREL_UPDATER_BOX
#include <SDL3/SDL_messagebox.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gnu/libc-version.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

// The player's (by the same rule the install's recovery uses), or the
// system's with no group or other write bit.
bool closed_to_others(int fd, const struct stat &st)
{
    const int access = file_others_access(fd);
    return access == FILE_OTHERS_NONE ||
           (access == FILE_OTHERS_OWN_IT && st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0);
}

// SDL3 in the folder open as dir, which where names: loaded only when the
// folder and the library are closed to other users, and only under links
// that stay in the folder. Null, with why, otherwise.
void *load_sdl_in(int dir, const std::string &where, std::string &why)
{
    struct stat st {};
    if (fstat(dir, &st) != 0 || !closed_to_others(dir, st)) {
        why = where + " is not closed to other users";
        return nullptr;
    }
    // The folder is closed to others, so its names stay as they are read.
    std::string name = "libSDL3.so.0";
    why = "no libSDL3.so.0 in " + where;
    bool found = false;
    for (int hop = 0; hop < 8 && !found; ++hop) {
        if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            break;
        if (!S_ISLNK(st.st_mode)) {
            found = S_ISREG(st.st_mode);
            break;
        }
        char target[256];
        const ssize_t n = readlinkat(dir, name.c_str(), target, sizeof target);
        if (n <= 0 || n == (ssize_t)sizeof target || std::memchr(target, '/', (size_t)n)) {
            why = where + "'s libSDL3.so.0 is a link out of the folder";
            break;
        }
        name.assign(target, (size_t)n);
    }
    void *sdl = nullptr;
    const int fd = found ? openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1;
    if (found && fd < 0)
        why = "libSDL3.so.0 cannot be opened (" + std::string(std::strerror(errno)) + ")";
    if (fd >= 0) {
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !closed_to_others(fd, st)) {
            why = where + "'s libSDL3.so.0 is not closed to other users";
        } else if (!(sdl = dlopen(("/proc/self/fd/" + std::to_string(fd)).c_str(), RTLD_NOW | RTLD_LOCAL))) {
            const char *reason = dlerror();
            why = reason ? reason : "libSDL3.so.0 cannot be loaded";
        }
        close(fd);
    }
    return sdl;
}

// SDL3 in the folder at path, as load_sdl_in takes it.
void *load_sdl_at(const std::string &path, std::string &why)
{
    const int dir = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        why = path + " cannot be opened (" + std::string(std::strerror(errno)) + ")";
        return nullptr;
    }
    void *sdl = load_sdl_in(dir, path, why);
    close(dir);
    return sdl;
}

// SDL3 beside the setup program, as a setup pack has it; the project
// folder itself is not reached through a link.
void *load_bundled_sdl(const std::string &project, std::string &why)
{
    const int dir = open(project.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
        why = "the project folder is not closed to other users";
        return nullptr;
    }
    void *sdl = load_sdl_in(dir, "the project folder", why);
    close(dir);
    return sdl;
}

// The folder the system's own C library was loaded from.
std::string system_library_folder()
{
    Dl_info info {};
    if (!dladdr(reinterpret_cast<void *>(&gnu_get_libc_version), &info) || !info.dli_fname)
        return "";
    const std::string file = info.dli_fname;
    const size_t slash = file.rfind('/');
    return slash == std::string::npos || slash == 0 ? "" : file.substr(0, slash);
}

// The system's SDL3. The loader's own look-up by name is made only when
// LD_LIBRARY_PATH names no folder: it would take every element of it, an
// empty or relative one from the working folder, and a folder others may
// write as readily as any other. Otherwise the folders looked in are the
// absolute elements of LD_LIBRARY_PATH, in their order, and then the
// system's library folder, each only when it and the library are closed to
// other users.
void *load_system_sdl(std::string &why)
{
    const char *path = std::getenv("LD_LIBRARY_PATH");
    void *sdl = nullptr;
    if (!path || !*path) {
        sdl = dlopen("libSDL3.so.0", RTLD_NOW | RTLD_LOCAL);
    } else {
        std::vector<std::string> folders;
        // The loader's own separators.
        for (const char *at = path;;) {
            const size_t n = std::strcspn(at, ":;");
            if (n > 0 && at[0] == '/')
                folders.emplace_back(at, n);
            if (!at[n])
                break;
            at += n + 1;
        }
        folders.push_back(system_library_folder());
        for (size_t i = 0; !sdl && i < folders.size(); ++i) {
            std::string refused;
            if (!folders[i].empty())
                sdl = load_sdl_at(folders[i], refused);
        }
    }
    if (!sdl)
        why += "; none in the system either";
    return sdl;
}

// The working folder is "/" while this lives, and is taken back after: the
// loader takes an empty or relative element of LD_LIBRARY_PATH from the
// working folder, for SDL3's own libraries as well, and SDL3 loads its
// video libraries while the box is up.
class at_root {
public:
    at_root() : here_(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)) { moved = chdir("/") == 0; }
    ~at_root()
    {
        if (here_ < 0)
            return;
        // Nothing after the box needs it: a folder gone meanwhile is no failure.
        [[maybe_unused]] const int back = moved ? fchdir(here_) : 0;
        close(here_);
    }
    at_root(const at_root &) = delete;
    at_root &operator=(const at_root &) = delete;
    bool moved = false;

private:
    int here_;
};

} // namespace
#endif

bool updater_show_box(const std::string &project, const char *title, const std::string &text, std::string &why)
{
#if VENDREL_UPDATER_BOX
    std::error_code ec;
    const std::string folder = std::filesystem::absolute(project, ec).string();
    const at_root root;
    if (!root.moved) {
        why = "SDL3 was not loaded (the working folder cannot be moved to /: " + std::string(std::strerror(errno)) +
              ")";
        return false;
    }
    void *sdl = load_bundled_sdl(folder, why);
    if (!sdl)
        sdl = load_system_sdl(why);
    if (!sdl) {
        why = "SDL3 cannot be loaded (" + why + ")";
        return false;
    }
    using show_fn = decltype(&SDL_ShowSimpleMessageBox);
    using error_fn = decltype(&SDL_GetError);
    const auto show = reinterpret_cast<show_fn>(dlsym(sdl, "SDL_ShowSimpleMessageBox"));
    const auto error = reinterpret_cast<error_fn>(dlsym(sdl, "SDL_GetError"));
    if (!show || !error) {
        why = "the SDL3 found has no message box";
        return false;
    }
    // X11's box draws every line as it is, however wide.
    std::string wrapped = text;
    text_wrap_at_spaces(wrapped.data(), 70);
    // Tests read what the box was given here, while it is shown.
    if (const char *record = host_getenv("UPDATE_TEST_BOX")) {
        const std::string shown = std::string(title) + "\n" + wrapped + "\n";
        file_write_replace(record, shown.data(), shown.size());
    }
    if (!os_window_system_named()) {
        why = "no display to show it on";
        return false;
    }
    return os_show_box(
        [&](std::string &reason) {
            if (show(SDL_MESSAGEBOX_ERROR, title, wrapped.c_str(), nullptr))
                return true;
            reason = error();
            return false;
        },
        why);
#else
    (void)project;
    (void)title;
    (void)text;
    why = "this build has no SDL3";
    return false;
#endif
}
