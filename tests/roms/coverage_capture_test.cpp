// A test ROM run with coverage capture on: the manifest of a checkpoint and
// every journal line must parse as JSON (checked with python3's json
// module), the manifest ending in "checkpoint_complete":true and a line
// feed, the journal rows in discovery order with rising sequence numbers.
#include "tests/roms/rom_support.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "core/coverage/coverage.h"

namespace {

// Takes the manifest and journal paths and checks the two files against each other: the journal
// must hold as many rows as the manifest counts sites, and the manifest's own sequence number must
// be higher than the last row's. A failed assert makes python exit with a non-zero status and
// print the message.
const char kCheck[] = R"(import json, sys
manifest, journal = sys.argv[1], sys.argv[2]
text = open(manifest).read()
assert text.endswith('"checkpoint_complete":true}\n'), 'manifest tail'
m = json.loads(text)
assert m['schema'] == 'vendrel tier2 coverage v2'
assert m['checkpoint_complete'] is True
assert m['distinct_sites'] == len(m['discoveries']) > 0, 'sites'
assert len(m['costs']) > 0, 'costs'
assert all(c['processor'] == 'snes_cpu' for c in m['costs'])
last = 0
rows = 0
for line in open(journal):
    row = json.loads(line)
    assert row['schema'] == 'vendrel tier2 discovery v2'
    seq = row['row']['sequence']
    assert row['sequence'] == seq and seq > last, 'sequence order'
    last = seq
    rows += 1
assert rows == m['distinct_sites'], 'one row per site'
assert m['sequence'] > last, 'the checkpoint took the next number'
print('ok', rows, len(m['costs']))
)";

TEST(CoverageCapture, RomRunLeavesParsableManifestAndJournal)
{
    // The system's own python3 starts fastest; any other one will do.
    const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    // mkdtemp writes the folder's real name over the X's, so this has to be a writable array.
    char tmpl[] = "/tmp/vendrel_capture_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    setenv("VENDREL_COVERAGE_DIR", dir.c_str(), 1);
    coverage_reset_for_test();
    coverage_configure(0, -1, 1);
    coverage_set_identity("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", nullptr, nullptr,
                          nullptr, "lorom");
    // The line announcing the export is looked for in this output, so the capture has to start
    // before the run.
    testing::internal::CaptureStderr();
    // A missing ROM is only noted here. GTEST_SKIP returns at once, so it waits until stderr, the
    // coverage state and the environment variable have been put back.
    const bool ran = run_rom("gilyon/cputest-basic.sfc", 20);
    const std::string manifest = coverage_manifest_path(snes_game_name());
    const bool written = coverage_write_checkpoint(manifest.c_str(), snes_game_name()) == 1;
    const std::string journal = coverage_journal_path();
    const std::string err = testing::internal::GetCapturedStderr();
    coverage_reset_for_test();
    unsetenv("VENDREL_COVERAGE_DIR");
    if (!ran) {
        std::system(("rm -rf '" + dir + "'").c_str());
        GTEST_SKIP() << "test ROM not found";
    }
    // The checks from here on are EXPECTs, which let the test go on to remove its folder even when
    // one fails.
    EXPECT_TRUE(written) << err;
    EXPECT_NE(err.find("[coverage] enabled (launch); export: " + manifest + "\n"), std::string::npos) << err;
    {
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before python opens it.
        std::ofstream(dir + "/check.py") << kCheck;
    }
    const std::string cmd = python + " '" + dir + "/check.py' '" + manifest + "' '" + journal + "' > '" + dir +
                            "/out.txt' 2>&1";
    const int rc = std::system(cmd.c_str());
    std::ifstream out(dir + "/out.txt");
    std::stringstream s;
    s << out.rdbuf();
    // 127 is the shell's status for a command it cannot find, so a machine without python3 skips
    // the test instead of failing it.
    if (WIFEXITED(rc) && WEXITSTATUS(rc) == 127) {
        std::system(("rm -rf '" + dir + "'").c_str());
        GTEST_SKIP() << "python3 is not available";
    }
    EXPECT_EQ(rc, 0) << s.str();
    EXPECT_EQ(s.str().rfind("ok ", 0), 0u) << s.str();
    std::system(("rm -rf '" + dir + "'").c_str());
}

} // namespace
