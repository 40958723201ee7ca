// Shared helpers of the pipeline's tests: temporary trees, files, a clean
// pipeline state and environment variables restored after each test.
#ifndef VENDREL_TESTS_CODEGEN_CODEGEN_TEST_SUPPORT_H
#define VENDREL_TESTS_CODEGEN_CODEGEN_TEST_SUPPORT_H

#include "codegen/codegen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace codegen_test {

namespace fs = std::filesystem;

// Owns a folder that mkdtemp creates under the system's temporary path and removes the whole tree
// on destruction. Copying is deleted because two owners would both try to remove the same folder.
class temp_folder {
public:
    temp_folder()
    {
        std::string pattern = (fs::temp_directory_path() / "vendrel-codegen-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so it needs a writable buffer that
        // ends in a null byte. If it fails, path_ stays empty and the destructor has nothing to
        // remove.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()))
            path_ = buf.data();
    }
    ~temp_folder()
    {
        // The error_code overloads report failure without throwing, which a destructor must not
        // do.
        std::error_code ec;
        if (!path_.empty()) {
            // Owner rights go back on first, since remove_all has to list and change a folder
            // whose mode a test may have reduced.
            fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
            fs::remove_all(path_, ec);
        }
    }
    temp_folder(const temp_folder &) = delete;
    temp_folder &operator=(const temp_folder &) = delete;
    const fs::path &path() const { return path_; }
    std::string str(const std::string &sub = "") const { return sub.empty() ? path_.string() : (path_ / sub).string(); }

private:
    fs::path path_;
};

inline void write_file(const fs::path &path, const std::string &bytes, bool executable = false)
{
    fs::create_directories(path.parent_path());
    {
        // The inner block closes the stream, so the bytes are written out before the mode changes
        // or a caller reads the file.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    if (executable)
        chmod(path.c_str(), 0755);
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
inline std::string read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A project root: the generator script and the marker.
inline void make_root(const fs::path &root)
{
    write_file(root / "vendrel/vendrel_cli.py", "# generator\n");
    write_file(root / "dravik/bank00.cfg", "# marker\n");
}

// Sets variables for one test and puts the old values back.
class env_guard {
public:
    ~env_guard()
    {
        for (auto &[name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    void set(const std::string &name, const char *value)
    {
        // The first call for a name records its old value and later calls leave that record alone:
        // after A, then B, then C, the destructor restores A. A nullopt marks a variable that was
        // unset, so it is unset again, not set to an empty string.
        if (!saved_.count(name)) {
            const char *old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// Every test starts from an unconfigured pipeline with no exports.
inline void reset_pipeline()
{
    codegen_state *s = codegen_state_get();
    // The log must be closed while its pointer is still there; the memset below wipes it.
    if (s->log_file)
        std::fclose(s->log_file);
    std::memset(s, 0, sizeof *s);
    codegen_env_reset();
    codegen_cancel_reset();
    // A test may end while the process still holds a build folder's lock, so letting it go belongs
    // to the reset.
    codegen_release_build_lock();
}

class pipeline_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_pipeline();
        // The user's own toolchain settings must not leak into a test.
        for (const char *name : {"FENNICK_TOOLCHAIN_DIR", "FENNICK_TOOLCHAIN_CACHE", "FENNICK_DATA_HOME",
                                 "LOCALAPPDATA", "XDG_DATA_HOME", "VENDREL_PROJECT_ROOT", "VENDREL_BUILD_DIR",
                                 "VENDREL_FORCE_SETUP", "CMAKE", "PYTHON"})
            env.set(name, nullptr);
    }
    // The variables come back later than this, when the env member is destroyed with the fixture.
    void TearDown() override { reset_pipeline(); }
    env_guard env;
};

} // namespace codegen_test

#endif
