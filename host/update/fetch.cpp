// Fetching one address with curl for the update check and the updater.
// curl follows no redirect itself: each one is read from its answer and
// followed here, so that every address on the way is held to the same rule
// as the first (update_url_allowed), and the status of an error answer can
// be named.
#include "host/update/update.h"
#include "base/os/os.h"
#include "base/os/process.h"

#include <fcntl.h>

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// As many as curl's own default would allow a caller here.
const int kMaxRedirects = 5;
// curl's exit code for an answer larger than --max-filesize.
const int kCurlFileTooLarge = 63;

long long now_ms()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

enum hop_end { kHopDone, kHopNotStarted, kHopStopped, kHopTimedOut, kHopTooLarge, kHopWriteFailed };

// What one curl run gave: its exit code, the answer's body written to the
// out file (at most max_bytes of it, when max_bytes is not 0) and the
// status line it printed on stderr.
struct hop {
    int code = -1;
    int write_errno = 0;
    std::string status_line;
};

// Appends to the out file, counting; false (and why) when the answer is
// more than the cap or the file cannot take it.
struct body_file {
    int fd;
    unsigned long long max_bytes, written = 0;
    hop_end refusal = kHopDone;
    int err = 0;
    bool take(const char *bytes, size_t n)
    {
        if (max_bytes && written + n > max_bytes) {
            refusal = kHopTooLarge;
            return false;
        }
        if (!os_write_all(fd, bytes, n)) {
            err = errno ? errno : EIO;
            refusal = kHopWriteFailed;
            return false;
        }
        written += n;
        return true;
    }
};

// One curl run: the body comes on its stdout, the status on its stderr.
hop_end run_hop(std::vector<std::string> args, const char *out_path, unsigned long long max_bytes, long long deadline,
                int (*stop)(void), hop *result)
{
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int out_fd = open(out_path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out_fd < 0) {
        result->write_errno = errno;
        return kHopWriteFailed;
    }
    body_file body{out_fd, max_bytes};
    os_process proc;
    // The download means nothing without its caller: curl ends with it.
    if (!os_process_start(&proc, argv.data(), nullptr, nullptr,
                          OS_PROCESS_PIPE_STDOUT | OS_PROCESS_PIPE_STDERR | OS_PROCESS_END_WITH_PARENT)) {
        close(out_fd);
        return kHopNotStarted;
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
    const auto give_up = [&](hop_end why) {
        close_all();
        os_process_end_group(&proc);
        close(out_fd);
        result->write_errno = body.err;
        return why;
    };
    bool exited = false;
    std::vector<char> buf(65536);
    for (;;) {
        if (stop && stop())
            return give_up(kHopStopped);
        if (deadline > 0 && now_ms() >= deadline)
            return give_up(kHopTimedOut);
        if (!exited && os_process_poll(&proc, &result->code))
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
                if (i == 1 && result->status_line.size() < 8192)
                    result->status_line.append(buf.data(), (size_t)n);
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            close(fds[i]);
            fds[i] = -1;
        }
    }
    close_all();
    while (!exited && !os_process_poll(&proc, &result->code)) {
        if ((stop && stop()) || (deadline > 0 && now_ms() >= deadline))
            return give_up(stop && stop() ? kHopStopped : kHopTimedOut);
        usleep(20000);
    }
    if (close(out_fd) != 0 && result->code == 0) {
        result->write_errno = errno;
        return kHopWriteFailed;
    }
    return kHopDone;
}

void set_address(update_get_result *r, const std::string &address)
{
    std::snprintf(r->address, sizeof r->address, "%s", address.c_str());
}

} // namespace

extern "C" int update_get(const char *url, const char *out_path, const char *const *curl_args, int deadline_ms,
                          unsigned long long max_bytes, int (*stop)(void), update_get_result *result)
{
    update_get_result scratch;
    update_get_result *r = result ? result : &scratch;
    *r = update_get_result{};
    r->outcome = UPDATE_GET_CURL_FAILED;
    const long long deadline = deadline_ms > 0 ? now_ms() + deadline_ms : 0;
    std::string address = url ? url : "";
    for (int hop_count = 0;; ++hop_count) {
        if (!update_url_allowed(address.c_str())) {
            r->outcome = UPDATE_GET_REFUSED_ADDRESS;
            set_address(r, address);
            return 0;
        }
        const bool plain = address.rfind("http://", 0) == 0;
        std::vector<std::string> args = {"curl"};
        for (const char *const *a = curl_args; a && *a; ++a)
            args.emplace_back(*a);
        // An answer that announces more than the cap is refused at once;
        // one that does not is cut off where it passes it, below.
        if (max_bytes)
            args.insert(args.end(), {"--max-filesize", std::to_string(max_bytes)});
        args.insert(args.end(), {"--proto", plain ? "=http" : "=https", "-w", "%{stderr}%{http_code} %{redirect_url}\n",
                                 "--url", address});
        hop got;
        const hop_end end = run_hop(args, out_path ? out_path : "", max_bytes, deadline, stop, &got);
        r->write_errno = got.write_errno;
        switch (end) {
        case kHopNotStarted: r->outcome = UPDATE_GET_NO_CURL; return 0;
        case kHopStopped: r->outcome = UPDATE_GET_STOPPED; return 0;
        case kHopTimedOut: r->outcome = UPDATE_GET_TIMED_OUT; return 0;
        case kHopTooLarge: r->outcome = UPDATE_GET_TOO_LARGE; return 0;
        case kHopWriteFailed: r->outcome = UPDATE_GET_WRITE_FAILED; return 0;
        case kHopDone: break;
        }
        const int code = got.code;
        const std::string &written = got.status_line;
        // "<status> <next address>", the status 000 when no answer came.
        const size_t line_end = written.find('\n');
        const std::string line = written.substr(0, line_end);
        const int status = std::atoi(line.c_str());
        const size_t blank = line.find(' ');
        const std::string next = blank == std::string::npos ? "" : line.substr(blank + 1);
        r->curl_exit = code;
        r->http_status = status;
        if (code == kCurlFileTooLarge) {
            r->outcome = UPDATE_GET_TOO_LARGE;
            return 0;
        }
        if (code != 0) {
            r->outcome = status >= 400 ? UPDATE_GET_HTTP_ERROR : UPDATE_GET_CURL_FAILED;
            return 0;
        }
        if (status >= 300 && status < 400) {
            if (next.empty()) {
                r->outcome = UPDATE_GET_HTTP_ERROR; // a redirect that names no address
                return 0;
            }
            if (hop_count >= kMaxRedirects) {
                r->outcome = UPDATE_GET_TOO_MANY_REDIRECTS;
                set_address(r, next);
                return 0;
            }
            address = next;
            continue;
        }
        if (status >= 400) {
            r->outcome = UPDATE_GET_HTTP_ERROR;
            return 0;
        }
        r->outcome = UPDATE_GET_OK;
        return 1;
    }
}
