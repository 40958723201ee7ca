// SIGTERM sent to the programs as built while they are busy: floor_play on
// guests whose frames once never ended, floor_play reading a script file of
// 20 GiB, and the program with its fatal-error box up. Each ends within the
// bound through its exit path (the last-run report is written).
#include "base/os/stop_signal.h"
#include "tests/host/desktop/run_files.h"
#include "tests/host/desktop/run_program.h"
#include "tests/roms/cart_support.h"
#include "tests/roms/hostile_carts.h"
#include "tests/support/x_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const std::string kPlay = std::string(VENDREL_BINARY_DIR) + "/tools/floor_play/floor_play";
const std::string kProgram = std::string(VENDREL_BINARY_DIR) + "/" VENDREL_PROGRAM_NAME;
const std::pair<std::string, std::string> kNoMesaLeakCheck = {"ASAN_OPTIONS", "detect_leaks=0"};

using run_files::slurp;
using run_files::write_text;

// The shell part every case shares: $pid is the program, started in the
// background by the case; once `ready` (a shell condition) holds, SIGTERM
// goes out and the program has until past its own watchdog's time to end
// (however long a busy machine makes its exit path, the watchdog ends it
// by then). result.txt gets "ready", then "gone" or "alive", then "code N".
std::string term_when(const std::string &ready)
{
    const std::string tenths = std::to_string((STOP_SIGNAL_EXIT_SECONDS + 30) * 10);
    return "n=0; until " + ready +
           "; do n=$((n+1)); [ $n -gt 1200 ] && { echo never >result.txt; kill -KILL $pid; exit 90; }; sleep 0.1; "
           "done; echo ready >result.txt; kill -TERM $pid; n=0; "
           "while kill -0 $pid 2>/dev/null && [ $n -lt " + tenths + " ]; do n=$((n+1)); sleep 0.1; done; "
           "if kill -0 $pid 2>/dev/null; then echo alive >>result.txt; kill -KILL $pid; else echo gone >>result.txt; fi; "
           "wait $pid; echo \"code $?\" >>result.txt";
}

struct outcome {
    std::string result, err;
    bool report = false;
};

outcome run_case(const fs::path &dir, const std::vector<std::string> &args,
                 const std::vector<std::pair<std::string, std::string>> &env)
{
    program_options o;
    o.cwd = dir.string();
    o.env = {kNoMesaLeakCheck, {"SDL_AUDIO_DRIVER", "dummy"}, {"SDL_VIDEODRIVER", ""}, {"HOME", dir.string()},
             {"VENDREL_CRASH_TEST", ""}};
    for (const auto &kv : env)
        o.env.push_back(kv);
    run_program(args, o);
    outcome r;
    r.result = slurp(dir / "result.txt");
    r.err = slurp(dir / "err.txt");
    r.report = fs::exists(dir / "last_run_report.json");
    return r;
}

bool have_cart(const fs::path &dir, const char *source)
{
    std::string log;
    const std::vector<uint8_t> rom = cart_support::assemble(dir, source, log);
    EXPECT_FALSE(rom.empty()) << log;
    return !rom.empty();
}

class StopSignalProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(kPlay))
            GTEST_SKIP() << "floor_play is not built (no SDL3)";
        NEED_CC65();
    }
};

} // namespace

// The game loop takes the signal as a window close: its usual end, exit code
// 0. Before, each frame of these guests ran for ever (or for seconds), and
// the signal waited behind it.
TEST_F(StopSignalProgram, FloorPlayEndsOnSigtermWhileItsGuestKeepsItBusy)
{
    const struct {
        const char *name, *source;
    } carts[] = {{"self-count-dma", hostile_carts::kSelfCountDma}, {"looping-nmi", hostile_carts::kLoopingNmi}};
    for (const auto &c : carts) {
        SCOPED_TRACE(c.name);
        const fs::path dir = run_files::fresh_dir("stop-signal", c.name);
        ASSERT_TRUE(have_cart(dir, c.source));
        write_text(dir / "config.ini", "[Graphics]\nOutputMethod = SDL\n");
        const std::string script = "\"$0\" --no-launcher --config config.ini cart.sfc >out.txt 2>err.txt & pid=$!; " +
                                   term_when("[ \"$(wc -l < trace.csv 2>/dev/null || echo 0)\" -gt 30 ]");
        const outcome r = run_case(dir, {"/usr/bin/timeout", "300", "/bin/sh", "-c", script, program_in(dir, kPlay, false).string()},
                                   {{"SDL_VIDEO_DRIVER", "offscreen"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""},
                                    {"VENDREL_STATE_TRACE", "trace.csv"}});
        EXPECT_EQ(r.result, "ready\ngone\ncode 0\n") << r.err;
        EXPECT_NE(r.err.find("] exit: SIGTERM received"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("] exit: SDL_QUIT event after "), std::string::npos) << r.err;
        EXPECT_TRUE(r.report);
    }
}

// A script file of 20 GiB (sparse, no line feed in it) is read line by line:
// the signal ends the read and the program with 128 + 15. (A reader that
// refuses such a file at once leaves the signal to the game loop: code 0.)
TEST_F(StopSignalProgram, FloorPlayEndsOnSigtermDuringALongScriptRead)
{
    const fs::path dir = run_files::fresh_dir("stop-signal", "long-script");
    ASSERT_TRUE(have_cart(dir, hostile_carts::kSelfCountDma));
    write_text(dir / "config.ini", "[Graphics]\nOutputMethod = SDL\n");
    { std::ofstream(dir / "huge.txt") << "wait"; }
    std::error_code ec;
    fs::resize_file(dir / "huge.txt", 20ull << 30, ec);
    if (ec)
        GTEST_SKIP() << "no sparse 20 GiB file here: " << ec.message();
    // Ready once the script file is open and read into (or the game loop
    // runs, the file refused).
    const std::string ready = "{ grep -q 'entering main loop' err.txt || for f in /proc/$pid/fd/*; do "
                              "[ \"$(readlink $f)\" = \"$PWD/huge.txt\" ] && "
                              "[ \"$(sed -n 's/^pos:[[:space:]]*//p' /proc/$pid/fdinfo/${f##*/})\" -gt 1048576 ] "
                              "&& break; done; }";
    const std::string script =
        "\"$0\" --no-launcher --config config.ini --script \"$PWD/huge.txt\" cart.sfc >out.txt 2>err.txt & pid=$!; " +
        term_when(ready);
    const outcome r = run_case(dir, {"/usr/bin/timeout", "300", "/bin/sh", "-c", script, program_in(dir, kPlay, false).string()},
                               {{"SDL_VIDEO_DRIVER", "offscreen"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    fs::remove(dir / "huge.txt", ec);
    const bool read_ended = r.result == "ready\ngone\ncode 143\n";
    const bool loop_ended = r.result == "ready\ngone\ncode 0\n" && r.err.find("entering main loop") != std::string::npos;
    EXPECT_TRUE(read_ended || loop_ended) << r.result << r.err;
    EXPECT_NE(r.err.find("] exit: SIGTERM received"), std::string::npos) << r.err;
    EXPECT_TRUE(r.report);
}

// The program outside a setup pack, with an unverified ROM let through,
// stops at its game entry's box. SIGTERM while the box is up ends it: the
// box goes with the process, the report is written (with no dated copy: the
// stop is by design, not a crash), the exit code is 128 + 15.
TEST_F(StopSignalProgram, ProgramEndsOnSigtermWhileItsMessageBoxIsUp)
{
    if (!fs::exists(kProgram))
        GTEST_SKIP() << "the program is not built (no SDL3)";
    if (!fs::exists(kXvfb.path) || !fs::exists("/usr/bin/xwininfo"))
        GTEST_SKIP() << "Xvfb or xwininfo missing";
    const fs::path dir = run_files::fresh_dir("stop-signal", "message-box");
    ASSERT_TRUE(have_cart(dir, hostile_carts::kSelfCountDma));
    fs::copy_file(kProgram, dir / VENDREL_PROGRAM_NAME, fs::copy_options::overwrite_existing);
    const std::string ready = "{ grep -q '] stop: ' err.txt && xwininfo -root -tree | grep -q '\"Quarnel in Skarrow\"'; }";
    const std::string script = "./" VENDREL_PROGRAM_NAME " --no-launcher cart.sfc >out.txt 2>err.txt & pid=$!; " +
                               term_when(ready);
    const outcome r = run_case(dir, with_x_server(300, "1024x768x24", {"/bin/sh", "-c", script}),
                               {{"SDL_VIDEO_DRIVER", "x11"}, {"VENDREL_ALLOW_UNVERIFIED_ROM", "1"},
                                {"VENDREL_NO_LAUNCHER", ""}});
    EXPECT_EQ(r.result, "ready\ngone\ncode 143\n") << r.err;
    EXPECT_NE(r.err.find("] exit: SIGTERM received"), std::string::npos) << r.err;
    EXPECT_TRUE(r.report);
    bool dated = false;
    for (const auto &e : fs::directory_iterator(dir))
        dated = dated || e.path().filename().string().rfind("crash_report_", 0) == 0;
    EXPECT_FALSE(dated);
}
