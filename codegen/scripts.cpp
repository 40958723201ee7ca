// The two build scripts (bash), their writers, the rebuild hook that writes
// the deferred one, and the synchronous build that runs the prepare one.
#include "codegen/codegen.h"
#include "codegen/codegen_util.h"

#include "base/os/os.h"
#include "base/os/process.h"
#include "base/text/text.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <locale.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace {

using namespace codegen_util;

// Held from the writing of the deferred script, or from the start of a
// prepare, until this process ends, and by a generate run for its length:
// the deferred script waits for it instead of polling a process id, and no
// other set-up builds in the same folder meanwhile.
int g_lock_fd = -1;
std::string g_lock_path;

// A bash single-quoted literal: nothing inside is expanded.
std::string quoted(const char *value)
{
    std::string out = "'";
    for (const char *p = value ? value : ""; *p; ++p) {
        if (*p == '\'')
            out += "'\\''";
        else
            out += *p;
    }
    return out + "'";
}

void add_var(std::string &s, const char *name, const char *value)
{
    s += name;
    s += '=';
    s += quoted(value);
    s += '\n';
}

// CMake records its build folder in the cache as given; the script compares
// the whole line with this form, so both must be the same text.
std::string normal_build_dir(const char *build_dir)
{
    std::string n = std::filesystem::path(build_dir).lexically_normal().string();
    while (n.size() > 1 && n.back() == '/')
        n.pop_back();
    return n;
}

// Loads the pack's env.sh; one written with CR LF is converted into the
// build folder first, never inside the shared pack.
void add_pack_env(std::string &s, bool quiet)
{
    const char *hide = quiet ? " >/dev/null" : "";
    s += "if [ -n \"$PACK\" ] && [ -f \"$PACK/env.sh\" ]; then\n";
    s += "  if grep -q $'\\r' \"$PACK/env.sh\"; then\n";
    s += "    tr -d '\\r' < \"$PACK/env.sh\" > \"$BUILD_DIR/env.lf.sh\"\n";
    s += std::string("    . \"$BUILD_DIR/env.lf.sh\"") + hide + "\n";
    s += "  else\n";
    s += std::string("    . \"$PACK/env.sh\"") + hide + "\n";
    s += "  fi\n";
    s += "fi\n";
}

void add_cache_check(std::string &s)
{
    s += "cd \"$ROOT\" || exit 1\n";
    s += "if [ -f \"$BUILD_DIR/CMakeCache.txt\" ]; then\n";
    s += "  if ! grep -qxF \"CMAKE_CACHEFILE_DIR:INTERNAL=$BUILD_DIR\" \"$BUILD_DIR/CMakeCache.txt\"; then\n";
    s += "    echo \"The game folder moved: configuring the build again.\"\n";
    s += "    rm -f \"$BUILD_DIR/CMakeCache.txt\"\n";
    s += "    rm -rf \"$BUILD_DIR/CMakeFiles\"\n";
    s += "  fi\n";
    s += "fi\n";
}

// Files dated in the future would make every build step look stale.
const char *const kFutureFiles =
    "  find . -name build -prune -o -type f -newermt \"$(date '+%Y-%m-%d %H:%M:%S')\" -print0 | xargs -0 -r touch\n";

std::string prepare_script(const codegen_state &s)
{
    std::string t = "#!/bin/bash\n";
    t += "set -o pipefail\n";
    t += "exec 2>&1\n";
    add_var(t, "CMAKE", s.cmake_path);
    add_var(t, "BUILD_DIR", normal_build_dir(s.build_dir).c_str());
    add_var(t, "ROOT", s.root);
    add_var(t, "TARGET", s.build_target);
    add_var(t, "PACK", s.pack);
    add_pack_env(t, true);
    add_cache_check(t);
    t += "if [ ! -f \"$BUILD_DIR/CMakeCache.txt\" ]; then\n";
    t += kFutureFiles;
    t += "  \"$CMAKE\" -S \"$ROOT\" -B \"$BUILD_DIR\" -G Ninja -DCMAKE_BUILD_TYPE=Release || exit 1\n";
    t += "fi\n";
    t += "\"$CMAKE\" --build \"$BUILD_DIR\" --parallel --target \"$TARGET\"\n";
    t += "exit $?\n";
    return t;
}

std::string deferred_script(const codegen_state &s, const char *rom)
{
    bool with_rom = rom && *rom;
    std::string t = "#!/bin/bash\n";
    t += "set -o pipefail\n";
    add_var(t, "GAME_NAME", s.display_name);
    add_var(t, "CMAKE", s.cmake_path);
    add_var(t, "BUILD_DIR", normal_build_dir(s.build_dir).c_str());
    add_var(t, "EXE", s.rebuilt_exe_path);
    add_var(t, "ROOT", s.root);
    add_var(t, "TARGET", s.build_target);
    add_var(t, "PACK", s.pack);
    if (with_rom)
        add_var(t, "ROM", rom);
    t += "if [ -t 1 ]; then printf '\\033]0;%s - rebuilding\\007' \"$GAME_NAME\"; fi\n";
    t += "pause() {\n";
    t += "  if [ -t 0 ]; then read -r -s -n 1 -p 'Press any key to continue . . . '; echo; fi\n";
    t += "}\n";
    t += "echo \"Waiting for $GAME_NAME to exit...\"\n";
    // The lock stays held on descriptor 9 until the rebuilt program starts
    // or the build has failed. The tools get no copy of it: a server one of
    // them leaves running would hold the folder for as long as it lives.
    t += "exec 9>>\"$BUILD_DIR/dravik_rebuild.lock\" && flock 9 || exit 1\n";
    add_pack_env(t, false);
    add_cache_check(t);
    t += "LOG=\"$BUILD_DIR/vendrel_rebuild.log\"\n";
    // Appended to, never through a link and never into a FIFO or a device;
    // the failure check then reads a private copy instead.
    t += "PRIVATE_LOG=\n";
    t += "if [ -L \"$LOG\" ] || { [ -e \"$LOG\" ] && [ ! -f \"$LOG\" ]; }; then\n";
    t += "  echo \"$LOG is not a regular file: the build's output is not kept there.\"\n";
    t += "  LOG=$(mktemp) || exit 1\n";
    t += "  PRIVATE_LOG=$LOG\n";
    t += "  trap 'rm -f \"$PRIVATE_LOG\"' EXIT\n";
    t += "fi\n";
    // Started detached, the script's own output already goes to the log:
    // the tools' lines are then not copied into it a second time.
    t += "if [ /dev/stdout -ef \"$LOG\" ]; then\n";
    t += "  to_log() { cat; }\n";
    t += "else\n";
    t += "  to_log() { tee -a \"$LOG\"; }\n";
    t += "fi\n";
    // Tools may report success while their output says otherwise: what this
    // run appended to the log is searched for the failure lines too.
    t += "log_size() { if [ -f \"$LOG\" ]; then stat -c %s \"$LOG\"; else echo 0; fi; }\n";
    t += "output_failed() {\n";
    t += "  tail -c +\"$(( $1 + 1 ))\" \"$LOG\" 2>/dev/null | tr -d '\\r' |\n";
    t += "    grep -q -i -E '^(FAILED: |CMake Error)|build stopped'\n";
    t += "}\n";
    t += "if [ ! -f \"$BUILD_DIR/CMakeCache.txt\" ]; then\n";
    t += kFutureFiles;
    t += "  echo \"Configuring...\"\n";
    t += "  MARK=$(log_size)\n";
    t += "  \"$CMAKE\" -S \"$ROOT\" -B \"$BUILD_DIR\" -G Ninja -DCMAKE_BUILD_TYPE=Release 9>&- 2>&1 | to_log\n";
    t += "  STATUS=$?\n";
    t += "  if [ $STATUS -ne 0 ] || output_failed \"$MARK\"; then\n";
    t += "    exec 9>&-\n";
    t += "    echo\n";
    t += "    echo \"Configure failed. Fix the errors above, then retry.\"\n";
    t += "    pause\n";
    t += "    exit 1\n";
    t += "  fi\n";
    t += "fi\n";
    t += "echo \"Building...\"\n";
    t += "MARK=$(log_size)\n";
    t += "\"$CMAKE\" --build \"$BUILD_DIR\" --parallel --target \"$TARGET\" 9>&- 2>&1 | to_log\n";
    t += "STATUS=$?\n";
    // The build tool's status and its output judge the build. The program's
    // date does not: with nothing changed there is nothing to relink.
    t += "if [ $STATUS -ne 0 ] || output_failed \"$MARK\" || [ ! -f \"$EXE\" ]; then\n";
    t += "  exec 9>&-\n";
    t += "  echo\n";
    t += "  echo \"Build failed. Fix the errors above, then rebuild manually.\"\n";
    t += "  pause\n";
    t += "  exit 1\n";
    t += "fi\n";
    t += "echo \"Starting $GAME_NAME...\"\n";
    t += "cd \"$ROOT\" || exit 1\n";
    t += "if [ -n \"$PRIVATE_LOG\" ]; then rm -f \"$PRIVATE_LOG\"; fi\n";
    t += "exec 9>&-\n";
    t += with_rom ? "exec \"$EXE\" --rom \"$ROM\"\n" : "exec \"$EXE\" --launcher\n";
    return t;
}

bool fill(char *out, size_t size, const std::string &text)
{
    return copy_fit(out, size, text.c_str());
}

// Through a sibling, so a failed write leaves no half script behind.
bool write_script(const char *path, const std::string &text)
{
    // Created exclusively beside the script, never through a planted link.
    char tmp_name[1400];
    int fd = file_create_temp(path, tmp_name, sizeof tmp_name);
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, 0700) == 0 && os_write_all(fd, text.data(), text.size());
    ok = close(fd) == 0 && ok;
    if (!ok || std::rename(tmp_name, path) != 0) {
        std::remove(tmp_name);
        return false;
    }
    return true;
}

} // namespace

extern "C" int codegen_take_build_lock(char *message, size_t message_size)
{
    const codegen_state &s = *codegen_state_get();
    char path[1200];
    if (!codegen_path_join(path, sizeof path, s.build_dir, "dravik_rebuild.lock")) {
        set_message(message, message_size, "Failed to form the build lock's path.");
        return -1;
    }
    if (g_lock_fd >= 0 && g_lock_path == path)
        return 1;
    codegen_mkdir_p(s.build_dir);
    int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (message && message_size)
            std::snprintf(message, message_size, "Failed to open the build lock %s: %s", path, std::strerror(errno));
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        close(fd);
        if (message && message_size) {
            if (err == EWOULDBLOCK)
                std::snprintf(message, message_size,
                              "Another set-up of this game is building in %s (it holds %s). Wait until it has "
                              "finished, then try again.",
                              s.build_dir, path);
            else
                std::snprintf(message, message_size, "Failed to take the build lock %s: %s", path,
                              std::strerror(err));
        }
        return err == EWOULDBLOCK ? 0 : -1;
    }
    // A lock of an earlier build folder (the pipeline was configured anew)
    // is let go: only the folder in use is ours.
    if (g_lock_fd >= 0)
        close(g_lock_fd);
    g_lock_fd = fd;
    g_lock_path = path;
    return 1;
}

extern "C" int codegen_build_lock_held(void)
{
    char path[1200];
    return g_lock_fd >= 0 &&
           codegen_path_join(path, sizeof path, codegen_state_get()->build_dir, "dravik_rebuild.lock") &&
           g_lock_path == path;
}

extern "C" void codegen_release_build_lock(void)
{
    if (g_lock_fd >= 0)
        close(g_lock_fd);
    g_lock_fd = -1;
    g_lock_path.clear();
}

namespace {

// "[n/m]" at the start of a line, m non-zero.
bool step_counter(const char *line, unsigned *n, unsigned *m)
{
    if (line[0] != '[')
        return false;
    char *end;
    errno = 0;
    unsigned long a = std::strtoul(line + 1, &end, 10);
    if (end == line + 1 || *end != '/' || errno)
        return false;
    const char *second = end + 1;
    unsigned long b = std::strtoul(second, &end, 10);
    if (end == second || *end != ']' || errno || b == 0 || a > 0xffffffffUL || b > 0xffffffffUL)
        return false;
    *n = (unsigned)a;
    *m = (unsigned)b;
    return true;
}

void build_line(const char *line)
{
    unsigned n, m;
    if (!step_counter(line, &n, &m))
        return;
    double f = 0.60 + 0.38 * (double)n / (double)m;
    codegen_print_progress(f < 0 ? 0 : (f > 1 ? 1 : f), "Compiling the game");
}

} // namespace

extern "C" void codegen_print_progress(double fraction, const char *text)
{
    static locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", (locale_t)0);
    locale_t old = c_locale ? uselocale(c_locale) : (locale_t)0;
    // One line, whatever the text holds: a line feed in it would start a
    // progress line of its own.
    std::printf("progress %.2f %s\n", fraction, printable(text).c_str());
    std::fflush(stdout);
    if (old)
        uselocale(old);
}

extern "C" int codegen_prepare_script_text(char *out, size_t size)
{
    return fill(out, size, prepare_script(*codegen_state_get()));
}

extern "C" int codegen_deferred_script_text(const char *rom, char *out, size_t size)
{
    return fill(out, size, deferred_script(*codegen_state_get(), rom));
}

extern "C" int32_t codegen_write_deferred_rebuild(char *message, size_t message_size)
{
    codegen_state &s = *codegen_state_get();
    char path[1100];
    if (!codegen_path_join(path, sizeof path, s.build_dir, "dravik_deferred_rebuild.sh")) {
        set_message(message, message_size, "Failed to form helper path.");
        return 0;
    }
    copy_fit(s.deferred_script_path, sizeof s.deferred_script_path, path);
    char rom[1100] = "";
    const char *pellomar = std::getenv("PELLOMAR");
    if (pellomar && std::strcmp(pellomar, "1") == 0) {
        if (s.pending_rom[0])
            copy_fit(rom, sizeof rom, s.pending_rom);
        else
            codegen_rom_cfg_read(rom, sizeof rom);
    }
    codegen_mkdir_p(s.build_dir);
    // Without a script to wait for it the lock is let go: a prepare may have
    // the folder.
    build_lock_scope lock;
    if (lock.take(message, message_size) != 1)
        return 0;
    if (!write_script(path, deferred_script(s, rom))) {
        if (message && message_size)
            std::snprintf(message, message_size, "Failed to write rebuild helper: %s", path);
        return 0;
    }
    lock.keep();
    return 1;
}

extern "C" int32_t codegen_schedule_rebuild(const char *rom_path, char *out, size_t out_size, char *message,
                                            size_t message_size, codegen_progress_callback progress, void *user)
{
    codegen_state &s = *codegen_state_get();
    if (out && out_size)
        out[0] = '\0';
    if (!copy_fit(s.pending_rom, sizeof s.pending_rom, rom_path ? rom_path : "")) {
        set_message(message, message_size, "The ROM path is too long.");
        return 0;
    }
    s.rebuild_scheduled = 0;
    if (!s.configured || !s.build_dir[0]) {
        set_message(message, message_size, "Project tree is not available.");
        return 0;
    }
    char probe[256];
    if (!codegen_probe_tools(probe, sizeof probe)) {
        report(progress, user, 0.02f, "Toolchain missing — fetching…");
        if (!codegen_ensure_toolchain(1, nullptr, message, message_size, progress, user))
            return 0;
    }
    if (!s.cmake_path[0]) {
        set_message(message, message_size, "CMake build environment is not available.");
        return 0;
    }
    report(progress, user, 0.40f, "Scheduling rebuild after exit…");
    // The helper written below waits for the lock; when it cannot be handed
    // on, nothing will, and a prepare meanwhile must find the folder free.
    build_lock_scope lock;
    if (lock.take(message, message_size) != 1 || !codegen_write_deferred_rebuild(message, message_size))
        return 0;
    if (out && out_size && !copy_fit(out, out_size, s.deferred_script_path)) {
        set_message(message, message_size, "Failed to form helper path.");
        return 0;
    }
    lock.keep();
    s.rebuild_scheduled = 1;
    report(progress, user, 1.0f, "Exiting so the game can be rebuilt safely…");
    return 1;
}

extern "C" int32_t codegen_build_now(char *message, size_t message_size)
{
    codegen_state &s = *codegen_state_get();
    char path[1100];
    if (!codegen_path_join(path, sizeof path, s.build_dir, "dravik_prepare_build.sh")) {
        set_message(message, message_size, "Failed to form the build script path.");
        return 0;
    }
    codegen_mkdir_p(s.build_dir);
    if (!write_script(path, prepare_script(s))) {
        if (message && message_size)
            std::snprintf(message, message_size, "Failed to write %s", path);
        return 0;
    }
    char log_path[CODEGEN_LOG_PATH_BYTES];
    FILE *log = nullptr;
    if (codegen_path_join(log_path, sizeof log_path, s.build_dir, "vendrel_rebuild.log")) {
        if (s.log_file)
            std::fflush(s.log_file);
        log = file_open_append(log_path);
        if (!log)
            std::fprintf(stderr, "vendrel-codegen: the build's output is not logged at %s: %s\n", log_path,
                         file_last_problem());
    } else {
        log_path[0] = '\0';
    }
    char bash[] = "/bin/bash";
    char *argv[] = {bash, path, nullptr};
    // Each stream split into lines of its own, so that a chunk of one never
    // lands inside a line of the other.
    line_splitter lines[2];
    for (line_splitter &l : lines)
        l.sink = build_line;
    int code = 1;
    run_result r = run_child(
        argv, s.root,
        [&](int stream, const char *chunk, size_t n) {
            if (!chunk) {
                lines[stream].finish();
                return;
            }
            if (log) {
                std::fwrite(chunk, 1, n, log);
                std::fflush(log);
            }
            lines[stream].feed(chunk, n);
        },
        &code);
    if (log)
        std::fclose(log);
    if (r == kRunNotStarted) {
        if (message && message_size)
            std::snprintf(message, message_size, "Failed to start the build (%d)", code);
        return 0;
    }
    if (r == kRunCancelled) {
        set_message(message, message_size, "Cancelled.");
        return 0;
    }
    if (code != 0) {
        if (message && message_size)
            std::snprintf(message, message_size, "The build failed (exit %d); see %s", code,
                          log_path[0] ? log_path : "vendrel_rebuild.log");
        return 0;
    }
    return 1;
}
