// Tests whose code reads and writes files in the working folder and beside
// the running program. Each such test runs in a copy of this test program
// placed in a fresh folder of its own, started in another fresh folder, so
// parallel tests never see each other's files and nothing lands beside the
// build's own binaries.
#ifndef VENDREL_TESTS_LAUNCHER_ISOLATED_H
#define VENDREL_TESTS_LAUNCHER_ISOLATED_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace isolated {

inline bool in_child() { return std::getenv("LAUNCHER_ISOLATED_CHILD") != nullptr; }

// The folder of the running program (the copy, in a child).
inline std::filesystem::path program_folder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

inline void write_file(const std::filesystem::path &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

inline std::string read_file(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void run_copy(const char *test_name)
{
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/vendrel-launcher-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    fs::path root = tmpl;
    fs::create_directories(root / "bin");
    fs::create_directories(root / "work");
    fs::path program = root / "bin" / "launcher_test_copy";
    fs::copy_file("/proc/self/exe", program);
    fs::permissions(program, fs::perms::owner_all);
    std::string filter = std::string("--gtest_filter=") + test_name;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir((root / "work").c_str()) != 0)
            _exit(126);
        setenv("LAUNCHER_ISOLATED_CHILD", "1", 1);
        execl(program.c_str(), program.c_str(), filter.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    bool ran = fs::exists(root / "work" / ".ran");
    fs::remove_all(root);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the isolated run of " << test_name << " failed";
    EXPECT_TRUE(ran) << test_name << " did not run in its copy";
}

} // namespace isolated

#define ISOLATED_TEST(suite, name)                                                                                    \
    static void suite##_##name##_body();                                                                              \
    TEST(suite, name)                                                                                                 \
    {                                                                                                                 \
        if (!isolated::in_child()) {                                                                                  \
            isolated::run_copy(#suite "." #name);                                                                     \
            return;                                                                                                   \
        }                                                                                                             \
        isolated::write_file(".ran", "1");                                                                            \
        suite##_##name##_body();                                                                                      \
    }                                                                                                                 \
    static void suite##_##name##_body()

#endif
