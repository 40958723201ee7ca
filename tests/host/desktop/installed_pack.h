// The setup pack laid out as the README has it made: `cmake --install` of
// this build into a folder of the test's.
#pragma once

#include "tests/host/desktop/run_program.h"

#include <filesystem>
#include <string>

#ifdef VENDREL_CMAKE_COMMAND
// Installs the pack into `into` (made by the install); "" when installed,
// what cmake said otherwise. cmake lists what it installed in the build
// folder: a list this run made goes with it.
inline std::string install_pack(const std::filesystem::path &into)
{
    const std::filesystem::path manifest = std::filesystem::path(VENDREL_BINARY_DIR) / "install_manifest.txt";
    const bool had_manifest = std::filesystem::exists(manifest);
    program_options quiet;
    quiet.cwd = into.parent_path().string();
    const program_result install =
        run_program({VENDREL_CMAKE_COMMAND, "--install", VENDREL_BINARY_DIR, "--prefix", into.string()}, quiet);
    if (!had_manifest) {
        std::error_code ec;
        std::filesystem::remove(manifest, ec);
    }
    return install.exit_code == 0 ? "" : "exit " + std::to_string(install.exit_code) + "\n" + install.out + install.err;
}
#endif
