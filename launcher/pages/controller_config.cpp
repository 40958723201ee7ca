// The controller configuration page (page 2): input source and controller
// profile, deadzone, pak, mouse and motion settings, the bindings panel and
// the Zapper options, for one player at a time.
#include "launcher/pages/controller.h"
#include "launcher/pages/transfer_pak.h"

#include "launcher/binds/binds.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/pages_internal.h"
#include "launcher/window/window_internal.h"

#include <SDL3/SDL.h>
#include <imgui.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The three rename dialogs: SNES controller profiles, N64 and PS1 gamepads.
struct rename_dialog {
    // The title is also the popup id. Two dialogs show the same words, and the part after ###
    // keeps them apart.
    const char *title, *prompt, *field;
    // Takes the player counted from 1, unlike the indexes used in this file.
    void (*rename)(launcher_model *model, int player, const char *name);
    // Holds up to 63 bytes and the terminator; a longer current name is cut when the dialog opens.
    char buffer[64];
    // Set when a rename button is pressed. ImGui clears it through the pointer given to
    // BeginPopupModal when the window's close box is used.
    bool open;
};
// The order is fixed: open_rename is called with 0 for SNES, 1 for N64 and 2 for PS1.
rename_dialog g_dialogs[3] = {
    {"Rename Controller", "Display name for this controller:", "##snes_rename_pad", binds_snes_rename_profile, "", false},
    {"Rename Gamepad###n64_rename", "Display name for this gamepad:", "##n64_rename_pad", binds_n64_rename_profile, "",
     false},
    {"Rename Gamepad###psx_rename", "Display name for this gamepad:", "##rename_pad", binds_psx_rename_profile, "",
     false},
};
// The ImGui time until which the saved message shows. It starts at zero, so nothing shows before
// the first save.
double g_n64_saved_until;

void rename_dialog_draw(rename_dialog &d, launcher_model *m, int p)
{
    // Closed dialogs cost nothing, so the caller can pass all three in each frame.
    if (!d.open)
        return;
    ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
    ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(d.title, &d.open, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    launcher_text(d.prompt);
    ImGui::SetNextItemWidth(320.0f);
    // Focus is requested only in the first frame, for the input that follows. Asking again later
    // would pull it back from the buttons.
    if (ImGui::IsWindowAppearing())
        ImGui::SetKeyboardFocusHere();
    // With this flag the result is true on Enter, not on each edit.
    bool enter = ImGui::InputText(d.field, d.buffer, sizeof d.buffer, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::Spacing();
    bool close = ImGui::Button("Cancel", ImVec2(120.0f, 0.0f));
    ImGui::SameLine();
    ImGui::BeginDisabled(!d.buffer[0]);
    bool ok = ImGui::Button("OK", ImVec2(120.0f, 0.0f));
    ImGui::EndDisabled();
    // Disabling OK does not stop Enter in the text field, so the empty name is ruled out here
    // again.
    if ((ok || enter) && d.buffer[0]) {
        d.rename(m, p + 1, d.buffer);
        close = true;
    }
    // Both are needed: the flag stops the drawing from the next frame on, and the call closes
    // ImGui's popup.
    if (close) {
        d.open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

ImVec4 v4(launcher_color c) { return ImVec4(c.r, c.g, c.b, c.a); }

// Brings the current player into 0 to 7 before it is used as an index into the per-player arrays.
int player_of(const launcher_model *m) { return m->current_player < 0 ? 0 : m->current_player > 7 ? 7 : m->current_player; }

bool pad_with_guid(const launcher_model *m, int p)
{
    // Source 2 is a gamepad. Its GUID is needed as well, so a gamepad source without one leaves
    // the profile buttons disabled.
    return m->working_settings.SourceP[p] == 2 && m->working_settings.Guid[p][0];
}

// A row's label in the label colour, the control after the label gap.
void row_label(const launcher_theme *t, const char *label) { settings_label(label, t, 0.0f); }

// Draws a button that does nothing while disabled and shows its tooltip only while enabled. A null
// tooltip means none, and a width of 0 lets ImGui fit the label.
bool profile_button(const char *label, bool enabled, float width, const char *tooltip)
{
    ImGui::BeginDisabled(!enabled);
    bool clicked = ImGui::Button(label, ImVec2(width, 0.0f));
    if (enabled && tooltip && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tooltip);
    ImGui::EndDisabled();
    return clicked && enabled;
}

void source_panel(launcher_model *m, const launcher_theme *t, int p)
{
    ImGui::BeginChild("cfg_src", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    char title[48];
    std::snprintf(title, sizeof title, "%s %d", "CONTROLLER - PLAYER", p + 1);
    launcher_text_colored(t->link, title);
    ImGui::Spacing();
    row_label(t, "Input source");
    ImGui::SetNextItemWidth(200.0f);
    if (pages_detail::combo("##csrc", model_input_source_label(m, p))) {
        input_source_menu_draw(m, p);
        ImGui::EndCombo();
    }
    // Read after the source menu, so a change made there is already seen by the buttons below.
    const bool enabled = pad_with_guid(m, p);
    const char *const save_tip =
        "Store this controller's mapping, name and deadzone so it comes back next time it is selected";
    // The last button of each family is 130 wide and right-aligned.
    auto last_button = [&](const char *label, const char *tip) {
        const float width = pages_detail::fitted_button_width(label, 130.0f);
        ImGui::SameLine();
        // Measured after SameLine, so this is what remains on the current row behind the earlier
        // buttons.
        float room = ImGui::GetContentRegionAvail().x;
        // Without room at the row's end the button goes to the next line.
        if (room < width) {
            ImGui::NewLine();
            room = ImGui::GetContentRegionAvail().x;
        }
        // Moves the cursor by the spare width: with 300 left and a button of 130 it goes 170 to
        // the right, which puts the button at the edge.
        if (room > width)
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + room - width);
        return profile_button(label, enabled, width, tip);
    };
    auto open_rename = [&](int dialog) {
        // The player's present name is the starting text. It is copied at the click, so later
        // redraws do not overwrite what is being typed.
        std::snprintf(g_dialogs[dialog].buffer, sizeof g_dialogs[dialog].buffer, "%s", m->pad_names[p]);
        g_dialogs[dialog].open = true;
        // ImGui ties a popup to the window and id stack it is opened in. This runs inside the
        // cfg_src child, and the dialogs are drawn in that child too.
        ImGui::OpenPopup(g_dialogs[dialog].title);
    };
    // The profile buttons depend on the console. One outside these three families gets the source,
    // the deadzone and no profile buttons.
    if (model_console_is(m, "snes")) {
        ImGui::SameLine();
        if (profile_button("Save Profile", enabled, 0.0f, save_tip))
            binds_snes_save_profile(m, p + 1);
        ImGui::SameLine();
        if (profile_button("Rename", enabled, 0.0f, nullptr))
            open_rename(0);
        if (last_button("Delete Profile", "Forget this controller's saved profile. The mapping in use is not changed."))
            binds_snes_delete_profile(m, p + 1);
    } else if (model_console_is(m, "n64")) {
        ImGui::SameLine();
        if (profile_button("Save Profile", enabled, 0.0f, save_tip)) {
            binds_n64_save_profile(m, p + 1);
            // Keeps the message up for two and a half seconds, counted on ImGui's own clock.
            g_n64_saved_until = ImGui::GetTime() + 2.5;
        }
        ImGui::SameLine();
        if (profile_button("Rename Gamepad", enabled, 0.0f, nullptr))
            open_rename(1);
        if (last_button("Delete Gamepad", "Forget this controller's saved mapping, name and deadzone."))
            binds_n64_delete_profile(m, p + 1);
        if (ImGui::GetTime() < g_n64_saved_until)
            launcher_text_colored(t->link, "Input Profile Saved!");
    } else if (model_console_is(m, "psx")) {
        ImGui::SameLine();
        if (profile_button("Rename Gamepad", enabled, 0.0f, nullptr))
            open_rename(2);
        if (last_button("Delete Gamepad", nullptr))
            binds_psx_delete_profile(m, p + 1);
    }
    // A modal has to be submitted in each frame it is up, not just in the frame of the click. The
    // dialogs that are not open return at once.
    for (rename_dialog &d : g_dialogs)
        rename_dialog_draw(d, m, p);

    row_label(t, "Deadzone");
    int dz = m->working_settings.Deadzone[p];
    ImGui::SetNextItemWidth(240.0f);
    // The range follows the present value. The clamp flag also holds values typed into the slider
    // to that range.
    if (ImGui::SliderInt("##dz", &dz, 0, deadzone_slider_max(dz), "%d%%", ImGuiSliderFlags_AlwaysClamp))
        model_set_player_deadzone(m, p, dz);
    ImGui::EndChild();
}

// Edits the mouse settings on local copies. ImGui changes the copy, a model call carries the
// change over, and the next frame reads the settings again.
void mouse_panel(launcher_model *m, const launcher_theme *t)
{
    ImGui::BeginChild("cfg_mouse", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    section_heading_draw("MOUSE");
    launcher_settings &s = m->working_settings;
    row_label(t, "Sensitivity");
    float sens = s.mouse_sensitivity;
    ImGui::SetNextItemWidth(200.0f);
    if (ImGui::SliderFloat("##msens", &sens, 0.01f, 0.5f, "%.2f"))
        model_set_mouse_sensitivity(m, sens);
    bool x = s.mouse_invert_x != 0, y = s.mouse_invert_y != 0;
    // The model call flips its own value and is not given x. That agrees with the checkbox because
    // x was read from the same setting in this frame.
    if (ImGui::Checkbox("Invert X", &x))
        model_toggle_invert_x(m);
    if (ImGui::Checkbox("Invert Y", &y))
        model_toggle_invert_y(m);
    static const char *const kButtons[3] = {"Left click", "Right click", "Middle click"};
    int count = m->console ? m->console->action_count : 0;
    for (int b = 0; b < 3; ++b) {
        // The three combos share one id text, so the button index has to tell them apart.
        ImGui::PushID(b);
        row_label(t, kButtons[b]);
        int bound = s.mouse_button_actions[b];
        // Stays null for an unbound button, an action out of range or a console without names; the
        // combo then shows "None".
        const char *names = nullptr;
        const bool named = m->console && m->console->action_names;
        if (bound >= 0 && bound < count && named)
            names = m->console->action_names[bound];
        ImGui::SetNextItemWidth(200.0f);
        if (ImGui::BeginCombo("##mbtn", names ? names : "None")) {
            if (ImGui::Selectable("None", bound < 0))
                model_set_mouse_button_action(m, b, -1);
            // A console may report actions without a name table. Testing named in the loop
            // condition keeps a null table from being indexed.
            for (int a = 0; named && a < count; ++a)
                if (ImGui::Selectable(m->console->action_names[a], bound == a))
                    model_set_mouse_button_action(m, b, a);
            ImGui::EndCombo();
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
}

// Shows the gyro sensitivity and a live meter. It reads index 0 throughout, so it is meant for the
// first player, and controller_config_draw calls it for no other.
void motion_panel(launcher_model *m, const launcher_theme *t)
{
    ImGui::BeginChild("cfg_motion", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    section_heading_draw("MOTION");
    launcher_settings &s = m->working_settings;
    row_label(t, "Gyro sensitivity");
    float sens = s.gyro_sensitivity;
    ImGui::SetNextItemWidth(200.0f);
    if (ImGui::SliderFloat("##gyrosens", &sens, 0.25f, 4.0f, "%.2fx"))
        model_set_gyro_sensitivity(m, sens);
    // The search takes the first pad in the list that matches the assigned instance or the stored
    // GUID. It stays null when the source is not a gamepad.
    const gamepad_info *found = nullptr;
    if (s.SourceP[0] == 2)
        for (int i = 0; i < g_launcher_pad_count && !found; ++i)
            if ((m->pad_instance[0] && g_launcher_pads[i].id == (uint32_t)m->pad_instance[0]) ||
                (s.Guid[0][0] && std::strcmp(g_launcher_pads[i].guid, s.Guid[0]) == 0))
                found = &g_launcher_pads[i];
    // A pad without a gyro sample counts as having no sensor; the rate is then 0 and the needle
    // rests in the middle.
    const bool sensor = found && found->has_gyro_sample;
    float rate = sensor ? found->gyro : 0.0f;
    // The sign is turned round. A rate of 1.5 rad/s at sensitivity 2 gives -(1.5 * 128 * 2) =
    // -384, a fraction of -0.25. At sensitivity 1 the limit of 1536 is reached at 12 rad/s.
    float output = -(rate * 128.0f * s.gyro_sensitivity);
    output = output < -1536.0f ? -1536.0f : output > 1536.0f ? 1536.0f : output;
    float fraction = output / 1536.0f;
    launcher_text(found ? (sensor ? found->name : "Selected controller has no gyro sensor")
                        : "No gyro controller detected");
    float width = ImGui::GetContentRegionAvail().x;
    width = width > 360.0f ? 360.0f : width;
    // The draw list works in screen coordinates, so the corner is taken before the next item moves
    // the cursor.
    ImVec2 p0 = ImGui::GetCursorScreenPos();
    // Draws nothing itself: it reserves the meter's area in the layout, and the shapes below are
    // painted over it.
    ImGui::InvisibleButton("##gyro_meter", ImVec2(width, 26.0f));
    ImDrawList *list = ImGui::GetWindowDrawList();
    ImVec2 p1(p0.x + width, p0.y + 26.0f);
    auto col = [](launcher_color c) { return ImGui::GetColorU32(v4(c)); };
    list->AddRectFilled(p0, p1, col(t->control), t->frame_rounding);
    list->AddRect(p0, p1, col(t->border), t->frame_rounding);
    float cx = p0.x + width / 2.0f;
    // Marks as shares of the width from the centre. Since a full deflection is half the width, the
    // marks at 0.2 and 0.4 stand for 40 and 80 percent of the range.
    for (float k : {-0.4f, -0.2f, 0.0f, 0.2f, 0.4f}) {
        bool centre = k == 0.0f;
        float x = cx + k * width;
        list->AddLine(ImVec2(x, p0.y + 7.0f), ImVec2(x, p1.y - 7.0f), col(centre ? t->text_muted : t->border),
                      centre ? 2.0f : 1.0f);
    }
    // At a width of 360, a fraction of -0.25 puts the needle 45 to the left of the centre.
    float nx = cx + fraction * width / 2.0f;
    // The bar runs between the centre and the needle. The corners swap for negative values, so the
    // first one given is still the left one.
    if (fraction != 0.0f)
        list->AddRectFilled(ImVec2(fraction < 0 ? nx : cx, p0.y + 9.0f), ImVec2(fraction < 0 ? cx : nx, p1.y - 9.0f),
                            col(t->accent));
    // Drawn after the bar so that it stays on top. The warning colour marks a meter without sensor
    // data.
    list->AddLine(ImVec2(nx, p0.y + 2.0f), ImVec2(nx, p1.y - 2.0f), col(sensor ? t->success : t->warning), 3.0f);
    char line[96];
    std::snprintf(line, sizeof line, "Output %+.0f / 1536   Sensor %+.2f rad/s", output, rate);
    launcher_text(line);
    ImGui::PushStyleColor(ImGuiCol_Text, v4(t->text_muted));
    ImGui::TextWrapped("A compatible controller motion sensor is used automatically. Mouse drag remains available as "
                       "a fallback.");
    ImGui::PopStyleColor();
    ImGui::EndChild();
}

// Row names in a fixed order. The same index selects the key text, the gamepad default and the
// action to capture, so a row cannot be moved here alone.
const char *const kCameraActions[12] = {"Look up",  "Look down",       "Look left",      "Look right",
                                        "Roll left", "Roll right",     "Zoom in",        "Zoom out",
                                        "Sprites smaller", "Sprites larger", "Reset view", "Toggle Voxel 3D"};

void camera_panel(launcher_model *m, const launcher_theme *t)
{
    // Called before the table, which reads the key names from camera_key_text.
    binds_nes_key_names_refresh(m);
    ImGui::BeginChild("cfg_camera", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    section_heading_draw("3D CAMERA");
    ImGui::PushTextWrapPos(0.0f);
    launcher_text_colored(t->text_muted, "Active while the enabled Voxel mod is running. Right-stick look is the "
                                         "gamepad default; keyboard actions use the numpad.");
    ImGui::PopTextWrapPos();
    if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthStretch, 1.2f);
        ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn("Gamepad default", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        for (int i = 0; i < 12; ++i) {
            ImGui::PushID(i);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            launcher_text(kCameraActions[i]);
            ImGui::TableNextColumn();
            // These are keyboard bindings, although the model keeps their capture in the
            // pad_button fields. The index names the row that is waiting.
            const bool capturing = m->pad_button_capturing && m->pad_button_index == i;
            const char *text = capturing                 ? "[ press a key... ]"
                               : m->camera_key_text[i][0] ? m->camera_key_text[i]
                                                          : "(unbound)";
            if (capturing)
                ImGui::PushStyleColor(ImGuiCol_Text, v4(t->accent));
            // A width of -FLT_MIN makes the button reach the right edge of its column. The id is
            // the same in all rows, so it relies on the PushID above.
            if (pages_detail::button_text("###cam", text, ImVec2(-FLT_MIN, 0.0f)))
                model_begin_pad_button_capture(m, i);
            if (capturing)
                ImGui::PopStyleColor();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            launcher_text(camera_gamepad_default(i));
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    // Drawn below the table, so the texts of the rows above were already read in this frame.
    if (ImGui::Button("Reset Camera Bindings"))
        binds_nes_reset_camera(m);
    if (m->pad_button_capturing)
        launcher_text_colored(t->warning, "Listening... (Esc cancels, Backspace unbinds)");
    ImGui::EndChild();
}

// As with the mouse settings, the checkboxes work on copies and the model flips the stored values.
void zapper_panel(launcher_model *m, const launcher_theme *t)
{
    ImGui::BeginChild("cfg_zapper", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    launcher_text_colored(t->accent, "ZAPPER (LIGHT GUN)");
    ImGui::Spacing();
    launcher_text_colored(t->text_muted, "The mouse is the Zapper: move to aim, left-click to fire.");
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    bool mouse = m->zapper_mouse != 0, crosshair = m->zapper_crosshair != 0;
    if (ImGui::Checkbox("Mouse acts as the Zapper", &mouse))
        model_toggle_zapper_mouse(m);
    if (ImGui::Checkbox("Show crosshair (hides the OS cursor)", &crosshair))
        model_toggle_zapper_crosshair(m);
    ImGui::EndChild();
}

} // namespace

extern "C" {

// Depends on the value itself: 50 gives a range up to 50 and 51 gives one up to 100. After a value
// of 60 is lowered to 40, the next frame offers 0 to 50.
int deadzone_slider_max(int deadzone) { return deadzone > 50 ? 100 : 50; }

const char *camera_gamepad_default(int row)
{
    static const char *const kLook[4] = {"Right stick up", "Right stick down", "Right stick left",
                                         "Right stick right"};
    // The first four rows are the look directions. The other rows, and numbers outside the table,
    // give "-".
    return row >= 0 && row < 4 ? kLook[row] : "-";
}

int camera_panel_shown(const launcher_model *model, int player)
{
    // Players other than the first get 0 before the mod provider is asked at all.
    if (!model || player != 0)
        return 0;
    const mod_provider *provider = model->host.mod_provider;
    // Both functions are required, since the loop needs the count and the entries.
    if (!provider || !provider->provider_feature_count || !provider->provider_feature_get)
        return 0;
    int n = provider->provider_feature_count(provider->context);
    for (int i = 0; i < n; ++i) {
        mod_feature_info info;
        // Cleared for each feature, so a field the provider leaves unset reads as off and nothing
        // is carried over from the feature before.
        std::memset(&info, 0, sizeof info);
        // A failed query is passed over like a disabled feature; the first feature that fits ends
        // the search.
        if (provider->provider_feature_get(provider->context, i, &info) && info.enabled && info.camera_controls)
            return 1;
    }
    return 0;
}

// Turns a stored pad code into text. Codes below 1 are unbound, 1 to 99 a button, 100 to 999 an
// axis direction, and from 1000 on a set of buttons held together.
void pad_binding_code_text(int32_t code, char *out, size_t size)
{
    if (!out || !size)
        return;
    std::string text;
    if (code < 1) {
        text = "(unbound)";
    } else if (code < 100) {
        // Button codes are stored one higher than SDL's numbers, so 1 means SDL button 0.
        text = pad_button_display_name(code - 1);
    } else if (code < 1000) {
        // Two codes per axis: even for the negative and odd for the positive direction. Code 103
        // gives axis (103 - 100) / 2 = 1 and "+", shown as "lefty+".
        const char *name = SDL_GetGamepadStringForAxis((SDL_GamepadAxis)((code - 100) / 2));
        text = name && *name ? name : "axis";
        text += code % 2 ? "+" : "-";
    } else {
        // Each bit is a button number. Code 1003 leaves the mask 3, bits 0 and 1, which reads "a +
        // b".
        uint32_t mask = (uint32_t)(code - 1000);
        for (int b = 0; b < 32; ++b) {
            if (!(mask & (1u << b)))
                continue;
            if (!text.empty())
                text += " + ";
            text += pad_button_display_name(b);
        }
        // Long combinations are cut to 95 characters, which fits the 96 byte label of the bindings
        // panel.
        if (text.size() > 95)
            text.resize(95);
        // Code 1000 itself has no bit set and therefore counts as unbound.
        if (text.empty())
            text = "(unbound)";
    }
    // Cuts the text to the caller's buffer and terminates it, whatever its size.
    std::snprintf(out, size, "%s", text.c_str());
}

const char *pad_button_display_name(int button)
{
    // The range is checked before the cast, so numbers outside SDL's list end up as "button".
    const char *name = button >= 0 && button < SDL_GAMEPAD_BUTTON_COUNT
                           ? SDL_GetGamepadStringForButton((SDL_GamepadButton)button)
                           : nullptr;
    if (!name || !*name)
        return "button";
    // SDL's names on the left are replaced by those shown to the player. Names not listed here
    // pass unchanged.
    static const struct {
        const char *sdl, *shown;
    } kRenamed[] = {{"back", "select"},         {"leftstick", "l3"},      {"rightstick", "r3"},
                    {"leftshoulder", "l1"},     {"rightshoulder", "r1"}};
    for (const auto &r : kRenamed)
        if (std::strcmp(name, r.sdl) == 0)
            return r.shown;
    return name;
}

int input_source_candidates(const launcher_model *model, int player, const gamepad_info *pads, int pad_count,
                            input_source_candidate *out, int capacity)
{
    if (!model || !out || capacity < 1)
        return 0;
    // Without a pad list the count is ignored. PS1 profiles can still be offered.
    if (!pads)
        pad_count = 0;
    int p = player < 0 ? 0 : player > 7 ? 7 : player;
    int n = 0;
    if (capacity > 32)
        capacity = 32;
    const launcher_settings &s = model->working_settings;
    const bool psx = model_console_is(model, "psx");
    // Looks through the entries written so far, so it is usable while the list is still growing.
    auto listed = [&](const char *guid) {
        for (int i = 0; i < n; ++i)
            if (std::strcmp(out[i].guid, guid) == 0)
                return true;
        return false;
    };
    auto connected_pad = [&](const char *guid) -> const gamepad_info * {
        for (int i = 0; i < pad_count; ++i)
            if (std::strcmp(pads[i].guid, guid) == 0)
                return &pads[i];
        return nullptr;
    };
    // Appends without testing the capacity; its callers check n < capacity first. Long texts are
    // cut to the fields, and a pad that is not connected gets instance 0.
    auto add = [&](const char *guid, const char *label, const gamepad_info *pad) {
        input_source_candidate &c = out[n++];
        c = input_source_candidate{};
        std::snprintf(c.guid, sizeof c.guid, "%s", guid);
        std::snprintf(c.label, sizeof c.label, "%s", label);
        c.instance_id = pad ? (int32_t)pad->id : 0;
        c.connected = pad ? 1 : 0;
    };
    // A name counts only if it is more than the bare word "Gamepad"; otherwise a better label is
    // looked for.
    auto plain = [](const char *name) { return name && *name && std::strcmp(name, "Gamepad") != 0; };
    if (psx) {
        // Stored profiles first, plugged in or not.
        int profiles = binds_psx_profile_count();
        for (int i = 0; i < profiles && n < capacity; ++i) {
            char guid[40], name[64];
            // Entries that cannot be read, have no GUID or are listed already are passed over, so
            // a PS1 pad appears once.
            if (!binds_psx_profile_at(i, guid, sizeof guid, name, sizeof name) || !guid[0] || listed(guid))
                continue;
            const gamepad_info *pad = connected_pad(guid);
            const char *label = plain(name) ? name : "Controller";
            // A connected pad's own name wins when no profile is found under its GUID.
            if (pad && !binds_psx_profile_find(guid) && plain(pad->name))
                label = pad->name;
            add(guid, label, pad);
        }
        // Keeps the player's present pad in the list when it is unplugged and has no stored
        // profile, so the menu can still show it as selected.
        if (s.SourceP[p] == 2 && s.Guid[p][0] && !listed(s.Guid[p]) && n < capacity)
            add(s.Guid[p], plain(model->pad_names[p]) ? model->pad_names[p] : "Controller", connected_pad(s.Guid[p]));
    }
    for (int i = 0; i < pad_count && n < capacity; ++i) {
        // PS1 merges pads by GUID. The other consoles list each connected pad, even if several
        // share a GUID.
        if (!pads[i].guid[0] || (psx && listed(pads[i].guid)))
            continue;
        // Counts the pads with the same GUID up to this one. Of two alike, the first keeps its
        // plain name and the second gets "(2)".
        int occurrence = 1;
        for (int j = 0; j < i; ++j)
            occurrence += std::strcmp(pads[j].guid, pads[i].guid) == 0;
        char label[64];
        // The name is cut to 50 characters so that the number still fits into the 64 byte label.
        if (occurrence > 1 && !psx)
            std::snprintf(label, sizeof label, "%.50s (%d)", pads[i].name, occurrence);
        else
            std::snprintf(label, sizeof label, "%s", pads[i].name);
        add(pads[i].guid, label, &pads[i]);
    }
    int players = model_input_player_count(model);
    auto holds = [&](int q, const input_source_candidate &c) {
        if (s.SourceP[q] != 2)
            return false;
        // The stored index is the instance plus 1, with 0 for none: index 4 means instance 3. This
        // separates pads that share a GUID; without an index, or for PS1 and unplugged pads, the
        // GUID decides.
        if (!psx && c.connected && s.gamepad_index[q] > 0)
            return s.gamepad_index[q] == c.instance_id + 1;
        return std::strcmp(s.Guid[q], c.guid) == 0;
    };
    // Done after the list is complete. Only players within the console's count can block an entry,
    // and the player asking does not block itself.
    for (int i = 0; i < n; ++i) {
        out[i].selected = holds(p, out[i]);
        for (int q = 0; q < players && q < 8; ++q)
            if (q != p && holds(q, out[i]))
                out[i].disabled = 1;
    }
    return n;
}

// Fills an open combo, so it must be called between the combo's begin and end. Each choice goes to
// the model at once.
void input_source_menu_draw(launcher_model *model, int player)
{
    if (!model)
        return;
    launcher_model *m = model;
    int p = player < 0 ? 0 : player > 7 ? 7 : player;
    const launcher_settings &s = m->working_settings;
    const bool psx = model_console_is(m, "psx");
    if (ImGui::Selectable("None", s.SourceP[p] == 0)) {
        model_set_input_source(m, p, 0, 0, nullptr, nullptr);
        if (psx)
            binds_refresh_players(m);
    }
    // Both entries mean source 1 and differ in keyboard_mouse alone, so each one tests that flag
    // to know whether it is selected. Other players get the single Keyboard entry.
    if (m->host.keyboard_mouse_offered && p == 0) {
        if (ImGui::Selectable("Keyboard + Mouse", s.SourceP[0] == 1 && s.keyboard_mouse))
            model_set_keyboard_source(m, 1);
        if (ImGui::Selectable("Keyboard", s.SourceP[0] == 1 && !s.keyboard_mouse))
            model_set_keyboard_source(m, 0);
    } else if (ImGui::Selectable("Keyboard", s.SourceP[p] == 1)) {
        model_set_input_source(m, p, 1, 0, nullptr, nullptr);
        if (psx)
            binds_refresh_players(m);
    }
    if (model_console_is(m, "nes")) {
        // One entry per connected pad, nothing else.
        for (int i = 0; i < g_launcher_pad_count; ++i) {
            const gamepad_info &pad = g_launcher_pads[i];
            // An assigned instance is compared first, again stored plus 1. The GUID decides only
            // when there is none.
            bool selected = s.SourceP[p] == 2 && (s.gamepad_index[p] > 0 ? s.gamepad_index[p] == (int32_t)pad.id + 1
                                                                         : std::strcmp(s.Guid[p], pad.guid) == 0);
            char id[24];
            std::snprintf(id, sizeof id, "##pad%d", i);
            if (pages_detail::selectable_text(id, pad.name, selected))
                model_set_input_source(m, p, 2, (int)pad.id, pad.name, pad.guid);
        }
        if (g_launcher_pad_count == 0) {
            ImGui::BeginDisabled();
            ImGui::Selectable("(no gamepad connected)", false);
            ImGui::EndDisabled();
        }
        // NES ends here: the candidate list below, with its disabled entries, is not used.
        return;
    }
    // Sized to the limit that input_source_candidates puts on its own output.
    input_source_candidate list[32];
    int n = input_source_candidates(m, p, g_launcher_pads, g_launcher_pad_count, list, 32);
    for (int i = 0; i < n; ++i) {
        const input_source_candidate &c = list[i];
        char id[24], label[96];
        // Built from the position, since two entries may carry the same label.
        std::snprintf(id, sizeof id, "##cand%d", i);
        std::snprintf(label, sizeof label, "%s%s", c.label, c.connected ? "" : " (disconnected)");
        ImGui::BeginDisabled(c.disabled);
        bool chosen = pages_detail::selectable_text(id, label, c.selected);
        ImGui::EndDisabled();
        // Tests the flag again, so a pad held by another player is not assigned whatever the item
        // returns.
        if (chosen && !c.disabled) {
            // The source is stored first. The calls after it receive just the player, so the new
            // pad must already be in place.
            model_set_input_source(m, p, 2, c.instance_id, c.label, c.guid);
            if (psx) {
                binds_psx_pad_name_refresh(m, p);
                binds_refresh_players(m);
            } else if (model_console_is(m, "n64")) {
                binds_refresh_players(m);
            } else if (model_console_is(m, "snes")) {
                // For SNES the pad's profile is put on the player before the refresh, so the
                // refresh follows the new mapping.
                binds_snes_profile_to_player(m, p + 1);
                binds_refresh_players(m);
            }
        }
    }
    if (n == 0) {
        ImGui::BeginDisabled();
        ImGui::Selectable("(no gamepad connected)", false);
        ImGui::EndDisabled();
    }
}

// Draws the page from top to bottom for one player; each panel appears only if the console, the
// host or the chosen source calls for it.
void controller_config_draw(launcher_model *model, const launcher_theme *theme)
{
    if (!model || !theme)
        return;
    launcher_model *m = model;
    int p = player_of(m);
    // The names are refreshed only while this pad's name is still empty, not in each frame.
    if (model_console_is(m, "psx") && pad_with_guid(m, p) && !m->pad_names[p][0])
        binds_psx_pad_names_refresh(m);
    source_panel(m, theme, p);
    // Players beyond the console's pak slots get no pak section.
    if (p < model_pak_slot_count(m)) {
        ImGui::BeginChild("cfg_pak", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
        section_heading_draw("CONTROLLER PAK");
        pak_kind_combo_draw(m, p, ImGui::GetContentRegionAvail().x);
        // The cartridge part belongs to pak kind 1 alone. It is tested after the combo, so a new
        // choice can take effect in the same frame.
        if (model_pak_kind(m, p) == 1) {
            ImGui::Dummy(ImVec2(0.0f, 8.0f));
            tpak_cartridge_draw(m, theme, p);
        }
        ImGui::EndChild();
    }
    if (m->host.keyboard_mouse_offered && m->working_settings.SourceP[p] == 1)
        mouse_panel(m, theme);
    if (p == 0 && m->host.gyro_offered)
        motion_panel(m, theme);
    if (camera_panel_shown(m, p))
        camera_panel(m, theme);
    // Leaves the function, so a host that hides the bindings panel also drops the Zapper options
    // and the shortcuts below it.
    if (m->host.bindings_panel_hidden)
        return;
    controller_bindings_panel_draw(m, theme, p);
    if (m->host.zapper_offered)
        zapper_panel(m, theme);
    // Both the count and the names are needed before the shortcuts get a box of their own.
    if (m->host.assist_action_count > 0 && m->host.assist_action_names) {
        ImGui::BeginChild("cfg_assist_binds", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
        host_shortcuts_draw(m, theme);
        ImGui::EndChild();
    }
}

} // extern "C"
