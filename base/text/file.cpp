// Whole-file reads and safe whole-file writes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/services.h"
#include "base/text/text.h"

namespace {

bool write_all(int fd, const void *data, size_t count) {
  const char *p = static_cast<const char *>(data);
  while (count) {
    ssize_t n = ::write(fd, p, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// Writes the whole temporary, flushed to disk, so that the rename or link that
// follows never exposes a partial file.
bool write_temp(const std::string &tmp, const void *data, size_t count, mode_t mode, bool keep_mode) {
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = write_all(fd, data, count);
  if (ok && keep_mode) ok = ::fchmod(fd, mode) == 0;
  if (ok) ok = ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

}  // namespace

extern "C" {

char *file_read_all(const char *path, size_t *length) {
  FILE *f = std::fopen(path, "rb");
  if (!f) return nullptr;
  struct stat st;
  if (::fstat(::fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(f);
    errno = EISDIR;
    return nullptr;
  }
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size < 0 || size > INT32_MAX - 1 || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    host_fatal("fread failed");
  }
  char *buf = static_cast<char *>(std::malloc(static_cast<size_t>(size) + 1));
  if (!buf) {
    std::fclose(f);
    host_fatal("malloc failed");
  }
  size_t got = std::fread(buf, 1, static_cast<size_t>(size), f);
  std::fclose(f);
  if (got != static_cast<size_t>(size)) {
    std::free(buf);
    host_fatal("fread failed");
  }
  buf[size] = '\0';
  if (length) *length = static_cast<size_t>(size);
  return buf;
}

int file_is_absent(const char *path) {
  struct stat st;
  return ::lstat(path, &st) != 0 && errno == ENOENT;
}

int file_write_replace(const char *path, const void *data, size_t count) {
  // A symbolic link keeps pointing at the file: the file it names is replaced.
  std::string target = path;
  struct stat link_st;
  if (::lstat(path, &link_st) == 0 && S_ISLNK(link_st.st_mode)) {
    char *real = ::realpath(path, nullptr);
    if (!real) return 0;
    target = real;
    std::free(real);
  }
  path = target.c_str();
  std::string tmp = target + ".tmp";
  struct stat st;
  bool existed = ::stat(path, &st) == 0;
  if (!write_temp(tmp, data, count, existed ? (st.st_mode & 07777) : 0, existed)) return 0;
  if (::rename(tmp.c_str(), path) != 0) {
    ::unlink(tmp.c_str());
    return 0;
  }
  return 1;
}

int file_write_exclusive(const char *path, const void *data, size_t count) {
  if (!file_is_absent(path)) return 0;
  std::string tmp = std::string(path) + ".tmp";
  if (!write_temp(tmp, data, count, 0, false)) return -1;
  // link() refuses an existing target, so a file that appeared meanwhile is kept.
  if (::link(tmp.c_str(), path) == 0) {
    ::unlink(tmp.c_str());
    return 1;
  }
  int err = errno;
  ::unlink(tmp.c_str());
  if (err == EEXIST) return 0;
  // File systems without hard links: fall back to an exclusive create.
  int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? 0 : -1;
  bool ok = write_all(fd, data, count);
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    ::unlink(path);
    return -1;
  }
  return 1;
}

}  // extern "C"
