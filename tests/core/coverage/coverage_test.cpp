// Coverage capture: the decision and its sources, identity and paths, the
// record tables and their limits, the manifest, journal and execution-share
// texts, and checkpoints that fail or die without harming the last manifest.
#include "tests/core/bridge/bridge_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/coverage/coverage.h"

namespace {

// These tests drive the coverage module through its public functions and compare its counters,
// records, stderr texts and files with exact expected values. The module keeps its state for the
// whole process, so the fixture resets it, clears the environment switches and moves into a fresh
// scratch folder around each test. The usual order is to set the environment, configure, work out
// the paths, record, and then write a checkpoint or flush the journal. A step taken earlier sees
// older settings, which is why cases inside one test reset before they change variables. The
// failure tests fork children, so that lost rights or a fatal signal do not end the test program
// itself.
const char *const kSwitches[] = {"VENDREL_TIER2_CAPTURE", "VENDREL_TIER2",         "VENDREL_TIER2_JOURNAL",
                                 "VENDREL_TIER2_MANIFEST", "VENDREL_COVERAGE_DIR", "LOCALAPPDATA"};

// A file that is missing or cannot be opened gives an empty string and no error, so callers that
// need real content must check for that themselves.
std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Replaces the whole content of an existing file. The folder must exist already, and the text is
// on disk once the stream is destroyed on return.
void write_file(const std::string &path, const std::string &text)
{
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// Gives each test its own folder, environment and module state. Tests derived from it may leave
// variables set or folders read-only, because TearDown undoes both.
class Coverage : public BridgeTest {
protected:
    // Both are absolute paths. dir_ must stay usable after the working directory has been changed
    // back, since the removal comes after that.
    std::string dir_, old_cwd_;

    void SetUp() override
    {
        // The bridge is set up first and torn down last, so guest memory and the CPU state exist
        // for as long as coverage code can run.
        BridgeTest::SetUp();
        // Values inherited from the shell that starts the tests would otherwise take part in the
        // capture decision or redirect the files.
        for (const char *s : kSwitches)
            unsetenv(s);
        coverage_reset_for_test();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_cwd_ = cwd;
        // mkdtemp writes the chosen name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/vendrel_cov_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // Relative names used by the tests, such as "out/m.json" and "./vendrel-coverage", now
        // land in the scratch folder.
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override
    {
        // Module state is dropped while the scratch folder and its files still exist.
        coverage_reset_for_test();
        for (const char *s : kSwitches)
            unsetenv(s);
        // Leaves the scratch folder before it is deleted.
        ASSERT_EQ(chdir(old_cwd_.c_str()), 0);
        // The chmod comes first because rm cannot empty a folder whose write permission a test
        // took away.
        std::system(("chmod -R u+rwx '" + dir_ + "' 2>/dev/null; rm -rf '" + dir_ + "'").c_str());
        BridgeTest::TearDown();
    }

    // Capture on through the command line, files under the scratch folder.
    void capture_on()
    {
        // Has to be set before the paths are worked out. The folder itself is not created here,
        // and the tests rely on the module to make it.
        setenv("VENDREL_COVERAGE_DIR", (dir_ + "/cov").c_str(), 1);
        // The -1 leaves the config level unset and the last 1 is the launch level, so the
        // decision's source reads "launch" whatever the weaker levels say.
        coverage_configure(0, -1, 1);
    }
    // Works out the paths and returns what was printed meanwhile. Most callers drop the text,
    // which keeps the "enabled" line out of the test output.
    std::string paths_quietly(const char *game)
    {
        testing::internal::CaptureStderr();
        coverage_paths_init(game);
        return testing::internal::GetCapturedStderr();
    }
};

// ---- Decision ---------------------------------------------------------------

TEST_F(Coverage, DecisionPrecedenceSourcesAndEnvironmentRules)
{
    // For config and launch, -1 means not given, while 0 and 1 are real choices. A null text
    // leaves the variable unset, which differs from setting it to an empty one, and an empty err
    // demands silence.
    struct row {
        int game_default, mod, config, launch;
        const char *tier2_capture, *tier2, *journal;
        int capturing;
        const char *source;
        const char *err;
    };
    // The rows climb from the weakest level to the strongest. With mod 1 and config 0 the result
    // is 0 from "config"; with config 1 and VENDREL_TIER2 "off" it is 0 from "environment"; adding
    // launch 1 turns it back to 1. An empty VENDREL_TIER2_CAPTURE falls through to VENDREL_TIER2,
    // and a journal value of "0" does not ask for capture.
    const row rows[] = {
        {0, 0, -1, -1, nullptr, nullptr, nullptr, 0, "default", ""},
        {1, 0, -1, -1, nullptr, nullptr, nullptr, 1, "default", ""},
        {0, 1, -1, -1, nullptr, nullptr, nullptr, 1, "mod", ""},
        {0, 1, 0, -1, nullptr, nullptr, nullptr, 0, "config", ""},
        // CoverageCapture=1 with VENDREL_TIER2=off, then --coverage-capture=on.
        {0, 0, 1, -1, nullptr, "off", nullptr, 0, "environment", ""},
        {0, 0, 1, 1, nullptr, "off", nullptr, 1, "launch", ""},
        {0, 0, -1, -1, "YES", "off", nullptr, 1, "environment", ""},
        {0, 0, -1, -1, "", "True", nullptr, 1, "environment", ""},
        // Invalid texts: reported (lower-cased) and ignored; 8 characters or
        // more ignored silently.
        {0, 0, 1, -1, nullptr, "MayBe", nullptr, 1, "config", "[coverage] invalid boolean 'maybe'; override ignored\n"},
        {0, 0, 1, -1, nullptr, "disabled", nullptr, 1, "config", ""},
        {0, 0, -1, -1, nullptr, nullptr, "0", 0, "default", ""},
        {0, 0, -1, -1, nullptr, nullptr, "/tmp/j.jsonl", 1, "journal environment", ""},
        {0, 0, -1, -1, nullptr, "no", "/tmp/j.jsonl", 0, "environment", ""},
        {0, 0, -1, 0, nullptr, nullptr, "/tmp/j.jsonl", 0, "launch", ""},
    };
    for (const row &r : rows) {
        // Names the failing row by its inputs, with a dash for an unset variable, since the rows
        // have no titles.
        SCOPED_TRACE(testing::Message() << r.config << " " << (r.tier2 ? r.tier2 : "-") << " "
                                        << (r.journal ? r.journal : "-") << " " << r.launch);
        // Without this, the defaults and the mod flag of the row before would still count.
        coverage_reset_for_test();
        // A null must remove the variable and not merely skip it, or the value of an earlier row
        // would stay in force.
        auto set = [](const char *name, const char *v) {
            if (v)
                setenv(name, v, 1);
            else
                unsetenv(name);
        };
        set("VENDREL_TIER2_CAPTURE", r.tier2_capture);
        set("VENDREL_TIER2", r.tier2);
        set("VENDREL_TIER2_JOURNAL", r.journal);
        // Opened before the first of the three calls, because any of them may print the complaint
        // about an invalid text.
        testing::internal::CaptureStderr();
        coverage_set_game_default(r.game_default);
        coverage_set_mod_enabled(r.mod);
        coverage_configure(1, r.config, r.launch);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(coverage_is_capturing(), r.capturing);
        // The public variable must agree with the function. TableLimitsAreCountedNotFatal writes
        // this variable directly to switch recording off and on.
        EXPECT_EQ(coverage_capturing, r.capturing);
        EXPECT_STREQ(coverage_decision_source(), r.source);
        // Follows from the 1 passed first to coverage_configure and must hold whether or not
        // capture came on.
        EXPECT_EQ(coverage_mod_exposed(), 1);
        // Every decision reads the environment again: three decisions here.
        if (*r.err) {
            // Searches rather than compares, because the same line can appear once for each
            // decision.
            EXPECT_NE(err.find(r.err), std::string::npos) << err;
        } else {
            EXPECT_EQ(err, "");
        }
    }
    // Before any decision: "default", and asking decides.
    coverage_reset_for_test();
    // The last row leaves VENDREL_TIER2_JOURNAL set, which would by itself switch capture on in
    // the checks below.
    for (const char *s : kSwitches)
        unsetenv(s);
    // Asked before coverage_is_capturing, since that call makes a decision and the point here is
    // the answer before one exists.
    EXPECT_STREQ(coverage_decision_source(), "default");
    EXPECT_EQ(coverage_is_capturing(), 0);
}

// ---- Identity and paths ------------------------------------------------------------

TEST_F(Coverage, GameNameAndPathForms)
{
    capture_on();
    const std::string err = paths_quietly("A b/c");
    // Copied into a string because the id is needed for several comparisons below. The space and
    // the slash of "A b/c" both become underscores, so the name stays one folder level.
    const std::string id = coverage_capture_id();
    EXPECT_EQ(id.rfind("A_b_c_", 0), 0u) << id;
    EXPECT_NE(id.find("_p" + std::to_string(getpid()) + "_s1"), std::string::npos) << id;
    const std::string manifest = dir_ + "/cov/A_b_c/" + id + ".json";
    // Folder and file are named separately: the cleaned game name gives the folder, and the
    // capture id, which starts with that same name, gives the file.
    EXPECT_EQ(coverage_manifest_path("A b/c"), manifest);
    EXPECT_EQ(std::string(coverage_journal_path()), dir_ + "/cov/A_b_c/" + id + ".jsonl");
    // An exact match, so the line must appear once, name its source and give the manifest path
    // that is really used.
    EXPECT_EQ(err, "[coverage] enabled (launch); export: " + manifest + "\n");
    struct stat st;
    // Working out the paths already creates the game folder, before any file is written into it.
    EXPECT_EQ(stat((dir_ + "/cov/A_b_c").c_str(), &st), 0);

    // The manifest named by the environment, with and without ".json"; no
    // LOCALAPPDATA: "./vendrel-coverage".
    const struct {
        // The manifest name is used exactly as given, with no ending added.
        const char *manifest;
        // Only a final ".json" is replaced. "out/m.json" gives "out/m.jsonl", while in
        // "m.json.bak" the ".json" is not at the end, so ".jsonl" is appended to the whole name.
        const char *journal;
    } named[] = {{"out/m.json", "out/m.jsonl"}, {"out/m", "out/m.jsonl"}, {"m.json.bak", "m.json.bak.jsonl"}};
    for (const auto &n : named) {
        // Forgets the paths of the previous entry, so the new variable is read.
        coverage_reset_for_test();
        setenv("VENDREL_TIER2_MANIFEST", n.manifest, 1);
        coverage_configure(0, -1, 1);
        paths_quietly("g");
        EXPECT_STREQ(coverage_manifest_path("g"), n.manifest);
        EXPECT_STREQ(coverage_journal_path(), n.journal);
    }
    coverage_reset_for_test();
    unsetenv("VENDREL_TIER2_MANIFEST");
    unsetenv("VENDREL_COVERAGE_DIR");
    setenv("VENDREL_TIER2_JOURNAL", "/tmp/j.jsonl", 1);
    // No coverage_configure call comes before this, so the journal variable alone must switch
    // capture on. The null game becomes "unknown" in the folder name.
    paths_quietly(nullptr);
    EXPECT_EQ(std::string(coverage_manifest_path(nullptr)),
              "./vendrel-coverage/unknown/" + std::string(coverage_capture_id()) + ".json");
    EXPECT_STREQ(coverage_journal_path(), "/tmp/j.jsonl");
    EXPECT_STREQ(coverage_decision_source(), "journal environment");
    // The relative name works because the fixture changed into the scratch folder.
    EXPECT_EQ(stat("vendrel-coverage/unknown", &st), 0);
}

// The per-capture mode names each capture's manifest after the one the
// environment gives, once; the next paths are the plain ones again.
TEST_F(Coverage, PerCaptureManifestModeAppliesOnce)
{
    setenv("VENDREL_TIER2_MANIFEST", "out/m", 1);
    coverage_configure(0, -1, 1);
    // Must come before the paths are worked out, because that is when the flag is read and used
    // up.
    coverage_set_per_capture_manifest(1);
    paths_quietly("g");
    const std::string first = coverage_capture_id();
    // The id goes between the given name and an added ".json", although "out/m" has no ending of
    // its own and would be used bare in the plain mode.
    EXPECT_EQ(std::string(coverage_manifest_path("g")), "out/m." + first + ".json");
    EXPECT_EQ(std::string(coverage_journal_path()), "out/m." + first + ".jsonl");
    // Asked again: a fresh capture id and the same form.
    coverage_set_per_capture_manifest(1);
    paths_quietly("g");
    const std::string second = coverage_capture_id();
    // Equal ids would let the second capture overwrite the files of the first.
    EXPECT_NE(second, first);
    EXPECT_EQ(std::string(coverage_manifest_path("g")), "out/m." + second + ".json");
    // Used up by one computation: paths made while capture was off are made
    // again when it comes on, and get the plain name.
    coverage_reset_for_test();
    setenv("VENDREL_TIER2_MANIFEST", "out/m", 1);
    coverage_configure(0, -1, 0);
    coverage_set_per_capture_manifest(1);
    paths_quietly("g");
    // Shows that the flag also takes effect while capture is off, and so is spent before capture
    // comes on.
    EXPECT_EQ(std::string(coverage_manifest_path("g")), "out/m." + std::string(coverage_capture_id()) + ".json");
    coverage_configure(0, -1, 1);
    paths_quietly("g");
    EXPECT_STREQ(coverage_manifest_path("g"), "out/m");
    // Without VENDREL_TIER2_MANIFEST the flag changes nothing.
    coverage_reset_for_test();
    unsetenv("VENDREL_TIER2_MANIFEST");
    capture_on();
    coverage_set_per_capture_manifest(1);
    paths_quietly("g");
    EXPECT_EQ(std::string(coverage_manifest_path("g")),
              dir_ + "/cov/g/" + std::string(coverage_capture_id()) + ".json");
}

// A new site record takes the installed provider's reason; without one, or
// when it has no answer, "exact_entry_unavailable".
TEST_F(Coverage, FallbackReasonComesFromTheInstalledProvider)
{
    capture_on();
    paths_quietly("g");
    // A lambda without captures converts to the plain function pointer a provider is. A null
    // result means it has no answer for that target and mode.
    coverage_set_fallback_reason_provider([](uint32_t target, uint8_t mode) -> const char * {
        return target == 0x7E2000 && mode == 6 ? "ram_routine" : nullptr;
    });
    const int32_t a = coverage_record_fallback_site(0xC01234, 0x7E2000, 6, 1, 0);
    // Same site and target as above but entry mode 2 instead of 6, which makes it a separate
    // record with its own question to the provider.
    const int32_t b = coverage_record_fallback_site(0xC01234, 0x7E2000, 2, 1, 0);
    coverage_set_fallback_reason_provider(nullptr);
    // Uses another site address on purpose: a known site would be found again and would keep the
    // reason it got when it was created.
    const int32_t c = coverage_record_fallback_site(0xC01238, 0x7E2000, 6, 1, 0);
    // A negative index means that nothing was recorded, so the indexes are checked before they are
    // used for look-ups.
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_GE(c, 0);
    EXPECT_STREQ(coverage_site_at(a)->fallback_reason, "ram_routine");
    EXPECT_STREQ(coverage_site_at(b)->fallback_reason, "exact_entry_unavailable");
    EXPECT_STREQ(coverage_site_at(c)->fallback_reason, "exact_entry_unavailable");
    char *buf = nullptr;
    size_t size = 0;
    // The buffer and its size are only valid after the stream is closed or flushed, and the caller
    // must free the buffer. The same order is kept wherever this is used below.
    FILE *mem = open_memstream(&buf, &size);
    coverage_write_site_row(mem, coverage_site_at(a));
    std::fclose(mem);
    EXPECT_NE(std::string(buf).find("\"fallback_reason\":\"ram_routine\""), std::string::npos) << buf;
    std::free(buf);
}

// A folder that cannot be made, or something else in a folder's place,
// is said once; then no journal row and no checkpoint, however often they
// come due, and what stands in the folder's place is left alone.
TEST_F(Coverage, PathFailureStopsJournalAndCheckpoint)
{
    enum { nothing, a_file, a_dangling_link };
    const struct {
        const char *name;
        const char *base;     // VENDREL_COVERAGE_DIR under the scratch folder
        const char *occupant; // what stands there first, under the scratch folder
        int kind;
    } cases[] = {
        {"missing parent", "missing/deeper", "", nothing},
        {"a file at the base folder", "cov", "cov", a_file},
        {"a file at the game folder", "cov", "cov/g", a_file},
        {"a link to nothing at the game folder", "cov", "cov/g", a_dangling_link},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        coverage_reset_for_test();
        // Takes away what the previous case left. For a link, rm removes the link itself and not
        // its target.
        std::system(("rm -rf '" + dir_ + "/cov' '" + dir_ + "/missing'").c_str());
        const std::string occupant = dir_ + "/" + c.occupant;
        // An occupant such as "cov/g" needs its parent folder first, while the plain "cov" must
        // not be preceded by a folder of that name.
        if (std::strchr(c.occupant, '/')) {
            ASSERT_EQ(mkdir((dir_ + "/cov").c_str(), 0755), 0);
        }
        if (c.kind == a_file)
            write_file(occupant, "not a folder");
        if (c.kind == a_dangling_link) {
            ASSERT_EQ(symlink((dir_ + "/nowhere").c_str(), occupant.c_str()), 0);
        }
        setenv("VENDREL_COVERAGE_DIR", (dir_ + "/" + c.base).c_str(), 1);
        coverage_configure(0, -1, 1);
        // With a ROM hash set, a missing checkpoint can only be due to the paths. Without one it
        // would be skipped anyway, as WithoutRomShaJournalRowsButNoCheckpoint shows.
        coverage_set_identity("ab", nullptr, nullptr, nullptr, nullptr);

        // Stays open until all later calls are done, so the exact comparison below proves that the
        // message came once and not per row or checkpoint.
        testing::internal::CaptureStderr();
        coverage_paths_init("g");
        EXPECT_STREQ(coverage_manifest_path("g"), "");
        EXPECT_STREQ(coverage_journal_path(), "");
        EXPECT_EQ(coverage_get_counters().failed, 1);
        // Recording goes on in memory and hands out indexes 0 and 1. Each of the two new sites
        // then counts as one journal row that could not be written.
        EXPECT_EQ(coverage_record_fallback_site(0x8000, 0x9000, 0, 3, -1), 0);
        EXPECT_EQ(coverage_record_fallback_site(0x8001, 0x9000, 0, 3, -1), 1);
        EXPECT_EQ(coverage_get_counters().journal_write_failures, 2u);
        for (int i = 0; i < 3; i++)
            coverage_checkpoint_if_due("g");
        coverage_journal_flush();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "[coverage] cannot create capture directory/path\n");
        // The base folder is not created together with missing parents, so "missing/deeper" must
        // not bring "missing" into being.
        EXPECT_EQ(access((dir_ + "/missing").c_str(), F_OK), -1);
        if (c.kind == a_file) {
            EXPECT_EQ(read_file(occupant), "not a folder");
        }
        // Creating something through the dangling link would have made its target appear.
        EXPECT_EQ(access((dir_ + "/nowhere").c_str(), F_OK), -1);
    }
}

// ---- Records ------------------------------------------------------------------------------

TEST_F(Coverage, TableLimitsAreCountedNotFatal)
{
    capture_on();
    paths_quietly("g");
    // Off: nothing is recorded.
    coverage_capturing = 0;
    // The refused record must leave nothing behind, or the indexes in the loop below would not
    // start at 0.
    EXPECT_EQ(coverage_record_fallback_site(1, 2, 0, 3, 0), -1);
    coverage_record_cpu_cost(0x8000, 3, 0, 2);
    EXPECT_EQ(coverage_cost_find(0, 0x8000, 3, 0), nullptr);
    coverage_capturing = 1;

    // Targets 0 to 0xFFFF from one site fill the table exactly, and the index equals the order of
    // arrival.
    for (uint32_t i = 0; i < 65536; i++)
        ASSERT_EQ(coverage_record_fallback_site(0x8000, i, 0, 3, 0), (int32_t)i);
    // A full table still finds its known keys and does not count this as an overflow, so only the
    // next call raises the counter to 1.
    EXPECT_EQ(coverage_record_fallback_site(0x8000, 7, 0, 3, 0), 7); // found, not new
    EXPECT_EQ(coverage_record_fallback_site(0x8000, 0x10000, 0, 3, 0), -1);
    EXPECT_EQ(coverage_get_counters().distinct_sites, 65536);
    EXPECT_EQ(coverage_get_counters().overflowed_tuples, 1u);
    EXPECT_STREQ(coverage_site_at(5)->fallback_reason, "exact_entry_unavailable");

    // Addresses 16 bytes apart from 0x7E2000 to 0x7E2400 make 65 routines, one more than the table
    // of 64 takes.
    for (uint32_t i = 0; i < 65; i++)
        coverage_record_ram_routine(0x7E2000 + i * 16, 0x8000, 0);
    coverage_record_ram_routine(0x008000, 0x8000, 0); // not work RAM: ignored
    EXPECT_EQ(coverage_get_counters().ram_routines, 64u);
    EXPECT_EQ(coverage_get_counters().ram_routine_overflow, 1u);

    // 32 keys on consecutive slots from one home slot, then a 33rd key of
    // that home: dropped. The slot of an S-CPU key with no mode bits is
    // -34383 x address (mod 131,072); 34,383 is odd, so it has an inverse.
    uint32_t inverse = 1;
    // Newton's method for an inverse modulo a power of two. Starting from 1, which is right in the
    // lowest bit, each round doubles the number of correct bits, so five rounds cover 32 bits and
    // further rounds change nothing.
    for (int i = 0; i < 17; i++)
        inverse *= 2 - 34383u * inverse;
    // Solves slot = -34383 x address for the address. Unsigned wrap-around is harmless because
    // 131,072 divides 2 to the 32nd.
    auto address_at = [&](uint32_t slot) { return (0u - slot) * inverse % 131072u; };
    for (uint32_t i = 0; i < 32; i++)
        coverage_record_cpu_cost(address_at(1000 + i), 0, 0, 3);
    // The 32 keys have 32 different home slots, 1000 to 1031, so none is displaced.
    EXPECT_EQ(coverage_get_counters().dropped_cost_samples, 0u);
    // Adding 131,072 changes the key but not its home, which is slot 1000. The search meets 32
    // foreign keys there and gives up, although the table is almost empty.
    coverage_record_cpu_cost(address_at(1000) + 131072, 0, 0, 3);
    EXPECT_EQ(coverage_get_counters().dropped_cost_samples, 1u);
    // Adds to an existing key after the drop. With the first sample that makes 2 instructions and
    // 3 + 5 = 8 cycles.
    coverage_record_cpu_cost(address_at(1031), 0, 0, 5);
    const coverage_cost *c = coverage_cost_find(0, address_at(1031), 0, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->instructions, 2u);
    EXPECT_EQ(c->guest_cycles, 8u);
}

// A changed routine must be noticed early in its life, while later hits are not all checked again.
// Two routines show the two sides, and their order of first recording gives them indexes 0 and 1.
TEST_F(Coverage, RamRoutineRehashIsThinned)
{
    capture_on();
    paths_quietly("g");
    // The three bytes are LDA #$01 and RTS. The second byte, the operand, is the one changed later
    // through g_ram.
    put(0x7E3000, {0xA9, 0x01, 0x60});
    put(0x7E4000, {0xA9, 0x02, 0x60});
    for (int i = 0; i < 10; i++)
        coverage_record_ram_routine(0x7E3000, 0x8123, 2);
    g_ram[0x3001] = 0x55; // changes between its 10th and 11th hits
    coverage_record_ram_routine(0x7E3000, 0x8123, 2);
    const coverage_ram_routine *a = coverage_ram_routine_at(0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->nondeterministic, 1);
    EXPECT_EQ(a->hits, 11u);
    EXPECT_EQ(a->first_caller, 0x8123u);
    // The record keeps the bytes of the first sight and is not refreshed when the difference is
    // found.
    EXPECT_EQ(a->bytes[1], 0x01);

    for (int i = 0; i < 100; i++)
        coverage_record_ram_routine(0x7E4000, 0x8000, 0);
    g_ram[0x4001] = 0x66; // differs only from hit 100 to hit 200
    for (int i = 0; i < 100; i++)
        coverage_record_ram_routine(0x7E4000, 0x8000, 0);
    g_ram[0x4001] = 0x02;
    for (int i = 0; i < 100; i++)
        coverage_record_ram_routine(0x7E4000, 0x8000, 0);
    // The altered byte was in place for hits 101 to 200 and restored before hit 201. A flag of 0
    // therefore means that no check fell into that stretch, while the hit count still reached 300.
    EXPECT_EQ(coverage_ram_routine_at(1)->nondeterministic, 0);
    EXPECT_EQ(coverage_ram_routine_at(1)->hits, 300u);
}

// ---- Formats ------------------------------------------------------------------------------

TEST_F(Coverage, EmptyCaptureGivesACompleteManifest)
{
    capture_on();
    coverage_set_identity("abc123", nullptr, "pd", nullptr, nullptr);
    // Asking for the path works out the paths at once. It is done before stderr is captured, so
    // the "enabled" line does not spoil the check for silence below.
    const std::string manifest = coverage_manifest_path("Quarnel \"Q\"");
    testing::internal::CaptureStderr();
    // No record exists, yet the first checkpoint is due immediately and must give a full file.
    coverage_checkpoint_if_due("Quarnel \"Q\"");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::string text = read_file(manifest);
    // Pins the field order as well as the values. The quotes in the title become underscores,
    // which keeps the JSON valid, and the module passed as null appears as "main".
    const std::string head = "{\"schema\":\"vendrel tier2 coverage v2\",\"capture_id\":\"" +
                             std::string(coverage_capture_id()) +
                             "\",\"rom_title\":\"Quarnel _Q_\",\"sequence\":1,\"identity\":{\"rom_sha256\":\"abc123\","
                             "\"module_id\":\"main\",\"program_digest\":\"pd\",\"build_digest\":\"";
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    // The 16 is the length of the searched text, so this points at the first character of the
    // digest.
    const size_t digest = text.find("\"build_digest\":\"") + 16;
    // The text after the digest must start exactly 64 characters on, which checks the digest's
    // length without fixing its value.
    EXPECT_EQ(text.find("\",\"generation_digest\":\"\",\"mapper\":\"unknown\"},", digest), digest + 64) << text;
    const std::string tail = "\"total_tier_hits\":0,\"distinct_sites\":0,\"overflowed_tuples\":0,"
                             "\"journal_write_failures\":0,\"discoveries\":[],\"ram_routines_overflow\":0,"
                             "\"ram_routines\":[],\"dropped_cost_samples\":0,\"costs\":[],"
                             "\"checkpoint_complete\":true}\n";
    // Stops here on a short text, because the subtraction below would wrap around.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // No temporary file may remain beside the manifest after success.
    EXPECT_EQ(access((manifest + ".tmp").c_str(), F_OK), -1);
}

TEST_F(Coverage, SiteRoutineCostAndExecutionShareTexts)
{
    capture_on();
    paths_quietly("g");
    // Entry mode 6: M = 1, X = 0, emulation.
    const int32_t n = coverage_record_fallback_site(0xC01234, 0x7E2000, 6, 9, -1);
    ASSERT_EQ(n, 0);
    char *buf = nullptr;
    size_t size = 0;
    FILE *mem = open_memstream(&buf, &size);
    coverage_write_site_row(mem, coverage_site_at(n));
    std::fclose(mem);
    // Compares the complete row, so added, moved or renamed fields are noticed. The single hit
    // with a last argument of -1 shows up as pending and in no other hit counter.
    EXPECT_STREQ(buf,
                 "{\"site_pc24\":\"0xC01234\",\"target_pc24\":\"0x7E2000\",\"entry_mx\":\"M1X0\",\"emulation\":1,"
                 "\"site_kind\":\"indirect_dispatch\",\"fallback_reason\":\"exact_entry_unavailable\","
                 "\"observed_hits\":0,\"completed_hits\":0,\"yielded_hits\":0,\"pending_hits\":1,\"bail_hits\":0,"
                 "\"sequence\":1,\"first_frame\":0,\"last_frame\":0}");
    std::free(buf);

    // Mode 2 with the separate emulation argument 1 reads the same in the output as entry mode 6
    // above. The SA-1 sample uses the same address and mode, so the two entries differ by
    // processor.
    coverage_record_cpu_cost(0x00ABCD, 2, 1, 4);
    coverage_record_sa1_cost(1, 0x00ABCD, 2, 1, 3);
    mem = open_memstream(&buf, &size);
    coverage_write_costs(mem);
    std::fclose(mem);
    const std::string costs = buf;
    std::free(buf);
    EXPECT_NE(costs.find("{\"record_kind\":\"instruction\",\"site_pc24\":0,\"processor\":\"snes_cpu\","
                         "\"target_pc24\":\"0x00ABCD\",\"entry_mx\":\"M1X0\",\"emulation\":1,"
                         "\"interpreted_instructions\":1,\"guest_cycles\":4}"),
              std::string::npos)
        << costs;
    EXPECT_NE(costs.find("\"processor\":\"sa1\""), std::string::npos) << costs;
    // Two entries must be joined by a comma, which these two checks see without depending on the
    // order of the entries.
    EXPECT_EQ(costs.find("}{"), std::string::npos);
    EXPECT_NE(costs.find("},{"), std::string::npos);

    // A total of 0 would be a division by zero in the shares, and both percentages are expected as
    // 0.0000 instead.
    cpu.cpu_cycles = 0;
    mem = open_memstream(&buf, &size);
    coverage_report_execution_share(mem);
    std::fclose(mem);
    char want[512];
    // Built from the live counters because the interpreter's totals need not be zero when this
    // test starts.
    std::snprintf(want, sizeof want,
                  "  \"execution_share\": {\"frame\": %d, \"interp_insns\": %llu, \"interp_cycles\": %llu, "
                  "\"cpu_cycles\": 0, \"master_cycles\": %llu, \"interp_cycle_pct\": 0.0000, \"aot_cycle_pct\": "
                  "0.0000},\n",
                  (int)snes_frame_counter(), (unsigned long long)interp_total_insns(),
                  (unsigned long long)interp_total_cycles(), (unsigned long long)cpu.master_cycles);
    EXPECT_STREQ(buf, want);
    std::free(buf);
    // The added 4 keeps the total above zero even if nothing was interpreted. With 100 interpreted
    // cycles it would be 404, giving shares of 24.7525 and 75.2475.
    cpu.cpu_cycles = interp_total_cycles() * 4 + 4;
    mem = open_memstream(&buf, &size);
    coverage_report_execution_share(mem);
    std::fclose(mem);
    const double pct = (double)interp_total_cycles() * 100.0 / (double)cpu.cpu_cycles;
    std::snprintf(want, sizeof want, "\"interp_cycle_pct\": %.4f, \"aot_cycle_pct\": %.4f},\n", pct, 100.0 - pct);
    EXPECT_NE(std::string(buf).find(want), std::string::npos) << buf;
    std::free(buf);
}

TEST_F(Coverage, WithoutRomShaJournalRowsButNoCheckpoint)
{
    capture_on();
    paths_quietly("g");
    EXPECT_EQ(coverage_record_fallback_site(0x8000, 0x9000, 0, 3, -1), 0);
    // The same index comes back, and the hit is added to the record, which ends with 2 pending,
    // without a second journal line.
    EXPECT_EQ(coverage_record_fallback_site(0x8000, 0x9000, 0, 3, -1), 0); // journalled once
    // A checkpoint would be due here but is left out without a ROM hash; the journal does not
    // depend on one.
    coverage_checkpoint_if_due("g");
    // Rows must be flushed before the file is read back.
    coverage_journal_flush();
    EXPECT_EQ(access(coverage_manifest_path("g"), F_OK), -1);
    const std::string journal = read_file(coverage_journal_path());
    EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 1);
    EXPECT_EQ(journal.rfind("{\"schema\":\"vendrel tier2 discovery v2\",", 0), 0u) << journal;
    EXPECT_NE(journal.find(",\"row\":{\"site_pc24\":\"0x008000\",\"target_pc24\":\"0x009000\","), std::string::npos);
    // The first brace closes the row and the second the line's outer object, so the line is
    // complete.
    EXPECT_EQ(journal.substr(journal.size() - 3), "}}\n");
    EXPECT_EQ(coverage_site_at(0)->pending, 2u);
}

// ---- Journal files of earlier runs ----------------------------------------------------

TEST_F(Coverage, ForeignJournalIsRefusedAndACutOffOneContinuesOnANewLine)
{
    const std::string journal = dir_ + "/j.jsonl";
    setenv("VENDREL_TIER2_JOURNAL", journal.c_str(), 1);
    write_file(journal, "important notes\n");
    // The folder variable set here does not matter for the journal, because VENDREL_TIER2_JOURNAL
    // names the file outright.
    capture_on();
    paths_quietly("g");
    testing::internal::CaptureStderr();
    // The message is expected from this call and not from the path step, so the journal is opened
    // with its first row.
    coverage_record_fallback_site(0x8000, 0x9000, 0, 3, -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[coverage] cannot open journal: " + journal + "\n");
    EXPECT_EQ(read_file(journal), "important notes\n");
    // Refusing the file costs the journal row, which is counted, but does not end the capture.
    EXPECT_EQ(coverage_capturing, 1);
    EXPECT_EQ(coverage_get_counters().journal_write_failures, 1u);

    // Clears the refusal from the first half, while the journal variable stays set for the second.
    coverage_reset_for_test();
    // The complete first line carries the schema that marks the file as a journal. The second
    // breaks off in the middle of a key, as after a sudden end.
    const std::string partial = "{\"schema\":\"vendrel tier2 discovery v2\",\"capture_id\":\"x\"}\n"
                                "{\"schema\":\"vendrel tier2 discovery v2\",\"capt";
    write_file(journal, partial);
    capture_on();
    paths_quietly("g");
    coverage_record_fallback_site(0x8000, 0x9000, 0, 3, -1);
    coverage_journal_flush();
    const std::string text = read_file(journal);
    // The old text stays untouched, broken line included. The newline before the new row keeps the
    // fragment from swallowing it.
    ASSERT_EQ(text.rfind(partial + "\n{\"schema\":\"vendrel tier2 discovery v2\",", 0), 0u) << text;
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(coverage_get_counters().journal_write_failures, 0u);
}

// ---- Checkpoints that fail --------------------------------------------------------------

class CoverageCheckpoint : public Coverage {
protected:
    std::string manifest_;
    // The text of the last manifest known to be complete. Tests compare the file with it after a
    // failure and must read it again after each success.
    std::string good_;

    // A first good checkpoint, then more records for the next.
    void first_checkpoint()
    {
        manifest_ = dir_ + "/out/m.json";
        // Made by hand because this manifest lies outside the usual coverage folder.
        ASSERT_EQ(mkdir((dir_ + "/out").c_str(), 0755), 0);
        setenv("VENDREL_TIER2_MANIFEST", manifest_.c_str(), 1);
        capture_on();
        coverage_set_identity("abc", nullptr, nullptr, nullptr, nullptr);
        paths_quietly("g");
        ASSERT_EQ(coverage_write_checkpoint(manifest_.c_str(), "g"), 1);
        good_ = read_file(manifest_);
        ASSERT_FALSE(good_.empty());
        // Gives the next checkpoint something the first did not hold, so a manifest that was
        // replaced could not equal good_.
        coverage_record_cpu_cost(0x8000, 0, 0, 2);
    }
};

TEST_F(CoverageCheckpoint, FailuresKeepThePreviousManifest)
{
    first_checkpoint();
    // The temporary name taken by a folder, a FIFO or a link to a file
    // outside: the checkpoint takes another name beside it, leaves what is
    // there alone and never writes through the link.
    const std::string victim = dir_ + "/victim.txt";
    write_file(victim, "victim");
    for (const char *kind : {"folder", "fifo", "link"}) {
        const std::string tmp = manifest_ + ".tmp";
        if (std::string(kind) == "folder")
            ASSERT_EQ(mkdir(tmp.c_str(), 0755), 0);
        else if (std::string(kind) == "fifo")
            ASSERT_EQ(mkfifo(tmp.c_str(), 0644), 0);
        else
            ASSERT_EQ(symlink(victim.c_str(), tmp.c_str()), 0);
        testing::internal::CaptureStderr();
        // An occupied temporary name is no failure: the call succeeds silently and the manifest is
        // replaced.
        EXPECT_EQ(coverage_write_checkpoint(manifest_.c_str(), "g"), 1) << kind;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << kind;
        EXPECT_NE(read_file(manifest_).find("\"checkpoint_complete\":true"), std::string::npos) << kind;
        EXPECT_EQ(read_file(victim), "victim") << kind;
        struct stat st;
        // lstat looks at the link itself and not at its target, so it proves that the occupant is
        // still there.
        EXPECT_EQ(lstat(tmp.c_str(), &st), 0) << kind;
        if (std::string(kind) == "folder")
            rmdir(tmp.c_str());
        else
            unlink(tmp.c_str());
    }
    // The three checkpoints in the loop succeeded, so the text from first_checkpoint is out of
    // date.
    good_ = read_file(manifest_);

    // A manifest that cannot be replaced (a folder in its place).
    const std::string blocked = dir_ + "/out/d.json";
    ASSERT_EQ(mkdir(blocked.c_str(), 0755), 0);
    // A file cannot replace a folder, and the content shows that the folder was not cleared to
    // make room.
    write_file(blocked + "/keep", "x");
    testing::internal::CaptureStderr();
    EXPECT_EQ(coverage_write_checkpoint(blocked.c_str(), "g"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[coverage] checkpoint failed; previous export retained: " + blocked + "\n");
    // After a failed replacement the finished temporary file must be removed too.
    EXPECT_EQ(access((blocked + ".tmp").c_str(), F_OK), -1);
    EXPECT_EQ(read_file(blocked + "/keep"), "x");

    // A folder its user may not write, as user nobody.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a child as nobody";
    // mkdtemp makes the folder with mode 0700. Without this the child could not even reach "out",
    // and the test would fail for the wrong reason.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(chmod((dir_ + "/out").c_str(), 0755), 0);
    const std::string err_path = dir_ + "/err.txt";
    write_file(err_path, "");
    // The child opens this file after it has given up root, so others need write permission.
    ASSERT_EQ(chmod(err_path.c_str(), 0666), 0);
    // Empties the buffers before the fork. Otherwise parent and child would each print the same
    // pending text.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The group goes first, because after giving up root the process could no longer change
        // it. The exit codes 100 and 101 tell a failed set-up from a failed check.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(100);
        if (!freopen(err_path.c_str(), "w", stderr))
            _exit(101);
        const int failed = coverage_write_checkpoint(manifest_.c_str(), "g") == 0;
        // _exit does not flush stdio, so the message has to be pushed out by hand. _exit is needed
        // so the child skips the test program's own exit handlers.
        std::fflush(stderr);
        _exit(failed ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(err_path), "[coverage] cannot write checkpoint: " + manifest_ + ".tmp\n");
    EXPECT_EQ(read_file(manifest_), good_);
}

// The 40,000 addresses are multiples of 3 up to 119,997. They stay below 131,072, so each has its
// own home slot and the manifest becomes long enough to hit the limit.
TEST_F(CoverageCheckpoint, ChildKilledDuringACheckpointLeavesTheOldManifestWhole)
{
    first_checkpoint();
    // Enough records for a manifest far larger than a pipe holds.
    for (uint32_t i = 0; i < 40000; i++)
        coverage_record_cpu_cost(i * 3, 0, 0, 2);
    // The child may write 4 KiB to a file: the write past that ends it by
    // SIGXFSZ, part-way through the checkpoint, at the same place every run.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        struct rlimit none = {0, 0}, small = {4096, 4096};
        // The default action of SIGXFSZ also dumps core, and this keeps the child from leaving
        // such a file.
        setrlimit(RLIMIT_CORE, &none);
        // If the signal were inherited as ignored, the write would merely fail and the child would
        // live on.
        signal(SIGXFSZ, SIG_DFL);
        setrlimit(RLIMIT_FSIZE, &small);
        coverage_write_checkpoint(manifest_.c_str(), "g");
        // Reached only if the limit did not strike. The parent then sees a normal exit and its
        // check for a signal fails.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(read_file(manifest_), good_);
}

} // namespace
