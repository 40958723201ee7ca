// The crash report as the probe program leaves it: read back with jq.
#include "tests/host/desktop/crash_files.h"
#include "tests/host/desktop/run_program.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using crash_files::kProbe;

class CrashReport : public ::testing::Test {
protected:
    fs::path dir;
    std::string jq = crash_files::installed("jq");

    void SetUp() override
    {
        if (jq.empty())
            GTEST_SKIP() << "jq is not installed";
        dir = crash_files::test_dir("crash-report");
    }

    program_result probe(const char *mode, const char *drill = "")
    {
        program_options o;
        o.cwd = dir.string();
        o.env = {{"VENDREL_CRASH_TEST", drill}, {"SDL_VIDEO_DRIVER", "offscreen"}, {"DISPLAY", ""}};
        return run_program({kProbe, mode}, o);
    }

    // jq's raw output for a filter over a file of the run's folder.
    std::string query(const std::string &filter, const fs::path &file)
    {
        program_result r = run_program({jq, "-r", filter, file.string()});
        EXPECT_EQ(r.exit_code, 0) << filter << "\n" << r.err;
        while (!r.out.empty() && r.out.back() == '\n')
            r.out.pop_back();
        return r.out;
    }

    std::vector<fs::path> files_starting(const std::string &prefix) { return crash_files::files_starting(dir, prefix); }

    fs::path report() const { return dir / "last_run_report.json"; }
};

const char kMembers[] =
    "reason,timestamp,build,os,sdl,modules,breadcrumbs,seh,status,cpu,wram,dravik_stack,stack_balance,"
    "stack_balance_disabled,unresolved_abandons,dispatch_log,ppu_frames,wram_probes,dma_events,execution_share,"
    "trace_recent,dbpb_recent,scoped_tripwire,px_tripwire,threads";

TEST_F(CrashReport, NormalEndWithTheLastLogLinesEscaped)
{
    program_result r = probe("log");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(query("keys_unsorted | join(\",\")", report()), kMembers);
    EXPECT_EQ(query(".reason + \" \" + (.seh | tostring)", report()), "atexit null");
    EXPECT_EQ(query(".breadcrumbs.write_idx, (.breadcrumbs.events | length)", report()), "200\n160");
    EXPECT_EQ(query(".breadcrumbs.events[0].msg, .breadcrumbs.events[158].msg", report()), "line 40\nline 198");
    EXPECT_EQ(query(".breadcrumbs.events[159].msg | @json", report()), "\"quote \\\" tab \\t ctl \\u0001 end\"");
    std::ifstream in(report());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("\"msg\": \"quote \\\" tab \\t ctl \\u0001 end\""), std::string::npos);
    EXPECT_EQ(query(".dravik_stack | \"\\(.top) \\(.last_func) \\(.frames | length)\"", report()), "0 (none) 0");
    EXPECT_EQ(query(".os.platform + \" \" + (.os.arch | tostring) + \" \" + (.build.pe_timestamp | tostring)",
                    report()),
              "linux 9 0");
    EXPECT_EQ(query(".wram | [.[] | length] | map(tostring) | join(\",\")", report()), "16,32,32,12,12,32,4");
    EXPECT_EQ(query(".modules[0].path | test(\"crash_probe$\")", report()), "true");
    EXPECT_EQ(query("[.threads[] | select(.frames | length > 0)] | length", report()), "1");
    EXPECT_TRUE(files_starting("crash_report_").empty());
    EXPECT_FALSE(fs::exists(dir / "last_run_report.json.tmp"));
}

TEST_F(CrashReport, FatalErrorKeepsADatedCopy)
{
    program_result r = probe("drill", "die");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(query(".reason + \"|\" + .fatal", report()), "atexit|VENDREL_CRASH_TEST=die drill");
    EXPECT_EQ(query(".build.game + \" \" + .build.version", report()), "Probe dev");
    std::vector<fs::path> copies = files_starting("crash_report_");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_NE(r.err.find("[post_mortem] crash report preserved: " + copies[0].filename().string() + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(query(".fatal", copies[0]), "VENDREL_CRASH_TEST=die drill");
}

TEST_F(CrashReport, AccessViolationAndAbort)
{
    program_result segv = probe("segv");
    EXPECT_EQ(segv.exit_code, 128 + SIGSEGV);
    EXPECT_EQ(query(".reason + \" \" + .seh.access + \" \" + (.seh.fault_addr | tostring)", report()),
              "seh write 0");
    EXPECT_EQ(query(".seh.code, .seh.last_dravik_func, .dravik_stack.frames[0]", report()),
              "3221225477\nprobe_function\nprobe_function");
    EXPECT_EQ(query("[.threads[] | select(.frames | length > 0)] | length", report()), "1");
    EXPECT_EQ(files_starting("crash_report_").size(), 1u);
    EXPECT_TRUE(files_starting("crash_minidump_").empty());
    EXPECT_NE(segv.err.find("[post_mortem] crash report preserved: crash_report_"), std::string::npos);
    EXPECT_NE(segv.err.find("\n    access violation: write at 0x0000000000000000\n"), std::string::npos) << segv.err;

    for (const fs::path &p : files_starting("crash_report_"))
        fs::remove(p);
    program_result ab = probe("abort");
    EXPECT_EQ(ab.exit_code, 134);
    // The handler ends with _exit: no exit-hook report replaces this one.
    EXPECT_EQ(query(".reason + \" \" + (.seh | tostring)", report()), "signal null");
    // The walk goes on through the signal's frame to the abort and its caller.
    EXPECT_EQ(query("[.threads[0].frames[].name] | any(. == \"abort\") and any(. == \"main\" or . == \"main.cold\")",
                    report()),
              "true");
    EXPECT_EQ(files_starting("crash_report_").size(), 1u);
}

// A SIGSEGV that a process sent (kill, sigqueue) touched no memory: it is
// reported as a signal with its sender, not as an access violation.
TEST_F(CrashReport, AFaultSignalSentByAProcessNamesItsSender)
{
    struct row {
        const char *mode, *call;
    } rows[] = {{"kill", "kill"}, {"queue", "sigqueue"}};
    for (const row &c : rows) {
        SCOPED_TRACE(c.mode);
        for (const fs::path &p : files_starting("crash_report_"))
            fs::remove(p);
        program_result r = probe(c.mode);
        EXPECT_EQ(r.exit_code, 128 + SIGSEGV) << r.err;
        long pid = 0;
        const size_t said = r.err.find("probe pid ");
        ASSERT_NE(said, std::string::npos) << r.err;
        ASSERT_EQ(std::sscanf(r.err.c_str() + said, "probe pid %ld", &pid), 1);
        const std::string sender = "    signal sent by process " + std::to_string(pid) + " (uid " +
                                   std::to_string((long)getuid()) + ") through " + c.call +
                                   "; no fault happened here\n";
        EXPECT_NE(r.err.find("\n*** CRASH (signal 11) in dravik func: probe_function ***\n" + sender),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("SEH CRASH"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("access violation"), std::string::npos) << r.err;
        EXPECT_EQ(query(".reason + \" \" + (.seh | tostring)", report()), "signal null");
        EXPECT_EQ(files_starting("crash_report_").size(), 1u);
    }
}

// A member of /proc/meminfo in MiB, -1 when it is not there.
long long meminfo_mb(const std::string &key)
{
    std::ifstream in("/proc/meminfo");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + ":", 0) == 0)
            return std::stoll(line.substr(key.size() + 1)) >> 10;
    return -1;
}

// The available memory a crash reports is the kernel's estimate, which
// counts the reclaimable cache, not the free memory alone. Other programs
// change it while the probe runs: the report must lie within a margin of
// what was read before and after.
TEST_F(CrashReport, TheAvailableMemoryIsTheKernelsEstimate)
{
    const long long before = meminfo_mb("MemAvailable");
    if (before < 0)
        GTEST_SKIP() << "this kernel gives no MemAvailable";
    program_result r = probe("segv");
    EXPECT_EQ(r.exit_code, 128 + SIGSEGV) << r.err;
    const long long after = meminfo_mb("MemAvailable");
    const long long margin = std::max(64LL, meminfo_mb("MemTotal") / 50);
    const long long reported = std::stoll(query(".os.ram_avail_mb", report()));
    EXPECT_GE(reported, std::min(before, after) - margin) << "before " << before << ", after " << after;
    EXPECT_LE(reported, std::max(before, after) + margin) << "before " << before << ", after " << after;
}

// Two runs in one folder whose reports overlap: the first stops with its
// report half written, the second starts its own meanwhile, then both
// finish, first the first. Every report and dated copy they leave is whole.
TEST_F(CrashReport, OverlappingRunsInOneFolderLeaveWholeReports)
{
    const std::string script =
        "gate() { i=0; while [ ! -e \"$1.held\" ]; do i=$((i+1)); [ $i -lt 600 ] || exit 91; sleep 0.1; done; }; "
        "\"$0\" hold a 2>a.err & a=$!; gate a; "
        "\"$0\" hold b 2>b.err & b=$!; gate b; "
        ": >a.go; wait $a; echo \"a $?\"; : >b.go; wait $b; echo \"b $?\"";
    program_options o;
    o.cwd = dir.string();
    o.env = {{"VENDREL_CRASH_TEST", ""}, {"SDL_VIDEO_DRIVER", "offscreen"}, {"DISPLAY", ""}};
    program_result r = run_program({"/bin/sh", "-c", script, kProbe}, o);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "a 1\nb 1\n") << run_files::slurp(dir / "a.err") << run_files::slurp(dir / "b.err");
    std::vector<fs::path> reports = files_starting("crash_report_");
    EXPECT_GE(reports.size(), 1u);
    reports.push_back(report());
    for (const fs::path &p : reports)
        EXPECT_EQ(query(".fatal + \" \" + (.threads | type)", p), "held at the gate array") << p;
    for (const auto &e : fs::directory_iterator(dir))
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

// A child the program forks without exec inherits the exit hook; its end
// writes no report over the program's.
TEST_F(CrashReport, AForkedChildLeavesNoReport)
{
    program_result r = probe("fork-child");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "child report: no\n") << r.err;
}

TEST_F(CrashReport, APlantedTemporaryNeitherBlocksNorRedirects)
{
    // A FIFO left under the temporary's name would block the writer; a link
    // would send the report over another file. Both are replaced.
    const fs::path tmp = dir / "last_run_report.json.tmp";
    ASSERT_EQ(::mkfifo(tmp.c_str(), 0600), 0);
    program_result r = probe("log");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(query(".reason", report()), "atexit");
    EXPECT_FALSE(fs::exists(tmp));

    const fs::path victim = dir / "victim.txt";
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, tmp);
    r = probe("log");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(query(".reason", report()), "atexit");
    std::ifstream in(victim);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "keep");
}

} // namespace
