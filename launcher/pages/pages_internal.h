// Small drawing helpers the page files share.
#ifndef VENDREL_LAUNCHER_PAGES_PAGES_INTERNAL_H
#define VENDREL_LAUNCHER_PAGES_PAGES_INTERNAL_H

#include "launcher/pages/pages.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

// A button's width: the layout's width, or more when the label with the
// frame padding on both sides needs it.
inline float fitted_button_width(const char *label, float width)
{
    const float need = ImGui::CalcTextSize(label, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x + 4.0f;
    return need > width ? need : width;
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

// The part of a path after its last '/' or backslash (the whole text without one).
inline const char *path_tail(const char *path)
{
    const char *tail = path ? path : "";
    for (const char *c = tail; *c; ++c)
        if (*c == '/' || *c == '\\')
            tail = c + 1;
    return tail;
}

template <size_t N> inline void copy_text(char (&out)[N], const char *text)
{
    std::snprintf(out, N, "%s", text ? text : "");
}

// ---- Names the program does not choose ----
// Key, pad, mod, group, file and player names are shown as they are: Dear
// ImGui takes a "##" in a label for the start of its id and draws only what
// stands before it, so a key named "#" would show nothing and "A##B" only
// "A". A widget showing such a name gets its id alone (unique within the
// caller's id scope) and the name is drawn over it whole; the item dump
// reports the widget under the name, and the name as a drawn text, so that
// scripts find it by what it shows.

// The name drawn from at over the last item (clipped to it, in the current
// text colour) and the item reported under it.
inline void name_over_item(const char *name, ImVec2 at)
{
    const char *shown = name ? name : "";
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const ImVec4 clip(a.x, a.y, b.x, b.y);
    ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(), at, ImGui::GetColorU32(ImGuiCol_Text),
                                        shown, nullptr, 0.0f, &clip);
    item_dump_text(shown, a.x, a.y, b.x, b.y);
    item_dump_item(shown, a.x, a.y, b.x, b.y);
}

// A button showing a name, laid out as Dear ImGui lays out its own: a zero
// size is the name's with the frame padding, the name placed by the style's
// button alignment.
inline bool button_text(const char *id, const char *name, ImVec2 size = ImVec2(0.0f, 0.0f))
{
    const char *shown = name ? name : "";
    const ImGuiStyle &style = ImGui::GetStyle();
    const ImVec2 text = ImGui::CalcTextSize(shown);
    if (size.x == 0.0f)
        size.x = text.x + 2.0f * style.FramePadding.x;
    if (size.y == 0.0f)
        size.y = text.y + 2.0f * style.FramePadding.y;
    const bool pressed = ImGui::Button(id, size);
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const float room_x = b.x - a.x - 2.0f * style.FramePadding.x - text.x;
    const float room_y = b.y - a.y - 2.0f * style.FramePadding.y - text.y;
    const ImVec2 at(a.x + style.FramePadding.x + std::max(0.0f, room_x * style.ButtonTextAlign.x),
                    a.y + style.FramePadding.y + std::max(0.0f, room_y * style.ButtonTextAlign.y));
    name_over_item(shown, at);
    return pressed;
}

// A selectable showing a name. The id has no width of its own, so the item
// declares the name's for the layout while its box still spans the row, as
// with a label of Dear ImGui's own: a combo's list or an auto-sized window
// grows to its widest name instead of cutting it.
inline bool selectable_text(const char *id, const char *name, bool selected, ImGuiSelectableFlags flags = 0,
                            ImVec2 size = ImVec2(0.0f, 0.0f))
{
    const char *shown = name ? name : "";
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 text = ImGui::CalcTextSize(shown);
    if (size.x == 0.0f) {
        size.x = text.x;
        flags |= ImGuiSelectableFlags_SpanAvailWidth;
    }
    if (size.y <= 0.0f)
        size.y = text.y;
    const bool pressed = ImGui::Selectable(id, selected, flags, size);
    name_over_item(shown, at);
    return pressed;
}

// The same for a checkbox: the box, then the name; a click beside the box
// flips it too, as on a label of Dear ImGui's own. The whole is the last item
// (for the caller's tooltip).
inline bool checkbox_text(const char *id, const char *name, bool *value)
{
    ImGui::BeginGroup();
    bool changed = ImGui::Checkbox(id, value);
    const float box_right = ImGui::GetItemRectMax().x;
    ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
    launcher_text(name ? name : "");
    ImGui::EndGroup();
    if (!changed && ImGui::IsItemClicked() && ImGui::GetIO().MouseClickedPos[0].x >= box_right) {
        *value = !*value;
        changed = true;
    }
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    item_dump_item(name ? name : "", a.x, a.y, b.x, b.y);
    return changed;
}

// A collapsing header showing a name where Dear ImGui places its label:
// after the arrow, at the frame padding.
inline bool header_text(const char *id, const char *name, ImGuiTreeNodeFlags flags = 0)
{
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const bool open = ImGui::CollapsingHeader(id, flags);
    name_over_item(name, ImVec2(at.x + ImGui::GetFontSize() + 3.0f * pad.x, at.y + pad.y));
    return open;
}

// BeginCombo, with the combo's frame and its preview reported to the item
// dump (Dear ImGui reports neither). The preview may be a name, so it is
// drawn here whole, where Dear ImGui would draw it.
inline bool combo(const char *id, const char *preview, ImGuiComboFlags flags = 0)
{
    const char *shown = preview ? preview : "";
    ImDrawList *list = ImGui::GetWindowDrawList();
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    const float arrow = (flags & ImGuiComboFlags_NoArrowButton) ? 0.0f : ImGui::GetFrameHeight();
    const ImVec2 p1(p0.x + ((flags & ImGuiComboFlags_NoPreview) ? arrow : ImGui::CalcItemWidth()),
                    p0.y + ImGui::GetFrameHeight());
    const bool visible = ImGui::IsRectVisible(p0, p1);
    bool open = ImGui::BeginCombo(id, "", flags);
    if (visible && !(flags & ImGuiComboFlags_NoPreview)) {
        const ImVec2 pad = ImGui::GetStyle().FramePadding;
        const ImVec4 clip(p0.x + pad.x, p0.y, std::max(p0.x, p1.x - arrow), p1.y);
        list->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(p0.x + pad.x, p0.y + pad.y), colour, shown,
                      nullptr, 0.0f, &clip);
    }
    item_dump_item(id, p0.x, p0.y, p1.x, p1.y);
    item_dump_text(shown, p0.x, p0.y, p1.x, p1.y);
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

/* ---- The setup wizard, game card and BIOS pages ---- */
// Wrapped texts that the item dump sees, buttons that explain why they are
// disabled, and the texts every page derives from the model.

// A text wrapped at the window's edge (or wrap_width when above 0).
inline void wrapped(launcher_color colour, const char *text, float wrap_width = 0.0f)
{
    ImGui::PushStyleColor(ImGuiCol_Text, v4(colour));
    ImGui::PushTextWrapPos(wrap_width > 0.0f ? ImGui::GetCursorPosX() + wrap_width : 0.0f);
    ImGui::TextUnformatted(text ? text : "");
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    item_dump_text(text ? text : "", a.x, a.y, b.x, b.y);
}

inline void gap(float units) { ImGui::Dummy(ImVec2(0.0f, units)); }

// A button that can be disabled; hovering it while disabled shows tip.
inline bool button(const char *label, ImVec2 size, bool enabled = true, const char *disabled_tip = nullptr,
                   const char *tip = nullptr)
{
    ImGui::BeginDisabled(!enabled);
    bool clicked = ImGui::Button(label, size);
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        tooltip_text(enabled ? tip : disabled_tip);
    return clicked && enabled;
}

inline const char *noun(const launcher_model *m)
{
    return empty(m->host.content_noun) ? "ROM" : m->host.content_noun;
}

inline const char *display_name(const launcher_model *m)
{
    return empty(m->host.display_name) ? "this game" : m->host.display_name;
}

inline bool disc_console(const launcher_model *m) { return m->console && m->console->disc_based == 1; }

inline int kind(const launcher_model *m) { return console_kind_from_name(m->host.console_label); }

// A path cut at its start to fit width.
inline std::string fit_path(const char *path, float width)
{
    char out[LAUNCHER_PATH_SIZE + 8];
    text_fit_leading_ellipsis(path ? path : "", width, out, sizeof out);
    return out;
}

// Name patterns with their description: the host's when it lists any, else
// the ones the console profile's file-type label names in parentheses.
struct pattern_list {
    std::vector<std::string> owned;
    std::vector<const char *> items;
    std::string description;
    const char *const *data() const { return items.empty() ? nullptr : items.data(); }
    int count() const { return (int)items.size(); }
    const char *desc() const { return description.empty() ? nullptr : description.c_str(); }
};
pattern_list content_patterns(const launcher_model *m);
pattern_list patterns_from_label(const char *label);

} // namespace pages_detail

#endif
