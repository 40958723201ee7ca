// Runs a check in a child process as user nobody when the tests run as root
// (CI does), so a file without read permission is really unreadable to it.
// The result is the body's exit code, 100 + the signal when it was killed.
#ifndef VENDREL_TESTS_SUPPORT_AS_NOBODY_H
#define VENDREL_TESTS_SUPPORT_AS_NOBODY_H

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

inline int as_nobody(const std::function<int()> &body)
{
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        return 99;
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(98);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

#endif
