// A window-system box, tried again while the window system refuses it for a
// moment, and asked for only on a display that answers.
#include "base/os/os.h"
#include "base/os/process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Long enough for an X server on a loaded machine to finish a reset, short
// enough that a display that is truly gone holds up the program's end only
// briefly.
constexpr long long kBoxTriesMs = 3000;
constexpr long long kFirstPauseMs = 50;
constexpr long long kLongestPauseMs = 400;
// A live X server answers a new connection at once, a loaded one within a
// second or two. One that takes it and says nothing (a stopped server) would
// hold SDL's box, and the program, for good: nothing the box does without
// being shown may take longer than kBoxLimitMs.
constexpr long long kAnswerMs = 5000;
constexpr long long kBoxLimitMs = 9000;

bool non_empty(const char *name) { return std::getenv(name) && *std::getenv(name); }

enum class display_state {
    answers, // or cannot be asked beforehand: the box is shown
    closed,  // took the connection and closed it, as while it resets
    absent,  // nothing takes connections there
    silent,  // took the connection and said nothing
};

// The X server's address from DISPLAY: a local one (":N", "unix:N", either
// with ".S" or not) or TCP to a numeric address or localhost ("localhost:N",
// "127.0.0.1:N", "::1:N"). false for the rest (a host name, which only a
// resolver that may wait for long could turn into an address; a socket
// path), which SDL is left to reach.
struct x_address {
    bool local = false;
    sockaddr_storage tcp{};
    socklen_t tcp_size = 0;
    std::string number;
};

bool x_address_of(const std::string &display, x_address &a)
{
    const size_t colon = display.rfind(':');
    if (colon == std::string::npos)
        return false;
    std::string host = display.substr(0, colon);
    const std::string rest = display.substr(colon + 1);
    a.number = rest.substr(0, rest.find('.'));
    if (a.number.empty() || a.number.size() > 5 || a.number.find_first_not_of("0123456789") != std::string::npos)
        return false;
    if (host.empty() || host == "unix") {
        a.local = true;
        return true;
    }
    if (host == "localhost")
        host = "127.0.0.1";
    const int port = 6000 + std::atoi(a.number.c_str());
    if (port > 65535)
        return false;
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    if (inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons((uint16_t)port);
        std::memcpy(&a.tcp, &v4, sizeof v4);
        a.tcp_size = sizeof v4;
        return true;
    }
    if (inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons((uint16_t)port);
        std::memcpy(&a.tcp, &v6, sizeof v6);
        a.tcp_size = sizeof v6;
        return true;
    }
    return false;
}

// A connection to the address without waiting: -1 when nothing takes it
// (errno says why); a TCP one may still be on its way (EINPROGRESS).
int connect_to(const x_address &a, bool abstract)
{
    const int fd = socket(a.local ? AF_UNIX : a.tcp.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    int done;
    if (a.local) {
        // The abstract name first, as Xlib and xcb try it, then the file.
        const std::string name = "/tmp/.X11-unix/X" + a.number;
        sockaddr_un u{};
        u.sun_family = AF_UNIX;
        std::memcpy(u.sun_path + (abstract ? 1 : 0), name.data(), name.size());
        const socklen_t size =
            (socklen_t)(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) + name.size() + (abstract ? 0 : 1));
        done = connect(fd, reinterpret_cast<const sockaddr *>(&u), size);
    } else {
        done = connect(fd, reinterpret_cast<const sockaddr *>(&a.tcp), a.tcp_size);
    }
    if (done == 0 || errno == EINPROGRESS)
        return fd;
    const int why = errno;
    close(fd);
    errno = why;
    return -1;
}

// Whether the X server at DISPLAY answers a new client by the deadline. It
// is asked for a protocol version no server speaks: every one answers that
// at once with a refusal, and the connection never becomes a client whose
// leaving would make the server reset.
display_state x_display_answers(long long deadline, std::string &why)
{
    const std::string display = std::getenv("DISPLAY");
    x_address a;
    if (!x_address_of(display, a))
        return display_state::answers;
    int fd = connect_to(a, true);
    if (fd < 0 && a.local)
        fd = connect_to(a, false);
    if (fd < 0) {
        // A full queue of connections is a moment's refusal; nothing there
        // is no server.
        const bool busy = errno == EAGAIN;
        why = busy ? "DISPLAY " + display + " takes no more connections for now"
                   : "no X server at DISPLAY " + display;
        return busy ? display_state::closed : display_state::absent;
    }
    const unsigned char hello[12] = {'l', 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    size_t sent = 0;
    display_state state = display_state::silent;
    const long long wait = std::min(kAnswerMs, std::max(0LL, deadline - os_monotonic_ms()));
    const long long until = os_monotonic_ms() + wait;
    for (;;) {
        const long long left = until - os_monotonic_ms();
        if (left <= 0)
            break;
        pollfd p = {fd, (short)(sent < sizeof hello ? POLLOUT : POLLIN), 0};
        if (poll(&p, 1, (int)left) <= 0)
            continue;
        if (sent < sizeof hello) {
            const ssize_t n = send(fd, hello + sent, sizeof hello - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += (size_t)n;
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            // A TCP connection refused on its way lands here.
            state = errno == ECONNREFUSED ? display_state::absent : display_state::closed;
            break;
        }
        unsigned char reply[8];
        const ssize_t n = recv(fd, reply, sizeof reply, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        state = n > 0 ? display_state::answers : display_state::closed;
        break;
    }
    close(fd);
    if (state == display_state::absent)
        why = "no X server at DISPLAY " + display;
    else if (state == display_state::closed)
        why = "DISPLAY " + display + " closed the connection before it answered";
    else if (state == display_state::silent)
        why = "no display answered: DISPLAY " + display + " took the connection and said nothing for " +
              std::to_string((wait + 500) / 1000) + " s";
    return state;
}

// The box goes to X (and so may be waited for) when DISPLAY names a server
// and no other window system is asked for or there.
bool box_goes_to_x()
{
    if (!non_empty("DISPLAY"))
        return false;
    const char *driver = std::getenv(non_empty("SDL_VIDEO_DRIVER") ? "SDL_VIDEO_DRIVER" : "SDL_VIDEODRIVER");
    if (driver && *driver)
        return !std::strcmp(driver, "x11");
    return !non_empty("WAYLAND_DISPLAY");
}

} // namespace

extern "C" int os_window_system_named(void)
{
    const char *driver = std::getenv(non_empty("SDL_VIDEO_DRIVER") ? "SDL_VIDEO_DRIVER" : "SDL_VIDEODRIVER");
    if (driver && (!std::strcmp(driver, "dummy") || !std::strcmp(driver, "offscreen")))
        return 0;
    return non_empty("DISPLAY") || non_empty("WAYLAND_DISPLAY");
}

bool os_show_box(const std::function<bool(std::string &why)> &show, std::string &why)
{
    const long long start = os_monotonic_ms();
    const bool to_x = box_goes_to_x();
    long long pause = kFirstPauseMs;
    int attempts = 0;
    for (;;) {
        ++attempts;
        why.clear();
        display_state state = to_x ? x_display_answers(start + kBoxLimitMs, why) : display_state::answers;
        if (state == display_state::answers) {
            if (show(why))
                return true;
            // SDL's reason for a box on a server gone meanwhile is its
            // fallback's; the one that matters is that the server is gone.
            std::string gone;
            if (to_x) {
                state = x_display_answers(std::min(start + kBoxLimitMs, os_monotonic_ms() + 1000), gone);
                if (state != display_state::answers)
                    why = gone;
            } else if (!non_empty("DISPLAY")) {
                why = "no X server: DISPLAY is not set (" + (why.empty() ? std::string("no reason given") : why) + ")";
            }
        }
        // One that never answered will not answer the next time either.
        if (state == display_state::silent)
            break;
        if (os_monotonic_ms() - start + pause > kBoxTriesMs)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        pause = std::min(pause * 2, kLongestPauseMs);
    }
    const long long spent = os_monotonic_ms() - start;
    char tried[96];
    std::snprintf(tried, sizeof tried, " (%d attempt%s in %lld.%lld s)", attempts, attempts == 1 ? "" : "s",
                  spent / 1000, spent % 1000 / 100);
    why = (why.empty() ? std::string("no reason given") : why) + tried;
    return false;
}
