// The netplay mode page, the sign-in page, the lobby browser and the
// Player Name dialog on a headless Dear ImGui context, against the test
// component and an injected clock.
#include "tests/launcher/pages/headless_ui.h"

#include "launcher/netplay/lobby.h"
#include "launcher/netplay/moderation.h"
#include "launcher/pages/netplay_pages.h"
#include "tests/support/netplay_scenario.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using headless::has;

// The clock that the netplay pages read, in seconds. It moves only when a test adds to it, so a
// five or ten second wait takes no real time and its limit can be hit exactly.
double g_now;
double test_clock() { return g_now; }

// The escaped bytes are the UTF-8 form of the ellipsis. The tests both look for this text in the
// drawn frame and compare it with netplay_status, so it must match the page's wording byte for
// byte.
const char kConnecting[] = "Connecting to lobby server\xE2\x80\xA6";
const char kChecking[] = "Checking your saved sign-in\xE2\x80\xA6";
const char kFindPlayers[] =
    "Find players on the lobby server. Sign in with Discord so your name is yours across sessions.";

// Counts the labels of one kind that equal the given label exactly, adding 1 for each match. It
// serves where a text is expected several times, or where a mere "is there" would hide a missing
// copy.
int count_of(const std::string &dump, const std::string &kind, const std::string &label)
{
    int n = 0;
    for (const std::string &l : headless::labels(dump, kind))
        n += l == label;
    return n;
}

// Shared setup for the netplay tests. A test first fills the component through scenario() and
// adjusts host, then start() builds a model from host, and body() gives the draw function that the
// headless ui runs for each frame or click. Changes to component.value and component.text between
// frames stand for the sign-in or the server moving on.
class NetplayPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_now = 1000.0;
        netplay_set_clock(test_clock);
        // The pages keep some state of their own outside the model, such as wait times and the
        // first-view work. Without this reset a test would begin with what the test before it left
        // behind.
        netplay_pages_reset();
        // Moderation marks are global too. A directory named after the running test keeps the
        // ignored and blocked players of one test out of the next.
        moderation_load(launcher_harness::fresh_dir("netplay-" + headless::ui::test_name()).string().c_str());
        host.console_family = "snes";
        host.netplay_available = 1;
        host.netplay_ops = component.table();
    }
    void TearDown() override { netplay_set_clock(nullptr); }

    // An empty result means that the scenario text was accepted. Anything else is the error text,
    // which the assertion prints.
    void scenario(const std::string &text) { ASSERT_EQ(netplay_fake::scenario_text(component, text), ""); }

    // Replaces the fixture's model, so a reference from an earlier start() is dead after the next
    // call. Host settings have to be in place before this call, because the model is built from
    // them here.
    launcher_model &start(int page)
    {
        model = headless::model_for(host);
        model->page = page;
        return *model;
    }

    // The page of the model's current page number, and the Player Name
    // dialog over it, as the window draws them.
    std::function<void()> body()
    {
        // The lambda holds the fixture and not a page, and looks up model->page on each run. A
        // click that changes the page therefore shows the new page in the next frame without a new
        // body().
        return [this] {
            switch (model->page) {
            case LAUNCHER_PAGE_NETPLAY:
                netplay_page_draw(model.get(), ui.theme());
                break;
            case LAUNCHER_PAGE_NETPLAY_MODE:
                netplay_mode_page_draw(model.get(), ui.theme());
                break;
            case LAUNCHER_PAGE_NETPLAY_SIGN_IN:
                sign_in_page_draw(model.get(), ui.theme());
                break;
            default:
                break;
            }
            // Drawn after the switch, so the dialog also runs on pages that the switch does not
            // draw, such as the dashboard.
            player_name_dialog_draw(model.get(), ui.theme());
        };
    }

    // Declared first and so destroyed last: host carries the table of this component, and the
    // model is built from host.
    netplay_fake::fake component;
    launcher_host_config host{};
    std::unique_ptr<launcher_model> model;
    headless::ui ui{"pages"};
};

TEST_F(NetplayPages, TheModeCardsLeadToLanOrToSignIn)
{
    // Through these tests sign_in_state 3 behaves as signed out, 2 as signed in and 1 as a sign-in
    // still being checked or waited for.
    scenario("value sign_in_offered 1\nvalue sign_in_state 3\ntext sign_in_error Token expired\n"
             "text player_name_default Ann");
    launcher_model &m = start(LAUNCHER_PAGE_NETPLAY_MODE);
    // Stale text left on purpose. The LAN click further down has to clear it, which an empty
    // status at the start could not show.
    std::snprintf(m.netplay_status, sizeof m.netplay_status, "%s", "old text");
    const std::string &items = ui.frames(2, body());
    EXPECT_TRUE(has(items, "text", "NETPLAY"));
    EXPECT_TRUE(has(items, "text", kFindPlayers));
    EXPECT_TRUE(has(items, "text", "Not signed in \xE2\x80\x94 Token expired")) << items;
    auto lan = launcher_harness::find_in_dump(items, "item", "lan");
    auto online = launcher_harness::find_in_dump(items, "item", "online");
    ASSERT_TRUE(lan && online);
    // Two cards of 420 and a gap of 24 take 864 units, which fit in the 900 named in the message,
    // so the cards keep their full width. The tolerance of 0.6 allows for rounded edges.
    EXPECT_NEAR(lan->x1 - lan->x0, 420.0f, 0.6f) << "wider than 900 available";
    EXPECT_NEAR(lan->y1 - lan->y0, 150.0f, 0.6f);
    EXPECT_NEAR(online->x0 - lan->x1, 24.0f, 0.6f);

    // Signed out: the online card asks for the sign-in.
    ASSERT_TRUE(ui.click_item("online", body()));
    EXPECT_EQ(m.page, LAUNCHER_PAGE_NETPLAY_SIGN_IN);

    m.page = LAUNCHER_PAGE_NETPLAY_MODE;
    m.connect_requested = 1;
    ui.frames(2, body());
    ASSERT_TRUE(ui.click_item("lan", body()));
    // play_mode 1 is LAN and 2 is online. The card sets it before the browser page opens, and the
    // browser picks its scope from it.
    EXPECT_EQ(m.play_mode, 1);
    EXPECT_EQ(m.page, LAUNCHER_PAGE_NETPLAY) << "the browser's first frame may already ask for the list";
    EXPECT_STREQ(m.netplay_status, "");
}

TEST_F(NetplayPages, ASignedInPlayerGoesStraightOnline)
{
    scenario("value sign_in_offered 1\nvalue sign_in_state 2\ntext signed_in_name Quarnel");
    launcher_model &m = start(LAUNCHER_PAGE_NETPLAY_MODE);
    const std::string &items = ui.frames(2, body());
    EXPECT_TRUE(has(items, "text", "Signed in as"));
    EXPECT_TRUE(has(items, "text", "Quarnel"));
    // The scenario gives an account name and no player name, so the name shown to others has to
    // come from the account.
    EXPECT_STREQ(netplay_display_name(&m), "Quarnel");
    ASSERT_TRUE(ui.click_item("online", body()));
    EXPECT_EQ(m.play_mode, 2);
    EXPECT_EQ(m.page, LAUNCHER_PAGE_NETPLAY);
}

// Runs the online card through four setups. Without a server_connect entry, or without a table at
// all, the card is disabled and a click leaves the page as it is. When only the sign-in is
// missing, the card explains that but still leads to the sign-in page.
TEST_F(NetplayPages, WithoutAServerOrSignInTheOnlineCardSaysWhy)
{
    struct unavailable_case {
        const char *setup;
        bool table;
        const char *description;
        bool enabled;
    };
    const unavailable_case cases[] = {
        {"remove server_connect", true, "Online play is not available in this build.", false},
        {"", false, "Online play is not available in this build.", false},
        {"value sign_in_offered 0", true, "Online play requires Discord sign-in. Sign-in is currently unavailable.",
         true},
        {"value sign_in_offered 1\nremove sign_in_start", true,
         "Online play requires Discord sign-in. Sign-in is currently unavailable.", true},
    };
    for (const unavailable_case &c : cases) {
        SCOPED_TRACE(c.setup);
        // A component for each case, because "remove" takes an entry out and would otherwise still
        // apply to the cases after it.
        netplay_fake::fake fresh;
        ASSERT_EQ(netplay_fake::scenario_text(fresh, c.setup), "");
        host.netplay_available = c.table;
        host.netplay_ops = c.table ? fresh.table() : nullptr;
        launcher_model &m = start(LAUNCHER_PAGE_NETPLAY_MODE);
        const std::string &items = ui.frames(2, body());
        EXPECT_TRUE(has(items, "text", c.description)) << items;
        // click_item() reports that the item was found and clicked, not that it reacted. That is
        // why the assertion also holds for a disabled card, and the page number below tells the
        // two apart.
        ASSERT_TRUE(ui.click_item("online", body()));
        EXPECT_EQ(m.page, c.enabled ? LAUNCHER_PAGE_NETPLAY_SIGN_IN : LAUNCHER_PAGE_NETPLAY_MODE);
    }
}

TEST_F(NetplayPages, ASavedSignInBeingCheckedHoldsTheOnlineCardForFiveSeconds)
{
    scenario("value sign_in_offered 1\nvalue sign_in_state 1");
    launcher_model &m = start(LAUNCHER_PAGE_NETPLAY_MODE);
    std::string items = ui.frames(2, body());
    EXPECT_EQ(count_of(items, "text", kChecking), 2) << "the card and the line under it";
    ASSERT_TRUE(ui.click_item("online", body()));
    EXPECT_EQ(m.page, LAUNCHER_PAGE_NETPLAY_MODE) << "disabled";

    // The wait began with the first frame at 1000. At 1004.5 the card is still held.
    g_now += 4.5;
    items = ui.frames(1, body());
    EXPECT_EQ(count_of(items, "text", kChecking), 2);
    // Now the clock reads 1005, exactly five seconds after the start, and the card is already
    // released: the limit itself counts as passed. All of these values are exact in a double, so
    // the comparison does not depend on rounding.
    g_now += 0.5;
    items = ui.frames(1, body());
    EXPECT_EQ(count_of(items, "text", kChecking), 0);
    EXPECT_TRUE(has(items, "text", kFindPlayers));
    EXPECT_TRUE(has(items, "text", "Still checking your saved sign-in. Online play requires sign-in."));
    ASSERT_TRUE(ui.click_item("online", body()));
    EXPECT_EQ(m.page, LAUNCHER_PAGE_NETPLAY_SIGN_IN);

    // Leaving the waiting state forgets the time: a new wait starts over.
    m.page = LAUNCHER_PAGE_NETPLAY_MODE;
    // The frame drawn in state 3 is what ends the old wait. The clock still stands at 1005, so if
    // the start time of 1000 were kept, the return to state 1 would count as expired at once and
    // the checking text would be missing.
    component.value["sign_in_state"] = 3;
    ui.frames(1, body());
    component.value["sign_in_state"] = 1;
    items = ui.frames(1, body());
    EXPECT_EQ(count_of(items, "text", kChecking), 2);
}

TEST_F(NetplayPages, TheSignInPageOffersARetryAfterTenSeconds)
{
    scenario("value sign_in_offered 1\nvalue sign_in_state 1");
    launcher_model &m = start(LAUNCHER_PAGE_NETPLAY_SIGN_IN);
    std::string items = ui.frames(2, body());
    EXPECT_TRUE(has(items, "text", "Waiting for Discord\xE2\x80\xA6"));
    EXPECT_FALSE(has(items, "item", "Retry Discord Sign In"));
    // At 9.5 seconds there is no retry yet. The next half second reaches ten exactly, and the
    // button appears.
    g_now += 9.5;
    EXPECT_FALSE(has(ui.frames(1, body()), "item", "Retry Discord Sign In"));
    g_now += 0.5;
    items = ui.frames(1, body());
    auto retry = launcher_harness::find_in_dump(items, "item", "Retry Discord Sign In");
    ASSERT_TRUE(retry);
    EXPECT_NEAR(retry->x1 - retry->x0, 240.0f, 0.6f);
    EXPECT_NEAR(retry->y1 - retry->y0, 36.0f, 0.6f);
    ASSERT_TRUE(ui.click_item("Retry Discord Sign In", body()));
    // Call counts add up over the whole test, so the second start further down is expected to give
    // 2.
    EXPECT_EQ(component.calls("sign_in_start"), 1);
    EXPECT_FALSE(has(ui.dump(), "item", "Retry Discord Sign In")) << "the ten seconds start again";

    // Signed out with an error: the first button and the error.
    component.value["sign_in_state"] = 3;
    component.text["sign_in_error"] = "Denied";
    items = ui.frames(1, body());
    EXPECT_TRUE(has(items, "text", "Denied"));
    ASSERT_TRUE(ui.click_item("Sign in with Discord", body()));
    EXPECT_EQ(component.calls("sign_in_start"), 2);

    // Once signed in the page hands over to the browser in online mode.
    component.value["sign_in_state"] = 2;
    ui.frame(body());
    EXPECT_EQ(m.play_mode, 2);
    EXPECT_STREQ(m.netplay_status, kConnecting);
    EXPECT_EQ(m.page, LAUNCHER_PAGE_NETPLAY);

    m.page = LAUNCHER_PAGE_NETPLAY_SIGN_IN;
    // The state goes back to signed out before the next frame, since a signed-in state would send
    // the page straight on to the browser again and Back could not be clicked.
    component.value["sign_in_state"] = 3;
    ui.frames(2, body());
    ASSERT_TRUE(ui.click_item("Back", body()));
    EXPECT_EQ(m.page, LAUNCHER_PAGE_NETPLAY_MODE);
}

TEST_F(NetplayPages, OnlineBrowserNeedsSignInAndConnectsToTheServer)
{
    scenario("value sign_in_offered 1\nvalue sign_in_state 1\ntext player_name_default Ann");
    launcher_model &m = start(LAUNCHER_PAGE_NETPLAY);
    // Online mode is set by hand because the test skips the mode page. With the sign-in still
    // unfinished, the first frame sends the browser to the sign-in page.
    m.play_mode = 2;
    ui.frame(body());
    EXPECT_EQ(m.page, LAUNCHER_PAGE_NETPLAY_SIGN_IN);

    component.value["sign_in_state"] = 2;
    component.text["signed_in_name"] = "Ann";
    m.page = LAUNCHER_PAGE_NETPLAY;
    std::string items = ui.frames(2, body());
    // called() compares the call together with its arguments, while calls() counts by name alone.
    // The scope 2 matches play_mode 2.
    EXPECT_TRUE(component.called("server_connect()"));
    EXPECT_TRUE(component.called("browse_scope_set(2)"));
    EXPECT_TRUE(has(items, "text", kConnecting)) << items;
    EXPECT_TRUE(has(items, "text", "No lobbies yet - host one."));
    EXPECT_FALSE(has(items, "text", "SERVER CHAT")) << "not connected";

    component.value["server_connected"] = 1;
    items = ui.frames(2, body());
    EXPECT_STREQ(m.netplay_status, "");
    EXPECT_TRUE(has(items, "text", "SERVER CHAT"));

    // The server gone without a connection attempt under way.
    component.value["server_connected"] = 0;
    component.value["server_connecting"] = 0;
    // Being connected emptied the status, so the connecting text is put back to pose as an attempt
    // that has just ended. The page has to replace it with the failure message.
    std::snprintf(m.netplay_status, sizeof m.netplay_status, "%s", kConnecting);
    ui.frame(body());
    EXPECT_STREQ(m.netplay_status, "Could not reach lobby server.");
}

TEST_F(NetplayPages, PlayersOnlineNeedEightHundredEightyUnits)
{
    scenario("value server_connected 1\ntext player_name_default Ann\n"
             "player name=Ann account_id=a1 is_you=1\n"
             "player name=Bob account_id=b2 in_lobby=1 hosting=1 lobby_name=Bob's\n"
             "player name=Cat account_id=c3\n"
             "player name=Dan account_id=d4 in_lobby=1\n"
             "player account_id=e5\n");
    // Marks are set by account id, the same ids as in the scenario: c3 is Cat and d4 is Dan.
    moderation_set("c3", "Cat", MODERATION_IGNORED);
    moderation_set("d4", "Dan", MODERATION_BLOCKED);
    // The page window's padding is 8 on each side.
    for (float width : {896.0f, 895.0f}) {
        // A window of 896 leaves 880 units for the page and one of 895 leaves 879, so the two
        // widths lie directly on either side of the limit.
        SCOPED_TRACE(width);
        headless::ui narrow("width", width, 880.0f);
        // The fixture's reset covers only the first width. The second needs its own to start from
        // the same page state.
        netplay_pages_reset();
        launcher_model &m = start(LAUNCHER_PAGE_NETPLAY);
        const std::string &items = narrow.frames(2, [&] { netplay_page_draw(&m, narrow.theme()); });
        if (width == 896.0f) {
            EXPECT_TRUE(has(items, "text", "PLAYERS ONLINE")) << items;
            // The count covers all five players of the scenario, including Dan, whose row is left
            // out below.
            EXPECT_TRUE(has(items, "text", "5"));
            EXPECT_TRUE(has(items, "text", "(you)"));
            EXPECT_TRUE(has(items, "text", "Hosting"));
            EXPECT_TRUE(has(items, "text", "Cat"));
            EXPECT_TRUE(has(items, "text", "(ignored)"));
            EXPECT_FALSE(has(items, "text", "Dan")) << "blocked players are not listed";
            EXPECT_TRUE(has(items, "text", "Player")) << "a player without a name";
            // Ann, Cat and the player without a name are in no lobby. Bob is hosting and Dan is
            // not listed, so three rows remain. Ignoring Cat does not change her status text.
            EXPECT_EQ(count_of(items, "text", "Browsing"), 3);
        } else {
            EXPECT_FALSE(has(items, "text", "PLAYERS ONLINE")) << items;
        }
    }
}

TEST_F(NetplayPages, TheLanBrowserListsItsLobbiesWithoutServerChat)
{
    // The scenario reports a connected server, a chat line and an online player, so their absence
    // below comes from LAN mode and not from a lack of data. Spaces separate the fields of a line,
    // which is why the space in "Open room" is written as an escape.
    scenario("value server_connected 1\ntext player_name_default Ann\n"
             "server_chat sender_name=Bob text=hi sequence=1\n"
             "player name=Bob account_id=b2\n"
             "lobby address=lan:10.0.0.2:7777 kind=1 locked=1 players=3 max_players=4 latency_ms=40 "
             "latency_estimated=1 country=se\n"
             "lobby address=lan:10.0.0.3:7777 name=Open\\x20room players=1 max_players=2 latency_ms=-1 "
             "spectators_allowed=1 max_spectators=2 spectators=1\n"
             "lobby address=lan:10.0.0.4:7777 name=Fast players=2 max_players=2 latency_ms=12 kind=1\n");
    launcher_model &m = start(LAUNCHER_PAGE_NETPLAY);
    m.play_mode = 1;
    const std::string &items = ui.frames(2, body());
    // LAN mode asks for scope 1, the same number as its play_mode.
    EXPECT_TRUE(component.called("browse_scope_set(1)"));
    EXPECT_TRUE(component.called("lobby_list_request()"));
    EXPECT_TRUE(component.called("browse_open_b(1)"));
    EXPECT_TRUE(component.called("browse_open_a(1)"));
    for (const char *text : {"Unnamed lobby", "  [Duolace] [locked]", "3/4", "No", "~40 ms", "Open room", "1/2",
                             "\xE2\x80\x94", "Fast", "  [Duolace]", "12 ms"})
        EXPECT_TRUE(has(items, "text", text)) << text << "\n" << items;
    EXPECT_FALSE(has(items, "text", "SERVER CHAT")) << "never in LAN mode";
    EXPECT_FALSE(has(items, "text", "PLAYERS ONLINE"));

    // A click selects; a locked lobby's Join asks for its password.
    ASSERT_TRUE(ui.click_item("##lobby_row", body()));
    EXPECT_EQ(m.selected_lobby, 0);
    int join_buttons = count_of(ui.dump(), "item", "Join");
    EXPECT_EQ(join_buttons, 3) << "a button a row";
    // Finds the rectangle of the first Join button by reading the dump line by line. The buttons
    // share one label, and the test needs the one that belongs to the locked lobby in row 0.
    auto first_join = [&]() {
        std::istringstream in(ui.dump());
        int seen = 0;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("item\tJoin\t", 0) == 0 && seen++ == 0) {
                launcher_harness::dump_rect r;
                // The prefix "item", tab, "Join", tab is 10 characters long, so the four
                // coordinates begin at offset 10.
                std::sscanf(line.c_str() + 10, "%f\t%f\t%f\t%f", &r.x0, &r.y0, &r.x1, &r.y1);
                return r;
            }
        // Reached only when no Join line exists. The empty rectangle has a width of 0, and the
        // width check after it then fails.
        return launcher_harness::dump_rect{};
    }();
    EXPECT_NEAR(first_join.x1 - first_join.x0, 64.0f, 0.6f);
    // Another row is selected first, to show that Join acts on its own row: the selection has to
    // move from 2 back to 0.
    m.selected_lobby = 2;
    ui.click(first_join.cx(), first_join.cy(), body());
    EXPECT_EQ(m.selected_lobby, 0);
    EXPECT_EQ(m.join_lobby_open, 1);
    // The lobby is locked, so the click may only open the join dialog. A join call at this point
    // would have gone out without a password.
    EXPECT_EQ(component.calls("lobby_join"), 0);
}

TEST_F(NetplayPages, TheBrowserAsksForANameOnceAndCancellingWithoutOneGoesHome)
{
    // No scenario is loaded, so there is no default player name and the browser has to ask for
    // one.
    launcher_model &m = start(LAUNCHER_PAGE_NETPLAY);
    m.play_mode = 1;
    std::string items = ui.frames(2, body());
    EXPECT_EQ(m.player_name_open, 1);
    EXPECT_EQ(m.player_name_prompted, 1);
    EXPECT_TRUE(has(items, "text", "Player name")) << items;
    // Two frames were drawn but the call was made once: this work belongs to the first view, not
    // to each frame.
    EXPECT_EQ(component.calls("browse_open_a"), 1);

    ASSERT_TRUE(ui.click_item("Cancel", body()));
    EXPECT_EQ(m.player_name_open, 0);
    // Cancelling also clears the prompted flag. If it stayed set, the next visit would not ask
    // again and the player would browse without a name.
    EXPECT_EQ(m.player_name_prompted, 0);
    EXPECT_EQ(m.page, LAUNCHER_PAGE_DASHBOARD);

    // Back on the browser: the prompt comes again, the first-view work not.
    model_set_page(&m, LAUNCHER_PAGE_NETPLAY);
    ui.frames(2, body());
    EXPECT_EQ(m.player_name_open, 1);
    EXPECT_EQ(component.calls("browse_open_a"), 1);
}

TEST_F(NetplayPages, SavingANameKeepsADefaultLobbyNameInStep)
{
    // The lobby name follows the player name when it is empty or still the default made from the
    // old name: with "Old" saved as "New", "Old's Lobby" becomes "New's Lobby". A name the player
    // chose, such as "Friday night", stays.
    struct save_case {
        const char *lobby_before;
        const char *lobby_after;
    };
    const save_case cases[] = {
        {"Old's Lobby", "New's Lobby"},
        {"", "New's Lobby"},
        {"Friday night", "Friday night"},
    };
    for (const save_case &c : cases) {
        SCOPED_TRACE(c.lobby_before);
        launcher_model &m = start(LAUNCHER_PAGE_NETPLAY_MODE);
        std::snprintf(m.player_name, sizeof m.player_name, "%s", "Old");
        std::snprintf(m.lobby_name, sizeof m.lobby_name, "%s", c.lobby_before);
        // The prompt copies the current name into the edit buffer, so both names have to be set
        // before it is called.
        player_name_prompt(&m);
        EXPECT_STREQ(m.player_name_edit, "Old");
        ui.frames(2, body());
        // Writes to the edit buffer directly instead of typing. The frame after it lets the dialog
        // draw with the new text before Save is clicked.
        std::snprintf(m.player_name_edit, sizeof m.player_name_edit, "%s", "New");
        ui.frame(body());
        ASSERT_TRUE(ui.click_item("Save", body()));
        EXPECT_STREQ(m.player_name, "New");
        EXPECT_STREQ(m.lobby_name, c.lobby_after);
        EXPECT_TRUE(component.called("player_name_set(\"New\")"));
        EXPECT_EQ(m.player_name_open, 0);
    }
}

TEST_F(NetplayPages, ARefusedNameKeepsTheDialogOpen)
{
    // A name_check other than 0 refuses the name. The dialog then keeps the typed text and shows
    // the reason.
    scenario("value name_check 1");
    launcher_model &m = start(LAUNCHER_PAGE_NETPLAY_MODE);
    std::snprintf(m.player_name, sizeof m.player_name, "%s", "Old");
    player_name_prompt(&m);
    ui.frames(2, body());
    ASSERT_TRUE(ui.click_item("Save", body()));
    EXPECT_TRUE(component.called("name_check(\"Old\")"));
    EXPECT_STREQ(m.player_name_error, "That name can't be used. Please pick another one.");
    EXPECT_EQ(m.player_name_open, 1);
    EXPECT_TRUE(has(ui.dump(), "text", "That name can't be used. Please pick another one."));

    // Signed in, the display name goes to the account; a refusal is shown.
    component.value["name_check"] = 0;
    component.value["sign_in_offered"] = 1;
    component.value["sign_in_state"] = 2;
    component.value["display_name_set"] = 1;
    component.text["signed_in_name"] = "Acct";
    component.text["signed_in_handle"] = "acct";
    std::string items = ui.frames(2, body());
    EXPECT_TRUE(has(items, "text", "Display name (other players see this)"));
    EXPECT_TRUE(has(items, "text", "@acct"));
    ASSERT_TRUE(ui.click_item("Save", body()));
    EXPECT_TRUE(component.called("display_name_set(\"Old\")"));
    EXPECT_EQ(m.player_name_open, 1);
    // Once the account accepts the name, the same click also stores it as the player name and
    // closes the dialog.
    component.value["display_name_set"] = 0;
    ASSERT_TRUE(ui.click_item("Save", body()));
    EXPECT_TRUE(component.called("player_name_set(\"Old\")"));
    EXPECT_EQ(m.player_name_open, 0);
}

TEST_F(NetplayPages, TheSignInBoxReportsAStartThatFailed)
{
    // A sign_in_start other than 0 is a failed start. The state stays signed out throughout, so
    // the same button can be clicked three times.
    scenario("value sign_in_offered 1\nvalue sign_in_state 3\nvalue sign_in_start 1");
    launcher_model &m = start(LAUNCHER_PAGE_NETPLAY_MODE);
    std::snprintf(m.player_name, sizeof m.player_name, "%s", "Old");
    player_name_prompt(&m);
    ui.frames(2, body());
    ASSERT_TRUE(ui.click_item("Sign in with Discord", body()));
    EXPECT_STREQ(m.player_name_error, "Could not start the sign-in.");
    // With an error text from the component the dialog shows that text. The general message is
    // only for a failure without one.
    component.text["sign_in_error"] = "Browser missing";
    ASSERT_TRUE(ui.click_item("Sign in with Discord", body()));
    EXPECT_STREQ(m.player_name_error, "Browser missing");
    // The component still holds "Browser missing", yet a start that succeeds has to empty the
    // message.
    component.value["sign_in_start"] = 0;
    ASSERT_TRUE(ui.click_item("Sign in with Discord", body()));
    EXPECT_STREQ(m.player_name_error, "");
}

TEST_F(NetplayPages, TheDisplaySizeChoiceNeedsTwoChoices)
{
    static const char *const views[] = {"Small", "Large"};
    host.netplay_view_list = views;
    // With a single view there is nothing to choose, so the combo is not drawn.
    host.netplay_view_count = 1;
    launcher_model &one = start(LAUNCHER_PAGE_NETPLAY_MODE);
    EXPECT_FALSE(has(ui.frames(2, [&] { netplay_view_size_draw(&one); }), "item", "Your display##netplay_view"));
    host.netplay_view_count = 2;
    // This replaces the model behind `one`; only `two` may be used from here on.
    launcher_model &two = start(LAUNCHER_PAGE_NETPLAY_MODE);
    const std::string &items = ui.frames(2, [&] { netplay_view_size_draw(&two); });
    auto combo = launcher_harness::find_in_dump(items, "item", "Your display##netplay_view");
    ASSERT_TRUE(combo);
    EXPECT_TRUE(has(items, "text", "Small"));
    // "Large" exists as an item only while the list is open, so the combo has to be clicked first.
    // Dear ImGui displays the part of a label before "##" and uses the whole label for the id.
    ui.click(combo->cx(), combo->cy(), [&] { netplay_view_size_draw(&two); });
    ASSERT_TRUE(ui.click_item("Large", [&] { netplay_view_size_draw(&two); }));
    // The setting stores the index in the host's list, counted from 0.
    EXPECT_EQ(two.working_settings.netplay_view, 1);
}

} // namespace
