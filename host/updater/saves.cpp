// The player's saves (build/saves in the project) as the updater backs them
// up before an install and puts them back when they changed during it.
// Everything is reached from the project folder one part at a time and never
// through a link, and the backup is a new folder of the updater's own with
// its files created exclusively: nothing on the way can lead the copy onto
// another file, whoever made the names there.
#include "host/updater/updater.h"
#include "base/hash/hash.h"
#include "base/os/os.h"
#include "base/text/text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

const char kSaves[] = "build/saves";
const char kBackups[] = "save-backups";

// The most backups made under one name (one second's updates).
constexpr int kLastBackupNumber = 99;

// The largest save file read for its digest, as large as an archive may be.
constexpr off_t kLargestSave = (off_t)256 << 20;

struct failure {
    std::string text;
};

std::string errno_text(int err) { return std::strerror(err); }

// A descriptor closed when it goes.
class descriptor {
public:
    explicit descriptor(int fd = -1) : fd_(fd) {}
    descriptor(descriptor &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    descriptor(const descriptor &) = delete;
    descriptor &operator=(const descriptor &) = delete;
    ~descriptor()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

// A folder inside the folder open as dir, never through a link, whose path
// is where; no descriptor when nothing is there.
descriptor open_if_there(int dir, const char *name, const std::string &where)
{
    const int fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT)
        throw failure{where + (errno == ELOOP || errno == ENOTDIR ? " is a link or no folder"
                                                                   : ": " + errno_text(errno))};
    return descriptor(fd);
}

descriptor open_inside(int dir, const char *name, const std::string &where)
{
    descriptor f = open_if_there(dir, name, where);
    if (f.fd() < 0)
        throw failure{where + ": " + errno_text(ENOENT)};
    return f;
}

descriptor open_project(const std::string &project)
{
    descriptor top(open(project.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (top.fd() < 0)
        throw failure{project + ": " + errno_text(errno)};
    return top;
}

// The saves folder of the project open as top; no descriptor when there is
// none.
descriptor open_saves(int top, const std::string &project)
{
    const descriptor build = open_if_there(top, "build", project + "/build");
    return build.fd() < 0 ? descriptor() : open_if_there(build.fd(), "saves", project + "/" + kSaves);
}

// The regular files and the folders in the folder open as dir, whose path
// is where; a link, or an entry that cannot be looked at, is a failure:
// nothing is read or written through one.
void list(int dir, const std::string &where, std::vector<std::string> &files, std::vector<std::string> &folders)
{
    const int listed = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *d = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!d) {
        if (listed >= 0)
            close(listed);
        throw failure{where + ": " + errno_text(errno)};
    }
    std::string bad;
    while (const dirent *e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        struct stat st;
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            bad = where + "/" + e->d_name + ": " + errno_text(errno);
        else if (S_ISLNK(st.st_mode))
            bad = where + "/" + e->d_name + " is a link";
        else if (S_ISDIR(st.st_mode))
            folders.emplace_back(e->d_name);
        else if (S_ISREG(st.st_mode))
            files.emplace_back(e->d_name);
        if (!bad.empty())
            break;
    }
    closedir(d);
    if (!bad.empty())
        throw failure{bad};
}

// A regular file in the folder open as dir, never through a link, with
// its status.
int open_file(int dir, const std::string &name, const std::string &path, struct stat &st)
{
    const int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw failure{path + (errno == ELOOP ? " is a link" : ": " + errno_text(errno))};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        throw failure{path + ": not a regular file"};
    }
    return fd;
}

std::string digest_of(int dir, const std::string &name, const std::string &path)
{
    struct stat st;
    const descriptor fd(open_file(dir, name, path, st));
    if (st.st_size > kLargestSave)
        throw failure{path + ": larger than 256 MiB"};
    std::vector<uint8_t> bytes((size_t)st.st_size);
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(fd.fd(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw failure{path + ": " + errno_text(errno)};
        if (n == 0)
            break;
        got += (size_t)n;
    }
    bytes.resize(got);
    return updater_hex_digest(bytes);
}

// Every file's digest under the folder open as dir, by its path inside.
void read_tree(int dir, const std::string &where, const std::string &inside, std::map<std::string, std::string> &out)
{
    std::vector<std::string> files, folders;
    list(dir, where, files, folders);
    for (const std::string &name : files)
        out[inside + name] = digest_of(dir, name, where + "/" + name);
    for (const std::string &name : folders) {
        const descriptor sub = open_inside(dir, name.c_str(), where + "/" + name);
        read_tree(sub.fd(), where + "/" + name, inside + name + "/", out);
    }
}

// Copies the files and folders under the folder open as from into the
// folder open as to: into new files and folders, or, with replace, over
// what is there (each file written beside its target, then moved over it).
void copy_tree(int from, const std::string &from_path, int to, const std::string &to_path, bool replace)
{
    std::vector<std::string> files, folders;
    list(from, from_path, files, folders);
    for (const std::string &name : files) {
        struct stat st;
        const descriptor in(open_file(from, name, from_path + "/" + name, st));
        const std::string made = replace ? name + ".tmp" : name;
        // Closed to other users whatever mode the save had.
        const int err = os_copy_to_new_file_at(in.fd(), to, made.c_str(), st.st_mode & 0755, 1);
        if (err)
            throw failure{to_path + "/" + made + ": " + errno_text(err)};
        if (replace && renameat(to, made.c_str(), to, name.c_str()) != 0) {
            const int e = errno;
            unlinkat(to, made.c_str(), 0);
            throw failure{to_path + "/" + name + ": " + errno_text(e)};
        }
    }
    for (const std::string &name : folders) {
        if (mkdirat(to, name.c_str(), 0755) != 0 && !(replace && errno == EEXIST))
            throw failure{to_path + "/" + name + ": " + errno_text(errno)};
        const descriptor in = open_inside(from, name.c_str(), from_path + "/" + name);
        const descriptor out = open_inside(to, name.c_str(), to_path + "/" + name);
        copy_tree(in.fd(), from_path + "/" + name, out.fd(), to_path + "/" + name, replace);
    }
}

} // namespace

std::string updater_hex_digest(const std::vector<uint8_t> &bytes)
{
    uint8_t d[SHA256_DIGEST_SIZE];
    sha256_buffer(bytes.data(), bytes.size(), d);
    char out[2 * SHA256_DIGEST_SIZE + 1];
    text_hex_lower(d, SHA256_DIGEST_SIZE, out);
    return out;
}

bool updater_read_saves(const std::string &project, updater_saves &saves, std::string &why)
{
    saves = {};
    try {
        const descriptor top = open_project(project);
        const descriptor folder = open_saves(top.fd(), project);
        saves.present = folder.fd() >= 0;
        if (saves.present)
            read_tree(folder.fd(), project + "/" + kSaves, "", saves.digests);
        return true;
    } catch (const failure &f) {
        why = f.text;
        return false;
    }
}

bool updater_back_up_saves(const std::string &project, const std::string &name,
                           const std::function<void(const std::string &)> &made, std::string &backup, std::string &why)
{
    backup.clear();
    try {
        const descriptor top = open_project(project);
        const descriptor saves = open_saves(top.fd(), project);
        if (saves.fd() < 0)
            throw failure{project + "/" + kSaves + ": " + errno_text(ENOENT)};
        const std::string backups = project + "/" + kBackups;
        if (mkdirat(top.fd(), kBackups, 0755) != 0 && errno != EEXIST)
            throw failure{backups + ": " + errno_text(errno)};
        const descriptor into = open_inside(top.fd(), kBackups, backups);
        // The updater's own, new: a name that is taken (an update tried
        // again within the second) is not written into, the next free one
        // is taken instead.
        std::string own = name;
        for (int n = 2; mkdirat(into.fd(), own.c_str(), 0755) != 0; ++n) {
            if (errno != EEXIST || n > kLastBackupNumber)
                throw failure{backups + "/" + own + ": " + errno_text(errno)};
            own = name + "-" + std::to_string(n);
        }
        backup = backups + "/" + own;
        const descriptor copy = open_inside(into.fd(), own.c_str(), backup);
        made(backup);
        copy_tree(saves.fd(), project + "/" + kSaves, copy.fd(), backup, false);
        return true;
    } catch (const failure &f) {
        why = f.text;
        return false;
    }
}

bool updater_restore_saves(const std::string &project, const std::string &backup, std::string &why)
{
    try {
        const descriptor top = open_project(project);
        const descriptor saves = open_saves(top.fd(), project);
        if (saves.fd() < 0)
            throw failure{project + "/" + kSaves + ": " + errno_text(ENOENT)};
        const descriptor from(open(backup.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (from.fd() < 0)
            throw failure{backup + ": " + errno_text(errno)};
        copy_tree(from.fd(), backup, saves.fd(), project + "/" + kSaves, true);
        return true;
    } catch (const failure &f) {
        why = f.text;
        return false;
    }
}
