// The memory-card slot panels in launcher runs on a fake disc host whose
// probe reads real card files: a slot's name, its used blocks and their
// strip, a disabled slot drawn faded but still usable, and New creating a
// blank card through the desktop dialog (never over an existing file).
#include "launcher/pages/memcard_slot.h"
#include "launcher/cards/memcard.h"
#include "tests/launcher/pages/sibling_harness.h"
#include "tests/support/outside_tools.h"
#include "tests/support/x_server.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace sibling;

// A window big enough for both slots, with their buttons shown.
const std::string kSlots = "size:1300x1000;wait-item:New;";

// The name is what follows the last slash or backslash, cut to 39 characters. If nothing follows,
// it is "Memory Card" and the slot plus one, so slot 1 gives "Memory Card 2". Backslashes count on
// every platform, which lets a Windows path show its file name.
TEST(MemcardSlotName, FileNameOrTheSlotsNumber)
{
    struct row {
        const char *path;
        int slot;
        const char *name;
    } rows[] = {
        {"/cards/epsxe000.mcd", 0, "epsxe000.mcd"},
        {"C:\\cards\\slot2.mcr", 1, "slot2.mcr"},
        {"", 0, "Memory Card 1"},
        {"/cards/", 0, "Memory Card 1"},
        {"C:\\cards\\", 1, "Memory Card 2"},
        {"/c/a-very-long-memory-card-file-name-that-goes-on.mcd", 0, "a-very-long-memory-card-file-name-that-"},
        // 39 characters, not bytes: a two-byte character counts once.
        {"/c/\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 0,
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
    };
    for (const row &r : rows) {
        // The buffer is larger than any name here, so the cut at 39 characters comes from the
        // function and not from the space it was given.
        char out[600];
        memcard_slot_name(r.path, r.slot, out, sizeof out);
        EXPECT_STREQ(out, r.name) << r.path;
    }
}

// A card image: blank, with the given blocks (1..15) marked in use.
void card_with_blocks(const fs::path &path, std::vector<int> used)
{
    std::vector<uint8_t> image(MEMCARD_IMAGE_SIZE);
    memcard_format_blank(image.data());
    // Frame 0 is the header, so the directory entry of block b is frame b and its state is the
    // frame's first byte; 0x51 marks the first block of a save. The rest of the frame, check byte
    // included, stays as in the blank card, and the launcher's probe still reports such a card as
    // valid.
    for (int b : used)
        image[(size_t)b * MEMCARD_FRAME_SIZE] = 0x51;
    // The unnamed stream closes at the end of the statement, so the file is complete before a
    // launcher run opens it.
    std::ofstream(path, std::ios::binary).write((const char *)image.data(), (std::streamsize)image.size());
}

class MemcardSlots : public SiblingRun {
protected:
    std::string at(const char *name) const { return (dir / name).string(); }
    std::string disc()
    {
        std::ofstream(dir / "game.cue") << "SLUS-00001\n";
        return at("game.cue");
    }
};

TEST_F(MemcardSlots, UsedBlocksTheirStripAndTheFadedDisabledSlot)
{
    card_with_blocks(dir / "one.mcd", {1, 3, 6});
    // Both slots get the same file, so their strips differ only by the fading. Waiting for the
    // count makes sure the card has been probed before the picture is taken.
    run_result run = drive(kSlots + "wait-text:3 / 15;shot:slots.png;quit",
                           {"--card=0:" + at("one.mcd"), "--card=1:" + at("one.mcd"), "--card-off=1"}, disc());
    ASSERT_EQ(run.r.exit_code, 0) << run.r.err;
    EXPECT_NE(run.r.err.find("[driver] card probe: " + at("one.mcd") + " valid=1 used=3"), std::string::npos)
        << run.r.err;
    // Two matches mean that the disabled slot shows its name and count as well.
    EXPECT_EQ(count_of(run.items, "text", "one.mcd"), 2) << run.items;
    EXPECT_EQ(count_of(run.items, "text", "3 / 15"), 2);

    // The strip of each slot: 15 squares below the picture; blocks 1, 3 and
    // 6 in the accent colour, the others in the control colour; the
    // disabled slot's at 40 % over the panel.
    const launcher_theme theme = launcher_theme_for_family("psx");
    picture shot = read_png(dir / "slots.png");
    ASSERT_GT(shot.w, 0);
    auto rgb = [](launcher_color c) {
        // Adding 0.5 rounds to the nearest value where the cast alone would cut off: 0.5 becomes
        // 128, not 127.
        return std::vector<int>{(int)(c.r * 255 + 0.5f), (int)(c.g * 255 + 0.5f), (int)(c.b * 255 + 0.5f)};
    };
    std::vector<int> accent = rgb(theme.accent), control = rgb(theme.control);
    std::vector<std::optional<dump_rect>> boxes, browses, news;
    {
        // Both slots use the same labels, so the dump is searched line by line to get one
        // rectangle per slot. The lists follow the dump's order, and index 0 is taken as the first
        // slot.
        std::istringstream in(run.items);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("item\tEnabled\t", 0) == 0)
                boxes.push_back(find_in_dump(line, "item", "Enabled"));
            if (line.rfind("item\tBrowse\t", 0) == 0)
                browses.push_back(find_in_dump(line, "item", "Browse"));
            if (line.rfind("item\tNew\t", 0) == 0)
                news.push_back(find_in_dump(line, "item", "New"));
        }
    }
    ASSERT_EQ(boxes.size(), 2u) << run.items;
    ASSERT_EQ(browses.size(), 2u);
    ASSERT_EQ(news.size(), 2u);
    for (int slot = 0; slot < 2; ++slot) {
        const dump_rect &box = *boxes[slot];
        float x0 = browses[slot]->x0, width = news[slot]->x1 - browses[slot]->x0;
        // The strip runs from the left edge of Browse to the right edge of New: 15 squares with 14
        // gaps of 4, which is the 56. A width of 281 gives squares of 15; from 326 on they stay at
        // 18. These numbers repeat the page's layout and must change with it.
        float side = std::min(18.0f, (width - 56.0f) / 15.0f);
        float y = box.y0 + 108.0f + 14.0f + side / 2.0f;
        for (int b = 0; b < 15; ++b) {
            // This is the middle of the square, away from its edges. With squares of 18 the step
            // is 22, so block 6 (b = 5) is read at x0 + 119.
            const unsigned char *px = shot.at((int)(x0 + (float)b * (side + 4.0f) + side / 2.0f), (int)y);
            // b counts from 0 and blocks from 1, so 0, 2 and 5 are the blocks 1, 3 and 6 written
            // above.
            bool used = b == 0 || b == 2 || b == 5;
            const std::vector<int> &want = used ? accent : control;
            bool exact = near(px, want[0], want[1], want[2], 10);
            if (slot == 0) {
                EXPECT_TRUE(exact) << "slot 1 block " << b + 1 << ": " << (int)px[0] << "," << (int)px[1] << ","
                                   << (int)px[2];
            } else if (used) {
                // The faded accent only has to fall outside the tolerance of 10; no exact blend is
                // asked for, and this slot's unused squares are not compared.
                EXPECT_FALSE(exact) << "slot 2 block " << b + 1 << " is faded";
            }
        }
    }
    // The faded slot's buttons still work: Browse asks for a card.
    run_result browse = drive(kSlots + browses[1]->click() + ";wait-text:Select memory card image;quit",
                              {"--card=0:" + at("one.mcd"), "--card=1:" + at("one.mcd"), "--card-off=1"}, disc());
    ASSERT_EQ(browse.r.exit_code, 0) << browse.r.err;
    EXPECT_TRUE(has(browse.items, "text", "Select memory card image")) << browse.items;
}

TEST_F(MemcardSlots, ASlotWithoutAFileIsNamedByItsNumber)
{
    // The path ends in a slash, so it has no file name to show. Slot 2 gets no option at all, and
    // both must fall back to their number.
    run_result run = drive(kSlots + "wait-text:0 / 15;quit", {"--card=0:" + (dir / "cards").string() + "/"}, disc());
    ASSERT_EQ(run.r.exit_code, 0) << run.r.err;
    EXPECT_TRUE(has(run.items, "text", "Memory Card 1")) << run.items;
    EXPECT_TRUE(has(run.items, "text", "Memory Card 2"));
    EXPECT_EQ(count_of(run.items, "text", "0 / 15"), 2);
}

class MemcardSlotDialogs : public MemcardSlots {
protected:
    void SetUp() override
    {
        MemcardSlots::SetUp();
        // A missing tool fails the test instead of skipping it, unless the base SetUp has already
        // skipped it.
        if (std::string m = missing_tool({kXvfb}); !IsSkipped() && !m.empty())
            FAIL() << m;
    }
};

TEST_F(MemcardSlotDialogs, NewCreatesABlankCardAndSelectsItButNeverOverwrites)
{
    const std::string fresh = at("fresh.mcd");
    // This run only finds out where the button is. Its position holds for the later runs because
    // kSlots gives them all the same window size.
    run_result first = drive_with_zenity(kSlots + "quit", {}, {}, disc());
    ASSERT_EQ(first.r.exit_code, 0) << first.r.err;
    dump_rect fresh_new = item(first.items, "New");

    // The fake picker's answer is tied to the dialog's title. Waiting for the new name keeps the
    // run from quitting before the slot has taken the file.
    run_result run = drive_with_zenity(kSlots + fresh_new.click() + ";wait-text:fresh.mcd;quit", {},
                                       {{"Create new memory card", fresh}}, disc());
    ASSERT_EQ(run.r.exit_code, 0) << run.r.err;
    std::vector<zenity_call> calls = zenity_selections(zenity_log());
    ASSERT_EQ(calls.size(), 1u) << slurp(zenity_log());
    EXPECT_EQ(calls[0].title(), "Create new memory card");
    EXPECT_TRUE(calls[0].holds("--save")) << calls[0].joined();
    EXPECT_NE(calls[0].joined().find("*.mcd"), std::string::npos) << calls[0].joined();
    EXPECT_NE(calls[0].joined().find("PS1 memory card (.mcd)"), std::string::npos);
    // A blank card, only the owner may read it; selected and probed.
    ASSERT_TRUE(fs::exists(fresh));
    std::vector<uint8_t> blank(MEMCARD_IMAGE_SIZE);
    memcard_format_blank(blank.data());
    // The file must match, byte for byte, a blank image made here by the same formatter.
    EXPECT_EQ(slurp(fresh), std::string(blank.begin(), blank.end()));
    struct stat st;
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(run.r.err.find("[driver] card probe: " + fresh + " valid=1 used=0"), std::string::npos) << run.r.err;
    EXPECT_TRUE(has(run.items, "text", "fresh.mcd")) << run.items;
    EXPECT_TRUE(has(run.items, "text", "0 / 15"));
    EXPECT_NE(run.r.out.find("[driver] card 0: " + fresh + " enabled="), std::string::npos) << run.r.out;

    // New over an existing file: the file stays as it was, the slot too.
    card_with_blocks(dir / "kept.mcd", {2});
    // Refused, so nothing changes: some frames after the picker's answer.
    run_result again = drive_with_zenity(kSlots + "wait-text:1 / 15;" + fresh_new.click() + ";" +
                                                  asked("Create new memory card") + ";wait:10;quit",
                                         {"--card=0:" + at("kept.mcd")}, {{"Create new memory card", fresh}}, disc());
    ASSERT_EQ(again.r.exit_code, 0) << again.r.err;
    EXPECT_EQ(slurp(fresh), std::string(blank.begin(), blank.end()));
    // The slot still names kept.mcd, which shows that the pick was refused: a New that succeeds
    // selects its file, as in the run above.
    EXPECT_NE(again.r.out.find("[driver] card 0: " + at("kept.mcd") + " enabled="), std::string::npos)
        << again.r.out;
    EXPECT_TRUE(has(again.items, "text", "1 / 15")) << again.items;
}

TEST_F(MemcardSlotDialogs, BrowseAsksForACardImageAndACancelKeepsTheSlot)
{
    card_with_blocks(dir / "kept.mcd", {2});
    // The two cards use 1 and 4 blocks, so the count on screen tells which of them the slot holds.
    card_with_blocks(dir / "other.mcr", {1, 2, 3, 4});
    std::vector<std::string> options = {"--card=0:" + at("kept.mcd"), "--card=1:" + at("kept.mcd")};
    run_result first = drive_with_zenity(kSlots + "quit", options, {}, disc());
    ASSERT_EQ(first.r.exit_code, 0) << first.r.err;
    dump_rect browse = item(first.items, "Browse");

    // No answer is given for this title, so the picker is cancelled. A cancel changes nothing on
    // screen that could be waited for, so the run waits until the dialog was asked for and then
    // ten more frames.
    run_result cancelled =
        drive_with_zenity(kSlots + browse.click() + ";" + asked("Select memory card image") + ";wait:10;quit",
                          options, {}, disc());
    ASSERT_EQ(cancelled.r.exit_code, 0) << cancelled.r.err;
    // Read before the third run, so the one selection found here is the cancelled one.
    std::vector<zenity_call> calls = zenity_selections(zenity_log());
    ASSERT_EQ(calls.size(), 1u) << slurp(zenity_log());
    EXPECT_EQ(calls[0].title(), "Select memory card image");
    // Browse picks an existing file, so it must not ask for a save dialog as New does.
    EXPECT_FALSE(calls[0].holds("--save"));
    for (const char *pattern : {"*.mcd", "*.mcr", "*.mc", "PS1 memory card (.mcd .mcr .mc)"})
        EXPECT_NE(calls[0].joined().find(pattern), std::string::npos) << pattern << "\n" << calls[0].joined();
    EXPECT_NE(cancelled.r.out.find("[driver] card 0: " + at("kept.mcd") + " enabled=1"), std::string::npos)
        << cancelled.r.out;

    run_result chosen = drive_with_zenity(kSlots + browse.click() + ";wait-text:other.mcr;quit", options,
                                          {{"Select memory card image", at("other.mcr")}}, disc());
    ASSERT_EQ(chosen.r.exit_code, 0) << chosen.r.err;
    EXPECT_TRUE(has(chosen.items, "text", "other.mcr")) << chosen.items;
    EXPECT_TRUE(has(chosen.items, "text", "4 / 15"));
    // The slot takes the new path and stays enabled.
    EXPECT_NE(chosen.r.out.find("[driver] card 0: " + at("other.mcr") + " enabled=1"), std::string::npos)
        << chosen.r.out;
}

} // namespace
