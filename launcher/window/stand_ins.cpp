/*
 * The launcher pieces the frame loop and run_window call that other parts of
 * the launcher provide and that are not in this build yet: the pages (the
 * window shell here draws only the backdrop and the page's name), the binding
 * stores and capture, the model's mods-page and lobby operations,
 * the netplay hand-off, the picker self-test and the moderation list. Each
 * does the least that is honest; each goes when its own part lands.
 */
#include "launcher/window/window.h"
#include "launcher/window/window_internal.h"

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
    ImGui::End();
}

void setup_wizard_draw(launcher_model *model, const launcher_theme *theme, int width, int height)
{
    backdrop_draw(theme);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2((float)width, (float)height));
    ImGui::Begin("##setup", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings);
    launcher_text_colored(theme->link, "Setup");
    if (model && model->job_status[0])
        launcher_text(model->job_status);
    ImGui::End();
}

void memcard_manager_draw(launcher_model *, const launcher_theme *) {}

int model_mods_selected_feature(const launcher_model *) { return g_mods_selected_feature; }
void model_set_mods_selected_feature(launcher_model *, int index) { g_mods_selected_feature = index; }
void model_clear_lobby_started(launcher_model *) {}

void binds_load(launcher_model *, const char *, const char *) {}
void binds_save(launcher_model *, const gamepad_info *, int) {}
void binds_snes_assign_pads(launcher_model *, const gamepad_info *, int) {}
void binds_psx_assign_pads(launcher_model *, const gamepad_info *, int) {}
int binding_capture_event(launcher_model *, const SDL_Event *) { return 0; }
int binding_capture_key_hook(launcher_model *, const SDL_Event *) { return 0; }
void binding_capture_reset_text(void) {}

int picker_selftest(void) { return 0; }
int netplay_launch_handoff(launcher_settings *, const launcher_host_config *, const char *, char *, size_t, int *)
{
    return 0;
}
void moderation_load(const char *) {}

} // extern "C"
