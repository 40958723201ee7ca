// The dashboard (page 0): the profile's dashboard sections, stacked below
// 820 units of width and in two columns from there on.
#include "launcher/pages/pages.h"
#include "launcher/pages/pages_internal.h"

#include <imgui.h>

#include <algorithm>

namespace {

// Lays out the page's sections by the width and by which of them exist, looking each up by name
// and skipping those not found. While it draws, it sets three shared values that sections can read
// through the accessors: whether the game column fills the page, the height measured at the start,
// and whether the save section sits under the controllers. They describe the draw in progress, so
// a section has to read them anew each time.
int g_fill;
float g_body_height;
int g_save_in_controller_column;

const ImGuiWindowFlags kTransparent = ImGuiWindowFlags_NoBackground;

void draw(const launcher_section *s, launcher_model *m, const launcher_theme *t)
{
    if (s && s->draw)
        s->draw(m, t);
}

void after_gap(const launcher_section *s, launcher_model *m, const launcher_theme *t, float g)
{
    if (!s)
        return;
    ImGui::Dummy(ImVec2(0.0f, g));
    draw(s, m, t);
}

} // namespace

extern "C" {

int dashboard_fill_flag(void) { return g_fill; }
float dashboard_body_height(void) { return g_body_height; }
int dashboard_save_in_controller_column(void) { return g_save_in_controller_column; }

void dashboard_page_draw(launcher_model *m, const launcher_theme *t, int logical_width)
{
    if (!m || !t)
        return;
    const float g = t->spacing_x;
    // Measured before any section is drawn, so it is the whole height left for the page body.
    g_body_height = ImGui::GetContentRegionAvail().y;
    const char *const *list = section_list_for_page(m, 0);
    const launcher_section *game = section_find(list, "game", m);
    const launcher_section *controller = section_find(list, "controller", m);
    const launcher_section *save = section_find(list, "save", m);
    const launcher_section *tpak = section_find(list, "tpak", m);
    const launcher_section *identity = section_find(list, "identity", m);
    // Cleared on every pass, since only the last layout below sets it: a narrow window or a page
    // with a save section must not find the old 1.
    g_fill = 0;

    if (logical_width < 820) {
        const launcher_section *order[] = {game, controller, tpak, identity, save};
        bool first = true;
        for (const launcher_section *s : order) {
            if (!s)
                continue;
            if (!first)
                ImGui::Spacing();
            first = false;
            draw(s, m, t);
        }
        return;
    }

    if (save) {
        if (game) {
            ImGui::BeginChild("dash_l", ImVec2(400.0f, 0.0f), ImGuiChildFlags_AutoResizeY, kTransparent);
            draw(game, m, t);
            ImGui::EndChild();
            if (!controller)
                return;
            ImGui::SameLine(0.0f, g);
        } else if (!controller) {
            return;
        }
        // The controller section exists from here on, as both branches above return without it.
        if (model_input_player_count(m) <= 2) {
            ImGui::BeginChild("dash_r", ImVec2(0.0f, 0.0f), ImGuiChildFlags_AutoResizeY, kTransparent);
            draw(controller, m, t);
            after_gap(tpak, m, t, g);
            after_gap(identity, m, t, g);
            after_gap(save, m, t, g);
            ImGui::EndChild();
        } else {
            float h = std::max(80.0f, ImGui::GetContentRegionAvail().y);
            ImGui::BeginChild("dash_r", ImVec2(0.0f, h), ImGuiChildFlags_None,
                              kTransparent | ImGuiWindowFlags_NoScrollbar);
            // The controllers get what is left once 300 units and one gap are taken off for the
            // save section: with 700 left and a gap of 12 that is 388, and it is never less than
            // 100.
            float ctrl_h = std::max(100.0f, ImGui::GetContentRegionAvail().y - 300.0f - g);
            ImGui::BeginChild("dash_ctrl", ImVec2(0.0f, ctrl_h), ImGuiChildFlags_None, kTransparent);
            draw(controller, m, t);
            ImGui::EndChild();
            after_gap(tpak, m, t, g);
            after_gap(identity, m, t, g);
            ImGui::Dummy(ImVec2(0.0f, g));
            // Raised only around the save section's draw and dropped right after, so that no other
            // section sees it.
            g_save_in_controller_column = 1;
            draw(save, m, t);
            g_save_in_controller_column = 0;
            ImGui::EndChild();
        }
        return;
    }

    if (game) {
        // Has to be set before the game section draws, so that dashboard_fill_flag already answers
        // 1 during that draw.
        g_fill = 1;
        ImGui::BeginChild("dash_l", ImVec2(400.0f, ImGui::GetContentRegionAvail().y), ImGuiChildFlags_None,
                          kTransparent);
        draw(game, m, t);
        ImGui::EndChild();
    }
    if (controller) {
        if (game)
            ImGui::SameLine(0.0f, g);
        // Beside a game column that fills the page, the controller column
        // takes the rest of it: the player cards size themselves to it.
        ImGui::BeginChild("dash_r", ImVec2(0.0f, 0.0f), ImGuiChildFlags_None, kTransparent);
        draw(controller, m, t);
        after_gap(tpak, m, t, g);
        after_gap(identity, m, t, g);
        ImGui::EndChild();
    }
}

} // extern "C"
