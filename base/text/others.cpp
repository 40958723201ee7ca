// Whether a file or folder the program finds can have been changed by a
// user other than the running one: its owner, its mode, and for a group
// that may write, whether that group is the user's own private group.
#include "base/text/text.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A reentrant database lookup with a buffer grown while the entry does not
// fit; false when there is no entry.
template <typename Entry, typename Key, typename Lookup>
bool lookup(Lookup call, Key key, Entry &entry, std::vector<char> &buf) {
  buf.resize(1024);
  for (;;) {
    Entry *found = nullptr;
    const int err = call(key, &entry, buf.data(), buf.size(), &found);
    if (err == ERANGE && buf.size() < (1u << 22)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    return err == 0 && found != nullptr;
  }
}

// The private group rule, read from the databases as they are now.
bool private_group_now(uid_t user, gid_t gid) {
  struct passwd pw;
  struct group gr;
  std::vector<char> pw_buf, gr_buf;
  if (!lookup(getpwuid_r, user, pw, pw_buf) || pw.pw_gid != gid) return false;
  if (!lookup(getgrgid_r, gid, gr, gr_buf)) return false;
  for (char **member = gr.gr_mem; member && *member; ++member)
    if (std::strcmp(*member, pw.pw_name) != 0) return false;
  // getpwent has one position for the whole process: the caller holds the
  // lock while it walks.
  bool alone = true;
  setpwent();
  while (const struct passwd *other = getpwent())
    if (other->pw_gid == gid && other->pw_uid != user) {
      alone = false;
      break;
    }
  endpwent();
  return alone;
}

// The files the answer was read from, to tell when it may have changed.
struct databases {
  struct stat passwd {}, group {};
  bool same(const databases &o) const {
    const auto eq = [](const struct stat &a, const struct stat &b) {
      return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
             a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
    };
    return eq(passwd, o.passwd) && eq(group, o.group);
  }
};

databases databases_now() {
  databases d;
  ::stat("/etc/passwd", &d.passwd);
  ::stat("/etc/group", &d.group);
  return d;
}

// A recovery walks the same folders once per file: the last answer is kept
// until the user, the group or the databases' files change.
bool private_group(uid_t user, gid_t gid) {
  static std::mutex lock;
  static bool known = false, answer = false;
  static uid_t known_user;
  static gid_t known_gid;
  static databases known_files;
  const std::lock_guard<std::mutex> hold(lock);
  const databases files = databases_now();
  if (!known || known_user != user || known_gid != gid || !known_files.same(files)) {
    answer = private_group_now(user, gid);
    known = true;
    known_user = user;
    known_gid = gid;
    known_files = files;
  }
  return answer;
}

// Whether the file's access list lets a named user or group write it: with
// one, the mode's group bits are only its mask. An access list that cannot
// be read counts as one that does.
bool access_list_lets_others_write(int fd) {
  uint8_t acl[4 + 8 * 64];
  const ssize_t n = ::fgetxattr(fd, "system.posix_acl_access", acl, sizeof acl);
  if (n < 0) return !(errno == ENODATA || errno == ENOTSUP);
  // A version word, then entries of tag (16 bits), permissions (16 bits)
  // and id (32 bits), little-endian.
  if (n < 4 || (n - 4) % 8 != 0) return true;
  for (ssize_t at = 4; at < n; at += 8) {
    const unsigned tag = acl[at] | acl[at + 1] << 8, perm = acl[at + 2] | acl[at + 3] << 8;
    const bool named = tag == 0x02 || tag == 0x08;  // ACL_USER, ACL_GROUP
    if (named && (perm & 2)) return true;
  }
  return false;
}

}  // namespace

extern "C" int file_others_access(int fd) {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return FILE_OTHERS_UNKNOWN;
  const uid_t user = ::geteuid();
  if (st.st_uid != user) return FILE_OTHERS_OWN_IT;
  if (st.st_mode & S_IWOTH) return FILE_OTHERS_MAY_WRITE;
  if ((st.st_mode & S_IWGRP) && (!private_group(user, st.st_gid) || access_list_lets_others_write(fd)))
    return FILE_OTHERS_MAY_WRITE;
  return FILE_OTHERS_NONE;
}
