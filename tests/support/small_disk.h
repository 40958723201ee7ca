// Runs a check in a child process on a file system that is nearly full: a
// tmpfs of a few kilobytes mounted on a fresh folder, in a mount namespace
// of the child's own (through a user namespace when the tests do not run
// as root), so nothing outside the child ever sees it. What the check
// returns comes back as text; gtest's assertions do not cross the fork.
#ifndef VENDREL_TESTS_SUPPORT_SMALL_DISK_H
#define VENDREL_TESTS_SUPPORT_SMALL_DISK_H

#include "tests/support/namespaces.h"

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct small_disk_run {
    bool ran = false;  // false: no small file system can be made here
    std::string why;   // why not, for the skip message
    std::string text;  // what the check returned
};

namespace small_disk_detail {

// In the child: a private mount namespace and the tmpfs on folder.
inline const char *enter(const std::string &folder, size_t bytes)
{
    if (const char *why = test_namespaces::enter(CLONE_NEWNS))
        return why;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "mounts cannot be made private";
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        return "no tmpfs can be mounted";
    return nullptr;
}

} // namespace small_disk_detail

// check(folder) runs in a child process of its own mount namespace with a
// tmpfs of `bytes` bytes on folder (an existing one: "/tmp" gives the child
// a temporary folder no one else sees, as a chroot or a container has), and
// returns the text the test then looks at.
inline small_disk_run run_on_tmpfs(const std::string &folder,
                                   const std::function<std::string(const std::filesystem::path &)> &check,
                                   size_t bytes)
{
    small_disk_run run;
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
        run.why = "no pipe";
        return run;
    }
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fds[0]);
        const char *problem = small_disk_detail::enter(folder, bytes);
        // The first byte says whether the check ran; the rest is its text.
        const std::string out = problem ? std::string("N") + problem : "Y" + check(folder);
        size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::write(pipe_fds[1], out.data() + done, out.size() - done);
            if (n <= 0)
                break;
            done += (size_t)n;
        }
        _exit(0);
    }
    ::close(pipe_fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, (size_t)n);
    ::close(pipe_fds[0]);
    int status = 0;
    if (pid > 0)
        ::waitpid(pid, &status, 0);
    if (pid < 0 || out.empty()) {
        run.why = pid < 0 ? "no child process" : "the check's process ended without a word";
        return run;
    }
    run.ran = out[0] == 'Y';
    (run.ran ? run.text : run.why) = out.substr(1);
    return run;
}

// check(folder) runs with folder on a tmpfs of `bytes` bytes and returns
// the text the test then looks at.
inline small_disk_run run_on_small_disk(const std::function<std::string(const std::filesystem::path &)> &check,
                                        size_t bytes = 64 * 1024)
{
    char folder[] = "/tmp/vendrel-small-disk-XXXXXX";
    if (!::mkdtemp(folder)) {
        small_disk_run run;
        run.why = "no temporary folder";
        return run;
    }
    small_disk_run run = run_on_tmpfs(folder, check, bytes);
    ::rmdir(folder);
    return run;
}

// Fills the file system that holds filler with that one file until about
// left bytes stay free (in whole 4 KiB pages): the room a case gives the
// writes it watches. False when there is less than that to begin with.
inline bool small_disk_leave_free(const std::filesystem::path &filler, size_t left)
{
    struct statvfs v{};
    if (::statvfs(filler.parent_path().c_str(), &v) != 0)
        return false;
    const uint64_t free_now = (uint64_t)v.f_bavail * v.f_frsize;
    if (free_now < left)
        return false;
    const std::vector<char> bytes((size_t)((free_now - left) / 4096 * 4096), 'f');
    FILE *f = std::fopen(filler.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

#endif
