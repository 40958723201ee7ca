// The section table, the dashboard's and the settings page's layouts and the
// extras, identity and save sections, drawn in a Dear ImGui context without a
// window and read back from the item dump.
#include "tests/launcher/pages/headless_ui.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using headless::has;

// The lists are kept by pointer and not copied, so they must outlive the descriptor and end in a
// null entry; the callers pass static arrays. In these tests save kind 1 gives the battery panel
// and 2 the memory card panels, for which two slots are the default here.
console_descriptor test_console(const char *const *dashboard, const char *const *settings, int save_kind)
{
    console_descriptor c{};
    c.id = "test";
    c.display_name = "TEST";
    c.dashboard_sections = dashboard;
    c.settings_sections = settings;
    c.save_kind = save_kind;
    c.memory_card_slots = 2;
    return c;
}

TEST(SectionTable, FindHonoursTheListTheTableAndThePredicate)
{
    // Row 13 is the table's end mark, so rows 0 to 12 are the real ones. Adding a section moves
    // the mark: this index, the list below and the loop's bound change together.
    EXPECT_EQ(launcher_sections[13].name, nullptr);
    const char *const order[] = {"game", "controller", "identity", "save", "tpak", "video", "audio",
                                 "input", "system", "solar", "extras", "hotkeys", "controller_config"};
    for (int i = 0; i < 13; ++i)
        EXPECT_STREQ(launcher_sections[i].name, order[i]);

    launcher_host_config host{};
    host.console_label = "SUPER NINTENDO";
    auto m = headless::model_for(host);
    const char *const list[] = {"video", "identity", "nosuch", nullptr};
    struct row {
        const char *const *list;
        const char *name;
        bool found;
    } rows[] = {
        {nullptr, "video", false}, {list, nullptr, false}, {list, "audio", false},   // not listed
        {list, "nosuch", false},   {list, "identity", false},                         // no row; predicate fails
        {list, "video", true},
    };
    // "nosuch" is on the list but has no table row, while "identity" has both and is still refused
    // because the host config leaves identity_offered at 0. A null list or a null name finds
    // nothing.
    for (const row &r : rows) {
        const launcher_section *s = section_find(r.list, r.name, m.get());
        EXPECT_EQ(s != nullptr, r.found) << (r.name ? r.name : "(null)");
        if (s) {
            EXPECT_STREQ(s->name, r.name);
        }
    }
    // Same list and name as the refused row above; only the host's flag differs, so the earlier
    // miss came from the predicate and not from the lookup.
    m->host.identity_offered = 1;
    EXPECT_NE(section_find(list, "identity", m.get()), nullptr);

    // This host's profile.
    EXPECT_STREQ(m->console->id, "snes");
    // Page 1 gives the settings list and page 2 the controller configuration list. Both are walked
    // by their null end, so the names are joined with a space after each one, the last included.
    const char *const *settings = section_list_for_page(m.get(), 1);
    std::string names;
    for (const char *const *n = settings; *n; ++n)
        names += std::string(*n) + " ";
    EXPECT_EQ(names, "video audio extras hotkeys ");
    EXPECT_STREQ(section_list_for_page(m.get(), 2)[0], "controller_config");
}

// The dashboard with an identity section and a battery save section (the
// game and controller sections of other parts draw nothing here).
struct dashboard_case {
    const char *const *list;
    int width;
};

// Draws the dashboard for one list and width and returns the item dump. The console is replaced
// after the model is made, so the list under test stands in for the one of the host's own profile.
std::string dashboard_dump(const char *const *list, int width, bool identity, const char *name)
{
    // The window stays 1100 wide in every case. The layout is chosen from the width handed to
    // dashboard_page_draw, so 819 and 820 can be compared without the window changing as well.
    headless::ui ui(name, 1100.0f, 700.0f);
    launcher_host_config host{};
    host.console_label = "SUPER NINTENDO";
    host.identity_offered = identity ? 1 : 0;
    // The save section needs a path to be set before it shows; the file itself need not exist.
    host.battery_save_path = "/nonexistent/game.srm";
    auto m = headless::model_for(host);
    static const char *const settings[] = {nullptr};
    // Static because the model keeps its address. The assignment is a separate statement since a
    // static initialiser runs once, which would leave later calls with the first call's list.
    static console_descriptor c;
    c = test_console(list, settings, 1);
    m->console = &c;
    // Dear ImGui sizes auto-fitting content from what it measured the frame before, so positions
    // are read after a second frame.
    return ui.frames(2, [&] { dashboard_page_draw(m.get(), ui.theme(), width); });
}

TEST(Dashboard, StacksBelow820UnitsAndUsesColumnsFrom820)
{
    static const char *const all[] = {"game", "controller", "identity", "save", nullptr};
    std::string narrow = dashboard_dump(all, 819, true, "dash-819");
    std::string wide = dashboard_dump(all, 820, true, "dash-820");
    auto online_n = launcher_harness::find_in_dump(narrow, "text", "ONLINE");
    auto saves_n = launcher_harness::find_in_dump(narrow, "text", "SAVES");
    auto online_w = launcher_harness::find_in_dump(wide, "text", "ONLINE");
    auto saves_w = launcher_harness::find_in_dump(wide, "text", "SAVES");
    // The four results are optionals that are dereferenced below, so a missing heading has to end
    // the test here.
    ASSERT_TRUE(online_n && saves_n && online_w && saves_w) << narrow << wide;
    // Stacked: identity then save, both at the page's left edge.
    EXPECT_LT(online_n->x0, 60.0f);
    EXPECT_NEAR(saves_n->x0, online_n->x0, 1.0f);
    EXPECT_GT(saves_n->y0, online_n->y0);
    // Columns: the game column is 400 wide; controller, identity and save
    // go to the right of it, in that order.
    EXPECT_GT(online_w->x0, 400.0f);
    EXPECT_NEAR(saves_w->x0, online_w->x0, 1.0f);
    EXPECT_GT(saves_w->y0, online_w->y0);
}

TEST(Dashboard, WithASaveSectionButNoControllerOnlyTheGameColumnShows)
{
    // At 900 units the column layout applies, and without "controller" in the list the right
    // column is not drawn, which takes identity and save with it. At 700 units the sections are
    // stacked and do not depend on the controller.
    static const char *const no_controller[] = {"game", "identity", "save", nullptr};
    std::string wide = dashboard_dump(no_controller, 900, true, "dash-no-controller");
    EXPECT_FALSE(has(wide, "text", "ONLINE")) << wide;
    EXPECT_FALSE(has(wide, "text", "SAVES")) << wide;
    // Narrow, the same list stacks all of it.
    std::string narrow = dashboard_dump(no_controller, 700, true, "dash-no-controller-narrow");
    EXPECT_TRUE(has(narrow, "text", "ONLINE")) << narrow;
    EXPECT_TRUE(has(narrow, "text", "SAVES")) << narrow;
}

TEST(Dashboard, ASectionWhosePredicateFailsLeavesNoGap)
{
    // Stacked and in the right column (wide, with a save section and no
    // game or controller section, the dashboard draws nothing).
    static const char *const with_identity[] = {"controller", "identity", "save", nullptr};
    static const char *const without[] = {"controller", "save", nullptr};
    for (int width : {700, 900}) {
        std::string hidden = dashboard_dump(with_identity, width, false, "dash-hidden");
        // Identity is off in both dumps, so the only difference is whether the list names it. A
        // skipped section that still added its spacing would move SAVES down in the first dump,
        // hence the exact comparison of positions.
        std::string absent = dashboard_dump(without, width, false, "dash-absent");
        auto a = launcher_harness::find_in_dump(hidden, "text", "SAVES");
        auto b = launcher_harness::find_in_dump(absent, "text", "SAVES");
        ASSERT_TRUE(a && b) << hidden;
        EXPECT_FALSE(has(hidden, "text", "ONLINE"));
        EXPECT_FLOAT_EQ(a->y0, b->y0) << width;
        EXPECT_FLOAT_EQ(a->x0, b->x0) << width;
    }
}

// The settings page goes to two columns exactly when half of the width is
// as wide as the widest display label plus a control and three gaps.
TEST(SettingsPage, TwoColumnsFromTheThreshold)
{
    launcher_host_config host{};
    host.console_label = "SUPER NINTENDO";
    host.vsync_offered = 1;
    auto m = headless::model_for(host);
    float threshold = 0.0f;
    {
        // Text can be measured only inside a frame, where a font is current, so a short-lived
        // context does it. The block ends that context before the loop makes its own.
        headless::ui probe("settings-probe");
        probe.frame([&] { threshold = ImGui::CalcTextSize("Affine background smoothing").x; });
    }
    const launcher_theme theme = launcher_theme_for_family("snes");
    // Content width = window width - 2 x the window padding (8).
    float avail_needed = 2.0f * (threshold + 150.0f + 3.0f * theme.spacing_x) + theme.spacing_x;
    // With a label 190 wide and spacing 12, a column needs 190 + 150 + 36 = 376, two columns and
    // their gap 764, and the window 780. At 779 each half gets 375.5, just too little, so one unit
    // less must fall back to one column.
    struct row {
        float width;
        bool two;
    } rows[] = {{avail_needed + 16.0f, true}, {avail_needed + 16.0f - 1.0f, false}};
    for (const row &r : rows) {
        headless::ui ui(r.two ? "settings-two" : "settings-one", r.width, 900.0f);
        std::string dump = ui.frames(2, [&] { settings_page_draw(m.get(), ui.theme()); });
        // Takes no model: it tells what the latest draw decided, so it has to come after the
        // frames.
        EXPECT_EQ(settings_two_columns(), r.two ? 1 : 0) << r.width;
        auto display = launcher_harness::find_in_dump(dump, "text", "DISPLAY");
        auto audio = launcher_harness::find_in_dump(dump, "text", "AUDIO");
        ASSERT_TRUE(display && audio) << dump;
        if (r.two) {
            EXPECT_GT(audio->x0, display->x0 + 300.0f);
            EXPECT_FLOAT_EQ(audio->y0, display->y0);
        } else {
            EXPECT_FLOAT_EQ(audio->x0, display->x0);
            EXPECT_GT(audio->y0, display->y0);
        }
        EXPECT_TRUE(has(dump, "text", "Changes are saved when you press Play or close the launcher.")) << dump;
    }
}

// The save-on-close line follows the model's own host flag, which the
// launcher run sets from the host's console name.
TEST(SettingsPage, TheSaveLineFollowsTheModelsHostFlag)
{
    launcher_host_config host{};
    host.console_label = "SUPER NINTENDO";
    auto m = headless::model_for(host);
    const std::string line = "Changes are saved when you press Play or close the launcher.";
    for (int flag : {1, 0}) {
        // The console label and profile stay the same in both rounds, so the line can only be
        // following this flag.
        m->host_is_snes = (uint8_t)flag;
        headless::ui ui(flag ? "save-line-snes" : "save-line-other");
        std::string dump = ui.frames(2, [&] { settings_page_draw(m.get(), ui.theme()); });
        EXPECT_EQ(has(dump, "text", line), flag == 1) << dump;
    }
}

// A test host's extras options: calls are recorded.
struct extras_calls {
    int enabled = 0;
    std::string path;
    int sub[2] = {0, 0};
    // The counters tell a setter that was never called from one called with the value already
    // stored.
    int set_enabled_calls = 0, set_path_calls = 0;
} g_calls;

// The option callbacks are plain function pointers without a context argument, so their state has
// to be in a global.
int32_t opt_enabled() { return g_calls.enabled; }
void opt_set_enabled(int32_t v)
{
    g_calls.enabled = v;
    ++g_calls.set_enabled_calls;
}
// The pointer goes into g_calls.path and holds only until the path is next changed.
const char *opt_path() { return g_calls.path.c_str(); }
void opt_set_path(const char *p)
{
    // A null p must not get this far, since assigning it to a std::string is undefined. A
    // cancelled pick therefore has to be stopped before the setter.
    g_calls.path = p;
    ++g_calls.set_path_calls;
}
const char *opt_status(int32_t *severity)
{
    *severity = 2;
    // In a printf-style format "% o" is an octal conversion, so this text comes out whole only if
    // it is drawn as plain text.
    return "100% of 0 tracks";
}
// Matches the size of g_calls.sub, which the two functions below index without a check; raise both
// together.
int32_t opt_sub_count() { return 2; }
const char *opt_sub_label(int32_t i) { return i == 0 ? "Loop tracks" : "Fade out"; }
int32_t opt_sub_enabled(int32_t i) { return g_calls.sub[i]; }
void opt_set_sub(int32_t i, int32_t v) { g_calls.sub[i] = v; }

TEST(ExtrasSection, OptionsOfATestHost)
{
    // g_calls outlives the test, so each run starts from a fresh one.
    g_calls = extras_calls{};
    static const extras_option options[] = {
        {"Music pack", "Plays a pack.", 1, "Choose a pack", nullptr, 0, nullptr, opt_enabled, opt_set_enabled,
         opt_path, opt_set_path, opt_status, opt_sub_count, opt_sub_label, opt_sub_enabled, opt_set_sub},
        {nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
         nullptr, nullptr, nullptr},
    };
    launcher_host_config host{};
    host.console_label = "SUPER NINTENDO";
    host.extras_options = options;
    // The count decides how many options there are: the row of nulls is a real second option,
    // there to test what is drawn when label and callbacks are missing.
    host.extras_option_count = 2;
    auto m = headless::model_for(host);
    headless::ui ui("extras");
    auto body = [&] { section_extras_draw(m.get(), ui.theme()); };
    std::string dump = ui.frames(2, body);
    EXPECT_TRUE(has(dump, "text", "EXTRAS")) << dump;
    EXPECT_TRUE(has(dump, "item", "Music pack")) << dump;
    EXPECT_TRUE(has(dump, "item", "Option")) << dump;                   // no label
    // The three items are the two checkboxes and the first option's Browse; the second option has
    // no path setter and gets none.
    EXPECT_EQ(headless::labels(dump, "item").size(), 3u) << dump;        // one Browse only
    // The heading, the status line and "(not set)" twice: once for an empty path, once for an
    // option with no path getter.
    EXPECT_EQ(headless::labels(dump, "text").size(), 4u) << dump;
    EXPECT_EQ(launcher_harness::lines_with(dump, "text\t(not set)\t").size(), 2u) << dump;
    EXPECT_TRUE(has(dump, "text", "100% of 0 tracks")) << dump; // "%" drawn as it is
    EXPECT_FALSE(has(dump, "item", "Loop tracks")) << "sub-options only while enabled";

    // Browse: the stand-in dialog cancels, which keeps the path.
    g_calls.path = "/packs/old";
    ui.frame(body);
    ASSERT_TRUE(ui.click_item("Browse", body)) << ui.dump();
    EXPECT_EQ(g_calls.path, "/packs/old");
    EXPECT_EQ(g_calls.set_path_calls, 0);
    extras_path_picked(m.get(), 0, nullptr);
    EXPECT_EQ(g_calls.set_path_calls, 0);
    // The good pick goes first, so that either of the next two, if it were stored, would overwrite
    // it. Option 1 has no setter and 7 is beyond the count of 2.
    extras_path_picked(m.get(), 0, "/packs/new");
    extras_path_picked(m.get(), 1, "/packs/ignored"); // no set-path
    extras_path_picked(m.get(), 7, "/packs/ignored");
    EXPECT_EQ(g_calls.path, "/packs/new");
    EXPECT_EQ(g_calls.set_path_calls, 1);

    // The checkbox switches the option on; its sub-options follow.
    ASSERT_TRUE(ui.click_item("Music pack", body)) << ui.dump();
    EXPECT_EQ(g_calls.enabled, 1);
    EXPECT_EQ(g_calls.set_enabled_calls, 1);
    // The section asks opt_enabled while drawing, so the sub-options appear in the frame after the
    // click.
    dump = ui.frame(body);
    EXPECT_TRUE(has(dump, "text", "/packs/new")) << dump;
    ASSERT_TRUE(ui.click_item("Fade out", body)) << dump;
    // Clicking the second sub-option must change index 1 alone, which shows that the right index
    // reaches the setter.
    EXPECT_EQ(g_calls.sub[1], 1);
    EXPECT_EQ(g_calls.sub[0], 0);

    // Another heading from the host; no options, no section.
    m->host.extras_tab_name = "MUSIC";
    EXPECT_TRUE(has(ui.frame(body), "text", "MUSIC"));
    // The options pointer is still set; a count of 0 is enough to hide the section.
    m->host.extras_option_count = 0;
    EXPECT_EQ(section_extras_visible(m.get()), 0);
}

TEST(IdentitySection, NameFieldAndNote)
{
    launcher_host_config host{};
    host.console_label = "SUPER NINTENDO";
    host.identity_offered = 1;
    host.identity_note = "Shown to 100% of players.";
    auto m = headless::model_for(host);
    headless::ui ui("identity");
    auto body = [&] { section_identity_draw(m.get(), ui.theme()); };
    std::string dump = ui.frames(2, body);
    EXPECT_TRUE(has(dump, "text", "ONLINE"));
    EXPECT_TRUE(has(dump, "text", "Player name"));
    EXPECT_TRUE(has(dump, "text", "Shown to 100% of players."));
    // The click gives the field the keyboard focus, without which the typed text would go nowhere.
    ASSERT_TRUE(ui.click_item("##identity_name", body)) << dump;
    ui.type("Ayla", body);
    EXPECT_STREQ(m->working_settings.player_name, "Ayla");
}

TEST(SaveSection, BatteryPanelOrMemoryCardPanels)
{
    launcher_host_config host{};
    host.console_label = "SUPER NINTENDO";
    auto m = headless::model_for(host);
    EXPECT_EQ(section_save_visible(m.get()), 0) << "battery kind without a save path";
    m->host.battery_save_path = "/nonexistent/game.srm";
    EXPECT_EQ(section_save_visible(m.get()), 1);

    // Empty lists will do, as the save section is drawn directly and no page looks it up.
    static const char *const none[] = {nullptr};
    static console_descriptor cards = test_console(none, none, 2);
    m->console = &cards;
    m->host.quick_mods_offered = 1;
    EXPECT_EQ(section_save_visible(m.get()), 1);
    // Two slots and Quick Mods: three panels, two a row at 700 units.
    headless::ui ui("cards", 716.0f, 700.0f);
    // The window's 716 less 8 of padding on each side leaves 700. Two 300-wide panels and a gap
    // fit; a third would need over 900, so Quick Mods starts a second row.
    ui.frames(2, [&] { section_save_draw(m.get(), ui.theme()); });
    // Dear ImGui names a child window after its parent, a slash, its own name, an underscore and
    // an id, so these fragments match whatever the parent and the id are.
    const ImGuiWindow *a = headless::child_window("/mcc0_"), *b = headless::child_window("/mcc1_"),
                      *q = headless::child_window("/quick_mods_panel_");
    ASSERT_TRUE(a && b && q);
    EXPECT_FLOAT_EQ(a->Size.x, 300.0f);
    EXPECT_FLOAT_EQ(b->Pos.y, a->Pos.y);
    EXPECT_FLOAT_EQ(b->Pos.x, a->Pos.x + 300.0f + ui.theme()->spacing_y);
    EXPECT_FLOAT_EQ(q->Pos.x, a->Pos.x);
    EXPECT_GT(q->Pos.y, a->Pos.y);
    EXPECT_FLOAT_EQ(q->Size.y, 250.0f);

    // One slot in a narrow column takes the whole width.
    cards.memory_card_slots = 1;
    m->host.quick_mods_offered = 0;
    headless::ui narrow("cards-narrow", 216.0f, 700.0f);
    // Here 216 - 16 leaves 200, less than the usual 300, so the panel shrinks to the space there
    // is. The model points at cards, so the changed slot count is seen without setting the console
    // again.
    narrow.frames(2, [&] { section_save_draw(m.get(), narrow.theme()); });
    const ImGuiWindow *only = headless::child_window("/mcc0_");
    ASSERT_TRUE(only);
    EXPECT_FLOAT_EQ(only->Size.x, 200.0f);
    EXPECT_EQ(headless::child_window("/mcc1_"), nullptr);
}

} // namespace
