// Reading config.ini: defaults, every section's keys, includes, the local
// overlay, the binding rows and the default text.
#include <cstring>
#include <functional>

#include "host/keybinds/keynames.h"
#include "tests/host/config/scratch_dir.h"

namespace {

uint32_t key(const char *name) { return keyname_keycode_from_name(name); }
// Looks up a key by name with a set of modifiers; 0 means that nothing is bound.
int action_of(const char *name, uint32_t mods = 0) { return config_key_to_action(key(name), mods); }
// Bindings are indexed by player * kPad_Count + button, with player counted from 0. held is a mask
// of the other buttons down, one bit per button number.
int pad(int player, int button, uint32_t held = 0) { return config_binding_lookup(player * kPad_Count + button, held); }

using ConfigRead = ScratchDir;

// load returns what was printed to stderr, so comparing it with "" also asserts that reading was
// silent.
TEST_F(ConfigRead, EmptyFileKeepsDefaultsAndEntersDefaultBindings) {
  EXPECT_EQ(load(""), "");
  const config_settings &c = g_config;
  EXPECT_EQ(c.Mode7Enabled, 1);
  EXPECT_EQ(c.Mode7Scale, 8u);
  EXPECT_EQ(c.Mode7Supersample, 1u);
  EXPECT_EQ(c.AudioFreq, 32040);
  EXPECT_EQ(c.AudioChannels, 2);
  EXPECT_EQ(c.AudioSamples, 512);
  EXPECT_EQ(c.EnableAudio, 1);
  EXPECT_EQ(c.VSync, 1);
  EXPECT_EQ(c.RewindEnabled, 1);
  EXPECT_EQ(c.RewindDepth, 60);
  EXPECT_EQ(c.RewindInterval, 6);
  // -1 is neither off nor on: it marks a setting that has not been given, and a refused value
  // leaves it so.
  EXPECT_EQ(c.CoverageCapture, -1);
  EXPECT_EQ(c.Volume, 100);
  EXPECT_EQ(c.GamepadDeadzone, 3277);
  EXPECT_EQ(c.EnableSnes9xOracle, 1);
  const uint8_t pads[8] = {1, 1, 0, 0, 0, 0, 0, 0};
  const int32_t sources[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(c.EnableGamepad, pads, 8), 0);
  EXPECT_EQ(std::memcmp(c.Source, sources, sizeof sources), 0);
  EXPECT_EQ(c.WindowScale, 0);
  EXPECT_EQ(c.Shader, nullptr);
  // Player 1 already has source 1 by default, so the value alone cannot tell a default from a
  // choice; this separate flag can.
  EXPECT_FALSE(config_player_mode_explicit(0));

  // Built-in keys.
  EXPECT_EQ(action_of("F1"), kAction_Load0);
  // Load slots have consecutive action numbers, so F10, the tenth key, is nine above the first.
  EXPECT_EQ(action_of("F10"), kAction_Load0 + 9);
  EXPECT_EQ(action_of("F1", KEYNAME_MOD_LSHIFT), kAction_Save0);
  EXPECT_EQ(action_of("Return", KEYNAME_MOD_RALT), kAction_Fullscreen);
  // Pad actions run in twelves from 1 in a fixed button order, Up first. Player 1 Start is 6, and
  // player 2 Start below is 12 + 6 = 18.
  EXPECT_EQ(action_of("Return"), 6);  // player 1 Start
  // The modifiers are part of the binding: r means one thing with Ctrl and another alone.
  EXPECT_EQ(action_of("r", KEYNAME_MOD_LCTRL), kAction_Reset);
  EXPECT_EQ(action_of("r"), kAction_ToggleRenderer);
  EXPECT_EQ(action_of("p", KEYNAME_MOD_LSHIFT), kAction_Pause);
  EXPECT_EQ(action_of("p"), kAction_PauseDimmed);
  EXPECT_EQ(action_of("Tab"), kAction_Turbo);
  EXPECT_EQ(action_of("Keypad +"), kAction_VolumeUp);
  EXPECT_EQ(action_of("Keypad -"), kAction_VolumeDown);
  EXPECT_EQ(action_of("w", KEYNAME_MOD_LALT), kAction_ToggleWidescreen);
  EXPECT_EQ(action_of("F11"), kAction_SaveStateMenu);
  EXPECT_EQ(action_of("F12"), kAction_Rewind);
  // Unbound until config_enable_launcher_key is called, which LauncherKeyDefault covers.
  EXPECT_EQ(action_of("l", KEYNAME_MOD_LCTRL), 0);
  EXPECT_EQ(action_of("x"), 7);
  // Default pads of players 1 and 2 only.
  EXPECT_EQ(pad(0, kPad_DpadUp), 1);
  EXPECT_EQ(pad(0, kPad_B), 7);   // SNES A
  EXPECT_EQ(pad(0, kPad_L1), 11);
  EXPECT_EQ(pad(1, kPad_Start), 18);
  // Player 3 gets no default pad here, since the default player count is two.
  EXPECT_EQ(pad(2, kPad_Start), 0);
}

TEST_F(ConfigRead, DefaultTextIsExactAndReadsCleanly) {
  const char *text = config_default_text();
  // The length and the golden file both have to be updated when the default text changes.
  EXPECT_EQ(std::strlen(text), 1983u);
  EXPECT_EQ(std::string(text), golden("default_config.ini"));
  EXPECT_EQ(load(text), "");
  // The default text is not the same as the built-in defaults: an empty file gives window scale 0
  // and 32040 Hz, this one 3 and 32000.
  EXPECT_EQ(g_config.WindowScale, 3);
  EXPECT_EQ(g_config.NewRenderer, 1);
  EXPECT_EQ(g_config.NoSpriteLimits, 1);
  EXPECT_EQ(g_config.AudioFreq, 32000);
  // The written file binds the window scale, which has no built-in key.
  EXPECT_EQ(action_of("Up", KEYNAME_MOD_LCTRL), kAction_WindowBigger);
  EXPECT_EQ(action_of("Down", KEYNAME_MOD_LCTRL), kAction_WindowSmaller);
  EXPECT_EQ(pad(1, kPad_DpadDown), 14);
}

TEST_F(ConfigRead, AlternateKeyMap) {
  // Has to come before the text is asked for and before a load, as both depend on the map in
  // force.
  config_use_alternate_key_map();
  std::string text = config_default_text();
  EXPECT_NE(text.find("Rewind = F12\nSaveStateMenu"), 0u);
  EXPECT_NE(text.find("[KeyMap]"), std::string::npos);
  // The state menu and rewind take F7 and F8 here, so load slots 7 and 8 move to F11 and F12 and
  // the list runs out of numeric order.
  EXPECT_NE(text.find("ToggleRenderer = r\nSaveStateMenu = F7\nRewind = F8\nLoad = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\nSave = "),
            std::string::npos);
  EXPECT_LE(text.size(), 2111u);
  EXPECT_EQ(load(""), "");
  EXPECT_EQ(action_of("F7"), kAction_SaveStateMenu);
  EXPECT_EQ(action_of("F8"), kAction_Rewind);
  // F11 is the seventh key in that list, so it gives Load0 + 6.
  EXPECT_EQ(action_of("F11"), kAction_Load0 + 6);
  EXPECT_EQ(action_of("F12"), kAction_Load0 + 7);
  // F7 written for load slot 7 means F11 with the alternate map.
  config_reset();
  config_use_alternate_key_map();
  // The seventh and eighth entries are rewritten without a message. Taken literally, F7 and F8
  // would clash with the keys the map gives to the menu and rewind.
  EXPECT_EQ(load("[KeyMap]\nLoad = F1,F2,F3,F4,F5,F6,F7,F8\n"), "");
  EXPECT_EQ(action_of("F11"), kAction_Load0 + 6);
  EXPECT_EQ(action_of("F12"), kAction_Load0 + 7);
  EXPECT_EQ(action_of("F7"), kAction_SaveStateMenu);
}

TEST_F(ConfigRead, LauncherKeyDefault) {
  // Called before the load, because default bindings are entered while loading.
  config_enable_launcher_key();
  load("");
  // Looked up with the right Ctrl key; the built-in tests above use the left one for Ctrl
  // bindings, so the side makes no difference.
  EXPECT_EQ(action_of("l", KEYNAME_MOD_RCTRL), kAction_OpenLauncher);
}

// One whole config file with the state and the exact messages it must produce.
struct KeyCase {
  const char *ini;
  // Called after the load, so it sees the settings as that file left them.
  std::function<bool()> holds;
  const char *message;  // expected stderr, "" for none
};

// Each row is loaded on its own from freshly reset settings. Sections differ in how they treat
// unknown keys: [Graphics], [General] and [Diagnostics] report them, while [Emulation] and
// [Rewind] take them silently.
TEST_F(ConfigRead, EachKeyParser) {
  // A reference, so the lambdas that capture it read the live settings and not a copy made before
  // the loads.
  const config_settings &c = g_config;
  // Some rows fix narrowing and clamping. Fullscreen 258 keeps its low eight bits, 2, and
  // AudioFreq 70000 its low sixteen, 4464. Volume is held within 0 to 100, and text that is no
  // number counts as 0. Mode7Scale 064 is decimal 64, not octal. A refused value leaves the
  // setting as it was. A # ends the value, so the player name A#1 becomes A. The longest Renderer
  // kept has 31 characters.
  const KeyCase cases[] = {
      {"[Graphics]\nWindowSize = 1280x720\n", [&] { return c.WindowWidth == 1280 && c.WindowHeight == 720; }, ""},
      {"[Graphics]\nWindowSize = auto\n", [&] { return c.WindowWidth == 0 && c.WindowHeight == 0; }, ""},
      {"[Graphics]\nWindowSize = 640\n", [&] { return c.WindowWidth == 0; }, "config.ini:2: Can't parse 'WindowSize'\n"},
      {"[Graphics]\nWindowSize = 0x480\n", [&] { return c.WindowWidth == 0; }, "config.ini:2: Can't parse 'WindowSize'\n"},
      {"[Graphics]\nWindowSize = 640X480\n", [&] { return c.WindowWidth == 0; }, "config.ini:2: Can't parse 'WindowSize'\n"},
      // A size no display holds is refused and the size stays automatic:
      // none above 16384 a side, none below 1 (a height of 0 is automatic).
      {"[Graphics]\nWindowSize = 16384x16384\n", [&] { return c.WindowWidth == 16384 && c.WindowHeight == 16384; }, ""},
      {"[Graphics]\nWindowSize = 1x1\n", [&] { return c.WindowWidth == 1 && c.WindowHeight == 1; }, ""},
      {"[Graphics]\nWindowSize = 99999x99999\n", [&] { return c.WindowWidth == 0 && c.WindowHeight == 0; }, "config.ini:2: Can't parse 'WindowSize'\n"},
      {"[Graphics]\nWindowSize = 16385x720\n", [&] { return c.WindowWidth == 0 && c.WindowHeight == 0; }, "config.ini:2: Can't parse 'WindowSize'\n"},
      {"[Graphics]\nWindowSize = 1280x16385\n", [&] { return c.WindowWidth == 0 && c.WindowHeight == 0; }, "config.ini:2: Can't parse 'WindowSize'\n"},
      {"[Graphics]\nWindowSize = -1x-1\n", [&] { return c.WindowWidth == 0 && c.WindowHeight == 0; }, "config.ini:2: Can't parse 'WindowSize'\n"},
      {"[Graphics]\nWindowSize = 1280x-720\n", [&] { return c.WindowWidth == 0 && c.WindowHeight == 0; }, "config.ini:2: Can't parse 'WindowSize'\n"},
      {"[Graphics]\nWindowSize = 99999999999999x1\n", [&] { return c.WindowWidth == 0 && c.WindowHeight == 0; }, "config.ini:2: Can't parse 'WindowSize'\n"},
      // A refused size leaves the one before it.
      {"[Graphics]\nWindowSize = 800x600\nWindowSize = 99999x99999\n", [&] { return c.WindowWidth == 800 && c.WindowHeight == 600; }, "config.ini:3: Can't parse 'WindowSize'\n"},
      {"[Graphics]\nMode7Scale = 064\n", [&] { return c.Mode7Scale == 64; }, ""},
      {"[Graphics]\nMode7Scale = 65\n", [&] { return c.Mode7Scale == 8; }, "config.ini:2: Can't parse 'Mode7Scale'\n"},
      {"[Graphics]\nMode7Scale = 0\n", [&] { return c.Mode7Scale == 8; }, "config.ini:2: Can't parse 'Mode7Scale'\n"},
      {"[Graphics]\nMode7Scale = 4x\n", [&] { return c.Mode7Scale == 8; }, "config.ini:2: Can't parse 'Mode7Scale'\n"},
      {"[Graphics]\nMode7Supersample = 4\n", [&] { return c.Mode7Supersample == 4; }, ""},
      {"[Graphics]\nMode7Supersample = 5\n", [&] { return c.Mode7Supersample == 1; }, "config.ini:2: Can't parse 'Mode7Supersample'\n"},
      {"[Graphics]\nVSync = adaptive\n", [&] { return c.VSync == 2; }, ""},
      {"[Graphics]\nVSync = 2\n", [&] { return c.VSync == 2; }, ""},
      {"[Video]\nVsync = on\n", [&] { return c.VSync == 1; }, ""},
      {"[Graphics]\nVSync = 0\n", [&] { return c.VSync == 0; }, ""},
      {"[Graphics]\nVSync = 3\n", [&] { return c.VSync == 1; }, "config.ini:2: Can't parse 'VSync'\n"},
      {"[Graphics]\nDisplayAspect = squarepixels\n", [&] { return c.DisplayAspect == 1; }, ""},
      {"[Graphics]\nDisplayAspect = SquareFrame\n", [&] { return c.DisplayAspect == 2; }, ""},
      {"[Graphics]\nDisplayAspect = 16:9\n", [&] { return c.DisplayAspect == 0; }, "config.ini:2: Can't parse 'DisplayAspect'\n"},
      {"[Graphics]\nOutputMethod = opengl\n", [&] { return c.OutputMethod == 2; }, ""},
      {"[Graphics]\nOutputMethod = sdl-software\n", [&] { return c.OutputMethod == 1; }, ""},
      {"[Graphics]\nOutputMethod = Vulkan\n", [&] { return c.OutputMethod == 0; }, ""},
      {"[Graphics]\nFullscreen = 258\n", [&] { return c.Fullscreen == 2; }, ""},
      {"[Graphics]\nWindowScale = 4\n", [&] { return c.WindowScale == 4; }, ""},
      {"[Graphics]\nNewRenderer = maybe\n", [&] { return c.NewRenderer == 0; }, "config.ini:2: Can't parse 'NewRenderer'\n"},
      {"[Graphics]\nShader = shaders/crt.glslp\n", [&] { return c.Shader && !std::strcmp(c.Shader, "shaders/crt.glslp"); }, ""},
      {"[Graphics]\nShader =\n", [&] { return c.Shader == nullptr; }, ""},
      {"[Graphics]\nRenderer = 0123456789012345678901234567890123456789\n",
       [&] { return !std::strcmp(c.Renderer, "0123456789012345678901234567890"); }, ""},
      {"[Graphics]\nBogus = 1\n", [] { return true; }, "config.ini:2: Can't parse 'Bogus'\n"},
      {"[Emulation]\nLinearFilter = yes\nRunAhead = 2\nWhatever = 1\n", [&] { return c.LinearFiltering == 1 && c.RunAhead == 2; }, ""},
      {"[Sound]\nVolume = 250\n", [&] { return c.Volume == 100; }, ""},
      {"[Sound]\nVolume = -3\n", [&] { return c.Volume == 0; }, ""},
      {"[Sound]\nVolume = loud\n", [&] { return c.Volume == 0; }, ""},
      {"[Sound]\nAudioFreq = 70000\n", [&] { return c.AudioFreq == 70000 - 65536; }, ""},
      {"[Sound]\nMsu1Enabled = 1\n", [] { return true; }, "config.ini:2: Can't parse 'Msu1Enabled'\n"},
      {"[General]\nAutosave = 7\nSkipLauncher = on\n", [&] { return c.Autosave == 1 && c.SkipLauncher == 1; }, ""},
      {"[General]\nUnknown = 1\n", [] { return true; }, "config.ini:2: Can't parse 'Unknown'\n"},
      {"[Netplay]\nPlayerName = A#1\n", [&] { return !std::strcmp(c.PlayerName, "A"); }, ""},
      {"[Controller]\nSourceP2 = 2\n", [&] { return c.Source[1] == 2 && config_player_mode_explicit(1) && !config_player_mode_explicit(0); }, ""},
      {"[Controller]\nSourceP3 = 3\n", [&] { return c.Source[2] == 0 && !config_player_mode_explicit(2); }, "config.ini:2: Can't parse 'SourceP3'\n"},
      {"[Controller]\nSourceP9 = 1\nGuidP1 = x\n", [] { return true; }, ""},
      {"[Controller]\nRewindGesture = Select+R3\n", [&] { return !std::strcmp(c.RewindGesture, "Select+R3"); }, ""},
      {"[Controller.030000005e04]\nControls = junk\n", [] { return true; }, ""},
      {"[Rewind]\nEnabled = 0\nDepth = 120\nInterval = 3\nOther = x\n",
       [&] { return c.RewindEnabled == 0 && c.RewindDepth == 120 && c.RewindInterval == 3; }, ""},
      {"[Rewind]\nEnabled = sometimes\n", [&] { return c.RewindEnabled == 1; }, "config.ini:2: Can't parse 'Enabled'\n"},
      {"[Diagnostics]\nCoverageCapture = yes\nExposeCoverageMod = 1\n", [&] { return c.CoverageCapture == 1 && c.ExposeCoverageMod == 1; }, ""},
      {"[Diagnostics]\nUnknown = 1\n", [] { return true; }, "config.ini:2: Can't parse 'Unknown'\n"},
      {"[Diagnostics]\nCoverageCapture = 2\n", [&] { return c.CoverageCapture == -1; }, "config.ini:2: Can't parse 'CoverageCapture'\n"},
      {"[Features]\nHdMode7 = 1\n", [] { return true; }, "config.ini:2: Can't parse 'HdMode7'\n"},
      {"[GamepadMap]\nEnableGamepad3 = true\nEnableGamepad1 = false\n", [&] { return c.EnableGamepad[2] == 1 && c.EnableGamepad[0] == 0; }, ""},
      {"[GamepadMap]\nGamepadDeadzone = 9999\n", [&] { return c.GamepadDeadzone == 9999 && !config_deadzone_migrated(); }, ""},
      {"[GamepadMap]\nGamepadDeadzone = 10000\n", [&] { return c.GamepadDeadzone == 3277 && config_deadzone_migrated(); }, ""},
      // The launcher's own key: taken without a word, the host's dead zone untouched.
      {"[GamepadMap]\nDeadzone = 5\n", [&] { return c.GamepadDeadzone == 3277; }, ""},
      {"Volume = 5\n[Sound]\n", [&] { return c.Volume == 100; }, "config.ini:1: Expecting [section]\n"},
      {"[Sound]\nVolume 5\n", [&] { return c.Volume == 100; }, "config.ini:2: Expecting 'key=value'\n"},
      {"[Sound] extra\nVolume = 5\nnot a pair\n", [&] { return c.Volume == 100; },
       "config.ini:1: Invalid .ini section [Sound] extra\nconfig.ini:3: Expecting 'key=value'\n"},
      {"; a comment line\n[Sound]\n", [] { return true; }, ""},
      {"\n\n# comment\n[sound]\n\nvolume = 7 # trailing\n", [&] { return c.Volume == 7; }, ""},
  };
  for (const KeyCase &k : cases) {
    // Without this, a value or an explicit flag from one row could satisfy the next one.
    config_reset();
    // Compares the complete stderr text, so an extra message fails a row as surely as a missing
    // one.
    EXPECT_EQ(load(k.ini), k.message) << k.ini;
    EXPECT_TRUE(k.holds()) << k.ini;
  }
}

TEST_F(ConfigRead, LocalFileOverlays) {
  // Written before load is called, since that one load reads both files.
  write("config.local.ini", "[Sound]\nVolume = 40\n[Graphics]\nWindowSize = 640x480\n[KeyMap]\nScreenshot = F9\n");
  // Keys in both files take the local value, while Mode7Scale, named here alone, survives. An
  // overlay replaces single keys, not whole sections.
  EXPECT_EQ(load("[Sound]\nVolume = 70\n[Graphics]\nWindowSize = 1280x720\nMode7Scale = 16\n[KeyMap]\nPause = q\n"), "");
  EXPECT_EQ(g_config.Volume, 40);
  EXPECT_EQ(g_config.WindowWidth, 640);
  EXPECT_EQ(g_config.WindowHeight, 480);
  EXPECT_EQ(g_config.Mode7Scale, 16u);
  // Binding rows of both files add up.
  EXPECT_EQ(action_of("q"), kAction_Pause);
  // F9 is the default key of load slot 9. Rows from the files are entered before the defaults, so
  // the default gives way without a message.
  EXPECT_EQ(action_of("F9"), kAction_Screenshot);
  // Load was named by neither file, so its defaults stay, except where F9 is taken.
  EXPECT_EQ(action_of("F1"), kAction_Load0);
}

// ";" starts a comment line, before the first section as inside one; what
// is no comment still draws its message.
TEST_F(ConfigRead, SemicolonLinesAreComments) {
  // The rows cover a comment before any section, an indented one with a CRLF ending, and a
  // commented-out Volume that must not take effect. In the last two, a bad line costs its message
  // and reading goes on to the volume below it.
  const struct {
    const char *text, *err;
    int volume;
  } cases[] = {
      {"; my settings\n[Sound]\nVolume = 40\n", "", 40},
      {"  ;indented\r\n[Sound]\n; Volume = 10\nVolume = 41\n", "", 41},
      {"stray\n[Sound]\nVolume = 42\n", "config.ini:1: Expecting [section]\n", 42},
      {"[Sound]\nnot a pair\nVolume = 43\n", "config.ini:2: Expecting 'key=value'\n", 43},
  };
  for (const auto &c : cases) {
    config_reset();
    write("config.ini", c.text);
    ::testing::internal::CaptureStderr();
    // A null path means config.ini in the current folder, the file just written.
    config_load(nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err) << c.text;
    EXPECT_EQ(g_config.Volume, c.volume) << c.text;
  }
}

TEST_F(ConfigRead, MissingMainFileWarns) {
  ::testing::internal::CaptureStderr();
  // A path given by name draws a warning when the file is missing, yet the load still ends with
  // default settings.
  config_load("nowhere.ini");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Warning: Unable to read config file nowhere.ini\n");
  EXPECT_EQ(g_config.Volume, 100);
  // Default bindings are entered even when no file was read, so the keyboard works without a
  // config.
  EXPECT_EQ(action_of("F1"), kAction_Load0);
}

TEST_F(ConfigRead, IncludesFromTheIncludingFolderUpToTheDepthLimit) {
  mkdir("sub", 0755);
  // The name is quoted because it holds a space. It is found in sub, beside the including file,
  // and not in the current folder.
  write("sub/config.ini", "[Sound]\n!include \"my extra.ini\"\nAudioChannels = 1\n");
  write("sub/my extra.ini", "[Graphics]\nWindowScale = 5\n");
  ::testing::internal::CaptureStderr();
  config_load("sub/config.ini");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(g_config.WindowScale, 5);
  // The including file goes on in its own section.
  EXPECT_EQ(g_config.AudioChannels, 1);

  // inc1 .. inc11 are read (eleven nested levels); inc12 is one too deep.
  auto chain = [&](int deepest) {
    // Builds a chain in which each file sets Depth to its own number before it includes the next.
    // After a load, RewindDepth therefore tells how deep reading got.
    write("config.ini", "!include inc1.ini\n");
    for (int i = 1; i <= deepest; ++i) {
      std::string body = "[Rewind]\nDepth = " + std::to_string(i) + "\n";
      // The last file includes nothing, so the chain ends without a missing file to warn about.
      if (i < deepest) body += "!include inc" + std::to_string(i + 1) + ".ini\n";
      write("inc" + std::to_string(i) + ".ini", body);
    }
  };
  config_reset();
  chain(11);
  ::testing::internal::CaptureStderr();
  config_load(nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // All eleven levels were read, and the last one's value stands.
  EXPECT_EQ(g_config.RewindDepth, 11);

  config_reset();
  chain(12);
  ::testing::internal::CaptureStderr();
  config_load(nullptr);
  // The file that is too deep is named first and the reason follows on an indented line.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Warning: Unable to read inc12.ini\n  includes nest more than 11 deep\n");
  // inc12 would have set 12; the value stays at 11 because it was refused before being read, and
  // the files above it still count.
  EXPECT_EQ(g_config.RewindDepth, 11);

  config_reset();
  // The directive is case sensitive: !Include is taken for an ordinary line without an equals
  // sign. That the third line is reported also shows that a missing include does not stop the
  // reading.
  EXPECT_EQ(load("[Sound]\n!include missing.ini\n!Include other.ini\n"),
            "Warning: Unable to read missing.ini\nconfig.ini:3: Expecting 'key=value'\n");
  // One that is there but cannot be read: the file, then why.
  mkdir("folder.ini", 0755);
  config_reset();
  // A path that exists but is a folder gets a second line with the reason, which a missing file
  // does not.
  EXPECT_EQ(load("[Sound]\n!include folder.ini\n"),
            "Warning: Unable to read folder.ini\n  it is not a regular file\n");
}

TEST_F(ConfigRead, KeyMapRows) {
  // An entry's place in the list picks the slot, and an empty entry uses up its place: F3 is third
  // and so loads slot 3, while slot 2 has no key.
  EXPECT_EQ(load("[KeyMap]\nLoad = F1,,F3\nFullscreen = Alt+Return, F\n"), "");
  EXPECT_EQ(action_of("F1"), kAction_Load0);
  EXPECT_EQ(action_of("F2"), 0);
  EXPECT_EQ(action_of("F3"), kAction_Load0 + 2);
  EXPECT_EQ(action_of("Return", KEYNAME_MOD_LALT), kAction_Fullscreen);
  EXPECT_EQ(action_of("f"), kAction_Fullscreen);  // DisplayPerf's default f is then a duplicate

  config_reset();
  // Space after a comma is dropped but space before one is kept, so "F1 " matches no key. The bad
  // entry still holds slot 1, and F2 stays slot 2.
  EXPECT_EQ(load("[KeyMap]\nLoad = F1 ,F2\n"), "Unknown key: 'F1 '\n");
  EXPECT_EQ(action_of("F2"), kAction_Load0 + 1);

  config_reset();
  // Null claims a key for no action. F1 is then taken when the defaults are entered, and the clash
  // with a default is silent.
  EXPECT_EQ(load("[KeyMap]\nNull = F1\n"), "");
  EXPECT_EQ(action_of("F1"), 0);
  EXPECT_EQ(action_of("F2"), kAction_Load0 + 1);
  config_reset();
  // Two rows of the file claiming one key do draw a message, unlike a clash with a default.
  EXPECT_EQ(load("[KeyMap]\nNull = F1\nLoad = F1, F2\n"), "Duplicate key: 'F1'\n");

  config_reset();
  // none and (UNBOUND) fill slots 1 and 2 without a key, so the third entry is Save0 + 2. Bad rows
  // and names are reported, and the others are still read.
  EXPECT_EQ(load("[KeyMap]\nSave = none, (UNBOUND), shift+ctrl+alt+F5\nBogusRow = x\nPause = NoSuchKey\n"),
            "config.ini:3: Can't parse 'BogusRow'\nUnknown key: 'NoSuchKey'\n");
  // The row was written without sides; any mix of left and right modifier keys matches it.
  EXPECT_EQ(action_of("F5", KEYNAME_MOD_LSHIFT | KEYNAME_MOD_RCTRL | KEYNAME_MOD_LALT), kAction_Save0 + 2);
  // Shift+F1 is the built-in key of save slot 1. Naming Save in the file drops the defaults of all
  // its slots, not just those filled in.
  EXPECT_EQ(action_of("F1", KEYNAME_MOD_LSHIFT), 0);
  EXPECT_EQ(action_of("p", KEYNAME_MOD_LSHIFT), 0);  // a given row enters no defaults
}

TEST_F(ConfigRead, StateMenuKeysWinOverSlots) {
  // Both orders are tried, because the menu has to win whichever row comes first, and without a
  // duplicate message.
  for (const char *ini : {"[KeyMap]\nLoad = F11\nSaveStateMenu = F11\n", "[KeyMap]\nSaveStateMenu = F11\nLoad = F11\n"}) {
    config_reset();
    EXPECT_EQ(load(ini), "") << ini;
    EXPECT_EQ(action_of("F11"), kAction_SaveStateMenu) << ini;
  }
}

TEST_F(ConfigRead, VolumeKeysMigrate) {
  // This exact pair of volume keys is replaced by the keypad ones while reading, and a flag
  // records that it happened.
  EXPECT_EQ(load("[KeyMap]\nVolumeUp = Shift+=\nVolumeDown = Shift+-\n"), "");
  EXPECT_TRUE(config_volume_keys_migrated());
  EXPECT_EQ(action_of("Keypad +"), kAction_VolumeUp);
  EXPECT_EQ(action_of("Keypad -"), kAction_VolumeDown);
  // The old chord is released, not kept beside the new key.
  EXPECT_EQ(action_of("=", KEYNAME_MOD_LSHIFT), 0);
  config_reset();
  // A volume key with another modifier is the user's own choice and is left alone.
  load("[KeyMap]\nVolumeUp = Ctrl+=\n");
  EXPECT_FALSE(config_volume_keys_migrated());
}

TEST_F(ConfigRead, GamepadMapRows) {
  // The last button of a chord is the one that triggers it; those before it must already be held.
  // Spaces around the plus are allowed.
  EXPECT_EQ(load("[GamepadMap]\nPause = Back + Start\n"), "");
  uint32_t back = 1u << kPad_Back;
  EXPECT_EQ(pad(0, kPad_Start, back), kAction_Pause);
  // Other buttons held besides Back do not spoil the match, unlike the keyboard, where modifiers
  // have to match exactly.
  EXPECT_EQ(pad(0, kPad_Start, back | (1u << kPad_A)), kAction_Pause);
  // The chord does not displace the plain default: Start alone is still player 1 Start.
  EXPECT_EQ(pad(0, kPad_Start), 6);

  config_reset();
  // Button names ignore case, and the unknown one keeps its place, so dpadleft is third and
  // becomes 3, Left.
  EXPECT_EQ(load("[GamepadMap]\nControls = DpadUp, Trigger, dpadleft\n"), "Unknown gamepad button: 'Trigger'\n");
  EXPECT_EQ(pad(0, kPad_DpadUp), 1);
  EXPECT_EQ(pad(0, kPad_DpadDown), 0);
  EXPECT_EQ(pad(0, kPad_DpadLeft), 3);
  EXPECT_EQ(pad(0, kPad_Start), 0);  // player 1's map was given
  EXPECT_EQ(pad(1, kPad_Start), 18);  // player 2 keeps the defaults

  config_reset();
  // Set before the load, since the count decides which players get default pads.
  config_set_player_count(4);
  EXPECT_EQ(load("[GamepadMap]\nControlsP3 = , L2+R2+A\nLoad = Guide+lb, rb + guide\nNull = Y\n"), "");
  // Players 3 and up have a block of their own starting at 81, twelve each. The empty first entry
  // skips Up, 81, so this chord is Down, 82; player 4 begins at 81 + 12 = 93.
  EXPECT_EQ(pad(2, kPad_A, (1u << kPad_L2) | (1u << kPad_R2)), 82);
  // One of the two held buttons is not enough, and the row gives A no plain binding to fall back
  // on.
  EXPECT_EQ(pad(2, kPad_A, 1u << kPad_L2), 0);
  EXPECT_EQ(pad(3, kPad_DpadUp), 93);  // player 4 defaults
  EXPECT_EQ(pad(0, kPad_L1, 1u << kPad_Guide), kAction_Load0);
  // lb and rb name L1 and R1. Here the shoulder is held and Guide triggers, the reverse of the
  // entry before it.
  EXPECT_EQ(pad(0, kPad_Guide, 1u << kPad_R1), kAction_Load0 + 1);
  // A pad Null entry reserves nothing: the default entered later comes first.
  EXPECT_EQ(pad(0, kPad_Y), 9);
}

// Binds directly, without a file: trigger button, mask of buttons held, action. A lookup takes the
// binding with the most buttons among those whose mask is fully held.
TEST_F(ConfigRead, PadChainsPreferTheLargestChord) {
  config_pad_bind(kPad_Start, 0, 6);
  config_pad_bind(kPad_Start, (1u << kPad_Back) | (1u << kPad_L1), 100);
  config_pad_bind(kPad_Start, 1u << kPad_Back, 101);
  config_pad_bind(kPad_Start, 1u << kPad_L1, 102);
  EXPECT_EQ(config_binding_lookup(kPad_Start, 0), 6);
  // The Back + L1 binding is larger but L1 is not down, so the single Back chord applies.
  EXPECT_EQ(config_binding_lookup(kPad_Start, 1u << kPad_Back), 101);
  EXPECT_EQ(config_binding_lookup(kPad_Start, (1u << kPad_Back) | (1u << kPad_L1)), 100);
  // Among chords of one size the later one comes first.
  EXPECT_EQ(config_binding_lookup(kPad_Start, (1u << kPad_L1) | (1u << kPad_A)), 102);
  // Both ends outside the valid range, 0 to 8 * kPad_Count - 1, give no action and do not read
  // past the table.
  EXPECT_EQ(config_binding_lookup(-1, 0), 0);
  EXPECT_EQ(config_binding_lookup(8 * kPad_Count, 0), 0);
}

TEST_F(ConfigRead, TooManyPadBindingsIsFatal) {
  std::string row = "[GamepadMap]\n";
  // 60 rows of 17 buttons make 1020 bindings, more than the table takes. Null rows can repeat the
  // same buttons without drawing duplicate messages first.
  for (int i = 0; i < 60; ++i) row += "Null = A,B,X,Y,Back,Guide,Start,L3,R3,L1,R1,DpadUp,DpadDown,DpadLeft,DpadRight,L2,R2\n";
  write("config.ini", row);
  // The load ends the process, so EXPECT_EXIT runs it in a child and this program goes on.
  EXPECT_EXIT(config_load(nullptr), ::testing::ExitedWithCode(1), "Too many joypad keys");
}

TEST_F(ConfigRead, KeyLookupNeedsExactModifiers) {
  load("");
  EXPECT_EQ(action_of("r", KEYNAME_MOD_LSHIFT), 0);
  // Ctrl + r is reset; adding Shift makes it a different chord, and there is no falling back to
  // the smaller one.
  EXPECT_EQ(action_of("r", KEYNAME_MOD_LCTRL | KEYNAME_MOD_LSHIFT), 0);
  // A modifier key itself ignores its own modifier bit.
  EXPECT_EQ(config_key_to_action(key("Right Shift"), KEYNAME_MOD_RSHIFT), 5);
  // Other modifiers still count, so Right Shift with Ctrl is unbound.
  EXPECT_EQ(config_key_to_action(key("Right Shift"), KEYNAME_MOD_RSHIFT | KEYNAME_MOD_LCTRL), 0);
  // Keycodes outside the key code's range never match.
  EXPECT_EQ(config_key_to_action(0x80000000u | key("F1"), 0), 0);
  // The high bits make the code invalid. Masking them off would turn this one into r, which is
  // bound.
  EXPECT_EQ(config_key_to_action(0x1000u | 'r', 0), 0);
}

TEST_F(ConfigRead, ReloadKeepsExactlyTheFilesBindings) {
  // Gives the reload something to forget: q and F9 should both lose these meanings below.
  load("[KeyMap]\nPause = q\nScreenshot = F9\n");
  EXPECT_EQ(action_of("q"), kAction_Pause);
  // Pause under [Graphics] and Screenshot under [Other] are decoys, since rows count in [KeyMap]
  // alone. The line without an equals sign must not stop the reading.
  write("config.ini", "[Graphics]\nPause = z\n[KeyMap]\nPause = w # comment\nno equals here\n[Other]\nScreenshot = m\n");
  // Clears the key bindings, reads the rows again and enters the defaults for what the file no
  // longer names.
  config_reload_key_map(nullptr);
  EXPECT_EQ(action_of("q"), 0);
  EXPECT_EQ(action_of("w"), kAction_Pause);
  EXPECT_EQ(action_of("z"), 7 + 1);  // Controls default: z is SNES B
  EXPECT_EQ(action_of("F9"), kAction_Load0 + 8);  // Screenshot no longer named: Load's default back
  EXPECT_EQ(action_of("m"), 0);

  write("config.ini", "[GamepadMap]\nControls = Start\nGamepadDeadzone = 10000\nEnableGamepad1 = false\n");
  // Takes bindings only. The dead zone and the EnableGamepad1 line in the same section are
  // settings and keep their present values, as the checks below show.
  config_reload_gamepad_map(nullptr);
  EXPECT_EQ(pad(0, kPad_DpadUp), 0);  // player 1's map was given: Start took Up's place
  // Start is the first entry of the row, so it becomes action 1, Up.
  EXPECT_EQ(pad(0, kPad_Start), 1);
  // Player 2 was not named, so its default pad is entered again.
  EXPECT_EQ(pad(1, kPad_Start), 18);
  EXPECT_EQ(g_config.GamepadDeadzone, 3277);
  EXPECT_FALSE(config_deadzone_migrated());
  EXPECT_EQ(g_config.EnableGamepad[0], 1);
}

TEST_F(ConfigRead, RunClamps) {
  // A scale of 0, meaning not set, runs at 2; from there the range is 1 to 10 and 11 is cut to 10.
  struct Case {
    uint8_t scale;
    int effective;
  } scales[] = {{0, 2}, {1, 1}, {10, 10}, {11, 10}};
  for (auto s : scales) {
    // Set directly, so the clamp is tested apart from the parser.
    g_config.WindowScale = s.scale;
    EXPECT_EQ(config_window_scale_for_run(), s.effective);
  }
  // A frequency outside 11025 to 48000 becomes 44100, not the nearest limit: 11024 and 48001 both
  // do. Channels other than 1 or 2 become 2. A sample count must be a power of two, so 1000 and 0
  // become 2048 while 1 stays.
  struct Audio {
    uint16_t freq;
    uint8_t channels;
    uint16_t samples;
    uint16_t freq_after;
    uint8_t channels_after;
    uint16_t samples_after;
  } audio[] = {
      {32040, 2, 512, 32040, 2, 512},   {11024, 1, 1024, 44100, 1, 1024}, {48001, 3, 0, 44100, 2, 2048},
      {11025, 0, 1000, 11025, 2, 2048}, {48000, 2, 1, 48000, 2, 1},
  };
  for (auto a : audio) {
    g_config.AudioFreq = a.freq;
    g_config.AudioChannels = a.channels;
    g_config.AudioSamples = a.samples;
    // Works on the settings in place and treats the three values separately: a bad frequency does
    // not change good channels or samples.
    config_clamp_audio();
    EXPECT_EQ(g_config.AudioFreq, a.freq_after);
    EXPECT_EQ(g_config.AudioChannels, a.channels_after);
    EXPECT_EQ(g_config.AudioSamples, a.samples_after);
  }
  // The player count is held within 2 to 8, so 1 rises to 2 and 12 falls to 8.
  config_set_player_count(1);
  EXPECT_EQ(config_player_count(), 2);
  config_set_player_count(12);
  EXPECT_EQ(config_player_count(), 8);
}

TEST_F(ConfigRead, DefaultFileOnlyWhereNoneExists) {
  // The result tells three outcomes apart: 1 created, 0 already there, -1 could not be written.
  EXPECT_EQ(config_create_default_file("config.ini"), 1);
  EXPECT_EQ(read("config.ini"), config_default_text());
  write("config.ini", "[Sound]\nVolume = 3\n");
  EXPECT_EQ(config_create_default_file("config.ini"), 0);
  // The contents are compared as well as the result, to show that the user's file was not touched.
  EXPECT_EQ(read("config.ini"), "[Sound]\nVolume = 3\n");
  // The parent folder does not exist and is not created on the way.
  EXPECT_EQ(config_create_default_file("no/such/config.ini"), -1);
}

}  // namespace
