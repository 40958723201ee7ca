/*
 * The launcher pieces the frame loop and run_window call that other parts of
 * the launcher provide and that are not in this build yet: the pages (the
 * window shell here draws the backdrop, the page's name, the game card on the
 * dashboard and the setup and BIOS modals), the file dialogs and the
 * built-in browser (a typed path only), the cover gallery, the battery save
 * panel, the binding stores and capture, the model's mods-page operations,
 * the mods status line, the picker self-test and the flag sheet. Each does
 * the least that is honest; each goes when its own part lands.
 */
#include "launcher/window/window.h"
#include "launcher/window/window_internal.h"

#include "base/text/text.h"
#include "launcher/pages/file_requests.h"
#include "launcher/pages/pages.h"
#include "mods/mod_provider.h"

#include <SDL3/SDL.h>
#include <imgui.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

int g_mods_selected_feature;

const char *page_name(int page)
{
    static const char *const kNames[] = {"Dashboard", "Settings", "Controller", "Netplay",  "Mods",
                                         "Assist tools", "Credits", "Lobby", "Netplay mode", "Sign in"};
    return page >= 0 && page < 10 ? kNames[page] : "Dashboard";
}

ImU32 col(launcher_color c) { return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, c.a)); }

// The backdrop behind every page: two gradients, the accent band at the top
// and, when the theme asks, a scanline every third unit.
void backdrop_draw(const launcher_theme *t)
{
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImDrawList *list = ImGui::GetBackgroundDrawList();
    ImVec2 p0 = vp->Pos;
    ImVec2 p1(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y);
    float mid = p0.y + vp->Size.y * 0.42f;
    ImU32 bg = col(t->background), bg_mid = col(t->background_mid);
    list->AddRectFilledMultiColor(p0, ImVec2(p1.x, mid), bg, bg, bg_mid, bg_mid);
    list->AddRectFilledMultiColor(ImVec2(p0.x, mid), p1, bg_mid, bg_mid, bg, bg);
    launcher_color band = t->accent;
    band.a *= 0.10f;
    launcher_color clear = t->accent;
    clear.a = 0.0f;
    list->AddRectFilledMultiColor(p0, ImVec2(p1.x, p0.y + 90.0f), col(band), col(band), col(clear), col(clear));
    if (t->scanlines) {
        ImU32 line = col(t->scanline);
        for (float y = p0.y; y < p1.y; y += 3.0f)
            list->AddRectFilled(ImVec2(p0.x, y), ImVec2(p1.x, y + 1.0f), line);
    }
}

} // namespace

extern "C" {

void launcher_window_draw(launcher_model *model, const launcher_theme *theme, int width, int height)
{
    backdrop_draw(theme);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2((float)width, (float)height));
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
    launcher_text_colored(theme->link, page_name(model ? model->page : 0));
    if (model && model->page == LAUNCHER_PAGE_DASHBOARD) {
        ImGui::SetNextWindowSize(ImVec2(380.0f, 0.0f));
        ImGui::BeginChild("##dashboard_game", ImVec2(380.0f, 0.0f), ImGuiChildFlags_AutoResizeY);
        game_file_draw(model, theme, 0);
        ImGui::EndChild();
    }
    setup_wizard_draw(model, theme, width, height);
    bios_rebuild_prompt_draw(model, theme);
    bios_selection_prompt_draw(model, theme);
    if (file_browser_is_open() && !file_browser_in_setup_wizard()) {
        const ImGuiViewport *vp = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
        ImGui::SetNextWindowSize(ImVec2(720.0f, 0.0f));
        if (!ImGui::IsPopupOpen("##builtin_picker_modal"))
            ImGui::OpenPopup("##builtin_picker_modal");
        if (ImGui::BeginPopupModal("##builtin_picker_modal", nullptr,
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize)) {
            file_browser_draw(model, theme, true);
            ImGui::EndPopup();
        }
    }
    ImGui::End();
}

void memcard_manager_draw(launcher_model *, const launcher_theme *) {}

int model_mods_selected_feature(const launcher_model *) { return g_mods_selected_feature; }
void model_set_mods_selected_feature(launcher_model *, int index) { g_mods_selected_feature = index; }

void binds_load(launcher_model *, const char *, const char *) {}
void binds_save(launcher_model *, const gamepad_info *, int) {}
void binds_snes_assign_pads(launcher_model *, const gamepad_info *, int) {}
void binds_psx_assign_pads(launcher_model *, const gamepad_info *, int) {}
int binding_capture_event(launcher_model *, const SDL_Event *) { return 0; }
int binding_capture_key_hook(launcher_model *, const SDL_Event *) { return 0; }
void binding_capture_reset_text(void) {}

int picker_selftest(void) { return 0; }

void mods_set_error_status(launcher_model *model)
{
    if (!model)
        return;
    const mod_provider *p = model->host.mod_provider;
    const char *text = p && p->provider_error ? p->provider_error(p->context) : nullptr;
    text_copy_utf8(model->status_text, sizeof model->status_text,
                   text && *text ? text : "The mod operation failed.");
}
int flag_sheet_load(const char *) { return 0; }
void flag_sheet_free(void) {}

void battery_save_draw(launcher_model *, const launcher_theme *theme)
{
    launcher_text_colored(theme->text_muted, "Battery save");
}

} // extern "C"

void cover_gallery_draw(launcher_model *, const launcher_theme *, float height)
{
    cover_image_draw(g_launcher_textures.cover, height, ImGui::GetContentRegionAvail().x);
}

// The file-dialog service and the built-in browser: no desktop dialog here,
// every request goes to a browser that takes a typed path.
bool native_picker_failed = false;

namespace {

struct browser_state {
    bool open = false;
    bool in_setup_wizard = false;
    bool focus_name = false;
    std::string title;
    std::vector<std::string> filters;
    std::string description;
    char name[1024] = "";
    std::string message;
    std::function<void(const char *)> completion;
} g_browser;

bool regular_file(const char *path)
{
    struct stat st;
    return path && *path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool on_path(const char *program)
{
    const char *path = SDL_getenv("PATH");
    std::string all = path ? path : "";
    size_t at = 0;
    while (at <= all.size()) {
        size_t end = all.find(':', at);
        std::string dir = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return false;
}

void browser_finish(const char *path)
{
    std::function<void(const char *)> done = std::move(g_browser.completion);
    g_browser = browser_state{};
    if (done)
        done(path);
}

} // namespace

bool platform_native_picker_available() { return on_path("zenity") || on_path("kdialog"); }

file_request file_request_build(launcher_model *model, const char *title, const char *const *patterns, int count,
                                const char *description, bool in_setup_wizard)
{
    file_request r;
    r.title = title && *title ? title : "Select game file";
    for (int i = 0; patterns && i < count; ++i)
        if (patterns[i])
            r.filters.push_back(patterns[i]);
    if (description)
        r.description = description;
    const char *content = model_content_path(model);
    const char *hint = SDL_getenv("DRAVIK_DISC_HINT");
    if (regular_file(content))
        r.default_path = content;
    else if (regular_file(hint))
        r.default_path = hint;
    r.in_setup_wizard = in_setup_wizard;
    return r;
}

void file_dialog_dispatch(launcher_model *model, file_request request) { file_browser_open(model, std::move(request)); }

void file_dialog_open_content(launcher_model *model, const char *title, const char *const *patterns, int count,
                              const char *description, bool in_setup_wizard)
{
    file_request r = file_request_build(model, title, patterns, count, description, in_setup_wizard);
    r.completion = [model](const char *path) { game_file_picked(model, path); };
    file_dialog_dispatch(model, std::move(r));
}

void file_browser_open(launcher_model *, file_request request)
{
    g_browser = browser_state{};
    g_browser.open = true;
    g_browser.in_setup_wizard = request.in_setup_wizard;
    g_browser.focus_name = true;
    g_browser.title = request.title.empty() ? "Select file" : request.title;
    g_browser.filters = std::move(request.filters);
    g_browser.description = std::move(request.description);
    g_browser.completion = std::move(request.completion);
    std::snprintf(g_browser.name, sizeof g_browser.name, "%s", request.default_path.c_str());
}

bool file_browser_is_open() { return g_browser.open; }
bool file_browser_in_setup_wizard() { return g_browser.open && g_browser.in_setup_wizard; }

void file_browser_draw(launcher_model *, const launcher_theme *theme, bool own_popup)
{
    if (!g_browser.open)
        return;
    launcher_text_colored(theme->accent, g_browser.title.c_str());
    launcher_text("File");
    ImGui::SameLine();
    if (g_browser.focus_name) {
        ImGui::SetKeyboardFocusHere();
        g_browser.focus_name = false;
    }
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputText("##builtin_picker_selected", g_browser.name, sizeof g_browser.name);
    if (!g_browser.message.empty())
        launcher_text_colored(theme->warning, g_browser.message.c_str());
    if (ImGui::Button("Use selected file", ImVec2(180, 34))) {
        if (regular_file(g_browser.name)) {
            std::string chosen = g_browser.name;
            if (own_popup)
                ImGui::CloseCurrentPopup();
            browser_finish(chosen.c_str());
            return;
        }
        g_browser.message = "Select an existing file of the right type.";
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(110, 34))) {
        if (own_popup)
            ImGui::CloseCurrentPopup();
        browser_finish(nullptr);
    }
}
