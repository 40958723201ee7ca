// The lobby room against the test component on a headless Dear ImGui
// context: the snapshot, the seat tables with their statuses and tooltips,
// drag and drop, the swap request, PLAY and Leave Lobby in the footer row.
#include "launcher/netplay/lobby.h"
#include "launcher/pages/lobby_room.h"
#include "tests/launcher/pages/headless_ui.h"
#include "tests/support/netplay_fake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Time stands still unless a test moves it. SetUp installs fake_clock and puts this back to
// 1000.0, so the thirty-second decline window is crossed by adding to g_now instead of sleeping.
double g_now = 1000.0;
double fake_clock() { return g_now; }

// Fills a fixed-size field and keeps it terminated: at most N - 1 bytes are copied, so longer text
// is cut. A 4-byte field given "music" ends up holding "mus".
template <size_t N> void put(char (&field)[N], const std::string &text)
{
    // The zeroing supplies the terminator, since the memcpy below copies only the characters
    // themselves. It also wipes what a longer earlier text would leave behind.
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// Builds a player who blocks nothing: a copy of the game, no mods reported, no files missing.
// Tests then change only the field they are about. The account id is derived from the name, so two
// members with the same name would share an id.
lobby_member member(int seat, const std::string &name)
{
    lobby_member m{};
    m.seat = seat;
    put(m.name, name);
    put(m.account_id, "id-" + name);
    m.has_content = 1;
    m.latency_ms = 20;
    return m;
}

// The seat is the lobby-wide number, not a row of the spectator table. With a first spectator seat
// of 3, spectator(3, "Eve") is drawn as S1.
lobby_member spectator(int seat, const std::string &name)
{
    lobby_member m = member(seat, name);
    m.spectator = 1;
    return m;
}

// Joins the fake component, the host configuration, the model and the headless window. Members are
// destroyed in reverse order, so the window and the model go before the component whose table the
// host was given; keep that order when adding fields.
struct Room : ::testing::Test {
    netplay_fake::fake component;
    launcher_host_config host{};
    std::unique_ptr<launcher_model> model;
    std::unique_ptr<headless::ui> ui;

    void SetUp() override
    {
        // The host fields are filled before model_for is called, because the model is built from
        // them. Setting them afterwards would mean changing model->host as well.
        host.netplay_available = 1;
        host.netplay_ops = component.table();
        host.max_players = 4;
        model = headless::model_for(host);
        model->page = LAUNCHER_PAGE_LOBBY;
        ui = std::make_unique<headless::ui>("room");
        // The room is drawn only while the component itself reports a lobby; the model's page
        // alone is not enough.
        component.value["in_lobby"] = 1;
        component.value["seat_count"] = 4;
        g_now = 1000.0;
        netplay_set_clock(fake_clock);
        // These resets take no model, so what they clear outlives a fixture. Without them a
        // "Later" or a running decline window from one test would hide the prompt the next one
        // looks for.
        lobby_swap_decline_reset();
        lobby_rom_prompt_reset();
        lobby_mod_files_prompt_reset();
    }
    // Withdraws fake_clock after each test, because the clock is set for the whole process and not
    // for one model.
    void TearDown() override { netplay_set_clock(nullptr); }

    // A verified cartridge, as far as the PLAY gate asks.
    void content_ready()
    {
        model->content_selected = 1;
        std::strcpy(model->content_size_text, "1.00 MB");
        std::strcpy(model->content_path, "/roms/game.sfc");
    }
    // Ana hosts from P1 (the local player), Bo sits in P2; the local copy is
    // verified, so no Game ROM needed modal covers the room.
    void host_room()
    {
        content_ready();
        component.value["is_host"] = 1;
        lobby_member me = member(0, "Ana");
        me.is_host = 1;
        me.is_you = 1;
        // Assigning replaces the whole list, so changes made to a member before this call are
        // lost. Tests rely on the order: index 0 is the host Ana, index 1 is the guest Bo.
        component.members = {me, member(1, "Bo")};
    }
    // Taking a snapshot is not a pure read: it also stores the seat count it found in
    // model->lobby_seat_limit, which later snapshots can fall back on.
    lobby_room_state snapshot()
    {
        lobby_room_state room;
        lobby_room_snapshot(model.get(), component.table(), &room);
        return room;
    }
    // The page and the footer row under it, as the window draws them.
    std::function<void()> body()
    {
        // The lambda reads the model on every frame it is run for, not once when it is made. A
        // click spans several frames, and Leave Lobby changes the page during one of them; the
        // page test keeps the remaining frames from drawing a room that was left.
        return [this] {
            if (model->page != LAUNCHER_PAGE_LOBBY)
                return; // the window shows another page
            ImGui::BeginChild("body", ImVec2(0.0f, 780.0f));
            lobby_page_draw(model.get(), ui->theme());
            // Dear ImGui wants EndChild after every BeginChild, whatever BeginChild returned, so
            // there is no condition around the drawing.
            ImGui::EndChild();
            lobby_side_panel_draw(model.get(), ui->theme(), 10.0f, 800.0f, 810.0f, 44.0f, 1080.0f);
        };
    }
    // Two frames by default, because Dear ImGui works out hovering and sizes partly from the frame
    // before. Tests that look at what a single frame does ask for draw(1).
    const std::string &draw(int frames = 2) { return ui->frames(frames, body()); }
    // Returns a std::string so that EXPECT_EQ compares the characters and not the address of the
    // model's buffer.
    std::string status() const { return model->netplay_status; }
};

TEST_F(Room, TheSnapshotPlacesSeatsAndSpectators)
{
    lobby_member host_row = member(0, "Ana");
    host_row.is_host = 1;
    host_row.is_you = 1;
    // Ana lacks a copy on purpose. If the host were counted like the others, not_ready_count below
    // would be 3 instead of 2.
    host_row.has_content = 0; // the host never counts as not ready
    lobby_member needs_files = member(1, "Bo");
    needs_files.mods_reported = 1;
    needs_files.files_missing = 2;
    // Cy lacks both a mod and a file but is counted once, as not ready. That is why
    // needing_files_count stays at 1, for Bo alone.
    lobby_member needs_mods = member(2, "Cy");
    needs_mods.mods_reported = 1;
    needs_mods.mods_missing = 1;
    needs_mods.files_missing = 1;
    lobby_member no_copy = member(3, "Di");
    no_copy.has_content = 0;
    // Seat 5 is inside the six-seat room and no one else claims it, so only the empty name can
    // keep it from counting as occupied.
    lobby_member unnamed = member(5, "");
    // Di and Eve both carry seat 3 without clashing: the spectator flag sends Eve to the other
    // table. Far and Out have seats beyond the end of their tables and must vanish instead of
    // writing past the arrays.
    component.members = {host_row,        needs_files,          needs_mods,          no_copy,
                         member(9, "Far"), spectator(3, "Eve"), spectator(7, "Out"), unnamed};
    component.value["is_host"] = 1;
    component.value["spectators_present"] = 1;
    // Six spectator seats are reported but four are kept, so with a first seat of 3 the table
    // covers seats 3 to 6. Eve lands in row 3 - 3 = 0, while seat 7 would be row 4, one past the
    // last.
    component.value["spectator_seat_count"] = 6;
    component.value["spectator_first_seat"] = 3;
    component.value["seat_count"] = 6;

    lobby_room_state room = snapshot();
    EXPECT_TRUE(room.am_host);
    EXPECT_EQ(room.seat_count, 6);
    EXPECT_EQ(room.spectator_seat_count, 4); // at most four
    EXPECT_EQ(room.spectator_first_seat, 3);
    EXPECT_STREQ(room.spectators[0].name, "Eve");
    EXPECT_EQ(room.spectator_occupied[0], 1);
    EXPECT_EQ(room.spectator_occupied[3], 0); // seat 7 lies past S4: dropped
    EXPECT_EQ(room.seat_occupied[5], 0);      // a nameless member is no occupant
    // The four are Ana, Bo, Cy and Di. Eve is seated too, but spectators are not part of this
    // count.
    EXPECT_EQ(room.occupied_count, 4);        // seat 9 lies outside the room
    EXPECT_EQ(room.needing_files_count, 1);
    // Cy for the missing mod and Di for the missing copy.
    EXPECT_EQ(room.not_ready_count, 2);
    // The reported count is remembered here; the cases below show when the remembered value is
    // used.
    EXPECT_EQ(model->lobby_seat_limit, 6);

    // A first seat of 0 hides the spectators even when some are present.
    component.value["spectator_first_seat"] = 0;
    EXPECT_EQ(snapshot().spectator_seat_count, 0);

    // Seat counts: a reported 1 falls back to the remembered limit, then to
    // the host's player limit; 12 is clamped to 8.
    struct row {
        int reported;
        int remembered;
        int seats;
    };
    // Traced: a reported 1 is no usable room size, so {1, 3} gives the remembered 3 and {1, 0}
    // goes on to max_players, 4. A usable report wins over the memory, so {2, 5} gives 2.
    for (row r : {row{1, 3, 3}, row{1, 0, 4}, row{0, 0, 4}, row{12, 0, 8}, row{2, 5, 2}}) {
        SCOPED_TRACE(std::to_string(r.reported) + " / " + std::to_string(r.remembered));
        component.value["seat_count"] = r.reported;
        // Set again for every case, because the snapshot before may have overwritten it with its
        // own result.
        model->lobby_seat_limit = r.remembered;
        EXPECT_EQ(snapshot().seat_count, r.seats);
    }
    // A missing slot is treated like an unusable report: with nothing remembered either, the
    // host's limit of 4 decides.
    component.remove(&netplay_host_ops::seat_count);
    model->lobby_seat_limit = 0;
    EXPECT_EQ(snapshot().seat_count, 4);

    // Two consoles: four seats or more and the lobby type says so.
    component.value["seat_count"] = 4;
    // With the slot null, the 4 stored just above is never asked for and the remembered limit
    // decides alone. At 4 the room has two consoles; at 3 it has one, although the lobby type
    // still says otherwise.
    component.ops.seat_count = nullptr;
    model->lobby_seat_limit = 4;
    component.value["lobby_type_get"] = 1;
    EXPECT_TRUE(snapshot().two_console);
    model->lobby_seat_limit = 3;
    EXPECT_FALSE(snapshot().two_console);
}

TEST_F(Room, TheTablesShowSeatsSpectatorsAndTheirLabels)
{
    host_room();
    // Eve shows up in the spectator table but not in "2 / 4 seated", which counts only Ana and Bo.
    component.members.push_back(spectator(3, "Eve"));
    component.value["spectators_present"] = 1;
    component.value["spectator_seat_count"] = 2;
    component.value["spectator_first_seat"] = 3;
    const std::string &d = draw();
    for (const char *label : {"PLAYERS", "  2 / 4 seated", "Players", "Spectators", "P1", "P4", "S1", "S2", "Ana",
                              "Bo", "Eve", "Open slot", "Open seat", "Watching", "Host", "20 ms"})
        EXPECT_TRUE(headless::has(d, "text", label)) << label;
    EXPECT_FALSE(headless::has(d, "text", "P5"));
    // The hint depends on the tables drawn. It mentions dragging between them only while there are
    // two; the one-table wording is checked further down.
    EXPECT_TRUE(headless::has(d, "text", "Drag a row to move a player; drag between the tables to move somebody in "
                                         "or out of play."));
    // In Dear ImGui the part of a label after ## is identity only and is not drawn, so such
    // controls are looked up as items and not as text.
    EXPECT_TRUE(headless::has(d, "item", "##kick"));
    EXPECT_TRUE(headless::has(d, "text", "CHAT"));

    // A first seat of 0: no spectator table, one table without a title.
    component.value["spectator_first_seat"] = 0;
    const std::string &e = draw();
    EXPECT_FALSE(headless::has(e, "text", "Spectators"));
    EXPECT_FALSE(headless::has(e, "text", "Players"));
    EXPECT_FALSE(headless::has(e, "text", "S1"));
    EXPECT_TRUE(headless::has(e, "text", "Drag a row to move a player to another seat."));

    // Seat counts 1 and 12 as drawn.
    component.value["seat_count"] = 12;
    const std::string &f = draw();
    EXPECT_TRUE(headless::has(f, "text", "P8"));
    EXPECT_FALSE(headless::has(f, "text", "P9"));
    component.value["seat_count"] = 1;
    // The draws with 12 seats may have left a remembered limit, which ranks before the host's
    // player limit. Clearing it lets the fallback reach 4.
    model->lobby_seat_limit = 0;
    const std::string &g = draw();
    EXPECT_TRUE(headless::has(g, "text", "P4")); // the host's player limit
    EXPECT_FALSE(headless::has(g, "text", "P5"));

    // Without the chat slots the side says so.
    component.remove(&netplay_host_ops::lobby_chat_get);
    EXPECT_TRUE(headless::has(draw(), "text", "This build does not have lobby chat."));

    // Not in the lobby any more.
    component.value["in_lobby"] = 0;
    // The model's page is still the lobby here; the component's word alone replaces the seat
    // tables with the notice. The escaped bytes in these strings are UTF-8: the ellipsis here, the
    // em dash in others.
    const std::string &h = draw();
    EXPECT_TRUE(headless::has(h, "text", "Leaving lobby\xE2\x80\xA6"));
    EXPECT_FALSE(headless::has(h, "text", "PLAYERS"));
}

TEST_F(Room, TheTwoConsoleLobbySaysWhenConsoleBIsEmpty)
{
    host_room();
    // Together with the four seats from SetUp this turns on the two-console layout. Ana and Bo
    // fill Console A, so B starts out empty.
    component.value["lobby_type_get"] = 1;
    const std::string &d = draw();
    EXPECT_TRUE(headless::has(d, "text", "Duolace lobby"));
    EXPECT_TRUE(headless::has(d, "text", "Console A \xE2\x80\x94 Players 1 & 2"));
    EXPECT_TRUE(headless::has(d, "text", "Console B \xE2\x80\x94 Players 3 & 4"));
    EXPECT_TRUE(headless::has(
        d, "text", "Console B is empty \xE2\x80\x94 the match will start as a standard 2-player race."));
    // Seat 3 is P4, the second place on Console B. One player there is enough to drop the warning;
    // P3 may stay open.
    component.members.push_back(member(3, "Cy"));
    EXPECT_FALSE(headless::has(
        draw(), "text", "Console B is empty \xE2\x80\x94 the match will start as a standard 2-player race."));
}

TEST_F(Room, StatusesAndTheFirstMatchingTooltip)
{
    struct row {
        const char *what;
        lobby_member m;
        // Says through which table the member is looked at. The status follows the table and not
        // the member's own spectator flag, which stays 0 in every row here.
        bool spectator_table;
        const char *status;
        const char *tooltip;
    };
    // Starts from a ready Bo and applies one change, so each row shows only what makes its status
    // differ from "Connected".
    auto with = [](std::function<void(lobby_member &)> f) {
        lobby_member m = member(1, "Bo");
        f(m);
        return m;
    };
    // Rows with two conditions fix the precedence. A missing mod hides missing files, and missing
    // files hide a missing copy. Being host decides the status in either table, yet in the
    // spectator table the tooltip is still the one about watching.
    const std::vector<row> rows = {
        {"host", with([](lobby_member &m) { m.is_host = 1; }), false, "Host", ""},
        {"host with bios", with([](lobby_member &m) { m.is_host = 1, m.bios_known = 1, m.has_bios_dump = 1; }), false,
         "Host", "BIOS: SCPH-1001"},
        {"spectator", with([](lobby_member &) {}), true, "Watching",
         "Runs the match in sync. Its controllers do not reach the game."},
        {"host watching", with([](lobby_member &m) { m.is_host = 1; }), true, "Host",
         "Runs the match in sync. Its controllers do not reach the game."},
        {"missing mod", with([](lobby_member &m) { m.mods_reported = 1, m.mods_missing = 1, m.files_missing = 1; }),
         false, "Needs mods", ""},
        {"missing files", with([](lobby_member &m) {
             // The repeated entry must appear once in the tooltip. This fixture has no mod
             // provider to ask for labels, so the part after the slash is shown: "feat, other".
             m.mods_reported = 1, m.files_missing = 1;
             put(m.files_needed, "pkg/feat;pkg/other;pkg/feat");
         }),
         false, "Needs files", "Has to select: feat, other"},
        {"no copy", with([](lobby_member &m) { m.has_content = 0, m.bios_known = 1; }), false, "Not ready",
         "Has not selected their copy of the game yet."},
        {"no copy, missing files", with([](lobby_member &m) { m.has_content = 0, m.mods_reported = 1, m.files_missing = 1; }),
         false, "Needs files", "Has to select: "},
        {"connected", with([](lobby_member &) {}), false, "Connected", ""},
        {"openbios, no dump", with([](lobby_member &m) { m.bios_known = 1, m.uses_openbios = 1; }), false, "Connected",
         "BIOS: OpenBIOS (no SCPH dump)"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // Ana only fills row 0, so that the status is asked for row 1 and a mix-up of rows would
        // show. The table is built on these local arrays and is used only while they live.
        lobby_member members[2] = {member(0, "Ana"), r.m};
        uint8_t occupied[2] = {1, 1};
        lobby_seat_table table{members, occupied, 2, 0, r.spectator_table, r.spectator_table ? "S" : "P"};
        lobby_member_status s = lobby_member_status_of(model.get(), table, 1);
        EXPECT_STREQ(s.text, r.status);
        EXPECT_EQ(s.tooltip, r.tooltip);
    }
    // An unoccupied row reads "Waiting" whatever the zeroed member contains; occupancy is looked
    // at before the member's fields.
    lobby_member members[1] = {};
    uint8_t occupied[1] = {0};
    lobby_seat_table empty{members, occupied, 1, 0, false, "P"};
    lobby_member_status s = lobby_member_status_of(model.get(), empty, 0);
    EXPECT_STREQ(s.text, "Waiting");
    EXPECT_EQ(s.tone, LOBBY_TONE_DIM);

    // As drawn: hovering a status shows its tooltip.
    host_room();
    component.members[1].has_content = 0;
    auto r = launcher_harness::find_in_dump(draw(), "text", "Not ready");
    // The assertion ends the test here if the text was not drawn; the next line would otherwise
    // read through an empty result.
    ASSERT_TRUE(r);
    ui->hover(r->cx(), r->cy(), body());
    EXPECT_TRUE(headless::has(ui->dump(), "text", "Has not selected their copy of the game yet."));
}

TEST_F(Room, PlaysReasonsComeInOrder)
{
    // Built by hand with every obstacle set at once. The reason depends on this struct alone, so
    // no component or drawing is needed for the first half.
    lobby_room_state room{};
    room.occupied_count = 1;
    room.local_needs_content = true;
    room.local_file_needs = 1;
    room.not_ready_count = 1;
    room.needing_files_count = 1;
    const char *expected[] = {
        "Waiting for another player to join",
        "Select your copy of the game first",
        "Select the files this lobby's mods need first",
        "Waiting for every player to be ready (their copy of the game, or this lobby's mods)",
        "Waiting for every player to select the files this lobby's mods need",
    };
    // Each reason hides the ones after it; mending it shows the next.
    EXPECT_STREQ(lobby_play_blocked_reason(&room), expected[0]);
    room.occupied_count = 2;
    EXPECT_STREQ(lobby_play_blocked_reason(&room), expected[1]);
    room.local_needs_content = false;
    EXPECT_STREQ(lobby_play_blocked_reason(&room), expected[2]);
    room.local_file_needs = 0;
    EXPECT_STREQ(lobby_play_blocked_reason(&room), expected[3]);
    room.not_ready_count = 0;
    EXPECT_STREQ(lobby_play_blocked_reason(&room), expected[4]);
    room.needing_files_count = 0;
    // Null means that nothing stands in the way of starting.
    EXPECT_EQ(lobby_play_blocked_reason(&room), nullptr);

    // One player: PLAY is disabled and says why on hover.
    component.value["is_host"] = 1;
    lobby_member me = member(0, "Ana");
    me.is_host = 1;
    me.is_you = 1;
    // Only Ana is seated and her copy is made ready below, so the missing second player is the one
    // reason left. host_room would not do here, since it seats Bo as well.
    component.members = {me};
    content_ready();
    auto play = launcher_harness::find_in_dump(draw(), "item", "##lobby_play");
    ASSERT_TRUE(play);
    // The click does two jobs: it must not start a match, and it leaves the mouse on the button,
    // so the same dump also holds the hover text.
    ui->click(play->cx(), play->cy(), body());
    EXPECT_EQ(component.calls("match_start"), 0);
    EXPECT_TRUE(headless::has(ui->dump(), "text", "Waiting for another player to join"));
}

TEST_F(Room, PlaySetsRollbackDelayAndStartsTheMatch)
{
    for (int rollback : {1, 0}) {
        SCOPED_TRACE(rollback ? "rollback" : "delay-sync");
        host_room();
        // Has to follow host_room, which rebuilds the members on each pass. The same 34 ms must
        // give a delay of 4 with rollback and 5 without, so the delay depends on the mode as well
        // as on the latency.
        component.members[1].latency_ms = 34;
        content_ready();
        model->rollback = static_cast<uint8_t>(rollback);
        auto play = launcher_harness::find_in_dump(draw(), "item", "##lobby_play");
        ASSERT_TRUE(play);
        EXPECT_TRUE(headless::has(ui->dump(), "text", "PLAY"));
        // Cleared after the button was found, so that neither the setup frames nor the previous
        // pass add calls to the list compared below.
        component.log.clear();
        ui->click(play->cx(), play->cy(), body());
        std::vector<std::string> calls;
        // Drawing logs other calls too, such as poll(). Keeping these three in log order checks
        // their arguments and also that the mode and the delay reach the component before
        // match_start.
        for (const std::string &line : component.log)
            if (line.rfind("rollback_set", 0) == 0 || line.rfind("input_delay_set", 0) == 0 ||
                line.rfind("match_start", 0) == 0)
                calls.push_back(line);
        std::vector<std::string> expected = {"rollback_set(" + std::to_string(rollback) + ")",
                                             rollback ? "input_delay_set(4)" : "input_delay_set(5)", "match_start()"};
        EXPECT_EQ(calls, expected);
    }
}

TEST_F(Room, APendingMatchEndsTheLauncherWithTheMatchInTheSettings)
{
    host_room();
    content_ready();
    component.match.agreed = 1;
    component.match.slot = 1;
    component.match.session = 77;
    // A non-zero pattern, so that a copy which stops early or leaves the field at zero is caught
    // by the memcmp below.
    std::memset(component.match.opaque_a, 0x3C, sizeof component.match.opaque_a);
    component.value["launch_pending"] = 1;
    // One frame has to be enough: the pending match is noticed while drawing, without a click.
    draw(1);
    // Checked against the plain number and against the name, which pins MODEL_ACTION_PLAY to 1.
    EXPECT_EQ(model->action, 1);
    EXPECT_EQ(model->action, MODEL_ACTION_PLAY);
    // The settings carry the match as raw bytes, so all of it is compared, padding included.
    EXPECT_EQ(std::memcmp(model->working_settings.netplay_match, &component.match, sizeof component.match), 0);
    // The component is told that the pending launch was picked up.
    EXPECT_TRUE(component.called("launch_done()"));
}

TEST_F(Room, EachFramePushesReadinessAndTheCardOffer)
{
    host_room();
    model->content_selected = 0;
    draw(1);
    EXPECT_TRUE(component.called("local_ready_set(0)"));
    EXPECT_EQ(component.calls("memcard_offer_set"), 0); // not a memory-card console
    content_ready();
    // Without clearing, calls logged by the first frame could satisfy the checks for the second.
    component.log.clear();
    draw(1);
    EXPECT_TRUE(component.called("local_ready_set(1)"));
    EXPECT_TRUE(component.called("poll()"));
}

TEST_F(Room, LeaveLobbyLeavesAndShowsTheBrowser)
{
    host_room();
    model->page = LAUNCHER_PAGE_LOBBY;
    // These fields are made non-zero first; otherwise finding them at 0 after leaving would prove
    // nothing.
    model->lan_lobby = 1;
    model->connect_requested = 1;
    model->lobby_seat_limit = 4;
    auto leave = launcher_harness::find_in_dump(draw(), "item", "Leave Lobby");
    ASSERT_TRUE(leave);
    ui->click(leave->cx(), leave->cy(), body());
    EXPECT_TRUE(component.called("lobby_leave()"));
    EXPECT_EQ(model->page, LAUNCHER_PAGE_NETPLAY);
    EXPECT_EQ(model->lan_lobby, 0);
    EXPECT_EQ(model->lobby_mods_open, 0);
    EXPECT_EQ(model->lobby_seat_limit, 0);
    EXPECT_EQ(model->connect_requested, 0);
}

TEST_F(Room, TheFooterRowForHostsAndGuests)
{
    host_room();
    const std::string &d = draw();
    EXPECT_TRUE(headless::has(d, "item", "Settings"));
    EXPECT_FALSE(headless::has(d, "item", "Mods")); // no mod provider
    auto settings = launcher_harness::find_in_dump(d, "item", "Settings");
    ASSERT_TRUE(settings);
    ui->click(settings->cx(), settings->cy(), body());
    EXPECT_EQ(model->lobby_settings_open, 1);
    EXPECT_TRUE(headless::has(ui->dump(), "text", "MATCH SETTINGS"));
    // Closed directly in the model, so that the guest's half starts with the settings out of the
    // way.
    model->lobby_settings_open = 0;

    // A guest without a verified copy picks one; with one, waits.
    component.value["is_host"] = 0;
    // Only the viewpoint changes: Ana keeps is_host in the member list while Bo becomes the local
    // player. The component's own is_host has to change with it, as the two are separate sources.
    component.members[0].is_you = 0;
    component.members[1].is_you = 1;
    model->content_selected = 0;
    const std::string &g = draw(3);
    EXPECT_TRUE(headless::has(g, "item", "Room Info"));
    EXPECT_TRUE(headless::has(g, "item", "##lobby_select_rom"));
    EXPECT_TRUE(headless::has(g, "text", "Select ROM\xE2\x80\xA6"));
    // The fixture sets no display name, hence "Unknown Game" in the sentence.
    EXPECT_TRUE(headless::has(g, "text", "Every player runs the match from their own copy of Unknown Game. Select your "
                                         "ROM so the match can start."));
    content_ready();
    const std::string &w = draw();
    EXPECT_TRUE(headless::has(w, "text", "Waiting for the host to start\xE2\x80\xA6"));
    EXPECT_FALSE(headless::has(w, "item", "##lobby_play"));
}

TEST_F(Room, DropRulesAndTheirMessages)
{
    struct row {
        const char *what;
        bool host;
        int you_seat;          // global seat of the local player
        // "from" is a lobby-wide seat, while the target is a table (0 players, 1 spectators) and a
        // row in it. Spectator seats start at 4 here, so table 1, row 1 means seat 4 + 1 = 5,
        // shown as S2.
        int from, to_table, to_row;
        // What the fake answers: for the three calls 0 is success and anything else a refusal,
        // whereas for may_spectate 1 is the permission.
        int move_result, take_result, swap_result, may_spectate;
        // These take the slot out of the table altogether, which differs from a slot that is there
        // and refuses: no call can be logged then.
        bool no_move, no_take, no_swap;
        const char *call;   // the call expected, "" for none
        const char *status; // the message expected
    };
    // Seats: P1 host Ana (0), P2 Bo (1), P3 open (2), P4 Cy (3); spectators
    // from seat 4: S1 Eve (4), S2 open (5).
    const std::vector<row> rows = {
        {"host moves a guest", true, 0, 1, 0, 2, 0, 0, 0, 0, false, false, false, "member_move(1, 2)", ""},
        {"host move refused", true, 0, 1, 1, 1, 1, 0, 0, 0, false, false, false, "member_move(1, 5)",
         "Could not move Bo to S2."},
        {"host to spectators, allowed", true, 0, 0, 1, 1, 0, 0, 0, 1, false, false, false, "member_move(0, 5)", ""},
        {"host to spectators, refused", true, 0, 0, 1, 1, 0, 0, 0, 0, false, false, false, "",
         "This room cannot run the match with the host in the spectator table."},
        {"host to an open seat", true, 0, 0, 0, 2, 0, 0, 0, 0, false, false, false, "seat_take(2)", ""},
        {"host swap ask", true, 0, 0, 0, 1, 0, 0, 0, 0, false, false, false, "seat_swap_ask(1)", ""},
        {"guest to an open seat", false, 1, 1, 0, 2, 0, 0, 0, 0, false, false, false, "seat_take(2)", ""},
        {"guest seat refused", false, 1, 1, 0, 2, 0, 1, 0, 0, false, false, false, "seat_take(2)",
         "Could not move to P3 (seat refused by the host)."},
        {"guest without seat_take", false, 1, 1, 0, 2, 0, 0, 0, 0, false, true, false, "",
         "Could not move to P3 (seat refused by the host)."},
        {"guest asks to swap", false, 1, 1, 0, 3, 0, 0, 0, 0, false, false, false, "seat_swap_ask(3)", ""},
        {"guest swap fails", false, 1, 1, 0, 3, 0, 0, 1, 0, false, false, false, "seat_swap_ask(3)",
         "Could not ask Cy to swap seats."},
        {"guest without swap", false, 1, 1, 0, 3, 0, 0, 0, 0, false, false, true, "", "P4 is taken."},
        {"guest to spectators", false, 1, 1, 1, 1, 0, 0, 0, 0, false, false, false, "seat_take(5)", ""},
        {"spectator onto the host, refused", false, 4, 4, 0, 0, 0, 0, 0, 0, false, false, false, "",
         "This room cannot run the match with the host in the spectator table."},
        {"spectator onto the host, allowed", false, 4, 4, 0, 0, 0, 0, 0, 1, false, false, false, "seat_swap_ask(0)",
         ""},
        {"guest drops another's row", false, 1, 3, 0, 2, 0, 0, 0, 0, false, false, false, "", ""},
        {"onto itself", true, 0, 1, 0, 1, 0, 0, 0, 0, false, false, false, "", ""},
        {"from outside the room", true, 0, 9, 0, 2, 0, 0, 0, 0, false, false, false, "", ""},
        {"host without member_move moves a guest", true, 0, 1, 0, 2, 0, 0, 0, 0, true, false, false, "", ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // A fresh fake for each row, because removed slots and stored answers would otherwise
        // carry over.
        netplay_fake::fake f;
        f.value["is_host"] = r.host;
        f.value["seat_count"] = 4;
        f.value["spectators_present"] = 1;
        f.value["spectator_seat_count"] = 2;
        f.value["spectator_first_seat"] = 4;
        f.value["member_move"] = r.move_result;
        f.value["seat_take"] = r.take_result;
        f.value["seat_swap_ask"] = r.swap_result;
        f.value["host_may_spectate"] = r.may_spectate;
        if (r.no_move)
            f.remove(&netplay_host_ops::member_move);
        if (r.no_take)
            f.remove(&netplay_host_ops::seat_take);
        if (r.no_swap)
            f.remove(&netplay_host_ops::seat_swap_ask);
        lobby_member ana = member(0, "Ana");
        ana.is_host = 1;
        f.members = {ana, member(1, "Bo"), member(3, "Cy"), spectator(4, "Eve")};
        // Marks the local player by seat, so you_seat 4 makes the spectator Eve the one who drags.
        for (lobby_member &m : f.members)
            m.is_you = m.seat == r.you_seat;
        lobby_room_state room;
        lobby_room_snapshot(model.get(), f.table(), &room);
        // The model is shared by all rows, so the last row's message has to go before this one is
        // judged.
        model->netplay_status[0] = '\0';
        f.log.clear();
        // The payload is the dragged member's lobby-wide seat as a 32-bit value, the form a row
        // puts into Dear ImGui's drag and drop.
        int32_t payload = r.from;
        lobby_seat_drop(model.get(), f.table(), &room, r.to_table, r.to_row, &payload, sizeof payload);
        std::vector<std::string> moves;
        for (const std::string &line : f.log)
            if (line.rfind("member_move", 0) == 0 || line.rfind("seat_take", 0) == 0 ||
                line.rfind("seat_swap_ask", 0) == 0)
                moves.push_back(line);
        // An empty call stands for "nothing may be sent", so the expected list is empty and does
        // not hold one empty string.
        EXPECT_EQ(moves, std::string(r.call).empty() ? std::vector<std::string>{} : std::vector<std::string>{r.call});
        EXPECT_EQ(status(), r.status);
    }

    // Only a 4-byte payload counts.
    host_room();
    lobby_room_state room = snapshot();
    component.log.clear();
    // The value 1 would be a valid drag, the host moving Bo to open P3 as in the first row. Only
    // the size, 8 bytes here and 2 below, can be what rejects it.
    int64_t wide = 1;
    lobby_seat_drop(model.get(), component.table(), &room, 0, 2, &wide, sizeof wide);
    int16_t narrow = 1;
    lobby_seat_drop(model.get(), component.table(), &room, 0, 2, &narrow, sizeof narrow);
    EXPECT_EQ(component.calls("member_move"), 0);
}

// Drags a row's handle onto another row on the headless context.
struct Drags : Room {
    // Plays a whole drag through the mouse event queue, one frame per event, so that the press,
    // the movement and the release are each seen by the widgets. The labels are seat texts such as
    // "P2".
    void drag(const std::string &from_label, const std::string &to_label)
    {
        const std::string &d = draw();
        auto handle = launcher_harness::find_in_dump(d, "item", "##member_drag_handle");
        auto from = launcher_harness::find_in_dump(d, "text", from_label);
        auto to = launcher_harness::find_in_dump(d, "text", to_label);
        // A failed assertion leaves only this helper; the calling test goes on and fails at its
        // own checks.
        ASSERT_TRUE(handle && from && to);
        ImGuiIO &io = ImGui::GetIO();
        // Only the handle's horizontal position is used. The row comes from the seat label's
        // height, so any row's handle serves for finding the column.
        float x = handle->cx();
        // The pointer rests on the handle for a frame before the press, so that the handle is
        // already hovered when the button goes down.
        io.AddMousePosEvent(x, from->cy());
        ui->frame(body());
        io.AddMouseButtonEvent(0, true);
        ui->frame(body());
        // Dear ImGui starts a drag only after the mouse has moved some way with the button held.
        // Six steps cover the distance: from height 100 to 160 the pointer stops at 110, 120 and
        // so on, ending on the target row.
        for (int step = 1; step <= 6; ++step) {
            io.AddMousePosEvent(x + 40.0f, from->cy() + (to->cy() - from->cy()) * (float)step / 6.0f);
            ui->frame(body());
        }
        // The drop is delivered when the button is released over the target, so the release needs
        // a frame of its own.
        io.AddMouseButtonEvent(0, false);
        ui->frame(body());
        ui->frame(body());
    }
};

TEST_F(Drags, AGuestDragsTheirOwnRowOnly)
{
    // Set up without host_room, because Bo has to be the local player and P4 has to be taken.
    lobby_member ana = member(0, "Ana");
    ana.is_host = 1;
    lobby_member bo = member(1, "Bo");
    bo.is_you = 1;
    component.members = {ana, bo, member(3, "Cy")};
    content_ready();
    drag("P2", "P3");
    EXPECT_TRUE(component.called("seat_take(2)"));
    // Starts at P2 again: the fake logs seat_take but Bo stays where he was. P4 is occupied, so
    // the same gesture now asks for a swap.
    drag("P2", "P4");
    EXPECT_TRUE(component.called("seat_swap_ask(3)"));
    // Cy's row cannot be dragged by a guest.
    component.log.clear();
    // P3 is open, so the target cannot be the obstacle; the row belongs to someone else and Bo is
    // not the host.
    drag("P4", "P3");
    EXPECT_EQ(component.calls("seat_take"), 0);
    EXPECT_EQ(component.calls("member_move"), 0);
}

TEST_F(Drags, TheHostMovesAPlayerAndKicks)
{
    host_room();
    drag("P2", "P4");
    EXPECT_TRUE(component.called("member_move(1, 3)"));
    // Bo is the only guest, so the button found is his. The expected seat is still 1, because the
    // fake only logged the move.
    auto kick = launcher_harness::find_in_dump(draw(), "item", "##kick");
    ASSERT_TRUE(kick);
    ui->click(kick->cx(), kick->cy(), body());
    EXPECT_TRUE(component.called("member_kick(1)"));
}

TEST_F(Room, SwapRequestsAndTheThirtySecondDecline)
{
    host_room();
    // The room is seen from Bo's seat, and the request comes from Ana in seat 0, which reads as
    // P1.
    component.members[0].is_you = 0;
    component.members[1].is_you = 1;
    component.value["is_host"] = 0;
    content_ready();
    component.swap_name = "Ana";
    component.swap_seat = 0;
    const std::string &d = draw(3);
    EXPECT_TRUE(headless::has(d, "text", "Ana wants to swap seats with you."));
    EXPECT_TRUE(headless::has(d, "text", "They are in P1; you would move there."));
    auto keep = launcher_harness::find_in_dump(d, "item", "Keep my seat");
    ASSERT_TRUE(keep);
    // Declining by hand also opens the window in which further requests are turned down, counted
    // from g_now.
    ui->click(keep->cx(), keep->cy(), body());
    EXPECT_TRUE(component.called("swap_request_answer(0)"));
    // Half a second in, 29.5 s remain and the text says 30: the remaining time is rounded up.
    g_now += 0.5;
    EXPECT_TRUE(headless::has(draw(), "text", "Declining seat requests for another 30 s."));

    // A new request within the 30 seconds is declined at once.
    component.log.clear();
    // Another seat makes this a different request from the one just answered.
    component.swap_seat = 5;
    // Now 29.5 s have passed. The 0.5 s left still count, so the request is declined without being
    // shown, and the text rounds up to 1 s.
    g_now += 29.0;
    const std::string &e = draw();
    EXPECT_TRUE(component.called("swap_request_answer(0)"));
    EXPECT_FALSE(headless::has(e, "text", "Ana wants to swap seats with you."));
    EXPECT_TRUE(headless::has(e, "text", "Declining seat requests for another 1 s."));

    // Afterwards it is asked again; a spectator's seat reads as S.
    g_now += 1.0;
    component.value["spectators_present"] = 1;
    component.value["spectator_seat_count"] = 2;
    // With spectators starting at seat 4, the asking seat 5 is row 1 of their table and reads as
    // S2.
    component.value["spectator_first_seat"] = 4;
    // With no name to show, the prompt says "Another player".
    component.swap_name = "";
    component.swap_seat = 5;
    const std::string &f = draw(3);
    EXPECT_TRUE(headless::has(f, "text", "Another player wants to swap seats with you."));
    EXPECT_TRUE(headless::has(
        f, "text", "They are watching from S2; you would move there and they would take your seat."));
    auto swap = launcher_harness::find_in_dump(f, "item", "Swap");
    ASSERT_TRUE(swap);
    ui->click(swap->cx(), swap->cy(), body());
    EXPECT_TRUE(component.called("swap_request_answer(1)"));

    // The own request's states.
    component.value["swap_ask_state"] = 1;
    EXPECT_TRUE(headless::has(draw(), "text", "Waiting for the other player to accept the seat swap\xE2\x80\xA6"));
    component.value["swap_ask_state"] = -1;
    EXPECT_TRUE(headless::has(draw(), "text", "That player kept their seat."));
    // State 2 needs no message checked here, only that one frame hands it back to the component
    // through swap_ask_clear.
    component.value["swap_ask_state"] = 2;
    component.log.clear();
    draw(1);
    EXPECT_TRUE(component.called("swap_ask_clear()"));
}

TEST_F(Room, TheP2MemoryCardOnADiscConsole)
{
    // Static because the model keeps a pointer to it, and the model belongs to the fixture, which
    // outlives the test body.
    static const console_descriptor psx = [] {
        console_descriptor d{};
        d.id = "psx";
        d.family = "psx";
        return d;
    }();
    model->console = &psx;
    // The offer state: off, no image or not probed, then the probe's word.
    model->memcard_slot1 = 0;
    EXPECT_EQ(memcard_offer_state(model.get()), 0);
    model->memcard_slot1 = 1;
    EXPECT_EQ(memcard_offer_state(model.get()), 1);
    std::strcpy(model->memcard_slot1_path, "/cards/one.mcr");
    // Index 0 belongs to slot 1.
    model->memory_card_probed[0] = 1;
    EXPECT_EQ(memcard_offer_state(model.get()), 0);
    model->memory_card_valid[0] = 1;
    EXPECT_EQ(memcard_offer_state(model.get()), 1);
    console_descriptor snes{};
    snes.family = "snes";
    model->console = &snes;
    // -1 stands for a console without memory cards, as distinct from 0, a card that is not
    // offered.
    EXPECT_EQ(memcard_offer_state(model.get()), -1);
    // Restored for the drawing below, and so that the model does not keep a pointer to the local
    // snes once the test ends.
    model->console = &psx;

    host_room();
    // Bo needs all three: his side can do it, he has a card, and he offers it.
    component.members[1].memcard_capable = 1;
    component.members[1].has_memcard = 1;
    component.members[1].memcard_offered = 1;
    const std::string &d = draw();
    EXPECT_TRUE(component.called("memcard_offer_set(1, -1)"));
    EXPECT_TRUE(headless::has(d, "text", "P2 (Bo) brings their memory card \xE2\x80\x94 it is slot 2 for everyone this match."));
    EXPECT_TRUE(headless::has(d, "text", "Host has selected OpenBIOS for this session. Note: Save states are not "
                                         "cross compatible with SCPH1001 and OpenBIOS sessions"));
    // The host turns guest cards off with a click on the icon.
    auto icon = launcher_harness::find_in_dump(d, "item", "##memcard");
    ASSERT_TRUE(icon);
    ui->click(icon->cx(), icon->cy(), body());
    EXPECT_TRUE(component.called("guest_memcards_allow(0)"));
    // Bo still offers his card; the line goes away because the host no longer allows guest cards.
    EXPECT_FALSE(headless::has(draw(), "text",
                               "P2 (Bo) brings their memory card \xE2\x80\x94 it is slot 2 for everyone this match."));
}

} // namespace
