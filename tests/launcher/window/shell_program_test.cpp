// The launcher window's shell as built: header, rule, body and footer, the
// credits page, the confirmations, PLAY and its launch gate, with the fake
// host's providers and a title whose identity a fixture ROM matches. Each
// run is driven by ZOV_SCRIPT; items are found in the item dump of a first
// run and clicked in the next.
#include "tests/launcher/window/launcher_harness.h"

#include "base/hash/hash.h"
#include "launcher/window/window.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace launcher_harness;

// Path of the title program in the build tree. One test uses it and skips itself when the file is
// absent, so the driver tests do not depend on it.
const std::string kTitle = std::string(VENDREL_BINARY_DIR) + "/launcher_title";

// One finished run: the process result (exit code, stdout, stderr) and the text of its item dump.
// Tests pass `items` on to item(), has() or nth_item().
struct run_result {
    program_result r;
    std::string items;
};

// Gives each test a folder with an empty config and a small ROM file. Every drive() in a test
// starts a new process on that same folder, so what one run writes to the config is what the next
// run reads; the order of runs within a test matters.
class LauncherShell : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip raised in SetUp keeps the test body from running, so the bodies need no check of
        // their own for the driver.
        if (!fs::exists(kDriver))
            GTEST_SKIP() << "the driver is not built";
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name is part of the folder name, so two tests of this fixture do not share a
        // config, ROM or dump.
        dir = fresh_dir(std::string("shell-") + info->name());
        config = dir / "config.ini";
        // The temporary stream closes at the end of the statement, so the file exists, empty,
        // before the first run starts.
        std::ofstream(config) << "";
        rom = dir / "game.sfc";
        // 4096 equal bytes: enough to name a file on the command line. The test that needs a
        // verified ROM writes its own bytes over it.
        std::ofstream(rom, std::ios::binary) << std::string(4096, '\x42');
    }

    // One driver run: options, then the config and maybe the ROM.
    run_result drive(const std::string &script, std::vector<std::string> options = {}, bool with_rom = false,
                     std::vector<std::pair<std::string, std::string>> env = {})
    {
        // The options must come before the two positional arguments, and the config before the
        // ROM. Without `with_rom` the command ends at the config and the launcher starts with no
        // ROM chosen.
        std::vector<std::string> command = {kDriver};
        command.insert(command.end(), options.begin(), options.end());
        command.push_back(config.string());
        if (with_rom)
            command.push_back(rom.string());
        // Every run of a test dumps to this one path, and the text is read back below as soon as
        // launch() returns. The returned copy therefore stays valid when a later run writes the
        // file again.
        fs::path dump = dir / "items.txt";
        env.push_back({"ZOV_SCRIPT", script});
        env.push_back({"VENDREL_TEST_ITEM_RECTS", dump.string()});
        run_result out;
        out.r = launch(dir, command, env);
        out.items = slurp(dump);
        return out;
    }

    // Looks up an item that must be there. It records a failure with EXPECT because the ASSERT
    // macros return from the function without a value and so cannot stand in one that returns a
    // rectangle. After a miss the caller goes on with a default rectangle, and its later failures
    // follow from this one.
    dump_rect item(const std::string &items, const std::string &kind, const std::string &label)
    {
        std::optional<dump_rect> found = find_in_dump(items, kind, label);
        EXPECT_TRUE(found) << kind << " " << label << " not in\n" << items;
        return found ? *found : dump_rect{};
    }

    // Set anew by SetUp for each test; drive() reads all three.
    fs::path dir, config, rom;
};

// The same lookup as item(), but a miss is an answer and not a failure, which is what the checks
// for absent items need.
bool has(const std::string &items, const std::string &kind, const std::string &label)
{
    return find_in_dump(items, kind, label).has_value();
}

// Checks the layout from the item dump first and the colours from a screenshot afterwards, since
// the dump holds rectangles but no colours. The expected numbers assume the default 1100 x 880
// window with a 24-unit margin on each side.
TEST_F(LauncherShell, TheDashboardShellHasItsHeaderRuleAndFooter)
{
    fs::path shot = dir / "dashboard.png";
    run_result run = drive("wait-item:##play;shot:" + shot.string() + ";quit");
    ASSERT_EQ(run.r.exit_code, 0) << run.r.err;
    const std::string &items = run.items;

    // Header: the name and subtitle at the left, the page buttons flush right.
    dump_rect name = item(items, "text", "Driver Game");
    dump_rect subtitle = item(items, "text", "SUPER NINTENDO");
    // The title's mark (44 by 33) and a 12-unit gap before the name.
    EXPECT_NEAR(name.x0, 24.0f + 44.0f + 12.0f, 1.0f);
    // Only the two heights are compared, so the check holds for any font sizes that keep the name
    // larger than its subtitle.
    EXPECT_GT(name.y1 - name.y0, subtitle.y1 - subtitle.y0) << "the name is drawn larger";
    EXPECT_GT(subtitle.y0, name.y0);
    dump_rect settings = item(items, "item", "Settings");
    dump_rect mods = item(items, "item", "Mods");
    // The buttons are placed from the right margin leftwards: Mods ends at 1100 - 24 = 1076 and
    // starts at 966, and after a gap of 6 Settings ends at 960.
    EXPECT_NEAR(mods.x1, 1100.0f - 24.0f, 0.6f);
    EXPECT_NEAR(mods.x1 - mods.x0, 110.0f, 0.6f);
    EXPECT_NEAR(mods.y1 - mods.y0, 34.0f, 0.6f);
    EXPECT_NEAR(mods.x0 - settings.x1, 6.0f, 0.6f);
    EXPECT_NEAR(settings.y0, name.y0, 0.6f) << "the buttons sit on the title's line";
    EXPECT_FALSE(has(items, "item", "Credits")) << "no credits text, no Credits button";
    EXPECT_FALSE(has(items, "item", "< Back"));

    // Footer: 92 high at the bottom; PLAY 210 x 46 at the right, centred in it.
    float footer_top = 880.0f - 24.0f - 92.0f;
    dump_rect play = item(items, "item", "##play");
    EXPECT_NEAR(play.x1 - play.x0, 210.0f, 0.6f);
    EXPECT_NEAR(play.y1 - play.y0, 46.0f, 0.6f);
    EXPECT_NEAR(play.x1, 1100.0f - 24.0f, 0.6f);
    // The top 1.5 units of the footer are left out before centring. With footer_top at 880 - 24 -
    // 92 = 764, PLAY starts at 765.5 + (90.5 - 46) / 2 = 787.75.
    EXPECT_NEAR(play.y0, footer_top + 1.5f + (92.0f - 1.5f - 46.0f) / 2.0f, 0.6f);
    dump_rect skip = item(items, "item", "Skip launcher on boot");
    EXPECT_NEAR(skip.x0, 24.0f, 0.6f);
    EXPECT_NEAR(skip.cy(), play.cy(), 1.0f);
    EXPECT_FALSE(has(items, "item", "NETPLAY")) << "no netplay on this host";
    // The body between them holds the page (the game card's empty verdict).
    dump_rect body = item(items, "text", "No ROM loaded");
    // Together with the next check this puts the page's text strictly between the header buttons
    // and the footer.
    EXPECT_GT(body.y0, settings.y1);
    EXPECT_LT(body.y1, footer_top);

    picture p = read_png(shot);
    // Item coordinates are used below as pixel positions, which holds only while the picture has
    // the window's size. The run stops here otherwise, before any pixel is read.
    ASSERT_EQ(p.w, 1100);
    ASSERT_EQ(p.h, 880);
    // The rule under the header: the link colour (#9A5CFF) strong at the left,
    // faint at the right; looked for right of the title's mark.
    const int left = (int)name.x0 + 16;
    // -1 means not found yet. The scan goes down one column from the bottom of the header buttons
    // to the body text and stops at the first matching pixel, so rule_y is the rule's top row. The
    // colour sought, (139, 84, 232), is about nine tenths of the link colour (154, 92, 255) in
    // each channel.
    int rule_y = -1;
    for (int y = (int)settings.y1; y < (int)body.y0 && rule_y < 0; ++y)
        if (near(p.at(left, y), 0x8B, 0x54, 0xE8, 24))
            rule_y = y;
    ASSERT_GE(rule_y, 0) << "no rule between the header and the body";
    EXPECT_NEAR(rule_y, subtitle.y1 + 8.0f, 3.0f) << "8 units under the header";
    // x = 1060 is 16 left of the rule's right end at 1076. The two sums must differ by more than
    // 120, so a rule of even strength fails.
    EXPECT_LT(sum(p.at(1060, rule_y)), sum(p.at(left, rule_y)) - 120);
    // The footer's top rule leans to the link colour at its right end.
    const unsigned char *edge = p.at(1070, (int)footer_top);
    // Blue above 150 and more than 60 above green tells a violet rule from a grey one, whose
    // channels would lie close together. No exact colour is asked for, as the rule changes along
    // its length.
    EXPECT_GT(edge[2], 150) << (int)edge[0] << "," << (int)edge[1] << "," << (int)edge[2];
    EXPECT_GT(edge[2], edge[1] + 60);
    // PLAY is the accent button, even while it is disabled.
    const unsigned char *button = p.at((int)play.x0 + 8, (int)play.cy());
    // Sampled 8 pixels inside the button's left edge, so that the fill is read and not the label.
    EXPECT_GT(button[2], 150) << (int)button[0] << "," << (int)button[1] << "," << (int)button[2];
    EXPECT_GT(button[0], button[1]);
}

// The first run only measures where PLAY is. The click position holds in the second run because
// both start with the same options and the same config.
TEST_F(LauncherShell, PlayWithoutARomSaysWhyAndLaunchesNothing)
{
    run_result first = drive("wait-item:##play;quit");
    dump_rect play = item(first.items, "item", "##play");
    // The wait for the message comes before quit, so the dump is taken while the message is on
    // screen.
    run_result run = drive("wait-item:##play;" + play.click() + ";wait-text:Select a valid ROM first;quit");
    ASSERT_EQ(run.r.exit_code, 0) << run.r.err;
    EXPECT_TRUE(has(run.items, "text", "Select a valid ROM first")) << run.items;
    // The line break straight after "rom=" is part of the search, so it matches only an empty
    // path. action=1 is what the driver prints when the launcher ends without PLAY; a launch
    // prints action=0 and the path.
    EXPECT_NE(run.r.out.find("[driver] action=1 rom=\n"), std::string::npos) << run.r.out;
}

// The script opens the page by name with view:credits, because this host supplies no credits text
// and so the header has no button that leads there.
TEST_F(LauncherShell, TheCreditsPageFallsBackToItsTextAndBackReturnsToTheDashboard)
{
    run_result first = drive("view:credits;wait-item:< Back;quit");
    ASSERT_EQ(first.r.exit_code, 0) << first.r.err;
    EXPECT_TRUE(has(first.items, "text", "CREDITS")) << first.items;
    EXPECT_TRUE(has(first.items, "text", "Credits have not been supplied for this title.")) << first.items;
    EXPECT_FALSE(has(first.items, "item", "Settings"));
    dump_rect back = item(first.items, "item", "< Back");
    EXPECT_NEAR(back.x1, 1100.0f - 24.0f, 0.6f);

    // Waiting for Settings proves the page has changed before the dump is taken, as that button is
    // absent on the credits page.
    run_result run = drive("view:credits;wait-item:< Back;" + back.click() + ";wait-item:Settings;quit");
    EXPECT_TRUE(has(run.items, "text", "No ROM loaded")) << run.items;
    EXPECT_TRUE(has(run.items, "item", "Settings")) << run.items;
    EXPECT_FALSE(has(run.items, "item", "< Back"));
}

// Four runs, each taking the click positions found by the ones before: find the box, open the
// question, cancel it, confirm it. The confirming run must be the last, because it changes the
// config that all of them share.
TEST_F(LauncherShell, SkipOnBootConfirmsBeforeItWritesSkipLauncher)
{
    const std::string shown = "wait-item:Skip launcher on boot;";
    run_result first = drive(shown + "quit");
    dump_rect box = item(first.items, "item", "Skip launcher on boot");

    // The click only asks.
    run_result asked = drive(shown + box.click() + ";wait-item:Skip on Boot;quit");
    ASSERT_EQ(asked.r.exit_code, 0) << asked.r.err;
    EXPECT_TRUE(has(asked.items, "text",
                    "The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" or "
                    "set \"SkipLauncher = 0\" in config.ini to bring it back."))
        << asked.items;
    dump_rect confirm = item(asked.items, "item", "Skip on Boot");
    dump_rect cancel = item(asked.items, "item", "Cancel");
    EXPECT_NEAR(confirm.x1 - confirm.x0, 140.0f, 0.6f);
    EXPECT_NEAR(cancel.x1 - cancel.x0, 120.0f, 0.6f);
    // Cancel stands left of the confirming button with no overlap.
    EXPECT_LT(cancel.x1, confirm.x0);
    EXPECT_EQ(slurp(config).find("SkipLauncher = 1"), std::string::npos) << slurp(config);

    // wait-gone holds the script until the dialog has closed, so the checks see the state after
    // the click and not the frame of the click.
    run_result cancelled = drive(shown + box.click() + ";wait-item:Skip on Boot;" + cancel.click() + ";wait-gone:Skip on Boot;quit");
    EXPECT_FALSE(has(cancelled.items, "item", "Skip on Boot")) << cancelled.items;
    EXPECT_EQ(slurp(config).find("SkipLauncher = 1"), std::string::npos) << slurp(config);

    run_result run = drive(shown + box.click() + ";wait-item:Skip on Boot;" + confirm.click() + ";wait-gone:Skip on Boot;quit");
    ASSERT_EQ(run.r.exit_code, 0) << run.r.err;
    EXPECT_FALSE(has(run.items, "item", "Skip on Boot")) << "the confirmation closed";
    // The file is read after the process has ended, so this checks what was saved and not just
    // what the launcher held in memory.
    EXPECT_NE(slurp(config).find("SkipLauncher = 1"), std::string::npos) << slurp(config);
}

// The n-th "item" line with that label (0 the first).
std::optional<dump_rect> nth_item(const std::string &items, const std::string &label, int n)
{
    // Needed where two items share a label, as find_in_dump takes no index.
    std::istringstream in(items);
    for (std::string line; std::getline(in, line);) {
        // rfind with position 0 tests whether the line begins with the text. The tab after the
        // label keeps a longer label from matching. `n--` is reached only on a matching line, so
        // other lines are not counted: with n = 1 the first match is skipped and n drops to 0, and
        // the second is returned.
        if (line.rfind("item\t" + label + "\t", 0) != 0 || n-- > 0)
            continue;
        // getline has removed the line break, so it is put back before the single line is parsed
        // as a dump of its own.
        return find_in_dump(line + "\n", "item", label);
    }
    return std::nullopt;
}

// The button shows only when the host offers defaults, hence --defaults on the runs that need it
// and one run without it to see the button gone.
TEST_F(LauncherShell, RestoreDefaultsAsksFirstOnTheSettingsPage)
{
    // Starts from 1 so that a reset shows in the file as 0. An empty config could not tell an
    // untouched setting from a restored one.
    std::ofstream(config) << "[General]\nSkipLauncher = 1\n";
    const std::string shown = "view:settings;wait-item:Restore Defaults;";
    const std::string question = "This resets display, audio, controller, and launcher choices. Your selected ROM, "
                                 "SRAM, and save states are not changed.";
    run_result first = drive(shown + "quit", {"--defaults"});
    dump_rect button = item(first.items, "item", "Restore Defaults");
    dump_rect play = item(first.items, "item", "##play");
    EXPECT_NEAR(button.x1 - button.x0, 150.0f, 0.6f);
    EXPECT_NEAR(button.y1 - button.y0, 34.0f, 0.6f);
    // PLAY is 46 high and this button 34, so an offset of (46 - 34) / 2 = 6 puts both on one
    // centre line.
    EXPECT_NEAR(button.y0, play.y0 + 6.0f, 0.6f);
    EXPECT_FALSE(has(drive("view:settings;wait-item:##play;quit").items, "item", "Restore Defaults"))
        << "no defaults, no button";

    // The script waits for the question and not for the button's label, which is on the page
    // before the dialog opens.
    run_result asked = drive(shown + button.click() + ";wait-text:" + question + ";quit", {"--defaults"});
    EXPECT_TRUE(has(asked.items, "text", question)) << asked.items;
    // The page's button and the dialog's button have the same label. The page's comes first in the
    // dump as number 0, so number 1 is the one that confirms.
    std::optional<dump_rect> confirm = nth_item(asked.items, "Restore Defaults", 1);
    ASSERT_TRUE(confirm) << asked.items;
    EXPECT_NEAR(confirm->x1 - confirm->x0, 150.0f, 0.6f);
    EXPECT_NE(slurp(config).find("SkipLauncher = 1"), std::string::npos) << slurp(config);

    run_result run =
        drive(shown + button.click() + ";wait-text:" + question + ";" + confirm->click() + ";wait-gone:" + question +
                  ";quit",
              {"--defaults"});
    ASSERT_EQ(run.r.exit_code, 0) << run.r.err;
    // The page's button is still there after the reset, so the closed dialog is seen by the second
    // button being gone.
    EXPECT_FALSE(nth_item(run.items, "Restore Defaults", 1)) << "the confirmation closed";
    EXPECT_NE(slurp(config).find("SkipLauncher = 0"), std::string::npos) << slurp(config);
}

// Each run starts in another netplay state through the driver's options: in a lobby, outside one
// but asking for the lobby page, and on the dashboard.
TEST_F(LauncherShell, NetplayPagesFollowTheLobbyAndNameTheMatchsMods)
{
    // In a lobby: the lobby page, whose header names the enabled features.
    run_result lobby = drive("wait-item:Leave Lobby;quit", {"--netplay-lobby"});
    ASSERT_EQ(lobby.r.exit_code, 0) << lobby.r.err;
    EXPECT_TRUE(has(lobby.items, "text", "PLAYERS")) << lobby.items;
    EXPECT_TRUE(has(lobby.items, "item", "Leave Lobby")) << "the lobby's action row";
    // The label names one feature and counts the rest. It must end at the right margin, where the
    // page buttons stand on other pages.
    dump_rect label = item(lobby.items, "text", "Mods: Alpha +1 more");
    EXPECT_NEAR(label.x1, 1100.0f - 24.0f, 1.0f);
    EXPECT_FALSE(has(lobby.items, "item", "< Back"));
    EXPECT_FALSE(has(lobby.items, "item", "##play")) << "the lobby's own footer";

    // Out of a lobby the lobby page gives way to the lobby browser, with the
    // player-name button left of Back.
    run_result browser = drive("view:lobby;wait-item:Set player name;quit", {"--netplay"});
    EXPECT_TRUE(has(browser.items, "text", "LOBBIES")) << browser.items;
    dump_rect name = item(browser.items, "item", "Set player name");
    dump_rect back = item(browser.items, "item", "< Back");
    EXPECT_NEAR(name.x1 - name.x0, 170.0f, 0.6f);
    EXPECT_NEAR(back.x0 - name.x1, 6.0f, 0.6f);

    // The dashboard offers NETPLAY beside PLAY; it leads to the mode page,
    // whose Back returns to the dashboard.
    run_result dash = drive("wait-item:NETPLAY;quit", {"--netplay"});
    dump_rect netplay = item(dash.items, "item", "NETPLAY");
    EXPECT_NEAR(netplay.x1 - netplay.x0, 170.0f, 0.6f);
    run_result mode = drive("wait-item:NETPLAY;" + netplay.click() + ";wait-text:NETPLAY;quit", {"--netplay"});
    EXPECT_TRUE(has(mode.items, "text", "NETPLAY")) << mode.items;
    EXPECT_FALSE(has(mode.items, "item", "##play")) << "nothing right of NETPLAY's place on that page";
}

// The ROM is passed so that PLAY has something to launch. Both buttons end the launcher, and only
// the printed action and path tell them apart.
TEST_F(LauncherShell, TheInGameLauncherOffersQuitGameBesidePlay)
{
    std::vector<std::string> in_game = {"--shared-sdl", "--in-game"};
    run_result first = drive("wait-item:QUIT GAME;quit", in_game, true);
    dump_rect quit = item(first.items, "item", "QUIT GAME");
    dump_rect play = item(first.items, "item", "##play");
    EXPECT_NEAR(quit.x1 - quit.x0, 170.0f, 0.6f);
    EXPECT_NEAR(quit.y1 - quit.y0, 46.0f, 0.6f);
    EXPECT_NEAR(play.x0 - quit.x1, 12.0f, 0.6f);
    EXPECT_NEAR(quit.y0, play.y0, 0.6f);

    // Only the clicks end these runs: the waits hold the script until they have.
    run_result run = drive("wait-item:QUIT GAME;" + quit.click() + ";wait-gone:QUIT GAME", in_game, true);
    ASSERT_EQ(run.r.exit_code, 0) << run.r.err;
    // QUIT GAME reports the same result as closing the window: action=1 and an empty path,
    // although a ROM was given.
    EXPECT_NE(run.r.out.find("[driver] action=1 rom=\n"), std::string::npos) << "closed: " << run.r.out;
    run = drive("wait-item:QUIT GAME;" + play.click() + ";wait-gone:QUIT GAME", in_game, true);
    EXPECT_NE(run.r.out.find("[driver] action=0 rom=" + rom.string() + "\n"), std::string::npos) << run.r.out;
}

// The failure arises only after PLAY, when the provider is asked to commit. The launcher must then
// stay open, go to the mods page and launch nothing.
TEST_F(LauncherShell, AFailingCommitStaysOnTheModsPageWithItsText)
{
    run_result first = drive("wait-item:##play;quit", {"--provider=fail"}, true);
    dump_rect play = item(first.items, "item", "##play");
    run_result run = drive("wait-item:##play;" + play.click() + ";wait-text:The driver's mods could not be committed.;quit",
                           {"--provider=fail"}, true);
    ASSERT_EQ(run.r.exit_code, 0) << run.r.err;
    // Proves that the commit was really tried, and with the chosen ROM, so that the message below
    // comes from the provider and not from an earlier refusal.
    EXPECT_NE(run.r.err.find("[driver] commit 1: " + rom.string() + "\n"), std::string::npos) << run.r.err;
    EXPECT_TRUE(has(run.items, "item", "##mod_search")) << "the mods page\n" << run.items;
    EXPECT_TRUE(has(run.items, "text", "The driver's mods could not be committed.")) << run.items;
    EXPECT_NE(run.r.out.find("[driver] action=1 rom=\n"), std::string::npos) << "no PLAY: " << run.r.out;
}

// Closing while the worker runs must ask it to cancel and still wait for it to end. The printed
// lines show the order of events, and the last dump shows what the player sees meanwhile.
TEST_F(LauncherShell, AsynchronousPreparationShowsItsWindowAndACloseWaitsForTheWorker)
{
    run_result first = drive("wait-item:##play;quit", {"--provider=async"}, true);
    dump_rect play = item(first.items, "item", "##play");

    // The script ends while the worker runs: that is a close.
    run_result run = drive("wait-item:##play;" + play.click() + ";wait-text:Verifying mod files;quit", {"--provider=async"}, true,
                           {{"ZOV_BOOT_TIMING", "1"}});
    ASSERT_EQ(run.r.exit_code, 0) << run.r.err;
    const std::string &err = run.r.err;
    // The messages are looked for in one stream, so a smaller offset means an earlier event.
    size_t started = err.find("[driver] preparation started");
    size_t cancel = err.find("[driver] preparation saw cancel");
    size_t finished = err.find("[driver] preparation finished");
    size_t leaving = err.find("lumo:action_requested");
    ASSERT_NE(started, std::string::npos) << err;
    ASSERT_NE(cancel, std::string::npos) << "a close asks a progress job to cancel\n" << err;
    ASSERT_NE(finished, std::string::npos) << err;
    EXPECT_LT(started, cancel);
    EXPECT_LT(finished, leaving) << "the launcher waits for the worker";
    // The last frame before the end: the preparing window only.
    const std::string &items = run.items;
    EXPECT_TRUE(has(items, "text", "Preparing your game...")) << items;
    EXPECT_TRUE(has(items, "text", "Verifying mod files")) << items;
    EXPECT_TRUE(has(items, "text", "Closing when preparation finishes.")) << items;
    EXPECT_TRUE(has(items, "text", "Canceling preparation...")) << items;
    // With the cancel request already made by the close, the window shows its progress text
    // without the button.
    EXPECT_FALSE(has(items, "item", "Cancel")) << "asked already";
    EXPECT_FALSE(has(items, "item", "##play")) << "no page under the window";
    EXPECT_NE(run.r.out.find("[driver] action=1 rom=\n"), std::string::npos) << "quit, no PLAY: " << run.r.out;
}

// Unlike a close, Cancel brings the player back to the mods page with the launcher still open; the
// script's own quit ends the run.
TEST_F(LauncherShell, CancelEndsThePreparationOnTheModsPage)
{
    run_result first = drive("wait-item:##play;quit", {"--provider=async"}, true);
    dump_rect play = item(first.items, "item", "##play");
    // The window's one button takes the keyboard focus; space presses it.
    run_result run = drive("wait-item:##play;" + play.click() +
                               ";wait-item:Cancel;key:tab;wait:1;key:space;wait-text:Preparation canceled.;quit",
                           {"--provider=async"}, true);
    ASSERT_EQ(run.r.exit_code, 0) << run.r.err;
    EXPECT_NE(run.r.err.find("[driver] preparation saw cancel"), std::string::npos) << run.r.err;
    EXPECT_TRUE(has(run.items, "item", "##mod_search")) << "the mods page\n" << run.items;
    EXPECT_TRUE(has(run.items, "text", "Preparation canceled.")) << run.items;
    EXPECT_NE(run.r.out.find("[driver] action=1 rom=\n"), std::string::npos) << run.r.out;
}

// No click on PLAY here: with a ROM on the command line the preparation starts by itself. A
// failure must be remembered for that path, or each following frame could start it again.
TEST_F(LauncherShell, AFailedBackgroundPreparationIsNotRetriedForTheSamePath)
{
    // Some frames more after the failure, in which a retry would start.
    run_result run =
        drive("wait-text:The driver's mods could not be committed.;wait:20;quit", {"--provider=background-fail"}, true);
    ASSERT_EQ(run.r.exit_code, 0) << run.r.err;
    // Counts the commits of the whole run, including the 20 frames after the message. A retry
    // would add a second line.
    EXPECT_EQ(lines_with(run.r.err, "[driver] commit ").size(), 1u) << run.r.err;
    EXPECT_TRUE(has(run.items, "item", "##mod_search")) << "the mods page\n" << run.items;
    EXPECT_TRUE(has(run.items, "text", "The driver's mods could not be committed.")) << run.items;
}

// Runs a real title program in place of the driver, so the ROM must pass verification. The test
// makes up a ROM, computes its hashes and hands them to the program as the identity to expect.
TEST_F(LauncherShell, PlayWithAVerifiedRomHandsItToTheHost)
{
    if (!fs::exists(kTitle))
        GTEST_SKIP() << "the title program is not built";
    // The bytes run 3, 10, 17 and so on, modulo 256. Any content would do, as the hashes are taken
    // from these same bytes.
    std::string bytes(65536, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (char)(i * 7 + 3);
    // Replaces the ROM that SetUp wrote. The stream is a temporary and closes here, so the file is
    // complete before the program reads it.
    std::ofstream(rom, std::ios::binary | std::ios::trunc) << bytes;
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_buffer(bytes.data(), bytes.size(), digest);
    // Two hex digits for each of 32 bytes and a terminator make 65; eight digits and a terminator
    // make 9. Each snprintf in the loop also writes a terminator, which the next one overwrites:
    // the last starts at 62 and ends the string at 64.
    char sha[65], crc[9];
    for (int i = 0; i < 32; ++i)
        std::snprintf(sha + 2 * i, 3, "%02x", digest[i]);
    std::snprintf(crc, sizeof crc, "%08" PRIX32, crc32_buffer(bytes.data(), bytes.size()));
    // Its own copy: rom.cfg is written beside the program.
    fs::path title = dir / "launcher_title";
    fs::copy_file(kTitle, title);
    std::vector<std::pair<std::string, std::string>> env = {
        {"LAUNCHER_TITLE_SHA256", sha}, {"LAUNCHER_TITLE_CRC32", crc}, {"RUN_FRAMES", "2"},
        {"VENDREL_RUN_FRAMES", "2"},    {"VENDREL_ALLOW_UNVERIFIED_ROM", ""}};
    std::vector<std::string> command = {title.string(), "--launcher", "--config", config.string(), rom.string()};
    fs::path dump = dir / "items.txt";
    // Stands in for drive(), whose command line is the driver's. `env` is copied on each call, so
    // the second run does not also carry the first run's script.
    auto with = [&](const std::string &script) {
        auto e = env;
        e.push_back({"ZOV_SCRIPT", script});
        e.push_back({"VENDREL_TEST_ITEM_RECTS", dump.string()});
        return launch(dir, command, e);
    };
    program_result first = with("wait-item:##play;quit");
    dump_rect play = item(slurp(dump), "item", "##play");
    // Only the click ends the run: the wait holds the script until it has.
    program_result r = with("wait-item:##play;" + play.click() + ";wait-gone:##play");
    // Both lines are found by their offset in stderr. They must both exist before the offsets are
    // compared, since a missing one would be npos.
    size_t action = r.err.find("launcher: action=0 rom=" + rom.string());
    size_t resolved = r.err.find("rom resolved: " + rom.string());
    ASSERT_NE(action, std::string::npos) << first.err << "\n---\n" << r.err;
    ASSERT_NE(resolved, std::string::npos) << r.err;
    EXPECT_LT(action, resolved) << "the host verifies what the launcher chose";
}

// A capture waits for the next input to bind. If it outlived its row, it would take the click
// meant for the tab, so the test looks both for the tab's effect and for a binding that must not
// be written.
TEST_F(LauncherShell, AModOptionCaptureEndsWithItsRowAndTheNextClickReachesItsWidget)
{
    const std::vector<std::string> binding = {"--binding-option"};
    run_result first = drive("view:mods;mod-select:0;wait-item:Add...;wait-item:Installed packages;quit", binding);
    ASSERT_EQ(first.r.exit_code, 0) << first.r.err;
    dump_rect add = item(first.items, "item", "Add...");
    dump_rect packages = item(first.items, "item", "Installed packages");
    // The text must be absent before the click, or finding it in the second run would not prove
    // that the click arrived.
    EXPECT_FALSE(has(first.items, "text", "No matching packages.")) << first.items;

    // The capture is armed, the player moves to a feature without a binding
    // row, and the click on the packages tab lands there.
    // The armed capture shows nowhere to wait on: two frames let the click
    // reach the button before the next feature is chosen.
    run_result run = drive("view:mods;mod-select:0;wait-item:Add...;" + add.click() +
                               ";wait:2;mod-select:1;wait-gone:Add...;wait-item:Installed packages;" + packages.click() +
                               ";wait-text:No matching packages.;quit",
                           binding);
    ASSERT_EQ(run.r.exit_code, 0) << run.r.err;
    EXPECT_TRUE(has(run.items, "text", "No matching packages.")) << run.items;
    EXPECT_EQ(run.r.err.find("[driver] option keys="), std::string::npos) << "no binding written: " << run.r.err;
}

// The driver takes the file dialog's answer from a text file, so no real dialog opens. The message
// is checked in the dump for its text and in the screenshot for its colour.
TEST_F(LauncherShell, APickedPathTooLongShowsOnTheGameCardInTheWarningColour)
{
    std::ofstream(dir / "answers.txt") << "too-long\n";
    const std::vector<std::string> answers = {"--dialog-answers=" + (dir / "answers.txt").string()};
    run_result first = drive("wait-item:Browse For ROM;quit", answers, true);
    ASSERT_EQ(first.r.exit_code, 0) << first.r.err;
    dump_rect browse = item(first.items, "item", "Browse For ROM");
    EXPECT_FALSE(has(first.items, "text", "That path is too long.")) << first.items;

    fs::path shot = dir / "too-long.png";
    run_result run = drive("wait-item:Browse For ROM;" + browse.click() + ";wait-text:That path is too long.;shot:" +
                               shot.string() + ";quit",
                           answers, true);
    ASSERT_EQ(run.r.exit_code, 0) << run.r.err;
    // Shows that the click reached the dialog, so the message is the result of a pick.
    EXPECT_NE(run.r.err.find("[driver] dialog kind="), std::string::npos) << run.r.err;
    std::optional<dump_rect> line = find_in_dump(run.items, "text", "That path is too long.");
    ASSERT_TRUE(line) << run.items;
    picture p = read_png(shot);
    ASSERT_GT(p.w, 0);
    const launcher_theme theme = launcher_theme_for_family("snes");
    // The theme's channels run from 0 to 1. They are scaled to 0..255 and rounded by adding a half
    // before the cut: 0.5 gives 127.5 + 0.5 = 128.
    const int want[3] = {(int)(theme.warning.r * 255 + 0.5f), (int)(theme.warning.g * 255 + 0.5f),
                         (int)(theme.warning.b * 255 + 0.5f)};
    int hits = 0;
    // The text's rectangle is cut to the picture's right and lower edges, so no pixel outside it
    // is read.
    for (int y = (int)line->y0; y < (int)line->y1 && y < p.h; ++y)
        for (int x = (int)line->x0; x < (int)line->x1 && x < p.w; ++x)
            hits += near(p.at(x, y), want[0], want[1], want[2], 40) ? 1 : 0;
    // Letters fill only part of their rectangle and their edges blend into the background, so a
    // small number of close pixels is asked for and not a full match.
    EXPECT_GT(hits, 10) << "the message is drawn in the warning colour";
}

// The binding grids at the default and the smallest window: every binding
// button inside the window, and no action name running into a button.
TEST_F(LauncherShell, BindingGridsFitAndTheirNamesKeepClearOfTheButtons)
{
    // One case of the loop: a label for failures, the driver's options and the window size to
    // test.
    struct row {
        const char *name;
        std::vector<std::string> options;
        int width, height;
    } rows[] = {{"snes default", {}, 1100, 880},
                {"snes smallest", {}, 820, 600},
                {"psx default", {"--psx-cards=,"}, 1100, 880},
                {"psx smallest", {"--psx-cards=,"}, 820, 600}};
    for (const row &r : rows) {
        // Adds the case's name to any failure in this pass, as all four cases share the same
        // checks.
        SCOPED_TRACE(r.name);
        const std::string size = std::to_string(r.width) + "x" + std::to_string(r.height);
        fs::path shot = dir / (std::string("binds-") + size + ".png");
        // The size is set before the page is opened, and each change gets three frames, so the
        // dump and the screenshot show the settled layout.
        run_result run =
            drive("size:" + size + ";wait:3;view:controller;wait:3;shot:" + shot.string() + ";quit", r.options);
        ASSERT_EQ(run.r.exit_code, 0) << run.r.err;
        std::vector<dump_rect> buttons, names;
        std::istringstream in(run.items);
        for (std::string line; std::getline(in, line);) {
            // A dump line holds kind, label and four numbers. The first two are read up to a tab
            // because labels contain spaces, the numbers with >>. A line without four numbers is
            // passed over.
            std::istringstream fields(line);
            std::string kind, label;
            dump_rect rect;
            std::getline(fields, kind, '\t');
            std::getline(fields, label, '\t');
            if (!(fields >> rect.x0 >> rect.y0 >> rect.x1 >> rect.y1))
                continue;
            // Binding buttons are known by ###b or ###k in their label. Other items are dropped,
            // while every text is kept, as any of them could run into a button.
            if (kind == "item" && (label.find("###b") != std::string::npos || label.find("###k") != std::string::npos))
                buttons.push_back(rect);
            else if (kind == "text")
                names.push_back(rect);
        }
        // Without this the loops below would pass on an empty list.
        ASSERT_GE(buttons.size(), 8u) << "the grid's first rows" << run.items;
        for (const dump_rect &b : buttons) {
            // Buttons must also keep the 24-unit margin: the right edge may reach 1076 in the
            // default window and 796 in the smallest.
            EXPECT_LE(b.x1, (float)r.width - 24.0f) << "a binding button leaves the window\n" << run.items;
            for (const dump_rect &t : names) {
                // The button's own key name is drawn on it.
                if (t.x0 == b.x0 && t.y0 == b.y0 && t.x1 == b.x1 && t.y1 == b.y1)
                    continue;
                // Two rectangles overlap when they do so on both axes. The comparisons are strict,
                // so a name that ends at exactly the x where a button begins is still clear of it.
                const bool overlap = t.x0 < b.x1 && b.x0 < t.x1 && t.y0 < b.y1 && b.y0 < t.y1;
                EXPECT_FALSE(overlap) << "a name runs into a button at " << b.x0 << "," << b.y0 << "\n" << run.items;
            }
        }
        // Shows that the window really took the asked size, on which the limits above rest.
        EXPECT_EQ(read_png(shot).w, r.width);
    }
}

} // namespace
