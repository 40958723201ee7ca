// What the lobby room opens, on a headless Dear ImGui context against the
// test component and a small mod provider: ROOM, MATCH SETTINGS with its
// clamps, Lobby Mods for hosts and guests, the mod files a lobby needs with
// the rule that brings their modal back, and Game ROM needed.
#include "launcher/pages/lobby_room.h"
#include "tests/launcher/pages/headless_ui.h"
#include "tests/support/netplay_fake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Copies at most N - 1 bytes into a zeroed field, so longer text is cut and the terminator stays.
template <size_t N> void put(char (&field)[N], const std::string &text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// The provider's features and their resources, keyed "package/feature".
struct provider_state {
    std::vector<mod_feature_info> features;
    std::map<std::string, std::vector<mod_resource_info>> resources;
    std::vector<std::string> log;
    // What feature_enable answers: 1 for success; a test sets 0 to see the failure reported.
    int enable_result = 1;
} g_p;

std::string key(const char *package, const char *feature) { return std::string(package) + "/" + feature; }

int feature_count(void *) { return (int)g_p.features.size(); }
// An index outside the list returns 0 and leaves the output untouched, so callers must look at the
// result first.
int feature_get(void *, int i, mod_feature_info *out)
{
    if (i < 0 || i >= (int)g_p.features.size())
        return 0;
    *out = g_p.features[(size_t)i];
    return 1;
}
// Logs the request and changes no feature, so the list the dialog draws stays as the test wrote
// it.
int feature_enable(void *, const char *package, const char *feature, int on)
{
    g_p.log.push_back("enable(" + key(package, feature) + ", " + std::to_string(on) + ")");
    return g_p.enable_result;
}
int resource_count(void *, const char *package, const char *feature)
{
    // Uses find and not the map's [] operator, which would add an empty entry for every unknown
    // feature asked about. Unknown features simply have no resources.
    auto it = g_p.resources.find(key(package, feature));
    return it == g_p.resources.end() ? 0 : (int)it->second.size();
}
int resource_get(void *, const char *package, const char *feature, int i, mod_resource_info *out)
{
    auto it = g_p.resources.find(key(package, feature));
    if (it == g_p.resources.end() || i < 0 || i >= (int)it->second.size())
        return 0;
    *out = it->second[(size_t)i];
    return 1;
}
const char *provider_error(void *) { return ""; }

// By default a resource is an open need: required and not yet picked. Pass required = 0 for one
// that must be ignored.
mod_resource_info resource(const std::string &id, const std::string &label, int required = 1, int ok = 0)
{
    mod_resource_info r{};
    put(r.id, id);
    put(r.label, label);
    r.required = required;
    r.ok = ok;
    return r;
}

// "needs" lists feature ids of the same package, separated by commas: "music,voices" for package
// pkg leads to pkg/music and pkg/voices.
lobby_mod lobby_mod_of(const std::string &package, const std::string &name, int installed,
                       const std::string &needs = "")
{
    lobby_mod m{};
    put(m.package_id, package);
    put(m.name, name);
    put(m.version, "1.0");
    m.installed = installed;
    put(m.needs_files, needs);
    return m;
}

// Adds a mod provider to the component, model and window. The host holds a pointer to the provider
// member, which is declared before the model and therefore outlives it.
struct LobbySettings : ::testing::Test {
    netplay_fake::fake component;
    launcher_host_config host{};
    mod_provider provider{};
    std::unique_ptr<launcher_model> model;
    std::unique_ptr<headless::ui> ui;

    void SetUp() override
    {
        g_p = provider_state{};
        provider.provider_feature_count = feature_count;
        provider.provider_feature_get = feature_get;
        provider.provider_feature_enable = feature_enable;
        provider.provider_feature_resource_count = resource_count;
        provider.provider_feature_resource_get = resource_get;
        provider.provider_error = provider_error;
        host.netplay_available = 1;
        host.netplay_ops = component.table();
        host.max_players = 4;
        host.mod_provider = &provider;
        model = headless::model_for(host);
        ui = std::make_unique<headless::ui>("settings");
        // Loaded match values and dismissed prompts are not part of the model, so a new model
        // alone would not clear them.
        lobby_match_settings_reload();
        lobby_mod_files_prompt_reset();
        lobby_rom_prompt_reset();
    }

    // is_host is captured by value because the returned function runs long after this call has
    // ended.
    std::function<void()> settings(bool is_host)
    {
        return [this, is_host] {
            lobby_room_info_draw(model.get(), ui->theme(), component.table());
            match_settings_draw(model.get(), ui->theme(), component.table(), is_host);
        };
    }
    std::function<void()> mods(bool is_host)
    {
        return [this, is_host] { lobby_mods_dialog_draw(model.get(), ui->theme(), component.table(), is_host); };
    }
    // Goes through the whole log and keeps the last match, so the answer is the value the
    // component ended up with, even if typing sent several.
    std::string last_delay_set() const
    {
        std::string last;
        for (const std::string &line : component.log)
            if (line.rfind("input_delay_set(", 0) == 0)
                last = line;
        return last;
    }
    // Clicks the field for focus, types and commits with Enter. A missing field ends only this
    // helper, so the caller's own checks run on.
    void type_into(const std::string &id, const std::string &text, const std::function<void()> &body)
    {
        auto field = launcher_harness::find_in_dump(ui->frames(2, body), "item", id);
        ASSERT_TRUE(field) << id;
        ui->click(field->cx(), field->cy(), body);
        ui->type(text, body);
        ui->key(ImGuiKey_Enter, body);
    }
};

TEST_F(LobbySettings, TheInputDelayIsClampedTo2Through20)
{
    // The field accepts typing only while the manual box is on.
    model->manual_delay = 1;
    component.value["input_delay_get"] = 6;
    type_into("##lobby_input_delay", "25", settings(true));
    EXPECT_EQ(model->input_delay, 20);
    EXPECT_EQ(last_delay_set(), "input_delay_set(20)");
    // Typing replaces the old content. If the 1 were added to the 20 already there, the clamp
    // would give 20 and not 2.
    type_into("##lobby_input_delay", "1", settings(true));
    EXPECT_EQ(model->input_delay, 2);
    EXPECT_EQ(last_delay_set(), "input_delay_set(2)");

    // Off the manual box the field takes nothing.
    model->manual_delay = 0;
    component.log.clear();
    type_into("##lobby_input_delay", "9", settings(true));
    EXPECT_EQ(model->input_delay, 2);
    EXPECT_EQ(component.calls("input_delay_set"), 0);
}

TEST_F(LobbySettings, NoPredictionWithoutRollback)
{
    // The manual box is on, so the missing rollback is the only thing that can make the field
    // refuse the 12.
    model->manual_prediction = 1;
    component.value["rollback_get"] = 0;
    component.value["prediction_get"] = 9;
    type_into("##lobby_input_prediction", "12", settings(true));
    EXPECT_EQ(model->rollback, 0);
    EXPECT_EQ(model->input_prediction, 9);
    EXPECT_EQ(component.calls("prediction_set"), 0);

    // With rollback it is clamped to 2..16.
    component.value["rollback_get"] = 1;
    // The host's values are read once per opening, so without this reload the rollback value of 0
    // would stay in force.
    lobby_match_settings_reload();
    type_into("##lobby_input_prediction", "40", settings(true));
    EXPECT_EQ(model->input_prediction, 16);
    EXPECT_TRUE(component.called("prediction_set(16)"));
}

TEST_F(LobbySettings, TheComponentsValuesAreReadClamped)
{
    // Both values lie outside their ranges: the delay of 30 is read as 20, the prediction of 1 as
    // 2.
    component.value["input_delay_get"] = 30;
    component.value["prediction_get"] = 1;
    component.value["rollback_get"] = 1;
    ui->frames(2, settings(false));
    EXPECT_EQ(model->input_delay, 20);
    EXPECT_EQ(model->input_prediction, 2);
    EXPECT_EQ(model->rollback, 1);
    EXPECT_TRUE(headless::has(ui->dump(), "text", " (set by the host)"));

    // The host reads them once per opening, guests every frame.
    ui->frames(1, settings(true));
    component.value["input_delay_get"] = 7;
    ui->frames(1, settings(true));
    EXPECT_EQ(model->input_delay, 20);
    ui->frames(1, settings(false));
    EXPECT_EQ(model->input_delay, 7);

    // A connection type nobody lists.
    component.connection_types = {{1, "Direct"}, {2, "Relay"}};
    component.value["connection_type_current"] = 2;
    EXPECT_TRUE(headless::has(ui->frames(1, settings(true)), "text", "Relay"));
    // 9 is not among the listed ids 1 and 2, so a fixed text takes the place of a name.
    component.value["connection_type_current"] = 9;
    EXPECT_TRUE(headless::has(ui->frames(1, settings(true)), "text", "Unsupported connection type"));
}

TEST_F(LobbySettings, TheRoomBlockForLanAndOnlineLobbies)
{
    model->lan_lobby = 1;
    // No port in the address, so the block shows 7777. The second address carries its own after
    // the colon and is split into two parts.
    std::strcpy(model->lan_lobby_address, "192.168.1.20");
    const std::string &d = ui->frames(2, settings(true));
    EXPECT_TRUE(headless::has(d, "text", "7777"));
    EXPECT_TRUE(headless::has(d, "text", "192.168.1.20"));
    EXPECT_TRUE(headless::has(d, "text", "Unavailable")); // no public address reported
    // Two frames were drawn, yet the component was asked once: a missing answer is remembered too.
    EXPECT_EQ(component.calls("public_address_get"), 1);

    // Asked once per model.
    component.text["public_address_get"] = "203.0.113.9";
    std::strcpy(model->lan_lobby_address, "10.0.0.2:7000");
    const std::string &e = ui->frames(2, settings(true));
    EXPECT_TRUE(headless::has(e, "text", "7000"));
    EXPECT_TRUE(headless::has(e, "text", "10.0.0.2"));
    EXPECT_EQ(component.calls("public_address_get"), 1);

    model->lan_lobby = 0;
    component.text["lobby_url_get"] = "";
    // For an online lobby the server row shows the address from the settings, while the relay row
    // shows what the component reports.
    std::strcpy(model->netplay_settings.lobby_url, "wss://lobby.example");
    component.text["match_relay_get"] = "relay.example:3478";
    const std::string &f = ui->frames(2, settings(true));
    EXPECT_TRUE(headless::has(f, "text", "Lobby Server"));
    EXPECT_TRUE(headless::has(f, "text", "wss://lobby.example"));
    EXPECT_TRUE(headless::has(f, "text", "relay.example:3478"));
}

TEST_F(LobbySettings, AGuestDownloadsWhatIsMissing)
{
    model->lobby_mods_open = 1;
    component.mods = {lobby_mod_of("a", "Alpha", 0), lobby_mod_of("b", "Beta", 0), lobby_mod_of("c", "Gamma", 1)};
    component.value["lobby_mods_missing"] = 2;
    component.value["mod_download_offered"] = 1;
    component.value["mod_download_all_progress"] = -1; // nothing running
    const std::string &d = ui->frames(3, mods(false));
    EXPECT_TRUE(headless::has(d, "item", "Download All"));
    // The lookup matches whole labels, so "Download All" does not count as "Download".
    EXPECT_FALSE(headless::has(d, "item", "Download"));
    EXPECT_TRUE(headless::has(d, "text", "2 mod(s) unavailable. The match cannot start until they are."));
    EXPECT_TRUE(headless::has(d, "text", "1.0 \xE2\x80\x94 not installed"));

    // The button's wording follows the reported count and not the list, which still holds two mods
    // that are not installed.
    component.value["lobby_mods_missing"] = 1;
    const std::string &e = ui->frames(2, mods(false));
    EXPECT_TRUE(headless::has(e, "item", "Download"));
    EXPECT_FALSE(headless::has(e, "item", "Download All"));
    auto button = launcher_harness::find_in_dump(e, "item", "Download");
    ASSERT_TRUE(button);
    // A result of 1 means that the download did not start, which is what the error text reports.
    component.value["mod_download_all"] = 1;
    ui->click(button->cx(), button->cy(), mods(false));
    EXPECT_TRUE(component.called("mod_download_all()"));
    EXPECT_STREQ(model->mod_error_text, "The download did not start. Leave and re-join to be offered these mods, or "
                                     "install them yourself.");

    // A row's own arrow; a busy download says so.
    auto get = launcher_harness::find_in_dump(ui->dump(), "item", "##get");
    ASSERT_TRUE(get);
    // -2 is the answer for a download already running; it gets its own message, which names the
    // mod.
    component.value["mod_download"] = -2;
    ui->click(get->cx(), get->cy(), mods(false));
    EXPECT_TRUE(component.called("mod_download(0)"));
    EXPECT_STREQ(model->mod_error_text, "Already downloading \xE2\x80\x94 let it finish, then get Alpha.");

    // All in progress: a bar and Cancel instead of the button.
    component.value["mod_download_all_progress"] = 40;
    const std::string &f = ui->frames(2, mods(false));
    EXPECT_FALSE(headless::has(f, "item", "Download"));
    EXPECT_TRUE(headless::has(f, "item", "Cancel"));

    // Nothing missing.
    component.value["lobby_mods_missing"] = 0;
    EXPECT_TRUE(headless::has(ui->frames(2, mods(false)), "text", "You have every mod this lobby needs."));
    component.mods.clear();
    EXPECT_TRUE(headless::has(ui->frames(2, mods(false)), "text",
                              "The host has not enabled any mods \xE2\x80\x94 vanilla match."));
}

TEST_F(LobbySettings, TheHostPicksTheLobbysMods)
{
    mod_feature_info f{};
    put(f.package_id, "pkg");
    put(f.feature_id, "widescreen");
    put(f.name, "Widescreen");
    put(f.package_name, "Wide Pack");
    put(f.package_version, "2.1");
    g_p.features = {f};
    model->lobby_mods_open = 1;
    const std::string &d = ui->frames(3, mods(true));
    EXPECT_TRUE(headless::has(d, "text", "Widescreen"));
    EXPECT_TRUE(headless::has(d, "text", "(Wide Pack 2.1)"));
    auto box = launcher_harness::find_in_dump(d, "item", "##en");
    ASSERT_TRUE(box);
    ui->click(box->cx(), box->cy(), mods(true));
    // Stops the test if nothing was logged, because front() on an empty vector is undefined.
    ASSERT_FALSE(g_p.log.empty());
    EXPECT_EQ(g_p.log.front(), "enable(pkg/widescreen, 1)");
    EXPECT_TRUE(component.called("lobby_mods_changed()"));

    // The box has not moved, so its position is used again. This time the provider refuses and the
    // dialog has to say so.
    g_p.enable_result = 0;
    ui->click(box->cx(), box->cy(), mods(true));
    EXPECT_STREQ(model->mod_error_text, "The mod operation failed.");

    // The empty-list message needs only the features gone; the dialog stays open, so its Close
    // button can be tried next.
    g_p.features.clear();
    EXPECT_TRUE(headless::has(ui->frames(2, mods(true)), "text", "No mod features installed."));

    auto close = launcher_harness::find_in_dump(ui->dump(), "item", "Close");
    ASSERT_TRUE(close);
    ui->click(close->cx(), close->cy(), mods(true));
    EXPECT_EQ(model->lobby_mods_open, 0);
}

TEST_F(LobbySettings, TheModFilesModalReturnsOnlyWhenTheListGrows)
{
    // Required and unpicked are "Soundtrack disc" twice and "Bonus disc" once. The repeated label
    // counts once and "Optional" not at all, which leaves two needs, both found under music.
    g_p.resources["pkg/music"] = {resource("disc_a", "Soundtrack disc"), resource("disc_b", "Bonus disc"),
                                  resource("opt", "Optional", 0)};
    g_p.resources["pkg/voices"] = {resource("disc_a2", "Soundtrack disc")}; // the same label once
    // The second mod is not installed, so its entry "x" adds nothing to the list.
    component.mods = {lobby_mod_of("pkg", "Music Mod", 1, "music,voices"), lobby_mod_of("pkg2", "Other", 0, "x")};
    // Working out the needs also decides whether the modal is shown, so later calls in this test
    // matter even where only their size is checked.
    std::vector<mod_need> needs = lobby_mod_file_needs(model.get(), component.table());
    ASSERT_EQ(needs.size(), 2u);
    EXPECT_EQ(needs[0].feature_id, "music");
    EXPECT_STREQ(needs[1].resource.label, "Bonus disc");
    EXPECT_EQ(needs[1].mod_name, "Music Mod");
    EXPECT_TRUE(lobby_mod_files_prompt_shown());

    auto body = [this] { mod_files_needed_dialog_draw(model.get(), ui->theme(), component.table(), true); };
    const std::string &d = ui->frames(3, body);
    EXPECT_TRUE(headless::has(d, "text", "Soundtrack disc"));
    EXPECT_TRUE(headless::has(d, "text", "(Music Mod)"));
    EXPECT_TRUE(headless::has(d, "text", "Not selected"));
    auto later = launcher_harness::find_in_dump(d, "item", "Later");
    ASSERT_TRUE(later);
    ui->click(later->cx(), later->cy(), body);
    EXPECT_FALSE(lobby_mod_files_prompt_shown());

    // One of the two picked: the list shrinks and the modal stays away.
    g_p.resources["pkg/music"][0].ok = 1;
    g_p.resources["pkg/voices"][0].ok = 1;
    EXPECT_EQ(lobby_mod_file_needs(model.get(), component.table()).size(), 1u);
    EXPECT_FALSE(lobby_mod_files_prompt_shown());
    // "Bonus disc" is still missing; the text is absent because the modal stays closed after
    // "Later".
    EXPECT_FALSE(headless::has(ui->frames(2, body), "text", "Not selected"));

    // A new need: it returns.
    g_p.resources["pkg/voices"].push_back(resource("disc_c", "Voice disc"));
    EXPECT_EQ(lobby_mod_file_needs(model.get(), component.table()).size(), 2u);
    EXPECT_TRUE(lobby_mod_files_prompt_shown());

    // Nothing needed clears the flag.
    g_p.resources.clear();
    EXPECT_TRUE(lobby_mod_file_needs(model.get(), component.table()).empty());
    EXPECT_FALSE(lobby_mod_files_prompt_shown());

    // Without the component's mod list there is nothing to pick.
    g_p.resources["pkg/music"] = {resource("disc_a", "Soundtrack disc")};
    component.remove(&netplay_host_ops::lobby_mod_get);
    EXPECT_TRUE(lobby_mod_file_needs(model.get(), component.table()).empty());
}

TEST_F(LobbySettings, NeededFilesTextJoinsLabelsWithoutRepeats)
{
    g_p.resources["p/a"] = {resource("r1", "Disc One"), resource("r2", "Disc Two"), resource("r3", "Extra", 0)};
    g_p.resources["p/b"] = {resource("r4", "Disc One")};
    g_p.resources["p/c"] = {resource("r5", "Extra", 0)};
    // Traced: p/a gives its two required labels, p/b repeats one of them and adds nothing. p/c has
    // only an optional resource and p/none is unknown, so both fall back to the feature id.
    EXPECT_EQ(needed_files_text(model.get(), "p/a;p/b;p/c;p/none"), "Disc One, Disc Two, c, none");
    EXPECT_EQ(needed_files_text(model.get(), ""), "");
    // Without a provider no labels can be looked up, and the id after the slash is used.
    model->host.mod_provider = nullptr;
    EXPECT_EQ(needed_files_text(model.get(), "p/a"), "a");
}

TEST_F(LobbySettings, GameRomNeededUntilACopyIsVerified)
{
    lobby_room_state room{};
    room.local_needs_content = true;
    host.display_name = "Quarnel in Skarrow";
    // The model was built in SetUp, before the name existed, so its own host gets the name here.
    model->host.display_name = host.display_name;
    // A file is selected but the room still needs content: that combination means a copy that was
    // not recognized, and the modal names the file.
    model->content_selected = 1;
    std::strcpy(model->content_name, "other.sfc");
    // Captures by reference, so changing room between frames changes what the dialog sees.
    auto body = [&] { rom_needed_dialog_draw(model.get(), ui->theme(), &room); };
    const std::string &d = ui->frames(3, body);
    EXPECT_TRUE(headless::has(d, "text", "Every player runs the match from their own copy of Quarnel in Skarrow. "
                                         "Select your ROM so the match can start."));
    EXPECT_TRUE(headless::has(d, "text", "other.sfc is not a recognized copy of Quarnel in Skarrow."));
    auto later = launcher_harness::find_in_dump(d, "item", "Later");
    ASSERT_TRUE(later);
    ui->click(later->cx(), later->cy(), body);
    EXPECT_FALSE(headless::has(ui->frames(2, body), "text", "other.sfc is not a recognized copy of Quarnel in Skarrow."));

    // A verified copy forgets "Later"; losing it again asks again.
    room.local_needs_content = false;
    // These frames are necessary: "Later" is forgotten while the dialog is drawn with nothing
    // needed, not when the field changes.
    ui->frames(2, body);
    room.local_needs_content = true;
    EXPECT_TRUE(headless::has(ui->frames(3, body), "text", "other.sfc is not a recognized copy of Quarnel in Skarrow."));
}

// When the component says the player is no longer in a lobby, the window
// shows the browser and forgets what the room left behind: the host's loaded
// match values and "Later" on Game ROM needed. Joining again routes back.
TEST_F(LobbySettings, LeavingByTheComponentsWordForgetsLaterAndTheLoadedValues)
{
    component.value["in_lobby"] = 1;
    model->page = LAUNCHER_PAGE_LOBBY;
    model->lan_lobby = 1;
    model->lobby_settings_open = 1;
    // Drawing the settings as host loads the values, which gives the leaving step something to
    // forget.
    ui->frames(2, settings(true));
    EXPECT_TRUE(lobby_match_settings_loaded());

    lobby_room_state room{};
    room.local_needs_content = true;
    auto rom = [&] { rom_needed_dialog_draw(model.get(), ui->theme(), &room); };
    auto later = launcher_harness::find_in_dump(ui->frames(3, rom), "item", "Later");
    ASSERT_TRUE(later);
    ui->click(later->cx(), later->cy(), rom);
    // Confirms that the prompt really is dismissed, so that its return at the end is due to the
    // change of lobby.
    ASSERT_FALSE(headless::has(ui->frames(2, rom), "item", "Later"));

    component.value["in_lobby"] = 0;
    // The change is noticed while the whole window is drawn, and one frame has to be enough.
    // Drawing only the dialogs would not reach it.
    ui->frame([&] { launcher_window_draw(model.get(), ui->theme(), 1100, 880); });
    EXPECT_EQ(model->page, LAUNCHER_PAGE_NETPLAY);
    EXPECT_EQ(model->lan_lobby, 0);
    EXPECT_EQ(model->lobby_settings_open, 0);
    EXPECT_FALSE(lobby_match_settings_loaded());

    // Joining the next room reads the component's values again, and the
    // prompt asks again.
    ui->frames(2, settings(true));
    ASSERT_TRUE(lobby_match_settings_loaded());
    component.value["in_lobby"] = 1;
    ui->frame([&] { launcher_window_draw(model.get(), ui->theme(), 1100, 880); });
    EXPECT_EQ(model->page, LAUNCHER_PAGE_LOBBY);
    EXPECT_FALSE(lobby_match_settings_loaded());
    // room.local_needs_content has been true throughout, so the prompt is back only because
    // "Later" was forgotten on the way.
    EXPECT_TRUE(headless::has(ui->frames(3, rom), "item", "Later"));
}

} // namespace
