// The pad a player picks in the start-up launcher is the pad the game gives
// that player: pads_probe (the desktop program with two of SDL's virtual
// gamepads, Pad One listed first and Pad Two second) on SDL's offscreen
// driver. The launcher ends its SDL before the game starts its own, in
// which every pad has a new number; the pad is found again by its GUID.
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

} // namespace
