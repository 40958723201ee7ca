// The controller pages' rules that hold without a window: which hotkeys
// show and which collide, the hotkey and binding grids, the texts of pad
// binding codes, the input source candidates and the slider and tab sizes.
#include "launcher/pages/controller.h"
#include "tests/launcher/pages/headless_ui.h"

#include "launcher/binds/binds.h"
#include "launcher/netplay/netplay_host_ops.h"
#include "mods/mod_provider.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "tests/support/test_folders.h"

namespace {

// The model is built by launcher_model_init from zeroed settings and a host config that carries
// just the console label and the player count. Tests set further flags directly on m->host
// afterwards, with no second init, so the page functions must read them at call time.
std::unique_ptr<launcher_model> snes_model(int players = 2)
{
    auto m = std::make_unique<launcher_model>();
    launcher_host_config host{};
    host.console_label = "SUPER NINTENDO";
    host.max_players = players;
    launcher_settings settings{};
    launcher_model_init(m.get(), &settings, &host, nullptr);
    return m;
}

int bits(uint32_t mask)
{
    int n = 0;
    // mask & (mask - 1) clears the lowest set bit, so the loop runs once per set bit: 0b1100
    // becomes 0b1000, then 0, which counts 2. A zero mask counts 0.
    for (; mask; mask &= mask - 1)
        ++n;
    return n;
}

TEST(HotkeyRows, TheSnesProfileShowsThirteenAndTheHostFlagsAddTheirs)
{
    auto m = snes_model();
    uint32_t shown = hotkeys_shown_mask(m.get());
    EXPECT_EQ(bits(shown), 13);
    // 0x7FF covers bits 0 to 10, the eleven common hotkeys; with bits 14 and 15 that makes the
    // thirteen counted above. Each bit number is also the hotkey's index in hotkey_text.
    EXPECT_EQ(shown, 0x7FFu | (1u << 14) | (1u << 15));
    m->host.solar_sensor_offered = 1;
    m->host.in_game_launcher_offered = 1;
    // Both flags are set together, so this pins their joint effect: bits 11, 12 and 13 plus bit
    // 16, four rows on top of the thirteen. It does not tell which flag brings which bit.
    EXPECT_EQ(hotkeys_shown_mask(m.get()), shown | (7u << 11) | (1u << 16));
    EXPECT_EQ(hotkeys_shown_mask(nullptr), 0u);

    // The pairs straddle the breakpoints. One column is gained per 280 units of width, 560 giving
    // 2 and 840 giving 3, with a floor of one column at width 0 and a cap of three, since 4000
    // would otherwise give 14.
    const struct {
        float width;
        int columns;
    } widths[] = {{0, 1}, {559, 1}, {560, 2}, {839, 2}, {840, 3}, {4000, 3}};
    for (const auto &w : widths)
        EXPECT_EQ(hotkeys_column_count(w.width), w.columns) << w.width;
}

// The PlayStation host offers hotkeys too: the common eleven, the
// fast-forward toggle and quick save and load, and no rewind or state menu.
TEST(HotkeyRows, ThePlayStationProfileShowsItsFourteen)
{
    launcher_host_config host{};
    host.console_label = "PLAYSTATION";
    auto m = headless::model_for(host);
    uint32_t shown = hotkeys_shown_mask(m.get());
    // Eleven common bits plus 17, 18 and 19 make fourteen. Bits 14 and 15, which the SNES mask
    // holds, must be absent here.
    EXPECT_EQ(shown, 0x7FFu | (1u << 17) | (1u << 18) | (1u << 19));
    // The mask says what should show; drawing the page without a window and searching its dump
    // checks that the rows really follow it.
    headless::ui ui("psx-hotkeys", 1100.0f, 880.0f);
    std::string dump = ui.frames(2, [&] { hotkeys_settings_draw(m.get(), ui.theme()); });
    for (const char *name : {"Fullscreen", "Toggle renderer", "Fast-forward toggle", "Quick save", "Quick load"})
        EXPECT_TRUE(launcher_harness::find_in_dump(dump, "text", name)) << name << "\n" << dump;
    // The dump is searched for absent names as well, since a page that ignored the mask and drew
    // each hotkey would still pass the loop above.
    for (const char *name : {"Rewind", "Save states menu"})
        EXPECT_FALSE(launcher_harness::find_in_dump(dump, "text", name)) << name;
}

TEST(HotkeyRows, DuplicatesNameTheOtherShownHotkey)
{
    auto m = snes_model();
    uint32_t shown = hotkeys_shown_mask(m.get());
    // Giving each hotkey the same unbound text first means that only the keys set below can
    // collide. The loop variable is a reference to the whole array, so sizeof is the buffer's size
    // and not a pointer's.
    for (auto &t : m->hotkey_text)
        std::snprintf(t, sizeof t, "(unbound)");
    std::snprintf(m->hotkey_text[0], 32, "F5");
    std::snprintf(m->hotkey_text[15], 32, "F5");
    // Index 18 lies outside the SNES mask, so its F6 must not count against the shown hotkey 1
    // that has the same key.
    std::snprintf(m->hotkey_text[18], 32, "F6"); // not shown for the SNES
    std::snprintf(m->hotkey_text[1], 32, "F6");
    // Two empty texts are equal strings too, so a plain comparison would report 2 and 3 as
    // duplicates of each other.
    m->hotkey_text[2][0] = '\0';
    m->hotkey_text[3][0] = '\0';
    // The result is the index of the other hotkey, and -1 when there is none. It has to work from
    // both sides, so 0 names 15 and 15 names 0.
    EXPECT_EQ(hotkeys_duplicate_of(m.get(), shown, 0), 15);
    EXPECT_EQ(hotkeys_duplicate_of(m.get(), shown, 15), 0);
    EXPECT_EQ(hotkeys_duplicate_of(m.get(), shown, 1), -1) << "the other F6 is not shown";
    EXPECT_EQ(hotkeys_duplicate_of(m.get(), shown, 4), -1) << "two (unbound) are no duplicates";
    EXPECT_EQ(hotkeys_duplicate_of(m.get(), shown, 2), -1) << "empty reads (unbound)";
}

TEST(BindingGrid, TheOrderTableGivesThreeColumnsElseTheWidthDecides)
{
    auto m = snes_model();
    // With a minimum column width of 250, a width of 200 would hold one column and 1200 four.
    // Three at both widths shows that the order table overrides the width.
    for (float width : {200.0f, 1200.0f})
        EXPECT_EQ(binding_grid_columns(m.get(), 0, width, 250.0f), 3) << width;
    // Read in rows of three: cells 0 to 2 are Up, A and L, cells 3 to 5 are Down, B and R. The
    // grid is filled row by row, so each column keeps related buttons together.
    const char *want[12] = {"Up", "A", "L", "Down", "B", "R", "Left", "X", "Start", "Right", "Y", "Select"};
    for (int i = 0; i < 12; ++i)
        EXPECT_STREQ(m->console->action_names[binding_grid_action(m.get(), 0, i)], want[i]) << i;

    // An order table that does not match the action count is not used.
    console_descriptor odd = *m->console;
    // Ten actions no longer match the twelve-entry order table. The change is made on a local
    // copy, so the console descriptor used by other models stays as it is; the copy has to outlive
    // the calls below, because the model just points at it.
    odd.action_count = 10;
    m->console = &odd;
    // Without the table, columns are whole multiples of 250 held between 1 and 4: 600 gives 2,
    // 1000 gives 4, 3000 would give 12 and is capped, and 100 still gives one.
    const struct {
        float width;
        int columns;
    } widths[] = {{100, 1}, {600, 2}, {1000, 4}, {3000, 4}};
    for (const auto &w : widths)
        EXPECT_EQ(binding_grid_columns(m.get(), 0, w.width, 250.0f), w.columns) << w.width;
    // In the fallback a cell's index is the action's index, with no reordering.
    EXPECT_EQ(binding_grid_action(m.get(), 0, 5), 5);
}

TEST(PadCodeTexts, ButtonsAxesAndChords)
{
    // Three ranges of codes are covered. Small positive codes are single buttons. From 100 on,
    // each axis takes two codes, even for minus and odd for plus: 111 is 100 + 2 * 5 + 1, the plus
    // side of axis 5. From 1000 on, the rest is a bit mask in which bit n stands for button code n
    // + 1, so 0b101 joins codes 1 and 3 as "a + x". Zero, negative codes and an empty mask read as
    // unbound, and 99 falls back to a generic word.
    const struct {
        int32_t code;
        const char *text;
    } rows[] = {{0, "(unbound)"},  {-3, "(unbound)"},  {1, "a"},          {5, "select"},      {8, "l3"},
                {10, "l1"},        {11, "r1"},         {99, "button"},    {100, "leftx-"},    {101, "leftx+"},
                {111, "righttrigger+"}, {108, "lefttrigger-"}, {1000 + 0b101, "a + x"}, {1000, "(unbound)"}, {1000 + (1 << 4) + (1 << 9), "select + l1"}};
    for (const auto &r : rows) {
        char out[128];
        pad_binding_code_text(r.code, out, sizeof out);
        EXPECT_STREQ(out, r.text) << r.code;
    }
    // Four bytes hold three characters and the terminator, so a short buffer must give a cut but
    // terminated text.
    char small[4];
    pad_binding_code_text(0, small, sizeof small);
    EXPECT_STREQ(small, "(un");
    // There is no result to compare: the check is that the call returns without writing through
    // the null pointer.
    pad_binding_code_text(0, nullptr, 10); // nothing to write to
}

// Names and GUIDs are cut to the fixed fields by snprintf, and the remaining fields stay zero. An
// empty GUID makes a pad that cannot be identified.
gamepad_info pad(uint32_t id, const char *name, const char *guid)
{
    gamepad_info g{};
    g.id = id;
    std::snprintf(g.name, sizeof g.name, "%s", name);
    std::snprintf(g.guid, sizeof g.guid, "%s", guid);
    return g;
}

TEST(InputSourceCandidates, SameGuidPadsAreNumberedAndHeldOnesDisabled)
{
    auto m = snes_model(2);
    const char *g = "03000000aaaa00000100000000000000";
    // Pads 4 and 6 are twins with the same name and GUID, so only the instance id tells them
    // apart. The pad without a GUID sits between them to show that leaving it out does not disturb
    // the numbering.
    gamepad_info pads[3] = {pad(4, "Arcade Pad", g), pad(5, "NoGuid", ""), pad(6, "Arcade Pad", g)};
    input_source_candidate list[32];
    ASSERT_EQ(input_source_candidates(m.get(), 0, pads, 3, list, 32), 2) << "a pad without a GUID is left out";
    EXPECT_STREQ(list[0].label, "Arcade Pad");
    EXPECT_STREQ(list[1].label, "Arcade Pad (2)");
    EXPECT_EQ(list[0].instance_id, 4);
    EXPECT_FALSE(list[0].disabled || list[0].selected);

    // Player indices start at 0, so this gives "player 1" the pad with instance id 4, as source 2.
    model_set_input_source(m.get(), 0, 2, 4, "Arcade Pad", g);
    ASSERT_EQ(input_source_candidates(m.get(), 1, pads, 3, list, 32), 2);
    EXPECT_TRUE(list[0].disabled) << "player 1 holds the first";
    // Holding must be judged by instance id here. Judged by GUID, the second pad would be disabled
    // too and two players could not use two pads of one model.
    EXPECT_FALSE(list[1].disabled) << "the twin is free";
    ASSERT_EQ(input_source_candidates(m.get(), 0, pads, 3, list, 32), 2);
    EXPECT_TRUE(list[0].selected);
    // A player's own pad is selected but must not be disabled by that same player's hold on it.
    EXPECT_FALSE(list[0].disabled);
    // On this console a held pad that is no longer plugged in drops out of the list. The
    // PlayStation list keeps it, as a later test shows.
    EXPECT_EQ(input_source_candidates(m.get(), 0, nullptr, 0, list, 32), 0);
}

std::unique_ptr<launcher_model> psx_model()
{
    auto m = std::make_unique<launcher_model>();
    launcher_host_config host{};
    host.console_label = "PLAYSTATION";
    host.max_players = 2;
    launcher_settings settings{};
    launcher_model_init(m.get(), &settings, &host, nullptr);
    return m;
}

// The order of actions belongs to the console's profile, so tests find an index by its exact name.
// Absence gives -1, which callers must rule out before indexing the key tables.
int action_index(const launcher_model *m, const char *name)
{
    for (int a = 0; a < m->console->action_count; ++a)
        if (std::strcmp(m->console->action_names[a], name) == 0)
            return a;
    return -1;
}

// SDL names the ISO keyboard's key beside Return "#" and the keypad's one
// "Keypad #". Wherever a key's name stands on a button (the binding grid,
// the PlayStation key table, the hotkeys) it is drawn whole, and the button
// answers a click found by that name.
TEST(KeyNames, NamesHoldingHashesAreShownWholeAndClickable)
{
    const char *const names[] = {"#", "Keypad #"};
    // A name has to pass three checks: a button is found by it, its text is in the dump, and at
    // least as many glyphs are drawn in the button as the name has visible characters. An ASSERT
    // inside a lambda leaves just the lambda, so a failure here skips the remaining name while the
    // calling test goes on.
    auto shown_whole = [&](const std::string &dump) {
        for (const char *name : names) {
            SCOPED_TRACE(name);
            std::optional<launcher_harness::dump_rect> r = launcher_harness::find_in_dump(dump, "item", name);
            ASSERT_TRUE(r) << dump;
            EXPECT_TRUE(headless::has(dump, "text", name)) << dump;
            EXPECT_GE(headless::glyphs_drawn(*r), headless::visible_characters(name)) << dump;
        }
    };
    {
        // A host that keeps its own key codes: the buttons show SDL's names.
        SCOPED_TRACE("binding grid");
        auto m = snes_model();
        m->host.host_key_codes = 1;
        // Source 1 goes with the key bindings, where the pad tests set source 2.
        m->working_settings.SourceP[0] = 1;
        const int a = action_index(m.get(), "A"), b = action_index(m.get(), "B");
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        // The binding is set as a scancode and not as text, so the names on these buttons must
        // come from the code itself.
        m->working_settings.key_codes[0][a] = SDL_SCANCODE_NONUSHASH;
        m->working_settings.key_codes[0][b] = SDL_SCANCODE_KP_HASH;
        headless::ui ui("grid");
        auto body = [&] { controller_bindings_panel_draw(m.get(), ui.theme(), 0); };
        shown_whole(ui.frames(2, body));
        // The second name is clicked and the capture must be for B. A click that landed on the "#"
        // button would start a capture for A instead.
        ASSERT_TRUE(ui.click_item("Keypad #", body));
        EXPECT_TRUE(m->capturing && m->capture_device == 0);
        EXPECT_EQ(m->capture_action, b);
    }
    {
        SCOPED_TRACE("PlayStation keys");
        auto m = psx_model();
        m->working_settings.SourceP[0] = 1;
        std::snprintf(m->key_binding_text[0][6], 32, "%s", names[0]); // Cross
        // The second name stands only in the alternate slot, so the click below must open a
        // capture with slot 1 for the same action.
        std::snprintf(m->key_binding_alt_text[0][6], 32, "%s", names[1]);
        headless::ui ui("psx-keys");
        auto body = [&] { psx_bindings_panel_draw(m.get(), ui.theme(), 0); };
        shown_whole(ui.frames(2, body));
        ASSERT_TRUE(ui.click_item("Keypad #", body));
        EXPECT_TRUE(m->capturing && m->capture_device == 0);
        EXPECT_EQ(m->capture_action, 6);
        EXPECT_EQ(m->capture_slot, 1);
    }
    {
        // SDL's minus key is "-": as a primary key it is a key like any
        // other, not the dash an unbound alternate shows in the label colour.
        auto m = psx_model();
        m->working_settings.SourceP[0] = 1;
        std::snprintf(m->key_binding_text[0][7], 32, "-"); // Square
        std::snprintf(m->key_binding_alt_text[0][7], 32, "(unbound)");
        headless::ui ui("psx-minus");
        std::string dump = ui.frames(2, [&] { psx_bindings_panel_draw(m.get(), ui.theme(), 0); });
        std::optional<launcher_harness::dump_rect> square = launcher_harness::find_in_dump(dump, "text", "Square");
        ASSERT_TRUE(square) << dump;
        std::vector<launcher_harness::dump_rect> dashes;
        // Other rows and columns may show dashes as well. Keeping those whose centre is within 4
        // units of the Square label's centre and that start to the right of it leaves this row.
        for (const launcher_harness::dump_rect &r : headless::rects(dump, "item", "-"))
            if (std::abs(r.cy() - square->cy()) < 4.0f && r.x0 > square->x1)
                dashes.push_back(r);
        // Square's two keys come first; the next column's follow.
        std::sort(dashes.begin(), dashes.end(), [](const auto &x, const auto &y) { return x.x0 < y.x0; });
        ASSERT_GE(dashes.size(), 2u) << dump;
        // The helper's count tells the two dashes apart by colour: a glyph in the text colour
        // counts, one in the label colour does not. The bound minus key therefore gives 1 and the
        // unbound alternate 0, although both read "-".
        EXPECT_EQ(headless::glyphs_drawn(dashes[0]), 1) << "the primary key, in the text colour";
        EXPECT_EQ(headless::glyphs_drawn(dashes[1]), 0) << "the unbound alternate, in the label colour";
    }
    {
        SCOPED_TRACE("hotkeys");
        auto m = snes_model();
        std::snprintf(m->hotkey_text[0], sizeof m->hotkey_text[0], "%s", names[0]);
        std::snprintf(m->hotkey_text[1], sizeof m->hotkey_text[1], "%s", names[1]);
        headless::ui ui("hotkeys");
        auto body = [&] { hotkeys_settings_draw(m.get(), ui.theme()); };
        shown_whole(ui.frames(2, body));
        ASSERT_TRUE(ui.click_item("Keypad #", body));
        EXPECT_TRUE(m->hotkey_capturing);
        // Index 1 is the hotkey that was given the second name, so the click reached the right
        // row.
        EXPECT_EQ(m->hotkey_index, 1);
    }
}

TEST(PsxBindings, TheTableListsTheActionsColumnByColumn)
{
    auto m = psx_model();
    // The table is indexed by column and then row, while psx_binding_action takes the row first.
    const char *want[3][8] = {
        {"Up", "Down", "Left", "Right", "L-Stick Up", "L-Stick Down", "L-Stick Left", "L-Stick Right"},
        {"Cross", "Circle", "Square", "Triangle", "R-Stick Up", "R-Stick Down", "R-Stick Left", "R-Stick Right"},
        {"L1", "L2", "R1", "R2", "Start", "Select", "L3", "R3"},
    };
    int seen = 0;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 8; ++r) {
            int a = psx_binding_action(r, c);
            ASSERT_GE(a, 0);
            EXPECT_STREQ(m->console->action_names[a], want[c][r]) << r << "," << c;
            // Each action sets its own bit. There are 24 cells and 24 bits, so 0xFFFFFF proves
            // that each action appears exactly once: a repeat would leave another action's bit
            // clear.
            seen |= 1 << a;
        }
    EXPECT_EQ(seen, 0xFFFFFF) << "every action once";
    // One past the last row and one past the last column both give -1 instead of a neighbouring
    // cell's action.
    EXPECT_EQ(psx_binding_action(8, 0), -1);
    EXPECT_EQ(psx_binding_action(0, 3), -1);
}

TEST(PsxBindings, KeysBoundTwiceAndTheOtherActionsTheyNameAndTheStatusLines)
{
    auto m = psx_model();
    // Primary keys start out distinct, K0 to K23, and alternates unbound, so the duplicates come
    // solely from the lines below.
    for (int a = 0; a < 24; ++a) {
        std::snprintf(m->key_binding_text[0][a], 32, "K%d", a);
        std::snprintf(m->key_binding_alt_text[0][a], 32, "(unbound)");
    }
    std::snprintf(m->key_binding_text[0][6], 32, "J");  // Cross
    std::snprintf(m->key_binding_text[0][7], 32, "J");  // Square
    std::snprintf(m->key_binding_text[0][8], 32, "M");  // L1, both slots
    std::snprintf(m->key_binding_alt_text[0][8], 32, "M");
    std::snprintf(m->key_binding_alt_text[1][9], 32, "J"); // another player's key counts not
    char others[160];
    // When one action holds the same key in both slots, the text names that action itself, so L1
    // lists L1. K9 and an unbound alternate are not duplicates.
    const struct {
        int action, slot;
        bool twice;
        const char *others;
    } rows[] = {{6, 0, true, "Square"}, {7, 0, true, "Cross"}, {8, 0, true, "L1"}, {8, 1, true, "L1"},
                {9, 0, false, ""},      {9, 1, false, ""}};
    for (const auto &r : rows) {
        const char *label = r.slot ? m->key_binding_alt_text[0][r.action] : m->key_binding_text[0][r.action];
        EXPECT_EQ(psx_key_label_duplicated(m.get(), 0, label) != 0, r.twice) << r.action << "/" << r.slot;
        psx_key_also_bound(m.get(), 0, r.action, r.slot, others, sizeof others);
        // For a key that is bound once the text is not compared; only the duplicate flag matters
        // there.
        if (r.twice) {
            EXPECT_STREQ(others, r.others) << r.action << "/" << r.slot;
        }
    }
    EXPECT_EQ(psx_key_label_duplicated(m.get(), 0, "(unbound)"), 0) << "22 unbound alternates are no duplicates";
    EXPECT_EQ(psx_key_label_duplicated(m.get(), 0, ""), 0);

    char line[192];
    psx_binding_status(m.get(), 0, line, sizeof line);
    EXPECT_STREQ(line, "") << "no capture";
    // Action 6 is Cross and slot 1 the alternate, which the status line words as "an alternate
    // key".
    model_begin_key_capture_slot(m.get(), 6, 1);
    psx_binding_status(m.get(), 0, line, sizeof line);
    EXPECT_STREQ(line, "Map an alternate key / mouse button to Cross (Esc cancels, Backspace unbinds)");
    // The third position of the call picks the panel, 0 for keys and 1 for the gamepad, and each
    // panel reports just its own capture.
    psx_binding_status(m.get(), 1, line, sizeof line);
    EXPECT_STREQ(line, "") << "a key capture is not the gamepad panel's";
    model_begin_pad_capture(m.get(), 23);
    m->map_all_active = 1;
    psx_binding_status(m.get(), 1, line, sizeof line);
    // The escaped bytes are the UTF-8 form of a dash. The Map All tail is added to whichever
    // message is showing, as the release prompt below also carries it.
    EXPECT_STREQ(line, "Map an input to R-Stick Right (Esc cancels, Backspace unbinds) \xE2\x80\x94 Map All");
    m->capture_wait_release = 1;
    psx_binding_status(m.get(), 1, line, sizeof line);
    EXPECT_STREQ(line, "Release Button (Esc cancels, Backspace unbinds) \xE2\x80\x94 Map All");
    m->capture_wait_release = 0;
    m->map_all_active = 0;
    // Valid actions are 0 to 23, so 24 is one past the end and must give "?" without reading
    // beyond the name table.
    m->capture_action = 24;
    psx_binding_status(m.get(), 1, line, sizeof line);
    EXPECT_STREQ(line, "Map an input to ? (Esc cancels, Backspace unbinds)");
    // The gamepad capture is still running at this point, yet an assist shortcut capture must
    // leave this panel's line empty.
    m->capture_assist = 1;
    psx_binding_status(m.get(), 1, line, sizeof line);
    EXPECT_STREQ(line, "") << "an assist shortcut capture";
}

TEST(InputSourceCandidates, PsxListsStoredProfilesFirstPluggedInOrNot)
{
    namespace fs = std::filesystem;
    fs::path dir = test_folders::temp_for_run("candidates");
    // Leftover profiles would appear in the list and change its count, so the folder is emptied
    // before use.
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto m = psx_model();
    // These two paths give the model its folder. The profiles go to input.ini beside them, after
    // this call and without passing the model, so listing must pick them up later.
    binds_load(m.get(), (dir / "config.ini").string().c_str(), (dir / "keybinds.ini").string().c_str());
    std::string ini = (dir / "input.ini").string();
    const char *ga = "0300000011110000", *gb = "0300000022220000", *gc = "0300000033330000",
               *gd = "0300000044440000", *ge = "0300000055550000";
    // The fourth argument marks a name chosen by the player. With 0, as here, a real name reported
    // by the plugged pad replaces the stored generic one; with 1, the stored name stays.
    psx_pad_binds_save_profile(ini.c_str(), ga, "Gamepad", 0, 10);     // learns the pad's name
    psx_pad_binds_save_profile(ini.c_str(), gb, "Couch", 1, 10);       // unplugged
    psx_pad_binds_save_profile(ini.c_str(), gc, "Stored", 0, 10);      // the pad says only "Gamepad"
    psx_pad_binds_save_profile(ini.c_str(), gd, "Named", 1, 10);       // the player's name wins
    gamepad_info pads[5] = {pad(7, "Real Pad", ga), pad(8, "Gamepad", gc), pad(9, "Own Name", gd),
                            pad(10, "Fresh Pad", ge), pad(11, "Real Pad", ga)};
    // Player 2 holds the unplugged profile by its GUID.
    model_set_input_source(m.get(), 1, 2, 0, "Couch", gb);
    input_source_candidate list[32];
    // Five pads and four profiles give five rows: the four profiles in stored order, then the one
    // pad without a profile. The two pads sharing a GUID become one row with the first one's id,
    // 7, where the SNES list would number them.
    int n = input_source_candidates(m.get(), 0, pads, 5, list, 32);
    ASSERT_EQ(n, 5) << "no GUID twice";
    const struct {
        const char *guid, *label;
        int instance;
        bool connected, disabled;
    } want[] = {{ga, "Real Pad", 7, true, false},
                {gb, "Couch", 0, false, true},
                {gc, "Stored", 8, true, false},
                {gd, "Named", 9, true, false},
                {ge, "Fresh Pad", 10, true, false}};
    for (int i = 0; i < n; ++i) {
        EXPECT_STREQ(list[i].guid, want[i].guid) << i;
        EXPECT_STREQ(list[i].label, want[i].label) << i;
        EXPECT_EQ(list[i].instance_id, want[i].instance) << i;
        EXPECT_EQ(list[i].connected != 0, want[i].connected) << i;
        EXPECT_EQ(list[i].disabled != 0, want[i].disabled) << i;
    }

    // A player on a pad nobody stored, unplugged: listed after the
    // profiles with its display name ("Controller" for "Gamepad").
    const char *gf = "0300000066660000";
    model_set_input_source(m.get(), 0, 2, 0, "Gamepad", gf);
    // Only the first pad is passed now, so the other profiles turn unconnected and "Fresh Pad"
    // disappears. The count is again five because the player's own unplugged pad takes the last
    // row.
    n = input_source_candidates(m.get(), 0, pads, 1, list, 32);
    ASSERT_EQ(n, 5);
    EXPECT_STREQ(list[4].guid, gf);
    EXPECT_STREQ(list[4].label, "Controller");
    EXPECT_FALSE(list[4].connected);
    EXPECT_TRUE(list[4].selected);
    EXPECT_STREQ(list[2].label, "Stored") << "unplugged now";
    EXPECT_FALSE(list[2].connected);
    fs::remove_all(dir);
}

// A mod provider whose features are given by the test.
struct fake_features {
    std::vector<mod_feature_info> list;
};
int feature_count(void *ctx) { return (int)static_cast<fake_features *>(ctx)->list.size(); }
// Follows the provider's convention: 1 when the feature was written, 0 for an index outside the
// list, with the output left untouched.
int feature_get(void *ctx, int i, mod_feature_info *out)
{
    auto *f = static_cast<fake_features *>(ctx);
    if (i < 0 || i >= (int)f->list.size())
        return 0;
    *out = f->list[(size_t)i];
    return 1;
}

TEST(CameraPanel, PlayerOneWithAnEnabledCameraFeatureOnly)
{
    auto m = snes_model(2);
    EXPECT_EQ(camera_panel_shown(m.get(), 0), 0) << "no provider";
    fake_features features;
    mod_provider provider{};
    provider.context = &features;
    provider.provider_feature_count = feature_count;
    provider.provider_feature_get = feature_get;
    // The model keeps a pointer to the provider, and the provider one to the features. Both are
    // locals of this test, so replacing features.list in the loop changes what the next call sees.
    m->host.mod_provider = &provider;
    mod_feature_info plain{}, camera_off{}, camera_on{};
    plain.enabled = 1;
    camera_off.camera_controls = 1;
    camera_on.camera_controls = camera_on.enabled = 1;
    // The feature must be enabled and offer camera controls: neither half alone shows the panel.
    // The fourth row puts the camera feature second, so the search must go past the first entry.
    // Players other than index 0 get no panel, not even 7, which lies beyond this host's two
    // players.
    const struct {
        std::vector<mod_feature_info> list;
        int player, shown;
    } rows[] = {{{}, 0, 0},
                {{plain}, 0, 0},
                {{camera_off}, 0, 0},
                {{plain, camera_on}, 0, 1},
                {{camera_on}, 1, 0},
                {{camera_on}, 7, 0}};
    for (const auto &r : rows) {
        features.list = r.list;
        EXPECT_EQ(camera_panel_shown(m.get(), r.player), r.shown) << r.list.size() << " / " << r.player;
    }
    EXPECT_STREQ(camera_gamepad_default(0), "Right stick up");
    EXPECT_STREQ(camera_gamepad_default(3), "Right stick right");
    // Only the first four camera actions, 0 to 3, can have a stick default; the rest read "-".
    EXPECT_STREQ(camera_gamepad_default(4), "-");
    EXPECT_STREQ(camera_gamepad_default(11), "-");
}

// Netplay host operations that answer as the test says.
struct fake_lobby {
    int agreed = 0, slot = -1;
    const char *default_name = "Guest";
    std::vector<std::pair<int, std::string>> members;
    int host_asked = 0;
};
// The operations below ignore their context pointer, so the lobby's answers live in this global,
// which each row of the test fills anew.
fake_lobby g_lobby;
int lobby_launch_get(void *, netplay_match *out)
{
    out->agreed = g_lobby.agreed;
    out->slot = g_lobby.slot;
    return 1;
}
const char *lobby_default_name(void *) { return g_lobby.default_name; }
int lobby_member_count(void *) { return (int)g_lobby.members.size(); }
int lobby_member_get(void *, int i, lobby_member *out)
{
    if (i < 0 || i >= (int)g_lobby.members.size())
        return 0;
    out->seat = g_lobby.members[(size_t)i].first;
    std::snprintf(out->name, sizeof out->name, "%s", g_lobby.members[(size_t)i].second.c_str());
    return 1;
}
// Counts its calls, so that the test can tell whether the seat lookup got as far as asking.
int lobby_is_host(void *)
{
    ++g_lobby.host_asked;
    return 1;
}

TEST(PlayerCard, TheNetplaySeatComesFromTheMatchElseTheLobbyElseIsOne)
{
    auto m = snes_model(2);
    EXPECT_EQ(player_card_netplay_seat(m.get()), 0) << "no operations";
    netplay_host_ops ops{};
    m->netplay_host_ops = &ops;
    // A table of operations may be present with its pointers unset, so each one has to be checked
    // before it is called.
    EXPECT_EQ(player_card_netplay_seat(m.get()), 0) << "every slot null";
    ops.launch_get = lobby_launch_get;
    ops.player_name_default = lobby_default_name;
    ops.member_count = lobby_member_count;
    ops.member_get = lobby_member_get;
    ops.is_host = lobby_is_host;
    // An agreed match with a slot of 0 or more wins over the member list, as in the first row,
    // where 2 beats the member's 5. Otherwise the player's name is looked up, the default name
    // standing in for an empty one. A slot without an agreed match is ignored, so the 6 in the
    // third row does not count.
    const struct {
        int agreed, slot;
        const char *name;
        std::vector<std::pair<int, std::string>> members;
        int seat;
    } rows[] = {
        {1, 2, "", {{5, "Guest"}}, 2},                       // the agreed match's slot
        {1, -1, "", {{4, "Other"}, {3, "Guest"}}, 3},        // no seat there: the default name's member
        {0, 6, "Ann", {{1, "Guest"}, {5, "Ann"}}, 5},        // no match: the model's name
        {0, 0, "Ann", {{1, "Guest"}, {-1, "Ann"}}, 1},       // a negative seat: the list position
        {0, 0, "Ann", {{1, "Bob"}}, 0},                      // nobody of that name
    };
    for (const auto &r : rows) {
        g_lobby.agreed = r.agreed;
        g_lobby.slot = r.slot;
        g_lobby.members = r.members;
        std::snprintf(m->player_name, sizeof m->player_name, "%s", r.name);
        EXPECT_EQ(player_card_netplay_seat(m.get()), r.seat) << r.name << " " << r.members.size();
    }
    // The loop's last row has already asked, so the counter is cleared first. The lobby still
    // holds just "Bob" while the model's name is "Ann", which makes this the case without a match.
    g_lobby.host_asked = 0;
    player_card_netplay_seat(m.get());
    EXPECT_EQ(g_lobby.host_asked, 1) << "asked when no member matches";
}

TEST(ControllerSizes, DeadzoneRangeAndTabWidths)
{
    // The range is 50 until the value exceeds it, then 100, so that a stored 51 or 75 still fits
    // on the slider.
    EXPECT_EQ(deadzone_slider_max(75), 100);
    EXPECT_EQ(deadzone_slider_max(51), 100);
    EXPECT_EQ(deadzone_slider_max(50), 50);
    EXPECT_EQ(deadzone_slider_max(40), 50);
    // Eight tabs have seven gaps of 4 between them: (600 - 28) / 8 = 71.5. At 2000 the same sum
    // gives 246.5, which is capped at 120, and a single tab has no gap and takes the full 100.
    EXPECT_FLOAT_EQ(player_tab_width(600.0f, 8), 71.5f);
    EXPECT_FLOAT_EQ(player_tab_width(2000.0f, 8), 120.0f);
    EXPECT_FLOAT_EQ(player_tab_width(100.0f, 1), 100.0f);
}

} // namespace
