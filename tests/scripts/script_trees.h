// What the tests of the scripts make their small trees from: a command run
// as a player runs it, a stand-in SDL3 laid out in a deps folder as
// scripts/setup.sh lays the real one, and programs linked against it.
#ifndef VENDREL_TESTS_SCRIPTS_SCRIPT_TREES_H
#define VENDREL_TESTS_SCRIPTS_SCRIPT_TREES_H

#include "base/os/process.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace script_trees {

namespace fs = std::filesystem;

inline void write_file(const fs::path &p, const std::string &text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

inline std::string read_file(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct run_result {
    int code = -1;
    std::string out;
};

enum class capture { err, both };

// argv with PATH (bin first, for stand-ins, when given, then search, or the
// test's own PATH), LANG and TMPDIR from the test's environment and the
// given entries; what it wrote on stderr, or on stdout and stderr together.
inline run_result run(const std::vector<std::string> &args, const std::vector<std::string> &extra_env,
                      capture what = capture::both, const fs::path &bin = {}, const char *search = nullptr)
{
    std::string path = "PATH=";
    if (!bin.empty())
        path += bin.string() + ":";
    const char *inherited = search ? search : getenv("PATH");
    path += inherited ? inherited : "/usr/bin:/bin";
    std::vector<std::string> env = {path};
    for (const char *keep : {"LANG", "TMPDIR"})
        if (const char *v = getenv(keep))
            env.push_back(std::string(keep) + "=" + v);
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<std::string> argv;
    if (what == capture::both)
        argv = {"/bin/sh", "-c", "exec \"$@\" 2>&1", "sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char *> envp, argp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    for (std::string &a : argv)
        argp.push_back(a.data());
    argp.push_back(nullptr);
    os_process proc;
    run_result r;
    if (!os_process_start(&proc, argp.data(), envp.data(), nullptr,
                          what == capture::both ? OS_PROCESS_PIPE_STDOUT : OS_PROCESS_PIPE_STDERR))
        return r;
    const int fd = what == capture::both ? proc.out_fd : proc.err_fd;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        r.out.append(buf, (size_t)n);
    r.code = os_process_wait(&proc);
    return r;
}

inline constexpr const char *kCc = "/usr/bin/cc";
inline constexpr const char *kCmake = "/usr/bin/cmake";
inline constexpr const char *kNinja = "/usr/bin/ninja";

// "" when every build tool these trees need is there, else the first missing.
inline std::string missing_build_tool(bool with_cmake)
{
    for (const char *tool : {kCc, kCmake, kNinja}) {
        if (!with_cmake && tool != kCc)
            continue;
        if (access(tool, X_OK) != 0)
            return std::string(tool) + " is not installed";
    }
    return "";
}

// The stand-in SDL3 in deps as the set-up leaves the real one: a prefix
// sdl3-3.2.10 and the link sdl3 to it. Its libSDL3.so.0 has one function,
// fake_sdl3_home(), which returns home; its package files give find_package
// SDL3 3.2.10 with the targets SDL3::SDL3 and SDL3::SDL3-shared. "" when it
// is made, else what failed.
inline std::string fake_sdl3(const fs::path &deps, const std::string &home)
{
    const fs::path prefix = deps / "sdl3-3.2.10";
    fs::create_directories(prefix / "include");
    fs::create_directories(prefix / "lib");
    write_file(prefix / "src.c", "const char *fake_sdl3_home(void) { return \"" + home + "\"; }\n");
    const run_result built = run({kCc, "-shared", "-fPIC", "-Wl,-soname,libSDL3.so.0", "-o",
                                  (prefix / "lib/libSDL3.so.0").string(), (prefix / "src.c").string()},
                                 {});
    if (built.code != 0)
        return "the stand-in SDL3 did not build: " + built.out;
    write_file(prefix / "lib/cmake/SDL3/SDL3ConfigVersion.cmake",
               "set(PACKAGE_VERSION 3.2.10)\n"
               "if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)\n"
               "  set(PACKAGE_VERSION_COMPATIBLE FALSE)\n"
               "else()\n"
               "  set(PACKAGE_VERSION_COMPATIBLE TRUE)\n"
               "endif()\n");
    write_file(prefix / "lib/cmake/SDL3/SDL3Config.cmake",
               "get_filename_component(fake_prefix \"${CMAKE_CURRENT_LIST_DIR}/../../..\" ABSOLUTE)\n"
               "if(NOT TARGET SDL3::SDL3-shared)\n"
               "  add_library(SDL3::SDL3-shared SHARED IMPORTED)\n"
               "  set_target_properties(SDL3::SDL3-shared PROPERTIES\n"
               "    IMPORTED_LOCATION \"${fake_prefix}/lib/libSDL3.so.0\" IMPORTED_SONAME libSDL3.so.0\n"
               "    INTERFACE_INCLUDE_DIRECTORIES \"${fake_prefix}/include\")\n"
               "  add_library(SDL3::SDL3 INTERFACE IMPORTED)\n"
               "  set_target_properties(SDL3::SDL3 PROPERTIES INTERFACE_LINK_LIBRARIES SDL3::SDL3-shared)\n"
               "endif()\n"
               "set(SDL3_SDL3-shared_FOUND TRUE)\n");
    std::error_code ec;
    fs::create_directory_symlink("sdl3-3.2.10", deps / "sdl3", ec);
    return ec ? "no sdl3 link: " + ec.message() : "";
}

// The program's source: prints where its SDL3 came from; given a user id,
// it first fails unless it runs as that user.
inline const char *const kProgramSource = "#include <stdio.h>\n"
                                          "#include <stdlib.h>\n"
                                          "#include <unistd.h>\n"
                                          "const char *fake_sdl3_home(void);\n"
                                          "int main(int argc, char **argv)\n"
                                          "{\n"
                                          "    if (argc > 1 && getuid() != (uid_t)atoi(argv[1]))\n"
                                          "        return 3;\n"
                                          "    puts(fake_sdl3_home());\n"
                                          "    return 0;\n"
                                          "}\n";

// program, linked against the stand-in SDL3 in deps and loading it from
// there (RUNPATH), as a build against that deps folder links the tree's
// programs. "" when it is made, else what failed.
inline std::string linked_program(const fs::path &program, const fs::path &deps)
{
    const fs::path src = program.string() + ".c";
    write_file(src, kProgramSource);
    const fs::path lib = deps / "sdl3/lib";
    const run_result built = run({kCc, "-o", program.string(), src.string(), (lib / "libSDL3.so.0").string(),
                                  "-Wl,-rpath," + lib.string()},
                                 {});
    return built.code == 0 ? "" : "the program did not build: " + built.out;
}

// A CMake project of one program, prog, linked against the SDL3 that
// cmake/Deps.cmake finds, with a test that runs it as user nobody.
inline void write_project(const fs::path &project)
{
    write_file(project / "prog.c", kProgramSource);
    write_file(project / "CMakeLists.txt", "cmake_minimum_required(VERSION 3.25)\n"
                                           "project(moved C)\n"
                                           "include(\"" VENDREL_SOURCE_DIR "/cmake/Deps.cmake\")\n"
                                           "enable_testing()\n"
                                           "if(TARGET SDL3::SDL3)\n"
                                           "  add_executable(prog prog.c)\n"
                                           "  target_link_libraries(prog SDL3::SDL3)\n"
                                           "  add_test(NAME loads_as_nobody COMMAND prog 65534)\n"
                                           "endif()\n");
}

// cmake with args, HOME at home (so no package registry of the user's
// running the tests is searched).
inline run_result cmake(const std::vector<std::string> &args, const fs::path &home)
{
    std::vector<std::string> argv = {kCmake};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, {"HOME=" + home.string()});
}

// Configures tree from project with Ninja and the given options.
inline run_result configure(const fs::path &project, const fs::path &tree, const fs::path &home,
                            const std::vector<std::string> &options)
{
    std::vector<std::string> args = {"-S", project.string(), "-B", tree.string(), "-G", "Ninja"};
    args.insert(args.end(), options.begin(), options.end());
    return cmake(args, home);
}

// The README with every run of spaces and line breaks made one space, as
// its wrapped lines read.
inline std::string readme_text()
{
    std::istringstream in(read_file(fs::path(VENDREL_SOURCE_DIR) / "README.md"));
    std::string word, text;
    while (in >> word)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

} // namespace script_trees

#endif
