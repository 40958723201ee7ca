// What the model takes from the netplay component when it starts, and
// opening straight onto the netplay page.
#include "launcher/model/model.h"
#include "tests/support/netplay_fake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Global because page_hook() receives no context argument to carry a recorder. SetUp() empties it,
// but a second init() in the same test adds to what is already there.
std::vector<std::pair<int, int>> g_hook;
void page_hook(int32_t entering, int32_t page) { g_hook.push_back({entering, page}); }

struct ModelNetplay : ::testing::Test {
    netplay_fake::fake component;
    launcher_host_config host{};
    launcher_settings settings{};
    std::unique_ptr<launcher_model> model = std::make_unique<launcher_model>();

    void SetUp() override
    {
        // Both the flag and the table must be set for the component to count as present; the
        // second test takes them away one at a time.
        host.netplay_available = 1;
        host.netplay_ops = component.table();
        host.max_players = 4;
        host.page_hook = page_hook;
        g_hook.clear();
        component.text["player_name_default"] = "Guest 1";
        component.text["lobby_url_get"] = "wss://lobby.example/q";
        component.value["input_delay_get"] = 1;
        component.value["rollback_get"] = 1;
        component.value["seat_limit_get"] = 5;
    }
    void init() { launcher_model_init(model.get(), &settings, &host, ""); }
};

TEST_F(ModelNetplay, StartTakesNameUrlDelayRollbackAndSeatLimit)
{
    settings.netplay_match[0] = 1; // an old match never survives a new run
    init();
    EXPECT_TRUE(model->netplay_available);
    EXPECT_EQ(model->netplay_host_ops, component.table());
    EXPECT_STREQ(model->player_name, "Guest 1");
    // The lobby name is built from the player name just taken, so the name has to be settled
    // first.
    EXPECT_STREQ(model->lobby_name, "Guest 1's Lobby");
    EXPECT_STREQ(model->netplay_settings.lobby_url, "wss://lobby.example/q");
    EXPECT_EQ(model->input_delay, 6); // below 2 counts as not reported
    EXPECT_TRUE(model->rollback);
    // The component's 5 wins over the host's max_players of 4.
    EXPECT_EQ(model->max_players, 5);
    EXPECT_TRUE(component.called("seat_limit_get(0)")); // the online limit
    EXPECT_EQ(model->working_settings.netplay_match[0], 0);
    EXPECT_EQ(model->selected_lobby, -1);
    EXPECT_EQ(model->page, LAUNCHER_PAGE_DASHBOARD);
    // Opening on the dashboard doesn't ask for the sign-in state or fire the page hook; both
    // belong to entering the netplay page.
    EXPECT_EQ(component.calls("in_lobby"), 0);
    EXPECT_TRUE(g_hook.empty());

    struct row {
        int delay, rollback, seat_limit;
        int want_delay, want_max;
    };
    // Row one: 2 is the lowest delay accepted, and a seat limit of 1 falls back to the host's 4.
    // Row two: 12 seats are cut to 8. Row three: delay -5 becomes the default 6, while 2 seats is
    // accepted as reported.
    for (const row &r : {row{2, 0, 1, 2, 4}, row{9, 0, 12, 9, 8}, row{-5, 0, 2, 6, 2}}) {
        component.value["input_delay_get"] = r.delay;
        component.value["rollback_get"] = r.rollback;
        component.value["seat_limit_get"] = r.seat_limit;
        std::strcpy(settings.player_name, "Ana");
        // Cleared before each run, so the zero calls to player_name_default below speak for this
        // init() alone and not for the first one, which did ask.
        component.log.clear();
        init();
        EXPECT_EQ(model->input_delay, r.want_delay);
        EXPECT_EQ(model->rollback, r.rollback);
        EXPECT_EQ(model->max_players, r.want_max);
        EXPECT_STREQ(model->player_name, "Ana"); // a stored name wins
        EXPECT_EQ(component.calls("player_name_default"), 0);
    }
}

TEST_F(ModelNetplay, WithoutTheComponentOnlyTheDefaults)
{
    host.netplay_ops = nullptr;
    // The request to open on the netplay page is dropped when there is no component, hence the
    // dashboard below.
    host.start_on_netplay_page = 1;
    init();
    EXPECT_FALSE(model->netplay_available);
    EXPECT_EQ(model->input_delay, 6);
    EXPECT_EQ(model->max_players, 4);
    EXPECT_STREQ(model->join_port, "7777");
    EXPECT_STREQ(model->netplay_settings.preferred_port, "7777");
    EXPECT_STREQ(model->join_host, "127.0.0.1");
    EXPECT_STREQ(model->public_address, "Detecting...");
    EXPECT_EQ(model->page, LAUNCHER_PAGE_DASHBOARD);

    // A table the host does not offer is never called.
    host.netplay_ops = component.table();
    host.netplay_available = 0;
    init();
    EXPECT_TRUE(component.log.empty());
    EXPECT_EQ(model->netplay_host_ops, nullptr);
}

TEST_F(ModelNetplay, StartingOnTheNetplayPage)
{
    host.start_on_netplay_page = 1;
    host.start_lobby_text = "Friday Night";
    init();
    EXPECT_EQ(model->page, LAUNCHER_PAGE_NETPLAY);
    EXPECT_TRUE(model->in_netplay);
    // One entering call with page number 3, although init() set up the whole model before it.
    EXPECT_EQ(g_hook, (std::vector<std::pair<int, int>>{{1, 3}}));
    EXPECT_TRUE(model->connect_requested); // the page starts no connection of its own
    EXPECT_EQ(component.calls("in_lobby"), 1);
    EXPECT_EQ(component.calls("server_connect"), 0);
    EXPECT_STREQ(model->start_lobby, ""); // not signed in
    // Neither choosing the same page again nor moving on to the lobby page counts as leaving
    // netplay, so the hook stays at one call.
    model_set_page(model.get(), LAUNCHER_PAGE_NETPLAY);
    model_set_page(model.get(), LAUNCHER_PAGE_LOBBY);
    EXPECT_EQ(g_hook.size(), 1u);

    g_hook.clear();
    component.value["in_lobby"] = 1;
    init();
    // The text from the host is kept only when the component reports being in a lobby service
    // session; the run above, with in_lobby at 0, left it empty.
    EXPECT_STREQ(model->start_lobby, "Friday Night");
    EXPECT_EQ(g_hook, (std::vector<std::pair<int, int>>{{1, 3}}));

    // Leaving the page lets it connect on its next visit.
    model_set_page(model.get(), LAUNCHER_PAGE_SETTINGS);
    EXPECT_FALSE(model->connect_requested);
    // Set by hand because leaving the page has already cleared it; otherwise the next check would
    // pass without model_clear_lobby_started() doing anything.
    model->connect_requested = 1;
    model_clear_lobby_started(model.get());
    EXPECT_FALSE(model->connect_requested);
}

} // namespace
