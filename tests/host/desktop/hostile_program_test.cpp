// The built program started the way careless users and attackers start it:
// by a relative path, from read-only folders, with over-long or mistyped ROM
// paths. Exit codes, texts and the files left behind.
#include "tests/host/desktop/run_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const std::string kProgram = std::string(VENDREL_BINARY_DIR) + "/" VENDREL_PROGRAM_NAME;

program_options headless(const fs::path &cwd)
{
    program_options o;
    o.cwd = cwd.string();
    o.env = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_VIDEO_DRIVER", "offscreen"}, {"SDL_AUDIO_DRIVER", "dummy"},
             {"VENDREL_NO_LAUNCHER", ""}, {"VENDREL_ALLOW_UNVERIFIED_ROM", ""}, {"DISPLAY", ""},
             {"WAYLAND_DISPLAY", ""}, {"VENDREL_CRASH_TEST", ""}};
    return o;
}

std::string slurp(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

class HostileStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(kProgram))
            GTEST_SKIP() << "the program is not built (no SDL3)";
        char tmpl[] = "/tmp/vendrel-hostile-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        base_ = tmpl;
    }
    void TearDown() override
    {
        if (!base_.empty()) {
            std::error_code ec;
            fs::permissions(base_, fs::perms::all, ec);
            for (auto &e : fs::recursive_directory_iterator(base_, ec))
                fs::permissions(e.path(), fs::perms::owner_all, ec);
            fs::remove_all(base_, ec);
        }
    }
    // A copy of the program alone in a folder, as a player unpacks it.
    fs::path install(const fs::path &dir)
    {
        fs::create_directories(dir);
        fs::copy_file(kProgram, dir / VENDREL_PROGRAM_NAME, fs::copy_options::overwrite_existing);
        return dir / VENDREL_PROGRAM_NAME;
    }
    fs::path base_;
};

} // namespace

// `cd X && bin/QuarnelInSkarrowVendrel`: after anchoring in X/bin the keys are still read
// from beside the executable, not from a "bin/keybinds.ini" below it.
TEST_F(HostileStart, ARelativeStartFindsTheFilesBesideTheExecutable)
{
    fs::path x = base_ / "X";
    install(x / "bin");
    std::ofstream(x / "bin" / "keybinds.ini") << "[player1]\na = Q\n";
    std::ofstream(x / "any.sfc", std::ios::binary) << std::string(65536, '\x42');
    program_options o = headless(x);
    o.env.push_back({"VENDREL_ALLOW_UNVERIFIED_ROM", "1"});
    program_result r = run_program({"bin/" VENDREL_PROGRAM_NAME, "--no-launcher", (x / "any.sfc").string()}, o);
    EXPECT_EQ(r.exit_code, 1) << "the setup build ends at its game entry";
    EXPECT_NE(r.out.find("[Keybinds] Loaded " + (x / "bin" / "keybinds.ini").string() + "\n"), std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(slurp(x / "bin" / "keybinds.ini"), "[player1]\na = Q\n");
    EXPECT_FALSE(fs::exists(x / "bin" / "bin"));
}

// Neither the executable's folder nor the working folder is writable: no
// config.ini can be made, which is said, and the working folder stays.
TEST_F(HostileStart, ADefaultConfigThatCannotBeWrittenIsNoSuccess)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run as an unprivileged user";
    fs::path app = base_ / "app", cwd = base_ / "cwd";
    install(app);
    fs::create_directories(cwd);
    fs::copy_file(VENDREL_SDL3_LIBRARY, app / "libSDL3.so.0", fs::copy_options::overwrite_existing);
    const fs::perms read_only = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec;
    for (const fs::path &p : {base_, app, cwd})
        fs::permissions(p, read_only);
    program_options o = headless(cwd);
    o.env.push_back({"LD_LIBRARY_PATH", app.string()});
    o.uid = 65534;
    program_result r = run_program({(app / VENDREL_PROGRAM_NAME).string(), "--no-launcher", "missing.sfc"}, o);
    EXPECT_EQ(r.out.find("[config.ini] Generated"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Warning: could not write default config.ini to " + (app / "config.ini").string() + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("config dir anchored: " + cwd.string() + " (exe-dir anchor: declined)"), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(app / "config.ini"));
    EXPECT_FALSE(fs::exists(cwd / "config.ini"));
}

// rom.cfg keeps the remembered ROM when the command line names one that is
// refused; a ROM that passed (here: let through by the unverified-ROM
// switch) is remembered.
TEST_F(HostileStart, OnlyAnAcceptedRomIsRemembered)
{
    fs::path app = base_ / "app";
    install(app);
    std::ofstream(app / "rom.cfg") << "/games/good.sfc\n";
    fs::path wrong = app / "wrong.sfc";
    std::ofstream(wrong, std::ios::binary) << std::string(65536, '\x42');
    program_result r = run_program({(app / VENDREL_PROGRAM_NAME).string(), "--no-launcher", wrong.string()}, headless(app));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("[Launcher] ROM refused: '" + wrong.string() + "'"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(app / "rom.cfg"), "/games/good.sfc\n");
    // A mistyped path never gets that far.
    r = run_program({(app / VENDREL_PROGRAM_NAME).string(), "--no-launcher", (app / "wrnog.sfc").string()}, headless(app));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(slurp(app / "rom.cfg"), "/games/good.sfc\n");

    program_options o = headless(app);
    o.env.push_back({"VENDREL_ALLOW_UNVERIFIED_ROM", "1"});
    r = run_program({(app / VENDREL_PROGRAM_NAME).string(), "--no-launcher", wrong.string()}, o);
    EXPECT_EQ(slurp(app / "rom.cfg"), wrong.string() + "\n") << r.err;
}

// A ROM path of 1,024 characters or more is refused whole, never cut to
// another file's name (which would then be loaded and remembered).
TEST_F(HostileStart, AnOverlongRomPathIsRefused)
{
    fs::path app = base_ / "app";
    install(app);
    // The path as given, and the file a cut at 1,023 characters would name.
    fs::path deep = app;
    while (deep.string().size() < 1000)
        deep /= std::string(60, 'd');
    fs::create_directories(deep);
    std::string name(1023 - deep.string().size() - 1, 'r');
    std::ofstream(deep / name, std::ios::binary) << std::string(65536, '\x42');
    const std::string given = (deep / name).string() + "-and-more.sfc";
    ASSERT_GE(given.size(), 1024u);
    program_options o = headless(app);
    o.env.push_back({"VENDREL_ALLOW_UNVERIFIED_ROM", "1"});
    program_result r = run_program({(app / VENDREL_PROGRAM_NAME).string(), "--no-launcher", given}, o);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("[Launcher] ROM path too long (" + std::to_string(given.size()) + " characters, at most 1023)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("rom loaded"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(app / "rom.cfg"));
}

// The anchoring's write probe is created exclusively: a link planted under
// its name in the program's folder does not truncate the file it points to.
TEST_F(HostileStart, APlantedProbeLinkIsNotWrittenThrough)
{
    fs::path app = base_ / "app", outside = base_ / "outside";
    install(app);
    fs::create_directories(outside);
    std::ofstream(outside / "victim") << "victim";
    fs::create_symlink(outside / "victim", app / ".vendrel_write_probe");
    program_result r = run_program({(app / VENDREL_PROGRAM_NAME).string(), "--no-launcher", "missing.sfc"}, headless(outside));
    EXPECT_NE(r.err.find("[Launcher] Config/saves anchored to '" + app.string() + "/'."), std::string::npos) << r.err;
    EXPECT_EQ(slurp(outside / "victim"), "victim");
    EXPECT_TRUE(fs::is_symlink(app / ".vendrel_write_probe"));
}

// A ROM path that is no readable file (a FIFO, a folder, a device, a loop
// of links) is refused at once for what it is, never waited on, never
// called a file that moved or a dump with the wrong hash, and the unverified
// switch does not carry it further: that refusal is the last word.
TEST_F(HostileStart, AnUnreadableRomIsRefusedForWhatItIs)
{
    fs::path app = base_ / "app";
    install(app);
    ASSERT_EQ(mkfifo((app / "pipe.sfc").c_str(), 0600), 0);
    fs::create_directories(app / "folder.sfc");
    fs::create_symlink(app / "loop-b.sfc", app / "loop-a.sfc");
    fs::create_symlink(app / "loop-a.sfc", app / "loop-b.sfc");
    const struct {
        std::string path;
        const char *found;
    } cases[] = {
        {(app / "pipe.sfc").string(), "it is a named pipe (FIFO)"},
        {(app / "folder.sfc").string(), "it is a folder"},
        {"/dev/zero", "it is a device"},
        {(app / "loop-a.sfc").string(), "its path is a loop of symbolic links"},
    };
    for (const auto &c : cases) {
        for (const char *allow : {"", "1"}) {
            SCOPED_TRACE(c.path + (*allow ? " (unverified allowed)" : ""));
            program_options o = headless(app);
            o.env.push_back({"VENDREL_ALLOW_UNVERIFIED_ROM", allow});
            program_result r = run_program({(app / VENDREL_PROGRAM_NAME).string(), "--no-launcher", c.path}, o);
            EXPECT_EQ(r.exit_code, 1);
            const std::string reason = std::string("This file could not be read: ") + c.found + ".";
            EXPECT_NE(r.err.find("[Launcher] ROM unreadable: '" + c.path + "'\n[Launcher] " + reason + "\n"),
                      std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find("[Launcher] ROM refused: '" + c.path + "'\n" + reason + "\n\nYour file: " + c.path +
                                 "\n\nSelect the correct ROM in Pellomar (or in this game's launcher) and press "
                                 "Play again.\n"),
                      std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find("exit: ROM refused (it could not be read): " + c.path), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("moved or deleted"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("SHA-256"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("not the dump this build needs"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("unable to load rom"), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(app / "rom.cfg"));
        }
    }
}
