// The Shader row of the DISPLAY section: the GLSL presets under
// assets/shaders, Browse for any shader file, Folder and Clear.
//
// The folder walk is cached: it runs again when the combo opens and
// otherwise at most once a second, so presets copied in while the launcher
// is open still appear. Only the first walk and the one of an opening combo
// hold up the frame; the timed ones run on a worker thread and their list
// replaces the shown one at the first frame after they finish. Which preset
// the stored path names is worked out once per scan and stored path.
#include "launcher/pages/pages.h"
#include "launcher/pages/pages_internal.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <future>
#include <system_error>

namespace fs = std::filesystem;
using namespace pages_detail;

namespace {

struct preset_state {
    bool folder_known = false;
    std::string folder;
    std::vector<shader_preset> list;
    bool scanned = false;
    std::chrono::steady_clock::time_point last_scan;
    bool cache = true;
    unsigned long scans = 0;
    // A timed walk in flight, and the folder generation it walks: a result
    // for a folder since replaced, or older than a walk made meanwhile, is
    // dropped.
    std::future<std::vector<shader_preset>> pending;
    unsigned long generation = 0;
    unsigned long pending_generation = 0;
    // The match of the stored path against the current list.
    unsigned long match_scan = 0;
    std::string match_path;
    bool match_valid = false;
    int match_index = -1;
};

preset_state &state()
{
    static preset_state s;
    return s;
}

const std::string &preset_folder()
{
    preset_state &s = state();
    if (!s.folder_known) {
        s.folder = launcher_asset_path("assets/shaders");
        s.folder_known = true;
    }
    return s.folder;
}

std::string generic(const fs::path &p)
{
    std::u8string u = p.generic_u8string();
    return std::string(u.begin(), u.end());
}

bool same_file(const fs::path &a, const fs::path &b)
{
    std::error_code ec;
    bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

// The index of the first preset the stored path names, or -1.
int stored_match(const char *stored)
{
    preset_state &s = state();
    std::string key = stored ? stored : "";
    if (!s.match_valid || s.match_scan != s.scans || s.match_path != key) {
        s.match_index = -1;
        for (size_t i = 0; i < s.list.size() && !key.empty(); ++i) {
            if (shader_preset_matches(s.list[i].path.c_str(), key.c_str())) {
                s.match_index = (int)i;
                break;
            }
        }
        s.match_scan = s.scans;
        s.match_path = key;
        s.match_valid = true;
    }
    return s.match_index;
}

// The presets below a folder, sorted by caption. Touches no shared state,
// so it runs on the worker thread as well.
std::vector<shader_preset> walk_presets(const std::string &folder_text)
{
    std::vector<shader_preset> list;
    std::error_code ec;
    fs::path folder = folder_text;
    if (!fs::is_directory(folder, ec))
        return list;
    fs::path canonical_folder = fs::weakly_canonical(folder, ec);
    if (ec)
        return list;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry &entry = *it;
        std::error_code fe;
        if (!entry.is_regular_file(fe) || !shader_file_is_preset(entry.path().string().c_str()))
            continue;
        fs::path file = fs::weakly_canonical(entry.path(), fe);
        if (fe)
            continue;
        std::string relative = generic(file.lexically_relative(canonical_folder));
        if (shader_path_is_hidden(relative.c_str()))
            continue;
        list.push_back({shader_preset_caption(relative.c_str()), generic(file)});
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const shader_preset &a, const shader_preset &b) { return a.caption < b.caption; });
    return list;
}

void install(std::vector<shader_preset> &&list)
{
    preset_state &s = state();
    s.list = std::move(list);
    s.scanned = true;
    ++s.scans;
}

void scan_when_due()
{
    preset_state &s = state();
    if (!s.scanned) {
        shader_presets_scan();
        return;
    }
    if (s.pending.valid() && s.pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        std::vector<shader_preset> list = s.pending.get();
        if (s.pending_generation == s.generation)
            install(std::move(list));
    }
    auto now = std::chrono::steady_clock::now();
    if (!s.pending.valid() && (!s.cache || now - s.last_scan >= std::chrono::seconds(1))) {
        s.last_scan = now;
        s.pending_generation = s.generation;
        s.pending = std::async(std::launch::async, walk_presets, preset_folder());
    }
}

} // namespace

bool shader_file_is_preset(const char *path)
{
    if (!path)
        return false;
    std::string ext = fs::path(path).extension().string();
    for (char &c : ext)
        c = (char)std::tolower((unsigned char)c);
    return ext == ".glsl" || ext == ".glslp";
}

bool shader_path_is_hidden(const char *relative_path)
{
    if (!relative_path)
        return false;
    for (const fs::path &part : fs::path(relative_path)) {
        std::string name = part.string();
        if (!name.empty() && (name[0] == '_' || name[0] == '.') && name != "." && name != "..")
            return true;
    }
    return false;
}

std::string shader_preset_caption(const char *relative_path)
{
    std::string text = generic(fs::path(relative_path ? relative_path : ""));
    size_t slash = text.rfind('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::string last = text.substr(start);
    if (last != "." && last != "..") {
        size_t dot = last.rfind('.');
        if (dot != std::string::npos)
            text.erase(start + dot);
    }
    for (char &c : text)
        if (c == '-' || c == '_' || c == '/')
            c = ' ';
    bool word_start = true;
    for (char &c : text) {
        if (word_start && c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
        word_start = std::isspace((unsigned char)c) != 0;
    }
    return text;
}

bool shader_preset_matches(const char *preset_path, const char *stored_path)
{
    if (empty(stored_path) || !preset_path)
        return false;
    if (same_file(preset_path, stored_path))
        return true;
    return same_file(preset_path, launcher_asset_path(stored_path));
}

void shader_presets_scan(void)
{
    preset_state &s = state();
    s.last_scan = std::chrono::steady_clock::now();
    ++s.generation; // a timed walk still in flight is older than this one
    install(walk_presets(preset_folder()));
}

const std::vector<shader_preset> &shader_preset_list(void) { return state().list; }

std::string shader_stored_path_for(const launcher_model *model, const char *preset_path)
{
    std::string full = preset_path ? preset_path : "";
    bool snes = model && model->host.console_label && std::strcmp(model->host.console_label, "SUPER NINTENDO") == 0;
    std::error_code ec;
    fs::path base = snes ? fs::path(preset_folder()) : fs::current_path(ec);
    if (ec)
        return full;
    fs::path canonical_base = fs::weakly_canonical(base, ec);
    if (ec)
        return full;
    fs::path canonical_file = fs::weakly_canonical(fs::path(full), ec);
    if (ec)
        return full;
    fs::path relative = canonical_file.lexically_relative(canonical_base);
    if (relative.empty())
        return full;
    return generic(snes ? fs::path("assets/shaders") / relative : relative);
}

void shader_file_picked(launcher_model *model, const char *path)
{
    if (path)
        model_set_shader(model, path);
}

void shader_preset_folder_override(const char *folder)
{
    preset_state &s = state();
    s.folder = folder ? folder : "";
    s.folder_known = folder != nullptr;
    s.scanned = false;
    s.match_valid = false;
    ++s.generation;
}

void shader_presets_cache_enable(int enable) { state().cache = enable != 0; }

unsigned long shader_presets_scan_count(void) { return state().scans; }

void shader_section_draw(launcher_model *m, const launcher_theme *t, float column)
{
    if (!m || !t || !m->host.shader_offered)
        return;
    const char *stored = m->working_settings.Shader;
    settings_label("Shader", t, column);
    // Each button at least as wide as its label needs, so no label meets its edges.
    const float browse_w = fitted_button_width("Browse", 78.0f);
    const float folder_w = fitted_button_width("Folder", 72.0f);
    const float clear_w = fitted_button_width("Clear", 64.0f);
    float combo_w =
        std::max(120.0f, ImGui::GetContentRegionAvail().x - browse_w - folder_w - clear_w - 3.0f * t->spacing_y);
    scan_when_due();
    int match = stored_match(stored);
    const std::vector<shader_preset> &list = state().list;
    std::string preview = match >= 0 ? list[(size_t)match].caption : stored[0] ? "Custom" : "None";
    ImGui::SetNextItemWidth(combo_w);
    if (combo("##shader_preset", preview.c_str())) {
        if (ImGui::IsWindowAppearing()) {
            shader_presets_scan();
            match = stored_match(stored);
        }
        if (ImGui::Selectable("None", stored[0] == '\0'))
            model_clear_shader(m);
        for (size_t i = 0; i < state().list.size(); ++i) {
            const shader_preset &p = state().list[i];
            ImGui::PushID((int)i);
            if (selectable_text("##shader_preset_item", p.caption.c_str(), (int)i == match)) {
                std::string chosen = shader_stored_path_for(m, p.path.c_str());
                model_set_shader(m, chosen.c_str());
            }
            tip_delayed(p.path.c_str());
            ImGui::PopID();
        }
        if (stored[0] && match < 0) {
            ImGui::BeginDisabled(true);
            ImGui::Selectable("Custom", true);
            ImGui::EndDisabled();
        }
        ImGui::EndCombo();
    } else if (stored[0]) {
        tip_delayed(stored);
    }
    ImGui::SameLine(0.0f, t->spacing_y);
    if (ImGui::Button("Browse##shader", ImVec2(browse_w, 30.0f)))
        file_dialog_open_file(m, "Select GLSL shader", {"*.glsl", "*.glslp"}, "GLSL shader (.glsl .glslp)",
                              [m](const char *path) { shader_file_picked(m, path); });
    ImGui::SameLine(0.0f, t->spacing_y);
    if (ImGui::Button("Folder##shader", ImVec2(folder_w, 30.0f))) {
        std::error_code ec;
        fs::create_directories(preset_folder(), ec); // a failure still asks the shell
        ImGuiPlatformIO &pio = ImGui::GetPlatformIO();
        if (pio.Platform_OpenInShellFn) {
            std::string url = file_url_from_path(preset_folder().c_str());
            pio.Platform_OpenInShellFn(ImGui::GetCurrentContext(), url.c_str());
        }
    }
    tip_delayed("Open assets/shaders to add presets.");
    ImGui::SameLine(0.0f, t->spacing_y);
    if (button_enabled("Clear##shader", ImVec2(clear_w, 30.0f), stored[0] != '\0'))
        model_clear_shader(m);
    // Under the row it concerns: a pick that was not kept.
    if (m->shader_status[0])
        wrapped(t->warning, m->shader_status);
}
