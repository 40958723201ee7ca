// The toolchain pack: where packs are searched, the children's environment
// for a pack, the tool probe, installing from a zip or a verified download,
// and the update check against the latest release.
#include "codegen/codegen.h"
#include "codegen/codegen_util.h"

#include "base/hash/hash.h"
#include "base/os/download_limits.h"
#include "base/os/process.h"
#include "base/services.h"
#include "base/text/text.h"
#include "mods/mod_archive.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace codegen_util;

const char *const kAssetName = "cmake-clang-v1-linux-x64.zip";
// The repository the pack is released from, as the setup pages name it.
const char *const kDefaultRepoName = "fennick-dev/cmake-clang-v1";
const char *const kDefaultRepoShortName = "cmake-clang-v1";

// Settings: VENDREL_TOOLCHAIN_* in the environment. No release service is
// known yet, so every address is empty by default: nothing is downloaded or
// asked and no link is shown until one is set, and the tools come from the
// system (cmake, python3 and a C compiler on PATH) or a pack put in place.
const char *setting(const char *name, const char *fallback)
{
    const char *v = host_getenv(name);
    return v ? v : fallback;
}

unsigned long long setting_count(const char *name, unsigned long long fallback)
{
    const char *v = host_getenv(name);
    char *end = nullptr;
    unsigned long long n = v ? std::strtoull(v, &end, 10) : fallback;
    if (!v || end == v || *end || n > 100)
        n = fallback;
    return n;
}

bool is_https(const char *address) { return address && !std::strncmp(address, "https://", 8) && address[8]; }

bool parent_folder(const char *path, char *out, size_t size)
{
    const char *slash = std::strrchr(path, '/');
    int n = !slash ? std::snprintf(out, size, ".")
            : slash == path ? std::snprintf(out, size, "/")
                            : std::snprintf(out, size, "%.*s", (int)(slash - path), path);
    if (n < 0 || (size_t)n >= size) {
        if (size)
            out[0] = '\0';
        return false;
    }
    return true;
}

// A read-only mapping of a whole file; empty files map to nothing.
struct mapped_file {
    const uint8_t *data = nullptr;
    size_t size = 0;
    bool ok = false;
    explicit mapped_file(const char *path)
    {
        // Regular files only: a FIFO under the name cannot hold the open.
        FILE *f = file_open_read(path, nullptr);
        if (!f)
            return;
        const int fd = fileno(f);
        struct stat st;
        if (fstat(fd, &st) == 0) {
            size = (size_t)st.st_size;
            if (size == 0) {
                ok = true;
            } else {
                void *p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
                if (p != MAP_FAILED) {
                    data = static_cast<const uint8_t *>(p);
                    ok = true;
                }
            }
        }
        std::fclose(f);
    }
    ~mapped_file()
    {
        if (data)
            munmap(const_cast<uint8_t *>(data), size);
    }
    mapped_file(const mapped_file &) = delete;
    mapped_file &operator=(const mapped_file &) = delete;
};

// The digest file holds 64 hexadecimal digits, optionally followed by white
// space and a file name.
bool read_digest(const char *path, uint8_t digest[32])
{
    FILE *f = file_open_read(path, nullptr);
    if (!f)
        return false;
    char text[256] = "";
    size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = '\0';
    for (int i = 0; i < 64; ++i) {
        char c = text[i];
        const int v = text_hex_digit(c);
        if (v < 0)
            return false;
        if (i % 2 == 0)
            digest[i / 2] = (uint8_t)(v << 4);
        else
            digest[i / 2] |= (uint8_t)v;
    }
    char after = text[64];
    return after == '\0' || after == ' ' || after == '\t' || after == '\n' || after == '\r';
}

bool file_sha256(const char *path, uint8_t digest[32])
{
    mapped_file map(path);
    if (!map.ok)
        return false;
    sha256_buffer(map.data, map.size, digest);
    return true;
}

// A fresh, empty folder beside the others in dl/.
bool make_unique_dir(const std::string &dl, const char *prefix, std::string &out)
{
    std::string pattern = dl;
    pattern += '/';
    pattern += prefix;
    pattern += "XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        return false;
    out = buf.data();
    return true;
}

// The download's bounds, as the update's: the connection within 15 s and
// at least 1 KiB/s over any 30 s, so that a silent or dripping server ends
// it; and the whole within 8 hours, the update's hour for its 256 MiB cap
// taken to this archive's 2 GiB, so that a line the update's bound lets
// through is let through here too. Each is a setting (VENDREL_TOOLCHAIN_...).
const download_limits kDownloadLimits = {15, 1024, 30, 8 * 3600};

// curl's exit codes for an answer larger than --max-filesize and for a
// time-out (which of its bounds ended it is only in its message).
const int kCurlFileTooLarge = 63;
const int kCurlTimedOut = 28;

// Which of the download's own bounds ended a transfer: none, the lowest
// speed, or the whole time.
enum slow_end { kNotSlow, kBelowSpeedLimit, kPastMaxTime };

// What one curl run gave: one of OS_CAPTURE_*, curl's exit code with
// OS_CAPTURE_DONE and the HTTP status of the last answer (0 when none came).
struct fetched {
    int outcome = OS_CAPTURE_NOT_STARTED;
    int code = 1;
    int status = 0;
    int write_errno = 0;
    slow_end slow = kNotSlow;
};

// curl's stderr as lines: its messages go to the log sink; the last line is
// the status that "-w" writes once the transfer has ended, so each line is
// held back until the next one comes. A time-out's message says which bound
// ended the transfer, in libcurl's words.
struct curl_errors {
    line_splitter lines;
    std::string last;
    bool have_last = false;
    slow_end slow = kNotSlow;
    curl_errors()
    {
        lines.sink = [this](const char *line) {
            if (have_last)
                codegen_log_line(last.c_str());
            if (std::strstr(line, "Operation too slow"))
                slow = kBelowSpeedLimit;
            else if (std::strstr(line, "Operation timed out after"))
                slow = kPastMaxTime;
            last = line;
            have_last = true;
        };
    }
    int status()
    {
        lines.finish();
        if (!have_last)
            return 0;
        if (!last.empty() && last.find_first_not_of("0123456789") == std::string::npos)
            return std::atoi(last.c_str());
        codegen_log_line(last.c_str());
        return 0;
    }
};

void take_errors(void *user, const char *data, size_t n) { static_cast<curl_errors *>(user)->lines.feed(data, n); }

// Runs curl with the children's environment on address, the answer's body
// written to out_path through a cap of max_bytes that holds whether or not
// the answer gives its length; a cancel ends it.
fetched fetch(std::vector<std::string> args, const char *address, const char *out_path, unsigned long long max_bytes)
{
    // An answer that announces more than the cap is refused at once; one
    // that does not is cut off where it passes it.
    args.insert(args.begin(), "curl");
    args.insert(args.end(), {"--max-filesize", std::to_string(max_bytes), "-w", "%{stderr}%{http_code}\n", "--url",
                             address});
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    curl_errors errors;
    os_capture c{};
    c.envp = codegen_env_block();
    c.out_path = out_path;
    c.max_bytes = max_bytes;
    c.stop = codegen_cancelled;
    c.err_sink = take_errors;
    c.user = &errors;
    fetched got;
    got.outcome = os_process_capture(argv.data(), &c);
    got.write_errno = c.write_errno;
    got.status = errors.status();
    if (got.outcome == OS_CAPTURE_DONE) {
        got.code = c.exit_code < 0 ? 1 : c.exit_code;
        if (got.code == kCurlFileTooLarge)
            got.outcome = OS_CAPTURE_TOO_LARGE;
        if (got.code == kCurlTimedOut)
            got.slow = errors.slow;
    }
    return got;
}

// The failures curl's own --retry takes for passing: a time-out, a name not
// found, and a server that answers it is busy or failing. A download that
// used up its whole time is no passing failure: another would take as long.
bool passing_failure(const fetched &got)
{
    if (got.outcome != OS_CAPTURE_DONE)
        return false;
    if ((got.code == kCurlTimedOut && got.slow != kPastMaxTime) || got.code == 6 || got.code == 5)
        return true;
    for (int status : {408, 429, 500, 502, 503, 504})
        if (got.code == 22 && got.status == status)
            return true;
    return false;
}

// Waits ms unless a cancel comes first; false when one came.
bool wait_unless_cancelled(int ms)
{
    for (int waited = 0; waited < ms; waited += 20) {
        if (codegen_cancelled())
            return false;
        usleep(20000);
    }
    return !codegen_cancelled();
}

} // namespace

extern "C" int codegen_pack_tool_path(const char *folder, const char *tool, char *out, size_t size)
{
    if (!folder || !tool)
        return 0;
    std::string name = "bin/";
    name += tool;
    return codegen_path_join(out, size, folder, name.c_str()) && is_file(out);
}

extern "C" int codegen_pack_has_cmake(const char *folder)
{
    char path[1400];
    return codegen_pack_tool_path(folder, "cmake", path, sizeof path);
}

extern "C" int codegen_find_pack_in(const char *folder, char *out, size_t size)
{
    if (!folder || !*folder || !is_dir(folder))
        return 0;
    if (codegen_pack_has_cmake(folder))
        return copy_fit(out, size, folder);
    char sub[1400];
    for (const char *name : {"latest", "offline"})
        if (codegen_path_join(sub, sizeof sub, folder, name) && codegen_pack_has_cmake(sub))
            return copy_fit(out, size, sub);
    DIR *dir = opendir(folder);
    if (!dir)
        return 0;
    int found = 0;
    while (struct dirent *e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        if (codegen_path_join(sub, sizeof sub, folder, e->d_name) && is_dir(sub) && codegen_pack_has_cmake(sub)) {
            found = copy_fit(out, size, sub);
            break;
        }
    }
    closedir(dir);
    return found;
}

extern "C" int codegen_cache_candidates(char (*slots)[CODEGEN_CACHE_SLOT_BYTES], int max_count)
{
    struct source {
        const char *var;
        const char *suffix;
    };
    static const source kSources[] = {
        {"FENNICK_TOOLCHAIN_CACHE", nullptr},
        {"FENNICK_DATA_HOME", "toolchains/cmake-clang-v1"},
        {"LOCALAPPDATA", "fennick/toolchains/cmake-clang-v1"},
        {"XDG_DATA_HOME", "fennick/toolchains/cmake-clang-v1"},
        {"HOME", ".local/share/fennick/toolchains/cmake-clang-v1"},
    };
    int count = 0;
    if (!slots)
        return 0;
    for (const source &src : kSources) {
        if (count >= max_count || count >= 6)
            break;
        const char *v = std::getenv(src.var);
        if (!v || !*v)
            continue;
        bool fits = src.suffix ? codegen_path_join(slots[count], CODEGEN_CACHE_SLOT_BYTES, v, src.suffix)
                               : copy_fit(slots[count], CODEGEN_CACHE_SLOT_BYTES, v);
        if (fits)
            ++count;
    }
    return count;
}

extern "C" int codegen_toolchain_cache_dir(char *out, size_t size)
{
    char slots[6][CODEGEN_CACHE_SLOT_BYTES];
    if (codegen_cache_candidates(slots, 6) < 1)
        return 0;
    codegen_mkdir_p(slots[0]);
    return is_dir(slots[0]) && copy_fit(out, size, slots[0]);
}

extern "C" int codegen_locate_toolchain(char *out, size_t size)
{
    codegen_state &s = *codegen_state_get();
    char joined[1400];
    // What an install or update just put in place wins, so the new pack is
    // used even when an older one would be found first.
    if (s.installed_pack[0] && codegen_pack_has_cmake(s.installed_pack))
        return copy_fit(out, size, s.installed_pack);
    // Only the user's own setting counts here; the value exported for the
    // children would pin every later search to the first pack found.
    const char *user_dir = std::getenv("FENNICK_TOOLCHAIN_DIR");
    if (user_dir && *user_dir && codegen_find_pack_in(user_dir, out, size))
        return 1;
    if (s.exe_folder[0] && codegen_path_join(joined, sizeof joined, s.exe_folder, "toolchain") &&
        codegen_find_pack_in(joined, out, size))
        return 1;
    if (s.root[0] && codegen_path_join(joined, sizeof joined, s.root, "toolchain") &&
        codegen_find_pack_in(joined, out, size))
        return 1;
    char slots[6][CODEGEN_CACHE_SLOT_BYTES];
    int n = codegen_cache_candidates(slots, 6);
    for (int i = 0; i < n; ++i)
        if (codegen_find_pack_in(slots[i], out, size))
            return 1;
    return 0;
}

extern "C" void codegen_apply_pack_environment(void)
{
    codegen_state &s = *codegen_state_get();
    s.pack[0] = '\0';
    if (!codegen_locate_toolchain(s.pack, sizeof s.pack))
        return;
    char path[1400];
    if (codegen_path_join(path, sizeof path, s.pack, "bin"))
        codegen_path_prepend(path);
    for (const char *sub : {"python/bin", "python"})
        if (codegen_path_join(path, sizeof path, s.pack, sub) && is_dir(path))
            codegen_path_prepend(path);
    codegen_env_set("FENNICK_TOOLCHAIN_DIR", s.pack);
    if (codegen_pack_tool_path(s.pack, "clang", path, sizeof path))
        codegen_env_set("CC", path);
    if (codegen_pack_tool_path(s.pack, "clang++", path, sizeof path))
        codegen_env_set("CXX", path);
    if (codegen_path_join(path, sizeof path, s.pack, "deps/lib/cmake/SDL3") && is_dir(path))
        codegen_env_set("SDL3_DIR", path);
    if (codegen_path_join(path, sizeof path, s.pack, "deps/include/zlib.h") && is_file(path) &&
        codegen_path_join(path, sizeof path, s.pack, "deps"))
        codegen_env_set("ZLIB_ROOT", path);
    codegen_env_set("PYTHONNOUSERSITE", "1");
}

extern "C" int codegen_probe_tools(char *message, size_t size)
{
    codegen_state &s = *codegen_state_get();
    codegen_apply_pack_environment();
    s.cmake_path[0] = s.interpreter_path[0] = '\0';
    char path[1400];
    if (s.pack[0]) {
        codegen_pack_tool_path(s.pack, "cmake", s.cmake_path, sizeof s.cmake_path);
        for (const char *candidate : {"python/bin/python3", "python/python3"})
            if (codegen_path_join(path, sizeof path, s.pack, candidate) && is_file(path) &&
                copy_fit(s.interpreter_path, sizeof s.interpreter_path, path))
                break;
    }
    std::vector<char> search(65536);
    const char *search_path = codegen_env_get("PATH", search.data(), search.size());
    if (!search_path)
        search_path = "";
    char value[1400];
    if (!s.cmake_path[0]) {
        const char *v = codegen_env_get("CMAKE", value, sizeof value);
        if (!(v && is_file(v) && copy_fit(s.cmake_path, sizeof s.cmake_path, v)) &&
            !os_find_program("cmake", search_path, s.cmake_path, sizeof s.cmake_path)) {
            s.cmake_path[0] = '\0';
            set_message(message, size, "cmake was not found (no toolchain pack, none on PATH).");
            return 0;
        }
    }
    if (!s.interpreter_path[0]) {
        const char *v = codegen_env_get("PYTHON", value, sizeof value);
        if (!(v && is_file(v) && copy_fit(s.interpreter_path, sizeof s.interpreter_path, v)) &&
            !os_find_program("python3", search_path, s.interpreter_path, sizeof s.interpreter_path) &&
            !os_find_program("python", search_path, s.interpreter_path, sizeof s.interpreter_path)) {
            s.interpreter_path[0] = '\0';
            set_message(message, size, "python3 was not found (no toolchain pack, none on PATH).");
            return 0;
        }
    }
    bool compiler = s.pack[0] && codegen_pack_tool_path(s.pack, "clang", path, sizeof path);
    for (const char *cc : {"cc", "clang", "gcc"})
        if (!compiler && os_find_program(cc, search_path, path, sizeof path))
            compiler = true;
    if (!compiler) {
        set_message(message, size, "No C compiler found (toolchain pack incomplete?).");
        return 0;
    }
    return 1;
}

extern "C" int32_t codegen_toolchain_usable(void)
{
    char message[256];
    return codegen_probe_tools(message, sizeof message);
}

extern "C" int codegen_download(const char *address, const char *destination, char *message, size_t size)
{
    if (!address || !destination || !*destination) {
        set_message(message, size, "Bad download destination.");
        return 0;
    }
    char folder[1400];
    if (!parent_folder(destination, folder, sizeof folder)) {
        set_message(message, size, "Bad download destination.");
        return 0;
    }
    // Only https, also across redirects; http is refused before curl runs.
    if (!is_https(address)) {
        set_message(message, size, "Toolchain download refused: only https addresses are allowed.");
        return 0;
    }
    codegen_mkdir_p(folder);
    unlink(destination);
    const unsigned long long max_bytes = host_getenv_positive("TOOLCHAIN_MAX_BYTES", 2147483648ull);
    const unsigned long long retries = setting_count("TOOLCHAIN_RETRIES", 3);
    const download_limits limits = download_limits_from_settings("TOOLCHAIN", kDownloadLimits);
    std::vector<std::string> args = {"-fsSL", "--proto", "=https", "--proto-redir", "=https"};
    for (std::string &a : download_limits_curl_args(limits))
        args.push_back(std::move(a));
    // curl's own retries would add a second try to what the first one wrote
    // on the pipe: each try here starts the file afresh, after curl's delay.
    fetched got;
    for (unsigned long long attempt = 0;; ++attempt) {
        got = fetch(args, address, destination, max_bytes);
        if (attempt >= retries || !passing_failure(got) || !wait_unless_cancelled(2000))
            break;
    }
    if (codegen_cancelled() || got.outcome == OS_CAPTURE_STOPPED) {
        unlink(destination);
        set_message(message, size, "Cancelled.");
        return 0;
    }
    // Neither is the network's doing: another try would end the same way.
    char refused[1500] = "";
    if (got.outcome == OS_CAPTURE_TOO_LARGE)
        std::snprintf(refused, sizeof refused, "the answer is larger than %llu bytes", max_bytes);
    else if (got.outcome == OS_CAPTURE_WRITE_FAILED)
        std::snprintf(refused, sizeof refused, "%s cannot be written: %s", destination, std::strerror(got.write_errno));
    if (refused[0]) {
        unlink(destination);
        if (message && size)
            std::snprintf(message, size, "Toolchain download failed (%s). Pick a cmake-clang-v1 zip you downloaded.",
                          refused);
        return 0;
    }
    const bool started = got.outcome == OS_CAPTURE_DONE;
    if (!started || got.code != 0) {
        unlink(destination); // a partial file is never mistaken for a download
        // An answer that came is no network trouble: its status says why,
        // as a server too slow for the download's bounds is named so.
        char answered[128] = "";
        if (started && got.status >= 400)
            std::snprintf(answered, sizeof answered, "The server answered HTTP %d. ", got.status);
        else if (started && got.slow == kBelowSpeedLimit)
            std::snprintf(answered, sizeof answered, "The server is too slow (less than %llu bytes/s for %llu s). ",
                          limits.speed_limit, limits.speed_time);
        else if (started && got.slow == kPastMaxTime)
            std::snprintf(answered, sizeof answered, "The server is too slow (the download took more than %llu s). ",
                          limits.max_time);
        if (message && size)
            std::snprintf(message, size,
                          "%sToolchain download failed (curl exit %lu). Check your network, or pick a cmake-clang-v1 "
                          "zip you downloaded.",
                          answered, started ? (unsigned long)got.code : 1ul);
        return 0;
    }
    return is_file(destination);
}

extern "C" int codegen_unpack_zip(const char *zip_path, const char *destination, char *message, size_t size)
{
    if (!zip_path || !is_file(zip_path)) {
        if (message && size)
            std::snprintf(message, size, "Toolchain zip not found: %s", zip_path ? zip_path : "");
        return 0;
    }
    char parent[1400];
    if (!destination || !*destination || !parent_folder(destination, parent, sizeof parent)) {
        set_message(message, size, "Bad toolchain destination.");
        return 0;
    }
    mapped_file map(zip_path);
    if (!map.ok) {
        if (message && size)
            std::snprintf(message, size, "Toolchain zip not found: %s", zip_path);
        return 0;
    }
    zip_limits limits;
    limits.max_archive_bytes = 4ull << 30;
    limits.max_expanded_bytes = 16ull << 30;
    limits.max_entries = 65535;
    limits.unix_modes = true;
    // A stop of the program ends a long unpack between two entries.
    limits.stop = codegen_cancelled;
    std::vector<zip_entry> entries;
    std::string error;
    if (!zip_read_directory(map.data, map.size, entries, &error, limits)) {
        if (message && size)
            std::snprintf(message, size, "Failed to extract the toolchain zip: %s", error.c_str());
        return 0;
    }

    // A fresh staging folder in dl/; only a complete pack is moved into place,
    // so a failure leaves the old pack as it was.
    std::string dl = parent;
    dl += "/dl";
    codegen_mkdir_p(dl.c_str());
    std::string staging;
    if (!make_unique_dir(dl, ".staging-", staging)) {
        set_message(message, size, "Failed to extract the toolchain zip: cannot create a staging folder.");
        return 0;
    }
    std::error_code ec;
    if (!zip_extract_entries(map.data, map.size, entries, fs::path(staging), &error, limits)) {
        fs::remove_all(staging, ec);
        if (codegen_cancelled())
            set_message(message, size, "Cancelled.");
        else if (message && size)
            std::snprintf(message, size, "Failed to extract the toolchain zip: %s", error.c_str());
        return 0;
    }
    char pack[1400];
    if (!codegen_find_pack_in(staging.c_str(), pack, sizeof pack)) {
        fs::remove_all(staging, ec);
        set_message(message, size, "The zip did not contain a cmake-clang-v1 pack (no bin/cmake).");
        return 0;
    }
    // The pack itself becomes the destination, so a zip that wraps it in a
    // subfolder still leaves bin/cmake directly below it.
    std::string old;
    bool had_old = is_dir(destination);
    if (had_old && (!make_unique_dir(dl, ".old-", old) || rename(destination, old.c_str()) != 0)) {
        if (!old.empty())
            fs::remove_all(old, ec);
        fs::remove_all(staging, ec);
        set_message(message, size, "Failed to extract the toolchain zip: cannot move the old pack aside.");
        return 0;
    }
    if (rename(pack, destination) != 0) {
        if (had_old)
            rename(old.c_str(), destination);
        fs::remove_all(staging, ec);
        set_message(message, size, "Failed to extract the toolchain zip: cannot move the new pack into place.");
        return 0;
    }
    if (had_old)
        fs::remove_all(old, ec);
    fs::remove_all(staging, ec);
    return 1;
}

extern "C" int32_t codegen_ensure_toolchain(int32_t mode, const char *zip_path, char *message, size_t size,
                                            codegen_progress_callback progress, void *user)
{
    codegen_state &s = *codegen_state_get();
    char probe[256] = "";
    if (mode != 2 && codegen_probe_tools(probe, sizeof probe))
        return 1;
    char cache[1400];
    if (!codegen_toolchain_cache_dir(cache, sizeof cache)) {
        set_message(message, size, "No writable toolchain cache (set FENNICK_TOOLCHAIN_CACHE).");
        return 0;
    }
    char target[1400];
    if (zip_path && *zip_path) {
        report(progress, user, 0.05f, "Installing toolchain from zip…");
        if (!codegen_path_join(target, sizeof target, cache, "offline") ||
            !codegen_unpack_zip(zip_path, target, message, size))
            return 0;
    } else if (mode == 0) {
        if (message && size)
            std::snprintf(message, size,
                          "No portable toolchain found. Enable download, pick a cmake-clang-v1 zip, or set "
                          "FENNICK_TOOLCHAIN_DIR. (%s)",
                          probe);
        return 0;
    } else if (!codegen_toolchain_download_offered()) {
        if (message && size)
            std::snprintf(message, size,
                          "No toolchain download is set up (VENDREL_TOOLCHAIN_URL). Install cmake, python3 and a C "
                          "compiler, pick a cmake-clang-v1 zip, or set FENNICK_TOOLCHAIN_DIR.%s%s%s",
                          probe[0] ? " (" : "", probe, probe[0] ? ")" : "");
        return 0;
    } else {
        const char *address = setting("TOOLCHAIN_URL", "");
        std::string digest_address = address;
        digest_address += ".sha256";
        char archive[1400], digest_file[1400];
        std::string dl_name = "dl/";
        dl_name += kAssetName;
        std::string digest_name = dl_name + ".sha256";
        if (!codegen_path_join(archive, sizeof archive, cache, dl_name.c_str()) ||
            !codegen_path_join(digest_file, sizeof digest_file, cache, digest_name.c_str()) ||
            !codegen_path_join(target, sizeof target, cache, "latest")) {
            set_message(message, size, "Bad download destination.");
            return 0;
        }
        report(progress, user, 0.05f,
               mode == 2 ? "Downloading toolchain update…"
                         : "Downloading portable cmake/clang (this is large; one time per machine)…");
        if (!codegen_download(address, archive, message, size))
            return 0;
        // The release publishes "<asset>.sha256"; nothing is unpacked unless
        // the archive matches it.
        uint8_t want[32], got[32];
        char digest_message[256];
        bool verified = codegen_download(digest_address.c_str(), digest_file, digest_message, sizeof digest_message) &&
                        read_digest(digest_file, want) && file_sha256(archive, got) && !std::memcmp(want, got, 32);
        unlink(digest_file);
        if (!verified) {
            unlink(archive);
            if (codegen_cancelled())
                set_message(message, size, "Cancelled.");
            else
                set_message(message, size,
                            "The toolchain download failed its verification (its SHA-256 digest is missing or does "
                            "not match); the archive was deleted.");
            return 0;
        }
        report(progress, user, 0.70f, "Unpacking toolchain…");
        int unpacked = codegen_unpack_zip(archive, target, message, size);
        unlink(archive);
        if (!unpacked)
            return 0;
    }
    copy_fit(s.installed_pack, sizeof s.installed_pack, target);
    report(progress, user, 0.95f, "Checking toolchain…");
    if (!codegen_probe_tools(probe, sizeof probe)) {
        if (message && size)
            std::snprintf(message, size, "Toolchain installed but unusable: %s", probe);
        return 0;
    }
    report(progress, user, 1.0f, "Toolchain ready");
    return 1;
}

extern "C" int codegen_version_newer(const char *installed, const char *latest)
{
    const char *a = installed ? installed : "";
    const char *b = latest ? latest : "";
    if (*a == 'v' || *a == 'V')
        ++a;
    if (*b == 'v' || *b == 'V')
        ++b;
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    while (true) {
        bool a_end = !is_digit(*a) && *a != '.';
        bool b_end = !is_digit(*b) && *b != '.';
        if (a_end || b_end)
            return (a_end && !b_end) ? 1 : 0;
        unsigned long long na = 0, nb = 0;
        while (is_digit(*a))
            na = na * 10 + (unsigned long long)(*a++ - '0');
        while (is_digit(*b))
            nb = nb * 10 + (unsigned long long)(*b++ - '0');
        if (na != nb)
            return na < nb ? 1 : 0;
        if (*a == '.')
            ++a;
        if (*b == '.')
            ++b;
    }
}

extern "C" int32_t codegen_toolchain_update_available(char *installed, size_t installed_size, char *latest,
                                                      size_t latest_size)
{
    if (installed && installed_size)
        installed[0] = '\0';
    if (latest && latest_size)
        latest[0] = '\0';
    codegen_state &s = *codegen_state_get();
    codegen_apply_pack_environment();
    if (!s.pack[0] || !installed || !latest)
        return 0;
    char path[1400];
    if (!codegen_path_join(path, sizeof path, s.pack, "fennick-toolchain.json"))
        return 0;
    char text[8192];
    FILE *f = file_open_read(path, nullptr);
    if (!f)
        return 0;
    size_t n = std::fread(text, 1, 4095, f);
    std::fclose(f);
    text[n] = '\0';
    if (!codegen_json_get_string(text, "version", installed, installed_size))
        return 0;
    // Without a release address nothing is asked, so no cache folder is made.
    const char *address = setting("TOOLCHAIN_RELEASE_URL", "");
    if (!is_https(address))
        return 0;
    char cache[1400], dl[1400], doc[1400];
    if (!codegen_toolchain_cache_dir(cache, sizeof cache) || !codegen_path_join(dl, sizeof dl, cache, "dl") ||
        !codegen_path_join(doc, sizeof doc, cache, "dl/latest.json"))
        return 0;
    codegen_mkdir_p(dl);
    const fetched got = fetch({"-fsSL", "--proto", "=https", "--proto-redir", "=https", "--connect-timeout", "5",
                               "--max-time", "15"},
                              address, doc, 1048576);
    if (got.outcome != OS_CAPTURE_DONE || got.code != 0) {
        unlink(doc);
        return 0;
    }
    f = file_open_read(doc, nullptr);
    if (!f)
        return 0;
    n = std::fread(text, 1, 8191, f);
    std::fclose(f);
    text[n] = '\0';
    unlink(doc);
    if (!codegen_json_get_string(text, "tag_name", latest, latest_size))
        return 0;
    return codegen_version_newer(installed, latest);
}

extern "C" void codegen_toolchain_repository(codegen_repository *out)
{
    if (!out)
        return;
    out->name = setting("TOOLCHAIN_REPO_NAME", kDefaultRepoName);
    out->short_name = setting("TOOLCHAIN_REPO_SHORT_NAME", kDefaultRepoShortName);
    out->page_url = setting("TOOLCHAIN_REPO_URL", "");
    out->releases_url = setting("TOOLCHAIN_RELEASES_PAGE_URL", "");
}

extern "C" int codegen_toolchain_download_offered(void) { return *setting("TOOLCHAIN_URL", "") ? 1 : 0; }
