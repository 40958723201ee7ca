// config.ini and config.local.ini as an attacker or a careless user leaves
// them: devices, FIFOs and folders under the name, planted temporary links,
// include bombs, byte-order marks, NUL bytes, huge files, long values.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "host/keybinds/keynames.h"
#include "tests/host/config/scratch_dir.h"

namespace {

using ConfigHostile = ScratchDir;

std::string captured_load(const char *path = nullptr) {
  ::testing::internal::CaptureStderr();
  config_load(path);
  return ::testing::internal::GetCapturedStderr();
}

std::string captured_rewrite(const char *path = nullptr) {
  ::testing::internal::CaptureStderr();
  WriteConfigFile(path);
  return ::testing::internal::GetCapturedStderr();
}

mode_t kind_of(const char *name) {
  struct stat st;
  return lstat(name, &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// A folder outside the scratch folder holding one file, to show that
// nothing outside changed.
struct Outside {
  Outside() {
    char tmpl[] = "/tmp/vendrel_outside_XXXXXX";
    dir = mkdtemp(tmpl) ? tmpl : "";
    victim = dir + "/victim";
    ScratchDir::write(victim, "victim");
  }
  ~Outside() { std::system(("rm -rf '" + dir + "'").c_str()); }
  std::string dir, victim;
};

// config.ini in the place of no regular file: read as no file (never
// blocking, never endless), never rewritten, even when config.local.ini asks
// for a migration.
void expect_neither_read_nor_replaced(const std::string &what, mode_t kind) {
  ScratchDir::write("config.local.ini", "[GamepadMap]\nGamepadDeadzone = 10000\n");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(captured_load(), "Warning: Unable to read config file config.ini\n  it is not a regular file\n") << what;
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 60.0);
  EXPECT_EQ(g_config.Volume, 100) << "defaults";
  EXPECT_EQ(g_config.GamepadDeadzone, 3277);
  EXPECT_FALSE(config_deadzone_migrated()) << "config.local.ini is never rewritten";
  g_config.Volume = 40;
  EXPECT_EQ(captured_rewrite(), "Warning: unable to write config file config.ini: it is not a regular file\n")
      << what;
  EXPECT_EQ(kind_of("config.ini"), kind) << what;
  EXPECT_TRUE(file_is_absent("config.ini.tmp"));
}

// Removes config.ini whatever it is now: a file, a link, a FIFO or a folder.
void remove_config() {
  unlink("config.ini");
  rmdir("config.ini");
}

}  // namespace

// config.ini that is a FIFO or a folder.
TEST_F(ConfigHostile, WhatIsNoRegularFileIsNeitherReadNorReplaced) {
  struct row {
    const char *make;
    mode_t kind;
  } rows[] = {{"fifo", S_IFIFO}, {"folder", S_IFDIR}};
  for (const row &r : rows) {
    const std::string what = r.make;
    config_reset();
    remove_config();
    if (what == "fifo") ASSERT_EQ(mkfifo("config.ini", 0644), 0);
    else ASSERT_EQ(mkdir("config.ini", 0755), 0);
    expect_neither_read_nor_replaced(what, r.kind);
  }
  // config.local.ini that is no regular file is said too, and skipped.
  remove_config();
  write("config.ini", "[Sound]\nVolume = 5\n");
  unlink("config.local.ini");
  ASSERT_EQ(mkfifo("config.local.ini", 0644), 0);
  config_reset();
  EXPECT_EQ(captured_load(), "Warning: Unable to read config file config.local.ini\n  it is not a regular file\n");
  EXPECT_EQ(g_config.Volume, 5);
}

// config.ini that is a link to a device that never ends (zero) or never
// holds anything (null); the devices themselves stay devices.
TEST_F(ConfigHostile, ALinkToADeviceIsNeitherReadNorReplaced) {
  if (mknod("null", S_IFCHR | 0666, makedev(1, 3)) != 0 || mknod("zero", S_IFCHR | 0666, makedev(1, 5)) != 0)
    GTEST_SKIP() << "making device nodes needs root (mknod: " << std::strerror(errno) << ")";
  for (const char *device : {"null", "zero"}) {
    config_reset();
    remove_config();
    ASSERT_EQ(symlink(device, "config.ini"), 0);
    expect_neither_read_nor_replaced(device, S_IFLNK);
  }
  EXPECT_EQ(kind_of("null"), static_cast<mode_t>(S_IFCHR));
  EXPECT_EQ(kind_of("zero"), static_cast<mode_t>(S_IFCHR));
}

// The rewrite's temporary is ours alone: a link planted as config.ini.tmp
// (or the default file's temporary) does not carry the write elsewhere.
TEST_F(ConfigHostile, APlantedTemporaryLinkIsNotFollowed) {
  Outside outside;
  ASSERT_EQ(symlink(outside.victim.c_str(), "config.ini.tmp"), 0);
  EXPECT_EQ(config_create_default_file("config.ini"), 1);
  EXPECT_EQ(read("config.ini"), config_default_text());
  write("config.ini", "[Sound]\nVolume = 5\n");
  captured_load();
  g_config.Volume = 7;
  EXPECT_EQ(captured_rewrite(), "");
  EXPECT_EQ(read("config.ini").rfind("[Sound]\nVolume = 7\n", 0), 0u);
  EXPECT_EQ(read(outside.victim), "victim");
  EXPECT_EQ(kind_of("config.ini.tmp"), static_cast<mode_t>(S_IFLNK));
}

// Six includes of the file itself would read 6^12 files: the reads below
// one file are capped, each limit is named once, and the file's own keys
// still count.
TEST_F(ConfigHostile, IncludeFanOutIsCapped) {
  std::string text = "[Sound]\nVolume = 33\n";
  for (int i = 0; i < 6; ++i) text += "!include config.ini\n";
  write("config.ini", text);
  const auto start = std::chrono::steady_clock::now();
  std::string err = captured_load();
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 60.0);
  EXPECT_EQ(err,
            "Warning: Unable to read config.ini\n  includes nest more than 11 deep\n"
            "Warning: Unable to read config.ini\n  more than 64 includes in one file; it and the rest are skipped\n");
  EXPECT_EQ(g_config.Volume, 33);
}

// A byte-order mark hides no section (and the rewrite adds no second one);
// a NUL byte is one bad line, reported, not the end of the file; a file
// over the cap is refused with its size and left as it is.
TEST_F(ConfigHostile, ByteOrderMarkNulByteAndSize) {
  write("config.ini", "\xEF\xBB\xBF[Sound]\nVolume = 40\n");
  EXPECT_EQ(captured_load(), "");
  EXPECT_EQ(g_config.Volume, 40);
  EXPECT_EQ(captured_rewrite(), "");
  std::string out = read("config.ini");
  EXPECT_EQ(out.rfind("\xEF\xBB\xBF[Sound]\nVolume = 40\n", 0), 0u);
  EXPECT_EQ(out.find("[Sound]", 4), std::string::npos) << out;

  config_reset();
  const char nul_text[] = "[Sound]\nVolume = 41\nEnable\0Audio = 0\nAudioChannels = 1\n";
  const std::string with_nul(nul_text, sizeof nul_text - 1);
  write("config.ini", with_nul);
  EXPECT_EQ(captured_load(), "config.ini:3: Line holds a NUL byte, skipped\n");
  EXPECT_EQ(g_config.Volume, 41);
  EXPECT_EQ(g_config.EnableAudio, 1);
  EXPECT_EQ(g_config.AudioChannels, 1) << "the lines after it are read";
  EXPECT_EQ(captured_rewrite(), "");
  EXPECT_NE(read("config.ini").find(std::string("Enable\0Audio = 0\n", 17)), std::string::npos) << "kept byte for byte";

  config_reset();
  write("config.ini", "[Sound]\nVolume = 42\n");
  ASSERT_EQ(truncate("config.ini", 3ll << 30), 0);  // sparse: nothing is really written
  EXPECT_EQ(captured_load(), "Warning: Unable to read config file config.ini\n  it is 3221225472 bytes, more than "
                             "the 67108864 a file may have here\n");
  EXPECT_EQ(g_config.Volume, 100);
  EXPECT_EQ(captured_rewrite(), "Warning: unable to write config file config.ini: it is 3221225472 bytes, more "
                                "than the 67108864 a file may have here\n");
  struct stat st;
  ASSERT_EQ(stat("config.ini", &st), 0);
  EXPECT_EQ(st.st_size, 3ll << 30);
}

// An old dead zone or old volume keys in config.local.ini are taken as the
// new values, but ask for no rewrite of config.ini: that file cannot settle
// them, so the rewrite would come back at every start.
TEST_F(ConfigHostile, MigrationsFromTheLocalFileAskForNoRewrite) {
  write("config.ini", "[Sound]\nVolume = 5\n");
  write("config.local.ini", "[GamepadMap]\nGamepadDeadzone = 10000\n[KeyMap]\nVolumeUp = Shift+=\n");
  EXPECT_EQ(captured_load(), "");
  EXPECT_EQ(g_config.GamepadDeadzone, 3277);
  EXPECT_EQ(config_key_to_action(keyname_keycode_from_name("Keypad +"), 0), kAction_VolumeUp);
  EXPECT_FALSE(config_deadzone_migrated());
  EXPECT_FALSE(config_volume_keys_migrated());
  // An included file is not rewritten either.
  config_reset();
  unlink("config.local.ini");
  write("config.ini", "[GamepadMap]\n!include old.ini\n");
  write("old.ini", "[GamepadMap]\nGamepadDeadzone = 10000\n");
  EXPECT_EQ(captured_load(), "");
  EXPECT_EQ(g_config.GamepadDeadzone, 3277);
  EXPECT_FALSE(config_deadzone_migrated());
}

// Fixed-size text fields are cut before a whole UTF-8 character, never
// inside one; values the rewrite owns are carried whole.
TEST_F(ConfigHostile, TextFieldsCutAtWholeCharacters) {
  const std::string name = std::string(62, 'a') + "\xC3\xA9";  // 64 bytes: é does not fit
  const std::string renderer = std::string(29, 'r') + "\xE2\x82\xAC";  // 32 bytes
  const std::string gesture = std::string(60, 'g') + "\xC3\xA9";  // 62 bytes: fits
  write("config.ini", "[Netplay]\nPlayerName = " + name + "\n[Graphics]\nRenderer = " + renderer +
                          "\n[Controller]\nRewindGesture = " + gesture + "\n");
  EXPECT_EQ(captured_load(), "");
  EXPECT_EQ(std::string(g_config.PlayerName), std::string(62, 'a'));
  EXPECT_EQ(std::string(g_config.Renderer), std::string(29, 'r'));
  EXPECT_EQ(std::string(g_config.RewindGesture), gesture);

  config_reset();
  const std::string shader = "shaders/" + std::string(685, 's');  // 693 bytes
  write("config.ini", "[Graphics]\nShader = " + shader + "\n");
  captured_load();
  EXPECT_EQ(captured_rewrite(), "");
  config_reset();
  captured_load();
  ASSERT_NE(g_config.Shader, nullptr);
  EXPECT_EQ(std::string(g_config.Shader), shader);
}
