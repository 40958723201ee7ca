// The section table: every section the launcher knows, the page and column
// it belongs to, when it shows and what draws it; the console profile lists
// which of them a console uses. Also the thin wrappers and the bodies of the
// extras, identity and save sections.
#include "launcher/pages/pages.h"
#include "launcher/cards/card_drafts.h"
#include "launcher/pages/pages_internal.h"
#include "launcher/pages/memcard_slot.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

using namespace pages_detail;

namespace {

// Connects section names to the code that shows them. section_list_for_page picks the console's
// list of names for a page, and section_find turns a listed name into its row of launcher_sections
// unless the row's visibility test refuses; the row then supplies the draw function. Many of those
// functions check model and theme for null and open a bordered child around a body, so the bodies
// use both without checking. Values the sections change go to the working settings or straight to
// host callbacks.
const ImGuiChildFlags kGrowing = ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY;

// ImGui needs EndChild whatever BeginChild returns, so the result is not tested and the body runs
// each time.
void bordered_section(const char *id, launcher_model *m, const launcher_theme *t,
                      void (*body)(launcher_model *, const launcher_theme *))
{
    ImGui::BeginChild(id, ImVec2(0, 0), kGrowing);
    body(m, t);
    ImGui::EndChild();
}

// "disp" and "audio" fill their fixed-height column on a two-column page
// unless they have more rows than it holds.
void column_section(const char *id, bool grows, launcher_model *m, const launcher_theme *t,
                    void (*body)(launcher_model *, const launcher_theme *))
{
    // Without the auto-resize flag a size of (0, 0) fills the rest of the column. This form has no
    // scrolling, so content that may be taller must take the growing form.
    if (settings_two_columns() && !grows)
        ImGui::BeginChild(id, ImVec2(0, 0), ImGuiChildFlags_Borders,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    else
        ImGui::BeginChild(id, ImVec2(0, 0), kGrowing);
    body(m, t);
    ImGui::EndChild();
}

// Draws one host option: checkbox, path with "Browse", status line and sub-options. The host's
// callbacks are optional and are tested before use; the values are asked for again on each frame,
// and nothing is kept here.
void extras_option_draw(launcher_model *m, const launcher_theme *t, int index, const extras_option &o)
{
    // Every option has the same "Browse" label and may share its own label with another, so the
    // index keeps their IDs apart.
    ImGui::PushID(index);
    if (index > 0)
        ImGui::Dummy(ImVec2(0.0f, 6.0f));
    // A missing getter reads as off. Without a setter a click changes this local copy alone, and
    // the next frame starts from the getter again.
    bool on = o.get_enabled ? o.get_enabled() != 0 : false;
    char label[160];
    std::snprintf(label, sizeof label, "%s", empty(o.label) ? "Option" : o.label);
    if (ImGui::Checkbox(label, &on) && o.set_enabled)
        o.set_enabled(on ? 1 : 0);
    if (!empty(o.help))
        tip_delayed(o.help, false, 380.0f);
    if (o.set_path) {
        flush_right(78.0f);
        if (ImGui::Button("Browse", ImVec2(78.0f, 28.0f))) {
            // Captures the model pointer and the index by value, so the callback does not depend
            // on this function's locals. extras_path_picked checks the index again when the answer
            // arrives.
            auto done = [m, index](const char *path) { extras_path_picked(m, index, path); };
            if (o.picks_folder) {
                file_dialog_select_folder(m, o.dialog_title, done);
            } else {
                std::vector<std::string> patterns;
                // A null filter array leaves the pattern list empty, and null entries within it
                // are skipped.
                for (int i = 0; o.file_filters && i < o.filter_count; ++i)
                    if (o.file_filters[i])
                        patterns.emplace_back(o.file_filters[i]);
                file_dialog_open_file(m, o.dialog_title, patterns, o.filter_description, done);
            }
        }
    }
    const char *path = o.get_path ? o.get_path() : nullptr;
    char shown[1024];
    // The line shows a version fitted to the remaining width; the tooltip gets the full path.
    fit_leading(empty(path) ? "(not set)" : path, ImGui::GetContentRegionAvail().x, shown, sizeof shown);
    text_in(t->text_muted, shown);
    if (!empty(path))
        tip_delayed(path);
    if (o.get_status) {
        // Stays 0, the muted colour, if the callback does not set it. 1 selects the success colour
        // and 2 the warning colour.
        int32_t severity = 0;
        const char *status = o.get_status(&severity);
        if (!empty(status))
            wrapped_in(severity == 1 ? t->success : severity == 2 ? t->warning : t->text_muted, status);
    }
    int subs = o.sub_option_count && o.sub_option_label ? o.sub_option_count() : 0;
    // on already holds the result of this frame's click, so the sub-options appear or vanish at
    // once.
    if (on && subs > 0) {
        ImGui::Indent(22.0f);
        for (int i = 0; i < subs; ++i) {
            const char *sub = o.sub_option_label(i);
            if (empty(sub))
                continue;
            // Gives every sub-option an ID scope of its own inside the option's scope, so equal
            // labels do not clash.
            ImGui::PushID(1000 + i);
            bool sub_on = o.sub_option_get ? o.sub_option_get(i) != 0 : false;
            char sub_label[160];
            std::snprintf(sub_label, sizeof sub_label, "%s", sub);
            if (ImGui::Checkbox(sub_label, &sub_on) && o.sub_option_set)
                o.sub_option_set(i, sub_on ? 1 : 0);
            ImGui::PopID();
        }
        ImGui::Unindent(22.0f);
    }
    ImGui::PopID();
}

void extras_body(launcher_model *m, const launcher_theme *t)
{
    const launcher_host_config &h = m->host;
    section_heading_draw(empty(h.extras_tab_name) ? "EXTRAS" : h.extras_tab_name);
    // The loop index is also the one handed to extras_path_picked, so it has to stay the position
    // in extras_options.
    for (int i = 0; i < h.extras_option_count; ++i)
        extras_option_draw(m, t, i, h.extras_options[i]);
}

void identity_body(launcher_model *m, const launcher_theme *t)
{
    section_heading_draw("ONLINE");
    launcher_text("Player name");
    // A tiny negative width makes the field reach to the right edge.
    ImGui::SetNextItemWidth(-FLT_MIN);
    // Edits the working settings in place. The size passed includes the terminator, and the hint
    // shows while the text is empty.
    ImGui::InputTextWithHint("##identity_name", "console default", m->working_settings.player_name,
                             sizeof m->working_settings.player_name);
    tip_delayed("The name other players see online (the console nickname). Leave empty for the default.");
    if (!empty(m->host.identity_note)) {
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
        wrapped_in(t->text_muted, m->host.identity_note);
    }
}

void battery_body(launcher_model *m, const launcher_theme *t)
{
    section_heading_draw("SAVES");
    battery_save_draw(m, t);
}

// Lays out one panel per memory card slot, followed by the quick mods panel if offered, in as many
// rows as the width needs.
void memory_card_panels(launcher_model *m, const launcher_theme *t)
{
    // Without a console, one slot is asked for; the model function then clamps the number.
    int slots = model_clamp_card_slots(m, m->console ? m->console->memory_card_slots : 1);
    int panels = slots + (m->host.quick_mods_offered ? 1 : 0);
    float gap = t->spacing_y;
    float avail = ImGui::GetContentRegionAvail().x;
    // A row of n panels has n - 1 gaps, so one gap is added to the width before dividing. With 940
    // pixels and a gap of 20 that is 960 / 320 = 3 panels. A narrow column still gets one, reduced
    // below 300 if it has to be.
    int per_row = std::max(1, (int)((avail + gap) / (300.0f + gap)));
    float width = per_row == 1 && avail < 300.0f ? avail : 300.0f;
    // Panels stretch to the bottom only in the controller column and with more than 180 pixels of
    // height left; otherwise their height follows the content.
    bool fill = dashboard_save_in_controller_column() && ImGui::GetContentRegionAvail().y > 180.0f;
    float height = fill ? ImGui::GetContentRegionAvail().y : 0.0f;
    // Shared with the slot drawing, so it must be set before the loop and cleared after it.
    memcard_slot_set_tall(fill);
    for (int i = 0; i < panels; ++i) {
        // With 3 per row, panels 1 and 2 join panel 0 and panel 3 starts a new row. The gap
        // between rows is reduced by the item spacing that ImGui adds itself.
        if (i % per_row != 0)
            ImGui::SameLine(0.0f, gap);
        else if (i > 0)
            ImGui::Dummy(ImVec2(0.0f, gap - ImGui::GetStyle().ItemSpacing.y));
        if (i < slots) {
            char outer[16], inner[16];
            std::snprintf(outer, sizeof outer, "mcc%d", i);
            std::snprintf(inner, sizeof inner, "mcp%d", i);
            // The stretched form gives the outer child a fixed height for the inner one to fill.
            // Both forms open two children, matching the two EndChild calls below.
            if (fill) {
                ImGui::BeginChild(outer, ImVec2(width, height), ImGuiChildFlags_None,
                                  ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
                ImGui::BeginChild(inner, ImVec2(0, 0), ImGuiChildFlags_Borders, ImGuiWindowFlags_NoScrollbar);
            } else {
                ImGui::BeginChild(outer, ImVec2(width, 0), ImGuiChildFlags_AutoResizeY,
                                  ImGuiWindowFlags_NoBackground);
                ImGui::BeginChild(inner, ImVec2(0, 0), kGrowing);
            }
            memcard_slot_draw(m, t, i);
            ImGui::EndChild();
            ImGui::EndChild();
        } else {
            ImGui::BeginChild("quick_mods_panel", ImVec2(width, 250.0f), ImGuiChildFlags_Borders);
            quick_mods_draw(m);
            ImGui::EndChild();
        }
    }
    memcard_slot_set_tall(0);
}

} // namespace

extern "C" {

// The row with the null name ends the search in section_find and must stay last; the array size
// counts it, so a new section means raising 14. A null visibility test means the section shows
// whenever the console lists it.
const launcher_section launcher_sections[14] = {
    {"game", 0, 0, nullptr, section_game_draw},
    {"controller", 0, 1, nullptr, section_controller_draw},
    {"identity", 0, 1, section_identity_visible, section_identity_draw},
    {"save", 0, 2, section_save_visible, section_save_draw},
    {"tpak", 0, 1, section_tpak_visible, section_tpak_draw},
    {"video", 1, 0, nullptr, section_video_draw},
    {"audio", 1, 1, nullptr, section_audio_draw},
    {"input", 1, 1, section_input_visible, section_input_draw},
    {"system", 1, 1, section_system_visible, section_system_draw},
    {"solar", 1, 1, section_solar_visible, section_solar_draw},
    {"extras", 1, 1, section_extras_visible, section_extras_draw},
    {"hotkeys", 1, 2, nullptr, section_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, section_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

// Returns null alike for a name the list lacks, a name without a row and a section that is hidden
// now. The row's page number is not compared, so the caller must pass the list that belongs to its
// page.
const launcher_section *section_find(const char *const *list, const char *name, const launcher_model *model)
{
    if (!list || !name)
        return nullptr;
    bool listed = false;
    // The list has no count; it must end with a null pointer.
    for (const char *const *entry = list; *entry && !listed; ++entry)
        listed = std::strcmp(*entry, name) == 0;
    if (!listed)
        return nullptr;
    for (const launcher_section *row = launcher_sections; row->name; ++row) {
        if (std::strcmp(row->name, name) != 0)
            continue;
        // The model is passed on unchecked, so the visibility tests must cope with null or hand it
        // to a function that does.
        if (row->visible && !row->visible(model))
            return nullptr;
        return row;
    }
    return nullptr;
}

// Page numbers match the second column of launcher_sections: 0 dashboard, 1 settings, 2
// controller. Null, for a missing console or another page, is accepted by section_find.
const char *const *section_list_for_page(const launcher_model *model, int page)
{
    if (!model || !model->console)
        return nullptr;
    switch (page) {
    case 0:
        return model->console->dashboard_sections;
    case 1:
        return model->console->settings_sections;
    case 2:
        return model->console->controller_sections;
    default:
        return nullptr;
    }
}

void section_game_draw(launcher_model *m, const launcher_theme *t) { game_file_draw(m, t, dashboard_fill_flag()); }

void section_controller_draw(launcher_model *m, const launcher_theme *t) { player_controllers_draw(m, t); }

int section_identity_visible(const launcher_model *m) { return m && m->host.identity_offered ? 1 : 0; }

void section_identity_draw(launcher_model *m, const launcher_theme *t)
{
    if (m && t)
        bordered_section("identity", m, t, identity_body);
}

// Kind 2 always shows. Kind 1 needs a battery save path from the host, and any other kind hides
// the section.
int section_save_visible(const launcher_model *m)
{
    if (!m || !m->console)
        return 0;
    if (m->console->save_kind == 2)
        return 1;
    return m->console->save_kind == 1 && !empty(m->host.battery_save_path) ? 1 : 0;
}

void section_save_draw(launcher_model *m, const launcher_theme *t)
{
    if (!m || !t)
        return;
    if (memcard_service_of(m)) {
        bool in_game = m->host.in_game != 0;
        ImGui::BeginDisabled(in_game);
        bool pressed = ImGui::Button("Open Memory Card Manager");
        ImGui::EndDisabled();
        // Refers to the last item, so no widget may come between it and the button. A disabled
        // item does not count as hovered without this flag.
        if (in_game && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", "Close the game before editing memory cards.");
        if (pressed && !in_game && !g_memcard.manager_open)
            memcard_manager_open(m);
        // The manager shows its own status line; while it stays closed
        // (the service did not start) the text shows here.
        if (!g_memcard.manager_open && !g_memcard.status_text.empty())
            wrapped_in(t->warning, g_memcard.status_text.c_str());
        ImGui::Spacing();
    }
    // The memory card panels bring their own borders, so only the battery save is wrapped here.
    if (!m->console || m->console->save_kind != 2)
        bordered_section("save", m, t, battery_body);
    else
        memory_card_panels(m, t);
}

void section_video_draw(launcher_model *m, const launcher_theme *t)
{
    if (m && t)
        column_section("disp", display_section_grows(m) != 0, m, t, display_settings_draw);
}

void section_audio_draw(launcher_model *m, const launcher_theme *t)
{
    if (m && t)
        column_section("audio", audio_section_grows(m) != 0, m, t, audio_settings_draw);
}

// One of the three features is enough to show the section.
int section_input_visible(const launcher_model *m)
{
    return model_multitap_available(m) || model_multitap_analog_available(m) || model_has_virtual_stylus(m) ? 1 : 0;
}

void section_input_draw(launcher_model *m, const launcher_theme *t)
{
    if (m && t)
        bordered_section("input", m, t, input_settings_draw);
}

int section_system_visible(const launcher_model *m) { return model_bios_section_visible(m) ? 1 : 0; }

void section_system_draw(launcher_model *m, const launcher_theme *t)
{
    if (m && t)
        bordered_section("system", m, t, system_settings_draw);
}

int section_solar_visible(const launcher_model *m) { return m && m->host.solar_sensor_offered ? 1 : 0; }

void section_solar_draw(launcher_model *m, const launcher_theme *t)
{
    if (m && t)
        bordered_section("solar", m, t, solar_sensor_draw);
}

// Both the array and a count of at least 1 are required, because extras_body indexes the array
// without checking it.
int section_extras_visible(const launcher_model *m)
{
    return m && m->host.extras_options && m->host.extras_option_count >= 1 ? 1 : 0;
}

void section_extras_draw(launcher_model *m, const launcher_theme *t)
{
    if (m && t)
        bordered_section("extras", m, t, extras_body);
}

void section_hotkeys_draw(launcher_model *m, const launcher_theme *t)
{
    if (m && t)
        bordered_section("hotkeys", m, t, hotkeys_settings_draw);
}

void section_controller_config_draw(launcher_model *m, const launcher_theme *t) { controller_config_draw(m, t); }

// Receives the dialog's answer for an option. The index is checked against the current count,
// since it was captured when the button was pressed.
void extras_path_picked(launcher_model *m, int index, const char *path)
{
    // A cancelled pick changes nothing.
    if (!m || !path || index < 0 || index >= m->host.extras_option_count)
        return;
    const extras_option &o = m->host.extras_options[index];
    if (o.set_path)
        o.set_path(path);
}

} // extern "C"
