// A frame's input: every binding source (keybinds.ini keys, [KeyMap]
// controls, the pads' buttons) ends in the word of the player it names, as
// the frame input word for players 1 and 2 and as the machine's seat words
// for players 3 to 8, which reach the machine only as far as its seats go.
#include "core/joypad/joypad.h"
#include "host/config/config.h"
#include "host/desktop/game_run.h"
#include "host/input/input.h"
#include "host/keybinds/keybinds.h"
#include "tests/host/config/scratch_dir.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr uint32_t kA = 1u << 8, kB = 1u << 0, kR = 1u << 11;
constexpr uint32_t kPort1Present = 1u << 30, kPort2Present = 1u << 31;

struct FrameInput : ScratchDir {
    bool keys[SDL_SCANCODE_COUNT] = {};
    vendrel_desktop_descriptor desc{};

    void SetUp() override
    {
        ScratchDir::SetUp();
        host_input_reset();
        g_run = game_run_state{};
        desc.player_count = 8;
        g_run.desc = &desc;
        // Players 3 and 6 get keys of their own; 1 and 2 keep the defaults.
        write("keybinds.ini", "[player3]\na = W\n[player6]\nr = E\n");
        ::testing::internal::CaptureStdout();
        keybinds_load(nullptr);
        ::testing::internal::GetCapturedStdout();
        reset_seats();
    }
    void TearDown() override
    {
        host_input_reset();
        g_run = game_run_state{};
        joypad_set_multitap(0, 0);
        joypad_set_multitap(1, 0);
        reset_seats();
        ScratchDir::TearDown();
    }
    // config.ini holding text, read for a title with eight players.
    static void configure(const std::string &text)
    {
        config_reset();
        config_set_player_count(8);
        EXPECT_EQ(load(text), "");
    }
    static void reset_seats()
    {
        joypad_reset();
        for (int seat = 0; seat < 8; ++seat)
            joypad_set_pad(seat, 0);
    }
    // The frame's input as the loop gathers it, and the seat words handed on.
    run_frame_input frame(uint32_t *word = nullptr)
    {
        run_frame_input in = {};
        run_keyboard_pads(keys, &in);
        run_pad_buttons(&in);
        run_seat_pads(&in, run_seat_players(&desc));
        if (word)
            *word = run_input_word(&in, 0, 0);
        return in;
    }
};

} // namespace

TEST_F(FrameInput, KeybindsKeysReachOnlyPlayersOnTheKeyboard)
{
    configure("[Controller]\nSourceP1 = 1\nSourceP2 = 0\n");
    keys[SDL_SCANCODE_X] = true; // A of players 1 and 2 by default
    uint32_t word = 0;
    EXPECT_EQ(frame(&word).buttons, kA);
    EXPECT_EQ(word, kA | kPort1Present);
    EXPECT_EQ(host_keyboard_word(), kA);

    // Player 2 on the keyboard as well: the shared default key presses both.
    configure("[Controller]\nSourceP1 = 0\nSourceP2 = 1\n");
    EXPECT_EQ(frame(&word).buttons, kA << 12);
    EXPECT_EQ(word, (kA << 12) | kPort2Present);
}

// The ports follow the sources as each frame finds them, as the in-game
// launcher leaves them without a restart; the script plugs in its own.
TEST_F(FrameInput, ThePortsOfTheKeyboardPlayersFollowTheirSourcesFrameByFrame)
{
    configure("[Controller]\nSourceP1 = 0\nSourceP2 = 1\n");
    const struct {
        int source1, source2;
        uint32_t ports;
    } rows[] = {{0, 1, kPort2Present}, {1, 0, kPort1Present}, {1, 1, kPort1Present | kPort2Present}, {2, 0, 0}};
    for (const auto &row : rows) {
        g_config.Source[0] = row.source1;
        g_config.Source[1] = row.source2;
        uint32_t word = 0;
        frame(&word);
        EXPECT_EQ(word, row.ports) << row.source1 << " " << row.source2;
    }
    run_frame_input in = frame();
    EXPECT_EQ(run_input_word(&in, 0, 1), kPort1Present) << "the script's port 1";
}

TEST_F(FrameInput, KeyMapControlsOfPlayersOneAndTwoLastPastTheRebuild)
{
    configure("[Controller]\nSourceP1 = 1\n");
    // x is player 1's A in the default [KeyMap] Controls row; the keyboard
    // state holds no key, so only the key map can give it.
    host_key_event(SDLK_X, 0, 1);
    EXPECT_EQ(frame().buttons, kA);
    EXPECT_EQ(frame().buttons, kA) << "the second frame rebuilt the keyboard word without it";
    host_run_action(config_key_to_action(SDLK_X, 0), 0);
    EXPECT_EQ(frame().buttons, 0u);

    // A player that is not on the keyboard gets nothing from it.
    configure("[Controller]\nSourceP1 = 2\n");
    host_key_event(SDLK_X, 0, 1);
    EXPECT_EQ(frame().buttons, 0u);
}

TEST_F(FrameInput, PadButtonsReachTheirPlayersWordAndSeat)
{
    configure("[Controller]\nSourceP1 = 0\n");
    // The default pad map: the SNES A on the pad's B button.
    host_pad_set_button(1, kPad_B, 1);
    host_pad_set_button(2, kPad_A, 1); // SNES B of player 2
    EXPECT_EQ(frame().buttons, kA | (kB << 12));
    // Player 4's pad through a multitap on port 2 (five seats).
    joypad_set_multitap(1, 1);
    host_pad_set_button(4, kPad_B, 1);
    frame();
    EXPECT_EQ((uint32_t)g_joypad.pads[3], kA);
}

TEST_F(FrameInput, PlayersThreeToEightReachTheSeatsTheMultitapOffers)
{
    configure("[Controller]\nSourceP3 = 1\nSourceP6 = 1\n");
    keys[SDL_SCANCODE_W] = true; // player 3's A
    keys[SDL_SCANCODE_E] = true; // player 6's R
    // Player 5's [KeyMap] B (ControlsP5's eighth control).
    host_run_action(kAction_ControlsP3 + 2 * 12 + 7, 1);

    const struct {
        int port1, port2, seats;
    } taps[] = {{0, 0, 2}, {0, 1, 5}, {1, 1, 8}};
    for (const auto &t : taps) {
        SCOPED_TRACE(t.seats);
        reset_seats();
        joypad_set_multitap(0, t.port1);
        joypad_set_multitap(1, t.port2);
        ASSERT_EQ(run_seat_players(&desc), t.seats);
        const run_frame_input in = frame();
        EXPECT_EQ((uint32_t)in.keyboard_more[3], kA);
        EXPECT_EQ((uint32_t)in.keyboard_more[6], kR);
        EXPECT_EQ(in.buttons, 0u);
        EXPECT_EQ((uint32_t)g_joypad.pads[2], t.seats >= 3 ? kA : 0u);
        EXPECT_EQ((uint32_t)g_joypad.pads[4], t.seats >= 5 ? kB : 0u);
        EXPECT_EQ((uint32_t)g_joypad.pads[5], t.seats >= 6 ? kR : 0u);
    }
    // A title of two players hands nothing on, whatever the seats.
    desc.player_count = 2;
    reset_seats();
    EXPECT_EQ(run_seat_players(&desc), 2);
    frame();
    EXPECT_EQ((uint32_t)g_joypad.pads[2], 0u);
}
