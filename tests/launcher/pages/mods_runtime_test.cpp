// The Features tab on the mod runtime's own provider: fixture packages packed
// with Info-ZIP and installed through the tab's install picker, whose
// dialogs a stand-in answers.
#include "launcher/pages/mods.h"
#include "tests/launcher/pages/headless_ui.h"
#include "tests/launcher/pages/picker_answers.h"
#include "tests/mods/mod_runtime_fixture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using headless::has;
using headless::rects;
using launcher_harness::dump_rect;

launcher_host_config snes_host(const mod_provider *provider)
{
    launcher_host_config h{};
    h.console_label = "SUPER NINTENDO";
    h.mod_provider = provider;
    return h;
}

// The texts of the dump in order.
std::vector<std::string> texts(const std::string &dump) { return headless::labels(dump, "text"); }

// Gives the position of the first exact match, or -1, which is lower than any real position.
int index_of(const std::vector<std::string> &list, const std::string &text)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == text)
            return (int)i;
    return -1;
}

// The strings go into the TOML text unescaped, so none of them may hold a quote or a backslash.
// The rest argument comes last because it can open [[option.choice]] tables: keys written after
// those would belong to the choice, not to the option.
std::string option_block(const std::string &feature, const std::string &id, const std::string &label,
                         const std::string &rest)
{
    return "[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + label + "\"\n" + rest + "\n";
}

std::string resource_block(const std::string &feature, const std::string &id, const std::string &label)
{
    return "[[resource]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + label +
           "\"\nrequired = true\nfile_patterns = \"*.bin,,*.dat\"\nfile_description = \"Data files\"\n\n";
}

// Installs a demo package into the base fixture's runtime and reads the results back through the
// provider's function table, so a test can compare what the tab drew with what the runtime stored.
class FeaturesTabRuntime : public mods_test::ModRuntimeTest {
protected:
    // The demo package: groups A and none, an experimental feature, options
    // in groups A, A, none and B, two required files, an unmet requirement.
    std::string demo_manifest()
    {
        using mods_test::feature_block;
        // Positions matter here: the tests read the options of alpha by index, 0 for o_bool and 2
        // for o_int, and expect the picker for the first file before the second. An option or
        // resource put in front of these shifts those numbers.
        return mods_test::manifest(
            "demo.pack", "1.0.0", "Demo Pack", stock,
            feature_block("alpha", "Alpha", "group = \"A\"\ndescription = \"first of all\"") +
                feature_block("beta", "Beta") +
                feature_block("gamma", "Gamma", "group = \"A\"\nexperimental = true") +
                feature_block("files", "Two Files", "group = \"Z\"") +
                feature_block("needy", "Needy", "group = \"Z\"\ndefault_enabled = true\nrequires = \"ghost/none\"") +
                option_block("alpha", "o_bool", "Boolean", "type = \"boolean\"\ngroup = \"A\"\ndefault = false") +
                option_block("alpha", "o_choice", "Choice",
                             "type = \"choice\"\ngroup = \"A\"\ndefault = \"a\"\n[[option.choice]]\nvalue = \"a\"\n"
                             "label = \"Choice A\"\n[[option.choice]]\nvalue = \"b\"\nlabel = \"Choice B\"") +
                option_block("alpha", "o_int", "Integer",
                             "type = \"integer\"\nmin = 0\nmax = 100\nstep = 10\ndefault = 0") +
                option_block("alpha", "o_late", "Late", "type = \"boolean\"\ngroup = \"B\"\ndefault = true") +
                resource_block("files", "first", "First ROM") + resource_block("files", "second", "Second ROM"));
    }

    // Packs the demo package as a file for the install picker.
    fs::path pack_demo()
    {
        const fs::path source = tmp.path() / "src" / "demo";
        mods_test::write_file(source / "manifest.toml", demo_manifest());
        const fs::path archive = tmp.path() / "archives" / "demo.snesmod";
        // EXPECT rather than ASSERT: a fatal GoogleTest assertion contains a plain return and
        // compiles only in functions that return void.
        EXPECT_TRUE(mods_test::zip_package(source, archive));
        return archive;
    }

    int feature_index(const std::string &id)
    {
        int n = provider->provider_feature_count(nullptr);
        for (int i = 0; i < n; ++i) {
            mod_feature_info f{};
            if (provider->provider_feature_get(nullptr, i, &f) && id == f.feature_id)
                return i;
        }
        return -1;
    }

    mod_feature_info feature(const std::string &id)
    {
        mod_feature_info f{};
        provider->provider_feature_get(nullptr, feature_index(id), &f);
        return f;
    }

    // Returning std::string copies the text before the local struct goes away. Numbers and
    // booleans arrive as text too, such as "50" or "true".
    std::string option_value(const std::string &feature_id, int index)
    {
        mod_option_info o{};
        provider->provider_feature_option_get(nullptr, "demo.pack", feature_id.c_str(), index, &o);
        return o.value;
    }

    // Installs the demo package through the tab's install button.
    void install_through_tab(headless::ui &ui, const std::function<void()> &body)
    {
        // The answer has to be queued before the click, which opens the picker. The two frames lay
        // the tab out first so that the button can be found in the dump.
        picker_answers::answers().push_back(pack_demo().string());
        ui.frames(2, body);
        ASSERT_TRUE(ui.click_item("Install .snesmod", body)) << ui.dump();
    }
};

TEST_F(FeaturesTabRuntime, InstallListGroupsBadgesSearchAndValidation)
{
    picker_answers::scope pickers;
    launcher_host_config h = snes_host(provider);
    auto m = headless::model_for(h);
    headless::ui ui("runtime-list", 1200.0f, 900.0f);
    auto body = [&] { mods_features_tab_draw(m.get(), ui.theme()); };
    std::string dump = ui.frames(2, body);
    EXPECT_TRUE(has(dump, "text", "No mod features installed.")) << dump;
    EXPECT_TRUE(has(dump, "text", "Install or select a feature to configure it.")) << dump;

    install_through_tab(ui, body);
    ASSERT_EQ(picker_answers::calls().size(), 1u);
    EXPECT_EQ(picker_answers::calls()[0].title, "Install Mod Package");
    EXPECT_EQ(picker_answers::calls()[0].filter_pattern, "snesmod");
    EXPECT_EQ(picker_answers::calls()[0].filter_label, "Vendrel mod package (.snesmod)");
    EXPECT_STREQ(m->mod_error_text, "Package installed. Changes apply when you press PLAY.");

    // The same version again: the provider's refusal.
    install_through_tab(ui, body);
    // Three texts are ruled out: the success message, no message at all, and the general failure
    // text. What is left is a reason of the provider's own, whose wording this test leaves open.
    EXPECT_STRNE(m->mod_error_text, "Package installed. Changes apply when you press PLAY.");
    EXPECT_STRNE(m->mod_error_text, "");
    EXPECT_STRNE(m->mod_error_text, "The mod operation failed.");

    dump = ui.frames(2, body);
    // The runtime names the group of a feature without one "General".
    EXPECT_TRUE(has(dump, "item", "A")) << dump;
    EXPECT_TRUE(has(dump, "item", "General")) << dump;
    EXPECT_TRUE(has(dump, "item", "Z")) << dump;
    // Sorted by group, then name: A, General, Z.
    std::vector<std::string> t = texts(dump);
    // A row's text is the feature name, a space, the package name, two spaces and the version.
    int beta = index_of(t, "Beta Demo Pack  1.0.0"), alpha = index_of(t, "Alpha Demo Pack  1.0.0"),
        gamma = index_of(t, "Gamma Demo Pack  1.0.0"), needy = index_of(t, "Needy Demo Pack  1.0.0");
    // Checking alpha alone is enough: the comparisons ask for alpha < gamma < beta < needy, so
    // another missing row, at -1, fails the one that needs it to be larger than its predecessor.
    ASSERT_GE(alpha, 0) << dump;
    EXPECT_LT(alpha, gamma);
    EXPECT_LT(gamma, beta);
    EXPECT_LT(beta, needy);
    // One EXP badge (the experimental feature's) and one "!" (the unmet one's).
    ASSERT_EQ(rects(dump, "text", "EXP").size(), 1u) << dump;
    auto gamma_row = rects(dump, "text", "Gamma Demo Pack  1.0.0");
    // The badge's text does not say which feature it marks, so it is matched to its row by height:
    // the top edges lie within 4 pixels of each other.
    EXPECT_NEAR(rects(dump, "text", "EXP")[0].y0, gamma_row[0].y0, 4.0f);
    ASSERT_EQ(rects(dump, "text", "!").size(), 1u) << dump;
    EXPECT_NEAR(rects(dump, "text", "!")[0].y0, rects(dump, "text", "Needy Demo Pack  1.0.0")[0].y0, 4.0f);

    // The unmet feature's Validation lists its diagnostic.
    ui.click(rects(dump, "text", "Needy Demo Pack  1.0.0")[0].cx(), rects(dump, "text", "Needy Demo Pack  1.0.0")[0].cy(),
             body);
    // The selection is the provider's index, not the position in the drawn list, which is sorted
    // and can be filtered.
    EXPECT_EQ(m->mods_selected_feature, feature_index("needy"));
    dump = ui.frames(2, body);
    EXPECT_TRUE(has(dump, "text", "Validation")) << dump;
    // The local has the method's name, and a name is already in scope in its own initialiser, so
    // without this-> the call would refer to the variable being declared.
    auto diagnostics = this->diagnostics("demo.pack", "needy");
    ASSERT_FALSE(diagnostics.empty());
    EXPECT_TRUE(has(dump, "text", diagnostics[0].message)) << dump;
    EXPECT_TRUE(has(dump, "text", std::string("Resource: ") + diagnostics[0].code)) << dump;

    // Search: upper case finds the experimental feature only.
    std::snprintf(m->mods_search, sizeof m->mods_search, "%s", "EXPERIMENTAL");
    dump = ui.frames(2, body);
    EXPECT_TRUE(has(dump, "text", "Gamma Demo Pack  1.0.0")) << dump;
    for (const char *other : {"Alpha Demo Pack  1.0.0", "Beta Demo Pack  1.0.0", "Needy Demo Pack  1.0.0"})
        EXPECT_FALSE(has(dump, "text", other)) << other;
    // The selected feature is listed though it does not match: the pane keeps it.
    EXPECT_EQ(m->mods_selected_feature, feature_index("needy"));
    EXPECT_TRUE(has(dump, "text", "Validation")) << dump;
    // The message differs from the one for an empty list: features are installed, but the search
    // matches none.
    std::snprintf(m->mods_search, sizeof m->mods_search, "%s", "no such thing");
    dump = ui.frames(2, body);
    EXPECT_TRUE(has(dump, "text", "No matching features.")) << dump;
}

TEST_F(FeaturesTabRuntime, OptionHeadingsAndTheIntegerGrid)
{
    ASSERT_TRUE(install("demo", {{"manifest.toml", demo_manifest()}})) << last_error();
    launcher_host_config h = snes_host(provider);
    auto m = headless::model_for(h);
    m->mods_selected_feature = feature_index("alpha");
    headless::ui ui("runtime-options", 1200.0f, 900.0f);
    auto body = [&] { mods_features_tab_draw(m.get(), ui.theme()); };
    std::string dump = ui.frames(2, body);
    // The headings below the pane's From line: A once for its two options,
    // Configuration for the one without a group, then B.
    std::vector<std::string> all = texts(dump);
    // The feature list has a group called A as well, so only the texts from the pane's From line
    // onwards are searched.
    int from = index_of(all, "From Demo Pack 1.0.0");
    ASSERT_GE(from, 0) << dump;
    std::vector<std::string> headings;
    for (size_t i = (size_t)from; i < all.size(); ++i)
        if (all[i] == "A" || all[i] == "B" || all[i] == "Configuration")
            headings.push_back(all[i]);
    EXPECT_EQ(headings, (std::vector<std::string>{"A", "Configuration", "B"})) << dump;

    // Typed numbers are clamped and snapped to the grid, then read back.
    struct typed {
        // The option has min 0, max 100 and step 10. 57 becomes 50, so snapping goes down to the
        // grid rather than to the nearest step, 60; 150 and -3 are clamped to the ends, and 30
        // stays.
        const char *text, *stored;
    } rows[] = {{"57", "50"}, {"150", "100"}, {"-3", "0"}, {"30", "30"}};
    for (const typed &r : rows) {
        auto input = launcher_harness::find_in_dump(ui.dump(), "item", "##integer");
        ASSERT_TRUE(input) << ui.dump();
        ui.click(input->x0 + 20.0f, input->cy(), body);
        ui.type(r.text, body);
        ui.key(ImGuiKey_Enter, body);
        EXPECT_EQ(option_value("alpha", 2), r.stored) << r.text;
        EXPECT_STREQ(m->mod_error_text, "") << r.text;
    }
    // The boolean writes "true"; the choice combo shows the current choice's label.
    ASSERT_TRUE(ui.click_item("Boolean", body)) << ui.dump();
    EXPECT_EQ(option_value("alpha", 0), "true");
    EXPECT_TRUE(has(ui.frames(2, body), "text", "Choice A")) << ui.dump();
}

TEST_F(FeaturesTabRuntime, EnablingAskForEachRequiredFileInTurn)
{
    picker_answers::scope pickers;
    ASSERT_TRUE(install("demo", {{"manifest.toml", demo_manifest()}})) << last_error();
    const fs::path first = tmp.path() / "first.bin";
    mods_test::write_file(first, "one");
    launcher_host_config h = snes_host(provider);
    auto m = headless::model_for(h);
    m->mods_selected_feature = feature_index("files");
    headless::ui ui("runtime-files", 1200.0f, 900.0f);
    auto body = [&] { mods_features_tab_draw(m.get(), ui.theme()); };
    std::string dump = ui.frames(2, body);
    EXPECT_TRUE(has(dump, "text", "Files")) << dump;
    EXPECT_TRUE(has(dump, "item", "Select file")) << dump;

    // The first picker gets a file, the second is cancelled.
    picker_answers::answers().push_back(first.string());
    picker_answers::answers().push_back(std::nullopt);
    auto row = rects(dump, "text", "Two Files Demo Pack  1.0.0");
    ASSERT_EQ(row.size(), 1u) << dump;
    dump_rect box;
    // Each enabling box carries the same ##enabled label, so the one wanted is picked by its
    // height, level with the text of the Two Files row.
    for (const dump_rect &r : rects(dump, "item", "##enabled"))
        if (std::abs(r.y0 - row[0].y0) < 4.0f)
            box = r;
    // The box keeps its default rectangle when no row matched; this check stops the test before it
    // clicks there.
    ASSERT_GT(box.x1, 0.0f) << dump;
    ui.click(box.cx(), box.cy(), body);
    // Cancelling the second picker does not undo the switch: the feature is on, and the message
    // below names the file still to be chosen.
    EXPECT_EQ(feature("files").enabled, 1) << last_error();
    ASSERT_EQ(picker_answers::calls().size(), 2u);
    EXPECT_EQ(picker_answers::calls()[0].title, "First ROM");
    // The manifest's "*.bin,,*.dat" arrives as "bin;dat": the "*." prefixes and the empty entry
    // are gone, and a semicolon joins the rest.
    EXPECT_EQ(picker_answers::calls()[0].filter_pattern, "bin;dat");
    EXPECT_EQ(picker_answers::calls()[0].filter_label, "Data files");
    EXPECT_EQ(picker_answers::calls()[1].title, "Second ROM");
    EXPECT_STREQ(m->mod_error_text, "Second ROM not selected. Select it under Files before PLAY.");
    mod_resource_info r{};
    // Index 0 is the resource declared first. Its path is stored even though the next picker was
    // cancelled.
    ASSERT_EQ(provider->provider_feature_resource_get(nullptr, "demo.pack", "files", 0, &r), 1);
    EXPECT_EQ(std::string(r.path), first.string());
    dump = ui.frames(2, body);
    EXPECT_TRUE(has(dump, "text", "first.bin")) << dump;
    EXPECT_TRUE(has(dump, "item", "Change file")) << dump;
}

// A provider wrapping the runtime's: the third switch-off fails.
const mod_provider *g_inner;
int g_switch_offs;
std::vector<std::string> g_switches;

// The provider table holds plain function pointers, which cannot capture, so the wrapper's state
// sits in globals. A call is recorded before it is judged, so the refused one shows in g_switches
// too. Returning 0 without calling the inner provider reports failure and leaves the feature as it
// was.
int failing_enable(void *ctx, const char *package, const char *feature, int enable)
{
    g_switches.push_back(std::string(enable ? "on " : "off ") + feature);
    if (!enable && ++g_switch_offs == 3)
        return 0;
    return g_inner->provider_feature_enable(ctx, package, feature, enable);
}

// Gives the refusal only while the last recorded call is the third switch-off. As soon as a
// feature is switched back on, the last entry starts with "on " and the inner provider's text is
// returned, so the caller must take the error before it restores anything.
const char *failing_error(void *ctx)
{
    return g_switch_offs == 3 && g_switches.back().rfind("off ", 0) == 0 ? "Third switch refused."
                                                                          : g_inner->provider_error(ctx);
}

TEST_F(FeaturesTabRuntime, DisableAllPutsTheSwitchedOffBackWhenOneFails)
{
    ASSERT_TRUE(install_manifest("four.pack", "1.0.0", "Four",
                                 mods_test::feature_block("f1", "F1", "default_enabled = true") +
                                     mods_test::feature_block("f2", "F2", "default_enabled = true") +
                                     mods_test::feature_block("f3", "F3", "default_enabled = true") +
                                     mods_test::feature_block("f4", "F4", "default_enabled = true")))
        << last_error();
    // A copy of the runtime's table with two entries replaced below; the other calls go straight
    // to the runtime. It is static, so the address given to the host stays valid, and it is filled
    // anew on each run.
    static mod_provider wrapped;
    wrapped = *provider;
    g_inner = provider;
    g_switch_offs = 0;
    g_switches.clear();
    wrapped.provider_feature_enable = failing_enable;
    wrapped.provider_error = failing_error;
    launcher_host_config h = snes_host(&wrapped);
    auto m = headless::model_for(h);
    headless::ui ui("runtime-disable-all", 1200.0f, 900.0f);
    auto body = [&] { mods_features_tab_draw(m.get(), ui.theme()); };
    ui.frames(2, body);
    ASSERT_TRUE(ui.click_item("Disable all", body));
    ASSERT_EQ(g_switches.size(), 5u);
    // f1 and f2 go off, f3 is refused and f4 is not tried. Then the two that did go off are put
    // back in reverse order, f2 before f1; f3 needs no call, since it never changed.
    std::vector<std::string> expected = {"off f1", "off f2", "off f3", "on f2", "on f1"};
    int n = provider->provider_feature_count(nullptr);
    std::vector<std::string> order;
    for (int i = 0; i < n; ++i) {
        mod_feature_info f{};
        provider->provider_feature_get(nullptr, i, &f);
        order.push_back(f.feature_id);
    }
    // The runtime's own engine feature (off) follows the package's four.
    ASSERT_GE(order.size(), 4u);
    ASSERT_EQ(std::vector<std::string>(order.begin(), order.begin() + 4),
              (std::vector<std::string>{"f1", "f2", "f3", "f4"}));
    EXPECT_EQ(g_switches, expected);
    EXPECT_STREQ(m->mod_error_text, "Third switch refused.");
    for (const char *id : {"f1", "f2", "f3", "f4"}) {
        mod_feature_info f{};
        provider->provider_feature_get(nullptr, feature_index(id), &f);
        EXPECT_EQ(f.enabled, 1) << id;
    }

    // Without the failure every feature goes off.
    g_switch_offs = 10;
    g_switches.clear();
    // The count now starts at 10 and only grows, so it cannot equal 3 again and each call goes
    // through to the runtime. Calling the function directly, without the button, shows its return
    // value as well.
    EXPECT_EQ(mods_disable_all(m.get()), 1);
    EXPECT_STREQ(m->mod_error_text, "All mod features disabled. Changes apply on PLAY.");
    for (const char *id : {"f1", "f2", "f3", "f4"})
        EXPECT_EQ(feature(id).enabled, 0) << id;
}

} // namespace
