// The settings page (page 1): DISPLAY in the left column, AUDIO and the
// further right-column sections on the right (or everything in one column
// when the page is narrow), HOTKEYS across the bottom.
#include "launcher/pages/pages.h"
#include "launcher/pages/pages_internal.h"
#include "launcher/settings/settings.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

namespace {

// Draws one frame of the page and works out its layout afresh from the width available. The
// sections named by the page's list draw themselves; this code picks their place, and reads back
// where each ended so that the next starts below it. Video and audio come first because the other
// rows stack under audio, and a hotkeys section not used as such a row goes last, under the taller
// column. The column count of the latest draw is kept for settings_two_columns.
int g_two_columns;

const ImGuiWindowFlags kTransparent = ImGuiWindowFlags_NoBackground;

// Moves the cursor to a screen position and keeps the parent's extent right.
void place(ImVec2 p)
{
    ImGui::SetCursorScreenPos(p);
    // Dear ImGui extends a window's content size by submitted items, not by a bare cursor move, so
    // an empty item is submitted here. It advances the cursor, which is why the position is set
    // again afterwards.
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
    ImGui::SetCursorScreenPos(p);
}

} // namespace

extern "C" {

// Reports the layout of the latest settings_page_draw, and 0 before the first one.
int settings_two_columns(void) { return g_two_columns; }

void settings_page_draw(launcher_model *m, const launcher_theme *t)
{
    if (!m || !t)
        return;
    const float gap = t->spacing_x;
    if (m->host_is_snes) {
        ImGui::BeginDisabled(true);
        launcher_text("Changes are saved when you press Play or close the launcher.");
        ImGui::EndDisabled();
        ImGui::Spacing();
    }
    float avail = ImGui::GetContentRegionAvail().x;
    float half = (avail - gap) * 0.5f;
    // Two columns need room in each half for a long label, a control of 150 and three gaps. With a
    // gap of 10 and a label 200 wide the limit is 380: an available width of 1000 gives halves of
    // 495 and two columns, while 700 gives 345 and one.
    bool two = half >= ImGui::CalcTextSize("Affine background smoothing").x + 150.0f + 3.0f * gap;
    float column = two ? half : avail;
    g_two_columns = two ? 1 : 0;

    const char *const *list = section_list_for_page(m, 1);
    const launcher_section *video = section_find(list, "video", m);
    const launcher_section *audio = section_find(list, "audio", m);
    const launcher_section *hotkeys = section_find(list, "hotkeys", m);

    ImVec2 top = ImGui::GetCursorScreenPos();
    float left_bottom = top.y, right_bottom = top.y;
    float right_x = top.x;
    if (video) {
        // A section keeps the fixed height of 240 only beside another column and when it does not
        // ask to grow; otherwise the child takes the height of its contents.
        bool grows = !two || display_section_grows(m);
        ImGui::BeginChild("set_l", ImVec2(column, grows ? 0.0f : 240.0f),
                          grows ? ImGuiChildFlags_AutoResizeY : ImGuiChildFlags_None, kTransparent);
        video->draw(m, t);
        ImGui::EndChild();
        // After EndChild the last item is the child itself, so this is its lower edge.
        left_bottom = ImGui::GetItemRectMax().y;
    }
    if (audio) {
        ImVec2 at = two ? ImVec2(top.x + column + gap, top.y) : ImVec2(top.x, video ? left_bottom + gap : top.y);
        place(at);
        right_x = at.x;
        bool grows = !two || audio_section_grows(m);
        ImGui::BeginChild("set_r", ImVec2(column, grows ? 0.0f : 240.0f),
                          grows ? ImGuiChildFlags_AutoResizeY : ImGuiChildFlags_None, kTransparent);
        audio->draw(m, t);
        ImGui::EndChild();
        right_bottom = ImGui::GetItemRectMax().y;
    }
    bool hotkeys_drawn = false;
    for (const char *const *name = list; name && *name; ++name) {
        if (std::strcmp(*name, "video") == 0 || std::strcmp(*name, "audio") == 0)
            continue;
        const launcher_section *row = section_find(list, *name, m);
        bool is_hotkeys = std::strcmp(*name, "hotkeys") == 0;
        // Besides sections assigned to column 1, hotkeys join this stack on the psx console. The
        // flag set below then keeps them from being drawn a second time at the bottom.
        if (!row || !(row->column == 1 || (is_hotkeys && model_console_is(m, "psx"))))
            continue;
        if (is_hotkeys)
            hotkeys_drawn = true;
        if (audio) {
            place(ImVec2(right_x, right_bottom + gap));
            char id[96];
            // The section name goes into the id because two children with one id would share their
            // window.
            std::snprintf(id, sizeof id, "set_r_%s", *name);
            ImGui::BeginChild(id, ImVec2(column, 0.0f), ImGuiChildFlags_AutoResizeY, kTransparent);
            row->draw(m, t);
            ImGui::EndChild();
            right_bottom = ImGui::GetItemRectMax().y;
        } else {
            // Without an audio section there is no stack to join, so the row is drawn at the
            // current cursor and counts towards the left column's height.
            row->draw(m, t);
            left_bottom = std::max(left_bottom, ImGui::GetItemRectMax().y);
        }
    }
    if (video || audio)
        place(ImVec2(top.x, std::max(left_bottom, right_bottom) + gap));
    if (hotkeys && !hotkeys_drawn)
        hotkeys->draw(m, t);
}

} // extern "C"
