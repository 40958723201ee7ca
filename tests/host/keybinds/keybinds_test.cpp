// keybinds.ini, key names and pad gestures.
#include "host/keybinds/keybinds.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstring>
#include <vector>

#include "host/keybinds/keynames.h"
#include "tests/host/config/scratch_dir.h"

namespace {

using Keybinds = ScratchDir;

// Checks the key-name tables, the keybinds.ini reader and the pad gesture parser against exact
// numbers, messages and file contents. The reader tests put a keybinds.ini in the working folder
// or leave it out, load it through this helper, then look at g_keybinds, indexed by player minus
// one and then by button. That table and g_keybinds_path are globals that outlive a test, so a
// test loads before it reads them. The helper returns standard output alone; a test that expects a
// warning opens its own stderr capture around the call.
std::string load_quietly(const char *exe) {
  ::testing::internal::CaptureStdout();
  keybinds_load(exe);
  return ::testing::internal::GetCapturedStdout();
}

// Lookup ignores case both ways. A key that types a character has that character as keycode, lower
// case for letters; F1, arrows, keypad and modifiers use the scancode with 0x40000000 added, so F1
// is 58 = 0x3A and gives 0x4000003A. An unknown or empty name gives 0 for both.
TEST(KeyNames, ScancodesAndKeycodes) {
  struct Case {
    const char *name;
    int32_t scancode;
    uint32_t keycode;
  } cases[] = {
      {"A", 4, 'a'},           {"z", 29, 'z'},           {"1", 30, '1'},
      {"0", 39, '0'},          {"Return", 40, '\r'},     {"escape", 41, 0x1B},
      {"Tab", 43, '\t'},       {"Space", 44, ' '},       {"=", 46, '='},
      {"\\", 49, '\\'},        {"F1", 58, 0x4000003A},   {"F12", 69, 0x40000045},
      {"Delete", 76, 0x7F},    {"Up", 82, 0x40000052},   {"Keypad +", 87, 0x40000057},
      {"keypad -", 86, 0x40000056}, {"Left Shift", 225, 0x400000E1}, {"RIGHT SHIFT", 229, 0x400000E5},
      {"Right GUI", 231, 0x400000E7}, {"NoSuchKey", 0, 0}, {"", 0, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(keyname_scancode_from_name(c.name), c.scancode) << c.name;
    EXPECT_EQ(keyname_keycode_from_name(c.name), c.keycode) << c.name;
  }
  // A single character is its own keycode even without a scancode.
  EXPECT_EQ(keyname_keycode_from_name("+"), static_cast<uint32_t>('+'));
  // The way back yields one fixed spelling whatever case the lookup was given, and an empty
  // string, not null, for a number without a name.
  EXPECT_STREQ(keyname_scancode_name(229), "Right Shift");
  EXPECT_STREQ(keyname_scancode_name(27), "X");
  EXPECT_STREQ(keyname_scancode_name(39), "0");
  EXPECT_STREQ(keyname_scancode_name(300), "");
}

// "None", an empty text and an unknown name all give 0, so the number alone cannot tell a
// deliberate unbinding from a misspelt key.
TEST(KeybindsNames, SdlFirstThenAliases) {
  struct Case {
    const char *name;
    int32_t scancode;
  } cases[] = {
      {"Left Shift", 225}, {"left shift", 225}, {"lshift", 225}, {"RShift", 229}, {"lctrl", 224},
      {"rctrl", 228},      {"Enter", 40},       {"esc", 41},     {"Backslash", 49}, {"backspace", 42},
      {"None", 0},         {"", 0},             {"Hyper", 0},
  };
  for (const Case &c : cases) EXPECT_EQ(keybinds_scancode_from_name(c.name), c.scancode) << c.name;
  // The text itself is trimmed: a caller that keeps using its buffer sees no
  // leading blanks either.
  char text[] = " \t value \r\n";
  // This compares pointers, not text: the result must be the start of the same buffer, which means
  // the word is moved to the front.
  EXPECT_EQ(keybinds_trim(text), text);
  EXPECT_STREQ(text, "value");
  char blank[] = " \t\r\n";
  keybinds_trim(blank);
  EXPECT_STREQ(blank, "");
}

// The folder of the program path decides where the file goes: "bin/game" leads to
// "bin/keybinds.ini". The first load writes the file and the second reads it back, which shows
// that the reader accepts its own default file.
TEST_F(Keybinds, MissingFileGetsTheDefaultFile) {
  mkdir("bin", 0755);
  std::string out = load_quietly("bin/game");
  EXPECT_STREQ(g_keybinds_path, "bin/keybinds.ini");
  EXPECT_EQ(out, "[Keybinds] Wrote bin/keybinds.ini\n");
  std::string expected = read(std::string(VENDREL_SOURCE_DIR) + "/tests/host/keybinds/golden/keybinds_default.ini");
  EXPECT_EQ(read("bin/keybinds.ini"), expected);
  EXPECT_EQ(load_quietly("bin/game"), "[Keybinds] Loaded bin/keybinds.ini\n");
  // Without a folder the working folder is used.
  load_quietly("game");
  EXPECT_STREQ(g_keybinds_path, "keybinds.ini");
  EXPECT_EQ(read("keybinds.ini"), expected);
}

// Mode 0 does not stop root from reading, so the load has to run as another user. The lambda
// reports through its return value, 0 for success, and the checks on the file follow back in the
// test.
TEST_F(Keybinds, UnreadableFileIsNotReplaced) {
  write("keybinds.ini", "[player1]\na = Q\n");
  chmod("keybinds.ini", 0);
  int rc = as_nobody([] {
    ::testing::internal::CaptureStdout();
    keybinds_load(nullptr);
    std::string out = ::testing::internal::GetCapturedStdout();
    // Silence means neither loaded nor written. 27 is the default for A; the Q in the file would
    // have given 20.
    return out.empty() && g_keybinds[0][kKeybind_A] == 27 ? 0 : 1;
  });
  if (rc == -1) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  EXPECT_EQ(rc, 0);
  chmod("keybinds.ini", 0644);
  EXPECT_EQ(read("keybinds.ini"), "[player1]\na = Q\n");
}

// keybinds.ini that is a device (endless), a FIFO (blocking) or a folder is
// not read and not replaced: a clear line, and the default keys.
TEST_F(Keybinds, WhatIsNoRegularFileGetsTheDefaults) {
  std::vector<std::string> kinds = {"fifo", "folder"};
  // Making device nodes needs privileges. Without them the loop still covers the FIFO and the
  // folder.
  if (mknod("zero", S_IFCHR | 0666, makedev(1, 5)) == 0 && mknod("urandom", S_IFCHR | 0666, makedev(1, 9)) == 0) {
    kinds.push_back("zero");
    kinds.push_back("urandom");
  }
  for (const std::string &kind : kinds) {
    // One of the two calls fails on each round, which is fine: unlink removes a FIFO or link,
    // rmdir a folder. With a leftover in place, creating the next kind would fail.
    unlink("keybinds.ini");
    rmdir("keybinds.ini");
    if (kind == "fifo") ASSERT_EQ(mkfifo("keybinds.ini", 0644), 0);
    else if (kind == "folder") ASSERT_EQ(mkdir("keybinds.ini", 0755), 0);
    else ASSERT_EQ(symlink(kind.c_str(), "keybinds.ini"), 0);
    // A value that is no default, so a load that returns without filling the table cannot pass on
    // what the previous round left there.
    g_keybinds[0][kKeybind_A] = 99;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load_quietly(nullptr), "") << kind << ": neither loaded nor written";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[Keybinds] Not reading keybinds.ini: it is not a regular file; the default keys apply\n")
        << kind;
    EXPECT_EQ(g_keybinds[0][kKeybind_A], 27) << kind;
    struct stat st;
    // lstat looks at the link itself. With stat a device link would report its target, and the
    // S_ISLNK check below would fail.
    ASSERT_EQ(lstat("keybinds.ini", &st), 0);
    EXPECT_TRUE(kind == "fifo" ? S_ISFIFO(st.st_mode) : kind == "folder" ? S_ISDIR(st.st_mode) : S_ISLNK(st.st_mode))
        << kind;
    EXPECT_TRUE(file_is_absent("keybinds.ini.tmp"));
  }
}

// A byte-order mark hides no section; a line with a NUL byte is reported
// and skipped, the lines after it still count.
TEST_F(Keybinds, ByteOrderMarkAndNulByte) {
  // If the three mark bytes stayed in front of "[", the section would not be recognised and "a =
  // Q" would belong to no player.
  write("keybinds.ini", "\xEF\xBB\xBF[player1]\na = Q\n");
  EXPECT_EQ(load_quietly(nullptr), "[Keybinds] Loaded keybinds.ini\n");
  EXPECT_EQ(g_keybinds[0][kKeybind_A], keybinds_scancode_from_name("Q"));
  const char text[] = "[player1]\nb = W\nx\0 = E\ny = R\n";
  write("keybinds.ini", std::string(text, sizeof text - 1));
  ::testing::internal::CaptureStderr();
  load_quietly(nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[Keybinds] keybinds.ini:3: line holds a NUL byte, skipped\n");
  EXPECT_EQ(g_keybinds[0][kKeybind_B], keybinds_scancode_from_name("W"));
  EXPECT_EQ(g_keybinds[0][kKeybind_X], 22) << "the default stays";
  EXPECT_EQ(g_keybinds[0][kKeybind_Y], keybinds_scancode_from_name("R"));
}

// The default file goes through a temporary of its own: a link planted as
// keybinds.ini.tmp does not carry the write to a file elsewhere.
TEST_F(Keybinds, APlantedTemporaryLinkIsNotFollowed) {
  char outside[] = "/tmp/vendrel_outside_XXXXXX";
  // The target lies outside the working folder, so the test also has to remove it at the end.
  ASSERT_NE(mkdtemp(outside), nullptr);
  const std::string victim = std::string(outside) + "/victim";
  write(victim, "victim");
  ASSERT_EQ(symlink(victim.c_str(), "keybinds.ini.tmp"), 0);
  EXPECT_EQ(load_quietly(nullptr), "[Keybinds] Wrote keybinds.ini\n");
  EXPECT_EQ(read(victim), "victim");
  EXPECT_EQ(read("keybinds.ini"),
            read(std::string(VENDREL_SOURCE_DIR) + "/tests/host/keybinds/golden/keybinds_default.ini"));
  std::system(("rm -rf '" + std::string(outside) + "'").c_str());
}

// One file holds many cases: CRLF ends, blanks around names, aliases, unknown keys and sections,
// and two over-long lines. Section names are case-sensitive, button names are not.
TEST_F(Keybinds, ReadingRules) {
  // 255 bytes of comment, then what a cut-off reader would take for a key line.
  std::string long_comment = "# " + std::string(253, '-') + "b = Q\n";
  write("keybinds.ini",
        "; settings\n"
        "[player2]\r\n"
        "  A   =   lshift  \r\n"
        "START = Left Shift\n"
        "select = NoSuchKey\n"
        "bogus = Q\n"
        "no equals sign\n"
        "[Player1]\n"
        "a = Q\n"
        "[player9]\n"
        "a = Q\n"
        "[player3]\n"
        "up = Keypad 8\n" +
            long_comment +
            "[player4]\n" + "x" + std::string(300, ' ') + "= W\n");
  EXPECT_EQ(load_quietly(nullptr), "[Keybinds] Loaded keybinds.ini\n");
  // Player 1 untouched (the "Player1" section selects nobody).
  const int32_t defaults[12] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79};
  EXPECT_EQ(std::memcmp(g_keybinds[0], defaults, sizeof defaults), 0);
  EXPECT_EQ(g_keybinds[1][kKeybind_A], 225);
  EXPECT_EQ(g_keybinds[1][kKeybind_Start], 225);
  // An unknown key name clears the button: Select would otherwise keep its default 229. B, which
  // the section does not mention, keeps 29.
  EXPECT_EQ(g_keybinds[1][kKeybind_Select], 0);
  EXPECT_EQ(g_keybinds[1][kKeybind_B], 29);
  EXPECT_EQ(g_keybinds[2][kKeybind_Up], 96);
  // The over-long comment is one line: its tail "b = Q" is not a key line.
  EXPECT_EQ(g_keybinds[2][kKeybind_B], 0);
  // W would be 26. The 300 blanks make this line too long, so it is dropped whole, not cut and
  // read in part.
  EXPECT_EQ(g_keybinds[3][kKeybind_X], 0);
  // Players 5 to 8 have no default keys, and the key under "[player9]" must not land in one of
  // their rows.
  for (int p = 4; p < 8; ++p)
    for (int b = 0; b < kKeybind_Count; ++b) EXPECT_EQ(g_keybinds[p][b], 0);
}

// Loading starts from the defaults and lays the file over them: player 2 gets Q = 20 for A but
// keeps Y = 4, and player 1 stays as it was.
TEST_F(Keybinds, PlayerTwoOnly) {
  write("keybinds.ini", "[player2]\na = Q\n");
  load_quietly(nullptr);
  EXPECT_EQ(g_keybinds[0][kKeybind_A], 27);
  EXPECT_EQ(g_keybinds[1][kKeybind_A], 20);
  EXPECT_EQ(g_keybinds[1][kKeybind_Y], 4);
}

TEST_F(Keybinds, PadWords) {
  // With no file present this load fills in the default keys that the words below depend on.
  load_quietly(nullptr);
  bool keys[KEYNAME_SCANCODE_COUNT] = {};
  EXPECT_EQ(keybinds_pad_bits(keys, 1), 0);
  keys[27] = keys[229] = keys[79] = true;  // X, Right Shift, Right
  // The key array is indexed by scancode, the result by pad bit: A is bit 8, Select bit 2, Right
  // bit 7, together 0x184. Player 2 has the same default keys and so the same word.
  EXPECT_EQ(keybinds_pad_bits(keys, 1), (1u << 8) | (1u << 2) | (1u << 7));
  EXPECT_EQ(keybinds_pad_bits(keys, 2), (1u << 8) | (1u << 2) | (1u << 7));
  // Player numbers start at 1. Player 3 exists but has no keys; 0 and 9 are out of range. Each
  // gives an empty word.
  EXPECT_EQ(keybinds_pad_bits(keys, 3), 0);
  EXPECT_EQ(keybinds_pad_bits(keys, 0), 0);
  EXPECT_EQ(keybinds_pad_bits(keys, 9), 0);
  EXPECT_EQ(keybinds_pad_bits(nullptr, 1), 0);
}

// One configured text with the fields and the exact stderr output it must produce; an empty
// message means the parser stays silent.
struct GestureCase {
  const char *configured;
  uint16_t buttons;
  uint32_t sticks;
  uint8_t enabled;
  const char *message;
};

TEST(PadGestures, ParseAndFallBack) {
  // An empty text takes the fallback silently, an unusable one with a message. A gesture needs two
  // words, yet "start+start" passes with a single bit because words are counted, not distinct
  // buttons. A word ends at its first blank, so "a b+x" yields A and X.
  const GestureCase cases[] = {
      {"", 1u << 2, PAD_GESTURE_R3, 1, ""},
      {"Select+R3", 1u << 2, PAD_GESTURE_R3, 1, ""},
      {"select + r3", 1u << 2, PAD_GESTURE_R3, 1, ""},
      {"L+R+Start", (1u << 10) | (1u << 11) | (1u << 3), 0, 1, ""},
      {"back+l3", 1u << 2, PAD_GESTURE_L3, 1, ""},
      {"start+start", 1u << 3, 0, 1, ""},
      {"a b+x", (1u << 8) | (1u << 9), 0, 1, ""},
      {"start", 1u << 2, PAD_GESTURE_R3, 1, "[rewind] \"start\" is not a usable gesture; using Select+R3\n"},
      {"Select+Turbo", 1u << 2, PAD_GESTURE_R3, 1,
       "[rewind] unknown button \"turbo\" in [Controller] RewindGesture\n"
       "[rewind] \"select+turbo\" is not a usable gesture; using Select+R3\n"},
      {"NONE", 0, 0, 0, "[rewind] pad gesture disabled ([Controller] RewindGesture = none)\n"},
  };
  for (const GestureCase &c : cases) {
    host_pad_gesture g;
    // Filling with 0xFF exposes a field the parser forgets to set; latch, for one, must come back
    // as 0.
    std::memset(&g, 0xFF, sizeof g);
    ::testing::internal::CaptureStderr();
    host_parse_pad_gesture(&g, c.configured, "Select+R3", "rewind", "RewindGesture");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message) << c.configured;
    EXPECT_EQ(g.buttons, c.buttons) << c.configured;
    EXPECT_EQ(g.sticks, c.sticks) << c.configured;
    EXPECT_EQ(g.enabled, c.enabled) << c.configured;
    EXPECT_EQ(g.latch, 0) << c.configured;
  }
  host_pad_gesture g{};
  ::testing::internal::CaptureStderr();
  // The inner parser returns the number of words, or -1 as soon as one is unknown, even after two
  // good ones. It names the bad word but takes no fallback; that is left to
  // host_parse_pad_gesture.
  EXPECT_EQ(host_parse_gesture_buttons("select+l3+bogus", &g, "launcher", "LauncherGesture"), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[launcher] unknown button \"bogus\" in [Controller] LauncherGesture\n");
  EXPECT_EQ(host_parse_gesture_buttons("select+l3", &g, "launcher", "LauncherGesture"), 2);
  EXPECT_EQ(g.sticks, PAD_GESTURE_L3);
}

}  // namespace
