// The file-request service and the pickers over a recording dialog backend:
// what reaches the desktop dialog, what reaches the completion, and when the
// built-in browser takes over; the deferred dialog, folder checks and URLs.
#include "launcher/dialogs/dialogs.h"

#include "base/os/dialogs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>
#include "tests/support/test_folders.h"

namespace fs = std::filesystem;

namespace {

// State behind the three backend functions. They are plain function pointers and cannot capture
// anything, so a test sets the answer here before a call and reads what arrived here afterwards.
struct fake_dialogs {
    bool available = true;
    int answer = DIALOG_CHOSEN;
    std::string path;
    struct call {
        int kind;
        std::string title, default_path;
        std::vector<std::pair<std::string, std::string>> filters;
    };
    std::vector<call> calls;
    std::vector<std::pair<std::string, std::string>> warnings;
} g_fake;

int fake_available() { return g_fake.available ? 1 : 0; }

int fake_show(int kind, const char *title, const dialog_filter *filters, int count, const char *default_path,
              char *out, size_t size)
{
    // A null title or default path is recorded as "(null)", so a test can tell a null pointer from
    // an empty string.
    fake_dialogs::call c{kind, title ? title : "(null)", default_path ? default_path : "(null)", {}};
    for (int i = 0; i < count; ++i)
        c.filters.emplace_back(filters[i].label, filters[i].pattern);
    g_fake.calls.push_back(c);
    if (g_fake.answer == DIALOG_CHOSEN) {
        // The extra byte is the terminating zero: a 512-byte path needs 513 bytes and does not fit
        // a 512-byte buffer. Like the other answers without a path, this one leaves the buffer
        // alone.
        if (g_fake.path.size() + 1 > size)
            return DIALOG_TOO_LONG;
        std::snprintf(out, size, "%s", g_fake.path.c_str());
    }
    return g_fake.answer;
}

int fake_warn(const char *title, const char *text)
{
    g_fake.warnings.emplace_back(title, text);
    return 1;
}

fs::path scratch(const std::string &name) { return test_folders::in_build(fs::path("file-dialog") / name); }

void touch(const fs::path &p) { std::ofstream(p) << "x"; }

// Collects the answers one request gives. A null path is kept as nullopt, apart from an empty
// string, and the length of the list shows how often the completion ran. The function from make()
// points back at this object, which therefore has to outlive the request.
struct completions {
    std::vector<std::optional<std::string>> seen;
    file_completion make()
    {
        return [this](const char *path) { seen.push_back(path ? std::optional<std::string>(path) : std::nullopt); };
    }
};

class FileDialog : public ::testing::Test {
protected:
    // Puts every global the tests touch back to a known state. One test also calls it inside a
    // loop to start each case afresh, so it has to work when run repeatedly.
    void SetUp() override
    {
        g_fake = fake_dialogs{};
        // Static because only its address is handed over: the table has to stay valid after SetUp
        // returns, until TearDown takes the backend away.
        static const dialog_backend backend = {fake_available, fake_show, fake_warn};
        dialog_set_backend(&backend);
        native_picker_failed = false;
        g_file_browser = file_browser_state{};
        std::memset(&model, 0, sizeof model);
        unsetenv("DRAVIK_DISC_HINT");
        unsetenv("DRAVIK_UI_PICKER_SELFTEST");
    }
    // The deferred-dialog test installs functions that refer to its local variables. Both the
    // queued request and the runner have to go before those references could be used by a later
    // test.
    void TearDown() override
    {
        dialog_set_backend(nullptr);
        file_dialog_clear_native();
        file_dialog_set_native_runner(nullptr, nullptr);
    }
    launcher_model model;
};

const char kRefusal[] = "That file type is not allowed for this picker.\nPlease choose a file matching the filter (for "
                        "PlayStation discs, select the .cue sheet).";

// Each kind of request goes through the dispatcher with the same filters. The save and folder rows
// answer with paths that do not match "*.sfc" or "*.SMC" and still expect them delivered: only an
// open request is held to its patterns.
TEST_F(FileDialog, TheDesktopDialogAnswersTheCompletionOnce)
{
    struct row {
        const char *name;
        int kind, answer;
        std::string path;
        std::optional<std::string> delivered;
    } rows[] = {
        {"open, chosen", FILE_REQUEST_OPEN, DIALOG_CHOSEN, "/games/a.sfc", "/games/a.sfc"},
        {"open, cancelled", FILE_REQUEST_OPEN, DIALOG_CANCELLED, "", std::nullopt},
        {"save, chosen", FILE_REQUEST_SAVE, DIALOG_CHOSEN, "/saves/new.srm", "/saves/new.srm"},
        {"folder, chosen", FILE_REQUEST_FOLDER, DIALOG_CHOSEN, "/saves", "/saves"},
        {"folder, cancelled", FILE_REQUEST_FOLDER, DIALOG_CANCELLED, "", std::nullopt},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        g_fake.answer = r.answer;
        g_fake.path = r.path;
        completions c;
        file_request q;
        q.kind = r.kind;
        q.filters = {"*.sfc", "*.SMC"};
        q.default_path = "/start";
        q.completion = c.make();
        file_dialog_dispatch(&model, std::move(q));
        // Has to stop the test when it fails, since the next line reads the first element.
        ASSERT_EQ(c.seen.size(), 1u);
        EXPECT_EQ(c.seen[0], r.delivered);
        EXPECT_FALSE(g_file_browser.open);
        EXPECT_FALSE(native_picker_failed);
        // Only the folder dialog starts at the request's default path.
        EXPECT_EQ(g_fake.calls.back().default_path, r.kind == FILE_REQUEST_FOLDER ? "/start" : "(null)");
    }
    EXPECT_TRUE(g_fake.warnings.empty());
}

// The leading "*." is dropped and the rest joined with semicolons, so "*.sfc" and "*.smc" become
// "sfc;smc". A "*.*" anywhere in the list turns the whole filter into "*". Without a description
// the patterns themselves, joined by spaces, name the filter. A plain file name such as
// "gba_bios.bin" has no extension to offer, so the dialog gets no filter at all.
TEST_F(FileDialog, PatternsBecomeOneFilterNamedByTheDescription)
{
    struct row {
        const char *name;
        std::vector<std::string> patterns;
        const char *description;
        std::vector<std::pair<std::string, std::string>> filters;
    } rows[] = {
        {"extensions", {"*.sfc", "*.smc"}, "SNES ROM (.sfc .smc)", {{"SNES ROM (.sfc .smc)", "sfc;smc"}}},
        {"every file wins", {"*.sfc", "*.*"}, "Anything", {{"Anything", "*"}}},
        {"no description", {"*.ips", "*.bps"}, nullptr, {{"*.ips *.bps", "ips;bps"}}},
        {"no patterns", {}, "Nothing", {}},
        {"no extension to offer", {"gba_bios.bin"}, "BIOS", {}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        // The answer does not match the patterns of several rows. That does not matter here, as
        // only the call that reached the dialog is examined and not what the completion received.
        g_fake.path = "/x/gba_bios.bin";
        completions c;
        file_dialog_open_file(&model, "Pick", r.patterns, r.description, c.make());
        ASSERT_FALSE(g_fake.calls.empty());
        EXPECT_EQ(g_fake.calls.back().filters, r.filters);
        EXPECT_EQ(g_fake.calls.back().title, "Pick");
    }
    // Default titles by kind.
    file_dialog_open_file(&model, nullptr, {}, nullptr, nullptr);
    EXPECT_EQ(g_fake.calls.back().title, "Select file");
    // An empty title counts as a missing one. These calls also pass no completion, which has to be
    // accepted although the dialog answers with a path.
    file_dialog_save_file(&model, "", {}, nullptr, nullptr);
    EXPECT_EQ(g_fake.calls.back().title, "Save file");
    file_dialog_select_folder(&model, nullptr, nullptr);
    EXPECT_EQ(g_fake.calls.back().title, "Select folder");
}

// The extension is compared without regard to case, so "GAME.SFC" passes "*.sfc". The dot in
// "/games.d/noext" belongs to the folder and does not count as an extension. With "*.*" or with no
// patterns, even a name without an extension is accepted.
TEST_F(FileDialog, AnOpenedFileOfAnotherTypeIsRefusedWithTheWarning)
{
    struct row {
        const char *path;
        std::vector<std::string> patterns;
        bool refused;
    } rows[] = {
        {"/games/game.ZIP", {"*.sfc", "*.smc"}, true},
        {"/games/GAME.SFC", {"*.sfc", "*.smc"}, false},
        {"/games/README", {"*.*"}, false},
        {"/games/README", {}, false},
        {"/games.d/noext", {"*.sfc"}, true},
        {"C:\\games\\disc.CUE", {"*.cue"}, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.path);
        // SetUp runs once for the whole test, so warnings from an earlier row would otherwise be
        // counted again here.
        g_fake.warnings.clear();
        g_fake.path = r.path;
        completions c;
        file_dialog_open_file(&model, "Select ROM", r.patterns, "ROM", c.make());
        ASSERT_EQ(c.seen.size(), 1u);
        if (r.refused) {
            // A refusal reaches the caller as a cancel does, with a null path; only the warning
            // box tells the user the difference.
            EXPECT_EQ(c.seen[0], std::nullopt);
            ASSERT_EQ(g_fake.warnings.size(), 1u);
            EXPECT_EQ(g_fake.warnings[0].first, "Select ROM");
            EXPECT_EQ(g_fake.warnings[0].second, kRefusal);
        } else {
            EXPECT_EQ(c.seen[0], std::string(r.path));
            EXPECT_TRUE(g_fake.warnings.empty());
        }
    }
    // A save dialog checks nothing.
    g_fake.path = "/games/game.ZIP";
    completions c;
    file_dialog_save_file(&model, "Save", {"*.sfc"}, nullptr, c.make());
    EXPECT_EQ(c.seen.at(0), std::string("/games/game.ZIP"));

    // The check itself: an untitled picker's warning has the default title.
    char path[64] = "x.txt";
    // The count of 2 includes the null entry, which the check has to pass over without reading it
    // as a pattern.
    const char *const sfc[] = {"*.sfc", nullptr};
    // The result 1 means refused, and the caller's buffer is emptied in place, so the rejected
    // path cannot be used by mistake.
    EXPECT_EQ(picker_filter_enforce(nullptr, sfc, 2, path), 1);
    EXPECT_STREQ(path, "");
    EXPECT_EQ(g_fake.warnings.back().first, "Select file");
}

// Covers both ways to the browser: no dialog is available at all, or one is available but reports
// that it could not be shown. In either case the request moves over whole, with its title,
// description and completion.
TEST_F(FileDialog, ADialogThatCannotBeShownHandsTheRequestToTheBrowser)
{
    fs::path dir = scratch("fallback");
    touch(dir / "a.sfc");
    for (bool available : {false, true}) {
        SCOPED_TRACE(available ? "show fails" : "none available");
        // Closes the browser and clears the failure flag left by the previous pass, which would
        // otherwise satisfy this one's checks.
        SetUp();
        g_fake.available = available;
        g_fake.answer = DIALOG_UNAVAILABLE;
        completions c;
        file_request q;
        q.title = "Select ROM";
        q.filters = {"*.sfc"};
        q.description = "SNES ROM";
        q.default_path = (dir / "a.sfc").string();
        q.completion = c.make();
        file_dialog_dispatch(&model, std::move(q));
        EXPECT_TRUE(c.seen.empty()) << "the browser answers later";
        EXPECT_TRUE(g_file_browser.open);
        EXPECT_STREQ(g_file_browser.title, "Select ROM");
        EXPECT_EQ(g_file_browser.description, "SNES ROM");
        // When the backend says it is unavailable, the show function is not even called.
        EXPECT_EQ(g_fake.calls.size(), available ? 1u : 0u);
        // Only a dialog that failed to show marks the pickers as failed.
        EXPECT_EQ(native_picker_failed, available);
        // Answers the request the browser is holding, as a cancel would. It has to happen within
        // the pass, because the held completion points at the local list, which ends with it.
        file_browser_finish(nullptr);
        ASSERT_EQ(c.seen.size(), 1u);
        EXPECT_EQ(c.seen[0], std::nullopt);
    }
}

// Too long a path is an answer, not a failure of the dialog: the completion gets null, the model's
// message tells why, and the browser does not open.
TEST_F(FileDialog, APathThatDoesNotFitIsRefusedNotCut)
{
    // The slash and 511 letters make 512 bytes, one too many once the terminating zero is added.
    g_fake.path = "/" + std::string(511, 'a');
    completions c;
    file_dialog_open_file(&model, "Pick", {}, nullptr, c.make());
    ASSERT_EQ(c.seen.size(), 1u);
    EXPECT_EQ(c.seen[0], std::nullopt);
    EXPECT_STREQ(model.job_message, "That path is too long.");
    EXPECT_FALSE(g_file_browser.open);

    // 511 bytes still fit the 512-byte buffer; a pick that goes through
    // takes the refusal off the game card.
    g_fake.path = "/" + std::string(510, 'a');
    file_dialog_open_file(&model, "Pick", {}, nullptr, c.make());
    EXPECT_EQ(c.seen.at(1), g_fake.path);
    EXPECT_STREQ(model.job_message, "");

    // A cancel keeps what the message says.
    std::snprintf(model.job_message, sizeof model.job_message, "%s", "That path is too long.");
    g_fake.answer = 0;
    file_dialog_open_file(&model, "Pick", {}, nullptr, c.make());
    EXPECT_STREQ(model.job_message, "That path is too long.");
}

TEST_F(FileDialog, TheRequestBuilderTakesOnlyRegularFilesAsItsStart)
{
    fs::path dir = scratch("build");
    touch(dir / "content.sfc");
    touch(dir / "hint.cue");
    // The null in the middle is skipped and the order kept, so a count of 3 gives two filters.
    const char *const patterns[] = {"*.sfc", nullptr, "*.smc"};

    file_request r = file_request_build(&model, nullptr, patterns, 3, nullptr, true);
    EXPECT_EQ(r.kind, FILE_REQUEST_OPEN);
    EXPECT_EQ(r.title, "Select game file");
    EXPECT_EQ(r.filters, (std::vector<std::string>{"*.sfc", "*.smc"}));
    EXPECT_EQ(r.default_path, "");
    EXPECT_TRUE(r.in_setup_wizard);
    EXPECT_FALSE(r.completion);
    EXPECT_TRUE(file_request_build(&model, "T", patterns, 0, "D", false).filters.empty());
    // A null array wins over its count: nothing is read, and the filter list stays empty.
    EXPECT_TRUE(file_request_build(&model, "T", nullptr, 3, "D", false).filters.empty());

    // The selected content is tried first and the disc hint second, and each is used only if it is
    // a regular file. With a folder as content the hint takes its place; if neither qualifies, the
    // start path stays empty.
    struct row {
        const char *name;
        fs::path content, hint;
        fs::path expected;
    } rows[] = {
        {"content file", dir / "content.sfc", dir / "hint.cue", dir / "content.sfc"},
        {"content folder, hint file", dir, dir / "hint.cue", dir / "hint.cue"},
        {"no content, hint file", "", dir / "hint.cue", dir / "hint.cue"},
        {"hint folder", "", dir, ""},
        {"hint missing", dir / "gone.sfc", dir / "gone.cue", ""},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.name);
        // Written straight into the model, so a row can hold a folder or a file that does not
        // exist.
        std::snprintf(model.content_path, sizeof model.content_path, "%s", c.content.c_str());
        model.content_selected = !c.content.empty();
        setenv("DRAVIK_DISC_HINT", c.hint.c_str(), 1);
        EXPECT_EQ(file_request_build(&model, "T", nullptr, 0, nullptr, false).default_path, c.expected.string());
    }
}

TEST_F(FileDialog, TheContentRequestSelectsThePickedFile)
{
    fs::path dir = scratch("content");
    touch(dir / "game.sfc");
    launcher_settings settings{};
    launcher_host_config host{};
    host.console_family = "snes";
    launcher_model_init(&model, &settings, &host, nullptr);
    g_fake.path = (dir / "game.sfc").string();
    const char *const patterns[] = {"*.sfc"};
    // This call takes no completion. The request carries its own, which stores the picked path in
    // the model, so the result is read back from there.
    file_dialog_open_content(&model, "Select ROM", patterns, 1, "SNES ROM", false);
    EXPECT_EQ(std::string(model_content_path(&model)), g_fake.path);
    // A cancel changes nothing.
    g_fake.answer = DIALOG_CANCELLED;
    file_dialog_open_content(&model, "Select ROM", patterns, 1, "SNES ROM", false);
    EXPECT_EQ(std::string(model_content_path(&model)), (dir / "game.sfc").string());
}

TEST_F(FileDialog, OneDeferredDialogAtATime)
{
    std::vector<std::string> runs, delivered, errors;
    std::string next_error;
    // The runner stands in for the dialog and the second function receives error texts. A run
    // counts as successful when it leaves the error empty, and only then is the chosen path passed
    // on.
    file_dialog_set_native_runner(
        [&](int kind, const fs::path &initial, fs::path &chosen, std::string &error) {
            runs.push_back(std::to_string(kind) + ":" + initial.string());
            error = next_error;
            if (error.empty())
                chosen = initial.string() + ".chosen";
        },
        [&](const char *text) { errors.push_back(text); });

    file_dialog_deliver(); // nothing pending
    EXPECT_TRUE(runs.empty());

    std::string error;
    // Queueing only stores the request; the runner is first called by the delivery further down.
    // There is a single slot, so the next attempt is turned down with a text and must leave this
    // one as it was.
    ASSERT_TRUE(file_dialog_queue_native(0, "/cards/a.mcd", [&](const fs::path &p) {
        delivered.push_back(p.string());
        // A completion may queue the next dialog: it runs in the next frame.
        std::string again;
        // This succeeds only if the slot is emptied before the completion is called. If it were
        // emptied afterwards, the new request would be refused or lost.
        EXPECT_TRUE(file_dialog_queue_native(1, "/cards/b.mcd", [&](const fs::path &q) { delivered.push_back(q); },
                                             &again));
    }, &error));
    EXPECT_EQ(error, "");
    EXPECT_FALSE(file_dialog_queue_native(3, "/other", [&](const fs::path &) { delivered.push_back("wrong"); },
                                          &error));
    EXPECT_EQ(error, "A file selection is already pending");

    file_dialog_deliver();
    // One delivery runs one dialog: the request queued by the completion is already waiting, but
    // has not run yet.
    EXPECT_EQ(runs, (std::vector<std::string>{"0:/cards/a.mcd"}));
    EXPECT_EQ(delivered, (std::vector<std::string>{"/cards/a.mcd.chosen"}));
    file_dialog_deliver();
    EXPECT_EQ(delivered, (std::vector<std::string>{"/cards/a.mcd.chosen", "/cards/b.mcd.chosen"}));
    file_dialog_deliver();
    EXPECT_EQ(runs.size(), 2u);

    // A failed dialog reports its text and calls nothing.
    next_error = "The file dialog failed.";
    ASSERT_TRUE(file_dialog_queue_native(2, "/x", [&](const fs::path &) { delivered.push_back("wrong"); }, &error));
    file_dialog_deliver();
    EXPECT_EQ(errors, (std::vector<std::string>{"The file dialog failed."}));
    EXPECT_EQ(delivered.size(), 2u);
}

TEST_F(FileDialog, FolderCheckTexts)
{
    fs::path dir = scratch("folder check");
    touch(dir / "file.txt");
    // Both strings start with old text to show that each call overwrites them: a failure empties
    // the URL, and a success empties the error.
    std::string url = "stale", error = "stale";
    EXPECT_FALSE(file_dialog_check_folder("", &url, &error));
    EXPECT_EQ(url, "");
    EXPECT_EQ(error, "No folder selected.");
    EXPECT_FALSE(file_dialog_check_folder(nullptr, &url, &error));
    EXPECT_EQ(error, "No folder selected.");
    EXPECT_FALSE(file_dialog_check_folder((dir / "file.txt").c_str(), &url, &error));
    EXPECT_EQ(error, "The selected folder does not exist.");
    EXPECT_FALSE(file_dialog_check_folder((dir / "missing").c_str(), &url, &error));
    // This is the system's own text for a missing path, whereas an existing path that is not a
    // folder gets the launcher's text.
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_EQ(url, "");

    EXPECT_TRUE(file_dialog_check_folder(dir.c_str(), &url, &error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(url, file_url_from_path(dir.string()));
    // The folder name contains a space so that the escaping shows in the URL.
    EXPECT_NE(url.find("folder%20check"), std::string::npos) << url;

    // A relative folder is made absolute against the working directory.
    fs::path was = fs::current_path();
    fs::current_path(dir.parent_path());
    // The working directory belongs to the whole process, so the result is kept and the directory
    // put back before anything is checked.
    bool ok = file_dialog_check_folder("folder check", &url, &error);
    fs::current_path(was);
    EXPECT_TRUE(ok) << error;
    EXPECT_EQ(url, file_url_from_path(dir.string()));
}

// Backslashes become slashes, and a leading pair of either names the host. Dot segments are
// resolved, so "/a/./b/../c" gives "/a/c". A colon is kept after a drive letter and escaped
// elsewhere. Escaping works byte by byte, so the two UTF-8 bytes of the accented letter become
// "%C3%A9", while "~", "_", "-" and "." stay as they are.
TEST(FileUrl, PathsBecomeFileUrls)
{
    struct row {
        const char *path, *url;
    } rows[] = {
        {"/home/a b/x+y", "file:///home/a%20b/x%2By"},
        {"//srv/share/x", "file://srv/share/x"},
        {"\\\\server\\share\\x", "file://server/share/x"},
        {"C:\\My Games\\a+b", "file:///C:/My%20Games/a%2Bb"},
        {"/a/./b/../c", "file:///a/c"},
        {"/x/caf\xc3\xa9~_-.", "file:///x/caf%C3%A9~_-."},
        {"/odd:name", "file:///odd%3Aname"},
    };
    for (const row &r : rows)
        EXPECT_EQ(file_url_from_path(r.path), r.url) << r.path;
}

TEST_F(FileDialog, TheSelfTestPrintsItsLines)
{
    // An empty value, "0" and "false" all count as off: the self-test returns 0 and shows no
    // dialog.
    for (const char *off : {"", "0", "false"}) {
        setenv("DRAVIK_UI_PICKER_SELFTEST", off, 1);
        EXPECT_EQ(picker_selftest(), 0) << off;
    }
    EXPECT_TRUE(g_fake.calls.empty());

    setenv("DRAVIK_UI_PICKER_SELFTEST", "1", 1);
    g_fake.path = "/games/a b.sfc";
    testing::internal::CaptureStdout();
    // The return value tells that the self-test ran, not that a file was picked: the cancelled run
    // below returns 1 as well.
    EXPECT_EQ(picker_selftest(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[picker-selftest] native_available=1\n"
                                                      "[picker-selftest] result=1 path=[/games/a b.sfc]\n"
                                                      "[picker-selftest] builtin_fallback=no\n");
    ASSERT_EQ(g_fake.calls.size(), 1u);
    EXPECT_EQ(g_fake.calls[0].title, "Select game file");
    EXPECT_TRUE(g_fake.calls[0].filters.empty());

    g_fake.answer = DIALOG_CANCELLED;
    testing::internal::CaptureStdout();
    EXPECT_EQ(picker_selftest(), 1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[picker-selftest] result=0 path=[]\n"), std::string::npos);
    unsetenv("DRAVIK_UI_PICKER_SELFTEST");
}

} // namespace
