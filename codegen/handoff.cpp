// Leaving the setup build: the start-up hand-over to a rebuilt program, the
// relaunch that starts the deferred rebuild helper, and rom.cfg as the host
// hands it over.
#include "codegen/codegen.h"
#include "codegen/codegen_util.h"

#include "base/os/os.h"
#include "base/os/process.h"
#include "base/text/text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace codegen_util;

codegen_rom_cfg_read_fn g_rom_cfg_read = nullptr;
codegen_rom_cfg_write_fn g_rom_cfg_write = nullptr;

bool pellomar()
{
    const char *v = std::getenv("PELLOMAR");
    return v && std::strcmp(v, "1") == 0;
}

bool same_file(const char *a, const char *b)
{
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

bool later(const struct stat &a, const struct stat &b)
{
    if (a.st_mtim.tv_sec != b.st_mtim.tv_sec)
        return a.st_mtim.tv_sec > b.st_mtim.tv_sec;
    return a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

// Starts the helper script in its own session so it outlives this process:
// in a terminal window when there is one to show, else detached with its
// output appended to the log. Returns the error of a failed start, 0 on
// success.
int start_helper(const char *script, const char *root, const char *log_path)
{
    char terminal[1024] = "";
    const char *path = std::getenv("PATH");
    bool display = (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) ||
                   (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"));
    bool windowed = display && os_find_program("x-terminal-emulator", path ? path : "", terminal, sizeof terminal);
    // Opened here, where a link or a FIFO under the log's name is refused
    // without blocking; the helper's output is then dropped instead.
    int log_fd = -1;
    if (!windowed && log_path && *log_path) {
        log_fd = file_open_append_fd(log_path);
        if (log_fd < 0)
            std::fprintf(stderr, "vendrel-codegen: the rebuild helper's output is not logged at %s: %s\n", log_path,
                         file_last_problem());
    }
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        int e = errno;
        if (log_fd >= 0)
            close(log_fd);
        return e;
    }
    pid_t pid = fork();
    if (pid < 0) {
        int e = errno;
        close(report[0]);
        close(report[1]);
        if (log_fd >= 0)
            close(log_fd);
        return e;
    }
    if (pid == 0) {
        close(report[0]);
        setsid();
        if (root && *root && chdir(root) != 0) {
            int e = errno;
            (void)!write(report[1], &e, sizeof e);
            _exit(127);
        }
        int null_in = open("/dev/null", O_RDONLY);
        if (null_in >= 0) {
            dup2(null_in, 0);
            close(null_in);
        }
        if (!windowed) {
            int out = log_fd >= 0 ? log_fd : open("/dev/null", O_WRONLY);
            if (out >= 0) {
                dup2(out, 1);
                dup2(out, 2);
                close(out);
            }
        }
        char bash[] = "/bin/bash";
        char dash_e[] = "-e";
        char *script_arg = const_cast<char *>(script);
        if (windowed) {
            char *argv[] = {terminal, dash_e, bash, script_arg, nullptr};
            execv(terminal, argv);
        } else {
            char *argv[] = {bash, script_arg, nullptr};
            execv(bash, argv);
        }
        int e = errno;
        (void)!write(report[1], &e, sizeof e);
        _exit(127);
    }
    close(report[1]);
    if (log_fd >= 0)
        close(log_fd);
    int e = 0;
    ssize_t n;
    do {
        n = read(report[0], &e, sizeof e);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    return n == (ssize_t)sizeof e ? (e ? e : EIO) : 0;
}

// Starts the program the launcher handed over, as it is named: by argument
// vector, never through a shell and never looked up on PATH (a bare name is
// a file in the current folder). Ends the process.
[[noreturn]] void relaunch_program(const codegen_state &s, const char *program, const char *rom_path)
{
    std::fprintf(stderr, "vendrel-codegen: relaunching %s\n", program);
    char rom[1100] = "";
    if (pellomar()) {
        if (rom_path && !copy_fit(rom, sizeof rom, rom_path))
            rom[0] = '\0';
    } else {
        codegen_rom_cfg_read(rom, sizeof rom);
    }
    char full[4096];
    os_process child;
    bool started = false;
    if (os_full_path(program, full, sizeof full)) {
        std::fflush(stderr);
        std::fflush(stdout);
        char launcher[] = "--launcher";
        char rom_flag[] = "--rom";
        char *argv_rom[] = {full, rom_flag, rom, nullptr};
        char *argv_launcher[] = {full, launcher, nullptr};
        started = os_process_start(&child, rom[0] ? argv_rom : argv_launcher, nullptr, s.root[0] ? s.root : nullptr,
                                   0) != 0;
    }
    if (!started) {
        std::fprintf(stderr, "vendrel-codegen: could not start %s\n", program);
        std::exit(1);
    }
    std::exit(0);
}

} // namespace

extern "C" void codegen_use_rom_cfg(codegen_rom_cfg_read_fn read, codegen_rom_cfg_write_fn write)
{
    g_rom_cfg_read = read;
    g_rom_cfg_write = write;
}

extern "C" int codegen_rom_cfg_read(char *out, size_t size)
{
    if (out && size)
        out[0] = '\0';
    return g_rom_cfg_read ? g_rom_cfg_read(out, size) : 0;
}

extern "C" int codegen_rom_cfg_write(const char *path)
{
    return g_rom_cfg_write ? g_rom_cfg_write(path) : 0;
}

extern "C" void codegen_handoff_if_rebuilt(void)
{
    codegen_state &s = *codegen_state_get();
    if (setting_on("VENDREL_NO_HANDOFF") || setting_on("VENDREL_SETUP_HANDOFF"))
        return;
    struct stat rebuilt;
    if (!s.rebuilt_exe_path[0] || stat(s.rebuilt_exe_path, &rebuilt) != 0 || !S_ISREG(rebuilt.st_mode))
        return;
    char running[4096];
    if (os_exe_path(running, sizeof running)) {
        // The rebuilt program itself, however its path is spelt.
        if (same_file(running, s.rebuilt_exe_path))
            return;
        struct stat self;
        if (stat(running, &self) == 0 && later(self, rebuilt)) {
            std::fprintf(stderr,
                         "vendrel-codegen: %s is newer than the rebuilt game in build/ — rebuild before playing, or "
                         "the update does nothing\n",
                         running);
            return;
        }
    }
    std::fprintf(stderr, "vendrel-codegen: this is the setup build; the rebuilt game is %s — starting it instead\n",
                 s.rebuilt_exe_path);
    std::fflush(stderr);
    std::fflush(stdout);
    char rom[1100] = "";
    bool with_rom = pellomar() && codegen_rom_cfg_read(rom, sizeof rom) && rom[0];
    int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    setenv("VENDREL_SETUP_HANDOFF", "1", 1);
    int error = 0;
    if (s.root[0] && chdir(s.root) != 0) {
        error = errno;
    } else {
        char launcher[] = "--launcher";
        char rom_flag[] = "--rom";
        char *argv_rom[] = {s.rebuilt_exe_path, rom_flag, rom, nullptr};
        char *argv_launcher[] = {s.rebuilt_exe_path, launcher, nullptr};
        execv(s.rebuilt_exe_path, with_rom ? argv_rom : argv_launcher);
        error = errno;
    }
    // Still here: the launcher opens as usual, in the folder it started in.
    unsetenv("VENDREL_SETUP_HANDOFF");
    if (here >= 0) {
        if (fchdir(here) != 0) {
        }
        close(here);
    }
    std::fprintf(stderr, "vendrel-codegen: could not start it (%d) — staying in the setup host\n", error);
}

extern "C" void codegen_relaunch_helper(const char *relaunch_argument, const char *rom_path)
{
    codegen_state &s = *codegen_state_get();
    if (!relaunch_argument || !*relaunch_argument) {
        std::fprintf(stderr, "vendrel-codegen: relaunch requested but no path\n");
        std::exit(1);
    }
    if (rom_path && *rom_path)
        codegen_rom_cfg_write(rom_path);
    // Only the helper this run wrote is ever run as a script; anything else
    // is the program a finished build pass handed over.
    if (!s.rebuild_scheduled || !s.deferred_script_path[0] || !same_file(relaunch_argument, s.deferred_script_path))
        relaunch_program(s, relaunch_argument, rom_path);
    std::fprintf(stderr, "vendrel-codegen: starting deferred rebuild helper\n");
    std::fflush(stderr);
    std::fflush(stdout);
    char log_path[CODEGEN_LOG_PATH_BYTES] = "";
    codegen_path_join(log_path, sizeof log_path, s.build_dir, "vendrel_rebuild.log");
    int error = start_helper(s.deferred_script_path, s.root, log_path);
    if (error) {
        std::fprintf(stderr, "vendrel-codegen: could not start the rebuild helper (%d)\n", error);
        std::exit(1);
    }
    std::exit(0);
}
