// A scratch folder that the test runs inside, with helpers for the small
// files the config and keybinds tests write.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "host/config/config.h"
#include "base/text/text.h"

class ScratchDir : public ::testing::Test {
 public:
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    char tmpl[] = "/tmp/vendrel_cfg_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    config_reset();
  }
  void TearDown() override {
    config_reset();
    ASSERT_EQ(chdir(old_cwd_.c_str()), 0);
    std::system(("chmod -R u+rwx '" + dir_ + "' 2>/dev/null; rm -rf '" + dir_ + "'").c_str());
  }

  static void write(const std::string &name, const std::string &text) {
    std::ofstream f(name, std::ios::binary);
    f << text;
  }
  static std::string read(const std::string &name) {
    std::ifstream f(name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  static std::string golden(const std::string &name) {
    return read(std::string(VENDREL_SOURCE_DIR) + "/tests/host/config/golden/" + name);
  }

  // Loads config.ini holding text and returns what reading printed on stderr.
  static std::string load(const std::string &text) {
    write("config.ini", text);
    ::testing::internal::CaptureStderr();
    config_load(nullptr);
    return ::testing::internal::GetCapturedStderr();
  }

  // Runs fn in a child process as the unprivileged user "nobody"; returns
  // the child's exit code, or -1 when that cannot be arranged.
  template <typename Fn>
  int as_nobody(Fn fn) {
    if (geteuid() != 0) return -1;
    chmod(dir_.c_str(), 0777);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
      _exit(fn());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
  }

  std::string dir_;
  std::string old_cwd_;
};
