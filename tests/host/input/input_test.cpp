// Input devices, events and hotkeys: the stick and trigger rules, pad
// buttons through the binding tables, the hotkey dispatcher, and pads
// assigned to players, with SDL's virtual joysticks standing in for devices
// and their events pumped into host_event.
#include "apu/dsp/dsp.h"
#include "host/config/config.h"
#include "host/desktop/game_run.h"
#include "host/input/input.h"
#include "host/keybinds/keynames.h"
#include "host/osd/osd.h"
#include "host/savestate/runahead.h"
#include "host/savestate/savestate.h"
#include "tests/host/config/scratch_dir.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

constexpr uint16_t kUp = 1u << 4, kDown = 1u << 5, kLeft = 1u << 6, kRight = 1u << 7;
constexpr uint16_t kB = 1u << 0, kSelect = 1u << 2, kStart = 1u << 3;

vendrel_desktop_descriptor g_desc;

// Key names read through SDL's lookup, as the run reads them, for one test.
struct sdl_key_names {
    sdl_key_names() { host_key_names_from_sdl(); }
    ~sdl_key_names() { keyname_use_lookup(nullptr); }
};

// A scratch folder with a config.ini read the way the run reads it, and the
// run's state back at its start.
struct Input : ScratchDir {
    void SetUp() override
    {
        ScratchDir::SetUp();
        host_input_reset();
        g_run = game_run_state{};
        g_desc = vendrel_desktop_descriptor{};
        g_desc.player_count = 2;
        g_run.desc = &g_desc;
        osd_reset();
    }
    void TearDown() override
    {
        host_input_reset();
        g_run = game_run_state{};
        runahead_set_frames(0);
        ScratchDir::TearDown();
    }
    // Reads config.ini holding text for a title with that many players.
    void configure(const std::string &text, int players = 2)
    {
        config_reset();
        config_set_player_count(players);
        g_desc.player_count = players;
        EXPECT_EQ(load(text), "");
    }
};

// ---- The stick, the triggers ------------------------------------------------

TEST(Stick, DirectionTable)
{
    const struct {
        int x, y, deadzone;
        uint16_t dpad;
    } cases[] = {
        {0, -32768, 3277, kUp},
        {32767, 0, 3277, kRight},
        {0, 32767, 3277, kDown},
        {-32768, 0, 3277, kLeft},
        {-23170, 23170, 3277, kDown | kLeft},
        {23170, 23170, 3277, kDown | kRight},  // 45 degrees between right and down
        {23170, -23170, 3277, kUp | kRight},
        {-32768, -32768, 3277, kUp | kLeft},   // x² + y² is 2^31
        {-32768, -32768, 32767, kUp | kLeft},  // still outside the largest deadzone
        {3276, 0, 3277, 0},                    // just inside the deadzone circle
        {3277, 0, 3277, kRight},               // on its edge
        {2317, 2317, 3277, 0},                 // inside the circle on the diagonal
        {2318, 2318, 3277, kDown | kRight},
        {2318, -2318, 3277, kUp | kRight},
        {0, 0, 0, 0},                          // a centred stick gives nothing, even without a deadzone
        {1, 0, 0, kRight},
        // either side of the border between two sectors
        {30000, 8000, 3277, kRight},
        {30000, 16000, 3277, kDown | kRight},
        {-8000, -30000, 3277, kUp},
        {-16000, -30000, 3277, kUp | kLeft},
    };
    for (const auto &c : cases)
        EXPECT_EQ(host_stick_direction(c.x, c.y, c.deadzone), c.dpad) << c.x << "," << c.y << " dz " << c.deadzone;
}

TEST_F(Input, StickAxesKeepTheOtherAxisAndTriggersAreButtons)
{
    configure("");
    host_stick_to_dpad(1, 0, 32767);
    EXPECT_EQ(host_pad_stick_dpad(1), kRight);
    host_stick_to_dpad(1, 1, 32767); // x stays at full right
    EXPECT_EQ(host_pad_stick_dpad(1), kDown | kRight);
    host_stick_to_dpad(1, 0, 0);
    EXPECT_EQ(host_pad_stick_dpad(1), kDown);
    host_stick_to_dpad(1, 2, -32768); // the right stick is no d-pad
    EXPECT_EQ(host_pad_stick_dpad(1), kDown);
    host_pad_stick_dpad_clear(1);
    EXPECT_EQ(host_pad_stick_dpad(1), 0);

    const uint32_t left = 1u << HOST_PAD_LEFT_TRIGGER, right = 1u << HOST_PAD_RIGHT_TRIGGER;
    const struct {
        int axis, value;
        uint32_t held;
    } steps[] = {
        {4, 15999, 0},    {4, 16000, left},      {4, 17000, left},  {4, 14000, left},
        {4, 12000, left}, {4, 11999, 0},         {5, 17000, right}, {5, 11999, 0},
    };
    for (const auto &s : steps) {
        host_stick_to_dpad(1, s.axis, s.value);
        EXPECT_EQ(host_pad_raw_buttons(1), s.held) << "axis " << s.axis << " at " << s.value;
    }
}

// ---- Pad buttons through the binding tables ------------------------------------

TEST_F(Input, AReleaseAfterAReloadReleasesTheActionItPressed)
{
    write("config.ini", "[GamepadMap]\nControls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A\n");
    configure(read("config.ini"));
    ASSERT_TRUE(host_pad_set_button(1, kPad_A, 1)); // A is bound to the SNES B
    EXPECT_EQ(host_gamepad_word(1), kB);
    EXPECT_FALSE(host_pad_set_button(1, kPad_A, 1)); // already held
    // The launcher moves A to Start and the tables are read again.
    write("config.ini", "[GamepadMap]\nControls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, A\n");
    config_reload_gamepad_map(nullptr);
    ASSERT_EQ(config_binding_lookup(kPad_A, 1u << kPad_A), 6);
    ASSERT_TRUE(host_pad_set_button(1, kPad_A, 0));
    EXPECT_EQ(host_gamepad_word(1), 0);
    // Pressed again, it now gives Start.
    host_pad_set_button(1, kPad_A, 1);
    EXPECT_EQ(host_gamepad_word(1), kStart);
}

TEST_F(Input, BackAndStartGivePauseStartAloneGivesStart)
{
    configure("[GamepadMap]\nPause = Back+Start\n");
    host_pad_set_button(1, kPad_Back, 1);
    EXPECT_EQ(host_gamepad_word(1), kSelect);
    host_pad_set_button(1, kPad_Start, 1);
    EXPECT_EQ(g_run.paused, 1);
    EXPECT_EQ(host_gamepad_word(1), kSelect); // the chord's Start is no SNES Start
    host_pad_set_button(1, kPad_Start, 0);
    host_pad_set_button(1, kPad_Back, 0);
    EXPECT_EQ(g_run.paused, 1); // Pause acts on the press only
    host_pad_set_button(1, kPad_Start, 1);
    EXPECT_EQ(host_gamepad_word(1), kStart);
    EXPECT_EQ(g_run.paused, 1);
    // While an overlay owns the input the chord's hotkey does not run.
    host_pad_set_button(1, kPad_Start, 0);
    g_run.overlay_open = 1;
    host_pad_set_button(1, kPad_Back, 1);
    host_pad_set_button(1, kPad_Start, 1);
    EXPECT_EQ(g_run.paused, 1);
}

// Pad controls of every player land in that player's gamepad word and
// nowhere else.
TEST_F(Input, PadControlsOnlyChangeTheGamepadWords)
{
    configure("", 4);
    const struct {
        int slot, button;
        int player;
        uint16_t bit;
    } cases[] = {
        {1, kPad_DpadUp, 1, kUp},  {2, kPad_DpadRight, 2, kRight}, {3, kPad_Back, 3, kSelect},
        {4, kPad_A, 4, kB},        {2, kPad_Start, 2, kStart},
    };
    for (const auto &c : cases) {
        host_input_reset();
        host_pad_set_button(c.slot, c.button, 1);
        for (int p = 0; p <= 9; ++p) {
            EXPECT_EQ(host_gamepad_word(p), p == c.player ? c.bit : 0) << "slot " << c.slot << " player " << p;
            EXPECT_EQ(host_hotkey_word(p), 0);
        }
        EXPECT_EQ(host_keyboard_word(), 0u);
        EXPECT_EQ(g_run.paused + g_run.turbo + g_run.request_browser + g_run.request_rewind, 0);
        host_pad_set_button(c.slot, c.button, 0);
        EXPECT_EQ(host_gamepad_word(c.player), 0);
    }
    EXPECT_EQ(host_action_player(12), 0);
    EXPECT_EQ(host_action_player(13), 1);
    EXPECT_EQ(host_action_player(92), 2);
    EXPECT_EQ(host_action_player(152), 7);
    EXPECT_EQ(host_action_player(153), -1);
}

TEST_F(Input, GesturesFireOnceUntilLetGo)
{
    host_parse_pad_gesture(host_input_gesture(0), "Select+R3", "Select+R3", "rewind", "RewindGesture");
    const uint32_t r3 = 1u << kPad_R3;
    EXPECT_EQ(host_pad_gesture_fresh(0, kSelect, 0), 0);
    EXPECT_EQ(host_pad_gesture_fresh(0, kSelect, r3), 1);
    EXPECT_EQ(host_pad_gesture_fresh(0, kSelect, r3), 0); // still held
    EXPECT_EQ(host_pad_gesture_fresh(0, 0, r3), 0);       // let go
    EXPECT_EQ(host_pad_gesture_fresh(0, (uint32_t)kSelect << 12, r3), 1); // player 2's Select
    EXPECT_EQ(host_pad_gesture_fresh(1, kSelect, 1u << kPad_L3), 0);      // not parsed: disabled
}

// ---- The dispatcher ----------------------------------------------------------

std::string stdout_of(void (*fn)())
{
    ::testing::internal::CaptureStdout();
    fn();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

TEST_F(Input, VolumeStepsStopAtTheEndsAndShowTheBar)
{
    configure("");
    const struct {
        int start, action, end;
    } cases[] = {{98, kAction_VolumeUp, 100}, {100, kAction_VolumeUp, 100}, {3, kAction_VolumeDown, 0},
                 {50, kAction_VolumeDown, 45}};
    for (const auto &c : cases) {
        osd_reset();
        g_config.Volume = c.start;
        g_config.Dirty = 0;
        host_run_action(c.action, 1);
        EXPECT_EQ(g_config.Volume, c.end);
        EXPECT_EQ(g_config.Dirty, 1);
        const uint32_t *px;
        int w, h;
        EXPECT_EQ(osd_volume_get(&px, &w, &h), 1);
        host_run_action(c.action, 0); // a release changes nothing
        EXPECT_EQ(g_config.Volume, c.end);
    }
}

// The launcher writes the two keys SDL names with a '#' by spelled names
// (a '#' starts a comment in config.ini). Read through SDL's names, as the
// run reads them, each is the key whose press turns the volume down; other
// names, and the lines older launchers wrote, read as they did.
TEST_F(Input, KeyMapNamesOfKeysWithAHashReachTheirKeys)
{
    sdl_key_names names;
    const struct {
        const char *value;
        uint32_t key;
        uint16_t mods;
        bool lowers;
        const char *said;
    } cases[] = {
        {"Hash", SDLK_HASH, 0, true, ""},
        {"Keypad Hash", SDLK_KP_HASH, 0, true, ""},
        {"keypad HASH", SDLK_KP_HASH, 0, true, ""},
        {"Ctrl+Keypad Hash", SDLK_KP_HASH, SDL_KMOD_LCTRL, true, ""},
        {"Ctrl+Keypad Hash", SDLK_KP_HASH, 0, false, ""},
        {"Shift+Hash", SDLK_HASH, SDL_KMOD_RSHIFT, true, ""},
        {"Hash", SDLK_KP_HASH, 0, false, ""},
        {"Keypad -", SDLK_KP_MINUS, 0, true, ""},
        {"\\", SDLK_BACKSLASH, 0, true, ""},
        {";", SDLK_SEMICOLON, 0, true, ""},
        {"MediaPlayPause", SDLK_MEDIA_PLAY_PAUSE, 0, true, ""},
        {"Hashes", SDLK_HASH, 0, false, "Unknown key: 'Hashes'\n"},
        // Older launchers wrote the key by SDL's name: "#" alone is that
        // key, as the launcher shows it. Elsewhere a '#' starts a comment,
        // also where it cuts a key's name: that key is named as written.
        {"#", SDLK_HASH, 0, true, ""},
        {"  #  ", SDLK_HASH, 0, true, ""},
        {"# the hash key, some day", SDLK_HASH, 0, false, ""},
        {"Keypad #", SDLK_KP_HASH, 0, false, "Unknown key: 'Keypad #'\n"},
        {"Shift+#", SDLK_HASH, SDL_KMOD_LSHIFT, false, "Unknown key: 'Shift+#'\n"},
        {"Ctrl+# quieter", SDLK_HASH, SDL_KMOD_LCTRL, false, "Unknown key: 'Ctrl+#'\n"},
        {"Bogus # note", SDLK_B, 0, false, "Unknown key: 'Bogus'\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        config_reset();
        config_set_player_count(2);
        EXPECT_EQ(load(std::string("[KeyMap]\nVolumeDown = ") + c.value + "\n"), c.said);
        g_config.Volume = 50;
        host_key_event(c.key, c.mods, 1);
        host_key_event(c.key, c.mods, 0);
        EXPECT_EQ(g_config.Volume, c.lowers ? 45 : 50);
    }
}

// The launcher writes the keys SDL names with a ',', '=' or '-' by spelled
// names too: a ',' ends a key of a [KeyMap] row, and Shift+= or Shift+- on
// the volume rows are the volume keys' old defaults, which the reader moves
// to the keypad. Spelled, with modifiers or without, each reaches its key
// and nothing moves; a "," alone, as older launchers wrote the comma key,
// is that key; the other forms written before read as they did, and a key
// the reader cannot take is named as the row writes it.
TEST_F(Input, KeyMapNamesOfPunctuationKeysReachTheirKeys)
{
    sdl_key_names names;
    const struct {
        const char *row, *value;
        uint32_t key;
        uint16_t mods;
        int change;
        bool moved;
        const char *said;
    } cases[] = {
        {"VolumeDown", "Comma", SDLK_COMMA, 0, -5, false, ""},
        {"VolumeDown", "COMMA", SDLK_COMMA, 0, -5, false, ""},
        {"VolumeDown", "Comma", SDLK_KP_COMMA, 0, 0, false, ""},
        {"VolumeUp", "Keypad Comma", SDLK_KP_COMMA, 0, 5, false, ""},
        {"VolumeUp", "Shift+Comma", SDLK_COMMA, SDL_KMOD_LSHIFT, 5, false, ""},
        {"VolumeUp", "Shift+Comma", SDLK_COMMA, 0, 0, false, ""},
        {"VolumeDown", "Ctrl+Alt+Keypad Comma", SDLK_KP_COMMA, SDL_KMOD_RCTRL | SDL_KMOD_LALT, -5, false, ""},
        {"VolumeDown", "Ctrl+Hash", SDLK_HASH, SDL_KMOD_LCTRL, -5, false, ""},
        {"VolumeUp", "Shift+Equals", SDLK_EQUALS, SDL_KMOD_LSHIFT, 5, false, ""},
        {"VolumeUp", "Shift+Equals", SDLK_KP_PLUS, 0, 0, false, ""},
        {"VolumeDown", "Shift+Minus", SDLK_MINUS, SDL_KMOD_RSHIFT, -5, false, ""},
        {"VolumeDown", "Minus", SDLK_MINUS, 0, -5, false, ""},
        {"VolumeUp", "Equals", SDLK_EQUALS, 0, 5, false, ""},
        {"VolumeUp", "Keypad +", SDLK_KP_PLUS, 0, 5, false, ""},
        {"VolumeUp", "Shift+Keypad +", SDLK_KP_PLUS, SDL_KMOD_LSHIFT, 5, false, ""},
        {"VolumeUp", "Keypad =", SDLK_KP_EQUALS, 0, 5, false, ""},
        {"VolumeUp", "Shift++", SDLK_PLUS, SDL_KMOD_LSHIFT, 5, false, ""},
        {"VolumeDown", "Commas", SDLK_COMMA, 0, 0, false, "Unknown key: 'Commas'\n"},
        {"VolumeDown", "Shift+Bogus", SDLK_B, SDL_KMOD_LSHIFT, 0, false, "Unknown key: 'Shift+Bogus'\n"},
        // Forms written before: a ',' alone is the key, elsewhere it parts
        // keys; a '#' starts a comment; Shift+= and Shift+- move to the keypad.
        {"VolumeDown", ",", SDLK_COMMA, 0, -5, false, ""},
        {"VolumeUp", " , ", SDLK_COMMA, 0, 5, false, ""},
        {"VolumeDown", "Keypad ,", SDLK_KP_COMMA, 0, 0, false, "Unknown key: 'Keypad ,'\n"},
        {"VolumeDown", "Shift+,", SDLK_COMMA, SDL_KMOD_LSHIFT, 0, false, "Unknown key: 'Shift+,'\n"},
        {"VolumeDown", "Ctrl+#", SDLK_HASH, SDL_KMOD_LCTRL, 0, false, "Unknown key: 'Ctrl+#'\n"},
        {"VolumeDown", "F1 ,F2", SDLK_F2, 0, -5, false, "Unknown key: 'F1 '\n"},
        {"VolumeUp", "Shift+=", SDLK_KP_PLUS, 0, 5, true, ""},
        {"VolumeUp", "Shift+=", SDLK_EQUALS, SDL_KMOD_LSHIFT, 0, true, ""},
        {"VolumeDown", "Shift+-", SDLK_KP_MINUS, 0, -5, true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.row) + " = " + c.value);
        config_reset();
        config_set_player_count(2);
        EXPECT_EQ(load(std::string("[KeyMap]\n") + c.row + " = " + c.value + "\n"), c.said);
        EXPECT_EQ(config_volume_keys_migrated() != 0, c.moved);
        g_config.Volume = 50;
        host_key_event(c.key, c.mods, 1);
        host_key_event(c.key, c.mods, 0);
        EXPECT_EQ(g_config.Volume, 50 + c.change);
    }
}

TEST_F(Input, HeldActionsFollowPressAndRelease)
{
    configure("", 8);
    host_run_action(kAction_Turbo, 1);
    EXPECT_EQ(g_run.turbo, 1);
    host_run_action(kAction_Turbo, 0);
    EXPECT_EQ(g_run.turbo, 0);
    // Key controls go to the players' key-action words, apart from the
    // keyboard word that the loop rebuilds every frame.
    host_run_action(7, 1);  // player 1 A
    host_run_action(13, 1); // player 2 Up
    host_set_keyboard_word(0);
    EXPECT_EQ(host_hotkey_word(1), 1u << 8);
    EXPECT_EQ(host_hotkey_word(2), kUp);
    host_run_action(7, 0);
    EXPECT_EQ(host_hotkey_word(1), 0);
    EXPECT_EQ(host_hotkey_word(2), kUp);
    host_run_action(kAction_ControlsP3 + 12 * 5 + 11, 1); // player 8 R
    EXPECT_EQ(host_hotkey_word(8), 1u << 11);
    EXPECT_EQ(host_gamepad_word(8), 0);
    host_run_action(kAction_ControlsP3 + 12 * 5 + 11, 0);
    EXPECT_EQ(host_hotkey_word(8), 0);
    EXPECT_EQ(host_keyboard_word(), 0u);
}

// A key let go while a modifier it was pressed without is held (or the
// other way round) releases what its press pressed: with the key map's
// Select on Right Shift, A held, Select pressed, A let go leaves no A held.
TEST_F(Input, AKeyReleasedUnderOtherModifiersReleasesWhatItsPressPressed)
{
    configure("");
    const uint16_t kA = 1u << 8;
    host_key_event(SDLK_X, 0, 1);
    host_key_event(SDLK_RSHIFT, SDL_KMOD_RSHIFT, 1);
    EXPECT_EQ(host_hotkey_word(1), kA | kSelect);
    host_key_event(SDLK_X, SDL_KMOD_RSHIFT, 1); // a repeat of the held key
    EXPECT_EQ(host_hotkey_word(1), kA | kSelect);
    host_key_event(SDLK_X, SDL_KMOD_RSHIFT, 0);
    EXPECT_EQ(host_hotkey_word(1), kSelect);
    host_key_event(SDLK_RSHIFT, 0, 0);
    EXPECT_EQ(host_hotkey_word(1), 0);

    // Turbo on Tab, let go with Shift held; Shift+F5 (save slot 5) let go
    // after Shift is the save's release, not a release of F5's load.
    host_key_event(SDLK_TAB, 0, 1);
    EXPECT_EQ(g_run.turbo, 1);
    host_key_event(SDLK_TAB, SDL_KMOD_LSHIFT, 0);
    EXPECT_EQ(g_run.turbo, 0);
    EXPECT_EQ(host_key_action(SDLK_F5, SDL_KMOD_LSHIFT, 1), kAction_Save0 + 4);
    EXPECT_EQ(host_key_action(SDLK_F5, 0, 0), kAction_Save0 + 4);
    // A release without a press seen goes by the key map as it stands.
    EXPECT_EQ(host_key_action(SDLK_F5, 0, 0), kAction_Load0 + 4);
}

// When the host stops seeing key events (a window loop of its own took
// them, the window lost the focus, the key map was reloaded), the keys it
// saw pressed are let go: what they hold is released, and a key's next press
// goes by the key map as it stands, not by the press seen before.
TEST_F(Input, KeysTheHostNoLongerSeesAreLetGoWithWhatTheyHold)
{
    configure("[KeyMap]\nControlsP3 = I, J, K, L, O, Y, W, Q, E, T, G, H\n", 3);
    const uint16_t kA = 1u << 8;
    EXPECT_EQ(host_key_action(SDLK_F5, SDL_KMOD_LSHIFT, 1), kAction_Save0 + 4);
    host_key_event(SDLK_X, 0, 1);   // player 1's A in the key map
    host_key_event(SDLK_W, 0, 1);   // player 3's A
    host_key_event(SDLK_TAB, 0, 1); // Turbo
    host_set_keyboard_word(kA);
    ASSERT_EQ(host_hotkey_word(1), kA);
    ASSERT_EQ(host_hotkey_word(3), kA);
    ASSERT_EQ(g_run.turbo, 1);

    host_keys_let_go();
    EXPECT_EQ(host_hotkey_word(1), 0);
    EXPECT_EQ(host_hotkey_word(3), 0);
    EXPECT_EQ(g_run.turbo, 0);
    EXPECT_EQ(host_keyboard_word(), 0u) << "until the loop builds it again";
    // F5 alone is a load now; before, the Shift+F5 press it never saw let go
    // would have been the action of every F5 press and release.
    EXPECT_EQ(host_key_action(SDLK_F5, 0, 1), kAction_Load0 + 4);
    EXPECT_EQ(host_key_action(SDLK_F5, 0, 0), kAction_Load0 + 4);
    // A late release of a key let go releases what the map gives it.
    host_key_event(SDLK_X, 0, 0);
    EXPECT_EQ(host_hotkey_word(1), 0);
    // A press seen afterwards holds as ever.
    host_key_event(SDLK_W, 0, 1);
    EXPECT_EQ(host_hotkey_word(3), kA);
    host_key_event(SDLK_W, SDL_KMOD_LCTRL, 0);
    EXPECT_EQ(host_hotkey_word(3), 0);

    // The buttons an overlay gave back held stay out of the game until let go.
    host_input_hold_over(kA | kB);
    EXPECT_EQ(host_input_held_over(kA | kB), kA | kB);
    EXPECT_EQ(host_input_held_over(kA), kA) << "B was let go";
    EXPECT_EQ(host_input_held_over(kA | kB), kA) << "B pressed again is a new press";
    EXPECT_EQ(host_input_held_over(0), 0u);
}

TEST_F(Input, TogglesAndRequests)
{
    configure("");
    g_config.VSync = 2;
    host_run_action(kAction_ToggleVSync, 1);
    EXPECT_EQ(g_config.VSync, 0); // adaptive counts as on
    host_run_action(kAction_ToggleVSync, 1);
    EXPECT_EQ(g_config.VSync, 1);

    g_config.RunAhead = 3;
    for (int press = 0; press < 3; ++press)
        host_run_action(kAction_ToggleRunAhead, 1);
    EXPECT_EQ(runahead_frames(), 4);
    g_config.RunAhead = -7;
    host_run_action(kAction_ToggleRunAhead, 1);
    EXPECT_EQ(g_config.RunAhead, 0);
    g_config.RunAhead = INT32_MAX;
    host_run_action(kAction_ToggleRunAhead, 1);
    EXPECT_EQ(g_config.RunAhead, 0);
    EXPECT_EQ(runahead_frames(), 0);

    g_config.FrameBlend = 0;
    host_run_action(kAction_ToggleFrameBlend, 1);
    EXPECT_EQ(g_config.FrameBlend, 1);
    host_run_action(kAction_ToggleFrameBlend, 1);
    EXPECT_EQ(g_config.FrameBlend, 0);

    g_config.Fullscreen = 0;
    g_config.Dirty = 0;
    host_run_action(kAction_Fullscreen, 1);
    EXPECT_EQ(g_config.Fullscreen, 1);
    EXPECT_EQ(g_config.Dirty, 1);
    // In a run that is full screen for itself alone, toggling it is the
    // player's choice: config.ini keeps what the toggles left.
    write("config.ini", "[Graphics]\nFullscreen = 0\n");
    g_config.Fullscreen = 0;
    config_fullscreen_for_run();
    host_run_action(kAction_Fullscreen, 1);
    host_run_action(kAction_Fullscreen, 1);
    EXPECT_EQ(g_config.Fullscreen, 1);
    WriteConfigFile("config.ini");
    EXPECT_EQ(read("config.ini").rfind("[Graphics]\nFullscreen = 1\n", 0), 0u) << read("config.ini");

    host_run_action(kAction_Pause, 1);
    EXPECT_EQ(g_run.paused, 1);
    host_run_action(kAction_PauseDimmed, 1);
    EXPECT_EQ(g_run.paused, 0);

    const int fps = osd_fps_visible();
    host_run_action(kAction_DisplayPerf, 1);
    EXPECT_NE(osd_fps_visible(), fps);

    host_run_action(kAction_SaveStateMenu, 1);
    host_run_action(kAction_Rewind, 1);
    EXPECT_EQ(g_run.request_browser, 1);
    EXPECT_EQ(g_run.request_rewind, 1);

    g_desc.in_game_launcher = 0;
    host_run_action(kAction_OpenLauncher, 1);
    EXPECT_EQ(g_run.request_launcher, 0);
    g_desc.in_game_launcher = 1;
    host_run_action(kAction_OpenLauncher, 1);
    EXPECT_EQ(g_run.request_launcher, 1);

    g_config.NewRenderer = 1;
    EXPECT_EQ(stdout_of([] { host_run_action(kAction_ToggleRenderer, 1); }), "New renderer = 0\n");
    EXPECT_EQ(g_config.NewRenderer, 0);
    EXPECT_EQ(stdout_of([] { host_run_action(kAction_ToggleRenderer, 1); }), "New renderer = 1\n");
    EXPECT_EQ(stdout_of([] { host_run_action(kAction_ToggleWidescreen, 1); }),
              "Widescreen is a per-title presentation setting; see the launcher's Mods page.\n");
    EXPECT_EQ(stdout_of([] { host_run_action(kAction_ToggleWidescreen, 0); }), "");
}

// The load hotkey on a slot that is refused, or has no file, says so on
// the display.
TEST_F(Input, ALoadHotkeyShowsARefusal)
{
    configure("");
    saves_ensure_dirs();
    ASSERT_EQ(::mkfifo("saves/save2.sav", 0600), 0);
    const struct {
        int slot;
        const char *toast;
    } cases[] = {
        {2, "Slot 2 not loaded: it is not a regular file"},
        {4, "Slot 4 empty"},
    };
    auto load = [](int slot) {
        ::testing::internal::CaptureStdout();
        host_run_action(kAction_Load0 + slot, 1);
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    };
    for (const auto &c : cases) {
        load(c.slot);
        EXPECT_STREQ(osd_toast_text(), c.toast);
    }

    // Refusals before the file is read give their own reason, not the one
    // an earlier refusal left.
    load(2);
    static game_info vetoing{};
    vetoing.state_allowed = [] { return 0; };
    snes_attach_game_info(&vetoing);
    std::fclose(std::fopen("saves/save3.sav", "wb"));
    EXPECT_EQ(load(3), "*** Loading slot 3: saves/save3.sav\n"
                       "*** Slot 3 not loaded (save state refused: the title does not allow a load now)\n");
    EXPECT_STREQ(osd_toast_text(), "Slot 3 not loaded: the title does not allow a load now");
    snes_attach_game_info(nullptr);

    load(2);
    ASSERT_TRUE(saves_set_folder(std::string(125, 'f').c_str()));
    EXPECT_EQ(load(5), "*** Slot 5 not loaded (save state refused: the slot's file name is too long)\n");
    EXPECT_STREQ(osd_toast_text(), "Slot 5 not loaded: the slot's file name is too long");
    saves_set_folder("saves");
}

TEST_F(Input, LoadAndSaveReachTheirSlots)
{
    configure("");
    const struct {
        int action;
        const char *line;
    } cases[] = {
        {kAction_Save0, "*** Saving slot 0: saves/save0.sav\n"},
        {kAction_Save0 + 7, "*** Saving slot 7: saves/save7.sav\n"},
        // These tests run no machine: the loads are refused, and say so.
        {kAction_Load0 + 7, "*** Loading slot 7: saves/save7.sav\n"
                            "*** Slot 7 not loaded (save state refused: no machine)\n"},
        {kAction_Load0, "*** Loading slot 0: saves/save0.sav\n"
                        "*** Slot 0 not loaded (save state refused: no machine)\n"},
    };
    for (const auto &c : cases) {
        g_run.pacer_restart = 0;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        host_run_action(c.action, 1);
        std::fflush(stdout);
        const std::string out = ::testing::internal::GetCapturedStdout();
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, c.line);
        // A load is followed by the after-load step.
        EXPECT_EQ(g_run.pacer_restart, c.action < kAction_Save0 ? 1 : 0) << c.line;
    }
}

// Presses count from when they happened (the key event's timestamp), not
// from when a loop held up (by the first picture's read-back, say) got round
// to them: here every event is handled at once, whatever its time says.
TEST_F(Input, ScreenshotPressesCountFromTheirKeyEventsTimes)
{
    configure("[KeyMap]\nScreenshot = k\n");
    g_config.OutputMethod = 1; // each accepted request then says so on stderr
    const char kLine[] = "Screenshots require OutputMethod = OpenGL in config.ini (shaders share the same limitation).\n";
    // Well past the clock's present, so a request dated by the clock instead
    // of its event would count from a time long before these presses.
    const uint64_t base = SDL_GetTicksNS() + 100ull * 1000000000ull;
    const struct {
        uint64_t at_ms;
        bool taken;
    } presses[] = {{0, true},     {20, false},   {100, false},  {499, false},
                   {500, true},   {1600, true},  {1650, false}, {2099, false}, {2100, true}};
    for (const auto &press : presses) {
        SDL_Event key{};
        key.type = SDL_EVENT_KEY_DOWN;
        key.key.key = SDLK_K;
        key.key.down = true;
        key.key.timestamp = base + press.at_ms * 1000000ull;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(host_keyboard_event(&key), 1);
        key.type = SDL_EVENT_KEY_UP;
        key.key.down = false;
        key.key.timestamp += 5000000ull;
        EXPECT_EQ(host_keyboard_event(&key), 1);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), press.taken ? kLine : "") << press.at_ms << " ms";
        EXPECT_EQ(host_input_event_time(), 0u) << "the time is the event's only while it is handled";
    }
    SDL_Event other{};
    other.type = SDL_EVENT_MOUSE_MOTION;
    EXPECT_EQ(host_keyboard_event(&other), 0);
}

TEST_F(Input, KeysGoThroughTheKeyMapAndIRotatesTheInterpolation)
{
    configure("[KeyMap]\nPause = Shift+p\n");
    host_key_event('p', KEYNAME_MOD_LSHIFT, 1);
    EXPECT_EQ(g_run.paused, 1);
    host_key_event('p', 0, 1); // PauseDimmed
    EXPECT_EQ(g_run.paused, 0);

    dsp_interpolation_set(0);
    const char *names[] = {"Audio: Cubic", "Audio: Sinc (Lanczos)", "Audio: Gaussian (hardware)"};
    for (int i = 0; i < 3; ++i) {
        host_key_event('i', 0, 1);
        EXPECT_EQ(dsp_interpolation_get(), (i + 1) % 3);
        EXPECT_EQ(read("audio_interpolation.txt"), std::to_string((i + 1) % 3) + "\n");
        EXPECT_STREQ(osd_toast_text(), names[i]);
    }
    host_key_event('i', 0, 0); // a release does nothing
    EXPECT_EQ(dsp_interpolation_get(), 0);
    // Bound to an action, "i" is that action.
    configure("[KeyMap]\nTurbo = i\n");
    host_key_event('i', 0, 1);
    EXPECT_EQ(g_run.turbo, 1);
    EXPECT_EQ(dsp_interpolation_get(), 0);
}

// ---- Devices -------------------------------------------------------------------

// SDL's virtual joysticks as the devices: gamepads with 6 axes and 15
// buttons, or plain joysticks.
struct Devices : Input {
    std::vector<SDL_JoystickID> attached;
    std::vector<SDL_Joystick *> handles;

    void SetUp() override
    {
        Input::SetUp();
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
        int count = 0;
        SDL_free(SDL_GetJoysticks(&count));
        if (count != 0)
            GTEST_SKIP() << "real joysticks are attached";
        configure("");
        drain();
    }
    void TearDown() override
    {
        host_input_reset();
        for (SDL_Joystick *h : handles)
            if (h)
                SDL_CloseJoystick(h);
        for (SDL_JoystickID id : attached)
            SDL_DetachVirtualJoystick(id);
        SDL_Quit();
        Input::TearDown();
    }
    SDL_JoystickID attach(const char *name, bool gamepad = true)
    {
        SDL_VirtualJoystickDesc desc;
        SDL_INIT_INTERFACE(&desc);
        desc.type = gamepad ? SDL_JOYSTICK_TYPE_GAMEPAD : SDL_JOYSTICK_TYPE_FLIGHT_STICK;
        desc.naxes = gamepad ? 6 : 2;
        desc.nbuttons = gamepad ? 15 : 4;
        desc.name = name;
        const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
        EXPECT_NE(id, 0u) << SDL_GetError();
        attached.push_back(id);
        handles.push_back(SDL_OpenJoystick(id));
        return id;
    }
    void detach(SDL_JoystickID id)
    {
        for (size_t i = 0; i < attached.size(); ++i) {
            if (attached[i] != id)
                continue;
            SDL_CloseJoystick(handles[i]);
            SDL_DetachVirtualJoystick(id);
            attached.erase(attached.begin() + (long)i);
            handles.erase(handles.begin() + (long)i);
            return;
        }
    }
    SDL_Joystick *handle(SDL_JoystickID id)
    {
        for (size_t i = 0; i < attached.size(); ++i)
            if (attached[i] == id)
                return handles[i];
        return nullptr;
    }
    // Pending events thrown away: pads present before the run starts.
    static void drain()
    {
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) {
        }
    }
    // Pending events into host_event; what it printed on stdout.
    static std::string pump()
    {
        ::testing::internal::CaptureStdout();
        SDL_Event ev;
        while (SDL_PollEvent(&ev))
            host_event(&ev);
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }
    static std::string open_all()
    {
        drain();
        ::testing::internal::CaptureStdout();
        host_open_gamepads();
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(Devices, NoJoystickPrintsTheHint)
{
    EXPECT_EQ(open_all(), "[Gamepad] SDL reports 0 joystick(s). enable_gamepad=[1,1,0,0,0]\n"
                          "[Gamepad] No joysticks detected. Plug the controller in (it is picked up when it "
                          "connects), or check that this user may read its device under /dev/input.\n");
}

TEST_F(Devices, TheLaunchersPadGoesBackToItsPlayer)
{
    const SDL_JoystickID pad = attach("pad A");
    host_set_chosen_gamepad(2, pad + 1, nullptr);
    EXPECT_EQ(open_all(), "[Gamepad] SDL reports 1 joystick(s). enable_gamepad=[1,1,0,0,0]\n"
                          "[Gamepad]   #0 name=pad A is_game_controller=1\n"
                          "Found controller 'pad A' assigning to player 2\n");
    EXPECT_EQ(host_pad_slot_of(pad), 2);
    EXPECT_FALSE(host_pad_slot_assigned(1));
    // It drops out and comes back under the same id while slot 1 is free.
    SDL_Event ev = {};
    ev.gdevice.type = SDL_EVENT_GAMEPAD_REMOVED;
    ev.gdevice.which = pad;
    EXPECT_EQ(host_event(&ev), 1);
    EXPECT_EQ(host_pad_slot_of(pad), 0);
    ev.gdevice.type = SDL_EVENT_GAMEPAD_ADDED;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(host_event(&ev), 1);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Found controller 'pad A' assigning to player 2\n");
    EXPECT_EQ(host_pad_slot_of(pad), 2);
    // An added event for a pad that already has its slot changes nothing.
    ::testing::internal::CaptureStdout();
    host_event(&ev);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(Devices, AnotherPadKeepsOffASlotReservedForAConnectedPad)
{
    const SDL_JoystickID a = attach("pad A");
    const SDL_JoystickID b = attach("pad B");
    host_set_chosen_gamepad(1, a + 1, nullptr);
    drain();
    ::testing::internal::CaptureStdout();
    host_open_gamepad(b); // first, while pad A waits for player 1
    host_open_gamepad(a);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Found controller 'pad B' assigning to player 2\nFound controller 'pad A' assigning to player 1\n");
    // Once pad A is gone its player is free for anyone (pad B's own player
    // index, 2, is turned off here).
    host_input_reset();
    host_set_chosen_gamepad(1, a + 1, nullptr);
    g_config.EnableGamepad[1] = 0;
    detach(a);
    drain();
    ::testing::internal::CaptureStdout();
    host_open_gamepad(b);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Found controller 'pad B' assigning to player 1\n");
}

// The start-up launcher's SDL numbered the pads before the run's SDL
// numbered them anew: the chosen pad is found again by its GUID. Where the
// number still names the pad (the in-game launcher shares the run's SDL) it
// tells twins of one GUID apart.
TEST_F(Devices, AChosenPadIsFoundByItsGuidAndTwinsByTheirNumbers)
{
    const auto guid = [](SDL_JoystickID id) {
        char text[40];
        SDL_GUIDToString(SDL_GetJoystickGUIDForID(id), text, sizeof text);
        return std::string(text);
    };
    SDL_JoystickID a = attach("pad A"), b = attach("pad B");
    ASSERT_NE(guid(a), guid(b));
    constexpr uint32_t kGone = 0x7FFF0000u; // a number of the launcher's SDL
    host_set_chosen_gamepad(1, kGone + 1, guid(b).c_str());
    EXPECT_EQ(host_chosen_gamepad_guid(1), guid(b));
    const std::string out = open_all();
    EXPECT_NE(out.find("Found controller 'pad B' assigning to player 1\n"), std::string::npos) << out;
    EXPECT_EQ(host_pad_slot_of(b), 1);
    EXPECT_EQ(host_pad_slot_of(a), 2);

    const struct {
        const char *name;
        bool first_by_number; // player 1 chose the second twin by its number
        int first_slot, second_slot;
    } cases[] = {{"by GUID: in the list's order", false, 1, 2}, {"the chosen number first", true, 2, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        host_input_reset();
        detach(a);
        detach(b);
        a = attach("twin");
        b = attach("twin");
        ASSERT_EQ(guid(a), guid(b));
        host_set_chosen_gamepad(1, c.first_by_number ? b + 1 : kGone + 1, guid(b).c_str());
        host_set_chosen_gamepad(2, kGone + 2, guid(a).c_str());
        open_all();
        EXPECT_EQ(host_pad_slot_of(a), c.first_slot);
        EXPECT_EQ(host_pad_slot_of(b), c.second_slot);
    }

    // The other twin, unplugged and plugged in again (listed last now), goes
    // back to player 2; player 1 keeps the twin it chose.
    detach(a);
    SDL_Event ev = {};
    ev.gdevice.type = SDL_EVENT_GAMEPAD_REMOVED;
    ev.gdevice.which = a;
    host_event(&ev);
    drain();
    const SDL_JoystickID again = attach("twin");
    ::testing::internal::CaptureStdout();
    host_open_gamepad(again);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Found controller 'twin' assigning to player 2\n");
    EXPECT_EQ(host_pad_slot_of(b), 1);
}

// Whether a reopen would move a player onto the pad it chose: only for a
// choice that names another attached pad than the one the player holds.
TEST_F(Devices, ThePadsAreAsChosenUntilAPlayerChoosesAnotherAttachedPad)
{
    const SDL_JoystickID a = attach("pad A"), b = attach("pad B");
    char b_guid[40];
    SDL_GUIDToString(SDL_GetJoystickGUIDForID(b), b_guid, sizeof b_guid);
    constexpr uint32_t kGone = 0x7FFF0000u; // a number of the start-up launcher's SDL
    host_set_chosen_gamepad(1, kGone + 1, b_guid);
    open_all();
    ASSERT_EQ(host_pad_slot_of(b), 1);
    ASSERT_EQ(host_pad_slot_of(a), 2);
    char text[40] = "x";
    host_pad_slot_guid(1, text, sizeof text);
    EXPECT_STREQ(text, b_guid);
    host_pad_slot_guid(3, text, sizeof text);
    EXPECT_STREQ(text, "") << "a free slot";
    EXPECT_EQ(host_pads_as_chosen(), 1) << "found again by its GUID";

    // The in-game launcher names each player's pad by its number.
    host_set_chosen_gamepad(1, b + 1, b_guid);
    EXPECT_EQ(host_pads_as_chosen(), 1);
    host_set_chosen_gamepad(1, a + 1, "");
    EXPECT_EQ(host_pads_as_chosen(), 0) << "player 2 holds the pad player 1 picked";
    g_config.EnableGamepad[0] = 0;
    EXPECT_EQ(host_pads_as_chosen(), 1) << "player 1 plays on no pad";
    g_config.EnableGamepad[0] = 1;
    ::testing::internal::CaptureStdout();
    host_reopen_gamepads();
    std::fflush(stdout);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(host_pad_slot_of(a), 1);
    EXPECT_EQ(host_pad_slot_of(b), 2);
    EXPECT_EQ(host_pads_as_chosen(), 1);

    // A chosen pad unplugged leaves the players where they are.
    host_set_chosen_gamepad(2, a + 1, "");
    host_set_chosen_gamepad(1, 0, "");
    detach(a);
    pump();
    EXPECT_EQ(host_pad_slot_of(b), 2);
    EXPECT_EQ(host_pads_as_chosen(), 1);
}

TEST_F(Devices, WithTheFirstGamepadOffTheFirstPadGoesToPlayerTwo)
{
    g_config.EnableGamepad[0] = 0;
    attach("pad A");
    const std::string out = open_all();
    EXPECT_NE(out.find("enable_gamepad=[0,1,0,0,0]\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Found controller 'pad A' assigning to player 2\n"), std::string::npos) << out;
    EXPECT_FALSE(host_pad_slot_assigned(1));
    EXPECT_TRUE(host_pad_slot_assigned(2));
}

TEST_F(Devices, NinePadsFillEightSlots)
{
    configure("", 8);
    for (int p = 0; p < 8; ++p)
        g_config.EnableGamepad[p] = 1;
    std::vector<SDL_JoystickID> ids;
    for (int i = 1; i <= 9; ++i)
        ids.push_back(attach(("pad " + std::to_string(i)).c_str()));
    const std::string out = open_all();
    std::string expected = "[Gamepad] SDL reports 9 joystick(s). enable_gamepad=[1,1,1,1,1]\n";
    for (int i = 1; i <= 9; ++i)
        expected += "[Gamepad]   #" + std::to_string(i - 1) + " name=pad " + std::to_string(i) + " is_game_controller=1\n";
    for (int i = 1; i <= 9; ++i)
        expected += "Found controller 'pad " + std::to_string(i) + "' assigning to player " +
                    std::to_string(i <= 8 ? i : 0) + "\n";
    EXPECT_EQ(out, expected);
    for (int slot = 1; slot <= 8; ++slot)
        EXPECT_EQ(host_pad_slot_of(ids[(size_t)slot - 1]), slot);
    EXPECT_EQ(host_pad_slot_of(ids[8]), 0);
}

TEST_F(Devices, APlainJoystickIsARawOne)
{
    const SDL_JoystickID stick = attach("plain stick", false);
    const std::string out = open_all();
    EXPECT_NE(out.find("[Gamepad]   #0 name=plain stick is_game_controller=0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Found unmapped raw joystick 'plain stick' assigning to player 1\n"), std::string::npos) << out;
    const host_pad_slot *s = host_pad_slot_get(1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->raw, 1);
    EXPECT_EQ(s->joystick_id, (int32_t)stick);
    // Its button 1 is the pad's B: the SNES A; its axes are the stick.
    SDL_SetJoystickVirtualButton(handle(stick), 1, true);
    SDL_SetJoystickVirtualAxis(handle(stick), 1, -32768);
    pump();
    EXPECT_EQ(host_gamepad_word(1), 1u << 8);
    EXPECT_EQ(host_pad_stick_dpad(1), kUp);
    // Unplugged: the button is released first, then the slot is free.
    detach(stick);
    pump();
    EXPECT_EQ(host_gamepad_word(1), 0);
    EXPECT_FALSE(host_pad_slot_assigned(1));
    EXPECT_EQ(host_pad_stick_dpad(1), 0);
}

TEST_F(Devices, EventsDriveTheSlotAndARemovalReleasesHeldButtons)
{
    const SDL_JoystickID pad = attach("pad A");
    open_all();
    ASSERT_EQ(host_pad_slot_of(pad), 1);
    SDL_SetJoystickVirtualButton(handle(pad), SDL_GAMEPAD_BUTTON_SOUTH, true); // the SNES B
    SDL_SetJoystickVirtualAxis(handle(pad), SDL_GAMEPAD_AXIS_LEFTX, 32767);
    SDL_SetJoystickVirtualAxis(handle(pad), SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767);
    pump();
    EXPECT_EQ(host_gamepad_word(1), kB);
    EXPECT_EQ(host_pad_stick_dpad(1), kRight);
    EXPECT_EQ(host_pad_raw_buttons(1), (1u << kPad_A) | (1u << HOST_PAD_RIGHT_TRIGGER));

    // A hotkey held on the pad sees its release when the pad goes.
    configure("[GamepadMap]\nTurbo = Guide\n");
    SDL_SetJoystickVirtualButton(handle(pad), SDL_GAMEPAD_BUTTON_GUIDE, true);
    pump();
    EXPECT_EQ(g_run.turbo, 1);
    detach(pad);
    EXPECT_EQ(pump(), "");
    EXPECT_EQ(g_run.turbo, 0);
    EXPECT_EQ(host_gamepad_word(1), 0);
    EXPECT_FALSE(host_pad_slot_assigned(1));
    // Plugged in again it gets player 1 back, as a new device.
    const SDL_JoystickID again = attach("pad A");
    EXPECT_EQ(pump(), "Found controller 'pad A' assigning to player 1\n");
    EXPECT_EQ(host_pad_slot_of(again), 1);
}

// The in-game launcher's window loop takes the pads' events too: when it
// gives the input back, each pad is read again, so a button let go
// meanwhile is released (a hotkey on it too) and the stick is where it is.
// A button pressed meanwhile counts from its next press.
TEST_F(Devices, TakingTheInputBackReleasesWhatThePadsLetGoMeanwhile)
{
    configure("[GamepadMap]\nTurbo = Guide\n");
    const SDL_JoystickID pad = attach("pad A");
    open_all();
    ASSERT_EQ(host_pad_slot_of(pad), 1);
    SDL_Joystick *h = handle(pad);
    SDL_SetJoystickVirtualButton(h, SDL_GAMEPAD_BUTTON_SOUTH, true); // the SNES B
    SDL_SetJoystickVirtualButton(h, SDL_GAMEPAD_BUTTON_BACK, true);  // Select
    SDL_SetJoystickVirtualButton(h, SDL_GAMEPAD_BUTTON_GUIDE, true); // Turbo
    SDL_SetJoystickVirtualAxis(h, SDL_GAMEPAD_AXIS_LEFTX, 32767);
    SDL_SetJoystickVirtualAxis(h, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767);
    pump();
    ASSERT_EQ(host_gamepad_word(1), kB | kSelect);
    ASSERT_EQ(g_run.turbo, 1);
    ASSERT_EQ(host_pad_stick_dpad(1), kRight);

    // Meanwhile: B, Guide and the trigger let go, the stick moved up, Start
    // pressed; another loop takes the events.
    SDL_SetJoystickVirtualButton(h, SDL_GAMEPAD_BUTTON_SOUTH, false);
    SDL_SetJoystickVirtualButton(h, SDL_GAMEPAD_BUTTON_GUIDE, false);
    SDL_SetJoystickVirtualButton(h, SDL_GAMEPAD_BUTTON_START, true);
    SDL_SetJoystickVirtualAxis(h, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, -32768); // the trigger's rest
    SDL_SetJoystickVirtualAxis(h, SDL_GAMEPAD_AXIS_LEFTX, 0);
    SDL_SetJoystickVirtualAxis(h, SDL_GAMEPAD_AXIS_LEFTY, -32768);
    drain();
    ASSERT_EQ(host_gamepad_word(1), kB | kSelect) << "nothing seen yet";

    host_input_take_back();
    EXPECT_EQ(host_gamepad_word(1), kSelect) << "Select is still held";
    EXPECT_EQ(g_run.turbo, 0);
    EXPECT_EQ(host_pad_raw_buttons(1), 1u << kPad_Back);
    EXPECT_EQ(host_pad_stick_dpad(1), kUp);
    // Start counts once pressed again.
    SDL_SetJoystickVirtualButton(h, SDL_GAMEPAD_BUTTON_START, false);
    pump();
    SDL_SetJoystickVirtualButton(h, SDL_GAMEPAD_BUTTON_START, true);
    pump();
    EXPECT_EQ(host_gamepad_word(1), kSelect | kStart);
}

TEST_F(Devices, ReopenStartsOverFromTheAttachedPads)
{
    const SDL_JoystickID a = attach("pad A");
    const SDL_JoystickID stick = attach("plain stick", false);
    open_all();
    ASSERT_EQ(host_pad_slot_of(a), 1);
    ASSERT_EQ(host_pad_slot_of(stick), 2);
    host_pad_set_button(1, kPad_Back, 1);
    ASSERT_EQ(host_gamepad_word(1), kSelect);
    // The launcher turned player 1's gamepad off.
    g_config.EnableGamepad[0] = 0;
    ::testing::internal::CaptureStdout();
    host_reopen_gamepads();
    std::fflush(stdout);
    // No player is left for the plain stick: it is closed without a line.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Found controller 'pad A' assigning to player 2\n");
    EXPECT_EQ(host_gamepad_word(1), 0);
    EXPECT_EQ(host_pad_slot_of(a), 2);
    EXPECT_EQ(host_pad_slot_of(stick), 0);
}

} // namespace
