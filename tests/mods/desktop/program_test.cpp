// The desktop main with mods, run as a program: the plan commit refuses or
// accepts before the game entry, state.toml and VENDREL_MSU1 follow the
// plan, and the refused-ROM paths around it.
#include "base/hash/hash.h"
#include "tests/host/desktop/run_program.h"
#include "tests/mods/mod_runtime_fixture.h"

#include <cinttypes>

using namespace mods_test;

namespace {

const std::string kProbe = std::string(VENDREL_BINARY_DIR) + "/tests/mods/mods_probe";

// Two processes share one mods root. The test installs packages and sets choices through its own
// runtime, then starts the probe, which loads the same folder and commits its own plan. Results
// are read from the probe's output and from state.toml.
class ModsProgram : public ModRuntimeTest {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so machines without the probe or
        // zip report a skip and not a failure.
        if (!fs::exists(kProbe))
            GTEST_SKIP() << "the probe is not built (no SDL3)";
        if (!have_command("zip"))
            GTEST_SKIP() << "zip is not installed";
        ModRuntimeTest::SetUp();
        // The probe's mods root: mods/preloaded beside its config.
        dir = tmp.path() / "run";
        // Has to be set before initialize() below, so that this process works on the folder the
        // probe will read.
        root = dir / "mods" / "preloaded";
        fs::create_directories(root);
        write_file(dir / "config.ini", "[General]\n");
        // A copy of its own: rom.cfg and keybinds.ini live beside the program.
        probe = dir / "mods_probe";
        fs::copy_file(kProbe, probe);
        rom = dir / "stock.sfc";
        write_file(rom, rom_bytes(65536, 1));
        ASSERT_TRUE(initialize());
        provider = snes_mod_runtime_launcher_provider_c();
        // The manifests name probe.plugin, so it is registered in this process too. The function
        // does nothing here; the activation line the tests look for comes from the probe's own
        // one.
        snes_mod_runtime_register_trusted_plugin_c("probe.plugin", [] {});
    }

    // The probe's descriptor is filled from the environment. The checksum is computed from the
    // stock file, whichever ROM a test then passes, so any other file counts as a wrong one.
    program_options options(bool headless = true) const {
        const std::string data = read_file(rom);
        // Eight hexadecimal digits and the terminating NUL.
        char crc[9];
        std::snprintf(crc, sizeof crc, "%08" PRIX32, crc32_buffer(data.data(), data.size()));
        program_options o;
        // The probe gets "config.ini" as a relative path, which resolves against this folder.
        o.cwd = dir.string();
        // With a window the launcher closes itself after two frames.
        o.env = {{"SDL_VIDEODRIVER", headless ? "dummy" : "offscreen"},
                 {"SDL_VIDEO_DRIVER", headless ? "" : "offscreen"}, {"ZOV_SMOKE_FRAMES", "2"}, {"ZOV_SCRIPT", ""},
                 {"ASAN_OPTIONS", headless ? "" : "detect_leaks=0"}, {"SDL_AUDIO_DRIVER", "dummy"},
                 {"VENDREL_NO_LAUNCHER", ""}, {"VENDREL_ALLOW_UNVERIFIED_ROM", ""}, {"VENDREL_MSU1", ""},
                 {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"RUN_FRAMES", "2"}, {"VENDREL_RUN_FRAMES", "2"},
                 {"PROBE_ROM_SHA256", stock}, {"PROBE_ROM_CRC32", crc}};
        return o;
    }

    program_result run(const std::vector<std::string> &args, const program_options &o) const {
        std::vector<std::string> argv = {probe.string(), "--config", "config.ini"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, o);
    }

    // One feature with a folder resource and a plugin, so a run shows both whether the pack was
    // passed on and whether the plugin was activated. "required = false" does not excuse a path
    // that was set and has since disappeared; such a plan is still rejected.
    std::string msu1_feature() const {
        return feature_block("music", "Music") +
               "[[resource]]\nfeature = \"music\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"directory\"\n"
               "identity = \"snes.msu1.pack\"\nrequired = false\n\n"
               "[[plugin]]\nfeature = \"music\"\nid = \"probe.plugin\"\n\n";
    }

    fs::path dir, probe;
};

} // namespace

TEST_F(ModsProgram, AnUnmetRequirementRejectsThePlanBeforeTheGame) {
    // The feature is on by default, so the missing requirement takes effect without any choice
    // being stored first.
    ASSERT_TRUE(install_manifest("needy", "1.0", "Needy",
                                 feature_block("n", "N", "default_enabled = true\nrequires = \"ghost/none\"")));
    program_result r = run({rom.string()}, options());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("mods: plan rejected: Resolve the highlighted mod conflicts before Play.\n"),
              std::string::npos)
        << r.err;
    // No trace of SnesInit means the refusal came before the game was entered.
    EXPECT_EQ(r.err.find("SnesInit"), std::string::npos) << r.err;
    // This process has not committed anything, so the file could only have come from the refused
    // run.
    EXPECT_FALSE(fs::exists(root / "state.toml"));
    EXPECT_NE(r.out.find("[probe] diagnostic needy/n requires:ghost/none: Requires ghost/none, which is not "
                         "installed.\n"),
              std::string::npos)
        << r.out;
}

TEST_F(ModsProgram, AGoodPlanIsWrittenAndItsPackReachesTheMsu1Unit) {
    ASSERT_TRUE(install_manifest("music", "1.0", "Music", msu1_feature()));
    const fs::path pack = dir / "pack";
    // The shared prefix of the track files gives the pack base: quest-1.pcm and quest-2.pcm lead
    // to "quest", which the output below must show.
    write_file(pack / "quest-1.pcm", "MSU1");
    write_file(pack / "quest-2.pcm", "MSU1");
    ASSERT_EQ(feature_enable("music", "music", 1), 1);
    ASSERT_EQ(provider->provider_feature_resource_set_path(nullptr, "music", "music", "pack", pack.c_str()), 1);
    // Writes the enabled feature and the pack path to state.toml, which is how these choices reach
    // the probe.
    ASSERT_EQ(snes_mod_runtime_commit_c(nullptr), 1) << last_error();
    // Marks the file, so the program's own commit shows by rewriting it.
    write_file(root / "state.toml", read_file(root / "state.toml") + "# before the run\n");

    program_result r = run({rom.string()}, options());
    EXPECT_NE(r.err.find("SnesInit: ok"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("[MSU-1] enabled: base='" + pack.string() + "/quest'"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[MSU-1] pack base auto-detected: " + pack.string() + "/quest (2 tracks)"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("[probe] plugin activated\n"), std::string::npos) << r.out;
    const std::string state = read_file(root / "state.toml");
    EXPECT_EQ(state.find("# before the run"), std::string::npos) << state;

    // The expected state also lists vendrel.diagnostics.coverage, which this test does not
    // install, with its feature switched off.
    write_file(tmp.path() / "expected.json",
               "{\"format_version\": 1,"
               " \"package\": [{\"id\": \"music\", \"version\": \"1.0\"},"
               " {\"id\": \"vendrel.diagnostics.coverage\", \"version\": \"1.0.0\"}],"
               " \"feature\": [{\"package_id\": \"music\", \"id\": \"music\", \"enabled\": true},"
               " {\"package_id\": \"vendrel.diagnostics.coverage\", \"id\": \"capture\", \"enabled\": false}],"
               " \"resource\": [{\"package_id\": \"music\", \"feature_id\": \"music\", \"id\": \"pack\", \"path\": \"" +
                   pack.string() + "\"}]}");
    std::string output;
    int status = run_python("check_state_toml.py", {(root / "state.toml").string(), (tmp.path() / "expected.json").string()},
                            &output, tmp.path());
    // The script needs tomllib, which older Python 3 versions lack. A missing interpreter or
    // module says nothing about the file, so it leads to a skip; the checks above have already
    // counted.
    if (status == -1 || status == 127 || output.find("No module named 'tomllib'") != std::string::npos)
        GTEST_SKIP() << "python3 with tomllib is not available";
    EXPECT_EQ(status, 0) << output;
}

TEST_F(ModsProgram, WithoutAPackAPresetVariableIsRemoved) {
    ASSERT_TRUE(install_manifest("plain", "1.0", "Plain", feature_block("p", "P", "default_enabled = true")));
    program_options o = options();
    // Stands for a value left over from the user's shell. The plan contains no pack, so the game
    // must not see it.
    o.env.push_back({"VENDREL_MSU1", (dir / "user-pack").string()});
    program_result r = run({rom.string()}, o);
    EXPECT_NE(r.err.find("SnesInit: ok"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("[MSU-1] enabled"), std::string::npos) << r.out;
    // A plan without a pack is still a good plan and gets written.
    EXPECT_TRUE(fs::exists(root / "state.toml"));
}

TEST_F(ModsProgram, AWrongPackPathStopsTheCommitAndKeepsTheStateFile) {
    ASSERT_TRUE(install_manifest("music", "1.0", "Music", msu1_feature()));
    const fs::path pack = dir / "pack";
    // The folder must exist while the path is set and committed. It is removed only afterwards, so
    // the probe meets a stored path that has gone stale.
    fs::create_directories(pack);
    ASSERT_EQ(feature_enable("music", "music", 1), 1);
    ASSERT_EQ(provider->provider_feature_resource_set_path(nullptr, "music", "music", "pack", pack.c_str()), 1);
    ASSERT_EQ(snes_mod_runtime_commit_c(nullptr), 1) << last_error();
    const std::string before = read_file(root / "state.toml");
    fs::remove_all(pack);

    program_result r = run({rom.string()}, options());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("mods: plan rejected: Resolve the highlighted mod conflicts before Play.\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("[probe] diagnostic music/music resource:pack: Folder not found\n"), std::string::npos)
        << r.out;
    // Compared as a whole, so a refused commit may not rewrite even part of the user's saved
    // choices.
    EXPECT_EQ(read_file(root / "state.toml"), before);
    // The feature is still enabled in the stored state, but a rejected plan must not start its
    // plugin.
    EXPECT_EQ(r.out.find("[probe] plugin activated"), std::string::npos);
}

TEST_F(ModsProgram, RefusedCachedRomsOpenTheLauncherAndTheSwitchSkipsTheCommit) {
    ASSERT_TRUE(install_manifest("needy", "1.0", "Needy",
                                 feature_block("n", "N", "default_enabled = true\nrequires = \"ghost/none\"")));
    const fs::path other = dir / "other.sfc";
    // A different seed gives a file of the same size that does not match the descriptor's
    // checksums.
    write_file(other, rom_bytes(65536, 5));
    write_file(dir / "config.ini", "[General]\nSkipLauncher = 1\n");

    // A wrong ROM and a rejected plan, both taken from rom.cfg: the launcher
    // opens (once) instead of failing at every start.
    for (const fs::path &cached : {other, rom}) {
        write_file(dir / "rom.cfg", cached.string() + "\n");
        // No ROM argument, so the path can only come from rom.cfg. The same rejected plan with the
        // ROM on the command line exits with 1.
        program_result r = run({}, options(false));
        EXPECT_EQ(r.exit_code, 0) << "closing the launcher is a quit";
        const size_t skipped = r.err.find("launcher skipped (SkipLauncher=1, cached rom)");
        const size_t opened = r.err.find("launcher: opening GUI");
        ASSERT_NE(skipped, std::string::npos) << r.err;
        ASSERT_NE(opened, std::string::npos) << r.err;
        // The order shows the fallback: the launcher is skipped first, the cached ROM is refused,
        // and only then does the window open.
        EXPECT_LT(skipped, opened);
        EXPECT_EQ(r.err.find("launcher: opening GUI", opened + 1), std::string::npos) << "only once";
    }

    // The unverified-ROM switch with another ROM: the game starts without mods.
    fs::remove(dir / "rom.cfg");
    program_options o = options();
    o.env.push_back({"VENDREL_ALLOW_UNVERIFIED_ROM", "1"});
    program_result r = run({other.string()}, o);
    EXPECT_NE(r.err.find("mods: skipped: the ROM is not the verified dump\n"), std::string::npos) << r.err;
    // The package with the unmet requirement is still installed, so a commit would have been
    // rejected. Its absence from the log shows that the commit was skipped, not passed.
    EXPECT_EQ(r.err.find("plan rejected"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("SnesInit: ok"), std::string::npos) << r.err;
    // None of the three runs may have written it: two were refused and the last ran without mods.
    EXPECT_FALSE(fs::exists(root / "state.toml"));
}
