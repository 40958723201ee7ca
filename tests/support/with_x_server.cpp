// Runs a command on an X server (Xvfb) of its own, for the tests.
//
//   with_x_server [--timeout SECONDS] [--screen WxHxD] [--server-arg ARG]... [--] COMMAND [ARGS...]
//   with_x_server [--timeout SECONDS] [--screen WxHxD] [--server-arg ARG]...
//
// Each --server-arg is passed on to Xvfb (-r, say, for no key repeat).
//
// The server picks its display number itself (-displayfd): it takes the
// first one whose sockets it can bind, and the abstract socket belongs to
// the network namespace, so a run in a chroot or a container with a /tmp of
// its own (and no lock files of ours to see) still never lands on a display
// another server holds. Once the server takes connections, COMMAND runs with
// DISPLAY and XAUTHORITY set (a cookie of this run's own, in a private
// folder), in a process group of its own. The server does not reset when
// its last client leaves, so one client's start never meets another's end.
// Without COMMAND, the display and
// the cookie file are printed on two lines and the server is kept until
// standard input closes (the caller ended, however it ended).
//
// The server, its cookie file and its sockets are gone when this program
// ends, whatever ended it: the command's end, the time limit (the command's
// group gets TERM, then KILL 5 s on, and the exit code is 124, as timeout(1)
// gives), a TERM, INT or HUP (passed on to the command; exit 128 + signal),
// or a KILL. For that last one the server is kept by a process outside this
// one's process tree, which a runner that kills the whole tree (ctest at its
// time limit) does not reach: it stops the server and removes its files as
// soon as this program is gone. Exit 125 when no server could be started.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char *const kXvfb = "/usr/bin/Xvfb";
// How long a server has to start, a command to go after TERM, a server to
// go after TERM.
constexpr long long kStartMs = 60000;
constexpr long long kGraceMs = 5000;

long long now_ms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

int poll_for(long long until)
{
    const long long left = until - now_ms();
    return left <= 0 ? 0 : (int)(left > 1000000 ? 1000000 : left);
}

void say(const std::string &line)
{
    const std::string text = "with_x_server: " + line + "\n";
    if (write(2, text.data(), text.size()) < 0) {
    }
}

bool write_all(int fd, const std::string &text)
{
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += (size_t)n;
    }
    return true;
}

// Every descriptor from 3 on but the ones kept.
void close_others(std::initializer_list<int> kept)
{
    const long top = sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (top > 0 && top < 65536 ? top : 65536); ++fd) {
        bool keep = false;
        for (int k : kept)
            keep = keep || k == fd;
        if (!keep)
            close(fd);
    }
}

void to_null(int fd)
{
    const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd >= 0) {
        dup2(null_fd, fd);
        close(null_fd);
    }
}

// ---- The cookie file --------------------------------------------------------

void put16(std::string &out, const std::string &field)
{
    out += (char)((field.size() >> 8) & 0xff);
    out += (char)(field.size() & 0xff);
    out += field;
}

// Xauthority entries for the display: the local one that `xauth list :N`
// shows first, as xvfb-run's `xauth add` makes it, and one for any host
// name (a client in a namespace of another name). The server takes the
// cookie from every entry, whatever display it names.
std::string auth_entries(const std::string &number, const std::string &cookie)
{
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    std::string out;
    for (const unsigned family : {256u /* FamilyLocal */, 65535u /* FamilyWild */}) {
        out += (char)(family >> 8);
        out += (char)(family & 0xff);
        put16(out, family == 256 ? std::string(host) : std::string());
        put16(out, number);
        put16(out, "MIT-MAGIC-COOKIE-1");
        put16(out, cookie);
    }
    return out;
}

bool write_file(const std::string &path, const std::string &bytes)
{
    const std::string tmp = path + ".tmp";
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const bool ok = write_all(fd, bytes);
    return close(fd) == 0 && ok && rename(tmp.c_str(), path.c_str()) == 0;
}

// ---- The keeper: the server's parent, outside the caller's process tree ------

struct kept_file {
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
};

kept_file note_file(const std::string &path)
{
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0)
        return {};
    return {path, st.st_dev, st.st_ino};
}

// A file the killed server left, removed only while it is still the one it
// made (another server may have taken the number since).
void remove_if_same(const kept_file &f)
{
    struct stat st{};
    if (!f.path.empty() && lstat(f.path.c_str(), &st) == 0 && st.st_dev == f.dev && st.st_ino == f.ino)
        unlink(f.path.c_str());
}

bool connects(const std::string &number)
{
    for (const bool abstract : {true, false}) {
        const std::string name = "/tmp/.X11-unix/X" + number;
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path + (abstract ? 1 : 0), name.data(), name.size());
        const socklen_t size = (socklen_t)(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) + name.size() +
                                           (abstract ? 0 : 1));
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A connection that sends nothing is no client to the server: it
        // does not reset when it closes.
        const bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&a), size) == 0;
        if (fd >= 0)
            close(fd);
        if (ok)
            return true;
    }
    return false;
}

std::string exit_text(int status)
{
    if (WIFEXITED(status))
        return "exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    return "status " + std::to_string(status);
}

std::string log_tail(const std::string &path)
{
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, (size_t)n);
    close(fd);
    if (text.size() > 2000)
        text = text.substr(text.size() - 2000);
    for (char &c : text)
        if (c == '\n')
            c = ' ';
    return text.find_first_not_of(' ') == std::string::npos ? "" : ": " + text;
}

// The keeper's end: the cookie file and the server's log go with their folder.
[[noreturn]] void remove_folder(const std::string &folder)
{
    for (const char *name : {"/Xauthority", "/Xauthority.tmp", "/Xvfb.log"})
        unlink((folder + name).c_str());
    rmdir(folder.c_str());
    _exit(0);
}

// Starts the server, tells the display on report ("display N"; "failed
// ..." when none came), waits for control to close, then stops the server
// and removes the folder. "ended ..." on report when the server ends first.
// The report closes when all is gone.
[[noreturn]] void keep_server(int control, int report, const std::string &folder, const std::string &screen,
                              const std::vector<std::string> &extra, const std::string &cookie, const sigset_t &mask)
{
    const std::string auth = folder + "/Xauthority", log = folder + "/Xvfb.log";
    int number_pipe[2];
    if (pipe2(number_pipe, O_CLOEXEC) != 0) {
        write_all(report, "failed no pipe for the display number\n");
        remove_folder(folder);
    }
    const pid_t keeper = getpid();
    const pid_t server = fork();
    if (server == 0) {
        // Ends with its keeper, should that be killed too.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != keeper)
            _exit(127);
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        if (number_pipe[1] == 3)
            fcntl(3, F_SETFD, 0);
        else
            dup2(number_pipe[1], 3);
        close_others({3});
        // -noreset: a server resets when its last client leaves, and drops
        // a client that connects meanwhile (a window manager started beside a
        // poll of the root window, say) with "Failed to open the display".
        std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", screen,
                                         "-nolisten", "tcp", "-noreset", "-auth", auth};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(kXvfb, argv.data());
        _exit(127);
    }
    close(number_pipe[1]);
    if (server < 0) {
        write_all(report, "failed cannot start " + std::string(kXvfb) + "\n");
        remove_folder(folder);
    }
    int status = 0;
    bool gone = false;
    const auto stop_server = [&]() {
        if (!gone) {
            kill(server, SIGTERM);
            const long long until = now_ms() + kGraceMs;
            while (!gone && now_ms() < until) {
                if (waitpid(server, &status, WNOHANG) == server)
                    gone = true;
                else
                    poll(nullptr, 0, 20);
            }
            if (!gone) {
                kill(server, SIGKILL);
                waitpid(server, &status, 0);
                gone = true;
            }
        }
    };
    // The number comes once the server listens; end of file when it failed.
    std::string number;
    const long long start_until = now_ms() + kStartMs;
    bool told = false;
    for (;;) {
        pollfd fds[2] = {{number_pipe[0], POLLIN, 0}, {control, POLLIN, 0}};
        if (poll(fds, 2, poll_for(start_until)) <= 0) {
            if (now_ms() >= start_until)
                break;
            continue;
        }
        if (fds[1].revents) {
            stop_server();
            remove_folder(folder);
        }
        char c;
        const ssize_t n = read(number_pipe[0], &c, 1);
        if (n <= 0 || c == '\n') {
            told = n > 0;
            break;
        }
        number += c;
    }
    close(number_pipe[0]);
    const bool valid = told && !number.empty() && number.size() < 6 &&
                       number.find_first_not_of("0123456789") == std::string::npos;
    if (!valid || !write_file(auth, auth_entries(number, cookie))) {
        stop_server();
        write_all(report, "failed " + std::string(valid ? "cannot write the cookie file" : "Xvfb did not start") +
                              " (" + exit_text(status) + ")" + log_tail(log) + "\n");
        remove_folder(folder);
    }
    // It listens by now; a connection proves it (a server that died since
    // or takes none is no display to run on).
    const long long ready_until = now_ms() + kStartMs;
    while (!connects(number)) {
        const bool died = waitpid(server, &status, WNOHANG) == server;
        if (died || now_ms() >= ready_until) {
            gone = died;
            stop_server();
            write_all(report, "failed :" + number + " takes no connections (" + exit_text(status) + ")" +
                                  log_tail(log) + "\n");
            remove_folder(folder);
        }
        poll(nullptr, 0, 20);
    }
    const kept_file socket_file = note_file("/tmp/.X11-unix/X" + number);
    const kept_file lock_file = note_file("/tmp/.X" + number + "-lock");
    write_all(report, "display " + number + "\n");
    for (;;) {
        pollfd fds[1] = {{control, POLLIN, 0}};
        poll(fds, 1, gone ? -1 : 100);
        if (fds[0].revents)
            break;
        if (!gone && waitpid(server, &status, WNOHANG) == server) {
            gone = true;
            write_all(report, "ended early (" + exit_text(status) + ")" + log_tail(log) + "\n");
        }
    }
    const bool clean = !gone;
    stop_server();
    // A server stopped by TERM removes its own sockets; one that had to be
    // killed, or died, leaves them.
    if (!clean || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        remove_if_same(socket_file);
        remove_if_same(lock_file);
    }
    remove_folder(folder);
}

// ---- This program ----------------------------------------------------------

struct keeper_link {
    int control = -1; // closed to stop the server
    int report = -1;  // the keeper's lines; end of file once all is gone
    bool ended = false; // the report reached its end
    std::string buffered;
    std::string display, auth;
};

// Reads the keeper's next line (without its newline) until `until`; false
// at its end or the deadline.
bool next_line(keeper_link &k, std::string &line, long long until)
{
    for (;;) {
        const size_t end = k.buffered.find('\n');
        if (end != std::string::npos) {
            line = k.buffered.substr(0, end);
            k.buffered.erase(0, end + 1);
            return true;
        }
        pollfd fd = {k.report, POLLIN, 0};
        if (poll(&fd, 1, poll_for(until)) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = read(k.report, buffer, sizeof buffer);
        if (n <= 0) {
            k.ended = true;
            return false;
        }
        k.buffered.append(buffer, (size_t)n);
    }
}

// Tells the keeper to stop and waits until it has (the report's end).
void stop_keeper(keeper_link &k)
{
    if (k.control >= 0)
        close(k.control);
    k.control = -1;
    std::string line;
    const long long until = now_ms() + 3 * kGraceMs;
    while (k.report >= 0 && next_line(k, line, until))
        if (line.rfind("failed ", 0) == 0)
            say("no X server: " + line.substr(7));
        else if (line.rfind("ended ", 0) == 0)
            say("the X server " + line);
    if (k.report >= 0)
        close(k.report);
    k.report = -1;
}

bool start_keeper(keeper_link &k, const std::string &screen, const std::vector<std::string> &extra, long long until,
                  const sigset_t &mask)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/vendrel-x-XXXXXX";
    if (!mkdtemp(folder.data())) {
        say("cannot make a folder for the cookie in " + folder + ": " + strerror(errno));
        return false;
    }
    unsigned char raw[16];
    if (getrandom(raw, sizeof raw, 0) != (ssize_t)sizeof raw) {
        say("no random bytes for the cookie");
        rmdir(folder.c_str());
        return false;
    }
    const std::string cookie(reinterpret_cast<const char *>(raw), sizeof raw);
    k.auth = folder + "/Xauthority";
    if (!write_file(k.auth, auth_entries("", cookie))) {
        say("cannot write " + k.auth + ": " + strerror(errno));
        rmdir(folder.c_str());
        return false;
    }
    int control[2], report[2];
    if (pipe2(control, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) {
        say("no pipes");
        return false;
    }
    std::fflush(nullptr);
    const pid_t middle = fork();
    if (middle == 0) {
        // Out of the caller's session and process tree: the keeper's parent
        // ends at once, so a kill of this tree does not reach it.
        setsid();
        if (fork() != 0)
            _exit(0);
        close(control[1]);
        close(report[0]);
        // Signals as the caller had them; SIGPIPE stays ignored, so that a
        // report to a caller gone does not end the keeper before its work.
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        to_null(0);
        to_null(1);
        to_null(2);
        close_others({control[0], report[1]});
        keep_server(control[0], report[1], folder, screen, extra, cookie, mask);
    }
    close(control[0]);
    close(report[1]);
    k.control = control[1];
    k.report = report[0];
    if (middle < 0) {
        say("cannot start the server's keeper");
        close(k.control);
        close(k.report);
        unlink(k.auth.c_str());
        rmdir(folder.c_str());
        return false;
    }
    waitpid(middle, nullptr, 0);
    std::string line;
    if (!next_line(k, line, until)) {
        say("no X server came up in time");
        stop_keeper(k);
        return false;
    }
    if (line.rfind("display ", 0) != 0) {
        say("no X server: " + (line.rfind("failed ", 0) == 0 ? line.substr(7) : line));
        stop_keeper(k);
        return false;
    }
    k.display = ":" + line.substr(8);
    return true;
}

int usage()
{
    std::fprintf(stderr, "usage: with_x_server [--timeout SECONDS] [--screen WxHxD] [--server-arg ARG]... [--] "
                         "[COMMAND [ARGS...]]\n");
    return 125;
}

} // namespace

int main(int argc, char **argv)
{
    long long limit_ms = -1;
    std::string screen = "1280x1024x24";
    std::vector<std::string> extra;
    int first = 1;
    for (; first < argc; ++first) {
        const std::string a = argv[first];
        if (a == "--") {
            ++first;
            break;
        }
        if (a == "--timeout" && first + 1 < argc) {
            char *end = nullptr;
            const double s = std::strtod(argv[++first], &end);
            if (!end || *end || !(s > 0))
                return usage();
            limit_ms = (long long)(s * 1000);
        } else if (a == "--screen" && first + 1 < argc) {
            screen = argv[++first];
        } else if (a == "--server-arg" && first + 1 < argc) {
            extra.push_back(argv[++first]);
        } else if (a.rfind("--", 0) == 0) {
            return usage();
        } else {
            break;
        }
    }
    const long long started = now_ms();
    const long long deadline = limit_ms > 0 ? started + limit_ms : -1;

    // Signals are read from a descriptor, so none lands between the checks
    // below; every child gets the mask it came with back.
    sigset_t wanted, before;
    sigemptyset(&wanted);
    for (int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&wanted, s);
    sigprocmask(SIG_BLOCK, &wanted, &before);
    const int signals = signalfd(-1, &wanted, SFD_CLOEXEC);
    signal(SIGPIPE, SIG_IGN);

    keeper_link k;
    const long long start_until = deadline > 0 && deadline < started + kStartMs ? deadline : started + kStartMs;
    if (!start_keeper(k, screen, extra, start_until, before))
        return 125;

    const bool hold = first >= argc;
    pid_t command = -1;
    if (hold) {
        if (!write_all(1, k.display + "\n" + k.auth + "\n")) {
            stop_keeper(k);
            return 125;
        }
    } else {
        std::fflush(nullptr);
        command = fork();
        if (command == 0) {
            setpgid(0, 0);
            sigprocmask(SIG_SETMASK, &before, nullptr);
            signal(SIGPIPE, SIG_DFL);
            setenv("DISPLAY", k.display.c_str(), 1);
            setenv("XAUTHORITY", k.auth.c_str(), 1);
            execvp(argv[first], argv + first);
            std::fprintf(stderr, "with_x_server: cannot run %s: %s\n", argv[first], strerror(errno));
            _exit(127);
        }
        if (command < 0) {
            say(std::string("cannot start ") + argv[first]);
            stop_keeper(k);
            return 125;
        }
        // Also here, so a signal that comes before the child's own call
        // finds the group.
        setpgid(command, command);
    }

    int code = -1;
    int stopping = 0;        // the signal that stops the command
    long long kill_at = -1;  // when the command's group gets KILL
    bool timed_out = false;
    bool input_open = hold;
    for (;;) {
        long long until = deadline;
        if (kill_at > 0 && (until < 0 || kill_at < until))
            until = kill_at;
        // A negative descriptor (the keeper's report once it ended) is passed over.
        std::vector<pollfd> fds = {{signals, POLLIN, 0}, {k.report, POLLIN, 0}};
        if (input_open)
            fds.push_back({0, POLLIN, 0});
        const int ready = poll(fds.data(), fds.size(), until < 0 ? -1 : poll_for(until));
        const long long now = now_ms();
        if (ready < 0 && errno != EINTR)
            break;
        if (kill_at > 0 && now >= kill_at) {
            if (command > 0)
                killpg(command, SIGKILL);
            kill_at = -1;
            if (hold)
                break;
        }
        if (deadline > 0 && now >= deadline && !timed_out && stopping == 0) {
            timed_out = true;
            stopping = SIGTERM;
            if (!hold) {
                say("time limit (" + std::to_string(limit_ms / 1000) + " s) reached: stopping the command");
                killpg(command, SIGTERM);
                kill_at = now + kGraceMs;
            }
        }
        if (hold && stopping != 0)
            break;
        if (ready <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            if (read(signals, &info, sizeof info) == (ssize_t)sizeof info && info.ssi_signo != SIGCHLD &&
                stopping == 0) {
                stopping = (int)info.ssi_signo;
                if (hold)
                    break;
                killpg(command, stopping);
                kill_at = now + kGraceMs;
            }
            if (command > 0) {
                // Its group's stragglers (a window manager, a background
                // job) go while the command's pid still holds the group.
                siginfo_t child{};
                if (waitid(P_PID, (id_t)command, &child, WEXITED | WNOHANG | WNOWAIT) == 0 && child.si_pid == command) {
                    killpg(command, SIGTERM);
                    int status = 0;
                    waitpid(command, &status, 0);
                    code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                    break;
                }
            }
        }
        if (fds[1].revents) {
            std::string line;
            if (next_line(k, line, now)) {
                say("the X server on " + k.display + " " + line);
            } else if (k.ended) {
                // The keeper is gone: nothing more will come.
                close(k.report);
                k.report = -1;
                say("the X server's keeper ended early");
            }
        }
        if (input_open && fds.size() > 2 && fds[2].revents) {
            char buffer[256];
            if (read(0, buffer, sizeof buffer) <= 0)
                break;
        }
    }
    stop_keeper(k);
    if (timed_out)
        return 124;
    if (stopping != 0)
        return 128 + stopping;
    return code < 0 ? 125 : code;
}
