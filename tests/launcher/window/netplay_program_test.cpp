// The netplay pages in whole launcher runs: the real program (no netplay
// component), and the netplay driver with the test component set up by a
// scenario file. Items are found in the item dump of one run and clicked
// in the next.
#include "tests/launcher/window/launcher_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace launcher_harness;

const std::string kNetplayDriver = std::string(VENDREL_BINARY_DIR) + "/netplay_driver";

// One finished launcher run: the exit code and output in r, and the item dump read after the
// process ended. Tests take click positions from one run's items and feed them to the next run's
// script.
struct run_result {
    program_result r;
    std::string items;
};

// Matches the whole label, because find_in_dump compares up to the tab that follows it: "LOBBY" is
// not found in a line for "LOBBIES". Kind matters too, so a drawn text is not reported as a
// clickable item.
bool has(const std::string &items, const std::string &kind, const std::string &label)
{
    return find_in_dump(items, kind, label).has_value();
}

class NetplayProgram : public ::testing::Test {
protected:
    // Neither binary is checked here, since the tests on this fixture need different ones; each
    // test skips for itself.
    void SetUp() override
    {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The folder name comes from the test name alone, without the suite, so tests of this
        // fixture and of those derived from it need distinct names to keep their files apart.
        dir = fresh_dir(std::string("netplay-") + info->name());
        config = dir / "config.ini";
        std::ofstream(config) << "";
    }

    // Runs of one test share the same items.txt path, so the text is copied into the result before
    // another launch can replace the file. Check the exit code before reading anything into the
    // items: a missing dump reads as an empty string, in which has() finds nothing.
    run_result run(std::vector<std::string> command, const std::string &script)
    {
        fs::path dump = dir / "items.txt";
        run_result out;
        out.r = launch(dir, command, {{"ZOV_SCRIPT", script}, {"VENDREL_TEST_ITEM_RECTS", dump.string()}});
        out.items = slurp(dump);
        return out;
    }

    run_result program(const std::string &script)
    {
        return run({program_in(dir, kProgram, true).string(), "--config", config.string()}, script);
    }

    run_result driver(const std::string &scenario, const std::string &script)
    {
        fs::path file = dir / "scenario.txt";
        // The unnamed stream is closed at the end of this statement, so the scenario is on disk
        // before the driver starts.
        std::ofstream(file) << scenario;
        return run({kNetplayDriver, file.string(), config.string()}, script);
    }

    // A missing item is recorded as a failure but does not stop the test, because gtest's ASSERT
    // macros cannot be used in a function that returns a value. The caller then goes on with an
    // all-zero rectangle, whose click() is "click:0.0,0.0".
    dump_rect item(const std::string &items, const std::string &label)
    {
        std::optional<dump_rect> found = find_in_dump(items, "item", label);
        EXPECT_TRUE(found) << label << " not in\n" << items;
        return found ? *found : dump_rect{};
    }

    fs::path dir, config;
};

// Texts only the netplay views draw.
const char *const kNetplayTexts[] = {"LOBBIES", "No lobbies yet - host one.", "PLAYERS ONLINE", "SERVER CHAT",
                                     "Lobby", "PLAYERS", "Leave Lobby"};

TEST_F(NetplayProgram, TheRealHostHasNoNetplay)
{
    if (!fs::exists(kProgram))
        GTEST_SKIP() << "the program is not built";
    // First the dashboard must offer no NETPLAY item; the runs after it reach the netplay views by
    // script instead.
    run_result dash = program("wait-item:##play;quit");
    ASSERT_EQ(dash.r.exit_code, 0) << dash.r.err;
    EXPECT_FALSE(has(dash.items, "item", "NETPLAY")) << dash.items;

    // Both runs below start with these same steps, so the card's position measured in the first
    // still holds in the second.
    const std::string page = "view:netplay_mode;wait-item:online;";
    run_result mode = program(page + "quit");
    ASSERT_EQ(mode.r.exit_code, 0) << mode.r.err;
    EXPECT_TRUE(has(mode.items, "text", "Online play is not available in this build.")) << mode.items;
    dump_rect online = item(mode.items, "online");
    // There is nothing new to wait for when a click should do nothing, so two frames are given for
    // the mouse events to be handled before the page is checked.
    run_result clicked = program(page + online.click() + ";wait:2;quit");
    EXPECT_TRUE(has(clicked.items, "text", "NETPLAY")) << "the disabled card keeps the page\n" << clicked.items;
    EXPECT_FALSE(has(clicked.items, "text", "SIGN IN"));

    // The script asks for these views directly, past the missing button. Waiting for ##launcher
    // makes sure a page has been drawn, so the absent texts are not just an empty first frame.
    for (const char *view : {"netplay", "lobby"}) {
        SCOPED_TRACE(view);
        run_result shown = program(std::string("view:") + view + ";wait-item:##launcher;quit");
        ASSERT_EQ(shown.r.exit_code, 0) << shown.r.err;
        for (const char *text : kNetplayTexts)
            EXPECT_FALSE(has(shown.items, "text", text)) << text << "\n" << shown.items;
    }
}

TEST_F(NetplayProgram, LanListsTheLobbiesAndJoiningOneOpensTheLobby)
{
    if (!fs::exists(kNetplayDriver))
        GTEST_SKIP() << "the netplay driver is not built";
    // Two contrasting rows: the first lobby has no name, is locked and has an estimated latency;
    // the second is named, open to join and gives -1 for its latency.
    const std::string scenario = "text player_name_default Tester\n"
                                 "lobby address=lan:10.0.0.2:7777 kind=1 locked=1 players=3 max_players=4 "
                                 "latency_ms=40 latency_estimated=1\n"
                                 "lobby address=lan:10.0.0.3:7777 name=Open players=1 max_players=2 latency_ms=-1\n";
    const std::string page = "view:netplay_mode;wait-item:lan;";
    run_result mode = driver(scenario, page + "quit");
    ASSERT_EQ(mode.r.exit_code, 0) << mode.r.err;
    std::string lan = item(mode.items, "lan").click();

    run_result browser = driver(scenario, page + lan + ";wait-text:Open;quit");
    ASSERT_EQ(browser.r.exit_code, 0) << browser.r.err;
    // The first row's fields come out as text: no name as "Unnamed lobby", players=3 with
    // max_players=4 as "3/4", and latency_ms=40 with latency_estimated=1 as "~40 ms".
    for (const char *text : {"LOBBIES", "Unnamed lobby", "  [Duolace] [locked]", "3/4", "No", "\xE2\x80\x94",
                             "~40 ms", "Open"})
        EXPECT_TRUE(has(browser.items, "text", text)) << text << "\n" << browser.items;
    EXPECT_NE(browser.r.out.find("[driver] call browse_scope_set(1)\n"), std::string::npos) << browser.r.out;
    EXPECT_NE(browser.r.out.find("[driver] call lobby_list_request()\n"), std::string::npos);
    EXPECT_EQ(browser.r.out.find("server_connect()"), std::string::npos) << "LAN needs no server";

    // The second row's Join.
    std::vector<dump_rect> joins;
    // find_in_dump stops at the first match, but both rows have a button labelled Join, so the
    // dump is scanned here for all of them. The offset 10 is the length of the prefix: "item", a
    // tab, "Join" and a tab are 4 + 1 + 4 + 1.
    std::istringstream in(browser.items);
    for (std::string line; std::getline(in, line);) {
        dump_rect r;
        if (line.rfind("item\tJoin\t", 0) == 0 &&
            std::sscanf(line.c_str() + 10, "%f\t%f\t%f\t%f", &r.x0, &r.y0, &r.x1, &r.y1) == 4)
            joins.push_back(r);
    }
    // Fatal on purpose: joins[1] is read next and would be out of range with fewer than two
    // buttons.
    ASSERT_EQ(joins.size(), 2u) << browser.items;
    run_result joined =
        driver(scenario, page + lan + ";wait-text:Open;" + joins[1].click() + ";wait-text:LOBBY;quit");
    ASSERT_EQ(joined.r.exit_code, 0) << joined.r.err;
    // The address shows that the second row was joined, not the first. The expected text stops
    // after the last colon, so any port number may follow.
    EXPECT_NE(joined.r.out.find("[driver] call lobby_join(\"lan:10.0.0.3:7777\", \"\", \"0.0.0.0:"),
              std::string::npos)
        << joined.r.out;
    EXPECT_FALSE(has(joined.items, "text", "LOBBIES")) << "in the lobby now\n" << joined.items;
    EXPECT_TRUE(has(joined.items, "text", "LOBBY")) << "the lobby page's header\n" << joined.items;
}

// The moderation list kept beside the program: the runs use a link to the
// driver in the test's own folder, so its moderation.ini is the test's. The
// player menu opens on a right click, F13 in the driver (where the pointer
// was moved last).
class NetplayModerationProgram : public NetplayProgram {
protected:
    void SetUp() override
    {
        // Must run first: it sets dir and config, which the lines below build on.
        NetplayProgram::SetUp();
        if (!fs::exists(kNetplayDriver))
            GTEST_SKIP() << "the netplay driver is not built";
        bin = dir / "bin";
        fs::create_directories(bin);
        // This overload throws if the link cannot be made, for example when the test folder is on
        // another filesystem than the driver or the name is already taken.
        fs::create_hard_link(kNetplayDriver, bin / "netplay_driver");
        // Written once and reused by each online() call, so a difference between two runs of a
        // test comes from their steps or from what an earlier run left on disk.
        std::ofstream(dir / "scenario.txt") << kScenario;
    }

    // Opens the online browser and then plays the given steps. "quit" is appended directly, so
    // steps must end with a semicolon: "wait-text:Blocked;" becomes "wait-text:Blocked;quit".
    run_result online(const std::string &steps)
    {
        return run({(bin / "netplay_driver").string(), (dir / "scenario.txt").string(), config.string()},
                   "view:netplay_mode;click-item:online;wait-text:PLAYERS ONLINE;" + steps + "quit");
    }

    // Returns the argument list of each publish call in the order made, parentheses and quotes
    // included: a line ending in block_list_publish("acct-rook") gives ("acct-rook"). Comparing
    // the whole vector therefore also checks that no further publish happened.
    std::vector<std::string> publishes(const std::string &out)
    {
        std::vector<std::string> lists;
        for (const std::string &line : lines_with(out, "[driver] call block_list_publish("))
            lists.push_back(line.substr(line.find('(')));
        return lists;
    }

    // Signed in and connected; Rook and Cat have accounts, Guest has none.
    static constexpr const char *kScenario =
        "text player_name_default Ada\n"
        "text signed_in_name Ada\n"
        "value sign_in_offered 1\n"
        "value sign_in_state 2\n"
        "value server_connected 1\n"
        "player name=Ada account_id=acct-ada is_you=1\n"
        "player name=Rook account_id=acct-rook\n"
        "player name=Cat account_id=acct-cat\n"
        "player name=Guest\n"
        "server_chat sender_name=Rook sender_account_id=acct-rook message_id=m1 text=first\\x20from\\x20rook "
        "sequence=1\n"
        "server_chat sender_name=Cat sender_account_id=acct-cat message_id=m2 text=hello\\x20from\\x20cat "
        "sequence=2\n"
        "server_chat sender_name=Rook sender_account_id=acct-rook message_id=m3 text=second\\x20from\\x20rook "
        "sequence=3\n";

    // Holds the linked driver and the moderation.ini that the runs read and write.
    fs::path bin;
};

TEST_F(NetplayModerationProgram, BlockIgnoreAndReviewThroughThePlayerMenuAreKeptInTheFile)
{
    // Block Rook and ignore Cat from their names; a signed-out player's menu
    // only says why it has nothing to offer.
    run_result first = online("wait-text:first from rook;hover-item:Rook;key:F13;click-item:Block Player;"
                              "wait-gone:second from rook;hover-item:Cat;key:F13;click-item:Ignore Player;"
                              "wait-gone:hello from cat;wait-text:(ignored);"
                              "hover-item:Guest;key:F13;wait-text:Signed-out players cannot be ignored:;");
    ASSERT_EQ(first.r.exit_code, 0) << first.r.err;
    // The second line of the notice; the script waited for the first, so the menu was open on
    // Guest when the run ended.
    EXPECT_TRUE(has(first.items, "text", "there is no account to remember.")) << first.items;
    EXPECT_FALSE(has(first.items, "item", "Block Player"));
    EXPECT_FALSE(has(first.items, "text", "first from rook"));
    EXPECT_FALSE(has(first.items, "text", "Rook")) << "blocked: gone from the players too\n" << first.items;
    EXPECT_TRUE(has(first.items, "text", "Cat")) << "ignored: still listed";
    std::string file = slurp(bin / "moderation.ini");
    EXPECT_EQ(file.rfind("# Players you have chosen not to hear from, or not to meet.\n", 0), 0u) << file;
    EXPECT_NE(file.find("\n[ignored]\nacct-cat = Cat\n\n[blocked]\nacct-rook = Rook\n"), std::string::npos) << file;
    // An empty list goes out before the block and Rook's account after it. Ignoring Cat adds no
    // third call: ignored players are not published.
    EXPECT_EQ(publishes(first.r.out), (std::vector<std::string>{"(\"\")", "(\"acct-rook\")"})) << first.r.out;

    // The next run starts from the file: the review lists both (in the
    // file's order, so Rook's row is the second), and its Remove brings Rook
    // back at once.
    const std::string review_opened = "wait-text:(ignored);hover-item:Cat;key:F13;click-item:Moderation list...;";
    // Waiting for "(ignored)" first proves that Cat's entry was loaded from the file, as nothing
    // in this run has ignored anyone yet.
    run_result review = online(review_opened +
                               "wait-text:Blocked;click-item:Remove[2];wait-gone:Blocked;wait-text:first from rook;");
    ASSERT_EQ(review.r.exit_code, 0) << review.r.err;
    // The reverse of the first run: the saved block is published at the start, then the empty list
    // once Remove has lifted it.
    EXPECT_EQ(publishes(review.r.out), (std::vector<std::string>{"(\"acct-rook\")", "(\"\")"})) << review.r.out;
    EXPECT_TRUE(has(review.items, "text", "Names are only labels -- the list follows the account, so renaming does "
                                          "not escape it."))
        << review.items;
    EXPECT_TRUE(has(review.items, "text", "Ignored"));
    // Only Cat's row is left, which is why the next run can click Remove without an index.
    EXPECT_EQ(lines_with(review.items, "item\tRemove\t").size(), 1u) << review.items;
    EXPECT_TRUE(has(review.items, "text", "second from rook"));
    EXPECT_FALSE(has(review.items, "text", "hello from cat"));
    file = slurp(bin / "moderation.ini");
    EXPECT_EQ(file.find("acct-rook"), std::string::npos) << file;
    EXPECT_NE(file.find("[ignored]\nacct-cat = Cat\n"), std::string::npos) << file;

    // Removing the last one empties the review; Close ends it.
    run_result emptied = online(review_opened +
                                "click-item:Remove;wait-text:Nobody is ignored or blocked.;"
                                "wait-text:Right-click a player's name to add one.;click-item:Close;"
                                "wait-gone:Nobody is ignored or blocked.;wait-text:hello from cat;");
    ASSERT_EQ(emptied.r.exit_code, 0) << emptied.r.err;
    EXPECT_FALSE(has(emptied.items, "text", "(ignored)")) << emptied.items;
    file = slurp(bin / "moderation.ini");
    // The shared prefix of the account ids covers both sections at once; headings and comments may
    // remain in the file.
    EXPECT_EQ(file.find("acct-"), std::string::npos) << file;
}

// A moderation.ini that cannot be read is never written over: the block
// holds for this run only.
TEST_F(NetplayModerationProgram, AnUnreadableFileIsLeftAndTheBlockLastsOneRun)
{
    // A folder in the file's place makes reading and writing it fail even for root, whom
    // permission bits would not stop.
    fs::create_directories(bin / "moderation.ini");
    run_result blocked = online("wait-text:first from rook;hover-item:Rook;key:F13;click-item:Block Player;"
                                "wait-gone:second from rook;");
    ASSERT_EQ(blocked.r.exit_code, 0) << blocked.r.err;
    EXPECT_FALSE(has(blocked.items, "text", "Rook")) << blocked.items;
    // The block still reaches the component although it cannot be saved.
    EXPECT_EQ(publishes(blocked.r.out), (std::vector<std::string>{"(\"\")", "(\"acct-rook\")"})) << blocked.r.out;
    // Still a folder and still empty: the launcher neither replaced it nor put anything inside.
    EXPECT_TRUE(fs::is_directory(bin / "moderation.ini"));
    EXPECT_TRUE(fs::is_empty(bin / "moderation.ini"));

    // Rook's message showing again proves the block was not carried over from the previous run.
    run_result next = online("wait-text:second from rook;");
    ASSERT_EQ(next.r.exit_code, 0) << next.r.err;
    EXPECT_TRUE(has(next.items, "text", "Rook")) << next.items;
}

// Pixels in the rectangle that are strongly yellow (the grinning face).
int yellow_pixels(const picture &pic, const dump_rect &r)
{
    int n = 0;
    // picture::at does not check its arguments, so the rectangle is clamped to the picture. An
    // empty picture or a rectangle wholly outside it counts 0.
    for (int y = std::max(0, (int)r.y0); y < std::min(pic.h, (int)r.y1); ++y)
        for (int x = std::max(0, (int)r.x0); x < std::min(pic.w, (int)r.x1); ++x) {
            const unsigned char *p = pic.at(x, y);
            // The comparison adds 1 or 0. The low blue limit is what keeps white text out: (255,
            // 200, 60) counts, (255, 255, 255) does not.
            n += p[0] > 200 && p[1] > 150 && p[2] < 110;
        }
    return n;
}

TEST_F(NetplayProgram, AnEmojiInThePlayerNameDrawsInColour)
{
    if (!fs::exists(kNetplayDriver))
        GTEST_SKIP() << "the netplay driver is not built";
    if (!fs::exists("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"))
        GTEST_SKIP() << "no colour emoji font";
    // The plain name is the control: both runs differ only in the name, so extra yellow in the
    // second must come from the emoji.
    int counts[2] = {0, 0};
    // The doubled backslashes put the escapes into the scenario file as written, and the driver
    // turns them into bytes, as it does with \x20 in the chat texts above.
    const char *const names[2] = {"Ann", "\\xF0\\x9F\\x98\\x80Ann"};
    for (int i = 0; i < 2; ++i) {
        fs::path shot = dir / ("name" + std::to_string(i) + ".png");
        run_result r = driver(std::string("text player_name_default ") + names[i] + "\n",
                              "view:netplay_mode;wait-item:< Back;shot:" + shot.string() + ";quit");
        ASSERT_EQ(r.r.exit_code, 0) << r.r.err;
        // The name button sits left of Back, 170 wide with a 6 gap.
        dump_rect back = item(r.items, "< Back");
        // With Back starting at x = 500, the name button runs from 324 to 494. The layout sizes
        // serve as pixels because the run does not force a scale.
        dump_rect name{back.x0 - 6.0f - 170.0f, back.y0, back.x0 - 6.0f, back.y1};
        picture pic = read_png(shot);
        // A screenshot that could not be read would count 0 yellow pixels and let the plain name
        // pass unseen.
        ASSERT_GT(pic.w, 0) << shot;
        counts[i] = yellow_pixels(pic, name);
    }
    // A few stray pixels are tolerated here, and the emoji must then beat this count by more than
    // 20, so neither check needs an exact number.
    EXPECT_LT(counts[0], 5) << "plain text";
    EXPECT_GT(counts[1], counts[0] + 20) << "the emoji's colour";
}

} // namespace
