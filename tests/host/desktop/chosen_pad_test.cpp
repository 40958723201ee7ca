// The pad a player picks in the launcher is the pad the game gives that
// player: pads_probe (the desktop program with two of SDL's virtual
// gamepads, Pad One listed first and Pad Two second) on SDL's offscreen
// driver. The start-up launcher ends its SDL before the game starts its
// own, in which every pad has a new number; the pad is found again by its
// GUID. The in-game launcher shares the run's SDL and its pads.
#include "tests/host/desktop/run_files.h"
#include "tests/host/desktop/run_program.h"
#include "tests/launcher/window/launcher_harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

const std::string kProbe = std::string(VENDREL_BINARY_DIR) + "/tests/host/pads_probe";

// The combo's text on the row of its label: what a click opens.
std::optional<launcher_harness::dump_rect> source_combo(const std::string &items)
{
    const auto label = launcher_harness::find_in_dump(items, "text", "Input source");
    if (!label)
        return std::nullopt;
    std::istringstream in(items);
    for (std::string line; std::getline(in, line);) {
        launcher_harness::dump_rect r;
        if (line.rfind("text\tKeyboard\t", 0) == 0 &&
            std::sscanf(line.c_str() + 14, "%f\t%f\t%f\t%f", &r.x0, &r.y0, &r.x1, &r.y1) == 4 &&
            std::abs(r.cy() - label->cy()) < 4 && r.x0 > label->x1)
            return r;
    }
    return std::nullopt;
}

// The text the player's source combo shows: what its row says player 1
// plays on.
std::string source_shown(const std::string &items)
{
    const auto combo = launcher_harness::find_in_dump(items, "item", "##csrc");
    if (!combo)
        return "(no combo)";
    std::istringstream in(items);
    for (std::string line; std::getline(in, line);) {
        launcher_harness::dump_rect r;
        const size_t tab = line.find('\t', 5);
        if (line.rfind("text\t", 0) == 0 && tab != std::string::npos &&
            std::sscanf(line.c_str() + tab + 1, "%f\t%f\t%f\t%f", &r.x0, &r.y0, &r.x1, &r.y1) == 4 &&
            r.x0 == combo->x0 && r.y0 == combo->y0)
            return line.substr(5, tab - 5);
    }
    return "(no text)";
}

// The GUID SDL gives the pad of that name, from the launcher's line on it.
std::string guid_of(const std::string &err, const std::string &name)
{
    const std::string head = "name=\"" + name + "\" guid=";
    const size_t at = err.find(head);
    return at == std::string::npos ? "(not opened)" : err.substr(at + head.size(), 32);
}

TEST(ChosenPad, ThePadPlayerOnePicksSecondInTheListIsPlayerOnesInTheGame)
{
    if (!fs::exists(kProbe))
        GTEST_SKIP() << "the probe is not built (no SDL3)";
    const std::string rom = run_files::rom("HelloWorld/HelloWorld");
    if (!fs::exists(rom))
        GTEST_SKIP() << "test ROMs not found under " << run_files::testdata();
    const fs::path dir = run_files::fresh_dir("chosen-pad", "second-of-two");
    const fs::path config = dir / "config.ini", dump = dir / "items.txt";
    // Player 1 starts on the keyboard, player 2 on nothing.
    run_files::write_text(config, "[Graphics]\nOutputMethod = SDL\n[Controller]\nSourceP1 = 1\nSourceP2 = 0\n");
    const std::vector<std::string> command = {program_in(dir, kProbe, false).string(), "--launcher", "--config",
                                              config.string(), rom};
    program_result look = launcher_harness::launch(
        dir, command, {{"ZOV_SCRIPT", "view:controller;wait-item:Auto Map All;quit"},
                       {"VENDREL_TEST_ITEM_RECTS", dump.string()}});
    ASSERT_EQ(look.exit_code, 0) << look.err;
    const auto combo = source_combo(launcher_harness::slurp(dump));
    ASSERT_TRUE(combo) << launcher_harness::slurp(dump);

    program_result r = launcher_harness::launch(
        dir, command,
        {{"ZOV_SCRIPT", "view:controller;wait-item:Auto Map All;" + combo->click() +
                            ";click-item:Pad Two;wait-text:Pad Two;click-item:##play;wait-gone:##play"},
         {"VENDREL_TEST_ITEM_RECTS", dump.string()}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("[pads-probe] game: pads attached\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Found controller 'Pad Two' assigning to player 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("[pads-probe] player 1 reads Pad Two\n"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.find("Found controller 'Pad One' assigning to player 1\n"), std::string::npos) << r.out;
}

// Player 1 picks Pad Two at start-up and plays on it. The in-game launcher
// shows player 1 on Pad Two, and resuming it leaves player 1 there (and
// config.ini too); picking Pad One there moves player 1 onto Pad One at
// once, though its source stays the gamepad.
TEST(ChosenPad, TheInGameLauncherShowsAndKeepsEachPlayersPadAndMovesAPlayerToThePadPickedThere)
{
    if (!fs::exists(kProbe))
        GTEST_SKIP() << "the probe is not built (no SDL3)";
    const std::string rom = run_files::rom("HelloWorld/HelloWorld");
    if (!fs::exists(rom))
        GTEST_SKIP() << "test ROMs not found under " << run_files::testdata();
    const fs::path dir = run_files::fresh_dir("chosen-pad", "in-game");
    const fs::path config = dir / "config.ini";
    run_files::write_text(config, "[Graphics]\nOutputMethod = SDL\n[Controller]\nSourceP1 = 2\nSourceP2 = 0\n");
    const std::string page = "view:controller;wait-item:Auto Map All;";
    program_result r = launcher_harness::launch(
        dir, {program_in(dir, kProbe, false).string(), "--launcher", "--config", config.string(), rom},
        {{"ZOV_SCRIPT", page + "click-item:##csrc;click-item:Pad Two;wait-text:Pad Two;click-item:##play;wait-gone:##play"},
         {"PADS_PROBE_ROUNDS", "2,2,1"},
         {"PADS_PROBE_INGAME_1", page + "click-item:##play;wait-gone:##play"},
         {"PADS_PROBE_INGAME_2", page + "click-item:##csrc;click-item:Pad One;wait-text:Pad One;click-item:##play;wait-gone:##play"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_NE(r.out.find("Found controller 'Pad Two' assigning to player 1\n"), std::string::npos) << r.out << r.err;
    const std::string resumed = "] in-game launcher CLOSED - settings applied, guest resuming\n";
    const std::string two = "[pads-probe] player 1 reads Pad Two\n", one = "[pads-probe] player 1 reads Pad One\n";
    std::string missing;
    size_t at = 0;
    for (const std::string &line : {two, resumed, two, resumed, one, std::string("[pads-probe] rounds done\n")})
        if (missing.empty() && (at = r.err.find(line, at)) == std::string::npos)
            missing = line;
    EXPECT_EQ(missing, "") << r.out << r.err;
    EXPECT_EQ(source_shown(run_files::slurp(dir / "ingame-1.txt")), "Pad Two");
    EXPECT_EQ(source_shown(run_files::slurp(dir / "ingame-2.txt")), "Pad One");
    // Once when the run starts and once for the pad picked in game.
    EXPECT_NE(r.out.find("Found controller 'Pad One' assigning to player 1\n"), std::string::npos) << r.out;
    const std::string kept = run_files::slurp(config);
    EXPECT_NE(kept.find("GuidP1 = " + guid_of(r.err, "Pad One") + "\n"), std::string::npos) << kept << r.err;
    EXPECT_NE(kept.find("SourceP1 = 2\n"), std::string::npos) << kept;
}

} // namespace
