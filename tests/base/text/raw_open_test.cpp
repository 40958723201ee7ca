// Files from outside go through base's reader and writer, which never block
// on a FIFO, never read a device and never write through a planted link.
// This walks the source tree for file opens of any other kind and fails on
// one that is not listed below with the reason it may stay as it is.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct allowed {
    const char *file;    // relative to the source tree
    const char *excerpt; // a piece of the opening line
    const char *reason;
};

// Each entry says why this open may stay as it is.
const allowed kAllowed[] = {
    // Diagnostic outputs a developer names by an environment switch: a FIFO
    // there is a reader the developer set up on purpose.
    {"core/runtime/write_log.cpp", "g_log.file = std::fopen(path, \"w\")", "trace output named by a switch"},
    {"core/runtime/write_log.cpp", "g_watch.file = std::fopen(path, \"w\")", "trace output named by a switch"},
    {"core/runtime/traces.cpp", "t.file = std::fopen(path, \"a\")", "trace output named by a switch"},
    {"core/runtime/traces.cpp", "std::fopen(std::getenv(\"VENDREL_DSPOUT\"), \"wb\")", "capture named by a switch"},
    {"apu/port_log.cpp", "g.stats_file = std::fopen(v, \"a\")", "statistics output named by a switch"},
    {"host/desktop/run_loop.cpp", "trace = std::fopen(L.sw.state_trace, \"w\")", "state trace named by a switch"},
    {"host/desktop/run_picture.cpp", "p.log_file = std::fopen(path, \"w\")", "frame log named by a switch"},
    {"host/run/profile.cpp", "std::fopen(path, \"wb\")", "profile output named by a switch"},
    // Opens that are already exclusive, non-blocking or of our own folders.
    {"base/os/process.cpp", "std::fopen(path, \"re\")", "the OS layer itself"},
    {"core/coverage/format.cpp", "O_RDONLY | O_DIRECTORY", "a folder opened to sync it"},
    {"core/coverage/files.cpp", "O_NOFOLLOW | O_NONBLOCK", "the journal: non-blocking, regular files only"},
    {"video/screenshot.cpp", "O_CREAT | O_EXCL", "exclusive create of a new picture"},
    {"mods/zip.cpp", "O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC", "extracts into a fresh staging folder of its own"},
    {"mods/install.cpp", "open(from.c_str(), O_RDONLY | O_CLOEXEC)", "a regular file of its own staging folder"},
    {"mods/install.cpp", "O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC", "exclusive create in a folder it just made"},
    {"host/desktop/process_entry.cpp", "O_NOFOLLOW | O_NONBLOCK", "the log redirect: regular files only"},
    {"host/update/swap.cpp", "O_CREAT | O_EXCL | O_NOFOLLOW", "exclusive create of a staged file"},
    {"host/update/swap.cpp", "O_RDONLY | O_DIRECTORY", "a folder opened to sync, lock or check its owner"},
    {"host/update/swap.cpp", "openat(dir, kRecordName, O_RDONLY | O_NOFOLLOW", "the update record: never through a link, checked as the player's own before it is read"},
    {"host/update/fetch.cpp", "O_CREAT | O_TRUNC | O_NOFOLLOW", "a download into a private folder of its own"},
    {"host/crash/crash_report.cpp", "O_RDONLY | O_CLOEXEC", "reads /proc files of this process"},
    {"host/crash/crash_report.cpp", "\"/proc/self/task\"", "lists this process's threads"},
    {"host/crash/crash_threads.cpp", "open(path, O_RDONLY | O_CLOEXEC)", "a thread's name under /proc"},
    {"host/crash/crash_environment.cpp", "open(\"/proc/meminfo\"", "the kernel's memory figures"},
    {"host/crash/crash_report.cpp", "O_RDONLY | O_NONBLOCK", "reads back the report it wrote"},
    {"host/crash/crash_report.cpp", "O_CREAT | O_EXCL", "exclusive create, async-signal-safe"},
    {"host/update/check.cpp", "O_CREAT | O_EXCL | O_NOFOLLOW", "exclusive create in a private folder"},
    {"host/updater/report_box.cpp", "O_RDONLY | O_DIRECTORY", "a folder SDL3 may be loaded from (the project's, one of LD_LIBRARY_PATH, the system's), its owner checked before"},
    {"host/updater/report_box.cpp", "openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK", "SDL3 beside the setup program: no link out of the folder, a regular file closed to others"},
    {"host/updater/report_box.cpp", "open(\".\", O_PATH | O_DIRECTORY | O_CLOEXEC)", "the working folder, kept to come back to once the box, looked for and shown from \"/\", is closed"},
    {"host/updater/saves.cpp", "O_RDONLY | O_DIRECTORY", "a folder of the saves or of their backup, reached one part at a time and never through a link"},
    {"host/updater/saves.cpp", "O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY", "a save read or copied: never through a link, non-blocking, a regular file only"},
    {"host/cli/anchor.cpp", "open(probe, flags, 0600)", "probes whether a folder is writable"},
    {"host/cli/anchor.cpp", "O_RDONLY | O_NONBLOCK | O_NOCTTY", "non-blocking, regular files only"},
    {"launcher/model/remembered.cpp", "O_CREAT | O_EXCL | O_NOFOLLOW", "exclusive create of a temporary"},
    {"launcher/cards/memcard_image.cpp", "O_CREAT | O_EXCL | O_NOFOLLOW", "exclusive create of a new card"},
    {"codegen/scripts.cpp", "O_RDWR | O_CREAT | O_NOFOLLOW", "the rebuild lock in the build folder"},
    {"codegen/handoff.cpp", "open(\"/dev/null\"", "the null device for a child"},
    {"codegen/handoff.cpp", "open(\".\"", "the working folder, to return to it"},
    {"tools/", "", "developer tools read the test material they are given"},
};

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The calls that open a file by its name: the C library's and the
// system's, and the file helpers of the libraries the program uses, which
// open the name themselves (a picture loader's own fopen blocks on a FIFO
// as any other does). Their from-memory and from-stream forms are fine.
const char *const kOpeningCalls[] = {
    "fopen",          "fopen64",        "freopen",        "open",           "open64",         "openat",
    "creat",          "stbi_load",      "stbi_load_16",   "stbi_loadf",     "stbi_info",      "stbi_is_hdr",
    "stbi_is_16_bit", "stbi_write_png", "stbi_write_bmp", "stbi_write_tga", "stbi_write_jpg", "stbi_write_hdr",
    "SDL_IOFromFile", "SDL_LoadFile",   "SDL_SaveFile",   "SDL_LoadBMP",    "SDL_SaveBMP",    "SDL_LoadWAV",
    "gzopen",
};

// Those calls and the iostream file classes, plain or "::" or "std::"
// scoped, but not a member's open or another name ending in one of them.
bool opens_a_file(const std::string &line)
{
    for (const char *stream : {"std::ifstream", "std::ofstream", "std::fstream"})
        if (line.find(stream) != std::string::npos)
            return true;
    for (const char *name : kOpeningCalls) {
        const size_t n = std::strlen(name);
        for (size_t at = line.find(name); at != std::string::npos; at = line.find(name, at + 1)) {
            size_t after = at + n;
            while (after < line.size() && line[after] == ' ')
                ++after;
            if (after >= line.size() || line[after] != '(')
                continue;
            if (at == 0 || !word_char(line[at - 1])) {
                const char before = at ? line[at - 1] : ' ';
                const bool scoped = at >= 2 && line.compare(at - 2, 2, "::") == 0;
                const bool global_scope = scoped && (at == 2 || !word_char(line[at - 3]));
                const bool std_scope = scoped && at >= 5 && line.compare(at - 5, 5, "std::") == 0;
                if (before == '.' || before == '>' || (scoped && !global_scope && !std_scope))
                    continue;
                return true;
            }
        }
    }
    return false;
}

bool is_allowed(const std::string &file, const std::string &line)
{
    for (const allowed &a : kAllowed) {
        const std::string f = a.file;
        const bool file_match = f.back() == '/' ? file.rfind(f, 0) == 0 : file == f;
        if (file_match && line.find(a.excerpt) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

// The line test itself, on the forms C and C++ sources write.
TEST(RawOpens, TheLineTestFindsEachWayOfOpeningByName)
{
    const struct {
        const char *line;
        bool opens;
    } cases[] = {
        {"FILE *f = fopen(path, \"rb\");", true},
        {"f = fopen (path, \"rb\");", true},
        {"std::fopen(path, \"w\")", true},
        {"int fd = ::open(p, O_RDONLY);", true},
        {"int fd = openat(dir, name, O_RDONLY);", true},
        {"freopen(path, \"w\", stderr);", true},
        {"unsigned char *px = stbi_load(lut.path, &w, &h, &n, 4);", true},
        {"stbi_info(path, &w, &h, &n)", true},
        {"stbi_write_png(path, w, h, 4, px, w * 4);", true},
        {"SDL_IOStream *io = SDL_IOFromFile(path, \"rb\");", true},
        {"std::ifstream in(path);", true},
        {"px = stbi_load_from_memory(bytes, n, &w, &h, &c, 4);", false},
        {"px = stbi_load_from_file(f, &w, &h, &c, 4);", false},
        {"stbi_write_png_to_func(write_png, &png, w, h, 3, rgb, w * 3)", false},
        {"stream.open(path);", false},
        {"obj->open(path);", false},
        {"reopen(path);", false},
        {"int fd = file_open_append(path);", false},
        {"SDL_IOFromMem(bytes, n)", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(opens_a_file(c.line), c.opens) << c.line;
}

TEST(RawOpens, EveryOutsideFileGoesThroughTheSharedReaderAndWriter)
{
    const fs::path root = VENDREL_SOURCE_DIR;
    if (!fs::exists(root / "base"))
        GTEST_SKIP() << "no source tree at " << root;
    // base/os and base/text/file.cpp are where the safe forms live.
    std::vector<std::string> found;
    for (const char *component : {"base", "core", "ppu", "video", "apu", "mods", "host", "launcher", "codegen", "tools"}) {
        if (!fs::exists(root / component))
            continue;
        for (const auto &e : fs::recursive_directory_iterator(root / component)) {
            const std::string ext = e.path().extension().string();
            if (!e.is_regular_file() || (ext != ".cpp" && ext != ".c" && ext != ".h"))
                continue;
            const std::string rel = fs::relative(e.path(), root).generic_string();
            if (rel.rfind("base/os/", 0) == 0 || rel == "base/text/file.cpp")
                continue;
            std::ifstream in(e.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                const size_t first = line.find_first_not_of(" \t");
                if (first == std::string::npos || line.compare(first, 2, "//") == 0 || line.compare(first, 1, "*") == 0)
                    continue;
                if (!opens_a_file(line))
                    continue;
                if (!is_allowed(rel, line))
                    found.push_back(rel + ":" + std::to_string(number) + ": " + line.substr(first));
            }
        }
    }
    std::string listing;
    for (const std::string &f : found)
        listing += "  " + f + "\n";
    EXPECT_TRUE(found.empty()) << "open outside files with file_read_whole / file_open_read and write them with "
                                  "file_write_replace / file_create_temp (base/text/text.h), or list the open "
                                  "here with its reason:\n"
                               << listing;
}
