// Fetching one address with curl for the update check and the updater.
// curl follows no redirect itself: each one is read from its answer and
// followed here, so that every address on the way is held to the same rule
// as the first (update_url_allowed), and the status of an error answer can
// be named.
#include "host/update/update.h"
#include "base/os/process.h"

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

// The status line curl prints on stderr, kept to its first 8 KiB.
void keep_status(void *user, const char *data, size_t n)
{
    std::string *line = static_cast<std::string *>(user);
    if (line->size() < 8192)
        line->append(data, n);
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
    const long long deadline = deadline_ms > 0 ? os_monotonic_ms() + deadline_ms : 0;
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
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // The body comes on curl's stdout, the status on its stderr.
        std::string written;
        os_capture got{};
        got.out_path = out_path ? out_path : "";
        got.max_bytes = max_bytes;
        got.deadline_ms = deadline;
        got.stop = stop;
        got.err_sink = keep_status;
        got.user = &written;
        const int end = os_process_capture(argv.data(), &got);
        r->write_errno = got.write_errno;
        switch (end) {
        case OS_CAPTURE_NOT_STARTED: r->outcome = UPDATE_GET_NO_CURL; return 0;
        case OS_CAPTURE_STOPPED: r->outcome = UPDATE_GET_STOPPED; return 0;
        case OS_CAPTURE_TIMED_OUT: r->outcome = UPDATE_GET_TIMED_OUT; return 0;
        case OS_CAPTURE_TOO_LARGE: r->outcome = UPDATE_GET_TOO_LARGE; return 0;
        case OS_CAPTURE_WRITE_FAILED: r->outcome = UPDATE_GET_WRITE_FAILED; return 0;
        default: break;
        }
        const int code = got.exit_code;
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
