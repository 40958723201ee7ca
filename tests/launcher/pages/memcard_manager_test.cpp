// The Memory Card Manager's window in a Dear ImGui context without a window:
// the layout helpers, the icon clock, drops, and what a read-only card and a
// card with a broken structure let the player do.
#include "launcher/cards/card_drafts.h"
#include "launcher/dialogs/dialogs.h"
#include "launcher/pages/memcard_manager.h"
#include "tests/launcher/pages/headless_ui.h"
#include "tests/launcher/pages/picker_answers.h"
#include "tests/support/fake_card_service.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Runs the card manager page in ImGui frames without a window and calls some of its helpers and
// actions directly. The fixture writes two card images to a temporary folder and open() loads
// them; a headless::ui then draws body() frame by frame while tests click items found in its text
// dump. The page's state sits in the global g_memcard, which tests read and sometimes set, so
// TearDown resets it. The page's first frame installs its own dialog runner, so answer_dialogs()
// has to come after that frame. This array holds the view copies that read_only_view hands out.
card_view g_views[2];

// The tests' service, but every card reads as read-only.
const card_view *read_only_view(void *context, int32_t slot)
{
    // The fake's view is const, so the flag is cleared on a copy. The copy has static storage,
    // which keeps the returned pointer valid after the call; the next call for the same slot
    // overwrites it.
    const card_view *v = fake_cards::get_view(context, slot);
    if (!v)
        return nullptr;
    g_views[slot] = *v;
    g_views[slot].writable = 0;
    return &g_views[slot];
}

class MemcardManager : public ::testing::Test {
protected:
    fs::path dir;
    card_service service = fake_cards::service();
    launcher_host_config host{};
    std::unique_ptr<launcher_model> model;
    // One entry per dialog asked for, as kind, space and start path, for example "1
    // /tmp/.../two.mcd".
    std::vector<std::string> dialogs;
    // Paths the fake dialog picks, taken from the front, one for each dialog.
    std::deque<std::string> answers;

    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/vendrel-manager-XXXXXX";
        dir = mkdtemp(tmpl);
        ASSERT_TRUE(fake_cards::card_fixture_write((dir / "one.mcd").string(),
                                                   {{"BASLUS-00001AAA", "One", 1}, {"BASLUS-00002BBB", "Two", 2}}));
        ASSERT_TRUE(fake_cards::card_fixture_write((dir / "two.mcd").string(), {}));
        host.console_label = "PLAYSTATION";
        // The host holds the address and not a copy, so a test can still swap a callback in
        // service after SetUp, as the read-only test does with get_view before open().
        host.card_service = &service;
    }

    void TearDown() override
    {
        // The slots and the dialog runner outlive the fixture. Left alone, drafts would reach the
        // next test, and the runner from answer_dialogs() would keep a captured this that no
        // longer exists.
        memcard_reset_slots();
        file_dialog_set_native_runner(nullptr, nullptr);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // An empty path leaves that slot without a card. The drafts are loaded here, so
    // g_memcard.drafts can be used before the first frame is drawn.
    void open(const fs::path &card0, const fs::path &card1)
    {
        launcher_settings settings{};
        std::snprintf(settings.memory_card_paths[0], 512, "%s", card0.c_str());
        std::snprintf(settings.memory_card_paths[1], 512, "%s", card1.c_str());
        model = headless::model_for(host, &settings);
        ASSERT_TRUE(memcard_manager_open(model.get()));
    }

    // After the manager's first frame (which installs its own runner).
    void answer_dialogs()
    {
        // With no answer left, chosen stays as it came in, which stands for a dialog closed
        // without a choice. Messages go to the page's status line, where a test can read them.
        file_dialog_set_native_runner(
            [this](int kind, const fs::path &initial, fs::path &chosen, std::string &) {
                dialogs.push_back(std::to_string(kind) + " " + initial.string());
                if (!answers.empty()) {
                    chosen = answers.front();
                    answers.pop_front();
                }
            },
            [](const char *text) { g_memcard.status_text = text; });
    }

    std::function<void()> body()
    {
        // The model is looked up at each draw, not when body() is called, so open() only has to
        // come before the first frame.
        return [this] { memcard_manager_draw(model.get(), nullptr); };
    }
};

TEST(MemcardLayout, TextElideEnd)
{
    headless::ui ui("elide");
    ui.frame([] {
        EXPECT_EQ(text_elide_end("short", 1000.0f), "short");
        EXPECT_EQ(text_elide_end("", 0.0f), "");
        // The dots stay even when they do not fit; only a text that is empty to begin with comes
        // back empty.
        EXPECT_EQ(text_elide_end("anything", 0.0f), "...");
        // Measuring the expected result gives a width that fits exactly four letters and the dots,
        // whatever font the context uses.
        float width = ImGui::CalcTextSize("abcd...").x;
        EXPECT_EQ(text_elide_end("abcdefghijkl", width), "abcd...");
        // Whole UTF-8 characters come off, never parts of one.
        std::string umlauts = "\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84";
        // Six characters of two bytes each, cut to a width for two: four bytes and the dots
        // remain.
        std::string cut = text_elide_end(umlauts, ImGui::CalcTextSize("\xC3\x84\xC3\x84...").x);
        EXPECT_EQ(cut, "\xC3\x84\xC3\x84...");
    });
}

TEST(MemcardLayout, FlowButtonRowsAndDisabledButtons)
{
    headless::ui ui("flow");
    bool clicked_disabled = false;
    auto body = [&] {
        ImGui::BeginChild("narrow", ImVec2(200.0f, 200.0f));
        bool first = true;
        flow_button("Alpha", true, &first, 200.0f);
        EXPECT_FALSE(first);
        flow_button("Beta", true, &first, 200.0f);
        flow_button("A very long label for a button", true, &first, 200.0f);
        // The button stands left of the || so that it is drawn in each frame, even once the flag
        // is set. The flag gathers over frames because a click takes more than one.
        clicked_disabled = flow_button("Off", false, &first, 200.0f) || clicked_disabled;
        ImGui::EndChild();
    };
    const std::string &dump = ui.frames(2, body);
    auto alpha = launcher_harness::find_in_dump(dump, "item", "Alpha");
    auto beta = launcher_harness::find_in_dump(dump, "item", "Beta");
    auto wide = launcher_harness::find_in_dump(dump, "item", "A very long label for a button");
    auto off = launcher_harness::find_in_dump(dump, "item", "Off");
    ASSERT_TRUE(alpha && beta && wide && off) << dump;
    EXPECT_EQ(alpha->y0, beta->y0);   // fits: the same row
    EXPECT_GT(wide->y0, alpha->y0);   // does not: a row of its own
    EXPECT_LE(wide->x1 - wide->x0, 200.0f); // never wider than the row
    EXPECT_GT(off->y0, wide->y0);
    ui.click(off->cx(), off->cy(), body);
    EXPECT_FALSE(clicked_disabled);
}

TEST(MemcardLayout, IconFramesByTheClock)
{
    struct {
        double t;
        int frames, want;
    } cases[] = {{0.0, 3, 0}, {0.21, 3, 0}, {0.23, 3, 1}, {0.45, 3, 2}, {0.67, 3, 0}, {0.31, 2, 0},
                 {0.33, 2, 1}, {0.65, 2, 0}, {5.0, 1, 0},  {5.0, 0, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(memcard_icon_frame(c.t, c.frames), c.want) << c.t << " " << c.frames;
}

TEST_F(MemcardManager, DropsNeedTheWholePayloadAndACardThatTakesIt)
{
    open(dir / "one.mcd", "");
    card_drag_payload p{0, 0, 1, g_memcard.drafts[0].revision};
    // The second argument is the payload's size in bytes and the third the target slot: 23 is one
    // byte short, and slot 2 lies past the last one.
    EXPECT_FALSE(memcard_drop(&p, 23, 0));
    EXPECT_FALSE(memcard_drop(&p, 24, 2));
    EXPECT_FALSE(memcard_drop(&p, 24, 1)); // no card loaded there
    card_drag_payload bad_source{5, 0, 1, p.revision};
    EXPECT_FALSE(memcard_drop(&bad_source, 24, 0));
    // A drop on its own card copies within that draft (the service decides).
    ASSERT_TRUE(memcard_drop(&p, 24, 0));
    // Two saves from SetUp and one copy make three, so the four refused drops above added nothing.
    EXPECT_EQ(g_memcard.drafts[0].saves.size(), 3u);
    EXPECT_EQ(g_memcard.status_text, "Save copied to the other card draft. Use Save Card to write it.");
}

TEST_F(MemcardManager, AnEmptySlotAndANarrowWindow)
{
    open(dir / "one.mcd", "");
    headless::ui ui("narrow", 500.0f, 700.0f);
    const std::string &dump = ui.frames(3, body());
    EXPECT_TRUE(headless::has(dump, "text", "No card selected")) << dump;
    // Two of 15 blocks are taken, so each of the card's two saves fills one block.
    EXPECT_TRUE(headless::has(dump, "text", "Valid card | 13 / 15 blocks free"));
    EXPECT_EQ(launcher_harness::lines_with(dump, "item\t##block").size(), 15u); // one strip, card 1's
    // Narrower than 560 units: the panes keep their width and the canvas scrolls.
    const ImGuiWindow *canvas = headless::child_window("cards_canvas");
    ASSERT_NE(canvas, nullptr);
    EXPECT_GT(canvas->ScrollMax.x, 0.0f);
    const ImGuiWindow *pane = headless::child_window("card_pane");
    ASSERT_NE(pane, nullptr);
    const float s = ImGui::GetFontSize() / 16.0f; // 560 units of a 16-pixel font
    // With a 16-pixel font s is 1 and the pane must be at least 279 pixels wide. Two such panes
    // need 558, more than the 500 of the window, hence the scrolling above; the 1 allows for
    // rounding.
    EXPECT_GE(pane->Size.x, 560.0f * s / 2.0f - 1.0f);
}

TEST_F(MemcardManager, ReadOnlyCardSavesOnlyAsANewFile)
{
    // Only the service's answer changes; the files on disk stay writable. So the refusal below
    // follows from the view's flag, not from a failed write.
    service.get_view = read_only_view;
    open(dir / "one.mcd", dir / "two.mcd");
    // Without a change to save, a dead Save Card button would prove nothing about the read-only
    // flag.
    memcard_copy_save(0, 0, g_memcard.drafts[0].revision, 1); // card 2 dirty
    headless::ui ui("read-only");
    auto draw = body();
    ui.frames(3, draw);
    answer_dialogs();
    EXPECT_TRUE(headless::has(ui.dump(), "text", "Disk file is read-only: use Save Card As.")) << ui.dump();
    EXPECT_TRUE(headless::has(ui.dump(), "text", "Memory Card 2  * Unsaved changes"));
    // Card 2's toolbar is the second one in the dump.
    std::vector<std::string> saves = launcher_harness::lines_with(ui.dump(), "item\tSave Card\t");
    // Both toolbars carry the same labels, so a label alone cannot pick card 2's button. The tab
    // that ends the prefix keeps the "Save Card As" lines out of this list.
    ASSERT_EQ(saves.size(), 2u);
    launcher_harness::dump_rect r;
    std::sscanf(saves[1].c_str() + std::strlen("item\tSave Card\t"), "%f\t%f\t%f\t%f", &r.x0, &r.y0, &r.x1, &r.y1);
    ui.click(r.cx(), r.cy(), draw);
    EXPECT_FALSE(g_memcard.save_confirm.open);
    std::vector<std::string> save_as = launcher_harness::lines_with(ui.dump(), "item\tSave Card As\t");
    ASSERT_EQ(save_as.size(), 2u);
    std::sscanf(save_as[1].c_str() + std::strlen("item\tSave Card As\t"), "%f\t%f\t%f\t%f", &r.x0, &r.y0, &r.x1,
                &r.y1);
    answers = {(dir / "copy.mcd").string()};
    ui.click(r.cx(), r.cy(), draw);
    // The chosen path reaches the page on delivery, not during the click, so the dialog and the
    // confirmation are checked after this call.
    file_dialog_deliver();
    // Kind 1 is the save dialog. A single entry also shows that the click on Save Card before it
    // asked for no file.
    EXPECT_EQ(dialogs, (std::vector<std::string>{"1 " + (dir / "two.mcd").string()}));
    ASSERT_TRUE(g_memcard.save_confirm.open);
    EXPECT_EQ(g_memcard.save_confirm.target, dir / "copy.mcd");
    ui.frames(2, draw);
    EXPECT_TRUE(headless::has(ui.dump(), "text", "Save Memory Card 2?")) << ui.dump();
    ASSERT_TRUE(ui.click_item("Save", draw));
    EXPECT_EQ(g_memcard.status_text, "Memory Card 2 saved. Backups verified.");
    EXPECT_TRUE(fs::exists(dir / "copy.mcd"));
}

// The desktop dialogs start where the built-in browser does: Open Card and
// Save Card As at the card's own file, Import in the card's folder.
TEST_F(MemcardManager, TheDesktopDialogsStartAtTheCard)
{
    open(dir / "one.mcd", dir / "two.mcd");
    headless::ui ui("dialog-start");
    auto draw = body();
    ui.frames(3, draw);
    // The page's own runner stays installed here, unlike with answer_dialogs(). The scope records
    // what that runner asks of the desktop picker, so title, kind and start path are the page's
    // own.
    const picker_answers::scope pickers;
    std::vector<std::string> opens = launcher_harness::lines_with(ui.dump(), "item\tOpen Card\t");
    ASSERT_EQ(opens.size(), 2u) << ui.dump();
    launcher_harness::dump_rect r;
    std::sscanf(opens[1].c_str() + std::strlen("item\tOpen Card\t"), "%f\t%f\t%f\t%f", &r.x0, &r.y0, &r.x1, &r.y1);
    ui.click(r.cx(), r.cy(), draw);
    file_dialog_deliver();
    ASSERT_EQ(picker_answers::calls().size(), 1u);
    EXPECT_EQ(picker_answers::calls()[0].kind, DIALOG_OPEN);
    EXPECT_EQ(picker_answers::calls()[0].title, "Open Card");
    EXPECT_EQ(picker_answers::calls()[0].start, (dir / "two.mcd").string());

    // The runner itself, by kind: a file starts at the file, a folder in it.
    const struct {
        int kind;
        fs::path initial;
        int dialog;
    } cases[] = {
        {0, dir / "one.mcd", DIALOG_OPEN},
        {1, dir / "one.mcd", DIALOG_SAVE},
        {3, dir, DIALOG_OPEN},
        {0, dir, DIALOG_OPEN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + c.initial.string());
        // The calls are kept in one shared list; clearing it makes the count of 1 hold for each
        // row.
        picker_answers::calls().clear();
        fs::path chosen;
        std::string error;
        memcard_file_dialog(c.kind, c.initial, chosen, error);
        ASSERT_EQ(picker_answers::calls().size(), 1u);
        EXPECT_EQ(picker_answers::calls()[0].kind, c.dialog);
        EXPECT_EQ(picker_answers::calls()[0].start, c.initial.string());
        // No answer was queued, and a picker closed without a choice is not an error: both strings
        // stay empty.
        EXPECT_TRUE(chosen.empty());
        EXPECT_EQ(error, "");
    }
}

TEST_F(MemcardManager, BrokenStructureAllowsOnlyDetails)
{
    // A directory frame whose check byte is wrong.
    fs::path broken = dir / "broken.mcd";
    fs::copy_file(dir / "one.mcd", broken);
    {
        // The inner block closes the stream, so the changed byte is on disk before open() reads
        // the file.
        std::fstream f(broken, std::ios::in | std::ios::out | std::ios::binary);
        // Frames are 128 bytes long and frame 0 is the header. Offset 255 is therefore the last
        // byte of frame 1, the check byte of the first directory entry.
        f.seekp(128 + 127);
        f.put((char)0x00);
    }
    open(broken, dir / "two.mcd");
    ASSERT_FALSE(g_memcard.drafts[0].structure_ok);
    // With a save selected, the buttons can only be dead because of the structure, not for want of
    // a selection.
    g_memcard.drafts[0].selected_save = 0;
    headless::ui ui("broken");
    auto draw = body();
    ui.frames(3, draw);
    answer_dialogs();
    for (const char *label : {"Export", "Import", "Copy to Card 2", "Delete"}) {
        // click_item has to find each button, so they must still be drawn. Delivering after every
        // click would bring out a dialog that one of them had queued.
        ASSERT_TRUE(ui.click_item(label, draw)) << label;
        file_dialog_deliver();
    }
    EXPECT_TRUE(dialogs.empty());
    EXPECT_FALSE(g_memcard.delete_confirm.open);
    EXPECT_EQ(g_memcard.drafts[1].saves.size(), 0u);
    ASSERT_TRUE(ui.click_item("Details", draw));
    EXPECT_TRUE(g_memcard.details_open);
    ui.frames(2, draw);
    EXPECT_TRUE(headless::has(ui.dump(), "text", "Structure: Card has errors / unsupported features")) << ui.dump();
    EXPECT_TRUE(headless::has(ui.dump(), "text", "PS1 file: BASLUS-00001AAA"));
    ASSERT_TRUE(ui.click_item("Close", draw));
    EXPECT_FALSE(g_memcard.details_open);
}

TEST_F(MemcardManager, ClosingWithBothDraftsDirtyAsksAboutCardOneThenTwo)
{
    fs::path log = dir / "requests.log";
    // The variable is set only around open(), yet the log also holds the later requests, so the
    // fake keeps the path from then on. Unsetting it keeps other tests from logging here.
    setenv("FAKE_CARD_LOG", log.c_str(), 1);
    open(dir / "one.mcd", dir / "two.mcd");
    unsetenv("FAKE_CARD_LOG");
    memcard_copy_save(0, 0, g_memcard.drafts[0].revision, 1);
    // A copy changes only its target, so card 1 needs one of its own: its second save is copied
    // back into it.
    memcard_copy_save(0, 1, g_memcard.drafts[0].revision, 0);
    ASSERT_TRUE(g_memcard.drafts[0].dirty && g_memcard.drafts[1].dirty);
    headless::ui ui("close-both");
    auto draw = body();
    ui.frames(2, draw);
    memcard_manager_close_request();
    ui.frames(2, draw);
    EXPECT_TRUE(headless::has(ui.dump(), "text", "Memory Card 1 has unsaved changes.")) << ui.dump();
    ASSERT_TRUE(ui.click_item("Save and Continue", draw));
    ui.frames(2, draw);
    // Saving card 1 settles only the first question; the window has to stay until card 2's is
    // answered too.
    EXPECT_TRUE(g_memcard.manager_open);
    EXPECT_TRUE(headless::has(ui.dump(), "text", "Memory Card 2 has unsaved changes.")) << ui.dump();
    ASSERT_TRUE(ui.click_item("Discard Changes", draw));
    ui.frames(2, draw);
    EXPECT_FALSE(g_memcard.manager_open);
    EXPECT_FALSE(headless::has(ui.dump(), "text", "Drag or copy saves between card drafts. Disk files change only "
                                                  "when you choose Save Card."));
    std::vector<std::string> kinds;
    // The 8 characters of "request " and all from " target" on are cut off, which leaves text such
    // as "0 slot 0".
    for (const std::string &line : launcher_harness::lines_with(launcher_harness::slurp(log), "request "))
        kinds.push_back(line.substr(8, line.find(" target") - 8));
    // In order: both cards opened, two copies logged under their source slot 0, card 1 saved, card
    // 2 discarded. There is no 6 for slot 1, so the discarded draft was never saved.
    EXPECT_EQ(kinds, (std::vector<std::string>{"0 slot 0", "0 slot 1", "2 slot 0", "2 slot 0", "6 slot 0",
                                               "1 slot 1"}));
}

} // namespace
