/*
 * The launcher pieces the frame loop and run_window call that other parts of
 * the launcher provide and that are not in this build yet: the pages (the
 * window shell here draws the backdrop, the page's name, the game card on the
 * dashboard, the setup and BIOS modals and the built-in browser's own
 * modal), the cover gallery, the battery save panel, the binding stores and
 * capture, the model's mods-page operations, the mods status line and the
 * flag sheet. Each does the least that is honest; each goes when its own
 * part lands.
 */
#include "launcher/pages/pages.h"
#include "launcher/window/window.h"
#include "launcher/window/window_internal.h"

#include "base/text/text.h"
#include "launcher/dialogs/dialogs.h"
#include "launcher/pages/pages.h"
#include "mods/mod_provider.h"

#include <cstring>

#include <imgui.h>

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
    // The page bodies that exist so far.
    int page = model ? model->page : 0;
    ImGui::BeginChild("body", ImVec2(0, 0), ImGuiChildFlags_None, ImGuiWindowFlags_NoBackground);
    if (page == LAUNCHER_PAGE_DASHBOARD) {
        dashboard_page_draw(model, theme, width);
    } else if (page == LAUNCHER_PAGE_SETTINGS) {
        settings_page_draw(model, theme);
    } else if (page == LAUNCHER_PAGE_ASSIST_TOOLS) {
        assist_tools_page_draw(model, theme);
    } else if (page == LAUNCHER_PAGE_CONTROLLER) {
        const launcher_section *s = section_find(section_list_for_page(model, 2), "controller_config", model);
        if (s)
            s->draw(model, theme);
    }
    ImGui::EndChild();
    setup_wizard_draw(model, theme, width, height);
    bios_rebuild_prompt_draw(model, theme);
    bios_selection_prompt_draw(model, theme);
    if (g_file_browser.open && !g_file_browser.in_setup_wizard) {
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

// Parts of other pages and services the settings pages call.
void player_controllers_draw(launcher_model *, const launcher_theme *) {}
void hotkeys_settings_draw(launcher_model *, const launcher_theme *) {}
void controller_config_draw(launcher_model *, const launcher_theme *) {}
int section_tpak_visible(const launcher_model *) { return 0; }
void section_tpak_draw(launcher_model *, const launcher_theme *) {}
void memcard_slot_draw(launcher_model *, const launcher_theme *, int) {}
void quick_mods_draw(launcher_model *) {}
int mod_feature_visible(const mod_provider *provider, const mod_feature_info *feature)
{
    if (!feature)
        return 0;
    if (!feature->engine_owned)
        return 1;
    return (!provider || !provider->engine_features_locked) && feature->enabled ? 1 : 0;
}
void mod_option_row_draw(launcher_model *, const mod_feature_info *, const mod_option_info *) {}
void binds_write_assist_key(launcher_model *model, int row, int32_t key_code)
{
    if (model && row >= 0 && row < 8)
        model->working_settings.assist_keys[row] = key_code;
}

} // extern "C"

void cover_gallery_draw(launcher_model *, const launcher_theme *, float height)
{
    cover_image_draw(g_launcher_textures.cover, height, ImGui::GetContentRegionAvail().x);
}
