// Runs single-instruction SPC700 test vectors on the SPC700 core over a flat
// 64 KiB RAM and sorts each case into pass, fail or doubtful (SLEEP and STOP,
// whose vectors are reported but not gated on).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace vendrel::spc_vectors {

enum class Verdict { Pass, Fail, Doubtful };

struct CaseReport {
    std::string name;
    Verdict verdict = Verdict::Pass;
    std::string detail;
    int cycles = 0;
    int expected_cycles = 0;
};

struct FileReport {
    std::string path;
    std::string error;
    int passed = 0, failed = 0, doubtful = 0;
    int cases = 0, cycles_agree = 0;
    std::vector<CaseReport> reports;
};

// Runs every case of one .json or .json.gz file (at most `limit` cases, 0 = all).
FileReport run_file(const std::string &path, int limit = 0);

struct CliOptions {
    bool list_all = false;
    bool list_cycles = false;
    int limit = 0;
    std::vector<std::string> paths;
};

// Reports per file, then the totals; the last line is "N passed, M failed".
// Returns 0 when nothing failed.
int run_vectors_cli(const CliOptions &options, std::FILE *out);

} // namespace vendrel::spc_vectors
