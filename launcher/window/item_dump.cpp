// The item dump for page tests: with VENDREL_TEST_ITEM_RECTS naming a file,
// every frame's labelled items and drawn texts are written there with their
// rectangles in window coordinates. Off otherwise.
#include "launcher/window/window.h"
#include "launcher/window/window_internal.h"

#include "base/text/text.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern void (*vendrel_imgui_item_add)(ImGuiContext *, ImGuiID, const ImRect &);
extern void (*vendrel_imgui_item_info)(ImGuiContext *, ImGuiID, const char *);

namespace {

struct dump_state {
    bool on = false;
    std::string path;
    const launcher_platform *platform = nullptr;
    ImGuiID last_id = 0;
    ImRect last_rect;
    std::string frame;
    std::string last, before_last; // the two frames written last
    unsigned long frames = 0;
} g_dump;

float ratio()
{
    float r = g_dump.platform ? g_dump.platform->window_units_per_logical : 1.0f;
    return r > 0.0f ? r : 1.0f;
}

// Tabs and line breaks would break the line format.
std::string clean(const char *text)
{
    std::string s = text ? text : "";
    for (char &c : s)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return s;
}

bool find_item(const std::string &frame, const char *label, float rect[4])
{
    const std::string head = std::string("item\t") + clean(label) + "\t";
    for (size_t at = frame.find(head); at != std::string::npos; at = frame.find(head, at + 1)) {
        if (at != 0 && frame[at - 1] != '\n')
            continue;
        if (std::sscanf(frame.c_str() + at + head.size(), "%f\t%f\t%f\t%f", &rect[0], &rect[1], &rect[2],
                        &rect[3]) == 4)
            return true;
    }
    return false;
}

void add_line(const char *kind, const char *text, float x0, float y0, float x1, float y1)
{
    float r = ratio();
    char rect[128];
    std::snprintf(rect, sizeof rect, "\t%.1f\t%.1f\t%.1f\t%.1f\n", x0 * r, y0 * r, x1 * r, y1 * r);
    g_dump.frame += kind;
    g_dump.frame += '\t';
    g_dump.frame += clean(text);
    g_dump.frame += rect;
}

void on_item_add(ImGuiContext *, ImGuiID id, const ImRect &bb)
{
    g_dump.last_id = id;
    g_dump.last_rect = bb;
}

void on_item_info(ImGuiContext *, ImGuiID id, const char *label)
{
    if (!g_dump.on || id != g_dump.last_id || !label)
        return;
    const ImRect &bb = g_dump.last_rect;
    add_line("item", label, bb.Min.x, bb.Min.y, bb.Max.x, bb.Max.y);
}

} // namespace

extern "C" {

void item_dump_install(void)
{
    vendrel_imgui_item_add = on_item_add;
    vendrel_imgui_item_info = on_item_info;
}

void item_dump_begin(launcher_platform *platform)
{
    const char *path = std::getenv("VENDREL_TEST_ITEM_RECTS");
    g_dump = dump_state{};
    if (!path || !*path || !ImGui::GetCurrentContext())
        return;
    g_dump.on = true;
    g_dump.path = path;
    g_dump.platform = platform;
    item_dump_install();
    ImGui::GetCurrentContext()->TestEngineHookItems = true;
}

void item_dump_text(const char *text, float x0, float y0, float x1, float y1)
{
    if (g_dump.on)
        add_line("text", text, x0, y0, x1, y1);
}

void item_dump_item(const char *label, float x0, float y0, float x1, float y1)
{
    if (g_dump.on)
        add_line("item", label, x0, y0, x1, y1);
}

void item_dump_end_frame(void)
{
    if (!g_dump.on)
        return;
    char head[64];
    std::snprintf(head, sizeof head, "frame\t%lu\n", ++g_dump.frames);
    std::string out = head + g_dump.frame;
    file_write_replace(g_dump.path.c_str(), out.data(), out.size());
    g_dump.before_last.swap(g_dump.last);
    g_dump.last.swap(g_dump.frame);
    g_dump.frame.clear();
}

int item_dump_drawn(const char *label)
{
    float rect[4];
    return g_dump.on && label && find_item(g_dump.last, label, rect) ? 1 : 0;
}

int item_dump_settled_centre(const char *label, float *x, float *y)
{
    float now[4], before[4];
    if (!g_dump.on || !label || !find_item(g_dump.last, label, now) || !find_item(g_dump.before_last, label, before))
        return 0;
    for (int i = 0; i < 4; ++i)
        if (now[i] != before[i])
            return 0;
    *x = (now[0] + now[2]) / 2;
    *y = (now[1] + now[3]) / 2;
    return 1;
}

void item_dump_end(void)
{
    if (g_dump.on && ImGui::GetCurrentContext())
        ImGui::GetCurrentContext()->TestEngineHookItems = false;
    vendrel_imgui_item_add = nullptr;
    vendrel_imgui_item_info = nullptr;
    g_dump = dump_state{};
}

} // extern "C"
