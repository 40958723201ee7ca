// The table and the records are compiled against by the component on its
// own; their layouts are asserted in the header, so this checks what a
// layout cannot: the fake keeps its word and the record closers close.
#include "launcher/netplay/netplay_host_ops.h"
#include "tests/support/netplay_fake.h"
#include "tests/support/netplay_scenario.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Reads the table as 125 plain pointers, so a callback the fake forgot shows up as a null entry
// with its slot number. This relies on every entry being as wide as a pointer. The second half
// makes a few calls through the table and checks the state and log they leave.
TEST(NetplayHostOps, EverySlotOfTheFakeIsSetAndLogged)
{
    netplay_fake::fake f;
    const void *const *slots = reinterpret_cast<const void *const *>(f.table());
    // Thirteen numbers must stay null. That leaves 112 set entries: the context in slot 0 and 111
    // others, the number of names the scenario test below expects.
    const int reserved[] = {21, 22, 34, 35, 37, 38, 46, 47, 48, 49, 74, 75, 119};
    for (int n = 0; n < 125; ++n) {
        bool unused = std::find(std::begin(reserved), std::end(reserved), n) != std::end(reserved);
        // Checked in both directions: a null entry outside the list fails, and so does a listed
        // entry that has been given a value.
        EXPECT_EQ(slots[n] == nullptr, unused) << "slot " << n;
    }
    // Slot 0 carries the fake itself, which is why each call below passes ops.context as its first
    // argument.
    EXPECT_EQ(slots[0], &f);

    // A reference, not a copy: the removals at the end of the test have to be visible through it.
    const netplay_host_ops &ops = *f.table();
    f.text["player_name_default"] = "Ada";
    EXPECT_STREQ(ops.player_name_default(ops.context), "Ada");
    ops.input_delay_set(ops.context, 9);
    EXPECT_EQ(ops.input_delay_get(ops.context), 9);
    ops.lobby_url_set(ops.context, "wss://lobby.example");
    EXPECT_STREQ(ops.lobby_url_get(ops.context), "wss://lobby.example");
    // No value was set for this slot, so the fake answers 0.
    EXPECT_EQ(ops.seat_limit_get(ops.context, 1), 0);
    // Compared whole, so an extra, missing or reordered call fails. Text arguments are logged in
    // quotes, numbers bare, and the context is left out.
    EXPECT_EQ(f.log, (std::vector<std::string>{"player_name_default()", "input_delay_set(9)", "input_delay_get()",
                                               "lobby_url_set(\"wss://lobby.example\")", "lobby_url_get()",
                                               "seat_limit_get(1)"}));
    EXPECT_EQ(f.calls("input_delay_get"), 1);

    // A removed slot becomes null, which is how the other tests pose as a component that lacks an
    // operation. The context can be removed in the same way.
    f.remove(&netplay_host_ops::launch_accept);
    f.remove(&netplay_host_ops::context);
    EXPECT_EQ(ops.launch_accept, nullptr);
    EXPECT_EQ(ops.context, nullptr);
}

// Covers records passing through the fake in both directions: members and the match copied out to
// the caller, the launch record text taken in.
TEST(NetplayHostOps, RecordsFilledFromStateAndMatchHandedWhole)
{
    netplay_fake::fake f;
    const netplay_host_ops &ops = *f.table();
    lobby_member m{};
    m.seat = 1;
    std::strcpy(m.name, "Bo");
    f.members.push_back(m);
    lobby_member got{};
    EXPECT_EQ(ops.member_count(ops.context), 1);
    EXPECT_EQ(ops.member_get(ops.context, 0, &got), 1);
    EXPECT_STREQ(got.name, "Bo");
    // Only index 0 exists, so index 1 is the first one past the end and must answer 0.
    EXPECT_EQ(ops.member_get(ops.context, 1, &got), 0);

    f.match.agreed = 1;
    f.match.session = 7;
    f.match.opaque_b[103] = 0x5A;
    netplay_match out{};
    EXPECT_EQ(ops.launch_get(ops.context, &out), 1);
    // A comparison of bytes also covers the opaque parts, such as the 0x5A set above, which a
    // check field by field could miss.
    EXPECT_EQ(std::memcmp(&out, &f.match, sizeof out), 0);

    char reason[512] = "x";
    f.text["launch_accept"] = "no";
    // A result of 1 is a refusal here, and the text under the same name is its reason. The record
    // is still kept in accepted_record, so a test can see what was offered.
    f.value["launch_accept"] = 1;
    EXPECT_EQ(ops.launch_accept(ops.context, "record", reason, sizeof reason), 1);
    EXPECT_STREQ(reason, "no");
    EXPECT_EQ(f.accepted_record, "record");
}

// Each record is filled with a letter throughout, so no text in it has an end. A length of exactly
// size minus one then shows that the closer wrote the last byte and left the ones before it alone.
TEST(NetplayHostOps, RecordTextsAreClosedAtTheirLastByte)
{
    lobby_member m;
    std::memset(&m, 'A', sizeof m);
    netplay_record_terminate_member(&m);
    EXPECT_EQ(std::strlen(m.name), sizeof m.name - 1);
    EXPECT_EQ(std::strlen(m.account_id), sizeof m.account_id - 1);
    EXPECT_EQ(std::strlen(m.country), sizeof m.country - 1);
    EXPECT_EQ(std::strlen(m.files_needed), sizeof m.files_needed - 1);

    lobby_mod mod;
    std::memset(&mod, 'B', sizeof mod);
    netplay_record_terminate_mod(&mod);
    for (const char *field : {mod.package_id, mod.version, mod.name, mod.status, mod.host_runs, mod.needs_files})
        EXPECT_EQ(field[std::strlen(field)], '\0');
    EXPECT_EQ(std::strlen(mod.needs_files), sizeof mod.needs_files - 1);

    lobby_summary s;
    std::memset(&s, 'C', sizeof s);
    netplay_record_terminate_summary(&s);
    EXPECT_EQ(std::strlen(s.address), sizeof s.address - 1);
    EXPECT_EQ(std::strlen(s.name), sizeof s.name - 1);
    chat_message c;
    std::memset(&c, 'D', sizeof c);
    netplay_record_terminate_chat(&c);
    EXPECT_EQ(std::strlen(c.text), sizeof c.text - 1);
    netplay_record_terminate_summary(nullptr); // no crash
}

TEST(NetplayHostOps, AScenarioFileSetsTheFakeUp)
{
    netplay_fake::fake f;
    // Every named slot is known to the scenario, at its place in the table.
    EXPECT_EQ(netplay_fake::slot_offsets().size(), 111u);
    // Offsets are in bytes with 8 to a pointer, so launch_accept is slot 118.
    EXPECT_EQ(netplay_fake::slot_offsets().at("launch_accept"), 8u * 118);
    // One line for each command, with its awkward forms: a carriage return before the line feed,
    // two spaces before a text, escapes, a negative and a hexadecimal number. Fields are split at
    // spaces, so the space in the lobby name is written \x20.
    std::string error = netplay_fake::scenario_text(f, "# a comment\n"
                                                       "\n"
                                                       "value server_connected 1\r\n"
                                                       "text last_error  say \\\"x\\\"\\n\\x41\\\\\n"
                                                       "remove lobby_join\n"
                                                       "match agreed 1 slot -1 session 0x10 fill 7\n"
                                                       "lobby address=lan:1.2.3.4:7777 name=Big\\x20Room max_players=4\n"
                                                       "member name=Ana latency_ms=80 is_you=1\n"
                                                       "address address=10.0.0.2 label=Wired\n"
                                                       "connection_type 3 Relay only\n"
                                                       "launch_get_fails\n");
    ASSERT_EQ(error, "");
    EXPECT_EQ(f.value["server_connected"], 1);
    EXPECT_EQ(f.text["last_error"], "say \"x\"\nA\\");
    EXPECT_EQ(f.ops.lobby_join, nullptr);
    EXPECT_NE(f.ops.lobby_leave, nullptr);
    EXPECT_EQ(f.match.agreed, 1);
    EXPECT_EQ(f.match.slot, -1);
    EXPECT_EQ(f.match.session, 16u);
    EXPECT_EQ(f.match.opaque_b[103], 7);
    ASSERT_EQ(f.lobbies.size(), 1u);
    EXPECT_STREQ(f.lobbies[0].address, "lan:1.2.3.4:7777");
    EXPECT_STREQ(f.lobbies[0].name, "Big Room");
    EXPECT_EQ(f.lobbies[0].max_players, 4);
    ASSERT_EQ(f.members.size(), 1u);
    EXPECT_EQ(f.members[0].latency_ms, 80);
    EXPECT_EQ(f.members[0].is_you, 1);
    EXPECT_STREQ(f.addresses.at(0).label, "Wired");
    EXPECT_EQ(f.connection_types.at(0), (std::pair<int, std::string>{3, "Relay only"}));
    EXPECT_TRUE(f.launch_get_fails);

    // Errors count lines from 1. The first line passes although no slot is called a: value takes
    // any name, while remove, checked next, insists on a real slot.
    EXPECT_EQ(netplay_fake::scenario_text(f, "value a 1\nfrobnicate\n"), "line 2: unknown command frobnicate");
    EXPECT_EQ(netplay_fake::scenario_text(f, "remove no_such_slot"), "line 1: no slot no_such_slot");
    EXPECT_EQ(netplay_fake::scenario_text(f, "member colour=red"), "line 1: unknown field colour=red");
    EXPECT_EQ(netplay_fake::scenario_file(f, "/nonexistent/scenario"), "cannot read /nonexistent/scenario");
}

} // namespace
