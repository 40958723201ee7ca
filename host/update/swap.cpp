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
// It is written whole through a temporary and a rename, and only ever in
// the project folder. The updater holds a lock on the project folder while
// it installs, so a start meanwhile leaves its files to it. The player's
// files are never in the record.
//
// A record found at the next start is trusted only as far as it could be
// the user's own install's: it and the project folder are that user's and
// closed to others, every file is reached from the folder without following
// a link, and an ".update-new" or ".update-old" copy is acted on only where
// the record's step makes one. A record that is not an install's, or that
// cannot be settled, is set aside once, so that no start reads it again.
#include "host/update/update.h"
#include "base/os/os.h"
#include "base/services.h"
#include "base/text/text.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char kRecordName[] = UPDATE_RECORD_NAME;
const char kRecordTemporary[] = UPDATE_RECORD_NAME ".tmp";
const char kRecordSetAside[] = UPDATE_RECORD_NAME ".failed";
const char kRecordMagic[] = "vendrel-update-swap-1";

// The longest record an install writes: the magic, the phase and every
// entry at its longest (kind, path, two NULs).
constexpr uint64_t kRecordMaxBytes = sizeof kRecordMagic + sizeof "stage" +
                                     (uint64_t)(UPDATE_MAX_FILES + UPDATE_MAX_FOLDERS) * (3 + UPDATE_MAX_PATH + 1);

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

// The parts of a relative path, split at each "/".
std::vector<std::string> parts_of(const std::string &path)
{
    std::vector<std::string> parts;
    for (size_t at = 0;;) {
        const size_t slash = path.find('/', at);
        parts.push_back(path.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
        if (slash == std::string::npos)
            return parts;
        at = slash + 1;
    }
}

// A name the install gives files of its own: the copies beside a file
// ("<name>.update-new", "<name>.update-old"), and at the top the record and
// its temporaries. A package holding one would have the install take the
// package's file for its own copy, or the other way round.
bool install_own_name(const std::string &part, bool top)
{
    return ends_with(part, ".update-new") || ends_with(part, ".update-old") ||
           (top && part.compare(0, sizeof kRecordName - 1, kRecordName) == 0);
}

// A path an install may put in its record: relative, inside the project,
// not too long, never a name the install uses for itself, and never one of
// the player's files nor anything in a folder of theirs. Empty when it is
// one; why it is not otherwise.
std::string unusable_path(const std::string &path, bool directory)
{
    if (path.empty() || path.size() > UPDATE_MAX_PATH)
        return "a path of " + std::to_string(path.size()) + " bytes";
    const std::vector<std::string> parts = parts_of(path);
    std::string walked;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string &part = parts[i];
        walked += (i ? "/" : "") + part;
        if (part.empty() || part == "." || part == "..")
            return path + ", a path that leaves the install";
        if (install_own_name(part, i == 0))
            return path + ", a name the install uses for itself";
        if (update_kept_file(walked.c_str(), directory || i + 1 < parts.size()))
            return path + ", which no update installs";
    }
    return "";
}

// The record as the install wrote it, or why the text cannot be one.
std::string decode(const std::string &text, record &r)
{
    const std::string not_record = "it is not an install record";
    size_t at = 0;
    // The next field; false when the text ends first (a record cut short is
    // never half trusted).
    const auto next = [&](std::string &field) {
        const size_t end = text.find('\0', at);
        if (end == std::string::npos)
            return false;
        field.assign(text, at, end - at);
        at = end + 1;
        return true;
    };
    std::string magic, kind, path;
    if (!next(magic) || magic != kRecordMagic || !next(r.phase))
        return not_record;
    if (r.phase != "stage" && r.phase != "swap" && r.phase != "done")
        return not_record;
    while (at < text.size()) {
        if (!next(kind) || !next(path))
            return not_record;
        const bool dir = kind == "D";
        if (!dir && kind != "F0" && kind != "F1")
            return not_record;
        const std::string why = unusable_path(path, dir);
        if (!why.empty())
            return "it names " + why;
        if (dir)
            r.dirs.push_back(path);
        else
            r.files.push_back({path, kind == "F1"});
        if (r.dirs.size() > UPDATE_MAX_FOLDERS || r.files.size() > UPDATE_MAX_FILES)
            return "it names more files or folders than an install has";
    }
    return "";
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
    if (file_write_private(path.c_str(), text.data(), text.size()) != 1)
        throw failure{"copy failed (" + path.string() + ": " + file_last_problem() + ")"};
    // The record is on disk before any step it describes.
    sync_folder(project);
    r.phase = phase;
}

// Takes the folder lock an install holds on an open project; false when
// another holds it.
bool lock_folder(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

// The project open and locked; -1 when it cannot be opened or another
// holds the lock.
int lock_project(const fs::path &project)
{
    const int fd = open(project.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 && !lock_folder(fd)) {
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

// ---- Reaching the install's files -------------------------------------------

// Why what is open as fd may be changed by someone but the running user
// (root when root runs it): another owner, or write rights for others (a
// group of the user's alone is no other user); null when it is closed to
// them. A sticky folder open to all is no exception: the names another
// user put in it are theirs.
const char *not_own(int fd, const char *what)
{
    static thread_local std::string why;
    switch (file_others_access(fd)) {
    case FILE_OTHERS_NONE: return nullptr;
    case FILE_OTHERS_OWN_IT: why = std::string(what) + " belongs to another user"; break;
    case FILE_OTHERS_MAY_WRITE: why = std::string("other users may write ") + what; break;
    default: why = std::string(what) + " cannot be examined (" + errno_text(errno) + ")"; break;
    }
    return why.c_str();
}

// The same for the project folder open as dir (-1: it could not be opened).
const char *not_own_folder(int dir) { return dir < 0 ? "the folder cannot be opened" : not_own(dir, "the folder"); }

// The folder holding a path's last part, reached from the project one part
// at a time, never through a link, and, for a record found (not one this
// run wrote), each folder on the way closed to other users. dir is -1 when
// it cannot be reached: missing when a folder on the way is simply not
// there, why says what stands in the way otherwise.
struct place {
    int dir = -1;
    std::string name;
    bool missing = false;
    std::string why;
    place() = default;
    place(const place &) = delete;
    place &operator=(const place &) = delete;
    ~place()
    {
        if (dir >= 0)
            close(dir);
    }
};

void reach(int project, const std::string &path, bool found, place &at)
{
    const std::vector<std::string> parts = parts_of(path);
    at.name = parts.back();
    int fd = fcntl(project, F_DUPFD_CLOEXEC, 0);
    std::string walked;
    for (size_t i = 0; fd >= 0 && i + 1 < parts.size(); ++i) {
        walked += (i ? "/" : "") + parts[i];
        const int next = openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int err = errno;
        close(fd);
        fd = next;
        const char *why = nullptr;
        if (fd < 0) {
            at.missing = err == ENOENT;
            at.why = walked + (err == ELOOP || err == ENOTDIR ? " is a link or no folder"
                                                             : " cannot be opened (" + errno_text(err) + ")");
        } else if (found && (why = not_own(fd, "it"))) {
            at.why = walked + ": " + why;
            close(fd);
            fd = -1;
        }
    }
    at.dir = fd;
}

// What stands under a name in a folder: nothing, a file of the install's
// (for a record found, one of the running user's own), or something else
// (a link, a folder, another user's file), which is left as it is.
enum presence { ABSENT, OWN_FILE, FOREIGN };

presence look(int dir, const std::string &name, bool found = true)
{
    struct stat st;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? ABSENT : FOREIGN;
    return S_ISREG(st.st_mode) && (!found || st.st_uid == geteuid()) ? OWN_FILE : FOREIGN;
}

void say_left(const fs::path &project, const std::string &path, const std::string &why)
{
    std::fprintf(stderr, "[update] %s is left as it is: %s\n", (project / path).c_str(), why.c_str());
}

// Puts the project back as the record found it, or finishes the install;
// true when nothing is left to do. Only files the record names are
// touched, under their install names, and a copy beside one only where the
// record's step makes it: "stage" makes the ".update-new" copies; "swap"
// moves them in, keeping each old file ("F1") as ".update-old"; "done"
// leaves only those old copies. Anything else is named and left. found:
// the record was found at a start, not written by this run.
bool settle(int project, const fs::path &where, const record &r, bool found)
{
    bool whole = true;
    const std::string foreign = "it is a link, a folder or another user's";
    const auto each = [&](const entry &e) {
        place at;
        reach(project, e.path, found, at);
        if (at.dir < 0) {
            if (!at.missing) {
                say_left(where, e.path, at.why);
                whole = false;
            }
            return;
        }
        const std::string staged = at.name + ".update-new", old = at.name + ".update-old";
        const std::string base = e.path.substr(0, e.path.size() - at.name.size());
        const presence target = look(at.dir, at.name, found), n = look(at.dir, staged, found),
                       o = look(at.dir, old, found);
        // Something the install never makes (a link, a folder, another
        // user's file) under one of its names: it stays, and the files are
        // not as the install would have them.
        const auto left_foreign = [&](const std::string &name) {
            say_left(where, base + name, foreign);
            whole = false;
        };
        const auto remove = [&](const std::string &name, presence p) {
            if (p == FOREIGN)
                left_foreign(name);
            else if (p == OWN_FILE && unlinkat(at.dir, name.c_str(), 0) != 0 && errno != ENOENT)
                whole = false;
        };
        const auto unexplained = [&](const std::string &name, presence p, const char *why) {
            if (p == FOREIGN)
                left_foreign(name);
            else if (p != ABSENT)
                say_left(where, base + name, why);
        };
        if (r.phase == "swap") {
            if (!e.had_old) {
                unexplained(old, o, "the update kept no old file of that name");
                // A new file that had no old one, moved in: it goes.
                if (n == ABSENT)
                    remove(at.name, target);
            } else if (o == OWN_FILE) {
                if (renameat(at.dir, old.c_str(), at.dir, at.name.c_str()) != 0)
                    whole = false;
            } else if (o == FOREIGN) {
                left_foreign(old);
            }
            remove(staged, n);
        } else if (r.phase == "stage") {
            unexplained(old, o, "the update had kept no old file yet");
            remove(staged, n);
        } else {
            if (e.had_old)
                remove(old, o);
            else
                unexplained(old, o, "the update kept no old file of that name");
            unexplained(staged, n, "the update had put every new file in place");
        }
    };
    if (r.phase == "done") {
        for (const entry &e : r.files)
            each(e);
    } else {
        for (auto e = r.files.rbegin(); e != r.files.rend(); ++e)
            each(*e);
        for (auto d = r.dirs.rbegin(); d != r.dirs.rend(); ++d) {
            place at;
            reach(project, *d, found, at);
            if (at.dir >= 0)
                unlinkat(at.dir, at.name.c_str(), AT_REMOVEDIR); // only when empty: nothing of the player's goes
        }
    }
    fsync(project);
    if (whole && unlinkat(project, kRecordName, 0) != 0 && errno != ENOENT)
        whole = false;
    return whole;
}

// ---- The test hook ----------------------------------------------------------

// VENDREL_UPDATE_TEST_STOP="<phase>:<n>" stops the updater (SIGSTOP) at the
// n-th file of that phase, so that a test can kill it exactly there:
// "stage" after the file was copied in, "swap" between its two renames,
// "done" after its old copy was removed. "<phase>:<path>" stops at the file
// of that path in the project.
void test_stop(const char *phase, size_t n, const std::string &path)
{
    const char *at = host_getenv("UPDATE_TEST_STOP");
    if (!at)
        return;
    const size_t len = std::strlen(phase);
    if (std::strncmp(at, phase, len) != 0 || at[len] != ':')
        return;
    const char *which = at + len + 1;
    if (path == which || (*which >= '0' && *which <= '9' && std::strtoull(which, nullptr, 10) == n))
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

// Why a package cannot be installed whatever the project holds: a name in
// it that the install uses for itself; empty when there is none.
std::string package_problem(const fs::path &from)
{
    for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), from).string();
        const std::vector<std::string> parts = parts_of(rel);
        if (install_own_name(parts.back(), parts.size() == 1))
            return "the update package holds a name the install uses for itself: " + rel;
    }
    return "";
}

// Walks what an install would put in from the package at `from`, leaving
// out the player's kinds of files: visit(entry, path inside, is a folder)
// for each; a false return ends the walk.
template <class Visit> void for_each_installed(const fs::path &from, Visit visit)
{
    for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path rel = fs::relative(it->path(), from);
        const bool dir = it->is_directory() && !it->is_symlink();
        if (update_kept_file(rel.c_str(), dir)) {
            if (dir)
                it.disable_recursion_pending();
            continue;
        }
        if (!visit(*it, rel, dir))
            return;
    }
}

// Whether the package holds a file an install would put in: one that is
// not the player's. A package without one would install nothing and say
// it was done.
bool package_has_files(const fs::path &from)
{
    bool found = false;
    for_each_installed(from, [&](const fs::directory_entry &e, const fs::path &, bool) {
        found = e.is_regular_file() && !e.is_symlink();
        return !found;
    });
    return found;
}

// What the install will do, found before anything changes: the folders to
// make and the files to put in. A name the install uses for itself, a file
// where a folder must go, a target that is no regular file, a name the
// install needs for its own copy of a file already taken, or more than an
// install can hold (what the record of one may name) refuses the whole
// install here.
record plan(const fs::path &from, const fs::path &to)
{
    const std::string refused = package_problem(from);
    if (!refused.empty())
        throw failure{refused};
    record r;
    std::error_code ec;
    for_each_installed(from, [&](const fs::directory_entry &entry, const fs::path &rel, bool dir) {
        const fs::path target = to / rel;
        const std::string why = unusable_path(rel.string(), dir);
        if (!why.empty())
            throw failure{"copy failed (" + target.string() + ": the update may not hold " + why + ")"};
        const fs::file_status st = fs::symlink_status(target, ec);
        if (dir) {
            if (fs::is_directory(st)) {
                // New files go in through it: a folder the recovery would
                // not enter holds none.
                const int fd = open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                const std::string opened = fd < 0 ? "it cannot be opened (" + errno_text(errno) + ")" : "";
                const char *why = fd < 0 ? opened.c_str() : not_own(fd, "it");
                const std::string reason = why ? why : "";
                if (fd >= 0)
                    close(fd);
                if (!reason.empty())
                    throw failure{"copy failed (" + target.string() + ": " + reason + ")"};
                return true;
            }
            if (fs::exists(st))
                throw failure{"copy failed (" + target.string() + ": a file stands where a folder must go)"};
            r.dirs.push_back(rel.string());
        } else if (entry.is_regular_file()) {
            if (fs::exists(st) && !fs::is_regular_file(st))
                throw failure{"copy failed (" + target.string() + ": not a regular file)"};
            const bool had_old = fs::exists(st);
            r.files.push_back({rel.string(), had_old});
            // The copies this install makes are the only ones it removes
            // again: a name it needs that is taken is not taken from its
            // holder.
            const auto free_for_copy = [&](const char *suffix) {
                const fs::path own = with_suffix(target, suffix);
                if (fs::exists(fs::symlink_status(own, ec)))
                    throw failure{"copy failed (" + own.string() + ": the update needs that name for its own copy of " +
                                  rel.string() + ", and something is there)"};
            };
            free_for_copy(".update-new");
            if (had_old)
                free_for_copy(".update-old");
        }
        return true;
    });
    if (r.files.size() > UPDATE_MAX_FILES || r.dirs.size() > UPDATE_MAX_FOLDERS)
        throw failure{"copy failed (the update holds more than " + std::to_string(UPDATE_MAX_FILES) +
                      " files or new folders)"};
    return r;
}

void stage(const fs::path &from, const fs::path &to, const record &r)
{
    // Closed to other users whatever the umask, as the recovery needs them.
    for (const std::string &d : r.dirs)
        if (mkdir((to / d).c_str(), 0755) != 0 && errno != EEXIST)
            throw failure{"copy failed (" + (to / d).string() + ": " + errno_text(errno) + ")"};
    size_t n = 0;
    for (const entry &e : r.files) {
        copy_new(from / e.path, with_suffix(to / e.path, ".update-new"));
        test_stop("stage", ++n, e.path);
    }
}

void swap(const fs::path &to, const record &r)
{
    size_t n = 0;
    for (const entry &e : r.files) {
        const fs::path target = to / e.path;
        if (e.had_old && rename(target.c_str(), with_suffix(target, ".update-old").c_str()) != 0)
            throw failure{"copy failed (" + target.string() + ": " + errno_text(errno) + ")"};
        test_stop("swap", ++n, e.path);
        if (rename(with_suffix(target, ".update-new").c_str(), target.c_str()) != 0)
            throw failure{"copy failed (" + target.string() + ": " + errno_text(errno) + ")"};
    }
}

void finish(const fs::path &to, const record &r)
{
    size_t n = 0;
    for (const entry &e : r.files) {
        if (e.had_old)
            unlink(with_suffix(to / e.path, ".update-old").c_str());
        test_stop("done", ++n, e.path);
    }
    sync_folder(to);
    unlink((to / kRecordName).c_str());
}

// ---- The folders an install may go through ---------------------------------

// The most entries the look through the project's folders before an update
// is offered reads: a project holding the largest install, eight times
// over, with its build and the player's files, is judged whole. One with
// more is refused, as the look cannot vouch for what it did not read.
constexpr size_t kFolderLookLimit = UPDATE_MAX_PROJECT_ENTRIES;

// The folders the updater itself reads and writes, which the install
// leaves out: the saves it backs up (and puts back when they changed
// during the install) with every folder inside, and the folder of the
// backups, where it makes a new one.
const char kSavesFolder[] = "build/saves";
const char kBackupsFolder[] = "save-backups";

// A folder of the project reached from it one part at a time, never
// through a link; -1 with errno when it cannot be.
int open_inside(int project, const std::string &relative)
{
    int fd = fcntl(project, F_DUPFD_CLOEXEC, 0);
    for (const std::string &part : parts_of(relative)) {
        if (fd < 0)
            break;
        const int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int err = errno;
        close(fd);
        fd = next;
        errno = err;
    }
    return fd;
}

// What an entry is (S_IFDIR, S_IFLNK, ...), without following a link; 0
// when it is gone.
mode_t kind_of(DIR *d, const dirent *e)
{
    switch (e->d_type) {
    case DT_DIR: return S_IFDIR;
    case DT_LNK: return S_IFLNK;
    case DT_REG: return S_IFREG;
    case DT_UNKNOWN: break;
    default: return S_IFSOCK; // a FIFO, device or socket: neither file nor folder of a release
    }
    struct stat st;
    return fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? st.st_mode & S_IFMT : 0;
}

// Why an update may not be installed through the folders inside the
// project (open as project): the first of them, nearest the top first,
// that another user owns or others may write, or that cannot be looked
// into; a link, which the install neither follows nor replaces and which
// the package may name; or a project too large to judge. Empty when there
// is none. Before the package is known, any folder of the project may be
// one the install writes into or through, but for the player's own (saves,
// backups, screenshots), which it never enters, and links under the
// player's files' names, which it never touches. The saves the updater
// backs up are judged all through, and the backups' folder itself.
std::string folder_inside_refusal(int project)
{
    struct folder {
        std::string relative;
        bool saves = false; // in the saves the updater reads and writes
        bool alone = false; // judged, not looked into
    };
    std::deque<folder> folders = {{"", false, false}};
    size_t looked = 0;
    while (!folders.empty()) {
        const folder at = folders.front();
        folders.pop_front();
        const std::string &relative = at.relative;
        const std::string what = relative.empty() ? "the folder" : "the folder " + relative;
        const int fd = relative.empty() ? fcntl(project, F_DUPFD_CLOEXEC, 0) : open_inside(project, relative);
        if (fd < 0) {
            // Gone since it was listed: nothing goes through it.
            if (errno == ENOENT)
                continue;
            if (errno == ELOOP || errno == ENOTDIR)
                return relative + " is a link, which an update neither goes through nor replaces";
            return what + " cannot be opened (" + errno_text(errno) + ")";
        }
        if (const char *why = relative.empty() ? nullptr : not_own(fd, what.c_str())) {
            close(fd);
            return why;
        }
        if (at.alone) {
            close(fd);
            continue;
        }
        DIR *d = fdopendir(fd);
        if (!d) {
            const std::string refusal = what + " cannot be read (" + errno_text(errno) + ")";
            close(fd);
            return refusal;
        }
        while (const dirent *e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                continue;
            if (++looked > kFolderLookLimit) {
                closedir(d);
                return "the folder holds more than " + std::to_string(kFolderLookLimit) +
                       " entries, too many for an update to judge";
            }
            const std::string inner = relative.empty() ? e->d_name : relative + "/" + e->d_name;
            if (inner.size() > UPDATE_MAX_PATH)
                continue;
            const bool saves = at.saves || inner == kSavesFolder, backups = inner == kBackupsFolder;
            const mode_t kind = kind_of(d, e);
            if (kind == S_IFLNK) {
                if (saves || backups || !(update_kept_file(inner.c_str(), 0) || update_kept_file(inner.c_str(), 1))) {
                    closedir(d);
                    return inner + " is a link, which an update neither goes through nor replaces";
                }
            } else if (kind == S_IFDIR && (saves || backups || !update_kept_file(inner.c_str(), 1))) {
                folders.push_back({inner, saves, backups});
            }
        }
        closedir(d);
    }
    return "";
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
    const std::string path = relative;
    const std::string name = fs::path(path).filename().string();
    // The folders of the player's saves and save states (each state's
    // picture, the autosave a restart resumes, the net-play settings), of
    // the backups of them and of the screenshots taken in the game.
    if (directory)
        return name == "saves" || name == "save-backups" || name == "screenshots";
    // What the program writes for the player beside config.ini: settings,
    // choices (the remembered ROM, disc and BIOS, the audio interpolation
    // the hotkey cycles), and the update's log; and config.local.ini, the
    // player's own settings over config.ini.
    static const char *const names[] = {
        "config.ini",   "config.local.ini", "keybinds.ini",        "rom.cfg",           "update.ini",
        "disc.cfg",     "bios.cfg",         "extras.ini",          "launcher-window.ini", "imgui.ini",
        "input.ini",    "input.cfg",        "settings.ini",        "runtime_prefs.ini", "moderation.ini",
        "audio_interpolation.txt",          "update.log"};
    for (const char *n : names)
        if (name == n)
            return 1;
    // The player's mod choices, in the mods folder the program uses; a
    // file of that name anywhere else is a release's own.
    const std::string mods_state = "mods/preloaded/state.toml";
    if (path == mods_state || ends_with(path, ("/" + mods_state).c_str()))
        return 1;
    // Saves, states and their pictures and backups by name, wherever the
    // player keeps them; and ROM images, the player's own and the copy the
    // launcher patches for MSU-1 beside it ("<name>.msu1.sfc"), which no
    // release carries.
    for (const char *s : {".srm", ".sav", ".thumb", ".bak", ".state", ".sfc", ".smc", ".fig", ".swc"}) {
        const size_t n = std::strlen(s);
        if (name.size() >= n && strcasecmp(name.c_str() + name.size() - n, s) == 0)
            return 1;
    }
    return 0;
}

extern "C" int update_package_check(const char *from_folder, char *error, size_t size)
{
    copy_out("", error, size);
    std::string why;
    try {
        why = package_problem(from_folder ? from_folder : "");
        if (why.empty() && !package_has_files(from_folder ? from_folder : ""))
            why = "the update package is empty";
    } catch (const std::exception &e) {
        why = std::string("the update package cannot be read (") + e.what() + ")";
    }
    copy_out(why, error, size);
    return why.empty() ? 1 : 0;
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
    // Where the recovery would not take up an install cut short, none begins.
    if (const char *why = not_own_folder(lock)) {
        copy_out("copy failed (" + to.string() + ": " + why + ")", error, size);
        close(lock);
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
        result = !recorded || settle(lock, to, r, false) ? 0 : -1;
    } catch (const std::exception &e) {
        copy_out(e.what(), error, size);
        result = !recorded || settle(lock, to, r, false) ? 0 : -1;
    }
    close(lock);
    return result;
}

extern "C" const char *update_folder_refusal(const char *folder)
{
    static thread_local std::string inside;
    const int dir = folder ? open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
    const char *why = not_own_folder(dir);
    if (!why) {
        inside = folder_inside_refusal(dir);
        why = inside.empty() ? nullptr : inside.c_str();
    }
    if (dir >= 0)
        close(dir);
    return why;
}

extern "C" int update_recover_install(const char *project_folder)
{
    const fs::path project = project_folder ? project_folder : "";
    const fs::path path = project / kRecordName, temporary = project / kRecordTemporary;
    if (project.empty() || (!present(path) && !present(temporary)))
        return UPDATE_RECOVER_NOTHING;
    // Only the install's own folder holds its record: one no other user can
    // change, or the record could be anyone's.
    const int dir = open(project.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const char *why = not_own_folder(dir);
    if (why) {
        std::fprintf(stderr, "[update] the update record in %s is left as it is, with every file it names: %s\n",
                     project.c_str(), why);
        if (dir >= 0)
            close(dir);
        return UPDATE_RECOVER_LEFT;
    }
    if (!lock_folder(dir)) {
        std::fprintf(stderr, "[update] an update of %s is being installed; its files are left to it\n",
                     project.c_str());
        close(dir);
        return UPDATE_RECOVER_BUSY;
    }
    // A record being written when the install was cut short: the one
    // before it (or none, when it was the first) is what was done.
    const presence tmp = look(dir, kRecordTemporary);
    if (tmp == OWN_FILE)
        unlinkat(dir, kRecordTemporary, 0);
    else if (tmp == FOREIGN)
        say_left(project, kRecordTemporary, "it is a link, a folder or another user's");

    int result = UPDATE_RECOVER_NOTHING;
    const int fd = openat(dir, kRecordName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const int open_err = errno;
    struct stat st {};
    record r;
    std::string refused;
    if (fd < 0 && open_err == ENOENT) {
        close(dir);
        return UPDATE_RECOVER_NOTHING;
    }
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (why = not_own(fd, "the record"))) {
        std::fprintf(stderr, "[update] %s is left as it is, with every file it names: %s\n", path.c_str(),
                     fd < 0 && open_err == ELOOP ? "it is a link"
                     : fd < 0                    ? errno_text(open_err).c_str()
                     : why                       ? why
                                                 : "it is not a regular file");
        result = UPDATE_RECOVER_LEFT;
    } else if ((uint64_t)st.st_size > kRecordMaxBytes) {
        refused = "it is " + std::to_string(st.st_size) + " bytes, more than an install's record can be";
    } else {
        std::string text((size_t)st.st_size, '\0');
        size_t got = 0;
        for (ssize_t n = 1; got < text.size() && n > 0; got += n > 0 ? (size_t)n : 0)
            n = read(fd, &text[got], text.size() - got);
        refused = got != text.size() ? "it cannot be read whole" : decode(text, r);
    }
    if (fd >= 0)
        close(fd);

    const fs::path aside = project / kRecordSetAside;
    // The record set aside, so that no start reads it again; what the log
    // says of it, true either way.
    const auto set_aside = [&](const char *kept, const char *not_kept) {
        if (renameat(dir, kRecordName, dir, kRecordSetAside) == 0)
            return std::string(kept) + aside.string();
        return std::string(not_kept) + aside.string() + " (" + errno_text(errno) + "), so the next start reads it again";
    };
    if (result == UPDATE_RECOVER_LEFT) {
        // Not the install's own: nothing of it is touched.
    } else if (!refused.empty()) {
        const std::string kept = set_aside("it is kept as ", "it could not be set aside as ");
        std::fprintf(stderr, "[update] %s cannot be read (%s); the files of the update it describes are left as "
                             "they are, and %s\n",
                     path.c_str(), refused.c_str(), kept.c_str());
        result = UPDATE_RECOVER_FAILED;
    } else if (!settle(dir, project, r, true)) {
        const std::string kept = set_aside("Its record is kept as ", "Its record could not be set aside as ");
        std::fprintf(stderr, "[update] an update cut short in %s could not be %s; some of the game's files could "
                             "not be put back: reinstall the game. Your saves and settings were not changed. %s\n",
                     project.c_str(), r.phase == "done" ? "finished" : "undone", kept.c_str());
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
    close(dir);
    return result;
}

extern "C" void update_recover_at_start(char **argv)
{
    char exe[4096], project[4096];
    if (!os_exe_path(exe, sizeof exe))
        return;
    const bool installed = update_project_folder(project, sizeof project) == 1;
    struct stat before;
    const bool measured = stat("/proc/self/exe", &before) == 0;
    // The updater installs into the project, which holds the program or
    // its build folder (two deep); a record beside those is another's.
    fs::path folder = fs::path(exe).parent_path();
    bool changed = false;
    for (int up = 0; up < 3 && !folder.empty(); ++up) {
        if (installed && folder == project) {
            const int r = update_recover_install(folder.c_str());
            changed = r == UPDATE_RECOVER_UNDONE || r == UPDATE_RECOVER_FINISHED;
        } else {
            for (const char *name : {kRecordName, kRecordTemporary})
                if (present(folder / name))
                    std::fprintf(stderr, "[update] %s is left as it is: it is not in the folder the game is "
                                         "installed in\n",
                                 (folder / name).c_str());
        }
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
