// The smaller settings sections: INPUT, SOLAR SENSOR, SYSTEM, and the
// battery save panel with its game-password row.
#include "base/text/text.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/pages_internal.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace pages_detail;

namespace {

// Edit buffers live for the whole process: an edit left open stays open
// while its section is hidden.
struct edit_buffers {
    // The array sizes are also the input limits, since the fields are given the size of their
    // buffer: 15 bytes of text fit here.
    char postal[16];
    // While this is false the stored value is shown and the buffer is ignored. Pressing Edit fills
    // the buffer anew, so leftovers of a cancelled edit do not return.
    bool postal_editing;
    char country[8];
    bool country_editing;
    char password[128];
    bool password_editing;
} g_edit;

// The checkbox works on a copy and the model is changed through toggle. As toggle gets no target
// value, the value passed in must be the model's current state, or the flip goes the wrong way.
void checkbox_with_tip(const char *label, bool value, launcher_model *m, void (*toggle)(launcher_model *),
                       const char *tip)
{
    bool v = value;
    if (ImGui::Checkbox(label, &v) && v != value)
        toggle(m);
    if (tip)
        tip_delayed(tip, false, 320.0f);
}

// One live-mode text row of the solar sensor: the stored text and Edit, or
// the field with Save and Cancel.
template <size_t N>
void solar_text_row(launcher_model *m, const launcher_theme *t, const char *label, const char *stored,
                    const char *empty_text, launcher_color empty_colour, char (&buffer)[N], bool &editing,
                    const char *field_id, float min_width, const char *edit_id, const char *save_id,
                    const char *cancel_id, void (*save)(launcher_model *, const char *))
{
    // The caller owns the buffer and the editing flag, which carry the edit from one frame to the
    // next. stored must not be null, since its first character is read to tell set from empty.
    gap(4.0f);
    settings_label(label, t, 0.0f);
    if (!editing) {
        ImGui::AlignTextToFramePadding();
        if (stored[0])
            text_in(t->text, stored);
        else
            text_in(empty_colour, empty_text);
        flush_right(78.0f);
        if (ImGui::Button(edit_id, ImVec2(78.0f, 28.0f))) {
            // Filled only on this click; refilling it on each draw would overwrite what the user
            // types.
            copy_text(buffer, stored);
            editing = true;
        }
        return;
    }
    // The two 78 wide buttons take 156, plus a gap before each. With 400 available and a spacing
    // of 8 the field gets 400 - 156 - 16 = 228. In a narrow window min_width wins.
    float w = std::max(min_width, ImGui::GetContentRegionAvail().x - 156.0f - 2.0f * t->spacing_y);
    ImGui::SetNextItemWidth(w);
    bool enter = ImGui::InputText(field_id, buffer, N, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine(0.0f, t->spacing_y);
    bool saved = ImGui::Button(save_id, ImVec2(78.0f, 28.0f));
    ImGui::SameLine(0.0f, t->spacing_y);
    // Field and buttons are all drawn before any result is acted on, so the row is complete in the
    // frame that ends the edit.
    bool cancelled = ImGui::Button(cancel_id, ImVec2(78.0f, 28.0f));
    // Enter works like Save. Cancel only leaves the edit mode and does not call save.
    if (enter || saved) {
        save(m, buffer);
        editing = false;
    } else if (cancelled) {
        editing = false;
    }
}

// The first label that is set wins: the save label, then the text label, then a plain word. The
// result may point into the host config, so it is not the caller's to free.
const char *battery_label(const launcher_host_config &h)
{
    if (!empty(h.password_save_label))
        return h.password_save_label;
    if (!empty(h.password_text_label))
        return h.password_text_label;
    return "Password";
}

// Follows the same show and edit pattern as solar_text_row, with its own buffer. Here Enter does
// not save; only the Save button hands the text to the model.
void password_row(launcher_model *m, const launcher_theme *t)
{
    ImGui::AlignTextToFramePadding();
    text_in(t->text_muted, battery_label(m->host));
    ImGui::SameLine(0.0f, t->window_padding);
    if (!g_edit.password_editing) {
        ImGui::AlignTextToFramePadding();
        if (m->password_text[0])
            launcher_text(m->password_text);
        else
            text_in(t->text_muted, "(Not set)");
        flush_right(84.0f);
        if (ImGui::Button("Edit##password", ImVec2(84.0f, 30.0f))) {
            // Starts the edit from the current password and drops whatever an earlier edit left in
            // the buffer.
            copy_text(g_edit.password, m->password_text);
            g_edit.password_editing = true;
        }
        return;
    }
    // Two 84 wide buttons make the 168, plus a gap before each; the field never gets narrower than
    // 80.
    ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 168.0f - 2.0f * t->spacing_y));
    ImGui::InputText("##pwedit", g_edit.password, sizeof g_edit.password);
    ImGui::SameLine(0.0f, t->spacing_y);
    if (ImGui::Button("Save##password", ImVec2(84.0f, 30.0f))) {
        model_save_game_password(m, g_edit.password);
        g_edit.password_editing = false;
    }
    ImGui::SameLine(0.0f, t->spacing_y);
    if (ImGui::Button("Cancel##password", ImVec2(84.0f, 30.0f)))
        g_edit.password_editing = false;
}

// Adapts ImGui's text measuring to the callback of battery_save_fit_name. It uses the font active
// at the time of the call, so it must run where the name will be drawn.
float measure_current(const char *text, void *) { return ImGui::CalcTextSize(text).x; }

} // namespace

extern "C" {

// Shows a row only for what the model reports as available, so the section may consist of the
// heading alone.
void input_settings_draw(launcher_model *m, const launcher_theme *t)
{
    if (!m || !t)
        return;
    section_heading_draw("INPUT");
    // Remembers whether a row was drawn above, so that a gap appears only between rows and not
    // under the heading.
    bool row = false;
    if (model_multitap_available(m)) {
        checkbox_with_tip("Multitap", model_multitap_enabled(m) != 0, m, model_toggle_multitap,
                          "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native "
                          "controller ports. Netplay lobbies with 3 or more players always use multitap.");
        row = true;
    }
    if (model_multitap_analog_available(m)) {
        if (row)
            gap(t->spacing_y);
        checkbox_with_tip("Multitap analog (hack)", model_multitap_analog_enabled(m) != 0, m,
                          model_toggle_multitap_analog,
                          "Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles "
                          "expect digital taps). Saved to game.toml / settings. Netplay hosts can enforce this for "
                          "the lobby.");
        row = true;
    }
    // The last row, so it has no need to set the marker. It passes no tip, which checkbox_with_tip
    // accepts.
    if (model_has_virtual_stylus(m)) {
        if (row)
            gap(t->spacing_y);
        checkbox_with_tip("Virtual Stylus", model_virtual_stylus_enabled(m) != 0, m, model_toggle_virtual_stylus,
                          nullptr);
    }
}

// Draws the choice of light source and then only the controls of that source: a level for Fixed;
// postal code, country and full sun for Live.
void solar_sensor_draw(launcher_model *m, const launcher_theme *t)
{
    if (!m || !t)
        return;
    launcher_settings &s = m->working_settings;
    section_heading_draw("SOLAR SENSOR");
    settings_label("Light source", t, 0.0f);
    // Read once before the buttons, so a click on either shows in the controls on the next draw.
    bool fixed = s.solar_mode == 1;
    // Reserves both 96 wide buttons and the gap between them, so the pair ends at the right edge.
    flush_right(96.0f * 2.0f + t->spacing_y);
    if (ImGui::Button(fixed ? "Live##solar" : "Live \xE2\x9C\x93##solar", ImVec2(96.0f, 28.0f)))
        model_set_solar_mode(m, 0);
    tip_now("Read the current sunlight where you are.");
    ImGui::SameLine(0.0f, t->spacing_y);
    if (ImGui::Button(fixed ? "Fixed \xE2\x9C\x93##solar" : "Fixed##solar", ImVec2(96.0f, 28.0f)))
        model_set_solar_mode(m, 1);
    tip_now("Hold a chosen level. Makes no network request.");
    if (fixed) {
        gap(4.0f);
        settings_label("Level", t, 0.0f);
        flush_right(200.0f);
        // Only the copy is clamped: a stored 12 shows as 8, and the model keeps its value until
        // the slider is moved.
        int level = std::clamp(s.solar_level, 0, 8);
        ImGui::SetNextItemWidth(200.0f);
        if (ImGui::SliderInt("##solarlevel", &level, 0, 8, "%d / 8"))
            model_set_solar_level(m, level);
        // Leaving here hides the text rows without ending their edits, which continue when Live is
        // chosen again.
        return;
    }
    solar_text_row(m, t, "Postal code", s.solar_postal_code, "(not set \xE2\x80\x94 sensor stays dark)",
                   t->text_muted, g_edit.postal, g_edit.postal_editing, "##solarzip", 80.0f, "Edit", "Save", "Cancel",
                   model_set_solar_postal_code);
    // ImGui builds ids from labels, so the ## suffixes keep these buttons apart from the postal
    // code row's. The text "us" is just shown in place of an empty country; nothing is stored by
    // it.
    solar_text_row(m, t, "Country", s.solar_country, "us", t->text_muted, g_edit.country, g_edit.country_editing,
                   "##solarcc", 60.0f, "Edit##cc", "Save##cc", "Cancel##cc", model_set_solar_country);
    gap(4.0f);
    settings_label("Full sun", t, 0.0f);
    flush_right(200.0f);
    // A stored value below 1 counts as not set and shows as 900. That number reaches the model
    // only if the user moves the slider.
    int full = s.solar_full_sun < 1 ? 900 : s.solar_full_sun;
    ImGui::SetNextItemWidth(200.0f);
    if (ImGui::SliderInt("##solarfullsun", &full, 300, 1200, "%d W/m\xC2\xB2"))
        model_set_solar_full_sun(m, full);
    tip_now("Irradiance that reads as a full gauge. Lower it in winter or at high latitude.");
}

void system_settings_draw(launcher_model *m, const launcher_theme *t)
{
    if (!m || !t)
        return;
    const launcher_host_config &h = m->host;
    const launcher_settings &s = m->working_settings;
    // Must be popped on each way out, including the early return for a named BIOS.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14.0f, 8.0f));
    section_heading_draw("SYSTEM");
    // A host that names its BIOS gets the separate row, and nothing below applies.
    if (!empty(h.bios_name)) {
        bios_row_draw(m, t);
        ImGui::PopStyleVar();
        return;
    }
    bool gba = model_console_is(m, "gba"), psx = model_console_is(m, "psx");
    bool stored = s.bios_path[0] != '\0';
    float row_start = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    text_in(t->text_muted, "BIOS");
    ImGui::SameLine(0.0f, t->spacing_x);
    char shown[512];
    // The stored path has priority. Without one the text depends on the console: a GBA needs a
    // BIOS from the user, the others show OpenBIOS.
    const char *text = stored ? s.bios_path : gba ? "Retail GBA BIOS required" : "OpenBIOS";
    // Shortens the text to what is left beside the 96 wide Browse button, but not below 50. The
    // full path stays in the settings.
    fit_leading(text, std::max(50.0f, ImGui::GetContentRegionAvail().x - 96.0f - t->spacing_y), shown, sizeof shown);
    text_in(stored ? t->text : t->text_muted, shown);
    flush_right(96.0f);
    if (ImGui::Button("Browse##bios", ImVec2(96.0f, 34.0f)))
        bios_picker_draw(m, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file", 0);
    // On psx the second row is there even without a stored path, since it also carries the FMV
    // button. Elsewhere it appears only when there is a selection to clear.
    if (psx || stored) {
        // Starts the row below the BIOS text instead of below its label: row start, plus the gap,
        // plus the label's width. With 20, 10 and 30 that is x = 60.
        ImGui::SetCursorPosX(row_start + t->spacing_x + ImGui::CalcTextSize("BIOS").x);
        if (psx) {
            // Enabled only while a path is stored; without one OpenBIOS is already in use.
            if (button_enabled("Use OpenBIOS", ImVec2(0.0f, 34.0f), stored))
                model_select_bios(m, "");
            tip_now(stored ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.", true);
            // The whole FMV block depends on the host providing this callback.
            if (h.fmv_optimize_callback) {
                gap(14.0f);
                ImGui::SetCursorPosX(row_start + t->spacing_x + ImGui::CalcTextSize("BIOS").x);
                wrapped_in(t->text_muted, "Train this PC on the intro FMV, then rebuild with profile-guided "
                                          "optimization. Safe for rollback netplay \xE2\x80\x94 each peer may "
                                          "optimize independently.");
                gap(8.0f);
                ImGui::SetCursorPosX(row_start + t->spacing_x + ImGui::CalcTextSize("BIOS").x);
                // Needs a selected disc with a path and a size text other than "--", and no
                // running job.
                bool ready = m->content_selected && m->content_path[0] &&
                             std::strcmp(m->content_size_text, "--") != 0 && !m->job_running;
                if (button_enabled("Optimize FMV Playback", ImVec2(0.0f, 34.0f), ready))
                    model_ask_fmv_optimize(m);
                // The reasons are tested in order: a running job is named first, even if no disc
                // is selected either.
                tip_now(ready              ? "Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with "
                                             "PGO. Uses existing generated C (no setup wizard)."
                        : m->job_running ? "A build job is already running."
                                         : "Select a disc image first.",
                        true);
            }
        } else {
            if (ImGui::Button("Clear##bios", ImVec2(0.0f, 34.0f)))
                model_select_bios(m, "");
            tip_now(gba ? "Remove this selection. A retail GBA BIOS is required before the game can launch."
                        : "Stop using this BIOS and go back to the one included with this build.");
        }
    }
    ImGui::PopStyleVar();
}

// Fits a file name into a width by cutting its end and adding an ellipsis. Measuring is left to
// the callback, which must not be null, so the function itself does not depend on ImGui or a font.
void battery_save_fit_name(const char *name, float width, char *out, size_t size,
                           float (*measure)(const char *, void *), void *user)
{
    if (!out || !size)
        return;
    if (!name)
        name = "";
    // No result takes more than 128 bytes with its terminator, however large the caller's buffer
    // is.
    size_t cap = std::min(size, (size_t)128);
    // A name that fits in width is taken as it is, without an ellipsis.
    if (measure(name, user) <= width) {
        std::snprintf(out, cap, "%s", name);
        return;
    }
    static const char kEllipsis[] = "\xE2\x80\xA6";
    // The longest prefix of whole characters that fits with "…".
    char candidate[160];
    size_t n = std::strlen(name);
    size_t best = 0;
    for (size_t len = 1; len <= n; ++len) {
        // A byte of the form 10xxxxxx continues a UTF-8 character, so a cut before it would split
        // that character. For "é", bytes C3 A9, length 1 is skipped and length 2 is tried.
        if (len < n && ((unsigned char)name[len] & 0xC0) == 0x80)
            continue;
        // The size of the ellipsis is 4, three bytes and the terminator. With a cap of 128 the
        // prefix can therefore reach 124 bytes, which also keeps the candidate within its array.
        if (len + sizeof kEllipsis > cap)
            break;
        std::snprintf(candidate, sizeof candidate, "%.*s%s", (int)len, name, kEllipsis);
        // Stops at the first prefix that is too wide, on the assumption that longer ones are no
        // narrower.
        if (measure(candidate, user) > width)
            break;
        best = len;
    }
    // If not even the first character fits, best is still 0 and the result is the ellipsis alone.
    std::snprintf(out, cap, "%.*s%s", (int)best, name, kEllipsis);
}

// Draws up to two rows, each only if the host config has a path for it: the password row for
// either password path, the save row for the battery save path.
void battery_save_draw(launcher_model *m, const launcher_theme *t)
{
    if (!m || !t)
        return;
    const launcher_host_config &h = m->host;
    if (!empty(h.password_text_path) || !empty(h.password_save_path)) {
        password_row(m, t);
        // Returning before the gap avoids an empty strip under a password row that stands alone.
        if (empty(h.battery_save_path))
            return;
        gap(4.0f);
    }
    if (empty(h.battery_save_path))
        return;
    ImGui::AlignTextToFramePadding();
    text_in(t->text_muted, "Save");
    ImGui::SameLine();
    ImGui::SetCursorPosX(76.0f);
    // Probed every time the panel is drawn.
    FILE *f = file_open_read(h.battery_save_path, nullptr);
    // Being able to open the file for reading is what counts as having a save. The handle is
    // closed at once, so the panel does not hold the file while an import or a clear works on it.
    bool present = f != nullptr;
    if (f)
        std::fclose(f);
    ImGui::AlignTextToFramePadding();
    if (!present) {
        text_in(t->text_muted, "no save yet");
    } else {
        const char *name = h.battery_save_path;
        // Keeps what follows the last separator of either kind, so "C:\saves/game.srm" gives
        // "game.srm". A path without a separator is shown whole.
        for (const char *c = h.battery_save_path; *c; ++c)
            if (*c == '/' || *c == '\\')
                name = c + 1;
        char shown[128];
        // Subtracts the two 84 wide buttons with the gap between them, and a margin before them.
        // With 500 available, spacing_y 8 and spacing_x 12, the name gets 500 - 176 - 12 = 312.
        float room = ImGui::GetContentRegionAvail().x - (t->spacing_y + 168.0f) - t->spacing_x;
        battery_save_fit_name(name, room, shown, sizeof shown, measure_current, nullptr);
        launcher_text(shown);
    }
    flush_right(168.0f + t->spacing_y);
    // Offered without an existing save too. The callback keeps the model pointer, so the model
    // must still exist when the dialog answers.
    if (ImGui::Button("Import##battery", ImVec2(84.0f, 30.0f)))
        file_dialog_open_file(m, "Import SRAM save", {"*.srm", "*.sav"}, "Battery save (.srm .sav)",
                              [m](const char *path) { battery_save_import_picked(m, path); });
    ImGui::SameLine(0.0f, t->spacing_y);
    // Disabled when the probe above found no file, as there would be nothing to clear.
    if (button_enabled("Clear##battery", ImVec2(84.0f, 30.0f), present))
        model_clear_battery_save(m);
}

// Receives the answer of the import dialog; a null path leaves the save as it is.
void battery_save_import_picked(launcher_model *model, const char *path)
{
    if (path)
        model_import_battery_save(model, path);
}

} // extern "C"
