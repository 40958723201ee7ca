// The save-state browser played from the keyboard, end to end: floor_play in
// an X server of its own, keys held and released with xdotool. The browser
// reads the keys as they are on each of its frames, not as they were on the
// frame it opened: a key held at the opening is no press once released, and
// a key pressed afterwards is one.
//
// Each step of a case waits for what shows the program has answered the
// step before: the host log lines of the opening and the closing, the first
// browser picture dumped (its first pump has read the keys), a thumbnail
// file (a save, so every key event sent before it has been read too), or the
// frame trace grown twice (the game has run with the keys held).
#include "tests/host/desktop/run_files.h"
#include "tests/host/desktop/run_program.h"
#include "tests/support/outside_tools.h"
#include "tests/support/x_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kPlay = std::string(VENDREL_BINARY_DIR) + "/tools/floor_play/floor_play";

using run_files::rom;
using run_files::slurp;
using run_files::write_text;

// The shell around a case's steps. Player 1's default keys: X is A, S is X,
// Down is Down, Right Shift and V are Select and R (the browser's chord);
// F11 is the browser's hotkey.
const char kHarness[] =
    "\"$0\" --no-launcher --config config.ini \"$1\" >out.txt 2>err.txt & pid=$!; "
    "until_ok() { i=0; while ! eval \"$1\"; do "
    "[ $i -ge 600 ] && { echo \"never: $1\" >> result.txt; return 1; }; sleep 0.1; i=$((i+1)); done; }; "
    "logged() { until_ok \"grep -qF '$1' err.txt\"; }; "
    "saved() { until_ok 'ls saves/*.thumb >/dev/null 2>&1'; }; "
    "grown() { n=$(wc -c < trace.csv); until_ok \"[ \\$(wc -c < trace.csv) -gt $n ]\"; }; "
    "down() { xdotool keydown \"$@\"; }; up() { xdotool keyup \"$@\"; }; "
    "logged 'entering main loop' && "
    "win=$(xdotool search --sync --name 'Quarnel in Skarrow' | head -n 1) && [ -n \"$win\" ] && "
    "xdotool windowfocus --sync \"$win\" && "
    "{ %STEPS%; }; "
    "kill -TERM $pid; wait $pid";

// The dump's file, not its line: stderr is fully buffered, the host log's
// lines are flushed as they come.
const char kOpened[] = "logged 'save-state browser OPEN' && until_ok '[ -s browser.ppm ]'";
const char kClosed[] = "logged 'save-state browser CLOSED'";

struct browser_case {
    const char *name;
    const char *controller; // [Controller] lines
    std::string steps;
};

std::vector<std::string> thumbnails(const fs::path &dir)
{
    std::vector<std::string> names;
    if (fs::exists(dir / "saves"))
        for (const auto &e : fs::directory_iterator(dir / "saves"))
            if (e.path().extension() == ".thumb")
                names.push_back(e.path().filename().string());
    return names;
}

class BrowserKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(kPlay))
            GTEST_SKIP() << "floor_play is not built (no SDL3)";
        if (!fs::exists(rom("HelloWorld/HelloWorld")))
            GTEST_SKIP() << "test ROMs not found under " << run_files::testdata();
        if (std::string m = missing_tool({kXvfb, kXdotool}); !m.empty())
            FAIL() << m;
    }

    // The case's run; err.txt and result.txt (the waits that gave up) are
    // in its folder.
    static program_result run(const browser_case &c, const fs::path &dir)
    {
        write_text(dir / "config.ini", std::string("[Graphics]\nOutputMethod = SDL\n[Controller]\n") + c.controller);
        std::string script = kHarness;
        script.replace(script.find("%STEPS%"), 7, c.steps);
        program_options o;
        o.cwd = dir.string();
        o.env = {{"ASAN_OPTIONS", "detect_leaks=0"},    {"SDL_VIDEO_DRIVER", "x11"},
                 {"SDL_AUDIO_DRIVER", "dummy"},         {"SDL_VIDEODRIVER", ""},
                 {"HOME", dir.string()},                {"VENDREL_NO_LAUNCHER", ""},
                 {"VENDREL_RUN_FRAMES", "100000"},      {"VENDREL_STATE_TRACE", "trace.csv"},
                 {"VENDREL_OVERLAY_DUMP", "browser.ppm"}};
        return run_program(with_x_server(240, "1024x768x24",
                                         {"/bin/sh", "-c", script, program_in(dir, kPlay, false).string(),
                                          rom("HelloWorld/HelloWorld")}),
                           o);
    }
};

} // namespace

TEST_F(BrowserKeys, KeysHeldAtTheOpeningAreReleasedAndPressedAnew)
{
    const std::string opened = kOpened;
    const std::string closed = kClosed;
    const browser_case cases[] = {
        // Down and A held while the chord opens the browser: Down moves the
        // selection at once and, released, no further, so the save of X
        // and the load of A that follow find the same entry; A, pressed
        // again, loads it, and the loaded state closes the browser.
        {"down-and-a-held", "",
         "down Down x && grown && grown && down Shift_R v && " + opened +
             " && up Down x Shift_R v && down s && saved && up s && down x && " + closed + " && up x"},
        // The chord that opened the browser, released and pressed again,
        // closes it.
        {"chord-again", "",
         "down Shift_R v && " + opened + " && up Shift_R v && down s && saved && up s && down Shift_R v && " +
             closed + " && up Shift_R v"},
        // Player 1 on a pad: the keyboard reaches the browser through the
        // key map's A and X keys all the same.
        {"player-one-on-a-pad", "SourceP1 = 2\n",
         "down F11 && " + opened + " && up F11 && down s && saved && up s && down x && " + closed + " && up x"},
    };
    for (const browser_case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = run_files::fresh_dir("browser-keys", c.name);
        const program_result r = run(c, dir);
        const std::string err = slurp(dir / "err.txt");
        EXPECT_EQ(slurp(dir / "result.txt"), "") << err;
        EXPECT_EQ(r.exit_code, 0) << r.err << err;
        const size_t open = err.find("] save-state browser OPEN - guest frozen until it closes");
        EXPECT_NE(open, std::string::npos) << err;
        if (open != std::string::npos) {
            EXPECT_NE(err.find("] save-state browser CLOSED after ", open), std::string::npos) << err;
        }
        const std::vector<std::string> thumbs = thumbnails(dir);
        EXPECT_EQ(thumbs.size(), 1u) << "one save, at one entry\n" << err;
        if (thumbs.size() != 1)
            continue;
        if (std::string(c.name) == "down-and-a-held")
            EXPECT_NE(thumbs[0], "save0.sav.thumb") << "Down held at the opening moved the selection";
        else
            EXPECT_EQ(thumbs[0], "save0.sav.thumb");
    }
}
