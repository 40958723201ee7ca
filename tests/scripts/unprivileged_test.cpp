// scripts/test_unprivileged.sh on small trees of its own: the tree is
// always given back, the tree's own last test log is never rewritten by the
// script's count of its tests, and where no private mount namespace can be
// made (a chroot whose / is no mount point) it says in one line what it needs.
#include "base/os/process.h"
#include "tests/support/test_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct script_run {
    int code = -1;
    std::string err;
};

// The script as a player runs it, with bin first on PATH (for a stand-in
// unshare) when given.
script_run run_script(const fs::path &tree, const fs::path &bin = {})
{
    std::string path = "PATH=";
    if (!bin.empty())
        path += bin.string() + ":";
    const char *inherited = getenv("PATH");
    path += inherited ? inherited : "/usr/bin:/bin";
    std::vector<std::string> env = {path, "HOME=/root", "VENDREL_TESTDATA="};
    for (const char *keep : {"LANG", "TMPDIR"})
        if (const char *v = getenv(keep))
            env.push_back(std::string(keep) + "=" + v);
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string script = std::string(VENDREL_SOURCE_DIR) + "/scripts/test_unprivileged.sh";
    std::string tree_arg = tree.string();
    char bash[] = "bash";
    char *argv[] = {bash, const_cast<char *>(script.c_str()), tree_arg.data(), nullptr};
    os_process proc;
    script_run r;
    if (!os_process_start(&proc, argv, envp.data(), nullptr, OS_PROCESS_PIPE_STDERR))
        return r;
    char buf[4096];
    ssize_t n;
    while ((n = read(proc.err_fd, buf, sizeof buf)) > 0)
        r.err.append(buf, (size_t)n);
    r.code = os_process_wait(&proc);
    return r;
}

void write_file(const fs::path &p, const std::string &text)
{
    std::ofstream(p, std::ios::binary) << text;
}

std::string read_file(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A build folder with the given tests (CTestTestfile.cmake lines) and the
// cache entries the script reads, its own last run's log among them.
fs::path make_tree(const fs::path &at, const std::string &tests, const fs::path &deps)
{
    const fs::path tree = at / "tree";
    fs::create_directories(tree / "Testing" / "Temporary");
    write_file(tree / "CTestTestfile.cmake", tests);
    write_file(tree / "CMakeCache.txt", "VENDREL_TESTDATA:PATH=\nVENDREL_DEPS_DIR:PATH=" + deps.string() +
                                            "\nSDL3_DIR:PATH=" + (deps / "sdl3/lib/cmake/SDL3").string() + "\n");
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

// A cache folder that user nobody cannot reach: below a folder only root
// may enter, as the set-up's cache in root's home is.
fs::path locked_deps(const fs::path &at)
{
    const fs::path locked = at / "locked";
    fs::create_directories(locked / "deps" / "sdl3" / "lib");
    fs::permissions(locked, fs::perms::owner_all);
    return locked / "deps";
}

} // namespace

TEST(UnprivilegedScript, ARefusedTreeKeepsItsOwnLastLog)
{
    const fs::path at = test_folders::temp("unprivileged");
    const fs::path tree = make_tree(at, "# no tests\n", at / "deps");
    const kept_log before = last_log(tree);
    const script_run r = run_script(tree);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("holds no tests"), std::string::npos) << r.err;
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
    if (geteuid() != 0)
        GTEST_SKIP() << "the script lends the tree to user nobody only when root runs it";
    const fs::path at = test_folders::temp("unprivileged");
    const fs::path deps = locked_deps(at);
    const fs::path tree = make_tree(at, "add_test(runs /bin/true)\n", deps);
    // unshare as it answers in a chroot whose / is no mount point.
    const fs::path bin = at / "bin";
    fs::create_directories(bin);
    write_file(bin / "unshare", "#!/bin/sh\necho 'unshare: cannot change root filesystem propagation: Invalid "
                                "argument' >&2\nexit 1\n");
    fs::permissions(bin / "unshare", fs::perms::owner_all);
    const kept_log before = last_log(tree);

    const script_run r = run_script(tree, bin);
    EXPECT_EQ(r.code, 1) << r.err;
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "more than one line:\n" << r.err;
    for (const std::string &part :
         std::vector<std::string>{"test_unprivileged: user nobody cannot reach ", deps.string(), "(it may not enter " + (at / "locked").string(),
          "(unshare: cannot change root filesystem propagation: Invalid argument)",
          "the set-up's cache in a folder nobody can read (VENDREL_DEPS_DIR=/var/cache/vendrel-deps bash "
          "scripts/test.sh",
          "or run where / is a mount point"})
        EXPECT_NE(r.err.find(part), std::string::npos) << "no \"" << part << "\" in: " << r.err;
    EXPECT_EQ(not_given_back(tree), "");
    EXPECT_EQ(last_log(tree).text, before.text);
    EXPECT_EQ(last_log(tree).mtime, before.mtime);
}

TEST(UnprivilegedScript, WithAPrivateMountTheTestsRunAsNobodyAndSeeTheCache)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the script lends the tree to user nobody only when root runs it";
    if (system("unshare --mount --propagation private true 2>/dev/null") != 0)
        GTEST_SKIP() << "no private mount namespace can be made here";
    const fs::path at = test_folders::temp("unprivileged");
    const fs::path deps = locked_deps(at);
    const fs::path tree = make_tree(
        at, "add_test(as_nobody /bin/sh -c \"test `id -u` = 65534 && test -d '" + (deps / "sdl3/lib").string() + "'\")\n",
        deps);
    const script_run r = run_script(tree);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(last_log(tree).text.find("as_nobody"), std::string::npos) << "the run's own log is the tree's new one";
    EXPECT_EQ(not_given_back(tree), "");
}
