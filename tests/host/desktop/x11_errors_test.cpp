// A read of a window that is gone, as SDL makes of a window manager's frame
// destroyed under it, does not end the program; other X errors still do.
#include "tests/host/desktop/run_files.h"
#include "tests/host/desktop/run_program.h"
#include "tests/support/outside_tools.h"
#include "tests/support/test_folders.h"
#include "tests/support/x_server.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using run_files::slurp;

namespace {

const std::string kProbe = std::string(VENDREL_BINARY_DIR) + "/tests/host/x11_error_probe";

} // namespace

TEST(X11Errors, AReadOfAGoneWindowIsIgnoredAndTheRestStillEndTheProgram)
{
    if (std::string m = missing_tool({kXvfb}); !m.empty())
        FAIL() << m;
    const fs::path dir = test_folders::in_build("x11-errors");
    struct row {
        const char *handler, *request;
        const char *out; // the probe's exit and its "alive"
        const char *err; // in its stderr
    };
    const row rows[] = {
        // Xlib's own handler: what the program did before.
        {"keep", "read", "exit 1\n", "X Error of failed request:  BadWindow"},
        // Ignored, through a second start of SDL's video too.
        {"ignore", "read", "alive\nexit 0\n", "X11: a window read after it was gone (request 40, window 0x"},
        {"ignore", "write", "exit 1\n", "X Error of failed request:  BadWindow"},
    };
    std::string script;
    for (size_t i = 0; i < std::size(rows); ++i)
        script += "\"$0\" " + std::string(rows[i].handler) + " " + rows[i].request + " >out" + std::to_string(i) +
                  ".txt 2>err" + std::to_string(i) + ".txt; echo \"exit $?\" >>out" + std::to_string(i) + ".txt; ";
    program_options o;
    o.cwd = dir.string();
    o.env = {{"SDL_VIDEO_DRIVER", "x11"}, {"SDL_VIDEODRIVER", ""}, {"ASAN_OPTIONS", "detect_leaks=0"}};
    program_result r = run_program(with_x_server(120, "640x480x24", {"/bin/sh", "-c", script, kProbe}), o);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(std::string(rows[i].handler) + " " + rows[i].request);
        const std::string err = slurp(dir / ("err" + std::to_string(i) + ".txt"));
        EXPECT_EQ(slurp(dir / ("out" + std::to_string(i) + ".txt")), rows[i].out) << err;
        EXPECT_NE(err.find(rows[i].err), std::string::npos) << err;
    }
    // Told once however often it happens.
    const std::string ignored = slurp(dir / "err1.txt");
    EXPECT_EQ(ignored.find("X11: a window read", ignored.find("X11: a window read") + 1), std::string::npos)
        << ignored;
}
