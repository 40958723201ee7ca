// The PS1 bindings panel: a fixed table of the 24 actions, either the
// gamepad's inputs or the keyboard's primary and alternate keys, with Map
// All, reset and the profile save.
#include "launcher/pages/controller.h"

#include "launcher/binds/binds.h"
#include "launcher/pages/pages_internal.h"

#include <imgui.h>

#include <algorithm>

#include <cstdio>
#include <cstring>
#include <string>

using namespace pages_detail;

namespace {

// Column by column: d-pad and left stick, face buttons and right stick,
// shoulders, Start, Select and the stick clicks.
const int kLayout[3][8] = {
    {0, 1, 2, 3, 16, 17, 18, 19},
    {6, 5, 7, 4, 20, 21, 22, 23},
    {8, 9, 10, 11, 14, 15, 12, 13},
};

// ImGui time, in seconds, until which the saved note shows. Zero at start, so no note appears
// before the first save. There is one timer per kind of panel, not per player.
double g_pad_saved_until;
double g_keys_saved_until;

// The console's own action names win where its list reaches; an action beyond action_count falls
// back to the built-in table. Anything outside 0 to 23 gives "?", so callers can print the result
// unchecked.
const char *name_of(const launcher_model *m, int action)
{
    const console_descriptor *c = m->console;
    if (action < 0 || action > 23)
        return "?";
    if (c && c->action_names && action < c->action_count)
        return c->action_names[action];
    return psx_keyboard_actions[action];
}

// An unbound key can be stored as an empty string or as the literal "(unbound)", and both must
// count as unbound. The label must not be null.
bool bound(const char *label) { return label[0] && std::strcmp(label, "(unbound)") != 0; }

// Slot 0 is the primary key, any other value the alternate. Nothing is range-checked here, so
// callers must have validated the player and the action.
const char *key_label(const launcher_model *m, int p, int action, int slot)
{
    return slot ? m->key_binding_alt_text[p][action] : m->key_binding_text[p][action];
}

// A pad capture that starts while the pad is still held waits for release.
void wait_while_held(launcher_model *m, int p)
{
    // Call this only after the capture has begun, since it does nothing unless capturing is
    // already set.
    uint32_t pad = launcher_player_pad(m, p);
    if (m->capturing && pad && !platform_gamepad_idle(pad))
        m->capture_wait_release = 1;
}

// Capture device 1 is the gamepad and 0 the keyboard. During an assisted capture neither of the
// two tests matches, so no cell shows a prompt.
bool pad_capture_for(const launcher_model *m, int action)
{
    return m->capturing && !m->capture_assist && m->capture_device == 1 && m->capture_action == action;
}

bool key_capture_for(const launcher_model *m, int action, int slot)
{
    return m->capturing && !m->capture_assist && m->capture_device == 0 && m->capture_action == action &&
           m->capture_slot == slot;
}

// The key and pad buttons' widths, narrower when the table must fit a
// small window.
float g_key_w = 112.0f;
// Both widths are recomputed by psx_bindings_panel_draw on each frame before the cells are drawn,
// so these starting values are only placeholders.
float g_pad_w = 140.0f;

void cell_label(const launcher_model *m, const launcher_theme *t, int action, float column)
{
    // Lowers the text to the baseline of the framed buttons that follow on the same line.
    ImGui::AlignTextToFramePadding();
    const float cell_x = ImGui::GetCursorScreenPos().x;
    const char *name = name_of(m, action);
    launcher_text_colored(t->text_muted, name);
    // A name wider than the column pushes the button right instead of being overlapped: with a
    // column of 90 and a name of 100, the button starts at 106.
    float after = ImGui::CalcTextSize(name).x + 6.0f;
    // The buttons start at the column width from the cell's own start.
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::SetCursorScreenPos(ImVec2(cell_x + (column > after ? column : after), ImGui::GetCursorScreenPos().y));
}

void pad_cell(launcher_model *m, const launcher_theme *t, int p, int action)
{
    // Sampled once before the button, because a click below can start a capture. Testing again at
    // the end could then pop a colour that was never pushed.
    const bool capturing = pad_capture_for(m, action);
    const char *text = capturing ? (m->capture_wait_release ? "[ release button... ]" : "[ press a button... ]")
                       : m->pad_binding_text[p][action][0] ? m->pad_binding_text[p][action]
                                                           : "(unbound)";
    if (capturing)
        ImGui::PushStyleColor(ImGuiCol_Text, v4(t->accent));
    if (button_text("###pad", text, ImVec2(g_pad_w, 0.0f))) {
        // Picking a single cell ends a running Map All. The release flag is cleared before the new
        // capture so that wait_while_held alone decides whether this one has to wait.
        m->map_all_active = 0;
        m->capture_wait_release = 0;
        model_begin_pad_capture(m, action);
        wait_while_held(m, p);
    }
    if (capturing)
        ImGui::PopStyleColor();
}

void key_cell(launcher_model *m, const launcher_theme *t, int p, int action)
{
    for (int slot = 0; slot < 2; ++slot) {
        if (slot)
            ImGui::SameLine(0.0f, 6.0f);
        const char *label = key_label(m, p, action, slot);
        const bool capturing = key_capture_for(m, action, slot);
        // An unbound label never counts as a duplicate, so a dash cell is never drawn in the
        // warning colour.
        const bool twice = psx_key_label_duplicated(m, p, label) != 0;
        // An unbound alternate shows "-" in the label colour.
        const bool dash = !capturing && slot == 1 && (!label[0] || std::strcmp(label, "(unbound)") == 0);
        // The capture prompt comes first, then the dash, then the key. With both slots empty, the
        // primary reads "(unbound)" and the alternate "-".
        const char *text = capturing ? "[ press... ]" : dash ? "-" : label[0] ? label : "(unbound)";
        char id[16];
        std::snprintf(id, sizeof id, "###k%d", slot);
        const bool coloured = capturing || twice || dash;
        if (coloured)
            ImGui::PushStyleColor(ImGuiCol_Text,
                                  v4(capturing ? t->accent : twice ? t->warning : t->text_muted));
        if (button_text(id, text, ImVec2(g_key_w, 0.0f))) {
            m->map_all_active = 0;
            model_begin_key_capture_slot(m, action, slot);
            // This store takes mouse buttons as keys.
            m->capture_mouse_allowed = 1;
        }
        if (coloured)
            ImGui::PopStyleColor();
        // IsItemClicked refers to the last item submitted, so this must stay right after the
        // button. The binds functions count players from 1, hence p + 1.
        if (ImGui::IsItemClicked(ImGuiMouseButton_Right) && !m->capturing && bound(label))
            binds_set_keyboard_key(m, p + 1, action, slot, 0);
        if (!capturing && ImGui::IsItemHovered()) {
            const char *which = slot ? "Alternate" : "Primary";
            const char *shown = label[0] ? label : "(unbound)";
            char tip[320];
            if (twice) {
                char others[160];
                psx_key_also_bound(m, p, action, slot, others, sizeof others);
                std::snprintf(tip, sizeof tip,
                              "%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse button), right-click "
                              "to clear",
                              which, shown, others);
            } else {
                std::snprintf(tip, sizeof tip, "%s bind: %s\nClick to rebind (key or mouse button), right-click to clear",
                              which, shown);
            }
            tooltip_text(tip);
        }
    }
}

} // namespace

extern "C" {

// Takes the row first although the table is stored by column: row 4, column 0 gives action 16, and
// row 0, column 1 gives action 6. Positions outside the 8 by 3 grid give -1.
int psx_binding_action(int row, int column)
{
    if (row < 0 || row > 7 || column < 0 || column > 2)
        return -1;
    return kLayout[column][row];
}

int psx_key_label_duplicated(const launcher_model *model, int player, const char *label)
{
    if (!model || !label || !bound(label) || player < 0 || player > 7)
        return 0;
    // The count includes the cell the label came from, so one match means unique. The same key in
    // both slots of one action gives 2 and is reported as a duplicate.
    int n = 0;
    for (int a = 0; a < 24; ++a)
        for (int slot = 0; slot < 2; ++slot)
            n += std::strcmp(key_label(model, player, a, slot), label) == 0;
    return n > 1;
}

void psx_key_also_bound(const launcher_model *model, int player, int action, int slot, char *out, size_t size)
{
    if (!out || !size)
        return;
    // Cleared before the remaining checks, so an early return still leaves a valid string.
    out[0] = '\0';
    if (!model || player < 0 || player > 7 || action < 0 || action > 23)
        return;
    // The label is not tested for being bound, and an empty one would match the other empty cells.
    // key_cell calls this only once it knows the key is a duplicate.
    const char *label = key_label(model, player, action, slot ? 1 : 0);
    std::string names;
    for (int a = 0; a < 24; ++a) {
        bool same = false;
        // Only the asking cell itself is skipped. If the action's other slot holds the same key,
        // the action's own name is listed; an action matching in both slots is listed once.
        for (int s = 0; s < 2; ++s)
            if (!(a == action && s == (slot ? 1 : 0)) && std::strcmp(key_label(model, player, a, s), label) == 0)
                same = true;
        if (!same)
            continue;
        if (!names.empty())
            names += ", ";
        names += name_of(model, a);
    }
    if (names.size() > 159)
        names.resize(159);
    std::snprintf(out, size, "%s", names.c_str());
}

void psx_binding_status(const launcher_model *model, int gamepad_panel, char *out, size_t size)
{
    if (!out || !size)
        return;
    out[0] = '\0';
    if (!model || !model->capturing || model->capture_assist)
        return;
    const launcher_model *m = model;
    const char *suffix = m->map_all_active ? " \xE2\x80\x94 Map All" : "";
    const char *action = name_of(m, m->capture_action);
    // A capture for the other device leaves the text empty, so a keyboard capture shows nothing on
    // the gamepad panel and the reverse.
    if (gamepad_panel && m->capture_device == 1) {
        if (m->capture_wait_release)
            std::snprintf(out, size, "Release Button (Esc cancels, Backspace unbinds)%s", suffix);
        else
            std::snprintf(out, size, "Map an input to %s (Esc cancels, Backspace unbinds)%s", action, suffix);
    } else if (!gamepad_panel && m->capture_device == 0) {
        std::snprintf(out, size, "Map %s to %s (Esc cancels, Backspace unbinds)%s",
                      m->capture_slot == 1 ? "an alternate key / mouse button" : "a key", action, suffix);
    }
}

void psx_bindings_panel_draw(launcher_model *model, const launcher_theme *theme, int player)
{
    if (!model || !theme)
        return;
    launcher_model *m = model;
    const launcher_theme *t = theme;
    int p = player < 0 ? 0 : player > 7 ? 7 : player;
    const launcher_settings &s = m->working_settings;
    // A player set to source 2 without a stored device id still gets the keyboard panel.
    const bool gamepad = s.SourceP[p] == 2 && s.Guid[p][0];

    ImGui::BeginChild("cfg_binds", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    char title[64];
    std::snprintf(title, sizeof title, gamepad ? "GAMEPAD BINDINGS - PLAYER %d" : "KEYBOARD BINDINGS - PLAYER %d",
                  p + 1);
    launcher_text_colored(t->link, title);
    if (!gamepad) {
        // On the title's line when it fits, else wrapped on its own.
        const char *hint = "  (click to rebind, right-click to clear; yellow = bound more than once)";
        ImGui::SameLine(0.0f, 0.0f);
        if (ImGui::CalcTextSize(hint).x > ImGui::GetContentRegionAvail().x) {
            ImGui::NewLine();
            // Skips the two leading spaces, which only separate the hint from the title when they
            // share a line.
            hint += 2;
        }
        wrapped_in(t->text_muted, hint);
    }

    float w = 0.0f;
    for (int a = 0; a < 24; ++a) {
        float x = ImGui::CalcTextSize(name_of(m, a)).x;
        w = x > w ? x : w;
    }
    w += 20.0f;
    if (w < 90.0f)
        w = 90.0f;
    // Three columns of eight; on a narrow window the buttons give up width
    // first, then the actions flow into fewer, longer columns, read in the
    // same order.
    const float avail = ImGui::GetContentRegionAvail().x;
    const float spacing = ImGui::GetStyle().CellPadding.x * 2.0f;
    const float full = gamepad ? 140.0f : 112.0f, least = gamepad ? 120.0f : 100.0f;
    int columns = 1;
    float button = full;
    // Tries three columns, then two, then one. For the keyboard with 900 available, spacing 8 and
    // w 110, three columns leave (182 - 22) / 2 = 80 per button, below 100; two leave 155, so two
    // are used and the button is capped at 112.
    for (int n = 3; n >= 1; --n) {
        const float share = avail / (float)n - spacing - w;
        const float fit = gamepad ? share - 16.0f : (share - 22.0f) / 2.0f;
        // One column is accepted even when it does not fit, and the button then stays at its least
        // width.
        if (fit >= least || n == 1) {
            columns = n;
            button = std::max(least, std::min(full, fit));
            break;
        }
    }
    g_key_w = gamepad ? 112.0f : button;
    g_pad_w = gamepad ? button : 140.0f;
    // The 16 and 22 are the same allowances subtracted in the fit above, so they must change
    // together.
    const float column = w + (gamepad ? g_pad_w + 16.0f : 2.0f * g_key_w + 22.0f);
    // Rounds up: 3 columns give 8 rows, 2 give 12 and 1 gives 24.
    const int rows = (24 + columns - 1) / columns;
    if (ImGui::BeginTable(gamepad ? "psx_pad_binds" : "psx_key_binds", columns, ImGuiTableFlags_SizingFixedFit)) {
        for (int c = 0; c < columns; ++c)
            ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, column);
        for (int row = 0; row < rows; ++row) {
            ImGui::TableNextRow();
            for (int c = 0; c < columns; ++c) {
                ImGui::TableNextColumn();
                const int k = c * rows + row; // the cell's place in the three-column reading order
                if (k >= 24)
                    continue;
                // With two columns, the top cell of the second has k = 12, which maps to row 4 of
                // layout column 1, action 20.
                int a = psx_binding_action(k % 8, k / 8);
                // The cells reuse the same button ids for each action, so the action number keeps
                // them apart.
                ImGui::PushID(a);
                cell_label(m, t, a, w);
                if (gamepad)
                    pad_cell(m, t, p, a);
                else
                    key_cell(m, t, p, a);
                ImGui::PopID();
            }
        }
        ImGui::EndTable();
    }

    if (ImGui::Button("Map All Bindings")) {
        model_map_all_bindings(m);
        if (gamepad)
            wait_while_held(m, p);
    }
    ImGui::SameLine();
    if (ImGui::Button("Reset to Defaults"))
        binds_reset_player(m, p + 1);
    flush_right(120.0f);
    if (ImGui::Button("Save Profile", ImVec2(120.0f, 0.0f))) {
        if (gamepad) {
            binds_psx_save_profile(m, p + 1);
            g_pad_saved_until = ImGui::GetTime() + 2.5;
        } else {
            binds_psx_save_keyboard(m, p + 1);
            g_keys_saved_until = ImGui::GetTime() + 2.5;
        }
    }

    char status[192];
    // Read after the cells and buttons, so a capture started by a click in this frame is already
    // reflected.
    psx_binding_status(m, gamepad, status, sizeof status);
    if (status[0])
        launcher_text_colored(t->warning, status);
    if (ImGui::GetTime() < (gamepad ? g_pad_saved_until : g_keys_saved_until))
        launcher_text_colored(t->link, "Input Profile Saved!");
    // ImGui needs EndChild whatever BeginChild returned, unlike EndTable, which belongs only to a
    // BeginTable that returned true.
    ImGui::EndChild();
}

} // extern "C"
