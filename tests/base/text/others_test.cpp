// Who besides the running user may change a file or folder, as the update's
// recovery and the temporaries' sweep ask it: the owner, the mode, the
// access list, and for a group that may write, whether the passwd and group
// databases show it as the user's own private group. The databases are the
// test's own, mounted over /etc/passwd and /etc/group in a mount namespace
// of a child process.
#include "base/text/text.h"
#include "tests/support/access_list.h"
#include "tests/support/namespaces.h"
#include "tests/support/test_folders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct row {
  const char *name;
  std::string passwd, group;  // "U" and "G" stand for the running user's ids
  unsigned mode;
  int named_perm;  // -1: no access list
  int expected;
};

std::string with_ids(std::string text, uid_t uid, gid_t gid) {
  std::string out;
  for (char c : text) out += c == 'U' ? std::to_string(uid) : c == 'G' ? std::to_string(gid) : std::string(1, c);
  return out;
}

// In the child: the rows' answers on stdout (out), one "<name> <answer>"
// line each, or "skip <why>".
[[noreturn]] void answer_rows(const std::vector<row> &rows, const fs::path &dir, int out) {
  const auto say = [out](const std::string &line) {
    const std::string l = line + "\n";
    if (write(out, l.data(), l.size()) != static_cast<ssize_t>(l.size())) _exit(3);
  };
  if (const char *why = test_namespaces::enter(CLONE_NEWNS)) {
    say(std::string("skip ") + why);
    _exit(0);
  }
  // Nothing mounted here may reach the machine's own mount table.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    say("skip the mount namespace's mounts cannot be made private");
    _exit(0);
  }
  const fs::path passwd = dir / "passwd", group = dir / "group", folder = dir / "folder";
  std::ofstream(passwd) << "";
  std::ofstream(group) << "";
  fs::create_directory(folder);
  if (mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0 ||
      mount(group.c_str(), "/etc/group", nullptr, MS_BIND, nullptr) != 0) {
    say("skip the test's databases cannot be mounted over /etc/passwd and /etc/group");
    _exit(0);
  }
  // Only the test's databases: no root or nobody made up by the system's
  // name service where they hold none.
  setenv("SYSTEMD_NSS_BYPASS_SYNTHETIC", "1", 1);
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  time_t stamp = std::time(nullptr) - 100000;
  for (const row &r : rows) {
    // Written in place (the mounts hold these very files), each with a
    // time of its own, as an edit of the databases would leave them.
    for (const auto &[path, text] : {std::pair{passwd, r.passwd}, std::pair{group, r.group}}) {
      std::ofstream(path, std::ios::trunc) << with_ids(text, uid, gid);
      const struct timespec times[2] = {{stamp, 0}, {stamp, 0}};
      utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    ++stamp;
    removexattr(folder.c_str(), "system.posix_acl_access");
    chmod(folder.c_str(), r.mode);
    if (r.named_perm >= 0) {
      // The only id a user namespace maps is the running user's.
      const std::string acl = test_access_list::with_named_user(uid, static_cast<unsigned>(r.named_perm));
      if (setxattr(folder.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
        say(std::string(r.name) + " no-acl " + std::strerror(errno));
        continue;
      }
    }
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    say(std::string(r.name) + " " + std::to_string(file_others_access(fd)));
    close(fd);
  }
  _exit(0);
}

TEST(OthersAccess, OwnerModeAccessListAndThePlayersPrivateGroup) {
  const std::string me = "player:x:U:G::/nonexistent:/bin/sh\n", own_group = "player:x:G:\n";
  const std::vector<row> rows = {
      {"closed", me, own_group, 0755, -1, FILE_OTHERS_NONE},
      {"private-group-write", me, own_group, 0775, -1, FILE_OTHERS_NONE},
      {"others-write", me, own_group, 0777, -1, FILE_OTHERS_MAY_WRITE},
      {"sticky-others-write", me, own_group, 01777, -1, FILE_OTHERS_MAY_WRITE},
      {"another-users-primary-group", me + "other:x:4242:G::/:/bin/sh\n", own_group, 0775, -1,
       FILE_OTHERS_MAY_WRITE},
      // The databases changed since the row before: read again.
      {"private-again", me, own_group, 0775, -1, FILE_OTHERS_NONE},
      {"another-member", me, "player:x:G:player,other\n", 0775, -1, FILE_OTHERS_MAY_WRITE},
      {"only-the-player-as-member", me, "player:x:G:player\n", 0775, -1, FILE_OTHERS_NONE},
      {"not-the-primary-group", "player:x:U:4343::/:/bin/sh\n", "staff:x:G:player\n", 0775, -1,
       FILE_OTHERS_MAY_WRITE},
      {"no-group-entry", me, "", 0775, -1, FILE_OTHERS_MAY_WRITE},
      {"no-passwd-entry", "", own_group, 0775, -1, FILE_OTHERS_MAY_WRITE},
      {"no-passwd-entry-closed", "", own_group, 0755, -1, FILE_OTHERS_NONE},
      // Another name for the same uid is the same user.
      {"an-alias-of-the-player", me + "alias:x:U:G::/:/bin/sh\n", own_group, 0775, -1, FILE_OTHERS_NONE},
      {"access-list-named-writer", me, own_group, 0775, 6, FILE_OTHERS_MAY_WRITE},
      {"access-list-named-reader", me, own_group, 0775, 4, FILE_OTHERS_NONE},
  };
  const fs::path dir = test_folders::temp("others");
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(out[0]);
    answer_rows(rows, dir, out[1]);
  }
  close(out[1]);
  std::string said;
  char buf[512];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;)
    if (n > 0) said.append(buf, static_cast<size_t>(n));
    else if (errno != EINTR) break;
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << said;
  if (said.rfind("skip ", 0) == 0) GTEST_SKIP() << said.substr(5);
  std::map<std::string, std::string> got;
  std::istringstream lines(said);
  for (std::string line; std::getline(lines, line);) {
    const size_t blank = line.find(' ');
    got[line.substr(0, blank)] = line.substr(blank + 1);
  }
  for (const row &r : rows) {
    const std::string answer = got[r.name];
    if (answer.rfind("no-acl ", 0) == 0 && r.named_perm >= 0) {
      std::printf("%s: no access list here (%s)\n", r.name, answer.c_str() + 7);
      continue;
    }
    EXPECT_EQ(answer, std::to_string(r.expected)) << r.name;
  }
}

// As root, a folder can be given to another user: it is theirs, whatever
// its mode; one that cannot be examined is no one's for sure.
TEST(OthersAccess, AnotherOwnerAndAFolderThatCannotBeExamined) {
  EXPECT_EQ(file_others_access(-1), FILE_OTHERS_UNKNOWN);
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  const fs::path dir = test_folders::temp("others");
  ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
  ASSERT_EQ(chown(dir.c_str(), 65534, static_cast<gid_t>(-1)), 0);
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_EQ(file_others_access(fd), FILE_OTHERS_OWN_IT);
  close(fd);
  ASSERT_EQ(chown(dir.c_str(), 0, static_cast<gid_t>(-1)), 0);
}

}  // namespace
