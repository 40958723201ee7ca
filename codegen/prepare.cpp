// The headless prepare: setup pack check, build tools, generator and build
// in one run, with machine-readable progress on standard output and one
// "prepare:" line on standard error for a failure.
#include "codegen/codegen.h"
#include "codegen/codegen_util.h"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A prepare asked to stop (a terminal closed, Ctrl-C, a launcher ending
// it) ends the generator or build it runs, with everything that started,
// and then ends as that signal would have ended it.
volatile sig_atomic_t g_stop_signal = 0;
const int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void on_stop_signal(int sig)
{
    g_stop_signal = sig;
    codegen_cancel_request(); // a lock-free store: safe here
}

class stop_signals {
public:
    stop_signals()
    {
        g_stop_signal = 0;
        struct sigaction action = {};
        action.sa_handler = on_stop_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no restart: a wait in progress returns at once
        for (size_t i = 0; i < sizeof kStopSignals / sizeof kStopSignals[0]; ++i) {
            sigaction(kStopSignals[i], nullptr, &old_[i]);
            // A signal the starter ignored stays ignored: a prepare under
            // nohup goes on when its terminal closes.
            if (old_[i].sa_handler != SIG_IGN)
                sigaction(kStopSignals[i], &action, nullptr);
        }
    }
    ~stop_signals()
    {
        for (size_t i = 0; i < sizeof kStopSignals / sizeof kStopSignals[0]; ++i)
            sigaction(kStopSignals[i], &old_[i], nullptr);
    }
    stop_signals(const stop_signals &) = delete;
    stop_signals &operator=(const stop_signals &) = delete;

private:
    struct sigaction old_[3];
};

// After a stop the children are gone; the process ends by the signal.
int stop_now()
{
    const int sig = g_stop_signal;
    std::fprintf(stderr, "prepare: stopped by signal %d\n", sig);
    std::fflush(stderr);
    std::fflush(stdout);
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    return 128 + sig;
}

// Why the ROM path names nothing the generator could read, or empty. Only
// a regular file that can be opened for reading is a ROM.
std::string rom_refusal(const char *path)
{
    int status = FILE_READ_OK;
    if (FILE *f = file_open_read(path, &status)) {
        std::fclose(f);
        return "";
    }
    const char *why = file_unreadable_reason(path);
    return *why ? why : "there is no such file";
}

} // namespace

extern "C" void codegen_prepare_progress(void *user, float fraction, const char *text)
{
    if (!user || !std::isfinite(fraction) || fraction < 0.0f)
        return;
    const prepare_progress_range *range = static_cast<const prepare_progress_range *>(user);
    float v = range->from + (range->to - range->from) * fraction;
    if (v < 0.0f)
        v = 0.0f;
    if (v > 1.0f)
        v = 1.0f;
    codegen_print_progress(v, text);
}

extern "C" int codegen_prepare(const char *display_name, const char *rom_path)
{
    codegen_state &s = *codegen_state_get();
    s.headless = 1;
    if (!rom_path || !*rom_path) {
        std::fprintf(stderr, "prepare: no ROM (pass --rom <path>)\n");
        return 2;
    }
    // A ROM that is not there or no file is refused like a missing one,
    // before anything runs and before anything is remembered.
    const std::string refused = rom_refusal(rom_path);
    if (!refused.empty()) {
        std::fprintf(stderr, "prepare: no ROM at %s: %s\n", codegen_util::printable(rom_path).c_str(),
                     refused.c_str());
        return 2;
    }
    stop_signals stops;
    setenv("VENDREL_NO_HANDOFF", "1", 1);
    codegen_hooks hooks{};
    codegen_print_progress(0.0, "Checking the setup pack");
    codegen_attach_host(&hooks, display_name);
    if (g_stop_signal)
        return stop_now();
    if (!s.configured || !s.build_dir[0]) {
        std::fprintf(stderr, "prepare: this folder is not a setup pack\n");
        return 4;
    }
    char message[1024];
    // One set-up at a time in a build folder: a second one refuses rather
    // than generate and build over the first.
    if (codegen_take_build_lock(message, sizeof message) != 1) {
        std::fprintf(stderr, "prepare: %s\n", message);
        return 5;
    }
    char probe[256];
    if (!codegen_probe_tools(probe, sizeof probe)) {
        prepare_progress_range tools{0.02f, 0.30f};
        codegen_print_progress(0.02, "Getting the build tools (one time per PC)");
        int ok = codegen_ensure_toolchain(1, nullptr, message, sizeof message, codegen_prepare_progress, &tools);
        if (g_stop_signal)
            return stop_now();
        if (!ok) {
            std::fprintf(stderr, "prepare: %s\n", message);
            return 4;
        }
    }
    prepare_progress_range generate{0.30f, 0.58f};
    codegen_print_progress(0.30, "Recompiling the game from your ROM");
    char out[1100];
    int ok = codegen_generate(rom_path, out, sizeof out, message, sizeof message, codegen_prepare_progress, &generate);
    if (g_stop_signal)
        return stop_now();
    if (!ok) {
        std::fprintf(stderr, "prepare: %s\n", message);
        return std::strstr(message, "ROM verification failed") ? 3 : 5;
    }
    codegen_print_progress(0.60, "Compiling the game");
    ok = codegen_build_now(message, sizeof message);
    if (g_stop_signal)
        return stop_now();
    if (!ok) {
        std::fprintf(stderr, "prepare: %s\n", message);
        return 5;
    }
    if (!codegen_util::is_file(s.rebuilt_exe_path)) {
        std::fprintf(stderr, "prepare: the build did not produce %s\n", s.rebuilt_exe_path);
        return 5;
    }
    codegen_rom_cfg_write(rom_path);
    codegen_print_progress(1.0, "Ready to play");
    return 0;
}
