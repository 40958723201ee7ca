// The interpreter core against the independent single-instruction vectors:
// every case passes or is explained by a listed departure.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "tools/cpu_vectors/case_list.h"
#include "tools/cpu_vectors/json_reader.h"
#include "tools/cpu_vectors/vector_runner.h"
#include "tests/support/test_folders.h"

namespace {

using namespace vendrel::cpu_vectors;

// Feeds single-instruction cases to VectorRunner and checks its verdict on them: Pass, Fail, or
// Departure for a difference allowed under a listed id. Two tests read large sets from the test
// data folder and are skipped when those are absent. The others need no such data: they call the
// assembler and the JSON reader directly, or write small files and run them. The written files pin
// the judging itself, namely that a wrong result fails and that a departure excuses nothing beyond
// its own difference.
std::string testdata_dir() {
    const char *env = std::getenv("VENDREL_TESTDATA");
    // An empty variable counts as unset; otherwise the paths built from it would start at the
    // root, as in /roms/gilyon.
    return env && *env ? env : VENDREL_TESTDATA_DEFAULT;
}

TEST(InterpVectors, SharedSubsetHasNoFailuresOutsideDepartures) {
    const std::string subset = testdata_dir() + "/65816-singlestep/subset";
    if (!std::filesystem::is_directory(subset)) GTEST_SKIP() << "no vectors at " << subset;

    std::vector<std::string> files;
    std::string error;
    ASSERT_TRUE(expand_vector_paths({subset}, files, error)) << error;
    ASSERT_FALSE(files.empty());

    VectorRunner runner;
    int passed = 0, departed = 0, cases = 0, cycles_agree = 0;
    std::map<std::string, int> by_departure;
    for (const std::string &file : files) {
        FileReport r = runner.run_file(file);
        // Ends the whole test, because the reports of a file that could not be read or parsed say
        // nothing about the core.
        ASSERT_TRUE(r.error.empty()) << file << ": " << r.error;
        for (const CaseReport &c : r.reports) {
            EXPECT_NE(c.verdict, Verdict::Fail) << file << " " << c.name << ": " << c.detail;
            // The departure pointer is followed only under this verdict. Its id becomes a
            // std::string key, so equal ids are counted together by text.
            if (c.verdict == Verdict::Departure) ++by_departure[c.departure->id];
        }
        passed += r.passed;
        departed += r.departed;
        cases += r.cases;
        cycles_agree += r.cycles_agree;
    }
    // Departures do not count as failures, so this keeps them from explaining away most of the
    // set: of 101 cases at least 51 must really pass. It also fails when no case ran at all.
    EXPECT_GT(passed, cases / 2);
    // Decimal-mode arithmetic and the stack pushes are never departures.
    for (const auto &[id, n] : by_departure) EXPECT_STREQ(id.c_str(), "tcs-txs-16bit") << n << " cases";
    RecordProperty("departures", departed);
    // Recorded and printed only; no expectation in this test rests on the cycle counts.
    RecordProperty("cycles_agree", cycles_agree);
    std::printf("%d cases: %d passed, %d departures, cycles agree %d\n", cases, passed, departed, cycles_agree);
}

// The test ROM's case lists: every instruction whose case needs nothing but
// its listed state, assembled and run on the flat bus.
TEST(InterpVectors, TestRomCaseListsHaveNoFailuresOutsideDepartures) {
    const std::string dir = testdata_dir() + "/roms/gilyon";
    // The basic list alone decides the skip. Once it exists the full list must be there too, or
    // the error check in the loop fails.
    if (!std::filesystem::exists(dir + "/tests-basic.txt")) GTEST_SKIP() << "no case lists at " << dir;
    VectorRunner runner;
    for (const char *list : {"tests-basic.txt", "tests-full.txt"}) {
        FileReport r = runner.run_file(dir + "/" + list);
        ASSERT_TRUE(r.error.empty()) << list << ": " << r.error;
        // A floor on real passes, so a list that was cut short or mostly skipped cannot succeed
        // just by having no failures.
        EXPECT_GT(r.passed, 1000) << list;
        for (const CaseReport &c : r.reports)
            EXPECT_NE(c.verdict, Verdict::Fail) << list << " " << c.name << ": " << c.detail;
        // The basic list leaves out the emulation-mode wrap cases.
        if (std::string(list) == "tests-basic.txt") {
            EXPECT_EQ(r.departed, 0);
        }
        std::printf("%s: %d passed, %d departures, %d skipped\n", list, r.passed, r.departed, r.skipped);
    }
}

TEST(InterpVectors, CaseListSyntax) {
    std::vector<uint8_t> code;
    // The m8 and x8 fields stand for the M and X flags and set the size of immediates: adc #$edcb
    // with a 16-bit A becomes 69 CB ED, low byte first. For mvn the text names the source bank
    // first, while the code holds the destination first, hence 54 7F 7E.
    struct {
        const char *text;
        bool m8, x8;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"lda ($12),y", true, true, {0xB1, 0x12}},
        {"adc #$edcb", false, true, {0x69, 0xCB, 0xED}},
        {"lda #$00", false, true, {0xA9, 0x00, 0x00}},  // width from M, not from the digits
        {"ldx #$00", false, true, {0xA2, 0x00}},
        {"sbc $7EFFFF", true, true, {0xEF, 0xFF, 0xFF, 0x7E}},
        {"sta ($10,s),y", true, true, {0x93, 0x10}},
        {"asl a", true, true, {0x0A}},
        {"mvn #$7e, #$7f", true, true, {0x54, 0x7F, 0x7E}},
        {"nop ; comment", true, true, {0xEA}},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(assemble_instruction(c.text, c.m8, c.x8, code)) << c.text;
        // All rows share one code vector, so this also requires each call to replace the bytes of
        // the call before.
        EXPECT_EQ(code, c.bytes) << c.text;
    }
    // A branch to a label has no address to encode here, and LDA has no indirect mode with a
    // 16-bit address, so both must be refused.
    EXPECT_FALSE(assemble_instruction("bne @not_ok", true, true, code));
    EXPECT_FALSE(assemble_instruction("lda ($1234)", true, true, code));
}

TEST(InterpVectors, UnreadableOrMalformedFilesAreReportedNotRun) {
    // The test's name is part of the path, which keeps the files of different tests apart.
    const auto dir = test_folders::in_build(std::filesystem::path("cpu_vectors") / test_folders::test_name());
    const auto bad = dir / "bad.json";
    {
        std::FILE *f = std::fopen(bad.string().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // The text stops after the initial state, with the case object and the outer array still
        // open, so no case may be counted from it.
        std::fputs("[{\"name\": \"x\", \"initial\": {\"pc\": 1}", f);
        std::fclose(f);
    }
    VectorRunner runner;
    FileReport r = runner.run_file(bad.string());
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(r.cases, 0);
    r = runner.run_file((dir / "missing.json.gz").string());
    EXPECT_FALSE(r.error.empty());

    vendrel::cpu_vectors::Json doc;
    std::string error;
    // Each text breaks one rule: a word that is no JSON literal, a trailing comma, a missing
    // colon, an unclosed string, text after the value and a minus without digits. A reader that
    // stopped at the first complete value would wrongly accept "[1] 2".
    for (const char *text : {"[nan]", "[1,]", "{\"a\" 1}", "\"open", "[1] 2", "[-]"}) {
        EXPECT_FALSE(vendrel::cpu_vectors::parse_json(text, doc, error)) << text;
        EXPECT_FALSE(error.empty());
    }
    ASSERT_TRUE(vendrel::cpu_vectors::parse_json(" {\"k\": [1, -2.5e1, \"a\\u0041\", null, true]} ", doc, error));
    ASSERT_NE(doc.get("k"), nullptr);
    EXPECT_EQ(doc.get("k")->items[1].number, -25);
    EXPECT_EQ(doc.get("k")->items[2].text, "aA");
}

TEST(InterpVectors, HandWrittenCaseWithDifferenceFails) {
    const auto dir = test_folders::in_build(std::filesystem::path("cpu_vectors") / test_folders::test_name());
    const auto file = dir / "inx.json";
    // INX at $00:1000 in native mode with 8-bit index: X $FF -> $00, Z set.
    const char *good =
        "{\"name\":\"e8 good\",\"initial\":{\"pc\":4096,\"s\":511,\"p\":48,\"a\":0,\"x\":255,\"y\":0,\"dbr\":0,"
        "\"d\":0,\"pbr\":0,\"e\":0,\"ram\":[[4096,232]]},\"final\":{\"pc\":4097,\"s\":511,\"p\":50,\"a\":0,"
        "\"x\":0,\"y\":0,\"dbr\":0,\"d\":0,\"pbr\":0,\"e\":0,\"ram\":[[4096,232]]},\"cycles\":[[0,0,\"\"],[0,0,\"\"]]}";
    // The same step with two wrong expectations: X 256, which an 8-bit index cannot hold, and P
    // 48, which lacks the Z bit that makes it 50.
    const char *wrong =
        "{\"name\":\"e8 wrong\",\"initial\":{\"pc\":4096,\"s\":511,\"p\":48,\"a\":0,\"x\":255,\"y\":0,\"dbr\":0,"
        "\"d\":0,\"pbr\":0,\"e\":0,\"ram\":[[4096,232]]},\"final\":{\"pc\":4097,\"s\":511,\"p\":48,\"a\":0,"
        "\"x\":256,\"y\":0,\"dbr\":0,\"d\":0,\"pbr\":0,\"e\":0,\"ram\":[[4096,232]]},\"cycles\":[]}";
    std::FILE *f = std::fopen(file.string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "[%s,\n %s]\n", good, wrong);
    // Closing flushes the buffered text, which must be on disk before the runner opens the file.
    std::fclose(f);

    VectorRunner runner;
    FileReport r = runner.run_file(file.string());
    ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_EQ(r.cases, 2);
    EXPECT_EQ(r.reports[0].verdict, Verdict::Pass);
    // Only the first case lists cycles, two entries for the two cycles of INX; the empty list of
    // the second adds nothing.
    EXPECT_EQ(r.cycles_agree, 1);
    EXPECT_EQ(r.reports[1].verdict, Verdict::Fail);
    EXPECT_NE(r.reports[1].detail.find("X $0000 want $0100"), std::string::npos) << r.reports[1].detail;
}

// A case in the vector format: registers as "pc,s,p,a,x,y,dbr,d,pbr,e".
std::string vector_case(const char *name, const char *initial_regs, const char *initial_ram,
                        const char *final_regs, const char *final_ram) {
    // Registers are read as hex and written as decimal, so "1ff" becomes 511. The RAM text is
    // copied unchanged and must already be decimal JSON pairs.
    auto state = [](const char *regs, const char *ram) {
        unsigned v[10];
        // Callers must give all ten fields, since a shorter string would leave the remaining
        // entries unset.
        std::sscanf(regs, "%x,%x,%x,%x,%x,%x,%x,%x,%x,%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
                    &v[8], &v[9]);
        char buf[512];
        std::snprintf(buf, sizeof buf,
                      "{\"pc\":%u,\"s\":%u,\"p\":%u,\"a\":%u,\"x\":%u,\"y\":%u,\"dbr\":%u,\"d\":%u,"
                      "\"pbr\":%u,\"e\":%u,\"ram\":[%s]}",
                      v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], ram);
        return std::string(buf);
    };
    return std::string("{\"name\":\"") + name + "\",\"initial\":" + state(initial_regs, initial_ram) +
           ",\"final\":" + state(final_regs, final_ram) + ",\"cycles\":[]}";
}

TEST(InterpVectors, DeparturesExplainOnlyTheirOwnDifferences) {
    const auto dir = test_folders::in_build(std::filesystem::path("cpu_vectors") / test_folders::test_name());
    const auto file = dir / "departures.json";
    // Each departure is paired with a near twin that must fail. In the PEA case the pushed word
    // $C2AE puts 194 ($C2) at 511 and 174 ($AE) at 510, and S drops from $1FF to $1FD.
    const std::string cases[] = {
        // TXS in emulation mode, the chip's S = $0180: a departure.
        vector_case("txs chip", "8000,1ff,34,0,80,0,0,0,0,1", "[32768,154]", "8001,180,34,0,80,0,0,0,0,1",
                    "[32768,154]"),
        // The same with another difference in A: a failure.
        vector_case("txs plus A", "8000,1ff,34,0,80,0,0,0,0,1", "[32768,154]", "8001,180,34,1,80,0,0,0,0,1",
                    "[32768,154]"),
        // PEA $C2AE with the chip's Y left alone: a departure.
        vector_case("pea c2ae", "8000,1ff,30,0,0,55,0,0,0,0", "[32768,244],[32769,174],[32770,194]",
                    "8003,1fd,30,0,0,55,0,0,0,0",
                    "[32768,244],[32769,174],[32770,194],[510,174],[511,194]"),
        // PEA $C2AF must not be explained by that departure.
        vector_case("pea c2af", "8000,1ff,30,0,0,55,0,0,0,0", "[32768,244],[32769,175],[32770,194]",
                    "8003,1fd,30,0,0,56,0,0,0,0",
                    "[32768,244],[32769,175],[32770,194],[510,175],[511,194]"),
    };
    std::FILE *f = std::fopen(file.string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "[%s,%s,%s,%s]", cases[0].c_str(), cases[1].c_str(), cases[2].c_str(), cases[3].c_str());
    std::fclose(f);

    VectorRunner runner;
    FileReport r = runner.run_file(file.string());
    ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_EQ(r.cases, 4);
    EXPECT_EQ(r.reports[0].verdict, Verdict::Departure) << r.reports[0].detail;
    EXPECT_STREQ(r.reports[0].departure->id, "tcs-txs-16bit");
    EXPECT_EQ(r.reports[1].verdict, Verdict::Fail);
    EXPECT_EQ(r.reports[2].verdict, Verdict::Departure) << r.reports[2].detail;
    EXPECT_STREQ(r.reports[2].departure->id, "pea-c2ae");
    // The final state wants Y $56 although it starts at $55 and PEA leaves Y alone; with the
    // operand $C2AF nothing excuses that.
    EXPECT_EQ(r.reports[3].verdict, Verdict::Fail);
    // Departures are counted apart from passes, so the four cases split into 0, 2 and 2.
    EXPECT_EQ(r.passed, 0);
    EXPECT_EQ(r.departed, 2);
    EXPECT_EQ(r.failed, 2);
}

}  // namespace
