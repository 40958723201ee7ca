// The mods page's Features tab: the grouped, searchable feature list with its
// switches and badges, the detail pane of the selected feature (its files,
// validation messages and options), "Disable all" and the install picker.
// Every change goes straight to the provider; PLAY commits the selection.
#include "launcher/pages/mods.h"

#include "base/text/text.h"
#include "launcher/jobs/jobs.h"
#include "launcher/pages/pages_internal.h"

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace pages_detail;

// Draws the Features tab from a list refetched each frame: mods_features_tab_draw filters and
// sorts the provider's features, draws the rows, then the detail pane for mods_selected_feature, a
// provider index. Switches, resource paths and installs call the provider directly, and their
// outcome goes to mod_error_text, which the tab shows above the list. Picking a file is split in
// two: mod_resource_pick hands the dialog a completion, then mod_resource_picked stores the path
// or starts an import. An optional chained callback lets mod_resources_resolve go on to the next
// required file.
constexpr const char *kFailed = "The mod operation failed.";
constexpr const char *kExperimentalText =
    "Works, but has not been validated on this game. Expect rough edges, and turn it off if something looks wrong.";
constexpr const char *kDeveloperText = "A work-in-progress instrument rather than a player feature. Released builds do "
                                       "not include it -- you are seeing it because this is a local build.";
// The disc console's package kind, for providers that name none.
constexpr const char *kFallbackExtension = ".psxmod";
constexpr const char *kFallbackLabel = "Mod package (.psxmod)";

const mod_provider *provider_of(const launcher_model *m) { return m ? m->host.mod_provider : nullptr; }

void set_status(launcher_model *m, const char *text) { text_copy_utf8(m->mod_error_text, sizeof m->mod_error_text, text); }

std::string provider_error_or_failed(const mod_provider *p)
{
    const char *e = p && p->provider_error ? p->provider_error(p->context) : nullptr;
    return e && *e ? std::string(e) : std::string(kFailed);
}

// The tab is drawn only when these five exist, which is why options_draw and the tab itself call
// them without a test. The functions for files, diagnostics, Quick Mods and install are optional
// and are tested where they are used.
bool supports_features(const mod_provider *p)
{
    return p && p->provider_feature_count && p->provider_feature_get && p->provider_feature_option_get &&
           p->provider_feature_enable && p->provider_feature_set_option;
}

bool fetch_feature(const mod_provider *p, int index, mod_feature_info *out)
{
    // Cleared first so that fields the provider leaves alone read as zero or empty text rather
    // than as the previous feature, since callers reuse one record.
    std::memset(out, 0, sizeof *out);
    return p && p->provider_feature_get && p->provider_feature_get(p->context, index, out) == 1;
}

void ascii_lower(std::string &s)
{
    // Changes A to Z only; bytes of multi-byte UTF-8 characters lie above 0x7F and pass through,
    // so non-ASCII letters match only in the same case.
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
}

bool http_address(const char *address)
{
    return address && (std::strncmp(address, "https://", 8) == 0 || std::strncmp(address, "http://", 7) == 0);
}

// A manifest link: clickable only for web addresses, else plain text.
void link_or_text(const char *label, const char *address, const launcher_theme *t)
{
    if (http_address(address))
        launcher_text_link(label, address, t);
    else
        launcher_text(label);
}

const char *maturity_word(int maturity) { return maturity == 1 ? "EXPERIMENTAL" : maturity == 2 ? "DEVELOPER" : ""; }
const char *maturity_text(int maturity) { return maturity == 1 ? kExperimentalText : kDeveloperText; }
launcher_color maturity_colour(const launcher_theme *t, int maturity) { return maturity == 1 ? t->warning : t->link; }

std::string maturity_tooltip(int maturity) { return std::string(maturity_word(maturity)) + "\n" + maturity_text(maturity); }

const char *package_title(const mod_feature_info &f) { return f.package_name[0] ? f.package_name : f.package_id; }

struct list_entry {
    // The provider's index, not the position in the sorted list: this is what the selection
    // stores. The record beside it is a copy taken in this frame.
    int index;
    mod_feature_info info;
};

// The tab's per-frame list, kept between frames only for its capacity.
std::vector<list_entry> &frame_list()
{
    static std::vector<list_entry> list;
    return list;
}

// ---- The list ----

void feature_row_draw(launcher_model *m, const launcher_theme *t, const list_entry &e)
{
    const mod_feature_info &f = e.info;
    // Ids from the package and feature rather than the position keep a row's widget state with it
    // when the search or the order changes.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.feature_id);
    // A local copy, so after a refused switch the next frame draws the box from the provider's
    // record again.
    bool on = f.enabled != 0;
    if (ImGui::Checkbox("##enabled", &on))
        mod_feature_toggle(m, &f, on ? 1 : 0);
    if (ImGui::IsItemHovered()) {
        std::string tip = std::string(f.enabled ? "Disable" : "Enable") + " " + f.name + "\n" + f.description +
                          (f.status[0] ? "\n" : "") + f.status;
        tooltip_text(tip.c_str(), 420.0f);
    }
    if (f.needs_attention) {
        ImGui::SameLine();
        text_in(t->warning, "!");
        if (f.status[0] && ImGui::IsItemHovered())
            tooltip_text(f.status, 420.0f);
    }
    if (f.maturity == 1 || f.maturity == 2) {
        ImGui::SameLine();
        text_in(maturity_colour(t, f.maturity), f.maturity == 1 ? "EXP" : "DEV");
        if (ImGui::IsItemHovered())
            tooltip_text(maturity_tooltip(f.maturity).c_str(), 420.0f);
    }
    ImGui::SameLine();
    // The label is drawn over the row, so that manifest texts show as they
    // are (a "##" in a name is no id here).
    std::string label = std::string(f.name) + "\n" + package_title(f) + (f.package_version[0] ? "  " : "") +
                        f.package_version;
    if (ImGui::Selectable("##row", e.index == m->mods_selected_feature, 0, ImVec2(0.0f, 44.0f)))
        m->mods_selected_feature = e.index;
    // Reads the rectangle of the last item, so it must follow the Selectable directly.
    ImVec2 a = ImGui::GetItemRectMin();
    name_over_item(label.c_str(), ImVec2(a.x + ImGui::GetStyle().FramePadding.x, a.y + 2.0f));
    ImGui::PopID();
    ImGui::PopID();
}

void feature_list_draw(launcher_model *m, const launcher_theme *t, const std::vector<list_entry> &list, int listed)
{
    ImGui::BeginChild("##mod_feature_list", ImVec2(330.0f, 0.0f), ImGuiChildFlags_Borders);
    bool searching = m->mods_search[0] != '\0';
    bool open = true;
    const char *group = nullptr;
    // A header is drawn when the group differs from the row before, so the list must arrive sorted
    // by group; otherwise a group would get several headers.
    for (const list_entry &e : list) {
        if (!group || std::strcmp(group, e.info.group) != 0) {
            group = e.info.group;
            // Applies to the next header only: a search opens groups the user had closed, so that
            // matches are not hidden.
            if (searching)
                ImGui::SetNextItemOpen(true);
            if (group[0]) {
                // Headers share the id "##group", so the group's name is pushed to keep their open
                // states apart.
                ImGui::PushID(group);
                open = header_text("##group", group, ImGuiTreeNodeFlags_DefaultOpen);
                ImGui::PopID();
            } else {
                open = header_text("##general", "General", ImGuiTreeNodeFlags_DefaultOpen);
            }
        }
        if (open)
            feature_row_draw(m, t, e);
    }
    // The listed count is taken before the search, so a search without hits is told apart from an
    // empty installation.
    if (list.empty())
        text_in(t->text_muted, listed > 0 ? "No matching features." : "No mod features installed.");
    ImGui::EndChild();
}

// ---- The detail pane ----

void resource_row_draw(launcher_model *m, const launcher_theme *t, const mod_provider *p, const mod_feature_info &f,
                       const mod_resource_info &r)
{
    ImGui::PushID(r.id);
    if (r.required) {
        launcher_text(r.label);
    } else {
        std::string label = std::string(r.label) + " (optional)";
        launcher_text(label.c_str());
    }
    if (r.description[0])
        wrapped_in(t->text, r.description);
    const char *status = r.status[0] ? r.status : "Not selected";
    bool hd_pack = std::strcmp(r.file_description, "HD texture pack") == 0;
    launcher_color colour;
    // The first match wins: a resource that is ok, then the two statuses that merely say nothing
    // is installed, then a warning for a required resource or one whose path is set but not ok. An
    // optional one without a path stays muted.
    if (r.ok)
        colour = hd_pack ? launcher_color{0.25f, 0.8f, 0.35f, 1.0f} : t->link;
    else if (std::strncmp(status, "Not installed", 13) == 0 || std::strncmp(status, "No texture pack installed", 25) == 0)
        colour = t->text_muted;
    else
        colour = r.required || r.path[0] ? t->warning : t->text_muted;
    wrapped_in(colour, status);
    if (r.path[0]) {
        // Shows what follows the last separator of either kind, so "C:\cards\a.bin" and
        // "/cards/a.bin" both read "a.bin"; the tooltip has the whole path.
        const char *name = r.path;
        for (const char *c = r.path; *c; ++c)
            if (*c == '/' || *c == '\\')
                name = c + 1;
        text_in(t->text_muted, name);
        if (ImGui::IsItemHovered())
            tooltip_text(r.path);
    }
    bool folder = mod_resource_is_folder(&r) != 0;
    const char *button = hd_pack ? "Select Texture Pack Folder"
                         : folder ? (r.path[0] ? "Change folder" : "Select folder")
                                  : (r.path[0] ? "Change file" : "Select file");
    if (ImGui::Button(button))
        mod_resource_pick(m, f.package_id, f.feature_id, &r, nullptr);
    if (!r.required && r.path[0]) {
        ImGui::SameLine();
        if (ImGui::Button("Clear selection")) {
            // Called without a test because files_draw draws these rows only when the function
            // exists.
            if (p->provider_feature_resource_set_path(p->context, f.package_id, f.feature_id, r.id, "")) {
                std::string text = std::string(r.label) + " selection cleared. Changes apply on PLAY.";
                set_status(m, text.c_str());
            } else {
                set_status(m, provider_error_or_failed(p).c_str());
            }
        }
    }
    if (folder && r.path[0]) {
        ImGui::SameLine();
        if (ImGui::Button("Open folder")) {
            std::string url, error;
            // An empty error at the end means success. The check supplies the URL or a reason,
            // SDL's own message is used when opening fails, and the fixed text stands in when
            // neither gives one.
            if (file_dialog_check_folder(r.path, &url, &error)) {
                if (SDL_OpenURL(url.c_str())) {
                    std::string text = std::string(r.label) + " opened.";
                    set_status(m, text.c_str());
                    error.clear();
                } else {
                    const char *why = SDL_GetError();
                    error = why && *why ? why : "The system folder opener failed.";
                }
            } else if (error.empty()) {
                error = "The system folder opener failed.";
            }
            if (!error.empty())
                set_status(m, ("Could not open folder: " + error).c_str());
        }
    }
    ImGui::PopID();
}

void files_draw(launcher_model *m, const launcher_theme *t, const mod_provider *p, const mod_feature_info &f)
{
    // Without all three functions a file could not be both listed and set, so the section is left
    // out.
    if (!p->provider_feature_resource_count || !p->provider_feature_resource_get ||
        !p->provider_feature_resource_set_path)
        return;
    int count = p->provider_feature_resource_count(p->context, f.package_id, f.feature_id);
    if (count < 1)
        return;
    ImGui::Separator();
    text_in(t->accent, "Files");
    for (int i = 0; i < count; ++i) {
        mod_resource_info r;
        std::memset(&r, 0, sizeof r);
        if (p->provider_feature_resource_get(p->context, f.package_id, f.feature_id, i, &r) == 1)
            resource_row_draw(m, t, p, f, r);
    }
}

void options_draw(launcher_model *m, const launcher_theme *t, const mod_provider *p, const mod_feature_info &f)
{
    if (f.option_count <= 0)
        return;
    ImGui::Separator();
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.feature_id);
    char previous[sizeof f.group] = "";
    for (int i = 0; i < f.option_count; ++i) {
        mod_option_info o;
        std::memset(&o, 0, sizeof o);
        if (p->provider_feature_option_get(p->context, f.package_id, f.feature_id, i, &o) != 1)
            continue;
        // The previous group starts empty, so options without a group that come first get no
        // heading; "Configuration" appears only when such options follow a named group. Headings
        // depend on neighbours, so a group split by the provider's order is headed twice.
        if (std::strcmp(o.group, previous) != 0) {
            text_in(t->accent, o.group[0] ? o.group : "Configuration");
            ImGui::Separator();
            std::snprintf(previous, sizeof previous, "%s", o.group);
        }
        mod_option_row_draw(m, &f, &o);
    }
    ImGui::PopID();
    ImGui::PopID();
}

void feature_detail_draw(launcher_model *m, const launcher_theme *t, const mod_provider *p, int listed)
{
    ImGui::BeginChild("##mod_feature_detail", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Borders);
    mod_feature_info f;
    // The order matters: f is filled by the fetch before its visibility is tested. EndChild must
    // run on this early path as well, since ImGui requires one for each BeginChild.
    if (listed == 0 || !fetch_feature(p, m->mods_selected_feature, &f) || !mod_feature_visible(p, &f)) {
        text_in(t->text_muted, "Install or select a feature to configure it.");
        ImGui::EndChild();
        return;
    }
    ImGui::PushTextWrapPos(0.0f);
    text_in(t->link, f.name);
    if (m->host.quick_mods_offered && p->provider_set_quick_mod) {
        bool quick = f.quick_mod != 0;
        // The provider is asked only after a click, and an error is set only when it returns 0.
        if (ImGui::Checkbox("Show in Quick Mods", &quick) &&
            !p->provider_set_quick_mod(p->context, f.package_id, f.feature_id, quick ? 1 : 0))
            mods_set_error_status(m);
    }
    if (f.maturity == 1 || f.maturity == 2) {
        ImGui::SameLine();
        text_in(maturity_colour(t, f.maturity), maturity_word(f.maturity));
    }
    if (f.group[0]) {
        ImGui::SameLine();
        text_in(t->text_muted, f.group);
    }
    std::string from = std::string("From ") + package_title(f) + (f.package_version[0] ? " " : "") + f.package_version;
    text_in(t->text_muted, from.c_str());
    if (f.package_author[0])
        mod_author_line(f.package_author, f.author_links, f.author_link_count, t);
    if (f.source_url[0]) {
        text_in(t->text_muted, "Source: ");
        ImGui::SameLine(0.0f, 0.0f);
        link_or_text(f.source_label[0] ? f.source_label : "Project page", f.source_url, t);
    }
    if (f.maturity == 1 || f.maturity == 2)
        text_in(maturity_colour(t, f.maturity), maturity_tooltip(f.maturity).c_str());
    if (f.description[0])
        launcher_text(f.description);
    if (f.camera_controls) {
        ImGui::Separator();
        text_in(t->accent, "3D camera controls");
        launcher_text(f.enabled ? "This mod adds live camera input. Review the current right-stick and keyboard "
                                  "bindings before playing."
                                : "Enable this feature to expose its camera bindings on the Controller page.");
        if (f.enabled && ImGui::Button("Review Camera Bindings"))
            model_open_controller_page(m, 0);
    }
    files_draw(m, t, p, f);
    mod_feature_diagnostics_draw(m, t, &f);
    options_draw(m, t, p, f);
    ImGui::PopTextWrapPos();
    ImGui::EndChild();
}

// ---- Resource picking ----

struct picked_resource {
    // Owned copies, because the completion may run after the provider record and the caller's
    // strings are gone.
    std::string package_id, feature_id, resource_id, label;
    bool importable = false;
};

void mod_resource_picked(launcher_model *m, const picked_resource &r, const char *path, const mod_resource_chain &chained)
{
    // Becomes true only when the provider has accepted the path. An import merely starts a job
    // here, so the chained callback then gets a path with stored false and must not read that as a
    // cancel.
    bool stored = false;
    if (path) {
        const mod_provider *p = provider_of(m);
        if (r.importable && p && p->provider_import_content) {
            model_start_content_import_job(m, r.package_id.c_str(), r.feature_id.c_str(), r.resource_id.c_str(), path);
        } else if (p && p->provider_feature_resource_set_path &&
                   p->provider_feature_resource_set_path(p->context, r.package_id.c_str(), r.feature_id.c_str(),
                                                         r.resource_id.c_str(), path)) {
            set_status(m, (r.label + " verified. Changes apply on PLAY.").c_str());
            stored = true;
        } else {
            set_status(m, provider_error_or_failed(p).c_str());
        }
    }
    // Runs after a cancel too, with a null path. The detail pane's button passes no chain.
    if (chained)
        chained(path, stored);
}

void mod_resource_file_picked(launcher_model *m, const picked_resource &r, const char *path,
                              const mod_resource_chain &chained)
{
    mod_resource_picked(m, r, path, chained);
}

} // namespace

extern "C" {

int model_mods_selected_feature(const launcher_model *model) { return model ? model->mods_selected_feature : 0; }

void model_set_mods_selected_feature(launcher_model *model, int index)
{
    if (model)
        model->mods_selected_feature = index;
}

// ---- Rules ----

int mod_feature_locked(const mod_provider *provider, const mod_feature_info *feature)
{
    // Only engine-owned features can be locked, and only while the provider locks them; a null
    // provider or feature counts as unlocked.
    return feature && feature->engine_owned && provider && provider->engine_features_locked ? 1 : 0;
}

int mod_feature_visible(const mod_provider *provider, const mod_feature_info *feature)
{
    if (!feature)
        return 0;
    if (!feature->engine_owned)
        return 1;
    // An engine-owned feature shows only when enabled and not locked. mod_feature_toggle applies
    // the same test, so a feature hidden by this rule cannot be switched there.
    return (!provider || !provider->engine_features_locked) && feature->enabled ? 1 : 0;
}

int mod_visible_feature_count(const mod_provider *provider)
{
    if (!provider || !provider->provider_feature_count || !provider->provider_feature_get)
        return 0;
    int count = provider->provider_feature_count(provider->context), listed = 0;
    mod_feature_info f;
    for (int i = 0; i < count; ++i)
        if (fetch_feature(provider, i, &f) && mod_feature_visible(provider, &f))
            ++listed;
    return listed;
}

int mod_text_matches(const char *search, const char *haystack)
{
    if (!search || !*search)
        return 1;
    std::string needle = search, hay = haystack ? haystack : "";
    ascii_lower(needle);
    ascii_lower(hay);
    return hay.find(needle) != std::string::npos ? 1 : 0;
}

int mod_feature_matches(const char *search, const mod_feature_info *f)
{
    if (!search || !*search)
        return 1;
    // The empty search was answered above, so it matches even a null feature.
    if (!f)
        return 0;
    std::string hay;
    hay.reserve(1536);
    // The parts are joined with spaces into one text and searched as a whole, so a search can run
    // from the end of one field into the next, such as the end of the name and the start of the
    // feature id.
    for (const char *part : {f->name, f->feature_id, f->group, f->package_author, f->description, f->package_name,
                             f->package_id, f->status}) {
        if (!hay.empty())
            hay += ' ';
        hay += part;
    }
    // The list shows EXP and DEV, but the full words are added here so that a search finds them.
    if (f->maturity == 1)
        hay += " EXPERIMENTAL";
    else if (f->maturity == 2)
        hay += " DEVELOPER";
    return mod_text_matches(search, hay.c_str());
}

int mod_feature_order(const mod_feature_info *a, const mod_feature_info *b)
{
    // A strict order, as std::stable_sort needs: equal records give 0 both ways. strcmp compares
    // bytes, so "Zoom" comes before "audio".
    int c = std::strcmp(a->group, b->group);
    if (c == 0)
        c = std::strcmp(a->name, b->name);
    if (c == 0)
        c = std::strcmp(a->package_id, b->package_id);
    if (c == 0)
        c = std::strcmp(a->feature_id, b->feature_id);
    return c < 0 ? 1 : 0;
}

int mod_resource_is_folder(const mod_resource_info *r)
{
    return r && (std::strcmp(r->format, "directory") == 0 || std::strcmp(r->format, "folder") == 0) ? 1 : 0;
}

// ---- Switches ----

void mods_bios_recheck(launcher_model *m)
{
    // Either callback is enough to verify; without both, or for a console that uses no BIOS,
    // nothing is started.
    if (m && m->host.uses_bios && (m->host.bios_verify_callback || m->host.bios_check_callback))
        model_verify_bios(m);
}

void mod_feature_toggle(launcher_model *m, const mod_feature_info *feature, int enable)
{
    if (!m || !feature)
        return;
    const mod_provider *p = provider_of(m);
    // Copies: the provider may refill the record the caller holds.
    std::string package_id = feature->package_id, feature_id = feature->feature_id;
    // Evaluated left to right, so the provider is asked to switch only when mods may be changed
    // and the feature is visible. Any failed test ends in the same status, the provider's error
    // text or the general one.
    bool ok = p && p->provider_feature_enable && model_can_change_mods(m) && mod_feature_visible(p, feature) &&
              p->provider_feature_enable(p->context, package_id.c_str(), feature_id.c_str(), enable ? 1 : 0);
    // Only enabling asks for missing files; the BIOS check that follows runs whether the switch
    // was granted or not.
    if (!ok)
        set_status(m, provider_error_or_failed(p).c_str());
    else if (enable)
        mod_resources_resolve(m, package_id.c_str(), feature_id.c_str(), 0);
    mods_bios_recheck(m);
}

int mods_disable_all(launcher_model *m)
{
    const mod_provider *p = provider_of(m);
    if (!p || !p->provider_feature_count || !p->provider_feature_get || !p->provider_feature_enable)
        return 0;
    int count = p->provider_feature_count(p->context);
    // All records are read before the first switch, so one that cannot be read stops the operation
    // with nothing changed, and the loop below does not depend on what the provider does to its
    // records meanwhile. A count of 0 or less gives an empty snapshot, and the call still
    // succeeds.
    std::vector<mod_feature_info> snapshot(count > 0 ? (size_t)count : 0);
    for (int i = 0; i < count; ++i) {
        if (!fetch_feature(p, i, &snapshot[(size_t)i])) {
            set_status(m, provider_error_or_failed(p).c_str());
            return 0;
        }
    }
    std::vector<size_t> switched_off;
    for (size_t i = 0; i < snapshot.size(); ++i) {
        const mod_feature_info &f = snapshot[i];
        // Features already off are left out, so a rollback does not turn on anything that was off
        // before.
        if (!f.enabled || mod_feature_locked(p, &f))
            continue;
        if (!p->provider_feature_enable(p->context, f.package_id, f.feature_id, 0)) {
            // The reason first: the switches back on may overwrite it.
            std::string reason = provider_error_or_failed(p);
            // Undoes the switches in reverse: if A and B are off and C refuses, B goes on again,
            // then A. The results are not checked.
            for (auto it = switched_off.rbegin(); it != switched_off.rend(); ++it)
                p->provider_feature_enable(p->context, snapshot[*it].package_id, snapshot[*it].feature_id, 1);
            set_status(m, reason.c_str());
            return 0;
        }
        switched_off.push_back(i);
    }
    mods_bios_recheck(m);
    set_status(m, "All mod features disabled. Changes apply on PLAY.");
    return 1;
}

// ---- Install ----

const char *mods_package_extension(const mod_provider *p)
{
    return p && p->package_extension && *p->package_extension ? p->package_extension : kFallbackExtension;
}

const char *mods_package_label(const mod_provider *p)
{
    return p && p->package_label && *p->package_label ? p->package_label : kFallbackLabel;
}

void mods_install_button_label(const mod_provider *p, char *out, size_t size)
{
    if (out && size)
        std::snprintf(out, size, "Install %s", mods_package_extension(p));
}

void feature_package_install_picked(launcher_model *m, const char *path)
{
    if (!m || !path)
        return;
    const mod_provider *p = provider_of(m);
    // A missing install function is reported like a failed installation.
    if (p && p->provider_install && p->provider_install(p->context, path))
        set_status(m, "Package installed. Changes apply when you press PLAY.");
    else
        mods_set_error_status(m);
}

void mods_install_pick(launcher_model *m)
{
    if (!m)
        return;
    const mod_provider *p = provider_of(m);
    // The extension carries its own dot: ".psxmod" becomes "*.psxmod".
    std::vector<std::string> patterns = {std::string("*") + mods_package_extension(p)};
    file_dialog_open_file(m, "Install Mod Package", std::move(patterns), mods_package_label(p),
                          [m](const char *path) { feature_package_install_picked(m, path); });
}

// ---- Blocks of the detail pane ----

void mod_feature_diagnostics_draw(launcher_model *m, const launcher_theme *t, const mod_feature_info *f)
{
    if (!m || !t || !f)
        return;
    // The feature's own status is shown even when the provider offers no diagnostics.
    if (f->status[0])
        text_in(f->needs_attention ? t->warning : t->text_muted, f->status);
    const mod_provider *p = provider_of(m);
    if (!p || !p->provider_diagnostic_count || !p->provider_diagnostic_get)
        return;
    int count = p->provider_diagnostic_count(p->context, f->package_id, f->feature_id);
    if (count < 1)
        return;
    text_in(t->accent, "Validation");
    ImGui::Separator();
    for (int i = 0; i < count; ++i) {
        mod_diagnostic_info d;
        std::memset(&d, 0, sizeof d);
        // An entry that cannot be read is skipped, and the rest are still drawn.
        if (p->provider_diagnostic_get(p->context, f->package_id, f->feature_id, i, &d) != 1)
            continue;
        ImGui::PushID(i);
        text_in(d.severity == 2 ? t->warning : t->text_muted, d.message);
        if (d.code[0])
            text_in(t->text_muted, (std::string("Resource: ") + d.code).c_str());
        if (d.related_feature[0]) {
            std::string also = std::string("Also involved: ") + d.related_package +
                               (d.related_package[0] ? " / " : "") + d.related_feature;
            text_in(t->text_muted, also.c_str());
        }
        ImGui::PopID();
    }
}

void mod_author_line(const char *author, const mod_author_link *links, int link_count, const launcher_theme *t)
{
    if (!author || !*author || !t)
        return;
    const std::string text = author;
    text_in(t->text_muted, "by: ");
    auto piece = [&](const std::string &s) {
        if (s.empty())
            return;
        ImGui::SameLine(0.0f, 0.0f);
        text_in(t->text_muted, s.c_str());
    };
    // Cuts the text into plain pieces and links by searching from p for the leftmost linked name.
    // With links for "Y" and "X", the text "X and Y, Z" becomes link X, " and ", link Y, ", Z".
    size_t p = 0;
    // A negative count is taken as none, and at most 8 links are read.
    int count = links ? std::min(std::max(link_count, 0), 8) : 0;
    for (;;) {
        size_t best = std::string::npos;
        int which = -1;
        for (int k = 0; k < count; ++k) {
            // An empty name would be found at p itself and p would not advance, so the loop would
            // not end.
            if (!links[k].name[0] || !links[k].url[0])
                continue;
            size_t at = text.find(links[k].name, p);
            // Strictly smaller, so of two names found at the same place the one listed first is
            // taken, even if the other is longer.
            if (at != std::string::npos && (best == std::string::npos || at < best)) {
                best = at;
                which = k;
            }
        }
        if (which < 0)
            break;
        piece(text.substr(p, best - p));
        ImGui::SameLine(0.0f, 0.0f);
        link_or_text(links[which].name, links[which].url, t);
        p = best + std::strlen(links[which].name);
    }
    // What follows the last link, or the whole text when no name was found.
    piece(text.substr(p));
}

// ---- The tab ----

void mods_features_tab_draw(launcher_model *m, const launcher_theme *t)
{
    // Nothing is drawn while a job runs, so the features cannot be changed from here meanwhile.
    if (!m || !t || m->job_running)
        return;
    const mod_provider *p = provider_of(m);
    if (!supports_features(p))
        return;
    char install[96];
    mods_install_button_label(p, install, sizeof install);
    if (ImGui::Button(install))
        mods_install_pick(m);
    ImGui::SameLine();
    if (ImGui::Button("Disable all"))
        mods_disable_all(m);
    if (ImGui::IsItemHovered())
        tooltip_text("Disable every installed mod feature");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300.0f);
    ImGui::InputTextWithHint("##mod_search", "Search features, groups, packages...", m->mods_search,
                             sizeof m->mods_search);
    if (m->mod_error_text[0])
        wrapped_in(t->warning, m->mod_error_text);

    int count = p->provider_feature_count(p->context);
    if (count < 0)
        count = 0;
    // Keeps the selection a valid index after packages come or go: 7 with 5 features left becomes
    // 4, and 0 stands for an empty list.
    if (count == 0 || m->mods_selected_feature < 0)
        m->mods_selected_feature = 0;
    else if (m->mods_selected_feature > count - 1)
        m->mods_selected_feature = count - 1;

    std::vector<list_entry> &list = frame_list();
    list.clear();
    int listed = 0, first_listed = -1;
    bool selected_listed = false;
    mod_feature_info f;
    for (int i = 0; i < count; ++i) {
        if (!fetch_feature(p, i, &f) || !mod_feature_visible(p, &f))
            continue;
        // Counted before the search: listed and selected_listed describe what is visible, list
        // only what matches.
        ++listed;
        if (first_listed < 0)
            first_listed = i;
        if (i == m->mods_selected_feature)
            selected_listed = true;
        if (mod_feature_matches(m->mods_search, &f))
            list.push_back(list_entry{i, f});
    }
    // Brings each group together, which the header logic of feature_list_draw relies on; records
    // equal in all four keys keep the provider's order.
    std::stable_sort(list.begin(), list.end(),
                     [](const list_entry &a, const list_entry &b) { return mod_feature_order(&a.info, &b.info) != 0; });
    // The selection moves only when its feature is no longer visible. One merely filtered out by
    // the search stays selected, and the detail pane keeps showing it.
    if (!selected_listed && listed > 0)
        m->mods_selected_feature = list.empty() ? first_listed : list.front().index;

    feature_list_draw(m, t, list, listed);
    ImGui::SameLine();
    // Drawn after the list and fetched anew, so a row clicked in this frame already shows here.
    feature_detail_draw(m, t, p, listed);
}

} // extern "C"

void mod_resource_pick(launcher_model *m, const char *package_id, const char *feature_id,
                       const mod_resource_info *resource, mod_resource_chain chained)
{
    const mod_provider *p = provider_of(m);
    if (!m || !resource || !p || !p->provider_feature_resource_set_path)
        return;
    picked_resource r;
    r.package_id = package_id ? package_id : "";
    r.feature_id = feature_id ? feature_id : "";
    r.resource_id = resource->id;
    r.label = resource->label;
    r.importable = resource->importable != 0;
    if (mod_resource_is_folder(resource)) {
        file_dialog_select_folder(m, resource->label, [m, r, chained](const char *path) {
            mod_resource_picked(m, r, path, chained);
        });
        return;
    }
    // Patterns and titles stay data: the dialog service gets them as a list.
    std::vector<std::string> patterns;
    std::string list = resource->file_patterns;
    size_t start = 0;
    // A list of "*.bin,*.cue" gives two patterns, and empty parts are dropped. The loop ends at
    // the part without a comma, so an empty list gives no patterns.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string part = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!part.empty())
            patterns.push_back(part);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    const char *description = resource->file_description[0] ? resource->file_description : nullptr;
    file_dialog_open_file(m, resource->label, std::move(patterns), description, [m, r, chained](const char *path) {
        mod_resource_file_picked(m, r, path, chained);
    });
}

void mod_resources_resolve(launcher_model *m, const char *package_id, const char *feature_id, int first_index)
{
    const mod_provider *p = provider_of(m);
    if (!m || !p || !p->provider_feature_resource_count || !p->provider_feature_resource_get ||
        !p->provider_feature_resource_set_path)
        return;
    std::string package = package_id ? package_id : "", feature = feature_id ? feature_id : "";
    int count = p->provider_feature_resource_count(p->context, package.c_str(), feature.c_str());
    for (int i = first_index < 0 ? 0 : first_index; i < count; ++i) {
        mod_resource_info r;
        std::memset(&r, 0, sizeof r);
        if (p->provider_feature_resource_get(p->context, package.c_str(), feature.c_str(), i, &r) != 1)
            continue;
        // Optional files and those with a path are passed over. With 0 optional, 1 required, 2
        // already set and 3 required, the pickers ask for 1 and then 3.
        if (!r.required || r.path[0])
            continue;
        std::string label = r.label;
        // mod_resource_resolved: the next one once this one is stored.
        mod_resource_pick(m, package.c_str(), feature.c_str(), &r,
                          [m, package, feature, i, label](const char *path, bool stored) {
                              // A stored path moves on to the next index and a cancel ends the
                              // chain with a hint. A path that was not stored ends it without a
                              // new text, because mod_resource_picked has already set an error or
                              // started an import.
                              if (stored)
                                  mod_resources_resolve(m, package.c_str(), feature.c_str(), i + 1);
                              else if (!path)
                                  set_status(m, (label + " not selected. Select it under Files before PLAY.").c_str());
                          });
        return;
    }
}
