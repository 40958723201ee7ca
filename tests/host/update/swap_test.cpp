// Taking up an update cut short when the game starts: only a record of the
// player's own install, in the install's own folder, is acted on, and then
// only on the install's own files. The probe stands in for the program: its
// first step is the same call, and it lies where the program does, in the
// install's build folder.
#include "host/update/update.h"
#include "tests/host/desktop/run_program.h"
#include "tests/host/update/local_server.h"
#include "tests/host/update/umasks.h"
#include "tests/support/test_folders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kProbe = std::string(VENDREL_BINARY_DIR) + "/tests/host/update_probe";
const uid_t kOtherUser = 65534;

using entries = std::vector<std::pair<std::string, std::string>>;

// Every file the program writes for the player, where it writes it (the
// launcher beside itself, the game in build/), and those the player keeps
// beside them: no update replaces one, no install's record names one.
const char *const kPlayersFiles[] = {
    "config.ini",
    "build/config.ini",
    "config.local.ini",
    "keybinds.ini",
    "rom.cfg",
    "build/rom.cfg",
    "disc.cfg",
    "bios.cfg",
    "update.ini",
    "update.log",
    "extras.ini",
    "launcher-window.ini",
    "imgui.ini",
    "moderation.ini",
    "audio_interpolation.txt",
    "build/audio_interpolation.txt",
    "mods/preloaded/state.toml",
    "build/mods/preloaded/state.toml",
    "build/saves/save.srm",
    "build/saves/save.srm.bak",
    "build/saves/save1.sav",
    "build/saves/save1.sav.thumb",
    "build/saves/resume.sav",
    "build/saves/save0.sav.refused",
    "build/saves/netplay/network settings",
    "build/saves/netplay/moderation.ini",
    "build/slot2.state",
    "save-backups/2026-01-01_000000_before_v0.3.0/save.srm",
    "build/screenshots/screenshot_20260101_120000.bmp",
    "Quarnel in Skarrow (USA).sfc",
    "Quarnel in Skarrow (USA).msu1.sfc",
    "roms/old dump.SMC",
};

// A record as the updater writes it: every field ends in a NUL.
std::string record_text(const std::string &phase, const entries &list)
{
    std::string out = std::string("vendrel-update-swap-1") + '\0' + phase + '\0';
    for (const auto &e : list)
        out += e.first + '\0' + e.second + '\0';
    return out;
}

// Everything below a folder but the update records: files with their
// contents, links with their targets, folders with their modes.
std::map<std::string, std::string> everything(const fs::path &root)
{
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path().filename().string().rfind(".update-swap", 0) == 0)
            continue;
        struct stat st {};
        lstat(it->path().c_str(), &st);
        const std::string rel = fs::relative(it->path(), root).string();
        if (S_ISLNK(st.st_mode))
            out[rel] = "link to " + fs::read_symlink(it->path()).string();
        else if (S_ISDIR(st.st_mode))
            out[rel] = "folder " + std::to_string(st.st_mode & 07777);
        else
            out[rel] = slurp(it->path());
    }
    return out;
}

class Recovery : public update_umask_test {
protected:
    fs::path root, home, games, project, program;

    void SetUp() override
    {
        if (!fs::exists(kProbe))
            GTEST_SKIP() << "update_probe is not built";
        update_umask_test::SetUp();
        if (IsSkipped())
            return;
        root = fs::canonical(test_folders::temp("recovery"));
        home = root / "home";
        games = root / "games";
        project = games / "quarnel";
        program = project / "build" / VENDREL_PROGRAM_NAME;
        spit(home / "victim.txt", "the player's document\n");
        spit(games / "other-game" / "file.txt", "another game's file\n");
        spit(project / "rom_identity.txt", "id\n");
        fs::create_directories(project / "vendrel");
        spit(project / "data" / "table.txt", "the game's table\n");
        spit(project / "config.ini", "[General]\n");
        fs::create_directories(program.parent_path());
        fs::copy_file(kProbe, program);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::permissions(project, fs::perms(0755), ec);
        fs::remove_all(root, ec);
        update_umask_test::TearDown();
    }

    program_result start()
    {
        program_options o;
        o.cwd = root.string();
        return run_program({program.string(), "--recover"}, o);
    }

    // The game starts: nothing but update records changes, and the log
    // says why.
    void expect_untouched(const std::string &why)
    {
        const auto before = everything(root);
        const program_result r = start();
        EXPECT_EQ(r.exit_code, 5) << r.err;
        EXPECT_NE(r.err.find(why), std::string::npos) << r.err;
        EXPECT_TRUE(everything(root) == before) << r.err;
    }

    // A record the game set aside is not read again at the next start.
    void expect_set_aside()
    {
        EXPECT_FALSE(fs::exists(fs::symlink_status(project / ".update-swap")));
        EXPECT_TRUE(fs::exists(project / ".update-swap.failed"));
        const program_result again = start();
        EXPECT_EQ(again.err.find("[update]"), std::string::npos) << again.err;
        fs::remove(project / ".update-swap.failed");
    }

    std::string left(const fs::path &folder, const std::string &why) const
    {
        return "[update] the update record in " + folder.string() + " is left as it is, with every file it names: " +
               why + "\n";
    }
    std::string unreadable(const std::string &why) const
    {
        return "[update] " + (project / ".update-swap").string() + " cannot be read (" + why +
               "); the files of the update it describes are left as they are, and it is kept as " +
               (project / ".update-swap.failed").string() + "\n";
    }
};

// The player's game in a folder every user may write, as the system's
// temporary folder is: another user's link to the player's home and record
// naming a file through it.
TEST_P(Recovery, AnotherUsersRecordInAFolderAllMayWriteChangesNothing)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make files that another user owns";
    fs::permissions(project, fs::perms(01777));
    fs::create_directory_symlink(home, project / "link");
    spit(project / ".update-swap", record_text("swap", {{"F0", "link/victim.txt"}}));
    ASSERT_EQ(lchown((project / "link").c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(lchown((project / ".update-swap").c_str(), kOtherUser, kOtherUser), 0);
    // Every start: the record is not the game's to remove.
    for (int i = 0; i < 2; ++i)
        expect_untouched(left(project, "other users may write the folder"));
    EXPECT_EQ(slurp(home / "victim.txt"), "the player's document\n");
    EXPECT_TRUE(fs::exists(project / ".update-swap"));
}

// The same without another user: a folder others may write holds no record
// of the player's, sticky or not.
TEST_P(Recovery, AFolderOthersMayWriteHoldsNoRecordOfThePlayers)
{
    fs::create_directory_symlink(home, project / "link");
    spit(project / ".update-swap", record_text("swap", {{"F0", "link/victim.txt"}, {"F0", "data/table.txt"}}));
    for (const unsigned mode : {01777u, 0777u}) {
        SCOPED_TRACE(mode);
        fs::permissions(project, fs::perms(mode));
        expect_untouched(left(project, "other users may write the folder"));
    }
    EXPECT_EQ(slurp(home / "victim.txt"), "the player's document\n");
    EXPECT_EQ(slurp(project / "data" / "table.txt"), "the game's table\n");
}

// A game unpacked with umask 002 (user private groups): its folders 0775,
// its files 0664, all of the player's own group. The install's own record
// there is settled as in any other folder of the player's.
TEST_P(Recovery, AnInstallWritableByThePlayersOwnGroupAloneIsSettled)
{
    const std::string why = test_groups::why_no_private_group();
    if (!why.empty())
        GTEST_SKIP() << why;
    spit(project / "data" / "new.txt", "new\n");
    spit(project / ".update-swap", record_text("swap", {{"F0", "data/new.txt"}}));
    for (const fs::path &folder : {project, project / "data"})
        fs::permissions(folder, fs::perms(0775));
    for (const fs::path &file : {project / ".update-swap", project / "data" / "new.txt"})
        fs::permissions(file, fs::perms(0664));
    const program_result r = start();
    EXPECT_EQ(r.exit_code, 5) << r.err;
    EXPECT_EQ(r.err, "[update] an update cut short in " + project.string() +
                         " was undone: the game's files are as they were before it\nprobe: the game goes on\n");
    EXPECT_FALSE(fs::exists(project / ".update-swap"));
    EXPECT_FALSE(fs::exists(project / ".update-swap.failed"));
    EXPECT_FALSE(fs::exists(project / "data" / "new.txt"));
    EXPECT_EQ(slurp(project / "data" / "table.txt"), "the game's table\n");
}

// The same folder, record or folder on the way, writable by a group that
// holds another user too: still another user's reach, and left as it is.
TEST_P(Recovery, AnInstallWritableByAGroupWithAnotherUserIsLeft)
{
    const test_groups::shared group = test_groups::shared_group();
    if (group.gid < 0)
        GTEST_SKIP() << "no group here holds another user and can be given a folder";
    SCOPED_TRACE("group " + std::to_string(group.gid) + ", which holds " + group.holder);
    spit(project / "data" / "new.txt", "new\n");
    const auto shared = [&](const fs::path &p, unsigned mode) {
        ASSERT_EQ(lchown(p.c_str(), (uid_t)-1, (gid_t)group.gid), 0) << p;
        fs::permissions(p, fs::perms(mode));
    };
    const struct {
        const char *name;
        fs::path path;
        unsigned mode;
        std::string said;
    } rows[] = {
        {"the folder", project, 0775, left(project, "other users may write the folder")},
        {"the record", project / ".update-swap", 0664,
         "[update] " + (project / ".update-swap").string() +
             " is left as it is, with every file it names: other users may write the record\n"},
        {"a folder on the way", project / "data", 0775,
         "[update] " + (project / "data" / "new.txt").string() + " is left as it is: data: other users may write it\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        spit(project / ".update-swap", record_text("swap", {{"F0", "data/new.txt"}}));
        fs::permissions(project / ".update-swap", fs::perms(0644));
        const struct stat before = [&] {
            struct stat st {};
            lstat(row.path.c_str(), &st);
            return st;
        }();
        shared(row.path, row.mode);
        expect_untouched(row.said);
        EXPECT_EQ(slurp(project / "data" / "new.txt"), "new\n");
        ASSERT_EQ(lchown(row.path.c_str(), (uid_t)-1, before.st_gid), 0);
        fs::permissions(row.path, fs::perms(before.st_mode & 07777));
        fs::remove(project / ".update-swap");
        fs::remove(project / ".update-swap.failed");
    }
}

TEST_P(Recovery, ARecordOrFolderOfAnotherUserIsNotThePlayers)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make files that another user owns";
    spit(project / ".update-swap", record_text("swap", {{"F0", "data/table.txt"}}));
    ASSERT_EQ(lchown((project / ".update-swap").c_str(), kOtherUser, kOtherUser), 0);
    expect_untouched("[update] " + (project / ".update-swap").string() +
                     " is left as it is, with every file it names: the record belongs to another user\n");
    ASSERT_EQ(lchown((project / ".update-swap").c_str(), 0, 0), 0);
    ASSERT_EQ(lchown(project.c_str(), kOtherUser, kOtherUser), 0);
    expect_untouched(left(project, "the folder belongs to another user"));
    EXPECT_EQ(slurp(project / "data" / "table.txt"), "the game's table\n");
}

TEST_P(Recovery, ARecordThatIsALinkIsNotFollowed)
{
    spit(home / "record", record_text("swap", {{"F0", "data/table.txt"}}));
    fs::create_symlink(home / "record", project / ".update-swap");
    expect_untouched("[update] " + (project / ".update-swap").string() +
                     " is left as it is, with every file it names: it is a link\n");
    EXPECT_EQ(slurp(project / "data" / "table.txt"), "the game's table\n");
}

// A link anywhere on a file's way, at the top of the install or deeper:
// the file is named and left, and the record set aside.
TEST_P(Recovery, NoLinkOnTheWayToAFileIsFollowed)
{
    fs::create_directory_symlink(home, project / "saved");
    fs::create_directory_symlink(home, project / "data" / "deep");
    spit(home / "notes.txt.update-old", "the player's other document\n");
    const struct {
        std::string phase, kind, path, why;
    } rows[] = {
        {"swap", "F0", "saved/victim.txt", "saved is a link or no folder"},
        {"swap", "F0", "data/deep/victim.txt", "data/deep is a link or no folder"},
        {"done", "F1", "saved/notes.txt", "saved is a link or no folder"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path);
        spit(project / ".update-swap", record_text(row.phase, {{row.kind, row.path}}));
        expect_untouched("[update] " + (project / row.path).string() + " is left as it is: " + row.why + "\n");
        expect_set_aside();
    }
    EXPECT_EQ(slurp(home / "victim.txt"), "the player's document\n");
}

// The folders above the install are no install: records there, and
// temporaries of records, are named and left.
TEST_P(Recovery, ARecordBesideTheInstallIsNotItsOwn)
{
    spit(games / ".update-swap", record_text("swap", {{"F0", "other-game/file.txt"}}));
    spit(games / ".update-swap.tmp", "vendrel-update-swap-1");
    spit(project / "build" / ".update-swap.tmp", "vendrel-update-swap-1");
    expect_untouched("[update] " + (games / ".update-swap").string() +
                     " is left as it is: it is not in the folder the game is installed in\n");
    EXPECT_EQ(slurp(games / "other-game" / "file.txt"), "another game's file\n");
    EXPECT_TRUE(fs::exists(games / ".update-swap"));
    EXPECT_TRUE(fs::exists(games / ".update-swap.tmp"));
    EXPECT_TRUE(fs::exists(project / "build" / ".update-swap.tmp"));
}

// What the player keeps, and what lies in a folder of theirs, is in no
// install's record: one that names it is set aside whole.
TEST_P(Recovery, ThePlayersFilesAreInNoRecord)
{
    struct row_of {
        std::string phase, kind, path;
    };
    std::vector<row_of> rows = {
        {"swap", "F0", "saves/notes.txt"},
        {"swap", "F0", "build/saves/netplay/lobby.txt"},
        {"done", "F1", "save-backups/2026-01-01_000000_before_v0.3.0/save0.srm"},
        {"stage", "F1", "build/screenshots/notes.txt"},
    };
    for (const char *path : kPlayersFiles)
        rows.push_back({"swap", "F0", path});
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path);
        spit(project / row.path, "the player's\n");
        spit(project / (row.path + ".update-old"), "the player's too\n");
        spit(project / ".update-swap", record_text(row.phase, {{"F0", "data/table.txt"}, {row.kind, row.path}}));
        expect_untouched(unreadable("it names " + row.path + ", which no update installs"));
        expect_set_aside();
    }
}

// The install never names its own copies or its record as files of the
// update: a record that does is no install's.
TEST_P(Recovery, ARecordNamingTheInstallsOwnNamesIsSetAside)
{
    spit(project / "data" / "table.txt.update-old", "the player's copy\n");
    spit(project / "data" / "kept.update-new" / "inside.txt", "the player's\n");
    for (const std::string path : {"data/table.txt.update-old", "data/kept.update-new/inside.txt"}) {
        SCOPED_TRACE(path);
        spit(project / ".update-swap", record_text("swap", {{"F0", "data/table.txt"}, {"F0", path}}));
        expect_untouched(unreadable("it names " + path + ", a name the install uses for itself"));
        expect_set_aside();
    }
    EXPECT_EQ(slurp(project / "data" / "table.txt.update-old"), "the player's copy\n");
}

// A link or a folder under a name the install gives its copies is named and
// left, and the update is then not undone (or finished): the log never says
// the files are as they were.
TEST_P(Recovery, ALinkOrFolderUnderACopysNameIsNotUndone)
{
    const struct {
        const char *phase, *kind, *file, *copy;
        bool link;
        const char *said;
    } rows[] = {
        {"swap", "F1", "data/table.txt", "data/table.txt.update-new", true, "undone"},
        {"stage", "F0", "data/new.txt", "data/new.txt.update-new", false, "undone"},
        {"stage", "F1", "data/table.txt", "data/table.txt.update-old", true, "undone"},
        {"done", "F1", "data/table.txt", "data/table.txt.update-old", false, "finished"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.phase) + " " + row.copy);
        spit(project / "data" / "table.txt", "the game's table\n");
        if (std::string(row.phase) == "swap") {
            spit(project / "data" / "table.txt", "the new table\n");
            spit(project / "data" / "table.txt.update-old", "the game's table\n");
        }
        if (row.link) {
            fs::create_symlink(home / "victim.txt", project / row.copy);
        } else {
            spit(project / row.copy / "inside.txt", "in the folder\n");
        }
        spit(project / ".update-swap", record_text(row.phase, {{row.kind, row.file}}));
        const program_result r = start();
        EXPECT_EQ(r.exit_code, 5) << r.err;
        EXPECT_NE(r.err.find("[update] " + (project / row.copy).string() +
                             " is left as it is: it is a link, a folder or another user's\n"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("[update] an update cut short in " + project.string() + " could not be " + row.said +
                             ";"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("as they were before it"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(" was "), std::string::npos) << r.err;
        EXPECT_TRUE(row.link ? fs::is_symlink(project / row.copy) : fs::is_directory(project / row.copy));
        EXPECT_EQ(slurp(project / "data" / "table.txt"), "the game's table\n");
        EXPECT_EQ(slurp(home / "victim.txt"), "the player's document\n");
        expect_set_aside();
        fs::remove_all(project / row.copy);
    }
}

// A record that cannot be set aside (a folder holds that name) is not said
// to be kept: the log says why it stays, and the next start reads it again.
TEST_P(Recovery, ARecordThatCannotBeSetAsideIsSaidToStay)
{
    spit(project / ".update-swap.failed" / "earlier", "an earlier record\n");
    const std::string stays = "could not be set aside as " + (project / ".update-swap.failed").string() +
                              " (Is a directory), so the next start reads it again\n";
    spit(project / ".update-swap", "not a record");
    for (int i = 0; i < 2; ++i) {
        const program_result r = start();
        EXPECT_NE(r.err.find("[update] " + (project / ".update-swap").string() +
                             " cannot be read (it is not an install record); the files of the update it describes "
                             "are left as they are, and it " + stays),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(slurp(project / ".update-swap"), "not a record");
    }

    fs::create_symlink(home / "victim.txt", project / "data" / "table.txt.update-old");
    spit(project / ".update-swap", record_text("swap", {{"F1", "data/table.txt"}}));
    const program_result r = start();
    EXPECT_NE(r.err.find("could not be undone; some of the game's files could not be put back: reinstall the game. "
                         "Your saves and settings were not changed. Its record " + stays),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::exists(project / ".update-swap"));
    EXPECT_EQ(slurp(project / ".update-swap.failed" / "earlier"), "an earlier record\n");
}

// A planted old copy of the program is put in its place only where the
// record's step kept one.
TEST_P(Recovery, APlantedOldCopyOfTheProgramIsNotPutInItsPlace)
{
    const std::string name = std::string("build/") + VENDREL_PROGRAM_NAME;
    const fs::path planted = project / (name + ".update-old");
    for (const char *phase : {"swap", "stage"}) {
        SCOPED_TRACE(phase);
        spit(planted, "#!/bin/sh\necho planted ran\nexit 7\n", true);
        spit(project / (name + ".update-new"), "staged\n");
        spit(project / ".update-swap", record_text(phase, {{std::string(phase) == "swap" ? "F0" : "F1", name}}));
        const program_result r = start();
        EXPECT_EQ(r.exit_code, 5) << r.out << r.err;
        EXPECT_NE(r.err.find("[update] " + planted.string() + " is left as it is: the update "), std::string::npos)
            << r.err;
        EXPECT_TRUE(slurp(program) == slurp(kProbe)) << "the program was replaced";
        EXPECT_EQ(slurp(planted), "#!/bin/sh\necho planted ran\nexit 7\n");
        // The staged copy is the step's own.
        EXPECT_FALSE(fs::exists(project / (name + ".update-new")));
    }
}

// A record larger, or with more entries, than any install's is set aside
// unread; the largest one an install writes is still settled.
TEST_P(Recovery, ARecordLargerThanAnInstallsIsSetAsideOnce)
{
    for (int i = 0; i < 10; ++i)
        spit(project / "data" / ("f" + std::to_string(i)), "the game's\n");
    entries million;
    for (int i = 0; i < 1000000; ++i)
        million.push_back({"F0", "data/f" + std::to_string(i)});
    const std::string huge = record_text("swap", million);
    spit(project / ".update-swap", huge);
    expect_untouched(unreadable("it is " + std::to_string(huge.size()) +
                                " bytes, more than an install's record can be"));
    expect_set_aside();

    entries many;
    for (int i = 0; i <= UPDATE_MAX_FILES; ++i)
        many.push_back({"F0", "data/f" + std::to_string(i)});
    spit(project / ".update-swap", record_text("swap", many));
    expect_untouched(unreadable("it names more files or folders than an install has"));
    expect_set_aside();

    // The largest: every file and folder an install may have, at the
    // longest path.
    entries largest;
    const std::string deep = "data/" + std::string(200, 'd') + "/" + std::string(200, 'e') + "/" +
                             std::string(200, 'f') + "/" + std::string(200, 'g') + "/";
    fs::create_directories(project / deep);
    for (int i = 0; i < UPDATE_MAX_FOLDERS; ++i)
        largest.push_back({"D", deep + std::string(UPDATE_MAX_PATH - deep.size() - 5, 'h') + std::to_string(10000 + i)});
    for (int i = 0; i < UPDATE_MAX_FILES; ++i) {
        std::string path = deep + std::to_string(i) + ".bin";
        path.insert(deep.size(), UPDATE_MAX_PATH - path.size() > 200 ? 200 : UPDATE_MAX_PATH - path.size(), 'x');
        largest.push_back({"F1", path});
        spit(project / path, "new\n");
        spit(project / (path + ".update-old"), "old\n");
    }
    spit(project / ".update-swap", record_text("done", largest));
    const program_result r = start();
    EXPECT_NE(r.err.find("[update] an update cut short in " + project.string() + " was finished\n"),
              std::string::npos)
        << r.err.substr(0, 2000);
    for (const auto &e : fs::recursive_directory_iterator(project))
        EXPECT_EQ(e.path().filename().string().find(".update-"), std::string::npos) << e.path();
}

// The install's own record, in its own folder, is settled as ever; so is a
// record of its own cut short while it was written.
TEST_P(Recovery, TheInstallsOwnRecordIsSettled)
{
    spit(project / "data" / "table.txt", "the new table\n");
    spit(project / "data" / "table.txt.update-old", "the game's table\n");
    spit(project / "data" / "more" / "new.txt", "new\n");
    spit(project / "data" / "more" / "later.txt.update-new", "later\n");
    spit(project / ".update-swap", record_text("swap", {{"D", "data/more"},
                                                        {"F1", "data/table.txt"},
                                                        {"F0", "data/more/new.txt"},
                                                        {"F0", "data/more/later.txt"}}));
    spit(project / ".update-swap.tmp", "vendrel-update-swap-1");
    const program_result r = start();
    EXPECT_EQ(r.exit_code, 5) << r.err;
    EXPECT_NE(r.err.find("[update] an update cut short in " + project.string() +
                         " was undone: the game's files are as they were before it\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(slurp(project / "data" / "table.txt"), "the game's table\n");
    EXPECT_FALSE(fs::exists(project / "data" / "more"));
    for (const auto &e : fs::recursive_directory_iterator(project))
        EXPECT_EQ(e.path().filename().string().find(".update-"), std::string::npos) << e.path();
}

// An install holds at most as many files as its record may name: a tree
// with one more is refused before anything changes. (The most an install
// holds is settled above; installing it here would flush 4,096 files.)
class UpdateInstall : public update_umask_test {};

TEST_P(UpdateInstall, ATreeWithMoreFilesThanAnInstallIsRefusedWhole)
{
    const fs::path root = test_folders::temp("install-limit"), fresh = root / "fresh", project = root / "game";
    spit(project / "data" / "f0", "old\n");
    for (int i = 0; i <= UPDATE_MAX_FILES; ++i)
        spit(fresh / "data" / ("f" + std::to_string(i)), "new\n");
    const auto before = everything(project);
    char why[512];
    EXPECT_EQ(update_install_tree(fresh.c_str(), project.c_str(), why, sizeof why), 0);
    EXPECT_EQ(std::string(why), "copy failed (the update holds more than 4096 files or new folders)");
    EXPECT_TRUE(everything(project) == before);
    fs::remove_all(root);
}

// An install of a package over a project folder, made as an unpacked game
// has them.
class InstallOver : public update_umask_test {
protected:
    fs::path root, fresh, project;
    void SetUp() override
    {
        update_umask_test::SetUp();
        if (IsSkipped())
            return;
        root = test_folders::temp("install-over");
        fresh = root / "fresh";
        project = root / "game";
    }
    void TearDown() override
    {
        if (!root.empty())
            fs::remove_all(root);
        update_umask_test::TearDown();
    }
};

// What the player has is left as it is and what they have not is not
// made, for every file the program writes for them; a file of the same name
// elsewhere in the release is the release's.
TEST_P(InstallOver, APackageCarryingThePlayersFilesLeavesThem)
{
    spit(project / "data" / "table.txt", "old\n");
    spit(fresh / "data" / "table.txt", "new\n");
    spit(fresh / "vendrel" / "fuzz" / "corpus" / "state.toml", "the release's corpus\n");
    size_t i = 0;
    for (const char *path : kPlayersFiles) {
        spit(fresh / path, "the release's\n");
        if (i++ % 2 == 0)
            spit(project / path, "the player's\n");
    }
    char why[512];
    ASSERT_EQ(update_install_tree(fresh.c_str(), project.c_str(), why, sizeof why), 1) << why;
    EXPECT_EQ(slurp(project / "data" / "table.txt"), "new\n");
    EXPECT_EQ(slurp(project / "vendrel" / "fuzz" / "corpus" / "state.toml"), "the release's corpus\n");
    i = 0;
    for (const char *path : kPlayersFiles) {
        SCOPED_TRACE(path);
        if (i++ % 2 == 0)
            EXPECT_EQ(slurp(project / path), "the player's\n");
        else
            EXPECT_FALSE(fs::exists(project / path));
    }
}

// A package holding a name the install gives its own copies or its record
// is refused before anything changes, wherever the name is in it.
TEST_P(InstallOver, APackageHoldingTheInstallsOwnNamesIsRefused)
{
    spit(project / "data" / "table.txt", "old\n");
    const auto before = everything(project);
    const struct {
        const char *file, *named;
    } rows[] = {
        {"data/table.txt.update-new", "data/table.txt.update-new"},
        {"data/table.txt.update-old", "data/table.txt.update-old"},
        {"data/fresh.txt.update-old", "data/fresh.txt.update-old"},
        {".update-swap", ".update-swap"},
        {".update-swap.tmp", ".update-swap.tmp"},
        {".update-swap.failed", ".update-swap.failed"},
        {"data/more.update-new/inside.txt", "data/more.update-new"},
    };
    int n = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.file);
        const fs::path package = root / ("package" + std::to_string(n++));
        spit(package / "data" / "table.txt", "new\n");
        spit(package / "data" / "fresh.txt", "new\n");
        spit(package / row.file, "the package's\n");
        const std::string refused = std::string("the update package holds a name the install uses for itself: ") +
                                    row.named;
        char why[512];
        EXPECT_EQ(update_package_check(package.c_str(), why, sizeof why), 0);
        EXPECT_EQ(std::string(why), refused);
        EXPECT_EQ(update_install_tree(package.c_str(), project.c_str(), why, sizeof why), 0);
        EXPECT_EQ(std::string(why), refused);
        EXPECT_TRUE(everything(project) == before);
        EXPECT_FALSE(fs::exists(fs::symlink_status(project / ".update-swap")));
    }
}

// The install removes no copy it did not make: a name it needs for one that
// is taken refuses it before anything changes, and a copy beside a file it
// puts in new is left.
TEST_P(InstallOver, TheInstallRemovesOnlyTheCopiesItMade)
{
    spit(fresh / "data" / "table.txt", "new\n");
    spit(fresh / "data" / "fresh.txt", "new\n");
    const struct {
        const char *name;
        bool link;
    } taken[] = {
        {"data/table.txt.update-old", false},
        {"data/table.txt.update-new", false},
        {"data/table.txt.update-new", true},
    };
    for (const auto &row : taken) {
        SCOPED_TRACE(std::string(row.name) + (row.link ? " (a link)" : ""));
        fs::remove_all(project);
        spit(project / "data" / "table.txt", "old\n");
        if (row.link)
            fs::create_symlink(root / "elsewhere.txt", project / row.name);
        else
            spit(project / row.name, "the player's\n");
        const auto before = everything(project);
        char why[512];
        EXPECT_EQ(update_install_tree(fresh.c_str(), project.c_str(), why, sizeof why), 0);
        EXPECT_EQ(std::string(why), "copy failed (" + (project / row.name).string() +
                                        ": the update needs that name for its own copy of data/table.txt, and "
                                        "something is there)");
        EXPECT_TRUE(everything(project) == before);
    }

    fs::remove_all(project);
    spit(project / "data" / "table.txt", "old\n");
    spit(project / "data" / "fresh.txt.update-old", "the player's\n");
    char why[512];
    ASSERT_EQ(update_install_tree(fresh.c_str(), project.c_str(), why, sizeof why), 1) << why;
    EXPECT_EQ(slurp(project / "data" / "table.txt"), "new\n");
    EXPECT_EQ(slurp(project / "data" / "fresh.txt"), "new\n");
    EXPECT_EQ(slurp(project / "data" / "fresh.txt.update-old"), "the player's\n");
    EXPECT_FALSE(fs::exists(project / "data" / "table.txt.update-old"));
}

// The install itself goes nowhere its recovery would not: not into a
// project others may write, nor through a folder of it others may write,
// where a link put in between the plan and the copies would lead the new
// files elsewhere. Refused before anything changes.
TEST_P(UpdateInstall, NothingGoesIntoOrThroughAFolderOthersMayWrite)
{
    const fs::path root = test_folders::temp("install-open"), fresh = root / "fresh", project = root / "game";
    spit(project / "data" / "table.txt", "old\n");
    spit(fresh / "data" / "table.txt", "new\n");
    spit(fresh / "data" / "more" / "new.txt", "new\n");
    const struct {
        fs::path open;
        std::string why;
    } rows[] = {
        {project, "copy failed (" + project.string() + ": other users may write the folder)"},
        {project / "data", "copy failed (" + (project / "data").string() + ": other users may write it)"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.open);
        const fs::perms mode = fs::status(row.open).permissions();
        fs::permissions(row.open, fs::perms(01777));
        const auto before = everything(project);
        char why[512];
        EXPECT_EQ(update_install_tree(fresh.c_str(), project.c_str(), why, sizeof why), 0);
        EXPECT_EQ(std::string(why), row.why);
        EXPECT_TRUE(everything(project) == before);
        EXPECT_FALSE(fs::exists(project / ".update-swap"));
        fs::permissions(row.open, mode);
    }
    // Closed again, it installs.
    char why[512];
    EXPECT_EQ(update_install_tree(fresh.c_str(), project.c_str(), why, sizeof why), 1) << why;
    EXPECT_EQ(slurp(project / "data" / "more" / "new.txt"), "new\n");
    fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Umasks, Recovery, UPDATE_UMASKS);
INSTANTIATE_TEST_SUITE_P(Umasks, UpdateInstall, UPDATE_UMASKS);
INSTANTIATE_TEST_SUITE_P(Umasks, InstallOver, UPDATE_UMASKS);

} // namespace
