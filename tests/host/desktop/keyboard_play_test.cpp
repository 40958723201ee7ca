// Playing from the keyboard, end to end: the desktop program in an X server
// of its own runs a cartridge that reads the pads every frame, keeps the
// words in work RAM and turns the screen white while any button is held; a
// key held down with xdotool goes through SDL's keyboard state, keybinds.ini
// and the player's input source to the pad word the cartridge reads. A
// script waits for that word, dumps the machine and ends the run.
#include "tests/host/desktop/run_files.h"
#include "tests/host/desktop/run_program.h"
#include "tests/roms/cart_support.h"

#include <gtest/gtest.h>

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
    const char *server;     // xvfb-run's server number
};

uint16_t le16(const std::vector<uint8_t> &b, size_t at) { return (uint16_t)(b[at] | b[at + 1] << 8); }

// Runs the case in its own folder; the program is linked in beside its own
// keybinds.ini. The picture's centre must be white and the pads' words
// as the cartridge kept them are returned.
pads_seen run_case(const keyboard_case &c, const std::vector<uint8_t> &cart, program_result &r, std::string &err)
{
    const fs::path dir = run_files::fresh_dir("keyboard-play", c.name);
    const fs::path program = dir / c.program.filename();
    std::error_code ec;
    fs::create_hard_link(c.program, program, ec);
    if (ec)
        fs::copy_file(c.program, program);
    if (!c.keybinds.empty())
        run_files::write_text(dir / "keybinds.ini", c.keybinds);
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
    r = run_program({"/usr/bin/timeout", "200", "/usr/bin/xvfb-run", "-a", "-n", c.server, "-s",
                     "-screen 0 1024x768x24", "/bin/sh", "-c", script, program.string()},
                    o);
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

class KeyboardPlay : public ::testing::Test {
protected:
    void SetUp() override
    {
        NEED_CC65();
        if (!fs::exists(kPlay) || !fs::exists(kEightPlayers))
            GTEST_SKIP() << "floor_play is not built (no SDL3)";
        if (!fs::exists("/usr/bin/xvfb-run") || !fs::exists("/usr/bin/xdotool"))
            GTEST_SKIP() << "xvfb-run or xdotool missing (scripts/setup.sh installs them)";
        const fs::path dir = cart_support::work_dir("keyboard-play-cart");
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
        {"player1-default", kPlay, graphics, "", {}, "x", 1, "150"},
        {"player2", kPlay, graphics + "[Controller]\nSourceP1 = 0\nSourceP2 = 1\n", "[player2]\na = Q\n", {}, "q", 2,
         "151"},
        {"player3-multitap", kEightPlayers, graphics + "[Controller]\nSourceP1 = 0\nSourceP3 = 1\n",
         "[player3]\na = W\n", {{"SNES_MULTITAP", "port2"}}, "w", 3, "152"},
        // The ISO key beside the left Shift, which SDL names NonUSBackslash:
        // X keycode 94 on the server's evdev keymap (xdotool takes a number
        // as a keycode; by its keysym, "less", it would send Shift+comma).
        {"player1-iso-key", kPlay, graphics, "[player1]\na = NonUSBackslash\n", {}, "94", 1, "153"},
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
