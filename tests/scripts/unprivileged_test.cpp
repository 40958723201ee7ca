// scripts/test_unprivileged.sh on small trees of its own: the tree is
// always given back, the tree's own last test log is never rewritten by the
// script's count of its tests, what user nobody must reach is judged by the
// folders the tree's programs load SDL3 from, and where no private mount
// namespace can be made (a chroot whose / is no mount point) it says in one
// line what it needs.
#include "tests/scripts/script_trees.h"
#include "tests/support/test_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace script_trees;

namespace {

// The script as a player runs it, with bin first on PATH (for a stand-in
// unshare) when given; what it wrote on stderr. From a checkout of its own
// when one is given (the script and what it sources), else from this one;
// user nobody then finds ctest in the system's folders, since the test run's
// PATH may name folders in this checkout, which it need not reach.
run_result run_script(const fs::path &tree, const fs::path &bin = {}, const fs::path &checkout = VENDREL_SOURCE_DIR)
{
    const bool own = checkout != fs::path(VENDREL_SOURCE_DIR);
    return run({"bash", (checkout / "scripts/test_unprivileged.sh").string(), tree.string()},
               {"HOME=/root", "VENDREL_TESTDATA="}, capture::err, bin, own ? "/usr/bin:/bin" : nullptr);
}

// A build folder with the given tests (CTestTestfile.cmake lines) and the
// cache entries the script reads, its own last run's log among them; with
// a deps folder holding the stand-in SDL3, its program prog is linked
// against it, as a build against that folder links the tree's programs.
fs::path make_tree(const fs::path &at, const std::string &tests, const fs::path &deps, const char *name = "tree")
{
    const fs::path tree = at / name;
    fs::create_directories(tree / "Testing" / "Temporary");
    write_file(tree / "CTestTestfile.cmake", tests);
    write_file(tree / "CMakeCache.txt", "VENDREL_TESTDATA:PATH=\nVENDREL_DEPS_DIR:PATH=" + deps.string() +
                                            "\nSDL3_DIR:PATH=" + (deps / "sdl3/lib/cmake/SDL3").string() + "\n");
    if (fs::exists(deps / "sdl3")) {
        EXPECT_EQ(linked_program(tree / "prog", deps), "");
    }
    write_file(tree / "Testing" / "Temporary" / "LastTest.log", "the tree's own last run\n");
    // An old time, so a rewrite within the same second still shows.
    const struct timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
    utimes((tree / "Testing" / "Temporary" / "LastTest.log").c_str(), old);
    return tree;
}

struct kept_log {
    std::string text;
    time_t mtime = 0;
};

kept_log last_log(const fs::path &tree)
{
    struct stat st = {};
    const fs::path log = tree / "Testing" / "Temporary" / "LastTest.log";
    stat(log.c_str(), &st);
    return {read_file(log), st.st_mtime};
}

// Every file of the tree still belongs to the user running the test.
std::string not_given_back(const fs::path &tree)
{
    for (const auto &e : fs::recursive_directory_iterator(tree)) {
        struct stat st = {};
        if (lstat(e.path().c_str(), &st) == 0 && st.st_uid != geteuid())
            return e.path().string() + " belongs to " + std::to_string(st.st_uid);
    }
    return "";
}

// A folder below at/locked, which only root may enter, as the set-up's
// cache in root's home is; with the stand-in SDL3 when asked.
fs::path locked(const fs::path &at, const std::string &name, bool with_sdl3)
{
    const fs::path deps = at / "locked" / name;
    fs::create_directories(deps);
    fs::permissions(at / "locked", fs::perms::owner_all);
    if (with_sdl3) {
        EXPECT_EQ(fake_sdl3(deps, name), "");
    }
    return deps;
}

// A folder whose unshare answers as it does in a chroot whose / is no
// mount point, for the front of PATH.
fs::path without_mount_namespace(const fs::path &at)
{
    const fs::path bin = at / "bin";
    write_file(bin / "unshare", "#!/bin/sh\necho 'unshare: cannot change root filesystem propagation: Invalid "
                                "argument' >&2\nexit 1\n");
    fs::permissions(bin / "unshare", fs::perms::owner_all);
    return bin;
}

// The script and what it sources in a checkout of its own that user nobody
// can reach, for the runs that must not depend on where this one is.
fs::path own_checkout(const fs::path &at)
{
    const fs::path checkout = at / "checkout";
    for (const char *script : {"scripts/test_unprivileged.sh", "scripts/common.sh"})
        if (!fs::exists(checkout / script)) {
            fs::create_directories((checkout / script).parent_path());
            fs::copy_file(fs::path(VENDREL_SOURCE_DIR) / script, checkout / script);
        }
    return checkout;
}

void expect_parts(const std::string &text, const std::vector<std::string> &parts)
{
    for (const std::string &part : parts)
        EXPECT_NE(text.find(part), std::string::npos) << "no \"" << part << "\" in: " << text;
}

void expect_one_line(const run_result &r)
{
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "more than one line:\n" << r.out;
}

const std::string kCacheHint = "the set-up's cache in a folder user nobody can read (VENDREL_DEPS_DIR=/var/cache/"
                               "vendrel-deps bash scripts/test.sh sets it up and builds the tree against it)";

// The same advice for a tree scripts/test.sh does not build (build-release/).
std::string other_tree_hint(const fs::path &tree)
{
    return "the set-up's cache in a folder user nobody can read (VENDREL_DEPS_DIR=/var/cache/vendrel-deps bash "
           "scripts/setup.sh sets it up, then cmake -B " +
           tree.string() + " -DVENDREL_DEPS_DIR=/var/cache/vendrel-deps and cmake --build " + tree.string() +
           " build the tree against it)";
}

std::string skip_reason(bool with_cmake)
{
    if (geteuid() != 0)
        return "the script lends the tree to user nobody only when root runs it";
    return missing_build_tool(with_cmake);
}

} // namespace

TEST(UnprivilegedScript, ARefusedTreeKeepsItsOwnLastLog)
{
    const fs::path at = test_folders::temp("unprivileged");
    const fs::path tree = make_tree(at, "# no tests\n", at / "deps");
    const kept_log before = last_log(tree);
    const run_result r = run_script(tree);
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.out.find("holds no tests"), std::string::npos) << r.out;
    const kept_log after = last_log(tree);
    EXPECT_EQ(after.text, before.text);
    EXPECT_EQ(after.mtime, before.mtime);

    // A tree that never ran keeps having no log, and no Testing folder.
    fs::remove_all(tree / "Testing");
    EXPECT_EQ(run_script(tree).code, 2);
    EXPECT_FALSE(fs::exists(tree / "Testing"));
}

TEST(UnprivilegedScript, WithoutAPrivateMountItNamesWhatItNeedsInOneLine)
{
    if (const std::string skip = skip_reason(false); !skip.empty())
        GTEST_SKIP() << skip;
    const fs::path at = test_folders::temp("unprivileged");
    const fs::path deps = locked(at, "deps", true);
    const fs::path checkout = own_checkout(at), bin = without_mount_namespace(at);
    // build/ is the tree scripts/test.sh builds again; any other is
    // configured again by hand.
    for (const fs::path &place : {checkout / "build", at / "tree"}) {
        SCOPED_TRACE(place);
        const fs::path tree = make_tree(place.parent_path(), "add_test(runs \"" + (place / "prog").string() + "\")\n",
                                        deps, place.filename().c_str());
        const kept_log before = last_log(tree);

        const run_result r = run_script(tree, bin, checkout);
        EXPECT_EQ(r.code, 1) << r.out;
        expect_one_line(r);
        expect_parts(r.out, {"test_unprivileged: user nobody cannot reach " + (deps / "sdl3/lib").string(),
                             "(it may not enter " + (at / "locked").string() + ")",
                             "(unshare: cannot change root filesystem propagation: Invalid argument)",
                             "give it " + (place == checkout / "build" ? kCacheHint : other_tree_hint(tree)),
                             "or run where / is a mount point"});
        EXPECT_EQ(not_given_back(tree), "");
        EXPECT_EQ(last_log(tree).text, before.text);
        EXPECT_EQ(last_log(tree).mtime, before.mtime);
    }
    // The README's account of the unprivileged run gives the same advice.
    EXPECT_NE(readme_text().find(kCacheHint), std::string::npos);
}

TEST(UnprivilegedScript, WithAPrivateMountTheTestsRunAsNobodyAndSeeTheCache)
{
    if (const std::string skip = skip_reason(false); !skip.empty())
        GTEST_SKIP() << skip;
    if (system("unshare --mount --propagation private true 2>/dev/null") != 0)
        GTEST_SKIP() << "no private mount namespace can be made here";
    const fs::path at = test_folders::temp("unprivileged");
    const fs::path deps = locked(at, "deps", true);
    // prog loads the SDL3 of the locked folder, as nobody.
    const fs::path tree = make_tree(at, "add_test(as_nobody \"" + (at / "tree/prog").string() + "\" 65534)\n", deps);
    const run_result r = run_script(tree);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(last_log(tree).text.find("as_nobody"), std::string::npos) << "the run's own log is the tree's new one";
    EXPECT_EQ(not_given_back(tree), "");
}

// A tree built against a cache nobody can reach, then moved to one it can
// as the refusal advises (configured again with the other VENDREL_DEPS_DIR,
// as scripts/test.sh does, and built), where no mount namespace can be made.
TEST(UnprivilegedScript, ATreeMovedToAReachableCacheRunsAsNobodyWithoutAMount)
{
    if (const std::string skip = skip_reason(true); !skip.empty())
        GTEST_SKIP() << skip;
    const fs::path at = test_folders::temp("unprivileged");
    const fs::path old_deps = locked(at, "deps-home", true);
    const fs::path new_deps = at / "deps-var";
    ASSERT_EQ(fake_sdl3(new_deps, "var"), "");
    const fs::path project = at / "project", tree = at / "tree";
    write_project(project);
    auto configure = [&](const fs::path &deps) {
        const run_result r = script_trees::configure(project, tree, at, {"-DVENDREL_DEPS_DIR=" + deps.string()});
        EXPECT_EQ(r.code, 0) << r.out;
    };
    auto build = [&] {
        const run_result r = cmake({"--build", tree.string()}, at);
        EXPECT_EQ(r.code, 0) << r.out;
    };
    const fs::path bin = without_mount_namespace(at);
    configure(old_deps);
    build();

    // Configured for the new cache but not yet built: its program still
    // loads SDL3 from the old one, which is what counts.
    configure(new_deps);
    run_result r = run_script(tree, bin, own_checkout(at));
    EXPECT_EQ(r.code, 1) << r.out;
    expect_one_line(r);
    expect_parts(r.out, {"user nobody cannot reach " + (old_deps / "sdl3/lib").string() + " (it may not enter " +
                             (at / "locked").string() + ")",
                         other_tree_hint(tree)});
    EXPECT_EQ(r.out.find(new_deps.string()), std::string::npos) << r.out;
    EXPECT_EQ(not_given_back(tree), "");

    build();
    r = run_script(tree, bin, own_checkout(at));
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(last_log(tree).text.find("loads_as_nobody"), std::string::npos);
    EXPECT_EQ(not_given_back(tree), "");
}
