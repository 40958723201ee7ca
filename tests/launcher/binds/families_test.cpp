// The binds dispatcher on the families whose files a sibling runtime shares:
// fake PS1, N64, NES, Genesis and Game Boy hosts, with SDL virtual gamepads
// where a pad is needed.
#include "launcher/binds/binds.h"
#include "launcher/window/window.h"
#include "tests/support/virtual_pad.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include "tests/support/test_folders.h"

namespace fs = std::filesystem;

namespace {

// Deletes what an earlier run or call left under the same name, so each test passes its own name:
// a second host_setup with the first one's name would wipe the first one's files.
fs::path fresh_dir(const std::string &name)
{
    fs::path p = test_folders::temp_for_run("families") / name;
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// Binary mode keeps the bytes as written, so the "\n" in the expected strings matches exactly. A
// file that cannot be opened gives an empty string, not an error.
std::string slurp(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Replaces the whole file. The temporary stream is closed at the end of the statement, so the text
// is on disk before the next load reads it.
void write(const fs::path &p, const std::string &text) { std::ofstream(p, std::ios::binary) << text; }

// One simulated launcher with its own folder. The constructor only initialises the model; nothing
// is read until load() or restart(). A test that needs other host fields changes them after
// construction and calls restart(), which initialises a new model with them.
struct host_setup {
    fs::path dir, config, bindings;
    launcher_host_config host{};
    std::unique_ptr<launcher_model> model = std::make_unique<launcher_model>();

    host_setup(const std::string &name, const char *label, const char *file, int players = 2)
    {
        dir = fresh_dir(name);
        config = dir / "config.ini";
        bindings = dir / file;
        host.console_label = label;
        host.max_players = players;
        launcher_settings settings{};
        launcher_model_init(model.get(), &settings, &host, nullptr);
    }
    void load() { binds_load(model.get(), config.string().c_str(), bindings.string().c_str()); }
    // The launcher's next start on the same files, with host as it is now.
    void restart()
    {
        // The old model is freed here, so a pointer taken from m() before a restart dangles. Tests
        // that restart call s.m() anew each time.
        model = std::make_unique<launcher_model>();
        launcher_settings settings{};
        launcher_model_init(model.get(), &settings, &host, nullptr);
        load();
    }
    launcher_model *m() { return model.get(); }
};

// SDL virtual gamepads with fixed vendor and product ids, so their GUIDs
// are known; skipped when SDL offers none.
class VirtualPads : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The joystick drivers look at this hint when they start, so it has to be set before
        // SDL_Init.
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        // A skip here leaves SetUp at once and the test body does not run, but TearDown still
        // does, with ids empty and count at 0.
        if (!SDL_Init(SDL_INIT_GAMEPAD))
            GTEST_SKIP() << SDL_GetError();
        attach("Pad One", 0x045e, 0x028e);
        attach("Pad Two", 0x054c, 0x05c4);
        count = platform_gamepads_poll(pads, LAUNCHER_MAX_GAMEPADS, 0);
        if (count < 2)
            GTEST_SKIP() << "no virtual gamepads";
        // Profiles are stored by GUID. With equal GUIDs the two pads would share one section, and
        // the tests could not tell which pad was written.
        ASSERT_STRNE(pads[0].guid, pads[1].guid);
    }
    void TearDown() override
    {
        // Opened gamepads are closed while their devices still exist, then the devices are
        // detached, and SDL_Quit comes last because the detach calls need the joystick subsystem.
        platform_gamepads_close_all();
        for (SDL_JoystickID id : ids)
            SDL_DetachVirtualJoystick(id);
        SDL_Quit();
    }
    void attach(const char *name, uint16_t vendor, uint16_t product)
    {
        ids.push_back(attach_virtual_gamepad(name, vendor, product));
    }
    std::vector<SDL_JoystickID> ids;
    gamepad_info pads[LAUNCHER_MAX_GAMEPADS]{};
    int count = 0;
};

// ------------------------------------------------------------------- PS1

TEST_F(VirtualPads, PsxLoadSetAndResetGoToKeybindsAndInputIni)
{
    host_setup s("psx", "PLAYSTATION", "keybinds.ini");
    launcher_model *m = s.m();
    s.load();
    // The folder was empty, so load itself writes both files with the defaults.
    ASSERT_TRUE(fs::exists(s.bindings));
    ASSERT_TRUE(fs::exists(s.dir / "input.ini"));
    EXPECT_STREQ(m->key_binding_text[0][6], "X");
    EXPECT_STREQ(m->key_binding_alt_text[0][6], "(unbound)");
    EXPECT_STREQ(m->pad_binding_text[0][6], "a");

    // Players are counted from 1 in the binds calls but from 0 in the model's arrays, so player 1
    // shows up in row 0. Action 6 is the line named cross in the file.
    binds_set_key(m, 1, 6, SDL_SCANCODE_J);
    // The fourth argument picks the slot: 0 is the main key, 1 the alternate. Both slots share one
    // line in the file, hence "J, K".
    binds_set_keyboard_key(m, 1, 6, 1, SDL_SCANCODE_K);
    EXPECT_STREQ(m->key_binding_text[0][6], "J");
    EXPECT_STREQ(m->key_binding_alt_text[0][6], "K");
    EXPECT_NE(slurp(s.bindings).find("[player1]\nup        = Up\n"), std::string::npos);
    EXPECT_NE(slurp(s.bindings).find("cross     = J, K\n"), std::string::npos);

    // a pad player: the input goes to the pad's [mapping.<guid>]
    model_set_input_source(m, 0, 2, (int)pads[0].id, pads[0].name, pads[0].guid);
    // The last three arguments are kind, code and direction. Kind 1 is a button, whose direction
    // is passed as 0; kind 2, used in the N64 test, is an axis, where direction 1 gives the "+"
    // form.
    binds_set_pad_input(m, 1, 6, 1, SDL_GAMEPAD_BUTTON_EAST, 0);
    EXPECT_STREQ(m->pad_binding_text[0][6], "b");
    std::string ini = slurp(s.dir / "input.ini");
    std::string section = std::string("[mapping.") + pads[0].guid + "]\n";
    ASSERT_NE(ini.find(section), std::string::npos) << ini;
    // The search starts at the pad's own section, so a cross line in an earlier section cannot
    // satisfy it.
    EXPECT_NE(ini.find("cross     = b\n", ini.find(section)), std::string::npos);
    EXPECT_NE(ini.find(std::string(pads[0].guid) + " = Pad One\n"), std::string::npos) << ini;
    binds_set_pad_input(m, 2, 6, 1, SDL_GAMEPAD_BUTTON_EAST, 0); // player 2 has no pad
    EXPECT_EQ(slurp(s.dir / "input.ini"), ini);

    binds_reset_player(m, 1); // with a GUID: the pad profile
    EXPECT_STREQ(m->pad_binding_text[0][6], "a");
    EXPECT_STREQ(m->key_binding_text[0][6], "J");
    // Source 1 is the keyboard and source 2 a pad. Dropping the GUID here is what turns the next
    // reset from the pad profile to the keys.
    model_set_input_source(m, 0, 1, 0, "", "");
    binds_reset_player(m, 1); // without: the keys
    EXPECT_STREQ(m->key_binding_text[0][6], "X");
    EXPECT_STREQ(m->key_binding_alt_text[0][6], "(unbound)");
}

TEST_F(VirtualPads, PsxProfilesAreSavedRenamedAndDeleted)
{
    host_setup s("psx-profiles", "PLAYSTATION", "keybinds.ini");
    launcher_model *m = s.m();
    s.load();
    model_set_input_source(m, 0, 2, (int)pads[0].id, pads[0].name, pads[0].guid);
    // Both players sit on the same pad on purpose, so that the delete at the end has a second
    // player to move.
    model_set_input_source(m, 1, 2, (int)pads[0].id, pads[0].name, pads[0].guid);
    // 140 is above the limit: the profile is written with 100, and after the refresh further down
    // the working value is 100 as well.
    m->working_settings.Deadzone[0] = 140;
    binds_psx_save_profile(m, 1);
    EXPECT_EQ(binds_psx_profile_count(), 1);
    EXPECT_EQ(binds_psx_profile_find(pads[0].guid), 0) << "the pad's own name, not the player's";
    // 0 is the answer both for an empty GUID and for a profile that still has the pad's own name,
    // so it does not by itself mean that no profile exists. After the rename the same GUID gives
    // 1.
    EXPECT_EQ(binds_psx_profile_find(""), 0);
    char guid[40], name[64];
    ASSERT_EQ(binds_psx_profile_at(0, guid, sizeof guid, name, sizeof name), 1);
    EXPECT_STREQ(guid, pads[0].guid);
    EXPECT_STREQ(name, "Pad One");
    EXPECT_NE(slurp(s.dir / "input.ini").find("deadzone  = 100\n"), std::string::npos);

    binds_psx_rename_profile(m, 1, "Couch");
    EXPECT_STREQ(m->pad_names[0], "Couch");
    EXPECT_EQ(binds_psx_profile_find(pads[0].guid), 1);
    std::string before = slurp(s.dir / "input.ini");
    // Names are stored one to a line, and a line break would split the entry. The rename is
    // refused as a whole: the shown name and the file stay as they were.
    binds_psx_rename_profile(m, 1, "Bad\nname");
    EXPECT_STREQ(m->pad_names[0], "Couch");
    EXPECT_EQ(slurp(s.dir / "input.ini"), before);
    // Blanking the name in the model shows that the refresh fetches it from the saved profile:
    // "Couch" returns, not "Pad One".
    m->pad_names[0][0] = '\0';
    binds_psx_pad_name_refresh(m, 0);
    EXPECT_STREQ(m->pad_names[0], "Couch");
    EXPECT_EQ(m->working_settings.Deadzone[0], 100);

    // a delete moves every player on that pad to the keyboard
    binds_psx_delete_profile(m, 1);
    EXPECT_EQ(binds_psx_profile_count(), 0);
    // The delete was asked for player 1 only, yet player 2 loses the source and the GUID too,
    // since both used the deleted profile.
    EXPECT_EQ(m->working_settings.SourceP[0], 1);
    EXPECT_EQ(m->working_settings.SourceP[1], 1);
    EXPECT_STREQ(m->working_settings.Guid[1], "");
    EXPECT_EQ(slurp(s.dir / "input.ini").find(pads[0].guid), std::string::npos);
}

TEST_F(VirtualPads, PsxPadsAreAssignedToPlayersAndSaved)
{
    host_setup s("psx-assign", "PLAYSTATION", "keybinds.ini");
    launcher_model *m = s.m();
    s.load();
    model_set_input_source(m, 0, 2, 0, "", "");
    model_set_input_source(m, 1, 2, 0, "", "");
    // With no GUID stored for either player, the pads are handed out in list order: pads[0] to
    // player 1, pads[1] to player 2.
    m->working_settings.Guid[0][0] = m->working_settings.Guid[1][0] = '\0';
    binds_psx_assign_pads(m, pads, count);
    EXPECT_STREQ(m->working_settings.Guid[0], pads[0].guid);
    EXPECT_STREQ(m->working_settings.Guid[1], pads[1].guid);
    EXPECT_EQ(m->pad_instance[1], (int32_t)pads[1].id);
    EXPECT_STREQ(m->pad_names[1], "Pad Two");
    // Saving gives each assigned pad a profile, although neither was saved by hand before, which
    // makes the count 2.
    binds_save(m, pads, count);
    EXPECT_EQ(binds_psx_profile_count(), 2);

    // unplugged: the stored name stays, the instance goes
    binds_psx_rename_profile(m, 2, "Stored");
    // Passing a count of 1 hides pads[1] from the call, which stands for unplugging it. Instance 0
    // then means that no device is attached.
    binds_psx_assign_pads(m, pads, 1);
    EXPECT_STREQ(m->pad_names[1], "Stored");
    EXPECT_EQ(m->pad_instance[1], 0);
    EXPECT_EQ(m->working_settings.gamepad_index[1], 0);
}

// ------------------------------------------------------------------- N64

TEST_F(VirtualPads, N64PadInputGoesIntoBothFiles)
{
    host_setup s("n64", "NINTENDO 64", "input.cfg");
    launcher_model *m = s.m();
    s.load();
    EXPECT_STREQ(m->key_binding_text[0][0], "X");
    EXPECT_STREQ(m->pad_binding_text[0][2], "lefttrigger+");
    binds_set_key(m, 1, 0, SDL_SCANCODE_K);
    EXPECT_STREQ(m->key_binding_text[0][0], "K");
    EXPECT_STREQ(m->key_binding_text[1][0], "K") << "one keyboard entry for every player";
    // The number is the SDL scancode: A is 4, so K, ten letters on, is 14.
    EXPECT_NE(slurp(s.bindings).find("kb.A.0=key:14\n"), std::string::npos);

    model_set_input_source(m, 0, 2, (int)pads[1].id, pads[1].name, pads[1].guid);
    // The same change is written in two notations. input.cfg takes the SDL axis number, where
    // RIGHTX is 2, as axis+:2; input.ini takes the axis name, rightx+.
    binds_set_pad_input(m, 1, 17, 2, SDL_GAMEPAD_AXIS_RIGHTX, 1);
    EXPECT_STREQ(m->pad_binding_text[0][17], "rightx+");
    EXPECT_NE(slurp(s.bindings).find("pad.STICK_RIGHT.0=axis+:2\n"), std::string::npos);
    std::string ini = slurp(s.dir / "input.ini");
    ASSERT_NE(ini.find(std::string("[mapping.") + pads[1].guid + "]\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("stick_right = rightx+\n"), std::string::npos);

    // The last two arguments are kind and code. Kind 2 with WEST writes button:2, kind 1 with V
    // writes key:25; both land in the second entry of B, the one ending in .1.
    binds_n64_set_input(m, 1, 1, 1, 2, SDL_GAMEPAD_BUTTON_WEST); // a pad player's button: the pad entry
    EXPECT_NE(slurp(s.bindings).find("pad.B.1=button:2\n"), std::string::npos);
    binds_n64_set_input(m, 1, 1, 1, 1, SDL_SCANCODE_V); // a key: the keyboard entry
    EXPECT_NE(slurp(s.bindings).find("kb.B.1=key:25\n"), std::string::npos);

    // Player 1 is on a pad, so only the pad side returns to its defaults: the stick goes back to
    // LEFTX, axis 0, while A keeps the K bound earlier.
    binds_reset_player(m, 1);
    EXPECT_STREQ(m->pad_binding_text[0][17], "leftx+");
    EXPECT_NE(slurp(s.bindings).find("pad.STICK_RIGHT.0=axis+:0\n"), std::string::npos);
    EXPECT_NE(slurp(s.bindings).find("kb.A.0=key:14\n"), std::string::npos) << "keys stay";

    binds_n64_rename_profile(m, 1, "Mine");
    EXPECT_STREQ(m->pad_names[0], "Mine");
    binds_n64_delete_profile(m, 1);
    EXPECT_EQ(m->working_settings.SourceP[0], 1);
    EXPECT_EQ(slurp(s.dir / "input.ini").find(pads[1].guid), std::string::npos);
}

// ------------------------------------------------------------ NES, Genesis, GB

TEST(Families, NesKeysCameraAndZapper)
{
    host_setup s("nes", "NINTENDO ENTERTAINMENT SYSTEM", "keybinds.ini", 4);
    launcher_model *m = s.m();
    // A partial file: what it leaves out takes the default. Player 1's up becomes W and the mouse
    // is off, while player 2's keys, the camera keys and the crosshair keep their defaults.
    write(s.bindings, "[player1]\nup = W\n[zapper]\nmouse = false\n");
    s.load();
    EXPECT_STREQ(m->key_binding_text[0][0], "W");
    EXPECT_STREQ(m->key_binding_text[1][7], "Right Shift");
    EXPECT_STREQ(m->camera_key_text[6], "Keypad +");
    EXPECT_EQ(m->zapper_mouse, 0);
    EXPECT_EQ(m->zapper_crosshair, 1);
    binds_set_key(m, 3, 4, SDL_SCANCODE_G);
    EXPECT_STREQ(m->key_binding_text[2][4], "G");
    // The section did not exist in the file. Its first line is a, action 4, with no line for up,
    // action 0, before it.
    EXPECT_NE(slurp(s.bindings).find("[player3]\na = G\n"), std::string::npos);
    binds_set_key(m, 5, 4, SDL_SCANCODE_G); // no fifth player
    binds_nes_set_camera_key(m, 0, SDL_SCANCODE_I);
    EXPECT_STREQ(m->camera_key_text[0], "I");
    EXPECT_NE(slurp(s.bindings).find("look_up = I\n"), std::string::npos);
    binds_nes_reset_camera(m);
    EXPECT_STREQ(m->camera_key_text[0], "Keypad 8");
    // The reset goes to the built-in default, Up, not to the W that was loaded, and it is written
    // to the file at once.
    binds_reset_player(m, 1);
    EXPECT_STREQ(m->key_binding_text[0][0], "Up");
    EXPECT_NE(slurp(s.bindings).find("[player1]\nup = Up\n"), std::string::npos);
}

// Without the bindings in the settings, the Zapper toggles write both
// options into keybinds.ini's [zapper], and the next start reads them back.
TEST(Families, NesZapperTogglesAreKeptInKeybinds)
{
    host_setup s("nes-zapper", "NINTENDO ENTERTAINMENT SYSTEM", "keybinds.ini", 4);
    s.host.zapper_offered = 1;
    // zapper_offered was set after the constructor had initialised the model, so a restart is
    // needed for the model to be set up with it.
    s.restart();
    ASSERT_EQ(s.m()->zapper_mouse, 1);
    ASSERT_EQ(s.m()->zapper_crosshair, 1);
    model_toggle_zapper_mouse(s.m());
    std::string text = slurp(s.bindings);
    EXPECT_NE(text.find("mouse = false\n"), std::string::npos) << text;
    EXPECT_NE(text.find("crosshair = true\n"), std::string::npos) << text;
    EXPECT_NE(text.find("look_up = Keypad 8\n"), std::string::npos) << "the rest of the file stays";
    model_toggle_zapper_crosshair(s.m());
    EXPECT_NE(slurp(s.bindings).find("crosshair = false\n"), std::string::npos);

    s.restart();
    EXPECT_EQ(s.m()->zapper_mouse, 0);
    EXPECT_EQ(s.m()->zapper_crosshair, 0);
    // Turns only the mouse back on. The crosshair stays off through the restart, so writing both
    // options together does not mix them up.
    model_toggle_zapper_mouse(s.m());
    s.restart();
    EXPECT_EQ(s.m()->zapper_mouse, 1);
    EXPECT_EQ(s.m()->zapper_crosshair, 0);
    EXPECT_EQ(s.m()->working_settings.zapper_mouse, 0) << "the settings stay out of it";

    // With the bindings in the settings, the settings take the change and
    // no keybinds.ini is written.
    host_setup kept("nes-zapper-settings", "NINTENDO ENTERTAINMENT SYSTEM", "keybinds.ini", 4);
    kept.host.zapper_offered = 1;
    kept.host.bindings_in_settings = 1;
    kept.restart();
    model_toggle_zapper_mouse(kept.m());
    // In the settings, off is stored as -1, distinct from the 0 that fresh settings hold.
    EXPECT_EQ(kept.m()->working_settings.zapper_mouse, -1);
    EXPECT_FALSE(fs::exists(kept.bindings));
}

// The PS1 assist keys are [KeyMap] keys too: the keys SDL names with a '#',
// ',', '=' or '-' are written by their spelled names, and every key comes
// back as the same scancode, a '+' in its name too. A value with modifiers
// or a list of keys is no single key and binds none; lines written before
// read as they did.
TEST(Families, PsxAssistKeysNamedWithPunctuationComeBack)
{
    host_setup s("psx-assist", "PLAYSTATION", "keybinds.ini");
    // The four actions are, by index, Rewind, SaveStateMenu, Turbo and TurboToggle, the order in
    // which codes and lines are listed below.
    s.host.assist_action_count = 4;
    s.restart();
    const struct {
        int32_t codes[4];
        const char *lines[4];
    } rounds[] = {
        {{SDL_SCANCODE_NONUSHASH, SDL_SCANCODE_KP_HASH, SDL_SCANCODE_BACKSLASH, SDL_SCANCODE_SEMICOLON},
         {"Rewind = Hash\n", "SaveStateMenu = Keypad Hash\n", "Turbo = \\\n", "TurboToggle = ;\n"}},
        {{SDL_SCANCODE_KP_PLUS, SDL_SCANCODE_KP_PLUSMINUS, SDL_SCANCODE_COMMA, SDL_SCANCODE_KP_COMMA},
         {"Rewind = Keypad +\n", "SaveStateMenu = Keypad +/-\n", "Turbo = Comma\n", "TurboToggle = Keypad Comma\n"}},
        {{SDL_SCANCODE_EQUALS, SDL_SCANCODE_MINUS, SDL_SCANCODE_KP_EQUALS, SDL_SCANCODE_KP_MINUS},
         {"Rewind = Equals\n", "SaveStateMenu = Minus\n", "Turbo = Keypad =\n", "TurboToggle = Keypad -\n"}},
    };
    // Each round writes over the keys of the round before, checks the text, then restarts so that
    // the codes are read from the file. The spelled names matter here: a raw "Keypad #" would lose
    // its "#" to a comment and bind nothing, so "Keypad Hash" is written.
    for (const auto &r : rounds) {
        for (int i = 0; i < 4; ++i)
            binds_write_assist_key(s.m(), i, r.codes[i]);
        const std::string text = slurp(s.config);
        for (const char *line : r.lines)
            EXPECT_NE(text.find(line), std::string::npos) << line << text;
        s.restart();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(s.m()->working_settings.assist_keys[i], r.codes[i]) << r.lines[i];
    }

    const struct {
        const char *value;
        int32_t code;
    } reads[] = {
        // The old forms: "#" or "," alone is that key, as on the hotkey rows;
        // a key a comment cuts, or a list, is none.
        {"#", SDL_SCANCODE_NONUSHASH},
        {",", SDL_SCANCODE_COMMA},
        {"Keypad #", 0},
        {"Keypad ,", 0},
        {"keypad hash", SDL_SCANCODE_KP_HASH},
        {"KEYPAD COMMA", SDL_SCANCODE_KP_COMMA},
        {"F9", SDL_SCANCODE_F9},
        {"Shift+Keypad +", 0},
        {"ctrl+F9", 0},
        {"F9, F10", 0},
        {"Shift+", 0},
    };
    for (const auto &r : reads) {
        // The file is replaced for each value, so Turbo, index 2, is its only key and nothing from
        // the rounds above remains. The lowercase and uppercase rows show that letter case does
        // not matter.
        write(s.config, std::string("[KeyMap]\nTurbo = ") + r.value + "\n");
        s.restart();
        EXPECT_EQ(s.m()->working_settings.assist_keys[2], r.code) << r.value;
    }
}

TEST(Families, GenesisKeysAndPadsOfTwoPlayers)
{
    host_setup s("genesis", "SEGA GENESIS", "settings.ini");
    launcher_model *m = s.m();
    write(s.bindings, "[video]\nscale = 2\n");
    s.load();
    EXPECT_STREQ(m->key_binding_text[1][0], "I");
    EXPECT_STREQ(m->pad_binding_text[0][4], "b");
    binds_set_key(m, 2, 0, SDL_SCANCODE_T);
    // Kind 2 with direction 1 is the positive side of an axis. LEFT_TRIGGER is SDL axis 4, so the
    // file gets axis:4:+ and the model shows lefttrigger+.
    binds_set_pad_input(m, 2, 7, 2, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 1);
    EXPECT_STREQ(m->key_binding_text[1][0], "T");
    EXPECT_STREQ(m->pad_binding_text[1][7], "lefttrigger+");
    std::string text = slurp(s.bindings);
    // rfind with position 0 matches only at the very start, so this checks that the [video]
    // section is still first and unchanged, with the new section after it. T is scancode 23.
    EXPECT_EQ(text.rfind("[video]\nscale = 2\n\n[input.p2]\nkey.Up = 23\n", 0), 0u) << text;
    EXPECT_NE(text.find("pad.Start = axis:4:+\n"), std::string::npos);
    binds_set_key(m, 3, 0, SDL_SCANCODE_T); // changes stop at player 2
    EXPECT_EQ(slurp(s.bindings), text);
    // One reset restores player 2's keys and pad inputs together, unlike the PS1 and N64 resets,
    // where a pad player's keys stay.
    binds_reset_player(m, 2);
    EXPECT_STREQ(m->key_binding_text[1][0], "I");
    EXPECT_STREQ(m->pad_binding_text[1][7], "start");
}

TEST(Families, GameBoyKeysOfPlayerOne)
{
    host_setup s("gb", "GAME BOY", "runtime_prefs.ini", 1);
    launcher_model *m = s.m();
    write(s.bindings, "volume=3\n");
    s.load();
    EXPECT_STREQ(m->key_binding_text[0][4], "Z");
    EXPECT_STREQ(m->key_binding_alt_text[0][4], "J");
    binds_set_keyboard_key(m, 1, 6, 1, SDL_SCANCODE_RSHIFT);
    EXPECT_STREQ(m->key_binding_alt_text[0][6], "Right Shift");
    // Right Shift was the alternate key of action 7. Giving it to action 6 takes it away there, so
    // one key does not serve two actions; the reset at the end gives it back.
    EXPECT_STREQ(m->key_binding_alt_text[0][7], "(unbound)");
    binds_set_key(m, 1, 4, SDL_SCANCODE_Q);
    EXPECT_STREQ(m->key_binding_text[0][4], "Q");
    std::string text = slurp(s.bindings);
    // The line that was there stays first, and the key lines follow it. 82 is SDL's scancode for
    // Up, and the 0 in the name is the main slot.
    EXPECT_EQ(text.rfind("volume=3\nkeyboard.up.0=key:82\n", 0), 0u) << text;
    EXPECT_NE(text.find("keyboard.a.0=key:20\n"), std::string::npos);
    // This host has one player, so a change for player 2 is ignored and the file stays the same to
    // the byte.
    binds_set_keyboard_key(m, 2, 4, 0, SDL_SCANCODE_Q);
    EXPECT_EQ(slurp(s.bindings), text);
    binds_reset_player(m, 1);
    EXPECT_STREQ(m->key_binding_text[0][4], "Z");
    EXPECT_STREQ(m->key_binding_alt_text[0][7], "Right Shift");
}

} // namespace
