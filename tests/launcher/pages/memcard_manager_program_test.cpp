// The Memory Card Manager on a PS1-like host (the fake-host driver) with the
// tests' card service over real card files: what the panes show, the icons'
// animation, copying to a card not open yet, the unsaved-changes prompt when
// the launcher window is closed, and a failed file dialog. Clicks go by the
// item dump: a probe run finds where the next item is, then the next run
// does every click so far.
#include "tests/launcher/window/launcher_harness.h"
#include "tests/support/fake_card_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace launcher_harness;

class MemcardManagerProgram : public ::testing::Test {
protected:
    fs::path dir;
    std::string cards;
    std::vector<std::string> answers;
    // No desktop dialogs: the built-in browser serves every file request.
    bool builtin_browser = false;
    // The selected content (a disc image), when not empty.
    std::string content;

    void SetUp() override
    {
        if (!fs::exists(kDriver))
            GTEST_SKIP() << "the driver is not built";
    }

    void fixture(const std::string &name, bool second_card)
    {
        dir = fresh_dir(name);
        std::ofstream(dir / "config.ini") << "";
        ASSERT_TRUE(fake_cards::card_fixture_write((dir / "one.mcd").string(), {{"BASLUS-00001AAA", "One frame", 1},
                                                                               {"BASLUS-00002BBB", "Two frames", 2},
                                                                               {"BASLUS-00003CCC", "Three", 3}}));
        ASSERT_TRUE(fake_cards::card_fixture_write((dir / "two.mcd").string(), {{"BESLES-00004DDD", "Other", 1}}));
        cards = (dir / "one.mcd").string() + "," + (second_card ? (dir / "two.mcd").string() : "");
    }

    program_result run(const fs::path &where, const std::string &script, const fs::path &dump = {},
                       std::vector<std::pair<std::string, std::string>> extra = {})
    {
        {
            std::ofstream out(where / "answers.txt");
            for (const std::string &a : answers)
                out << a << "\n";
        }
        std::vector<std::pair<std::string, std::string>> env = {
            {"ZOV_SCRIPT", script}, {"FAKE_CARD_LOG", (where / "requests.log").string()}};
        if (!dump.empty())
            env.push_back({"VENDREL_TEST_ITEM_RECTS", dump.string()});
        env.insert(env.end(), extra.begin(), extra.end());
        std::vector<std::string> command = {kDriver, "--psx-cards=" + cards};
        if (!builtin_browser)
            command.push_back("--dialog-answers=" + (where / "answers.txt").string());
        command.push_back((where / "config.ini").string());
        if (!content.empty())
            command.push_back(content);
        return launch(where, command, env);
    }

    // The last frame's dump after the steps (which end with a wait for what
    // the caller looks at), in a copy of the folder (the cards there are
    // copies too, so probes never change the real ones).
    std::string probe(const std::string &steps)
    {
        fs::path copy = fresh_dir(dir.filename().string() + "-probe");
        for (const char *f : {"config.ini", "one.mcd", "two.mcd"})
            fs::copy_file(dir / f, copy / f, fs::copy_options::overwrite_existing);
        std::string saved = cards;
        std::string from = dir.string(), to = copy.string();
        for (size_t at = 0; (at = cards.find(from, at)) != std::string::npos; at += to.size())
            cards.replace(at, from.size(), to);
        fs::path dump = copy / "items.txt";
        program_result r = run(copy, steps + "quit", dump);
        cards = saved;
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return slurp(dump);
    }

    // Appends "wait for label, click on it", placed from a probe run that
    // waits for it the same way.
    bool add_click(std::string &steps, const std::string &kind, const std::string &label)
    {
        const std::string wait = "wait-" + kind + ":" + label + ";";
        std::string dump = probe(steps + wait);
        std::optional<dump_rect> r = find_in_dump(dump, kind, label);
        if (!r) {
            ADD_FAILURE() << "no " << kind << " " << label << " after " << steps << "\n" << dump;
            return false;
        }
        steps += wait + r->click() + ";";
        return true;
    }

    std::string requests(const fs::path &where)
    {
        std::string out;
        for (const std::string &line : lines_with(slurp(where / "requests.log"), "request "))
            out += line.substr(8, line.find(' ', 8) - 8) + "/" + line.substr(line.find("slot ") + 5, 1) + " ";
        return out;
    }
};

bool has_text(const std::string &dump, const std::string &text) { return find_in_dump(dump, "text", text).has_value(); }

TEST_F(MemcardManagerProgram, PanesBlocksAndAnimatedIcons)
{
    fixture("memcard-view", false);
    std::string steps;
    ASSERT_TRUE(add_click(steps, "item", "Open Memory Card Manager"));
    steps += "wait-text:Valid card | 12 / 15 blocks free;";
    std::string dump = probe(steps);
    EXPECT_TRUE(has_text(dump, "Valid card | 12 / 15 blocks free")) << dump;
    EXPECT_TRUE(has_text(dump, "Memory Card 1"));
    EXPECT_TRUE(has_text(dump, "Memory Card 2"));
    EXPECT_TRUE(has_text(dump, "No card selected"));
    EXPECT_TRUE(has_text(dump, "Two frames"));
    EXPECT_TRUE(has_text(dump, "BASLUS-00003CCC"));
    // The empty slot's pane has no strip: one strip of 15 squares only.
    EXPECT_EQ(lines_with(dump, "item\t##block").size(), 15u);

    std::optional<dump_rect> used = find_in_dump(dump, "item", "##block1");
    std::optional<dump_rect> free_block = find_in_dump(dump, "item", "##block4");
    std::optional<dump_rect> still = find_in_dump(dump, "item", "icon BASLUS-00001AAA");
    std::optional<dump_rect> moving = find_in_dump(dump, "item", "icon BASLUS-00003CCC");
    ASSERT_TRUE(used && free_block && still && moving) << dump;

    // The icons move with the clock, so the shots are at least a quarter of a
    // second apart however fast the frames come, and they go on until the
    // moving icon was seen in two of its frames: after each shot a clock
    // thread looks at it and makes the tick file the next shot waits for;
    // once two frames were seen it makes the rest at once. (Paths relative
    // to the driver's working folder, dir, keep the script short.)
    const int kShots = 16;
    for (int i = 0; i < kShots; ++i) {
        if (i > 0)
            steps += "wait-file:t" + std::to_string(i) + ";";
        steps += "shot:s" + std::to_string(i) + ".png;";
    }
    auto moving_at = [&](const picture &shot) {
        const unsigned char *b = shot.at((int)moving->cx(), (int)moving->cy());
        return std::vector<int>{b[0], b[1], b[2]};
    };
    std::thread clock([&] {
        std::set<std::vector<int>> seen;
        // As long as the run may take (the harness's timeout).
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        for (int i = 1; i < kShots; ++i) {
            if (seen.size() < 2 && std::chrono::steady_clock::now() < end) {
                fs::path shot = dir / ("s" + std::to_string(i - 1) + ".png");
                while (!fs::exists(shot) && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                picture p = read_png(shot);
                if (p.w > (int)moving->cx() && p.h > (int)moving->cy())
                    seen.insert(moving_at(p));
                // Gaps of 0.25, 0.36 and 0.47 s in turn: no delay per shot
                // that a slow machine adds makes every gap a whole 0.66 s
                // cycle of the icon.
                if (seen.size() < 2)
                    std::this_thread::sleep_for(std::chrono::milliseconds(250 + 110 * ((i - 1) % 3)));
            }
            std::ofstream(dir / ("t" + std::to_string(i))) << "";
        }
    });
    program_result r = run(dir, steps + "quit");
    clock.join();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::set<std::vector<int>> still_seen, moving_seen;
    for (int i = 0; i < kShots; ++i) {
        picture shot = read_png(dir / ("s" + std::to_string(i) + ".png"));
        ASSERT_GT(shot.w, 0);
        const unsigned char *u = shot.at((int)used->cx(), (int)used->cy());
        EXPECT_TRUE(near(u, 60, 160, 130, 6)) << (int)u[0] << "," << (int)u[1] << "," << (int)u[2];
        EXPECT_FALSE(near(shot.at((int)free_block->cx(), (int)free_block->cy()), 60, 160, 130, 30));
        const unsigned char *a = shot.at((int)still->cx(), (int)still->cy());
        still_seen.insert({a[0], a[1], a[2]});
        moving_seen.insert(moving_at(shot));
    }
    // One frame stays still; the three-frame icon was seen in two at least.
    EXPECT_EQ(still_seen.size(), 1u);
    EXPECT_GE(moving_seen.size(), 2u);
}

TEST_F(MemcardManagerProgram, CopyToACardNotOpenYetAndAFailedDialog)
{
    fixture("memcard-copy", false);
    std::string steps;
    ASSERT_TRUE(add_click(steps, "item", "Open Memory Card Manager"));
    ASSERT_TRUE(add_click(steps, "text", "Two frames"));
    // Cancelled first: nothing is copied.
    answers = {"cancel"};
    ASSERT_TRUE(add_click(steps, "item", "Copy to Card 2"));
    std::string dump = probe(steps + "wait-text:No card selected;");
    EXPECT_TRUE(has_text(dump, "No card selected")) << dump;

    answers = {"cancel", (dir / "two.mcd").string()};
    ASSERT_TRUE(add_click(steps, "item", "Copy to Card 2"));
    dump = probe(steps + "wait-text:Save copied to the other card draft. Use Save Card to write it.;");
    EXPECT_TRUE(has_text(dump, "Save copied to the other card draft. Use Save Card to write it.")) << dump;
    EXPECT_TRUE(has_text(dump, "Memory Card 2  * Unsaved changes"));

    // A dialog that fails says so and changes nothing.
    answers = {"cancel", (dir / "two.mcd").string(), "fail:no desktop portal"};
    ASSERT_TRUE(add_click(steps, "item", "Open Card"));
    steps += "wait-text:The file dialog failed (no desktop portal). No card was changed.;";
    program_result r = run(dir, steps + "quit");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(requests(dir), "0/0 0/1 2/0 ");
    std::vector<std::string> asked = lines_with(r.err, "[driver] dialog ");
    ASSERT_EQ(asked.size(), 3u) << r.err;
    EXPECT_EQ(asked[0], "[driver] dialog kind=0 title=Open Card filters=PS1 memory cards:mcd;mcr;mc;srm start=");
    // Card 1's Open Card starts at that card's own file.
    EXPECT_EQ(asked[2], "[driver] dialog kind=0 title=Open Card filters=PS1 memory cards:mcd;mcr;mc;srm start=" +
                            (dir / "one.mcd").string());
    // The card on disk is untouched: the copy lives in the draft only.
    fake_cards::slot_draft disk;
    std::string error;
    ASSERT_TRUE(fake_cards::read_image((dir / "two.mcd").string(), disk.img, error));
    fake_cards::parse(disk);
    EXPECT_EQ(disk.records.size(), 1u);
    dump = probe(steps);
    EXPECT_TRUE(has_text(dump, "The file dialog failed (no desktop portal). No card was changed.")) << dump;
}

TEST_F(MemcardManagerProgram, ClosingTheWindowWithADirtyDraftAsksFirst)
{
    fixture("memcard-quit", true);
    std::string steps;
    ASSERT_TRUE(add_click(steps, "item", "Open Memory Card Manager"));
    ASSERT_TRUE(add_click(steps, "text", "One frame"));
    ASSERT_TRUE(add_click(steps, "item", "Copy to Card 2"));
    steps += "wait-text:Memory Card 2  * Unsaved changes;key:F16;";
    std::string dump = probe(steps + "wait-text:Memory Card 2 has unsaved changes.;");
    EXPECT_TRUE(has_text(dump, "Memory Card 2 has unsaved changes.")) << dump;

    ASSERT_TRUE(add_click(steps, "item", "Keep Editing"));
    steps += "wait-gone:Memory Card 2 has unsaved changes.;";
    dump = probe(steps);
    EXPECT_FALSE(has_text(dump, "Memory Card 2 has unsaved changes.")) << dump;
    EXPECT_TRUE(has_text(dump, "Memory Card 2  * Unsaved changes"));

    steps += "key:F16;";
    ASSERT_TRUE(add_click(steps, "item", "Discard Changes"));
    // No quit of the script's own and no frame limit: the launcher ends by
    // itself (the harness's timeout would end a launcher that stays).
    program_result r = run(dir, steps + "wait:1000000", {}, {{"ZOV_SMOKE_FRAMES", "0"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("[driver] action="), std::string::npos) << r.out;
    EXPECT_EQ(requests(dir), "0/0 0/1 2/0 1/1 ");
}

// The file names of a card file's saves, in directory order.
std::vector<std::string> saves_on_disk(const fs::path &card)
{
    fake_cards::slot_draft disk;
    std::string error;
    std::vector<std::string> names;
    EXPECT_TRUE(fake_cards::read_image(card.string(), disk.img, error)) << error;
    fake_cards::parse(disk);
    for (const fake_cards::save_record &r : disk.records)
        names.push_back(r.file_name);
    return names;
}

// Every rect of that kind and label in the dump, in order.
std::vector<dump_rect> all_in_dump(const std::string &dump, const std::string &kind, const std::string &label)
{
    std::vector<dump_rect> out;
    const std::string head = kind + "\t" + label + "\t";
    for (const std::string &line : lines_with(dump, head)) {
        dump_rect r;
        if (line.rfind(head, 0) == 0 &&
            std::sscanf(line.c_str() + head.size(), "%f\t%f\t%f\t%f", &r.x0, &r.y0, &r.x1, &r.y1) == 4)
            out.push_back(r);
    }
    return out;
}

TEST_F(MemcardManagerProgram, TheContextMenuCopiesAndDeletesAndADragCopiesAcross)
{
    fixture("memcard-menu-drag", true);
    const std::string opened = "click-item:Open Memory Card Manager;wait-text:Valid card | 12 / 15 blocks free;"
                               "wait-text:Valid card | 14 / 15 blocks free;";
    // The menu on a row names the row's save and offers its four actions,
    // the copy first: that is the item the script's "Copy to Card 2" takes.
    const std::string menu = opened + "right-click-item:Three;wait-item:Delete from draft;";
    std::string dump = probe(menu);
    std::vector<dump_rect> copies = all_in_dump(dump, "item", "Copy to Card 2");
    std::optional<dump_rect> del = find_in_dump(dump, "item", "Delete from draft");
    std::optional<dump_rect> details = find_in_dump(dump, "item", "Details");
    std::optional<dump_rect> three = find_in_dump(dump, "text", "Three");
    ASSERT_TRUE(del && details && three && !copies.empty()) << dump;
    EXPECT_EQ(copies.size(), 2u) << "the menu's and the pane's button";
    EXPECT_FLOAT_EQ(copies[0].x0, del->x0) << "the first is in the menu\n" << dump;
    EXPECT_LT(copies[0].y1, del->y0);
    EXPECT_GE(copies[0].y0, three->y0) << "the menu opens at the row";

    // Copy from the menu, delete from the menu (confirmed in its prompt,
    // whose Delete follows the two panes' buttons), then drag a save onto
    // the other card's pane, and save both cards.
    std::string steps = menu + "click-item:Copy to Card 2;wait-text:Valid card | 13 / 15 blocks free;"
                               "right-click-item:One frame;click-item:Delete from draft;"
                               "wait-text:Delete from Memory Card 1 draft?;click-item:Delete[3];"
                               "wait-text:Save removed from the draft. Use Save Card to write changes.;";
    dump = probe(steps);
    EXPECT_EQ(lines_with(dump, "text\tValid card | 13 / 15 blocks free\t").size(), 2u) << dump;
    EXPECT_TRUE(has_text(dump, "Memory Card 1  * Unsaved changes"));
    EXPECT_TRUE(has_text(dump, "Memory Card 2  * Unsaved changes"));
    EXPECT_FALSE(has_text(dump, "One frame")) << "gone from the pane";

    steps += "drag-item:Two frames=>Other;wait-text:Valid card | 12 / 15 blocks free;";
    dump = probe(steps);
    EXPECT_TRUE(has_text(dump, "Save copied to the other card draft. Use Save Card to write it.")) << dump;
    std::optional<dump_rect> pane2 = find_in_dump(dump, "text", "Memory Card 2  * Unsaved changes");
    ASSERT_TRUE(pane2) << dump;
    // Each pane's saves: by which side of the second pane's title they lie.
    std::vector<std::string> left, right;
    for (const char *title : {"One frame", "Two frames", "Three", "Other"})
        for (const dump_rect &r : all_in_dump(dump, "text", title))
            (r.x0 < pane2->x0 ? left : right).push_back(title);
    EXPECT_EQ(left, (std::vector<std::string>{"Two frames", "Three"}));
    EXPECT_EQ(right, (std::vector<std::string>{"Two frames", "Three", "Other"}));
    // The disk files have not changed: only the drafts have.
    EXPECT_EQ(saves_on_disk(dir / "one.mcd").size(), 3u);
    EXPECT_EQ(saves_on_disk(dir / "two.mcd").size(), 1u);

    fs::path shot = dir / "panes.png";
    steps += "click-item:Save Card;wait-text:Save Memory Card 1?;click-item:Save;"
             "wait-text:Memory Card 1 saved. Backups verified.;click-item:Save Card[2];"
             "wait-text:Save Memory Card 2?;click-item:Save;wait-text:Memory Card 2 saved. Backups verified.;"
             "wait-gone:Memory Card 2  * Unsaved changes;shot:" + shot.string() + ";";
    // The menu's other two: Export of a card 1 save through the dialog, and
    // Details of card 2's copy (its menu's Details follows the first pane's
    // button).
    answers = {(dir / "exported").string()};
    steps += "right-click-item:Two frames;click-item:Export;"
             "wait-text:MCS exported. No card changed and no backup created.;"
             "right-click-item:Three[2];click-item:Details[2];wait-text:PS1 file: BASLUS-00003CCC;"
             "wait-text:Memory Card: 2;click-item:Close;wait-gone:PS1 file: BASLUS-00003CCC;";
    fs::path items = dir / "items.txt";
    program_result r = run(dir, steps + "quit", items);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(requests(dir), "0/0 0/1 2/0 3/0 2/0 6/0 6/1 5/0 ");
    std::vector<std::string> asked = lines_with(r.err, "[driver] dialog ");
    ASSERT_EQ(asked.size(), 1u) << r.err;
    EXPECT_EQ(asked[0].rfind("[driver] dialog kind=1 title=Export PS1 save ", 0), 0u) << asked[0];
    EXPECT_NE(asked[0].find(" start=" + (dir / "BASLUS-00002BBB.mcs").string()), std::string::npos) << asked[0];
    std::string single = slurp(dir / "exported.mcs");
    ASSERT_EQ(single.size(), 128u + 8192u);
    EXPECT_EQ(single.substr(10, 15), "BASLUS-00002BBB");
    EXPECT_EQ(single.substr(128 + 4, 10), "Two frames");
    EXPECT_EQ(saves_on_disk(dir / "one.mcd"), (std::vector<std::string>{"BASLUS-00002BBB", "BASLUS-00003CCC"}));
    EXPECT_EQ(saves_on_disk(dir / "two.mcd"),
              (std::vector<std::string>{"BESLES-00004DDD", "BASLUS-00003CCC", "BASLUS-00002BBB"}));

    // The block strips as drawn: card 1's first block is free now, card 2's
    // first three are used.
    dump = slurp(items);
    picture pic = read_png(shot);
    ASSERT_GT(pic.w, 0) << shot;
    struct block_case {
        int pane, block;
        bool used;
    } const kBlocks[] = {{0, 1, false}, {0, 2, true}, {0, 3, true}, {0, 4, false},
                         {1, 1, true},  {1, 2, true}, {1, 3, true}, {1, 4, false}};
    for (const block_case &b : kBlocks) {
        std::vector<dump_rect> squares = all_in_dump(dump, "item", "##block" + std::to_string(b.block));
        ASSERT_EQ(squares.size(), 2u) << dump;
        const unsigned char *px = pic.at((int)squares[(size_t)b.pane].cx(), (int)squares[(size_t)b.pane].cy());
        EXPECT_EQ(near(px, 60, 160, 130, 6), b.used)
            << "card " << b.pane + 1 << " block " << b.block << ": " << (int)px[0] << "," << (int)px[1] << ","
            << (int)px[2];
    }
}

// Export proposes the card's folder and the save's file name, Save Card As
// the card itself: to the desktop dialog as its start, and in the built-in
// browser's fields, even with a disc image selected whose path the browser
// would otherwise offer (and an export could then be saved over).
TEST_F(MemcardManagerProgram, ExportAndSaveCardAsProposeTheirTargets)
{
    fixture("memcard-targets", false);
    std::string steps;
    ASSERT_TRUE(add_click(steps, "item", "Open Memory Card Manager"));
    ASSERT_TRUE(add_click(steps, "text", "Two frames"));
    const std::string picked = steps;

    // The desktop dialogs, both cancelled.
    answers = {"cancel", "cancel"};
    ASSERT_TRUE(add_click(steps, "item", "Export"));
    ASSERT_TRUE(add_click(steps, "item", "Save Card As"));
    program_result r = run(dir, steps + "wait-text:Two frames;quit");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> asked = lines_with(r.err, "[driver] dialog ");
    ASSERT_EQ(asked.size(), 2u) << r.err;
    EXPECT_EQ(asked[0], "[driver] dialog kind=1 title=Export PS1 save filters=PS1 single saves:mcs|All files:* start=" +
                            (dir / "BASLUS-00002BBB.mcs").string());
    EXPECT_EQ(asked[1], "[driver] dialog kind=1 title=Save Card As filters=PS1 memory cards:mcd;mcr;mc;srm start=" +
                            (dir / "one.mcd").string());

    // The built-in browser: "Save here" takes what it proposes.
    builtin_browser = true;
    content = (dir / "game.cue").string();
    std::ofstream(content) << "SLUS-00001\n";
    steps = picked;
    ASSERT_TRUE(add_click(steps, "item", "Export"));
    ASSERT_TRUE(add_click(steps, "item", "Save here"));
    steps += "wait-text:MCS exported. No card changed and no backup created.;";
    // Save Card As proposes the card, which exists: the browser asks first,
    // and the confirmation names the card.
    ASSERT_TRUE(add_click(steps, "item", "Save Card As"));
    ASSERT_TRUE(add_click(steps, "item", "Save here"));
    steps += "wait-text:That file already exists. Press Overwrite to replace it.;";
    ASSERT_TRUE(add_click(steps, "item", "Overwrite"));
    steps += "wait-text:Save Memory Card 1?;";
    fs::path items = dir / "items.txt";
    r = run(dir, steps + "quit", items);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string dump = slurp(items);
    EXPECT_TRUE(has_text(dump, "Save Memory Card 1?")) << dump;
    EXPECT_TRUE(has_text(dump, (dir / "one.mcd").string())) << dump;
    const std::string single = slurp(dir / "BASLUS-00002BBB.mcs");
    ASSERT_EQ(single.size(), 128u + 8192u);
    EXPECT_EQ(single.substr(10, 15), "BASLUS-00002BBB");
    EXPECT_EQ(slurp(content), "SLUS-00001\n") << "the disc image is untouched";
}

TEST_F(MemcardManagerProgram, AServiceThatCannotStartSaysSoUnderTheButton)
{
    fixture("memcard-no-service", true);
    const std::string shown = "wait-item:Open Memory Card Manager;";
    std::string dump = probe(shown);
    std::optional<dump_rect> open = find_in_dump(dump, "item", "Open Memory Card Manager");
    ASSERT_TRUE(open) << dump;
    EXPECT_FALSE(has_text(dump, "Cannot create card service")) << dump;

    fs::path items = dir / "items.txt";
    program_result r = run(dir, shown + open->click() + ";wait-text:Cannot create card service;quit", items,
                           {{"FAKE_CARD_CREATE_FAIL", "1"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    dump = slurp(items);
    std::optional<dump_rect> line = find_in_dump(dump, "text", "Cannot create card service");
    ASSERT_TRUE(line) << dump;
    EXPECT_GE(line->y0, open->y1) << "under the button";
    EXPECT_FALSE(find_in_dump(dump, "item", "Backup locations (required before Save)"))
        << "the manager stays closed\n" << dump;
}

} // namespace
