// The Assist Tools page, the FAST FORWARD block and the shortcut tables on
// test hosts.
#include "tests/launcher/pages/headless_ui.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace {

using headless::has;

// The config from assist_host keeps pointers to these tables, so they live at file level. Three
// names match its action count of 3, while the code tables have eight slots whose unlisted entries
// are zero. Turbo, at index 2, therefore starts with neither key nor button.
const char *const kActions[] = {"Rewind", "Save state menu", "Turbo"};
const int32_t kKeys[8] = {SDL_SCANCODE_F8, SDL_SCANCODE_F9, 0};
// A code of 1 + n stands for the single button n, so 1 is button 0. A code of 1000 plus a bit mask
// stands for a chord, so 1000 + 3 joins buttons 0 and 1.
const int32_t kPads[8] = {1, 1000 + 3, 0};

// The button of the table's key column ("###key") or pad column ("###pad")
// that shows name: the name's item on the column item's rectangle.
std::optional<launcher_harness::dump_rect> button_in(const std::string &dump, const char *column,
                                                     const std::string &name)
{
    // A match needs all four edges equal, so a caption that stands only in the other column does
    // not count. When several rows carry the same name, such as "(unbound)", the first one in the
    // dump's order is returned.
    for (const launcher_harness::dump_rect &a : headless::rects(dump, "item", column))
        for (const launcher_harness::dump_rect &b : headless::rects(dump, "item", name))
            if (a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1)
                return b;
    return std::nullopt;
}

launcher_host_config assist_host(const char *console)
{
    launcher_host_config h{};
    h.console_label = console;
    h.assist_action_names = kActions;
    h.assist_action_count = 3;
    h.assist_default_keys = kKeys;
    h.assist_default_pad_codes = kPads;
    h.assist_binds_shown = 1;
    return h;
}

TEST(AssistTools, ThisHostShowsTheSwitchAndTheDefaultDescription)
{
    launcher_host_config h{};
    h.console_label = "SUPER NINTENDO";
    auto m = headless::model_for(h);
    headless::ui ui("assist-title");
    auto body = [&] { assist_tools_page_draw(m.get(), ui.theme()); };
    std::string dump = ui.frames(2, body);
    // The whole item list is compared, so a speed slider or a shortcut button drawn for a host
    // that set neither a speed range nor action names would fail here.
    const std::vector<std::string> items = {"Enable Assist Tools / Cheats"};
    EXPECT_EQ(headless::labels(dump, "item"), items) << dump;
    EXPECT_TRUE(has(dump, "text", "ASSIST TOOLS / CHEATS"));
    EXPECT_TRUE(has(dump, "text", "This optional host mode enables game-specific convenience features. The game "
                                  "window should disclose when it is active."));
    ASSERT_TRUE(ui.click_item("Enable Assist Tools / Cheats", body));
    EXPECT_EQ(m->working_settings.assist_enabled, 1);
}

TEST(AssistTools, TheSpeedSliderNeedsAScaleOfOneAndARange)
{
    // The slider appears for scale 1 with 2 to 8. It stays away when minimum and maximum are both
    // 4, which leaves nothing to choose, and when the scale is 10, even with a wide range.
    struct row {
        int scale, min, max;
        bool slider;
    } rows[] = {{1, 2, 8, true}, {1, 4, 4, false}, {10, 10, 50, false}};
    for (const row &r : rows) {
        launcher_host_config h{};
        h.console_label = "SUPER NINTENDO";
        h.speed_scale = r.scale;
        h.speed_min = r.min;
        h.speed_max = r.max;
        // The description holds "% ho", which printf would read as a conversion. The text check
        // below passes only if the page draws the host's string literally and not as a format.
        h.assist_description = "Host text with 100% honesty.";
        auto m = headless::model_for(h);
        headless::ui ui("assist-speed");
        std::string dump = ui.frames(2, [&] { assist_tools_page_draw(m.get(), ui.theme()); });
        EXPECT_EQ(has(dump, "item", "##assist_fast_forward_speed"), r.slider) << r.scale << " " << r.min;
        EXPECT_TRUE(has(dump, "text", "Host text with 100% honesty."));
    }
}

TEST(FastForward, ScaleTenFromOneToFiveTimes)
{
    launcher_host_config h{};
    h.console_label = "PLAYSTATION";
    h.speed_scale = 10;
    h.speed_min = 10;
    h.speed_max = 50;
    auto m = headless::model_for(h);
    // A typed speed is multiplied by the scale of 10, rounded, then clamped to 10 through 50: 7.3
    // gives 73 and ends at 50, 1.26 gives 12.6 and so 13, 0.2 gives 2 and is raised to 10. NaN and
    // infinity are not clamped; they return the third argument, here 33.
    struct row {
        double typed;
        int32_t stored;
    } rows[] = {{7.3, 50}, {1.26, 13}, {0.2, 10}, {2.04, 20}, {NAN, 33}, {INFINITY, 33}};
    for (const row &r : rows)
        EXPECT_EQ(fast_forward_speed_for(m.get(), r.typed, 33), r.stored) << r.typed;

    headless::ui ui("fast-forward");
    auto body = [&] { fast_forward_draw(m.get()); };
    std::string dump = ui.frames(2, body);
    for (const char *item : {"##ff_slider", "Speed", "2x", "3x", "4x", "5x", "Shortcut mode"})
        EXPECT_TRUE(has(dump, "item", item)) << item << "\n" << dump;
    // Presets are not clamped.
    m->host.speed_max = 30;
    // 5x means 50 at this scale and is stored although the maximum is now 30. The typed 1.26
    // further down lies inside both ranges, so the lowered limit does not affect it.
    ASSERT_TRUE(ui.click_item("5x", body));
    EXPECT_EQ(m->working_settings.speed, 50);
    // Typing into the field stores the rounded, clamped speed.
    ASSERT_TRUE(ui.click_item("Speed", body));
    ImGuiIO &io = ImGui::GetIO();
    // Ctrl+A selects the field's old text, so the typed number replaces it instead of being added
    // to it. The frame between press and release lets the field see the keys held down.
    io.AddKeyEvent(ImGuiMod_Ctrl, true);
    io.AddKeyEvent(ImGuiKey_A, true);
    ui.frame(body);
    io.AddKeyEvent(ImGuiKey_A, false);
    io.AddKeyEvent(ImGuiMod_Ctrl, false);
    ui.type("1.26", body);
    ui.key(ImGuiKey_Enter, body);
    EXPECT_EQ(m->working_settings.speed, 13);
    // The mode combo.
    ASSERT_TRUE(ui.click_item("Shortcut mode", body));
    // The click only opens the combo. Its list has to be drawn in a frame before "Toggle" has a
    // rectangle to click.
    ui.frame(body);
    ASSERT_TRUE(ui.click_item("Toggle", body));
    EXPECT_EQ(m->working_settings.fast_forward_toggle, 1);
    // Scale 1: no block.
    m->host.speed_scale = 1;
    // The same call that drew the slider and presets above must now submit no items, because the
    // block depends on the host's scale each time it is drawn.
    EXPECT_TRUE(headless::labels(ui.frame(body), "item").empty());
}

TEST(ShortcutTable, ControllerColumnAndHintsByConsoleAndSource)
{
    // The SNES host keeps the controller column even with source 0 and no pad. The PlayStation
    // host needs source 2 and a connected pad, and each way of missing that has its own hint. A
    // null hint means that no hint text is checked, not that none may appear.
    struct row {
        const char *console;
        int source;
        bool pad_connected;
        bool pad_column;
        const char *hint;
    } rows[] = {
        {"SUPER NINTENDO", 0, false, true, nullptr},
        {"PLAYSTATION", 1, false, false, "Controller shortcuts hidden: set Player 1's input source to a gamepad."},
        {"PLAYSTATION", 2, false, false, "Controller shortcuts hidden: Player 1's gamepad is not connected."},
        {"PLAYSTATION", 2, true, true,
         "Single-button shortcuts fire with Select held; capture two buttons together for a chord without Select."},
    };
    for (const row &r : rows) {
        launcher_host_config h = assist_host(r.console);
        auto m = headless::model_for(h);
        m->working_settings.SourceP[0] = r.source;
        m->pad_instance[0] = 42;
        // The pad entry gets id 42, the id assigned to player 1, in the unconnected rows as well.
        // The count alone decides whether the pad is seen as connected.
        g_launcher_pad_count = r.pad_connected ? 1 : 0;
        g_launcher_pads[0] = gamepad_info{};
        g_launcher_pads[0].id = 42;
        headless::ui ui("shortcuts");
        std::string dump = ui.frames(2, [&] { assist_tools_page_draw(m.get(), ui.theme()); });
        EXPECT_EQ(controller_shortcuts_visible(m.get()) != 0, r.pad_column) << r.console << r.source;
        // One pad button per action makes three lines, and a hidden column makes none. This checks
        // the drawn table against the answer of controller_shortcuts_visible above.
        EXPECT_EQ(launcher_harness::lines_with(dump, "###pad\t").size(), r.pad_column ? 3u : 0u) << dump;
        if (r.hint) {
            EXPECT_TRUE(has(dump, "text", r.hint)) << dump;
        }
        EXPECT_TRUE(has(dump, "text", "HOST SHORTCUTS"));
        EXPECT_TRUE(button_in(dump, "###key", "F8")) << dump;
        EXPECT_TRUE(button_in(dump, "###key", "(unbound)")) << dump; // code 0
        // On this host a lone button is shown with the Select that must be held, so code 1 reads
        // "select + a". The chord 1000 + 3 already has two buttons and must not get the prefix.
        if (r.pad_column && std::string(r.console) == "PLAYSTATION") {
            EXPECT_TRUE(button_in(dump, "###pad", "select + a")) << dump; // a single button
            EXPECT_FALSE(has(dump, "item", "select + a + b")) << dump;
        }
    }
    // The pad count is a global that later tests in the same program would see. The loop uses only
    // EXPECT checks, which do not return early, so this reset is reached after a failure too.
    g_launcher_pad_count = 0;
}

TEST(ShortcutTable, CapturesStartThroughTheModelAndResetRestoresTheDefaults)
{
    launcher_host_config h = assist_host("SUPER NINTENDO");
    // With this mode the section is titled "ASSIST CONTROLS" instead of "HOST SHORTCUTS", and the
    // test's later steps use its reset button.
    h.assist_mode = 1;
    auto m = headless::model_for(h);
    // Action 0 starts on Q rather than its default F8, so that the reset near the end has a
    // visible effect.
    m->working_settings.assist_keys[0] = SDL_SCANCODE_Q;
    headless::ui ui("capture");
    auto body = [&] { assist_tools_page_draw(m.get(), ui.theme()); };
    std::string dump = ui.frames(2, body);
    EXPECT_TRUE(has(dump, "text", "ASSIST CONTROLS"));
    // F9 is the default key of action 1, so clicking it must start a capture for action 1 on
    // device 0, the keyboard column.
    ASSERT_TRUE(ui.click_item("F9", body)) << dump;
    EXPECT_TRUE(m->capturing && m->capture_assist);
    EXPECT_EQ(m->capture_action, 1);
    EXPECT_EQ(m->capture_device, 0);
    dump = ui.frame(body);
    EXPECT_TRUE(button_in(dump, "###key", "[ press a key... ]")) << dump;
    EXPECT_TRUE(has(dump, "text", "Listening... (Esc cancels, Backspace unbinds)"));
    // Ending the key capture leaves the model idle for the controller capture that follows. The
    // next frame puts the normal captions back into the dump, which button_in needs.
    model_cancel_capture(m.get());
    dump = ui.frame(body);
    // Action 2 is unbound in both columns, so its caption alone would not tell the two buttons
    // apart. The pad column's rectangle is looked up and its centre clicked, which must give
    // action 2 and device 1.
    std::optional<launcher_harness::dump_rect> unbound = button_in(dump, "###pad", "(unbound)");
    ASSERT_TRUE(unbound) << dump;
    ui.click(unbound->cx(), unbound->cy(), body);
    EXPECT_EQ(m->capture_action, 2);
    EXPECT_EQ(m->capture_device, 1);
    EXPECT_TRUE(button_in(ui.frame(body), "###pad", "[ press a button... ]"));
    model_cancel_capture(m.get());
    ui.frame(body);
    ASSERT_TRUE(ui.click_item("Reset Assist Controls", body)) << ui.dump();
    EXPECT_EQ(m->working_settings.assist_keys[0], SDL_SCANCODE_F8);

    // The controller page's block: stretched table, short capture captions.
    headless::ui page("host-shortcuts");
    // This second ui draws the same model, whose action 0 is back on F8 after the reset. The click
    // on "F8" below relies on that order.
    auto block = [&] { host_shortcuts_draw(m.get(), page.theme()); };
    dump = page.frames(2, block);
    EXPECT_TRUE(has(dump, "text", "ASSIST SHORTCUTS"));
    EXPECT_TRUE(has(dump, "text", "(global; requires Assist Tools)"));
    EXPECT_FALSE(has(dump, "item", "Reset Assist Controls"));
    ASSERT_TRUE(page.click_item("F8", block));
    EXPECT_TRUE(button_in(page.frame(block), "###key", "[ key... ]"));
    model_cancel_capture(m.get());
}

// SDL's names of the ISO key beside Return and of the keypad's "#" stand on
// the key column's buttons whole.
TEST(ShortcutTable, KeyNamesHoldingHashesAreShownWhole)
{
    launcher_host_config h = assist_host("SUPER NINTENDO");
    auto m = headless::model_for(h);
    // Dear ImGui stops showing a label at its first "##". A key name ending in "#" that runs
    // straight into an id such as "###key" would therefore lose its last character, and "#" alone
    // would vanish.
    m->working_settings.assist_keys[0] = SDL_SCANCODE_NONUSHASH;
    m->working_settings.assist_keys[1] = SDL_SCANCODE_KP_HASH;
    headless::ui ui("hash-keys");
    std::string dump = ui.frames(2, [&] { assist_tools_page_draw(m.get(), ui.theme()); });
    for (const char *name : {"#", "Keypad #"}) {
        std::optional<launcher_harness::dump_rect> r = button_in(dump, "###key", name);
        ASSERT_TRUE(r) << name << "\n" << dump;
        // Finding the name in the dump does not show that it was painted in full, so the glyphs
        // drawn inside the button are counted as well.
        EXPECT_GE(headless::glyphs_drawn(*r), headless::visible_characters(name)) << name << "\n" << dump;
    }
}

// The controller column names buttons as the bindings panel does: Back is
// "select", the shoulders "l1" and "r1", the stick clicks "l3" and "r3", on
// the PlayStation host (with "select + " before a single button) and on the
// SNES host alike; axes and chords as there too.
TEST(ShortcutTable, PadLabelsAreTheBindingsPanels)
{
    const int32_t back = 1 + SDL_GAMEPAD_BUTTON_BACK;
    // Each button of a chord adds its own bit, so the sum equals a bitwise or. The shoulders are
    // buttons 9 and 10, which gives 1000 + 512 + 1024 = 2536.
    const int32_t shoulders =
        1000 + (1 << SDL_GAMEPAD_BUTTON_LEFT_SHOULDER) + (1 << SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER);
    const int32_t back_stick = 1000 + (1 << SDL_GAMEPAD_BUTTON_BACK) + (1 << SDL_GAMEPAD_BUTTON_LEFT_STICK);
    // Back alone on the PlayStation host reads "select + select", the held prefix followed by the
    // button's own name. In the last row, 100 + 2 * 4 + 1 is axis 4 in its positive direction, and
    // 1000 is a chord with an empty mask, shown as unbound just like 0.
    struct row {
        const char *console;
        int32_t codes[3];
        const char *labels[3];
    } rows[] = {
        {"SUPER NINTENDO", {back, shoulders, back_stick}, {"select", "l1 + r1", "select + l3"}},
        {"PLAYSTATION",
         {back, shoulders, 1 + SDL_GAMEPAD_BUTTON_RIGHT_STICK},
         {"select + select", "l1 + r1", "select + r3"}},
        {"SUPER NINTENDO", {0, 100 + 2 * 4 + 1, 1000}, {"(unbound)", "lefttrigger+", "(unbound)"}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.console);
        launcher_host_config h = assist_host(r.console);
        auto m = headless::model_for(h);
        for (int i = 0; i < 3; ++i)
            m->working_settings.assist_pad_codes[i] = r.codes[i];
        // Source 2 together with a connected pad is what makes the PlayStation host draw the
        // controller column; without it there would be no labels to find.
        m->working_settings.SourceP[0] = 2;
        m->pad_instance[0] = 42;
        g_launcher_pad_count = 1;
        g_launcher_pads[0] = gamepad_info{};
        g_launcher_pads[0].id = 42;
        headless::ui ui("shortcut-labels");
        std::string dump = ui.frames(2, [&] { assist_tools_page_draw(m.get(), ui.theme()); });
        for (const char *label : r.labels)
            EXPECT_TRUE(button_in(dump, "###pad", label)) << label << "\n" << dump;
        // SDL's own button names must not appear. The search covers the whole dump and respects
        // case, so any other page text with a lower-case "back" would fail it too.
        EXPECT_EQ(dump.find("leftshoulder"), std::string::npos) << dump;
        EXPECT_EQ(dump.find("back"), std::string::npos) << dump;
    }
    g_launcher_pad_count = 0;
}

} // namespace
