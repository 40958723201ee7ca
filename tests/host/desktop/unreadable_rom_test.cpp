// floor_play given a ROM path that holds no readable ROM: the stop names
// what stands there, ends with 1, and keeps no crash report, since the
// program did nothing wrong.
#include "tests/host/desktop/run_files.h"
#include "tests/host/desktop/run_program.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

const std::string kPlay = std::string(VENDREL_BINARY_DIR) + "/tools/floor_play/floor_play";

// A socket file left behind at path; false when none can be made there.
bool make_socket(const fs::path &path)
{
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (path.string().size() >= sizeof a.sun_path)
        return false;
    std::strcpy(a.sun_path, path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    bool ok = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

} // namespace

TEST(UnreadableRom, EachKindOfPathIsNamedAndNoCrashReportIsKept)
{
    if (!fs::exists(kPlay))
        GTEST_SKIP() << "floor_play is not built (no SDL3)";
    // As user nobody when the tests run as root, so a file without read
    // permission is unreadable to the program.
    const run_files::nobody_program run("unreadable-rom", kPlay);
    const fs::path &work = run.work;
    const int uid = run.uid;
    std::ofstream(work / "config.ini") << "";
    fs::permissions(work / "config.ini", fs::perms::all);

    fs::create_directories(work / "folder.sfc");
    ASSERT_EQ(mkfifo((work / "pipe.sfc").c_str(), 0666), 0);
    ASSERT_TRUE(make_socket(work / "socket.sfc"));
    fs::create_symlink(work / "loop-b.sfc", work / "loop-a.sfc");
    fs::create_symlink(work / "loop-a.sfc", work / "loop-b.sfc");
    std::ofstream(work / "empty.sfc") << "";
    std::ofstream(work / "locked.sfc", std::ios::binary) << std::string(65536, '\x42');
    fs::permissions(work / "locked.sfc", fs::perms::none);
    const bool locked_readable = uid < 0 && access((work / "locked.sfc").c_str(), R_OK) == 0;

    const struct {
        std::string path;
        const char *why;
    } cases[] = {
        {(work / "folder.sfc").string(), "it is a folder"},
        {(work / "pipe.sfc").string(), "it is a named pipe (FIFO)"},
        {"/dev/null", "it is a device"},
        {(work / "socket.sfc").string(), "it is a socket"},
        {(work / "loop-a.sfc").string(), "its path is a loop of symbolic links"},
        {(work / "missing.sfc").string(), "no file is there; it may have been moved or deleted"},
        {(work / "empty.sfc").string(), "it is empty"},
        {(work / "locked.sfc").string(), "it cannot be opened (Permission denied)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        if (locked_readable && c.path == (work / "locked.sfc").string()) {
            std::printf("[ SKIPPED case ] %s: this user reads a file without read permission\n", c.path.c_str());
            continue;
        }
        program_options o;
        o.cwd = work.string();
        o.uid = uid;
        o.env = run.env();
        o.env.push_back({"VENDREL_CRASH_TEST", ""});
        program_result r = run_program({"/usr/bin/timeout", "120", run.program.string(), "--no-launcher", "--config",
                                        (work / "config.ini").string(), c.path},
                                       o);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        const std::string text = std::string("unable to load rom (") + c.why + "): " + c.path;
        EXPECT_NE(r.err.find("rom refused: " + c.path + ": " + c.why + "\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("stop: " + text + "\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Error: " + text + "\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("FATAL"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("crash report preserved"), std::string::npos) << r.err;
        for (const auto &e : fs::directory_iterator(work))
            EXPECT_NE(e.path().filename().string().rfind("crash_report_", 0), 0u) << e.path();
    }
    fs::permissions(work / "locked.sfc", fs::perms::owner_all);
}
