// cmake/Deps.cmake on a small project of its own: a tree configured against
// one deps folder and then another (as scripts/common.sh configures it with
// VENDREL_DEPS_DIR) compiles against, and loads, the SDL3 of the new one.
#include "tests/scripts/script_trees.h"
#include "tests/support/test_folders.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace script_trees;

namespace {

class DepsFolder : public ::testing::Test {
protected:
    fs::path at, project, tree;

    void SetUp() override
    {
        const std::string missing = missing_build_tool(true);
        if (!missing.empty())
            GTEST_SKIP() << missing;
        at = test_folders::temp("deps-folder");
        project = at / "project";
        tree = at / "tree";
        write_project(project);
    }

    run_result configure(const std::vector<std::string> &options)
    {
        return script_trees::configure(project, tree, at, options);
    }

    // Builds the tree and runs its program: the home of the SDL3 it loaded.
    std::string build_and_run()
    {
        const run_result built = cmake({"--build", tree.string()}, at);
        if (built.code != 0)
            return "build failed: " + built.out;
        const run_result ran = run({(tree / "prog").string()}, {});
        return ran.code == 0 ? ran.out : "prog failed (" + std::to_string(ran.code) + "): " + ran.out;
    }

    // SDL3_DIR in the tree's cache, of whatever type it was given.
    std::string cached_sdl3_dir() const
    {
        std::istringstream cache(read_file(tree / "CMakeCache.txt"));
        for (std::string line; std::getline(cache, line);)
            if (line.rfind("SDL3_DIR:", 0) == 0 && line.find('=') != std::string::npos)
                return line.substr(line.find('=') + 1);
        return "";
    }
};

} // namespace

TEST_F(DepsFolder, ChangedOnABuiltTreeSDL3MovesWithIt)
{
    const fs::path a = at / "deps-a", b = at / "deps-b", empty = at / "deps-empty";
    ASSERT_EQ(fake_sdl3(a, "a"), "");
    ASSERT_EQ(fake_sdl3(b, "b"), "");
    fs::create_directories(empty);

    run_result conf = configure({"-DVENDREL_DEPS_DIR=" + a.string()});
    ASSERT_EQ(conf.code, 0) << conf.out;
    EXPECT_EQ(build_and_run(), "a\n");

    conf = configure({"-DVENDREL_DEPS_DIR=" + b.string()});
    ASSERT_EQ(conf.code, 0) << conf.out;
    const std::string moved =
        "SDL3: VENDREL_DEPS_DIR changed; looking again in " + b.string() + "/sdl3 instead of " + a.string() + "/sdl3";
    EXPECT_NE(conf.out.find(moved), std::string::npos) << conf.out;
    EXPECT_EQ(cached_sdl3_dir(), (b / "sdl3/lib/cmake/SDL3").string());
    EXPECT_EQ(build_and_run(), "b\n");
    // The README tells what the configure step says then.
    EXPECT_NE(readme_text().find("\"SDL3: VENDREL_DEPS_DIR changed; looking again in"), std::string::npos);

    // The same folder written another way is no change.
    conf = configure({"-DVENDREL_DEPS_DIR=" + b.string() + "/"});
    ASSERT_EQ(conf.code, 0) << conf.out;
    EXPECT_EQ(conf.out.find("VENDREL_DEPS_DIR changed"), std::string::npos) << conf.out;
    EXPECT_EQ(cached_sdl3_dir(), (b / "sdl3/lib/cmake/SDL3").string());

    // A deps folder without SDL3 leaves the tree without one, as a new tree
    // configured there would be, rather than on the old folder's.
    conf = configure({"-DVENDREL_DEPS_DIR=" + empty.string()});
    ASSERT_EQ(conf.code, 0) << conf.out;
    EXPECT_NE(conf.out.find("SDL3 not found in " + empty.string()), std::string::npos) << conf.out;
    EXPECT_EQ(cached_sdl3_dir().find(b.string()), std::string::npos) << cached_sdl3_dir();
}

TEST_F(DepsFolder, AnSDL3GivenByHandStaysWhenTheDepsFolderChanges)
{
    const fs::path a = at / "deps-a", b = at / "deps-b", own = at / "own";
    ASSERT_EQ(fake_sdl3(a, "a"), "");
    ASSERT_EQ(fake_sdl3(b, "b"), "");
    ASSERT_EQ(fake_sdl3(own, "own"), "");
    const std::string own_dir = (own / "sdl3-3.2.10/lib/cmake/SDL3").string();

    run_result conf = configure({"-DVENDREL_DEPS_DIR=" + a.string(), "-DSDL3_DIR=" + own_dir});
    ASSERT_EQ(conf.code, 0) << conf.out;
    conf = configure({"-DVENDREL_DEPS_DIR=" + b.string()});
    ASSERT_EQ(conf.code, 0) << conf.out;
    EXPECT_EQ(cached_sdl3_dir(), own_dir);
    EXPECT_EQ(build_and_run(), "own\n");
}
