// Small drawing helpers the page files share.
#ifndef VENDREL_LAUNCHER_PAGES_PAGES_INTERNAL_H
#define VENDREL_LAUNCHER_PAGES_PAGES_INTERNAL_H

#include "launcher/pages/pages.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pages_detail {

inline ImVec4 v4(launcher_color c) { return ImVec4(c.r, c.g, c.b, c.a); }

inline bool empty(const char *text) { return !text || !*text; }

// A tooltip with the text as it is ("%" is no format here); wrap > 0 wraps
// at that many units.
inline void tooltip_text(const char *text, float wrap = 0.0f)
{
    if (empty(text))
        return;
    ImGui::BeginTooltip();
    if (wrap > 0.0f)
        ImGui::PushTextWrapPos(wrap);
    launcher_text(text);
    if (wrap > 0.0f)
        ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// Tooltip of the last item: at once (also on a disabled item when asked),
// or after the normal hover delay.
inline void tip_now(const char *text, bool when_disabled = false, float wrap = 0.0f)
{
    if (ImGui::IsItemHovered(when_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : 0))
        tooltip_text(text, wrap);
}

inline void tip_delayed(const char *text, bool when_disabled = false, float wrap = 0.0f)
{
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip |
                             (when_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : 0)))
        tooltip_text(text, wrap);
}

inline void text_in(launcher_color colour, const char *text) { launcher_text_colored(colour, text ? text : ""); }

inline void wrapped_in(launcher_color colour, const char *text, float wrap = 0.0f)
{
    ImGui::PushTextWrapPos(wrap);
    launcher_text_colored(colour, text ? text : "");
    ImGui::PopTextWrapPos();
}

// Puts the cursor on the current line so that an item of that width ends at
// the right edge of the content region.
inline void flush_right(float width)
{
    ImGui::SameLine();
    float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - width));
}

// A button that does nothing while disabled.
inline bool button_enabled(const char *label, ImVec2 size, bool enabled)
{
    ImGui::BeginDisabled(!enabled);
    bool pressed = ImGui::Button(label, size);
    ImGui::EndDisabled();
    return pressed && enabled;
}

// The text cut at its start with "…" to width, at most size - 1 bytes.
inline const char *fit_leading(const char *text, float width, char *out, size_t size)
{
    return text_fit_leading_ellipsis(text ? text : "", width, out, size);
}

template <size_t N> inline void copy_text(char (&out)[N], const char *text)
{
    std::snprintf(out, N, "%s", text ? text : "");
}

// BeginCombo, with the combo's frame and its preview reported to the item
// dump (Dear ImGui reports neither).
inline bool combo(const char *id, const char *preview, ImGuiComboFlags flags = 0)
{
    ImVec2 p0 = ImGui::GetCursorScreenPos();
    ImVec2 p1(p0.x + ImGui::CalcItemWidth(), p0.y + ImGui::GetFrameHeight());
    bool open = ImGui::BeginCombo(id, preview ? preview : "", flags);
    item_dump_item(id, p0.x, p0.y, p1.x, p1.y);
    item_dump_text(preview ? preview : "", p0.x, p0.y, p1.x, p1.y);
    return open;
}

// Rows of the settings sections.
void checkbox_row(const char *label, const launcher_theme *theme, const char *id, bool value, launcher_model *model,
                  void (*toggle)(launcher_model *));
bool cycle_button_row(launcher_model *model, const launcher_theme *theme, const char *label, model_cycle_fn cycle,
                      model_label_fn caption, const char *push_id = nullptr, bool enabled = true,
                      const char *tip = nullptr, bool tip_when_disabled = false);
// A combo over a list of texts, sized over the widest; returns the chosen
// index or -1.
int text_combo(const char *id, const char *preview, const char *const *items, int count, int selected, float width);
// The width of the widest text.
float widest_text(const char *const *texts, int count);

} // namespace pages_detail

#endif
