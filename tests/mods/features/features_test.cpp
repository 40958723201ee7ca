// Feature switching: requirement chains, cycles, plugin rivals, dependents,
// defaults and option values; plus the shared lookups they stand on.
#include "mods/mod_records.h"

#include "core/runtime/links.h"
#include "mods/mod_install.h"

#include <gtest/gtest.h>

namespace {

mod_feature feature(const std::string &id, std::vector<std::string> requires_refs = {},
                    std::vector<std::string> plugins = {}, bool default_enabled = false) {
    mod_feature f;
    f.id = id;
    f.name = id;
    f.requires_refs = std::move(requires_refs);
    f.plugins = std::move(plugins);
    f.default_enabled = default_enabled;
    return f;
}

// The returned reference points into runtime.installed, so a test can edit the package after
// adding it and the runtime sees the change. An id and version already present has these four
// fields overwritten in place.
mod_package &add_package(mod_runtime &runtime, const std::string &id, std::vector<mod_feature> features,
                         const std::string &version = "1.0.0") {
    mod_package &p = runtime.installed[id][version];
    p.id = id;
    p.version = version;
    p.name = id;
    p.features = std::move(features);
    return p;
}

const mod_package &pkg(const mod_runtime &runtime, const std::string &id) { return *mod_active_package(runtime, id); }

bool on(mod_runtime &runtime, const std::string &reference) {
    mod_feature_ref ref = mod_resolve_feature_ref(runtime, reference);
    return ref.feature && mod_feature_enabled(runtime, *ref.package, *ref.feature);
}

// ASSERT_TRUE returns from this helper only; the calling test goes on with the failure recorded.
void enable(mod_runtime &runtime, const std::string &reference) {
    mod_feature_ref ref = mod_resolve_feature_ref(runtime, reference);
    ASSERT_TRUE(ref.feature) << reference;
    mod_enable_feature(runtime, *ref.package, *ref.feature, 0);
}

void disable(mod_runtime &runtime, const std::string &reference) {
    mod_feature_ref ref = mod_resolve_feature_ref(runtime, reference);
    ASSERT_TRUE(ref.feature) << reference;
    mod_disable_feature(runtime, *ref.package, *ref.feature);
}

} // namespace

// Each feature but the last requires the next: f0 needs f1, and so on to f19. Switching on f0
// pulls in 17 more, f1 to f17, and stops there, so f18 and f19 stay off.
TEST(FeatureSwitching, RequirementChainOfTwenty) {
    mod_runtime runtime;
    std::vector<mod_feature> chain;
    for (int i = 0; i < 20; ++i) {
        std::vector<std::string> next;
        if (i + 1 < 20)
            next.push_back("chain/f" + std::to_string(i + 1));
        chain.push_back(feature("f" + std::to_string(i), next));
    }
    add_package(runtime, "chain", chain);
    enable(runtime, "chain/f0");
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(on(runtime, "chain/f" + std::to_string(i)), i < 18) << "f" << i;
    // Features reached through a requirement are recorded as explicit choices just like the one
    // asked for; f18, past the limit, has no such mark.
    EXPECT_TRUE(runtime.package_states["chain"].features["f17"].explicit_choice);
    EXPECT_FALSE(runtime.package_states["chain"].features["f18"].explicit_choice);
    // The 18th requires a feature that is off, so the dependents rule unwinds all of them.
    mod_disable_unmet_dependents(runtime);
    // f17 goes off because f18 is off, then f16 because f17 is, and so back to f0; one call has to
    // carry this through the whole chain.
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(on(runtime, "chain/f" + std::to_string(i))) << "f" << i;
}

TEST(FeatureSwitching, TableOfCases) {
    struct step {
        char action; // '+' enable, '-' disable, 'd' dependents rule
        const char *ref;
    };
    struct row {
        const char *what;
        std::vector<step> steps;
        std::vector<std::string> expect_on;
    };
    // In the dependents row, p/a brings on p/b and p/c, and q/top goes on over p/a. With p/c off,
    // the rule drops p/b, then p/a, then q/top, leaving def/on. In the row for lone/f the required
    // feature exists in no package and lone/f stays on: a requirement has to be present and off to
    // count as unmet.
    const std::vector<row> rows = {
        {"requires follow transitively", {{'+', "p/a"}}, {"p/a", "p/b", "p/c", "def/on"}},
        {"a cycle ends", {{'+', "cyc/x"}}, {"cyc/x", "cyc/y", "def/on"}},
        {"rivals: the other claimant goes off", {{'+', "r1/one"}, {'+', "r2/two"}}, {"r2/two", "def/on"}},
        {"rivals: and back again", {{'+', "r2/two"}, {'+', "r1/one"}}, {"r1/one", "def/on"}},
        {"a feature without plugins has no rivals", {{'+', "r1/one"}, {'+', "p/c"}}, {"p/c", "r1/one", "def/on"}},
        {"dependents follow a requirement turned off",
         {{'+', "p/a"}, {'+', "q/top"}, {'-', "p/c"}, {'d', ""}},
         {"def/on"}},
        {"missing requirements switch nothing off", {{'+', "lone/f"}, {'d', ""}}, {"lone/f", "def/on"}},
        {"defaults hold until switched", {}, {"def/on"}},
        {"a switched-off default stays off", {{'-', "def/on"}, {'d', ""}}, {}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        mod_runtime runtime;
        add_package(runtime, "p", {feature("a", {"p/b"}), feature("b", {"p/c"}), feature("c")});
        add_package(runtime, "q", {feature("top", {"p/a"})});
        add_package(runtime, "cyc", {feature("x", {"cyc/y"}), feature("y", {"cyc/x"})});
        add_package(runtime, "r1", {feature("one", {}, {"shared.plugin", "solo.one"})});
        // The two lists share one name, shared.plugin, at different positions; one name in common
        // is enough to make rivals, whatever else the lists hold.
        add_package(runtime, "r2", {feature("two", {}, {"other", "shared.plugin"})});
        add_package(runtime, "lone", {feature("f", {"absent/thing"})});
        add_package(runtime, "def", {feature("on", {}, {}, true)});
        for (const step &s : r.steps) {
            if (s.action == '+')
                enable(runtime, s.ref);
            else if (s.action == '-')
                disable(runtime, s.ref);
            else
                mod_disable_unmet_dependents(runtime);
        }
        // Collects from the full feature list rather than from the expected names, so a feature
        // that is on without being expected fails the row too.
        std::vector<std::string> now_on;
        for (const mod_feature_ref &ref : mod_list_features(runtime))
            if (mod_feature_enabled(runtime, *ref.package, *ref.feature))
                now_on.push_back(ref.package->id + "/" + ref.feature->id);
        std::vector<std::string> expected = r.expect_on;
        std::sort(expected.begin(), expected.end());
        std::sort(now_on.begin(), now_on.end());
        EXPECT_EQ(now_on, expected);
    }
}

TEST(FeatureSwitching, NewDefaultsReachOnlyUnswitchedFeatures) {
    mod_runtime runtime;
    mod_package &p = add_package(runtime, "p", {feature("f"), feature("g")});
    EXPECT_FALSE(on(runtime, "p/f"));
    // p refers to the package inside the runtime, so this changes what the lookup reads. p/f has
    // no recorded switch and follows the new default at once.
    p.features[0].default_enabled = true; // an updated manifest
    p.features[1].default_enabled = true;
    EXPECT_TRUE(on(runtime, "p/f"));
    // Once switched, p/g has a recorded choice, and that wins over its default of true.
    disable(runtime, "p/g");
    EXPECT_FALSE(on(runtime, "p/g"));
}

TEST(FeatureSwitching, EngineOwnedFeatureFollowsCoverageCapture) {
    // The environment outranks the mod's input in coverage capture's decision.
    setenv("VENDREL_TIER2_CAPTURE", "off", 1);
    mod_runtime runtime;
    runtime.installed[kCoveragePackageId][kCoveragePackageVersion] = mod_builtin_coverage_package(runtime);
    const std::string capture = std::string(kCoveragePackageId) + "/capture";
    enable(runtime, capture);
    // The choice is stored even while the environment overrules it, so stored state and effective
    // state differ here.
    EXPECT_TRUE(runtime.package_states[kCoveragePackageId].features["capture"].enabled);
    EXPECT_FALSE(on(runtime, capture)) << "the environment forces it off";
    EXPECT_STREQ(coverage_decision_source(), "environment");
    // No second enable is needed: with the variable gone, the choice stored earlier decides again.
    unsetenv("VENDREL_TIER2_CAPTURE");
    EXPECT_TRUE(on(runtime, capture));
    EXPECT_STREQ(coverage_decision_source(), "mod");
    // The capture decision is asked for without a runtime, so it is shared by the process;
    // switching off here also keeps it from staying on for later tests.
    disable(runtime, capture);
    EXPECT_FALSE(coverage_is_capturing());
}

TEST(FeatureSwitching, OptionValues) {
    mod_runtime runtime;
    mod_package &p = add_package(runtime, "p", {feature("f")});
    mod_option option;
    option.feature = "f";
    option.id = "speed";
    option.default_value = "3";
    p.options.push_back(option);
    EXPECT_EQ(mod_option_value(runtime, p, p.features[0], p.options[0]), "3");
    runtime.package_states["p"].features["f"].values["speed"] = "7";
    EXPECT_EQ(mod_option_value(runtime, p, p.features[0], p.options[0]), "7") << "even while the feature is off";
}

TEST(Lookups, ActiveVersionsReferencesAndDefaults) {
    mod_runtime runtime;
    add_package(runtime, "pkg", {feature("feat/x"), feature("feat")}, "1.9");
    add_package(runtime, "pkg", {feature("feat")}, "1.10");
    add_package(runtime, "solo", {feature("solo")});
    // Nothing is selected, and 1.9 wins over 1.10: as text '9' sorts after '1', whereas a numeric
    // comparison would put 1.10 last.
    EXPECT_EQ(pkg(runtime, "pkg").version, "1.9");
    runtime.package_states["pkg"].version = "1.10";
    EXPECT_EQ(pkg(runtime, "pkg").version, "1.10");
    runtime.package_states["pkg"].version = "0.1"; // no longer installed
    EXPECT_EQ(pkg(runtime, "pkg").version, "1.9");
    EXPECT_EQ(runtime.package_states["pkg"].version, "0.1") << "the selection is kept";

    // The reference splits at its first slash: package pkg, feature feat/x. Version 1.9 is active
    // here, and it is the one that has feat/x; 1.10 has just feat.
    EXPECT_EQ(mod_resolve_feature_ref(runtime, "pkg/feat/x").feature->id, "feat/x");
    // A reference without a slash works where package and feature share the id; a leading slash
    // leaves the package part empty and finds nothing.
    EXPECT_EQ(mod_resolve_feature_ref(runtime, "solo").feature->id, "solo");
    EXPECT_EQ(mod_resolve_feature_ref(runtime, "/solo").feature, nullptr);
    EXPECT_EQ(mod_active_package(runtime, "nothing"), nullptr);

    mod_package p;
    p.options.push_back({});
    p.options[0].feature = "a";
    p.options[0].id = "o";
    EXPECT_EQ(mod_package_find_option(p, "b", "o"), nullptr);
    EXPECT_NE(mod_package_find_option(p, "a", "o"), nullptr);

    mod_option option;
    EXPECT_EQ(option.type, MOD_OPTION_BOOLEAN);
    EXPECT_EQ(option.default_value, "false");
    EXPECT_EQ(option.min, 0);
    EXPECT_EQ(option.max, 1);
    EXPECT_EQ(option.step, 1);
    EXPECT_TRUE(mod_resource{}.required);
    EXPECT_EQ(mod_feature{}.group, "General");
    EXPECT_TRUE(mod_plan{}.ok);
}
