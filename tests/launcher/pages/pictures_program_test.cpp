// The launcher's pictures where the pages draw them, from screenshots of
// launcher runs: the title's box art, brand mark and pad on the SNES
// dashboard (with a ROM that verifies and one that does not), the verdict
// icon, the analog pad and the memory card on the disc console's dashboard,
// and the Transfer Pak with its cartridges on the cartridge console's.
// Pictures are told by colours that only they use.
#include "tests/launcher/pages/fixture_rom.h"
#include "tests/launcher/pages/sibling_harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace sibling;

struct rgb {
    int r, g, b;
};
const rgb kSkyPink = {196, 112, 140}; // the cover's lowest sky band
const rgb kSpark = {245, 200, 60};    // the title mark's spark
const rgb kPadBody = {217, 222, 234}; // every pad's body
const rgb kGold = {200, 170, 80};     // memory-card and pak contacts
const rgb kOk = {70, 227, 155};
const rgb kRedCart = {224, 72, 64};
const rgb kBlueCart = {65, 141, 249};

// Pixels of that colour (within 6 per channel) in [x0, x1) x [y0, y1).
int count_colour(const picture &pic, rgb c, float x0, float y0, float x1, float y1)
{
    int n = 0;
    for (int y = std::max(0, (int)y0); y < std::min(pic.h, (int)y1); ++y)
        for (int x = std::max(0, (int)x0); x < std::min(pic.w, (int)x1); ++x)
            n += near(pic.at(x, y), c.r, c.g, c.b, 6);
    return n;
}
int count_colour(const picture &pic, rgb c) { return count_colour(pic, c, 0, 0, (float)pic.w, (float)pic.h); }

// Where the screenshots go: the run's folder, and VENDREL_SHOTS_DIR when set
// (for looking at them after the run).
fs::path shot_path(const fs::path &dir, const std::string &name)
{
    if (const char *keep = std::getenv("VENDREL_SHOTS_DIR"))
        if (*keep)
            return fs::path(keep) / name;
    return dir / name;
}

class PagePictures : public SiblingRun {
protected:
    std::string at(const char *name) const { return (dir / name).string(); }

    // The SNES driver's dashboard with a ROM; the dump and the screenshot.
    std::pair<run_result, picture> snes_dashboard(bool verifies, const std::string &shot_name)
    {
        if (!fs::exists(kDriver))
            return {};
        const fs::path rom = dir / (verifies ? "good.sfc" : "bad.sfc");
        std::ofstream(rom, std::ios::binary) << (verifies ? fixture_rom_bytes() : std::string(65536, '\x11'));
        const fs::path shot = shot_path(dir, shot_name);
        const fs::path dump = dir / "items.txt";
        fs::remove(dump);
        run_result out;
        out.r = launch(dir, {kDriver, "--fixture-rom", config.string(), rom.string()},
                       {{"ZOV_SCRIPT", "wait-ready;wait-item:##play;shot:" + shot.string() + ";quit"},
                        {"VENDREL_TEST_ITEM_RECTS", dump.string()}});
        out.items = slurp(dump);
        return {out, read_png(shot)};
    }
};

TEST_F(PagePictures, TheSnesDashboardShowsTheBoxArtTheTitleMarkAndThePad)
{
    if (!fs::exists(kDriver))
        GTEST_SKIP() << "the driver is not built";
    for (bool verifies : {true, false}) {
        SCOPED_TRACE(verifies ? "a ROM that verifies" : "a ROM that does not");
        auto [run, pic] = snes_dashboard(verifies, verifies ? "snes-verified.png" : "snes-not-verified.png");
        ASSERT_EQ(run.r.exit_code, 0) << run.r.err;
        ASSERT_GT(pic.w, 0);
        EXPECT_EQ(has(run.items, "text", "ROM verified"), verifies) << run.items;
        // The box art in the game card, the title's mark before the name in
        // the header, the pad in the player card.
        EXPECT_GT(count_colour(pic, kSkyPink), 400);
        dump_rect name = item(run.items, "Driver Game", "text");
        EXPECT_GT(count_colour(pic, kSpark, 0, 0, name.x0, name.y1 + 20), 6);
        EXPECT_GE(name.x0, 24.0f + 44.0f) << "the name follows the mark";
        dump_rect tabs = item(run.items, "PLAYER 1###ptab0");
        EXPECT_GT(count_colour(pic, kPadBody, tabs.x0, tabs.y1, (float)pic.w, (float)pic.h), 1500);
    }
}

TEST_F(PagePictures, TheDiscConsoleShowsTheVerdictIconTheAnalogPadAndTheMemoryCard)
{
    std::ofstream(dir / "game.cue") << "SLUS-00001\n";
    std::ofstream(dir / "card.mcd", std::ios::binary) << std::string(131072, '\0');
    const fs::path shot = shot_path(dir, "disc-console.png");
    run_result run = drive("wait-ready;wait-item:##play;shot:" + shot.string() + ";quit",
                           {"--console=psx", "--card=0:" + at("card.mcd")}, at("game.cue"));
    ASSERT_EQ(run.r.exit_code, 0) << run.r.err;
    picture pic = read_png(shot);
    ASSERT_GT(pic.w, 0);
    dump_rect verdict = item(run.items, "Disc verified", "text");
    const float h = verdict.y1 - verdict.y0;
    // The "ok" icon: a filled disc of the success colour just left of the text.
    EXPECT_GT(count_colour(pic, kOk, verdict.x0 - 6 - 1.6f * h, verdict.y0 - 0.4f * h, verdict.x0 - 4,
                           verdict.y1 + 0.4f * h),
              (int)(0.4f * h * h));
    EXPECT_GT(count_colour(pic, kPadBody), 1500) << "the analog pad in the player card";
    EXPECT_GT(count_colour(pic, kGold), 60) << "the memory card's contacts";
}

// The pictures come with the pak slots the page shows: the cartridge console
// offers one per player whatever slot limit its host gives (none here).
TEST_F(PagePictures, TheCartridgeConsoleShowsTheTransferPakAndItsCartridges)
{
    std::ofstream(dir / "red.gbc") << "title=POCKET RED\ncolour=1\n";
    std::ofstream(dir / "blue.gb") << "title=POCKET BLUE\ncolour=2\n";
    for (const char *limit : {"4", "0"}) {
        SCOPED_TRACE(std::string("pak slot limit ") + limit);
        const fs::path shot = shot_path(dir, std::string("transfer-pak-limit") + limit + ".png");
        run_result run = drive("wait-ready;wait-item:##play;shot:" + shot.string() + ";quit",
                               {"--console=n64", "--players=2", std::string("--pak-slot-limit=") + limit,
                                "--cart=0:" + at("red.gbc"), "--cart=1:" + at("blue.gb")});
        ASSERT_EQ(run.r.exit_code, 0) << run.r.err;
        picture pic = read_png(shot);
        ASSERT_GT(pic.w, 0);
        for (int player : {0, 1}) {
            const std::string heading = "PLAYER " + std::to_string(player + 1) + " - TRANSFER PAK";
            dump_rect top = item(run.items, heading, "text");
            const float y0 = top.y1, y1 = top.y1 + 140;
            SCOPED_TRACE(heading);
            EXPECT_GT(count_colour(pic, kGold, top.x0 - 10, y0, top.x0 + 110, y1), 30) << "the pak's connector";
            EXPECT_GT(count_colour(pic, player == 0 ? kRedCart : kBlueCart, top.x0 + 80, y0, top.x0 + 150, y1), 60)
                << "the cartridge in its colour";
        }
    }
}

// PLAYER 3 takes port 2's device: choosing D-Pad on its card changes port
// 2, which the host keeps; after a restart PLAYER 3 (and PLAYER 2) still
// show D-Pad chosen. (The run goes back to PLAYER 1 before it quits, so the
// D-Pad click has been handled by then.)
TEST_F(PagePictures, PlayerThreeOnDPadStaysOnItAfterARestart)
{
    const fs::path store = dir / "settings.bin";
    const std::vector<std::string> options = {"--ports", "--players=4", "--settings=" + store.string()};
    run_result first = drive("wait-ready;size:1100x880;wait-item:PLAYER 3###ptab2;click-item:PLAYER 3###ptab2;"
                             "wait-text:PLAYER 3;click-item:D-Pad;click-item:PLAYER 1###ptab0;wait-text:PLAYER 1;quit",
                             options);
    ASSERT_EQ(first.r.exit_code, 0) << first.r.err;
    EXPECT_NE(first.r.out.find("[driver] port 2: device=2\n"), std::string::npos) << first.r.out;
    EXPECT_NE(first.r.out.find("[driver] port 1: device=1\n"), std::string::npos) << first.r.out;

    for (int tab : {2, 1}) {
        const std::string label = "PLAYER " + std::to_string(tab + 1) + "###ptab" + std::to_string(tab);
        SCOPED_TRACE(label);
        const fs::path shot = shot_path(dir, tab == 2 ? "player3-dpad-after-restart.png" : "player2-dpad.png");
        run_result again = drive("wait-ready;size:1100x880;wait-item:" + label + ";click-item:" + label + ";wait-text:PLAYER " +
                                     std::to_string(tab + 1) + ";wait-item:D-Pad;shot:" + shot.string() + ";quit",
                                 options);
        ASSERT_EQ(again.r.exit_code, 0) << again.r.err;
        picture pic = read_png(shot);
        ASSERT_GT(pic.w, 0);
        // The chosen tab and the chosen device share the accent colour: read
        // it off the tab, then look for it in the two device buttons.
        dump_rect tab_rect = item(again.items, label), dpad = item(again.items, "D-Pad"),
                  analog = item(again.items, "Analog");
        const unsigned char *a = pic.at((int)tab_rect.x0 + 3, (int)((tab_rect.y0 + tab_rect.y1) / 2));
        const rgb accent = {a[0], a[1], a[2]};
        const float area = (dpad.x1 - dpad.x0) * (dpad.y1 - dpad.y0);
        EXPECT_GT(count_colour(pic, accent, dpad.x0, dpad.y0, dpad.x1, dpad.y1), (int)(0.5f * area))
            << "D-Pad is the chosen device";
        EXPECT_LT(count_colour(pic, accent, analog.x0, analog.y0, analog.x1, analog.y1), (int)(0.1f * area));
    }
}

} // namespace
