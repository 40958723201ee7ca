// The headless prepare's own overhead, run as a player's tool runs it: a
// generator that exits at once and a cmake stand-in that writes the program
// leave only the pipeline's work (pack check, scripts, pipes, progress).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void put(const fs::path &p, const std::string &bytes, bool exec = false)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    if (exec)
        fs::permissions(p, fs::perms::owner_all);
}

int run(const std::vector<std::string> &args, const fs::path &home)
{
    pid_t pid = fork();
    if (pid == 0) {
        setenv("HOME", home.c_str(), 1);
        std::FILE *null_out = std::freopen("/dev/null", "w", stdout);
        std::FILE *null_err = std::freopen("/dev/null", "w", stderr);
        (void)null_out;
        (void)null_err;
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_PrepareOverhead(benchmark::State &state)
{
    if (!fs::exists(VENDREL_PROGRAM)) {
        state.SkipWithError("the program is not built");
        return;
    }
    std::string pattern = (fs::temp_directory_path() / "vendrel-prepare-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        state.SkipWithError("no temp folder");
        return;
    }
    fs::path t = pattern, root = t / "root", pack = t / "tc";
    put(root / "vendrel/vendrel_cli.py", "import sys\nsys.exit(0)\n");
    put(root / "dravik/bank00.cfg", "# marker\n");
    // A configure creates the cache; a build writes the program.
    put(pack / "bin/cmake",
        "#!/bin/sh\n"
        "if [ \"$1\" = \"--build\" ]; then printf '[1/1] Linking\\n'; : > \"$2/quarnel\"; exit 0; fi\n"
        "while [ $# -gt 0 ]; do [ \"$1\" = -B ] && { mkdir -p \"$2\"; : > \"$2/CMakeCache.txt\"; }; shift; done\n",
        true);
    // The interpreter itself, not a version manager's launcher in front of it.
    if (access("/usr/bin/python3", X_OK) == 0) {
        fs::create_directories(pack / "python/bin");
        fs::create_symlink("/usr/bin/python3", pack / "python/bin/python3");
    }
    put(t / "game.sfc", "rom");
    fs::copy_file(VENDREL_PROGRAM, root / "quarnel");
    setenv("FENNICK_TOOLCHAIN_DIR", pack.c_str(), 1);
    std::vector<std::string> args = {(root / "quarnel").string(), "--prepare", "--rom", (t / "game.sfc").string()};
    for (auto _ : state) {
        if (run(args, t) != 0) {
            state.SkipWithError("prepare failed");
            break;
        }
    }
    unsetenv("FENNICK_TOOLCHAIN_DIR");
    std::error_code ec;
    fs::remove_all(t, ec);
}

} // namespace

BENCHMARK(BM_PrepareOverhead)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
