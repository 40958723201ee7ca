// The process-wide runtime through its C interface: initialisation, the
// commit with its ROM check and state file, the MSU-1 export, plan
// resolution's diagnostics and claims, and the error convention.
#include "tests/mods/mod_runtime_fixture.h"

#include "base/hash/hash.h"
#include "core/runtime/runtime.h"
#include "mods/mod_state.h"
#include "tests/stand_in/game_stand_in.h"

#include <stdexcept>
#include <unistd.h>

using namespace mods_test;

namespace {

// Drives the runtime as a host would: initialise, install packages, switch features on, commit,
// activate plugins and run frames. Choices land in package_states and are resolved into
// current_plan, with its diagnostics and plugin bindings. A commit that succeeds fills
// committed_plan, and activation works from that plan alone. The runtime, the callback counters,
// the VENDREL_MSU1 variable and the working directory belong to the whole process, so tests reset
// or restore what they rely on.
std::string sha256_hex(const std::string &bytes) {
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_buffer(bytes.data(), bytes.size(), digest);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : digest) {
        // High four bits first, so the byte 0x0a becomes "0a". The digits are lower case, as in
        // the hashes this is compared with.
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 15]);
    }
    return hex;
}

// Plugin callbacks are plain function pointers without state of their own, so they count in these
// globals. A test sets them to zero just before the activation it measures.
int g_activations, g_ticks;
void count_activation() { ++g_activations; }
// A plugin as a rebuilt game links one: activation hooks it into the frames.
void ticking_activation() {
    ++g_activations;
    // Each activation adds the hook again. If the runtime kept its old tick list, a second
    // activation would make every frame count twice.
    snes_mod_runtime_add_frame_tick_c([](void *) { ++g_ticks; }, nullptr);
}

} // namespace

TEST_F(ModRuntimeTest, CatalogueHandoverKeepsOnlyAUsableArrayAndCountsGenerations) {
    // Static storage matters: the runtime keeps this very pointer, as the comparison in the loop
    // shows, and does not copy the entries.
    static const rom_catalog_entry entries[3] = {};
    uint32_t generation = mod_rom_catalog_get().generation;
    struct row {
        const rom_catalog_entry *pointer;
        int32_t count;
        bool kept;
    } rows[] = {{entries, 0, false}, {nullptr, 3, false}, {entries, -1, false}, {entries, 3, true}};
    // Every handover raises the generation by one, refused ones too, so four rows end at the
    // starting value plus four. A refused row leaves a null pointer together with a count of 0,
    // never one without the other.
    for (const row &r : rows) {
        snes_mod_runtime_set_rom_catalog_c(r.pointer, r.count);
        EXPECT_EQ(mod_rom_catalog_get().entries, r.kept ? entries : nullptr) << r.count;
        EXPECT_EQ(mod_rom_catalog_get().count, r.kept ? 3 : 0);
        EXPECT_EQ(mod_rom_catalog_get().generation, ++generation);
    }
    // Leaves no catalogue behind for the tests that follow.
    snes_mod_runtime_set_rom_catalog_c(nullptr, 0);
}

TEST_F(ModRuntimeTest, InitialisationRefusesABadIdentityAndForgetsUnsavedChoices) {
    const fs::path fresh = tmp.path() / "fresh";
    // The digest must be 64 lower-case hex digits. The three values break that by case, by length
    // (63) and by being empty.
    for (const std::string &digest : {std::string(64, 'A'), std::string(63, 'a'), std::string()}) {
        EXPECT_EQ(snes_mod_runtime_initialize_c(fresh.string().c_str(), kTarget, digest.c_str()), 0);
        EXPECT_EQ(last_error(), "invalid SNES mod target identity");
        EXPECT_EQ(snes_mod_runtime_launcher_provider_c(), nullptr);
        EXPECT_EQ(snes_mod_runtime_commit_c(rom.string().c_str()), 1) << "unavailable: nothing to commit";
    }
    // An empty or null target is refused as well, even next to a good digest.
    EXPECT_EQ(snes_mod_runtime_initialize_c(fresh.string().c_str(), "", stock.c_str()), 0);
    EXPECT_EQ(snes_mod_runtime_initialize_c(fresh.string().c_str(), nullptr, nullptr), 0);
    EXPECT_FALSE(fs::exists(fresh)) << "nothing is scanned with a bad identity";

    // A good identity after the failures brings the runtime back. The error text is then an empty
    // string, not a null pointer, so callers can print it without a check.
    ASSERT_TRUE(initialize());
    ASSERT_NE(snes_mod_runtime_last_error_c(), nullptr);
    EXPECT_EQ(last_error(), "");
    // The provider was null after each refused initialisation, so it is fetched again before the
    // package calls use it.
    provider = snes_mod_runtime_launcher_provider_c();
    ASSERT_TRUE(install_manifest("alpha", "1.0", "Alpha", feature_block("main", "Main")));
    // The choice exists only in memory until a commit writes state.toml. The second initialisation
    // starts from the disk, where the package is found but the choice is not.
    EXPECT_EQ(feature_enable("alpha", "main", 1), 1);
    ASSERT_TRUE(initialize());
    EXPECT_FALSE(mod_runtime_get().package_states["alpha"].features["main"].explicit_choice)
        << "a choice never committed is gone after a new initialisation";

    // A null root is "mods" in the working directory.
    char cwd[4096];
    // The working directory is saved because the runtime's default root is relative to it. The
    // checks between the two chdir calls are EXPECT, which carries on after a failure, so the way
    // back is still taken.
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(tmp.path().c_str()), 0);
    EXPECT_EQ(snes_mod_runtime_initialize_c(nullptr, kTarget, stock.c_str()), 1);
    EXPECT_TRUE(fs::is_directory(tmp.path() / "mods" / "packages"));
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(ModRuntimeTest, TheRomIdentitySkipsACopierHeaderInFrontOfWholeBanks) {
    // A copier header is present when the size modulo 32,768 is 512: the
    // host's check would take one from 1,536 bytes, this identity does not.
    const std::string data = rom_bytes(4096, 7);
    // Worked through: 1,048,576 is 32 times 32,768, so 512 more bytes leave a remainder of 512 and
    // are skipped, while 1,536 more leave 1,536 and are hashed. 33,280 leaves 512 and is skipped
    // too. A file of exactly 512 bytes is all header, so its hash is that of no bytes at all, the
    // same as for the empty file.
    struct row {
        std::size_t size;
        std::size_t skipped;
    } rows[] = {{1048576, 0},       {1048576 + 512, 512}, {512, 512}, {511, 0}, {1536, 0},
                {1048576 + 1536, 0}, {32768 + 512, 512},   {2048, 0},  {0, 0}};
    for (const row &r : rows) {
        std::string bytes = rom_bytes(r.size, 3);
        write_file(tmp.path() / "r.bin", bytes);
        std::string hex, error;
        ASSERT_TRUE(mod_rom_file_sha256((tmp.path() / "r.bin").string(), hex, &error)) << error;
        // For the 512-byte row substr starts exactly at the end, which is allowed and gives an
        // empty string.
        EXPECT_EQ(hex, sha256_hex(bytes.substr(r.skipped))) << r.size;
    }
    std::string hex, error;
    EXPECT_FALSE(mod_rom_file_sha256((tmp.path() / "absent.sfc").string(), hex, &error));
    EXPECT_EQ(error, "cannot open " + (tmp.path() / "absent.sfc").string());

    // The stock ROM with a header in front commits like the plain one.
    write_file(tmp.path() / "headered.smc", std::string(512, '\x55') + read_file(rom));
    EXPECT_EQ(snes_mod_runtime_commit_c((tmp.path() / "headered.smc").string().c_str()), 1) << last_error();
    // 65,536 bytes are two whole banks, so no header is skipped and the whole file is hashed,
    // giving a digest other than the stock one.
    write_file(tmp.path() / "other.sfc", rom_bytes(65536, 2));
    EXPECT_EQ(snes_mod_runtime_commit_c((tmp.path() / "other.sfc").string().c_str()), 0);
    EXPECT_EQ(last_error(), "The selected ROM does not match this mod catalog target.");
    // A ROM that cannot be read also refuses the commit, but keeps the reader's own message
    // instead of the mismatch text.
    EXPECT_EQ(snes_mod_runtime_commit_c((tmp.path() / "absent.sfc").string().c_str()), 0);
    EXPECT_EQ(last_error(), "cannot open " + (tmp.path() / "absent.sfc").string());
}

TEST_F(ModRuntimeTest, ACommitWritesStateOnlyForAnOkPlanAndExportsTheMsu1Pack) {
    // The identity "snes.msu1.pack" marks the resource whose path is exported. It is optional
    // here, so the feature can be committed with no pack chosen.
    const std::string pack_feature =
        feature_block("music", "Music") +
        "[[resource]]\nfeature = \"music\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"directory\"\n"
        "identity = \"snes.msu1.pack\"\nrequired = false\n\n";
    ASSERT_TRUE(install_manifest("beta", "1.0", "Beta", pack_feature));
    ASSERT_TRUE(install_manifest("alpha", "1.0", "Alpha",
                                 feature_block("needs", "Needs", "requires = \"beta/music, ghost/none\"")));
    const fs::path state = root / "state.toml";

    // An enabled feature with a missing requirement: refused, nothing written.
    ASSERT_EQ(feature_enable("alpha", "needs", 1), 1);
    EXPECT_EQ(snes_mod_runtime_commit_c(rom.string().c_str()), 0);
    EXPECT_EQ(last_error(), "Resolve the highlighted mod conflicts before Play.");
    EXPECT_FALSE(fs::exists(state));
    // Off again, or the unmet requirement would block every commit below.
    ASSERT_EQ(feature_enable("alpha", "needs", 0), 1);

    // Without a pack: VENDREL_MSU1 goes, even when the user had set it.
    ASSERT_EQ(feature_enable("beta", "music", 1), 1);
    // The variable is set beforehand, so the null check after the commit proves a removal and not
    // just that it was never there.
    setenv("VENDREL_MSU1", "/user/choice", 1);
    ASSERT_EQ(snes_mod_runtime_commit_c(rom.string().c_str()), 1) << last_error();
    EXPECT_EQ(std::getenv("VENDREL_MSU1"), nullptr);
    EXPECT_TRUE(fs::exists(state));

    // With a pack: it names the pack.
    const fs::path pack = tmp.path() / "pack folder";
    fs::create_directories(pack);
    ASSERT_EQ(provider->provider_feature_resource_set_path(nullptr, "beta", "music", "pack", pack.c_str()), 1);
    ASSERT_EQ(snes_mod_runtime_commit_c(rom.string().c_str()), 1) << last_error();
    ASSERT_NE(std::getenv("VENDREL_MSU1"), nullptr);
    EXPECT_EQ(std::string(std::getenv("VENDREL_MSU1")), pack.string());
    // Kept to compare with the file after the refused commit further down.
    const std::string written = read_file(state);
    EXPECT_NE(written.find(pack.string()), std::string::npos) << written;

    // A wrong pack path, optional or not: a diagnostic, and the commit stops
    // before state.toml.
    fs::remove_all(pack);
    // The path is accepted although the folder is gone. The fault appears in the diagnostics, not
    // in the return value.
    ASSERT_EQ(provider->provider_feature_resource_set_path(nullptr, "beta", "music", "pack", pack.c_str()), 1);
    std::vector<mod_diagnostic_info> found = diagnostics("beta", "music");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_STREQ(found[0].code, "resource:pack");
    EXPECT_STREQ(found[0].message, "Folder not found");
    // Severity 2 although the resource is optional: optional covers an empty choice, not a wrong
    // one.
    EXPECT_EQ(found[0].severity, 2);
    EXPECT_EQ(snes_mod_runtime_commit_c(rom.string().c_str()), 0);
    EXPECT_EQ(last_error(), "Resolve the highlighted mod conflicts before Play.");
    EXPECT_EQ(read_file(state), written);
    EXPECT_EQ(std::string(std::getenv("VENDREL_MSU1")), pack.string()) << "a refused commit applies nothing";

    // A commit without a ROM skips the check.
    ASSERT_EQ(provider->provider_feature_resource_set_path(nullptr, "beta", "music", "pack", ""), 1);
    EXPECT_EQ(snes_mod_runtime_commit_c(nullptr), 1) << last_error();
}

TEST_F(ModRuntimeTest, TheFirstEnabledPackWins) {
    // This pack uses the format word "folder" where the test above uses "directory"; both lead to
    // the export.
    auto pack_package = [] {
        return feature_block("music", "Music") +
               "[[resource]]\nfeature = \"music\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\n"
               "identity = \"snes.msu1.pack\"\n\n";
    };
    ASSERT_TRUE(install_manifest("zeta", "1.0", "Zeta", pack_package()));
    ASSERT_TRUE(install_manifest("eta", "1.0", "Eta", pack_package()));
    // "zeta" is installed and switched on first, so neither order could make "eta" win. Each
    // package has a folder of its own, which lets the exported path show whose pack was taken.
    for (const char *id : {"zeta", "eta"}) {
        fs::create_directories(tmp.path() / id);
        ASSERT_EQ(provider->provider_feature_resource_set_path(nullptr, id, "music", "pack",
                                                               (tmp.path() / id).c_str()),
                  1);
        ASSERT_EQ(feature_enable(id, "music", 1), 1);
    }
    ASSERT_EQ(snes_mod_runtime_commit_c(rom.string().c_str()), 1) << last_error();
    EXPECT_EQ(std::string(std::getenv("VENDREL_MSU1")), (tmp.path() / "eta").string()) << "the lower id decides";
}

TEST_F(ModRuntimeTest, ResolutionReportsTargetsRequirementsAndPlugins) {
    // The manifest names a target hash of 64 letters "b", not the stock one. Its requirement
    // nobody/x is missing too, but the target mismatch ends the checks for this feature, so only
    // one finding is expected.
    ASSERT_TRUE(install("foreign", {{"manifest.toml",
                                     manifest("foreign", "1.0", "Foreign", std::string(64, 'b'),
                                              feature_block("f", "F", "requires = \"nobody/x\""))}}));
    // Base Pack has two features and Solo has one, which decides the wording below: a feature is
    // named in brackets only where its package has several.
    ASSERT_TRUE(install_manifest("base", "1.0", "Base Pack", feature_block("one", "One") + feature_block("two", "Two")));
    ASSERT_TRUE(install_manifest("solo", "1.0", "Solo", feature_block("solo", "Solo feature")));
    ASSERT_TRUE(install_manifest("user", "1.0", "User",
                                 feature_block("u", "U", "requires = \"base/two, solo/solo, ghost/g\"")));
    mod_runtime &runtime = mod_runtime_get();
    EXPECT_TRUE(runtime.current_plan.ok) << "nothing is on";

    ASSERT_EQ(feature_enable("foreign", "f", 1), 1);
    std::vector<mod_diagnostic_info> found = diagnostics("foreign", "f");
    ASSERT_EQ(found.size(), 1u) << "a target mismatch is the only finding for its feature";
    EXPECT_STREQ(found[0].code, "target:probe-game");
    EXPECT_STREQ(found[0].message, "This feature does not support the selected stock ROM.");

    // Requirements switched on with the feature, then turned off again
    // directly in the state, so the plan finds them off.
    ASSERT_EQ(feature_enable("user", "u", 1), 1);
    runtime.package_states["base"].features["two"].enabled = false;
    runtime.package_states["solo"].features["solo"].enabled = false;
    // Writing to the state directly bypasses the provider, so the plan is stale until it is
    // resolved by hand.
    runtime.current_plan = mod_resolve_plan(runtime);
    found = diagnostics("user", "u");
    // One finding for each requirement, in the order the manifest lists them: base/two, solo/solo,
    // ghost/g.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_STREQ(found[0].message, "Requires Base Pack (Two), which is turned off.");
    EXPECT_STREQ(found[0].related_package, "base");
    EXPECT_STREQ(found[0].related_feature, "two");
    EXPECT_STREQ(found[1].message, "Requires Solo, which is turned off.");
    EXPECT_STREQ(found[1].code, "requires:solo/solo");
    // A package that is not installed has no display name, so the message shows the raw id and
    // related_package stays empty.
    EXPECT_STREQ(found[2].message, "Requires ghost/g, which is not installed.");
    EXPECT_STREQ(found[2].related_package, "");
    EXPECT_FALSE(runtime.current_plan.ok);
}

TEST_F(ModRuntimeTest, TrustedPluginsAreBoundOnceAndTwoClaimantsAreBothReported) {
    snes_mod_runtime_register_trusted_plugin_c("probe.plugin", ticking_activation);
    snes_mod_runtime_register_trusted_plugin_c("null.plugin", nullptr);
    // The same block goes into two packages, which makes both claim one plugin id.
    const std::string plugin_of = "[[plugin]]\nfeature = \"p\"\nid = \"probe.plugin\"\n\n";
    ASSERT_TRUE(install_manifest("first", "1.0", "First", feature_block("p", "P") + plugin_of));
    ASSERT_TRUE(install_manifest("second", "1.0", "Second", feature_block("p", "P") + plugin_of));
    // One id was registered with a null callback and the other was never registered. Both must
    // give the same message.
    ASSERT_TRUE(install_manifest("third", "1.0", "Third",
                                 feature_block("p", "P") + "[[plugin]]\nfeature = \"p\"\nid = \"null.plugin\"\n\n" +
                                     "[[plugin]]\nfeature = \"p\"\nid = \"missing.plugin\"\n\n"));
    mod_runtime &runtime = mod_runtime_get();

    ASSERT_EQ(feature_enable("third", "p", 1), 1);
    std::vector<mod_diagnostic_info> found = diagnostics("third", "p");
    ASSERT_EQ(found.size(), 2u) << "a null callback counts as absent";
    for (const mod_diagnostic_info &d : found)
        EXPECT_STREQ(d.message, "The executable does not provide this trusted plugin.");
    EXPECT_STREQ(found[0].code, "plugin:null.plugin");
    // Switched off so that its two findings do not stop the commit later in this test.
    ASSERT_EQ(feature_enable("third", "p", 0), 1);

    // Switching on one claimant turns its rival off, so both on at once only
    // comes from a state file.
    runtime.package_states["first"].features["p"] = {true, true, {}, {}};
    runtime.package_states["second"].features["p"] = {true, true, {}, {}};
    // Both features were set past the provider, so the plan has to be resolved here to see the
    // clash.
    runtime.current_plan = mod_resolve_plan(runtime);
    std::vector<mod_diagnostic_info> first = diagnostics("first", "p"), second = diagnostics("second", "p");
    // Each side gets one finding that names the other, so a user sees the clash from either
    // package. Only one binding is made all the same.
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_STREQ(second[0].message, "Two enabled features claim the same trusted plugin.");
    EXPECT_STREQ(second[0].related_package, "first");
    EXPECT_STREQ(first[0].related_package, "second");
    ASSERT_EQ(runtime.current_plan.bindings.size(), 1u);
    EXPECT_EQ(runtime.current_plan.bindings[0].package_id, "first") << "the earlier claim stays";

    // One claimant: bound, and its callback runs once per activation.
    ASSERT_EQ(feature_enable("second", "p", 1), 1);
    EXPECT_FALSE(mod_feature_enabled(runtime, *mod_active_package(runtime, "first"),
                                     mod_active_package(runtime, "first")->features[0]));
    ASSERT_EQ(snes_mod_runtime_commit_c(rom.string().c_str()), 1) << last_error();
    ASSERT_EQ(runtime.committed_plan.bindings.size(), 1u);
    EXPECT_EQ(runtime.committed_plan.bindings[0].package_id, "second");
    snes_attach_game_info(&stand_in_game);
    // The tick hook must be in place before any frame runs, since snes_run_frame reaches the mod
    // runtime only through it.
    snes_set_mod_hooks(snes_mod_runtime_frame_tick_c, snes_mod_runtime_filter_apu_write_c); // as the host does
    SnesInit(nullptr, 0);
    snes_runtime_reset();
    // Set to zero after the reset and before activation, so the numbers below come from this
    // activation alone.
    g_activations = g_ticks = 0;
    snes_mod_runtime_activate_plugins_c();
    EXPECT_EQ(g_activations, 1);
    for (int i = 0; i < 3; ++i)
        snes_run_frame(0);
    EXPECT_EQ(g_ticks, 3) << "the plugin's tick hook runs once per frame";
    // A second activation starts the tick list afresh.
    snes_mod_runtime_activate_plugins_c();
    EXPECT_EQ(g_activations, 2);
    snes_run_frame(0);
    // Three ticks from before plus one. With the old list kept, the hook would be there twice and
    // the count would be 5.
    EXPECT_EQ(g_ticks, 4);
    // The hooks are process-wide and would otherwise go on ticking in later tests.
    snes_set_mod_hooks(nullptr, nullptr);
}

TEST_F(ModRuntimeTest, ActivationBeforeACommitRunsTheHooksOnly) {
    // Static because the hook is a lambda without captures, which cannot reach an ordinary local.
    // It is set to zero separately because a static keeps its value when the test is repeated in
    // one process.
    static int hook_calls;
    hook_calls = 0;
    snes_mod_runtime_register_trusted_plugin_c("early.plugin", count_activation);
    ASSERT_TRUE(install_manifest("early", "1.0", "Early",
                                 feature_block("p", "P", "default_enabled = true") +
                                     "[[plugin]]\nfeature = \"p\"\nid = \"early.plugin\"\n\n"));
    // The feature is on by default, so initialising again is enough to bind the plugin in
    // current_plan. No commit follows, and that is what keeps the callback from running.
    ASSERT_TRUE(initialize());
    EXPECT_EQ(mod_runtime_get().current_plan.bindings.size(), 1u);
    // A null hook is accepted and ignored; the activation below would otherwise call it.
    snes_mod_runtime_add_activation_hook_c(nullptr);
    snes_mod_runtime_add_activation_hook_c([] { ++hook_calls; });
    g_activations = 0;
    snes_mod_runtime_activate_plugins_c();
    EXPECT_EQ(hook_calls, 1);
    EXPECT_EQ(g_activations, 0) << "the committed plan is still empty";
}

TEST_F(ModRuntimeTest, AnExceptionInAnEntryIsReportedAndBecomesTheLastError) {
    static int later_calls;
    later_calls = 0;
    // The throwing plugin comes first both by id and in the manifest, so its exception is raised
    // before b.later has its turn.
    snes_mod_runtime_register_trusted_plugin_c("a.throws", [] { throw std::runtime_error("plugin broke"); });
    snes_mod_runtime_register_trusted_plugin_c("b.later", [] { ++later_calls; });
    ASSERT_TRUE(install_manifest("thrower", "1.0", "Thrower",
                                 feature_block("p", "P", "default_enabled = true") +
                                     "[[plugin]]\nfeature = \"p\"\nid = \"a.throws\"\n\n" +
                                     "[[plugin]]\nfeature = \"p\"\nid = \"b.later\"\n\n"));
    // Activation reads the committed plan, so without this commit neither callback would run.
    ASSERT_EQ(snes_mod_runtime_commit_c(rom.string().c_str()), 1) << last_error();
    // Only the activation is captured, so the report has to match in full, with the name of the
    // failing entry in front.
    testing::internal::CaptureStderr();
    snes_mod_runtime_activate_plugins_c();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "mods: snes_mod_runtime_activate_plugins_c failed: plugin broke\n");
    // The exception stops at the C boundary: the caller sees no throw, only the stored text.
    EXPECT_EQ(last_error(), "Mods are unavailable: plugin broke");
    EXPECT_EQ(later_calls, 0) << "the callbacks behind the throwing one are skipped";
    EXPECT_NE(snes_mod_runtime_launcher_provider_c(), nullptr) << "availability is left as it was";

    // An unreadable state file fails initialisation through the reader.
    fs::create_directories(root / "state.toml.d");
    // The committed file has to go first, because a rename cannot put a directory in place of a
    // regular file.
    fs::remove(root / "state.toml");
    fs::rename(root / "state.toml.d", root / "state.toml");
    // A directory at that path is refused whatever rights the user running the tests has, which
    // would not hold for a file with its read permission removed.
    EXPECT_EQ(snes_mod_runtime_initialize_c(root.string().c_str(), kTarget, stock.c_str()), 0);
    EXPECT_EQ(last_error(), "cannot read mod state: " + (root / "state.toml").string() + ": it is not a regular file");
    // A failed initialisation withdraws the provider, unlike the failed activation above.
    EXPECT_EQ(snes_mod_runtime_launcher_provider_c(), nullptr);
}
