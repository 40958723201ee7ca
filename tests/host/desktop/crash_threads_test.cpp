// The crash report's threads section: the probe's drill with three named
// threads of its own, read back with python3's json module.
#include "tests/host/desktop/crash_files.h"
#include "tests/host/desktop/run_program.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using crash_files::kProbe;

// One line per thread: tid, name ("-" for none), the seh address (0 without
// one) and the frames as name@file:line joined by " | ".
const char kReader[] = R"(
import json, sys
d = json.load(open(sys.argv[1]))
seh = d['seh']['address'] if d['seh'] else 0
print(d['reason'], seh, d['threads'][0]['rip'] if d['threads'] else 0)
for t in d['threads']:
    print(t['tid'], t['name'] or '-', len(t['frames']),
          ' | '.join('%s@%s:%d' % (f['name'], f['file'], f['line']) for f in t['frames']))
)";

// One parsed stack frame. Where the report has no symbol or line for an address the fields read
// "?", "?" and 0, which the tests below compare against directly.
struct frame {
    std::string name, file;
    int line = 0;
};

// One thread of the report, frames innermost first: frames[0] is where the thread was, and later
// entries are its callers.
struct thread_entry {
    long tid = 0;
    std::string name;
    std::vector<frame> frames;
};

// What kReader prints, as values. The two addresses come from its first line; seh_address is 0
// when the report's seh member is null, and first_rip is 0 when it lists no threads.
struct report {
    std::string reason;
    unsigned long long seh_address = 0, first_rip = 0;
    std::vector<thread_entry> threads;

    // The first thread of that name, or nullptr. The pointer goes into threads, so it lasts only
    // as long as this report stays alive and unchanged.
    const thread_entry *named(const std::string &name) const
    {
        for (const thread_entry &t : threads)
            if (t.name == name)
                return &t;
        return nullptr;
    }
};

frame parse_frame(const std::string &text)
{
    frame f;
    const size_t at = text.rfind('@');
    const size_t colon = text.rfind(':');
    f.name = text.substr(0, at);
    f.file = text.substr(at + 1, colon - at - 1);
    f.line = std::stoi(text.substr(colon + 1));
    return f;
}

bool ends_with(const std::string &s, const std::string &tail)
{
    // The size test must come first: with a tail longer than s the unsigned subtraction would wrap
    // and compare would throw.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The line number of the first line holding needle after the line holding
// after (both in a source file of the tree).
int source_line(const std::string &file, const std::string &after, const std::string &needle)
{
    // The file is read from the source tree while the test runs, so the expected lines follow
    // edits to it. The probe must have been built from that same source.
    std::ifstream in(std::string(VENDREL_SOURCE_DIR) + "/" + file);
    std::string line;
    bool seen = after.empty();
    for (int n = 1; std::getline(in, line); ++n) {
        if (!seen && line.find(after) != std::string::npos)
            seen = true;
        else if (seen && line.find(needle) != std::string::npos)
            return n;
    }
    // Reached when the file cannot be opened, or when needle does not follow after.
    return -1;
}

// The innermost frame of that function, or nullptr. A qualified name matches by its last part:
// "store_to_null" finds "x::store_to_null", but "main" does not find "domain", since "::" must
// stand before it.
const frame *find_frame(const thread_entry &t, const std::string &name)
{
    for (const frame &f : t.frames)
        if (f.name == name || ends_with(f.name, "::" + name))
            return &f;
    return nullptr;
}

// Each test runs the probe in a folder of its own with drill(), then turns the report left there
// into a report value with read().
class CrashThreads : public ::testing::Test {
protected:
    fs::path dir;
    std::string python = crash_files::installed("python3");

    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so dir is never used unset.
        if (python.empty())
            GTEST_SKIP() << "python3 is not installed";
        dir = crash_files::test_dir("crash-threads");
    }

    // mode goes into the environment for the crash drill, while how is the probe's own second
    // argument. A test that crashes through how passes an empty mode. The probe parameter lets a
    // test run an altered copy of the program.
    program_result drill(const char *mode, const char *how = "", const std::string &probe = kProbe)
    {
        program_options o;
        o.cwd = dir.string();
        o.env = {{"VENDREL_CRASH_TEST", mode}, {"SDL_VIDEO_DRIVER", "offscreen"}, {"DISPLAY", ""}};
        return run_program({probe, "threads", how}, o);
    }

    // Failures here are EXPECTs, so a report that cannot be read comes back with no threads.
    // Callers must check that threads is not empty before they index it.
    report read(const fs::path &file)
    {
        report r;
        program_result p = run_program({python, "-c", kReader, file.string()});
        EXPECT_EQ(p.exit_code, 0) << "not JSON: " << file << "\n" << p.err;
        std::istringstream lines(p.out);
        lines >> r.reason >> r.seh_address >> r.first_rip;
        std::string line;
        // The extractions above stop before the newline of the first line. Without this call the
        // loop would take the empty remainder for a thread.
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            thread_entry t;
            size_t count = 0;
            // Extraction stops at white space, which is why kReader prints "-" for a missing name:
            // an empty one would shift the count into its place. A name with a space in it would
            // also break the line.
            fields >> t.tid >> t.name >> count;
            std::string rest;
            std::getline(fields, rest);
            if (!rest.empty() && rest[0] == ' ')
                rest.erase(0, 1);
            // A thread without frames has an empty rest, and the test of count keeps it from
            // parse_frame, which would throw. For "a@b:1 | c@d:2", 13 characters long, pos goes 0,
            // 8, 16 and the loop ends after two frames.
            for (size_t pos = 0; count && pos <= rest.size();) {
                size_t bar = rest.find(" | ", pos);
                if (bar == std::string::npos)
                    bar = rest.size();
                t.frames.push_back(parse_frame(rest.substr(pos, bar - pos)));
                pos = bar + 3;
            }
            // The count comes from the JSON array itself, so a separator inside a name, which
            // would split one frame in two, shows up here.
            EXPECT_EQ(t.frames.size(), count) << line;
            r.threads.push_back(t);
        }
        return r;
    }

    // Each drill thread is listed once by name, and its own stack shows the
    // function it is parked in, from the probe's source.
    void expect_drill_threads(const report &r)
    {
        // The names are those the probe's threads give themselves with pthread_setname_np; both
        // files must change together.
        const struct {
            const char *name, *function;
        } rows[] = {{"emu_loop", "drill_emulation_loop"},
                    {"lock_waiter", "drill_wait_for_lock"},
                    {"sleeper", "drill_sleep"}};
        for (const auto &row : rows) {
            int listed = 0;
            for (const thread_entry &t : r.threads)
                listed += t.name == row.name;
            EXPECT_EQ(listed, 1) << row.name;
            const thread_entry *t = r.named(row.name);
            // The count above has already failed for a missing thread; going on lets the other
            // rows be checked too.
            if (!t)
                continue;
            EXPECT_LE(t->frames.size(), 24u);
            const frame *f = find_frame(*t, row.function);
            // An ASSERT in a helper leaves only the helper. The calling test goes on, so it must
            // make its own checks before it uses a thread.
            ASSERT_NE(f, nullptr) << row.name << " has no frame " << row.function;
            // A header is accepted because the line found for an address may belong to code
            // inlined from one.
            EXPECT_TRUE(ends_with(f->file, ".h") || ends_with(f->file, "tests/host/desktop/crash_probe.cpp"))
                << f->file;
            EXPECT_GT(f->line, 0);
        }
    }

    std::vector<fs::path> files_starting(const std::string &prefix) { return crash_files::files_starting(dir, prefix); }
};

// The libraries' frames have source lines only where the build type keeps
// line tables (not in a Release tree); the probe's own always do.
bool library_lines()
{
    // VENDREL_LINE_TABLES is fixed when the test is compiled, so the answer is the same for every
    // test of a run.
    if (!VENDREL_LINE_TABLES)
        std::fprintf(stderr, "this build has no line tables: the source lines of the libraries' frames are not "
                             "checked\n");
    return VENDREL_LINE_TABLES;
}

TEST_F(CrashThreads, AFaultListsEveryThreadAndWalksTheFaultingStackFromTheFault)
{
    program_result p = drill("fault");
    ASSERT_EQ(p.exit_code, 128 + SIGSEGV) << p.err;
    const report r = read(dir / "last_run_report.json");
    EXPECT_EQ(r.reason, "seh");
    expect_drill_threads(r);

    // The crashing (main) thread comes first and starts at the fault itself.
    ASSERT_FALSE(r.threads.empty());
    const thread_entry &main = r.threads[0];
    // Linux names the main thread after the program file, cut to 15 characters.
    EXPECT_EQ(main.name, "crash_probe");
    // Equal addresses show that the walk began at the faulting instruction and not inside the
    // signal handler that writes the report.
    EXPECT_EQ(r.first_rip, r.seh_address);
    ASSERT_FALSE(main.frames.empty());
    const frame &top = main.frames[0];
    EXPECT_TRUE(ends_with(top.name, "store_to_null")) << top.name;
    if (library_lines()) {
        EXPECT_TRUE(ends_with(top.file, "host/crash/crash_hooks.cpp")) << top.file;
        const int store = source_line("host/crash/crash_hooks.cpp", "void store_to_null()", "= 0xDEAD;");
        // A margin of three lines, since the compiler may assign an instruction to a neighbouring
        // line of the same function.
        EXPECT_LE(std::abs(top.line - store), 3) << top.line << " vs " << store;
    }

    const frame *loop = find_frame(main, "drill_game_loop");
    ASSERT_NE(loop, nullptr);
    EXPECT_TRUE(ends_with(loop->file, "tests/host/desktop/crash_probe.cpp")) << loop->file;
    // crash_test_tick() is also called in the probe's main, so the search starts at
    // drill_game_loop and takes the first call after it.
    const int tick = source_line("tests/host/desktop/crash_probe.cpp", "static void drill_game_loop()",
                                 "crash_test_tick();");
    EXPECT_LE(std::abs(loop->line - tick), 3) << loop->line << " vs " << tick;
    EXPECT_NE(find_frame(main, "main"), nullptr);

    // The dated copy holds the same section.
    std::vector<fs::path> copies = files_starting("crash_report_");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(read(copies[0]).threads.size(), r.threads.size());
}

TEST_F(CrashThreads, AFaultOnAnotherThreadWalksThatThreadFromTheFault)
{
    // The main thread only sets a flag and then waits in pause(); the emulation thread sees the
    // flag and calls fault() itself.
    program_result p = drill("", "emulation-faults");
    ASSERT_EQ(p.exit_code, 128 + SIGSEGV) << p.err;
    const report r = read(dir / "last_run_report.json");
    EXPECT_EQ(r.reason, "seh");
    expect_drill_threads(r);
    const thread_entry *emu = r.named("emu_loop");
    ASSERT_NE(emu, nullptr);
    // Two frames are needed before frames[0] and frames[1] may be read.
    ASSERT_GE(emu->frames.size(), 2u);
    EXPECT_EQ(emu->frames[0].name, "fault");
    EXPECT_TRUE(ends_with(emu->frames[0].file, "tests/host/desktop/crash_probe.cpp")) << emu->frames[0].file;
    const int store = source_line("tests/host/desktop/crash_probe.cpp", "static void fault()", "*p = 1;");
    EXPECT_LE(std::abs(emu->frames[0].line - store), 3) << emu->frames[0].line << " vs " << store;
    EXPECT_EQ(emu->frames[1].name, "drill_emulation_loop");
    // The main thread was stopped and walked where it waits.
    ASSERT_FALSE(r.threads.empty());
    EXPECT_EQ(r.threads[0].name, "crash_probe");
    EXPECT_NE(find_frame(r.threads[0], "main"), nullptr);
}

TEST_F(CrashThreads, AWalkStopsAtTwentyFourFrames)
{
    // drill_recurse(40) makes 41 calls, from depth 40 down to 0, with fault on top. The 24 frames
    // kept are therefore fault and 23 of drill_recurse, and main is never reached.
    program_result p = drill("", "deep");
    ASSERT_EQ(p.exit_code, 128 + SIGSEGV) << p.err;
    const report r = read(dir / "last_run_report.json");
    ASSERT_FALSE(r.threads.empty());
    const thread_entry &main = r.threads[0];
    ASSERT_EQ(main.frames.size(), 24u);
    EXPECT_EQ(main.frames[0].name, "fault");
    for (size_t i = 1; i < main.frames.size(); ++i)
        EXPECT_EQ(main.frames[i].name, "drill_recurse") << i;
}

TEST_F(CrashThreads, AFatalErrorGivesTheSameThreadsSection)
{
    program_result p = drill("die");
    ASSERT_EQ(p.exit_code, 1) << p.err;
    const report r = read(dir / "last_run_report.json");
    EXPECT_EQ(r.reason, "atexit");
    // A fatal error ends through exit and not through a fault, so seh is null and the reader
    // prints 0.
    EXPECT_EQ(r.seh_address, 0u);
    expect_drill_threads(r);
    ASSERT_FALSE(r.threads.empty());
    const thread_entry &main = r.threads[0];
    EXPECT_EQ(main.name, "crash_probe");
    for (const char *function : {"post_mortem", "host_fatal", "crash_test_tick", "drill_game_loop", "main"})
        EXPECT_NE(find_frame(main, function), nullptr) << function;
    const frame *fatal = find_frame(main, "host_fatal");
    // A missing frame has already failed in the loop above; the test for null only keeps the next
    // lines from using it.
    if (fatal && library_lines()) {
        EXPECT_TRUE(ends_with(fatal->file, ".cpp")) << fatal->file;
        EXPECT_GT(fatal->line, 0);
    }
}

TEST_F(CrashThreads, WithoutDebugInformationNamesComeFromTheSymbolTable)
{
    // A build without debug information, as Release is: the symbol table
    // stays, the line tables go.
    const char *objcopy = "/usr/bin/objcopy";
    if (!fs::exists(objcopy))
        GTEST_SKIP() << "objcopy is not installed";
    const std::string bare = (dir / "crash_probe_bare").string();
    // --strip-debug removes the debug sections and leaves the symbol table. The result goes to a
    // new file, so the probe the other tests share stays as it is.
    ASSERT_EQ(run_program({objcopy, "--strip-debug", kProbe, bare}).exit_code, 0);
    program_result p = drill("fault", "", bare);
    ASSERT_EQ(p.exit_code, 128 + SIGSEGV) << p.err;
    const report r = read(dir / "last_run_report.json");
    ASSERT_FALSE(r.threads.empty());
    for (const char *function : {"store_to_null", "crash_test_tick", "drill_game_loop", "main"}) {
        const frame *f = find_frame(r.threads[0], function);
        ASSERT_NE(f, nullptr) << function;
        // The name is found but no file or line. This is also why expect_drill_threads, which
        // demands both, is not used here.
        EXPECT_EQ(f->file + " " + std::to_string(f->line), "? 0") << function;
    }
    const thread_entry *emu = r.named("emu_loop");
    ASSERT_NE(emu, nullptr);
    EXPECT_NE(find_frame(*emu, "drill_emulation_loop"), nullptr);
}

TEST_F(CrashThreads, AThreadAnotherTracerHoldsIsLeftOut)
{
    // Linux allows a thread one tracer at a time, and a forked child of the probe already holds
    // the sleeper. If that set-up fails the probe returns 3, which the exit code check catches.
    program_result p = drill("fault", "sleeper-traced");
    ASSERT_EQ(p.exit_code, 128 + SIGSEGV) << p.err;
    const report r = read(dir / "last_run_report.json");
    EXPECT_EQ(r.named("sleeper"), nullptr);
    ASSERT_NE(r.named("emu_loop"), nullptr);
    ASSERT_NE(r.named("lock_waiter"), nullptr);
    EXPECT_NE(find_frame(*r.named("emu_loop"), "drill_emulation_loop"), nullptr);
    EXPECT_NE(find_frame(r.threads[0], "drill_game_loop"), nullptr);
}

TEST_F(CrashThreads, WhereTracingIsRefusedTheWritingThreadStandsAlone)
{
    // The filter makes ptrace and process_vm_readv fail with EPERM for the probe and its children.
    // The three drill threads still run, but only the thread that writes the report is listed.
    program_result p = drill("fault", "untraceable");
    ASSERT_EQ(p.exit_code, 128 + SIGSEGV) << p.err;
    const report r = read(dir / "last_run_report.json");
    EXPECT_EQ(r.reason, "seh");
    ASSERT_EQ(r.threads.size(), 1u);
    EXPECT_EQ(r.threads[0].name, "crash_probe");
    EXPECT_EQ(r.first_rip, r.seh_address);
    // Addresses only: no symbols are looked up inside the crashed program.
    ASSERT_FALSE(r.threads[0].frames.empty());
    // Without the check for empty frames above, this loop would pass on a thread that had none.
    for (const frame &f : r.threads[0].frames)
        EXPECT_EQ(f.name + " " + f.file + " " + std::to_string(f.line), "? ? 0");
    EXPECT_EQ(files_starting("crash_report_").size(), 1u);
}

} // namespace
