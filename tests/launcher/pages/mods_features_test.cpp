// The Features tab's rules, its pieces and the option editors, on a test
// provider that fills what the mod runtime never sets: author links, the
// developer badge, the camera block, text and binding options, a decimal
// slider, read-only options, refusals and locked engine-owned features.
#include "launcher/binds/binds.h"
#include "launcher/pages/mods.h"
#include "tests/launcher/pages/headless_ui.h"
#include "tests/launcher/pages/picker_answers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using headless::has;

// Value-initialisation leaves every field not written here at zero or empty: switched off, not
// engine-owned, no options, no author links. A test sets only the fields it is about. Each
// snprintf cuts an overlong text to its field and ends it, and the "%s" format keeps percent signs
// in a name such as "Cam %s %d" as plain characters.
mod_feature_info make_feature(const char *package, const char *id, const char *name, const char *group = "")
{
    mod_feature_info f{};
    std::snprintf(f.package_id, sizeof f.package_id, "%s", package);
    std::snprintf(f.feature_id, sizeof f.feature_id, "%s", id);
    std::snprintf(f.name, sizeof f.name, "%s", name);
    std::snprintf(f.group, sizeof f.group, "%s", group);
    return f;
}

// The type is a plain int, so a test can pass a number as well as a MOD_OPTION_INFO_ constant;
// detail_fixture does so with 3 and 4. Range, step, slider and read-only stay zero until the test
// sets them, so an integer option needs its min and max filled in afterwards.
mod_option_info make_option(const char *id, const char *label, int type, const char *value)
{
    mod_option_info o{};
    std::snprintf(o.id, sizeof o.id, "%s", id);
    std::snprintf(o.label, sizeof o.label, "%s", label);
    std::snprintf(o.value, sizeof o.value, "%s", value);
    o.type = type;
    return o;
}

// ---- The test provider ----

struct test_feature {
    mod_feature_info info{};
    // info.option_count is a separate field and does not follow this vector. t_option_get goes by
    // the vector's size, so a test that fills the vector has to set the count as well.
    std::vector<mod_option_info> options;
    // One list for the whole feature: t_choice_get ignores the option id, so every choice option
    // of the feature is served the same entries.
    std::vector<mod_choice_info> choices;
    std::vector<mod_resource_info> resources;
};

// All callbacks below work on the one global g and ignore their context argument. Nothing resets
// it between tests, so a test that draws the tab or calls the provider begins with g =
// test_state{}; otherwise features, calls or a cleared error text would carry over from the test
// before.
struct test_state {
    std::vector<test_feature> features;
    // What the callbacks that change something were asked to do, in order: "on one", "off one",
    // "set flag=true", "path pack=/music/Other". Reads are not recorded.
    std::vector<std::string> calls;
    std::string error = "Refused by the test provider.";
    // Makes t_set_option answer 0. Switching a feature and setting a path take no notice of it.
    bool refuse_options = false;
} g;

int t_count(void *) { return (int)g.features.size(); }

int t_get(void *, int i, mod_feature_info *out)
{
    // The index is checked at both ends, and out of range the answer is 0 with *out untouched. In
    // range the caller gets a copy, so a later t_enable or t_set_option shows only in the next
    // read.
    if (i < 0 || i >= (int)g.features.size())
        return 0;
    *out = g.features[(size_t)i].info;
    return 1;
}

// Both ids must match, since several features may share a package id. The pointer leads into
// g.features, so it is good only until that vector is assigned or grows; the callbacks look it up
// anew on each call. An unknown pair gives null, which the callers turn into 0.
test_feature *find(const char *package, const char *feature)
{
    for (test_feature &f : g.features)
        if (!std::strcmp(f.info.package_id, package) && !std::strcmp(f.info.feature_id, feature))
            return &f;
    return nullptr;
}

int t_option_get(void *, const char *package, const char *feature, int i, mod_option_info *out)
{
    test_feature *f = find(package, feature);
    if (!f || i < 0 || i >= (int)f->options.size())
        return 0;
    *out = f->options[(size_t)i];
    return 1;
}

int t_choice_get(void *, const char *package, const char *feature, const char *, int i, mod_choice_info *out)
{
    test_feature *f = find(package, feature);
    if (!f || i < 0 || i >= (int)f->choices.size())
        return 0;
    *out = f->choices[(size_t)i];
    return 1;
}

int t_enable(void *, const char *package, const char *feature, int enable)
{
    // Recorded before the lookup, so the log tells whether the provider was asked at all, not
    // whether it agreed. Tests rely on that when they expect an empty log.
    g.calls.push_back(std::string(enable ? "on " : "off ") + feature);
    test_feature *f = find(package, feature);
    if (!f)
        return 0;
    f->info.enabled = enable;
    return 1;
}

int t_set_option(void *, const char *package, const char *feature, const char *option, const char *value)
{
    // Recorded before the refusal below, so a refused write is in the log while the stored value
    // stays as it was.
    g.calls.push_back(std::string("set ") + option + "=" + value);
    test_feature *f = find(package, feature);
    if (!f || g.refuse_options)
        return 0;
    // An option id that matches nothing still ends in 1, so a test has to compare the stored value
    // and not only the absence of an error.
    for (mod_option_info &o : f->options)
        if (!std::strcmp(o.id, option))
            std::snprintf(o.value, sizeof o.value, "%s", value);
    return 1;
}

// The pointer is to g.error's own characters and holds only until that string changes. A test
// clears the string to get an empty message from the provider.
const char *t_error(void *) { return g.error.c_str(); }

int t_resource_count(void *, const char *package, const char *feature)
{
    test_feature *f = find(package, feature);
    return f ? (int)f->resources.size() : 0;
}

int t_resource_get(void *, const char *package, const char *feature, int i, mod_resource_info *out)
{
    test_feature *f = find(package, feature);
    if (!f || i < 0 || i >= (int)f->resources.size())
        return 0;
    *out = f->resources[(size_t)i];
    return 1;
}

int t_resource_set(void *, const char *package, const char *feature, const char *resource, const char *path)
{
    // An empty path is how a choice is cleared, so clearing "pack" is logged as "path pack=" with
    // nothing after the equals sign.
    g.calls.push_back(std::string("path ") + resource + "=" + path);
    test_feature *f = find(package, feature);
    if (!f)
        return 0;
    for (mod_resource_info &r : f->resources)
        if (!std::strcmp(r.id, resource))
            std::snprintf(r.path, sizeof r.path, "%s", path);
    return 1;
}

// The table is static, so the pointer stays valid after the return, and it is filled again on each
// call. Tests that need another behaviour copy it and change the copy. The context stays null
// because the callbacks use g, and the package-level operations are left null too.
const mod_provider *test_provider()
{
    static mod_provider p;
    p = mod_provider{};
    p.provider_feature_count = t_count;
    p.provider_feature_get = t_get;
    p.provider_feature_option_get = t_option_get;
    p.provider_feature_choice_get = t_choice_get;
    p.provider_feature_enable = t_enable;
    p.provider_feature_set_option = t_set_option;
    p.provider_error = t_error;
    p.provider_feature_resource_count = t_resource_count;
    p.provider_feature_resource_get = t_resource_get;
    p.provider_feature_resource_set_path = t_resource_set;
    p.package_extension = ".snesmod";
    p.package_label = "Vendrel mod package (.snesmod)";
    return &p;
}

launcher_host_config host_with(const mod_provider *provider)
{
    // Only the pointer to the provider is stored. The provider has to live as long as the host is
    // in use, and a change made to it later is seen through the same pointer.
    launcher_host_config h{};
    h.console_label = "SUPER NINTENDO";
    h.mod_provider = provider;
    return h;
}

// ---- Rules ----

TEST(ModFeatureRules, VisibilityAndLock)
{
    // Both tables have no callbacks; they differ only in engine_features_locked. The rows say that
    // an ordinary feature is visible and unlocked whatever its switch, that an engine-owned one is
    // locked exactly when the provider locks them, and that it is visible only when it is enabled
    // and not locked. A null provider counts as one without a lock.
    mod_provider unlocked{}, locked{};
    locked.engine_features_locked = 1;
    struct row {
        int engine_owned, enabled;
        const mod_provider *provider;
        int visible, locked_result;
    } rows[] = {
        {0, 0, &locked, 1, 0},   {0, 1, &locked, 1, 0},   {1, 1, &locked, 0, 1}, {1, 0, &locked, 0, 1},
        {1, 1, &unlocked, 1, 0}, {1, 0, &unlocked, 0, 0}, {1, 1, nullptr, 1, 0},
    };
    for (const row &r : rows) {
        mod_feature_info f = make_feature("p", "f", "F");
        f.engine_owned = r.engine_owned;
        f.enabled = r.enabled;
        EXPECT_EQ(mod_feature_visible(r.provider, &f), r.visible) << r.engine_owned << r.enabled;
        EXPECT_EQ(mod_feature_locked(r.provider, &f), r.locked_result) << r.engine_owned << r.enabled;
    }
}

TEST(ModFeatureRules, SearchHaystackAndOrder)
{
    mod_feature_info f = make_feature("pkg.id", "feat-id", "Shiny Water", "Visuals");
    std::snprintf(f.package_author, sizeof f.package_author, "%s", "Ann");
    std::snprintf(f.status, sizeof f.status, "%s", "Needs attention");
    // The search is one case-insensitive substring over the fields joined with spaces, not a match
    // word by word. "water feat-id" runs from the end of the name into the feature id and "visuals
    // ann" from the group into the author, while "shinywater" fails because the space counts. The
    // maturity adds a word of its own: 1 gives "experimental", 2 gives "developer", 0 gives
    // neither.
    struct row {
        const char *search;
        int maturity, matches;
    } rows[] = {
        {"", 0, 1},           {"SHINY", 0, 1},           {"water feat-id", 1, 1}, {"visuals ann", 0, 1},
        {"pkg.ID", 0, 1},     {"needs attention", 0, 1}, {"experimental", 0, 0},  {"Experimental", 1, 1},
        {"EXPERIMENTAL", 2, 0}, {"developer", 2, 1},     {"shinywater", 0, 0},
    };
    for (const row &r : rows) {
        f.maturity = r.maturity;
        EXPECT_EQ(mod_feature_matches(r.search, &f), r.matches) << r.search << " " << r.maturity;
    }
    // Group, then name, package id, feature id; byte-wise, so upper case first.
    mod_feature_info a = make_feature("p", "x", "Beta", "A"), b = make_feature("p", "x", "Alpha", "B"),
                     c = make_feature("p", "x", "alpha", "A"), d = make_feature("q", "x", "Beta", "A"),
                     e = make_feature("q", "y", "Beta", "A");
    // The group decides before the name: "Beta" in group A comes before "Alpha" in group B.
    EXPECT_TRUE(mod_feature_order(&a, &b));
    // Same group, so the names decide by their bytes: "B" is 66 and "a" is 97, which puts "Beta"
    // before "alpha".
    EXPECT_TRUE(mod_feature_order(&a, &c));
    // Group and name are equal here, so package id p comes before q; the next line gets as far as
    // the feature id, x before y.
    EXPECT_TRUE(mod_feature_order(&a, &d));
    EXPECT_TRUE(mod_feature_order(&d, &e));
    // A feature does not come before itself. A comparison that said otherwise would not be a
    // strict ordering, which the standard sort requires.
    EXPECT_FALSE(mod_feature_order(&e, &e));
}

TEST(ModOptionRules, IntegerClampAndGridInWideArithmetic)
{
    // A stored text that is not wholly a number in the int64 range is shown as the minimum:
    // "12abc" gives 5, and twenty nines give 0, not the maximum 10. A number off the grid is shown
    // as it is. Storing clamps first and then rounds down to a step counted from the minimum, so
    // 57 with step 10 becomes 50 and 150 becomes 100. A step of 0 leaves 6 as 6.
    struct row {
        const char *value;
        int64_t min, max, step;
        int64_t current;     // shown
        int64_t edited;      // typed
        int64_t stored;      // written back
    } rows[] = {
        {"57", 0, 100, 10, 57, 57, 50},
        {"x", 0, 100, 10, 0, 150, 100},
        {"12abc", 5, 100, 10, 5, -3, 5},
        {"", -7, 7, 0, -7, 6, 6},
        {"-9223372036854775808", INT64_MIN, INT64_MAX, 2, INT64_MIN, INT64_MAX, INT64_MAX - 1},
        {"0", INT64_MIN, INT64_MAX, 3, 0, INT64_MAX, INT64_MAX},
        {"1", INT64_MIN, INT64_MAX, 1000, 1, INT64_MIN, INT64_MIN},
        {"9223372036854775807", INT64_MIN, INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX - 1},
        {"99999999999999999999", 0, 10, 1, 0, 10, 10},
    };
    for (const row &r : rows) {
        mod_option_info o = make_option("n", "N", MOD_OPTION_INFO_INTEGER, r.value);
        o.min = r.min;
        o.max = r.max;
        o.step = r.step;
        EXPECT_EQ(mod_option_integer_current(&o), r.current) << r.value;
        // Over the full range the distance from minimum to maximum is 2^64 - 1, which does not fit
        // a signed 64-bit number. It is odd, so step 2 ends one below the maximum; it divides by
        // 3, so step 3 reaches the maximum exactly. A grid counted from zero would miss it there,
        // which pins the minimum as the origin.
        EXPECT_EQ(mod_option_integer_commit(&o, r.edited), r.stored) << r.value;
    }
    char format[16];
    // The number of decimals is that of the smallest power of ten not below the divisor: 2 and 10
    // need one, 100 needs two, and 250 needs three because it lies between 100 and 1000.
    for (auto [divisor, expected] : std::vector<std::pair<int64_t, const char *>>{
             {2, "%.1f"}, {10, "%.1f"}, {100, "%.2f"}, {1000, "%.3f"}, {250, "%.3f"}}) {
        mod_option_slider_format(divisor, format, sizeof format);
        EXPECT_STREQ(format, expected) << divisor;
    }
}

TEST(ModOptionRules, BindingTextsAndJoin)
{
    // An empty code and "none" both read as a free slot. A code that is not understood is shown as
    // it stands instead of being dropped: a button past the fifth, a key number out of range, a
    // number with letters after it, or an unknown device such as "pad:3".
    struct row {
        const char *code, *text;
    } rows[] = {{"", "Add..."},         {"none", "Add..."},         {"wheel:up", "Wheel up"},
                {"wheel:down", "Wheel down"}, {"mouse:1", "Left mouse"}, {"mouse:2", "Middle mouse"},
                {"mouse:3", "Right mouse"}, {"mouse:4", "Mouse X1"},   {"mouse:5", "Mouse X2"},
                {"mouse:6", "mouse:6"},   {"key:4", "A"},             {"key:0", "key:0"},
                {"key:512", "key:512"},   {"key:4x", "key:4x"},       {"pad:3", "pad:3"}};
    char out[64];
    for (const row &r : rows) {
        mod_binding_text(r.code, out, sizeof out);
        EXPECT_STREQ(out, r.text) << r.code;
    }
    // Trailing "none" slots are dropped, but one before a used slot is kept, because a binding's
    // place in the list is its slot number: "key:5" in slot 1 is stored as "none,key:5". When all
    // three are free one "none" remains, so the result is not an empty text.
    struct join {
        const char *slots[3], *joined;
    } joins[] = {{{"key:4", "none", "none"}, "key:4"},
                 {{"none", "none", "none"}, "none"},
                 {{"none", "key:5", "none"}, "none,key:5"},
                 {{"key:4", "none", "mouse:1"}, "key:4,none,mouse:1"}};
    for (const join &j : joins) {
        char slots[3][32];
        // The function takes writable fixed-size slots, so the literals are copied into an array
        // of that shape first.
        for (int i = 0; i < 3; ++i)
            std::snprintf(slots[i], sizeof slots[i], "%s", j.slots[i]);
        mod_binding_join(slots, out, sizeof out);
        EXPECT_STREQ(out, j.joined);
    }
}

// ---- The tab on the test provider ----

TEST(FeaturesTab, NothingWithoutProviderFeatureSlotsOrWhileAJobRuns)
{
    headless::ui ui("nothing");
    mod_provider partial = *test_provider();
    // One missing operation is enough to make the tab draw nothing, even though all the others are
    // there and the provider has a feature to list.
    partial.provider_feature_set_option = nullptr;
    g = test_state{};
    g.features.push_back({make_feature("p", "f", "Feature"), {}, {}, {}});
    // The casts give both entries the same type; a braced list holding a bare nullptr and a
    // pointer to a non-const object would not deduce one.
    for (const mod_provider *p : {(const mod_provider *)nullptr, (const mod_provider *)&partial}) {
        launcher_host_config h = host_with(p);
        auto m = headless::model_for(h);
        std::string dump = ui.frames(2, [&] { mods_features_tab_draw(m.get(), ui.theme()); });
        EXPECT_TRUE(headless::labels(dump, "item").empty()) << dump;
        EXPECT_TRUE(headless::labels(dump, "text").empty()) << dump;
    }
    launcher_host_config h = host_with(test_provider());
    auto m = headless::model_for(h);
    // The provider is complete this time, so the running job alone is what keeps the tab empty.
    m->job_running = 1;
    std::string dump = ui.frames(2, [&] { mods_features_tab_draw(m.get(), ui.theme()); });
    EXPECT_TRUE(headless::labels(dump, "text").empty()) << dump;
}

// A group's name is the manifest's text: "A##B" heads its features whole
// (not "A"), and its header still folds them away when clicked.
TEST(FeaturesTab, AGroupNameHoldingDoubleHashesIsShownWhole)
{
    // Dear ImGui ends the visible part of a label at "##" and uses the rest only for the id. A
    // header passed through unchanged would read "A", the same as the second group, which is why
    // that group is here too.
    g = test_state{};
    g.features = {{make_feature("p", "f", "Feature", "A##B"), {}, {}, {}},
                  {make_feature("p", "g", "Other", "A"), {}, {}, {}}};
    launcher_host_config h = host_with(test_provider());
    auto m = headless::model_for(h);
    headless::ui ui("hash-group");
    auto body = [&] { mods_features_tab_draw(m.get(), ui.theme()); };
    std::string dump = ui.frames(2, body);
    std::optional<launcher_harness::dump_rect> header = launcher_harness::find_in_dump(dump, "item", "A##B");
    ASSERT_TRUE(header) << dump;
    EXPECT_TRUE(has(dump, "text", "A##B")) << dump;
    // The label in the dump alone does not prove the drawing. This counts the glyphs inside the
    // header's rectangle, which would be too few if only the part before the hashes were drawn.
    EXPECT_GE(headless::glyphs_drawn(*header), headless::visible_characters("A##B")) << dump;
    EXPECT_EQ(headless::rects(dump, "item", "A").size(), 1u) << "the group A is a header of its own\n" << dump;
    EXPECT_TRUE(has(dump, "text", "Feature p")) << dump;
    ASSERT_TRUE(ui.click_item("A##B", body));
    // The click changes the folded state, and the next frame draws the list with it. Here a list
    // row's text is the feature's name followed by its package id, so "Feature p" vanishes and
    // "Other p" of the other group stays.
    dump = ui.frame(body);
    EXPECT_FALSE(has(dump, "text", "Feature p")) << "folded\n" << dump;
    EXPECT_TRUE(has(dump, "text", "Other p")) << dump;
}

TEST(FeaturesTab, LockedEngineFeaturesAreNeitherListedNorSwitchedOff)
{
    g = test_state{};
    mod_feature_info engine = make_feature("engine", "coverage", "Coverage");
    engine.engine_owned = 1;
    engine.enabled = 1;
    mod_feature_info one = make_feature("p", "one", "One");
    one.enabled = 1;
    g.features = {{engine, {}, {}, {}}, {one, {}, {}, {}}, {make_feature("p", "two", "Two"), {}, {}, {}}};
    static mod_provider locked;
    // Assigned apart from the declaration, because a static's initialiser runs only once per
    // process. The last part of the test clears the lock, and a repeated run would otherwise start
    // with it cleared.
    locked = *test_provider();
    locked.engine_features_locked = 1;
    EXPECT_EQ(mod_visible_feature_count(&locked), 2);
    launcher_host_config h = host_with(&locked);
    auto m = headless::model_for(h);
    headless::ui ui("locked");
    auto body = [&] { mods_features_tab_draw(m.get(), ui.theme()); };
    std::string dump = ui.frames(2, body);
    EXPECT_FALSE(has(dump, "text", "Coverage engine")) << dump;
    EXPECT_TRUE(has(dump, "text", "One p")) << dump;
    // Features without a group stand under "General".
    EXPECT_TRUE(has(dump, "item", "General")) << dump;
    // The selection (index 0, the hidden feature) moves to the first listed.
    EXPECT_EQ(m->mods_selected_feature, 1);
    ASSERT_TRUE(ui.click_item("Disable all", body));
    // Only features that are on, and may be changed, are sent to the provider. "two" was already
    // off and the engine feature is locked, so neither shows in the log.
    EXPECT_EQ(g.calls, std::vector<std::string>{"off one"});
    EXPECT_EQ(g.features[0].info.enabled, 1);
    EXPECT_STREQ(m->mod_error_text, "All mod features disabled. Changes apply on PLAY.");
    // Unlocked, the enabled engine feature is listed and switched off too.
    g.calls.clear();
    // The click above switched this one off; it is on again so that the second round has two
    // features to switch off. Clearing the lock in the same object is enough, as the host holds a
    // pointer to it.
    g.features[1].info.enabled = 1;
    locked.engine_features_locked = 0;
    EXPECT_TRUE(has(ui.frames(2, body), "text", "Coverage engine")) << ui.dump();
    EXPECT_EQ(mods_disable_all(m.get()), 1);
    EXPECT_EQ(g.calls, (std::vector<std::string>{"off coverage", "off one"}));
}

TEST(FeaturesTab, ToggleRefusalsAndTheModelsVeto)
{
    g = test_state{};
    g.features = {{make_feature("p", "one", "One"), {}, {}, {}}};
    static mod_provider refusing;
    refusing = *test_provider();
    // A lambda without captures converts to the plain function pointer the table needs. This one
    // answers 0 and records nothing.
    refusing.provider_feature_enable = [](void *, const char *, const char *, int) { return 0; };
    launcher_host_config h = host_with(&refusing);
    auto m = headless::model_for(h);
    mod_feature_toggle(m.get(), &g.features[0].info, 1);
    EXPECT_STREQ(m->mod_error_text, "Refused by the test provider.");
    // With no text from the provider the model falls back to its own general message, so a refusal
    // is not left without a word.
    g.error.clear();
    mod_feature_toggle(m.get(), &g.features[0].info, 1);
    EXPECT_STREQ(m->mod_error_text, "The mod operation failed.");

    // While the model allows no mod changes the provider is not asked.
    launcher_host_config plain = host_with(test_provider());
    auto vetoed = headless::model_for(plain);
    // A requested stop bars mod changes. The empty log proves that the toggle ends before the
    // provider, and the same call after the flag is cleared proves that nothing else was in its
    // way.
    vetoed->stop_requested = 1;
    mod_feature_toggle(vetoed.get(), &g.features[0].info, 1);
    EXPECT_TRUE(g.calls.empty());
    EXPECT_EQ(g.features[0].info.enabled, 0);
    EXPECT_STREQ(vetoed->mod_error_text, "The mod operation failed.");
    vetoed->stop_requested = 0;
    mod_feature_toggle(vetoed.get(), &g.features[0].info, 1);
    EXPECT_EQ(g.calls, std::vector<std::string>{"on one"});
}

// The detail pane of a feature with everything the runtime never fills.
struct detail_fixture {
    // Fills g first, then the host, then the model, since the model is built from the host. The
    // second feature exists so that a test can select something else and leave this one's rows
    // undrawn.
    detail_fixture()
    {
        g = test_state{};
        mod_feature_info f = make_feature("dev.pack", "cam", "Cam %s %d", "Tools");
        std::snprintf(f.package_name, sizeof f.package_name, "%s", "Dev Pack");
        std::snprintf(f.package_version, sizeof f.package_version, "%s", "2.0");
        std::snprintf(f.package_author, sizeof f.package_author, "%s", "Ann and Bob with Cy");
        // The author text holds these names among other words. The pane cuts it at the names, so
        // "Ann and Bob with Cy" is drawn as "Ann", " and ", "Bob", " with " and "Cy". Only the
        // first address is a web address.
        const char *links[3][2] = {{"Ann", "https://ann.example/"}, {"Bob", "javascript:alert(1)"},
                                   {"Cy", "file:///etc/passwd"}};
        for (int i = 0; i < 3; ++i) {
            std::snprintf(f.author_links[i].name, sizeof f.author_links[i].name, "%s", links[i][0]);
            std::snprintf(f.author_links[i].url, sizeof f.author_links[i].url, "%s", links[i][1]);
        }
        f.author_link_count = 3;
        std::snprintf(f.source_url, sizeof f.source_url, "%s", "file:///tmp/source");
        f.maturity = 2;
        f.camera_controls = 1;
        f.enabled = 1;
        // f is copied here, so later additions go to t; a change to f after this line would not
        // reach the provider.
        test_feature t{f, {}, {}, {}};
        mod_option_info flag = make_option("flag", "Flag %s", MOD_OPTION_INFO_BOOLEAN, "True");
        mod_option_info choice = make_option("mode", "Mode", MOD_OPTION_INFO_CHOICE, "zz");
        choice.choice_count = 2;
        mod_option_info scale = make_option("scale", "Scale", MOD_OPTION_INFO_INTEGER, "250");
        scale.min = 0;
        scale.max = 1000;
        scale.step = 1;
        scale.slider = 1;
        // The stored value is a whole number of hundredths: 250 with divisor 100 stands for 2.50,
        // and the range 0 to 1000 for 0.00 to 10.00.
        scale.display_divisor = 100;
        mod_option_info fixed = make_option("fixed", "Fixed", MOD_OPTION_INFO_INTEGER, "5");
        fixed.min = 0;
        fixed.max = 10;
        fixed.step = 1;
        fixed.read_only = 1;
        mod_option_info name = make_option("name", "Name", 3, "old");
        mod_option_info keys = make_option("keys", "Keys", 4, "key:4,none,none");
        std::snprintf(keys.default_value, sizeof keys.default_value, "%s", "mouse:1");
        t.options = {flag, choice, scale, fixed, name, keys};
        // Both choices differ from the stored "zz", so the editor has no label to show for the
        // current value.
        for (auto [value, label] : {std::pair{"a", "First"}, std::pair{"b", ""}}) {
            mod_choice_info c{};
            std::snprintf(c.value, sizeof c.value, "%s", value);
            std::snprintf(c.label, sizeof c.label, "%s", label);
            t.choices.push_back(c);
        }
        // Taken from the finished vector, after all six options are in it.
        t.info.option_count = (int)t.options.size();
        g.features = {t, {make_feature("dev.pack", "other", "Other"), {}, {}, {}}};
        host = host_with(test_provider());
        m = headless::model_for(host);
        // The capture state is global and outlives a model, so one left open by an earlier test
        // has to be dropped before this one draws.
        binding_capture_reset_text();
    }
    std::function<void()> body(headless::ui &ui)
    {
        // The function holds this and a reference to the ui, so both must outlive it and the
        // fixture must not be moved.
        return [this, &ui] { mods_features_tab_draw(m.get(), ui.theme()); };
    }
    // Reads what the provider has stored, not what the screen shows. An unknown id gives "?", so a
    // mistyped id fails a comparison instead of passing for an empty value.
    std::string value(const char *id)
    {
        for (const mod_option_info &o : g.features[0].options)
            if (!std::strcmp(o.id, id))
                return o.value;
        return "?";
    }
    // Declared before the model, so it is destroyed after it.
    launcher_host_config host;
    std::unique_ptr<launcher_model> m;
};

TEST(FeaturesTab, DetailPaneInItsOrderWithSafeLinks)
{
    detail_fixture fx;
    headless::ui ui("detail", 1200.0f, 1000.0f);
    auto body = fx.body(ui);
    std::string dump = ui.frames(2, body);
    std::vector<std::string> t = headless::labels(dump, "text");
    // The first line of s after line from (the list's group header may
    // show a text the pane shows too).
    auto at = [&](const std::string &s, int from) {
        // Starts one past the last hit; with -1 that is the first line. A text that occurs twice
        // is thus looked for after the piece before it.
        for (size_t i = (size_t)(from + 1); i < t.size(); ++i)
            if (t[i] == s)
                return (int)i;
        return -1;
    };
    // Manifest texts unformatted; the pieces in the pane's order.
    std::vector<std::string> order = {"Cam %s %d",  "DEVELOPER", "Tools", "From Dev Pack 2.0", "by: ", "Ann",
                                      " and ",      "Bob",       " with ", "Cy",  "Source: ",  "Project page",
                                      "DEVELOPER A work-in-progress instrument rather than a player feature. "
                                      "Released builds do not include it -- you are seeing it because this is a "
                                      "local build.",
                                      "3D camera controls"};
    int previous = -1;
    for (const std::string &s : order) {
        int i = at(s, previous);
        EXPECT_GT(i, previous) << s << "\n" << dump;
        // A missing text gives -1, and the maximum keeps the search from falling back to the
        // start, so the pieces after it are still checked in order.
        previous = std::max(i, previous);
    }
    EXPECT_TRUE(has(dump, "text", "DEV")) << dump;
    EXPECT_TRUE(has(dump, "item", "Flag %s")) << dump;
    EXPECT_TRUE(has(dump, "text", "This mod adds live camera input. Review the current right-stick and keyboard "
                                  "bindings before playing."))
        << dump;

    // Only the web address is a link: hovering it shows the address.
    for (auto [label, address, link] : {std::tuple{"Ann", "https://ann.example/", true},
                                       std::tuple{"Bob", "javascript:alert(1)", false},
                                       std::tuple{"Cy", "file:///etc/passwd", false},
                                       std::tuple{"Project page", "file:///tmp/source", false}}) {
        auto r = launcher_harness::find_in_dump(ui.dump(), "text", label);
        ASSERT_TRUE(r) << label;
        // The rectangle is looked up again for each label, because the previous hover may have
        // changed what was drawn.
        ui.hover(r->cx(), r->cy(), body);
        EXPECT_EQ(has(ui.dump(), "text", address), link) << label << "\n" << ui.dump();
    }

    ASSERT_TRUE(ui.click_item("Review Camera Bindings", body)) << ui.dump();
    EXPECT_EQ(fx.m->page, LAUNCHER_PAGE_CONTROLLER);
}

TEST(FeaturesTab, EditorsOfEveryKind)
{
    detail_fixture fx;
    headless::ui ui("editors", 1200.0f, 1000.0f);
    auto body = fx.body(ui);
    std::string dump = ui.frames(2, body);
    // A choice value that matches no choice shows as it is.
    EXPECT_TRUE(has(dump, "text", "zz")) << dump;

    // "True" is not "true": the box is off, and a click writes "true".
    ASSERT_TRUE(ui.click_item("Flag %s", body)) << dump;
    EXPECT_EQ(fx.value("flag"), "true");

    // The read-only option never reaches the provider.
    std::vector<launcher_harness::dump_rect> integers = headless::rects(ui.dump(), "item", "##integer");
    // An assertion that ends the test, since both entries are indexed below. They come in the
    // order of the options: 0 is the "scale" slider, 1 the read-only "fixed".
    ASSERT_EQ(integers.size(), 2u) << ui.dump();
    ui.click(integers[1].x0 + 10.0f, integers[1].cy(), body);
    ui.type("7", body);
    ui.key(ImGuiKey_Enter, body);
    EXPECT_EQ(fx.value("fixed"), "5");
    // The stored value alone would not show a write of the same "5", so the log is searched as
    // well. rfind with position 0 tests whether the entry begins with the text.
    for (const std::string &c : g.calls)
        EXPECT_EQ(c.rfind("set fixed", 0), std::string::npos) << c;

    // The decimal slider stores whole hundredths: both ends, then a point inside.
    auto drag_to = [&](float x) {
        // Each input event gets a frame of its own: the pointer has to be over the slider before
        // the press, and the move has to come while the button is down.
        ImGuiIO &io = ImGui::GetIO();
        io.AddMousePosEvent(integers[0].cx(), integers[0].cy());
        ui.frame(body);
        io.AddMouseButtonEvent(0, true);
        ui.frame(body);
        io.AddMousePosEvent(x, integers[0].cy());
        ui.frame(body);
        io.AddMouseButtonEvent(0, false);
        ui.frame(body);
        ui.frame(body);
    };
    // Ending 40 pixels beyond either side must clamp to the range, not run past it.
    drag_to(integers[0].x1 + 40.0f);
    EXPECT_EQ(fx.value("scale"), "1000");
    drag_to(integers[0].x0 - 40.0f);
    EXPECT_EQ(fx.value("scale"), "0");
    drag_to(integers[0].x0 + (integers[0].x1 - integers[0].x0) * 0.37f);
    // The exact number depends on the slider's grab size, so only its range and form are checked.
    // strtol stops at a decimal point: "370.5" would give 370 and fail the comparison of the texts
    // below.
    long stored = std::strtol(fx.value("scale").c_str(), nullptr, 10);
    EXPECT_GT(stored, 0);
    EXPECT_LT(stored, 1000);
    EXPECT_EQ(std::to_string(stored), fx.value("scale"));

    // The text editor: the value is written when editing ends.
    auto text = launcher_harness::find_in_dump(ui.dump(), "item", "##text");
    ASSERT_TRUE(text) << ui.dump();
    // A click near the right edge puts the caret after "old", so the typed text is appended and
    // gives "oldnew".
    ui.click(text->x1 - 4.0f, text->cy(), body);
    ui.type("new", body);
    ui.key(ImGuiKey_Enter, body);
    EXPECT_EQ(fx.value("name"), "oldnew");
    // A refusal leaves the provider's text and the old value.
    g.refuse_options = true;
    ui.click(text->x1 - 4.0f, text->cy(), body);
    ui.type("!", body);
    ui.key(ImGuiKey_Enter, body);
    EXPECT_EQ(fx.value("name"), "oldnew");
    EXPECT_STREQ(fx.m->mod_error_text, "Refused by the test provider.");
    // Binding edits go through the same t_set_option, so the refusal has to end before the next
    // part.
    g.refuse_options = false;

    // Bindings: slot texts, right-click clears slot 0, a capture fills a slot,
    // trailing "none" slots are dropped, Reset writes the default.
    std::string d = ui.frames(2, body);
    ASSERT_TRUE(has(d, "item", "A")) << d;
    // "key:4,none,none" has three slots: one reads "A" and two are free.
    EXPECT_EQ(headless::rects(d, "item", "Add...").size(), 2u) << d;
    auto slot0 = launcher_harness::find_in_dump(d, "item", "A");
    ImGuiIO &io = ImGui::GetIO();
    io.AddMousePosEvent(slot0->cx(), slot0->cy());
    ui.frame(body);
    // Button 1 is the right mouse button in Dear ImGui; 0 is the left.
    io.AddMouseButtonEvent(1, true);
    ui.frame(body);
    io.AddMouseButtonEvent(1, false);
    ui.frames(2, body);
    // With slot 0 cleared all three slots are free, which is stored as one "none".
    EXPECT_EQ(fx.value("keys"), "none");
    d = ui.dump();
    std::vector<launcher_harness::dump_rect> adds = headless::rects(d, "item", "Add...");
    ASSERT_EQ(adds.size(), 3u) << d;
    ui.click(adds[1].cx(), adds[1].cy(), body);
    EXPECT_TRUE(has(ui.dump(), "item", "Press...")) << ui.dump();
    // Puts the result into the capture state directly, as a finished capture would. The row that
    // owns the capture takes it up when it is next drawn, and slot 1 gives "none,key:5" because
    // the free slot before it keeps its place.
    std::snprintf(binding_capture_text()->result, sizeof binding_capture_text()->result, "%s", "key:5");
    ui.frames(2, body);
    EXPECT_EQ(fx.value("keys"), "none,key:5");
    EXPECT_EQ(binding_capture_text()->owner, 0);

    // A capture whose row is not drawn for a frame is dropped.
    adds = headless::rects(ui.dump(), "item", "Add...");
    ASSERT_FALSE(adds.empty()) << ui.dump();
    ui.click(adds[0].cx(), adds[0].cy(), body);
    ASSERT_NE(binding_capture_text()->owner, 0);
    // Selecting the other feature leaves the binding row undrawn. Without the drop, a key pressed
    // later would go into a slot the user no longer sees.
    fx.m->mods_selected_feature = 1;
    ui.frames(2, body);
    fx.m->mods_selected_feature = 0;
    d = ui.frames(2, body);
    EXPECT_EQ(binding_capture_text()->owner, 0);
    EXPECT_FALSE(has(d, "item", "Press...")) << d;

    ASSERT_TRUE(ui.click_item("Reset", body)) << ui.dump();
    EXPECT_EQ(fx.value("keys"), "mouse:1");
}

// Files: the rows' texts and buttons, the folder picker, clearing a choice.
TEST(FeaturesTab, FilesRowsPickersAndClearing)
{
    // A named object, so it lasts until the end of the test; an unnamed one would be destroyed at
    // the end of this statement.
    picker_answers::scope pickers;
    g = test_state{};
    test_feature t{make_feature("p", "music", "Music"), {}, {}, {}};
    auto resource = [](const char *id, const char *label, const char *format, int required, const char *path,
                       const char *status) {
        mod_resource_info r{};
        std::snprintf(r.id, sizeof r.id, "%s", id);
        std::snprintf(r.label, sizeof r.label, "%s", label);
        std::snprintf(r.format, sizeof r.format, "%s", format);
        std::snprintf(r.path, sizeof r.path, "%s", path);
        std::snprintf(r.status, sizeof r.status, "%s", status);
        r.required = required;
        return r;
    };
    // The three rows cover a folder with a stored path, a required file with nothing set, and a
    // folder with nothing set but a status. "directory" and "folder" both mean that a folder is
    // asked for.
    t.resources = {resource("pack", "Music pack", "directory", 0, "/music/Soundtrack", "Folder not found"),
                   resource("rom", "Base ROM", "", 1, "", ""),
                   resource("hd", "Textures", "folder", 0, "", "No texture pack installed")};
    std::snprintf(t.resources[2].file_description, sizeof t.resources[2].file_description, "%s", "HD texture pack");
    g.features = {t};
    launcher_host_config h = host_with(test_provider());
    auto m = headless::model_for(h);
    headless::ui ui("files", 1200.0f, 1000.0f);
    auto body = [&] { mods_features_tab_draw(m.get(), ui.theme()); };
    std::string dump = ui.frames(2, body);
    // Of the path only the last part is shown, "Soundtrack". A resource that is not required gets
    // "(optional)" after its label, and one with neither path nor status reads "Not selected".
    for (const char *text : {"Files", "Music pack (optional)", "Folder not found", "Soundtrack", "Base ROM",
                             "Not selected", "Textures (optional)", "No texture pack installed"})
        EXPECT_TRUE(has(dump, "text", text)) << text << "\n" << dump;
    for (const char *item : {"Change folder", "Clear selection", "Open folder", "Select file",
                             "Select Texture Pack Folder"})
        EXPECT_TRUE(has(dump, "item", item)) << item << "\n" << dump;

    // A folder resource asks for a folder, titled with its label.
    picker_answers::answers().push_back("/music/Other");
    ASSERT_TRUE(ui.click_item("Change folder", body));
    ASSERT_EQ(picker_answers::calls().size(), 1u);
    EXPECT_EQ(picker_answers::calls()[0].kind, DIALOG_FOLDER);
    EXPECT_EQ(picker_answers::calls()[0].title, "Music pack");
    EXPECT_STREQ(m->mod_error_text, "Music pack verified. Changes apply on PLAY.");
    ASSERT_TRUE(ui.click_item("Clear selection", body));
    EXPECT_EQ(g.calls.back(), "path pack=");
    EXPECT_STREQ(m->mod_error_text, "Music pack selection cleared. Changes apply on PLAY.");
    // A cancelled picker stores nothing.
    size_t calls = g.calls.size();
    ui.frames(2, body);
    ASSERT_TRUE(ui.click_item("Select file", body));
    EXPECT_EQ(picker_answers::calls().back().title, "Base ROM");
    EXPECT_EQ(g.calls.size(), calls);
}

} // namespace
