// The folders a test program makes for itself: under the system's temporary
// folder with a name no other run can hold (mkdtemp), or at a fixed place in
// the build folder. Either kind is removed when the program ends having
// passed; after a failure it stays, to be looked at.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace test_folders {

namespace detail {

namespace fs = std::filesystem;

// What to remove at the end, and how far up to drop parents left empty.
struct kept {
    fs::path path;
    fs::path stop_at;
};

struct registry {
    std::mutex lock;
    std::vector<kept> folders;
    std::map<std::string, fs::path> per_run;
    pid_t owner = ::getpid();
    ~registry()
    {
        // A forked child, or a death test's, that ends through exit() in
        // the middle of a test must not take its parent's folders along.
        const ::testing::UnitTest *run = ::testing::UnitTest::GetInstance();
        if (::getpid() != owner || run->current_test_info() != nullptr || !run->Passed())
            return;
        for (const kept &k : folders) {
            std::error_code ec;
            if (fs::remove_all(k.path, ec) == static_cast<std::uintmax_t>(-1)) {
                // A test took its own rights away somewhere below.
                fs::permissions(k.path, fs::perms::owner_all, fs::perm_options::add, ec);
                for (auto it = fs::recursive_directory_iterator(k.path, ec); !ec && it != fs::end(it);
                     it.increment(ec))
                    if (it->is_directory(ec) && !it->is_symlink(ec))
                        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
                fs::remove_all(k.path, ec);
            }
            for (fs::path up = k.path.parent_path(); !k.stop_at.empty() && up != k.stop_at.parent_path() &&
                                                     up.string().size() >= k.stop_at.string().size();
                 up = up.parent_path()) {
                if (!fs::remove(up, ec))
                    break; // not empty: another test's folder is still there
            }
        }
    }
};

inline registry &folders()
{
    // Made on first use, after gtest's own instance, so it goes first.
    static registry r;
    return r;
}

} // namespace detail

// Removes path (and the parents up to and including stop_at that are then
// empty) when the program ends having passed. Returns path.
inline std::filesystem::path remove_when_passed(const std::filesystem::path &path,
                                                const std::filesystem::path &stop_at = {})
{
    (void)::testing::UnitTest::GetInstance();
    detail::registry &r = detail::folders();
    std::lock_guard<std::mutex> hold(r.lock);
    r.folders.push_back({path, stop_at});
    return path;
}

// A new empty folder <temp>/vendrel-<group>-XXXXXX of this run alone,
// which other users may read (not change), as some tests' other user must;
// removed when the program passes. Throws when none can be made.
inline std::filesystem::path temp(const std::string &group)
{
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / ("vendrel-" + group + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw fs::filesystem_error("mkdtemp", pattern, std::error_code(errno, std::generic_category()));
    fs::permissions(pattern, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    return remove_when_passed(pattern);
}

// The folder temp(group) made the first time this program asked for the
// group, the same one each time after.
inline std::filesystem::path temp_for_run(const std::string &group)
{
    detail::registry &r = detail::folders();
    {
        std::lock_guard<std::mutex> hold(r.lock);
        auto found = r.per_run.find(group);
        if (found != r.per_run.end())
            return found->second;
    }
    std::filesystem::path made = temp(group);
    std::lock_guard<std::mutex> hold(r.lock);
    return r.per_run.emplace(group, made).first->second;
}

// "<suite>.<name>" of the running test ("none" outside one). ctest runs
// each test in a process of its own, side by side with the others of its
// program: a folder in the build that one test writes is named by it.
inline std::string test_name()
{
    const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
    return t ? std::string(t->test_suite_name()) + "." + t->name() : "none";
}

// build/test-runs/<relative>, made when missing and kept as it is
// otherwise; removed whole, with the parents it leaves empty, when the
// program passes: so never a folder that other test programs use at the
// same time (ctest runs them side by side), only one of this program's own.
// Parallel tests share the parents, and one may drop a parent just as
// another makes it: the making is tried again.
inline std::filesystem::path made_in_build(const std::filesystem::path &relative)
{
    namespace fs = std::filesystem;
    const fs::path runs = fs::path(VENDREL_BINARY_DIR) / "test-runs";
    const fs::path p = runs / relative;
    std::error_code ec;
    for (int attempt = 0; attempt < 5 && !fs::is_directory(p); ++attempt)
        fs::create_directories(p, ec);
    if (!fs::is_directory(p))
        throw fs::filesystem_error("create_directories", p, ec);
    return remove_when_passed(p, runs);
}

// The same, emptied first.
inline std::filesystem::path in_build(const std::filesystem::path &relative)
{
    std::filesystem::remove_all(std::filesystem::path(VENDREL_BINARY_DIR) / "test-runs" / relative);
    return made_in_build(relative);
}

} // namespace test_folders
