// The Transfer Pak section and panel in launcher runs on a fake cartridge
// host with four pak slots whose probe fills the cartridge record: the
// panel's texts for unidentified and identified cartridges, Remove keeping
// the pak plugged in, at most four panels, and the two pickers (their titles
// and patterns as the desktop dialog gets them, a cancel, a choice).
#include "launcher/pages/transfer_pak.h"
#include "tests/launcher/pages/sibling_harness.h"
#include "tests/support/outside_tools.h"
#include "tests/support/x_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace sibling;

const char kDot[] = "  \xC2\xB7  ";
// A window big enough for the four panels, with the last one's cartridge shown.
const std::string kPanels = "size:1700x1300;wait-text:POCKET YELLOW;";

// The texts of one player's panel in the pak section: after the last
// heading of that player (the controller section before it may show the
// same panel) up to the next heading.
std::vector<std::string> panel_texts(const std::string &dump, int player)
{
    std::vector<std::string> texts = labels_of(dump, "text");
    const std::string heading = "PLAYER " + std::to_string(player + 1) + " - TRANSFER PAK";
    auto start = std::find(texts.rbegin(), texts.rend(), heading);
    if (start == texts.rend())
        return {};
    std::vector<std::string> out;
    for (auto it = start.base(); it != texts.end() && it->rfind("PLAYER ", 0) != 0; ++it)
        out.push_back(*it);
    return out;
}

bool shows(const std::vector<std::string> &texts, const std::string &text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class TransferPak : public SiblingRun {
protected:
    void SetUp() override
    {
        SiblingRun::SetUp();
        if (IsSkipped())
            return;
        std::ofstream(dir / "unknown.gb") << "no header here\n";
        std::ofstream(dir / "red.gbc") << "title=POCKET RED\ncolour=1\nsummary=Badges 3\n";
        std::ofstream(dir / "blue.gb") << "title=POCKET BLUE\ncolour=2\n";
        std::ofstream(dir / "blue.srm") << "summary=Saved\nid=42\n";
        std::ofstream(dir / "yellow.gb") << "title=POCKET YELLOW\ncolour=3\nsummary=Badges 1\nid=777\n";
    }

    std::string at(const char *name) const { return (dir / name).string(); }

    // Four players, each with a cartridge; a fifth player has no slot.
    std::vector<std::string> four_paks() const
    {
        return {"--console=n64",
                "--players=5",
                "--cart=0:" + at("unknown.gb"),
                "--cart=1:" + at("red.gbc"),
                "--cart=2:" + at("blue.gb"),
                "--save=2:" + at("blue.srm"),
                "--cart=3:" + at("yellow.gb")};
    }
};

TEST_F(TransferPak, ThePanelsShowWhatTheProbeFound)
{
    run_result run = drive(kPanels + "quit", four_paks());
    ASSERT_EQ(run.r.exit_code, 0) << run.r.err;
    // The probe got each cartridge, and the save path only where one is set.
    EXPECT_NE(run.r.err.find("[driver] pak probe: " + at("unknown.gb") + " save=(null)"), std::string::npos)
        << run.r.err;
    EXPECT_NE(run.r.err.find("[driver] pak probe: " + at("blue.gb") + " save=" + at("blue.srm")), std::string::npos);

    // Not identified: the file name and no save data.
    std::vector<std::string> p1 = panel_texts(run.items, 0);
    EXPECT_TRUE(shows(p1, "unknown.gb")) << run.items;
    EXPECT_TRUE(shows(p1, "No save data"));
    EXPECT_TRUE(shows(p1, "Default (runtime chooses)"));
    // Identified without a save ID: the summary alone.
    std::vector<std::string> p2 = panel_texts(run.items, 1);
    EXPECT_TRUE(shows(p2, "POCKET RED"));
    EXPECT_TRUE(shows(p2, "Badges 3"));
    // With one: summary and ID; the battery save by its file name.
    std::vector<std::string> p3 = panel_texts(run.items, 2);
    EXPECT_TRUE(shows(p3, "POCKET BLUE"));
    EXPECT_TRUE(shows(p3, std::string("Saved") + kDot + "ID 42")) << run.items;
    EXPECT_TRUE(shows(p3, "Battery save"));
    EXPECT_TRUE(shows(p3, "blue.srm"));
    // Five players, four pak slots: four panels.
    EXPECT_TRUE(shows(panel_texts(run.items, 3), "POCKET YELLOW"));
    EXPECT_EQ(count_of(run.items, "text", "PLAYER 5 - TRANSFER PAK"), 0);
    EXPECT_EQ(count_of(run.items, "item", "Change cartridge..."), 4 + 1) << "four panels and the selected player's";
}

TEST_F(TransferPak, RemoveLeavesThePakPluggedInAndEmpty)
{
    run_result first = drive(kPanels + "quit", four_paks());
    ASSERT_EQ(first.r.exit_code, 0) << first.r.err;
    // The last "Remove" is player 4's in the pak section.
    std::vector<std::string> items = labels_of(first.items, "item");
    int removes = (int)std::count(items.begin(), items.end(), "Remove");
    ASSERT_EQ(removes, 5) << first.items;
    std::optional<dump_rect> remove;
    {
        std::istringstream in(first.items);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("item\tRemove\t", 0) == 0)
                remove = find_in_dump(line, "item", "Remove");
    }
    ASSERT_TRUE(remove);

    run_result run = drive(kPanels + remove->click() + ";wait-item:Insert cartridge...;quit", four_paks());
    ASSERT_EQ(run.r.exit_code, 0) << run.r.err;
    std::vector<std::string> p4 = panel_texts(run.items, 3);
    EXPECT_TRUE(shows(p4, "Empty")) << run.items;
    EXPECT_TRUE(shows(p4, "No cartridge"));
    EXPECT_FALSE(shows(p4, "Battery save")) << "no save rows without a cartridge";
    EXPECT_TRUE(has(run.items, "item", "Insert cartridge..."));
    EXPECT_EQ(count_of(run.items, "item", "Remove"), 4);
    // The pak is still a Transfer Pak: turned on, with nothing in it.
    EXPECT_NE(run.r.out.find("[driver] pak 3: kind=1 cart= save=\n"), std::string::npos) << run.r.out;
    EXPECT_NE(run.r.out.find("[driver] pak 2: kind=0 cart=" + at("blue.gb") + " save=" + at("blue.srm") + "\n"),
              std::string::npos)
        << run.r.out;
}

TEST_F(TransferPak, UseDefaultForgetsTheSaveAndTheProbeGoesWithout)
{
    run_result first = drive(kPanels + "quit", four_paks());
    ASSERT_EQ(first.r.exit_code, 0) << first.r.err;
    // Player 3's is the fourth (the controller section shows player 1's first).
    std::optional<dump_rect> use_default;
    int n = 0;
    std::istringstream in(first.items);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("item\tUse default\t", 0) == 0 && n++ == 3)
            use_default = find_in_dump(line, "item", "Use default");
    ASSERT_TRUE(use_default) << first.items;

    run_result run = drive(kPanels + use_default->click() + ";wait-gone:blue.srm;quit", four_paks());
    ASSERT_EQ(run.r.exit_code, 0) << run.r.err;
    EXPECT_NE(run.r.err.find("[driver] pak probe: " + at("blue.gb") + " save=(null)"), std::string::npos) << run.r.err;
    std::vector<std::string> p3 = panel_texts(run.items, 2);
    EXPECT_TRUE(shows(p3, "POCKET BLUE")) << run.items;
    EXPECT_TRUE(shows(p3, "No save data")) << "the cartridge alone has no summary";
    EXPECT_TRUE(shows(p3, "Default (runtime chooses)"));
    EXPECT_NE(run.r.out.find("[driver] pak 2: kind=0 cart=" + at("blue.gb") + " save=\n"), std::string::npos)
        << run.r.out;
}

class TransferPakPickers : public TransferPak {
protected:
    void SetUp() override
    {
        TransferPak::SetUp();
        if (std::string m = missing_tool({kXvfb}); !IsSkipped() && !m.empty())
            FAIL() << m;
    }

    // Player 3's Change and Browse buttons, from a first run on the display.
    void find_buttons()
    {
        run_result first = drive_with_zenity(kPanels + "quit", four_paks(), {});
        ASSERT_EQ(first.r.exit_code, 0) << first.r.err;
        change = nth(first.items, "Change cartridge...", 3);
        browse = nth(first.items, "Browse save...", 3);
    }

    static dump_rect nth(const std::string &items, const std::string &label, int n)
    {
        std::istringstream in(items);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("item\t" + label + "\t", 0) == 0 && n-- == 0)
                return find_in_dump(line, "item", label).value_or(dump_rect{});
        ADD_FAILURE() << "no " << label << " number " << n << " in\n" << items;
        return {};
    }

    dump_rect change, browse;
};

TEST_F(TransferPakPickers, TitlesAndPatternsReachTheDialogAndACancelChangesNothing)
{
    // The controller section's panel (player 1) comes first, so the pak
    // section's panel of player 3 is the fourth of each button.
    find_buttons();
    // Both cancelled: the waits are on the picker being asked.
    run_result run = drive_with_zenity(kPanels + change.click() + ";" + asked("Select Game Boy cartridge") + ";" +
                                                browse.click() + ";" + asked("Select battery save") + ";quit",
                                       four_paks(), {});
    ASSERT_EQ(run.r.exit_code, 0) << run.r.err;
    std::vector<zenity_call> calls = zenity_selections(zenity_log());
    ASSERT_EQ(calls.size(), 2u) << slurp(zenity_log());
    EXPECT_EQ(calls[0].title(), "Select Game Boy cartridge");
    EXPECT_NE(calls[0].joined().find("*.gb"), std::string::npos) << calls[0].joined();
    EXPECT_NE(calls[0].joined().find("*.gbc"), std::string::npos);
    EXPECT_NE(calls[0].joined().find("Game Boy cartridge (.gb .gbc)"), std::string::npos);
    EXPECT_FALSE(calls[0].holds("--save"));
    EXPECT_EQ(calls[1].title(), "Select battery save");
    EXPECT_NE(calls[1].joined().find("*.srm"), std::string::npos) << calls[1].joined();
    EXPECT_NE(calls[1].joined().find("Game Boy battery save (.srm)"), std::string::npos);
    // Both cancelled: the slot is as it was.
    EXPECT_NE(run.r.out.find("[driver] pak 2: kind=0 cart=" + at("blue.gb") + " save=" + at("blue.srm") + "\n"),
              std::string::npos)
        << run.r.out;
    EXPECT_TRUE(shows(panel_texts(run.items, 2), std::string("Saved") + kDot + "ID 42"));
}

TEST_F(TransferPakPickers, AChosenCartridgeAndSaveAreProbedAndShown)
{
    std::ofstream(dir / "green.gbc") << "title=POCKET GREEN\ncolour=4\nsummary=Badges 0\n";
    std::ofstream(dir / "green.srm") << "summary=Badges 5\n";
    find_buttons();
    run_result run = drive_with_zenity(kPanels + change.click() + ";wait-text:POCKET GREEN;" + browse.click() +
                                                ";wait-text:green.srm;quit",
                                       four_paks(),
                                       {{"Select Game Boy cartridge", at("green.gbc")},
                                        {"Select battery save", at("green.srm")}});
    ASSERT_EQ(run.r.exit_code, 0) << run.r.err;
    EXPECT_NE(run.r.err.find("[driver] pak probe: " + at("green.gbc") + " save=" + at("blue.srm")), std::string::npos)
        << "a new cartridge keeps the chosen save\n"
        << run.r.err;
    EXPECT_NE(run.r.err.find("[driver] pak probe: " + at("green.gbc") + " save=" + at("green.srm")), std::string::npos);
    std::vector<std::string> p3 = panel_texts(run.items, 2);
    EXPECT_TRUE(shows(p3, "POCKET GREEN")) << run.items;
    EXPECT_TRUE(shows(p3, "Badges 5"));
    EXPECT_TRUE(shows(p3, "green.srm"));
    EXPECT_NE(run.r.out.find("[driver] pak 2: kind=1 cart=" + at("green.gbc") + " save=" + at("green.srm") + "\n"),
              std::string::npos)
        << run.r.out;
}

} // namespace
