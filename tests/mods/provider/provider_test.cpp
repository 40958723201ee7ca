// The launcher's provider table over the runtime, and the HD Mode 7 wrapper
// in front of it: slots, records, the install and remove rules, statuses.
#include "tests/mods/mod_runtime_fixture.h"

#include "mods/mod_install.h"

#include <cstring>

using namespace mods_test;

namespace {

// Lists the paths below `folder`, relative to it and separated by semicolons, for example
// "1.0;1.0/manifest.toml;". It records names and not contents, and the order is the iterator's
// own, so a listing is meant to be compared with another one of the same folder. Links to
// directories are listed but not entered.
std::string tree_of(const fs::path &folder) {
    std::string out;
    for (const auto &entry : fs::recursive_directory_iterator(folder))
        out += fs::relative(entry.path(), folder).string() + ";";
    return out;
}

} // namespace

// A null slot means that this provider does not offer the operation, so a caller has to check a
// slot before calling through it. The context is null as well, which is why the tests pass nullptr
// as the first argument.
TEST_F(ModRuntimeTest, TheTableHoldsItsTextsAndLeavesTheLauncherSlotsEmpty) {
    EXPECT_EQ(provider->context, nullptr);
    EXPECT_STREQ(provider->package_extension, ".snesmod");
    EXPECT_STREQ(provider->package_label, "Vendrel mod package (.snesmod)");
    EXPECT_EQ(provider->provider_match_mods_apply, nullptr);
    EXPECT_EQ(provider->provider_load_failure_count, nullptr);
    EXPECT_EQ(provider->provider_load_failure_get, nullptr);
    EXPECT_EQ(provider->engine_features_locked, 0);
    EXPECT_EQ(provider->async_prepare, 0);
    EXPECT_EQ(provider->provider_prepare_step, nullptr);
    EXPECT_EQ(provider->provider_prepare_context, nullptr);
    EXPECT_EQ(provider->provider_set_quick_mod, nullptr);
    EXPECT_EQ(provider->provider_commit_with_progress, nullptr);
    EXPECT_EQ(provider->provider_import_content, nullptr);
    // Package-level options do not exist here.
    mod_option_info option;
    // These two slots are filled but refuse their calls, and the failed set leaves an explanation
    // in provider_error.
    EXPECT_EQ(provider->provider_option_get(nullptr, "x", 0, &option), 0);
    EXPECT_EQ(provider->provider_set_option(nullptr, "x", "y", "z"), 0);
    EXPECT_STREQ(provider->provider_error(nullptr), "Package-level options are not used; edit the feature.");
}

// Follows the lists from an empty runtime to two packages that depend on each other. The engine's
// own capture feature appears in the feature list throughout, while its package row comes and goes
// with the capture variable and the coverage setting.
TEST_F(ModRuntimeTest, PackagesListTheirStateAndTheEngineOwnedOneOnlyWhenShown) {
    // No package: the list is empty, the feature list holds the capture feature.
    EXPECT_EQ(provider->provider_package_count(nullptr), 0);
    EXPECT_EQ(provider->provider_feature_count(nullptr), 1);
    mod_feature_info feature;
    ASSERT_EQ(provider->provider_feature_get(nullptr, 0, &feature), 1);
    EXPECT_STREQ(feature.feature_id, "capture");
    EXPECT_STREQ(feature.status, "Disabled (default)");
    EXPECT_EQ(feature.engine_owned, 1);
    // The variable is read when the records are built, so the status changes without starting the
    // runtime again.
    setenv("VENDREL_TIER2_CAPTURE", "1", 1);
    ASSERT_EQ(provider->provider_feature_get(nullptr, 0, &feature), 1);
    EXPECT_STREQ(feature.status, "Capturing (environment)");
    EXPECT_EQ(provider->provider_package_count(nullptr), 1) << "listed while capture is on";
    // Capture is switched off again so that the package row found next is due to the coverage
    // setting alone.
    unsetenv("VENDREL_TIER2_CAPTURE");
    coverage_configure(1, -1, -1);
    ASSERT_EQ(provider->provider_feature_get(nullptr, 0, &feature), 1);
    EXPECT_EQ(feature.engine_owned, 0) << "an exposed coverage mod is an ordinary row";
    mod_package_info package;
    ASSERT_EQ(provider->provider_package_count(nullptr), 1);
    ASSERT_EQ(provider->provider_package_get(nullptr, 0, &package), 1);
    EXPECT_EQ(package.removable, 0);
    // Hides the engine-owned package again, otherwise the count of two packages below would be
    // three.
    coverage_configure(0, -1, -1);

    // Alpha is installed before beta exists and also names ghost/g, which is never installed.
    // Missing requirements do not stop an installation; they matter once the feature is turned on.
    ASSERT_TRUE(install_manifest("alpha", "1.0", "Alpha",
                                 feature_block("a", "A", "description = \"\"\nrequires = \"beta/b, ghost/g\"") +
                                     "[[option]]\nfeature = \"a\"\nid = \"loud\"\nlabel = \"Loud\"\n\n"));
    ASSERT_TRUE(install_manifest("beta", "1.0", "Beta", feature_block("b", "B")));
    ASSERT_EQ(provider->provider_package_count(nullptr), 2);
    // Feature "a", feature "b" and the capture feature make three.
    EXPECT_EQ(provider->provider_feature_count(nullptr), 3);
    // With two packages the valid indexes are 0 and 1, so these are the first values outside on
    // either side.
    for (int index : {-1, 2})
        EXPECT_EQ(provider->provider_package_get(nullptr, index, &package), 0) << index;
    EXPECT_EQ(provider->provider_package_get(nullptr, 0, nullptr), 0);
    ASSERT_EQ(provider->provider_package_get(nullptr, 0, &package), 1);
    EXPECT_STREQ(package.id, "alpha");
    EXPECT_STREQ(package.status, "Installed");
    EXPECT_EQ(package.option_count, 1);
    EXPECT_EQ(package.removable, 1);

    // On with an unmet requirement: "Needs attention", not "Enabled".
    ASSERT_EQ(provider->provider_enable(nullptr, "alpha", 1), 1);
    ASSERT_EQ(provider->provider_package_get(nullptr, 0, &package), 1);
    EXPECT_EQ(package.enabled, 1);
    EXPECT_EQ(package.needs_attention, 1);
    EXPECT_STREQ(package.status, "Needs attention");
    ASSERT_EQ(provider->provider_package_get(nullptr, 1, &package), 1);
    EXPECT_STREQ(package.status, "Enabled") << "beta came on as a requirement";
    ASSERT_EQ(provider->provider_feature_get(nullptr, 0, &feature), 1);
    // The manifest's description is empty, so the text is made from the requirements. Beta has one
    // feature and is shown by its package name, while the unknown reference stays as written.
    EXPECT_STREQ(feature.description, "Requires Beta. Requires ghost/g.");
    EXPECT_STREQ(feature.status, "Needs attention");
    EXPECT_EQ(feature.option_count, 1);

    // Turning beta off turns its dependant off too.
    ASSERT_EQ(provider->provider_enable(nullptr, "beta", 0), 1);
    EXPECT_FALSE(mod_runtime_get().package_states["alpha"].features["a"].enabled);
    EXPECT_EQ(provider->provider_enable(nullptr, "nobody", 1), 0);
    EXPECT_EQ(provider->provider_enable(nullptr, nullptr, 1), 0);
}

// Takes one package through a refused second installation, a newer version, removal and selection,
// and checks after the steps which version is active and what provider_error holds. The steps
// build on each other, so their order matters.
TEST_F(ModRuntimeTest, InstallingRemovingAndSelectingVersions) {
    const std::string body = feature_block("main", "Main");
    ASSERT_TRUE(install_manifest("pack", "1.0", "Pack", body));
    // Taken before the second attempt, to show that a refused installation neither adds nor
    // removes files in the package's folder.
    const std::string before = tree_of(root / "packages" / "pack");
    EXPECT_FALSE(install_manifest("pack", "1.0", "Pack", body));
    EXPECT_EQ(std::string(provider->provider_error(nullptr)), "pack 1.0 is already installed");
    EXPECT_EQ(tree_of(root / "packages" / "pack"), before);
    EXPECT_EQ(provider->provider_install(nullptr, nullptr), 0);

    // Pins 1.0 explicitly, so the check after the next installation proves that installing 2.0
    // moves the selection even away from a chosen version.
    ASSERT_EQ(provider->provider_select(nullptr, "pack", "1.0"), 1);
    ASSERT_TRUE(install_manifest("pack", "2.0", "Pack", body));
    EXPECT_EQ(mod_active_package(mod_runtime_get(), "pack")->version, "2.0") << "the new version is selected";
    ASSERT_EQ(provider->provider_version_count(nullptr, "pack"), 2);
    EXPECT_EQ(provider->provider_version_count(nullptr, "none"), 0);
    mod_version_info version;
    ASSERT_EQ(provider->provider_version_get(nullptr, "pack", 1, &version), 1);
    EXPECT_STREQ(version.version, "2.0");
    EXPECT_EQ(version.active, 1);
    EXPECT_EQ(version.removable, 1);
    EXPECT_EQ(provider->provider_version_get(nullptr, "pack", 2, &version), 0);

    // Turning a feature on makes the active version 2.0 not removable. The flag in the record and
    // the refusal by provider_remove below must agree on this.
    ASSERT_EQ(feature_enable("pack", "main", 1), 1);
    ASSERT_EQ(provider->provider_version_get(nullptr, "pack", 1, &version), 1);
    EXPECT_EQ(version.removable, 0);
    EXPECT_EQ(provider->provider_remove(nullptr, "pack", "2.0"), 0);
    EXPECT_EQ(std::string(provider->provider_error(nullptr)), "Disable this package's features before removing it.");
    // A version that is not installed gets the general message, not the advice to disable
    // features.
    EXPECT_EQ(provider->provider_remove(nullptr, "pack", "3.0"), 0);
    EXPECT_EQ(std::string(provider->provider_error(nullptr)), "Cannot remove package version.");
    // The enabled feature belongs to the active version, so it does not protect 1.0. The folder
    // goes from disk too, and the success clears the earlier error text.
    EXPECT_EQ(provider->provider_remove(nullptr, "pack", "1.0"), 1) << "a version not active goes";
    EXPECT_FALSE(fs::exists(root / "packages" / "pack" / "1.0"));
    EXPECT_EQ(std::string(provider->provider_error(nullptr)), "");

    // Returns 0 without setting a message, so the empty text left by the successful removal is
    // still there.
    EXPECT_EQ(provider->provider_remove(nullptr, kCoveragePackageId, kCoveragePackageVersion), 0);
    EXPECT_EQ(std::string(provider->provider_error(nullptr)), "") << "the engine-owned package leaves it unchanged";
    // 1.0 was removed above and can no longer be selected.
    EXPECT_EQ(provider->provider_select(nullptr, "pack", "1.0"), 0);
    EXPECT_EQ(std::string(provider->provider_error(nullptr)), "Unknown package version.");

    // Puts a second version beside 2.0 again, so that the selection has two candidates.
    ASSERT_TRUE(install_manifest("pack", "1.5", "Pack", body));
    ASSERT_EQ(provider->provider_select(nullptr, "pack", "2.0"), 1);
    EXPECT_EQ(mod_active_package(mod_runtime_get(), "pack")->version, "2.0");
}

// A link at packages/ or at the package's folder leads out of the mods
// root: the version is not removed, and the folder the link leads to keeps
// everything it holds.
TEST_F(ModRuntimeTest, RemovingAVersionThroughALinkOutOfTheModsRootIsRefused) {
    const std::string body = feature_block("main", "Main");
    const fs::path outside = tmp.path() / "outside";
    // `link` is the place inside the mods root where the runtime looks, and `moved` is where the
    // real folder is put outside it.
    const struct {
        const char *name;
        fs::path link, moved;
    } cases[] = {{"package folder", root / "packages" / "pack", outside / "pack"},
                 {"packages", root / "packages", outside / "packages"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases begin without packages or outside folders, so the second is not affected by
        // what the first left behind.
        fs::remove_all(root / "packages");
        fs::remove_all(outside);
        ASSERT_TRUE(install_manifest("pack", "1.0", "Pack", body));
        ASSERT_TRUE(install_manifest("pack", "2.0", "Pack", body));
        // A rename does not create missing folders, so the parent of the new place has to exist
        // first.
        fs::create_directories(c.moved.parent_path());
        // The real folder moves out and a link takes its place, so the old path still leads to the
        // same files.
        fs::rename(c.link, c.moved);
        fs::create_directory_symlink(c.moved, c.link);
        std::string message;
        // A new scan reads the packages through the link. Both versions are still found, so the
        // refusal below cannot be the one for an unknown version.
        ASSERT_TRUE(mod_scan_packages(mod_runtime_get(), &message)) << message;
        ASSERT_EQ(provider->provider_version_count(nullptr, "pack"), 2) << "the scan follows the link";
        const std::string before = tree_of(outside);
        // Guards the comparison further down: two empty listings would also be equal, so the
        // folder of version 1.0 must be in the first one.
        ASSERT_NE(before.find("1.0;"), std::string::npos) << before;

        // No feature is on and 2.0 was installed last, a state in which 1.0 could be removed from
        // an ordinary folder. The link is what makes the difference.
        EXPECT_EQ(provider->provider_remove(nullptr, "pack", "1.0"), 0);
        EXPECT_EQ(std::string(provider->provider_error(nullptr)),
                  "Cannot remove package version: the package folder lies outside the mods root.");
        EXPECT_EQ(tree_of(outside), before);
        EXPECT_EQ(provider->provider_version_count(nullptr, "pack"), 2);
        // Removes the link itself and not the folder it leads to.
        fs::remove(c.link);
    }
}

// Reads three options of different types by index, then sets good and bad values by id. Options
// are numbered in manifest order: "on" is 0, "mode" is 1 and "n" is 2.
TEST_F(ModRuntimeTest, FeatureOptionsChoicesAndTheirValidation) {
    const std::string body = feature_block("f", "F") +
                             "[[option]]\nfeature = \"f\"\nid = \"on\"\nlabel = \"Switch\"\ntype = \"boolean\"\n\n"
                             "[[option]]\nfeature = \"f\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\n"
                             "default = \"a\"\n\n[[option.choice]]\nvalue = \"a\"\nlabel = \"Alpha\"\n\n"
                             "[[option.choice]]\nvalue = \"b\"\nlabel = \"Beta\"\n\n"
                             "[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"Count\"\ntype = \"integer\"\n"
                             "default = 0\nmin = 0\nmax = 10\nstep = 5\n\n";
    ASSERT_TRUE(install_manifest("opts", "1.0", "Opts", body));
    mod_option_info option;
    ASSERT_EQ(provider->provider_feature_option_get(nullptr, "opts", "f", 2, &option), 1);
    EXPECT_STREQ(option.id, "n");
    EXPECT_EQ(option.type, 2);
    EXPECT_EQ(option.max, 10);
    EXPECT_EQ(option.step, 5);
    EXPECT_EQ(provider->provider_feature_option_get(nullptr, "opts", "f", 3, &option), 0);
    EXPECT_EQ(provider->provider_feature_option_get(nullptr, "opts", "f", -1, &option), 0);
    EXPECT_EQ(provider->provider_feature_option_get(nullptr, "opts", "g", 0, &option), 0);
    mod_choice_info choice;
    // Choices are also numbered in manifest order, so index 1 is "b" with the label "Beta", and
    // index 2 is one past the end.
    ASSERT_EQ(provider->provider_feature_choice_get(nullptr, "opts", "f", "mode", 1, &choice), 1);
    EXPECT_STREQ(choice.label, "Beta");
    EXPECT_EQ(provider->provider_feature_choice_get(nullptr, "opts", "f", "mode", 2, &choice), 0);

    // The rows run in order, and for each option a refused value comes before an accepted one. The
    // empty error expected after the accepted value therefore shows that success clears the
    // previous message. For "n", 3 is within 0 to 10 but is not a multiple of the step 5.
    struct row {
        const char *option, *value;
        bool ok;
        const char *error;
    } rows[] = {
        {"on", "yes", false, "Switch must be true or false"},
        {"on", "true", true, ""},
        {"mode", "c", false, "Mode has an unknown choice"},
        {"mode", "b", true, ""},
        {"n", "3", false, "Count is outside its allowed range"},
        {"n", "10", true, ""},
    };
    for (const row &r : rows) {
        EXPECT_EQ(provider->provider_feature_set_option(nullptr, "opts", "f", r.option, r.value), r.ok ? 1 : 0)
            << r.option << "=" << r.value;
        EXPECT_EQ(std::string(provider->provider_error(nullptr)), r.error);
    }
    // The record keeps the chosen value apart from the default, which is "false" for a boolean
    // that names none.
    ASSERT_EQ(provider->provider_feature_option_get(nullptr, "opts", "f", 0, &option), 1);
    EXPECT_STREQ(option.value, "true");
    EXPECT_STREQ(option.default_value, "false");
    EXPECT_FALSE(mod_runtime_get().package_states["opts"].features["f"].enabled) << "the feature stays off";
    EXPECT_EQ(provider->provider_feature_set_option(nullptr, "opts", "f", "none", "1"), 0);
    EXPECT_EQ(provider->provider_feature_enable(nullptr, "opts", "nope", 1), 0);
}

// Builds the wrapper on no provider at all. It must then serve its own single package and answer
// the remaining calls by itself, without anything to forward them to.
TEST_F(ModRuntimeTest, HdMode7StandsAloneOverAnEmptyTable) {
    // The binding below holds pointers to these locals. The wrapper writes accepted values
    // straight into them and sets `dirty`, so they have to outlive every use of `wrapped`.
    uint8_t enabled = 1, dirty = 0;
    uint32_t scale = 8, supersample = 1;
    hdm7_settings_binding settings = {&enabled, &scale, &supersample, &dirty};
    mod_provider wrapped;
    hdm7_provider_install(nullptr, &settings, &wrapped);
    EXPECT_EQ(wrapped.provider_package_count(nullptr), 1);
    EXPECT_EQ(wrapped.provider_feature_count(nullptr), 1);
    mod_package_info package;
    ASSERT_EQ(wrapped.provider_package_get(nullptr, 0, &package), 1);
    EXPECT_STREQ(package.id, "snes-hd-mode7");
    EXPECT_STREQ(package.version, "1");
    EXPECT_STREQ(package.status, "");
    EXPECT_EQ(package.option_count, 2);
    EXPECT_EQ(package.removable, 0);
    mod_feature_info feature;
    ASSERT_EQ(wrapped.provider_feature_get(nullptr, 0, &feature), 1);
    EXPECT_STREQ(feature.feature_id, "gpu-mode7");
    EXPECT_STREQ(feature.group, "Presentation");
    EXPECT_STREQ(feature.status, "Enabled");
    // With no provider below there is nothing to commit, and the call reports success.
    EXPECT_EQ(wrapped.provider_commit(nullptr, "rom.sfc"), 1);
    // The wrapper has no version slots of its own, so they stay null here. The next test finds
    // them taken over from the provider below.
    EXPECT_EQ(wrapped.provider_version_count, nullptr);
    EXPECT_EQ(wrapped.provider_version_get, nullptr);

    // The last two columns are the settings expected after the row, and they carry on from row to
    // row: once "064" is accepted, refused values leave the scale at 64. That text is read as
    // decimal, since octal would give 52. 65 and 0 lie just outside the range, "8x" has trailing
    // text, and 99999999999 does not fit in 32 bits. For supersample 4 is accepted and 5 is
    // refused.
    struct row {
        const char *option, *value;
        int ok;
        uint32_t scale, supersample;
    } rows[] = {
        {"scale", "064", 1, 64, 1}, {"scale", "65", 0, 64, 1},  {"scale", "0", 0, 64, 1},
        {"scale", "", 0, 64, 1},    {"scale", "8x", 0, 64, 1},  {"scale", "99999999999", 0, 64, 1},
        {"supersample", "0004", 1, 64, 4}, {"supersample", "5", 0, 64, 4}, {"other", "1", 0, 64, 4},
        {nullptr, "1", 0, 64, 4},
    };
    for (const row &r : rows) {
        // Reset for each row, so `dirty` can be compared with r.ok: an accepted value sets it and
        // a refused one leaves it at 0.
        dirty = 0;
        EXPECT_EQ(wrapped.provider_feature_set_option(nullptr, "snes-hd-mode7", "gpu-mode7", r.option, r.value), r.ok)
            << (r.option ? r.option : "(null)") << "=" << r.value;
        EXPECT_EQ(scale, r.scale);
        EXPECT_EQ(supersample, r.supersample);
        EXPECT_EQ(dirty, r.ok);
    }
    // Unlike the runtime's own table, the wrapper does accept package-level options, and they
    // reach the same settings as the feature-level calls.
    ASSERT_EQ(wrapped.provider_set_option(nullptr, "snes-hd-mode7", "scale", "12"), 1);
    mod_option_info option;
    // A null feature id is accepted here. The current value is 12 while the default stays 8, so
    // the default is not taken from the bound variable.
    ASSERT_EQ(wrapped.provider_feature_option_get(nullptr, "snes-hd-mode7", nullptr, 0, &option), 1);
    EXPECT_STREQ(option.value, "12");
    EXPECT_STREQ(option.default_value, "8");
    EXPECT_STREQ(option.label, "HD detail");
    ASSERT_EQ(wrapped.provider_option_get(nullptr, "snes-hd-mode7", 1, &option), 1);
    EXPECT_STREQ(option.id, "supersample");
    EXPECT_EQ(option.max, 4);
    EXPECT_EQ(wrapped.provider_feature_option_get(nullptr, "snes-hd-mode7", "gpu-mode7", 2, &option), 0);

    dirty = 0;
    // Switching the feature off writes 0 through the binding and marks the settings as changed,
    // and the next record reads the new state back.
    ASSERT_EQ(wrapped.provider_feature_enable(nullptr, "snes-hd-mode7", "gpu-mode7", 0), 1);
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(dirty, 1);
    ASSERT_EQ(wrapped.provider_feature_get(nullptr, 0, &feature), 1);
    EXPECT_STREQ(feature.status, "Native resolution");
    EXPECT_EQ(feature.enabled, 0);
    // The package id is the wrapper's own but the feature id is not, so the call is not handled
    // here and the HD setting must not change.
    EXPECT_EQ(wrapped.provider_feature_enable(nullptr, "snes-hd-mode7", "other", 1), 0) << "forwarded to nothing";
    EXPECT_EQ(enabled, 0);
}

// Puts the wrapper over the real runtime. Rows from below keep their indexes and the HD row is
// added after them, so an index can be passed down unchanged until the provider's rows run out.
TEST_F(ModRuntimeTest, HdMode7ComesLastOverTheRuntime) {
    ASSERT_TRUE(install_manifest("alpha", "1.0", "Alpha", feature_block("a1", "A1") + feature_block("a2", "A2")));
    ASSERT_TRUE(install_manifest("beta", "1.0", "Beta", feature_block("b1", "B1") + feature_block("b2", "B2")));
    uint8_t enabled = 0, dirty = 0;
    uint32_t scale = 8, supersample = 1;
    hdm7_settings_binding settings = {&enabled, &scale, &supersample, &dirty};
    mod_provider wrapped;
    hdm7_provider_install(provider, &settings, &wrapped);
    // The slot holds the same function pointer, so version queries go straight to the runtime.
    EXPECT_EQ(wrapped.provider_version_count, provider->provider_version_count);
    EXPECT_STREQ(wrapped.package_extension, ".snesmod");
    ASSERT_EQ(wrapped.provider_package_count(nullptr), 3);
    // The two packages have four features, the runtime adds its capture feature for five, and the
    // wrapper's own makes six. The HD feature is therefore at index 5, and 6 is out of range.
    ASSERT_EQ(wrapped.provider_feature_count(nullptr), 6) << "two packages and five features below it";
    mod_package_info package;
    ASSERT_EQ(wrapped.provider_package_get(nullptr, 2, &package), 1);
    EXPECT_STREQ(package.id, "snes-hd-mode7");
    ASSERT_EQ(wrapped.provider_package_get(nullptr, 1, &package), 1);
    EXPECT_STREQ(package.id, "beta");
    mod_feature_info feature;
    ASSERT_EQ(wrapped.provider_feature_get(nullptr, 5, &feature), 1);
    EXPECT_STREQ(feature.feature_id, "gpu-mode7");
    EXPECT_STREQ(feature.status, "Native resolution");
    EXPECT_EQ(wrapped.provider_feature_get(nullptr, 6, &feature), 0);
    ASSERT_EQ(wrapped.provider_feature_get(nullptr, 0, &feature), 1);
    EXPECT_STREQ(feature.feature_id, "a1");

    // Calls for other packages reach the runtime unchanged.
    ASSERT_EQ(wrapped.provider_feature_enable(nullptr, "beta", "b2", 1), 1);
    EXPECT_TRUE(mod_runtime_get().package_states["beta"].features["b2"].enabled);
    EXPECT_EQ(wrapped.provider_enable(nullptr, nullptr, 1), 0);
    // The ROM is the one the runtime was initialised for, and it is also the target named by both
    // packages.
    EXPECT_EQ(wrapped.provider_commit(nullptr, rom.string().c_str()), 1) << wrapped.provider_error(nullptr);
    // None of the forwarded calls touched the HD setting.
    EXPECT_EQ(enabled, 0);
}
