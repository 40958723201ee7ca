/*
 * Answers questions about the process and its paths, and starts programs and copies files, through
 * Linux and POSIX calls. The path functions build their text first and hand it out through one
 * size check, except the current directory, which getcwd writes straight to the caller. Message
 * and choice boxes go to hooks held in globals, with a fixed answer while none is set. Both file
 * copies share one loop, built on the full write that retries interrupted and partial writes.
 */
#include "base/os/os.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <string>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {
int (*g_box_hook)(int, const char *, const char *);

bool fits(const std::string &s, char *out, size_t size)
{
    // The terminator needs room too: "/tmp" takes a size of 5. A text that does not fit leaves out
    // untouched, never cut short.
    if (s.size() + 1 > size)
        return false;
    std::memcpy(out, s.c_str(), s.size() + 1);
    return true;
}
} // namespace

extern "C" int os_exe_path(char *out, size_t size)
{
    char buf[4096];
    // readlink writes no terminator, so one byte of the buffer is kept back for it.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return 0;
    buf[n] = '\0';
    return fits(buf, out, size) ? 1 : 0;
}

extern "C" int os_current_dir(char *out, size_t size)
{
    return getcwd(out, size) ? 1 : 0;
}

namespace {
// Read before main, so no start-up step can have moved the process yet.
char g_start_dir[4096];
__attribute__((constructor)) void remember_start_dir()
{
    // After a failed getcwd the buffer's content is undefined; it is emptied because os_start_dir
    // takes an empty string to mean unknown.
    if (!getcwd(g_start_dir, sizeof g_start_dir))
        g_start_dir[0] = '\0';
}
} // namespace

extern "C" int os_start_dir(char *out, size_t size)
{
    return g_start_dir[0] && fits(g_start_dir, out, size) ? 1 : 0;
}

extern "C" int os_full_path(const char *path, char *out, size_t size)
{
    if (!path || !*path)
        return 0;
    std::string joined;
    if (path[0] == '/') {
        joined = path;
    } else {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd))
            return 0;
        // Appends of single parts throughout: g++ 12 at -O3 misreads the
        // temporaries of operator+ and raises -Wrestrict inside libstdc++.
        joined = cwd;
        joined += '/';
        joined += path;
    }
    // Lexical normalisation: drop "." parts, fold ".." parts.
    std::vector<std::string> parts;
    size_t i = 0;
    // The bound includes the size itself so that a path ending in '/' yields one last empty part,
    // which is dropped. "/a/../b" gives the parts "a", "..", "b" and ends as "/b".
    while (i <= joined.size()) {
        size_t j = joined.find('/', i);
        if (j == std::string::npos)
            j = joined.size();
        std::string part = joined.substr(i, j - i);
        // A ".." at the root has nothing to fold and is ignored. Links are not resolved, so ".."
        // after a link removes the link's name, not its target's last part.
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string result;
    for (const std::string &p : parts) {
        result += '/';
        result += p;
    }
    // With no parts left, as for "/" or "/..", the result is the root.
    if (result.empty())
        result.push_back('/');
    return fits(result, out, size) ? 1 : 0;
}

extern "C" int os_temp_dir(char *out, size_t size)
{
    const char *dir = std::getenv("TMPDIR");
    std::string d = (dir && *dir) ? dir : "/tmp";
    // Trailing slashes go so that a caller can append "/name", but a lone "/" stays.
    while (d.size() > 1 && d.back() == '/')
        d.pop_back();
    return fits(d, out, size) ? 1 : 0;
}

extern "C" int os_std_handle_open(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

namespace {

// The journal's stream: systemd names the one it set up in JOURNAL_STREAM
// ("<device>:<inode>"); a desktop that connects the stream itself (as GNOME
// does for the programs its menus start) leaves that unset, but the peer
// is then the journal's own socket.
bool journal_stream(int fd, const struct stat &st)
{
    if (const char *named = std::getenv("JOURNAL_STREAM")) {
        unsigned long long dev = 0, ino = 0;
        char end = 0;
        // The %c catches trailing text: "8:123" converts two fields and may match, "8:123x"
        // converts three and is rejected.
        if (std::sscanf(named, "%llu:%llu%c", &dev, &ino, &end) == 2 && dev == (unsigned long long)st.st_dev &&
            ino == (unsigned long long)st.st_ino)
            return true;
    }
    sockaddr_un peer{};
    socklen_t size = sizeof peer;
    // An unnamed peer returns an address no longer than its family field, leaving no path to read.
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &size) != 0 || peer.sun_family != AF_UNIX ||
        size <= offsetof(sockaddr_un, sun_path))
        return false;
    // A socket path need not end in a null byte, so the search stops at the size the kernel gave.
    const size_t length = strnlen(peer.sun_path, size - offsetof(sockaddr_un, sun_path));
    static const char kJournal[] = "/run/systemd/journal/";
    return length >= sizeof kJournal - 1 && std::strncmp(peer.sun_path, kJournal, sizeof kJournal - 1) == 0;
}

} // namespace

extern "C" int os_std_handle_without_console(int fd)
{
    struct stat st;
    // A closed descriptor counts as having no console; another fstat failure does not.
    if (fstat(fd, &st) != 0)
        return errno == EBADF;
    if (S_ISCHR(st.st_mode)) {
        struct stat null_device;
        // The device numbers are compared, so a terminal, though also a character device, does not
        // match.
        return stat("/dev/null", &null_device) == 0 && S_ISCHR(null_device.st_mode) &&
               st.st_rdev == null_device.st_rdev;
    }
    return S_ISSOCK(st.st_mode) && journal_stream(fd, st);
}

extern "C" void os_set_message_box_hook(int (*hook)(int, const char *, const char *)) { g_box_hook = hook; }

extern "C" int os_message_box(int kind, const char *title, const char *text)
{
    return g_box_hook ? g_box_hook(kind, title, text) : 0;
}

namespace {
int (*g_choice_hook)(const char *, const char *, const os_choice_button *, int);
} // namespace

extern "C" int os_choice_box(const char *title, const char *text, const os_choice_button *buttons, int count)
{
    return g_choice_hook ? g_choice_hook(title, text, buttons, count) : -1;
}

extern "C" void os_set_choice_box_hook(int (*hook)(const char *, const char *, const os_choice_button *, int))
{
    g_choice_hook = hook;
}

extern "C" long os_spawn(char *const argv[])
{
    if (!argv || !argv[0])
        return -1;
    pid_t pid = 0;
    // argv[0] is taken as a path, without a search of PATH. The child gets this process's
    // environment and is not waited for here.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0)
        return -1;
    return (long)pid;
}

int os_write_all(int fd, const void *data, size_t size)
{
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing ends as a failure, since retrying it could loop for ever.
        if (n <= 0)
            return 0;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return 1;
}

int os_copy_to_new_file(int from_fd, const char *to, unsigned mode, int sync)
{
    return os_copy_to_new_file_at(from_fd, AT_FDCWD, to, mode, sync);
}

int os_copy_to_new_file_at(int from_fd, int dir, const char *to, unsigned mode, int sync)
{
    // O_EXCL refuses any existing name, a link included. The file is open to its owner alone while
    // it fills. Reading begins at from_fd's current offset, and from_fd stays open.
    const int out = ::openat(dir, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0)
        return errno; // what stands there is not ours to remove
    char block[64 * 1024];
    int err = 0;
    for (;;) {
        const ssize_t n = ::read(from_fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            err = errno;
        if (n <= 0)
            break;
        if (!os_write_all(out, block, static_cast<size_t>(n))) {
            err = errno ? errno : EIO;
            break;
        }
    }
    // The wanted mode comes after the content, and by fchmod because the umask would take bits
    // from a mode given to openat.
    if (!err && ::fchmod(out, mode & 07777) != 0)
        err = errno;
    if (!err && sync && ::fsync(out) != 0)
        err = errno;
    // close can report a write error that came late, so it counts as a failure, but an earlier
    // error is kept as the cause.
    if (::close(out) != 0 && !err)
        err = errno;
    // Only the file created above can be removed here, so a failed copy leaves no partial file
    // under the name.
    if (err)
        ::unlinkat(dir, to, 0);
    return err;
}
