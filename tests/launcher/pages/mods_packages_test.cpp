// The mods page's frame, the Installed packages tab, Quick Mods and the ROM
// PATCH section: against the mod runtime's own provider with fixture packages
// packed by Info-ZIP, and against a test provider that fills what the
// runtime never sets (load failures, package-level options, links, locks).
#include "launcher/dialogs/dialogs.h"
#include "launcher/pages/mods_packages.h"
#include "tests/launcher/pages/headless_ui.h"
#include "tests/mods/mod_runtime_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using headless::has;
using launcher_harness::dump_rect;
using launcher_harness::find_in_dump;
using headless::glyphs_drawn;
using headless::visible_characters;

launcher_host_config snes_host()
{
    // No provider and no ROM patch is set. Callers add what they need; the ROM patch test begins
    // with it as it is.
    launcher_host_config h{};
    h.console_label = "SUPER NINTENDO";
    return h;
}

// The last "item" line of the dump with that label (a modal's button comes
// after the page's button of the same name).
std::optional<dump_rect> last_item(const std::string &dump, const std::string &label)
{
    std::optional<dump_rect> found;
    std::istringstream in(dump);
    // A dump line is the kind, the label and four coordinates separated by tabs. The tab after the
    // label makes the match exact, so "Remove" does not find a longer label that begins with it.
    // Each further match overwrites the one before, which leaves the last.
    const std::string head = "item\t" + label + "\t";
    for (std::string line; std::getline(in, line);) {
        dump_rect r;
        if (line.rfind(head, 0) == 0 &&
            std::sscanf(line.c_str() + head.size(), "%f\t%f\t%f\t%f", &r.x0, &r.y0, &r.x1, &r.y1) == 4)
            found = r;
    }
    return found;
}

// Whether a row's background was filled in a header colour this frame: how
// a selectable shows that it is the selected one.
bool row_highlighted(const std::string &dump, const std::string &label)
{
    std::optional<dump_rect> r = find_in_dump(dump, "item", label);
    if (!r)
        return false;
    // The colours are taken from the current style, so the Dear ImGui context that drew the frame
    // must still be alive and its style unchanged. All three are accepted because a selected row
    // under the pointer is filled in the hovered or active colour.
    const ImU32 colours[] = {ImGui::GetColorU32(ImGuiCol_Header), ImGui::GetColorU32(ImGuiCol_HeaderHovered),
                             ImGui::GetColorU32(ImGuiCol_HeaderActive)};
    // A filled row has corners near both its top and its bottom edge (a
    // neighbour's fill only touches one of them).
    bool top = false, bottom = false;
    ImGuiContext &g = *ImGui::GetCurrentContext();
    // All windows are searched because an open combo draws its rows in a popup window of its own.
    // Windows without WasActive are passed over, as Dear ImGui keeps closed windows and their old
    // draw lists in this list.
    for (ImGuiWindow *w : g.Windows) {
        if (!w->WasActive || !w->DrawList)
            continue;
        for (const ImDrawVert &v : w->DrawList->VtxBuffer) {
            // Only vertices in one of those colours count, and only within the row's width plus a
            // pixel on each side. The three pixels allowed below take up the spacing by which a
            // selectable's fill reaches beyond its item rectangle.
            if (std::find(std::begin(colours), std::end(colours), v.col) == std::end(colours) ||
                v.pos.x < r->x0 - 1 || v.pos.x > r->x1 + 1)
                continue;
            top = top || std::abs(v.pos.y - r->y0) <= 3.0f;
            bottom = bottom || std::abs(v.pos.y - r->y1) <= 3.0f;
        }
    }
    return top && bottom;
}

// ---- The mod runtime's provider ----

class ModsPackagesRuntime : public mods_test::ModRuntimeTest {
protected:
    // A package archive packed from its manifest, not installed.
    fs::path pack(const std::string &id, const std::string &version, const std::string &name,
                  const std::string &body)
    {
        const fs::path source = tmp.path() / "src" / (id + "-" + version);
        // Clears what an earlier call with the same id and version left, so that the archive holds
        // only what is written now.
        fs::remove_all(source);
        mods_test::write_file(source / "manifest.toml", mods_test::manifest(id, version, name, stock, body));
        const fs::path archive = tmp.path() / "picked" / (id + "-" + version + ".snesmod");
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions return without a value and
        // cannot stand in a function that returns one. After a failure the path is still returned.
        EXPECT_TRUE(mods_test::zip_package(source, archive)) << "zip failed";
        return archive;
    }

    // The host is a member, so it lasts as long as the fixture. Tab 1 is the Installed packages
    // tab; a fresh model starts on 0, the features.
    std::unique_ptr<launcher_model> packages_model()
    {
        host = snes_host();
        host.mod_provider = provider;
        auto m = headless::model_for(host);
        m->mods_tab = 1;
        return m;
    }

    // Gives an empty text when the package has no active version or is not installed, so a
    // comparison with a version number fails in either case.
    std::string active_version(const char *id)
    {
        int n = provider->provider_version_count(nullptr, id);
        for (int i = 0; i < n; ++i) {
            mod_version_info v{};
            if (provider->provider_version_get(nullptr, id, i, &v) && v.active)
                return v.version;
        }
        return "";
    }

    launcher_host_config host{};
};

TEST_F(ModsPackagesRuntime, InstallGoesThroughThePickerAndTheSameVersionIsRefused)
{
    fs::path archive = pack("demo.pack", "1.0.0", "Demo Pack", mods_test::feature_block("main", "Main"));
    auto m = packages_model();
    headless::ui ui("install");
    auto body = [&] { mods_page_draw(m.get(), ui.theme()); };
    std::string dump = ui.frames(2, body);
    EXPECT_TRUE(has(dump, "item", "Features")) << dump;
    EXPECT_TRUE(has(dump, "item", "Installed packages")) << dump;
    EXPECT_TRUE(has(dump, "text", "No matching packages.")) << dump;
    EXPECT_TRUE(has(dump, "text", "Install or select a package to configure it.")) << dump;

    // The first round installs the archive, the second picks the same file again and has to be
    // refused, because that version is already there.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(ui.click_item("Install .snesmod", body)) << ui.dump();
        // The click only opens the global file browser. file_browser_finish then plays the user's
        // part by handing over a path, and the result is in the model before the next frame draws
        // it.
        ASSERT_TRUE(g_file_browser.open);
        EXPECT_STREQ(g_file_browser.title, "Install Mod Package");
        // The filter is the provider's package extension with a star in front: ".snesmod" becomes
        // "*.snesmod".
        EXPECT_EQ(g_file_browser.filters, std::vector<std::string>{"*.snesmod"});
        EXPECT_EQ(g_file_browser.description, "Vendrel mod package (.snesmod)");
        file_browser_finish(archive.string().c_str());
        dump = ui.frame(body);
        if (round == 0) {
            EXPECT_STREQ(m->mod_error_text, "Package installed. Changes apply when you press PLAY.");
        } else {
            // The runtime's own refusal, word for word.
            EXPECT_FALSE(last_error().empty());
            EXPECT_EQ(m->mod_error_text, last_error());
        }
        EXPECT_TRUE(has(dump, "text", m->mod_error_text)) << dump;
    }
    // The packages tab of a provider with features: no package switch, no
    // "[enabled]" suffix.
    EXPECT_TRUE(has(dump, "item", "Demo Pack 1.0.0")) << dump;
    EXPECT_TRUE(has(dump, "text", "Demo Pack")) << dump;
    EXPECT_FALSE(has(dump, "item", "Enabled")) << dump;
    EXPECT_FALSE(has(dump, "item", "##mod_version")) << "one version, no combo\n" << dump;
    EXPECT_TRUE(has(dump, "item", "Remove")) << dump;

    // A cancelled picker changes nothing.
    m->mod_error_text[0] = '\0';
    // The message was emptied just before, so one written by the cancelled pick would show. A null
    // path stands for the cancel.
    ASSERT_TRUE(ui.click_item("Install .snesmod", body));
    file_browser_finish(nullptr);
    EXPECT_STREQ(m->mod_error_text, "");
}

TEST_F(ModsPackagesRuntime, TheVersionsComboListsEveryVersionWithTheActiveOneSelected)
{
    // Installed from the lowest to the highest; after the third install 2.0.0 is the active
    // version, which the test checks before it opens the combo.
    for (const char *v : {"1.0.0", "1.1.0", "2.0.0"})
        ASSERT_TRUE(install_manifest("demo.pack", v, "Demo Pack", mods_test::feature_block("main", "Main")))
            << last_error();
    auto m = packages_model();
    headless::ui ui("versions");
    auto body = [&] { mods_page_draw(m.get(), ui.theme()); };
    std::string dump = ui.frames(2, body);
    // The combo exists only with more than one version; the install test above checks that a
    // single version has none.
    std::optional<dump_rect> box = find_in_dump(dump, "item", "##mod_version");
    ASSERT_TRUE(box) << dump;
    EXPECT_EQ(active_version("demo.pack"), "2.0.0");

    ASSERT_TRUE(ui.click_item("##mod_version", body));
    dump = ui.dump();
    for (const char *v : {"1.0.0", "1.1.0", "2.0.0"})
        EXPECT_TRUE(has(dump, "item", v)) << v << "\n" << dump;
    // The two checks after this one matter as much: a highlight found on every row would prove
    // nothing about the selection.
    EXPECT_TRUE(row_highlighted(dump, "2.0.0")) << dump;
    EXPECT_FALSE(row_highlighted(dump, "1.0.0")) << dump;
    EXPECT_FALSE(row_highlighted(dump, "1.1.0")) << dump;

    // Picking one makes it the active version; the preview follows.
    ASSERT_TRUE(ui.click_item("1.0.0", body));
    EXPECT_EQ(active_version("demo.pack"), "1.0.0");
    dump = ui.frame(body);
    // Looks for a text that is exactly the version number. The package's list row is an item and
    // its label begins with the name, so it cannot be taken for the preview.
    std::optional<dump_rect> preview = find_in_dump(dump, "text", "1.0.0");
    ASSERT_TRUE(preview) << dump;
}

TEST_F(ModsPackagesRuntime, RemoveMovesTheSelectionUpAndARefusalKeepsIt)
{
    ASSERT_TRUE(install_manifest("alpha.pack", "1.0.0", "Alpha", mods_test::feature_block("a", "A"))) << last_error();
    ASSERT_TRUE(install_manifest("beta.pack", "1.0.0", "Beta", mods_test::feature_block("b", "B"))) << last_error();
    // The second version of Beta makes it possible to remove one version and still have the
    // package.
    ASSERT_TRUE(install_manifest("beta.pack", "2.0.0", "Beta", mods_test::feature_block("b", "B"))) << last_error();
    auto m = packages_model();
    headless::ui ui("remove");
    auto body = [&] { mods_page_draw(m.get(), ui.theme()); };
    ui.frames(2, body);
    ASSERT_TRUE(ui.click_item("Beta 2.0.0", body)) << ui.dump();
    // The index follows the list: Alpha is 0 and Beta is 1.
    EXPECT_EQ(m->mods_selected_package, 1);

    // The dialog names the package and version; Cancel keeps everything.
    ASSERT_TRUE(ui.click_item("Remove", body));
    std::string dump = ui.dump();
    EXPECT_TRUE(has(dump, "text", "Remove Beta 2.0.0 from this installation?")) << dump;
    ASSERT_TRUE(ui.click_item("Cancel", body));
    EXPECT_EQ(provider->provider_version_count(nullptr, "beta.pack"), 2);
    // Clicking Cancel closes the dialog, and a frame drawn afterwards shows whether it is really
    // gone.
    EXPECT_FALSE(has(ui.frame(body), "text", "Remove Beta 2.0.0 from this installation?"));

    // Removing the inactive version 2.0.0 (its features are off).
    ASSERT_TRUE(ui.click_item("Remove", body));
    // With the dialog open there are two items named "Remove". The page's own is drawn first, so
    // the last one is the button that confirms.
    std::optional<dump_rect> confirm = last_item(ui.dump(), "Remove");
    ASSERT_TRUE(confirm);
    ui.click(confirm->cx(), confirm->cy(), body);
    // One version of Beta is left, yet the selection moves from 1 to 0: it goes up by one after a
    // removal even when the package itself stays in the list.
    EXPECT_EQ(provider->provider_version_count(nullptr, "beta.pack"), 1);
    EXPECT_EQ(m->mods_selected_package, 0);
    EXPECT_STREQ(m->mod_error_text, "");

    // The active version with a feature on is refused: the runtime's text,
    // and the selection stays.
    ASSERT_EQ(feature_enable("alpha.pack", "a", 1), 1) << last_error();
    ui.frame(body);
    ASSERT_TRUE(ui.click_item("Remove", body));
    confirm = last_item(ui.dump(), "Remove");
    ASSERT_TRUE(confirm);
    ui.click(confirm->cx(), confirm->cy(), body);
    EXPECT_STREQ(m->mod_error_text, "Disable this package's features before removing it.");
    EXPECT_EQ(m->mods_selected_package, 0);
    // Nothing was removed: Alpha and the remaining version of Beta are both still counted.
    EXPECT_EQ(provider->provider_package_count(nullptr), 2);

    // A selection at 0 stays at 0 after a removal.
    ASSERT_EQ(feature_enable("alpha.pack", "a", 0), 1) << last_error();
    ui.frame(body);
    ASSERT_TRUE(ui.click_item("Remove", body));
    confirm = last_item(ui.dump(), "Remove");
    ASSERT_TRUE(confirm);
    ui.click(confirm->cx(), confirm->cy(), body);
    EXPECT_EQ(provider->provider_package_count(nullptr), 1);
    EXPECT_EQ(m->mods_selected_package, 0);
}

TEST_F(ModsPackagesRuntime, ASearchThatMatchesNothingKeepsTheDetailPane)
{
    ASSERT_TRUE(install_manifest("alpha.pack", "1.0.0", "Alpha", mods_test::feature_block("a", "A"))) << last_error();
    ASSERT_TRUE(install_manifest("beta.pack", "1.0.0", "Beta", mods_test::feature_block("b", "B"))) << last_error();
    auto m = packages_model();
    // Selection and search text are put into the model directly, so the first frame already has a
    // selected package that its own list does not show.
    m->mods_selected_package = 1;
    std::snprintf(m->mods_search, sizeof m->mods_search, "%s", "zzz-nothing");
    headless::ui ui("search");
    auto body = [&] { mods_page_draw(m.get(), ui.theme()); };
    std::string dump = ui.frames(2, body);
    EXPECT_TRUE(has(dump, "text", "No matching packages.")) << dump;
    EXPECT_FALSE(has(dump, "item", "Alpha 1.0.0")) << dump;
    // The pane shows the bare name as text, while the list row would be an item reading "Beta
    // 1.0.0". Finding the text therefore proves the pane and not the row.
    EXPECT_TRUE(has(dump, "text", "Beta")) << "the selected package's detail\n" << dump;
    EXPECT_EQ(m->mods_selected_package, 1);
    // Case does not matter; the author is searched too.
    std::snprintf(m->mods_search, sizeof m->mods_search, "%s", "ALPHA");
    dump = ui.frame(body);
    EXPECT_TRUE(has(dump, "item", "Alpha 1.0.0")) << dump;
    EXPECT_FALSE(has(dump, "item", "Beta 1.0.0")) << dump;
    std::snprintf(m->mods_search, sizeof m->mods_search, "%s", "tester");
    // Neither package has "tester" in its name or id, so both rows can only come from another
    // searched field.
    dump = ui.frame(body);
    EXPECT_TRUE(has(dump, "item", "Alpha 1.0.0")) << dump;
    EXPECT_TRUE(has(dump, "item", "Beta 1.0.0")) << dump;
}

// ---- A test provider ----

struct fake_provider {
    std::vector<mod_package_info> packages;
    std::vector<mod_feature_info> features;
    // Served for any package id, as the callback ignores the id it is given.
    std::vector<mod_option_info> options; // of the first package
    std::vector<mod_choice_info> choices; // of every choice option
    std::vector<std::string> versions = {"1.0.0"};
    // An index into versions. Selecting a version only records the call and does not move this, so
    // a test looks at the log and not at the active version.
    int active = 0;
    std::vector<mod_diagnostic_info> failures;
    std::vector<std::string> calls;
    // Makes selecting a version, enabling a package, setting an option and switching a feature
    // answer 0, and gives provider_error a text. The calls are recorded either way.
    bool refuse = false;
    mod_provider table{};

    // The cast is unchecked: the context must be the address of a fake_provider, which the
    // constructor sees to.
    static fake_provider &of(void *ctx) { return *static_cast<fake_provider *>(ctx); }

    // The argument decides only whether the two feature option operations exist. Counting, reading
    // and switching features are there in both cases, and the page still shows no Features tab
    // without those two.
    fake_provider(bool with_features)
    {
        table.context = this;
        table.provider_package_count = [](void *c) { return (int)of(c).packages.size(); };
        table.provider_package_get = [](void *c, int i, mod_package_info *out) {
            fake_provider &f = of(c);
            if (i < 0 || i >= (int)f.packages.size())
                return 0;
            *out = f.packages[(size_t)i];
            return 1;
        };
        table.provider_option_get = [](void *c, const char *, int i, mod_option_info *out) {
            fake_provider &f = of(c);
            if (i < 0 || i >= (int)f.options.size())
                return 0;
            *out = f.options[(size_t)i];
            return 1;
        };
        table.provider_choice_get = [](void *c, const char *, const char *, int i, mod_choice_info *out) {
            fake_provider &f = of(c);
            if (i < 0 || i >= (int)f.choices.size())
                return 0;
            *out = f.choices[(size_t)i];
            return 1;
        };
        table.provider_version_count = [](void *c, const char *) { return (int)of(c).versions.size(); };
        table.provider_version_get = [](void *c, const char *, int i, mod_version_info *out) {
            fake_provider &f = of(c);
            if (i < 0 || i >= (int)f.versions.size())
                return 0;
            // Only these three fields are written; the rest of *out stays as the caller passed it.
            std::snprintf(out->version, sizeof out->version, "%s", f.versions[(size_t)i].c_str());
            out->active = i == f.active;
            out->removable = 1;
            return 1;
        };
        table.provider_select = [](void *c, const char *, const char *v) {
            of(c).calls.push_back(std::string("select ") + v);
            return of(c).refuse ? 0 : 1;
        };
        table.provider_enable = [](void *c, const char *id, int on) {
            // The package's own enabled flag is not changed, so the page goes on drawing it as
            // enabled and every click on the switch asks for 0 again.
            of(c).calls.push_back("enable " + std::string(id) + " " + std::to_string(on));
            return of(c).refuse ? 0 : 1;
        };
        table.provider_set_option = [](void *c, const char *id, const char *option, const char *value) {
            of(c).calls.push_back("set " + std::string(id) + " " + option + " " + value);
            return of(c).refuse ? 0 : 1;
        };
        // Without a refusal the text is empty, and a failing operation then ends in the model's
        // general message.
        table.provider_error = [](void *c) { return of(c).refuse ? "The test provider refused." : ""; };
        table.provider_load_failure_count = [](void *c) { return (int)of(c).failures.size(); };
        table.provider_load_failure_get = [](void *c, int i, mod_diagnostic_info *out) {
            fake_provider &f = of(c);
            if (i < 0 || i >= (int)f.failures.size())
                return 0;
            *out = f.failures[(size_t)i];
            return 1;
        };
        table.provider_feature_count = [](void *c) { return (int)of(c).features.size(); };
        table.provider_feature_get = [](void *c, int i, mod_feature_info *out) {
            fake_provider &f = of(c);
            if (i < 0 || i >= (int)f.features.size())
                return 0;
            *out = f.features[(size_t)i];
            return 1;
        };
        table.provider_feature_enable = [](void *c, const char *package, const char *feature, int on) {
            fake_provider &f = of(c);
            f.calls.push_back("feature " + std::string(package) + "/" + feature + " " + std::to_string(on));
            // Switching a feature does change it, unlike switching a package. It is found by the
            // feature id alone, so the ids have to be unique across packages in a test that uses
            // this.
            for (mod_feature_info &x : f.features)
                if (std::strcmp(x.feature_id, feature) == 0 && !f.refuse)
                    x.enabled = on;
            return f.refuse ? 0 : 1;
        };
        if (with_features) {
            // Present but always answering 0: the feature has no options to read and accepts no
            // write. Their presence is enough to bring up the Features tab.
            table.provider_feature_option_get = [](void *, const char *, const char *, int, mod_option_info *) {
                return 0;
            };
            table.provider_feature_set_option = [](void *, const char *, const char *, const char *, const char *) {
                return 0;
            };
        }
        table.package_extension = ".snesmod";
        table.package_label = "Vendrel mod package (.snesmod)";
    }
};

mod_package_info package(const char *id, const char *name, const char *version = "1.0.0")
{
    mod_package_info p{};
    std::snprintf(p.id, sizeof p.id, "%s", id);
    std::snprintf(p.name, sizeof p.name, "%s", name);
    std::snprintf(p.version, sizeof p.version, "%s", version);
    std::snprintf(p.author, sizeof p.author, "%s", "Tester");
    // Set so that the page offers Remove. The package stays disabled, which a provider without
    // feature operations shows as "[disabled]" after the version.
    p.removable = 1;
    return p;
}

mod_feature_info feature(const char *package_id, const char *id, const char *name, const char *group = "")
{
    mod_feature_info f{};
    std::snprintf(f.package_id, sizeof f.package_id, "%s", package_id);
    std::snprintf(f.feature_id, sizeof f.feature_id, "%s", id);
    std::snprintf(f.name, sizeof f.name, "%s", name);
    std::snprintf(f.group, sizeof f.group, "%s", group);
    return f;
}

mod_option_info option(const char *id, const char *label, int type, const char *value, const char *group = "")
{
    mod_option_info o{};
    std::snprintf(o.id, sizeof o.id, "%s", id);
    std::snprintf(o.label, sizeof o.label, "%s", label);
    std::snprintf(o.value, sizeof o.value, "%s", value);
    std::snprintf(o.group, sizeof o.group, "%s", group);
    // For a choice option the caller must still set choice_count; here it stays 0.
    o.type = type;
    return o;
}

mod_choice_info choice(const char *value, const char *label = "")
{
    mod_choice_info c{};
    std::snprintf(c.value, sizeof c.value, "%s", value);
    std::snprintf(c.label, sizeof c.label, "%s", label);
    return c;
}

mod_diagnostic_info failure(const char *message, const char *code)
{
    mod_diagnostic_info d{};
    // The code may be empty; the banner test uses that for its second failure.
    d.severity = 2;
    std::snprintf(d.message, sizeof d.message, "%s", message);
    std::snprintf(d.code, sizeof d.code, "%s", code);
    return d;
}

struct page_fixture {
    // The host points into this member's table and the model is built from the host. The order of
    // declaration therefore counts: the model is destroyed first and the provider last. The
    // fixture must stay where it was built, because of the pointers into it.
    fake_provider fake;
    launcher_host_config host = snes_host();
    std::unique_ptr<launcher_model> m;
    explicit page_fixture(bool with_features) : fake(with_features)
    {
        host.mod_provider = &fake.table;
        m = headless::model_for(host);
    }
    // One enabled package "demo" with these package-level options.
    void enabled_package(const char *name, std::vector<mod_option_info> options)
    {
        mod_package_info p = package("demo", name);
        p.enabled = 1;
        // The size is read before the vector is moved below; afterwards it could no longer be
        // relied on.
        p.option_count = (int)options.size();
        fake.packages.push_back(p);
        fake.options = std::move(options);
    }
};

TEST(ModsPage, TheLoadFailureBannerCountsInSingularAndPlural)
{
    // The zero row checks that no banner is drawn at all, and 1 and 2 are the two sides of the
    // change from "package" to "packages".
    struct row {
        int failures;
        const char *heading;
    } rows[] = {{0, nullptr},
                {1, "1 mod package could not be loaded"},
                {2, "2 mod packages could not be loaded"}};
    for (const row &r : rows) {
        page_fixture f(true);
        // The first failure has a code and the second has none, so the run with two failures also
        // covers a line without a code.
        for (int i = 0; i < r.failures; ++i)
            f.fake.failures.push_back(failure(i ? "Second broken manifest" : "Broken manifest: missing id",
                                              i ? "" : "manifest:packages/broken"));
        headless::ui ui("banner" + std::to_string(r.failures));
        std::string dump = ui.frames(2, [&] { mods_page_draw(f.m.get(), ui.theme()); });
        // Looks for both parts of the wording anywhere in the dump instead of one exact heading,
        // so that a banner with a wrong count would still be noticed in the run without failures.
        bool banner = dump.find("mod package") != std::string::npos && dump.find("could not be loaded") !=
                                                                             std::string::npos;
        EXPECT_EQ(banner, r.heading != nullptr) << dump;
        if (!r.heading)
            continue;
        EXPECT_TRUE(has(dump, "item", r.heading)) << dump;
        EXPECT_TRUE(has(dump, "text", "Broken manifest: missing id")) << dump;
        EXPECT_TRUE(has(dump, "text", "manifest:packages/broken")) << dump;
        // A text line with nothing between its two tabs would be a drawn empty label.
        EXPECT_EQ(dump.find("text\t\t"), std::string::npos) << "an empty code draws nothing\n" << dump;
        EXPECT_NE(dump.find("These are not installed. Fix the manifest and restart, or run: "), std::string::npos)
            << dump;
    }
}

TEST(ModsPage, TabsFollowTheProvidersFeatureOperations)
{
    // With features: both radio buttons, and a click switches the tab.
    page_fixture with(true);
    with.fake.packages.push_back(package("demo", "Demo"));
    headless::ui ui("tabs");
    auto body = [&] { mods_page_draw(with.m.get(), ui.theme()); };
    std::string dump = ui.frames(2, body);
    EXPECT_EQ(with.m->mods_tab, 0);
    // The package row must be missing on the Features tab, or finding it after the click would say
    // nothing about the switch.
    EXPECT_FALSE(has(dump, "item", "Demo 1.0.0")) << dump;
    ASSERT_TRUE(ui.click_item("Installed packages", body));
    EXPECT_EQ(with.m->mods_tab, 1);
    // With feature operations the row carries no enabled or disabled suffix, as each feature has
    // its own switch there.
    EXPECT_TRUE(has(ui.frame(body), "item", "Demo 1.0.0"));
    ASSERT_TRUE(ui.click_item("Features", body));
    EXPECT_EQ(with.m->mods_tab, 0);

    // Without: no switch, the packages tab only.
    page_fixture without(false);
    without.fake.packages.push_back(package("demo", "Demo"));
    headless::ui ui2("tabs-none");
    dump = ui2.frames(2, [&] { mods_page_draw(without.m.get(), ui2.theme()); });
    EXPECT_FALSE(has(dump, "item", "Features")) << dump;
    EXPECT_FALSE(has(dump, "item", "Installed packages")) << dump;
    // The test does not set this. Drawing the page moves the model to the packages tab when there
    // is no other tab to show.
    EXPECT_EQ(without.m->mods_tab, 1);
    EXPECT_TRUE(has(dump, "item", "Demo 1.0.0  [disabled]")) << dump;

    // A running launcher job hides the tab.
    without.m->job_running = 1;
    dump = ui2.frame([&] { mods_page_draw(without.m.get(), ui2.theme()); });
    EXPECT_FALSE(has(dump, "item", "Demo 1.0.0  [disabled]")) << dump;
}

TEST(ModsPage, WithoutFeaturesThePackageHasASwitchAndItsOptions)
{
    page_fixture f(false);
    // The groups run Look, Look, none, Sound. Two neighbours in one group share a heading, which
    // is why "Look" is counted exactly once below.
    f.enabled_package("Demo", {option("sharp", "Sharp pixels", MOD_OPTION_INFO_BOOLEAN, "true", "Look"),
                               option("palette", "Palette", MOD_OPTION_INFO_CHOICE, "warm", "Look"),
                               option("speed", "Speed", MOD_OPTION_INFO_CHOICE, "turbo"),
                               option("mute", "Mute music", MOD_OPTION_INFO_BOOLEAN, "false", "Sound")});
    f.fake.options[1].choice_count = 2;
    f.fake.options[2].choice_count = 2;
    // Both choice options are served this list. "warm" finds its label "Warm tones", "turbo"
    // matches neither entry and is shown raw, and "cold" has no label, so its value is what the
    // combo lists.
    f.fake.choices = {choice("warm", "Warm tones"), choice("cold")};
    headless::ui ui("no-features");
    auto body = [&] { mods_page_draw(f.m.get(), ui.theme()); };
    std::string dump = ui.frames(2, body);
    EXPECT_TRUE(has(dump, "item", "Demo 1.0.0  [enabled]")) << dump;
    EXPECT_TRUE(has(dump, "item", "Enabled")) << dump;
    // Headings where the group changes; choice previews: the label, else
    // the raw value when no choice matches.
    std::vector<std::string> texts = headless::labels(dump, "text");
    // Gives the position in the list of texts, or the list's size when the text is missing. The
    // two assertions rule out the latter before the positions are compared.
    auto at = [&](const std::string &s) { return std::find(texts.begin(), texts.end(), s) - texts.begin(); };
    ASSERT_LT(at("Look"), (long)texts.size()) << dump;
    ASSERT_LT(at("Sound"), (long)texts.size()) << dump;
    EXPECT_LT(at("Look"), at("Sound"));
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Look"), 1) << dump;
    EXPECT_TRUE(has(dump, "text", "Warm tones")) << dump;
    EXPECT_TRUE(has(dump, "text", "turbo")) << dump;

    // The switch and a boolean option go to the provider.
    ASSERT_TRUE(ui.click_item("Enabled", body));
    ASSERT_TRUE(ui.click_item("Sharp pixels", body));
    ASSERT_TRUE(ui.click_item("Mute music", body));
    // Each call carries the opposite of the current state: the package was on, "sharp" was "true"
    // and "mute" was "false". Booleans travel as the words "true" and "false", the package switch
    // as 0 or 1.
    std::vector<std::string> calls = {"enable demo 0", "set demo sharp false", "set demo mute true"};
    EXPECT_EQ(f.fake.calls, calls);

    // A choice picked from its combo.
    f.fake.calls.clear();
    // Both combos carry the label "##choice"; the call expected below shows that the click goes to
    // the first, the palette.
    ASSERT_TRUE(ui.click_item("##choice", body));
    ASSERT_TRUE(ui.click_item("cold", body)) << ui.dump();
    EXPECT_EQ(f.fake.calls, std::vector<std::string>{"set demo palette cold"});

    // Refusals land in the status line.
    f.fake.refuse = true;
    ASSERT_TRUE(ui.click_item("Enabled", body));
    EXPECT_STREQ(f.m->mod_error_text, "The test provider refused.");
    // Emptied between the two clicks, so the second message has to come from the option and cannot
    // be left over from the switch.
    f.m->mod_error_text[0] = '\0';
    ASSERT_TRUE(ui.click_item("Mute music", body));
    EXPECT_STREQ(f.m->mod_error_text, "The test provider refused.");

    // The search shows the options whose label, description or group match.
    std::snprintf(f.m->mods_search, sizeof f.m->mods_search, "%s", "SOUND");
    dump = ui.frame(body);
    EXPECT_TRUE(has(dump, "item", "Mute music")) << dump;
    EXPECT_FALSE(has(dump, "item", "Sharp pixels")) << dump;
}

// A "##" in a package's name, an option's label or a choice's label is text
// like any other: all of it is drawn, and the rows still answer clicks.
TEST(ModsPage, DoubleHashesInModTextsAreShownWhole)
{
    page_fixture f(false);
    // Dear ImGui would show such a label only up to the hashes. A name, a boolean label and choice
    // labels are all covered, since each is drawn as a different kind of widget.
    f.enabled_package("Demo ## Pack", {option("mute", "Mute ## music", MOD_OPTION_INFO_BOOLEAN, "false"),
                                       option("palette", "Palette", MOD_OPTION_INFO_CHOICE, "warm")});
    f.fake.options[1].choice_count = 2;
    f.fake.choices = {choice("warm", "Warm ## tones"), choice("cold", "Cold ## blue")};
    {
        headless::ui ui("double-hash");
        auto body = [&] { mods_page_draw(f.m.get(), ui.theme()); };
        std::string dump = ui.frames(2, body);
        for (const std::string label : {"Demo ## Pack\n1.0.0  [enabled]", "Mute ## music"}) {
            std::string flat = label;
            // A label may hold a line break, which the dump writes as a space, so the flattened
            // form is looked up. The glyphs are counted against the label as it is.
            std::replace(flat.begin(), flat.end(), '\n', ' ');
            SCOPED_TRACE(flat);
            std::optional<dump_rect> r = find_in_dump(dump, "item", flat);
            ASSERT_TRUE(r) << dump;
            EXPECT_GE(glyphs_drawn(*r), visible_characters(label)) << dump;
        }
        // A label shown in full must still belong to a working widget, so both rows are clicked
        // and the calls are compared with the ids, which hold no hashes.
        ASSERT_TRUE(ui.click_item("Mute ## music", body));
        ASSERT_TRUE(ui.click_item("##choice", body));
        std::optional<dump_rect> choice = find_in_dump(ui.dump(), "item", "Cold ## blue");
        ASSERT_TRUE(choice) << ui.dump();
        EXPECT_GE(glyphs_drawn(*choice), visible_characters("Cold ## blue"));
        ASSERT_TRUE(ui.click_item("Cold ## blue", body));
        EXPECT_EQ(f.fake.calls, (std::vector<std::string>{"set demo mute true", "set demo palette cold"}));
    }
    // A feature's own boolean option, drawn by the option row.
    mod_feature_info feat = feature("demo", "look", "Look");
    mod_option_info loud = option("loud", "Loud ## sound", MOD_OPTION_INFO_BOOLEAN, "false");
    headless::ui ui("double-hash-feature");
    // Draws a single option row without the page around it. This provider was made without feature
    // operations, so the click cannot store anything and ends in the general message.
    auto body = [&] { mod_option_row_draw(f.m.get(), &feat, &loud); };
    std::string dump = ui.frames(2, body);
    std::optional<dump_rect> r = find_in_dump(dump, "item", "Loud ## sound");
    ASSERT_TRUE(r) << dump;
    EXPECT_GE(glyphs_drawn(*r), visible_characters("Loud ## sound")) << dump;
    ASSERT_TRUE(ui.click_item("Loud ## sound", body));
    EXPECT_STREQ(f.m->mod_error_text, "The mod operation failed.") << "sent to the provider, which has no such option";
}

TEST(ModsPage, DetailLinksLicenseAndVersionRefusal)
{
    struct row {
        const char *url;
        bool opens; // shown as a link
    } rows[] = {{"https://example.org/demo", true}, {"http://example.org/demo", true},
                {"javascript:alert(1)", false}, {"file:///etc/passwd", false}};
    for (const row &r : rows) {
        page_fixture f(true);
        f.m->mods_tab = 1;
        // As a printf format "%n" would make the call write to memory, so the name has to be
        // passed as an argument and not as the format itself.
        mod_package_info p = package("demo", "Demo %s %n");
        std::snprintf(p.project_url, sizeof p.project_url, "%s", r.url);
        std::snprintf(p.license, sizeof p.license, "%s", "MIT");
        f.fake.packages.push_back(p);
        // The second version brings up the combo needed at the end of the loop.
        f.fake.versions = {"1.0.0", "1.1.0"};
        headless::ui ui(std::string("links-") + (r.opens ? "web" : "other"));
        auto body = [&] { mods_page_draw(f.m.get(), ui.theme()); };
        std::string dump = ui.frames(2, body);
        EXPECT_TRUE(has(dump, "text", "License: MIT")) << dump;
        EXPECT_TRUE(has(dump, "text", "Demo %s %n")) << "names are drawn as they are\n" << dump;
        EXPECT_TRUE(has(dump, "text", "Source: ")) << dump;
        std::optional<dump_rect> link = find_in_dump(dump, "text", "Project page");
        ASSERT_TRUE(link) << dump;
        // A link names its address when hovered; other addresses are plain
        // text and name nothing (and a click on them opens nothing).
        ui.hover(link->cx(), link->cy(), body);
        // "Project page" is drawn for all four addresses, so its presence says nothing about a
        // link. What differs is the tooltip with the address, which appears only for http and
        // https.
        EXPECT_EQ(has(ui.dump(), "text", r.url), r.opens) << r.url << "\n" << ui.dump();
        if (!r.opens)
            ui.click(link->cx(), link->cy(), body);

        // A refused version pick leaves the provider's text.
        f.fake.refuse = true;
        ASSERT_TRUE(ui.click_item("##mod_version", body));
        ASSERT_TRUE(ui.click_item("1.1.0", body)) << ui.dump();
        EXPECT_EQ(f.fake.calls, std::vector<std::string>{"select 1.1.0"});
        EXPECT_STREQ(f.m->mod_error_text, "The test provider refused.");
    }
}

TEST(ModsPage, PackageVisibilityAndSearch)
{
    fake_provider f(true);
    // "engine" has only an engine-owned feature, "mixed" has one of each kind and "bare" has none
    // at all.
    f.features = {feature("engine", "coverage", "Coverage"), feature("mixed", "coverage2", "Coverage 2"),
                  feature("mixed", "plain", "Plain")};
    f.features[0].engine_owned = 1;
    f.features[1].engine_owned = 1;
    mod_package_info engine = package("engine", "Engine"), mixed = package("mixed", "Mixed"),
                     bare = package("bare", "Bare");
    // A package is hidden only when the provider locks engine features and all of the package's
    // features are engine-owned. One ordinary feature is enough to show "mixed", and "bare" stays
    // visible although it has no ordinary feature to show. Without a provider nothing is hidden.
    struct row {
        const mod_provider *provider;
        int locked;
        const mod_package_info *pkg;
        bool visible;
    } rows[] = {{nullptr, 0, &engine, true},    {&f.table, 0, &engine, true}, {&f.table, 1, &engine, false},
                {&f.table, 1, &mixed, true},    {&f.table, 1, &bare, true}};
    for (const row &r : rows) {
        // The lock is set anew for each row in the one table they share; the row with a null
        // provider does not see it.
        f.table.engine_features_locked = r.locked;
        EXPECT_EQ(mod_package_visible(r.provider, r.pkg), r.visible) << r.pkg->id << " locked " << r.locked;
    }
    mod_package_info p = package("demo.pack", "Big Demo");
    std::snprintf(p.description, sizeof p.description, "%s", "Adds MSU-1 music");
    // The search ignores case and looks at name, id, author and description. The words have to
    // stand in the typed order: "big demo" is found in "Big Demo", "demo big" is not.
    struct search_row {
        const char *search;
        bool match;
    } searches[] = {{"", true},          {"big demo", true}, {"DEMO.PACK", true}, {"tester", true},
                    {"msu-1 MUSIC", true}, {"demo big", false}, {"zzz", false}};
    for (const search_row &s : searches)
        EXPECT_EQ(mod_package_matches(s.search, &p), s.match) << s.search;
}

TEST(ModsPage, QuickModsListsVisibleQuickFeaturesInOrderAndFlipsThem)
{
    page_fixture f(true);
    f.fake.features = {feature("p", "zeta", "Zeta", "B"), feature("p", "alpha", "Alpha", "B"),
                       feature("p", "hidden", "Hidden"), feature("p", "engine", "Engine"),
                       feature("p", "first", "First", "A")};
    // All but "hidden" are quick mods. "engine" is one too but is engine-owned and off, so the
    // visibility rule keeps it out; each of the two is missing for a reason of its own.
    for (mod_feature_info &x : f.fake.features)
        x.quick_mod = std::strcmp(x.feature_id, "hidden") != 0;
    f.fake.features[3].engine_owned = 1; // off, so not listed
    f.fake.features[0].needs_attention = 1;
    std::snprintf(f.fake.features[0].status, sizeof f.fake.features[0].status, "%s", "Needs attention");
    headless::ui ui("quick");
    auto body = [&] { quick_mods_draw(f.m.get()); };
    std::string dump = ui.frames(2, body);
    std::vector<std::string> texts = headless::labels(dump, "text");
    // The provider's order is Zeta, Alpha, First. The list sorts by group and then by name, so
    // First of group A leads and Alpha comes before Zeta in group B. The group names themselves
    // are not drawn.
    std::vector<std::string> expected = {"Quick Mods", "First", "Alpha", "Zeta"};
    EXPECT_EQ(texts, expected) << dump;

    // The box and the name both flip.
    std::optional<dump_rect> name = find_in_dump(dump, "text", "Alpha");
    ASSERT_TRUE(name);
    ui.click(name->cx(), name->cy(), body);
    EXPECT_EQ(f.fake.calls, std::vector<std::string>{"feature p/alpha 1"});
    // Every row's box has the label "##enabled"; the expected call shows that the first one,
    // belonging to First, is hit.
    ASSERT_TRUE(ui.click_item("##enabled", body));
    EXPECT_EQ(f.fake.calls.size(), 2u);
    EXPECT_EQ(f.fake.calls.back(), "feature p/first 1");

    // Hovering a feature that needs attention shows its status.
    std::optional<dump_rect> zeta = find_in_dump(ui.dump(), "text", "Zeta");
    ASSERT_TRUE(zeta);
    ui.hover(zeta->cx(), zeta->cy(), body);
    EXPECT_TRUE(has(ui.dump(), "text", "Needs attention")) << ui.dump();

    // While mods cannot change, the list shows but does not switch.
    f.m->stop_requested = 1;
    f.fake.calls.clear();
    dump = ui.frame(body);
    EXPECT_TRUE(has(dump, "text", "Zeta"));
    // Uses the rectangle found at the beginning; the rows have not changed since, so it still lies
    // on Alpha.
    ui.click(name->cx(), name->cy(), body);
    ASSERT_TRUE(ui.click_item("##enabled", body));
    EXPECT_TRUE(f.fake.calls.empty());

    // Without the feature operations only the heading.
    f.fake.table.provider_feature_enable = nullptr;
    EXPECT_EQ(headless::labels(ui.frame(body), "text"), std::vector<std::string>{"Quick Mods"});
}

TEST(RomPatchSection, OfferedSectionPicksTogglesAndClears)
{
    launcher_host_config h = snes_host();
    auto m = headless::model_for(h);
    headless::ui ui("rom-patch");
    // Captures the model by reference, so the same function draws the new model that is assigned
    // to m further down.
    auto body = [&] { mods_page_draw(m.get(), ui.theme()); };
    EXPECT_FALSE(has(ui.frames(2, body), "text", "ROM PATCH")) << "not offered";

    h.rom_patch_offered = 1;
    h.rom_patch_info = "Apply the fan translation here.";
    // A new model is built after the host has changed, and the section appears with the host's own
    // text below it.
    m = headless::model_for(h);
    std::string dump = ui.frames(2, body);
    EXPECT_TRUE(has(dump, "text", "ROM PATCH")) << dump;
    EXPECT_TRUE(has(dump, "text", "No patch selected")) << dump;
    EXPECT_TRUE(has(dump, "text", "Apply the fan translation here.")) << dump;

    // Enabling without a path leaves it off with the model's message;
    // Clear is disabled and keeps it.
    ASSERT_TRUE(ui.click_item("Enable ROM patch", body));
    // A patch cannot be on without a path. The click is answered with a status text and the
    // setting stays 0.
    EXPECT_EQ(m->working_settings.rom_patch_enabled, 0);
    EXPECT_STREQ(m->rom_patch_status, "Select a patch file first.");
    EXPECT_TRUE(has(ui.frame(body), "text", "Select a patch file first."));
    // The button is drawn, so the click finds it and returns true, but being disabled it does
    // nothing. The status that is still there proves it.
    ASSERT_TRUE(ui.click_item("Clear", body));
    EXPECT_STREQ(m->rom_patch_status, "Select a patch file first.");

    // Browse asks for the three patch types; a cancel keeps things.
    ASSERT_TRUE(ui.click_item("Browse...", body));
    ASSERT_TRUE(g_file_browser.open);
    EXPECT_STREQ(g_file_browser.title, "Select ROM patch");
    EXPECT_EQ(g_file_browser.filters, (std::vector<std::string>{"*.ips", "*.ips32", "*.bps"}));
    EXPECT_EQ(g_file_browser.description, "ROM patches");
    file_browser_finish(nullptr);
    // The section had no path before the cancelled pick, and it must still have none.
    EXPECT_EQ(m->working_settings.rom_patch_path[0], '\0');
    ASSERT_TRUE(ui.click_item("Browse...", body));
    file_browser_finish("/patches/translation.bps");
    EXPECT_STREQ(m->working_settings.rom_patch_path, "/patches/translation.bps");
    // Picking a file also switches the patch on; the user does not have to tick the box
    // afterwards.
    EXPECT_EQ(m->working_settings.rom_patch_enabled, 1);
    dump = ui.frame(body);
    EXPECT_TRUE(has(dump, "text", "/patches/translation.bps")) << dump;

    ASSERT_TRUE(ui.click_item("Clear", body));
    EXPECT_EQ(m->working_settings.rom_patch_path[0], '\0');
    // Clearing undoes both halves of a pick. A switch left on with an empty path would be the
    // state that the first click of this test was refused.
    EXPECT_EQ(m->working_settings.rom_patch_enabled, 0);
    EXPECT_TRUE(has(ui.frame(body), "text", "No patch selected"));
}

} // namespace
