// The mods page's frame (ROM PATCH, the banner of packages that failed to
// load, the tab switch), the Installed packages tab, the dashboard's Quick
// Mods list and the ROM PATCH section.
#include "launcher/pages/mods_packages.h"

#include "launcher/pages/pages_internal.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The command the load-failure banner suggests for checking a package.
constexpr const char *kValidateCommand = "mod-tool validate <package folder>";

using pages_detail::combo;
using pages_detail::empty;
using pages_detail::text_in;
using pages_detail::tip_now;
using pages_detail::wrapped_in;

// Only web addresses open; anything else a manifest names is plain text.
bool web_address(const char *address)
{
    return address && (std::strncmp(address, "http://", 7) == 0 || std::strncmp(address, "https://", 8) == 0);
}

// The zero spacing after "Source: " keeps the label directly behind it, since the gap is already
// in the string. An empty label falls back to "Project page", and an address that web_address
// refuses still shows its label, only without a link.
void source_link(const char *label, const char *url, const launcher_theme *t)
{
    text_in(t->text_muted, "Source: ");
    ImGui::SameLine(0.0f, 0.0f);
    const char *shown = empty(label) ? "Project page" : label;
    if (web_address(url))
        launcher_text_link(shown, url, t);
    else
        text_in(t->text_muted, shown);
}

// Both strings are copied and lowered byte by byte, so "MOD" finds "my mod". Only A to Z are
// folded; bytes outside ASCII must match exactly. An empty needle is found in every haystack, and
// a null one must not be passed because it is turned into a std::string.
bool contains_folded(const std::string &haystack, const char *needle)
{
    std::string h = haystack, n = needle;
    for (char &c : h)
        c = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
    for (char &c : n)
        c = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
    return h.find(n) != std::string::npos;
}

// Both callbacks are optional, and without failures nothing is drawn, not even the closing
// separator. A failure whose details can't be fetched is skipped, while the heading still counts
// it.
void load_failures_draw(const launcher_theme *t, const mod_provider *p)
{
    if (!p->provider_load_failure_count || !p->provider_load_failure_get)
        return;
    int count = p->provider_load_failure_count(p->context);
    if (count <= 0)
        return;
    char heading[96];
    std::snprintf(heading, sizeof heading,
                  count == 1 ? "%d mod package could not be loaded" : "%d mod packages could not be loaded", count);
    if (ImGui::CollapsingHeader(heading, ImGuiTreeNodeFlags_DefaultOpen)) {
        std::string hint = std::string("These are not installed. Fix the manifest and restart, or run: ") +
                           kValidateCommand;
        wrapped_in(t->text_muted, hint.c_str());
        for (int i = 0; i < count; ++i) {
            mod_diagnostic_info d;
            // The record is zeroed before the provider fills it, so a text field the provider
            // leaves alone reads as an empty string. The other fetch loops here rely on the same
            // step.
            std::memset(&d, 0, sizeof d);
            if (!p->provider_load_failure_get(p->context, i, &d))
                continue;
            ImGui::PushID(i);
            wrapped_in(t->warning, d.message);
            if (d.code[0])
                wrapped_in(t->text_muted, d.code);
            ImGui::Spacing();
            ImGui::PopID();
        }
    }
    ImGui::Separator();
    ImGui::Spacing();
}

// One package-level option, drawn with the editor of its type; true when
// its value changed (value holds it).
bool package_option_edit(const mod_provider *p, const mod_package_info &pkg, const mod_option_info &o, char *value)
{
    // Any type without a case of its own ends in the integer editor, so a new option type needs a
    // case here before it can be edited differently.
    switch (o.type) {
    case MOD_OPTION_INFO_BOOLEAN: {
        // Only the exact text "true" ticks the box; any other stored value, including an empty
        // one, shows as off.
        bool on = std::strcmp(value, "true") == 0;
        if (!pages_detail::checkbox_text("##value", o.label, &on))
            return false;
        // The 128 here and in the editor calls below is the size of the caller's value buffer in
        // package_options_draw. The two must change together.
        std::snprintf(value, 128, "%s", on ? "true" : "false");
        return true;
    }
    case MOD_OPTION_INFO_CHOICE: {
        std::vector<mod_choice_info> choices;
        // The callback is tested in the loop condition, so a provider without it yields an empty
        // list instead of a call through null. Choices that can't be fetched are left out, which
        // means a position in the vector may differ from the provider's index k.
        for (int k = 0; p->provider_choice_get && k < o.choice_count; ++k) {
            mod_choice_info c;
            std::memset(&c, 0, sizeof c);
            if (p->provider_choice_get(p->context, pkg.id, o.id, k, &c))
                choices.push_back(c);
        }
        return mod_option_choice_edit(&o, choices.data(), (int)choices.size(), value, 128) != 0;
    }
    case 4:
        return mod_option_binding_edit(&o, value, 128) != 0;
    case 3:
        return mod_option_text_edit(&o, value, 128) != 0;
    default:
        return mod_option_integer_edit(&o, value, 128, 0) != 0;
    }
}

// Options are fetched from the provider on each draw and nothing is cached here. An option that
// can't be fetched or doesn't match the search is skipped before the group heading is considered,
// so a group with no matching options shows no heading.
void package_options_draw(launcher_model *m, const launcher_theme *t, const mod_provider *p,
                          const mod_package_info &pkg)
{
    if (!p->provider_option_get)
        return;
    std::string previous_group;
    for (int i = 0; i < pkg.option_count; ++i) {
        mod_option_info o;
        std::memset(&o, 0, sizeof o);
        if (!p->provider_option_get(p->context, pkg.id, i, &o))
            continue;
        // The search reads the package with the option's label as its name
        // and the option's description and group as its description.
        std::string haystack = std::string(o.label) + " " + pkg.id + " " + pkg.author + " " + o.description + " " +
                               o.group;
        if (m->mods_search[0] && !contains_folded(haystack, m->mods_search))
            continue;
        // A heading appears whenever the group differs from that of the last option drawn, so
        // options should arrive sorted by group: the order A, B, A would print A twice. Because
        // previous_group starts empty, leading options without a group get no heading.
        if (previous_group != o.group) {
            text_in(t->accent, o.group);
            ImGui::Separator();
        }
        previous_group = o.group;
        ImGui::PushID(o.id);
        char value[128];
        // The editor works on a local copy. An edit reaches the provider only through
        // provider_set_option below, and the next draw starts again from the provider's value.
        pages_detail::copy_text(value, o.value);
        bool changed = package_option_edit(p, pkg, o, value);
        // The hover test refers to the last item the editor submitted, so it has to follow the
        // editor call directly.
        if (o.description[0] && ImGui::IsItemHovered())
            pages_detail::tooltip_text(o.description, 420.0f);
        if (changed) {
            // A missing setter is reported like a refused change. The BIOS recheck then runs in
            // either case.
            if (!p->provider_set_option || !p->provider_set_option(p->context, pkg.id, o.id, value))
                mods_set_error_status(m);
            mods_bios_recheck(m);
        }
        ImGui::PopID();
    }
}

// The combo appears only with all three callbacks present and at least two versions to choose
// from. package_detail_draw repeats this test to place the Remove button, so the two conditions
// must stay the same.
void versions_combo(launcher_model *m, const mod_provider *p, const mod_package_info &pkg, bool same_line)
{
    if (!p->provider_version_count || !p->provider_version_get || !p->provider_select)
        return;
    int count = p->provider_version_count(p->context, pkg.id);
    if (count <= 1)
        return;
    if (same_line)
        ImGui::SameLine();
    ImGui::SetNextItemWidth(170.0f);
    if (combo("##mod_version", pkg.version)) {
        for (int k = 0; k < count; ++k) {
            mod_version_info v;
            std::memset(&v, 0, sizeof v);
            if (!p->provider_version_get(p->context, pkg.id, k, &v))
                continue;
            ImGui::PushID(k);
            // The provider is asked to switch only when a row is picked; a refusal goes to the
            // error status.
            if (pages_detail::selectable_text("##version", v.version, v.active != 0) &&
                !p->provider_select(p->context, pkg.id, v.version))
                mods_set_error_status(m);
            if (v.active)
                ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    tip_now("Select an installed version (rollback)");
}

// The button only opens a confirmation popup, and the removal happens in the popup's own Remove
// button. The OpenPopup and BeginPopupModal names must be identical, and both calls must run under
// the same ID stack, or the popup won't open.
void remove_button(launcher_model *m, const mod_provider *p, const mod_package_info &pkg, bool same_line)
{
    if (!pkg.removable)
        return;
    if (same_line)
        ImGui::SameLine();
    if (ImGui::Button("Remove"))
        ImGui::OpenPopup("Remove mod package?");
    if (!ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    char question[256];
    std::snprintf(question, sizeof question, "Remove %s %s from this installation?", pkg.name, pkg.version);
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30.0f);
    launcher_text(question);
    ImGui::PopTextWrapPos();
    if (ImGui::Button("Cancel", ImVec2(110.0f, 0.0f)))
        ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    if (ImGui::Button("Remove", ImVec2(110.0f, 0.0f))) {
        if (p->provider_remove && p->provider_remove(p->context, pkg.id, pkg.version)) {
            // Stepping back keeps the index in range when the last row goes: with five packages,
            // removing index 4 selects 3. Index 0 stays, and the list corrects it on a later draw
            // if it no longer names a visible package.
            if (m->mods_selected_package > 0)
                --m->mods_selected_package;
        } else {
            mods_set_error_status(m);
        }
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// The package is fetched by the index the list has just settled, so the list must be drawn first.
// When features is true, the Enabled box and the package-level options are left out, leaving the
// description, version choice and removal.
void package_detail_draw(launcher_model *m, const launcher_theme *t, const mod_provider *p, bool features)
{
    mod_package_info pkg;
    std::memset(&pkg, 0, sizeof pkg);
    if (!p->provider_package_get(p->context, m->mods_selected_package, &pkg) || !mod_package_visible(p, &pkg)) {
        text_in(t->text_muted, "Install or select a package to configure it.");
        return;
    }
    text_in(t->link, pkg.name);
    ImGui::SameLine();
    text_in(t->text_muted, pkg.version);
    // The link count comes from the provider and is held to 0 through 8 before use: 12 becomes 8
    // and -1 becomes 0.
    if (pkg.author[0])
        mod_author_line(pkg.author, pkg.author_links, std::clamp(pkg.author_link_count, 0, 8), t);
    if (pkg.description[0])
        launcher_text_wrapped(pkg.description);
    if (pkg.project_url[0])
        source_link(pkg.project_label, pkg.project_url, t);
    if (pkg.license[0]) {
        std::string license = std::string("License: ") + pkg.license;
        text_in(t->text_muted, license.c_str());
    }
    ImGui::Spacing();
    // Tracks whether a widget already stands on this row. The next one joins it with SameLine only
    // then; otherwise it would be pulled up beside the text above.
    bool line = false;
    if (!features) {
        bool on = pkg.enabled != 0;
        if (ImGui::Checkbox("Enabled", &on)) {
            if (!p->provider_enable || !p->provider_enable(p->context, pkg.id, on ? 1 : 0))
                mods_set_error_status(m);
            mods_bios_recheck(m);
        }
        line = true;
    }
    versions_combo(m, p, pkg, line);
    // Works out whether versions_combo drew anything, since that function doesn't report it. In
    // features mode there is no checkbox, so this alone decides whether Remove shares the row.
    bool combo_shown = p->provider_version_count && p->provider_version_get && p->provider_select &&
                       p->provider_version_count(p->context, pkg.id) > 1;
    remove_button(m, p, pkg, line || combo_shown);
    ImGui::Separator();
    if (!features)
        package_options_draw(m, t, p, pkg);
}

} // namespace

// All five callbacks are required, because this answer decides whether the page offers the
// Features tab and whether package-level options are hidden. quick_mods_draw has its own, shorter
// test.
bool mod_provider_has_features(const mod_provider *p)
{
    return p && p->provider_feature_count && p->provider_feature_get && p->provider_feature_option_get &&
           p->provider_feature_enable && p->provider_feature_set_option;
}

// Hides a package only when the provider locks engine features and every feature found for that
// package is engine-owned. One feature that isn't engine-owned makes it visible at once, and a
// package with no features stays visible too. Without the lock or the feature callbacks, any
// non-null package is shown.
bool mod_package_visible(const mod_provider *p, const mod_package_info *package)
{
    if (!package)
        return false;
    if (!p || !p->provider_feature_count || !p->provider_feature_get || !p->engine_features_locked)
        return true;
    bool has_features = false;
    int count = p->provider_feature_count(p->context);
    for (int i = 0; i < count; ++i) {
        mod_feature_info f;
        std::memset(&f, 0, sizeof f);
        if (!p->provider_feature_get(p->context, i, &f) || std::strcmp(f.package_id, package->id) != 0)
            continue;
        if (!f.engine_owned)
            return true;
        has_features = true;
    }
    return !has_features;
}

bool mod_package_matches(const char *search, const mod_package_info *package)
{
    // The empty search is tested first, so it matches even a null package.
    if (empty(search))
        return true;
    if (!package)
        return false;
    std::string haystack = std::string(package->name) + " " + package->id + " " + package->author + " " +
                           package->description;
    return contains_folded(haystack, search);
}

// Receives the file dialog's result; a null or empty path leaves the current patch untouched.
void rom_patch_file_picked(launcher_model *m, const char *path)
{
    if (m && !empty(path))
        model_set_rom_patch_path(m, path);
}

// Nothing is drawn while a job is running. Otherwise the list is drawn first and settles
// mods_selected_package, which the detail pane then reads within the same frame.
void mods_packages_tab_draw(launcher_model *m, const launcher_theme *t)
{
    if (!m || !t || m->job_running)
        return;
    const mod_provider *p = m->host.mod_provider;
    if (!p || !p->provider_package_count || !p->provider_package_get)
        return;
    bool features = mod_provider_has_features(p);

    char install[96];
    mods_install_button_label(p, install, sizeof install);
    if (ImGui::Button(install))
        mods_install_pick(m);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300.0f);
    ImGui::InputTextWithHint("##mod_search", "Search mods and options...", m->mods_search, sizeof m->mods_search);
    if (m->mod_error_text[0]) {
        ImGui::SameLine();
        text_in(t->warning, m->mod_error_text);
    }

    ImGui::BeginChild("##mod_list", ImVec2(300.0f, 0.0f), ImGuiChildFlags_Borders);
    int count = p->provider_package_count(p->context);
    int first_visible = -1, shown = 0;
    bool selected_visible = false;
    for (int j = 0; j < count; ++j) {
        mod_package_info pkg;
        std::memset(&pkg, 0, sizeof pkg);
        if (!p->provider_package_get(p->context, j, &pkg) || !mod_package_visible(p, &pkg))
            continue;
        // The first visible row and the selected one are noted before the search filter applies.
        // Typing a search that hides the selected row therefore keeps the selection and its detail
        // pane.
        if (first_visible < 0)
            first_visible = j;
        if (j == m->mods_selected_package)
            selected_visible = true;
        if (!mod_package_matches(m->mods_search, &pkg))
            continue;
        ImGui::PushID(j);
        char label[320];
        if (features)
            std::snprintf(label, sizeof label, "%s\n%s", pkg.name, pkg.version);
        else
            std::snprintf(label, sizeof label, "%s\n%s  %s", pkg.name, pkg.version,
                          pkg.enabled ? "[enabled]" : "[disabled]");
        if (pages_detail::selectable_text("##package", label, j == m->mods_selected_package, 0, ImVec2(0.0f, 52.0f)))
            m->mods_selected_package = j;
        if (pkg.needs_attention)
            text_in(t->warning, pkg.status);
        ImGui::PopID();
        ++shown;
    }
    if (count < 1 || shown == 0)
        text_in(t->text_muted, "No matching packages.");
    // Moves the selection to the first visible package when the old index is gone or hidden. If no
    // package is visible, the index stays and the detail pane shows its hint instead.
    if (!selected_visible && first_visible >= 0)
        m->mods_selected_package = first_visible;
    ImGui::EndChild();

    ImGui::SameLine();
    ImGui::BeginChild("##mod_detail", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Borders);
    package_detail_draw(m, t, p, features);
    ImGui::EndChild();
}

void mods_page_draw(launcher_model *m, const launcher_theme *t)
{
    if (!m || !t)
        return;
    const mod_provider *p = m->host.mod_provider;
    if (!p) {
        rom_patch_section_draw(m, t);
        return;
    }
    // The section checks this flag itself; testing it here as well keeps the spacer from appearing
    // without the section.
    if (m->host.rom_patch_offered) {
        rom_patch_section_draw(m, t);
        ImGui::Dummy(ImVec2(0.0f, 8.0f));
    }
    load_failures_draw(t, p);
    if (mod_provider_has_features(p)) {
        if (ImGui::RadioButton("Features", m->mods_tab == 0))
            m->mods_tab = 0;
        ImGui::SameLine();
        if (ImGui::RadioButton("Installed packages", m->mods_tab == 1))
            m->mods_tab = 1;
    } else {
        // Without feature support there are no tab buttons, so the index is forced to the packages
        // tab. A leftover 0 would otherwise lead to the features tab.
        m->mods_tab = 1;
    }
    if (m->mods_tab == 1)
        mods_packages_tab_draw(m, t);
    else
        mods_features_tab_draw(m, t);
}

void quick_mods_draw(launcher_model *m)
{
    if (!m)
        return;
    section_heading_draw("Quick Mods");
    const mod_provider *p = m->host.mod_provider;
    if (!p || !p->provider_feature_count || !p->provider_feature_get || !p->provider_feature_enable)
        return;
    std::vector<mod_feature_info> list;
    int count = p->provider_feature_count(p->context);
    for (int i = 0; i < count; ++i) {
        mod_feature_info f;
        std::memset(&f, 0, sizeof f);
        if (p->provider_feature_get(p->context, i, &f) && f.quick_mod && mod_feature_visible(p, &f))
            list.push_back(f);
    }
    // std::sort needs a strict ordering, so mod_feature_order must return zero for two equal
    // features.
    std::sort(list.begin(), list.end(),
              [](const mod_feature_info &a, const mod_feature_info &b) { return mod_feature_order(&a, &b) != 0; });

    bool can_change = model_can_change_mods(m) != 0;
    ImGui::BeginDisabled(!can_change);
    ImGui::BeginChild("##quick_mod_list", ImVec2(0.0f, 0.0f), ImGuiChildFlags_None);
    for (const mod_feature_info &f : list) {
        // Both ids are pushed so that features sharing an id in different packages keep separate
        // checkboxes. Each push needs its own PopID at the end of the row.
        ImGui::PushID(f.package_id);
        ImGui::PushID(f.feature_id);
        bool on = f.enabled != 0;
        bool flip = ImGui::Checkbox("##enabled", &on);
        bool hovered = ImGui::IsItemHovered();
        ImGui::SameLine();
        launcher_text_wrapped(f.name);
        hovered = hovered || ImGui::IsItemHovered();
        // A click on the name counts like a click on the box. The request is built from f.enabled
        // rather than from the local on, so both routes ask for the same new state, and can_change
        // is tested again before it is sent.
        flip = flip || ImGui::IsItemClicked();
        if (flip && can_change)
            mod_feature_toggle(m, &f, f.enabled ? 0 : 1);
        // The feature's own status takes precedence; the general error text shows only when the
        // feature needs no attention.
        if (hovered) {
            if (f.needs_attention)
                pages_detail::tooltip_text(f.status);
            else if (m->mod_error_text[0])
                pages_detail::tooltip_text(m->mod_error_text);
        }
        ImGui::PopID();
        ImGui::PopID();
    }
    ImGui::EndChild();
    ImGui::EndDisabled();
}

void rom_patch_section_draw(launcher_model *m, const launcher_theme *t)
{
    if (!m || !t || !m->host.rom_patch_offered)
        return;
    // This is a reference, not a copy, so the lines below see changes that the toggle or the Clear
    // button makes to the working settings in the same frame.
    const launcher_settings &s = m->working_settings;
    ImGui::BeginChild("##rom_patch", ImVec2(0.0f, 170.0f), ImGuiChildFlags_Borders);
    section_heading_draw("ROM PATCH");

    float start = ImGui::GetCursorPosX();
    float avail = ImGui::GetContentRegionAvail().x;
    bool on = s.rom_patch_enabled != 0;
    if (ImGui::Checkbox("Enable ROM patch", &on))
        model_toggle_rom_patch(m);
    ImGui::SameLine();
    // Right-aligns the two buttons by subtracting their widths, 95 and 70, and the gap of 8. With
    // start 10 and 600 available, Browse begins at 437. The max keeps the buttons behind the
    // checkbox when the window is too narrow. Changing a button width means changing this sum.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), start + avail - 95.0f - 70.0f - 8.0f));
    // The callback holds the bare model pointer, so the model must still exist when the dialog
    // delivers its path.
    if (ImGui::Button("Browse...", ImVec2(95.0f, 28.0f)))
        file_dialog_open_file(m, "Select ROM patch", {"*.ips", "*.ips32", "*.bps"}, "ROM patches",
                              [m](const char *path) { rom_patch_file_picked(m, path); });
    ImGui::SameLine(0.0f, 8.0f);
    if (pages_detail::button_enabled("Clear", ImVec2(70.0f, 28.0f), s.rom_patch_path[0] != '\0'))
        model_clear_rom_patch(m);

    char fitted[384];
    const char *path = s.rom_patch_path[0] ? s.rom_patch_path : "No patch selected";
    // The path is shortened to the available width, so the tooltip below carries the full one. The
    // placeholder text gets no tooltip.
    pages_detail::fit_leading(path, ImGui::GetContentRegionAvail().x, fitted, sizeof fitted);
    text_in(t->text_muted, fitted);
    if (s.rom_patch_path[0])
        tip_now(s.rom_patch_path);

    // The host's hint text travels in its ROM patch information pointer.
    const char *hint = static_cast<const char *>(m->host.rom_patch_info);
    // The pointer is read as a C string, so the host must supply zero-terminated text there; null
    // or empty draws nothing.
    if (!empty(hint))
        launcher_text_wrapped(hint);
    if (m->rom_patch_status[0])
        text_in(t->accent, m->rom_patch_status);
    ImGui::EndChild();
}
