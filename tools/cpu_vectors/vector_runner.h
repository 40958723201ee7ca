// Runs single-instruction 65C816 test vectors on the interpreter core over a
// flat 16 MiB bus and sorts each case into pass, fail or listed departure.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/cpu_vectors/departures.h"

namespace vendrel::cpu_vectors {

enum class Verdict { Pass, Fail, Departure };

struct CaseReport {
    std::string name;
    Verdict verdict = Verdict::Pass;
    std::string detail;                    // the differences, when not a pass
    const Departure *departure = nullptr;  // set for Verdict::Departure
    int cycles = 0;                        // the core's count
    int expected_cycles = 0;               // length of the vector's cycle list
};

struct FileReport {
    std::string path;
    std::string error;  // the file could not be read or is not vector data
    int passed = 0, failed = 0, departed = 0, skipped = 0;
    int cases = 0, cycles_agree = 0;
    bool cycles_listed = true;  // false for formats without cycle counts
    std::vector<CaseReport> reports;  // every case, in file order
};

// One flat 16 MiB memory, reused from case to case.
class FlatBus;

class VectorRunner {
public:
    VectorRunner();
    ~VectorRunner();
    VectorRunner(const VectorRunner &) = delete;
    VectorRunner &operator=(const VectorRunner &) = delete;

    // A vector file (.json / .json.gz), or a test ROM's text case list (.txt).
    FileReport run_file(const std::string &path);

private:
    std::unique_ptr<FlatBus> bus_;
};

// Files named on the command line; a folder stands for its *.json and
// *.json.gz files in name order; .txt case lists are taken when named. False with `error` set for a missing path.
bool expand_vector_paths(const std::vector<std::string> &args, std::vector<std::string> &files,
                         std::string &error);

struct CliOptions {
    bool list_all = false;     // every case, passes included
    bool list_cycles = false;  // cases whose cycle count disagrees
    std::vector<std::string> paths;
};

// The program: reports per file, then the totals; the last line is
// "N passed, M failed". Returns the exit status (0 when nothing failed).
int run_vectors_cli(const CliOptions &options, std::FILE *out);

}  // namespace vendrel::cpu_vectors
