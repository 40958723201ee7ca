// Runs a program in a child process and collects its exit code and output.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

struct program_result {
    int exit_code = -1;
    std::string out, err;
    long peak_rss_kib = 0; // the most resident memory it or a child it waited for held
};

struct program_options {
    std::string cwd;
    std::vector<std::pair<std::string, std::string>> env; // value "" unsets
    bool close_stderr = false;
    bool close_stdout = false;
    int stderr_fd = -1; // put on the child's stderr instead of the pipe (out.err stays empty)
    int uid = -1; // run as this user (needs root)
    long long file_size_limit = -1; // RLIMIT_FSIZE in bytes (-1: inherited)
};

// In a forked child: the options' working folder and environment.
inline void enter_child_environment(const program_options &opt)
{
    if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0)
        _exit(120);
    for (const auto &kv : opt.env) {
        if (kv.second.empty())
            unsetenv(kv.first.c_str());
        else
            setenv(kv.first.c_str(), kv.second.c_str(), 1);
    }
}

inline program_result run_program(const std::vector<std::string> &args, const program_options &opt = {})
{
    program_result r;
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        return r;
    pid_t pid = fork();
    if (pid == 0) {
        enter_child_environment(opt);
        dup2(out_pipe[1], 1);
        dup2(opt.stderr_fd >= 0 ? opt.stderr_fd : err_pipe[1], 2);
        if (opt.close_stderr)
            close(2);
        if (opt.close_stdout)
            close(1);
        close(out_pipe[0]);
        close(err_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[1]);
        if (opt.file_size_limit >= 0) {
            const rlimit limit = {(rlim_t)opt.file_size_limit, (rlim_t)opt.file_size_limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(123);
        }
        if (opt.uid >= 0) {
            if (setgid((gid_t)opt.uid) != 0 || setuid((uid_t)opt.uid) != 0)
                _exit(121);
        }
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(122);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    // Read both pipes together so a chatty child never blocks on one.
    std::string out, err;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    char buf[4096];
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? out : err).append(buf, (size_t)n);
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                open_fds--;
            }
        }
    }
    int status = 0;
    rusage use{};
    wait4(pid, &status, 0, &use);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.peak_rss_kib = use.ru_maxrss;
    r.out = out;
    r.err = err;
    return r;
}

// The program under its own name in dir (a hard link, a copy where none can
// be made), with its assets folder beside it when asked: what it writes
// beside itself (keybinds.ini, config.ini, the crash reports) then stays in
// the test's folder rather than the build folder other tests share.
inline std::filesystem::path program_in(const std::filesystem::path &dir, const std::string &program,
                                        bool with_assets)
{
    namespace fs = std::filesystem;
    const fs::path exe = dir / fs::path(program).filename();
    fs::remove(exe);
    std::error_code linked;
    fs::create_hard_link(program, exe, linked);
    if (linked)
        fs::copy_file(program, exe);
    if (with_assets && !fs::exists(dir / "assets"))
        fs::create_directory_symlink(fs::path(program).parent_path() / "assets", dir / "assets");
    return exe;
}
