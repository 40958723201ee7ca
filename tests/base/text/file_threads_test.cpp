// Safe writes from several threads of one process at once.
#include "base/text/text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// With "<name>.tmp" taken, every writer falls back to a numbered name of its
// own: threads asking at once each get a different one, and nothing shared
// between them is touched unguarded.
TEST(FileThreads, TemporariesMadeAtOnceAreEachTheirOwn) {
  char tmpl[] = "/tmp/vendrel_file_threads_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl, target = dir + "/config.ini";
  std::fclose(std::fopen((target + ".tmp").c_str(), "wb"));

  constexpr int kThreads = 8, kEach = 40;
  std::vector<std::vector<std::string>> names(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        char tmp[512];
        const int fd = file_create_temp(target.c_str(), tmp, sizeof tmp);
        if (fd < 0) continue;
        close(fd);
        names[t].push_back(tmp);
      }
    });
  for (std::thread &t : threads) t.join();

  std::set<std::string> distinct;
  size_t made = 0;
  for (const std::vector<std::string> &list : names) {
    made += list.size();
    distinct.insert(list.begin(), list.end());
  }
  EXPECT_EQ(made, static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(distinct.size(), made);
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
