// A child's stdout written into a file with a cap, its stderr handed on as
// it comes. The cap is kept here, on every chunk, rather than left to the
// child: a download tool can only refuse an answer that announces its
// length, and one that does not would otherwise fill the disk.
#include "base/os/os.h"
#include "base/os/process.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

extern "C" long long os_monotonic_ms(void)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

namespace {

// Appends to the out file, counting; false (and why) when the answer is
// more than the cap or the file cannot take it.
struct body_file {
    int fd;
    unsigned long long max_bytes, written = 0;
    int refusal = OS_CAPTURE_DONE;
    int err = 0;
    bool take(const char *bytes, size_t n)
    {
        if (max_bytes && written + n > max_bytes) {
            refusal = OS_CAPTURE_TOO_LARGE;
            return false;
        }
        if (!os_write_all(fd, bytes, n)) {
            err = errno ? errno : EIO;
            refusal = OS_CAPTURE_WRITE_FAILED;
            return false;
        }
        written += n;
        return true;
    }
};

} // namespace

extern "C" int os_process_capture(char *const argv[], os_capture *c)
{
    c->exit_code = -1;
    c->write_errno = 0;
    const int out_fd = open(c->out_path ? c->out_path : "", O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out_fd < 0) {
        c->write_errno = errno;
        return OS_CAPTURE_WRITE_FAILED;
    }
    body_file body{out_fd, c->max_bytes};
    os_process proc;
    // The answer means nothing without its caller: the child ends with it.
    if (!os_process_start(&proc, argv, c->envp, nullptr,
                          OS_PROCESS_PIPE_STDOUT | OS_PROCESS_PIPE_STDERR | OS_PROCESS_END_WITH_PARENT)) {
        close(out_fd);
        return OS_CAPTURE_NOT_STARTED;
    }
    // Read here; the poll below would close them at the exit.
    int fds[2] = {proc.out_fd, proc.err_fd};
    proc.out_fd = proc.err_fd = -1;
    const auto close_all = [&] {
        for (int &fd : fds)
            if (fd >= 0) {
                close(fd);
                fd = -1;
            }
    };
    const auto give_up = [&](int why) {
        close_all();
        os_process_end_group(&proc);
        close(out_fd);
        c->write_errno = body.err;
        return why;
    };
    const auto should_stop = [&] { return c->stop && c->stop(); };
    const auto past_deadline = [&] { return c->deadline_ms > 0 && os_monotonic_ms() >= c->deadline_ms; };
    bool exited = false;
    std::vector<char> buf(65536);
    for (;;) {
        if (should_stop())
            return give_up(OS_CAPTURE_STOPPED);
        if (past_deadline())
            return give_up(OS_CAPTURE_TIMED_OUT);
        if (!exited && os_process_poll(&proc, &c->exit_code))
            exited = true;
        if (fds[0] < 0 && fds[1] < 0) {
            if (exited)
                break;
            usleep(20000);
            continue;
        }
        pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
        const int ready = poll(p, 2, exited ? 0 : 20);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0) {
            if (exited)
                break; // nothing more to read now; whatever it left running is its own
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i] < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = read(fds[i], buf.data(), buf.size());
            if (n > 0) {
                if (i == 0 && !body.take(buf.data(), (size_t)n))
                    return give_up(body.refusal);
                if (i == 1 && c->err_sink)
                    c->err_sink(c->user, buf.data(), (size_t)n);
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            close(fds[i]);
            fds[i] = -1;
        }
    }
    close_all();
    while (!exited && !os_process_poll(&proc, &c->exit_code)) {
        if (should_stop() || past_deadline())
            return give_up(should_stop() ? OS_CAPTURE_STOPPED : OS_CAPTURE_TIMED_OUT);
        usleep(20000);
    }
    if (close(out_fd) != 0 && c->exit_code == 0) {
        c->write_errno = errno;
        return OS_CAPTURE_WRITE_FAILED;
    }
    return OS_CAPTURE_DONE;
}
