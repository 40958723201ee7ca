// The card drafts over a card service of the tests' own and real card files:
// the launcher's copy of each view, the requests it makes and in which order,
// the revision guards, and the deferred requests behind the prompts. The
// deferred dialogs are answered by a runner of the test's.
#include "launcher/cards/card_drafts.h"
#include "launcher/dialogs/dialogs.h"
#include "launcher/model/model.h"
#include "tests/support/fake_card_service.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Each test drives the global g_memcard through the launcher's functions, with a fake service
// behind the model and two real card files in a private folder. Requests leave a trace in a log
// that requests() reads back, and dialogs take their results from the answers queue. A dialog is
// answered when file_dialog_deliver() runs, so a test queues its answer, makes the request, then
// delivers.
class CardDrafts : public ::testing::Test {
protected:
    fs::path dir;
    fs::path log;
    std::deque<std::string> answers; // per dialog: a path, "" to cancel, "!text" to fail
    // One entry per dialog shown: the kind, a space and the starting path. "0 " is therefore kind
    // 0 with no starting path.
    std::vector<std::string> dialogs;
    launcher_model *model = nullptr;

    void SetUp() override
    {
        // mkdtemp writes the generated name over the X characters, so this must be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/vendrel-drafts-XXXXXX";
        dir = mkdtemp(tmpl);
        log = dir / "requests.log";
        setenv("FAKE_CARD_LOG", log.c_str(), 1);
        // The last number is the icon frame count, not a size. Each of these saves takes one
        // block, so three saves leave 12 of the 15 blocks free.
        ASSERT_TRUE(fake_cards::card_fixture_write((dir / "one.mcd").string(), {{"BASLUS-00001AAA", "One frame", 1},
                                                                               {"BASLUS-00002BBB", "Two frames", 2},
                                                                               {"BASLUS-00003CCC", "Three", 3}}));
        ASSERT_TRUE(fake_cards::card_fixture_write((dir / "two.mcd").string(), {{"BESLES-00004DDD", "Other", 1}}));
        model = new launcher_model();
        model->host.card_service = &fake_cards::service();
        file_dialog_set_native_runner(
            [this](int kind, const fs::path &initial, fs::path &chosen, std::string &error) {
                dialogs.push_back(std::to_string(kind) + " " + initial.string());
                // An empty queue acts as a cancelled dialog, the same as an explicit "" answer.
                std::string a = answers.empty() ? "" : answers.front();
                if (!answers.empty())
                    answers.pop_front();
                // The marker is stripped and the rest becomes the error text; the chosen path is
                // then left untouched.
                if (!a.empty() && a[0] == '!')
                    error = a.substr(1);
                else
                    chosen = a;
            },
            [](const char *text) { g_memcard.status_text = text; });
    }

    void TearDown() override
    {
        // The slots are reset first, while the model and its service still exist. The runner is
        // removed next because its lambda holds a pointer to this fixture.
        memcard_reset_slots();
        file_dialog_set_native_runner(nullptr, nullptr);
        unsetenv("FAKE_CARD_LOG");
        delete model;
        // The overload with an error code does not throw, so a failed cleanup cannot break the
        // teardown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // An empty path leaves that slot without a card. The ASSERT ends this helper but not the
    // calling test, which carries on with its own checks.
    void open_manager(const fs::path &card0, const fs::path &card1)
    {
        std::snprintf(model->working_settings.memory_card_paths[0], 512, "%s", card0.c_str());
        std::snprintf(model->working_settings.memory_card_paths[1], 512, "%s", card1.c_str());
        ASSERT_TRUE(memcard_manager_open(model));
    }

    // The request kinds the service saw, in order, with their outcomes.
    std::vector<std::string> requests()
    {
        std::vector<std::string> out;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string word, kind, slot, result;
            // The two label words are read and dropped, keeping the kind and the slot. A line with
            // kind 2 and slot 0 that ends in "-> ok" comes out as "2/0".
            words >> word >> kind >> word >> slot;
            // The search runs from the end, so an arrow earlier in the line, as in a path, is not
            // taken for the outcome.
            result = line.substr(line.rfind("-> ") + 3);
            // Success adds nothing, so the expected lists stay short; another outcome follows
            // after a space and makes the comparison fail visibly.
            out.push_back(kind + "/" + slot + (result == "ok" ? "" : " " + result));
        }
        return out;
    }
};

TEST_F(CardDrafts, OpeningCopiesTheViews)
{
    open_manager(dir / "one.mcd", "");
    EXPECT_TRUE(g_memcard.manager_open);
    const card_draft &d = g_memcard.drafts[0];
    EXPECT_TRUE(d.loaded);
    EXPECT_TRUE(d.valid);
    EXPECT_TRUE(d.structure_ok);
    EXPECT_TRUE(d.writable);
    EXPECT_FALSE(d.dirty);
    EXPECT_EQ(d.free_blocks, 12);
    // -1 stands for no selection, since 0 is a valid save index.
    EXPECT_EQ(d.selected_save, -1);
    ASSERT_EQ(d.saves.size(), 3u);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(d.used_blocks[(size_t)i], i < 3) << i;
    EXPECT_EQ(d.saves[0].title, "One frame");
    EXPECT_EQ(d.saves[2].file_name, "BASLUS-00003CCC");
    EXPECT_EQ(d.saves[0].icon_frames.size(), 1u);
    EXPECT_EQ(d.saves[1].icon_frames.size(), 2u);
    EXPECT_EQ(d.saves[2].icon_frames.size(), 3u);
    EXPECT_EQ(d.saves[2].icon_frames[1][0], 0xFF28C828u); // palette colour 2, opaque
    // A slot without a path is not asked for at all.
    EXPECT_FALSE(g_memcard.drafts[1].loaded);
    EXPECT_EQ(g_memcard.drafts[1].unavailable_reason, "");
    EXPECT_EQ(requests(), (std::vector<std::string>{"0/0"}));
}

TEST_F(CardDrafts, RequestsWithoutAServiceAndFailedOpens)
{
    EXPECT_THROW(memcard_request(CARD_REQUEST_OPEN, 0, -1, 0, "x", false, kCardCurrentRevision), std::runtime_error);
    // EXPECT_THROW discards the exception, so the call is repeated here to compare its text.
    try {
        memcard_request(CARD_REQUEST_OPEN, 0, -1, 0, "x", false, kCardCurrentRevision);
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "No card service");
    }
    // A service version the launcher does not speak is not offered.
    card_service other = fake_cards::service();
    // The change is made on a local copy, leaving the shared fake service intact for the later
    // cases.
    other.version = 2;
    model->host.card_service = &other;
    EXPECT_EQ(memcard_service_of(model), nullptr);
    EXPECT_FALSE(memcard_manager_open(model));
    model->host.card_service = &fake_cards::service();

    // No context: "Cannot create card service", the manager stays closed.
    card_service none = fake_cards::service();
    // The cast gives the lambda the return type void *, which it needs to convert to the function
    // pointer in the table.
    none.create = [] { return (void *)nullptr; };
    model->host.card_service = &none;
    EXPECT_FALSE(memcard_manager_open(model));
    EXPECT_FALSE(g_memcard.manager_open);
    EXPECT_EQ(g_memcard.status_text, "Cannot create card service");
    model->host.card_service = &fake_cards::service();

    // A failed open into an empty slot marks it unavailable, keeping the path.
    fs::path junk = dir / "junk.mcd";
    // The unnamed stream is destroyed at the end of this statement, so the text is on disk before
    // the card is opened.
    std::ofstream(junk) << "not a card";
    // The manager still opens when one of its cards fails: the helper asserts success, and the
    // failure is recorded in the second draft alone.
    open_manager(dir / "one.mcd", junk);
    EXPECT_EQ(g_memcard.drafts[1].unavailable_reason, "Not a memory card image: " + junk.string());
    EXPECT_EQ(g_memcard.drafts[1].path, junk);
    EXPECT_EQ(g_memcard.status_text, "Not a memory card image: " + junk.string());

    // A failed open of a pending request drops it with its follow-up; the
    // reason stays in the status line and the loaded draft is kept.
    g_memcard.drafts[0].selected_save = 0;
    bool followed = false;
    // The loaded draft has no changes, so the request is tried at once and does not wait for a
    // prompt.
    memcard_replace_draft_request(0, CARD_PENDING_OPEN, junk, [&] { followed = true; });
    EXPECT_EQ(g_memcard.pending.kind, CARD_PENDING_NONE);
    EXPECT_FALSE(followed);
    EXPECT_TRUE(g_memcard.drafts[0].loaded);
    // The reason is stored in the draft only when the slot had no card to keep, as with slot 1
    // above. Here the loaded card stays usable.
    EXPECT_EQ(g_memcard.drafts[0].unavailable_reason, "");
    EXPECT_EQ(g_memcard.status_text, "Not a memory card image: " + junk.string());
}

TEST_F(CardDrafts, CopyToACardNotOpenYetOpensOneFirst)
{
    open_manager(dir / "one.mcd", "");
    // Index 1 is "Two frames", the title looked for in the other draft below.
    g_memcard.drafts[0].selected_save = 1;
    // Cancelled: nothing is copied.
    answers = {""};
    // The second slot is empty, so this call defers a file selection and copies nothing yet.
    memcard_copy_to_other(0);
    // Only one selection at a time.
    memcard_copy_to_other(0);
    EXPECT_EQ(g_memcard.status_text, "A file selection is already pending");
    // The first request is answered here with the cancel. The refused second call added no dialog,
    // hence the single entry below.
    file_dialog_deliver();
    EXPECT_EQ(dialogs, (std::vector<std::string>{"0 "}));
    EXPECT_FALSE(g_memcard.drafts[1].loaded);

    answers = {(dir / "two.mcd").string()};
    memcard_copy_to_other(0);
    file_dialog_deliver();
    ASSERT_TRUE(g_memcard.drafts[1].loaded);
    ASSERT_EQ(g_memcard.drafts[1].saves.size(), 2u);
    EXPECT_EQ(g_memcard.drafts[1].saves[1].title, "Two frames");
    EXPECT_TRUE(g_memcard.drafts[1].dirty);
    EXPECT_EQ(g_memcard.status_text, "Save copied to the other card draft. Use Save Card to write it.");
    // Kind 0 opens a card and kind 2 copies, logged with the source slot. The cancelled attempt
    // sent nothing, so the order is: open card one, open card two, copy.
    EXPECT_EQ(requests(), (std::vector<std::string>{"0/0", "0/1", "2/0"}));
}

TEST_F(CardDrafts, RevisionsGuardADelete)
{
    open_manager(dir / "one.mcd", dir / "two.mcd");
    g_memcard.drafts[1].selected_save = 0;
    // Only opens the confirmation; the service is not asked until memcard_delete_confirmed().
    memcard_delete_request(1);
    ASSERT_TRUE(g_memcard.delete_confirm.open);
    EXPECT_EQ(g_memcard.delete_confirm.title, "Other");
    // A copy arrives in that draft before the confirmation.
    memcard_copy_save(0, 0, g_memcard.drafts[0].revision, 1);
    memcard_delete_confirmed();
    EXPECT_EQ(g_memcard.status_text, "Save selection changed; select it again");
    EXPECT_FALSE(g_memcard.delete_confirm.open);
    EXPECT_EQ(g_memcard.drafts[1].saves.size(), 2u);
    // Selected again, it goes.
    memcard_delete_request(1);
    memcard_delete_confirmed();
    EXPECT_EQ(g_memcard.status_text, "Save removed from the draft. Use Save Card to write changes.");
    EXPECT_EQ(g_memcard.drafts[1].saves.size(), 1u);
    // One "3/1" for two confirmations: the outdated one was stopped in the launcher and never
    // reached the service.
    EXPECT_EQ(requests(), (std::vector<std::string>{"0/0", "0/1", "2/0", "3/1"}));
}

TEST_F(CardDrafts, ClosingWithBothDraftsDirtyAsksCardOneThenTwo)
{
    open_manager(dir / "one.mcd", dir / "two.mcd");
    memcard_copy_save(0, 0, g_memcard.drafts[0].revision, 1);
    // The first copy has already changed draft 1, so its revision is read afresh here; a value
    // kept from before that copy would be out of date.
    memcard_copy_save(1, 0, g_memcard.drafts[1].revision, 0);
    ASSERT_TRUE(g_memcard.drafts[0].dirty && g_memcard.drafts[1].dirty);
    // Closes nothing yet. It stores a pending request for the first dirty slot, and the manager
    // stays open until both drafts are settled.
    memcard_manager_close_request();
    EXPECT_TRUE(g_memcard.manager_open);
    EXPECT_EQ(g_memcard.pending.kind, CARD_PENDING_CLOSE);
    EXPECT_EQ(g_memcard.pending.slot, 0);
    // Save and Continue for card 1.
    ASSERT_TRUE(memcard_save_card(0, fs::path()));
    EXPECT_EQ(g_memcard.status_text, "Memory Card 1 saved. Backups verified.");
    // Saving does not resume the close by itself. This call finds slot 0 settled and moves the
    // pending request on to slot 1.
    memcard_resolve_pending();
    EXPECT_TRUE(g_memcard.manager_open);
    EXPECT_EQ(g_memcard.pending.slot, 1);
    // Discard Changes for card 2 closes.
    memcard_discard_draft();
    EXPECT_FALSE(g_memcard.manager_open);
    EXPECT_EQ(g_memcard.pending.kind, CARD_PENDING_NONE);
    EXPECT_FALSE(g_memcard.quit_after_close);
    EXPECT_EQ(requests(), (std::vector<std::string>{"0/0", "0/1", "2/0", "2/1", "6/0", "1/1"}));
    // The first card's file holds the copy now; the second is as it was.
    fake_cards::slot_draft check;
    std::string error;
    // The file is read straight from disk, apart from the drafts, so this proves what was written
    // and not what the launcher believes.
    ASSERT_TRUE(fake_cards::read_image((dir / "one.mcd").string(), check.img, error));
    fake_cards::parse(check);
    // Three saves were there at the start and one was copied in.
    EXPECT_EQ(check.records.size(), 4u);
    ASSERT_TRUE(fake_cards::read_image((dir / "two.mcd").string(), check.img, error));
    fake_cards::parse(check);
    EXPECT_EQ(check.records.size(), 1u);
}

TEST_F(CardDrafts, AWithheldQuitEndsOnlyAfterTheDraftIsSettled)
{
    open_manager(dir / "one.mcd", dir / "two.mcd");
    // Closed by hand, so that the withheld quit has to open the manager again.
    g_memcard.manager_open = false;
    EXPECT_FALSE(memcard_withhold_quit()); // nothing dirty: the close goes on
    // Only the target of a copy becomes dirty, which is why the prompt below names slot 1.
    memcard_copy_save(0, 2, g_memcard.drafts[0].revision, 1);
    ASSERT_TRUE(memcard_withhold_quit());
    EXPECT_TRUE(g_memcard.manager_open);
    EXPECT_EQ(g_memcard.pending.kind, CARD_PENDING_CLOSE_AND_QUIT);
    EXPECT_EQ(g_memcard.pending.slot, 1);
    g_memcard.pending = pending_card_request{}; // Keep Editing
    // Clearing the pending request also gives up the quit; otherwise the launcher would exit after
    // the user chose to go on editing.
    EXPECT_FALSE(memcard_take_quit_request());
    // The draft is still dirty, so a second attempt to quit is held back again.
    ASSERT_TRUE(memcard_withhold_quit());
    memcard_discard_draft();
    EXPECT_FALSE(g_memcard.manager_open);
    EXPECT_TRUE(memcard_take_quit_request());
    // Taking the request consumes it, so one quit is reported once.
    EXPECT_FALSE(memcard_take_quit_request());
}

TEST_F(CardDrafts, ExportImportSaveAsAndBackups)
{
    open_manager(dir / "one.mcd", dir / "two.mcd");
    g_memcard.drafts[0].selected_save = 2;
    fs::path exported = dir / "three.mcs";
    answers = {exported.string()};
    memcard_export_request(0);
    file_dialog_deliver();
    // The suggested name is the save's file name with .mcs added, in the folder of the card it
    // comes from.
    EXPECT_EQ(dialogs.back(), "2 " + (dir / "BASLUS-00003CCC.mcs").string());
    EXPECT_EQ(g_memcard.status_text, "MCS exported. No card changed and no backup created.");
    // One 128-byte frame and one 8192-byte block, 8320 bytes in all.
    EXPECT_EQ(fs::file_size(exported), 128u + 8192u);

    answers = {exported.string()};
    // Importing goes into draft 1, while the exported file came from draft 0, so the save can only
    // have arrived through the file.
    memcard_import_dialog(1);
    file_dialog_deliver();
    EXPECT_EQ(dialogs.back(), "3 " + dir.string());
    EXPECT_EQ(g_memcard.status_text, "Save imported into the draft. Use Save Card to write changes.");
    ASSERT_EQ(g_memcard.drafts[1].saves.size(), 2u);
    EXPECT_EQ(g_memcard.drafts[1].saves[1].title, "Three");

    // Save As to an existing file: the service refuses, its text stands.
    answers = {(dir / "one.mcd").string()};
    memcard_save_request(1, true);
    file_dialog_deliver();
    // Choosing a target writes nothing yet; it fills save_confirm, whose target is then passed to
    // memcard_save_card().
    ASSERT_TRUE(g_memcard.save_confirm.open);
    EXPECT_FALSE(memcard_save_card(1, g_memcard.save_confirm.target));
    EXPECT_EQ(g_memcard.status_text, "Target exists or cannot be created: " + (dir / "one.mcd").string());

    // A failed dialog changes nothing and says so.
    answers = {"!The file dialog failed (no display). No card was changed."};
    memcard_save_request(1, true);
    // The confirmation from the refused Save As is still open, so it is cleared here; otherwise
    // the check after the failed dialog would see the old one.
    g_memcard.save_confirm = card_save_confirmation{};
    file_dialog_deliver();
    EXPECT_FALSE(g_memcard.save_confirm.open);
    EXPECT_EQ(g_memcard.status_text, "The file dialog failed (no display). No card was changed.");

    memcard_set_backup_folder(1, dir);
    // The folder is kept per slot: setting it for slot 1 leaves slot 0 without one.
    EXPECT_EQ(memcard_backup_folder(0), "");
    EXPECT_EQ(memcard_backup_folder(1), dir.string());
}

// A service whose records are not what they should be.
card_save_info g_bad_save;
// At file scope because the callbacks below are lambdas without captures, which is what lets them
// convert to plain function pointers.
card_view g_bad_views[2];

TEST_F(CardDrafts, ServiceRecordsAreCopiedDefensively)
{
    // Static, because TearDown resets the slots after the test body's locals are gone and the
    // model still points at this table.
    static card_service bad = fake_cards::service();
    bad.create = [] { return (void *)&g_bad_save; };
    bad.destroy = [](void *) {};
    // Slot 1 has no view at all, which the launcher has to accept while slot 0 is read normally.
    bad.get_view = [](void *, int32_t slot) -> const card_view * { return slot == 1 ? nullptr : &g_bad_views[0]; };
    // Reports success without doing anything, so the launcher goes on to copy the faulty view.
    bad.perform = [](void *, const card_request *, char *, size_t) -> int32_t { return 1; };
    bad.backup_folder = [](void *, int32_t) -> const char * { return nullptr; };
    g_bad_save = card_save_info{};
    // More than the three frames a save can hold, so the copy must stop at 3 and not read past the
    // frame array.
    g_bad_save.icon_frame_count = 9;
    g_bad_views[0] = card_view{};
    g_bad_views[0].loaded = 1;
    // A card has 15 blocks for saves, so 99 is cut to 15; the -3 further down is raised to 0.
    g_bad_views[0].free_blocks = 99;
    g_bad_views[0].used_blocks = 0xFFFF;
    g_bad_views[0].save_count = 1;
    g_bad_views[0].saves = &g_bad_save;
    model->host.card_service = &bad;
    std::snprintf(model->working_settings.memory_card_paths[0], 512, "%s", "card.mcd");
    ASSERT_TRUE(memcard_manager_open(model));
    const card_draft &d = g_memcard.drafts[0];
    EXPECT_EQ(d.free_blocks, 15);
    EXPECT_EQ(d.path, fs::path());
    ASSERT_EQ(d.saves.size(), 1u);
    EXPECT_EQ(d.saves[0].title, "");
    EXPECT_EQ(d.saves[0].icon_frames.size(), 3u);
    EXPECT_EQ(memcard_backup_folder(0), "");
    // A save count without a list is no saves.
    g_bad_views[0].saves = nullptr;
    g_bad_views[0].save_count = 4;
    g_bad_views[0].free_blocks = -3;
    // Reads the views again without a new open, so the changed records reach the draft directly.
    memcard_refresh_drafts();
    EXPECT_TRUE(g_memcard.drafts[0].saves.empty());
    EXPECT_EQ(g_memcard.drafts[0].free_blocks, 0);
}

} // namespace
