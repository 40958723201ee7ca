// The Transfer Pak section of the dashboard and the pak's panel: the
// cartridge picture, its title and save summary, insert/change/remove, and
// the battery-save choice.
#include "launcher/pages/transfer_pak.h"

#include "launcher/dialogs/dialogs.h"
#include "launcher/pages/controller.h"
#include "launcher/pages/pages_internal.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using pages_detail::path_tail;

namespace {

// Draws a panel for each player whose slot reports kTransferPak and turns its buttons into changes
// on the model. section_tpak_draw picks the players and shares the width out among columns, while
// tpak_cartridge_draw lays out one cartridge from the paths in working_settings and the record
// tpak_info_of copies. The file dialogs end in tpak_cartridge_picked or tpak_save_picked, which
// pass the path to the model. No state is kept here between frames, so each draw reads the model
// afresh.
constexpr int kTransferPak = 1;

void muted(const launcher_theme *t, const char *text) { launcher_text_colored(t->text_muted, text); }

// The text cut at its start to width.
void fitted(launcher_color colour, const char *text, float width)
{
    char out[LAUNCHER_PATH_SIZE + 8];
    launcher_text_colored(colour, text_fit_leading_ellipsis(text, width, out, sizeof out));
}

// Indexes by player unchecked: tpak_cartridge_draw has already refused anything outside 0 to 3.
void battery_save_rows(launcher_model *m, const launcher_theme *t, int player, float W)
{
    const char *save = m->working_settings.tpak_save_paths[player];
    muted(t, "Battery save");
    fitted(t->text, save[0] ? path_tail(save) : "Default (runtime chooses)", W);
    const float half = (W - t->spacing_y) / 2.0f;
    // The callback copies the model pointer and the player number, so it needs nothing from this
    // frame's stack, but the model must outlive the dialog.
    if (ImGui::Button("Browse save...", ImVec2(half, 26.0f)))
        file_dialog_open_file(m, "Select battery save", {"*.srm"}, "Game Boy battery save (.srm)",
                              [m, player](const char *path) { tpak_save_picked(m, player, path); });
    ImGui::SameLine(0.0f, t->spacing_y);
    // An empty path stands for the default, which is what the save[0] test above looks for.
    if (ImGui::Button("Use default", ImVec2(half, 26.0f)))
        model_set_tpak_save(m, player, "");
}

} // namespace

extern "C" {

// Returns a copy, all zeros when the model is null, the player is out of range or the record is
// not valid. The last byte of each text is then forced to zero, so callers can print them whatever
// the record held.
launcher_tpak_info tpak_info_of(const launcher_model *model, int player)
{
    launcher_tpak_info info{};
    if (model && player >= 0 && player < 4 && model->tpak_info_valid[player])
        std::memcpy(&info, model->tpak_info[player], sizeof info);
    info.title[sizeof info.title - 1] = '\0';
    info.save_summary[sizeof info.save_summary - 1] = '\0';
    info.save_id[sizeof info.save_id - 1] = '\0';
    return info;
}

void tpak_cartridge_picked(launcher_model *model, int player, const char *path)
{
    if (path)
        model_set_tpak_cartridge(model, player, path);
}

void tpak_save_picked(launcher_model *model, int player, const char *path)
{
    if (path)
        model_set_tpak_save(model, player, path);
}

int section_tpak_visible(const launcher_model *model)
{
    if (!model || !model->host.tpak_offered)
        return 0;
    for (int p = 0; p < model_pak_slot_count(model); ++p)
        if (model_pak_kind(model, p) == kTransferPak)
            return 1;
    return 0;
}

void section_tpak_draw(launcher_model *model, const launcher_theme *theme)
{
    if (!model || !theme)
        return;
    // The count test in the loop keeps the array from overrunning if the model reports more than
    // four slots.
    int players[4], count = 0;
    for (int p = 0; p < model_pak_slot_count(model) && count < 4; ++p)
        if (model_pak_kind(model, p) == kTransferPak)
            players[count++] = p;
    if (!count)
        return;
    const float g = theme->spacing_x;
    const float avail = ImGui::GetContentRegionAvail().x;
    // n panels of at least 300 with n - 1 gaps fit when n <= (avail + g) / (300 + g): 920 wide
    // with a gap of 10 gives 930 / 310 = 3. With two players the count caps it at 2, each 455
    // wide. The floor of 1 keeps the divisions below from meeting zero in a narrow window.
    const int columns = std::min(count, std::max(1, (int)std::floor((avail + g) / (300.0f + g))));
    const float width = (avail - (float)(columns - 1) * g) / (float)columns;
    // The controller section beside it draws the selected player's panel
    // too: a scope of its own keeps the two apart.
    ImGui::PushID("tpak_section");
    for (int i = 0; i < count; ++i) {
        // With 3 columns, panels 1 and 2 stay on the first row and panel 3 starts the next one
        // after a spacer; panel 0 gets neither.
        if (i % columns)
            ImGui::SameLine(0.0f, g);
        else if (i)
            ImGui::Dummy(ImVec2(0.0f, g - ImGui::GetStyle().ItemSpacing.y));
        player_pak_panel_draw(model, theme, players[i], width);
    }
    ImGui::PopID();
}

void tpak_cartridge_draw(launcher_model *model, const launcher_theme *theme, int player)
{
    if (!model || !theme || player < 0 || player >= 4)
        return;
    launcher_model *m = model;
    const launcher_theme *t = theme;
    // Both scopes keep equal button labels of different players apart. The early return comes
    // before them, so the two pops at the end balance.
    ImGui::PushID("tpak");
    ImGui::PushID(player);
    const float W = std::min(420.0f, ImGui::GetContentRegionAvail().x);
    // What remains beside the 88 wide picture and its gap of 12: 320 for a W of 420, and never
    // under 80.
    const float B = std::max(80.0f, W - 100.0f);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float column = top.x + 88.0f + 12.0f;

    texture_fit_draw(g_launcher_textures.tpak_empty, 88.0f, 112.0f);

    const char *cart = m->working_settings.tpak_cart_paths[player];
    const bool inserted = cart[0] != '\0';
    // Needs a path as well, so a valid flag beside an empty path shows no stale title.
    const bool identified = inserted && m->tpak_info_valid[player];
    const launcher_tpak_info info = tpak_info_of(m, player);
    // Index into carts: 1 to 4 come from the record, and anything else falls back to picture 0.
    const int colour = identified && info.colour >= 1 && info.colour <= 4 ? info.colour : 0;
    ImGui::SetCursorScreenPos(ImVec2(column, top.y));
    texture_fit_draw(g_launcher_textures.carts[colour], 28.0f, 28.0f);

    ImGui::SetCursorScreenPos(ImVec2(column + 32.0f, top.y + 2.0f));
    if (!inserted)
        muted(t, "Empty");
    else
        fitted(t->text, identified && info.title[0] ? info.title : path_tail(cart), B - 32.0f);

    ImGui::SetCursorScreenPos(ImVec2(column + 32.0f, top.y + 2.0f + ImGui::GetTextLineHeight() + 4.0f));
    // Longer text is cut by snprintf at 127 bytes. The escaped bytes below are a middle dot in
    // UTF-8.
    char second[128];
    if (!inserted)
        std::snprintf(second, sizeof second, "%s", "No cartridge");
    else if (identified && info.save_summary[0] && info.save_id[0])
        std::snprintf(second, sizeof second, "%s  \xC2\xB7  ID %s", info.save_summary, info.save_id);
    else if (identified && info.save_summary[0])
        std::snprintf(second, sizeof second, "%s", info.save_summary);
    else
        std::snprintf(second, sizeof second, "%s", "No save data");
    fitted(t->text_muted, second, B - 32.0f);

    ImGui::SetCursorScreenPos(ImVec2(column, top.y + 48.0f));
    if (ImGui::Button(inserted ? "Change cartridge..." : "Insert cartridge...", ImVec2(B, 28.0f)))
        file_dialog_open_file(m, "Select Game Boy cartridge", {"*.gb", "*.gbc"}, "Game Boy cartridge (.gb .gbc)",
                              [m, player](const char *path) { tpak_cartridge_picked(m, player, path); });
    // inserted was read before the buttons ran and stays true after a removal, so this flag hides
    // the save rows for the rest of the frame.
    bool removed = false;
    if (inserted) {
        ImGui::SetCursorScreenPos(ImVec2(column, top.y + 80.0f));
        if (ImGui::Button("Remove", ImVec2(B, 26.0f))) {
            // Must come before the kind test, which toggles only if the clear left the slot
            // without its Transfer Pak.
            model_clear_tpak_slot(m, player);
            // The pak stays plugged in, empty.
            if (model_pak_kind(m, player) != kTransferPak)
                model_toggle_pak(m, player);
            removed = true;
        }
    }

    // Goes back to the left edge, 10 below the 112 high picture. When no rows follow, the empty
    // Dummy gives ImGui an item at this position, so the panel's extent includes it.
    ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + 112.0f + 10.0f));
    if (inserted && !removed)
        battery_save_rows(m, t, player, W);
    else
        ImGui::Dummy(ImVec2(0.0f, 0.0f));
    ImGui::PopID();
    ImGui::PopID();
}

} // extern "C"
