// Shared helpers of the mod runtime's tests: a private temporary folder, file
// read/write, and running the Python fixture scripts beside these tests.
#ifndef VENDREL_TESTS_MODS_MOD_TEST_SUPPORT_H
#define VENDREL_TESTS_MODS_MOD_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace mods_test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed afterwards.
class temp_folder {
public:
    temp_folder() {
        std::string pattern = (fs::temp_directory_path() / "vendrel-mods-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()))
            path_ = buf.data();
    }
    ~temp_folder() {
        std::error_code ec;
        if (!path_.empty())
            fs::remove_all(path_, ec);
    }
    temp_folder(const temp_folder &) = delete;
    temp_folder &operator=(const temp_folder &) = delete;
    const fs::path &path() const { return path_; }

private:
    fs::path path_;
};

inline void write_file(const fs::path &path, const std::string &bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<uint8_t> read_bytes(const fs::path &path) {
    std::string text = read_file(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

inline fs::path tools_dir() { return fs::path(VENDREL_SOURCE_DIR) / "tests" / "mods" / "tools"; }

inline std::string shell_quote(const std::string &text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out.push_back(c);
    }
    return out + "'";
}

inline bool have_command(const std::string &name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a fixture script with python3; returns its exit status (-1 when it
// could not run). Output goes to `output` when given.
inline int run_python(const std::string &script, const std::vector<std::string> &args, std::string *output = nullptr,
                      const fs::path &scratch = fs::temp_directory_path()) {
    std::string command = "python3 " + shell_quote((tools_dir() / script).string());
    for (const std::string &arg : args)
        command.append(" ").append(shell_quote(arg));
    fs::path log = scratch / ("python-" + std::to_string(::getpid()) + ".out");
    command += " > " + shell_quote(log.string()) + " 2>&1";
    int status = std::system(command.c_str());
    if (output)
        *output = read_file(log);
    std::error_code ec;
    fs::remove(log, ec);
    if (status == -1 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A valid single-feature manifest for the given id and version.
inline std::string demo_manifest(const std::string &id = "demo.pack", const std::string &version = "1.0.0") {
    return "format_version = 1\n"
           "id = \"" + id + "\"\n"
           "version = \"" + version + "\"\n"
           "name = \"Demo pack\"\n"
           "\n[[target]]\n"
           "game_id = \"demo-game\"\n"
           "rom_sha256 = \"" + std::string(64, 'a') + "\"\n"
           "\n[[feature]]\n"
           "id = \"main\"\n"
           "name = \"Main feature\"\n";
}

// Packs the folder's contents into a .snesmod archive with Info-ZIP, as a
// package author would; false when zip is missing or fails.
inline bool zip_package(const fs::path &source, const fs::path &archive) {
    std::error_code ec;
    fs::create_directories(archive.parent_path(), ec);
    fs::remove(archive, ec);
    std::string command = "cd " + shell_quote(source.string()) + " && zip -qr " +
                          shell_quote(fs::absolute(archive).string()) + " . >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 && fs::exists(archive);
}

} // namespace mods_test

#endif
