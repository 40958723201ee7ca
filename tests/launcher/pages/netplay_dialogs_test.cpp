// The lobby browser's footer actions and the netplay dialogs, on a headless
// Dear ImGui context against the test component: Host Lobby's enable rule
// and its port handling, the joins, Automatch and Match found, Report
// Message, Network Settings, the player menu and the review dialog.
#include "launcher/netplay/lobby.h"
#include "launcher/netplay/moderation.h"
#include "launcher/netplay/netplay_address.h"
#include "launcher/netplay/netplay_settings_file.h"
#include "launcher/pages/netplay_dialogs.h"
#include "launcher/pages/netplay_pages.h"
#include "tests/launcher/pages/headless_ui.h"
#include "tests/support/netplay_fake.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

// The ports that probe reports as taken. It is a global because the probe is installed as a plain
// function and has no other way to reach a test's data; SetUp empties it so one test's busy ports
// do not reach the next.
std::set<int> g_busy_ports;
// Returns 0 for a busy port and 1 for a free one, without opening a socket, so the port tests do
// not depend on what the machine has in use.
int probe(int port) { return g_busy_ports.count(port) ? 0 : 1; }

// Fills a fixed char field the way the C structs of the component expect. The field is zeroed
// first and at most N - 1 bytes are copied, so the result is terminated: with N = 4, "abcde" is
// stored as "abc". N comes from the array type, so a plain pointer does not compile.
template <size_t N> void put(char (&field)[N], const std::string &text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// Reads the whole file, bytes unchanged. A file that cannot be opened gives an empty string, so a
// test that expects some text to be present fails on a missing file instead of crashing.
std::string read_file(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A model with the test component in a fresh working folder of its own
// (the netplay settings file and moderation.ini land there).
struct NetplayDialogs : ::testing::Test {
    // Tests steer it through value (results by call name), text (strings by name) and the ops
    // slots, and read back from log what the launcher called. Google Test builds a new fixture for
    // each test, so none of this carries over.
    netplay_fake::fake component;
    launcher_host_config host{};
    std::unique_ptr<launcher_model> m;
    // dir is the temporary folder of this test and before is the working folder to return to in
    // TearDown.
    fs::path dir, before;

    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/vendrel-netdialogs-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        before = fs::current_path();
        // The working folder changes before the model is built and before anything is saved,
        // because the settings file is found relative to it. Without this the tests would write
        // into the folder they were started from.
        fs::current_path(dir);
        host.display_name = "Dialog Game";
        host.console_family = "snes";
        host.console_label = "SUPER NINTENDO";
        host.netplay_available = 1;
        host.netplay_ops = component.table();
        host.max_players = 4;
        m = headless::model_for(host);
        // Mode 2 is online hosting, which tries further ports when one is taken; tests that need
        // LAN play set 1 instead.
        m->play_mode = 2;
        put(m->player_name, "Ada");
        g_busy_ports.clear();
        netplay_set_port_probe(probe);
        moderation_load(dir.c_str());
        // Comes last, so calls made while the model was set up are not counted by a test.
        component.log.clear();
    }
    // The probe and the working folder belong to the whole process, so both are put back for the
    // next test. A null probe brings back the real socket check. The folder is left before it is
    // deleted.
    void TearDown() override
    {
        netplay_set_port_probe(nullptr);
        fs::current_path(before);
        fs::remove_all(dir);
    }

    // The Host Lobby dialog opened through the footer's action.
    void open_host(const std::string &address, const std::string &port)
    {
        // The list is replaced rather than added to, so the given address is the only one this
        // machine appears to have.
        component.addresses.clear();
        local_address a{};
        put(a.address, address);
        put(a.label, "Local network");
        component.addresses.push_back(a);
        host_lobby_action(m.get());
        ASSERT_TRUE(m->host_dialog_open);
        // Address and port are written after the action has run, so the test's values stand
        // whatever the action filled in. The log is then cleared, so a test counts only what its
        // own clicks cause and not, for example, the server_connect of online hosting.
        put(m->netplay_settings.advertised_address, address);
        put(m->netplay_settings.preferred_port, port);
        component.log.clear();
    }

    // One frame's worth of drawing for all the dialogs, in the form the ui helpers call again for
    // each frame. It holds ui by reference, so the ui must outlive the returned function.
    std::function<void()> dialogs(headless::ui &ui)
    {
        return [this, &ui] {
            host_lobby_dialog_draw(m.get(), ui.theme());
            join_direct_dialog_draw(m.get(), ui.theme());
            join_password_dialog_draw(m.get(), ui.theme());
            automatch_dialog_draw(m.get(), ui.theme());
            report_message_dialog_draw(m.get(), ui.theme());
            network_settings_dialog_draw(m.get(), ui.theme());
            ignored_blocked_dialog_draw(m.get(), ui.theme());
        };
    }

    std::string created_address() const
    {
        for (const std::string &line : component.log)
            if (line.rfind("lobby_create(", 0) == 0) {
                size_t a = line.find(", \"") + 3;
                return line.substr(a, line.find('"', a) - a);
            }
        return "";
    }
};

TEST_F(NetplayDialogs, CreateLobbyNeedsAPortFrom1To65535AndAKnownAddress)
{
    // The port cases sit on both sides of each limit: 0 and 65536 are refused, 1 and 65535 pass.
    // "7a" shows that a leading digit is not enough. The two placeholder texts come with a valid
    // port, so only the address can be what disables the button.
    struct row {
        const char *port;
        const char *address;
        bool enabled;
    } rows[] = {
        {"0", "192.168.1.5", false},          {"65536", "192.168.1.5", false}, {"7a", "192.168.1.5", false},
        {"", "192.168.1.5", false},           {"65535", "Detecting...", false}, {"65535", "Unavailable", false},
        {"65535", "192.168.1.5", true},       {"1", "192.168.1.5", true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.port) + " at " + r.address);
        headless::ui ui(std::string("create-") + r.port + "-" + r.address);
        auto body = dialogs(ui);
        open_host("192.168.1.5", r.port);
        put(m->netplay_settings.advertised_address, r.address);
        ui.frames(3, body);
        // click_item has to succeed for the disabled rows too, so its result only says that the
        // button was found and clicked. Whether the click did anything is judged by the call count
        // and by the dialog closing.
        ASSERT_TRUE(ui.click_item("Create Lobby", body));
        EXPECT_EQ(component.calls("lobby_create"), r.enabled ? 1 : 0);
        EXPECT_EQ(m->host_dialog_open != 0, !r.enabled);
        // Rows with a disabled button leave the dialog open. It is closed here and given two
        // frames to go away, and in_lobby returns to 0, so the next row starts from the same
        // state.
        m->host_dialog_open = 0;
        ui.frames(2, body);
        component.value["in_lobby"] = 0;
    }
}

TEST_F(NetplayDialogs, OnlineHostingOnAHeldPortTakesTheNextAndKeepsIt)
{
    netplay_set_port_probe(nullptr); // the real socket probe
    // A real UDP socket occupies the port. sin_port stays 0, so the system picks a free port at
    // bind, and getsockname tells which one; a fixed number could already be in use on the machine
    // running the test.
    int held = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_GE(held, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(held, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(getsockname(held, reinterpret_cast<sockaddr *>(&a), &len), 0);
    int port = ntohs(a.sin_port);

    headless::ui ui("held-port");
    auto body = dialogs(ui);
    open_host("127.0.0.1", std::to_string(port));
    ui.frames(3, body);
    ASSERT_TRUE(ui.click_item("Create Lobby", body));
    // The socket stays open until after the click. Closed any earlier, the preferred port would be
    // free again and the lobby would simply take it.
    close(held);

    std::string address = created_address();
    ASSERT_EQ(address.rfind("127.0.0.1:", 0), 0u) << address;
    int taken = std::atoi(address.c_str() + 10);
    // The search covers 32 ports, the preferred one included. With 40000 held, the result must lie
    // from 40001 to 40031.
    EXPECT_GT(taken, port);
    EXPECT_LT(taken, port + 32);
    // The port that was really used replaces the one typed in, both in the model and in the file,
    // so the next lobby starts from it. The newline in the searched text makes the match exact: a
    // saved 40001 would not pass for 4000.
    EXPECT_EQ(std::string(m->netplay_settings.preferred_port), std::to_string(taken));
    EXPECT_EQ(std::string(m->lan_lobby_address), address);
    EXPECT_NE(read_file(NETPLAY_SETTINGS_PATH).find("preferred_port=" + std::to_string(taken) + "\n"),
              std::string::npos);
    EXPECT_FALSE(m->host_dialog_open);
    EXPECT_EQ(m->lobby_seat_limit, m->max_players);
    // Not connected to the lobby server: the room is run as a LAN one.
    EXPECT_EQ(m->lan_lobby, 1);
}

TEST_F(NetplayDialogs, PortFailuresShowTheirTextsAndKeepTheDialogOpen)
{
    // A port can fail in two places. The probe may find it busy, and then the component is not
    // called at all; or lobby_create itself returns -4. In LAN mode both give the same text, while
    // online mode speaks of no free port nearby. Another negative result, here -1, gives the
    // general text.
    struct row {
        int play_mode;
        bool busy;
        int create_result;
        const char *text;
    } rows[] = {
        {1, true, 0, "Port 7790 is already in use. Choose a different port for this LAN lobby."},
        {1, false, -4, "Port 7790 is already in use. Choose a different port for this LAN lobby."},
        {2, false, -4, "No free UDP port near 7790. Try again."},
        {2, false, -1, "Could not create lobby."},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.text);
        headless::ui ui("port-failure-" + std::to_string(r.play_mode) + std::to_string(r.create_result));
        auto body = dialogs(ui);
        m->play_mode = r.play_mode;
        // The rows share one fixture, so the busy port of the first row has to be removed or the
        // later ones would never reach lobby_create.
        g_busy_ports.clear();
        if (r.busy)
            g_busy_ports.insert(7790);
        component.value["lobby_create"] = r.create_result;
        open_host("10.0.0.2", "7790");
        ui.frames(3, body);
        ASSERT_TRUE(ui.click_item("Create Lobby", body));
        // A busy port stops before the component is called. With -4 the count is exactly 1 in
        // online mode as well: only the probe leads to the next port, a refusal by the component
        // does not.
        EXPECT_EQ(component.calls("lobby_create"), r.busy ? 0 : 1);
        EXPECT_TRUE(headless::has(ui.dump(), "text", r.text));
        EXPECT_TRUE(m->host_dialog_open);
        // Cancel closes the dialog and forgets the error.
        ASSERT_TRUE(ui.click_item("Cancel", body));
        EXPECT_FALSE(m->host_dialog_open);
        EXPECT_FALSE(headless::has(ui.dump(), "text", r.text));
    }
}

TEST_F(NetplayDialogs, OnlineHostingWithEveryPortTakenGivesUp)
{
    // Marks 7790 to 7821, the full range of 32 ports that is searched. 7822 is still free, so a
    // search that went one port too far would create a lobby and fail the test.
    for (int p = 7790; p < 7790 + 32; ++p)
        g_busy_ports.insert(p);
    headless::ui ui("all-taken");
    auto body = dialogs(ui);
    open_host("10.0.0.2", "7790");
    ui.frames(3, body);
    ASSERT_TRUE(ui.click_item("Create Lobby", body));
    EXPECT_EQ(component.calls("lobby_create"), 0);
    EXPECT_TRUE(headless::has(ui.dump(), "text", "No free UDP port near 7790. Try again."));
}

TEST_F(NetplayDialogs, CreateLobbyHandsTheSettingsOverAndReadsBackTheComponentsPort)
{
    headless::ui ui("create-online");
    auto body = dialogs(ui);
    // This makes the room an online one, with lan_lobby at 0. The held-port test leaves it unset
    // and gets 1 in the same play mode.
    component.value["server_connected"] = 1;
    // The component reports another port than the one it was asked for. lobby_create is still
    // called with 7790, and afterwards the settings and the stored lobby address must both say
    // 7800.
    component.text["lobby_create_address"] = "10.0.0.2:7800";
    // The three values differ from each other, so a setting passed to the wrong call would show in
    // the log.
    m->rollback = 1;
    m->input_delay = 3;
    m->input_prediction = 9;
    open_host("10.0.0.2", "7790");
    put(m->host_password, "pw");
    ui.frames(3, body);
    ASSERT_TRUE(ui.click_item("Create Lobby", body));
    EXPECT_TRUE(component.called("rollback_set(1)"));
    EXPECT_TRUE(component.called("prediction_set(9)"));
    EXPECT_TRUE(component.called("input_delay_set(3)"));
    EXPECT_TRUE(component.called("lobby_create(\"Ada's Lobby\", \"10.0.0.2:7790\", \"pw\", 0, 4)"));
    EXPECT_EQ(std::string(m->netplay_settings.preferred_port), "7800");
    EXPECT_EQ(std::string(m->lan_lobby_address), "10.0.0.2:7800");
    EXPECT_EQ(m->lan_lobby, 0); // an online lobby
}

TEST_F(NetplayDialogs, ALobbyNameTheServerRefusesStaysInTheDialog)
{
    headless::ui ui("name-check");
    auto body = dialogs(ui);
    // A result other than 0 means the name is refused. The check comes before creation, so
    // lobby_create must not appear in the log and the text is shown inside the dialog.
    component.value["name_check"] = 1;
    open_host("10.0.0.2", "7790");
    ui.frames(3, body);
    ASSERT_TRUE(ui.click_item("Create Lobby", body));
    EXPECT_EQ(component.calls("lobby_create"), 0);
    EXPECT_TRUE(headless::has(ui.dump(), "text", "That lobby name can't be used. Please rename the lobby."));
}

TEST_F(NetplayDialogs, HostLobbyActionRefusesWithoutContentAndPromptsForAName)
{
    host.netplay_available = 1;
    m->netplay_available = 0; // netplay off: the content check fails
    host_lobby_action(m.get());
    EXPECT_STREQ(m->netplay_status, "Mount the supported .cue dump before hosting.");
    EXPECT_FALSE(m->host_dialog_open);

    m->netplay_available = 1;
    // Neither a typed name nor a signed-in one exists at this point, so there is nothing to call
    // the host and the dialog stays closed.
    m->player_name[0] = '\0';
    host_lobby_action(m.get());
    EXPECT_FALSE(m->host_dialog_open);

    // The signed-in name now takes the place of the empty player name. The lobby name is emptied
    // so that the default is built from it, giving "Grace's Lobby", and the old password is there
    // to show that opening the dialog clears it.
    component.text["signed_in_name"] = "Grace";
    m->lobby_name[0] = '\0';
    put(m->host_password, "old");
    host_lobby_action(m.get());
    EXPECT_TRUE(m->host_dialog_open);
    EXPECT_STREQ(m->lobby_name, "Grace's Lobby");
    EXPECT_STREQ(m->host_password, "");
    EXPECT_TRUE(component.called("server_connect()")); // online hosting connects first
}

TEST_F(NetplayDialogs, LobbyTypeOneSeatsFourAndLocksMaxPlayers)
{
    headless::ui ui("lobby-type");
    auto body = dialogs(ui);
    component.value["lobby_types_offered"] = 1;
    component.value["lobby_type_get"] = 1;
    open_host("10.0.0.2", "7790");
    ui.frames(3, body);
    EXPECT_EQ(m->max_players, 4);
    auto preview = launcher_harness::find_in_dump(ui.dump(), "text", "4");
    auto combo = launcher_harness::find_in_dump(ui.dump(), "item", "##host_max_players");
    // Both entries are checked before they are used, because the next line reads through them.
    ASSERT_TRUE(preview && combo);
    // A "4" could stand anywhere in the dialog. Having the same top edge as the combo shows that
    // this one is the combo's own value.
    EXPECT_EQ(preview->y0, combo->y0);
    EXPECT_TRUE(headless::has(ui.dump(), "text", "(set by lobby type)"));
    EXPECT_TRUE(headless::has(ui.dump(), "text", "P1/P2 on console A, P3/P4 on console B"));

    // Switching the type while the dialog is open takes effect on the following frames: the seats
    // drop from 4 to 2 although the host configuration allows 4.
    component.value["lobby_type_get"] = 0;
    ui.frames(2, body);
    EXPECT_EQ(m->max_players, 2);
    EXPECT_TRUE(headless::has(ui.dump(), "text", "(one console seats 2)"));
}

TEST_F(NetplayDialogs, MaxPlayersNotesFollowTheHostingMode)
{
    headless::ui ui("max-players");
    auto body = dialogs(ui);
    // LAN rooms seat 2, online ones 4.
    component.value["seat_limit_get"] = 2;
    m->play_mode = 1;
    open_host("10.0.0.2", "7790");
    // The slot is replaced by one whose answer depends on its argument, 2 for LAN and 4 for
    // online, so the two notes can only both be right if the dialog asks for each mode. The lambda
    // captures nothing, as it must to become a plain function pointer, and reaches the fake
    // through the context argument.
    component.ops.seat_limit_get = [](void *c, int lan) -> int {
        static_cast<netplay_fake::fake *>(c)->log.push_back("seat_limit_get(" + std::to_string(lan) + ")");
        return lan ? 2 : 4;
    };
    ui.frames(3, body);
    EXPECT_TRUE(headless::has(ui.dump(), "text", "(LAN / Direct IP rooms are 2-player)"));
    EXPECT_TRUE(headless::has(ui.dump(), "text", "Host online for up to 4 players."));
    EXPECT_FALSE(headless::has(ui.dump(), "item", "Allow Spectators")); // LAN only

    host.max_players = 2;
    // With the slot gone, the limit comes from the host configuration. The model reads its own
    // copy of that, so m->host is changed along with the fixture's host.
    component.ops.seat_limit_get = nullptr;
    m->host.max_players = 2;
    ui.frames(2, body);
    EXPECT_TRUE(headless::has(ui.dump(), "text", "(this game is 2-player)"));
}

TEST_F(NetplayDialogs, JoinDirectResults)
{
    // The rows with a bad port carry result 0, so if the join were called it would succeed. Their
    // empty status and the dialog staying open therefore show that the button was disabled and not
    // that the join failed.
    struct row {
        const char *port;
        int result;
        bool joined;
        const char *status;
    } rows[] = {
        {"7777", 0, true, ""},
        {"7777", -2, false, "Incorrect password."},
        {"7777", -3, false,
         "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, and the "
         "firewall allows the game port."},
        {"7777", -1, false, "Could not join (lobby full, already started, or game/version mismatch)."},
        {"65535", 0, true, ""},
        {"65536", 0, false, ""},
        {"0", 0, false, ""},
        {"77a", 0, false, ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.port) + " " + std::to_string(r.result));
        headless::ui ui("join-direct-" + std::string(r.port) + std::to_string(r.result));
        auto body = dialogs(ui);
        component.value["lobby_join"] = r.result;
        // The model and the fake are shared by the rows. Log, status and lan_lobby are reset so
        // that a value seen after the click was set by this row.
        component.log.clear();
        m->netplay_status[0] = '\0';
        m->lan_lobby = 0;
        m->join_direct_open = 1;
        put(m->join_host, "192.168.1.9");
        put(m->join_port, r.port);
        put(m->join_password, "pw");
        ui.frames(3, body);
        ASSERT_TRUE(ui.click_item("Join Direct", body));
        // 7777 and 65535 are the usable ports in the table. For the others the exact call must be
        // missing from the log, so one comparison covers both cases.
        bool valid = std::string(r.port) == "7777" || std::string(r.port) == "65535";
        EXPECT_EQ(component.called("lobby_join(\"lan:192.168.1.9:" + std::string(r.port) +
                                   "\", \"pw\", \"0.0.0.0:7778\")"),
                  valid);
        EXPECT_STREQ(m->netplay_status, r.status);
        EXPECT_EQ(m->join_direct_open == 0, r.joined);
        if (r.joined) {
            EXPECT_EQ(m->lan_lobby, 1);
            EXPECT_EQ(std::string(m->lan_lobby_address), "192.168.1.9:" + std::string(r.port));
            EXPECT_EQ(m->lobby_seat_limit, 4);
        }
        m->join_direct_open = 0;
        ui.frames(2, body);
    }
}

TEST_F(NetplayDialogs, JoinLobbyWithAPassword)
{
    lobby_summary locked{};
    put(locked.address, "lan:10.0.0.7:7777");
    locked.max_players = 1; // below 2: the model's limit
    locked.locked = 1;
    component.lobbies.push_back(locked);
    // Index 0 is the locked lobby added just above, the only one the component lists. The dialog
    // takes the address to join from this selection.
    m->selected_lobby = 0;
    m->join_lobby_open = 1;
    put(m->join_password, "wrong");
    headless::ui ui("join-lobby");
    auto body = dialogs(ui);
    component.value["lobby_join"] = -2;
    ui.frames(3, body);
    ASSERT_TRUE(ui.click_item("Join", body));
    EXPECT_STREQ(m->netplay_status, "Incorrect password.");
    EXPECT_TRUE(headless::has(ui.dump(), "text", "Incorrect password."));
    EXPECT_TRUE(m->join_lobby_open);

    component.value["lobby_join"] = 0;
    // The dialog stayed open after the wrong password, so the second attempt only changes the
    // field and clicks again. Its success must also clear the earlier error from the status line.
    put(m->join_password, "right");
    ASSERT_TRUE(ui.click_item("Join", body));
    EXPECT_TRUE(component.called("lobby_join(\"lan:10.0.0.7:7777\", \"right\", \"0.0.0.0:7778\")"));
    EXPECT_FALSE(m->join_lobby_open);
    EXPECT_EQ(m->lan_lobby, 1);
    EXPECT_STREQ(m->lan_lobby_address, "10.0.0.7:7777");
    // The lobby claims 1 seat, which is below the minimum of 2, so the model's own limit of 4 is
    // used.
    EXPECT_EQ(m->lobby_seat_limit, 4);
    EXPECT_STREQ(m->netplay_status, "");
}

// The footer's automatch control on the lobby browser.
struct NetplayFooter : NetplayDialogs {
    // The footer in a child exactly width wide (no padding), with or without
    // the automatch dialogs.
    std::function<void()> footer(headless::ui &ui, float width = 1000.0f, bool with_dialogs = true)
    {
        return [this, &ui, width, with_dialogs] {
            ImGui::BeginChild("footer", ImVec2(width, 92.0f));
            footer_draw(m.get(), ui.theme(), 92.0f);
            ImGui::EndChild();
            if (with_dialogs)
                automatch_dialog_draw(m.get(), ui.theme());
        };
    }
    // Adds a queue to those the component offers. The label may be empty, in which case the dialog
    // shows the id; description and release are the same for each queue.
    void queue(const std::string &id, const std::string &label)
    {
        automatch_queue q{};
        put(q.id, id);
        put(q.label, label);
        put(q.description, "Best of three");
        put(q.release, "1.2");
        component.queues.push_back(q);
    }
};

TEST_F(NetplayFooter, OneQueueJoinsAtOnceAndTwoOpenTheDialog)
{
    m->page = LAUNCHER_PAGE_NETPLAY;
    component.value["automatch_offered"] = 1;
    queue("ranked", "Ranked");
    headless::ui ui("one-queue");
    auto body = footer(ui);
    ui.frames(3, body);
    ASSERT_TRUE(ui.click_item("##np_automatch", body));
    // With a single queue no choice is needed, so the join goes out with an empty id and the
    // dialog is not opened.
    EXPECT_TRUE(component.called("queue_join(\"\")"));
    EXPECT_FALSE(m->automatch_open);

    // Queued: the label counts, a click leaves.
    component.value["queue_seconds"] = 75;
    component.value["queue_waiting"] = 3;
    ui.frames(2, body);
    EXPECT_TRUE(headless::has(ui.dump(), "text", "3 waiting"));
    ASSERT_TRUE(ui.click_item("##np_automatch", body));
    EXPECT_TRUE(component.called("queue_leave()"));

    queue("casual", "");
    // The join of the single queue is still in the log, so it is cleared before the test that two
    // queues send nothing until one is picked.
    component.log.clear();
    ASSERT_TRUE(ui.click_item("##np_automatch", body));
    EXPECT_EQ(component.calls("queue_join"), 0);
    EXPECT_TRUE(m->automatch_open);
    ui.frames(2, body);
    EXPECT_TRUE(headless::has(ui.dump(), "text", "Release 1.2"));
    // A queue without a label shows its id.
    ASSERT_TRUE(ui.click_item("casual", body));
    EXPECT_TRUE(component.called("queue_join(\"casual\")"));
    EXPECT_FALSE(m->automatch_open);
}

TEST_F(NetplayFooter, AFailedQueueJoinShowsTheComponentsText)
{
    // A result other than 0 is a failure. While the component has no error text of its own the
    // general sentence is shown; once automatch_error is set, that text replaces it.
    component.value["queue_join"] = 1;
    automatch_action(m.get(), 0);
    EXPECT_STREQ(m->netplay_status, "Could not join the automatch queue.");
    component.text["automatch_error"] = "Queue closed";
    automatch_action(m.get(), 0);
    EXPECT_STREQ(m->netplay_status, "Queue closed");
}

TEST_F(NetplayFooter, AutomatchTooltipsAndTheNarrowMenu)
{
    m->page = LAUNCHER_PAGE_NETPLAY;
    // The rows follow the order in which the tooltip is decided: first whether the slot exists,
    // then whether the server offers automatch, then the state. State 0 is idle, 1 is queued and 2
    // is an offer waiting for an answer. The waiting count only matters while queued.
    struct row {
        bool query;
        int offered, state, waiting;
        const char *tip;
    } rows[] = {
        {false, 0, 0, 0, "This build has no automatch support yet"},
        {true, 0, 0, 0, "This lobby server does not offer automatch"},
        {true, 1, 0, 0, "Queue for a match against anyone else waiting"},
        {true, 1, 1, 0, "Nobody else is waiting yet - click to leave"},
        {true, 1, 1, 2, "Others are waiting in this queue - click to leave"},
        {true, 1, 2, 0, "Answer the match offer to continue"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.tip);
        // A new fake for each row keeps the call counts apart. It dies at the end of the row while
        // the model still points at its table, which is why the model is given the fixture's table
        // again after the loop.
        netplay_fake::fake fresh;
        if (!r.query)
            fresh.ops.automatch_offered = nullptr;
        fresh.value["automatch_offered"] = r.offered;
        fresh.value["automatch_state"] = r.state;
        fresh.value["queue_waiting"] = r.waiting;
        m->netplay_host_ops = fresh.table();
        headless::ui ui(std::string("tip-") + std::to_string(&r - rows));
        // The dialogs are left out because state 2 would open the Match found popup over the
        // footer, and the button could then not be hovered.
        auto body = footer(ui, 1000.0f, false);
        ui.frames(2, body);
        auto button = launcher_harness::find_in_dump(ui.dump(), "item", "##np_automatch");
        ASSERT_TRUE(button);
        ui.hover(button->cx(), button->cy(), body);
        EXPECT_TRUE(headless::has(ui.dump(), "text", r.tip));
        // Pressing a disabled control does nothing.
        ui.click(button->cx(), button->cy(), body);
        // The control works when idle, where a click joins, and when queued, where it leaves;
        // either call counts as a reaction. Not offered, or with a match offer open, the click
        // must cause neither.
        bool enabled = r.offered && r.state < 2;
        EXPECT_EQ(fresh.calls("queue_join") + fresh.calls("queue_leave") > 0, enabled);
    }
    m->netplay_host_ops = component.table();

    // The two widths lie on either side of the switch: at 707 the actions fold into one menu, at
    // 708 the separate buttons fit. The window itself stays 1000 wide, so only the footer's own
    // width can decide.
    for (float width : {707.0f, 708.0f}) {
        headless::ui ui("narrow-" + std::to_string((int)width), 1000.0f, 400.0f);
        auto body = footer(ui, width);
        ui.frames(2, body);
        EXPECT_EQ(headless::has(ui.dump(), "item", "Actions##np_footer"), width < 708.0f);
        EXPECT_EQ(headless::has(ui.dump(), "item", "##np_host"), width >= 708.0f);
        if (width < 708.0f) {
            ASSERT_TRUE(ui.click_item("Actions##np_footer", body));
            ASSERT_TRUE(ui.click_item("Network Settings", body));
            EXPECT_TRUE(m->network_settings_open);
        }
    }

    // LAN mode offers Join Direct in the automatch place.
    m->play_mode = 1;
    headless::ui ui("lan-footer");
    auto body = footer(ui);
    ui.frames(2, body);
    EXPECT_FALSE(headless::has(ui.dump(), "item", "##np_automatch"));
    ASSERT_TRUE(ui.click_item("Join Direct", body));
    EXPECT_TRUE(m->join_direct_open);
}

TEST_F(NetplayDialogs, MatchFoundFollowsTheOfferFrameByFrame)
{
    headless::ui ui("match-found");
    auto body = dialogs(ui);
    component.value["automatch_state"] = 2;
    put(component.offer.opponent_name, "Rook");
    put(component.offer.opponent_handle, "rook");
    put(component.offer.queue_name, "Ranked");
    put(component.offer.country, "se");
    component.offer.latency_ms = 42;
    component.offer.seconds_left = 10;
    component.has_offer = true;
    ui.frames(3, body);
    EXPECT_TRUE(m->match_found_shown);
    auto name = launcher_harness::find_in_dump(ui.dump(), "text", "Rook");
    ASSERT_TRUE(name);
    auto handle = launcher_harness::find_in_dump(ui.dump(), "text", "@rook");
    ASSERT_TRUE(handle);
    EXPECT_GT(name->x0, handle->x0) << "the flag comes first on the name's line";
    EXPECT_TRUE(headless::has(ui.dump(), "text", "Queue: Ranked"));
    EXPECT_TRUE(headless::has(ui.dump(), "text", "Estimated latency: ~42 ms"));
    EXPECT_TRUE(headless::has(ui.dump(), "text", "Auto-declines in 10s"));

    // The number is changed in the component and a single frame is drawn, so the dialog has to
    // read the offer anew each frame instead of keeping the one it opened with.
    component.offer.seconds_left = 9;
    ui.frame(body);
    EXPECT_TRUE(headless::has(ui.dump(), "text", "Auto-declines in 9s"));
    component.offer.seconds_left = 4;
    ui.frame(body);
    EXPECT_TRUE(headless::has(ui.dump(), "text", "Auto-declines in 4s"));

    ASSERT_TRUE(ui.click_item("Accept", body));
    EXPECT_TRUE(component.called("match_offer_answer(1)"));

    // Accepted: waiting for the other side.
    component.value["automatch_state"] = 3;
    // A negative latency means it is not known and is shown in words, not as a number of
    // milliseconds.
    component.offer.latency_ms = -1;
    ui.frames(2, body);
    EXPECT_TRUE(headless::has(ui.dump(), "text", "Waiting for Rook to accept..."));
    EXPECT_TRUE(headless::has(ui.dump(), "text", "Estimated latency: unknown"));
    EXPECT_FALSE(headless::has(ui.dump(), "item", "Accept"));

    // The offer went away: the popup closes and a new one opens again.
    component.value["automatch_state"] = 0;
    ui.frames(2, body);
    EXPECT_FALSE(m->match_found_shown);
    EXPECT_FALSE(headless::has(ui.dump(), "item", "Decline"));
    component.value["automatch_state"] = 2;
    // State 2 without any offer details still opens the popup, with a general sentence in place of
    // the name, and Decline must still send its answer.
    component.has_offer = false;
    ui.frames(3, body);
    EXPECT_TRUE(headless::has(ui.dump(), "text", "An opponent is ready."));
    ASSERT_TRUE(ui.click_item("Decline", body));
    EXPECT_TRUE(component.called("match_offer_answer(0)"));
}

TEST_F(NetplayDialogs, ReportsGoOutWithTheReasonsCode)
{
    headless::ui ui("report");
    auto body = dialogs(ui);
    m->report_open = 1;
    put(m->report_message_id, "msg-7");
    put(m->report_name, "Rook");
    m->report_reason = 9; // from an older state
    put(m->report_note, "rude");
    ui.frames(3, body);
    EXPECT_TRUE(headless::has(ui.dump(), "text", "Harassment"));
    // Any result but 0 keeps the dialog open with its error, so the note is not lost. The reason 9
    // lies outside the list and is treated as the first one, both in the text shown and in the
    // code sent.
    component.value["message_report"] = 1;
    ASSERT_TRUE(ui.click_item("Send Report", body));
    EXPECT_TRUE(component.called("message_report(\"msg-7\", 1, \"harassment\", \"rude\")"));
    EXPECT_TRUE(headless::has(ui.dump(), "text", "Could not send the report. Are you still connected?"));
    EXPECT_TRUE(m->report_open);

    component.value["message_report"] = 0;
    // A valid reason near the end of the list goes out with its own code, unlike the 9 above,
    // which fell back to harassment.
    m->report_reason = 6;
    ASSERT_TRUE(ui.click_item("Send Report", body));
    EXPECT_TRUE(component.called("message_report(\"msg-7\", 1, \"other\", \"rude\")"));
    EXPECT_FALSE(m->report_open);
    EXPECT_STREQ(m->netplay_status, "Report sent to the moderation queue.");

    // Without the slot the report cannot be sent.
    component.ops.message_report = nullptr;
    component.log.clear();
    m->report_open = 1;
    ui.frames(3, body);
    ASSERT_TRUE(ui.click_item("Send Report", body));
    EXPECT_TRUE(m->report_open);
}

TEST_F(NetplayDialogs, NetworkSettingsSavesReconnectsOrRestores)
{
    headless::ui ui("network-settings");
    auto body = dialogs(ui);
    component.text["lobby_url_get"] = "wss://old.example";
    network_settings_action(m.get());
    EXPECT_STREQ(m->netplay_settings.lobby_url, "wss://old.example");
    // The edit comes after the action, which fills the field from the component and would
    // overwrite it. Cancel must then undo the edit and write no file.
    put(m->netplay_settings.lobby_url, "wss://edited.example");
    ui.frames(3, body);
    ASSERT_TRUE(ui.click_item("Cancel", body));
    EXPECT_FALSE(m->network_settings_open);
    EXPECT_STREQ(m->netplay_settings.lobby_url, "wss://old.example");
    EXPECT_FALSE(fs::exists(NETPLAY_SETTINGS_PATH));

    network_settings_action(m.get());
    // An empty address makes Save do nothing: the click lands, but the dialog stays open, which
    // the next step relies on when it enters a proper address.
    m->netplay_settings.lobby_url[0] = '\0';
    ui.frames(3, body);
    ASSERT_TRUE(ui.click_item("Save", body));
    EXPECT_TRUE(m->network_settings_open); // nothing to save

    put(m->netplay_settings.lobby_url, "wss://new.example");
    ASSERT_TRUE(ui.click_item("Save", body));
    // Saving does three things: it hands the new address to the component, connects again so that
    // the address takes effect, and writes it to the settings file.
    EXPECT_TRUE(component.called("lobby_url_set(\"wss://new.example\")"));
    EXPECT_TRUE(component.called("server_connect()"));
    EXPECT_NE(read_file(NETPLAY_SETTINGS_PATH).find("lobby_url=wss://new.example\n"), std::string::npos);
    EXPECT_FALSE(m->network_settings_open);
}

// A name the way the netplay views show it, with the player menu after it.
struct PlayerMenu : NetplayDialogs {
    // The menu belongs to the item drawn just before it, so nothing may come between the
    // Selectable and player_menu_draw. The strings are kept as bare pointers; the tests pass
    // literals, which outlive the returned function.
    std::function<void()> row(headless::ui &ui, const char *account, const char *name, const char *message)
    {
        return [this, &ui, account, name, message] {
            ImGui::Selectable(name);
            player_menu_draw(m.get(), ui.theme(), account, name, message);
            report_message_dialog_draw(m.get(), ui.theme());
            ignored_blocked_dialog_draw(m.get(), ui.theme());
        };
    }
    void right_click(headless::ui &ui, const std::string &label, const std::function<void()> &body,
                     const char *kind = "item")
    {
        // kind tells what to look for in the dump: "item" for a widget, "text" for a name that is
        // only drawn, as in the chat.
        auto r = launcher_harness::find_in_dump(ui.dump(), kind, label);
        ASSERT_TRUE(r) << label;
        ui.key(ImGuiKey_Escape, body); // a menu still open closes first
        ImGuiIO &io = ImGui::GetIO();
        // Move, press and release are each given their own frame, so that Dear ImGui has the mouse
        // over the name before the button goes down. The two frames at the end let the menu
        // appear, ready for click_item.
        io.AddMousePosEvent(r->cx(), r->cy());
        ui.frame(body);
        io.AddMouseButtonEvent(1, true);
        ui.frame(body);
        io.AddMouseButtonEvent(1, false);
        ui.frames(2, body);
    }
    void right_click_text(headless::ui &ui, const std::string &label, const std::function<void()> &body)
    {
        right_click(ui, label, body, "text");
    }
};

TEST_F(PlayerMenu, BlockingAPlayerListsThemAndPublishes)
{
    headless::ui ui("block");
    auto body = row(ui, "acct-rook", "Rook", "msg-1");
    ui.frames(2, body);
    right_click(ui, "Rook", body);
    EXPECT_TRUE(headless::has(ui.dump(), "item", "Ignore Player"));
    ASSERT_TRUE(ui.click_item("Block Player", body));
    EXPECT_EQ(moderation_kind_of("acct-rook"), MODERATION_BLOCKED);
    std::string file = read_file(dir / "moderation.ini");
    EXPECT_NE(file.find("[blocked]\nacct-rook = Rook\n"), std::string::npos) << file;
    component.value["server_connected"] = 1;
    // The block list is published by this call and not by the menu click itself, so the test
    // connects first and then syncs. The same call after the removal must send an empty list, or
    // the server would keep the old entry.
    block_list_sync(m.get());
    EXPECT_TRUE(component.called("block_list_publish(\"acct-rook\")"));

    // Blocked includes ignored: that item is shown ticked and cannot be used.
    right_click(ui, "Rook", body);
    ui.hover(launcher_harness::find_in_dump(ui.dump(), "item", "Ignore Player")->cx(),
             launcher_harness::find_in_dump(ui.dump(), "item", "Ignore Player")->cy(), body);
    EXPECT_TRUE(headless::has(ui.dump(), "text", "Already blocked, which includes this"));
    // The click lands on a disabled item. If it worked, the player would drop from blocked to
    // ignored, so the kind is checked again afterwards.
    ASSERT_TRUE(ui.click_item("Ignore Player", body));
    EXPECT_EQ(moderation_kind_of("acct-rook"), MODERATION_BLOCKED);

    // The review dialog removes the entry.
    right_click(ui, "Rook", body);
    ASSERT_TRUE(ui.click_item("Moderation list...", body));
    EXPECT_TRUE(m->moderation_open);
    ui.frames(2, body);
    EXPECT_TRUE(headless::has(ui.dump(), "text", "Blocked"));
    ASSERT_TRUE(ui.click_item("Remove", body));
    EXPECT_EQ(moderation_count(), 0);
    ui.frames(2, body);
    EXPECT_TRUE(headless::has(ui.dump(), "text", "Nobody is ignored or blocked."));
    EXPECT_EQ(read_file(dir / "moderation.ini").find("acct-rook"), std::string::npos);
    block_list_sync(m.get());
    EXPECT_TRUE(component.called("block_list_publish(\"\")"));
    ASSERT_TRUE(ui.click_item("Close", body));
    EXPECT_FALSE(m->moderation_open);
}

TEST_F(PlayerMenu, IgnoreTogglesAndReportOpensTheDialog)
{
    headless::ui ui("ignore");
    auto body = row(ui, "acct-ada", "Ada", "msg-9");
    ui.frames(2, body);
    right_click(ui, "Ada", body);
    ASSERT_TRUE(ui.click_item("Ignore Player", body));
    EXPECT_EQ(moderation_kind_of("acct-ada"), MODERATION_IGNORED);
    // The same item sets and clears the mark, so the second click must bring the player back to no
    // entry at all.
    right_click(ui, "Ada", body);
    ASSERT_TRUE(ui.click_item("Ignore Player", body));
    EXPECT_EQ(moderation_kind_of("acct-ada"), MODERATION_NONE);

    // Leftovers from an earlier report. Opening the dialog from the menu must reset the reason to
    // 0 and empty the note, so that they are not sent with a new message.
    m->report_reason = 3;
    put(m->report_note, "old note");
    right_click(ui, "Ada", body);
    ASSERT_TRUE(ui.click_item("Report Message...", body));
    EXPECT_TRUE(m->report_open);
    EXPECT_STREQ(m->report_message_id, "msg-9");
    EXPECT_STREQ(m->report_name, "Ada");
    EXPECT_EQ(m->report_reason, 0);
    EXPECT_STREQ(m->report_note, "");
    ui.frames(2, body);
    EXPECT_TRUE(headless::has(ui.dump(), "text", "Reporting a message from"));
}

TEST_F(PlayerMenu, SignedOutPlayersAndOtherModes)
{
    headless::ui ui("signed-out");
    // No account, no name and no message id. The menu still opens, headed "Player" in place of the
    // name, but explains why ignoring is impossible instead of offering it.
    auto named = [&] {
        ImGui::Selectable("(signed out)");
        player_menu_draw(m.get(), ui.theme(), "", "", nullptr);
    };
    ui.frames(2, named);
    right_click(ui, "(signed out)", named);
    EXPECT_TRUE(headless::has(ui.dump(), "text", "Player"));
    EXPECT_TRUE(headless::has(ui.dump(), "text", "Signed-out players cannot be ignored:"));
    EXPECT_FALSE(headless::has(ui.dump(), "item", "Block Player"));

    // LAN play has no accounts: no menu at all.
    m->play_mode = 1;
    auto lan = [&] {
        ImGui::Selectable("Lan Player");
        // Account, name and message are all given here, so it can only be the play mode that keeps
        // the menu from appearing.
        player_menu_draw(m.get(), ui.theme(), "acct", "Lan Player", "msg");
    };
    ui.frames(2, lan);
    right_click(ui, "Lan Player", lan);
    EXPECT_FALSE(headless::has(ui.dump(), "item", "Block Player"));
}

} // namespace

namespace {

// The chat box with the server chat of the test component.
struct ChatModeration : PlayerMenu {
    chat_ops chat{};
    // What the chat box keeps from one frame to the next. The caller owns it, so it lives in the
    // fixture and not in the drawing function, where it would start over each frame.
    char edit[256] = "";
    int32_t seen = 0;
    uint8_t refocus = 0;

    void SetUp() override
    {
        // The base part comes first: it builds the model and loads an empty moderation list from
        // the new folder. The chat then uses the server chat slots of the fake together with their
        // context, which those functions need to find their data.
        PlayerMenu::SetUp();
        const netplay_host_ops *o = component.table();
        chat.context = o->context;
        chat.send = o->server_chat_send;
        chat.count = o->server_chat_count;
        chat.get = o->server_chat_get;
        line("Rook", "acct-rook", "m1", "first from rook");
        line("Ada", "acct-ada", "m2", "hello from ada");
        line("Rook", "acct-rook", "m3", "second from rook");
    }
    // Adds one message to the fake's server chat. The sequence is the size before adding plus 1,
    // so the three lines from SetUp are numbered 1, 2 and 3.
    void line(const char *name, const char *account, const char *id, const char *text)
    {
        chat_message c{};
        put(c.sender_name, name);
        put(c.sender_account_id, account);
        put(c.message_id, id);
        put(c.text, text);
        c.sequence = static_cast<int32_t>(component.server_chat.size()) + 1;
        component.server_chat.push_back(c);
    }
    std::function<void()> box(headless::ui &ui)
    {
        return [this, &ui] {
            ImGui::BeginChild("chat", ImVec2(600.0f, 400.0f));
            // edit, seen and refocus are passed by address, so the chat box updates the fixture's
            // copies. The review dialog is drawn after the child has ended, outside the chat's own
            // window.
            lobby_chat_draw(m.get(), ui.theme(), &chat, "server_chat", "CHAT", "No messages yet.", "Say hello",
                            "Could not send.", edit, sizeof edit, &seen, &refocus);
            ImGui::EndChild();
            ignored_blocked_dialog_draw(m.get(), ui.theme());
        };
    }
};

TEST_F(ChatModeration, BlockingASenderHidesTheirLinesUntilTheReviewRemovesThem)
{
    headless::ui ui("chat-block");
    auto body = box(ui);
    ui.frames(3, body);
    ASSERT_TRUE(headless::has(ui.dump(), "text", "first from rook"));
    // The sender's name in the chat is drawn text and not a widget, hence the text variant of the
    // click.
    right_click_text(ui, "Rook", body);
    ASSERT_TRUE(ui.click_item("Block Player", body));
    ui.frames(2, body);
    // Both lines from this sender must go although only one name was clicked, since blocking works
    // on the account. The other sender's line between them has to stay.
    EXPECT_FALSE(headless::has(ui.dump(), "text", "first from rook"));
    EXPECT_FALSE(headless::has(ui.dump(), "text", "second from rook"));
    EXPECT_TRUE(headless::has(ui.dump(), "text", "hello from ada"));
    EXPECT_NE(read_file(dir / "moderation.ini").find("[blocked]\nacct-rook = Rook\n"), std::string::npos);
    component.value["server_connected"] = 1;
    block_list_sync(m.get());
    EXPECT_TRUE(component.called("block_list_publish(\"acct-rook\")"));

    m->moderation_open = 1;
    ui.frames(3, body);
    ASSERT_TRUE(ui.click_item("Remove", body));
    ui.frames(2, body);
    // The lines return without being sent again: blocking only leaves them out when drawing, and
    // the component still holds the messages.
    EXPECT_TRUE(headless::has(ui.dump(), "text", "first from rook"));
    EXPECT_EQ(moderation_count(), 0);
}

} // namespace
