#include "base/os/process.h"

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

namespace {

bool is_executable_file(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

const char *env_value(char *const envp[], const char *name)
{
    size_t n = std::strlen(name);
    for (char *const *e = envp; e && *e; ++e)
        if (!std::strncmp(*e, name, n) && (*e)[n] == '=')
            return *e + n + 1;
    return nullptr;
}

void close_fd(int *fd)
{
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
}

int decode_status(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

void sleep_ms(long ms)
{
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Whether any process of the group is still running. Zombies do not count:
// a grandchild handed to an init that reaps slowly stays one for a while.
bool group_has_live_members(pid_t group)
{
    if (kill(-group, 0) != 0)
        return false;
    DIR *proc = opendir("/proc");
    if (!proc)
        return true;
    bool live = false;
    while (struct dirent *e = readdir(proc)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        char path[300], line[512];
        std::snprintf(path, sizeof path, "/proc/%s/stat", e->d_name);
        FILE *f = std::fopen(path, "re");
        if (!f)
            continue;
        size_t n = std::fread(line, 1, sizeof line - 1, f);
        std::fclose(f);
        line[n] = '\0';
        const char *end = std::strrchr(line, ')');
        char state = 0;
        long ppid = 0, pgrp = 0;
        if (end && std::sscanf(end + 1, " %c %ld %ld", &state, &ppid, &pgrp) == 3 && pgrp == (long)group &&
            state != 'Z' && state != 'X') {
            live = true;
            break;
        }
    }
    closedir(proc);
    return live;
}

// Signals a child starts with at their default action, whatever this
// process does with them.
const int kDefaultSignals[] = {SIGTERM, SIGINT, SIGPIPE, SIGXFSZ};

// The start for a child that must not outlive this thread: fork, and in
// the child only calls that are safe after a fork (this process may have
// other threads), the same set-up posix_spawn gives the others, then the
// parent-death signal. A parent that died before it was set is caught by
// the look at getppid() after it. exec's failure comes back on a pipe that
// exec closes, so a 1 means the program is running. -1 and *error when the
// program was not started.
pid_t spawn_ending_with_parent(const char *program, char *const argv[], char *const env[], const char *workdir,
                               int out_fd, int err_fd, int *error)
{
    int status_pipe[2];
    if (pipe2(status_pipe, O_CLOEXEC) != 0) {
        *error = errno;
        return -1;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        close(status_pipe[0]);
        struct sigaction dfl = {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        for (int sig : kDefaultSignals)
            sigaction(sig, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        int err = 0;
        if (setpgid(0, 0) != 0)
            err = errno;
        const int null_fd = err ? -1 : open("/dev/null", O_RDONLY);
        if (!err && (null_fd < 0 || dup2(null_fd, 0) != 0))
            err = errno ? errno : EBADF;
        if (null_fd > 0)
            close(null_fd);
        if (!err && out_fd >= 0 && dup2(out_fd, 1) != 1)
            err = errno;
        if (!err && err_fd >= 0 && dup2(err_fd, 2) != 2)
            err = errno;
        if (!err && workdir && *workdir && chdir(workdir) != 0)
            err = errno;
        if (!err && prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
            err = errno;
        if (!err && getppid() != parent)
            _exit(127);
        if (!err) {
            execve(program, argv, env);
            err = errno;
        }
        ssize_t ignored = write(status_pipe[1], &err, sizeof err);
        (void)ignored;
        _exit(127);
    }
    if (pid < 0)
        *error = errno;
    close(status_pipe[1]);
    if (pid < 0) {
        close(status_pipe[0]);
        return -1;
    }
    int err = 0;
    ssize_t n;
    do {
        n = read(status_pipe[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    close(status_pipe[0]);
    if (n != 0) {
        *error = n == (ssize_t)sizeof err && err ? err : EIO; // the child's own reason
        int ignored = 0;
        while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
        return -1;
    }
    return pid;
}

} // namespace

extern "C" int os_find_program(const char *name, const char *search_path, char *out, size_t size)
{
    if (!name || !*name || !out || !size)
        return 0;
    if (std::strchr(name, '/')) {
        if (!is_executable_file(name) || std::strlen(name) + 1 > size)
            return 0;
        std::memcpy(out, name, std::strlen(name) + 1);
        return 1;
    }
    const char *p = search_path ? search_path : "";
    char candidate[4096];
    while (true) {
        const char *end = std::strchr(p, ':');
        size_t len = end ? size_t(end - p) : std::strlen(p);
        // An empty entry is the current folder, as in execvp.
        int n = len ? std::snprintf(candidate, sizeof candidate, "%.*s/%s", (int)len, p, name)
                    : std::snprintf(candidate, sizeof candidate, "./%s", name);
        if (n > 0 && (size_t)n < sizeof candidate && is_executable_file(candidate) && (size_t)n + 1 <= size) {
            std::memcpy(out, candidate, (size_t)n + 1);
            return 1;
        }
        if (!end)
            return 0;
        p = end + 1;
    }
}

extern "C" int os_process_start(os_process *proc, char *const argv[], char *const envp[], const char *workdir,
                                int flags)
{
    if (!proc || !argv || !argv[0] || !*argv[0]) {
        if (proc) {
            proc->pid = -1;
            proc->out_fd = proc->err_fd = -1;
        }
        errno = EINVAL;
        return 0;
    }
    proc->pid = -1;
    proc->out_fd = proc->err_fd = -1;
    char *const *env = envp ? envp : environ;
    char program[4096];
    const char *path = env_value(env, "PATH");
    if (!os_find_program(argv[0], path ? path : "/usr/local/bin:/usr/bin:/bin", program, sizeof program)) {
        // As exec would say it: a named file that cannot be run, or none.
        errno = std::strchr(argv[0], '/') && access(argv[0], F_OK) == 0 ? EACCES : ENOENT;
        return 0;
    }

    int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    if ((flags & OS_PROCESS_PIPE_STDOUT) && pipe2(out_pipe, O_CLOEXEC) != 0)
        return 0;
    if ((flags & OS_PROCESS_PIPE_STDERR) && pipe2(err_pipe, O_CLOEXEC) != 0) {
        const int error = errno;
        close_fd(&out_pipe[0]);
        close_fd(&out_pipe[1]);
        errno = error;
        return 0;
    }

    pid_t pid = -1;
    int error = 0;
    if (flags & OS_PROCESS_END_WITH_PARENT) {
        pid = spawn_ending_with_parent(program, argv, env, workdir, out_pipe[1], err_pipe[1], &error);
    } else {
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attr;
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (out_pipe[1] >= 0)
            posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
        if (err_pipe[1] >= 0)
            posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
        if (workdir && *workdir)
            posix_spawn_file_actions_addchdir_np(&actions, workdir);
        // A group of its own, so a cancel reaches the child's children too; the
        // default signal dispositions so a caller's ignored SIGTERM is not inherited.
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int sig : kDefaultSignals)
            sigaddset(&defaults, sig);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        // posix_spawn leaves errno alone: its result is the reason.
        error = posix_spawn(&pid, program, &actions, &attr, argv, env);
        if (error != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    close_fd(&out_pipe[1]);
    close_fd(&err_pipe[1]);
    if (pid <= 0) {
        close_fd(&out_pipe[0]);
        close_fd(&err_pipe[0]);
        errno = error ? error : EIO;
        return 0;
    }
    proc->pid = pid;
    proc->out_fd = out_pipe[0];
    proc->err_fd = err_pipe[0];
    return 1;
}

extern "C" int os_process_poll(os_process *proc, int *code)
{
    if (!proc || proc->pid <= 0)
        return 0;
    int status = 0;
    pid_t r = waitpid((pid_t)proc->pid, &status, WNOHANG);
    if (r != (pid_t)proc->pid)
        return 0;
    proc->pid = -1;
    close_fd(&proc->out_fd);
    close_fd(&proc->err_fd);
    if (code)
        *code = decode_status(status);
    return 1;
}

extern "C" int os_process_wait(os_process *proc)
{
    if (!proc)
        return -1;
    int result = -1;
    if (proc->pid > 0) {
        int status = 0;
        pid_t r;
        do {
            r = waitpid((pid_t)proc->pid, &status, 0);
        } while (r < 0 && errno == EINTR);
        if (r == (pid_t)proc->pid)
            result = decode_status(status);
    }
    proc->pid = -1;
    close_fd(&proc->out_fd);
    close_fd(&proc->err_fd);
    return result;
}

extern "C" int os_process_end_group(os_process *proc)
{
    if (!proc)
        return -1;
    if (proc->pid <= 0)
        return os_process_wait(proc);
    const pid_t group = (pid_t)proc->pid;
    // Closing our read ends first means a child blocked writing gets EPIPE
    // instead of sitting on a full pipe.
    close_fd(&proc->out_fd);
    close_fd(&proc->err_fd);
    kill(-group, SIGTERM);
    int status = 0;
    bool reaped = false;
    for (int waited = 0; waited < 2000; waited += 20) {
        if (!reaped && waitpid(group, &status, WNOHANG) == group)
            reaped = true;
        if (reaped && !group_has_live_members(group))
            break; // the whole group is gone
        sleep_ms(20);
    }
    kill(-group, SIGKILL);
    if (!reaped) {
        pid_t r;
        do {
            r = waitpid(group, &status, 0);
        } while (r < 0 && errno == EINTR);
        reaped = r == group;
    }
    proc->pid = -1;
    return reaped ? decode_status(status) : -1;
}
