// The bindings panel of the controller page: every action of the configured
// player, one click to capture, and the guided Auto Map of the whole grid.
#include "launcher/pages/controller.h"

#include "launcher/binds/binds.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/pages_internal.h"

#include <SDL3/SDL.h>
#include <imgui.h>

#include <algorithm>

#include <cstdio>
#include <cstring>

namespace {

// Index of the next step of the sequence, counted in Auto Map order, or -1 when none runs. It is
// raised before its capture starts, so during a capture it is already one past the step being
// captured and can be printed as a count from 1.
int g_auto_map_next = -1;
// The player the sequence belongs to. The panel of another player leaves it untouched, so the
// sequence stands still until its own player is drawn again.
int g_auto_map_player = -1;

ImVec4 v4(launcher_color c) { return ImVec4(c.r, c.g, c.b, c.a); }

const char *action_name(const launcher_model *m, int action)
{
    const console_descriptor *c = m->console;
    if (c && c->action_names && action >= 0 && action < c->action_count)
        return c->action_names[action];
    // One shared buffer: the returned text holds until the next fallback name is built, so use it
    // before asking for another. Action 0 reads "Action 1".
    static char fallback[24];
    std::snprintf(fallback, sizeof fallback, "Action %d", action + 1);
    return fallback;
}

bool order_table_used(const launcher_model *m, int player)
{
    const console_descriptor *c = m->console;
    int n = model_pad_action_count(m, player);
    // The table counts only if it has exactly one entry per action, for instance 8 rows by 3
    // columns for 24 actions. With any other size the grid falls back to plain numbering, which
    // keeps indexes into binding_order inside the table.
    return c && c->binding_order && c->binding_rows >= 1 && c->binding_columns >= 1 &&
           c->binding_rows * c->binding_columns == n;
}

// The pad the player holds: the assigned instance, else the listed pad with
// the player's GUID; 0 for none.
bool pad_busy(const launcher_model *m, int player)
{
    uint32_t pad = launcher_player_pad(m, player);
    // With no pad held the answer is false, so a missing pad does not hold up Auto Map.
    return pad && !platform_gamepad_idle(pad);
}

// Auto Map's n-th action: the order table's n-th entry (the table read in
// its own order, column after column), or n itself.
int auto_map_action(const launcher_model *m, int player, int n)
{
    return order_table_used(m, player) ? m->console->binding_order[n] : n;
}

void end_auto_map()
{
    g_auto_map_next = -1;
    g_auto_map_player = -1;
}

} // namespace

extern "C" {

// An order table fixes the columns whatever the width. Otherwise whole cells are counted and kept
// within 1 to 4: a width of 700 with cells of 250 gives 2, and a cell width of zero or less gives
// 1.
int binding_grid_columns(const launcher_model *model, int player, float available_width, float cell_width)
{
    if (!model)
        return 1;
    if (order_table_used(model, player))
        return model->console->binding_columns;
    int n = cell_width > 0.0f ? (int)(available_width / cell_width) : 1;
    return n < 1 ? 1 : n > 4 ? 4 : n;
}

int binding_grid_action(const launcher_model *model, int player, int cell)
{
    if (!model || !order_table_used(model, player))
        return cell;
    const console_descriptor *c = model->console;
    // Cells are drawn row by row while the table is stored column after column. With 8 rows and 3
    // columns, cell 4 lies in row 1, column 1, and reads entry 1 + 8 * 1 = 9.
    return c->binding_order[cell / c->binding_columns + c->binding_rows * (cell % c->binding_columns)];
}

void controller_bindings_panel_draw(launcher_model *model, const launcher_theme *theme, int player)
{
    if (!model || !theme)
        return;
    launcher_model *m = model;
    int p = player < 0 ? 0 : player > 7 ? 7 : player;
    if (m->console && m->console->id && std::strcmp(m->console->id, "psx") == 0) {
        psx_bindings_panel_draw(m, theme, p);
        return;
    }
    const launcher_settings &s = m->working_settings;
    binds_refresh_players(m);
    const bool native = m->host.host_key_codes != 0;
    // Native key codes hold a single key per action, so the console's key_slots counts only
    // without them.
    int slots = native ? 1 : (m->console && m->console->key_slots > 1 ? m->console->key_slots : 1);
    const bool pad_flag = m->console && m->console->pad_binding;
    // A player on a gamepad (source 2) still sees and edits keys here unless pad bindings are
    // supported natively or by the console.
    const bool pad_mode = s.SourceP[p] == 2 && (native || pad_flag);
    char title[64];
    std::snprintf(title, sizeof title, "%s - PLAYER %d",
                  pad_mode || pad_flag || native ? "INPUT BINDINGS" : "KEYBOARD BINDINGS", p + 1);
    const char *suffix = pad_mode ? " on the controller" : "";

    ImGui::BeginChild("cfg_binds", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    launcher_text_colored(theme->link, title);

    int n = model_pad_action_count(m, p);
    // The widest name sets one common offset, so the buttons line up in all cells.
    float name_width = 0.0f;
    for (int a = 0; a < n; ++a) {
        float w = ImGui::CalcTextSize(action_name(m, a)).x;
        name_width = w > name_width ? w : name_width;
    }
    name_width += 20.0f;
    if (name_width < 70.0f)
        name_width = 70.0f;
    float key_w = slots == 1 ? 160.0f : 118.0f;
    // With a name width of 70, one slot needs 160 + 70 + 16 = 246 and two slots need 70 + 118 + 6
    // + 118 + 16 = 328.
    float cell = slots == 1 ? key_w + name_width + 16.0f : name_width + key_w + 6.0f + key_w + 16.0f;
    const float avail = ImGui::GetContentRegionAvail().x;
    int columns = binding_grid_columns(m, p, avail, cell);
    // A grid whose columns are fixed by the order table may be wider than
    // the window: its key buttons give up width first (down to 64).
    const float spacing = ImGui::GetStyle().CellPadding.x * 2.0f;
    if (columns > 0 && (cell + spacing) * (float)columns > avail) {
        // Example: 700 available, 3 columns, spacing 8, name width 70 and two slots leave (233.3 -
        // 8 - 70 - 16 - 6) / 2, about 66.7 per key. A free grid can get here too, because its
        // column count ignores the spacing.
        float fit = (avail / (float)columns - spacing - name_width - 16.0f - (slots == 1 ? 0.0f : 6.0f)) /
                    (float)(slots == 1 ? 1 : 2);
        key_w = std::max(64.0f, std::min(key_w, fit));
        cell = slots == 1 ? key_w + name_width + 16.0f : name_width + key_w + 6.0f + key_w + 16.0f;
    }
    int cells = order_table_used(m, p) ? m->console->binding_columns * m->console->binding_rows : n;

    if (ImGui::BeginTable("binds", columns, ImGuiTableFlags_SizingFixedFit)) {
        for (int c = 0; c < columns; ++c)
            ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, cell);
        for (int i = 0; i < cells; ++i) {
            int a = binding_grid_action(m, p, i);
            // An entry outside the action range takes no table column, so the cells after it move
            // up instead of leaving a gap.
            if (a < 0 || a >= n)
                continue;
            ImGui::TableNextColumn();
            // The button ids repeat from cell to cell; the action number keeps them apart.
            ImGui::PushID(a);
            ImGui::AlignTextToFramePadding();
            const float cell_x = ImGui::GetCursorScreenPos().x;
            launcher_text_colored(theme->text_muted, action_name(m, a));
            // The control starts name_width from the cell's own start.
            ImGui::SameLine(0.0f, 0.0f);
            ImGui::SetCursorScreenPos(ImVec2(cell_x + name_width, ImGui::GetCursorScreenPos().y));
            // A capture with capture_assist set may carry the same action number, but it does not
            // belong to this grid.
            bool active = m->capturing && m->capture_action == a && !m->capture_assist;
            for (int slot = 0; slot < slots; ++slot) {
                if (slot)
                    ImGui::SameLine(0.0f, 6.0f);
                char id[16];
                // The part after ### is the whole id, so the button stays the same item while its
                // label changes during a capture.
                std::snprintf(id, sizeof id, "###b%d", slot);
                char label[96];
                bool capturing = active && (pad_mode ? m->capture_device == 1
                                                     : m->capture_device == 0 && m->capture_slot == slot);
                if (capturing) {
                    std::snprintf(label, sizeof label, "%s", pad_mode ? "[ press a button... ]" : "[ press a key... ]");
                } else {
                    if (pad_mode && native)
                        pad_binding_code_text(s.pad_codes[p][a], label, sizeof label);
                    else if (native) {
                        // Codes outside SDL's range are not passed to SDL, and code 0 reads as
                        // unbound.
                        const char *name = s.key_codes[p][a] > 0 && s.key_codes[p][a] < SDL_SCANCODE_COUNT
                                               ? SDL_GetScancodeName((SDL_Scancode)s.key_codes[p][a])
                                               : "";
                        std::snprintf(label, sizeof label, "%s", name && *name ? name : "(unbound)");
                    } else {
                        const char *t = pad_mode ? m->pad_binding_text[p][a]
                                                 : slot ? m->key_binding_alt_text[p][a] : m->key_binding_text[p][a];
                        std::snprintf(label, sizeof label, "%s", t[0] ? t : "(unbound)");
                    }
                }
                // The push and the pop both test this local value. A click in between may start a
                // capture, and testing the model again could unbalance the style stack.
                if (capturing)
                    ImGui::PushStyleColor(ImGuiCol_Text, v4(theme->accent));
                if (pages_detail::button_text(id, label, ImVec2(key_w, 0.0f))) {
                    if (pad_mode)
                        model_begin_pad_capture(m, a);
                    else if (slots == 1)
                        model_begin_key_capture(m, a);
                    else
                        model_begin_key_capture_slot(m, a, slot);
                }
                if (capturing)
                    ImGui::PopStyleColor();
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    // Beside the keys or buttons it concerns: a rebind that the game will
    // not see.
    const char *status = pad_mode ? m->pad_binding_status : m->key_binding_status;
    if (status[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, v4(theme->warning));
        launcher_text_wrapped(status);
        ImGui::PopStyleColor();
    }

    // Auto Map: one capture after another, each once the previous ended.
    // The capture hook takes Escape before the GUI sees it; its report is
    // read every frame so a stale one never ends a later sequence.
    const bool escape = binding_capture_take_escape() || ImGui::IsKeyPressed(ImGuiKey_Escape, true);
    const bool running = g_auto_map_player == p && g_auto_map_next >= 0;
    if (running) {
        // Escape is tested before the next step, so a capture that it has just ended is not
        // followed by another.
        if (escape) {
            end_auto_map();
        } else if (!m->capturing) {
            // A button still held from the previous step could be taken as the answer to the next
            // one, so a pad must be idle first.
            if (!(pad_mode && pad_busy(m, p))) {
                if (g_auto_map_next < cells) {
                    int a = auto_map_action(m, p, g_auto_map_next);
                    ++g_auto_map_next;
                    if (pad_mode)
                        model_begin_pad_capture(m, a);
                    else
                        model_begin_key_capture(m, a);
                } else {
                    // Reached once the capture of the last step has ended, not when it starts.
                    end_auto_map();
                }
            }
        }
    }
    // Worked out again because the step above may have ended the sequence in this frame.
    const bool still = g_auto_map_player == p && g_auto_map_next >= 0;
    if (ImGui::Button(still ? "Cancel Auto Map" : "Auto Map All")) {
        if (still)
            end_auto_map();
        else {
            // The first capture begins in the next frame, since the stepping code above has
            // already run.
            g_auto_map_next = 0;
            g_auto_map_player = p;
        }
    }
    ImGui::SameLine();
    if (ImGui::Button("Reset to Defaults")) {
        // The two resets count players differently: the native one from 0, the other from 1.
        if (native)
            model_reset_player_binds(m, p);
        else
            binds_reset_player(m, p + 1);
    }

    if (g_auto_map_player == p && g_auto_map_next >= 0) {
        // The step being captured is one behind the next. In the frame of the click that gives -1,
        // which is shown as step 0.
        int current = g_auto_map_next - 1;
        if (current < 0 || current >= cells)
            current = 0;
        current = auto_map_action(m, p, current);
        char line[160];
        if (pad_mode && pad_busy(m, p) && !m->capturing) {
            launcher_text_colored(theme->warning, "Auto Map - release the controller to continue");
        } else {
            std::snprintf(line, sizeof line, "Auto Map %d/%d - press %s%s", g_auto_map_next, cells,
                          action_name(m, current), suffix);
            launcher_text_colored(theme->accent, line);
        }
    } else if (m->capturing) {
        launcher_text_colored(theme->warning, "Listening... (Esc cancels, Backspace unbinds)");
    }
    ImGui::EndChild();
}

} // extern "C"
