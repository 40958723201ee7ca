// Fuzzes config.ini: the input is read as config.ini and rewritten, then
// read and rewritten again. The second rewrite must give the first one's
// text back byte for byte: read-rewrite-read reaches its fixpoint at once.
// Messages are muted while it runs.
#include "host/config/config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// An absolute path in a scratch folder (the working folder stays: libFuzzer
// keeps relative paths to its corpus); includes resolve beside it.
std::string g_path;

void in_scratch_folder() {
  if (!g_path.empty()) return;
  char tmpl[] = "/tmp/vendrel_config_fuzz_XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  g_path = std::string(tmpl) + "/config.ini";
}

std::string slurp(const char *path) {
  std::string out;
  if (FILE *f = std::fopen(path, "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

void put(const char *path, const std::string &text) {
  FILE *f = std::fopen(path, "wb");
  if (!f) std::abort();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// config.ini's messages would flood the fuzzer's log.
struct muted_stderr {
  int saved = dup(2);
  muted_stderr() {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(null);
  }
  ~muted_stderr() {
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
  }
};

std::string load_and_rewrite() {
  config_reset();
  config_load(g_path.c_str());
  WriteConfigFile(g_path.c_str());
  return slurp(g_path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 64 * 1024) return 0;
  in_scratch_folder();
  muted_stderr mute;
  put(g_path.c_str(), std::string(reinterpret_cast<const char *>(data), size));
  const std::string first = load_and_rewrite();
  if (load_and_rewrite() != first) std::abort();
  return 0;
}
