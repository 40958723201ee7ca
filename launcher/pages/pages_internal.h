// Drawing helpers the setup pages share: colours by role, wrapped and
// coloured texts that the item dump sees, buttons that explain why they are
// disabled, and the texts every page derives from the model.
#ifndef VENDREL_LAUNCHER_PAGES_PAGES_INTERNAL_H
#define VENDREL_LAUNCHER_PAGES_PAGES_INTERNAL_H

#include "launcher/pages/pages.h"

#include <imgui.h>

#include <string>
#include <vector>

namespace pages {

inline ImVec4 vec(launcher_color c) { return ImVec4(c.r, c.g, c.b, c.a); }

inline bool empty(const char *text) { return !text || !*text; }

// A text wrapped at the window's edge (or wrap_width when above 0).
inline void wrapped(launcher_color colour, const char *text, float wrap_width = 0.0f)
{
    ImGui::PushStyleColor(ImGuiCol_Text, vec(colour));
    ImGui::PushTextWrapPos(wrap_width > 0.0f ? ImGui::GetCursorPosX() + wrap_width : 0.0f);
    ImGui::TextUnformatted(text ? text : "");
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    item_dump_text(text ? text : "", a.x, a.y, b.x, b.y);
}

inline void text(launcher_color colour, const char *t) { launcher_text_colored(colour, t); }

inline void gap(float units) { ImGui::Dummy(ImVec2(0.0f, units)); }

// A tooltip the item dump sees, so tests can read what a control explains.
inline void tooltip(const char *text)
{
    if (empty(text) || !ImGui::BeginTooltip())
        return;
    launcher_text(text);
    ImGui::EndTooltip();
}

// A button that can be disabled; hovering it while disabled shows tip.
inline bool button(const char *label, ImVec2 size, bool enabled = true, const char *disabled_tip = nullptr,
                   const char *tip = nullptr)
{
    ImGui::BeginDisabled(!enabled);
    bool clicked = ImGui::Button(label, size);
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        tooltip(enabled ? tip : disabled_tip);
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

} // namespace pages

#endif
