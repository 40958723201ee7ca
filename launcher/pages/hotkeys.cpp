// The HOTKEYS section: one capture button per hotkey the console offers,
// keys assigned twice in the warning colour.
#include "launcher/pages/controller.h"

#include "launcher/binds/binds.h"
#include "launcher/pages/pages_internal.h"

#include <imgui.h>

#include <cstdio>

namespace {

ImVec4 v4(launcher_color c) { return ImVec4(c.r, c.g, c.b, c.a); }

// An empty text counts as unbound; the same string is used for drawing and for the key lookup in
// find_duplicates.
const char *label_of(const launcher_model *m, int i) { return m->hotkey_text[i][0] ? m->hotkey_text[i] : "(unbound)"; }

// Each hotkey's first other shown hotkey on the same key, or -1. Each row's
// key is looked up once: the table asks for every row on every frame.
void find_duplicates(const launcher_model *m, uint32_t shown, int out[20])
{
    // With rows 2, 5 and 9 shown on one key, their results are 5, 2 and 2: a row names the lowest
    // other match. Modifiers have to agree as well as the key.
    int32_t key[20];
    unsigned mods[20];
    for (int i = 0; i < 20; ++i)
        key[i] = binds_hotkey_code(label_of(m, i), &mods[i]);
    for (int i = 0; i < 20; ++i) {
        out[i] = -1;
        // A key code of 0 matches nothing. The shown bit is tested for j alone, so a hidden row
        // can get a match but is not reported as one.
        for (int j = 0; j < 20 && key[i] && out[i] < 0; ++j)
            if (j != i && (shown & (1u << j)) && key[j] == key[i] && mods[j] == mods[i])
                out[i] = j;
    }
}

} // namespace

extern "C" {

uint32_t hotkeys_shown_mask(const launcher_model *model) { return binds_hotkeys_shown(model); }

int hotkeys_column_count(float available_width)
{
    // A column needs 280: a width of 279 still gives one, 600 gives two, and 1200 gives four,
    // which is cut to three.
    int n = (int)(available_width / 280.0f);
    return n < 1 ? 1 : n > 3 ? 3 : n;
}

// Works out all 20 rows to answer for one, so the drawing below fills its own array once instead
// of calling this per row.
int hotkeys_duplicate_of(const launcher_model *model, uint32_t shown, int index)
{
    if (!model || index < 0 || index >= 20)
        return -1;
    int duplicates[20];
    find_duplicates(model, shown, duplicates);
    return duplicates[index];
}

void hotkeys_settings_draw(launcher_model *model, const launcher_theme *theme)
{
    if (!model || !theme)
        return;
    section_heading_draw("HOTKEYS");
    uint32_t shown = hotkeys_shown_mask(model);
    // The widest shown name plus a gap of 16 becomes the offset at which the buttons start, so
    // they line up within a column.
    float label_width = 0.0f;
    for (int i = 0; i < 20; ++i)
        if (shown & (1u << i)) {
            float w = ImGui::CalcTextSize(hotkey_action_name(i)).x;
            label_width = w > label_width ? w : label_width;
        }
    label_width += 16.0f;
    int columns = hotkeys_column_count(ImGui::GetContentRegionAvail().x);
    if (!ImGui::BeginTable("hk", columns))
        return;
    int duplicates[20];
    find_duplicates(model, shown, duplicates);
    for (int i = 0; i < 20; ++i) {
        if (!(shown & (1u << i)))
            continue;
        ImGui::TableNextColumn();
        // The button has the same ID string in each row; the row number keeps the IDs apart.
        ImGui::PushID(i);
        ImGui::AlignTextToFramePadding();
        launcher_text_colored(theme->text_muted, hotkey_action_name(i));
        ImGui::SameLine(label_width);
        const char *text;
        // Read once, before the button: a click starts a capture in the model, and the push and
        // pop of the colour must go by the same answer.
        bool capturing = model->hotkey_capturing && model->hotkey_index == i;
        int duplicate = -1;
        if (capturing) {
            text = "[ press... ]";
            ImGui::PushStyleColor(ImGuiCol_Button, v4(theme->accent));
        } else {
            text = label_of(model, i);
            duplicate = duplicates[i];
            if (duplicate >= 0)
                ImGui::PushStyleColor(ImGuiCol_Text, v4(theme->warning));
        }
        if (pages_detail::button_text("###hkbtn", text, ImVec2(130.0f, 0.0f)))
            model_begin_hotkey_capture(model, i);
        if (capturing)
            ImGui::PopStyleColor();
        else if (duplicate >= 0) {
            // Popped before the tooltip, whose text would otherwise take the warning colour too.
            ImGui::PopStyleColor();
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("Also assigned to %s", hotkey_action_name(duplicate));
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
    // Under the keys: a capture the game will not see, or the row a
    // captured key moved from.
    if (model->hotkey_status[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, v4(theme->warning));
        launcher_text_wrapped(model->hotkey_status);
        ImGui::PopStyleColor();
    }
}

} // extern "C"
