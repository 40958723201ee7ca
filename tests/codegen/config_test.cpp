// Configuration: path helpers, the project-root search and the hooks written
// for the launcher.
#include "codegen_test_support.h"

#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

// This program stands for the game module: the setup build's, which holds no
// game code, unless a case says otherwise.
int g_game_code_linked = 0;
// The global is read at each call, so a test can change the answer between two configurations. It
// outlives a test, so one that sets it to 1 has to put it back to 0.
extern "C" int host_game_code_linked(void) { return g_game_code_linked; }

namespace {

using namespace codegen_test;

// Runs each test from an empty temporary folder, so that the walk up from the working folder does
// not meet the source tree the tests were started in. A root is then found through what the test
// itself arranges: a variable, the executable's folder or a chdir.
class ConfigTest : public pipeline_test {
protected:
    void SetUp() override
    {
        pipeline_test::SetUp();
        char cwd[4096];
        ASSERT_TRUE(getcwd(cwd, sizeof cwd));
        old_cwd = cwd;
        ASSERT_EQ(chdir(outside.str().c_str()), 0);
    }
    void TearDown() override
    {
        // Leaves the temporary folder before the fixture's members are destroyed; otherwise the
        // process would be left in a deleted working folder and the next getcwd would fail.
        EXPECT_EQ(chdir(old_cwd.c_str()), 0);
        pipeline_test::TearDown();
    }
    // Searches with the executable's folder set as configuration sets it.
    std::string find_from_exe(const fs::path &exe_dir)
    {
        // The stored folder ends in "/.", the same form that
        // AttachFillsTheDescriptorFromTheExecutable expects from the pipeline. An empty result
        // stands for no root found.
        std::snprintf(codegen_state_get()->exe_folder, sizeof codegen_state_get()->exe_folder, "%s/.",
                      exe_dir.c_str());
        char out[1024] = "";
        return codegen_find_project_root(out, sizeof out) ? out : "";
    }
    temp_folder tree, outside;
    std::string old_cwd;
};

TEST_F(ConfigTest, PathJoinAndFolderCreation)
{
    // The size is the capacity the join is told about, including the closing null. "abc" and "d"
    // make "abc/d", five characters and a null, which just fits in 6; "abc" and "de" need 7 and
    // are refused.
    struct row {
        const char *folder, *name;
        size_t size;
        const char *want;
        int result;
    } rows[] = {
        {"a", "b", 64, "a/b", 1},         {"", "b", 64, "b", 1},           {"a/", "b", 64, "a/b", 1},
        {"a\\", "b", 64, "a\\b", 1},       {"", "", 64, "", 0},             {"abc", "d", 6, "abc/d", 1},
        {"abc", "de", 6, "", 0}, // never a cut path
    };
    for (const row &r : rows) {
        // Starting from "x" shows that a refused join empties the buffer and does not merely leave
        // it alone.
        char out[64] = "x";
        EXPECT_EQ(codegen_path_join(out, r.size, r.folder, r.name), r.result) << r.folder << "+" << r.name;
        EXPECT_STREQ(out, r.want);
    }
    codegen_mkdir_p((tree.path() / "x/y/z").c_str());
    EXPECT_TRUE(fs::is_directory(tree.path() / "x/y/z"));
    std::string too_long = tree.str() + "/" + std::string(1400, 'q');
    codegen_mkdir_p(too_long.c_str()); // ignored, no crash
}

TEST_F(ConfigTest, RootSearchOnTempTrees)
{
    fs::path root = tree.path() / "proj";
    make_root(root);
    // From root, the folder f is six levels down and g is seven, one on each side of the limit for
    // the executable's walk.
    fs::path six = root / "a/b/c/d/e/f";
    fs::path seven = six / "g";
    fs::create_directories(seven);
    fs::create_directories(root / "build");
    EXPECT_EQ(find_from_exe(root / "build"), root.string());

    reset_pipeline();
    // Six levels below the root is the farthest the executable's walk reaches.
    std::string found = find_from_exe(six);
    // fs::equivalent compares the folders themselves, so a result spelled with extra dots or
    // parent steps still counts as the root.
    EXPECT_TRUE(fs::equivalent(found, root)) << found;
    EXPECT_EQ(find_from_exe(seven), "");

    // A project-root variable that names no root is passed over.
    fs::path lacking = tree.path() / "lacking";
    // This folder has the generator script but no marker, so it is half a root. The search has to
    // go on to the executable's walk and find the real one.
    write_file(lacking / "vendrel/vendrel_cli.py", "");
    env.set("VENDREL_PROJECT_ROOT", lacking.c_str());
    found = find_from_exe(root / "build");
    EXPECT_TRUE(!found.empty() && fs::equivalent(found, root));
    env.set("VENDREL_PROJECT_ROOT", root.c_str());
    // Neither walk can reach the root from the outside folder, so this result can come from the
    // variable alone.
    EXPECT_EQ(find_from_exe(outside.path()), root.string());
    env.set("VENDREL_PROJECT_ROOT", nullptr);

    // The generator script as a folder makes no root.
    fs::path folder_script = tree.path() / "folder_script";
    fs::create_directories(folder_script / "vendrel/vendrel_cli.py");
    write_file(folder_script / "dravik/bank00.cfg", "");
    EXPECT_EQ(codegen_is_project_root(folder_script.c_str()), 0);
    EXPECT_EQ(codegen_is_project_root(root.c_str()), 1);

    // The walk from the working folder comes before the executable's; from
    // the working folder it reaches seven levels up.
    fs::path other = tree.path() / "other";
    make_root(other);
    // Both places now lead to a valid root: the working folder to other, the executable's folder
    // to proj. Getting other back proves the order.
    ASSERT_EQ(chdir(other.c_str()), 0);
    EXPECT_EQ(find_from_exe(root / "build"), other.string());
    ASSERT_EQ(chdir(seven.c_str()), 0);
    EXPECT_EQ(find_from_exe(outside.path()), root.string());
    // The folder h is eight levels below the root, one more than the working folder's walk climbs.
    fs::create_directories(seven / "h");
    ASSERT_EQ(chdir((seven / "h").c_str()), 0);
    EXPECT_EQ(find_from_exe(outside.path()), "");
    // Back to neutral ground, so the remaining searches depend on the executable's folder again.
    ASSERT_EQ(chdir(outside.str().c_str()), 0);

    // HOME is no edge of the walk.
    env.set("HOME", (root / "a").c_str());
    EXPECT_EQ(find_from_exe(root / "a/b"), root.string());

    // Unpacked with group or world write bits (a umask of 002, a zip's 0775
    // modes): still the player's own pack.
    for (const fs::path &p : {root, root / "vendrel", root / "vendrel/vendrel_cli.py", root / "dravik/bank00.cfg"})
        fs::permissions(p, fs::perms::group_write | fs::perms::others_write, fs::perm_options::add);
    EXPECT_EQ(find_from_exe(root / "build"), root.string());
}

// Runs the search as user nobody in a child, its standard error into
// err_file; the child's exit code is 1 when a root was found.
int search_as_nobody(const fs::path &exe_dir, const fs::path &err_file)
{
    // A process that gives up root cannot take it back, so the search runs in a child and the test
    // itself keeps its rights for the next chown.
    pid_t pid = fork();
    if (pid == 0) {
        // Opened while the child is still root: the file lies in a mkdtemp folder with mode 0700,
        // where nobody could not create it. Descriptor 2 then carries the search's messages into
        // it.
        FILE *err = std::fopen(err_file.c_str(), "w");
        if (!err || dup2(fileno(err), 2) < 0)
            _exit(4);
        // The group has to change first, because after setuid the process no longer has the right
        // to change it. Exit codes 3 and 4 keep a failed arrangement apart from the search's own 0
        // and 1.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        std::snprintf(codegen_state_get()->exe_folder, sizeof codegen_state_get()->exe_folder, "%s/.",
                      exe_dir.c_str());
        char out[1024];
        // _exit skips the exit handlers and the flushing of buffers copied from the parent, so the
        // test program's pending output is not written twice.
        _exit(codegen_find_project_root(out, sizeof out) ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, which matches neither expected result.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ConfigTest, OnlyAnotherUsersTreeIsRefusedAndTheRefusalIsNamed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to user nobody";
    // mkdtemp creates the folder with mode 0700, which would stop nobody from reaching the tree
    // inside. The two calls together leave 0755: open to enter and read, writable by the owner.
    fs::permissions(tree.path(), fs::perms::all, fs::perm_options::replace);
    fs::permissions(tree.path(), fs::perms::others_write | fs::perms::group_write, fs::perm_options::remove);
    ASSERT_EQ(chdir("/"), 0); // a working folder nobody can read has no walk
    fs::path root = tree.path() / "proj";
    make_root(root);
    fs::create_directories(root / "build");
    const fs::path err = outside.path() / "err.txt";
    // The iterator visits what lies below root but not root itself, hence the separate call at the
    // end. lchown changes a link and not its target. A failed ASSERT leaves this lambda, not the
    // whole test.
    auto chown_tree = [&](uid_t uid) {
        for (const auto &e : fs::recursive_directory_iterator(root))
            ASSERT_EQ(lchown(e.path().c_str(), uid, uid), 0);
        ASSERT_EQ(lchown(root.c_str(), uid, uid), 0);
    };
    const std::string refused = "vendrel-codegen: " + root.string() + " is not used as the setup pack: ";
    // Each arrange step begins by giving the whole tree to one user, so no row depends on the
    // owners left by the row before. An empty reason means that nothing may appear on standard
    // error.
    struct row {
        const char *name;
        std::function<void()> arrange;
        int found;
        std::string reason; // on standard error after the refusal's start
    } rows[] = {
        {"the player's own tree", [&] { chown_tree(65534); }, 1, ""},
        {"root's tree", [&] { chown_tree(0); }, 1, ""},
        {"writable by group and others",
         [&] {
             // The open modes set here stay in place for the rows that follow; those rows change
             // owners and not modes.
             chown_tree(65534);
             fs::permissions(root, fs::perms::all, fs::perm_options::replace);
             fs::permissions(root / "vendrel/vendrel_cli.py", fs::perms::all, fs::perm_options::replace);
         },
         1, ""},
        {"another user's tree", [&] { chown_tree(4242); }, 0, root.string() + " belongs to another user (uid 4242)"},
        {"a planted generator",
         [&] {
             // With the tree owned by the searching user, the one file given to uid 4242 is the
             // sole ground for refusal, and the message must name that file rather than the root.
             chown_tree(65534);
             ASSERT_EQ(lchown((root / "vendrel/vendrel_cli.py").c_str(), 4242, 4242), 0);
         },
         0, (root / "vendrel/vendrel_cli.py").string() + " belongs to another user (uid 4242)"},
        {"another user's generator folder",
         [&] {
             // The folder's own entry changes hands while the script inside still belongs to
             // nobody, so checking the script alone would not catch this case.
             chown_tree(65534);
             ASSERT_EQ(lchown((root / "vendrel").c_str(), 4242, 4242), 0);
         },
         0, (root / "vendrel").string() + " belongs to another user (uid 4242)"},
        {"a planted marker",
         [&] {
             chown_tree(65534);
             ASSERT_EQ(lchown((root / "dravik/bank00.cfg").c_str(), 4242, 4242), 0);
         },
         0, (root / "dravik/bank00.cfg").string() + " belongs to another user (uid 4242)"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        r.arrange();
        // The child opens the file with "w", which empties it, so what is read back below belongs
        // to this row.
        EXPECT_EQ(search_as_nobody(root / "build", err), r.found);
        std::string said = read_file(err);
        if (r.reason.empty())
            EXPECT_EQ(said, "");
        else
            EXPECT_EQ(said, refused + r.reason + "\n");
    }
    chown_tree(0);
}

codegen_descriptor game_descriptor()
{
    // The empty braces leave the other fields null or zero, which makes the pipeline fill in its
    // defaults; a test overrides just the fields it is about.
    codegen_descriptor d{};
    d.build_target = "game";
    d.exe_name = "game";
    return d;
}

TEST_F(ConfigTest, HookTextsWithAndWithoutRebuild)
{
    fs::path root = tree.path() / "proj";
    make_root(root);
    env.set("VENDREL_PROJECT_ROOT", root.c_str());
    // The slash and 1,093 letters make 1,094 bytes, and "/game" adds 5, giving 1,099. The next
    // string is one letter longer and reaches 1,100, which is refused. The third is 1,201 bytes
    // before the program's name is even added.
    std::string long_build = "/" + std::string(1093, 'b'); // with "/game" 1,099 bytes: fits
    std::string too_long_build = "/" + std::string(1094, 'b');
    std::string over_field = "/" + std::string(1200, 'b');
    struct row {
        const char *build_env;
        bool rebuild;
        std::string exe;
    } rows[] = {
        {nullptr, true, root.string() + "/build/game"},
        {"/elsewhere/out", true, "/elsewhere/out/game"},
        {long_build.c_str(), true, long_build + "/game"},
        {too_long_build.c_str(), false, ""},
        {over_field.c_str(), false, ""}, // refused, never cut
    };
    for (const row &r : rows) {
        // Long paths would flood a failure message, so the trace shows the length of the setting
        // instead.
        SCOPED_TRACE(r.build_env ? std::to_string(std::strlen(r.build_env)) : "default");
        reset_pipeline();
        env.set("VENDREL_BUILD_DIR", r.build_env);
        codegen_descriptor d = game_descriptor();
        // Fresh hooks for each row, so that a pointer from a row with a rebuild cannot show up in
        // one without.
        codegen_hooks h{};
        codegen_configure(&h, &d);
        codegen_state *s = codegen_state_get();
        // A build path that does not fit takes away the rebuild but not the configuration:
        // generating sources is still offered, and rebuilt_exe_path is left empty.
        EXPECT_EQ(s->configured, 1);
        EXPECT_STREQ(s->rebuilt_exe_path, r.exe.c_str());
        EXPECT_EQ(h.setup_required, 1);
        EXPECT_EQ(h.generate_uses_selection, 1);
        EXPECT_STREQ(h.generate_title, "Generate C sources & rebuild");
        EXPECT_STREQ(h.generate_job_text, "Generating sources…");
        EXPECT_EQ(h.generate, codegen_generate);
        EXPECT_EQ(h.generate_required, 1);
        EXPECT_EQ(h.toolchain_managed, 1);
        EXPECT_EQ(h.toolchain_usable, codegen_toolchain_usable);
        EXPECT_EQ(h.ensure_toolchain, codegen_ensure_toolchain);
        EXPECT_EQ(h.codegen_available, 1);
        EXPECT_EQ(h.toolchain_update_check, codegen_toolchain_update_available);
        if (r.rebuild) {
            EXPECT_STREQ(h.generate_label, "Generate & rebuild…");
            EXPECT_STREQ(h.generate_hint,
                         "Regenerates sources with the local vendrel SDK, then quits and rebuilds via a helper so "
                         "the running .exe is not locked. You must legally own this ROM.");
            EXPECT_STREQ(h.generate_done_text, "Sources ready — building…");
            EXPECT_EQ(h.rebuild, codegen_schedule_rebuild);
            EXPECT_EQ(h.build_after_generate, 1);
            EXPECT_EQ(h.restart_after_build, 1);
            EXPECT_STREQ(h.rebuild_job_text, "Scheduling rebuild…");
            EXPECT_STREQ(h.rebuild_done_text, "Exiting for rebuild — a console will finish the build…");
        } else {
            EXPECT_STREQ(h.generate_label, "Generate sources…");
            EXPECT_STREQ(h.generate_hint,
                         "Regenerates sources with the local vendrel SDK. CMake/build dir not found — rebuild "
                         "manually with cmake --build, then relaunch.");
            EXPECT_STREQ(h.generate_done_text, "Sources generated. Rebuild manually, then relaunch.");
            // The launcher must not be offered a rebuild that has no target path, so the hook, its
            // two texts and both follow-up flags are expected to be empty together.
            EXPECT_EQ(h.rebuild, nullptr);
            EXPECT_EQ(h.build_after_generate, 0);
            EXPECT_EQ(h.restart_after_build, 0);
            EXPECT_EQ(h.rebuild_job_text, nullptr);
            EXPECT_EQ(h.rebuild_done_text, nullptr);
        }
    }

    // The title's own hints; an empty one stays empty.
    reset_pipeline();
    env.set("VENDREL_BUILD_DIR", nullptr);
    codegen_descriptor d = game_descriptor();
    // Null and empty differ here: a null hint gets the default text, as in the rows above, while
    // an empty string is passed through as given.
    d.rebuild_hint = "";
    codegen_hooks h{};
    codegen_configure(&h, &d);
    EXPECT_STREQ(h.generate_hint, "");
}

// The setup build always asks for the first-run setup and a generate run; a
// program with game code opens ready to play, unless its generated sources
// are gone or the setup is forced. Generating stays on offer either way.
TEST_F(ConfigTest, TheSetupIsAskedForWhereNoGameCanBePlayed)
{
    fs::path root = tree.path() / "proj";
    make_root(root);
    env.set("VENDREL_PROJECT_ROOT", root.c_str());
    const fs::path marker = root / "src/gen/dispatch_v2.c";
    // The folder value puts a directory at the marker's path. It exists but is not a file, so it
    // has to count as no generated sources.
    enum sources { none, file, folder };
    // For a program with game code, an unset variable, an empty one, "0" and "0x" do not force the
    // setup, while "1" and "yes" do. For the setup build "0" cannot switch the setup off: the
    // expected value stays 1.
    struct row {
        int game_code;
        sources generated;
        const char *force;
        int want;
    } rows[] = {
        {0, file, nullptr, 1}, {0, none, nullptr, 1}, {0, file, "0", 1},
        {1, file, nullptr, 0}, {1, file, "", 0},      {1, file, "0", 0},  {1, file, "0x", 0},
        {1, file, "1", 1},     {1, file, "yes", 1},   {1, none, nullptr, 1}, {1, folder, nullptr, 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.game_code) + " " + std::to_string(r.generated) + " " +
                     (r.force ? r.force : "(unset)"));
        reset_pipeline();
        // Clears the previous row's marker; a directory left at that path would stop write_file
        // from creating the file there.
        fs::remove_all(root / "src");
        if (r.generated == file)
            write_file(marker, "// generated\n");
        else if (r.generated == folder)
            fs::create_directories(marker);
        env.set("VENDREL_FORCE_SETUP", r.force);
        g_game_code_linked = r.game_code;
        codegen_descriptor d = game_descriptor();
        codegen_hooks h{};
        codegen_configure(&h, &d);
        EXPECT_EQ(h.setup_required, r.want);
        // Both flags have to agree, so that a launcher asking for the first-run setup also asks
        // for a generate run.
        EXPECT_EQ(h.generate_required, r.want);
        EXPECT_EQ(h.codegen_available, 1);
        EXPECT_EQ(h.generate, codegen_generate);
        EXPECT_EQ(h.rebuild, codegen_schedule_rebuild);
        EXPECT_STREQ(h.generate_label, "Generate & rebuild…");
    }

    // The title's own marker and switch are the ones looked at.
    reset_pipeline();
    // The default marker is gone and the default variable is set to 1, and either would demand the
    // setup. The 0 expected below shows that the descriptor's own names replace the defaults and
    // are not added to them.
    fs::remove_all(root / "src");
    write_file(root / "gen/all.c", "// generated\n");
    env.set("VENDREL_FORCE_SETUP", "1");
    g_game_code_linked = 1;
    codegen_descriptor d = game_descriptor();
    d.generated_marker = "gen/all.c";
    d.force_setup_env = "QUARNEL_FORCE_SETUP";
    codegen_hooks h{};
    codegen_configure(&h, &d);
    EXPECT_EQ(h.setup_required, 0);
    env.set("QUARNEL_FORCE_SETUP", "1");
    // Cleared so that the flag read next was written by this second call.
    h = codegen_hooks{};
    codegen_configure(&h, &d);
    EXPECT_EQ(h.setup_required, 1);
    // The global is shared by the whole program, so later tests get the setup build's value back.
    g_game_code_linked = 0;
}

TEST_F(ConfigTest, DescriptorDefaultsAndWhatLeavesTheHooksAlone)
{
    fs::path root = tree.path() / "proj";
    make_root(root);
    write_file(root / "src/gen/dispatch_v2.c", "// generated\n");
    env.set("VENDREL_PROJECT_ROOT", root.c_str());

    codegen_descriptor d = game_descriptor();
    codegen_hooks h{};
    codegen_configure(&h, &d);
    codegen_state *s = codegen_state_get();
    // These values come from a descriptor that sets just a target and a program name, both "game";
    // the display name is expected with a capital letter.
    EXPECT_STREQ(s->display_name, "Game");
    EXPECT_STREQ(s->cfg_dir, "dravik");
    EXPECT_STREQ(s->out_dir, "src/gen");
    EXPECT_STREQ(s->funcs_h, "dravik/funcs.h");
    EXPECT_EQ(s->funcs_h_wanted, 1);
    EXPECT_EQ(s->cfg_roots, 0);
    EXPECT_EQ(s->script_path, root.string() + "/vendrel/vendrel_cli.py");
    // Generated sources present, no force variable: the setup build still
    // opens with its first-run setup.
    EXPECT_EQ(h.setup_required, 1);
    EXPECT_EQ(h.generate_required, 1);

    // An empty header path means that no header is wanted, whereas the null of the first call gave
    // the default path and a wanted flag of 1.
    d.funcs_h = "";
    d.display_name = "Quarnel";
    // The count of 5 is expected back as 1, so the state treats this field as a yes or no.
    d.cfg_roots = 5;
    // Configured again without a reset in between: the new descriptor's values have to replace
    // those of the first call.
    codegen_configure(&h, &d);
    EXPECT_EQ(s->funcs_h_wanted, 0);
    EXPECT_STREQ(s->display_name, "Quarnel");
    EXPECT_EQ(s->cfg_roots, 1);

    const codegen_hooks zero{};
    // Comparing the bytes with a zeroed struct covers the whole set of hooks, including one added
    // later, without naming them here.
    auto untouched = [&](const codegen_descriptor *desc) {
        codegen_hooks hooks{};
        codegen_configure(&hooks, desc);
        return std::memcmp(&hooks, &zero, sizeof hooks) == 0;
    };
    codegen_descriptor no_exe = game_descriptor();
    no_exe.exe_name = "";
    EXPECT_TRUE(untouched(&no_exe));
    EXPECT_TRUE(untouched(nullptr));
    codegen_configure(nullptr, &d); // no crash
    // No project root anywhere: the launcher runs without the pipeline.
    env.set("VENDREL_PROJECT_ROOT", nullptr);
    codegen_descriptor plain = game_descriptor();
    // The working folder is the empty outside folder and the variable is unset, so the search has
    // no root to offer.
    EXPECT_TRUE(untouched(&plain));
    // Earlier calls in this test configured the pipeline successfully; a call that finds no root
    // must not leave that flag standing.
    EXPECT_EQ(codegen_state_get()->configured, 0);
    // A descriptor whose script is missing from the root.
    env.set("VENDREL_PROJECT_ROOT", root.c_str());
    codegen_descriptor other_script = game_descriptor();
    // The root itself is valid and holds the default script. The missing script named by the
    // descriptor is reason enough to leave the hooks alone.
    other_script.cli_script = "tools/missing.py";
    EXPECT_TRUE(untouched(&other_script));
}

TEST_F(ConfigTest, AttachFillsTheDescriptorFromTheExecutable)
{
    fs::path root = tree.path() / "proj";
    make_root(root);
    env.set("VENDREL_PROJECT_ROOT", root.c_str());
    // Null hooks are accepted and ignored.
    codegen_attach_host(nullptr, "X"); // nothing
    codegen_hooks h{};
    codegen_attach_host(&h, "Quarnel in Skarrow");
    EXPECT_EQ(h.codegen_available, 1);
    codegen_state *s = codegen_state_get();
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    // readlink does not add a closing null, so one byte of the buffer was held back for it and it
    // is written at the length returned.
    ASSERT_GT(n, 0);
    exe[n] = '\0';
    // Attaching takes no descriptor, so the running program's own file name has to serve as the
    // build target and as the name of the rebuilt program.
    std::string base = fs::path(exe).filename().string();
    EXPECT_EQ(std::string(s->build_target), base);
    EXPECT_EQ(std::string(s->rebuilt_exe_path), root.string() + "/build/" + base);
    EXPECT_STREQ(s->display_name, "Quarnel in Skarrow");
    // Attaching turns this on, unlike a plain descriptor, whose default is 0.
    EXPECT_EQ(s->cfg_roots, 1);
    EXPECT_EQ(std::string(s->exe_folder), fs::path(exe).parent_path().string() + "/.");
}

// Settings given relative to the working folder name absolute folders in
// the state and in the build script, which compares the build folder with
// the absolute one CMake keeps in its cache.
TEST_F(ConfigTest, RelativeFolderSettingsAreMadeAbsolute)
{
    // The root is made in the outside folder because SetUp has made that the working folder,
    // against which the relative settings are resolved.
    make_root(outside.path() / "proj");
    env.set("VENDREL_PROJECT_ROOT", "proj");
    env.set("VENDREL_BUILD_DIR", "out/b");
    codegen_descriptor d = game_descriptor();
    codegen_hooks h{};
    codegen_configure(&h, &d);
    codegen_state *s = codegen_state_get();
    ASSERT_EQ(s->configured, 1);
    EXPECT_EQ(std::string(s->root), outside.str("proj"));
    EXPECT_EQ(std::string(s->build_dir), outside.str("out/b"));
    EXPECT_EQ(std::string(s->rebuilt_exe_path), outside.str("out/b/game"));
    char script[8192];
    ASSERT_EQ(codegen_prepare_script_text(script, sizeof script), 1);
    // The line breaks on both sides make this match a whole line of the script, so a longer path
    // or a variable whose name merely ends in BUILD_DIR would not pass.
    EXPECT_NE(std::string(script).find("\nBUILD_DIR='" + outside.str("out/b") + "'\n"), std::string::npos) << script;
    EXPECT_NE(std::string(script).find("\nROOT='" + outside.str("proj") + "'\n"), std::string::npos) << script;
}

// The build folder's lock held by another set-up: the rebuild is refused
// with a message that says so, and taken once the other has let it go.
TEST_F(ConfigTest, ARebuildRefusedByAnotherSetUpSaysSo)
{
    fs::path root = tree.path() / "proj";
    make_root(root);
    env.set("VENDREL_PROJECT_ROOT", root.c_str());
    codegen_descriptor d = game_descriptor();
    codegen_hooks h{};
    codegen_configure(&h, &d);
    ASSERT_EQ(codegen_state_get()->configured, 1);
    fs::create_directories(root / "build");
    const std::string lock = (root / "build/dravik_rebuild.lock").string();
    // flock belongs to the open file description, not to the process. A second open of the same
    // file therefore conflicts with the pipeline's own lock just as another process would, and no
    // child is needed.
    int other = open(lock.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    char message[1024] = "";
    EXPECT_EQ(codegen_write_deferred_rebuild(message, sizeof message), 0);
    EXPECT_EQ(std::string(message), "Another set-up of this game is building in " + (root / "build").string() +
                                        " (it holds " + lock + "). Wait until it has finished, then try again.");
    // The lock is asked for before the script is written, so a refused set-up must not leave a
    // helper beside the other one's build.
    EXPECT_FALSE(fs::exists(root / "build/dravik_deferred_rebuild.sh"));
    // Asking for the lock directly is refused too, without going through the rebuild.
    EXPECT_EQ(codegen_take_build_lock(message, sizeof message), 0);
    // Closing the one descriptor for this open file also drops its lock.
    close(other);
    EXPECT_EQ(codegen_write_deferred_rebuild(message, sizeof message), 1) << message;
    EXPECT_TRUE(fs::exists(root / "build/dravik_deferred_rebuild.sh"));
    EXPECT_EQ(codegen_take_build_lock(message, sizeof message), 1); // held: taken again at once
    // A new open gives a new description, so its lock attempt fails as long as the pipeline holds
    // its own. This shows that the repeated take above did not release the lock on the way.
    other = open(lock.c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
}

// A helper that cannot be written leaves nothing to wait for the lock: the
// folder is free again for a prepare.
TEST_F(ConfigTest, ARebuildHelperNotWrittenLetsTheLockGo)
{
    fs::path root = tree.path() / "proj";
    make_root(root);
    env.set("VENDREL_PROJECT_ROOT", root.c_str());
    codegen_descriptor d = game_descriptor();
    codegen_hooks h{};
    codegen_configure(&h, &d);
    ASSERT_EQ(codegen_state_get()->configured, 1);
    fs::create_directories(root / "build/dravik_deferred_rebuild.sh"); // a folder: the script cannot replace it
    char message[1024] = "";
    // The lock is free at this point, so the failure comes from writing the script, as the message
    // checked next confirms.
    EXPECT_EQ(codegen_write_deferred_rebuild(message, sizeof message), 0);
    EXPECT_EQ(std::string(message),
              "Failed to write rebuild helper: " + (root / "build/dravik_deferred_rebuild.sh").string());
    // Getting the lock through a separate open proves that the pipeline has let it go; had it kept
    // the lock, this non-blocking attempt would fail at once.
    const int other = open((root / "build/dravik_rebuild.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(other, 0);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
}

// A helper whose path does not fit the caller's answer is never handed on,
// so nothing will wait for the lock: it is let go, and the next set-up can
// take it. With room for the path the same rebuild keeps it for its helper.
TEST_F(ConfigTest, ARebuildWhoseHelperPathDoesNotFitLetsTheLockGo)
{
    fs::path root = tree.path() / "proj";
    make_root(root);
    // Five names of 100 letters with their slashes add 505 bytes, which together with the
    // temporary folder and the script's name pass 512. One name of that length would be too long
    // for common file systems.
    fs::path build = tree.path();
    for (int i = 0; i < 5; ++i)
        build /= std::string(100, 'b');
    // Executable stubs take the place of a toolchain, so the test does not depend on tools
    // installed on the machine.
    const fs::path pack = tree.path() / "tc";
    for (const char *tool : {"bin/cmake", "bin/clang", "python/bin/python3"})
        write_file(pack / tool, "#!/bin/sh\n", true);
    env.set("VENDREL_PROJECT_ROOT", root.c_str());
    env.set("VENDREL_BUILD_DIR", build.c_str());
    env.set("FENNICK_TOOLCHAIN_DIR", pack.c_str());
    codegen_descriptor d = game_descriptor();
    codegen_hooks h{};
    codegen_configure(&h, &d);
    ASSERT_EQ(codegen_state_get()->configured, 1);
    const std::string helper = (build / "dravik_deferred_rebuild.sh").string();
    // Guards the premise of the test: with a shorter path the helper would fit into the 512 bytes
    // and the refusal would not be reached.
    ASSERT_GT(helper.size(), 512u);
    const std::string lock = (build / "dravik_rebuild.lock").string();

    // The "x" shows that the refusal empties the answer, so a caller cannot mistake old contents
    // for a helper's path.
    char out[512] = "x", message[1024] = "";
    EXPECT_EQ(codegen_schedule_rebuild("/roms/q.sfc", out, sizeof out, message, sizeof message, nullptr, nullptr), 0);
    EXPECT_STREQ(message, "Failed to form helper path.");
    EXPECT_STREQ(out, "");
    // A refused rebuild must leave no trace in the state: nothing is scheduled and the lock is not
    // held.
    EXPECT_EQ(codegen_state_get()->rebuild_scheduled, 0);
    EXPECT_EQ(codegen_build_lock_held(), 0);
    // Opened without O_CREAT, so the lock file has to exist already: letting the lock go leaves
    // the file in place.
    int other = open(lock.c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);

    // The same call on the same configuration, with a larger buffer as the one difference. Its
    // success shows that the refusal above did not spoil the state for another try.
    char room[1100] = "";
    ASSERT_EQ(codegen_schedule_rebuild("/roms/q.sfc", room, sizeof room, message, sizeof message, nullptr, nullptr), 1)
        << message;
    EXPECT_EQ(std::string(room), helper);
    other = open(lock.c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    // After a successful schedule the lock has to stay held, so another set-up cannot enter the
    // build folder before the helper runs.
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
}

} // namespace
