// The binding stores of the SNES family (keybinds.ini, config.ini's
// [GamepadMap], [Controller.<guid>] and [KeyMap]), the names the pages show,
// the pad assignment and the binding capture, on a model of the SNES host.
#include "base/default_keys.h"
#include "launcher/binds/binds.h"
#include "launcher/settings/settings.h"
#include "launcher/window/window.h"

#include "tests/support/as_nobody.h"
#include "tests/support/small_disk.h"
#include "tests/support/virtual_pad.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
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

// Any folder left under this name is removed first, so a test that calls this again with the same
// name, as the loops over cases do, starts each round without the files of the round before.
fs::path fresh_dir(const std::string &name)
{
    fs::path p = test_folders::temp_for_run("binds") / name;
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// Reads in binary, so CRLF ends and a byte-order mark reach the comparisons unchanged. A file that
// is missing or cannot be opened gives an empty string, not an error, so a check that a text is
// absent would also pass without the file.
std::string slurp(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Replaces the whole file. The stream is a temporary that closes at the end of the statement, so
// the text is on file before the next call reads it.
void write(const fs::path &p, const std::string &text) { std::ofstream(p, std::ios::binary) << text; }

// Compared byte for byte with what the launcher writes, so a change to the header in the launcher
// needs the same change here. The last, empty line is part of it and parts the header from the
// first section.
const char kHeader[] = "# Controller Keybinds\n"
                       "# Edit values to customize. Restart the game to apply.\n"
                       "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
                       "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
                       "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
                       "#\n"
                       "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
                       "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
                       "#\n"
                       "# Both players default to the same keys. Only a player whose Input\n"
                       "# source is Keyboard reads them, so this is not a conflict unless you\n"
                       "# put BOTH players on the keyboard -- rebind one if you do.\n"
                       "\n";

// One section's lines in file order, which is not the row order of the model: there row 0 is up, 3
// is right, 4 is a and 11 is select. Names are padded to seven characters before " = ". The empty
// line at the end separates sections, and the loops below use it to know where the keys stop.
const char kDefaultPlayer[] = "a       = X\n"
                              "b       = Z\n"
                              "x       = S\n"
                              "y       = A\n"
                              "l       = C\n"
                              "r       = V\n"
                              "start   = Return\n"
                              "select  = Right Shift\n"
                              "up      = Up\n"
                              "down    = Down\n"
                              "left    = Left\n"
                              "right   = Right\n"
                              "l2      = Q\n"
                              "r2      = E\n"
                              "l3      = None\n"
                              "r3      = None\n"
                              "\n";

std::string default_file() { return std::string(kHeader) + "[player1]\n" + kDefaultPlayer + "[player2]\n" + kDefaultPlayer; }

// One SNES model with its config.ini and keybinds.ini in a folder of its own;
// the keyboard tables start from the defaults.
struct snes_setup {
    // Only the paths are set up by the constructor; neither file exists yet. A test writes the
    // contents it wants first and then calls load(), or calls load() alone to see what happens
    // without files.
    fs::path dir, config, keybinds;
    launcher_host_config host{};
    std::unique_ptr<launcher_model> model = std::make_unique<launcher_model>();

    // Neither file is read here, so the model holds its names from before loading until load() is
    // called. That gap is what one of the tests below compares.
    explicit snes_setup(const std::string &name, int players = 2)
    {
        dir = fresh_dir(name);
        config = dir / "config.ini";
        keybinds = dir / "keybinds.ini";
        host.console_label = "SUPER NINTENDO";
        host.max_players = players;
        launcher_settings settings{};
        launcher_model_init(model.get(), &settings, &host, nullptr);
        // The key table is not part of the model: snes_keybinds_get takes a player and no model.
        // What one test binds would therefore be seen by the next, so all eight players go back to
        // the defaults here. Players count from 1 in these calls and from 0 in the model's arrays.
        for (int p = 1; p <= 8; ++p)
            snes_keybinds_reset_player(p);
    }
    // May be called again on the same setup, which reads both files anew; several tests rewrite a
    // file and load once more.
    void load() { binds_load(model.get(), config.string().c_str(), keybinds.string().c_str()); }
    launcher_model *m() { return model.get(); }
};

// Gives the first line that begins with the text, or an empty string. The match is a plain prefix,
// so callers add a space or " =" where one key begins another: "Name =" finds "Name = Old" and
// passes over "NameCustom = 1".
std::string line_of(const std::string &text, const std::string &start)
{
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(start, 0) == 0)
            return line;
    return "";
}

TEST(Keybinds, ANewFileHoldsTheHeaderAndBothPlayersWithTheDefaults)
{
    snes_setup s("new");
    // The message is printed while the bindings load, so the capture has to start before load().
    testing::internal::CaptureStdout();
    s.load();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(slurp(s.keybinds), default_file());
    EXPECT_NE(out.find("[Keybinds] Wrote " + s.keybinds.string() + "\n"), std::string::npos) << out;
    // A leftover .tmp would mean that the new file was written but never moved into place.
    EXPECT_FALSE(fs::exists(s.dir / "keybinds.ini.tmp"));
    EXPECT_STREQ(s.m()->key_binding_text[0][0], "Up");
    EXPECT_STREQ(s.m()->key_binding_text[1][4], "X") << "A is the x key";
    EXPECT_STREQ(s.m()->key_binding_text[0][11], "Right Shift");
    // The fresh file has sections for players 1 and 2 alone, so the third player, index 2, has no
    // keys.
    EXPECT_STREQ(s.m()->key_binding_text[2][0], "(unbound)");
}

// The names shown before the bindings are read are the ones a fresh
// keybinds.ini gives once it is read, for every player and row.
TEST(Keybinds, TheNamesBeforeLoadingAreTheFreshFilesNames)
{
    // The table stores each name beside its scancode, so the two could drift apart. Comparing with
    // SDL's own name keeps the table in step with what a loaded file shows.
    for (int row = 0; row < DEFAULT_KEY_ROWS; ++row)
        EXPECT_STREQ(SDL_GetScancodeName((SDL_Scancode)default_key_table[row].scancode),
                     default_key_table[row].name)
            << row;
    snes_setup s("names-before-loading");
    // The names are copied out because load() writes into the same arrays; keeping pointers would
    // compare the new names with themselves.
    char before[8][12][32];
    for (int p = 0; p < 8; ++p)
        for (int a = 0; a < 12; ++a)
            std::memcpy(before[p][a], s.m()->key_binding_text[p][a], 32);
    s.load();
    for (int p = 0; p < 8; ++p)
        for (int a = 0; a < 12; ++a)
            EXPECT_STREQ(before[p][a], s.m()->key_binding_text[p][a]) << "player " << p + 1 << " row " << a;
}

TEST(Keybinds, ReadingKeepsWhatTheFileSaysAndARebindChangesOneLine)
{
    snes_setup s("read");
    // Players 3 and 5 are present; 5 is all unbound and survives; [Player1]
    // (capital P) selects no row; the aliases and any case of a value work.
    std::string player3 = "[player3]\nup = enter\ndown = ESC\nleft = backspace\nright = nonsense\n";
    write(s.keybinds, std::string(kHeader) + "[Player1]\na = Q\n\n[player2]\nstart = tab\n" + player3 +
                          "[player5]\na = None\n[player10]\na = W\n");
    testing::internal::CaptureStdout();
    s.load();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[Keybinds] Loaded " + s.keybinds.string()), std::string::npos) << out;
    // Player 1 still has the X that the constructor's reset gave. If [Player1] were taken for the
    // player's section, this would be Q.
    EXPECT_EQ(snes_keybinds_get(1, SNES_KEY_A), SDL_SCANCODE_X) << "[Player1] is not player 1";
    EXPECT_EQ(snes_keybinds_get(2, SNES_KEY_START), SDL_SCANCODE_TAB);
    EXPECT_EQ(snes_keybinds_get(2, SNES_KEY_A), SDL_SCANCODE_X) << "a key the section lacks keeps its value";
    EXPECT_EQ(snes_keybinds_get(3, SNES_KEY_UP), SDL_SCANCODE_RETURN);
    EXPECT_EQ(snes_keybinds_get(3, SNES_KEY_DOWN), SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(snes_keybinds_get(3, SNES_KEY_LEFT), SDL_SCANCODE_BACKSPACE);
    // "nonsense" names no key, so the binding in memory is 0, while the text itself stays in the
    // file, as the checks after the rebind show.
    EXPECT_EQ(snes_keybinds_get(3, SNES_KEY_RIGHT), 0);
    EXPECT_STREQ(s.m()->key_binding_text[2][0], "Return");

    // The first rebind writes every key the launcher owns in its own form,
    // where the file has it, and adds the rest: the actions a player's
    // section lacks after its last line, a missing [player1] at the end.
    // Players 3 and 5 stay (3 bound, 5 present); [Player1] and [player10]
    // are no players' sections and stay as they were.
    binds_set_key(s.m(), 1, 4, SDL_SCANCODE_Z);
    std::string first = slurp(s.keybinds);
    // Gives the default lines of a section without the one that begins with the text passed in:
    // the lines a save must add to a section that has only that key. The space in "start " or "a "
    // makes the whole key name match. The separating empty line is left out, so the caller adds it
    // where the file has one.
    const auto missing = [](const char *skip) {
        std::string lines;
        std::istringstream in(kDefaultPlayer);
        for (std::string line; std::getline(in, line) && !line.empty();)
            if (line.rfind(skip, 0) != 0)
                lines += line + "\n";
        return lines;
    };
    // Builds "None" lines in the launcher's form. Seven spaces are added and the result is cut to
    // seven characters, so "a" and "select" both end with their "=" in the same column as in the
    // default section.
    const auto unbound = [](std::initializer_list<const char *> actions) {
        std::string lines;
        for (const char *action : actions)
            lines += (std::string(action) + "       ").substr(0, 7) + " = None\n";
        return lines;
    };
    // The sections keep the order of the file, with the new [player1] last. Player 2 lacks all but
    // start and gets his defaults, while players 3 and 5 get None for what they lack, since they
    // have no default keys.
    EXPECT_EQ(first, std::string(kHeader) + "[Player1]\na = Q\n\n[player2]\nstart   = Tab\n" + missing("start ") +
                         "[player3]\nup      = Return\ndown    = Escape\nleft    = Backspace\n"
                         "right   = nonsense\n" +
                         unbound({"a", "b", "x", "y", "l", "r", "start", "select", "l2", "r2", "l3", "r3"}) +
                         "[player5]\na       = None\n" +
                         unbound({"b", "x", "y", "l", "r", "start", "select", "up", "down", "left", "right", "l2",
                                  "r2", "l3", "r3"}) +
                         "[player10]\na = W\n[player1]\na       = Z\n" + missing("a ") + "\n")
        << first;
    // A value that names no key is the player's own text: kept, not None.
    EXPECT_EQ(line_of(first.substr(first.find("[player3]")), "right "), "right   = nonsense");
    EXPECT_EQ(first.find("[player4]"), std::string::npos);
    EXPECT_STREQ(s.m()->key_binding_text[0][4], "Z");

    // From now on a rebind changes exactly its own line.
    binds_set_key(s.m(), 2, 11, SDL_SCANCODE_F);
    std::string second = slurp(s.keybinds);
    std::string expect = first;
    // The search starts at [player2] because [player1], now at the end of this file, holds the
    // same select line, and only the line of player 2 may change.
    size_t at = expect.find("select  = Right Shift", expect.find("[player2]"));
    expect.replace(at, std::strlen("select  = Right Shift"), "select  = F");
    EXPECT_EQ(second, expect);

    // Rebinding that action replaces the kept text.
    binds_set_key(s.m(), 3, 3, SDL_SCANCODE_K);
    // The text is cut at [player3] first because line_of returns the first match, and [player2]
    // further up has a "right " line too.
    EXPECT_EQ(line_of(slurp(s.keybinds).substr(slurp(s.keybinds).find("[player3]")), "right "), "right   = K");
    // Scancode 0 unbinds. It is written as None and not as the earlier "nonsense", because the
    // rebind to K has already dropped the kept text.
    binds_set_key(s.m(), 3, 3, 0);
    EXPECT_EQ(line_of(slurp(s.keybinds).substr(slurp(s.keybinds).find("[player3]")), "right "), "right   = None");
    second = slurp(s.keybinds);

    // Out-of-range players and rows change nothing.
    binds_set_key(s.m(), 9, 0, SDL_SCANCODE_Q);
    binds_set_key(s.m(), 1, 12, SDL_SCANCODE_Q);
    binds_set_key(s.m(), 0, 0, SDL_SCANCODE_Q);
    EXPECT_EQ(slurp(s.keybinds), second);
}

// The player's own lines are data: a rebind changes the line of that key
// and leaves every other line, whatever the file holds around it.
TEST(Keybinds, ARebindKeepsThePlayersOwnLines)
{
    // The three bytes of a UTF-8 byte-order mark. They stand directly before "[player1]", so the
    // section is found only if the reader skips them, and a save must write them back.
    const std::string bom = "\xEF\xBB\xBF";
    // The default lines without the separating empty line, so that a tail of them, such as from "b
    // " on, can be joined straight to the next section.
    std::string player1;
    for (const char *a : {"a       = X", "b       = Z", "x       = S", "y       = A", "l       = C", "r       = V",
                          "start   = Return", "select  = Right Shift", "up      = Up", "down    = Down",
                          "left    = Left", "right   = Right", "l2      = Q", "r2      = E", "l3      = None",
                          "r3      = None"})
        player1 += std::string(a) + "\n";
    const std::string tail = "[player2]\n" + std::string(kDefaultPlayer);
    // Each case binds a to W and is rebound to J. The text after it differs in that line, in the
    // form of known keys and in the keys the sections lacked; what the launcher does not know
    // stays as it was, down to its spacing.
    const struct {
        const char *name;
        std::string before, after;
    } cases[] = {
        {"comments, an unknown key and unknown sections",
         "# my keys\n[hotkeys]\nturbo = F1\n[player1]\n; arrows on the left\na = W\nturbo_a = K\n" +
             player1.substr(player1.find("b ")) + "\n[player9]\na = Q\n" + tail,
         "# my keys\n[hotkeys]\nturbo = F1\n[player1]\n; arrows on the left\na       = J\nturbo_a = K\n" +
             player1.substr(player1.find("b ")) + "\n[player9]\na = Q\n" + tail},
        {"a byte-order mark before [player1]", bom + "[player1]\na = W\n" + tail,
         bom + "[player1]\na       = J\n" + player1.substr(player1.find("b ")) + tail},
        {"CRLF line ends", "[player1]\r\na = W\r\nb = K\r\n\r\n[player2]\r\n",
         "[player1]\r\na       = J\r\nb       = K\r\n" + [&] {
             // The file has only a and b for player 1, so the rest of the defaults, from x on,
             // must be added with CRLF ends like the lines around them. They go after b and before
             // the empty line, which still parts the sections.
             std::string rest;
             std::istringstream in(player1.substr(player1.find("x ")));
             for (std::string line; std::getline(in, line);)
                 rest += line + "\r\n";
             // [player2] is there but empty, so it receives all sixteen default keys, also with
             // CRLF ends.
             std::string p2;
             std::istringstream in2(kDefaultPlayer);
             for (std::string line; std::getline(in2, line) && !line.empty();)
                 p2 += line + "\r\n";
             return rest + "\r\n[player2]\r\n" + p2;
         }()},
        {"a last line without a line end", "[player1]\na = W", "[player1]\na       = J\n" +
                                                                  player1.substr(player1.find("b ")) + "[player2]\n" +
                                                                  kDefaultPlayer},
    };
    for (const auto &c : cases) {
        snes_setup s("own-lines");
        write(s.keybinds, c.before);
        s.load();
        // W shows that the section was read at all. Without this, a file whose section is missed
        // could pass on the rebind alone.
        EXPECT_EQ(snes_keybinds_get(1, SNES_KEY_A), SDL_SCANCODE_W) << c.name;
        binds_set_key(s.m(), 1, 4, SDL_SCANCODE_J);
        EXPECT_EQ(slurp(s.keybinds), c.after) << c.name;
        // What was written reads back as the same bindings.
        snes_keybinds_reset_player(1);
        s.load();
        EXPECT_EQ(snes_keybinds_get(1, SNES_KEY_A), SDL_SCANCODE_J) << c.name;
        EXPECT_EQ(snes_keybinds_get(1, SNES_KEY_X), SDL_SCANCODE_S) << c.name;
        // And a save with nothing changed writes the same file again.
        snes_keybinds_save();
        EXPECT_EQ(slurp(s.keybinds), c.after) << c.name;
    }
}

// A section for a player without keys is written only when the loaded file had one. The second
// half loads a file without [player5] into the same setup, so the mark that player 5 was present
// must not outlive the load that set it.
TEST(Keybinds, AnUnpresentPlayerWithoutKeysIsNotWritten)
{
    snes_setup s("unpresent");
    write(s.keybinds, default_file() + "[player5]\na = None\n");
    s.load();
    binds_set_key(s.m(), 1, 0, SDL_SCANCODE_W);
    EXPECT_NE(slurp(s.keybinds).find("[player5]"), std::string::npos);
    write(s.keybinds, default_file());
    s.load();
    binds_set_key(s.m(), 1, 0, SDL_SCANCODE_W);
    EXPECT_EQ(slurp(s.keybinds).find("[player5]"), std::string::npos);
}

TEST(Keybinds, ResetRestoresTheDefaultsOfBothFiles)
{
    snes_setup s("reset");
    s.load();
    binds_set_key(s.m(), 1, 0, SDL_SCANCODE_W);
    // Row 0 gets the South button, so both files differ from their defaults before the reset and
    // the checks below cannot pass by chance.
    binds_set_pad_input(s.m(), 1, 0, 1, SDL_GAMEPAD_BUTTON_SOUTH, 0);
    binds_reset_player(s.m(), 1);
    EXPECT_EQ(slurp(s.keybinds), default_file());
    // The Controls list has its own order: the four directions, select, start, then a, b, x, y, l
    // and r. Row 4 of the model is therefore entry 6, row 10 (start) is entry 5 and row 11
    // (select) is entry 4, counting from 0.
    EXPECT_EQ(line_of(slurp(s.config), "Controls"),
              "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb");
    EXPECT_STREQ(s.m()->key_binding_text[0][0], "Up");
    EXPECT_STREQ(s.m()->pad_binding_text[0][0], "D-Pad Up");
}

TEST(PadMap, ReadsLabelsAndWritesTheLauncherForm)
{
    // player counts from 0, so 1 reads ControlsP2. The labels are in row order and not in the
    // order of the list. In the last case entry 4 is "start" and entry 5 is "back", so rows 10 and
    // 11 show "Back" and "Start".
    struct row {
        const char *name, *config;
        int player;
        const char *labels[12];
    } rows[] = {
        {"no file", nullptr, 0,
         {"D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right", "B", "A", "Y", "X", "L1", "R1", "Start", "Back"}},
        {"no line for the player", "[GamepadMap]\nControls = A\n", 1,
         {"D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right", "B", "A", "Y", "X", "L1", "R1", "Start", "Back"}},
        {"lower case, one entry", "[gamepadmap]\ncontrolsp2 = dpadup\n", 1,
         {"D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right", "B", "A", "Y", "X", "L1", "R1", "Start", "Back"}},
        {"empty entry and a comment", "[GamepadMap]\nControls = DpadUp, , DpadLeft # note, X\n", 0,
         {"D-Pad Up", "(unbound)", "D-Pad Left", "D-Pad Right", "B", "A", "Y", "X", "L1", "R1", "Start", "Back"}},
        {"synonyms and chords as they are", "[Other]\nControls = A\n[GamepadMap]\n#Controls = B\nControls=r2,l2,"
                                            "guide,back,start,back,L1,R1,A+B,y,l3,r3\n",
         0, {"R2", "L2", "Guide", "Back", "L1", "R1", "A+B", "y", "L3", "R3", "Back", "Start"}},
    };
    // An entry that is empty leaves its button unbound, but entries past the end of the list keep
    // the defaults. In "DpadUp, , DpadLeft # note, X" the comment cuts the list to three entries,
    // so row 1 is unbound and row 3 is still D-Pad Right.
    for (const row &r : rows) {
        snes_setup s(std::string("padmap"));
        if (r.config)
            write(s.config, r.config);
        s.load();
        for (int a = 0; a < 12; ++a)
            EXPECT_STREQ(s.m()->pad_binding_text[r.player][a], r.labels[a]) << r.name << " position " << a;
    }
}

TEST(PadMap, BindingACapturedInputWritesItsSlotOrRefuses)
{
    snes_setup s("padset");
    write(s.config, "[Video]\nVSync = 1\n\n[GamepadMap]\nControls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, "
                    "Start, B, A, Y, X, Lb, Rb\n# tail\n");
    s.load();
    std::string before = slurp(s.config);
    // Kind 1 is a button and kind 2 an axis. Refused are the stick axes, a trigger in the negative
    // direction, buttons outside 0 to 14 and an unknown kind: the list has no name for them.
    struct refused {
        int kind, code, direction;
    } refusals[] = {{2, SDL_GAMEPAD_AXIS_LEFTY, 1}, {2, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, -1}, {2, 2, 1},
                    {1, 15, 0},                     {1, -1, 0},                               {3, 0, 0}};
    for (const refused &r : refusals)
        EXPECT_EQ(snes_pad_map_set_input(s.m(), 0, 0, r.kind, r.code, r.direction), 0) << r.kind << "/" << r.code;
    // This call counts players from 0, so 8 is one past the last, just as 12 is one past the last
    // row. Kind 0 would clear a valid slot, so only the range can be the reason for the refusal.
    // binds_set_pad_input below counts players from 1.
    EXPECT_EQ(snes_pad_map_set_input(s.m(), 8, 0, 0, 0, 0), 0);
    EXPECT_EQ(snes_pad_map_set_input(s.m(), 0, 12, 0, 0, 0), 0);
    EXPECT_EQ(slurp(s.config), before);

    // The page shows "L1" for this button, while config.ini gets "Lb".
    binds_set_pad_input(s.m(), 1, 8, 1, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, 0);
    EXPECT_STREQ(s.m()->pad_binding_text[0][8], "L1");
    // Kind 0 clears the slot. Row 11 is entry 4 of the list, which stays as an empty entry between
    // two commas; leaving it out would shift every later button by one.
    binds_set_pad_input(s.m(), 1, 11, 0, 0, 0);
    EXPECT_STREQ(s.m()->pad_binding_text[0][11], "(unbound)");
    binds_set_pad_input(s.m(), 1, 4, 2, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 1);
    EXPECT_STREQ(s.m()->pad_binding_text[0][4], "L2");
    // Row 4 is entry 6, where L2 takes the place of B. The other entries, the [Video] section and
    // the line after the list are unchanged.
    EXPECT_EQ(slurp(s.config), "[Video]\nVSync = 1\n\n[GamepadMap]\nControls = DpadUp, DpadDown, DpadLeft, "
                               "DpadRight, , Start, L2, A, Y, X, Lb, Rb\n# tail\n");
}

TEST(Profiles, SaveRenameDeleteAndApplyGoThroughTheControllerSection)
{
    snes_setup s("profiles");
    const char *guid = "030000005e0400008e02000010010000";
    write(s.config, std::string("[GamepadMap]\nControls = A, B\n\n[Controller.") + guid +
                        "]\nDeadzone =\nName = Old\n");
    s.load();
    char out[64];
    // "Deadzone =" has no value and counts as not there, which lets a deleted profile keep its
    // lines with the values blanked.
    EXPECT_EQ(snes_controller_profile_get(guid, "Deadzone", out, sizeof out), 0) << "an empty key";
    // The key is asked for in lower case while the file has "Name": key names match in any case.
    EXPECT_EQ(snes_controller_profile_get(guid, "name", out, sizeof out), 1);
    EXPECT_STREQ(out, "Old");

    model_set_input_source(s.m(), 0, 2, 7, "Pad", guid);
    // A value other than 10, so that the check shows the profile call setting the deadzone and not
    // just leaving it alone.
    s.m()->working_settings.Deadzone[0] = 33;
    binds_snes_profile_to_player(s.m(), 1);
    EXPECT_EQ(s.m()->working_settings.Deadzone[0], 10) << "no deadzone gives 10";
    EXPECT_STREQ(s.m()->pad_names[0], "Old");

    // Above the range on purpose: the profile is saved with 100.
    s.m()->working_settings.Deadzone[0] = 140;
    binds_snes_save_profile(s.m(), 1);
    std::string text = slurp(s.config);
    // Deadzone and Name are rewritten where they stand and Controls is added after them. The
    // [GamepadMap] line has two entries, but the profile gets all twelve, the missing ones filled
    // with defaults.
    EXPECT_NE(text.find(std::string("[Controller.") + guid + "]\nDeadzone = 100\nName = Old\nControls = A, B, "
                                                            "DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"),
              std::string::npos)
        << text;

    binds_snes_rename_profile(s.m(), 1, "Living Room");
    // A line break would split the value over two lines of config.ini, and an empty name would
    // read as no name. Both are refused, and the name set just before stays.
    binds_snes_rename_profile(s.m(), 1, "Bad\nName");
    binds_snes_rename_profile(s.m(), 1, "");
    EXPECT_STREQ(s.m()->pad_names[0], "Living Room");
    text = slurp(s.config);
    EXPECT_EQ(line_of(text, "Name ="), "Name = Living Room");
    EXPECT_EQ(line_of(text, "NameCustom"), "NameCustom = 1");

    // Deleting blanks the values and leaves the section and its keys in place. Since empty values
    // count as absent, the pad then has no profile to load.
    binds_snes_delete_profile(s.m(), 1);
    text = slurp(s.config);
    EXPECT_NE(text.find("Deadzone = \nName = \nControls = \nNameCustom = 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[GamepadMap]\nControls = A, B\n"), std::string::npos) << "the map in use stays";

    // A "]" inside a key's value cannot pose as a section (a header starts
    // the line), so such a name is kept, saved and read back.
    binds_snes_rename_profile(s.m(), 1, "Pad [2]");
    EXPECT_STREQ(s.m()->pad_names[0], "Pad [2]");
    EXPECT_EQ(line_of(slurp(s.config), "Name ="), "Name = Pad [2]");
    binds_snes_save_profile(s.m(), 1);
    EXPECT_EQ(line_of(slurp(s.config), "Name ="), "Name = Pad [2]") << "saving keeps it";
    // The name in memory is cleared so that the next check can pass only if the name comes back
    // from the file.
    s.m()->pad_names[0][0] = '\0';
    binds_snes_profile_to_player(s.m(), 1);
    EXPECT_STREQ(s.m()->pad_names[0], "Pad [2]");
    EXPECT_EQ(snes_controller_profile_get(guid, "Controls", out, sizeof out), 1) << "the section still reads";

    // A GUID that is not SDL's hexadecimal text names no section.
    std::string last = slurp(s.config);
    // Each of these would end up inside a "[Controller.<guid>]" header. A "]" would close it early
    // and a line break would begin a section of its own, so save, rename and delete all have to
    // leave the file alone.
    for (const char *bad : {"", "abc]x", "zz", "0300\n[KeyMap]"}) {
        model_set_input_source(s.m(), 0, 2, 7, "Pad", bad);
        binds_snes_save_profile(s.m(), 1);
        binds_snes_rename_profile(s.m(), 1, "X");
        binds_snes_delete_profile(s.m(), 1);
    }
    EXPECT_EQ(slurp(s.config), last);
}

TEST(Names, KeysPadsAndGeneratedPadNames)
{
    char out[64];
    // Mouse buttons are kept in the same number as keys, above SDL's 512 scancodes: 512 + 4 is
    // button 4.
    EXPECT_STREQ(binding_key_name(516, out, sizeof out), "Mouse4");
    EXPECT_STREQ(binding_key_name(0, out, sizeof out), "(unbound)");
    EXPECT_STREQ(binding_key_name(SDL_SCANCODE_RSHIFT, out, sizeof out), "Right Shift");
    EXPECT_STREQ(binding_key_name(511, out, sizeof out), "(unbound)") << "a code SDL cannot name";
    // Axis 4 is SDL's left trigger, and the sign is the direction. These are SDL's own names for
    // axes and buttons, not the "L2" labels of the SNES rows; an axis SDL has no name for becomes
    // "axis".
    EXPECT_STREQ(binding_pad_name(2, 4, -1, out, sizeof out), "lefttrigger-");
    EXPECT_STREQ(binding_pad_name(2, 9, 1, out, sizeof out), "axis+");
    EXPECT_STREQ(binding_pad_name(1, 0, 0, out, sizeof out), "a");
    EXPECT_STREQ(binding_pad_name(0, 0, 0, out, sizeof out), "(unbound)");
    binds_generated_pad_name("abc", out, sizeof out);
    EXPECT_STREQ(out, "Controller abc");
    // A long GUID is cut to an ellipsis and its last eight characters, here 01000000; a short one
    // such as "abc" is shown whole.
    binds_generated_pad_name("030000005e0400008e02000001000000", out, sizeof out);
    // The literal is split after \xA6 because a hex escape takes every hex digit that follows it,
    // and the digits 01000000 would be read as part of that one character.
    EXPECT_STREQ(out, "Controller \xE2\x80\xA6" "01000000");
    binds_generated_pad_name("", out, sizeof out);
    EXPECT_STREQ(out, "Controller");
    EXPECT_EQ(binds_scancode_from_name("None"), 0);
    // A short alias, not SDL's name "Right Shift"; files may use either.
    EXPECT_EQ(binds_scancode_from_name("rshift"), SDL_SCANCODE_RSHIFT);
}

TEST(Hotkeys, LoadAndWriteThroughKeyMap)
{
    snes_setup s("hotkeys");
    write(s.config, "[keymap]\nfullscreen = F11 # big\nReset = None\n# Pause = P\nTurbo =\n[Other]\nRewind = F1\n");
    s.load();
    EXPECT_STREQ(s.m()->hotkey_text[0], "F11");
    EXPECT_STREQ(s.m()->hotkey_text[1], "(unbound)");
    // The line for this row is commented out, so the row keeps its default. An empty value, as for
    // Turbo, unbinds the row instead.
    EXPECT_STREQ(s.m()->hotkey_text[2], "Shift+P");
    EXPECT_STREQ(s.m()->hotkey_text[4], "(unbound)");
    // Row 5 has no line in this file and no default key, which gives an empty text and not
    // "(unbound)".
    EXPECT_STREQ(s.m()->hotkey_text[5], "");
    EXPECT_STREQ(s.m()->hotkey_text[14], "F8") << "another section's key";
    EXPECT_STREQ(s.m()->hotkey_text[19], "Shift+F5");

    // The modifiers carry a side, but the text does not: left Ctrl and right Shift become
    // "Ctrl+Shift+".
    binds_write_hotkey(s.m(), 18, SDLK_F5, SDL_KMOD_LCTRL | SDL_KMOD_RSHIFT);
    EXPECT_STREQ(s.m()->hotkey_text[18], "Ctrl+Shift+F5");
    binds_write_hotkey(s.m(), 3, SDLK_P, SDL_KMOD_RALT);
    binds_write_hotkey(s.m(), 1, 0, 0);
    EXPECT_STREQ(s.m()->hotkey_text[1], "(unbound)");
    // The rows used in these tests run from 0 to 19, so 20 lies past them. The lines read next
    // have to be right in spite of this call.
    binds_write_hotkey(s.m(), 20, SDLK_A, 0);
    std::string text = slurp(s.config);
    EXPECT_EQ(line_of(text, "QuickSave"), "QuickSave = Ctrl+Shift+F5");
    EXPECT_EQ(line_of(text, "PauseDimmed"), "PauseDimmed = Alt+P");
    EXPECT_EQ(line_of(text, "Reset"), "Reset = None");
    EXPECT_NE(text.find("# Pause = P\n"), std::string::npos);
}

// config.ini's [KeyMap] takes any '#' for a comment and a ',' for the end
// of a key, and the game moves Shift+= and Shift+- on the volume rows to
// the keypad; so the keys SDL names with those characters are written by
// spelled names that the next start takes back to the same rows, modifiers
// and all; the rows show SDL's names. Every other name, '+' within a name
// too, is written and read as before; the lines written before show what
// the game reads from them.
TEST(Hotkeys, KeysNamedWithPunctuationComeBackFromKeyMap)
{
    // Each row from 0 to 19 appears once, so no write replaces another and all lines can be
    // checked in one file at the end. "shown" is the page's text with SDL's name, "line" is what
    // config.ini holds.
    const struct {
        int index;
        SDL_Keycode key;
        SDL_Keymod mods;
        const char *shown, *line;
    } writes[] = {
        {8, SDLK_HASH, 0, "#", "VolumeDown = Hash"},
        {7, SDLK_KP_HASH, 0, "Keypad #", "VolumeUp = Keypad Hash"},
        {18, SDLK_KP_HASH, SDL_KMOD_LCTRL | SDL_KMOD_RSHIFT, "Ctrl+Shift+Keypad #", "QuickSave = Ctrl+Shift+Keypad Hash"},
        {19, SDLK_HASH, SDL_KMOD_RALT, "Alt+#", "QuickLoad = Alt+Hash"},
        {0, SDLK_KP_PLUS, SDL_KMOD_LALT, "Alt+Keypad +", "Fullscreen = Alt+Keypad +"},
        {1, SDLK_BACKSLASH, 0, "\\", "Reset = \\"},
        {2, SDLK_SEMICOLON, 0, ";", "Pause = ;"},
        {3, SDLK_KP_MINUS, 0, "Keypad -", "PauseDimmed = Keypad -"},
        {9, SDLK_COMMA, 0, ",", "DisplayPerf = Comma"},
        {10, SDLK_KP_COMMA, 0, "Keypad ,", "ToggleRenderer = Keypad Comma"},
        {11, SDLK_COMMA, SDL_KMOD_LSHIFT, "Shift+,", "SolarBrighter = Shift+Comma"},
        {5, SDLK_KP_COMMA, SDL_KMOD_RCTRL | SDL_KMOD_LALT, "Ctrl+Alt+Keypad ,", "WindowBigger = Ctrl+Alt+Keypad Comma"},
        {12, SDLK_HASH, SDL_KMOD_LCTRL, "Ctrl+#", "SolarDimmer = Ctrl+Hash"},
        {13, SDLK_EQUALS, SDL_KMOD_LSHIFT, "Shift+=", "SolarLive = Shift+Equals"},
        {14, SDLK_MINUS, SDL_KMOD_RSHIFT, "Shift+-", "Rewind = Shift+Minus"},
        {6, SDLK_MINUS, SDL_KMOD_LCTRL, "Ctrl+-", "WindowSmaller = Ctrl+Minus"},
        {15, SDLK_KP_PLUS, 0, "Keypad +", "SaveStateMenu = Keypad +"},
        {16, SDLK_KP_PLUS, SDL_KMOD_LSHIFT, "Shift+Keypad +", "OpenLauncher = Shift+Keypad +"},
        {17, SDLK_PLUS, SDL_KMOD_LSHIFT, "Shift++", "TurboToggle = Shift++"},
        {4, SDLK_KP_EQUALS, 0, "Keypad =", "Turbo = Keypad ="},
    };
    snes_setup s("hotkeys-hash");
    write(s.config, "[KeyMap]\n");
    s.load();
    for (const auto &w : writes) {
        binds_write_hotkey(s.m(), w.index, w.key, w.mods);
        EXPECT_STREQ(s.m()->hotkey_text[w.index], w.shown);
    }
    const std::string text = slurp(s.config);
    for (const auto &w : writes) {
        // The key is the part of the line before its first space. The space added back for the
        // search keeps "Pause" from finding "PauseDimmed" and "Turbo" from finding "TurboToggle".
        const std::string key(w.line, std::strchr(w.line, ' '));
        EXPECT_EQ(line_of(text, key + " "), w.line) << text;
    }
    // The next start: a model of its own on the same files.
    auto next = std::make_unique<launcher_model>();
    launcher_settings settings{};
    launcher_model_init(next.get(), &settings, &s.host, nullptr);
    binds_load(next.get(), s.config.string().c_str(), s.keybinds.string().c_str());
    for (const auto &w : writes)
        EXPECT_STREQ(next->hotkey_text[w.index], w.shown) << w.line;

    // Values written by hand or by an older launcher.
    const struct {
        const char *value, *shown;
    } reads[] = {
        {"hash", "#"},
        {"KEYPAD HASH", "Keypad #"},
        {"shift+ctrl+Keypad Hash", "shift+ctrl+Keypad #"},
        {"Hashes", "Hashes"},
        {"Keypad Hash Key", "Keypad Hash Key"},
        // The old forms, read as the game reads them: "#" alone is that
        // key; a key a '#' comment cuts binds nothing.
        {"#", "#"},
        {" # ", "#"},
        {"# none yet", "(unbound)"},
        {"Keypad #", "(unbound)"},
        {"Ctrl+#", "(unbound)"},
        {"Shift+# louder", "(unbound)"},
        {"F11 # big", "F11"},
        {"Shift+", "Shift+"},
        {"Ctrl+Shift+F5", "Ctrl+Shift+F5"},
        {"Keypad +", "Keypad +"},
        {"MediaPlayPause", "MediaPlayPause"},
        {"comma", ","},
        {"Alt+KEYPAD COMMA", "Alt+Keypad ,"},
        {"shift+equals", "shift+="},
        {"Minus", "-"},
        {"Commas", "Commas"},
        {",", ","},                   // the old forms: a ',' alone is that key
        {"Keypad ,", "Keypad ,"},
        {"Shift+,", "Shift+,"},
        {"Shift+=", "Shift+="},
    };
    for (const auto &r : reads) {
        // WindowBigger is row 5, which has no default key, so whatever is shown comes from the
        // value under test.
        write(s.config, std::string("[KeyMap]\nWindowBigger = ") + r.value + "\n");
        s.load();
        EXPECT_STREQ(s.m()->hotkey_text[5], r.shown) << r.value;
    }
}

// Files that are there but cannot be read are never rewritten.
TEST(UnreadableFiles, ARebindLeavesThemAsTheyWere)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to switch to user nobody";
    snes_setup s("unreadable");
    write(s.config, "[GamepadMap]\nControls = A\n");
    write(s.keybinds, default_file());
    // Everyone may create and rename files in this folder, so the folder does not stop a rewrite.
    // What keeps the files as they were must be the launcher noticing that it could not read them.
    fs::permissions(s.dir, fs::perms::all);
    ::chmod(s.config.c_str(), 0);
    ::chmod(s.keybinds.c_str(), 0);
    int code = as_nobody([&] {
        // The load has to run as the other user too: root can open a file of mode 0, and the
        // bindings would then count as read.
        s.load();
        binds_set_key(s.m(), 1, 0, SDL_SCANCODE_W);
        binds_set_pad_input(s.m(), 1, 0, 1, 0, 0);
        binds_write_hotkey(s.m(), 0, SDLK_F11, 0);
        binds_reset_player(s.m(), 1);
        return 0;
    });
    EXPECT_EQ(code, 0);
    // Back as root, where the files can be read in spite of their mode.
    EXPECT_EQ(slurp(s.config), "[GamepadMap]\nControls = A\n");
    EXPECT_EQ(slurp(s.keybinds), default_file());
    EXPECT_FALSE(fs::exists(s.dir / "config.ini.tmp"));
    EXPECT_FALSE(fs::exists(s.dir / "keybinds.ini.tmp"));
}

// One entry of the pad list as the assignment gets it. Names and GUIDs are copied within the size
// of their arrays, and the other fields stay zero.
gamepad_info pad(uint32_t id, const char *name, const char *guid)
{
    gamepad_info g{};
    g.id = id;
    std::snprintf(g.name, sizeof g.name, "%s", name);
    std::snprintf(g.guid, sizeof g.guid, "%s", guid);
    return g;
}

TEST(AssignPads, GamepadPlayersTakeFreePadsAndKeepTheirGuid)
{
    snes_setup s("assign", 3);
    const char *g1 = "03000000aaaa00000100000000000000";
    const char *g2 = "03000000bbbb00000200000000000000";
    write(s.config, std::string("[Controller.") + g2 + "]\nControls = A, B\nDeadzone = 25\nName = Blue\n");
    s.load();
    launcher_settings &w = s.m()->working_settings;
    // Source 2 is a gamepad. The third player is left out for now and joins further down.
    w.SourceP[0] = w.SourceP[1] = 2;
    gamepad_info pads[3] = {pad(5, "Red", g1), pad(6, "Pad", g2), pad(7, "Gamepad", "")};

    binds_snes_assign_pads(s.m(), pads, 3);
    EXPECT_STREQ(w.Guid[0], g1);
    // gamepad_index holds the instance id plus one, so that 0 can mean no pad: id 5 gives 6, and
    // ids 9 and 11 below give 10 and 12. pad_instance holds the id itself.
    EXPECT_EQ(w.gamepad_index[0], 6);
    EXPECT_EQ(s.m()->pad_instance[0], 5);
    EXPECT_STREQ(s.m()->pad_names[0], "Red");
    EXPECT_STREQ(w.Guid[1], g2) << "the second player takes the pad the first does not hold";
    EXPECT_STREQ(s.m()->pad_names[1], "Blue") << "the profile's name";
    EXPECT_EQ(w.Deadzone[1], 25);
    // Taking a pad with a saved profile also copies its Controls to the player's own line in
    // [GamepadMap], here the one for player 2.
    EXPECT_NE(slurp(s.config).find("ControlsP2 = A, B\n"), std::string::npos);
    // With the first two pads held, the one without a GUID is all that is left for player 3.
    w.SourceP[2] = 2;
    binds_snes_assign_pads(s.m(), pads, 3);
    EXPECT_STREQ(w.Guid[2], "") << "a pad without a GUID is never taken";
    // Takes player 3 out of the assignment again, so he does not compete for the pads of the next
    // steps.
    w.SourceP[2] = 1;

    // Unplugged: the player keeps the GUID and loses the instance; back in
    // (with a new instance id), the pad is taken again.
    binds_snes_assign_pads(s.m(), pads + 1, 1);
    EXPECT_STREQ(w.Guid[0], g1);
    EXPECT_EQ(w.gamepad_index[0], 0);
    EXPECT_EQ(s.m()->pad_instance[0], 0);
    EXPECT_STREQ(s.m()->pad_names[0], "");
    gamepad_info back[2] = {pad(9, "Red", g1), pads[1]};
    binds_snes_assign_pads(s.m(), back, 2);
    EXPECT_EQ(w.gamepad_index[0], 10);
    EXPECT_EQ(s.m()->pad_instance[0], 9);
    EXPECT_STREQ(s.m()->pad_names[0], "Red");

    // Two pads of one GUID: each player holds one instance.
    w.SourceP[2] = 2;
    // Player 1 holds instance 9, so player 3, whose GUID is still empty, takes the twin with id
    // 11. A GUID alone does not tell two such pads apart; the instance does.
    gamepad_info twins[3] = {pad(9, "Red", g1), pads[1], pad(11, "Red", g1)};
    binds_snes_assign_pads(s.m(), twins, 3);
    EXPECT_STREQ(w.Guid[2], g1);
    EXPECT_EQ(w.gamepad_index[2], 12);
    EXPECT_EQ(w.gamepad_index[0], 10);
}

// ---- Capture ----

SDL_Event key_down(SDL_Keycode key, SDL_Scancode sc, bool repeat = false, uint16_t mod = 0)
{
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.key = key;
    e.key.scancode = sc;
    e.key.repeat = repeat;
    e.key.mod = mod;
    e.key.down = true;
    return e;
}

// The arguments are narrowed to the sizes of SDL's fields; the largest values used here, 20000
// either way, fit in 16 bits.
SDL_Event axis(uint32_t which, int a, int value)
{
    SDL_Event e{};
    e.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
    e.gaxis.which = which;
    e.gaxis.axis = (uint8_t)a;
    e.gaxis.value = (int16_t)value;
    return e;
}

// The event type and the down field are set from the same argument, so they agree whichever of the
// two the capture looks at.
SDL_Event button(uint32_t which, int b, bool down = true)
{
    SDL_Event e{};
    e.type = down ? SDL_EVENT_GAMEPAD_BUTTON_DOWN : SDL_EVENT_GAMEPAD_BUTTON_UP;
    e.gbutton.which = which;
    e.gbutton.button = (uint8_t)b;
    e.gbutton.down = down;
    return e;
}

TEST(TextCapture, KeysMouseAndWheelBecomeTexts)
{
    // The text capture is one shared state that the event function finds by itself, without a
    // model, so anything left in it is cleared first.
    binding_capture_reset_text();
    text_binding_capture *t = binding_capture_text();
    SDL_Event a = key_down(SDLK_A, SDL_SCANCODE_A);
    EXPECT_EQ(binding_capture_event(nullptr, &a), 0) << "no owner: the GUI gets it";
    // Any owner other than 0 turns the capture on. A return of 1 means that the event was used up
    // and 0 that it goes on to the GUI.
    t->owner = 7;
    EXPECT_EQ(binding_capture_event(nullptr, &a), 1);
    // The text holds the scancode, which is 4 for SDL's A key. The owner stays set after a result,
    // so the events below are still captured.
    EXPECT_STREQ(t->result, "key:4");
    SDL_Event repeat = key_down(SDLK_B, SDL_SCANCODE_B, true);
    EXPECT_EQ(binding_capture_event(nullptr, &repeat), 0) << "repeats reach the GUI";
    EXPECT_STREQ(t->result, "key:4");

    SDL_Event wheel{};
    wheel.type = SDL_EVENT_MOUSE_WHEEL;
    wheel.wheel.y = 1.0f;
    // Emptied so that the check after the wheel can tell a swallowed event from one that wrote a
    // text.
    t->result[0] = '\0';
    EXPECT_EQ(binding_capture_event(nullptr, &wheel), 1) << "swallowed";
    EXPECT_STREQ(t->result, "");
    t->wheel_allowed = 1;
    // With the flipped direction SDL reports the opposite sign, so y = 1 means down here.
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    binding_capture_event(nullptr, &wheel);
    EXPECT_STREQ(t->result, "wheel:down");

    SDL_Event click{};
    click.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
    click.button.button = 4;
    binding_capture_event(nullptr, &click);
    EXPECT_STREQ(t->result, "mouse:4");
    SDL_Event motion{};
    motion.type = SDL_EVENT_MOUSE_MOTION;
    EXPECT_EQ(binding_capture_event(nullptr, &motion), 0);

    SDL_Event escape = key_down(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(binding_capture_event(nullptr, &escape), 1);
    EXPECT_EQ(t->owner, 0);
    EXPECT_STREQ(t->result, "");
}

TEST(ControllerCapture, KeysPadsHotkeysEscapeAndBackspace)
{
    snes_setup s("capture");
    s.load();
    launcher_model *m = s.m();
    SDL_Event z = key_down(SDLK_Z, SDL_SCANCODE_Z);
    EXPECT_EQ(binding_capture_key_hook(m, &z), 0) << "no capture: the GUI gets it";

    // Captures row 4, the a key, for player 1.
    model_begin_key_capture(m, 4);
    SDL_Event click{};
    click.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
    click.button.button = 1;
    EXPECT_EQ(binding_capture_key_hook(m, &click), 1) << "one key slot: mouse buttons are not keys";
    EXPECT_EQ(m->capturing, 1);
    EXPECT_EQ(binding_capture_key_hook(m, &z), 1);
    EXPECT_EQ(m->capturing, 0);
    EXPECT_EQ(snes_keybinds_get(1, SNES_KEY_A), SDL_SCANCODE_Z);

    // Any pad counts for a player without one; sticks need 20,000.
    model_begin_pad_capture(m, 0);
    // One below the limit: the event is used up, so the GUI does not see it, but the capture goes
    // on waiting.
    SDL_Event small = axis(42, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 19999);
    EXPECT_EQ(binding_capture_key_hook(m, &small), 1);
    EXPECT_EQ(m->capturing, 1);
    SDL_Event big = axis(42, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 20000);
    binding_capture_key_hook(m, &big);
    EXPECT_EQ(m->capturing, 0);
    EXPECT_STREQ(m->pad_binding_text[0][0], "R2");

    // Backspace clears the binding being captured.
    model_begin_key_capture(m, 4);
    SDL_Event bs = key_down(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE);
    binding_capture_key_hook(m, &bs);
    EXPECT_EQ(snes_keybinds_get(1, SNES_KEY_A), 0);
    EXPECT_STREQ(m->key_binding_text[0][4], "(unbound)");
    EXPECT_EQ(line_of(slurp(s.keybinds), "a "), "a       = None");

    // Hotkeys: a modifier alone waits; Ctrl+F5 is F5 with Ctrl.
    model_begin_hotkey_capture(m, 18);
    SDL_Event ctrl = key_down(SDLK_LCTRL, SDL_SCANCODE_LCTRL);
    EXPECT_EQ(binding_capture_key_hook(m, &ctrl), 1);
    EXPECT_EQ(m->hotkey_capturing, 1);
    // The Ctrl comes from this event's modifiers. The press before it bound nothing and left the
    // capture open.
    SDL_Event f5 = key_down(SDLK_F5, SDL_SCANCODE_F5, false, SDL_KMOD_LCTRL);
    binding_capture_key_hook(m, &f5);
    EXPECT_EQ(m->hotkey_capturing, 0);
    EXPECT_STREQ(m->hotkey_text[18], "Ctrl+F5");
    model_begin_hotkey_capture(m, 18);
    binding_capture_key_hook(m, &bs);
    EXPECT_EQ(line_of(slurp(s.config), "QuickSave"), "QuickSave = None");

    // Escape, repeats included, ends every capture and is reported once.
    model_begin_pad_capture(m, 2);
    SDL_Event esc = key_down(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, true);
    // Reading the mark also clears it, so this call drops an Escape left from earlier and the 1
    // below belongs to this one.
    binding_capture_take_escape();
    EXPECT_EQ(binding_capture_key_hook(m, &esc), 1);
    EXPECT_EQ(m->capturing, 0);
    EXPECT_EQ(binding_capture_take_escape(), 1);
    EXPECT_EQ(binding_capture_take_escape(), 0);

    // A pad player's capture takes only that player's pad, after release.
    model_set_input_source(m, 0, 2, 5, "Pad", "03000000aaaa00000100000000000000");
    model_begin_pad_capture(m, 1);
    // Set by hand, as if a button had still been held when the capture began. Until the player's
    // pad is at rest nothing may be captured, or that held button would be bound at once.
    m->capture_wait_release = 1;
    SDL_Event other = button(6, SDL_GAMEPAD_BUTTON_SOUTH);
    binding_capture_key_hook(m, &other);
    EXPECT_EQ(m->capture_wait_release, 1) << "another pad";
    SDL_Event up = button(5, SDL_GAMEPAD_BUTTON_SOUTH, false);
    binding_capture_key_hook(m, &up);
    EXPECT_EQ(m->capture_wait_release, 0) << "pad 5 is not open, so it is at rest";
    EXPECT_EQ(m->capturing, 1) << "the release captures nothing";
    // Only now, after the release, does a press on pad 5 bind. Row 1 gets SDL's East button, which
    // is shown as "B".
    SDL_Event own = button(5, SDL_GAMEPAD_BUTTON_EAST);
    binding_capture_key_hook(m, &own);
    EXPECT_EQ(m->capturing, 0);
    EXPECT_STREQ(m->pad_binding_text[0][1], "B");
}

TEST(ControllerCapture, AssistShortcutsTakeCodesAndChords)
{
    snes_setup s("assist");
    // The model has a host description of its own, so the change has to be made there after the
    // model has been set up; changing s.host now would have no effect on it.
    launcher_host_config &h = s.m()->host;
    h.assist_action_count = 2;
    h.chord_action = 1;
    launcher_model *m = s.m();
    // The last argument chooses what is captured: 1 a pad input, 0 a key.
    model_begin_assist_capture(m, 0, 1);
    SDL_Event back = button(42, SDL_GAMEPAD_BUTTON_BACK);
    binding_capture_key_hook(m, &back);
    // Back may be the start of a chord, so its press does not finish the capture.
    EXPECT_EQ(m->capturing, 1) << "Back alone goes on";
    SDL_Event neg = axis(42, 1, -20000);
    binding_capture_key_hook(m, &neg);
    // An axis is stored as 100 plus twice its number, plus one for the positive direction: axis 1
    // negative is 100 + 2 = 102, and axis 3 positive below is 100 + 6 + 1 = 107.
    EXPECT_EQ(m->working_settings.assist_pad_codes[0], 102);
    model_begin_assist_capture(m, 0, 1);
    SDL_Event pos = axis(42, 3, 20000);
    binding_capture_key_hook(m, &pos);
    EXPECT_EQ(m->working_settings.assist_pad_codes[0], 107);
    model_begin_assist_capture(m, 0, 1);
    SDL_Event south = button(42, SDL_GAMEPAD_BUTTON_SOUTH);
    binding_capture_key_hook(m, &south);
    EXPECT_EQ(m->working_settings.assist_pad_codes[0], 1);
    model_begin_assist_capture(m, 1, 1);
    SDL_Event y = button(42, SDL_GAMEPAD_BUTTON_NORTH);
    binding_capture_key_hook(m, &y);
    // A chord is 1000 plus one bit for each button. North is button 3, so its bit is 8 and the
    // code is 1008, where a plain action would store a single-button code such as the 1 above.
    EXPECT_EQ(m->working_settings.assist_pad_codes[1], 1000 + 8) << "the chord action takes a one-button chord";
    model_begin_assist_capture(m, 1, 0);
    SDL_Event f = key_down(SDLK_F, SDL_SCANCODE_F);
    binding_capture_key_hook(m, &f);
    EXPECT_EQ(m->working_settings.assist_keys[1], SDL_SCANCODE_F);
}

TEST(ControllerCapture, BackWithAnotherHeldButtonIsAChord)
{
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    if (!SDL_Init(SDL_INIT_GAMEPAD))
        GTEST_SKIP() << SDL_GetError();
    SDL_JoystickID id = attach_virtual_gamepad("Chord Pad");
    SDL_Joystick *stick = SDL_OpenJoystick(id);
    gamepad_info pads[LAUNCHER_MAX_GAMEPADS];
    if (!stick || platform_gamepads_poll(pads, LAUNCHER_MAX_GAMEPADS, 0) < 1) {
        // The skip returns from the test at once, so SDL has to be shut down before it.
        SDL_Quit();
        GTEST_SKIP() << "no virtual gamepad";
    }
    snes_setup s("chord");
    s.m()->host.assist_action_count = 1;
    model_begin_assist_capture(s.m(), 0, 1);
    // The chord needs Back to be held on a real device state; a Back event alone would not do. The
    // update after it makes SDL take over the new state before the South event arrives.
    SDL_SetJoystickVirtualButton(stick, SDL_GAMEPAD_BUTTON_BACK, true);
    SDL_UpdateJoysticks();
    SDL_Event south = button(id, SDL_GAMEPAD_BUTTON_SOUTH);
    binding_capture_key_hook(s.m(), &south);
    // Back is button 4 and South button 0, so the code is 1000 + 16 + 1 = 1017.
    EXPECT_EQ(s.m()->working_settings.assist_pad_codes[0], 1000 + (1 << SDL_GAMEPAD_BUTTON_BACK) + 1);
    // The pads opened by the poll and the joystick opened here are closed while SDL is still
    // running.
    platform_gamepads_close_all();
    SDL_CloseJoystick(stick);
    SDL_Quit();
}

TEST(ControllerCapture, EscapeStopsThePlayStationMapAll)
{
    launcher_host_config host{};
    host.console_label = "PLAYSTATION";
    auto m = std::make_unique<launcher_model>();
    launcher_settings settings{};
    launcher_model_init(m.get(), &settings, &host, nullptr);
    model_map_all_bindings(m.get());
    // Mapping all bindings is a run of single captures, so both marks are set. Escape must clear
    // both; clearing only the capture would leave the run active.
    ASSERT_EQ(m->map_all_active, 1);
    ASSERT_EQ(m->capturing, 1);
    SDL_Event esc = key_down(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(binding_capture_key_hook(m.get(), &esc), 1);
    EXPECT_EQ(m->map_all_active, 0);
    EXPECT_EQ(m->capturing, 0);
    // A PS1 player without a pad: the pad capture takes no pad at all.
    model_begin_pad_capture(m.get(), 0);
    SDL_Event b = button(42, SDL_GAMEPAD_BUTTON_DPAD_UP);
    EXPECT_EQ(binding_capture_key_hook(m.get(), &b), 1);
    // The press is used up but binds nothing, so the capture stays open. On the SNES host above, a
    // pad with the same id is taken for a player without one.
    EXPECT_EQ(m->capturing, 1);
}

// A config.ini that cannot be replaced (its disk is full): a hotkey, a PS1
// assist key and a SNES pad button captured then keep their old labels,
// which are the keys the game keeps, and the page gets the reason; the file
// stays as it was. A hotkey that would move a key from another row leaves
// both rows as they were.
TEST(ControllerCapture, AConfigIniThatCannotBeReplacedKeepsTheOldBindingsAndSaysWhy)
{
    const std::string keymap = "[KeyMap]\nFullscreen = Alt+Return\nTurbo = Tab\n";
    const small_disk_run run = run_on_small_disk([&](const fs::path &disk) -> std::string {
        const fs::path config = disk / "config.ini", keybinds = disk / "keybinds.ini";
        write(config, keymap);
        write(keybinds, default_file());
        // Fills the disk, so the temporary file that has to replace config.ini cannot be written.
        FILE *filler = std::fopen((disk / "filler").c_str(), "wb");
        if (!filler)
            return "no filler";
        // Without a buffer each fwrite reaches the disk at once and its result shows whether there
        // was room.
        std::setvbuf(filler, nullptr, _IONBF, 0);
        const std::string block(4096, 'x');
        // Writes blocks of 4096 bytes until one fails, then tries halves, 2048, 1024 and so on
        // down to a single byte. When not even one byte fits, n becomes 0 and the loop ends with
        // no gap left for a small file.
        for (size_t n = block.size(); n > 0;)
            if (std::fwrite(block.data(), 1, n, filler) != n)
                n /= 2;
        std::fclose(filler);

        std::string out;
        const auto line = [&](const char *what, const char *label, const char *status) {
            out += std::string(what) + ": " + label + " | " + status + "\n";
        };
        launcher_host_config snes{};
        snes.console_label = "SUPER NINTENDO";
        snes.max_players = 2;
        auto m = std::make_unique<launcher_model>();
        launcher_settings settings{};
        launcher_model_init(m.get(), &settings, &snes, nullptr);
        testing::internal::CaptureStdout();
        binds_load(m.get(), config.c_str(), keybinds.c_str());
        testing::internal::GetCapturedStdout();
        model_begin_hotkey_capture(m.get(), 0);
        SDL_Event f9 = key_down(SDLK_F9, SDL_SCANCODE_F9);
        binding_capture_key_hook(m.get(), &f9);
        line("hotkey", m->hotkey_text[0], m->hotkey_status);
        model_begin_hotkey_capture(m.get(), 0);
        // Tab is the key of Turbo, row 4. Taking it would need two changes, Turbo unbound and
        // Fullscreen set, and the expected text shows that neither is kept.
        SDL_Event tab = key_down(SDLK_TAB, SDL_SCANCODE_TAB);
        binding_capture_key_hook(m.get(), &tab);
        line("moved hotkey", (std::string(m->hotkey_text[0]) + ", " + m->hotkey_text[4]).c_str(), m->hotkey_status);
        binds_set_pad_input(m.get(), 1, 4, 1, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, 0);
        line("pad", m->pad_binding_text[0][4], m->pad_binding_status);

        launcher_host_config psx{};
        psx.console_label = "PLAYSTATION";
        psx.assist_action_count = 4;
        m = std::make_unique<launcher_model>();
        launcher_model_init(m.get(), &settings, &psx, nullptr);
        binds_load(m.get(), config.c_str(), keybinds.c_str());
        // With 0 as the last argument this captures a key. The action must keep F8, the key it had
        // before.
        model_begin_assist_capture(m.get(), 0, 0);
        SDL_Event f1 = key_down(SDLK_F1, SDL_SCANCODE_F1);
        binding_capture_key_hook(m.get(), &f1);
        line("assist", SDL_GetScancodeName((SDL_Scancode)m->working_settings.assist_keys[0]), m->assist_key_status);

        if (slurp(config) != keymap)
            out += "config.ini changed: " + slurp(config);
        // The folder of the small disk is not known in advance, so its path is replaced by "DISK"
        // wherever it occurs and the messages can be compared with fixed text.
        for (size_t at; (at = out.find(disk.string())) != std::string::npos;)
            out.replace(at, disk.string().size(), "DISK");
        return out;
    });
    if (!run.ran)
        GTEST_SKIP() << run.why;
    // The four messages share this beginning and differ only in the last word, "keys" or
    // "buttons".
    const std::string why = "Not saved: DISK/config.ini cannot be written (cannot write the temporary file (No space "
                            "left on device)). The game keeps its old ";
    EXPECT_EQ(run.text, "hotkey: Alt+Return | " + why + "keys.\n" +
                            "moved hotkey: Alt+Return, Tab | " + why + "keys.\n" +
                            "pad: B | " + why + "buttons.\n" +
                            "assist: F8 | " + why + "keys.\n");
}

// One key captured for a second hotkey moves there: the row that held it is
// unbound, in config.ini too, and the capture names it. Keys the same but
// for a modifier, and rows the console does not show, stay.
TEST(ControllerCapture, AKeyCapturedForASecondHotkeyMovesFromTheFirst)
{
    snes_setup s("hotkey-moves");
    write(s.config, "[KeyMap]\nVolumeUp = Keypad +\nVolumeDown = Keypad -\nReset = ctrl+r\nQuickSave = F6\n");
    s.load();
    launcher_model *m = s.m();
    model_begin_hotkey_capture(m, 8);
    // Row 8 is volume down. The key is taken from volume up, row 7, which holds it in the file
    // above.
    SDL_Event plus = key_down(SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS);
    binding_capture_key_hook(m, &plus);
    EXPECT_STREQ(m->hotkey_text[8], "Keypad +");
    EXPECT_STREQ(m->hotkey_text[7], "(unbound)");
    EXPECT_STREQ(m->hotkey_status, "Keypad + moved from Volume up to Volume down.");
    std::string text = slurp(s.config);
    EXPECT_EQ(line_of(text, "VolumeUp"), "VolumeUp = None");
    EXPECT_EQ(line_of(text, "VolumeDown"), "VolumeDown = Keypad +");
    // The row's key as config.ini spells it ("ctrl+r") is the same key.
    model_begin_hotkey_capture(m, 10);
    SDL_Event ctrl_r = key_down(SDLK_R, SDL_SCANCODE_R, false, SDL_KMOD_LCTRL);
    binding_capture_key_hook(m, &ctrl_r);
    // Row 1 is unbound, although the file has the key in lower case: the comparison is by key and
    // modifiers, not by text.
    EXPECT_STREQ(m->hotkey_text[1], "(unbound)");
    EXPECT_STREQ(m->hotkey_status, "Ctrl+R moved from Reset to Toggle renderer.");
    // R without Ctrl is another key; F6 on Quick save is not shown here.
    model_begin_hotkey_capture(m, 9);
    SDL_Event r = key_down(SDLK_R, SDL_SCANCODE_R);
    binding_capture_key_hook(m, &r);
    EXPECT_STREQ(m->hotkey_text[10], "Ctrl+R");
    model_begin_hotkey_capture(m, 0);
    SDL_Event f6 = key_down(SDLK_F6, SDL_SCANCODE_F6);
    binding_capture_key_hook(m, &f6);
    // The capture put F6 on row 0. Row 18 holds the same key but stays as it is, so a row the
    // player cannot see does not lose its key unnoticed.
    EXPECT_STREQ(m->hotkey_text[18], "F6");
    // No key moved this time, and the message about Ctrl+R from two captures before must be gone
    // too.
    EXPECT_STREQ(m->hotkey_status, "");
    text = slurp(s.config);
    EXPECT_EQ(line_of(text, "Reset"), "Reset = None");
    EXPECT_EQ(line_of(text, "ToggleRenderer"), "ToggleRenderer = Ctrl+R");
    EXPECT_EQ(line_of(text, "DisplayPerf"), "DisplayPerf = R");
    EXPECT_EQ(line_of(text, "QuickSave"), "QuickSave = F6");
}

} // namespace
