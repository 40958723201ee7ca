// Fetching one address with curl for the update check and the updater.
// curl follows no redirect itself: each one is read from its answer and
// followed here, so that every address on the way is held to the same rule
// as the first (update_url_allowed), and the status of an error answer can
// be named.
#include "host/update/update.h"
#include "base/os/process.h"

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

long long now_ms()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

enum hop_end { kHopDone, kHopNotStarted, kHopStopped, kHopTimedOut };

// One curl run; *code its exit code and *written what it wrote on stdout.
hop_end run_hop(std::vector<std::string> args, long long deadline, int (*stop)(void), int *code,
                std::string *written)
{
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    os_process proc;
    if (!os_process_start(&proc, argv.data(), nullptr, nullptr, OS_PROCESS_PIPE_STDOUT))
        return kHopNotStarted;
    int out = proc.out_fd;
    proc.out_fd = -1; // read here; the poll below would close it at the exit
    bool exited = false;
    for (;;) {
        if (stop && stop()) {
            if (out >= 0)
                close(out);
            os_process_end_group(&proc);
            return kHopStopped;
        }
        if (deadline > 0 && now_ms() >= deadline) {
            if (out >= 0)
                close(out);
            os_process_end_group(&proc);
            return kHopTimedOut;
        }
        if (!exited && os_process_poll(&proc, code))
            exited = true;
        if (out < 0) {
            if (exited)
                return kHopDone;
            usleep(20000);
            continue;
        }
        pollfd p = {out, POLLIN, 0};
        const int ready = poll(&p, 1, exited ? 0 : 20);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0) {
            char buf[512];
            const ssize_t n = read(out, buf, sizeof buf);
            if (n > 0) {
                if (written->size() < 8192)
                    written->append(buf, (size_t)n);
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            close(out);
            out = -1;
            continue;
        }
        if (exited)
            break; // nothing more to read now; whatever it left running is its own
    }
    if (out >= 0)
        close(out);
    while (!exited && !os_process_poll(&proc, code)) {
        if ((stop && stop()) || (deadline > 0 && now_ms() >= deadline)) {
            os_process_end_group(&proc);
            return stop && stop() ? kHopStopped : kHopTimedOut;
        }
        usleep(20000);
    }
    return kHopDone;
}

void set_address(update_get_result *r, const std::string &address)
{
    std::snprintf(r->address, sizeof r->address, "%s", address.c_str());
}

} // namespace

extern "C" int update_get(const char *url, const char *out_path, const char *const *curl_args, int deadline_ms,
                          int (*stop)(void), update_get_result *result)
{
    update_get_result scratch;
    update_get_result *r = result ? result : &scratch;
    *r = update_get_result{};
    r->outcome = UPDATE_GET_CURL_FAILED;
    const long long deadline = deadline_ms > 0 ? now_ms() + deadline_ms : 0;
    std::string address = url ? url : "";
    for (int hop = 0;; ++hop) {
        if (!update_url_allowed(address.c_str())) {
            r->outcome = UPDATE_GET_REFUSED_ADDRESS;
            set_address(r, address);
            return 0;
        }
        const bool plain = address.rfind("http://", 0) == 0;
        std::vector<std::string> args = {"curl"};
        for (const char *const *a = curl_args; a && *a; ++a)
            args.emplace_back(*a);
        args.insert(args.end(), {"--proto", plain ? "=http" : "=https", "-w", "%{http_code} %{redirect_url}\n", "-o",
                                 out_path ? out_path : "", "--url", address});
        int code = -1;
        std::string written;
        switch (run_hop(args, deadline, stop, &code, &written)) {
        case kHopNotStarted: r->outcome = UPDATE_GET_NO_CURL; return 0;
        case kHopStopped: r->outcome = UPDATE_GET_STOPPED; return 0;
        case kHopTimedOut: r->outcome = UPDATE_GET_TIMED_OUT; return 0;
        case kHopDone: break;
        }
        // "<status> <next address>", the status 000 when no answer came.
        const size_t line_end = written.find('\n');
        const std::string line = written.substr(0, line_end);
        const int status = std::atoi(line.c_str());
        const size_t blank = line.find(' ');
        const std::string next = blank == std::string::npos ? "" : line.substr(blank + 1);
        r->curl_exit = code;
        r->http_status = status;
        if (code != 0) {
            r->outcome = status >= 400 ? UPDATE_GET_HTTP_ERROR : UPDATE_GET_CURL_FAILED;
            return 0;
        }
        if (status >= 300 && status < 400) {
            if (next.empty()) {
                r->outcome = UPDATE_GET_HTTP_ERROR; // a redirect that names no address
                return 0;
            }
            if (hop >= kMaxRedirects) {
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
