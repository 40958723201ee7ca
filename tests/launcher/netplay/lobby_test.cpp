// The lobby operations against the test component: error messages and
// their targets, the server connection, Refresh and Join, local addresses,
// the block list, the host's PLAY and taking the agreed match.
#include "launcher/netplay/lobby.h"
#include "launcher/netplay/moderation.h"
#include "launcher/netplay/netplay_address.h"
#include "mods/mod_provider.h"
#include "tests/support/netplay_fake.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include "tests/support/test_folders.h"

namespace {

// The time the launcher code sees, in seconds. It moves only when a test changes it, so the retry
// delay can be tested without waiting.
double g_now;
double fake_clock() { return g_now; }

int g_apply_result;
int g_apply_calls;
std::string g_provider_error;
int match_mods_apply(void *, const char *)
{
    ++g_apply_calls;
    return g_apply_result;
}
// The pointer is into the global string, so it holds only until a test changes that string.
const char *provider_error(void *) { return g_provider_error.c_str(); }

// Zeroes the whole field, then copies at most N - 1 bytes, so the text is closed even when it is
// cut: a 64-byte field keeps 63 characters.
template <size_t N> void put(char (&field)[N], const std::string &text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// Everything not named here stays zero, so a test sees only the address, seat count and lock it
// asked for.
lobby_summary lobby(const std::string &address, int max_players, int locked = 0)
{
    lobby_summary r{};
    put(r.address, address);
    put(r.name, "Room");
    r.max_players = max_players;
    r.locked = locked;
    return r;
}

lobby_member member(int latency, int is_you = 0)
{
    lobby_member r{};
    put(r.name, "someone");
    r.latency_ms = latency;
    r.is_you = is_you;
    return r;
}

// Each test gets a new component, host and model joined together, while the clock, port probe and
// provider answers live outside the fixture and must be reset by hand.
struct Lobby : ::testing::Test {
    netplay_fake::fake component;
    launcher_host_config host{};
    mod_provider provider{};
    std::unique_ptr<launcher_model> model = std::make_unique<launcher_model>();

    void SetUp() override
    {
        host.netplay_available = 1;
        host.netplay_ops = component.table();
        host.max_players = 4;
        provider.provider_match_mods_apply = match_mods_apply;
        provider.provider_error = provider_error;
        // The host must be filled in first, since the model is set up from it.
        launcher_model_init(model.get(), nullptr, &host, "");
        // Calls made while the model was set up are dropped, so logs and counts in a test start
        // with its own first call.
        component.log.clear();
        g_now = 100.0;
        g_apply_result = 1;
        g_apply_calls = 0;
        g_provider_error.clear();
        netplay_set_clock(fake_clock);
    }
    void TearDown() override
    {
        // Both hooks outlast the fixture. Left in place, they would give a later test this one's
        // clock or ports.
        netplay_set_clock(nullptr);
        netplay_set_port_probe(nullptr);
    }
    std::string status() const { return model->netplay_status; }
    // A verified cartridge, as far as the PLAY gate asks.
    void content_ready()
    {
        // All three fields are filled to get past the check for a verified copy; without this
        // call, taking a match ends in "select your ROM first".
        model->content_selected = 1;
        std::strcpy(model->content_size_text, "1.00 MB");
        std::strcpy(model->content_path, "/roms/game.sfc");
    }
};

// Runs each code through lobby_error_show and compares the full text. relay_unavailable is listed
// twice because its message depends on the relay flag.
TEST_F(Lobby, ErrorCodesMapInTableOrderAndAreCleared)
{
    struct row {
        const char *code;
        int relay;
        std::string message;
    };
    const std::vector<row> rows = {
        {"password_invalid", 0, "That password can't be used. Use a shorter one without control characters."},
        {"need_players", 0, "Need two players before starting."},
        {"missing_endpoints", 0, "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
        {"ice_not_connected", 0,
         "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show connected, "
         "remove anyone stuck, and press Play again. Spectators can't join a match carried by the host."},
        {"host_relay_unproven", 0,
         "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to show "
         "connected, then press Play again."},
        {"host_relay_spectators", 0,
         "A match carried by the host can't include spectators. Remove them and press Play again."},
        {"relay_unavailable", 1,
         "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat to show "
         "connected and remove any spectators."},
        {"relay_unavailable", 0,
         "Couldn't start through the host. A guest can't reach your port, or no public endpoint was found. Check "
         "port forwarding/UPnP and remove any spectators."},
        {"host_slot_fixed", 0, "Host stays in seat 1. Rearrange guests among the other seats."},
        {"not_host", 0, "Only the host can start the match."},
        {"not_all_ready", 0, "Lobby server is outdated (ready gate). Retry Play, or redeploy dravik-net-server main."},
        {"connect_timeout_ice", 0,
         "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
        {"connect_timeout_lan", 0,
         "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
        {"peer_disconnected", 0, "The other player stopped responding. Rejoin to retry."},
        {"transport_unavailable", 0, "Online transport could not start. This build must include ICE/NAT traversal."},
        {"netplay_start_failed", 0, "Netplay could not start. Check the log and retry."},
        {"disc_mismatch", 0, "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
        {"version_mismatch", 0, "Game version does not match the lobby."},
        {"game_mismatch", 0, "This lobby is for a different game."},
        {"peer_needs_mods", 0,
         "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
        {"peer_not_ready", 0, "Cannot start yet: a player has not selected their copy of the game."},
        {"local_not_ready", 0, "Cannot start yet: select your copy of the game first."},
        {"peer_needs_files", 0,
         "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
        {"need_mods", 0, "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
        {"mod_offer_too_large", 0, "Too many mods installed to announce to the lobby. Remove some and try again."},
        {"no_such_code", 0, "Lobby error: no_such_code"},
        {"Need_Players", 0, "Lobby error: Need_Players"}, // compared exactly
        {"%s%n", 0, "Lobby error: %s%n"},                // a code is data, never a format
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.code);
        component.text["last_error"] = r.code;
        component.value["relay_flag"] = r.relay;
        // Emptied for each row, so a message left by the row before cannot pass for this one.
        model->netplay_status[0] = '\0';
        lobby_error_show(model.get(), component.table());
        EXPECT_EQ(status(), r.message);
        EXPECT_EQ(component.text["last_error"], "") << "cleared";
    }
    // One clear for each row, the unknown codes included: an error that stayed set would be shown
    // again on the next call.
    EXPECT_EQ(component.calls("last_error_clear"), static_cast<int>(rows.size()));

    // Without the relay flag slot the flag counts as clear.
    component.remove(&netplay_host_ops::relay_flag);
    component.text["last_error"] = "relay_unavailable";
    lobby_error_show(model.get(), component.table());
    // Row 7 is relay_unavailable with the flag at 0. Adding a row above it shifts this index.
    EXPECT_EQ(status(), rows[7].message);
}

// Some codes do not go to the status line: a rejected name empties the field and reopens its
// prompt, and a rejected lobby name reopens the host dialog. Cooldown does use the status line,
// with the matchmaking text when there is one.
TEST_F(Lobby, ErrorsWithTheirOwnTargetsAndTheCooldown)
{
    std::strcpy(model->player_name, "Ana");
    component.text["last_error"] = "name_rejected";
    lobby_error_show(model.get(), component.table());
    EXPECT_STREQ(model->player_name, "");
    EXPECT_STREQ(model->player_name_error, "That name can't be used. Please pick another one.");
    EXPECT_TRUE(model->player_name_open);
    EXPECT_TRUE(model->player_name_prompted);
    EXPECT_EQ(status(), "");

    component.text["last_error"] = "lobby_name_rejected";
    lobby_error_show(model.get(), component.table());
    EXPECT_STREQ(model->lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
    EXPECT_TRUE(model->host_dialog_open);
    EXPECT_EQ(status(), "");

    component.text["last_error"] = "cooldown";
    component.text["automatch_error"] = "wait 30 s";
    lobby_error_show(model.get(), component.table());
    EXPECT_EQ(status(), "Matchmaking: wait 30 s");
    component.text["last_error"] = "cooldown";
    component.text["automatch_error"] = "";
    lobby_error_show(model.get(), component.table());
    EXPECT_EQ(status(), "Cooldown For Declining");
    // A missing slot must read like an empty text, giving the same fallback as the case before.
    component.remove(&netplay_host_ops::automatch_error);
    component.text["last_error"] = "cooldown";
    lobby_error_show(model.get(), component.table());
    EXPECT_EQ(status(), "Cooldown For Declining");
    // Two rejected names and three cooldowns, each cleared once.
    EXPECT_EQ(component.calls("last_error_clear"), 5);

    // Nothing to show: no clear either.
    component.log.clear();
    // The error text is empty by now, and afterwards the slot itself is gone. Neither case may
    // clear anything or touch the cooldown message still on the status line.
    lobby_error_show(model.get(), component.table());
    component.remove(&netplay_host_ops::last_error);
    lobby_error_show(model.get(), component.table());
    EXPECT_EQ(component.calls("last_error_clear"), 0);
    EXPECT_EQ(status(), "Cooldown For Declining");
}

TEST_F(Lobby, ConnectRefreshAndWithoutNetplayNothing)
{
    std::strcpy(model->player_name, "Ana");
    lobby_connect(model.get());
    // The order matters as well as the calls: the name is sent before the connection is opened,
    // and the lobby list is asked for straight after.
    EXPECT_EQ(component.log, (std::vector<std::string>{"player_name_set(\"Ana\")", "server_connected()",
                                                       "server_connecting()", "server_connect()",
                                                       "lobby_list_request()"}));
    EXPECT_TRUE(model->connect_requested);
    EXPECT_EQ(status(), "Connecting to lobby server\xE2\x80\xA6");

    // Still connecting: no second connect.
    component.log.clear();
    lobby_connect(model.get());
    EXPECT_EQ(component.calls("server_connect"), 0);

    // Connected: the status line is left alone.
    component.value["server_connected"] = 1;
    std::strcpy(model->netplay_status, "kept");
    // With no name entered, player_name_set must not be called, so an empty name is not sent.
    model->player_name[0] = '\0';
    component.log.clear();
    lobby_connect(model.get());
    EXPECT_EQ(component.calls("player_name_set"), 0);
    EXPECT_EQ(component.calls("server_connect"), 0);
    EXPECT_EQ(status(), "kept");

    // Puts in a stale selection and a cleared request flag, so that the checks after the refresh
    // show it changing both.
    model->selected_lobby = 3;
    model->play_mode = 1;
    model->connect_requested = 0;
    component.log.clear();
    lobby_browser_refresh(model.get());
    // In play mode 1 a refresh sets the scope first and then asks for the list. The exact log also
    // shows that it does not go through the connection check here.
    EXPECT_EQ(component.log, (std::vector<std::string>{"browse_scope_set(1)", "lobby_list_request()"}));
    EXPECT_EQ(status(), "");
    EXPECT_TRUE(model->connect_requested);
    EXPECT_EQ(model->selected_lobby, -1);
    model->play_mode = 2;
    model->selected_lobby = 2;
    component.log.clear();
    lobby_browser_refresh(model.get());
    // In play mode 2 no scope is set, and the refresh asks whether the server is connected
    // instead.
    EXPECT_EQ(component.calls("server_connected"), 1);
    EXPECT_EQ(component.calls("browse_scope_set"), 0);
    EXPECT_EQ(model->selected_lobby, -1);

    // The component's table is still in place, so the empty log proves that this flag alone stops
    // each of the operations.
    model->netplay_available = 0;
    component.log.clear();
    lobby_connect(model.get());
    lobby_browser_refresh(model.get());
    lobby_join_selected(model.get());
    local_addresses_detect(model.get());
    block_list_sync(model.get());
    lobby_match_start(model.get(), component.table());
    match_launch_take(model.get());
    lobby_error_show(model.get(), component.table());
    EXPECT_TRUE(component.log.empty());
    lobby_connect(nullptr);
    match_launch_take(nullptr);
}

// Walks the join from selection to failure. The probe and the removed slots also pin the order of
// the checks: lobby first, then the join slot, then a free port.
TEST_F(Lobby, JoiningTheSelectedLobby)
{
    // Only port 7780 counts as free, so the join has to search past the ports that are taken. The
    // address it hands over must carry the port found, not the first one tried.
    netplay_set_port_probe([](int port) { return port == 7780 ? 1 : 0; });
    // One lobby for each path: an ordinary one, a LAN one whose seat count of 1 is too small to
    // use, and a locked one.
    component.lobbies = {lobby("wss-lobby-1", 4), lobby("lan:10.0.0.9:7777", 1), lobby("locked", 4, 1)};
    component.value["seat_limit_get"] = 3;

    lobby_join_selected(model.get()); // none selected at start
    EXPECT_EQ(status(), "Select a lobby from the server list.");

    model->selected_lobby = 0;
    lobby_join_selected(model.get());
    EXPECT_TRUE(component.called("lobby_join(\"wss-lobby-1\", \"\", \"0.0.0.0:7780\")"));
    EXPECT_FALSE(model->lan_lobby);
    EXPECT_STREQ(model->lan_lobby_address, "");
    // The lobby's own 4 wins over the 3 that seat_limit_get would give.
    EXPECT_EQ(model->lobby_seat_limit, 4);

    // A seat limit below 2 falls back to the model's, asked for LAN.
    model->selected_lobby = 1;
    component.log.clear();
    lobby_join_selected(model.get());
    EXPECT_TRUE(model->lan_lobby);
    // The "lan:" prefix marks the kind of lobby and is cut off before the address is kept.
    EXPECT_STREQ(model->lan_lobby_address, "10.0.0.9:7777");
    EXPECT_TRUE(component.called("seat_limit_get(1)"));
    EXPECT_EQ(model->lobby_seat_limit, 3);

    model->selected_lobby = 2;
    std::strcpy(model->join_password, "old");
    component.log.clear();
    lobby_join_selected(model.get());
    // A locked lobby only opens the password dialog, and the password typed for an earlier lobby
    // is wiped. The join waits until a password is given.
    EXPECT_TRUE(model->join_lobby_open);
    EXPECT_STREQ(model->join_password, "");
    EXPECT_EQ(component.calls("lobby_join"), 0);

    // Three lobbies are listed, so index 3 is one past the end, as when the list shrinks after the
    // player has chosen.
    model->selected_lobby = 3;
    lobby_join_selected(model.get());
    EXPECT_EQ(status(), "Selected lobby is no longer available.");

    struct failure {
        int result;
        const char *message;
    };
    // Only -3 has a message of its own; -1 and -2 share the general one.
    for (const failure &f : {failure{-2, "Could not join lobby."},
                             failure{-3, "No LAN/Direct IP lobby at that address. If the host is online, join from "
                                         "the server list."},
                             failure{-1, "Could not join lobby."}}) {
        model->selected_lobby = 0;
        model->lobby_seat_limit = 0;
        component.value["lobby_join"] = f.result;
        lobby_join_selected(model.get());
        EXPECT_EQ(status(), f.message);
        // The limit was set to 0 before the call, and a failed join must not fill it in.
        EXPECT_EQ(model->lobby_seat_limit, 0);
    }

    netplay_set_port_probe([](int) { return 0; });
    model->netplay_status[0] = '\0';
    component.log.clear();
    lobby_join_selected(model.get());
    EXPECT_EQ(status(), "No free UDP port near 7778. Try again.");
    EXPECT_EQ(component.calls("lobby_join"), 0);

    // The probe still refuses every port, so the empty status shows that the missing slot is
    // noticed before a port is looked for.
    component.remove(&netplay_host_ops::lobby_join);
    model->netplay_status[0] = '\0';
    lobby_join_selected(model.get());
    EXPECT_EQ(status(), ""); // no join slot: nothing to say
    // The join slot is still missing too, yet the message is about the lobby: the lobby is looked
    // up first.
    component.remove(&netplay_host_ops::lobby_get);
    lobby_join_selected(model.get());
    EXPECT_EQ(status(), "Selected lobby is no longer available.");
}

TEST_F(Lobby, LocalAddressesAndTheAdvertisedPick)
{
    auto address = [](const std::string &a, const std::string &label) {
        local_address r{};
        put(r.address, a);
        put(r.label, label);
        return r;
    };
    // Both texts are filled to the last byte with no end, as a careless component might hand them
    // over.
    local_address unterminated{};
    std::memset(unterminated.address, '7', sizeof unterminated.address);
    std::memset(unterminated.label, 'L', sizeof unterminated.label);
    component.addresses = {address("192.168.1.4", "Wi-Fi"), address("", "empty"), address("192.168.1.4", "again"),
                           address("10.0.0.2", "Wired"), unterminated};
    netplay_settings &s = model->netplay_settings;

    local_addresses_detect(model.get());
    ASSERT_EQ(s.local_address_count, 3);
    EXPECT_STREQ(s.local_addresses[1].address, "10.0.0.2");
    // The list closes the text itself, at the cost of its last character.
    EXPECT_EQ(std::string(s.local_addresses[2].address), std::string(63, '7'));
    EXPECT_EQ(std::string(s.local_addresses[2].label), std::string(63, 'L'));
    EXPECT_STREQ(s.advertised_address, "192.168.1.4"); // the first
    EXPECT_STREQ(s.preferred_ip, "192.168.1.4");
    EXPECT_TRUE(component.called("local_address_get(5)")); // asked until the first failure

    std::strcpy(s.preferred_ip, "");
    std::strcpy(s.advertised_address, "10.0.0.2");
    local_addresses_detect(model.get());
    EXPECT_STREQ(s.preferred_ip, "10.0.0.2"); // the advertised one, when listed
    // Preferred and advertised now disagree and both are listed; the preferred one must win.
    std::strcpy(s.preferred_ip, "192.168.1.4");
    local_addresses_detect(model.get());
    EXPECT_STREQ(s.advertised_address, "192.168.1.4"); // the preferred one first

    component.addresses.clear();
    // With no list at all, the single address from lan_address_get is used and given a label. The
    // preferred address from before is no longer listed, so it must not be advertised.
    component.text["lan_address_get"] = "172.16.0.8";
    local_addresses_detect(model.get());
    ASSERT_EQ(s.local_address_count, 1);
    EXPECT_STREQ(s.local_addresses[0].label, "Local network");
    EXPECT_STREQ(s.advertised_address, "172.16.0.8");

    component.text["lan_address_get"] = "";
    local_addresses_detect(model.get());
    EXPECT_EQ(s.local_address_count, 0);
    // With no address from either source, the field holds this word instead of an address, so code
    // that reads it must look at the count first.
    EXPECT_STREQ(s.advertised_address, "Unavailable");
}

// Three syncs with an unchanged list must send it once, while a change or a new connection must
// send it again.
TEST_F(Lobby, TheBlockListGoesOutOnChangeAndAgainAfterAReconnect)
{
    std::filesystem::path dir = test_folders::temp_for_run("block");
    std::filesystem::create_directories(dir);
    // Decisions are kept in a folder of this test's own, so entries from elsewhere cannot get into
    // the published list.
    moderation_load(dir.c_str());
    moderation_set("acct-a", "A", MODERATION_BLOCKED);
    moderation_set("acct-b", "B", MODERATION_IGNORED);
    moderation_set("acct-c", "C", MODERATION_BLOCKED);

    block_list_sync(model.get()); // not connected: nothing
    EXPECT_EQ(component.calls("block_list_publish"), 0);
    component.value["server_connected"] = 1;
    block_list_sync(model.get());
    block_list_sync(model.get());
    EXPECT_EQ(component.calls("block_list_publish"), 1);
    // Only blocked accounts go out, joined by semicolons; acct-b is merely ignored and stays
    // local.
    EXPECT_EQ(component.text["block_list"], "acct-a;acct-c");

    moderation_set("acct-b", "B", MODERATION_BLOCKED);
    block_list_sync(model.get());
    EXPECT_EQ(component.calls("block_list_publish"), 2);
    EXPECT_EQ(component.text["block_list"], "acct-a;acct-b;acct-c");

    component.value["server_connected"] = 0;
    // This sync while disconnected is needed: it is where the loss of the connection is noticed,
    // so the same list counts as unsent afterwards.
    block_list_sync(model.get());
    component.value["server_connected"] = 1;
    block_list_sync(model.get());
    block_list_sync(model.get());
    EXPECT_EQ(component.calls("block_list_publish"), 3); // the same list, resent once after reconnecting

    component.remove(&netplay_host_ops::block_list_publish);
    component.log.clear();
    block_list_sync(model.get());
    // Without the publish slot the sync stops before it even asks whether the server is connected.
    EXPECT_TRUE(component.log.empty());
    std::filesystem::remove_all(dir);
}

// Each row goes through a full Play, and the delay and prediction must reach both the model and
// the component. With rollback the delay climbs in steps from 4 to 10; without it, up to 20.
TEST_F(Lobby, TheHostsPlaySetsDelayAndPredictionFromTheLargestLatency)
{
    struct row {
        int latency;
        int rollback;
        int delay;
        int prediction; // with rollback only; 0 = not set
    };
    // Pairs sit on both sides of a step: with rollback, 49 ms gives 4 and 50 gives 5; without it,
    // 33 gives 4 and 34 gives 5. In the rollback rows the prediction is the delay plus 4, so 7
    // gives 11.
    const std::vector<row> rows = {
        {0, 1, 4, 8},     {49, 1, 4, 8},         {50, 1, 5, 9},   {79, 1, 5, 9},   {80, 1, 7, 11},
        {119, 1, 7, 11},  {120, 1, 8, 12},       {159, 1, 8, 12}, {160, 1, 9, 13}, {199, 1, 9, 13},
        {200, 1, 10, 14}, {1000, 1, 10, 14},     {0, 0, 4, 0},    {33, 0, 4, 0},   {34, 0, 5, 0},
        {99, 0, 6, 0},    {560, 0, 20, 0},       {1000, 0, 20, 0},
        {INT_MAX, 0, 20, 0}, // no overflow on the way
        {INT_MAX, 1, 10, 14},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.latency) + (r.rollback ? " rollback" : " delay-sync"));
        // Your own latency and unmeasured ones never count.
        component.members = {member(5000, 1), member(-40), member(r.latency), member(r.latency / 2)};
        model->rollback = static_cast<uint8_t>(r.rollback);
        // Set to 0 so that the delay-sync rows can show it untouched; there prediction_set must
        // not be called either.
        model->input_prediction = 0;
        component.log.clear();
        lobby_match_start(model.get(), component.table());
        EXPECT_EQ(model->input_delay, r.delay);
        EXPECT_TRUE(component.called("input_delay_set(" + std::to_string(r.delay) + ")"));
        EXPECT_TRUE(component.called("rollback_set(" + std::to_string(r.rollback) + ")"));
        EXPECT_EQ(model->input_prediction, r.prediction);
        EXPECT_EQ(component.calls("prediction_set"), r.prediction ? 1 : 0);
    }

    // Manual values stay; the prediction follows a manual delay, 2 at least.
    model->rollback = 1;
    model->manual_delay = 1;
    // A delay of 20 would give 24 but is held at 16. A delay of 1 counts as 2 and gives 6, and 4
    // gives 8. The delay itself stays as the player set it.
    for (auto [delay, prediction] : {std::pair{20, 16}, std::pair{1, 6}, std::pair{4, 8}}) {
        model->input_delay = delay;
        component.log.clear();
        lobby_match_start(model.get(), component.table());
        EXPECT_EQ(component.calls("input_delay_set"), 0);
        EXPECT_EQ(model->input_delay, delay);
        EXPECT_EQ(model->input_prediction, prediction);
    }
    model->manual_prediction = 1;
    // The delay is still 4 from the last pair, which would give 8, so an 11 that survives shows
    // the manual value was respected.
    model->input_prediction = 11;
    component.log.clear();
    lobby_match_start(model.get(), component.table());
    EXPECT_EQ(component.calls("prediction_set"), 0);
    EXPECT_EQ(model->input_prediction, 11);
}

// Pairs what the component answers with what the host is told. For match_start, 0 means started
// and anything else here is a refusal.
TEST_F(Lobby, TheHostsPlayStartsTheMatchOrSaysWhyNot)
{
    component.value["lobby_mods_missing"] = 2;
    component.value["match_start"] = 1;
    lobby_match_start(model.get(), component.table());
    // Two missing mods are reported to the lobby as not ready; with none missing, the flag is 1.
    EXPECT_TRUE(component.called("mods_ready_set(0)"));
    EXPECT_EQ(status(), "Could not start lobby (need at least two players, or server rejected start).");

    component.value["lobby_mods_missing"] = 0;
    component.value["match_start"] = 0;
    lobby_match_start(model.get(), component.table());
    EXPECT_TRUE(component.called("mods_ready_set(1)"));
    EXPECT_EQ(status(), "Starting match\xE2\x80\xA6");

    // A match already pending is taken at once.
    content_ready();
    component.match.agreed = 1;
    // Now the component says a match is waiting, so the same Play call goes on to take it: the
    // action becomes PLAY and the "Starting match" text is cleared.
    component.value["launch_pending"] = 1;
    lobby_match_start(model.get(), component.table());
    EXPECT_EQ(model->action, MODEL_ACTION_PLAY);
    EXPECT_EQ(status(), "");

    // The two missing slots are read differently: no count of missing mods means none are missing,
    // but no way to start the match is a refusal.
    component.remove(&netplay_host_ops::lobby_mods_missing);
    component.remove(&netplay_host_ops::match_start);
    component.log.clear();
    lobby_match_start(model.get(), component.table());
    EXPECT_TRUE(component.called("mods_ready_set(1)"));
    EXPECT_EQ(status(), "Could not start lobby (need at least two players, or server rejected start).");
}

// An agreed match is either refused and released, kept for another try, or played. The count of
// launch_done calls tells them apart, since it rises only when the record is released.
TEST_F(Lobby, TakingTheMatchHasThreeRoads)
{
    component.match.agreed = 0;
    match_launch_take(model.get());
    EXPECT_EQ(component.calls("launch_done"), 0); // nothing agreed yet
    component.match.agreed = 1;
    component.match.slot = 1;
    component.match.session = 42;
    std::memset(component.match.opaque_a, 0x5A, sizeof component.match.opaque_a);

    // No verified copy: refused and released.
    testing::internal::CaptureStderr();
    match_launch_take(model.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "netplay: launch refused: no verified ROM selected\n");
    EXPECT_EQ(status(), "Cannot start: select your ROM first.");
    // Released although it was not played, so this refused record does not stay pending.
    EXPECT_EQ(component.calls("launch_done"), 1);
    EXPECT_EQ(model->action, MODEL_ACTION_NONE);

    // The lobby's mods fail to apply: the record stays pending and the same
    // record is tried again at most once a second.
    content_ready();
    host.mod_provider = &provider;
    model->host.mod_provider = &provider;
    g_apply_result = 0;
    g_provider_error = "feature X needs another dump";
    match_launch_take(model.get());
    EXPECT_EQ(g_apply_calls, 1);
    // The provider's own words are used, both on the status line and in the mod error text.
    EXPECT_EQ(status(), "Cannot start: feature X needs another dump");
    EXPECT_STREQ(model->mod_error_text, "feature X needs another dump");
    // Half a second is too soon, so neither of the two calls may reach the provider.
    g_now += 0.5;
    match_launch_take(model.get());
    match_launch_take(model.get());
    EXPECT_EQ(g_apply_calls, 1);
    // Exactly one second has now passed, and that is already enough. Both halves are exact in
    // binary, so the sum does not fall short by rounding.
    g_now += 0.5;
    // With no text from the provider, the message falls back to a general sentence.
    g_provider_error.clear();
    match_launch_take(model.get());
    EXPECT_EQ(g_apply_calls, 2);
    EXPECT_EQ(status(), "Cannot start: The mod operation failed.");
    // The clock has not moved since the last try, so only the new session number can explain the
    // third attempt.
    component.match.session = 43; // another record is tried at once
    match_launch_take(model.get());
    EXPECT_EQ(g_apply_calls, 3);
    // Still the one release from the first refusal: a failed mod step keeps the record.
    EXPECT_EQ(component.calls("launch_done"), 1);
    EXPECT_EQ(model->action, MODEL_ACTION_NONE);

    // Applied: the record goes into the settings whole and the launcher plays.
    g_apply_result = 1;
    // Session 43 has just failed, so it too must wait its second before it is tried again.
    g_now += 1.0;
    match_launch_take(model.get());
    EXPECT_EQ(g_apply_calls, 4);
    EXPECT_EQ(component.calls("launch_done"), 2);
    EXPECT_EQ(model->action, MODEL_ACTION_PLAY);
    // Compared byte for byte, so the opaque part filled with 0x5A above must arrive in the
    // settings unchanged.
    EXPECT_EQ(std::memcmp(model->working_settings.netplay_match, &component.match, sizeof component.match), 0);

    // Without launch_get nothing happens.
    component.remove(&netplay_host_ops::launch_get);
    // Reset by hand, since PLAY from the last step would hide whether this call had done anything.
    model->action = MODEL_ACTION_NONE;
    match_launch_take(model.get());
    EXPECT_EQ(model->action, MODEL_ACTION_NONE);
}

} // namespace
