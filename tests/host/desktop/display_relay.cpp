// A stand-in X display for the box tests: it closes its first connections
// at once, as an X server does while it resets, and passes every later one
// on to a real display.
//
//   display_relay REFUSE [TO]
//   display_relay silent
//   display_relay none
//
// REFUSE is how many connections are closed ("all": every one, and TO is not
// needed); TO is the real display (":N"). "silent" takes every connection
// and its opening request and never answers, as a stopped X server does.
// "none" holds a display number where nothing takes connections, as where
// no X server runs. Once it listens, the relay prints the display it serves
// (":M", on an abstract socket of a free number) and its refusals as they
// come ("refused 1", ...), or the connections it took ("silent 1", ...). It
// ends with its parent.
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

socklen_t display_address(int number, sockaddr_un &a)
{
    const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
    a = {};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path + 1, name.data(), name.size());
    return (socklen_t)(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

// listening false: the address is only bound, so that connections to it are
// refused and no server can take the number meanwhile.
int listen_on_free_display(int &number, bool listening = true)
{
    for (number = 850; number < 1000; ++number) {
        sockaddr_un a;
        const socklen_t size = display_address(number, a);
        const std::string file = "/tmp/.X11-unix/X" + std::to_string(number);
        if (access(file.c_str(), F_OK) == 0)
            continue;
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), size) == 0 && (!listening || listen(fd, 16) == 0))
            return fd;
        if (fd >= 0)
            close(fd);
    }
    return -1;
}

int connect_display(int number)
{
    sockaddr_un a;
    const socklen_t size = display_address(number, a);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&a), size) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

bool pass_on(int from, int to)
{
    char buffer[65536];
    const ssize_t n = read(from, buffer, sizeof buffer);
    if (n <= 0)
        return false;
    for (ssize_t done = 0; done < n;) {
        const ssize_t w = write(to, buffer + done, (size_t)(n - done));
        if (w <= 0)
            return false;
        done += w;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const bool silent = argc >= 2 && std::strcmp(argv[1], "silent") == 0;
    const bool none = argc >= 2 && std::strcmp(argv[1], "none") == 0;
    if (argc < 2 || (std::strcmp(argv[1], "all") != 0 && !silent && !none && argc < 3)) {
        std::fprintf(stderr, "usage: display_relay REFUSE|all [:N] | silent | none\n");
        return 2;
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() == 1)
        return 1;
    signal(SIGPIPE, SIG_IGN);
    if (silent || none) {
        int number = 0;
        const int held = listen_on_free_display(number, silent);
        if (held < 0) {
            std::fprintf(stderr, "display_relay: no free display number\n");
            return 1;
        }
        std::printf(":%d\n", number);
        std::fflush(stdout);
        while (none)
            pause();
        // Connections are taken and read from, and kept without a word.
        std::vector<pollfd> fds = {{held, POLLIN, 0}};
        for (long taken = 0;;) {
            if (poll(fds.data(), fds.size(), -1) < 0)
                continue;
            for (size_t i = 1; i < fds.size(); ++i) {
                char request[4096];
                if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) && read(fds[i].fd, request, sizeof request) <= 0) {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                }
            }
            if (fds[0].revents & POLLIN) {
                const int client = accept4(held, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) {
                    fds.push_back({client, POLLIN, 0});
                    std::printf("silent %ld\n", ++taken);
                    std::fflush(stdout);
                }
            }
        }
    }
    const bool refuse_all = std::strcmp(argv[1], "all") == 0;
    const long refuse = refuse_all ? 0 : std::strtol(argv[1], nullptr, 10);
    const int target = argc > 2 && argv[2][0] == ':' ? std::atoi(argv[2] + 1) : -1;
    int number = 0;
    const int listener = listen_on_free_display(number);
    if (listener < 0) {
        std::fprintf(stderr, "display_relay: no free display number\n");
        return 1;
    }
    std::printf(":%d\n", number);
    std::fflush(stdout);
    long refused = 0;
    // Pairs of (client, display) connections, passed on both ways.
    std::vector<std::pair<int, int>> pairs;
    for (;;) {
        std::vector<pollfd> fds = {{listener, POLLIN, 0}};
        for (const auto &p : pairs) {
            fds.push_back({p.first, POLLIN, 0});
            fds.push_back({p.second, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0)
            continue;
        std::vector<std::pair<int, int>> open;
        for (size_t i = 0; i < pairs.size(); ++i) {
            const pollfd &c = fds[1 + 2 * i], &d = fds[2 + 2 * i];
            bool alive = true;
            if (c.revents & (POLLIN | POLLHUP | POLLERR))
                alive = pass_on(pairs[i].first, pairs[i].second);
            if (alive && (d.revents & (POLLIN | POLLHUP | POLLERR)))
                alive = pass_on(pairs[i].second, pairs[i].first);
            if (alive) {
                open.push_back(pairs[i]);
            } else {
                close(pairs[i].first);
                close(pairs[i].second);
            }
        }
        pairs = open;
        if (fds[0].revents & POLLIN) {
            const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0 && (refuse_all || refused < refuse)) {
                // The client's opening request is read first, as a server
                // that drops it would: closed before it writes, the client
                // would die of SIGPIPE instead of reading the refusal.
                pollfd opening = {client, POLLIN, 0};
                char request[4096];
                if (poll(&opening, 1, 5000) > 0 && read(client, request, sizeof request) < 0)
                    std::perror("display_relay: read");
                close(client);
                std::printf("refused %ld\n", ++refused);
                std::fflush(stdout);
            } else if (client >= 0) {
                const int display = connect_display(target);
                if (display < 0)
                    close(client);
                else
                    pairs.push_back({client, display});
            }
        }
    }
}
