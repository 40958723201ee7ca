// The built-in browser's decisions without a window: where it starts, what
// it lists in which order, and what its buttons accept or say.
#include "launcher/dialogs/dialogs.h"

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

// The cases pass different names, so the files one case makes do not turn up in another's listing.
fs::path scratch(const std::string &name) { return test_folders::in_build(fs::path("file-browser") / name); }

// The parent folder has to exist already: the stream does not create it, and a failed open passes
// silently here.
void touch(const fs::path &p) { std::ofstream(p) << "x"; }

// Saves and restores the environment and working directory a case changes.
struct environment_guard {
    // An empty optional means the variable was not set, which is kept apart from one set to an
    // empty string, so that the destructor knows whether to set or unset it.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    fs::path cwd = fs::current_path();
    environment_guard()
    {
        for (const char *name : {"HOME", "DRAVIK_APPIMAGE_PATH"}) {
            // The text is copied into a string at once, because a later setenv or unsetenv may
            // invalidate the pointer getenv returned.
            const char *v = std::getenv(name);
            saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    ~environment_guard()
    {
        for (auto &kv : saved) {
            if (kv.second)
                setenv(kv.first.c_str(), kv.second->c_str(), 1);
            else
                unsetenv(kv.first.c_str());
        }
        fs::current_path(cwd);
    }
};

// Fixture around the browser's global state. Its environment guard is a member, so it is built
// before SetUp and the test body run and puts the environment and working directory back after
// them.
class FileBrowser : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The browser state is one global, so without this reset a message, an armed overwrite or
        // an open request would carry over from the previous case.
        g_file_browser = file_browser_state{};
        // The model has no initializer of its own; zeroing it leaves content_path empty, so no
        // content is selected until a case writes one.
        std::memset(&model, 0, sizeof model);
    }
    void open(int kind, std::vector<std::string> filters = {}, const std::string &default_path = "",
              const char *description = "")
    {
        file_request r;
        r.kind = kind;
        r.filters = std::move(filters);
        r.default_path = default_path;
        r.description = description;
        // Records the answer rather than acting on it. A null path becomes an empty optional, so a
        // cancel can be told from a path. The lambda holds the fixture's address and must not be
        // called once the case is over.
        r.completion = [this](const char *path) {
            seen.push_back(path ? std::optional<std::string>(path) : std::nullopt);
        };
        file_browser_open(&model, std::move(r));
    }
    // Stands in for typing in the field: it leaves the message and the overwrite arming as they
    // were, and cuts text at 1023 characters.
    void name(const std::string &text) { std::snprintf(g_file_browser.name, 1024, "%s", text.c_str()); }
    // Lists afresh on each call, which can also set the browser's message; cases that check the
    // message therefore call this first. Folders get a prefix so that one vector shows both kind
    // and order.
    std::vector<std::string> listed()
    {
        std::vector<std::string> out;
        for (const file_browser_entry &e : file_browser_list())
            out.push_back((e.folder ? "[Folder] " : "") + e.path.filename().string());
        return out;
    }
    launcher_model model;
    std::vector<std::optional<std::string>> seen;
    environment_guard env;
};

// Walks down the candidates by taking away the winner each time: the default path, the selected
// content, the AppImage's folder, HOME, then the working directory. All are in place at the start,
// so each result also shows which one outranks the rest.
TEST_F(FileBrowser, StartPathRules)
{
    fs::path dir = scratch("start");
    fs::create_directories(dir / "default" / "sub");
    touch(dir / "default" / "pick.mcd");
    touch(dir / "content.sfc");
    fs::create_directories(dir / "appimage");
    fs::create_directories(dir / "home");
    std::snprintf(model.content_path, sizeof model.content_path, "%s", (dir / "content.sfc").c_str());
    setenv("DRAVIK_APPIMAGE_PATH", (dir / "appimage" / "Game.AppImage").c_str(), 1);
    setenv("HOME", (dir / "home").c_str(), 1);

    EXPECT_EQ(file_browser_start_path(&model, (dir / "default" / "sub").string()), dir / "default" / "sub");
    EXPECT_EQ(file_browser_start_path(&model, (dir / "default" / "pick.mcd").string()), dir / "default" / "pick.mcd");
    // The missing path is passed over even though its parent exists; the fallback is the content
    // file itself, not its folder.
    EXPECT_EQ(file_browser_start_path(&model, (dir / "missing").string()), dir / "content.sfc");
    std::snprintf(model.content_path, sizeof model.content_path, "%s", dir.c_str()); // a folder is not taken
    EXPECT_EQ(file_browser_start_path(&model, ""), dir / "appimage");
    // The AppImage's folder must exist to be taken; here it does not, so HOME is next.
    setenv("DRAVIK_APPIMAGE_PATH", (dir / "nowhere" / "Game.AppImage").c_str(), 1);
    EXPECT_EQ(file_browser_start_path(&model, ""), dir / "home");
    // HOME is returned without a check that it exists. Opening the browser deals with that later,
    // as the end of this case shows.
    setenv("HOME", (dir / "unchecked").c_str(), 1);
    EXPECT_EQ(file_browser_start_path(&model, ""), dir / "unchecked");
    unsetenv("HOME");
    unsetenv("DRAVIK_APPIMAGE_PATH");
    fs::current_path(dir / "default");
    EXPECT_EQ(file_browser_start_path(&model, ""), dir / "default");

    // Opening at a file: its folder, with the file in the name field (not
    // for folder requests); a missing HOME folder falls back to the working
    // directory.
    open(FILE_REQUEST_SAVE, {}, (dir / "default" / "pick.mcd").string());
    EXPECT_TRUE(g_file_browser.open);
    EXPECT_TRUE(g_file_browser.focus_name);
    EXPECT_EQ(fs::path(g_file_browser.folder), dir / "default");
    // The name field holds the full path, not just "pick.mcd".
    EXPECT_EQ(fs::path(g_file_browser.name), dir / "default" / "pick.mcd");
    EXPECT_STREQ(g_file_browser.title, "Save file");
    open(FILE_REQUEST_FOLDER, {}, (dir / "default" / "pick.mcd").string());
    EXPECT_EQ(fs::path(g_file_browser.folder), dir / "default");
    EXPECT_STREQ(g_file_browser.name, "");
    EXPECT_STREQ(g_file_browser.title, "Select folder");
    // The start path is now a folder that does not exist, while the working directory is still
    // "default" from above, so that is where the browser lands.
    setenv("HOME", (dir / "unchecked").c_str(), 1);
    open(FILE_REQUEST_OPEN);
    EXPECT_EQ(fs::path(g_file_browser.folder), dir / "default");
    EXPECT_STREQ(g_file_browser.title, "Select file");
}

// A save whose target is not there yet proposes it all the same, even with
// content selected: the target's folder and its name, which "Save here"
// then takes. A target whose folder is missing falls back to the start
// rules; an open request never takes a file that is not there.
TEST_F(FileBrowser, ASaveProposesATargetNotMadeYet)
{
    fs::path dir = scratch("new-target");
    fs::create_directories(dir / "cards");
    // Selected content is the rival start path: a save that ignored its missing target would open
    // here instead.
    touch(dir / "disc.cue");
    std::snprintf(model.content_path, sizeof model.content_path, "%s", (dir / "disc.cue").c_str());
    const fs::path target = dir / "cards" / "BASLUS-00001.mcs";

    open(FILE_REQUEST_SAVE, {"*.mcs"}, target.string());
    EXPECT_EQ(fs::path(g_file_browser.folder), dir / "cards");
    EXPECT_EQ(fs::path(g_file_browser.name), target);
    std::string accepted;
    // Nothing exists at the target, so the first press accepts without asking about an overwrite.
    EXPECT_TRUE(file_browser_action(&accepted)) << g_file_browser.message;
    EXPECT_EQ(accepted, target.string());

    // Two different reasons for one fallback: the save's folder "gone" is missing, while the open
    // request's folder exists but its file does not. Both end at the selected disc.cue.
    for (int kind : {FILE_REQUEST_OPEN, FILE_REQUEST_SAVE}) {
        SCOPED_TRACE(kind);
        open(kind, {}, kind == FILE_REQUEST_SAVE ? (dir / "gone" / "x.mcs").string() : target.string());
        EXPECT_EQ(fs::path(g_file_browser.folder), dir);
        EXPECT_EQ(fs::path(g_file_browser.name), dir / "disc.cue");
    }
}

TEST_F(FileBrowser, ListingOrderAndFilters)
{
    fs::path dir = scratch("list");
    // The mixed case tells apart the ways of sorting and matching, and "mcd" has no dot, so
    // "*.mcd" must not match it.
    for (const char *f : {"a.MCD", "b.mcr", "c.txt", "B2.mcd", "mcd"})
        touch(dir / f);
    for (const char *d : {"zeta", "Alpha", "beta.txt"})
        fs::create_directories(dir / d);
    open(FILE_REQUEST_OPEN, {"*.mcd", "*.MCR"}, dir.string());
    // Folders come first and ignore the filters, even "beta.txt". Names sort without regard to
    // case: by byte value "B2.mcd" would lead the files, but here it follows "b.mcr", because '.'
    // sorts before '2'. Filters ignore case too, so "*.mcd" takes "a.MCD".
    EXPECT_EQ(listed(), (std::vector<std::string>{"[Folder] Alpha", "[Folder] beta.txt", "[Folder] zeta", "a.MCD",
                                                  "b.mcr", "B2.mcd"}));
    open(FILE_REQUEST_FOLDER, {"*.mcd"}, dir.string());
    EXPECT_EQ(listed(), (std::vector<std::string>{"[Folder] Alpha", "[Folder] beta.txt", "[Folder] zeta"}));
    open(FILE_REQUEST_OPEN, {"mcd", "*.txt"}, dir.string());
    // A filter without a wildcard has to match the whole name: "mcd" takes the file of that name
    // but neither "a.MCD" nor "B2.mcd".
    EXPECT_EQ(listed(), (std::vector<std::string>{"[Folder] Alpha", "[Folder] beta.txt", "[Folder] zeta", "c.txt",
                                                  "mcd"}));
    // One catch-all pattern is enough, even beside a filter that matches nothing. The eight
    // entries are five files and three folders; "*.*" takes "mcd" as well, although it has no dot.
    for (const char *every : {"", "*", "*.*"}) {
        open(FILE_REQUEST_OPEN, {"*.nothing", every}, dir.string());
        EXPECT_EQ(listed().size(), 8u) << every;
    }
    EXPECT_STREQ(g_file_browser.message, "");

    // A folder that cannot be opened lists nothing and says so, unless
    // another message shows.
    std::snprintf(g_file_browser.folder, 1024, "%s", (dir / "gone").c_str());
    EXPECT_TRUE(listed().empty());
    EXPECT_STREQ(g_file_browser.message, "Unable to open this folder.");
    file_browser_set_message("Earlier.");
    EXPECT_TRUE(listed().empty());
    EXPECT_STREQ(g_file_browser.message, "Earlier.");
    // Entering a folder replaces the earlier message, which merely listing it did not.
    file_browser_folder_entered();
    EXPECT_STREQ(g_file_browser.message, "That folder does not exist or cannot be opened.");
    // A trailing slash is accepted, and a folder that opens clears the message.
    std::snprintf(g_file_browser.folder, 1024, "%s/", dir.c_str());
    file_browser_folder_entered();
    EXPECT_STREQ(g_file_browser.message, "");
}

TEST_F(FileBrowser, SaveModeArmsTheOverwriteAndRefusesWhatCannotBeSaved)
{
    fs::path dir = scratch("save");
    touch(dir / "card.mcd");
    fs::create_directories(dir / "folder.mcd");
    open(FILE_REQUEST_SAVE, {"*.mcd"}, dir.string());
    std::string accepted;

    // Each row is typed into the name field and must be refused with its message. Relative names
    // count from the listed folder, so "sub/new.mcd" fails just like its absolute form. The
    // 1000-character name fits the field whole, so its refusal does not come from a cut.
    struct row {
        std::string name, message;
    } refusals[] = {
        {"", "Type a file name to save as."},
        {"sub/", "Type a file name to save as."},
        {"sub/new.mcd", "That folder does not exist."},
        {(dir / "sub" / "new.mcd").string(), "That folder does not exist."},
        {"folder.mcd", "That is a folder."},
        {std::string(1000, 'n'), "That path is too long."},
    };
    for (const row &r : refusals) {
        name(r.name);
        EXPECT_FALSE(file_browser_action(&accepted)) << r.name;
        EXPECT_EQ(g_file_browser.message, r.message) << r.name;
    }

    name("new.mcd");
    ASSERT_TRUE(file_browser_action(&accepted));
    EXPECT_EQ(fs::path(accepted), dir / "new.mcd");

    // An existing target arms first, then accepts.
    name("card.mcd");
    // The first press changes nothing but the arming and the message; the second, with the same
    // name, accepts.
    EXPECT_FALSE(file_browser_action(&accepted));
    EXPECT_TRUE(g_file_browser.overwrite_armed);
    EXPECT_STREQ(g_file_browser.message, "That file already exists. Press Overwrite to replace it.");
    ASSERT_TRUE(file_browser_action(&accepted));
    EXPECT_EQ(fs::path(accepted), dir / "card.mcd");

    // Picking an entry disarms.
    g_file_browser.overwrite_armed = true;
    file_browser_pick_entry({dir / "card.mcd", false});
    EXPECT_FALSE(g_file_browser.overwrite_armed);
    EXPECT_STREQ(g_file_browser.message, "");
    EXPECT_EQ(fs::path(g_file_browser.name), dir / "card.mcd");
    EXPECT_FALSE(file_browser_action(&accepted)) << "armed again, not accepted";
}

// "game.sfc" exists both in the listed folder and in the working directory, so a bare name
// resolved against the wrong one would still find a file and show up in the accepted path.
TEST_F(FileBrowser, OpenModeTakesTheListedFoldersFile)
{
    fs::path dir = scratch("open");
    fs::create_directories(dir / "listed");
    fs::create_directories(dir / "cwd");
    touch(dir / "listed" / "game.sfc");
    touch(dir / "cwd" / "game.sfc");
    touch(dir / "cwd" / "only-here.sfc");
    touch(dir / "listed" / "notes.txt");
    fs::current_path(dir / "cwd");
    std::string accepted;

    open(FILE_REQUEST_OPEN, {"*.sfc"}, (dir / "listed").string(), "SNES ROM");
    name("game.sfc");
    ASSERT_TRUE(file_browser_action(&accepted));
    EXPECT_EQ(fs::path(accepted), dir / "listed" / "game.sfc");
    // An absolute path is taken as it stands, even outside the listed folder.
    name((dir / "cwd" / "game.sfc").string());
    ASSERT_TRUE(file_browser_action(&accepted));
    EXPECT_EQ(fs::path(accepted), dir / "cwd" / "game.sfc");

    // Four ways to miss: a file found just in the working directory, an existing file the filter
    // rejects, an empty name, and a name that means the folder itself.
    for (const char *wrong : {"only-here.sfc", "notes.txt", "", "."}) {
        name(wrong);
        EXPECT_FALSE(file_browser_action(&accepted)) << wrong;
        EXPECT_STREQ(g_file_browser.message, "Select an existing file matching: SNES ROM") << wrong;
    }
    open(FILE_REQUEST_OPEN, {"*.sfc"}, (dir / "listed").string());
    name("notes.txt");
    EXPECT_FALSE(file_browser_action(&accepted));
    // Without a description to quote, the message falls back to general wording.
    EXPECT_STREQ(g_file_browser.message, "Select an existing file of the right type.");

    // Folder mode takes the listed folder itself.
    open(FILE_REQUEST_FOLDER, {}, (dir / "listed").string());
    ASSERT_TRUE(file_browser_action(&accepted));
    EXPECT_EQ(fs::path(accepted), dir / "listed");
    std::snprintf(g_file_browser.folder, 1024, "%s", (dir / "gone").c_str());
    EXPECT_FALSE(file_browser_action(&accepted));
    EXPECT_STREQ(g_file_browser.message, "Open an existing folder first.");
}

TEST_F(FileBrowser, UpHomeAndEntriesMoveTheFolder)
{
    fs::path dir = scratch("move");
    fs::create_directories(dir / "a" / "b");
    setenv("HOME", (dir / "a").c_str(), 1);
    open(FILE_REQUEST_OPEN, {}, (dir / "a" / "b").string());
    // A name and a message are put in first, so that the checks below can see that going up clears
    // both.
    name("x");
    file_browser_set_message("m");
    file_browser_up();
    EXPECT_EQ(fs::path(g_file_browser.folder), dir / "a");
    EXPECT_STREQ(g_file_browser.name, "");
    EXPECT_STREQ(g_file_browser.message, "");
    file_browser_pick_entry({dir / "a" / "b", true});
    EXPECT_EQ(fs::path(g_file_browser.folder), dir / "a" / "b");
    // The root has no parent, so the folder stays, but the name is still cleared.
    std::snprintf(g_file_browser.folder, 1024, "/");
    name("x");
    file_browser_up();
    EXPECT_STREQ(g_file_browser.folder, "/");
    EXPECT_STREQ(g_file_browser.name, "");
    file_browser_home();
    EXPECT_EQ(fs::path(g_file_browser.folder), dir / "a");

    // An entry whose path would not fit is refused, the fields unchanged.
    file_browser_pick_entry({"/" + std::string(1100, 'z'), false});
    // The 1101-character path cannot fit the 1024-byte field, and a shortened one would name a
    // different file.
    EXPECT_STREQ(g_file_browser.message, "That path is too long.");
    EXPECT_STREQ(g_file_browser.name, "");
}

TEST_F(FileBrowser, FinishCallsTheCompletionOnceAfterClosing)
{
    fs::path dir = scratch("finish");
    open(FILE_REQUEST_OPEN, {}, dir.string());
    file_browser_finish(nullptr);
    EXPECT_FALSE(g_file_browser.open);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::nullopt);

    // A completion may open the browser again; an open request that is
    // replaced is dropped without its completion.
    file_request r;
    // The browser has to be closed before this runs: if it were closed afterwards, the request
    // opened in here would be shut at once.
    r.completion = [&](const char *path) {
        seen.push_back(path ? std::optional<std::string>(path) : std::nullopt);
        open(FILE_REQUEST_SAVE, {}, dir.string());
    };
    file_browser_open(&model, std::move(r));
    file_browser_finish("/chosen");
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], std::string("/chosen"));
    EXPECT_TRUE(g_file_browser.open);
    // The kind shows that the request opened inside the completion is the one now showing, not the
    // finished one.
    EXPECT_EQ(g_file_browser.kind, FILE_REQUEST_SAVE);
    open(FILE_REQUEST_OPEN, {}, dir.string());
    // Still two answers: replacing the open save request did not report a cancel for it.
    EXPECT_EQ(seen.size(), 2u);
}

} // namespace
