// Whole-file reads (regular files only, with a size cap) and safe whole-file
// writes (through an exclusive temporary beside the target, then a rename).
#include "base/os/os.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/services.h"
#include "base/text/text.h"

namespace {

thread_local const char *t_problem = "";
thread_local int t_stage = FILE_STAGE_NONE;
thread_local int t_errno = 0;
thread_local char t_system_problem[160];

// The phrase followed by the system's word for the error code, as in
// "cannot write the temporary file (No space left on device)".
const char *with_system_text(const char *problem, int err) {
  std::snprintf(t_system_problem, sizeof t_system_problem, "%s (%s)", problem, std::strerror(err));
  return t_system_problem;
}

// Notes why a write failed: the step, the phrase, and the system's error
// code as it was at that moment (clean-up after it may change errno).
void write_fail(int stage, const char *problem) {
  t_errno = errno;
  t_stage = stage;
  t_problem = problem;
}
// The same, for a failing system call: the phrase names its reason too.
void write_fail_errno(int stage, const char *problem) {
  write_fail(stage, problem);
  t_problem = with_system_text(problem, t_errno);
}
thread_local char t_size_problem[96];

int read_fail(int status, const char *problem) {
  t_stage = FILE_STAGE_NONE;
  t_problem = problem;
  return status;
}
int read_fail_errno(int status, const char *problem) {
  const int err = errno;
  read_fail(status, problem);
  t_problem = with_system_text(problem, err);
  return status;
}

// A numbered temporary "<target>.<pid>-<n>.tmp" is held by its writer
// with an exclusive flock for as long as the writer has it open (a lock the
// kernel lets go of when the writer ends, and one that writers in other pid
// namespaces, or on other machines sharing the folder, hold just the same:
// the pid in the name tells nothing there). Once the lock is held, the
// writer marks the file with its own name in this attribute. A file without
// the mark, or with another name's, is never removed: it may be a player's
// file, one an older version left, one made on a file system without such
// attributes, or one whose writer has yet to lock it.
constexpr const char *k_temp_mark = "user.vendrel.temporary";
// A writer closes its temporary, and so lets go of the lock, just before
// the rename that puts it in place: one written to this recently may still
// be on its way.
constexpr time_t k_temp_settle_seconds = 600;

const char *leaf_of(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// "<prefix><pid>-<n>.tmp", both numbers in decimal, the pid without a
// leading zero.
bool numbered_temp_name(const char *name, const std::string &prefix) {
  if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return false;
  const char *p = name + prefix.size();
  if (*p < '1' || *p > '9') return false;
  while (*p >= '0' && *p <= '9') ++p;
  if (*p++ != '-' || *p < '0' || *p > '9') return false;
  while (*p >= '0' && *p <= '9') ++p;
  return std::strcmp(p, ".tmp") == 0;
}

// What a sweep may take for a dead holder's temporary: this user's, and a
// file of one name only, settled. A folder needs no settling: its maker
// holds its lock from before it marks it until the folder is gone.
bool abandoned_shape(const struct stat &st, uid_t user, time_t now, bool folder) {
  if (st.st_uid != user) return false;
  if (folder) return S_ISDIR(st.st_mode);
  return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_mtime < now && now - st.st_mtime >= k_temp_settle_seconds;
}

// Opens the temporary `name` in the folder open as `dir` when it is plainly
// a dead holder's: of the shape above, carrying our mark under this very
// name, its lock free, and a folder closed to other users too. Returned
// locked, so no holder can take it while it is removed; -1 otherwise.
int open_abandoned(int dir, const char *name, uid_t user, time_t now, bool folder) {
  struct stat seen;
  // Looked at before it is opened: opening a device could do something.
  if (::fstatat(dir, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !abandoned_shape(seen, user, now, folder)) return -1;
  // A file is opened for reading and writing where it may, as a lock over
  // a network file system can need; a read-only one is tried for reading.
  const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = ::openat(dir, name, (folder ? O_RDONLY | O_DIRECTORY : O_RDWR) | flags);
  if (fd < 0 && !folder && errno == EACCES) fd = ::openat(dir, name, O_RDONLY | flags);
  if (fd < 0) return -1;
  struct stat st, again;
  char mark[NAME_MAX + 1];
  const ssize_t n = ::fgetxattr(fd, k_temp_mark, mark, sizeof mark);
  const size_t length = std::strlen(name);
  if (::fstat(fd, &st) == 0 && st.st_dev == seen.st_dev && st.st_ino == seen.st_ino &&
      abandoned_shape(st, user, now, folder) && (!folder || file_others_access(fd) == FILE_OTHERS_NONE) &&
      n == static_cast<ssize_t>(length) && std::memcmp(mark, name, length) == 0 &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(dir, name, &again, AT_SYMLINK_NOFOLLOW) == 0 &&
      again.st_dev == st.st_dev && again.st_ino == st.st_ino)
    return fd;
  ::close(fd);
  return -1;
}

// Locks a temporary just made through fd and then marks it as `leaf`, so
// a sweep never finds the mark on one whose holder has yet to lock it.
// Unlocked or unmarked, it is merely never swept.
void lock_and_mark(int fd, const char *leaf) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::fsetxattr(fd, k_temp_mark, leaf, std::strlen(leaf), 0);
}

// Removes the temporary `name` in the folder open as `dir` when it is
// plainly a dead writer's. The lock is held until the name is gone.
void remove_when_abandoned(int dir, const char *name, uid_t user, time_t now) {
  const int fd = open_abandoned(dir, name, user, now, false);
  if (fd < 0) return;
  ::unlinkat(dir, name, 0);
  ::close(fd);
}

// Deeper than any folder an archive's entry names (512 bytes at most) can
// make; a folder nested deeper is left, with what holds it.
constexpr int k_folder_max_depth = 300;

// Removes everything in the folder open as fd (self: its fstat), never
// following a link nor entering another file system. False, with errno,
// when something stays.
bool empty_folder(int fd, const struct stat &self, int depth) {
  const int listing = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  DIR *dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (!dir) {
    if (listing >= 0) ::close(listing);
    return false;
  }
  ::rewinddir(dir);
  // Listed first, so that the removals do not disturb the listing.
  std::vector<std::string> names;
  while (const struct dirent *e = ::readdir(dir))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  ::closedir(dir);
  int err = 0;
  for (const std::string &name : names) {
    struct stat st;
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) err = errno;
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) err = errno;
      continue;
    }
    if (st.st_dev != self.st_dev || depth >= k_folder_max_depth) {
      err = st.st_dev != self.st_dev ? EXDEV : ELOOP;
      continue;
    }
    const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat opened;
    bool emptied = false;
    if (sub < 0) {
      err = errno;
    } else if (::fstat(sub, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
      err = EAGAIN; // swapped since it was looked at
    } else if (!(emptied = empty_folder(sub, opened, depth + 1))) {
      err = errno;
    }
    if (sub >= 0) ::close(sub);
    if (emptied && ::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) err = errno;
  }
  errno = err;
  return err == 0;
}

// Whether no other user can rename or remove this user's entries in the
// folder open as dir: it is closed to them, or it is sticky (as the
// system's temporary folder is) and its owner, the only other who could,
// is this user or root.
bool keeps_own_entries(int dir, uid_t user) {
  if (file_others_access(dir) == FILE_OTHERS_NONE) return true;
  struct stat st;
  return ::fstat(dir, &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) &&
         (st.st_uid == user || st.st_uid == 0);
}

// The numbered temporaries of target whose writers are gone. Only in a
// folder that is this user's and that no other user may write: elsewhere a
// name may change between the look and the removal.
void remove_dead_writers_temps(const std::string &target) {
  const size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const std::string prefix = std::string(leaf_of(target)) + ".";
  const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return;
  const uid_t user = ::geteuid();
  DIR *dir = nullptr;
  if (file_others_access(dir_fd) != FILE_OTHERS_NONE || !(dir = ::fdopendir(dir_fd))) {
    ::close(dir_fd);
    return;
  }
  const time_t now = std::time(nullptr);
  while (const struct dirent *e = ::readdir(dir))
    if (numbered_temp_name(e->d_name, prefix)) remove_when_abandoned(dir_fd, e->d_name, user, now);
  ::closedir(dir);
}

// Creates a temporary beside target that is ours alone: exclusive, never
// through a link left under that name. "<target>.tmp" first; when something
// is already there (a stale temporary, or a link planted by someone else), a
// unique name instead. The fd is open for writing; -1 when none can be made.
int create_temp(const std::string &target, std::string *tmp) {
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  *tmp = target + ".tmp";
  int fd = ::open(tmp->c_str(), flags, 0666);
  if (fd >= 0 || errno != EEXIST) return fd;
  // Only then can there be numbered temporaries.
  remove_dead_writers_temps(target);
  // Threads of this process share the numbers: each takes its own.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 64; ++attempt) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%ld-%u.tmp", static_cast<long>(::getpid()),
                  counter.fetch_add(1, std::memory_order_relaxed) + 1);
    *tmp = target + suffix;
    fd = ::open(tmp->c_str(), flags, 0666);
    if (fd >= 0) {
      lock_and_mark(fd, leaf_of(*tmp));
      return fd;
    }
    if (errno != EEXIST) return fd;
  }
  return -1;
}

// Writes the whole temporary, flushed to disk, so that the rename or link
// that follows never exposes a partial file. mode, unless negative, is the
// file's mode, set before anything is written. Empty tmp on failure.
bool write_temp(const std::string &target, std::string *tmp, const void *data, size_t count, int mode) {
  int fd = create_temp(target, tmp);
  if (fd < 0) {
    write_fail_errno(FILE_STAGE_CREATE_TEMP, "cannot create a temporary file beside it");
    tmp->clear();
    return false;
  }
  bool ok = mode < 0 || ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
  if (ok) ok = os_write_all(fd, data, count);
  if (ok) ok = ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    write_fail_errno(FILE_STAGE_WRITE_TEMP, "cannot write the temporary file");
    ::unlink(tmp->c_str());
    tmp->clear();
  }
  return ok;
}

int too_large(uint64_t size, uint64_t cap) {
  std::snprintf(t_size_problem, sizeof t_size_problem, "it is %llu bytes, more than the %llu a file may have here",
                static_cast<unsigned long long>(size), static_cast<unsigned long long>(cap));
  return read_fail(FILE_READ_TOO_LARGE, t_size_problem);
}

// Opens a regular file for reading: a folder is no text, a device may never
// end and a FIFO would block the program until a writer shows up. The open
// is non-blocking, in case the name was swapped for a FIFO after the look,
// and the open file itself is measured, so *st belongs to what is read. The
// descriptor is blocking again when returned; -1 with *status and the
// problem set on a refusal.
int open_regular(const char *path, struct stat *st, int *status) {
  if (!path || !*path) {
    *status = read_fail(FILE_READ_MISSING, "no such file");
    return -1;
  }
  if (::stat(path, st) != 0) {
    *status = errno == ENOENT || errno == ENOTDIR ? read_fail(FILE_READ_MISSING, "no such file")
                                                  : read_fail_errno(FILE_READ_CANNOT_OPEN, "it cannot be opened");
    return -1;
  }
  if (!S_ISREG(st->st_mode)) {
    *status = read_fail(FILE_READ_NOT_REGULAR, "it is not a regular file");
    return -1;
  }
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *status = read_fail_errno(FILE_READ_CANNOT_OPEN, "it cannot be opened");
    return -1;
  }
  if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || st->st_size < 0) {
    ::close(fd);
    *status = read_fail(FILE_READ_NOT_REGULAR, "it is not a regular file");
    return -1;
  }
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  *status = FILE_READ_OK;
  return fd;
}

}  // namespace

extern "C" {

const char *file_last_problem(void) { return t_problem; }
int file_last_stage(void) { return t_stage; }
int file_last_errno(void) { return t_errno; }

int file_read_whole(const char *path, uint64_t cap, char **data, uint64_t *size) {
  *data = nullptr;
  if (size) *size = 0;
  struct stat st;
  int status = FILE_READ_OK;
  int fd = open_regular(path, &st, &status);
  if (fd < 0) return status;
  const uint64_t n = static_cast<uint64_t>(st.st_size);
  if (size) *size = n;
  if (n > cap || n >= SIZE_MAX) {
    ::close(fd);
    return too_large(n, cap);
  }
  char *buf = static_cast<char *>(std::malloc(static_cast<size_t>(n) + 1));
  if (!buf) {
    ::close(fd);
    return read_fail(FILE_READ_NO_MEMORY, "out of memory");
  }
  // A file that grows meanwhile is read to its measured size; one that
  // shrinks is a failed read.
  uint64_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, buf + got, static_cast<size_t>(n - got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<uint64_t>(r);
  }
  ::close(fd);
  if (got != n) {
    std::free(buf);
    return read_fail(FILE_READ_SHORT, "it could not be read whole");
  }
  buf[n] = '\0';
  *data = buf;
  return FILE_READ_OK;
}

char *file_read_all(const char *path, size_t *length) {
  char *data = nullptr;
  uint64_t size = 0;
  int status = file_read_whole(path, FILE_READ_MAX_SIZE, &data, &size);
  if (status == FILE_READ_NO_MEMORY) host_fatal("malloc failed");
  if (status != FILE_READ_OK) return nullptr;
  if (length) *length = static_cast<size_t>(size);
  return data;
}

FILE *file_open_read(const char *path, int *status) { return file_open_read_capped(path, UINT64_MAX, status); }

FILE *file_open_read_capped(const char *path, uint64_t cap, int *status) {
  struct stat st;
  int result = FILE_READ_OK;
  int fd = open_regular(path, &st, &result);
  if (fd >= 0 && static_cast<uint64_t>(st.st_size) > cap) {
    ::close(fd);
    fd = -1;
    result = too_large(static_cast<uint64_t>(st.st_size), cap);
  }
  FILE *f = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
  if (fd >= 0 && !f) {
    ::close(fd);
    result = read_fail(FILE_READ_NO_MEMORY, "out of memory");
  }
  if (status) *status = result;
  return f;
}

const char *file_unreadable_reason(const char *path) {
  if (!path || !*path) return "";
  struct stat st;
  // The name itself first: a link to nothing is a file that went away.
  if (::lstat(path, &st) != 0 || ::stat(path, &st) != 0) {
    if (errno == ELOOP) return "its path is a loop of symbolic links";
    return errno == ENOENT || errno == ENOTDIR ? "" : std::strerror(errno);
  }
  if (S_ISDIR(st.st_mode)) return "it is a folder";
  if (S_ISFIFO(st.st_mode)) return "it is a named pipe (FIFO)";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "it is a device";
  if (S_ISSOCK(st.st_mode)) return "it is a socket";
  // A regular file: the read's own reason, with the system's word when the
  // open was refused ("it cannot be opened (Permission denied)").
  return *t_problem ? t_problem : "it could not be read whole";
}

int file_is_absent(const char *path) {
  struct stat st;
  return ::lstat(path, &st) != 0 && errno == ENOENT;
}

namespace {

// mode, unless negative, is the new file's whatever the old one had.
int replace_file(const char *path, const void *data, size_t count, bool follow_link, int mode) {
  // A symbolic link keeps pointing at the file: the file it names is
  // replaced, and the temporary goes beside that file. Without follow_link
  // the link itself is what gets replaced.
  std::string target = path;
  struct stat st;
  if (follow_link && ::lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
    char *real = ::realpath(path, nullptr);
    if (!real) {
      write_fail(FILE_STAGE_TARGET, "it is a link to nothing");
      return 0;
    }
    target = real;
    std::free(real);
  }
  bool existed = ::lstat(target.c_str(), &st) == 0;
  if (!existed && errno != ENOENT) {
    write_fail_errno(FILE_STAGE_TARGET, "it cannot be examined");
    return 0;
  }
  // Only a regular file is ever replaced (or, not following, a link): a
  // device, FIFO, socket or folder under the name is not ours to swap.
  const auto replaceable = [follow_link](mode_t mode) { return S_ISREG(mode) || (!follow_link && S_ISLNK(mode)); };
  const bool link_here = existed && !follow_link && S_ISLNK(st.st_mode);
  if (existed && !replaceable(st.st_mode)) {
    write_fail(FILE_STAGE_TARGET, "it is not a regular file");
    return 0;
  }
  std::string tmp;
  if (mode < 0 && existed && !link_here) mode = static_cast<int>(st.st_mode & 07777);
  if (!write_temp(target, &tmp, data, count, mode)) return 0;
  // The target may have been swapped meanwhile; look once more right before.
  struct stat now;
  if (::lstat(target.c_str(), &now) == 0 && !replaceable(now.st_mode)) {
    ::unlink(tmp.c_str());
    write_fail(FILE_STAGE_TARGET, "it is not a regular file");
    return 0;
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    write_fail_errno(FILE_STAGE_PUBLISH, "it cannot be replaced");
    ::unlink(tmp.c_str());
    return 0;
  }
  return 1;
}

}  // namespace

int file_write_replace(const char *path, const void *data, size_t count) {
  return replace_file(path, data, count, true, -1);
}

int file_write_own(const char *path, const void *data, size_t count) {
  return replace_file(path, data, count, false, -1);
}

int file_write_private(const char *path, const void *data, size_t count) {
  return replace_file(path, data, count, false, 0600);
}

int file_create_temp(const char *target, char *tmp, size_t size) {
  if (!target || !tmp || size == 0) return -1;
  std::string name;
  int fd = create_temp(target, &name);
  if (fd < 0) return -1;
  if (name.size() >= size) {
    ::close(fd);
    ::unlink(name.c_str());
    return -1;
  }
  std::memcpy(tmp, name.c_str(), name.size() + 1);
  return fd;
}

int file_make_temp_folder(char *templ) {
  if (!templ || !::mkdtemp(templ)) return -1;
  const int fd = ::open(templ, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    ::rmdir(templ);
    errno = err;
    return -1;
  }
  lock_and_mark(fd, leaf_of(templ));
  return fd;
}

int file_remove_dead_temp_folder(int dir, const char *name) {
  const uid_t user = ::geteuid();
  if (dir < 0 || !name || !*name || std::strchr(name, '/') || std::strcmp(name, ".") == 0 ||
      std::strcmp(name, "..") == 0 || !keeps_own_entries(dir, user))
    return 0;
  const int fd = open_abandoned(dir, name, user, std::time(nullptr), true);
  if (fd < 0) return 0;
  struct stat self;
  bool whole = ::fstat(fd, &self) == 0 && empty_folder(fd, self, 0);
  int err = errno;
  if (whole && ::unlinkat(dir, name, AT_REMOVEDIR) != 0) {
    whole = false;
    err = errno;
  }
  ::close(fd);
  errno = err;
  return whole ? 1 : -1;
}

int file_write_exclusive(const char *path, const void *data, size_t count) {
  if (!file_is_absent(path)) return 0;
  std::string tmp;
  if (!write_temp(path, &tmp, data, count, -1)) return -1;
  // link() refuses any existing name (a dangling link too), so a file that
  // appeared meanwhile is kept.
  if (::link(tmp.c_str(), path) == 0) {
    ::unlink(tmp.c_str());
    return 1;
  }
  int err = errno;
  ::unlink(tmp.c_str());
  if (err == EEXIST) return 0;
  // File systems without hard links: an exclusive create of the name itself.
  int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return 0;
    write_fail_errno(FILE_STAGE_CREATE_TEMP, "it cannot be created");
    return -1;
  }
  bool ok = os_write_all(fd, data, count);
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    ::unlink(path);
    write_fail_errno(FILE_STAGE_WRITE_TEMP, "it cannot be written");
    return -1;
  }
  return 1;
}

int file_open_append_fd(const char *path) {
  if (!path || !*path) {
    t_problem = "no such file";
    return -1;
  }
  // Non-blocking so a FIFO under the name cannot hold the open; never
  // through a link, so the lines land nowhere but here.
  int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) {
    t_problem = errno == ELOOP ? "it is a link" : errno == ENXIO ? "it is not a regular file" : "it cannot be opened";
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    t_problem = "it is not a regular file";
    return -1;
  }
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

FILE *file_open_append(const char *path) {
  int fd = file_open_append_fd(path);
  if (fd < 0) return nullptr;
  FILE *f = ::fdopen(fd, "a");
  if (!f) {
    ::close(fd);
    t_problem = "it cannot be opened";
  }
  return f;
}

}  // extern "C"
