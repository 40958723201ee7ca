// The controller pages' rules that hold without a window: which hotkeys
// show and which collide, the hotkey and binding grids, the texts of pad
// binding codes, the input source candidates and the slider and tab sizes.
#include "launcher/pages/controller.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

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
    for (; mask; mask &= mask - 1)
        ++n;
    return n;
}

TEST(HotkeyRows, TheSnesProfileShowsThirteenAndTheHostFlagsAddTheirs)
{
    auto m = snes_model();
    uint32_t shown = hotkeys_shown_mask(m.get());
    EXPECT_EQ(bits(shown), 13);
    EXPECT_EQ(shown, 0x7FFu | (1u << 14) | (1u << 15));
    m->host.solar_sensor_offered = 1;
    m->host.in_game_launcher_offered = 1;
    EXPECT_EQ(hotkeys_shown_mask(m.get()), shown | (7u << 11) | (1u << 16));
    EXPECT_EQ(hotkeys_shown_mask(nullptr), 0u);

    const struct {
        float width;
        int columns;
    } widths[] = {{0, 1}, {559, 1}, {560, 2}, {839, 2}, {840, 3}, {4000, 3}};
    for (const auto &w : widths)
        EXPECT_EQ(hotkeys_column_count(w.width), w.columns) << w.width;
}

TEST(HotkeyRows, DuplicatesNameTheOtherShownHotkey)
{
    auto m = snes_model();
    uint32_t shown = hotkeys_shown_mask(m.get());
    for (auto &t : m->hotkey_text)
        std::snprintf(t, sizeof t, "(unbound)");
    std::snprintf(m->hotkey_text[0], 32, "F5");
    std::snprintf(m->hotkey_text[15], 32, "F5");
    std::snprintf(m->hotkey_text[18], 32, "F6"); // not shown for the SNES
    std::snprintf(m->hotkey_text[1], 32, "F6");
    m->hotkey_text[2][0] = '\0';
    m->hotkey_text[3][0] = '\0';
    EXPECT_EQ(hotkeys_duplicate_of(m.get(), shown, 0), 15);
    EXPECT_EQ(hotkeys_duplicate_of(m.get(), shown, 15), 0);
    EXPECT_EQ(hotkeys_duplicate_of(m.get(), shown, 1), -1) << "the other F6 is not shown";
    EXPECT_EQ(hotkeys_duplicate_of(m.get(), shown, 4), -1) << "two (unbound) are no duplicates";
    EXPECT_EQ(hotkeys_duplicate_of(m.get(), shown, 2), -1) << "empty reads (unbound)";
}

TEST(BindingGrid, TheOrderTableGivesThreeColumnsElseTheWidthDecides)
{
    auto m = snes_model();
    for (float width : {200.0f, 1200.0f})
        EXPECT_EQ(binding_grid_columns(m.get(), 0, width, 250.0f), 3) << width;
    const char *want[12] = {"Up", "A", "L", "Down", "B", "R", "Left", "X", "Start", "Right", "Y", "Select"};
    for (int i = 0; i < 12; ++i)
        EXPECT_STREQ(m->console->action_names[binding_grid_action(m.get(), 0, i)], want[i]) << i;

    // An order table that does not match the action count is not used.
    console_descriptor odd = *m->console;
    odd.action_count = 10;
    m->console = &odd;
    const struct {
        float width;
        int columns;
    } widths[] = {{100, 1}, {600, 2}, {1000, 4}, {3000, 4}};
    for (const auto &w : widths)
        EXPECT_EQ(binding_grid_columns(m.get(), 0, w.width, 250.0f), w.columns) << w.width;
    EXPECT_EQ(binding_grid_action(m.get(), 0, 5), 5);
}

TEST(PadCodeTexts, ButtonsAxesAndChords)
{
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
    char small[4];
    pad_binding_code_text(0, small, sizeof small);
    EXPECT_STREQ(small, "(un");
    pad_binding_code_text(0, nullptr, 10); // nothing to write to
}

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
    gamepad_info pads[3] = {pad(4, "Arcade Pad", g), pad(5, "NoGuid", ""), pad(6, "Arcade Pad", g)};
    input_source_candidate list[32];
    ASSERT_EQ(input_source_candidates(m.get(), 0, pads, 3, list, 32), 2) << "a pad without a GUID is left out";
    EXPECT_STREQ(list[0].label, "Arcade Pad");
    EXPECT_STREQ(list[1].label, "Arcade Pad (2)");
    EXPECT_EQ(list[0].instance_id, 4);
    EXPECT_FALSE(list[0].disabled || list[0].selected);

    model_set_input_source(m.get(), 0, 2, 4, "Arcade Pad", g);
    ASSERT_EQ(input_source_candidates(m.get(), 1, pads, 3, list, 32), 2);
    EXPECT_TRUE(list[0].disabled) << "player 1 holds the first";
    EXPECT_FALSE(list[1].disabled) << "the twin is free";
    ASSERT_EQ(input_source_candidates(m.get(), 0, pads, 3, list, 32), 2);
    EXPECT_TRUE(list[0].selected);
    EXPECT_FALSE(list[0].disabled);
    EXPECT_EQ(input_source_candidates(m.get(), 0, nullptr, 0, list, 32), 0);
}

TEST(ControllerSizes, DeadzoneRangeAndTabWidths)
{
    EXPECT_EQ(deadzone_slider_max(75), 100);
    EXPECT_EQ(deadzone_slider_max(51), 100);
    EXPECT_EQ(deadzone_slider_max(50), 50);
    EXPECT_EQ(deadzone_slider_max(40), 50);
    EXPECT_FLOAT_EQ(player_tab_width(600.0f, 8), 71.5f);
    EXPECT_FLOAT_EQ(player_tab_width(2000.0f, 8), 120.0f);
    EXPECT_FLOAT_EQ(player_tab_width(100.0f, 1), 100.0f);
}

} // namespace
