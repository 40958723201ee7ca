// spc_vectors: runs single-instruction SPC700 vector files (.json or
// .json.gz, or folders of them) on the SPC700 core and reports, per file,
// the cases that pass or fail, with the cycle counts.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/spc_vectors/spc_vector_runner.h"

int main(int argc, char **argv)
{
    vendrel::spc_vectors::CliOptions options;
    const char *usage = "usage: spc_vectors [--all] [--cycles] [--limit N] FILE-OR-FOLDER...\n";
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--all")) {
            options.list_all = true;
        } else if (!std::strcmp(argv[i], "--cycles")) {
            options.list_cycles = true;
        } else if (!std::strcmp(argv[i], "--limit") && i + 1 < argc) {
            options.limit = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::printf("%s  --all      list every case\n"
                        "  --cycles   list cases whose cycle count differs from the vector's\n"
                        "  --limit N  run at most N cases per file\n",
                        usage);
            return 0;
        } else if (argv[i][0] == '-' && argv[i][1] == '-') {
            std::fprintf(stderr, "spc_vectors: unknown option %s\n", argv[i]);
            return 2;
        } else {
            options.paths.push_back(argv[i]);
        }
    }
    if (options.paths.empty()) {
        std::fprintf(stderr, "%s", usage);
        return 2;
    }
    return vendrel::spc_vectors::run_vectors_cli(options, stdout);
}
