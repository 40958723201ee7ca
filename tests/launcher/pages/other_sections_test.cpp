// INPUT, SOLAR SENSOR, SYSTEM and the battery save panel on test hosts.
#include "tests/launcher/pages/headless_ui.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

using headless::has;

// Shows that rows appear only when the host offers them, and what their checkboxes do to the
// working settings.
TEST(InputSection, MultitapAndStylusRows)
{
    launcher_host_config h{};
    h.console_label = "PLAYSTATION";
    h.max_players = 4;
    h.multitap_offered = 1;
    h.multitap_analog_offered = 1;
    auto m = headless::model_for(h);
    m->working_settings.multitap = 1;
    // Players are counted from 0, so 3 is the fourth seat, which exists only with the multitap on.
    m->current_player = 3;
    EXPECT_EQ(section_input_visible(m.get()), 1);
    headless::ui ui("input");
    auto body = [&] { input_settings_draw(m.get(), ui.theme()); };
    std::string dump = ui.frames(2, body);
    EXPECT_TRUE(has(dump, "item", "Multitap")) << dump;
    EXPECT_TRUE(has(dump, "item", "Multitap analog (hack)")) << dump;
    EXPECT_FALSE(has(dump, "item", "Virtual Stylus"));
    // Turning multitap off with the current player beyond seat 2.
    ASSERT_TRUE(ui.click_item("Multitap", body));
    EXPECT_EQ(m->working_settings.multitap, 0);
    // Turning the multitap off leaves two seats. The current player falls back from 3 to 1, the
    // second seat, and does not stay on one that is gone.
    EXPECT_EQ(m->current_player, 1);

    launcher_host_config ds{};
    ds.console_label = "NINTENDO DS";
    ds.virtual_stylus_offered = 1;
    auto d = headless::model_for(ds);
    // A negative value has to count as off: the click gives 1. Negating the stored number would
    // give 0, since -1 is true in C++.
    d->working_settings.virtual_stylus = -1;
    headless::ui ui2("stylus");
    auto body2 = [&] { input_settings_draw(d.get(), ui2.theme()); };
    ui2.frames(2, body2);
    ASSERT_TRUE(ui2.click_item("Virtual Stylus", body2)) << ui2.dump();
    EXPECT_EQ(d->working_settings.virtual_stylus, 1);
}

TEST(SolarSensor, LiveRowsEditAndSaveAndTheFixedLevel)
{
    launcher_host_config h{};
    h.console_label = "GAME BOY ADVANCE";
    h.solar_sensor_offered = 1;
    auto m = headless::model_for(h);
    headless::ui ui("solar");
    auto body = [&] { solar_sensor_draw(m.get(), ui.theme()); };
    std::string dump = ui.frames(2, body);
    EXPECT_TRUE(has(dump, "text", "(not set \xE2\x80\x94 sensor stays dark)")) << dump;
    // "us" is only displayed. The setting itself stays empty until a country is saved, as the
    // Cancel check below confirms.
    EXPECT_TRUE(has(dump, "text", "us")) << "an empty country shows us";
    // The active mode carries a check mark in its visible label, so the name to look for changes
    // with the mode: "Fixed##solar" before the click and "Fixed \xE2\x9C\x93##solar" after it.
    EXPECT_TRUE(has(dump, "item", "Live \xE2\x9C\x93##solar")) << dump;

    // Edit, type with blanks around, Enter saves without "Save".
    ASSERT_TRUE(ui.click_item("Edit", body));
    ASSERT_TRUE(ui.click_item("##solarzip", body)) << ui.dump();
    // Two blanks in front and a blank and a tab behind are typed around the code; the stored value
    // must have none of them.
    ui.type("  10115 \t", body);
    ui.key(ImGuiKey_Enter, body);
    EXPECT_STREQ(m->working_settings.solar_postal_code, "10115");
    // The field is replaced by the saved text only in the frame after Enter, so one more is drawn
    // before looking.
    dump = ui.frame(body);
    EXPECT_TRUE(has(dump, "text", "10115")) << dump;
    EXPECT_FALSE(has(dump, "item", "##solarzip"));

    // Country: Cancel leaves it; Save stores it.
    ASSERT_TRUE(ui.click_item("Edit##cc", body));
    ASSERT_TRUE(ui.click_item("##solarcc", body));
    ui.type("de", body);
    ASSERT_TRUE(ui.click_item("Cancel##cc", body));
    EXPECT_STREQ(m->working_settings.solar_country, "");
    // The country is opened and typed a second time. The result "de" instead of "dede" shows that
    // the text cancelled before was dropped.
    ASSERT_TRUE(ui.click_item("Edit##cc", body));
    ASSERT_TRUE(ui.click_item("##solarcc", body));
    ui.type("de", body);
    ASSERT_TRUE(ui.click_item("Save##cc", body));
    EXPECT_STREQ(m->working_settings.solar_country, "de");

    // Fixed mode: the level slider and nothing else.
    ASSERT_TRUE(ui.click_item("Fixed##solar", body));
    EXPECT_EQ(m->working_settings.solar_mode, 1);
    dump = ui.frame(body);
    EXPECT_TRUE(has(dump, "item", "##solarlevel")) << dump;
    EXPECT_FALSE(has(dump, "item", "##solarfullsun"));
    EXPECT_TRUE(has(dump, "item", "Fixed \xE2\x9C\x93##solar"));
}

TEST(SystemSection, BiosTextsByConsole)
{
    // A console label and BIOS path with the text and buttons they should give. The Game Boy
    // Advance rows offer Clear only once a path is set. The PlayStation rows offer "Use OpenBIOS"
    // with or without a path, and no Clear.
    struct row {
        const char *console, *bios_path;
        const char *text;
        bool open_bios, clear;
    } rows[] = {
        {"GAME BOY ADVANCE", "", "Retail GBA BIOS required", false, false},
        {"GAME BOY ADVANCE", "/bios/gba_bios.bin", "/bios/gba_bios.bin", false, true},
        {"PLAYSTATION", "", "OpenBIOS", true, false},
        {"PLAYSTATION", "/bios/scph1001.bin", "/bios/scph1001.bin", true, false},
    };
    for (const row &r : rows) {
        launcher_host_config h{};
        h.console_label = r.console;
        h.uses_bios = 1;
        auto m = headless::model_for(h);
        std::snprintf(m->working_settings.bios_path, sizeof m->working_settings.bios_path, "%s", r.bios_path);
        headless::ui ui("system");
        auto body = [&] { system_settings_draw(m.get(), ui.theme()); };
        std::string dump = ui.frames(2, body);
        EXPECT_TRUE(has(dump, "text", "SYSTEM"));
        EXPECT_TRUE(has(dump, "text", r.text)) << dump;
        EXPECT_TRUE(has(dump, "item", "Browse##bios"));
        // Compares presence with the expected flag, so a button that should be missing fails the
        // test just as a missing one does.
        EXPECT_EQ(has(dump, "item", "Use OpenBIOS"), r.open_bios) << dump;
        EXPECT_EQ(has(dump, "item", "Clear##bios"), r.clear) << dump;
        EXPECT_FALSE(has(dump, "item", "Optimize FMV Playback")) << "no FMV callback";
        if (r.open_bios && !r.bios_path[0]) {
            // OpenBIOS in use: the button is disabled and says so.
            ui.click_item("Use OpenBIOS", body);
            // The path was already empty, so this only shows that the click put nothing in. The
            // tooltip below is what tells that the button is disabled.
            EXPECT_STREQ(m->working_settings.bios_path, "");
            auto b = launcher_harness::find_in_dump(dump, "item", "Use OpenBIOS");
            ui.hover(b->cx(), b->cy(), body, 2);
            EXPECT_TRUE(has(ui.dump(), "text", "OpenBIOS is already selected.")) << ui.dump();
        }
    }
}

// Stands in for the host's optimiser. The row depends on the pointer being set, and the test stops
// at the prompt, so the return value plays no part.
int32_t fmv_callback(const char *, char *, size_t, char *, size_t, launcher_progress_fn, void *) { return 1; }

TEST(SystemSection, TheFmvOptimisationNeedsSelectedContentAndNoJob)
{
    launcher_host_config h{};
    h.console_label = "PLAYSTATION";
    h.uses_bios = 1;
    h.codegen_available = 1;
    h.fmv_optimize_callback = fmv_callback;
    auto m = headless::model_for(h);
    headless::ui ui("fmv-opt");
    auto body = [&] { system_settings_draw(m.get(), ui.theme()); };
    std::string dump = ui.frames(2, body);
    ASSERT_TRUE(has(dump, "item", "Optimize FMV Playback")) << dump;
    // No content is selected yet, so the click must not open the prompt.
    ui.click_item("Optimize FMV Playback", body);
    EXPECT_EQ(m->fmv_optimize_prompt, 0);
    m->content_selected = 1;
    std::snprintf(m->content_path, sizeof m->content_path, "/discs/game.cue");
    std::snprintf(m->content_size_text, sizeof m->content_size_text, "1.2 MB");
    // Draws the panel once with the content in place, so that the button is enabled before the
    // click.
    ui.frame(body);
    ASSERT_TRUE(ui.click_item("Optimize FMV Playback", body));
    EXPECT_EQ(m->fmv_optimize_prompt, 1);
}

TEST(BatterySavePanel, PanelStatesAndThePasswordRow)
{
    fs::path dir = launcher_harness::fresh_dir("battery");
    // Both strings have to live as long as the model, because the host config holds pointers into
    // them and not copies.
    std::string save = (dir / "Quarnel in Skarrow.srm").string();
    std::string password = (dir / "password.txt").string();
    launcher_host_config h{};
    h.console_label = "SUPER NINTENDO";
    h.battery_save_path = save.c_str();
    h.password_text_path = password.c_str();
    auto m = headless::model_for(h);
    headless::ui ui("battery-ui");
    auto body = [&] { battery_save_draw(m.get(), ui.theme()); };
    std::string dump = ui.frames(2, body);
    EXPECT_TRUE(has(dump, "text", "no save yet")) << dump;
    EXPECT_TRUE(has(dump, "text", "Password"));
    EXPECT_TRUE(has(dump, "text", "(Not set)"));
    EXPECT_TRUE(has(dump, "item", "Import##battery"));
    ui.click_item("Clear##battery", body); // disabled: nothing happens
    EXPECT_FALSE(fs::exists(save + ".bak"));

    // The temporary stream is destroyed at the end of this statement, so the file is written and
    // closed before the panel draws again.
    std::ofstream(save, std::ios::binary) << std::string(8192, '\x11');
    dump = ui.frame(body);
    EXPECT_TRUE(has(dump, "text", "Quarnel in Skarrow.srm")) << dump;
    // Clear keeps the data: the save disappears under its own name and a ".bak" file takes its
    // place.
    ASSERT_TRUE(ui.click_item("Clear##battery", body));
    EXPECT_FALSE(fs::exists(save));
    EXPECT_TRUE(fs::exists(save + ".bak"));
    // A null path stands for a file picker closed without a choice and must not create a save. The
    // call after it imports the backup, which brings the cleared save back.
    battery_save_import_picked(m.get(), nullptr);
    EXPECT_FALSE(fs::exists(save));
    battery_save_import_picked(m.get(), (save + ".bak").c_str());
    EXPECT_TRUE(fs::exists(save));

    // The password: Edit, type, Save writes the host's text file.
    ASSERT_TRUE(ui.click_item("Edit##password", body));
    ASSERT_TRUE(ui.click_item("##pwedit", body));
    ui.type("1234-5678-1234", body);
    ASSERT_TRUE(ui.click_item("Save##password", body));
    // The file ends in a newline that was not typed, while the panel shows the password without
    // it.
    EXPECT_EQ(launcher_harness::slurp(password), "1234-5678-1234\n");
    EXPECT_TRUE(has(ui.frame(body), "text", "1234-5678-1234")) << ui.dump();

    // Without a battery save path the panel ends after the password row.
    m->host.battery_save_path = nullptr;
    dump = ui.frame(body);
    EXPECT_FALSE(has(dump, "item", "Import##battery"));
    EXPECT_TRUE(has(dump, "item", "Edit##password"));
}

// A text measure of 8 units per byte in place of a real font, so the expected cuts can be worked
// out by hand. The ellipsis has 3 bytes and measures 24.
float eight_per_byte(const char *text, void *) { return 8.0f * (float)std::strlen(text); }

TEST(BatterySavePanel, ALongNameIsCutAtItsEnd)
{
    // "game.srm" is 8 bytes or 64 units and fits a width of 64 exactly, so it stays whole. For
    // "abc" in 8 units even the ellipsis is too wide, but it is still written. In the last row 48
    // less 24 leaves room for 3 bytes: one two-byte character fits and half of the next is not
    // taken.
    struct row {
        const char *name;
        float width;
        const char *shown;
    } rows[] = {
        {"game.srm", 64.0f, "game.srm"},
        {"a long save name.srm", 64.0f, "a lon\xE2\x80\xA6"}, // 5 bytes + 3 for the ellipsis
        {"abc", 8.0f, "\xE2\x80\xA6"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 48.0f, "\xC3\xA9\xE2\x80\xA6"}, // whole characters only
    };
    for (const row &r : rows) {
        char out[128];
        battery_save_fit_name(r.name, r.width, out, sizeof out, eight_per_byte, nullptr);
        EXPECT_STREQ(out, r.shown) << r.name;
    }
    // At 2400 units the name is far below the width, and the buffer has room for 199 characters.
    // The result of 127 therefore shows a length limit of the function's own.
    std::string long_name(300, 'x');
    char out[200];
    battery_save_fit_name(long_name.c_str(), 1e6f, out, sizeof out, eight_per_byte, nullptr);
    EXPECT_EQ(std::strlen(out), 127u);
}

} // namespace
