// The generator run: the generate hook, the child's output read line by line
// into progress reports and the log sink, the error ring and the failure
// text, the one-line JSON reader, and running helper programs.
#include "codegen/codegen.h"
#include "base/text/json.h"
#include "base/text/text.h"
#include "codegen/codegen_util.h"

#include "base/os/process.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace codegen_util;


// Past the child's end, what is still buffered is read up to this much; the
// rest belongs to whatever it left running.
constexpr size_t kDrainAfterExit = 1u << 20;

void close_fd(int &fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

} // namespace

// Reads the child's stdout and stderr until the child ends or a cancel
// arrives; every 100 ms without output the child and the cancel flag are
// checked again. The child's exit ends the wait, not the pipes' end: a
// process it left in the background may hold them open for as long as it
// lives. What the child wrote before it ended is still read.
codegen_util::run_result codegen_util::run_child(char *const argv[], const char *workdir, const chunk_sink &sink,
                                                 int *exit_code)
{
    os_process proc;
    if (codegen_cancelled())
        return kRunCancelled;
    if (!os_process_start(&proc, argv, codegen_env_block(), workdir,
                          OS_PROCESS_PIPE_STDOUT | OS_PROCESS_PIPE_STDERR)) {
        *exit_code = errno;
        return kRunNotStarted;
    }
    int fds[2] = {proc.out_fd, proc.err_fd};
    proc.out_fd = proc.err_fd = -1; // ours to close; the poll below must not
    char chunk[512];
    bool exited = false;
    int code = 1;
    size_t drained = 0;
    while (fds[0] >= 0 || fds[1] >= 0) {
        if (codegen_cancelled()) {
            close_fd(fds[0]);
            close_fd(fds[1]);
            if (!exited)
                os_process_end_group(&proc);
            return kRunCancelled;
        }
        if (!exited && os_process_poll(&proc, &code))
            exited = true;
        struct pollfd pfd[2];
        int count = 0;
        int which[2];
        for (int i = 0; i < 2; ++i)
            if (fds[i] >= 0) {
                pfd[count].fd = fds[i];
                pfd[count].events = POLLIN;
                pfd[count].revents = 0;
                which[count++] = i;
            }
        int ready = poll(pfd, (nfds_t)count, exited ? 0 : 100);
        if (ready < 0 && errno != EINTR)
            break;
        if (exited && (ready == 0 || drained > kDrainAfterExit))
            break;
        for (int k = 0; k < count && ready > 0; ++k) {
            if (!pfd[k].revents)
                continue;
            int i = which[k];
            ssize_t n = read(fds[i], chunk, sizeof chunk);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0) {
                sink(i, nullptr, 0);
                close_fd(fds[i]);
                continue;
            }
            if (exited)
                drained += (size_t)n;
            sink(i, chunk, (size_t)n);
        }
    }
    for (int i = 0; i < 2; ++i)
        if (fds[i] >= 0) {
            sink(i, nullptr, 0);
            close_fd(fds[i]);
        }
    while (!exited && !os_process_poll(&proc, &code)) {
        if (codegen_cancelled()) {
            os_process_end_group(&proc);
            return kRunCancelled;
        }
        usleep(20000);
    }
    *exit_code = code < 0 ? 1 : code;
    return kRunDone;
}

namespace {

// The generator's two streams as lines.
run_result run_lines(char *const argv[], const char *workdir, const std::function<void(const char *)> &out_line,
                     const std::function<void(const char *)> &err_line, int *exit_code)
{
    line_splitter splitters[2];
    splitters[0].sink = out_line;
    splitters[1].sink = err_line;
    return run_child(
        argv, workdir,
        [&](int stream, const char *data, size_t n) {
            if (data)
                splitters[stream].feed(data, n);
            else
                splitters[stream].finish();
        },
        exit_code);
}

void ring_push(codegen_state &s, const char *line)
{
    if (s.ring_count == CODEGEN_RING_LINES) {
        std::memmove(s.ring[0], s.ring[1], sizeof s.ring[0] * (CODEGEN_RING_LINES - 1));
        s.ring_count--;
    }
    std::snprintf(s.ring[s.ring_count], CODEGEN_RING_LINE_BYTES, "%s", line);
    s.ring_count++;
}

// The "pct" member as a fraction: -1 when it is missing, not a number, or
// not a fraction ("NaN", "Infinity" and values outside 0..1 included).
float read_pct(const char *line)
{
    vendrel::json::value v;
    if (!vendrel::json::member(line, "pct", vendrel::json::ending::may_be_cut, v) ||
        v.kind != vendrel::json::kind::number || v.cut)
        return -1.0f;
    const std::string number(v.text);
    char *end = nullptr;
    double f = std::strtod(number.c_str(), &end);
    if (end == number.c_str() || *end || !std::isfinite(f) || f < 0.0 || f > 1.0)
        return -1.0f;
    return (float)f;
}

} // namespace

extern "C" int codegen_json_get_string(const char *json, const char *name, char *out, size_t size)
{
    if (!json || !name || !out || !size)
        return 0;
    // Only the outer object's own members count, found as keys. The text
    // may be a line cut at its limit: a value cut there reads up to the cut.
    vendrel::json::value v;
    if (!vendrel::json::member(json, name, vendrel::json::ending::may_be_cut, v) ||
        v.kind != vendrel::json::kind::string)
        return 0;
    const char *p = v.text.data();
    const char *end = p + v.text.size();
    size_t len = 0;
    while (p < end && len + 1 < size) {
        char c = *p++;
        if (c == '\\') {
            if (p == end) {
                out[len++] = '\\';
                break;
            }
            char e = *p++;
            switch (e) {
            case 'b': c = '\b'; break;
            case 'f': c = '\f'; break;
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case 't': c = '\t'; break;
            case 'u': {
                int code = 0, digits = 0;
                while (digits < 4 && p < end && text_hex_digit(*p) >= 0) {
                    code = code * 16 + text_hex_digit(*p++);
                    ++digits;
                }
                c = (digits == 4 && code >= 32 && code <= 126) ? (char)code : '?';
                break;
            }
            default: c = e; break;
            }
        }
        out[len++] = c;
    }
    out[len] = '\0';
    return len > 0;
}

extern "C" void codegen_log_line(const char *text)
{
    if (!text)
        return;
    codegen_state &s = *codegen_state_get();
    // Lines come from the generator and the tools: whatever they hold, each
    // stays one line of plain text on the terminal, in the log and in the
    // failure message.
    const std::string kept = printable(text);
    const char *line = kept.c_str();
    std::fprintf(stderr, "  %s\n", line);
    if (s.log_file) {
        std::fprintf(s.log_file, "%s\n", line);
        std::fflush(s.log_file);
    }
    if (std::strstr(line, "still dirty after 100 tries") && !s.hint[0])
        std::snprintf(s.hint, sizeof s.hint, "%s",
                      "Files in this folder are dated in the future (zip from another time zone). In this folder "
                      "run: find . -exec touch {} +");
    static const char *const kMarks[] = {"error", "Error", "ERROR", "FAILED", "undefined reference",
                                         "fatal", "No such file", "ninja: build stopped"};
    for (const char *mark : kMarks)
        if (std::strstr(line, mark)) {
            ring_push(s, line);
            break;
        }
}

extern "C" void codegen_handle_progress_line(const char *line, codegen_progress_callback progress, void *user)
{
    if (!line)
        return;
    if (line[0] != '{') {
        if (line[0])
            codegen_log_line(line);
        return;
    }
    if (!progress)
        return;
    char event[64];
    if (!codegen_json_get_string(line, "event", event, sizeof event))
        return;
    std::vector<char> message(4096);
    if (!std::strcmp(event, "phase")) {
        char phase[64] = "";
        codegen_json_get_string(line, "message", message.data(), message.size());
        codegen_json_get_string(line, "phase", phase, sizeof phase);
        const char *text = message[0] ? message.data() : (phase[0] ? phase : nullptr);
        // The decoded escapes may hold a line feed or a terminal's escape.
        const std::string shown = printable(text);
        progress(user, read_pct(line), text ? shown.c_str() : nullptr);
    } else if (!std::strcmp(event, "log") || !std::strcmp(event, "error")) {
        if (codegen_json_get_string(line, "message", message.data(), message.size())) {
            const std::string shown = printable(message.data());
            codegen_log_line(shown.c_str());
            progress(user, -1.0f, shown.c_str());
        }
    }
}

extern "C" void codegen_format_failure(char *message, size_t size, const char *step, int exit_code)
{
    codegen_state &s = *codegen_state_get();
    if (message && size) {
        size_t len = 0;
        auto add = [&](const char *fmt, const char *arg) {
            if (len >= size)
                return;
            int n = std::snprintf(message + len, size - len, fmt, arg);
            if (n > 0)
                len = std::min(size - 1, len + (size_t)n);
        };
        int n = std::snprintf(message, size, "%s failed (exit %d).", step, exit_code);
        len = n > 0 ? std::min(size - 1, (size_t)n) : 0;
        if (s.hint[0] && size - len >= 9)
            add("\n%s", s.hint);
        for (int i = s.ring_count - 1; i >= 0 && i >= s.ring_count - 2; --i)
            if (size - len >= 9)
                add("\n%.120s", s.ring[i]);
        if (s.log_path[0] && size - len >= 13)
            add("\nLog: %s", s.log_path);
    }
    std::fprintf(stderr, "vendrel-codegen: %s failed (exit %d)\n", step, exit_code);
    if (s.hint[0])
        std::fprintf(stderr, "vendrel-codegen: %s\n", s.hint);
    for (int i = 0; i < s.ring_count; ++i)
        std::fprintf(stderr, "vendrel-codegen:   %s\n", s.ring[i]);
    if (s.log_path[0])
        std::fprintf(stderr, "vendrel-codegen: full log: %s\n", s.log_path);
}

extern "C" int codegen_run_hidden(char *const argv[], int *exit_code)
{
    int code = 1;
    run_result r = run_lines(argv, nullptr, codegen_log_line, codegen_log_line, &code);
    if (r == kRunNotStarted)
        return 0;
    if (exit_code)
        *exit_code = r == kRunCancelled ? 130 : code;
    return 1;
}

extern "C" int codegen_run_generator(const char *rom_path, codegen_progress_callback progress, void *user,
                                     char *message, size_t message_size)
{
    codegen_state &s = *codegen_state_get();
    const codegen_descriptor *d = s.descriptor;
    // An argument vector: the ROM path and every other value reach the
    // generator exactly as they are, with no shell to reinterpret them.
    std::vector<std::string> args = {s.interpreter_path, s.script_path, "generate", "--project-root", s.root,
                                     "--rom", rom_path, "--cfg-dir", s.cfg_dir, "--out-dir", s.out_dir};
    if (s.funcs_h_wanted) {
        args.emplace_back("--funcs-h");
        args.emplace_back(s.funcs_h);
    }
    if (s.cfg_roots)
        args.emplace_back("--cfg-roots");
    if (d && d->expected_crc32 && *d->expected_crc32) {
        args.emplace_back("--expected-crc32");
        args.emplace_back(d->expected_crc32);
    }
    if (d && d->expected_sha256 && *d->expected_sha256) {
        args.emplace_back("--expected-sha256");
        args.emplace_back(d->expected_sha256);
    }
    args.emplace_back("--json-progress");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int code = 1;
    run_result r = run_lines(
        argv.data(), s.root, [&](const char *line) { codegen_handle_progress_line(line, progress, user); },
        codegen_log_line, &code);
    if (r == kRunNotStarted) {
        set_message(message, message_size, "Failed to spawn vendrel generate.");
        return 0;
    }
    if (r == kRunCancelled) {
        set_message(message, message_size, "Cancelled.");
        return 0;
    }
    if (code == 0)
        return 1;
    if (code == 3) {
        const char *sha = (d && d->expected_sha256 && *d->expected_sha256) ? d->expected_sha256 : "in rom_identity.txt";
        if (message && message_size)
            std::snprintf(message, message_size,
                          "ROM verification failed: this file is not the dump %s needs. ROMs are checked by their "
                          "SHA-256 hash (a 512-byte copier header is ignored), so renaming a file does not change "
                          "it. The needed dump's SHA-256 is %s. Select the correct ROM and try again.",
                          s.display_name, sha);
        return 0;
    }
    codegen_format_failure(message, message_size, "vendrel generate", code);
    return 0;
}

extern "C" int32_t codegen_generate(const char *rom_path, char *out, size_t out_size, char *message,
                                    size_t message_size, codegen_progress_callback progress, void *user)
{
    codegen_state &s = *codegen_state_get();
    if (!s.configured) {
        set_message(message, message_size, "Local codegen tools are not available.");
        return 0;
    }
    if (!rom_path || !*rom_path) {
        set_message(message, message_size, "No ROM selected.");
        return 0;
    }
    if (out && out_size && std::strlen(rom_path) + 1 > out_size) {
        set_message(message, message_size, "The ROM path is too long.");
        return 0;
    }
    char probe[256];
    if (!codegen_probe_tools(probe, sizeof probe)) {
        set_message(message, message_size, probe);
        return 0;
    }
    // The generated sources feed the build folder's next build: no other
    // set-up may build there meanwhile. A lock the caller holds already (a
    // prepare's, to its end) is left to it; one taken here goes with the run.
    build_lock_scope lock;
    if (s.build_dir[0] && lock.take(message, message_size) != 1)
        return 0;
    s.ring_count = 0;
    s.hint[0] = '\0';
    if (!s.log_file && s.build_dir[0]) {
        codegen_mkdir_p(s.build_dir);
        char path[CODEGEN_LOG_PATH_BYTES];
        if (codegen_path_join(path, sizeof path, s.build_dir, "vendrel_rebuild.log")) {
            s.log_file = file_open_append(path);
            if (s.log_file)
                std::snprintf(s.log_path, sizeof s.log_path, "%s", path);
            else
                std::fprintf(stderr, "vendrel-codegen: no rebuild log at %s: %s\n", path, file_last_problem());
        }
    }
    if (s.log_file) {
        std::fprintf(s.log_file, "\n==== %s ====\n", "vendrel generate");
        std::fflush(s.log_file);
    }
    std::fprintf(stderr, "vendrel-codegen: ==== %s ====\n", "vendrel generate");
    report(progress, user, 0.02f, "Starting vendrel generate…");
    if (!codegen_run_generator(rom_path, progress, user, message, message_size))
        return 0;
    if (out && out_size)
        std::snprintf(out, out_size, "%s", rom_path);
    report(progress, user, 1.0f, "Generate complete");
    return 1;
}
