// The SPC700 core against the independent single-instruction vectors.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tools/spc_vectors/spc_vector_runner.h"

namespace {

// Runs the SPC700 core over one vector file per opcode and checks what the command-line runner
// prints. The first test finds its files through subset_dir and is skipped when that directory is
// absent. The second needs no vectors.
std::filesystem::path subset_dir()
{
    // An empty variable counts as unset and falls back to the compiled-in default.
    const char *env = std::getenv("VENDREL_TESTDATA");
    std::filesystem::path base = env && *env ? env : VENDREL_TESTDATA_DEFAULT;
    return base / "spc700-singlestep" / "subset";
}

TEST(SpcVectors, EveryOpcodeButSleepAndStopMatchesStateAndCycles)
{
    const auto dir = subset_dir();
    if (!std::filesystem::is_directory(dir))
        GTEST_SKIP() << "no vectors at " << dir;
    int files = 0;
    for (int op = 0; op < 256; op++) {
        char name[16];
        std::snprintf(name, sizeof name, "%02x.json.gz", op);
        const auto path = dir / name;
        // A missing file is passed over here, but the count of 256 at the end still fails.
        if (!std::filesystem::exists(path))
            continue;
        files++;
        auto report = vendrel::spc_vectors::run_file(path.string());
        ASSERT_TRUE(report.error.empty()) << path << ": " << report.error;
        EXPECT_EQ(report.failed, 0) << name;
        for (const auto &c : report.reports) {
            // Only the first failing case of each file is detailed, to keep the output short.
            if (c.verdict == vendrel::spc_vectors::Verdict::Fail) {
                ADD_FAILURE() << c.name << ": " << c.detail;
                break;
            }
        }
        if (op == 0xEF || op == 0xFF)
            EXPECT_EQ(report.doubtful, report.cases);
        else
            EXPECT_EQ(report.cycles_agree, report.cases) << name;
    }
    EXPECT_EQ(files, 256);
}

TEST(SpcVectors, CliReportsMissingPathAsFailure)
{
    vendrel::spc_vectors::CliOptions options;
    options.paths.push_back("/nonexistent/spc-vectors");
    std::FILE *out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    EXPECT_NE(vendrel::spc_vectors::run_vectors_cli(options, out), 0);
    std::rewind(out);
    std::string text;
    char buf[256];
    // Each read overwrites the last, so text ends as the final line, the summary.
    while (std::fgets(buf, sizeof buf, out))
        text = buf;
    std::fclose(out);
    EXPECT_EQ(text, "0 passed, 1 failed\n");
}

} // namespace
