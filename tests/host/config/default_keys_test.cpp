// The one table of built-in [KeyMap] defaults that host and launcher share,
// the keys only the launcher uses, and the two VSync numberings.
#include <cstring>
#include <string>
#include <vector>

#include "host/config/default_keys.h"
#include "host/keybinds/keynames.h"
#include "tests/host/config/scratch_dir.h"

namespace {

using DefaultKeys = ScratchDir;

// A key text as the table writes it ("Ctrl+R") to the lookup's arguments.
int action_of_text(const char *text) {
  uint32_t mods = 0;
  for (;;) {
    if (const char *r = text_prefix_nocase(text, "Ctrl+")) mods |= KEYNAME_MOD_LCTRL, text = r;
    else if (const char *r2 = text_prefix_nocase(text, "Shift+")) mods |= KEYNAME_MOD_LSHIFT, text = r2;
    else if (const char *r3 = text_prefix_nocase(text, "Alt+")) mods |= KEYNAME_MOD_LALT, text = r3;
    else break;
  }
  return config_key_to_action(keyname_keycode_from_name(text), mods);
}

int action_of_row(const char *row) {
  static const struct {
    const char *row;
    int action;
  } kActions[] = {
      {"Fullscreen", kAction_Fullscreen},       {"Reset", kAction_Reset},
      {"Pause", kAction_Pause},                 {"PauseDimmed", kAction_PauseDimmed},
      {"Turbo", kAction_Turbo},                 {"VolumeUp", kAction_VolumeUp},
      {"VolumeDown", kAction_VolumeDown},       {"DisplayPerf", kAction_DisplayPerf},
      {"ToggleRenderer", kAction_ToggleRenderer}, {"ToggleWidescreen", kAction_ToggleWidescreen},
      {"SaveStateMenu", kAction_SaveStateMenu}, {"Rewind", kAction_Rewind},
      {"OpenLauncher", kAction_OpenLauncher},
  };
  for (const auto &a : kActions)
    if (!std::strcmp(a.row, row)) return a.action;
  return -1;
}

// What the launcher shows before config.ini is read is what the host binds
// when config.ini names nothing, for both key maps.
TEST_F(DefaultKeys, TheHostBindsWhatTheTableShows) {
  for (int alternate = 0; alternate < 2; ++alternate) {
    config_reset();
    if (alternate) config_use_alternate_key_map();
    config_enable_launcher_key();
    ASSERT_EQ(load(""), "");
    for (const default_keys::single_row &r : default_keys::kSingles) {
      const char *text = default_keys::key_text(r.key, 0, alternate != 0, true);
      if (!text || r.launcher_only) continue;
      EXPECT_EQ(action_of_text(text), action_of_row(r.key)) << r.key << " = " << text << " alternate " << alternate;
    }
    for (int slot = 0; slot < 10; ++slot) {
      EXPECT_EQ(action_of_text(default_keys::key_text("Load", slot, alternate != 0, true)), kAction_Load0 + slot);
      EXPECT_EQ(action_of_text(default_keys::key_text("Save", slot, alternate != 0, true)), kAction_Save0 + slot);
    }
    for (int c = 0; c < 12; ++c) EXPECT_EQ(action_of_text(default_keys::key_text("Controls", c, alternate != 0, true)), 1 + c);
  }
}

// The config.ini written on first start binds the same keys as no file at
// all, and the window scale besides (no built-in key): every other key,
// alone or with one modifier, reaches the same action.
TEST_F(DefaultKeys, TheDefaultFileBindsWhatTheBuiltInDefaultsBind) {
  const uint32_t kMods[] = {0, KEYNAME_MOD_LCTRL, KEYNAME_MOD_LSHIFT, KEYNAME_MOD_LALT};
  auto actions = [&] {
    std::vector<int> all;
    for (int32_t scancode = 0; scancode < KEYNAME_SCANCODE_COUNT; ++scancode) {
      const uint32_t key = keyname_keycode_from_scancode(scancode);
      if (!key) continue;
      for (uint32_t mods : kMods) all.push_back(config_key_to_action(key, mods));
    }
    return all;
  };
  config_reset();
  ASSERT_EQ(load(""), "");
  const std::vector<int> built_in = actions();
  config_reset();
  ASSERT_EQ(load(config_default_text()), "");
  const std::vector<int> from_file = actions();
  ASSERT_EQ(built_in.size(), from_file.size());
  size_t at = 0;
  for (int32_t scancode = 0; scancode < KEYNAME_SCANCODE_COUNT; ++scancode) {
    if (!keyname_keycode_from_scancode(scancode)) continue;
    for (uint32_t mods : kMods) {
      const uint32_t key = keyname_keycode_from_scancode(scancode);
      int want = built_in[at];
      if (mods == KEYNAME_MOD_LCTRL && key == keyname_keycode_from_name("Up"))
        want = kAction_WindowBigger;
      if (mods == KEYNAME_MOD_LCTRL && key == keyname_keycode_from_name("Down"))
        want = kAction_WindowSmaller;
      EXPECT_EQ(from_file[at], want) << keyname_scancode_name(scancode) << " mods " << mods;
      ++at;
    }
  }
}

TEST_F(DefaultKeys, TextsOfBothMaps) {
  using default_keys::key_text;
  struct Case {
    const char *row;
    int position;
    bool alternate, launcher;
    const char *text;  // null for none
  } cases[] = {
      {"SaveStateMenu", 0, false, false, "F11"}, {"Rewind", 0, false, false, "F12"},
      {"SaveStateMenu", 0, true, false, "F7"},   {"Rewind", 0, true, false, "F8"},
      {"Load", 6, false, false, "F7"},           {"Load", 7, true, false, "F12"},
      {"Load", 10, false, false, nullptr},       {"Save", 9, true, false, "Shift+F10"},
      {"OpenLauncher", 0, false, false, nullptr}, {"OpenLauncher", 0, false, true, "Ctrl+L"},
      {"WindowBigger", 0, false, false, nullptr}, {"Reset", 0, false, false, "Ctrl+R"},
      {"TurboToggle", 0, false, false, "F9"},    {"QuickLoad", 0, true, false, "Shift+F5"},
      {"Controls", 11, false, false, "V"},       {"ControlsP2", 0, false, false, nullptr},
      {"rewind", 0, false, false, "F12"},        {"Reset", 1, false, false, nullptr},
  };
  for (const Case &c : cases) {
    const char *got = key_text(c.row, c.position, c.alternate, c.launcher);
    EXPECT_STREQ(got ? got : "(none)", c.text ? c.text : "(none)") << c.row << " " << c.position;
  }
}

TEST_F(DefaultKeys, VSyncNumberings) {
  // host setting -> launcher number -> host setting and config.ini text
  const struct {
    int host, launcher;
    const char *text;
  } rows[] = {{0, 2, "0"}, {1, 1, "1"}, {2, 3, "adaptive"}};
  for (const auto &r : rows) {
    EXPECT_EQ(default_keys::vsync_launcher_from_host(r.host), r.launcher);
    EXPECT_EQ(default_keys::vsync_host_from_launcher(r.launcher), r.host);
    EXPECT_STREQ(default_keys::vsync_config_text(default_keys::vsync_host_from_launcher(r.launcher)), r.text);
    uint8_t read_back = 9;
    ASSERT_EQ(config_parse_vsync(r.text, &read_back), 1);
    EXPECT_EQ(read_back, r.host);
  }
  // Another host's VRR (4) and anything unknown are "on" here.
  EXPECT_EQ(default_keys::vsync_host_from_launcher(4), 1);
  EXPECT_EQ(default_keys::vsync_host_from_launcher(0), 1);
}

// The keys the launcher writes and only it reads: no complaint at the start,
// the reload takes them too, and the rewrite leaves their lines as they are.
TEST_F(DefaultKeys, LauncherKeysLoadSilentlyAndSurviveTheRewrite) {
  const std::string keymap =
      "[KeyMap]\n"
      "TurboToggle = F9\n"
      "QuickSave = F5\n"
      "QuickLoad = Shift+F5\n"
      "SolarBrighter = None\n"
      "SolarDimmer = Ctrl+Down\n"
      "SolarLive = \n";
  const std::string pads =
      "[GamepadMap]\n"
      "Deadzone = 15\n"
      "DeadzoneP2 = 20\n";
  EXPECT_EQ(load(keymap + pads), "");
  // F5 stays on load slot 5: QuickSave took nothing.
  EXPECT_EQ(action_of_text("F5"), kAction_Load0 + 4);
  EXPECT_EQ(g_config.GamepadDeadzone, 3277);
  ::testing::internal::CaptureStderr();
  config_reload_key_map(nullptr);
  config_reload_gamepad_map(nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  g_config.Volume = 40;
  WriteConfigFile("config.ini");
  const std::string out = read("config.ini");
  EXPECT_EQ(out.rfind(keymap, 0), 0u) << out;
  EXPECT_NE(out.find(pads), std::string::npos) << out;
  EXPECT_NE(out.find("Volume = 40\n"), std::string::npos) << out;
  // Other unknown keys are still reported.
  EXPECT_EQ(load("[KeyMap]\nTurboToggles = F9\n[GamepadMap]\nDeadzoneP3 = 5\n"),
            "config.ini:2: Can't parse 'TurboToggles'\nconfig.ini:4: Can't parse 'DeadzoneP3'\n");
}

}  // namespace
