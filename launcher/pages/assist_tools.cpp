// The Assist Tools page, the FAST FORWARD block and the shortcut tables of
// the host's assist mode and global shortcuts.
#include "launcher/binds/binds.h"
#include "launcher/pages/controller.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/pages_internal.h"

#include <SDL3/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace pages_detail;

namespace {

// The row number is the assist action index. Device 0 is the keyboard column and 1 the controller
// column, matching the calls to model_begin_assist_capture.
bool capturing_row(const launcher_model *m, int row, int device)
{
    return m->capturing && m->capture_assist && m->capture_action == row && m->capture_device == device;
}

bool shortcut_capture_running(const launcher_model *m) { return m->capturing && m->capture_assist; }

// Scancode 0 and codes outside SDL's range become "(unbound)", and so does a valid key for which
// SDL has no name.
void key_caption(int32_t code, char *out, size_t size)
{
    const char *name = code >= 1 && code < SDL_SCANCODE_COUNT ? SDL_GetScancodeName((SDL_Scancode)code) : "";
    std::snprintf(out, size, "%s", empty(name) ? "(unbound)" : name);
}

// What differs between the two places that draw the shortcut table: the captions shown while a
// cell waits for input, and whether columns share the available width or have fixed widths.
struct table_style {
    const char *title_assist, *title_host;
    const char *key_wait, *pad_wait;
    bool stretch;
};

// The pad_column argument should come from controller_shortcuts_visible, as the table's column
// count does, so that the text below matches the columns above. When the column is hidden, the
// input source tells which reason to print: 2 means a gamepad was chosen but not found, anything
// else means no gamepad was chosen.
void hints_after_table(launcher_model *m, const launcher_theme *t, bool pad_column)
{
    // A key the game will not see first, under the keys.
    if (m->assist_key_status[0])
        wrapped_in(t->warning, m->assist_key_status);
    if (pad_column)
        shortcut_select_hint_draw(m, t);
    else if (m->working_settings.SourceP[0] == 2)
        wrapped_in(t->text_muted, "Controller shortcuts hidden: Player 1's gamepad is not connected.");
    else
        wrapped_in(t->text_muted, "Controller shortcuts hidden: set Player 1's input source to a gamepad.");
}

// Draws one row per assist action, with a keyboard button and, when visible, a controller button
// that start a capture. A limit of 0 or less shows all the actions. Callers check first that the
// action names exist.
void shortcut_rows(launcher_model *m, const char *table_id, int limit, const table_style &style)
{
    const launcher_host_config &h = m->host;
    // Read once, because the column count, the column setup and the cells in the rows must agree
    // for the whole table.
    bool pad_column = controller_shortcuts_visible(m) != 0;
    ImGuiTableFlags flags = ImGuiTableFlags_RowBg | (style.stretch ? ImGuiTableFlags_SizingStretchProp : 0);
    // ImGui requires EndTable only after BeginTable returned true, so this early return must stay
    // ahead of it.
    if (!ImGui::BeginTable(table_id, pad_column ? 3 : 2, flags))
        return;
    if (style.stretch) {
        ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthStretch, 1.1f);
        ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        if (pad_column)
            ImGui::TableSetupColumn("Controller", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    } else {
        ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthFixed, 150.0f);
        ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthFixed, 180.0f);
        if (pad_column)
            ImGui::TableSetupColumn("Controller", ImGuiTableColumnFlags_WidthFixed, 180.0f);
    }
    ImGui::TableHeadersRow();
    int rows = h.assist_action_count;
    if (limit > 0)
        rows = std::min(rows, limit);
    // A width of -FLT_MIN makes ImGui extend the button to the right edge of its cell; the fixed
    // layout uses 170 inside 180-wide columns.
    float button_w = style.stretch ? -FLT_MIN : 170.0f;
    for (int i = 0; i < rows; ++i) {
        // The row number goes into the ID stack because the rows reuse the same "###key" and
        // "###pad" button IDs.
        ImGui::PushID(i);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        launcher_text(h.assist_action_names[i]);
        ImGui::TableNextColumn();
        char caption[96];
        if (capturing_row(m, i, 0))
            std::snprintf(caption, sizeof caption, "%s", style.key_wait);
        else
            key_caption(m->working_settings.assist_keys[i], caption, sizeof caption);
        // The caption changes between the key name and the waiting text, so the ID is passed
        // separately and stays the same during a capture.
        if (button_text("###key", caption, ImVec2(button_w, 0.0f)))
            model_begin_assist_capture(m, i, 0);
        if (pad_column) {
            ImGui::TableNextColumn();
            int32_t code = m->working_settings.assist_pad_codes[i];
            if (capturing_row(m, i, 1)) {
                std::snprintf(caption, sizeof caption, "%s", style.pad_wait);
            } else {
                char pad[64];
                pad_binding_code_text(code, pad, sizeof pad);
                // On psx, codes 1 to 999 are single buttons that fire with Select held, so the
                // caption says so: a code whose text is "L1" is shown as "select + L1". Other
                // codes are shown as their plain text.
                if (model_console_is(m, "psx") && code >= 1 && code <= 999)
                    std::snprintf(caption, sizeof caption, "select + %s", pad);
                else
                    std::snprintf(caption, sizeof caption, "%s", pad);
            }
            if (button_text("###pad", caption, ImVec2(button_w, 0.0f)))
                model_begin_assist_capture(m, i, 1);
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
}

} // namespace

extern "C" {

// Tells whether controller shortcuts should be offered. Without a model or console, and on
// consoles other than psx, the answer is yes. On psx, Player 1's source must be a gamepad and that
// gamepad must be in the current pad list. The table and the hints below it both rely on this
// answer.
int controller_shortcuts_visible(const launcher_model *m)
{
    if (!m || !m->console || !model_console_is(m, "psx"))
        return 1;
    if (m->working_settings.SourceP[0] != 2)
        return 0;
    // Bounded by the array size as well as the reported count, so a larger count cannot read past
    // g_launcher_pads.
    for (int i = 0; i < g_launcher_pad_count && i < LAUNCHER_MAX_GAMEPADS; ++i) {
        const gamepad_info &pad = g_launcher_pads[i];
        // Either match is enough. An instance of 0 or an empty name means that value is not set
        // and must not match a pad; the name still finds the pad when its instance ID has changed.
        if ((m->pad_instance[0] != 0 && pad.id == (uint32_t)m->pad_instance[0]) ||
            (m->pad_names[0][0] && std::strcmp(pad.name, m->pad_names[0]) == 0))
            return 1;
    }
    return 0;
}

void assist_tools_page_draw(launcher_model *m, const launcher_theme *t)
{
    if (!m || !t)
        return;
    const launcher_host_config &h = m->host;
    launcher_settings &s = m->working_settings;
    ImGui::BeginChild("assist_tools_page", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    section_heading_draw("ASSIST TOOLS / CHEATS");
    // ImGui needs a bool, so the integer setting is copied out and written back only when the box
    // is clicked.
    bool on = s.assist_enabled != 0;
    if (ImGui::Checkbox("Enable Assist Tools / Cheats", &on))
        s.assist_enabled = on ? 1 : 0;
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    wrapped_in(t->text_muted, empty(h.assist_description)
                                  ? "This optional host mode enables game-specific convenience features. The game "
                                    "window should disclose when it is active."
                                  : h.assist_description);
    // With a scale of 1 the speed is a whole multiplier and is edited here. Scales of 2 and up are
    // handled by fast_forward_draw, so the two speed controls are not both active for one host. An
    // empty range draws no slider.
    if (h.speed_scale == 1 && h.speed_min < h.speed_max) {
        ImGui::Dummy(ImVec2(0.0f, 8.0f));
        text_in(t->link, "FAST-FORWARD SPEED");
        text_in(t->text_muted, "Target emulation speed while Fast-forward is held or latched.");
        int v = s.speed;
        ImGui::SetNextItemWidth(360.0f);
        // The result is clamped again because ImGui lets the user type a value outside a slider's
        // range with Ctrl+click.
        if (ImGui::SliderInt("##assist_fast_forward_speed", &v, h.speed_min, h.speed_max, "%dx"))
            s.speed = std::clamp(v, h.speed_min, h.speed_max);
    }
    if (h.assist_binds_shown) {
        ImGui::Dummy(ImVec2(0.0f, 8.0f));
        assist_shortcut_table_draw(m, t, "assist_binds", 0, 1);
    }
    ImGui::EndChild();
}

// Turns a multiplier into the stored integer, which counts steps of 1/speed_scale. With scale 10
// and limits 10 to 50, 2.34 becomes 23, and 7.0 is clamped to 5.0 and becomes 50. The scale must
// not be 0, and speed_min must not exceed speed_max.
int32_t fast_forward_speed_for(const launcher_model *m, double v, int32_t current)
{
    // NaN would pass through the clamp and has no meaningful rounding, so a value that is not
    // finite keeps the current speed.
    if (!m || !std::isfinite(v))
        return current;
    const launcher_host_config &h = m->host;
    double scale = h.speed_scale;
    v = std::clamp(v, h.speed_min / scale, h.speed_max / scale);
    return (int32_t)std::lround(scale * v);
}

void fast_forward_draw(launcher_model *m)
{
    if (!m || m->host.speed_scale < 2)
        return;
    const launcher_host_config &h = m->host;
    launcher_settings &s = m->working_settings;
    const float scale = (float)h.speed_scale;
    ImGui::SeparatorText("FAST FORWARD");
    // The stored integer is turned back into a multiplier for display: 25 at scale 10 shows as
    // 2.5x. The slider and the number box below edit this same local value.
    float v = (float)s.speed / scale;
    ImGui::SetNextItemWidth(220.0f);
    bool changed = ImGui::SliderFloat("##ff_slider", &v, (float)h.speed_min / scale, (float)h.speed_max / scale,
                                      "%.1fx");
    tip_now("Set fast-forward speed in 0.1 steps. Music and sound also speed up. Normal play remains at the original "
            "speed.");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120.0f);
    // The |= keeps a change made by the slider and still draws the box; a short-circuiting ||
    // would skip the box in the frame the slider moved.
    changed |= ImGui::InputFloat("Speed", &v, 0.1f, 1.0f, "%.1f");
    tip_now("Enter a target speed from 1.0x to 5.0x. Actual speed depends on your PC.");
    // Converting only after an edit means that merely drawing the controls never rounds or clamps
    // the stored speed.
    if (changed)
        s.speed = fast_forward_speed_for(m, v, s.speed);
    // Presets use the same stored unit: at scale 10 the "3x" button stores 30.
    for (int n = 2; n <= 5; ++n) {
        if (n > 2)
            ImGui::SameLine();
        char label[16]; // sized for any int: at -O1 GCC does not see the bound
        std::snprintf(label, sizeof label, "%dx", n);
        if (ImGui::Button(label))
            s.speed = h.speed_scale * n; // presets are not clamped
        tip_now("Select this fast-forward speed preset.");
    }
    static const char *const kModes[] = {"Hold", "Toggle"};
    int mode = s.fast_forward_toggle ? 1 : 0;
    // EndCombo belongs inside this branch, since ImGui expects it only when the combo is open.
    if (combo("Shortcut mode", kModes[mode])) {
        for (int i = 0; i < 2; ++i)
            if (ImGui::Selectable(kModes[i], i == mode))
                s.fast_forward_toggle = i;
        ImGui::EndCombo();
    }
    tip_now("Hold: fast-forward while pressed. Toggle: press once to start and again to stop.");
    ImGui::PushTextWrapPos(0.0f);
    launcher_text("Target speed: 1.0x to 5.0x in 0.1 steps. Actual speed depends on hardware. Fast-forward Toggle "
                  "always switches on/off independently.");
    ImGui::PopTextWrapPos();
}

// Draws the shortcut table with heading, hints and an optional reset button. A row_limit of 0
// shows all actions, and a null table_id falls back to "assist_binds". Nothing is drawn when the
// host has no actions or no names for them.
void assist_shortcut_table_draw(launcher_model *m, const launcher_theme *t, const char *table_id, int row_limit,
                                int with_reset)
{
    if (!m || !t)
        return;
    const launcher_host_config &h = m->host;
    if (h.assist_action_count <= 0 || !h.assist_action_names)
        return;
    text_in(t->link, h.assist_mode ? "ASSIST CONTROLS" : "HOST SHORTCUTS");
    text_in(t->text_muted, h.assist_mode ? "Global controls; they only operate while Assist Tools is enabled."
                                         : "Press a controller button or chord.");
    table_style style = {nullptr, nullptr, "[ press a key... ]", "[ press a button... ]", false};
    shortcut_rows(m, table_id ? table_id : "assist_binds", row_limit, style);
    hints_after_table(m, t, controller_shortcuts_visible(m) != 0);
    if (with_reset && ImGui::Button(h.assist_mode ? "Reset Assist Controls" : "Reset Host Shortcuts")) {
        // The model is reset first, so the loop writes the restored keys. It covers all the
        // actions, including those a row_limit left out of the table.
        model_reset_assist_shortcuts(m);
        for (int i = 0; i < h.assist_action_count; ++i)
            binds_write_assist_key(m, i, m->working_settings.assist_keys[i]);
    }
    if (shortcut_capture_running(m))
        text_in(t->warning, "Listening... (Esc cancels, Backspace unbinds)");
}

// The variant with stretched columns, which also holds the fast-forward block and has no reset
// button. The block draws nothing for hosts with a speed scale below 2.
void host_shortcuts_draw(launcher_model *m, const launcher_theme *t)
{
    if (!m || !t)
        return;
    const launcher_host_config &h = m->host;
    if (h.assist_action_count <= 0 || !h.assist_action_names)
        return;
    text_in(t->link, h.assist_mode ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS");
    ImGui::SameLine();
    text_in(t->text_muted, h.assist_mode ? "(global; requires Assist Tools)" : "(keyboard and controller)");
    fast_forward_draw(m);
    table_style style = {nullptr, nullptr, "[ key... ]", "[ button... ]", true};
    shortcut_rows(m, "controller_assist_binds", 0, style);
    hints_after_table(m, t, controller_shortcuts_visible(m) != 0);
    if (shortcut_capture_running(m))
        text_in(t->warning, "Listening... (Esc cancels, Backspace unbinds)");
}

// Explains the "select + " captions. It is printed once, at the first psx action bound to a code
// from 1 to 999, and not at all when there is no such binding.
void shortcut_select_hint_draw(launcher_model *m, const launcher_theme *t)
{
    if (!m || !t || !model_console_is(m, "psx"))
        return;
    for (int i = 0; i < m->host.assist_action_count; ++i) {
        int32_t code = m->working_settings.assist_pad_codes[i];
        if (code >= 1 && code <= 999) {
            wrapped_in(t->text_muted, "Single-button shortcuts fire with Select held; capture two buttons together "
                                      "for a chord without Select.");
            return;
        }
    }
}

} // extern "C"
