// The process entry: without a console (stderr closed, on /dev/null or on
// the journal, as from a desktop menu), stderr (and stdout, when it has no
// console either) go to a log beside the executable, kept three generations
// deep.
#include "host/host.h"
#include "host/desktop/desktop.h"
#include "base/os/os.h"
#include "host/update/update.h"

#include <sys/stat.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

void redirect_to_log()
{
    char path[260];
    if (!os_exe_path(path, sizeof path))
        return;
    size_t len = std::strlen(path);
    if (len < 1 || len > 251)
        return;
    char *dot = std::strrchr(path, '.');
    char *slash = std::strrchr(path, '/');
    if (dot && (!slash || dot > slash))
        *dot = '\0';
    char from[300], to[300];
    for (int n = 3; n >= 1; --n) {
        std::snprintf(to, sizeof to, "%s.%d.log", path, n);
        std::remove(to);
        if (n == 1)
            std::snprintf(from, sizeof from, "%s.log", path);
        else
            std::snprintf(from, sizeof from, "%s.%d.log", path, n - 1);
        std::rename(from, to);
    }
    std::snprintf(to, sizeof to, "%s.log", path);
    const bool stdout_without_console = os_std_handle_without_console(1);
    // The standard handles may be closed, so the file is placed on fd 2
    // explicitly rather than wherever the lowest free descriptor is.
    // Never through a link, and never blocked by a FIFO under the name.
    int fd = open(to, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (fd != 2) {
        if (dup2(fd, 2) != 2) {
            close(fd);
            return;
        }
        close(fd);
    }
    fcntl(2, F_SETFD, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    if (stdout_without_console && dup2(2, 1) == 1)
        std::setvbuf(stdout, nullptr, _IONBF, 0);
}

} // namespace

extern "C" int host_process_entry(int argc, char **argv)
{
    if (os_std_handle_without_console(2))
        redirect_to_log();
    // Before anything reads the project's files: an update cut short is
    // finished or undone, so the game never runs on a mix of two versions.
    update_recover_at_start(argv);
    // And the downloads that killed updaters left in the temporary folder.
    update_remove_dead_work_folders();
    return vendrel_desktop_main(&vendrel_title_descriptor, argc, argv);
}
