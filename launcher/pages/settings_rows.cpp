// The settings rows every settings section uses: a label in the label
// colour and a control placed so that it ends at the right edge.
#include "launcher/pages/pages.h"
#include "launcher/pages/pages_internal.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

using namespace pages_detail;

extern "C" {

// Lays out rows of a label and a control, and measures texts so that the control is wide enough
// for its longest choice. A row is built in a fixed order: the widest choice is measured,
// settings_control_width turns it into a width while the cursor is still at the row's start,
// settings_label_row draws the label and moves the cursor, and then the control is drawn. Combos
// hand the choice back to the caller, while checkbox and cycle rows change the model through the
// function they are given. No state is kept here between frames.
const settings_choice settings_window_scale_choices[6] = {{1, "1x"}, {2, "2x"}, {3, "3x"},
                                                          {4, "4x"}, {5, "5x"}, {6, "6x"}};
const settings_choice settings_fullscreen_choices[3] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
const settings_choice settings_run_ahead_choices[5] = {
    {0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};
// On is 1 and Off is 2; Off is listed first.
const settings_choice settings_vsync_choices[4] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}, {4, "VRR"}};

// Looks the label up by exact, case-sensitive comparison, so rewording a label in a row without
// changing this table loses its tip. Returns a static string, or null for a null or unlisted
// label.
const char *settings_label_tooltip(const char *label)
{
    static const struct {
        const char *label, *tip;
    } kTips[] = {
        {"Volume", "Adjust output volume without changing game speed."},
        {"Sample rate", "Choose the host audio output sample rate; game speed is unchanged."},
        {"High-quality SPU", "Enhanced audio processing where supported; audible differences can be subtle."},
        {"VSync", "Synchronize presentation with the display to reduce tearing. This does not increase game "
                  "simulation speed."},
        {"Renderer", "Choose the graphics backend. OpenGL is needed for external texture replacements."},
        {"Internal resolution",
         "Choose the resolution used to draw the game; higher settings require more GPU work."},
        {"Antialiasing", "Smooth polygon edges; higher quality can require more GPU work."},
        {"FMV filtering", "Choose how original video frames are scaled. This does not add video detail."},
        {"Language",
         "Select the launcher interface language. The game's own language may be selected separately."},
    };
    if (!label)
        return nullptr;
    for (const auto &row : kTips)
        if (std::strcmp(row.label, label) == 0)
            return row.tip;
    return nullptr;
}

// Pushes the control right by whatever room it leaves over. With 400 left after the label and a
// control of 150, the cursor moves 250 and the control ends at the edge. With 155 left and a
// spacing of 12 it moves 12 instead of 5, so label and control never touch, but the control runs 7
// past the edge.
void settings_label_row(const char *label, const launcher_theme *theme, float control_width)
{
    ImGui::AlignTextToFramePadding();
    text_in(theme->text_muted, label);
    if (const char *tip = settings_label_tooltip(label))
        tip_now(tip);
    ImGui::SameLine(0.0f, 0.0f);
    float room = ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(theme->spacing_x, room - control_width));
}

void settings_label(const char *label, const launcher_theme *theme, float column)
{
    // Read before the text is drawn, since the column is measured from the label's start and not
    // from its end.
    float start = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    text_in(theme->text_muted, label);
    if (column > 0.0f) {
        ImGui::SameLine();
        ImGui::SetCursorPosX(start + column);
    } else {
        ImGui::SameLine(0.0f, theme->spacing_x);
    }
}

float settings_control_width(const char *label, const launcher_theme *theme, float widest_choice, int with_arrow)
{
    const ImGuiStyle &style = ImGui::GetStyle();
    // The arrow button of a combo is a square as high as the frame. A widest choice of 180,
    // padding of 8 and frame height of 24 give 180 + 16 + 24 = 220.
    float w = std::max(150.0f, widest_choice + 2.0f * style.FramePadding.x + (with_arrow ? ImGui::GetFrameHeight() : 0));
    float room = ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize(label ? label : "").x - theme->spacing_x;
    // A tight row shrinks the control to the room beside the label, but not below 150: 220 becomes
    // 200 when 200 is left, and 150 when only 120 is left.
    if (w > room)
        w = std::max(150.0f, room);
    return w;
}

int32_t settings_combo_row(const char *label, const launcher_theme *theme, const char *id,
                           const settings_choice *choices, int count, int32_t current)
{
    // Stays empty when the current value matches none of the choices; the value itself is still
    // returned unchanged until the user picks another.
    const char *preview = "";
    float widest = 0.0f;
    for (int i = 0; i < count; ++i) {
        if (choices[i].value == current)
            preview = choices[i].label;
        // All choices are measured, not just the current one, so the control keeps its width when
        // the selection changes.
        widest = std::max(widest, ImGui::CalcTextSize(choices[i].label).x);
    }
    float w = settings_control_width(label, theme, widest, 1);
    settings_label_row(label, theme, w);
    int32_t result = current;
    ImGui::SetNextItemWidth(w);
    if (combo(id, preview)) {
        for (int i = 0; i < count; ++i)
            if (ImGui::Selectable(choices[i].label, choices[i].value == current))
                result = choices[i].value;
        ImGui::EndCombo();
    }
    return result;
}

// Has the shape of the callback that model_collect_cycle_labels takes: it is called with one label
// after another and keeps the largest width in the float behind the untyped pointer. The caller
// must set that float to 0 first.
void settings_measure_label(void *widest, int, const char *label)
{
    float *w = static_cast<float *>(widest);
    if (w && label)
        *w = std::max(*w, ImGui::CalcTextSize(label).x);
}

} // extern "C"

namespace pages_detail {

void checkbox_row(const char *label, const launcher_theme *theme, const char *id, bool value, launcher_model *model,
                  void (*toggle)(launcher_model *))
{
    settings_label_row(label, theme, ImGui::GetFrameHeight());
    // The checkbox flips this copy only. The real state changes through toggle, and the tick
    // follows the value passed in at the next draw; with a null toggle the box springs back.
    bool v = value;
    if (ImGui::Checkbox(id, &v) && toggle)
        toggle(model);
}

bool cycle_button_row(launcher_model *model, const launcher_theme *theme, const char *label, model_cycle_fn cycle,
                      model_label_fn caption, const char *push_id, bool enabled, const char *tip,
                      bool tip_when_disabled)
{
    float widest = 0.0f;
    // Collects the widths of the captions the cycle can show, so that the button does not change
    // size as it is pressed.
    model_collect_cycle_labels(model, cycle, caption, settings_measure_label, &widest);
    float w = settings_control_width(label, theme, widest, 0);
    settings_label_row(label, theme, w);
    if (push_id)
        ImGui::PushID(push_id);
    // The caption is the label; "##" keeps the button's id fixed while the
    // caption changes.
    char text[160];
    std::snprintf(text, sizeof text, "%s##%s", caption(model), label);
    bool pressed = button_enabled(text, ImVec2(w, 30.0f), enabled);
    // The tip belongs to the button just drawn, so it is handled before anything else is
    // submitted.
    if (tip) {
        if (!enabled && tip_when_disabled)
            tip_now(tip, true);
        else
            tip_delayed(tip);
    }
    if (push_id)
        ImGui::PopID();
    // The caption was already copied into the button's text, so the new state is first visible at
    // the next draw.
    if (pressed)
        cycle(model);
    return pressed;
}

float widest_text(const char *const *texts, int count)
{
    float w = 0.0f;
    for (int i = 0; i < count; ++i)
        if (texts[i])
            w = std::max(w, ImGui::CalcTextSize(texts[i]).x);
    return w;
}

// Returns the index picked in this frame, or -1 when nothing was picked. Picking the selected
// entry again also returns its index, unlike settings_combo_row, where that looks like no change.
int text_combo(const char *id, const char *preview, const char *const *items, int count, int selected, float width)
{
    int chosen = -1;
    ImGui::SetNextItemWidth(width);
    if (combo(id, preview ? preview : "")) {
        for (int i = 0; i < count; ++i) {
            // Empty entries are left out without renumbering the rest: in a list of "A", an empty
            // text and "C", picking "C" returns 2.
            if (empty(items[i]))
                continue;
            // The index as id keeps entries with the same text apart.
            ImGui::PushID(i);
            if (ImGui::Selectable(items[i], i == selected))
                chosen = i;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return chosen;
}

} // namespace pages_detail
