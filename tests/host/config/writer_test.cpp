// Rewriting config.ini: owned rows in place, missing rows and sections
// appended, every other line kept as it stands, each ending in a line feed.
#include <sys/stat.h>

#include <cstring>

#include "host/keybinds/keynames.h"
#include "tests/host/config/scratch_dir.h"
#include "tests/support/small_disk.h"

namespace {

using ConfigWrite = ScratchDir;

std::string rewrite_after_load(const std::string &text) {
  ScratchDir::write("config.ini", text);
  ::testing::internal::CaptureStderr();
  config_load(nullptr);
  ::testing::internal::GetCapturedStderr();
  return text;
}

TEST_F(ConfigWrite, DefaultFileAfterAChange) {
  rewrite_after_load(config_default_text());
  g_config.Volume = 55;
  g_config.Mode7Scale = 4;
  std::strcpy(g_config.PlayerName, "Rin");
  g_config.Shader = "shaders/crt.glslp";
  g_config.OutputMethod = 2;
  g_config.VSync = 2;
  std::strcpy(g_config.Renderer, "opengl");
  g_config.SkipLauncher = 1;
  WriteConfigFile(nullptr);
  EXPECT_EQ(read("config.ini"), golden("default_rewritten.ini"));
  EXPECT_TRUE(file_is_absent("config.ini.tmp"));
  // A second rewrite of its own output changes nothing.
  WriteConfigFile(nullptr);
  EXPECT_EQ(read("config.ini"), golden("default_rewritten.ini"));
}

TEST_F(ConfigWrite, HandEditedFile) {
  // CRLF ends, comments and unknown keys, a "# key" line, an owned key in a
  // wrong section, Msu1 rows, a repeated section and a last line without LF.
  rewrite_after_load(golden("hand_edited.ini"));
  EXPECT_TRUE(config_volume_keys_migrated());
  g_config.Volume = 55;
  g_config.Mode7Scale = 4;
  WriteConfigFile("config.ini");
  EXPECT_EQ(read("config.ini"), golden("hand_edited_expected.ini"));
}

// Every line, copied, replaced or added, ends in a line feed alone: the
// carriage returns before it go, several of them too, so a second rewrite
// changes nothing (found by the config.ini fuzz target).
TEST_F(ConfigWrite, LinesComeBackEndingInALineFeedAlone) {
  rewrite_after_load("[General]\r\r\nMsu1Dir = keep\r\r\r\nRunAhead = 1\r\n# note\r\n[Sound]\r\nVolume = 3\r");
  g_config.Volume = 40;
  WriteConfigFile("config.ini");
  const std::string first = read("config.ini");
  EXPECT_EQ(first.rfind("[General]\nMsu1Dir = keep\nRunAhead = 1\n# note\nSkipLauncher = 0\nBackgroundInput = 0\n"
                        "[Sound]\nVolume = 40\nEnableAudio = 1\nAudioFreq = 32040\n\n[Graphics]\n",
                        0),
            0u)
      << first;
  EXPECT_EQ(first.find('\r'), std::string::npos) << first;
  rewrite_after_load(first);
  WriteConfigFile("config.ini");
  EXPECT_EQ(read("config.ini"), first);
}

// A run's own full screen (Big Picture) is not written: a rewrite after
// another change keeps the player's Fullscreen; a player's own choice ends
// it and is written.
TEST_F(ConfigWrite, ARunsOwnFullScreenKeepsThePlayersSetting) {
  rewrite_after_load("[Graphics]\nFullscreen = 0\n[Sound]\nVolume = 100\n");
  config_fullscreen_for_run();
  EXPECT_EQ(g_config.Fullscreen, 1);
  g_config.Volume = 85;
  WriteConfigFile(nullptr);
  std::string out = read("config.ini");
  EXPECT_EQ(out.rfind("[Graphics]\nFullscreen = 0\n", 0), 0u) << out;
  EXPECT_NE(out.find("Volume = 85\n"), std::string::npos) << out;
  EXPECT_EQ(g_config.Fullscreen, 1) << "the run stays full screen";
  config_fullscreen_for_run();  // asked again: still the player's own 0
  WriteConfigFile(nullptr);
  EXPECT_EQ(read("config.ini").rfind("[Graphics]\nFullscreen = 0\n", 0), 0u);

  for (uint8_t chosen : {2, 1, 0}) {
    config_fullscreen_for_run();
    config_set_fullscreen(chosen);
    WriteConfigFile(nullptr);
    out = read("config.ini");
    EXPECT_EQ(out.rfind("[Graphics]\nFullscreen = " + std::to_string(chosen) + "\n", 0), 0u) << out;
  }
}

TEST_F(ConfigWrite, NoFileGivesAllSectionsInRowOrder) {
  config_set_rewind_support();
  config_load("absent.ini");
  WriteConfigFile("absent.ini");
  std::string out = read("absent.ini");
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0], '\n');
  const char *order[] = {"\n[Graphics]\nMode7Enabled = 1\nMode7Scale = 8\n", "\n[Sound]\nEnableAudio = 1\nAudioFreq = 32040\nVolume = 100\n",
                         "\n[GamepadMap]\nEnableGamepad1 = true\nEnableGamepad2 = true\nGamepadDeadzone = 3277\n",
                         "\n[General]\nSkipLauncher = 0\nBackgroundInput = 0\nRunAhead = 0\n", "\n[Netplay]\nPlayerName = \n",
                         "\n[Controller]\nSourceP1 = 1\nSourceP2 = 0\n", "\n[Rewind]\nEnabled = 1\nDepth = 60\nInterval = 6\n"};
  size_t at = 0;
  for (const char *part : order) {
    size_t found = out.find(part, at);
    EXPECT_NE(found, std::string::npos) << part;
    if (found != std::string::npos) at = found;
  }
  EXPECT_EQ(out.find("[KeyMap]"), std::string::npos);
  EXPECT_EQ(out.find("EnableGamepad3"), std::string::npos);
  EXPECT_NE(out.find("Renderer = auto\n\n[Sound]"), std::string::npos);
}

TEST_F(ConfigWrite, OwnedLinesAndTheirVariants) {
  rewrite_after_load(
      "[Sound]\nVolume=70\n[General]\nVolume = 20\n[KeyMap]\nVolumeUp = Ctrl+u\n[GamepadMap]\n"
      "EnableGamepad3 = yes please\n[Controller]\nSourceP3 = 9\n");
  g_config.Volume = 35;
  WriteConfigFile(nullptr);
  EXPECT_EQ(read("config.ini"),
            "[Sound]\nVolume = 35\nEnableAudio = 1\nAudioFreq = 32040\n"
            "[General]\nVolume = 20\nSkipLauncher = 0\nBackgroundInput = 0\nRunAhead = 0\n"
            "[KeyMap]\nVolumeUp = Ctrl+u\n"
            "[GamepadMap]\nEnableGamepad3 = yes please\nEnableGamepad1 = true\nEnableGamepad2 = true\nGamepadDeadzone = 3277\n"
            "[Controller]\nSourceP3 = 9\nSourceP1 = 1\nSourceP2 = 0\n"
            "\n[Graphics]\nMode7Enabled = 1\nMode7Scale = 8\nMode7Supersample = 1\nWindowScale = 3\nFullscreen = 0\n"
            "DisplayAspect = 4:3\nOutputMethod = SDL\nLinearFiltering = 0\nShader = \nWidescreen = 0\nFrameBlend = 0\n"
            "VSync = 1\nRenderer = auto\n"
            "\n[Netplay]\nPlayerName = \n");
}

TEST_F(ConfigWrite, MorePlayersOwnMoreRows) {
  config_set_player_count(3);
  rewrite_after_load("[GamepadMap]\n#EnableGamepad3 = true\n[Controller]\nSourceP3=2\nSourceP4 = 1\n");
  g_config.EnableGamepad[2] = 1;
  WriteConfigFile(nullptr);
  std::string out = read("config.ini");
  EXPECT_NE(out.find("[GamepadMap]\nEnableGamepad3 = true\nEnableGamepad1 = true\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[Controller]\nSourceP3 = 2\nSourceP4 = 1\nSourceP1 = 1\nSourceP2 = 0\n"), std::string::npos) << out;
}

TEST_F(ConfigWrite, ActiveLineWinsOverACommentedOne) {
  rewrite_after_load("[Sound]\n# Volume = 10\nVolume = 80\nVolume = 81\n");
  EXPECT_EQ(g_config.Volume, 81);
  g_config.Volume = 30;
  WriteConfigFile(nullptr);
  std::string out = read("config.ini");
  EXPECT_EQ(out.rfind("[Sound]\n# Volume = 10\nVolume = 30\nVolume = 30\nEnableAudio", 0), 0u) << out;
  // What was saved is what comes back.
  config_reset();
  config_load(nullptr);
  EXPECT_EQ(g_config.Volume, 30);
}

// A header the reader refuses ("[Sound" without its bracket, or text after
// the bracket) is no section to the rewriter either: the values written go
// where the next read finds them.
TEST_F(ConfigWrite, AHeaderTheReaderRefusesIsNoSectionToTheRewriter) {
  for (const char *header : {"[Sound", "[Sound] x", "[Sound ", "[Sound]]"}) {
    rewrite_after_load(std::string(header) + "\nVolume = 40\n");
    EXPECT_NE(g_config.Volume, 40) << header;
    g_config.Volume = 30;
    WriteConfigFile(nullptr);
    const std::string out = read("config.ini");
    EXPECT_EQ(out.rfind(std::string(header) + "\nVolume = 40\n", 0), 0u) << header << "\n" << out;
    config_reset();
    config_load(nullptr);
    EXPECT_EQ(g_config.Volume, 30) << header << "\n" << out;
    config_reset();
  }
}

// A header with a comment after it is a section to both.
TEST_F(ConfigWrite, AHeaderWithACommentIsASection) {
  rewrite_after_load("[Sound] # the audio\nVolume = 40\n");
  EXPECT_EQ(g_config.Volume, 40);
  g_config.Volume = 30;
  WriteConfigFile(nullptr);
  EXPECT_EQ(read("config.ini").rfind("[Sound] # the audio\nVolume = 30\n", 0), 0u) << read("config.ini");
}

TEST_F(ConfigWrite, LongLinesSurviveWhole) {
  std::string shader(3000, 's');
  std::string comment = "# " + std::string(5000, 'c');
  std::string unknown = "Unknown = " + std::string(4096, 'u');
  rewrite_after_load("[Graphics]\n" + comment + "\n" + unknown + "\nShader = " + shader + "\n");
  WriteConfigFile(nullptr);
  std::string out = read("config.ini");
  EXPECT_EQ(out.rfind("[Graphics]\n" + comment + "\n" + unknown + "\n", 0), 0u);
  // Owned values are carried whole, and read back the same.
  EXPECT_NE(out.find("\nShader = " + shader + "\n"), std::string::npos);
  config_reset();
  config_load(nullptr);
  ASSERT_NE(g_config.Shader, nullptr);
  EXPECT_EQ(std::string(g_config.Shader), shader);
}

TEST_F(ConfigWrite, UnreadableOrReadOnlyFileIsLeftAlone) {
  const std::string text = "[Sound]\nVolume = 12\n# keep me\n";
  // Unreadable, read-only, and writable but unreadable (which a plain
  // rewrite would have emptied).
  for (mode_t mode : {0000, 0444, 0200}) {
    write("config.ini", text);
    chmod("config.ini", mode);
    auto attempt = [] {
      config_reset();
      ::testing::internal::CaptureStderr();
      config_load(nullptr);
      g_config.Volume = 99;
      WriteConfigFile(nullptr);
      int created = config_create_default_file("config.ini");
      std::string err = ::testing::internal::GetCapturedStderr();
      if (created != 0) return 2;
      if (err.find("Warning: unable to ") == std::string::npos) return 3;
      return 0;
    };
    int rc = as_nobody(attempt);
    if (rc == -1) {
      if (access("config.ini", mode == 0444 ? W_OK : R_OK) == 0) GTEST_SKIP() << "cannot take file rights away here";
      rc = attempt();
    }
    EXPECT_EQ(rc, 0) << "mode " << mode;
    chmod("config.ini", 0644);
    EXPECT_EQ(read("config.ini"), text) << "mode " << mode;
    EXPECT_TRUE(file_is_absent("config.ini.tmp"));
  }
}

TEST_F(ConfigWrite, UnwritableFolderWarnsAndKeepsTheFile) {
  mkdir("ro", 0755);
  write("ro/config.ini", "[Sound]\nVolume = 5\n");
  chmod("ro", 0555);
  int rc = as_nobody([] {
    ::testing::internal::CaptureStderr();
    WriteConfigFile("ro/config.ini");
    std::string err = ::testing::internal::GetCapturedStderr();
    return err == "Warning: unable to write config file ro/config.ini: it cannot be written (Permission denied)\n"
               ? 0
               : 1;
  });
  if (rc == -1) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  EXPECT_EQ(rc, 0);
  chmod("ro", 0755);
  EXPECT_EQ(read("ro/config.ini"), "[Sound]\nVolume = 5\n");
}

// A full disk is named, and the file stays as it was.
TEST_F(ConfigWrite, AFullDiskIsNamedAndKeepsTheFile) {
  const small_disk_run run = run_on_small_disk([](const std::filesystem::path &disk) -> std::string {
    const std::string path = (disk / "config.ini").string();
    write(path, "[Sound]\nVolume = 5\n");
    // Whatever room is left goes to a filler.
    FILE *filler = std::fopen((disk / "filler").c_str(), "wb");
    if (!filler) return "no filler";
    std::setvbuf(filler, nullptr, _IONBF, 0);
    const std::string block(4096, 'x');
    for (size_t n = block.size(); n > 0;)
      if (std::fwrite(block.data(), 1, n, filler) != n) n /= 2;
    std::fclose(filler);
    config_reset();
    config_load(path.c_str());
    g_config.Volume = 42;
    ::testing::internal::CaptureStderr();
    WriteConfigFile(path.c_str());
    std::string out = ::testing::internal::GetCapturedStderr();
    if (read(path) != "[Sound]\nVolume = 5\n") out += "the file changed\n";
    for (size_t at; (at = out.find(disk.string())) != std::string::npos;) out.replace(at, disk.string().size(), "DISK");
    return out;
  });
  if (!run.ran) GTEST_SKIP() << run.why;
  EXPECT_EQ(run.text,
            "Warning: unable to write config file DISK/config.ini: cannot write the temporary file (No space left on "
            "device)\n");
}

}  // namespace

namespace {

TEST_F(ConfigWrite, MigrationsRewriteOnce) {
  rewrite_after_load("[KeyMap]\nVolumeUp = Shift+=\nVolumeDown=Shift+-\n[GamepadMap]\nGamepadDeadzone = 10000\n");
  ASSERT_TRUE(config_volume_keys_migrated());
  ASSERT_TRUE(config_deadzone_migrated());
  WriteConfigFile(nullptr);
  std::string out = read("config.ini");
  EXPECT_EQ(out.rfind("[KeyMap]\nVolumeUp = Keypad +\nVolumeDown = Keypad -\n[GamepadMap]\nGamepadDeadzone = 3277\n", 0), 0u)
      << out;
  // The next start finds nothing left to migrate.
  config_reset();
  ::testing::internal::CaptureStderr();
  config_load(nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(config_volume_keys_migrated());
  EXPECT_FALSE(config_deadzone_migrated());
  EXPECT_EQ(g_config.GamepadDeadzone, 3277);
  // Without the flag the [KeyMap] lines are the player's own.
  write("config.ini", "[KeyMap]\nVolumeUp = Ctrl+u\n");
  WriteConfigFile(nullptr);
  EXPECT_EQ(read("config.ini").rfind("[KeyMap]\nVolumeUp = Ctrl+u\n", 0), 0u);
  // A migration keeps what the player wrote around the values it changes:
  // the comment after one; its lines end in a line feed like every other.
  config_reset();
  rewrite_after_load("[KeyMap]\r\nVolumeUp = Shift+=   # louder\r\nVolumeDown=Shift+-#softer\r\n");
  ASSERT_TRUE(config_volume_keys_migrated());
  WriteConfigFile(nullptr);
  out = read("config.ini");
  EXPECT_EQ(out.rfind("[KeyMap]\nVolumeUp = Keypad +   # louder\nVolumeDown = Keypad -#softer\n\n[", 0), 0u) << out;
  EXPECT_EQ(out.find('\r'), std::string::npos) << out;
}

}  // namespace

namespace {

int action_of(const char *key) { return config_key_to_action(keyname_keycode_from_name(key), 0); }

// One volume row holding its old default moves to the keypad; the other
// row is the player's own and stays as written, in the game and in the
// rewritten config.ini. A moved row keeps its other keys.
TEST_F(ConfigWrite, OnlyAVolumeRowHoldingItsOldDefaultMoves) {
  const struct {
    const char *keymap, *after;
    int up_key_action, down_key_action;
    const char *up_key, *down_key;
  } cases[] = {
      {"VolumeUp = Shift+=\nVolumeDown = J\n", "VolumeUp = Keypad +\nVolumeDown = J\n", kAction_VolumeUp,
       kAction_VolumeDown, "Keypad +", "J"},
      {"VolumeUp = K\nVolumeDown = Shift+-   # softer\n", "VolumeUp = K\nVolumeDown = Keypad -   # softer\n",
       kAction_VolumeUp, kAction_VolumeDown, "K", "Keypad -"},
      {"VolumeUp = Shift+=, F9\nVolumeDown = Keypad -\n", "VolumeUp = Keypad +, F9\nVolumeDown = Keypad -\n",
       kAction_VolumeUp, kAction_VolumeDown, "F9", "Keypad -"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.keymap);
    config_reset();
    rewrite_after_load(std::string("[KeyMap]\n") + c.keymap);
    ASSERT_TRUE(config_volume_keys_migrated());
    EXPECT_EQ(action_of(c.up_key), c.up_key_action);
    EXPECT_EQ(action_of(c.down_key), c.down_key_action);
    WriteConfigFile(nullptr);
    const std::string out = read("config.ini");
    EXPECT_EQ(out.rfind(std::string("[KeyMap]\n") + c.after, 0), 0u) << out;
    // Read again, the rows bind what they did and nothing is left to move.
    config_reset();
    ::testing::internal::CaptureStderr();
    config_load(nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(config_volume_keys_migrated());
    EXPECT_EQ(action_of(c.up_key), c.up_key_action);
    EXPECT_EQ(action_of(c.down_key), c.down_key_action);
  }
}

// Older launchers wrote the comma and the ISO hash key by SDL's names, a
// "," and a "#" alone: the game takes them as those keys, and a rewrite
// keeps the lines as written.
TEST_F(ConfigWrite, OldCommaAndHashLinesAreTheirKeys) {
  rewrite_after_load("[KeyMap]\nVolumeDown = ,\nVolumeUp = #\n[Sound]\nVolume = 50\n");
  EXPECT_EQ(action_of(","), kAction_VolumeDown);
  EXPECT_EQ(action_of("#"), kAction_VolumeUp);
  EXPECT_EQ(action_of("Keypad -"), 0) << "the row is given: no default";
  g_config.Volume = 40;
  WriteConfigFile(nullptr);
  const std::string out = read("config.ini");
  EXPECT_EQ(out.rfind("[KeyMap]\nVolumeDown = ,\nVolumeUp = #\n[Sound]\nVolume = 40\n", 0), 0u) << out;
}

}  // namespace
