// Playing from the keyboard, end to end: the desktop program in an X server
// of its own runs a cartridge that reads the pads every frame, keeps the
// words in work RAM and turns the screen white while any button is held; a
// key held down with xdotool goes through SDL's keyboard state, keybinds.ini
// and the player's input source to the pad word the cartridge reads. A
// script waits for that word, dumps the machine and ends the run. Keys bound
// in the program's own launcher beforehand are the keys the game reads.
#include "tests/host/desktop/run_files.h"
#include "tests/host/desktop/run_program.h"
#include "tests/launcher/window/launcher_harness.h"
#include "tests/roms/cart_support.h"
#include "tests/support/x_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kPlay = std::string(VENDREL_BINARY_DIR) + "/tools/floor_play/floor_play";
// floor_play's title with eight players, for a multitap.
const std::string kEightPlayers = std::string(VENDREL_BINARY_DIR) + "/tests/host/title_probe";

// Pads 1, 2 and 3 (the third through a multitap on port 2) as the automatic
// read leaves them in $4218, $421A and $421E, kept at WRAM $10, $12 and $14.
const char kPadsCart[] = R"asm(
.p816
.segment "CODE"
reset:
    sei
    clc
    xce
    rep #$18
    .i16
    sep #$20
    .a8
    ldx #$1FFF
    txs
    lda #$80
    sta $2100
    stz $4200
    lda #$FF
    sta $4201           ; IOBIT high: a multitap on port 2 shows pads 2 and 3
    stz $212C
    stz $212D
    stz $2130
    stz $2131
    stz $2121
    stz $2122
    stz $2122
    lda #$0F
    sta $2100
    lda #$01
    sta $4200           ; the automatic pad read, no NMI
frame:
    lda $4212
    bpl frame           ; until the vertical blank
reading:
    lda $4212
    lsr a
    bcs reading         ; until the read is done
    rep #$20
    .a16
    lda $4218
    sta $10
    lda $421A
    sta $12
    lda $421E
    sta $14
    lda $10
    ora $12
    ora $14
    tax
    sep #$20
    .a8
    stz $2121
    cpx #0
    beq black
    lda #$FF            ; white backdrop
    sta $2122
    lda #$7F
    sta $2122
    bra drawn
black:
    stz $2122
    stz $2122
drawn:
    lda $4212
    bmi drawn           ; until the blank is over
    bra frame
nmi:
    rti
.segment "HEADER"
    .byte "PAD WORD TEST CART   "
    .byte $20, $00, $08, $00, $01, $33, $00
    .word $0000, $0000
.segment "VECTORS"
    .word 0, 0, 0, 0, 0, nmi, 0, 0
    .word 0, 0, 0, 0, 0, 0, reset, 0
)asm";

// The A button as the automatic read gives it (JOY1L bit 7).
constexpr uint16_t kReadA = 0x0080;

struct pads_seen {
    uint16_t pad[3] = {0xFFFF, 0xFFFF, 0xFFFF};
    bool white = false;
};

struct keyboard_case {
    const char *name;
    fs::path program;
    std::string config;     // config.ini
    std::string keybinds;   // keybinds.ini beside the program; empty: the one it writes itself
    std::vector<std::pair<std::string, std::string>> env;
    const char *key;        // held with xdotool (a keysym, or a number: a keycode)
    int pad;                // 1..3: the pad that must read A
};

uint16_t le16(const std::vector<uint8_t> &b, size_t at) { return (uint16_t)(b[at] | b[at + 1] << 8); }

// Plays the case from dir (config.ini and the cartridge there) with the
// program wherever it is, which reads the keybinds.ini beside itself. The
// picture's centre must be white and the pads' words as the cartridge kept
// them are returned.
pads_seen play_in(const fs::path &dir, const fs::path &program, const keyboard_case &c,
                  const std::vector<uint8_t> &cart, program_result &r, std::string &err)
{
    run_files::write_text(dir / "config.ini", c.config);
    std::ofstream(dir / "pads.sfc", std::ios::binary).write(reinterpret_cast<const char *>(cart.data()),
                                                            (std::streamsize)cart.size());
    // Wait for the word, then two frames more so the white backdrop is in a
    // drawn picture too.
    const std::string at = c.pad == 1 ? "10" : c.pad == 2 ? "12" : "14";
    run_files::write_text(dir / "keys.script",
                          "until16 " + at + " == 0080 3600\nwait 2\ndump keys\nquit\n");
    const std::string script =
        "\"$0\" --no-launcher --config config.ini --script keys.script pads.sfc >out.txt 2>err.txt & pid=$!; "
        "for i in $(seq 600); do grep -q 'entering main loop' err.txt && break; sleep 0.1; done; "
        "win=$(xdotool search --sync --name 'Quarnel in Skarrow' | head -n 1); "
        "[ -n \"$win\" ] || { kill $pid; exit 91; }; "
        "xdotool windowfocus --sync \"$win\"; xdotool keydown " +
        std::string(c.key) + "; wait $pid";
    program_options o;
    o.cwd = dir.string();
    o.env = {{"ASAN_OPTIONS", "detect_leaks=0"}, {"SDL_VIDEO_DRIVER", "x11"}, {"SDL_AUDIO_DRIVER", "dummy"},
             {"SDL_VIDEODRIVER", ""}, {"HOME", dir.string()}, {"VENDREL_DUMP_DIR", ""}};
    for (const auto &kv : c.env)
        o.env.push_back(kv);
    r = run_program(with_x_server(200, "1024x768x24", {"/bin/sh", "-c", script, program.string()}), o);
    err = run_files::slurp(dir / "err.txt");
    pads_seen seen;
    const std::string wram = run_files::slurp(dir / "keys.wram.bin");
    if (wram.size() == 131072) {
        const std::vector<uint8_t> b(wram.begin(), wram.end());
        for (int i = 0; i < 3; ++i)
            seen.pad[i] = le16(b, 0x10 + 2 * (size_t)i);
    }
    const std::string picture = run_files::slurp(dir / "keys.fb.bgrx");
    const size_t centre = ((size_t)112 * 256 + 128) * 4;
    if (picture.size() >= centre + 4) {
        const auto *p = reinterpret_cast<const uint8_t *>(picture.data()) + centre;
        seen.white = p[0] >= 0xF0 && p[1] >= 0xF0 && p[2] >= 0xF0;
    }
    return seen;
}

// The in-game launcher opened by its hotkey held on the X keyboard: Ctrl+L
// goes down in the game's window and is let go only once the launcher is up
// (its script took a picture), so the releases reach the launcher and not
// the game. The launcher's script then does its steps and presses RESUME;
// back in the game a plain L is pressed and let go, and then x (player 1's
// A) held until the run's script sees it. The launcher's log lines and the
// run's end are returned in err.
program_result hotkey_round_trip(const fs::path &dir, const std::vector<uint8_t> &cart, const std::string &steps,
                                 std::string &err)
{
    run_files::write_text(dir / "config.ini", "[Graphics]\nOutputMethod = SDL\n");
    std::ofstream(dir / "pads.sfc", std::ios::binary).write(reinterpret_cast<const char *>(cart.data()),
                                                            (std::streamsize)cart.size());
    run_files::write_text(dir / "keys.script", "until16 10 == 0080 36000\nwait 2\ndump keys\nquit\n");
    const std::string up = (dir / "up.png").string(), released = (dir / "released").string();
    const std::string launcher =
        "wait-item:##play;shot:" + up + ";wait-file:" + released + ";" + steps + "click-item:##play;wait-gone:##play";
    const std::string script =
        "\"$0\" --no-launcher --config config.ini --script keys.script pads.sfc >out.txt 2>err.txt & pid=$!; "
        "for i in $(seq 600); do grep -q 'entering main loop' err.txt && break; sleep 0.1; done; "
        "win=$(xdotool search --sync --name 'Quarnel in Skarrow' | head -n 1); "
        "[ -n \"$win\" ] || { kill $pid; exit 91; }; "
        "xdotool windowfocus --sync \"$win\"; xdotool keydown ctrl+l; "
        "for i in $(seq 1200); do [ -e up.png ] && break; sleep 0.1; done; "
        "xdotool keyup ctrl+l; touch released; "
        "for i in $(seq 1200); do grep -q 'in-game launcher CLOSED' err.txt && break; sleep 0.1; done; "
        "xdotool windowfocus --sync \"$win\"; xdotool key l; xdotool keydown x; wait $pid";
    program_options o;
    o.cwd = dir.string();
    o.env = {{"ASAN_OPTIONS", "detect_leaks=0"}, {"SDL_VIDEO_DRIVER", "x11"}, {"SDL_AUDIO_DRIVER", "dummy"},
             {"SDL_VIDEODRIVER", ""}, {"HOME", dir.string()}, {"VENDREL_DUMP_DIR", ""},
             {"ZOV_SCRIPT", launcher}, {"ZOV_FORCE_USABLE_BOUNDS", "1600x1200"}};
    program_result r = run_program(
        with_x_server(300, "1600x1200x24", {"/bin/sh", "-c", script, program_in(dir, kPlay, false).string()}), o);
    err = run_files::slurp(dir / "err.txt");
    return r;
}

size_t count_of(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// Runs the case in its own folder; the program is linked in beside its own
// keybinds.ini.
pads_seen run_case(const keyboard_case &c, const std::vector<uint8_t> &cart, program_result &r, std::string &err)
{
    const fs::path dir = run_files::fresh_dir("keyboard-play", c.name);
    const fs::path program = program_in(dir, c.program, false);
    if (!c.keybinds.empty())
        run_files::write_text(dir / "keybinds.ini", c.keybinds);
    return play_in(dir, program, c, cart, r, err);
}

// The program's own launcher from cwd, offscreen: the controller page, a
// key captured for player 1's A (row 4), then the script's own ending.
program_result rebind_in_launcher(const fs::path &cwd, const std::vector<std::string> &command, const char *key,
                                  const std::string &ending, const fs::path &dump, int uid = -1)
{
    const std::string script = std::string("view:controller;wait-item:Auto Map All;capbtn:4;key:") + key + ";" +
                               ending + ";quit";
    return launcher_harness::launch(cwd, command, {{"ZOV_SCRIPT", script}, {"VENDREL_TEST_ITEM_RECTS", dump.string()}},
                                    uid);
}

class KeyboardPlay : public ::testing::Test {
protected:
    void SetUp() override
    {
        NEED_CC65();
        if (!fs::exists(kPlay) || !fs::exists(kEightPlayers))
            GTEST_SKIP() << "floor_play is not built (no SDL3)";
        if (!fs::exists(kXvfb.path) || !fs::exists("/usr/bin/xdotool"))
            GTEST_SKIP() << "Xvfb or xdotool missing (scripts/setup.sh installs them)";
        // A folder per test: the tests may run side by side.
        const fs::path dir = cart_support::work_dir(
            std::string("keyboard-play-cart-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::string log;
        cart = cart_support::assemble(dir, kPadsCart, log);
        ASSERT_FALSE(cart.empty()) << log;
    }
    std::vector<uint8_t> cart;
};

} // namespace

// Player 1 on the keyboard is the default: X is its A. Player 2 on the
// keyboard with keys of its own, player 1 off; player 3 through a multitap
// on the title with eight players.
TEST_F(KeyboardPlay, AHeldKeyReachesThePadOfItsPlayer)
{
    const std::string graphics = "[Graphics]\nOutputMethod = SDL\n";
    const keyboard_case cases[] = {
        {"player1-default", kPlay, graphics, "", {}, "x", 1},
        {"player2", kPlay, graphics + "[Controller]\nSourceP1 = 0\nSourceP2 = 1\n", "[player2]\na = Q\n", {}, "q", 2},
        {"player3-multitap", kEightPlayers, graphics + "[Controller]\nSourceP1 = 0\nSourceP3 = 1\n",
         "[player3]\na = W\n", {{"SNES_MULTITAP", "port2"}}, "w", 3},
        // The ISO key beside the left Shift, which SDL names NonUSBackslash:
        // X keycode 94 on the server's evdev keymap (xdotool takes a number
        // as a keycode; by its keysym, "less", it would send Shift+comma).
        {"player1-iso-key", kPlay, graphics, "[player1]\na = NonUSBackslash\n", {}, "94", 1},
    };
    for (const keyboard_case &c : cases) {
        SCOPED_TRACE(c.name);
        program_result r;
        std::string err;
        const pads_seen seen = run_case(c, cart, r, err);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err << err;
        EXPECT_NE(err.find(" ok after "), std::string::npos) << err;
        for (int pad = 1; pad <= 3; ++pad)
            EXPECT_EQ(seen.pad[pad - 1], pad == c.pad ? kReadA : 0) << "pad " << pad << "\n" << err;
        EXPECT_TRUE(seen.white) << err;
    }
}

// Started from another folder with --config (so it stays there): the key
// captured in the launcher lands in the keybinds.ini beside the program,
// and the game, started afterwards, answers it on player 1's A.
TEST_F(KeyboardPlay, AKeyBoundInTheLauncherIsTheKeyTheGameReads)
{
    const fs::path base = run_files::fresh_dir("keyboard-play", "launcher-rebind");
    const fs::path prog = base / "prog", work = base / "work";
    fs::create_directories(prog);
    fs::create_directories(work);
    const fs::path program = program_in(prog, kPlay, false);
    const std::string config = "[Graphics]\nOutputMethod = SDL\n";
    run_files::write_text(work / "config.ini", config);
    const fs::path dump = work / "items.txt";
    program_result launcher = rebind_in_launcher(work, {program.string(), "--config", (work / "config.ini").string()},
                                                 "NonUSBackslash", "wait-item:NonUSBackslash", dump);
    ASSERT_EQ(launcher.exit_code, 0) << launcher.err;
    const std::string keys = run_files::slurp(prog / "keybinds.ini");
    EXPECT_NE(keys.find("[player1]\na       = NonUSBackslash\n"), std::string::npos) << keys << launcher.out;
    EXPECT_FALSE(fs::exists(work / "keybinds.ini")) << run_files::slurp(work / "keybinds.ini");
    EXPECT_FALSE(launcher_harness::find_in_dump(run_files::slurp(dump), "text", "Not saved: ")) << "no refusal";

    const keyboard_case c = {"launcher-rebind", kPlay, config, "", {}, "94", 1};
    program_result r;
    std::string err;
    const pads_seen seen = play_in(work, program, c, cart, r, err);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err << err;
    EXPECT_NE(err.find(" ok after "), std::string::npos) << err;
    EXPECT_EQ(seen.pad[0], kReadA) << err;
    EXPECT_TRUE(seen.white) << err;
}

// Started from another folder without --config, as a player who cannot
// write the program's folder: the start-up stays in the working folder,
// the game would read the keybinds.ini beside the program, and the launcher
// cannot write it there. It says so under the keys, in the warning colour,
// and writes no keybinds.ini the game never reads.
TEST_F(KeyboardPlay, AProgramFolderThePlayerCannotWriteRefusesTheRebindVisibly)
{
    const int uid = geteuid() == 0 ? 65534 : -1;
    const run_files::shared_dir shared("keyboard-play", "launcher-read-only");
    const fs::path &base = shared.path;
    const fs::path prog = base / "prog", work = base / "work";
    fs::create_directories(prog);
    fs::create_directories(work);
    // A copy the other user may run, with SDL beside it (its own folder may
    // be out of that user's reach).
    const fs::path program = prog / fs::path(kPlay).filename();
    fs::copy_file(kPlay, program);
    fs::copy_file(VENDREL_SDL3_LIBRARY, prog / "libSDL3.so.0");
    const fs::perms read_only = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(work, fs::perms::all);
    fs::permissions(prog, uid >= 0 ? read_only : read_only & ~fs::perms::owner_write);
    if (uid < 0 && access(prog.c_str(), W_OK) == 0)
        GTEST_SKIP() << "this user can write a folder without write permission";
    const fs::path dump = work / "items.txt", shot = work / "refusal.png";
    std::vector<std::string> command = {program.string()};
    program_result r = launcher_harness::launch(
        work, command,
        {{"ZOV_SCRIPT", "view:controller;wait-item:Auto Map All;capbtn:4;key:Q;wait-item:Q;wait:2;shot:" +
                            shot.string() + ";quit"},
         {"VENDREL_TEST_ITEM_RECTS", dump.string()},
         {"LD_LIBRARY_PATH", prog.string()}},
        uid);
    fs::permissions(prog, fs::perms::owner_all, fs::perm_options::add);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("is not writable; config and saves stay in the current directory."), std::string::npos)
        << r.err;
    const std::string items = run_files::slurp(dump);
    const std::string refusal = "Not saved: " + fs::canonical(prog).string() +
                                "/keybinds.ini cannot be written (cannot create a temporary file beside it (Permission denied)). "
                                "The game keeps its old keys.";
    const auto text = launcher_harness::find_in_dump(items, "text", refusal);
    ASSERT_TRUE(text) << items;
    const auto key = launcher_harness::find_in_dump(items, "item", "Q");
    ASSERT_TRUE(key) << items;
    EXPECT_GT(text->y0, key->y0) << "under the keys";
    const launcher_harness::picture p = launcher_harness::read_png(shot);
    ASSERT_GT(p.w, 0);
    int warning = 0;
    for (int y = (int)text->y0; y < (int)text->y1 && y < p.h; ++y)
        for (int x = (int)text->x0; x < (int)text->x1 && x < p.w; ++x)
            warning += launcher_harness::near(p.at(x, y), 245, 178, 60, 40);
    EXPECT_GT(warning, 20) << "drawn in the warning colour";
    EXPECT_FALSE(fs::exists(work / "keybinds.ini")) << run_files::slurp(work / "keybinds.ini");
    EXPECT_FALSE(fs::exists(prog / "keybinds.ini"));
}

// The launcher's hotkey, held until the in-game launcher is up, leaves
// nothing held behind it: after RESUME a plain L, which no key map row
// names, opens nothing; x after it plays on. The same after OpenLauncher was
// moved to K in that launcher.
TEST_F(KeyboardPlay, AfterTheLaunchersHotkeyAPlainLOpensNothing)
{
    const struct {
        const char *name, *steps;
        const char *key_map; // the OpenLauncher line config.ini ends with
    } cases[] = {
        {"resume", "", nullptr},
        {"rebound", "view:settings;size:1100x1100;wait-item:Ctrl+L;caphk:16;key:K;wait-item:K;", "OpenLauncher = K\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = run_files::fresh_dir("keyboard-play", std::string("launcher-hotkey-") + c.name);
        std::string err;
        const program_result r = hotkey_round_trip(dir, cart, c.steps, err);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err << err;
        EXPECT_EQ(count_of(err, "] in-game launcher OPEN - guest frozen"), 1u) << err;
        EXPECT_NE(err.find("] in-game launcher CLOSED - settings applied, guest resuming\n"), std::string::npos)
            << err;
        EXPECT_NE(err.find(" ok after "), std::string::npos) << "x reached player 1 after the L\n" << err;
        if (c.key_map) {
            const std::string config = run_files::slurp(dir / "config.ini");
            EXPECT_NE(config.find(c.key_map), std::string::npos) << config;
        }
    }
}
