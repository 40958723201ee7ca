// Namespaces of a test's child process alone (a private mount table, a pid
// space of its own): as root directly, otherwise inside a user namespace
// that maps this user to root there. Called in the child only.
#ifndef VENDREL_TESTS_SUPPORT_NAMESPACES_H
#define VENDREL_TESTS_SUPPORT_NAMESPACES_H

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <string>

namespace test_namespaces {

inline bool write_proc(const char *path, const std::string &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == (ssize_t)text.size();
    ::close(fd);
    return ok;
}

// Unshares the namespaces in kinds (CLONE_NEWNS, CLONE_NEWPID, ...): null
// when done, else why not, for the skip message.
inline const char *enter(int kinds)
{
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid == 0)
        return ::unshare(kinds) == 0 ? nullptr : "the namespaces cannot be made here";
    if (::unshare(CLONE_NEWUSER | kinds) != 0)
        return "no user namespace can be made here";
    write_proc("/proc/self/setgroups", "deny");
    if (!write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
        !write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
        return "the user namespace cannot map this user";
    return nullptr;
}

} // namespace test_namespaces

#endif
