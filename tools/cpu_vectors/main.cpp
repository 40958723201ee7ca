// cpu_vectors: runs single-instruction 65C816 vector files (.json or
// .json.gz, or folders of them) on the interpreter core and reports, per file,
// the cases that pass, fail or hit a listed departure, and the cycle counts.
#include <cstdio>
#include <cstring>

#include "tools/cpu_vectors/vector_runner.h"

int main(int argc, char **argv) {
    vendrel::cpu_vectors::CliOptions options;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--all")) {
            options.list_all = true;
        } else if (!std::strcmp(argv[i], "--cycles")) {
            options.list_cycles = true;
        } else if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::printf("usage: cpu_vectors [--all] [--cycles] FILE-OR-FOLDER...\n"
                        "  --all     list every case (passes and departures too)\n"
                        "  --cycles  list cases whose cycle count differs from the vector's\n");
            return 0;
        } else if (argv[i][0] == '-' && argv[i][1] == '-') {
            std::fprintf(stderr, "cpu_vectors: unknown option %s\n", argv[i]);
            return 2;
        } else {
            options.paths.push_back(argv[i]);
        }
    }
    if (options.paths.empty()) {
        std::fprintf(stderr, "usage: cpu_vectors [--all] [--cycles] FILE-OR-FOLDER...\n");
        return 2;
    }
    return vendrel::cpu_vectors::run_vectors_cli(options, stdout);
}
