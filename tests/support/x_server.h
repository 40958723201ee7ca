// The X servers of the tests. Every test that needs a display gets one here,
// never by starting Xvfb or xvfb-run itself.
//
// How to use:
// - A run on a display of its own, in place of
//   {"/usr/bin/timeout", "120", "/usr/bin/xvfb-run", "-a", "-n", N, "-s", "-screen 0 1280x1024x24", cmd...}:
//       run_program(with_x_server(120, "1280x1024x24", {cmd...}), options);
//   The command runs with DISPLAY and XAUTHORITY set (a cookie of its own,
//   as xvfb-run gives: `xauth list "$DISPLAY"` finds it), exit code 124 when
//   the time limit ends it.
// - One display for many runs (a suite's): an x_display, whose display and
//   xauthority go into the runs' environment; stop() (or its end) ends it.
// - A test asks missing_tool({kXvfb, ...}) first, to fail with one line when
//   the set-up is broken.
//
// Why: the server chooses a display no one holds (Xvfb -displayfd, which
// binds the sockets, abstract ones included), where xvfb-run only looks at
// lock files in /tmp, which a chroot, a container or a second checkout's
// suite does not share with us. And the server, its cookie file and sockets
// are gone however the run ends, a time limit or a kill of the whole process
// tree included (see with_x_server.cpp).
#ifndef VENDREL_TESTS_SUPPORT_X_SERVER_H
#define VENDREL_TESTS_SUPPORT_X_SERVER_H

#include "tests/support/outside_tools.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

// The helper program (tests/support/with_x_server.cpp).
inline const std::string kWithXServer = std::string(VENDREL_BINARY_DIR) + "/tests/support/with_x_server";

// The command line that runs command on a server of its own with the screen
// ("WxHxD") and any further arguments for Xvfb ("-r"), stopped after seconds
// (0: by nothing but what runs it, a timeout(1) around it, say).
inline std::vector<std::string> with_x_server(int seconds, const std::string &screen,
                                              const std::vector<std::string> &command,
                                              const std::vector<std::string> &server_args = {})
{
    std::vector<std::string> line = {kWithXServer, "--screen", screen};
    if (seconds > 0) {
        line.push_back("--timeout");
        line.push_back(std::to_string(seconds));
    }
    for (const std::string &a : server_args) {
        line.push_back("--server-arg");
        line.push_back(a);
    }
    line.push_back("--");
    line.insert(line.end(), command.begin(), command.end());
    return line;
}

// A server kept while this lives (or until stop()): display (":N") and
// xauthority stay empty when none could be started, and why says so.
class x_display {
public:
    x_display() = default;
    x_display(const x_display &) = delete;
    x_display &operator=(const x_display &) = delete;
    ~x_display() { stop(); }

    bool start(const std::string &screen = "1280x1024x24")
    {
        stop();
        int to_helper[2], from_helper[2];
        if (pipe2(to_helper, O_CLOEXEC) != 0)
            return fail("no pipe");
        if (pipe2(from_helper, O_CLOEXEC) != 0) {
            close(to_helper[0]);
            close(to_helper[1]);
            return fail("no pipe");
        }
        const pid_t child = fork();
        if (child == 0) {
            dup2(to_helper[0], 0);
            dup2(from_helper[1], 1);
            execl(kWithXServer.c_str(), kWithXServer.c_str(), "--screen", screen.c_str(), (char *)nullptr);
            _exit(127);
        }
        close(to_helper[0]);
        close(from_helper[1]);
        if (child < 0) {
            close(to_helper[1]);
            close(from_helper[0]);
            return fail("cannot start " + kWithXServer);
        }
        pid_ = child;
        input_ = to_helper[1];
        // Two lines once the server takes connections; the end when it failed
        // (its reason is on the test's stderr).
        std::string lines;
        char buffer[512];
        for (;;) {
            pollfd fd = {from_helper[0], POLLIN, 0};
            if (poll(&fd, 1, 90000) <= 0)
                break;
            const ssize_t n = read(from_helper[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            lines.append(buffer, (size_t)n);
            if (std::count(lines.begin(), lines.end(), '\n') >= 2)
                break;
        }
        close(from_helper[0]);
        const size_t first = lines.find('\n');
        const size_t second = first == std::string::npos ? first : lines.find('\n', first + 1);
        if (second == std::string::npos) {
            stop();
            return fail("no X server (" + kWithXServer + " said so on stderr)");
        }
        display = lines.substr(0, first);
        xauthority = lines.substr(first + 1, second - first - 1);
        return true;
    }

    // Ends the server and removes its files; back when they are gone.
    void stop()
    {
        if (input_ >= 0)
            close(input_);
        input_ = -1;
        if (pid_ > 0)
            waitpid(pid_, nullptr, 0);
        pid_ = -1;
        display.clear();
        xauthority.clear();
    }

    std::string display, xauthority, why;

private:
    bool fail(const std::string &reason)
    {
        why = reason;
        return false;
    }
    pid_t pid_ = -1;
    int input_ = -1;
};

#endif
