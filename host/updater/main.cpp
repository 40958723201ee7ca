// vendrel-updater: installs a downloaded release over the project folder.
// The game starts a private copy of it and ends; it waits for the game,
// downloads and checks the archive, backs up the saves, copies the new
// files over the old ones while keeping the player's, and starts the
// setup program. Everything it prints goes to update.log in the project;
// a failure report is also shown to the player, in a box or on a terminal.
//
// usage: vendrel-updater ROOT URL PID VERSION SHA256
#include "base/text/text.h"
#include "base/os/download_limits.h"
#include "base/os/os.h"
#include "base/os/process.h"
#include "base/services.h"
#include "host/update/update.h"
#include "host/updater/updater.h"
#include "mods/mod_archive.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct failure {
    std::string text;
};

void say(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string errno_text(int err) { return std::strerror(err); }

// A signal that asks the updater to end (a closed console, Ctrl-C, the
// system shutting down): noted here, taken at the next step.
volatile sig_atomic_t g_stop_signal = 0;

extern "C" void on_stop_signal(int sig) { g_stop_signal = sig; }

int stop_requested(void) { return g_stop_signal != 0; }

void catch_stop_signals()
{
    struct sigaction action = {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction old = {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler != SIG_IGN)
            sigaction(sig, &action, nullptr);
    }
}

// Thrown when a stop signal was taken; nothing of the project has changed.
struct stopped {};

void check_stop()
{
    if (g_stop_signal)
        throw stopped{};
}

// The game ends moments after it starts the updater. One still there after
// the bound (hung on its way out, or its id taken by another process) ends
// the update rather than holding it for ever; the bound is a setting
// (VENDREL_UPDATE_CLOSE_TIMEOUT, seconds).
void wait_for(long pid)
{
    const unsigned long long bound = host_getenv_positive("UPDATE_CLOSE_TIMEOUT", 60);
    const auto start = std::chrono::steady_clock::now();
    while (pid > 0 && (kill((pid_t)pid, 0) == 0 || errno == EPERM)) {
        check_stop();
        const auto waited = std::chrono::steady_clock::now() - start;
        if ((unsigned long long)std::chrono::duration_cast<std::chrono::seconds>(waited).count() >= bound)
            throw failure{"the game did not close"};
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Limits that keep a silent or dripping server from holding the update for
// ever: the connection within 15 s, at least 1 KiB/s over any 30 s, and the
// whole download within an hour. Each is a setting (VENDREL_UPDATE_...).
const download_limits kLimits = {15, 1024, 30, 3600};

// curl's exit code for a failed download, or 0 when it was written.
int download(const std::string &url, const fs::path &out)
{
    const std::vector<std::string> limits = download_limits_curl_args(download_limits_from_settings("UPDATE", kLimits));
    std::vector<const char *> args = {"-s", "--fail"};
    for (const std::string &a : limits)
        args.push_back(a.c_str());
    args.push_back(nullptr);
    update_get_result got;
    if (update_get(url.c_str(), out.c_str(), args.data(), 0, kZipMaxArchiveBytes, stop_requested, &got) == 1)
        return 0;
    switch (got.outcome) {
    case UPDATE_GET_TOO_LARGE:
        throw failure{"download failed (the archive is larger than " + std::to_string(kZipMaxArchiveBytes >> 20) +
                      " MiB)"};
    case UPDATE_GET_WRITE_FAILED:
        throw failure{"download failed (" + out.string() + " cannot be written: " + errno_text(got.write_errno) + ")"};
    case UPDATE_GET_STOPPED: throw stopped{};
    case UPDATE_GET_NO_CURL: throw failure{"download failed (curl cannot be started)"};
    case UPDATE_GET_REFUSED_ADDRESS:
        throw failure{std::string("download failed (it was sent on to ") + got.address +
                      ", which is not an allowed address)"};
    case UPDATE_GET_TOO_MANY_REDIRECTS: throw failure{"download failed (more than 5 redirects)"};
    default: return got.curl_exit != 0 ? got.curl_exit : 22;
    }
}

// A package made where files carry no Unix modes (a zip from Windows)
// unpacks its programs without the right to run them: the setup program,
// which is started next, gets it wherever it may be read.
void make_runnable(const fs::path &program)
{
    struct stat st;
    if (lstat(program.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        chmod(program.c_str(), (st.st_mode & 07777) | 0100 | ((st.st_mode & 0044) >> 2));
}

// The new version: the one folder at the package's top. Anything beside it
// (a second folder, a file) is named and refused, as nothing tells which
// folder would be the release.
fs::path package_folder(const fs::path &unpacked)
{
    std::vector<std::string> top;
    fs::path folder;
    std::error_code ec;
    for (auto it = fs::directory_iterator(unpacked, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const bool is_folder = it->is_directory() && !it->is_symlink();
        top.push_back(it->path().filename().string() + (is_folder ? "/" : ""));
        if (is_folder)
            folder = it->path();
    }
    if (top.empty())
        throw failure{"the update package is empty"};
    if (top.size() == 1 && !folder.empty())
        return folder;
    std::sort(top.begin(), top.end());
    const size_t shown = 8;
    std::string list;
    for (size_t i = 0; i < top.size() && i < shown; ++i)
        list += (i ? ", " : "") + top[i];
    if (top.size() > shown)
        list += " and " + std::to_string(top.size() - shown) + " more";
    throw failure{"the update package must hold only the new version's folder, but its top holds " + list};
}

std::string first_line(const fs::path &p)
{
    FILE *f = file_open_read(p.c_str(), nullptr);
    if (!f)
        return "";
    char line[4096] = {};
    if (!std::fgets(line, sizeof line, f))
        line[0] = '\0';
    std::fclose(f);
    std::string s = line;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

std::string stamp_now()
{
    char buf[32];
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    std::strftime(buf, sizeof buf, "%Y-%m-%d_%H%M%S", &tm);
    return buf;
}

// Started by a player at a terminal (stdin and stdout on one), the report
// goes there as well as to update.log and waits for Enter; started by the
// game (stdin on /dev/null, the output in update.log), a box shows it.
bool g_terminal = false;
// The terminal, where the output was moved to update.log; else -1.
int g_terminal_fd = -1;
fs::path g_project;

void to_terminal(const std::string &text)
{
    for (size_t done = 0; g_terminal_fd >= 0 && done < text.size();) {
        const ssize_t n = write(g_terminal_fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += (size_t)n;
    }
}

// The failure report, saying what the failed step really left.
int report_failure(const std::string &text, const fs::path &work, const fs::path &backup, bool restored)
{
    std::error_code ec;
    if (!work.empty())
        fs::remove_all(work, ec);
    std::string report = "Update failed: " + text + "\n";
    if (restored)
        report += "Your game, saves and settings were not changed by the failed step.\n";
    else
        report += "Some of the game's files could not be put back; reinstall the game. Your saves and settings were "
                  "not changed.\n";
    if (!backup.empty())
        report += "A copy of your saves is in " + backup.string() + "\n";
    std::fputs(report.c_str(), stdout);
    std::fflush(stdout);
    if (g_terminal) {
        to_terminal(report + "Press Enter to close\n");
        say("Press Enter to close");
        std::getchar();
        return 1;
    }
    // Nothing is left to protect: a stop signal, taken or to come, ends the
    // updater rather than waiting for the player behind the box.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction old = {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == on_stop_signal)
            signal(sig, SIG_DFL);
    }
    if (g_stop_signal)
        raise(g_stop_signal);
    report.pop_back();
    std::string why;
    if (!updater_show_box(g_project.string(), "Quarnel in Skarrow Dravik", report, why))
        say("(The report could not be shown in a window: " + why + ")");
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: vendrel-updater ROOT URL PID VERSION SHA256\n");
        return 2;
    }
    const fs::path root = argv[1];
    const std::string url = argv[2];
    const long pid = std::strtol(argv[3], nullptr, 10);
    const std::string version = argv[4];
    const std::string digest = argv[5];

    g_project = root;
    g_terminal = isatty(0) == 1 && isatty(1) == 1;
    // Where an install cut short would not be taken up (another user's
    // folder, or one others may write), nothing is installed, nor even the
    // log written: the report goes where the updater was started.
    if (const char *why = update_folder_refusal(root.c_str())) {
        say("Quarnel in Skarrow Dravik update to " + version);
        return report_failure("nothing can be installed in " + root.string() + ": " + why, {}, {}, true);
    }

    int log = file_open_append_fd((root / "update.log").c_str());
    if (log >= 0) {
        if (g_terminal)
            g_terminal_fd = fcntl(1, F_DUPFD_CLOEXEC, 3);
        dup2(log, 1);
        dup2(log, 2);
        close(log);
    }
    say("Quarnel in Skarrow Dravik update to " + version);
    catch_stop_signals();
    // An earlier install that was cut short is settled before this one
    // looks at anything; the work folders of updaters that did not finish
    // go too.
    update_recover_install(root.c_str());
    update_remove_dead_work_folders();

    fs::path backup;
    fs::path work;
    std::error_code ec;
    bool restored = true;
    try {
        if (update_parse_version(version.c_str()) == 0 || !update_url_allowed(url.c_str()) || digest.size() != 64)
            throw failure{"the update's version, address or digest is not valid"};
        wait_for(pid);

        // Its lock is held until the updater ends, however it ends: a later
        // start removes the folder when this one did not.
        char made[4096];
        if (update_make_work_folder(version.c_str(), made, sizeof made) < 0)
            throw failure{"no work folder (" + std::string(std::strerror(errno)) + ")"};
        work = made;

        say("Downloading " + url);
        const fs::path archive = work / "update.zip";
        const int code = download(url, archive);
        if (code != 0)
            throw failure{"download failed (curl exit " + std::to_string(code) + ")"};
        check_stop();
        std::vector<uint8_t> bytes;
        std::string error;
        if (!mod_read_file_bytes(archive, bytes, &error))
            throw failure{"download failed (" + error + ")"};
        if (updater_hex_digest(bytes) != digest)
            throw failure{"the download's SHA-256 does not match the published one"};

        say("Extracting...");
        std::vector<zip_entry> entries;
        zip_limits limits;
        limits.unix_modes = true;
        if (!zip_read_directory(bytes.data(), bytes.size(), entries, &error, limits) ||
            !zip_extract_entries(bytes.data(), bytes.size(), entries, work / "x", &error, limits))
            throw failure{"the update package cannot be unpacked (" + error + ")"};
        const fs::path fresh = package_folder(work / "x");
        char refused[2048];
        if (!update_package_check(fresh.c_str(), refused, sizeof refused))
            throw failure{refused};
        make_runnable(fresh / VENDREL_PROGRAM_NAME);
        // The last moment a stop leaves everything as it was; once the saves
        // are backed up and the install begins, the update is finished.
        check_stop();

        updater_saves before;
        std::string problem;
        if (!updater_read_saves(root.string(), before, problem))
            throw failure{"the save backup failed (" + problem + ")"};
        if (before.present) {
            std::string made;
            const bool backed_up = updater_back_up_saves(
                root.string(), stamp_now() + "_before_" + version,
                [](const std::string &folder) { say("Backing up your saves and save states to " + folder); }, made,
                problem);
            if (!backed_up)
                throw failure{"the save backup failed (" + problem + ")"};
            backup = made;
        }

        say("Installing (saves, save states and settings are kept)...");
        char why[2048];
        const int installed = update_install_tree(fresh.c_str(), root.c_str(), why, sizeof why);
        if (installed != 1) {
            restored = installed == 0;
            throw failure{why};
        }
        updater_saves after;
        if (before.present && (!updater_read_saves(root.string(), after, problem) || after.digests != before.digests)) {
            if (!updater_restore_saves(root.string(), backup.string(), problem))
                throw failure{"restoring the saves failed (" + problem + ")"};
            say("Your saves were changed during the copy and have been restored from the backup.");
        }

        const std::string rom = first_line(root / "rom.cfg");
        if (rom.empty() || !fs::exists(rom)) {
            const std::string built = first_line(root / "build" / "rom.cfg");
            if (!built.empty() && fs::exists(built)) {
                const std::string text = built + "\n";
                if (!file_write_replace((root / "rom.cfg").c_str(), text.data(), text.size()))
                    throw failure{std::string("rom.cfg cannot be written (") + file_last_problem() + ")"};
                say("Keeping your ROM: " + built);
            }
        }

        // Newer than any rebuilt program, so the next start opens the setup.
        const fs::path setup = root / VENDREL_PROGRAM_NAME;
        if (utimensat(AT_FDCWD, setup.c_str(), nullptr, 0) != 0)
            throw failure{"the setup program is missing"};

        fs::remove_all(work, ec);
        say("");
        say("Done. The setup window opens next: press Generate & rebuild to build the new version.");
        std::string program = setup.string();
        char *child[] = {program.data(), nullptr};
        os_process proc;
        if (!os_process_start(&proc, child, nullptr, root.c_str(), 0))
            say("The setup program could not be started: start " + program + " yourself.");
        return 0;
    } catch (const stopped &) {
        if (!work.empty())
            fs::remove_all(work, ec);
        const int sig = g_stop_signal;
        say("Update stopped (signal " + std::to_string(sig) + "): your game, saves and settings were not changed.");
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
        raise(sig);
        return 128 + sig;
    } catch (const failure &f) {
        return report_failure(f.text, work, backup, restored);
    } catch (const std::exception &e) {
        return report_failure(e.what(), work, backup, restored);
    }
}
