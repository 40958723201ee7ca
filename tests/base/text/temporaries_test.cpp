// The temporaries a writer finds beside its file: it removes only those it
// can tell are a dead writer's of this program, and leaves the rest.
#include "base/text/text.h"
#include "tests/support/groups.h"
#include "tests/support/namespaces.h"
#include "tests/support/test_folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool present(const fs::path &p) { return !file_is_absent(p.c_str()); }

void touch(const fs::path &p) { std::fclose(std::fopen(p.c_str(), "wb")); }

void send_line(int fd, const std::string &text) {
  const std::string line = text + "\n";
  if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(3);
}

// One line from a child, without its line feed; empty when the child ended
// without one.
std::string read_line(int fd) {
  std::string line;
  char c;
  for (;;) {
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') return line;
    line += c;
  }
}

// An hour back: long past the moment between a writer's close and its rename.
void age(const fs::path &p) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

long pid_not_running() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return static_cast<long>(pid);
}

// Runs make in a child that sends back the line make gives (empty: the
// child failed) and then waits until `release` reads the end of its pipe,
// or, with release null, dies at once. Returns the line.
std::string from_child(const std::function<std::string()> &make, int *release, pid_t *child) {
  int out[2], hold[2];
  if (pipe(out) != 0 || pipe(hold) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    close(hold[1]);
    const std::string line = make();
    if (line.empty()) _exit(1);
    send_line(out[1], line);
    if (release) {
      char c;
      while (read(hold[0], &c, 1) < 0 && errno == EINTR) {
      }
    }
    _exit(0);
  }
  close(out[1]);
  close(hold[0]);
  const std::string made = read_line(out[0]);
  close(out[0]);
  if (release) {
    *release = hold[1];
    *child = pid;
  } else {
    close(hold[1]);
    waitpid(pid, nullptr, 0);
  }
  return made;
}

// Writes the temporary of target in a child that then waits until
// `release` reads the end of its pipe (or, with release null, dies at once,
// killed before its rename). "<target>.tmp" must be taken, so the temporary
// is a numbered one. Returns its path.
fs::path writer_temp(const fs::path &target, int *release = nullptr, pid_t *writer = nullptr) {
  return from_child(
      [&]() -> std::string {
        char tmp[512];
        return file_create_temp(target.c_str(), tmp, sizeof tmp) < 0 ? "" : tmp;
      },
      release, writer);
}

// Whether the folder's file system keeps user attributes, which mark our
// temporaries; without them none can be told as ours, and all stay.
bool keeps_user_attributes(const fs::path &folder) {
  const fs::path probe = folder / "attribute-probe";
  touch(probe);
  const bool kept = setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
  fs::remove(probe);
  return kept;
}

std::string numbered(const std::string &base, long pid, int n, const char *tail = ".tmp") {
  return base + "." + std::to_string(pid) + "-" + std::to_string(n) + tail;
}

// What killed writers leave beside a file: "<name>.tmp" from the first, a
// numbered one from each one after it. The next write removes those whose
// writer is gone, and keeps everything it cannot tell is one of those.
TEST(Temporaries, OnlyDeadWritersOwnGoAtTheNextWrite) {
  const fs::path dir = test_folders::temp("temporaries");
  if (!keeps_user_attributes(dir)) GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
  const fs::path target = dir / "keybinds.ini";
  touch(dir / "keybinds.ini.tmp");
  const long dead = pid_not_running();

  const fs::path gone1 = writer_temp(target), gone2 = writer_temp(target);
  // One the player named like a temporary (or an older version left, which
  // did not mark its own).
  const fs::path players = dir / numbered("keybinds.ini", dead, 7);
  touch(players);
  // A dead writer's, renamed: the mark names another file.
  const fs::path renamed = dir / numbered("keybinds.ini", dead, 8);
  fs::rename(writer_temp(target), renamed);
  // A link under such a name, to a dead writer's temporary in another folder.
  fs::create_directory(dir / "elsewhere");
  touch(dir / "elsewhere/keybinds.ini.tmp");
  const fs::path linked = writer_temp(dir / "elsewhere/keybinds.ini");
  const fs::path link = dir / numbered("keybinds.ini", dead, 9);
  fs::create_symlink(linked, link);
  int release = -1;
  pid_t live = -1;
  const fs::path lives = writer_temp(target, &release, &live);
  for (const fs::path &p : {gone1, gone2, players, renamed, linked, link, lives}) {
    ASSERT_FALSE(p.empty());
    age(p);
  }
  // A dead writer's written just now: it may be one that closed it and has
  // yet to rename it.
  const fs::path fresh = writer_temp(target);
  std::vector<fs::path> kept = {dir / "keybinds.ini.tmp", players, renamed, linked, link, lives, fresh};
  for (const std::string &other : {numbered("keybinds.ini", dead, 3, ".tmp.bak"), numbered("other.ini", dead, 1),
                                    std::string("keybinds.ini.x-1.tmp"), numbered("keybinds.ini.bak", dead, 1)}) {
    touch(dir / other);
    age(dir / other);
    kept.push_back(dir / other);
  }

  EXPECT_EQ(file_write_replace(target.c_str(), "keys", 4), 1);
  for (const fs::path &p : {gone1, gone2}) EXPECT_FALSE(present(p)) << p;
  for (const fs::path &p : kept) EXPECT_TRUE(present(p)) << p;
  EXPECT_TRUE(fs::is_symlink(link));
  char *data = file_read_all(target.c_str(), nullptr);
  EXPECT_STREQ(data, "keys");
  std::free(data);

  // Once its writer ends, the lock is free and the temporary goes too.
  close(release);
  waitpid(live, nullptr, 0);
  EXPECT_EQ(file_write_replace(target.c_str(), "more", 4), 1);
  EXPECT_FALSE(present(lives));

  // The streaming writers take their temporary from the same place.
  touch(dir / "config.ini.tmp");
  const fs::path config = writer_temp(dir / "config.ini");
  age(config);
  char tmp[512];
  const int fd = file_create_temp((dir / "config.ini").c_str(), tmp, sizeof tmp);
  ASSERT_GE(fd, 0);
  close(fd);
  unlink(tmp);
  EXPECT_FALSE(present(config));
}

// Where someone else may change the folder, or the file is not this user's,
// nothing tells the file is ours: it stays.
TEST(Temporaries, DeadWritersTemporaryStaysInAFolderOrFileNotOurs) {
  const fs::path dir = test_folders::temp("temporaries");
  if (!keeps_user_attributes(dir)) GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
  const fs::path target = dir / "save.srm";
  touch(dir / "save.srm.tmp");
  const fs::path dead = writer_temp(target);
  ASSERT_FALSE(dead.empty());
  age(dead);
  fs::permissions(dir, fs::perms::others_write, fs::perm_options::add);
  EXPECT_EQ(file_write_replace(target.c_str(), "sram", 4), 1);
  EXPECT_TRUE(present(dead)) << "in a folder everyone may write";
  fs::permissions(dir, fs::perms::others_write, fs::perm_options::remove);

  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  ASSERT_EQ(chown(dead.c_str(), 65534, 65534), 0);
  EXPECT_EQ(file_write_replace(target.c_str(), "sram", 4), 1);
  EXPECT_TRUE(present(dead)) << "another user's";
  ASSERT_EQ(chown(dead.c_str(), 0, 0), 0);
  EXPECT_EQ(file_write_replace(target.c_str(), "sram", 4), 1);
  EXPECT_FALSE(present(dead)) << "once it is ours again";
}

// A folder its group may write (a umask of 002): only the user's own
// private group lets no one else in, so only there is a dead writer's
// temporary removed; a group that holds another user keeps it.
TEST(Temporaries, InAGroupWritableFolderOnlyThePlayersPrivateGroupLetsTheSweepIn) {
  const fs::path dir = test_folders::temp("temporaries");
  if (!keeps_user_attributes(dir)) GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
  const fs::path target = dir / "save.srm";
  struct stat own {};
  ASSERT_EQ(stat(dir.c_str(), &own), 0);
  fs::permissions(dir, fs::perms(0775));
  touch(dir / "save.srm.tmp");
  const fs::path dead = writer_temp(target);
  ASSERT_FALSE(dead.empty());
  age(dead);

  const test_groups::shared group = test_groups::shared_group();
  if (group.gid >= 0) {
    SCOPED_TRACE("group " + std::to_string(group.gid) + ", which holds " + group.holder);
    ASSERT_EQ(chown(dir.c_str(), static_cast<uid_t>(-1), static_cast<gid_t>(group.gid)), 0);
    EXPECT_EQ(file_write_replace(target.c_str(), "sram", 4), 1);
    EXPECT_TRUE(present(dead)) << "in a folder of a group with another user";
    ASSERT_EQ(chown(dir.c_str(), static_cast<uid_t>(-1), own.st_gid), 0);
  }

  const std::string why = test_groups::why_no_private_group();
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_EQ(chown(dir.c_str(), static_cast<uid_t>(-1), getpwuid(geteuid())->pw_gid), 0);
  EXPECT_EQ(file_write_replace(target.c_str(), "sram", 4), 1);
  EXPECT_FALSE(present(dead)) << "in a folder of the player's own group";
  if (group.gid < 0) GTEST_SKIP() << "no group here holds another user and can be given a folder";
}

// A writer in another pid namespace (a container, a sandboxed app) has a
// pid in its temporary's name that here is no process, or another one: its
// lock, not its pid, keeps its temporary. Lines from the child: "temp
// <path>" once the writer holds it, or "skip <why>".
void writer_in_new_pid_namespace(const fs::path &target, long pid, int out, int hold) {
  if (const char *why = test_namespaces::enter(CLONE_NEWPID)) {
    send_line(out, std::string("skip no pid namespace for the writer: ") + why);
    _exit(0);
  }
  // The namespace's first process; the writer is its child, with the pid
  // asked for.
  const pid_t init = fork();
  if (init == 0) {
    if (!test_namespaces::write_proc("/proc/sys/kernel/ns_last_pid", std::to_string(pid - 1))) {
      send_line(out, "skip the new pid namespace cannot choose its next pid");
      _exit(0);
    }
    const pid_t writer = fork();
    if (writer == 0) {
      char tmp[512];
      const int fd = file_create_temp(target.c_str(), tmp, sizeof tmp);
      if (fd < 0) _exit(1);
      send_line(out, std::string("temp ") + tmp);
      char c;
      while (read(hold, &c, 1) < 0 && errno == EINTR) {
      }
      _exit(0);
    }
    int status = 0;
    waitpid(writer, &status, 0);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 2);
  }
  int status = 0;
  waitpid(init, &status, 0);
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 2);
}

TEST(Temporaries, LiveWriterInAnotherPidNamespaceKeepsItsTemporary) {
  const fs::path dir = test_folders::temp("temporaries");
  if (!keeps_user_attributes(dir)) GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
  const fs::path target = dir / "config.ini";
  touch(dir / "config.ini.tmp");
  const long pid = pid_not_running();
  int out[2], hold[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(hold), 0);
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(out[0]);
    close(hold[1]);
    writer_in_new_pid_namespace(target, pid, out[1], hold[0]);
  }
  close(out[1]);
  close(hold[0]);
  const std::string line = read_line(out[0]);
  close(out[0]);
  const auto finish = [&] {
    close(hold[1]);
    int status = 0;
    waitpid(child, &status, 0);
    return status;
  };
  if (line.rfind("skip ", 0) == 0) {
    finish();
    GTEST_SKIP() << line.substr(5);
  }
  ASSERT_EQ(line.rfind("temp ", 0), 0u) << "the writer failed: " << line;
  const fs::path temp = line.substr(5);
  EXPECT_EQ(temp.filename().string().rfind("config.ini." + std::to_string(pid) + "-", 0), 0u)
      << "the writer's pid is its namespace's: " << temp;
  age(temp);

  EXPECT_EQ(file_write_replace(target.c_str(), "mine", 4), 1);
  EXPECT_TRUE(present(temp)) << "the live writer's temporary";

  const int status = finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(file_write_replace(target.c_str(), "again", 5), 1);
  EXPECT_FALSE(present(temp)) << "its writer is gone";
}

// A work folder made by file_make_temp_folder in a child that fills it (a
// nested tree, a link to a file outside) and then dies, or, with release
// given, holds it until `release` reads the end of its pipe. Returns its
// name in dir.
std::string holder_folder(const fs::path &dir, const fs::path &outside, int *release = nullptr,
                          pid_t *holder = nullptr) {
  return from_child(
      [&]() -> std::string {
        std::string path = (dir / "work-XXXXXX").string();
        if (file_make_temp_folder(path.data()) < 0) return "";
        const fs::path made = path;
        fs::create_directories(made / "x" / "a" / "b");
        touch(made / "update.zip");
        touch(made / "x" / "a" / "b" / "deep.txt");
        fs::create_symlink(outside, made / "x" / "link");
        return made.filename().string();
      },
      release, holder);
}

int remove_dead(const fs::path &dir, const std::string &name) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int removed = file_remove_dead_temp_folder(fd, name.c_str());
  close(fd);
  return removed;
}

// A work folder whose maker is gone is removed whole, and only its own
// contents: a link in it is removed, never followed. One whose maker still
// holds it, one with no mark, a link to a dead one and a renamed one stay.
TEST(TemporaryFolders, OnlyADeadMakersOwnFolderGoes) {
  const fs::path dir = test_folders::temp("temporaries");
  if (!keeps_user_attributes(dir)) GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
  const fs::path outside = dir / "outside.txt";
  touch(outside);

  const std::string dead = holder_folder(dir, outside);
  ASSERT_FALSE(dead.empty());
  EXPECT_EQ(fs::status(dir / dead).permissions(), fs::perms(0700));
  int release = -1;
  pid_t live = -1;
  const std::string held = holder_folder(dir, outside, &release, &live);
  ASSERT_FALSE(held.empty());
  fs::create_directory(dir / "work-plain");
  touch(dir / "work-plain" / "update.zip");
  fs::create_directory(dir / "elsewhere");
  const std::string moved = holder_folder(dir, outside);
  fs::rename(dir / moved, dir / "elsewhere" / moved);
  fs::create_directory_symlink(dir / "elsewhere" / moved, dir / moved);
  const std::string renamed = holder_folder(dir, outside);
  fs::rename(dir / renamed, dir / "work-renamed");

  EXPECT_EQ(remove_dead(dir, dead), 1);
  EXPECT_FALSE(present(dir / dead));
  EXPECT_TRUE(present(outside)) << "the link's target";
  for (const std::string &name : {held, std::string("work-plain"), moved, std::string("work-renamed")})
    EXPECT_EQ(remove_dead(dir, name), 0) << name;
  EXPECT_TRUE(present(dir / held / "update.zip"));
  EXPECT_TRUE(present(dir / "work-plain" / "update.zip"));
  EXPECT_TRUE(fs::is_symlink(dir / moved));
  EXPECT_TRUE(present(dir / "elsewhere" / moved / "update.zip"));
  EXPECT_TRUE(present(dir / "work-renamed" / "update.zip"));
  for (const char *name : {"", ".", "..", "elsewhere/x"}) EXPECT_EQ(remove_dead(dir, name), 0) << name;

  // Once its maker ends, the lock is free and the folder goes too.
  close(release);
  waitpid(live, nullptr, 0);
  EXPECT_EQ(remove_dead(dir, held), 1);
  EXPECT_FALSE(present(dir / held));
}

// The folder the work folders are in decides too: one others may write
// lets them replace a name between the look and the removal, unless it is
// sticky (as /tmp is), where only the entry's owner, the folder's or root
// can. And a dead maker's folder of another user is theirs.
TEST(TemporaryFolders, TheFolderTheyAreInAndTheirOwnerDecide) {
  const fs::path dir = test_folders::temp("temporaries");
  if (!keeps_user_attributes(dir)) GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
  const fs::path outside = dir / "outside.txt";
  touch(outside);
  const fs::path shared = dir / "shared";
  fs::create_directory(shared);
  const std::string dead = holder_folder(shared, outside);
  ASSERT_FALSE(dead.empty());
  fs::permissions(shared, fs::perms(0777));
  EXPECT_EQ(remove_dead(shared, dead), 0) << "in a folder everyone may write";
  fs::permissions(shared, fs::perms(01777));
  EXPECT_EQ(remove_dead(shared, dead), 1) << "in a sticky folder everyone may write";
  EXPECT_FALSE(present(shared / dead));

  if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  const std::string theirs = holder_folder(shared, outside);
  ASSERT_EQ(chown((shared / theirs).c_str(), 65534, 65534), 0);
  EXPECT_EQ(remove_dead(shared, theirs), 0) << "another user's";
  EXPECT_TRUE(present(shared / theirs / "update.zip"));
  // A sticky folder of another user: that user could swap the names.
  ASSERT_EQ(chown((shared / theirs).c_str(), 0, 0), 0);
  ASSERT_EQ(chown(shared.c_str(), 65534, 65534), 0);
  EXPECT_EQ(remove_dead(shared, theirs), 0) << "in a sticky folder of another user";
  ASSERT_EQ(chown(shared.c_str(), 0, 0), 0);
  EXPECT_EQ(remove_dead(shared, theirs), 1);
}

}  // namespace
