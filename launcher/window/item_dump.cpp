// The item dump for page tests: with VENDREL_TEST_ITEM_RECTS naming a file,
// every frame's labelled items and drawn texts are written there with their
// rectangles in window coordinates. A script that waits for an item keeps
// the frames in memory without the file. Off otherwise.
#include "launcher/window/window.h"
#include "launcher/window/window_internal.h"

#include "base/text/text.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Collects labelled rectangles as tab-separated lines and searches the last finished frame for
// them. One hook stores an item's rectangle, and the other writes the line when a label arrives
// for the same id; callers can also add text and item lines themselves. Ending a frame turns the
// gathered lines into the searchable copy and, if a path is set, hands that copy to the file
// writer. The hooks are put in place by beginning a dump and taken out by ending it.
extern void (*vendrel_imgui_item_add)(ImGuiContext *, ImGuiID, const ImRect &);
extern void (*vendrel_imgui_item_info)(ImGuiContext *, ImGuiID, const char *);

namespace {

struct dump_state {
    bool on = false;
    std::string path;
    // Kept by pointer and read for each line, so the platform must outlive the dump, and a metrics
    // refresh takes effect at once.
    const launcher_platform *platform = nullptr;
    ImGuiID last_id = 0;
    ImRect last_rect;
    std::string frame;
    std::string last; // the last finished frame, for the script's waits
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

void add_line(const char *kind, const char *text, float x0, float y0, float x1, float y1)
{
    float r = ratio();
    char rect[128];
    // Window units, to one decimal: 100 at a factor of 1.5 is written as 150.0. The search reads
    // these digits back, so a script compares rounded rectangles.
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
    // A label whose id differs from the stored one is dropped, since the rectangle belongs to
    // another item.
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
    bool to_file = path && *path;
    // The script must be loaded by now, because its commands are searched for waits on items.
    if ((!to_file && !zov_script_waits_for_items()) || !ImGui::GetCurrentContext())
        return;
    g_dump.on = true;
    if (to_file)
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
    g_dump.last = head + g_dump.frame;
    if (!g_dump.path.empty())
        file_write_replace(g_dump.path.c_str(), g_dump.last.data(), g_dump.last.size());
    g_dump.frame.clear();
}

int item_dump_find(const char *kind, const char *label, float rect[4])
{
    return item_dump_find_nth(kind, label, 1, rect);
}

int item_dump_find_nth(const char *kind, const char *label, int nth, float rect[4])
{
    if (!g_dump.on || !kind || !label || nth < 1)
        return 0;
    // The label is cleaned as it was when written, and the closing tab keeps "Play" from matching
    // "Player".
    const std::string head = std::string(kind) + '\t' + clean(label) + '\t';
    const std::string &all = g_dump.last;
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find('\n', at);
        if (end == std::string::npos)
            end = all.size();
        if (all.compare(at, head.size(), head) == 0) {
            float r[4] = {0, 0, 0, 0};
            // Each matching line with four numbers lowers nth: a search for the second goes from 2
            // to 1, then to 0 and returns.
            if (std::sscanf(all.c_str() + at + head.size(), "%f\t%f\t%f\t%f", &r[0], &r[1], &r[2], &r[3]) == 4 &&
                --nth == 0) {
                if (rect)
                    std::memcpy(rect, r, sizeof r);
                return 1;
            }
        }
        at = end + 1;
    }
    return 0;
}

void item_dump_end(void)
{
    // The context may already be gone; the hooks and the state are cleared either way.
    if (g_dump.on && ImGui::GetCurrentContext())
        ImGui::GetCurrentContext()->TestEngineHookItems = false;
    vendrel_imgui_item_add = nullptr;
    vendrel_imgui_item_info = nullptr;
    g_dump = dump_state{};
}

} // extern "C"
