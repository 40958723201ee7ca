// The netplay dialogs in a launcher run with the test component set up from
// a scenario file: the lobby browser's footer opens Host Lobby, which hosts
// online past a port this test holds; a pending match offer shows Match
// found, whose Accept answers the component. Items are found in the item
// dump of one run and clicked in the next.
#include "tests/launcher/window/launcher_harness.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace launcher_harness;

const std::string kNetplayDriver = std::string(VENDREL_BINARY_DIR) + "/netplay_driver";

struct run_result {
    program_result r;
    std::string items;
};

class NetplayDialogsProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(kNetplayDriver))
            GTEST_SKIP() << "the driver is not built";
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fresh_dir(std::string("netplay-dialogs-") + info->name());
        std::ofstream(dir / "config.ini") << "";
    }

    run_result drive(const std::string &scenario, const std::string &script)
    {
        std::ofstream(dir / "scenario.txt", std::ios::binary) << scenario;
        fs::path dump = dir / "items.txt";
        fs::remove(dump);
        run_result out;
        out.r = launch(dir, {kNetplayDriver, (dir / "scenario.txt").string(), (dir / "config.ini").string()},
                       {{"ZOV_SCRIPT", script}, {"VENDREL_TEST_ITEM_RECTS", dump.string()}});
        out.items = slurp(dump);
        return out;
    }

    dump_rect item(const std::string &items, const std::string &kind, const std::string &label)
    {
        std::optional<dump_rect> found = find_in_dump(items, kind, label);
        EXPECT_TRUE(found) << kind << " " << label << " not in\n" << items;
        return found ? *found : dump_rect{};
    }

    fs::path dir;
};

bool has_line(const std::string &text, const std::string &line)
{
    return !lines_with(text, line).empty() && lines_with(text, line)[0] == line;
}

TEST_F(NetplayDialogsProgram, HostLobbyOnAHeldPortTakesTheNextAndSavesIt)
{
    int held = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_GE(held, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(held, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(getsockname(held, reinterpret_cast<sockaddr *>(&a), &len), 0);
    std::string port = std::to_string(ntohs(a.sin_port));

    // A saved player name, so the browser does not open its name prompt.
    const std::string scenario = "text player_name_default Ada\ntext signed_in_name Ada\naddress address=127.0.0.1 label=Loopback\n";
    run_result browser = drive(scenario, "view:netplay;wait-item:##np_host;quit");
    ASSERT_EQ(browser.r.exit_code, 0) << browser.r.err;
    std::string open =
        "view:netplay;wait-item:##np_host;" + item(browser.items, "item", "##np_host").click() + ";wait-item:##host_port;";

    run_result dialog = drive(scenario, open + "quit");
    ASSERT_EQ(dialog.r.exit_code, 0) << dialog.r.err;
    EXPECT_TRUE(find_in_dump(dialog.items, "text", "Lobby name"));
    // The port field may hold a default: its end, and back to empty. Dear
    // ImGui takes queued keys a frame or two each, hence the waits.
    std::string erase;
    for (int i = 0; i < 6; ++i)
        erase += "key:Backspace;";
    std::string create = open + item(dialog.items, "item", "##host_port").click() + ";wait:2;key:End;" + erase +
                         "wait:20;text:" + port +
                         ";wait:10;" + item(dialog.items, "item", "Create Lobby").click() + ";wait-gone:Create Lobby;quit";
    run_result hosted = drive(scenario, create);
    close(held);
    ASSERT_EQ(hosted.r.exit_code, 0) << hosted.r.err;

    std::vector<std::string> created = lines_with(hosted.r.out, "[driver] call lobby_create(");
    ASSERT_EQ(created.size(), 1u) << hosted.r.out;
    size_t at = created[0].find("\"127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << created[0];
    int taken = std::atoi(created[0].c_str() + at + 11);
    EXPECT_GT(taken, std::stoi(port));
    EXPECT_LT(taken, std::stoi(port) + 32);
    EXPECT_EQ(created[0].rfind("[driver] call lobby_create(\"Ada's Lobby\", ", 0), 0u) << created[0];
    std::string settings = slurp(dir / "saves" / "netplay" / "network settings");
    EXPECT_NE(settings.find("preferred_port=" + std::to_string(taken) + "\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("preferred_ip=127.0.0.1\n"), std::string::npos) << settings;
    // Joined: the window moves to the lobby room on its own.
    EXPECT_FALSE(find_in_dump(hosted.items, "item", "Create Lobby"));
}

TEST_F(NetplayDialogsProgram, MatchFoundShowsTheOfferAndAcceptAnswersIt)
{
    const std::string scenario = "text player_name_default Rin\n"
                                 "value automatch_offered 1\n"
                                 "value automatch_state 2\n"
                                 "offer opponent_name=Rook opponent_handle=rook queue_name=Ranked latency_ms=40 "
                                 "seconds_left=4\n";
    run_result shown = drive(scenario, "view:netplay;wait-item:Accept;quit");
    ASSERT_EQ(shown.r.exit_code, 0) << shown.r.err;
    EXPECT_TRUE(find_in_dump(shown.items, "text", "Rook"));
    EXPECT_TRUE(find_in_dump(shown.items, "text", "Auto-declines in 4s"));
    EXPECT_TRUE(find_in_dump(shown.items, "text", "Estimated latency: ~40 ms"));

    // The answer shows nowhere in the window (the fake keeps its offer): a
    // few frames let the queued mouse events reach the button.
    run_result accepted =
        drive(scenario, "view:netplay;wait-item:Accept;" + item(shown.items, "item", "Accept").click() + ";wait:3;quit");
    ASSERT_EQ(accepted.r.exit_code, 0) << accepted.r.err;
    EXPECT_TRUE(has_line(accepted.r.out, "[driver] call match_offer_answer(1)")) << accepted.r.out;
    EXPECT_FALSE(has_line(accepted.r.out, "[driver] call match_offer_answer(0)"));
}

} // namespace
