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
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The player's (by the same rule the install's recovery uses), or the
// system's with no group or other write bit.
bool closed_to_others(int fd, const struct stat &st)
{
    const int access = file_others_access(fd);
    return access == FILE_OTHERS_NONE ||
           (access == FILE_OTHERS_OWN_IT && st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0);
}

// SDL3 beside the setup program, as a setup pack has it: code is loaded
// from the project folder only when the folder and the library are closed
// to other users, and only under links that stay in the folder. Null, with
// why, otherwise.
void *load_bundled_sdl(const std::string &project, std::string &why)
{
    const int dir = open(project.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (dir < 0 || fstat(dir, &st) != 0 || !closed_to_others(dir, st)) {
        why = "the project folder is not closed to other users";
        if (dir >= 0)
            close(dir);
        return nullptr;
    }
    // The folder is closed to others, so its names stay as they are read.
    std::string name = "libSDL3.so.0";
    why = "no libSDL3.so.0 in the project folder";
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
            why = "the project folder's libSDL3.so.0 is a link out of the folder";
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
            why = "the project folder's libSDL3.so.0 is not closed to other users";
        } else if (!(sdl = dlopen(("/proc/self/fd/" + std::to_string(fd)).c_str(), RTLD_NOW | RTLD_LOCAL))) {
            const char *reason = dlerror();
            why = reason ? reason : "libSDL3.so.0 cannot be loaded";
        }
        close(fd);
    }
    close(dir);
    return sdl;
}

// The system's SDL3, looked up with "/" as the working folder: the loader
// takes an empty or relative element of LD_LIBRARY_PATH from the working
// folder, the project folder whose own library was just refused.
void *load_system_sdl(std::string &why)
{
    const int here = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (here < 0) {
        why += "; the system's was not looked for (the working folder cannot be kept)";
        return nullptr;
    }
    void *sdl = nullptr;
    if (chdir("/") == 0) {
        sdl = dlopen("libSDL3.so.0", RTLD_NOW | RTLD_LOCAL);
        if (fchdir(here) != 0)
            why += "; the working folder could not be taken back";
    }
    close(here);
    if (!sdl)
        why += "; none in the system either";
    return sdl;
}

} // namespace
#endif

bool updater_show_box(const std::string &project, const char *title, const std::string &text, std::string &why)
{
#if VENDREL_UPDATER_BOX
    void *sdl = load_bundled_sdl(project, why);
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
