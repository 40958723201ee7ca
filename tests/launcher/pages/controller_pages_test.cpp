// The controller pages as the setup program shows them: rebinding a key, a
// pad button and a hotkey through the page-test harness changes exactly
// those lines of keybinds.ini and config.ini, and the hotkeys section marks
// keys assigned twice in the warning colour.
#include "tests/launcher/window/launcher_harness.h"
#include "tests/support/small_disk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace launcher_harness;

const char kKeybinds[] = "# Controller Keybinds\n"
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

std::string player_block()
{
    return "a       = X\nb       = Z\nx       = S\ny       = A\nl       = C\nr       = V\nstart   = Return\n"
           "select  = Right Shift\nup      = Up\ndown    = Down\nleft    = Left\nright   = Right\nl2      = Q\n"
           "r2      = E\nl3      = None\nr3      = None\n\n";
}

const char kConfig[] = "[Controller]\n"
                       "SourceP1 = 2\n"
                       "SourceP2 = 1\n"
                       "\n"
                       "[GamepadMap]\n"
                       "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
                       "\n"
                       "[KeyMap]\n"
                       "Fullscreen = Alt+Return\n"
                       "SaveStateMenu = F11\n"
                       "# a comment that stays\n";

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The lines of after that differ from before, which must have as many.
std::vector<std::string> changed(const std::string &before, const std::string &after)
{
    std::vector<std::string> a = lines(before), b = lines(after), out;
    if (a.size() != b.size())
        return {"line count " + std::to_string(a.size()) + " -> " + std::to_string(b.size())};
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            out.push_back(b[i]);
    return out;
}

std::vector<dump_rect> all_in_dump(const std::string &dump, const std::string &kind, const std::string &label)
{
    std::vector<dump_rect> out;
    std::istringstream in(dump);
    const std::string head = kind + "\t" + label + "\t";
    for (std::string line; std::getline(in, line);) {
        dump_rect r;
        if (line.rfind(head, 0) == 0 &&
            std::sscanf(line.c_str() + head.size(), "%f\t%f\t%f\t%f", &r.x0, &r.y0, &r.x1, &r.y1) == 4)
            out.push_back(r);
    }
    return out;
}

int warning_pixels(const picture &p, const dump_rect &r)
{
    int n = 0;
    for (int y = (int)r.y0; y < (int)r.y1 && y < p.h; ++y)
        for (int x = (int)r.x0; x < (int)r.x1 && x < p.w; ++x)
            n += near(p.at(x, y), 245, 178, 60, 40);
    return n;
}

class ControllerPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(kProgram))
            GTEST_SKIP() << "the program is not built";
    }
};

// A key captured for a hotkey while another hotkey holds it moves: the
// other row is unbound in config.ini and on the page, which says so. Two
// rows that hold one key in a hand-written config.ini show it in the
// warning colour.
TEST_F(ControllerPages, RebindsChangeExactlyTheirLinesAndDuplicateHotkeysShowInTheWarningColour)
{
    fs::path dir = fresh_dir("controller-rebind");
    fs::path config = dir / "config.ini", keybinds = dir / "keybinds.ini";
    std::ofstream(config, std::ios::binary) << kConfig << "Turbo = F5\nPause = F5\n";
    std::ofstream(keybinds, std::ios::binary) << kKeybinds << "[player1]\n" << player_block() << "[player2]\n"
                                              << player_block();
    // The program of its own, with its assets: the launcher rebinds keys in
    // the keybinds.ini beside the program, which the game reads.
    const fs::path program = program_in(dir, kProgram, true);
    std::vector<std::string> command = {program.string(), "--config", config.string()};

    program_result base = launch(dir, command, {{"ZOV_SCRIPT", "wait-item:##play;quit"}});
    ASSERT_EQ(base.exit_code, 0) << base.err;
    std::string config_before = slurp(config), keybinds_before = slurp(keybinds);

    fs::path shot = dir / "hk.png", dump = dir / "items.txt";
    const std::string moved = "F11 moved from Save states menu to Fullscreen.";
    program_result r = launch(dir, command,
                              {{"ZOV_SCRIPT", "view:controller;capbtn:4;key:Z;wait:2;cappad:4;padbutton:9;wait:2;"
                                              "view:settings;size:1100x1100;wait-item:Ctrl+R;caphk:0;key:F11;"
                                              "wait-text:" + moved + ";shot:" + shot.string() + ";quit"},
                               {"VENDREL_TEST_ITEM_RECTS", dump.string()}});
    ASSERT_EQ(r.exit_code, 0) << r.err;

    EXPECT_EQ(changed(keybinds_before, slurp(keybinds)), std::vector<std::string>{"a       = Z"});
    std::vector<std::string> want = {"Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, Lb, A, Y, X, Lb, Rb",
                                     "Fullscreen = F11", "SaveStateMenu = None"};
    EXPECT_EQ(changed(config_before, slurp(config)), want) << slurp(config);
    EXPECT_NE(r.out.find("[Keybinds] Wrote " + keybinds.string() + "\n"), std::string::npos) << r.out;

    std::string items = slurp(dump);
    EXPECT_EQ(all_in_dump(items, "item", "F11").size(), 1u) << items;
    std::vector<dump_rect> f5 = all_in_dump(items, "item", "F5");
    ASSERT_EQ(f5.size(), 2u) << items;
    std::vector<dump_rect> reset = all_in_dump(items, "item", "Ctrl+R");
    ASSERT_EQ(reset.size(), 1u) << items;
    picture p = read_png(shot);
    ASSERT_GT(p.w, 0);
    for (const dump_rect &b : f5)
        EXPECT_GT(warning_pixels(p, b), 10) << "Turbo and Pause are both F5";
    EXPECT_EQ(warning_pixels(p, reset[0]), 0);
    const std::optional<dump_rect> said = find_in_dump(items, "text", moved);
    ASSERT_TRUE(said) << items;
    EXPECT_GT(said->y0, reset[0].y1) << "under the keys";
    EXPECT_GT(warning_pixels(p, *said), 20) << "in the warning colour";
}

// config.ini on a full disk: a pad button and a hotkey captured there keep
// their old labels, which the game keeps, and the page says why under them,
// in the warning colour.
TEST_F(ControllerPages, RebindsConfigIniCannotTakeKeepTheirLabelsAndSayWhy)
{
    const fs::path dir = fresh_dir("controller-full-disk");
    const fs::path program = program_in(dir, kProgram, true);
    const fs::path dump = dir / "items.txt", shot = dir / "refused.png";
    // The check runs in a child of its own: the reason the page shows, with
    // the disk's name, comes back as the text's first line.
    const small_disk_run run = run_on_small_disk([&](const fs::path &disk) -> std::string {
        const fs::path config = disk / "config.ini";
        std::ofstream(config, std::ios::binary) << kConfig;
        if (!small_disk_leave_free(disk / "filler", 0))
            return "no filler";
        const std::string refused = "Not saved: " + config.string() +
                                    " cannot be written (cannot write the temporary file (No space left on device)). "
                                    "The game keeps its old ";
        program_result r = launch(
            dir, {program.string(), "--config", config.string()},
            {{"ZOV_SCRIPT", "view:controller;wait-item:Auto Map All;cappad:4;padbutton:9;wait-text:" + refused +
                                "buttons.;view:settings;size:1100x1100;wait-item:Ctrl+R;caphk:0;key:F9;wait-text:" +
                                refused + "keys.;shot:" + shot.string() + ";quit"},
             {"VENDREL_TEST_ITEM_RECTS", dump.string()}});
        std::string out = refused + "keys.\nexit " + std::to_string(r.exit_code) + "\n";
        if (r.err.find("[dbg] wait timed out: ") != std::string::npos ||
            r.err.find("[dbg] wait cut by the frame limit: ") != std::string::npos)
            out += r.err;
        if (slurp(config) != kConfig)
            out += "config.ini changed:\n" + slurp(config);
        return out;
    });
    if (!run.ran)
        GTEST_SKIP() << run.why;
    const size_t first_line = run.text.find('\n');
    const std::string why = run.text.substr(0, first_line);
    ASSERT_EQ(run.text.substr(first_line + 1), "exit 0\n");
    const std::string items = slurp(dump);
    const std::optional<dump_rect> fullscreen = find_in_dump(items, "item", "Alt+Return");
    ASSERT_TRUE(fullscreen) << "the row keeps its old key\n" << items;
    EXPECT_FALSE(find_in_dump(items, "item", "F9")) << items;
    const std::optional<dump_rect> said = find_in_dump(items, "text", why);
    ASSERT_TRUE(said) << items;
    EXPECT_GT(said->y0, fullscreen->y1) << "under the keys";
    const picture p = read_png(shot);
    ASSERT_GT(p.w, 0);
    EXPECT_GT(warning_pixels(p, *said), 20) << "in the warning colour";
}

TEST_F(ControllerPages, TheControllerPageShowsThePadLabelOfTheRebind)
{
    fs::path dir = fresh_dir("controller-label");
    fs::path config = dir / "config.ini";
    std::ofstream(config, std::ios::binary) << kConfig;
    fs::path dump = dir / "items.txt";
    program_result r = launch(dir, {program_in(dir, kProgram, true).string(), "--config", config.string()},
                              {{"ZOV_SCRIPT", "view:controller;cappad:4;padbutton:9;wait:2;quit"},
                               {"VENDREL_TEST_ITEM_RECTS", dump.string()}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string items = slurp(dump);
    // The grid's second column starts with A: its button now reads L1.
    std::optional<dump_rect> a = find_in_dump(items, "text", "A");
    ASSERT_TRUE(a) << items;
    std::vector<dump_rect> l1 = all_in_dump(items, "item", "L1");
    ASSERT_EQ(l1.size(), 2u) << "A and L read L1\n" << items;
    bool beside = false;
    for (const dump_rect &b : l1)
        beside = beside || (std::abs(b.cy() - a->cy()) < 4 && b.x0 > a->x1);
    EXPECT_TRUE(beside) << items;
    EXPECT_TRUE(find_in_dump(items, "item", "Save Profile")) << items;
    EXPECT_TRUE(find_in_dump(items, "item", "Auto Map All")) << items;
}

// Pixels inside r (3 in from its edges, past the frame) that stand apart
// from the button's own colour there: what of its text a person sees.
int text_pixels(const picture &p, const dump_rect &r)
{
    const int x0 = (int)r.x0 + 3, y0 = (int)r.y0 + 3, x1 = (int)r.x1 - 3, y1 = (int)r.y1 - 3;
    if (x0 >= x1 || y0 >= y1 || x1 > p.w || y1 > p.h)
        return 0;
    const unsigned char *fill = p.at(x0, y0);
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += !near(p.at(x, y), fill[0], fill[1], fill[2], 60);
    return n;
}

// SDL names the ISO keyboard's key beside Return "#" and the keypad's one
// "Keypad #". Bound to A and B, their buttons show those names whole,
// beside their actions, and a script finds them by what they show.
TEST_F(ControllerPages, KeysWhoseNamesHoldHashesShowThemWhole)
{
    fs::path dir = fresh_dir("controller-hash-keys");
    fs::path config = dir / "config.ini", keybinds = dir / "keybinds.ini";
    std::ofstream(config, std::ios::binary) << "[Controller]\nSourceP1 = 1\n";
    std::string block = player_block();
    block.replace(block.find("a       = X"), 11, "a       = #");
    block.replace(block.find("b       = Z"), 11, "b       = Keypad #");
    std::ofstream(keybinds, std::ios::binary) << kKeybinds << "[player1]\n" << block;
    fs::path shot = dir / "keys.png", dump = dir / "items.txt";
    program_result r = launch(dir, {program_in(dir, kProgram, true).string(), "--config", config.string()},
                              {{"ZOV_SCRIPT", "view:controller;wait-item:Keypad #;wait-item:#;shot:" + shot.string() +
                                                  ";quit"},
                               {"VENDREL_TEST_ITEM_RECTS", dump.string()}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string items = slurp(dump);
    picture p = read_png(shot);
    ASSERT_GT(p.w, 0);
    const struct {
        const char *action, *key;
    } keys[] = {{"A", "#"}, {"B", "Keypad #"}};
    for (const auto &k : keys) {
        SCOPED_TRACE(k.key);
        std::optional<dump_rect> action = find_in_dump(items, "text", k.action);
        std::optional<dump_rect> button = find_in_dump(items, "item", k.key);
        ASSERT_TRUE(action && button) << items;
        EXPECT_TRUE(find_in_dump(items, "text", k.key)) << items;
        EXPECT_LT(std::abs(button->cy() - action->cy()), 4.0f) << items;
        EXPECT_GT(button->x0, action->x1) << items;
        EXPECT_GT(text_pixels(p, *button), 10) << "the name is drawn";
    }
}

// ---- With SDL virtual gamepads (launcher_pad_driver) ----

const std::string kPadDriver = std::string(VENDREL_BINARY_DIR) + "/launcher_pad_driver";
// The controller page, up and settled. Between the pad and key events
// below, a few frames let each one reach the page (Dear ImGui takes queued
// input a frame or two each); their effects show nowhere but in the files.
const std::string kPage = "view:controller;wait-item:Auto Map All;";

class ControllerPagesWithPads : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(kPadDriver))
            GTEST_SKIP() << "the pad driver is not built";
    }
    fs::path dir, config;
    void start(const std::string &name, const std::string &text)
    {
        dir = fresh_dir(name);
        config = dir / "config.ini";
        std::ofstream(config, std::ios::binary) << text;
    }
    // The driver's pads go by this name when it is set.
    std::string pad_name;
    program_result run(int pads, const std::string &script, const fs::path &dump = {})
    {
        std::vector<std::pair<std::string, std::string>> env = {{"ZOV_SCRIPT", script}};
        if (!dump.empty())
            env.push_back({"VENDREL_TEST_ITEM_RECTS", dump.string()});
        if (!pad_name.empty())
            env.push_back({"PAD_DRIVER_NAME", pad_name});
        return launch(dir, {kPadDriver, config.string(), std::to_string(pads)}, env);
    }
    static std::string guid_of(const program_result &r)
    {
        size_t at = r.out.find("[pad-driver] guid=");
        return at == std::string::npos ? "" : r.out.substr(at + 18, r.out.find('\n', at) - at - 18);
    }
    // A rectangle of the last frame, or a failure.
    static dump_rect must_find(const std::string &items, const std::string &kind, const std::string &label)
    {
        std::optional<dump_rect> r = find_in_dump(items, kind, label);
        EXPECT_TRUE(r) << label << "\n" << items;
        return r ? *r : dump_rect{};
    }
    // The source combo: 16 units after its label, 200 wide.
    static std::string combo_click(const std::string &items)
    {
        dump_rect label = must_find(items, "text", "Input source");
        char text[64];
        std::snprintf(text, sizeof text, "click:%.1f,%.1f", label.x1 + 16 + 100, label.cy());
        return text;
    }
};

TEST_F(ControllerPagesWithPads, TwoPadsOfOneGuidAreNumberedInTheSourceCombo)
{
    start("pads-twins", "[Controller]\nSourceP1 = 1\n");
    fs::path dump = dir / "items.txt";
    ASSERT_EQ(run(2, kPage + "quit", dump).exit_code, 0);
    std::string click = combo_click(slurp(dump));
    program_result r = run(2, kPage + click + ";wait-item:Test Pad (2);quit", dump);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string items = slurp(dump);
    EXPECT_TRUE(find_in_dump(items, "item", "Test Pad")) << items;
    EXPECT_TRUE(find_in_dump(items, "item", "Test Pad (2)")) << items;
}

// Where a row of an open list ends in a screenshot: the last column of its
// text and the list's right border, the first column past the row's start
// drawn in one colour from top to bottom of the row that is not the row's
// background. -1 for what is not found.
struct row_extent {
    int text_right = -1, list_right = -1;
};

row_extent row_extent_of(const picture &p, const dump_rect &row)
{
    row_extent e;
    const int y0 = (int)row.y0 + 2, y1 = (int)row.y1 - 2, x0 = (int)row.x0 + 1;
    if (y0 >= y1 || y1 > p.h || x0 < 0 || x0 >= p.w)
        return e;
    const unsigned char *fill = p.at(x0, y0);
    for (int x = x0; x < p.w && e.list_right < 0; ++x) {
        const unsigned char *top = p.at(x, y0);
        bool one_colour = true, text = false;
        for (int y = y0; y < y1; ++y) {
            one_colour = one_colour && near(p.at(x, y), top[0], top[1], top[2], 6);
            text = text || sum(p.at(x, y)) > 300;
        }
        if (text)
            e.text_right = x;
        else if (one_colour && !near(top, fill[0], fill[1], fill[2], 12))
            e.list_right = x;
    }
    return e;
}

// The source list grows to its longest name, as wide as a label of Dear
// ImGui's own makes it: a pad name wider than the 200-unit combo is drawn
// whole inside the list, as far as a list sized by a longer name draws it;
// a list of short names keeps the combo's width.
TEST_F(ControllerPagesWithPads, TheSourceListIsAsWideAsItsLongestName)
{
    const std::string long_name = "Nintendo Switch Pro Controller";
    // The row looked at is the first pad's; a second pad stands below as
    // "<name> (2)", longer.
    struct run_case {
        const char *name;
        std::string pad;
        int pads;
    } cases[] = {{"long", long_name, 1}, {"longer-beside", long_name, 2}, {"short", "Test Pad", 1}};
    row_extent seen[3];
    dump_rect combo;
    for (size_t i = 0; i < 3; ++i) {
        const run_case &c = cases[i];
        SCOPED_TRACE(c.name);
        start(std::string("pads-list-width-") + c.name, "[Controller]\nSourceP1 = 1\n");
        pad_name = c.pad;
        fs::path dump = dir / "items.txt", shot = dir / "list.png";
        const std::string last = c.pads > 1 ? c.pad + " (2)" : c.pad;
        program_result r =
            run(c.pads, kPage + "click-item:##csrc;wait-item:" + last + ";shot:" + shot.string() + ";quit", dump);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::string items = slurp(dump);
        combo = must_find(items, "item", "##csrc");
        std::optional<dump_rect> row = find_in_dump(items, "item", c.pad);
        ASSERT_TRUE(row) << items;
        picture p = read_png(shot);
        ASSERT_GT(p.w, 0);
        seen[i] = row_extent_of(p, *row);
        ASSERT_GT(seen[i].text_right, (int)row->x0) << "the name is drawn";
        ASSERT_GT(seen[i].list_right, 0) << "the list's border is found";
        EXPECT_GT(seen[i].list_right, seen[i].text_right + 2) << "the name ends inside the list";
    }
    EXPECT_GT(seen[0].text_right, (int)combo.x1 + 8) << "the long name reaches past the combo";
    EXPECT_GT(seen[0].list_right, (int)combo.x1) << "the list is wider than the combo";
    EXPECT_NEAR(seen[0].text_right, seen[1].text_right, 1) << "the name's last glyph is drawn whole";
    EXPECT_GT(seen[1].list_right, seen[0].list_right) << "the longer name widens the list further";
    EXPECT_NEAR(seen[2].list_right + 1, (int)combo.x1, 1) << "short names keep the combo's width";
}

TEST_F(ControllerPagesWithPads, PickSaveRenameAndDeleteTheProfileWhileTheSecondPlayerCannotTakeThePad)
{
    start("pads-profile", "[Controller]\nSourceP1 = 1\nSourceP2 = 1\n");
    fs::path dump = dir / "items.txt";
    program_result first = run(1, kPage + "quit", dump);
    ASSERT_EQ(first.exit_code, 0) << first.err;
    std::string guid = guid_of(first);
    ASSERT_EQ(guid.size(), 32u) << first.out;
    std::string items = slurp(dump);
    std::string combo = combo_click(items);
    std::string save = must_find(items, "item", "Save Profile").click();
    std::string rename = must_find(items, "item", "Rename").click();
    std::string del = must_find(items, "item", "Delete Profile").click();
    const std::string listed = ";wait-item:##cand0;";
    ASSERT_EQ(run(1, kPage + combo + listed + "quit", dump).exit_code, 0);
    std::string pick = must_find(slurp(dump), "item", "##cand0").click();

    program_result r = run(1, kPage + combo + listed + pick + ";wait-gone:##cand0;" + save + ";wait:2;" +
                                  rename + ";wait:3;text:Den;wait:2;key:Return;wait:3;quit");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string text = slurp(config);
    std::string section = "[Controller." + guid + "]\n";
    EXPECT_NE(text.find(section + "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, "
                                  "Rb\nDeadzone = 10\nName = Den\nNameCustom = 1\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("SourceP1 = 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("GuidP1 = " + guid + "\n"), std::string::npos) << text;

    // Player 2: the pad player 1 holds is disabled; then player 1 deletes.
    r = run(1, "player:1;" + kPage + combo + listed + pick + ";wait:3;key:escape;wait:2;player:0;wait:2;" + del +
                   ";wait:2;quit");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    text = slurp(config);
    EXPECT_NE(text.find(section + "Controls = \nDeadzone = \nName = \nNameCustom = 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("SourceP2 = 1\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("GuidP2"), std::string::npos) << text;
}

TEST_F(ControllerPagesWithPads, AutoMapWalksTheGridAndWaitsForTheRelease)
{
    // A gamepad player without a GUID takes the attached pad by itself.
    start("pads-automap", "[Controller]\nSourceP1 = 2\n");
    fs::path dump = dir / "items.txt";
    ASSERT_EQ(run(1, kPage + "quit", dump).exit_code, 0);
    std::string automap = must_find(slurp(dump), "item", "Auto Map All").click();

    // Three presses and releases, then a fourth press held.
    std::string script = kPage + automap + ";wait:2;";
    for (int i = 0; i < 3; ++i)
        script += "key:F13;wait:2;key:F14;wait:2;";
    script += "key:F15;wait:3;quit";
    program_result r = run(1, script, dump);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string text = slurp(config);
    EXPECT_NE(text.find("Controls = A, A, A, B, Back, Start, B, A, Y, X, Lb, Rb\n"), std::string::npos) << text;
    std::string items = slurp(dump);
    EXPECT_TRUE(find_in_dump(items, "text", "Auto Map - release the controller to continue")) << items;
    EXPECT_TRUE(find_in_dump(items, "item", "Cancel Auto Map")) << items;

    // All twelve in a row; the sequence then ends by itself.
    script = kPage + automap + ";wait:2;";
    for (int i = 0; i < 12; ++i)
        script += "key:F15;wait:2;key:F16;wait:2;";
    script += "quit";
    r = run(1, script, dump);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(slurp(config).find("Controls = B, B, B, B, B, B, B, B, B, B, B, B\n"), std::string::npos)
        << slurp(config);
    EXPECT_TRUE(find_in_dump(slurp(dump), "item", "Auto Map All"));

    // Escape during a capture ends the whole sequence: later presses bind
    // nothing.
    script = kPage + automap + ";wait:2;key:F13;wait:2;key:F14;wait:3;key:escape;wait:2;"
             "key:F15;wait:2;key:F16;wait:2;quit";
    r = run(1, script, dump);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(slurp(config).find("Controls = A, B, B, B, B, B, B, B, B, B, B, B\n"), std::string::npos)
        << slurp(config);
    EXPECT_TRUE(find_in_dump(slurp(dump), "item", "Auto Map All"));
}

TEST_F(ControllerPagesWithPads, AnUnpluggedPadsPlayerKeepsItsGuidAndTakesThePadBack)
{
    start("pads-unplug", "[Controller]\nSourceP1 = 2\n");
    program_result r = run(1, kPage + "key:F17;wait:3;quit");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string guid = guid_of(r);
    EXPECT_NE(slurp(config).find("GuidP1 = " + guid + "\n"), std::string::npos) << slurp(config);

    r = run(1, kPage + "key:F17;wait:3;key:F18;wait:3;cappad:0;key:F19;wait:3;key:F20;wait:2;quit");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(lines_with(r.err, "[launcher] gamepad opened").size(), 2u) << r.err;
    std::string text = slurp(config);
    EXPECT_NE(text.find("GuidP1 = " + guid + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Controls = R2, DpadDown"), std::string::npos) << "the pad back in binds" << text;
}

// The fake PS1 host: a key captured in the keyboard table lands in
// keybinds.ini [player1], a pad input captured in the gamepad table in the
// pad's [mapping.<guid>] of input.ini; every other line stays as it was.
TEST_F(ControllerPagesWithPads, PsxTablesWriteTheKeyAndThePadInputBesideEachOther)
{
    start("pads-psx", "");
    fs::path dump = dir / "items.txt";
    fs::path keybinds = dir / "keybinds.ini", inputs = dir / "input.ini";
    std::string host = "psx"; // player 1 on the keyboard
    auto run_psx = [&](const std::string &script) {
        return launch(dir, {kPadDriver, config.string(), "1", host},
                      {{"ZOV_SCRIPT", script}, {"VENDREL_TEST_ITEM_RECTS", dump.string()}});
    };
    const std::string keys_page = "view:controller;wait-text:KEYBOARD BINDINGS - PLAYER 1;";
    program_result r = run_psx(keys_page + "quit");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string guid = guid_of(r);
    ASSERT_FALSE(guid.empty()) << r.out;
    std::string items = slurp(dump);
    EXPECT_TRUE(find_in_dump(items, "text", "KEYBOARD BINDINGS - PLAYER 1")) << items;
    // Cross's primary key is X; its alternate is unbound.
    std::string cross = must_find(items, "item", "X").click();
    std::string keys_before = slurp(keybinds), inputs_before = slurp(inputs);
    ASSERT_FALSE(keys_before.empty());

    r = run_psx(keys_page + cross + ";wait:2;key:J;wait:2;quit");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string keys = slurp(keybinds);
    EXPECT_EQ(changed(keys_before, keys), std::vector<std::string>{"cross     = J"});
    size_t line = keys.find("cross     = J\n");
    EXPECT_TRUE(line > keys.find("[player1]\n") && line < keys.find("[player2]\n")) << keys;
    EXPECT_EQ(slurp(inputs), inputs_before);

    // The player on the pad. The first run binds Cross to South, its
    // default, so input.ini already holds the pad's own section; the second
    // binds it to East.
    host = "psx-pad";
    const std::string pad_page = "view:controller;wait-text:GAMEPAD BINDINGS - PLAYER 1;";
    r = run_psx(pad_page + "quit");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    items = slurp(dump);
    EXPECT_TRUE(find_in_dump(items, "text", "GAMEPAD BINDINGS - PLAYER 1")) << items;
    std::string pad_cross = must_find(items, "item", "a").click();
    r = run_psx(pad_page + pad_cross + ";wait:2;key:F13;wait:2;key:F14;wait:2;quit");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    keys_before = slurp(keybinds);
    inputs_before = slurp(inputs);
    std::string section = "[mapping." + guid + "]\n";
    ASSERT_NE(inputs_before.find(section), std::string::npos) << inputs_before;
    EXPECT_NE(inputs_before.find("cross     = a\n", inputs_before.find(section)), std::string::npos) << inputs_before;

    r = run_psx(pad_page + pad_cross + ";wait:2;key:F15;wait:2;key:F16;wait:2;quit");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string text = slurp(inputs);
    EXPECT_EQ(changed(inputs_before, text), std::vector<std::string>{"cross     = b"}) << text;
    EXPECT_GT(text.find("cross     = b\n"), text.find(section)) << text;
    EXPECT_EQ(slurp(keybinds), keys_before);
}

// The dashboard with its player tabs shown.
const std::string kCard = "view:dashboard;wait-item:PLAYER 2###ptab1;";

TEST_F(ControllerPages, TheDashboardCardShowsThePlayerAndOpensTheControllerPage)
{
    if (!fs::exists(kDriver))
        GTEST_SKIP() << "the driver is not built";
    fs::path dir = fresh_dir("controller-card");
    fs::path config = dir / "config.ini", dump = dir / "items.txt";
    std::ofstream(config, std::ios::binary) << "[Controller]\nSourceP1 = 1\nSourceP2 = 0\n";
    program_result r = launch(dir, {kDriver, config.string()},
                              {{"ZOV_SCRIPT", kCard + "quit"}, {"VENDREL_TEST_ITEM_RECTS", dump.string()}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string items = slurp(dump);
    std::optional<dump_rect> tab1 = find_in_dump(items, "item", "PLAYER 1###ptab0");
    std::optional<dump_rect> tab2 = find_in_dump(items, "item", "PLAYER 2###ptab1");
    ASSERT_TRUE(tab1 && tab2) << items;
    EXPECT_NEAR(tab1->x1 - tab1->x0, 120.0f, 0.5f) << "a wide window stops the tabs at 120";
    EXPECT_NEAR(tab2->x0 - tab1->x1, 4.0f, 0.5f);
    EXPECT_TRUE(find_in_dump(items, "text", "connected")) << items;
    EXPECT_FALSE(find_in_dump(items, "item", "Analog")) << "the SNES host offers no port devices";

    // Player 2's card: not assigned; Configure opens the controller page
    // for player 2.
    r = launch(dir, {kDriver, config.string()},
               {{"ZOV_SCRIPT", kCard + tab2->click() + ";wait-text:not assigned;quit"},
                {"VENDREL_TEST_ITEM_RECTS", dump.string()}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    items = slurp(dump);
    EXPECT_TRUE(find_in_dump(items, "text", "not assigned")) << items;
    std::optional<dump_rect> configure = find_in_dump(items, "item", "Configure");
    ASSERT_TRUE(configure) << items;
    r = launch(dir, {kDriver, config.string()},
               {{"ZOV_SCRIPT", kCard + tab2->click() + ";wait-text:not assigned;" + configure->click() +
                                   ";wait-text:CONTROLLER - PLAYER 2;quit"},
                {"VENDREL_TEST_ITEM_RECTS", dump.string()}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(find_in_dump(slurp(dump), "text", "CONTROLLER - PLAYER 2")) << slurp(dump);
}

} // namespace
