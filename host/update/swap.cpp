// Installing a new tree over the project as one step, and taking up an
// install that was cut short (a kill, a power cut).
//
// Every new file is first copied beside its target ("<name>.update-new");
// only when all of them are there do the renames swap them in, each old
// file kept as "<name>.update-old" until the last rename is done. The
// record ".update-swap" in the project says, before each of those steps,
// which files and folders the install touches and how far it has come:
//   "stage"  new files are being copied in: undone by removing them;
//   "swap"   renames are under way, every old file is still kept: undone
//            by putting the old files back;
//   "done"   every new file is in place: finished by removing the old ones.
// It is written whole through a temporary and a rename. The updater holds a
// lock on the project folder while it installs, so a start meanwhile leaves
// its files to it. The player's files are never in the record.
#include "host/update/update.h"
#include "base/os/os.h"
#include "base/services.h"
#include "base/text/text.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char kRecordName[] = ".update-swap";
const char kRecordMagic[] = "vendrel-update-swap-1";

struct failure {
    std::string text;
};

std::string errno_text(int err) { return std::strerror(err); }

bool ends_with(const std::string &s, const char *tail)
{
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// ---- The record -------------------------------------------------------------

struct entry {
    std::string path; // relative to the project
    bool had_old = false;
};

struct record {
    std::string phase;
    std::vector<std::string> dirs; // made by the install, parents first
    std::vector<entry> files;
};

// Fields end in NUL: no file name can hold one.
std::string encode(const record &r)
{
    std::string out;
    const auto field = [&](const std::string &f) {
        out += f;
        out += '\0';
    };
    field(kRecordMagic);
    field(r.phase);
    for (const std::string &d : r.dirs) {
        field("D");
        field(d);
    }
    for (const entry &e : r.files) {
        field(e.had_old ? "F1" : "F0");
        field(e.path);
    }
    return out;
}

// A path of the record: relative, inside the project, and never one of the
// player's files.
bool usable_path(const std::string &path, bool directory)
{
    if (path.empty() || path[0] == '/')
        return false;
    for (const fs::path &part : fs::path(path))
        if (part.empty() || part == "." || part == "..")
            return false;
    return !update_kept_file(path.c_str(), directory);
}

bool decode(const std::string &text, record &r)
{
    std::vector<std::string> fields;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\0', at);
        if (end == std::string::npos)
            return false; // cut short: no record is half trusted
        fields.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    if (fields.size() < 2 || fields[0] != kRecordMagic || fields.size() % 2 != 0)
        return false;
    r.phase = fields[1];
    if (r.phase != "stage" && r.phase != "swap" && r.phase != "done")
        return false;
    for (size_t i = 2; i < fields.size(); i += 2) {
        const std::string &kind = fields[i], &path = fields[i + 1];
        if (kind == "D" && usable_path(path, true))
            r.dirs.push_back(path);
        else if ((kind == "F0" || kind == "F1") && usable_path(path, false))
            r.files.push_back({path, kind == "F1"});
        else
            return false;
    }
    return true;
}

void sync_folder(const fs::path &folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// The record of the step about to begin; r.phase is that step once it is
// on disk, and the last one that was otherwise.
void write_record(const fs::path &project, record &r, const char *phase)
{
    record next = r;
    next.phase = phase;
    const std::string text = encode(next);
    const fs::path path = project / kRecordName;
    if (file_write_own(path.c_str(), text.data(), text.size()) != 1)
        throw failure{"copy failed (" + path.string() + ": " + file_last_problem() + ")"};
    // The record is on disk before any step it describes.
    sync_folder(project);
    r.phase = phase;
}

// The folder lock an install holds; -1 when another holds it (or, with
// wait, when it cannot be had at all).
int lock_project(const fs::path &project)
{
    const int fd = open(project.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

fs::path with_suffix(const fs::path &target, const char *suffix)
{
    fs::path p = target;
    p += suffix;
    return p;
}

bool present(const fs::path &p)
{
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// Puts the project back as the record found it, or finishes the install;
// true when nothing is left to do. Only files the record names are
// touched, and only under their install names.
bool settle(const fs::path &project, const record &r)
{
    bool whole = true;
    if (r.phase == "done") {
        for (const entry &e : r.files)
            if (unlink(with_suffix(project / e.path, ".update-old").c_str()) != 0 && errno != ENOENT)
                whole = false;
    } else {
        for (auto e = r.files.rbegin(); e != r.files.rend(); ++e) {
            const fs::path target = project / e->path, staged = with_suffix(target, ".update-new"),
                           old = with_suffix(target, ".update-old");
            const bool swapped_in = r.phase == "swap" && !present(staged);
            if (present(old)) {
                // In "stage" an old copy beside a target that is there is a
                // leftover of an older run; the target itself is the old file.
                if (r.phase == "swap" || !present(target)) {
                    if (rename(old.c_str(), target.c_str()) != 0)
                        whole = false;
                } else {
                    unlink(old.c_str());
                }
            } else if (!e->had_old && swapped_in) {
                // A new file that had no old one: it goes.
                if (unlink(target.c_str()) != 0 && errno != ENOENT)
                    whole = false;
            }
            if (unlink(staged.c_str()) != 0 && errno != ENOENT)
                whole = false;
        }
        for (auto d = r.dirs.rbegin(); d != r.dirs.rend(); ++d)
            rmdir((project / *d).c_str()); // only when empty: nothing of the player's goes
    }
    sync_folder(project);
    if (whole && unlink((project / kRecordName).c_str()) != 0 && errno != ENOENT)
        whole = false;
    return whole;
}

// ---- The test hook ----------------------------------------------------------

// VENDREL_UPDATE_TEST_STOP="<phase>:<n>" stops the updater (SIGSTOP) at the
// n-th file of that phase, so that a test can kill it exactly there:
// "stage" after the file was copied in, "swap" between its two renames,
// "done" after its old copy was removed.
void test_stop(const char *phase, size_t n)
{
    const char *at = host_getenv("UPDATE_TEST_STOP");
    if (!at)
        return;
    const size_t len = std::strlen(phase);
    if (std::strncmp(at, phase, len) == 0 && at[len] == ':' && std::strtoull(at + len + 1, nullptr, 10) == n)
        raise(SIGSTOP);
}

// ---- Installing -------------------------------------------------------------

// Copies one file to a new name of its own (created exclusively, never
// through a link), flushed to disk, with the source's mode bits. The
// failing call's own errno text on failure.
void copy_new(const fs::path &from, const fs::path &to)
{
    int status = FILE_READ_OK;
    FILE *in = file_open_read(from.c_str(), &status);
    if (!in)
        throw failure{"copy failed (" + from.string() + ": " + file_last_problem() + ")"};
    struct stat st {};
    fstat(fileno(in), &st);
    // Nothing was read through the stream yet: its descriptor is at the start.
    const int err = os_copy_to_new_file(fileno(in), to.c_str(), st.st_mode, 1);
    std::fclose(in);
    if (err)
        throw failure{"copy failed (" + to.string() + ": " + errno_text(err) + ")"};
}

// What the install will do, found before anything changes: the folders to
// make and the files to put in. A file where a folder must go, or a target
// that is no regular file, refuses the whole install here.
record plan(const fs::path &from, const fs::path &to)
{
    record r;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path rel = fs::relative(it->path(), from);
        const bool dir = it->is_directory() && !it->is_symlink();
        if (update_kept_file(rel.c_str(), dir)) {
            if (dir)
                it.disable_recursion_pending();
            continue;
        }
        const fs::path target = to / rel;
        const fs::file_status st = fs::symlink_status(target, ec);
        if (dir) {
            if (fs::is_directory(st))
                continue;
            if (fs::exists(st))
                throw failure{"copy failed (" + target.string() + ": a file stands where a folder must go)"};
            r.dirs.push_back(rel.string());
        } else if (it->is_regular_file()) {
            if (fs::exists(st) && !fs::is_regular_file(st))
                throw failure{"copy failed (" + target.string() + ": not a regular file)"};
            r.files.push_back({rel.string(), fs::exists(st)});
        }
    }
    return r;
}

void stage(const fs::path &from, const fs::path &to, const record &r)
{
    for (const std::string &d : r.dirs)
        if (mkdir((to / d).c_str(), 0777) != 0 && errno != EEXIST)
            throw failure{"copy failed (" + (to / d).string() + ": " + errno_text(errno) + ")"};
    size_t n = 0;
    for (const entry &e : r.files) {
        const fs::path target = to / e.path;
        unlink(with_suffix(target, ".update-new").c_str());
        // An old copy left by an earlier run would be taken for this one's.
        if (e.had_old)
            unlink(with_suffix(target, ".update-old").c_str());
        copy_new(from / e.path, with_suffix(target, ".update-new"));
        test_stop("stage", ++n);
    }
}

void swap(const fs::path &to, const record &r)
{
    size_t n = 0;
    for (const entry &e : r.files) {
        const fs::path target = to / e.path;
        if (e.had_old && rename(target.c_str(), with_suffix(target, ".update-old").c_str()) != 0)
            throw failure{"copy failed (" + target.string() + ": " + errno_text(errno) + ")"};
        test_stop("swap", ++n);
        if (rename(with_suffix(target, ".update-new").c_str(), target.c_str()) != 0)
            throw failure{"copy failed (" + target.string() + ": " + errno_text(errno) + ")"};
    }
}

void finish(const fs::path &to, const record &r)
{
    size_t n = 0;
    for (const entry &e : r.files) {
        unlink(with_suffix(to / e.path, ".update-old").c_str());
        test_stop("done", ++n);
    }
    sync_folder(to);
    unlink((to / kRecordName).c_str());
}

void copy_out(const std::string &text, char *out, size_t size)
{
    if (out && size)
        std::snprintf(out, size, "%s", text.c_str());
}

} // namespace

extern "C" int update_kept_file(const char *relative, int directory)
{
    if (!relative)
        return 0;
    const std::string name = fs::path(relative).filename().string();
    if (directory)
        return name == "saves" || name == "save-backups";
    static const char *const names[] = {"config.ini", "keybinds.ini", "rom.cfg", "update.ini"};
    for (const char *n : names)
        if (name == n)
            return 1;
    for (const char *s : {".srm", ".sav", ".thumb", ".bak", ".state"})
        if (ends_with(name, s))
            return 1;
    return 0;
}

extern "C" int update_install_tree(const char *from_folder, const char *project_folder, char *error, size_t size)
{
    copy_out("", error, size);
    const fs::path from = from_folder, to = project_folder;
    const int lock = lock_project(to);
    if (lock < 0) {
        copy_out("another update of " + to.string() + " is being installed", error, size);
        return 0;
    }
    record r;
    int result = 1;
    bool recorded = false;
    try {
        r = plan(from, to);
        write_record(to, r, "stage");
        recorded = true;
        stage(from, to, r);
        write_record(to, r, "swap");
        swap(to, r);
        write_record(to, r, "done");
        finish(to, r);
    } catch (const failure &f) {
        copy_out(f.text, error, size);
        result = !recorded || settle(to, r) ? 0 : -1;
    } catch (const std::exception &e) {
        copy_out(e.what(), error, size);
        result = !recorded || settle(to, r) ? 0 : -1;
    }
    close(lock);
    return result;
}

extern "C" int update_recover_install(const char *project_folder)
{
    const fs::path project = project_folder ? project_folder : "";
    const fs::path path = project / kRecordName, temporary = with_suffix(path, ".tmp");
    if (project.empty() || (!present(path) && !present(temporary)))
        return UPDATE_RECOVER_NOTHING;
    const int lock = lock_project(project);
    if (lock < 0) {
        std::fprintf(stderr, "[update] an update of %s is being installed; its files are left to it\n",
                     project.c_str());
        return UPDATE_RECOVER_BUSY;
    }
    // A record being written when the install was cut short: the one
    // before it (or none, when it was the first) is what was done.
    unlink(temporary.c_str());
    if (!present(path)) {
        close(lock);
        return UPDATE_RECOVER_NOTHING;
    }
    char *data = nullptr;
    uint64_t bytes = 0;
    record r;
    int result;
    const int status = file_read_whole(path.c_str(), 16u << 20, &data, &bytes);
    if (status != FILE_READ_OK || !decode(std::string(data, (size_t)bytes), r)) {
        std::fprintf(stderr, "[update] %s cannot be read (%s); the files of the update it describes are left as "
                             "they are\n",
                     path.c_str(), status != FILE_READ_OK ? file_last_problem() : "it is not an install record");
        result = UPDATE_RECOVER_FAILED;
    } else if (!settle(project, r)) {
        std::fprintf(stderr, "[update] an update cut short in %s could not be %s; some of the game's files could "
                             "not be put back: reinstall the game. Your saves and settings were not changed.\n",
                     project.c_str(), r.phase == "done" ? "finished" : "undone");
        result = UPDATE_RECOVER_FAILED;
    } else if (r.phase == "done") {
        std::fprintf(stderr, "[update] an update cut short in %s was finished\n", project.c_str());
        result = UPDATE_RECOVER_FINISHED;
    } else {
        std::fprintf(stderr, "[update] an update cut short in %s was undone: the game's files are as they were "
                             "before it\n",
                     project.c_str());
        result = UPDATE_RECOVER_UNDONE;
    }
    std::free(data);
    close(lock);
    return result;
}

extern "C" void update_recover_at_start(char **argv)
{
    char exe[4096];
    if (!os_exe_path(exe, sizeof exe))
        return;
    struct stat before;
    const bool measured = stat("/proc/self/exe", &before) == 0;
    // The project holds the program, or its build folder does (two deep).
    fs::path folder = fs::path(exe).parent_path();
    bool changed = false;
    for (int up = 0; up < 3 && !folder.empty(); ++up) {
        const int r = update_recover_install(folder.c_str());
        changed = changed || r == UPDATE_RECOVER_UNDONE || r == UPDATE_RECOVER_FINISHED;
        if (folder == folder.parent_path())
            break;
        folder = folder.parent_path();
    }
    // This very program may have been one of the files put back or
    // finished: the one now under its name is the one to run.
    struct stat now;
    if (changed && measured && argv && stat(exe, &now) == 0 &&
        (now.st_dev != before.st_dev || now.st_ino != before.st_ino)) {
        std::fflush(nullptr);
        execv(exe, argv);
    }
}
