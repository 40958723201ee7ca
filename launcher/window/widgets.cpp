// Drawing and text helpers the pages share; colours by role from the theme.
#include "launcher/window/window.h"

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Gives the published theme, or a default built once on first need, so the drawing helpers never
// have to test for null. The reference follows the published pointer; fetch it anew in each call.
const launcher_theme &theme()
{
    static const launcher_theme fallback = launcher_theme_for_family(nullptr);
    const launcher_theme *t = launcher_current_theme();
    return t ? *t : fallback;
}

// ImGui multiplies in the current style alpha here, so shapes drawn by hand fade together with
// ordinary ImGui items.
ImU32 col(launcher_color c) { return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, c.a)); }

ImTextureRef tex_ref(const launcher_texture &t) { return ImTextureRef((ImTextureID)(intptr_t)t.id); }

// The positive sizes matter as much as the id: the fitting code divides by both.
bool loaded(const launcher_texture &t) { return t.id != 0 && t.width > 0 && t.height > 0; }

// Reports a drawn text at the given screen rectangle to the item dump.
void report_text(const char *text, ImVec2 p0, ImVec2 p1) { item_dump_text(text, p0.x, p0.y, p1.x, p1.y); }

float measure_current_font(const char *text, void *) { return ImGui::CalcTextSize(text).x; }

// Holds the text behind the pointer launcher_asset_path returns.
std::string g_asset_path;

} // namespace

// Layers of rounded rectangles that fade outwards from the box.
void draw_soft_glow(ImDrawList *list, ImVec2 p0, ImVec2 p1, float rounding, launcher_color colour, float strength,
                    int layers)
{
    // Runs from the outermost layer inwards. With six layers the first grows 12 pixels at a sixth
    // of the peak alpha and the last grows 2 pixels at the full peak, a tenth of the colour's
    // alpha times strength. The overlap adds up towards the box.
    for (int k = layers; k >= 1; --k) {
        float grow = 2.0f * (float)k;
        launcher_color c = colour;
        c.a *= (float)(layers - k + 1) * strength * 0.1f / (float)layers;
        list->AddRectFilled(ImVec2(p0.x - grow, p0.y - grow), ImVec2(p1.x + grow, p1.y + grow), col(c),
                            rounding + grow);
    }
}

extern "C" {

// Unformatted, so a percent sign in a file name prints as itself. The rectangle is that of the
// last item, so it must be read before another item is submitted.
void launcher_text(const char *text)
{
    ImGui::TextUnformatted(text ? text : "");
    report_text(text ? text : "", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

void launcher_text_colored(launcher_color colour, const char *text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(colour.r, colour.g, colour.b, colour.a));
    launcher_text(text);
    ImGui::PopStyleColor();
}

// Places the letters one at a time to get wider spacing than the font gives. It steps by bytes, so
// headings have to be plain ASCII.
void section_heading_draw(const char *text)
{
    if (!text)
        text = "";
    const launcher_theme &t = theme();
    ImDrawList *list = ImGui::GetWindowDrawList();
    ImVec2 p = ImGui::GetCursorScreenPos();
    float fs = ImGui::GetFontSize();
    list->AddRectFilled(ImVec2(p.x, p.y + 0.12f * fs), ImVec2(p.x + 3.0f, p.y + 0.9f * fs), col(t.link), 1.5f);
    float x = p.x + 10.0f;
    float end = x;
    for (const char *c = text; *c; ++c) {
        char one[2] = {*c, 0};
        list->AddText(ImVec2(x, p.y), col(t.link), one);
        float w = ImGui::CalcTextSize(one).x;
        // The end is noted before the 2.2 pixel gap is added, so the reserved width stops at the
        // last letter.
        end = x + w;
        x = end + 2.2f;
    }
    // Draw list calls do not move the layout cursor; this item reserves the room the heading took.
    ImGui::Dummy(ImVec2(end - p.x, fs));
    report_text(text, p, ImVec2(end, p.y + fs));
    ImGui::Spacing();
}


// An invisible button handles input and layout, and the look is painted over its rectangle. Width
// and height must not be zero, which InvisibleButton asserts against. Returns 1 only in the frame
// of a click on an enabled button.
int accent_button(const char *id, const char *label, float width, float height, int enabled, int play_triangle)
{
    const launcher_theme &t = theme();
    ImVec2 size(width, height);
    bool clicked = false, hovered = false;
    if (enabled) {
        clicked = ImGui::InvisibleButton(id, size);
        hovered = ImGui::IsItemHovered();
    } else {
        // Submitting the button even when disabled keeps the layout the same and gives the
        // painting below its rectangle.
        ImGui::BeginDisabled(true);
        ImGui::InvisibleButton(id, size);
        ImGui::EndDisabled();
    }
    ImVec2 p0 = ImGui::GetItemRectMin(), p1 = ImGui::GetItemRectMax();
    ImDrawList *list = ImGui::GetWindowDrawList();
    float r = t.frame_rounding;
    draw_soft_glow(list, p0, p1, r, t.accent, hovered ? 1.1f : 1.0f, 6);
    list->AddRectFilled(p0, p1, col(t.accent_deep), r);
    list->PushClipRect(p0, p1, true);
    list->AddRectFilledMultiColor(p0, p1, col(t.accent), col(t.accent), col(t.accent_deep), col(t.accent_deep));
    list->PopClipRect();
    launcher_color outline = t.accent;
    outline.a *= hovered ? 0.9f : 0.5f;
    list->AddRect(p0, p1, col(outline), r, 0, 1.0f);
    // The item queries still refer to the button, since draw list calls submit no items. The ring
    // shows only while keyboard or gamepad navigation has its cursor visible.
    if (ImGui::IsItemFocused() && ImGui::GetCurrentContext()->NavCursorVisible)
        list->AddRect(ImVec2(p0.x - 2, p0.y - 2), ImVec2(p1.x + 2, p1.y + 2), col(t.focus), r + 2, 0,
                      t.focus_outline);
    // Stops at "##", ImGui's mark for a hidden id suffix, so "Play##main" is measured and drawn as
    // "Play".
    const char *shown_end = ImGui::FindRenderedTextEnd(label ? label : "");
    ImVec2 text = ImGui::CalcTextSize(label ? label : "", shown_end);
    // The triangle takes 11 pixels and the gap 10. In a button 200 wide with text 79 wide, the
    // content is 100, so the triangle starts at 50 and the text at 71.
    float content = text.x + (play_triangle ? 21.0f : 0.0f);
    float left = p0.x + (p1.x - p0.x - content) * 0.5f;
    float mid = (p0.y + p1.y) * 0.5f;
    if (play_triangle) {
        list->AddTriangleFilled(ImVec2(left, mid - 6.05f), ImVec2(left + 11.0f, mid), ImVec2(left, mid + 6.05f),
                                col(t.white));
        left += 21.0f;
    }
    ImVec2 tp(left, mid - text.y * 0.5f);
    list->AddText(tp, col(t.white), label ? label : "", shown_end);
    return clicked && enabled;
}

// Takes the height before the width. The picture keeps its proportions and is centred across the
// width: 600 by 800 in a box 200 wide and 400 high would need 300 of width, so it shrinks to 200
// by about 267 and reserves just that height.
void cover_image_draw(launcher_texture texture, float h, float w)
{
    const launcher_theme &t = theme();
    ImDrawList *list = ImGui::GetWindowDrawList();
    if (loaded(texture)) {
        float W = (float)texture.width, H = (float)texture.height;
        float dw = h * W / H, dh = h;
        if (dw > w) {
            dw = w;
            dh = w * H / W;
        }
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (w - dw) * 0.5f);
        ImVec2 p0 = ImGui::GetCursorScreenPos();
        ImVec2 p1(p0.x + dw, p0.y + dh);
        list->AddImageRounded(tex_ref(texture), p0, p1, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4.0f);
        list->AddRect(p0, p1, col(t.border), 4.0f, 0, 1.0f);
        ImGui::Dummy(ImVec2(dw, dh));
        return;
    }
    // With no usable texture a drawn figure takes its place, all sizes being fractions of the card
    // so it scales as one. A height of 200 with enough width gives a card 144 wide.
    float c = std::min(w, 0.72f * h);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (w - c) * 0.5f);
    ImVec2 b0 = ImGui::GetCursorScreenPos();
    ImVec2 b1(b0.x + c, b0.y + h);
    list->AddRectFilled(b0, b1, col(t.panel_raised), 6.0f);
    list->AddRect(b0, b1, col(t.border), 6.0f, 0, 1.0f);
    float lw = 0.52f * c, lh = 1.04f * lw;
    float x0 = b0.x + (c - lw) * 0.5f, y0 = b0.y + (h - lh) * 0.5f;
    float x1 = x0 + lw, y1 = y0 + lh;
    list->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y1), col(t.accent_deep), 0.1f * lw);
    for (int i = 0; i < 3; ++i) {
        // The tabs start at 0.2, 0.44 and 0.68 of the body's width and are 0.12 wide, so the last
        // ends at 0.8 and the row is centred.
        float cx = x0 + (0.2f + 0.24f * (float)i) * lw;
        list->AddRectFilled(ImVec2(cx, y0 - 0.05f * lh), ImVec2(cx + 0.12f * lw, y0 + 0.1f * lh), col(t.accent),
                            0.03f * lw);
    }
    list->AddRectFilled(ImVec2(x0 + 0.16f * lw, y0 + 0.3f * lh), ImVec2(x1 - 0.16f * lw, y1 - 0.16f * lh),
                        col(t.panel), 0.04f * lw);
    ImGui::Dummy(ImVec2(c, h));
}

// Scales up as well as down: 100 by 50 in a 200 by 200 box becomes 200 by 100. A missing texture
// reserves the full box instead.
void texture_fit_draw(launcher_texture texture, float w, float h)
{
    if (!loaded(texture)) {
        ImGui::Dummy(ImVec2(w, h));
        return;
    }
    float s = std::min(w / (float)texture.width, h / (float)texture.height);
    ImGui::Image(tex_ref(texture), ImVec2((float)texture.width * s, (float)texture.height * s));
}

// Scales the colour's own alpha rather than replacing it, so 0.5 on a half transparent colour
// gives a quarter.
uint32_t colour_with_alpha(launcher_color colour, float alpha)
{
    colour.a *= alpha;
    return col(colour);
}

// Draws a tick or a cross in a square one font size wide, so it lines up with text beside it. A
// null theme means the current one.
void verdict_mark_draw(int good, const launcher_theme *t)
{
    const launcher_theme &th = t ? *t : theme();
    ImDrawList *list = ImGui::GetWindowDrawList();
    ImVec2 p = ImGui::GetCursorScreenPos();
    float fs = ImGui::GetFontSize();
    float m = p.y + fs * 0.5f;
    if (good) {
        ImVec2 pts[3] = {ImVec2(p.x + 0.16f * fs, m), ImVec2(p.x + 0.4f * fs, m + 0.26f * fs),
                         ImVec2(p.x + 0.84f * fs, m - 0.26f * fs)};
        list->AddPolyline(pts, 3, col(th.success), 0, 2.0f);
    } else {
        list->AddLine(ImVec2(p.x + 0.22f * fs, m - 0.24f * fs), ImVec2(p.x + 0.78f * fs, m + 0.24f * fs),
                      col(th.warning), 2.0f);
        list->AddLine(ImVec2(p.x + 0.78f * fs, m - 0.24f * fs), ImVec2(p.x + 0.22f * fs, m + 0.24f * fs),
                      col(th.warning), 2.0f);
    }
    ImGui::Dummy(ImVec2(fs, fs));
}

// Drops characters from the front until an ellipsis and the rest fit, which keeps the end of a
// path readable. If each character measures 1, "abcdef" at width 4 tries tails from "bcdef" on and
// settles on "…def". The measuring function is passed in, so the logic needs no font.
const char *text_fit_leading_ellipsis_with(const char *text, float width, char *out, size_t size,
                                           float (*measure)(const char *, void *), void *user)
{
    if (!out || !size)
        return out;
    if (!text)
        text = "";
    static const char kEllipsis[] = "\xE2\x80\xA6";
    if (measure(text, user) <= width) {
        std::snprintf(out, size, "%s", text);
        return out;
    }
    size_t n = std::strlen(text);
    char candidate[320];
    for (size_t i = 1; i < n; ++i) {
        // Whole characters only: never start inside a UTF-8 sequence.
        if (((unsigned char)text[i] & 0xC0) == 0x80)
            continue;
        std::snprintf(candidate, sizeof candidate, "%s%s", kEllipsis, text + i);
        if (measure(candidate, user) <= width) {
            std::snprintf(out, size, "%s", candidate);
            return out;
        }
    }
    // Reached when no tail fits, or the text is too short to have one; the ellipsis is written
    // even if it is wider than asked.
    std::snprintf(out, size, "%s", kEllipsis);
    return out;
}

// Measures with the font current now, so call it with the font that will draw the text.
const char *text_fit_leading_ellipsis(const char *text, float width, char *out, size_t size)
{
    return text_fit_leading_ellipsis_with(text, width, out, size, measure_current_font, nullptr);
}

// Changes the buffer in place and passes null through. Only A to Z change, so UTF-8 bytes survive
// whatever the locale.
char *ascii_lower_copy(char *text)
{
    for (char *c = text; c && *c; ++c)
        if (*c >= 'A' && *c <= 'Z')
            *c = (char)(*c - 'A' + 'a');
    return text;
}

// Joins a relative path to the base and leaves an absolute one alone: "img\a.png" with base
// "C:\app" gives "C:/app/img/a.png". "C:img" counts as relative, having no slash after the colon.
// A result longer than the buffer is cut.
void launcher_asset_path_to(const char *path, const char *base, char *out, size_t size)
{
    std::string p = path ? path : "";
    // Done first, so the tests for an absolute path need to know one kind of slash.
    std::replace(p.begin(), p.end(), '\\', '/');
    bool absolute = (!p.empty() && p[0] == '/') ||
                    (p.size() >= 3 && std::isalpha((unsigned char)p[0]) && p[1] == ':' && p[2] == '/');
    std::string result;
    if (absolute) {
        result = p;
    } else {
        std::string b = base ? base : "";
        std::replace(b.begin(), b.end(), '\\', '/');
        if (!b.empty() && !p.empty() && b.back() != '/')
            b += '/';
        result = b + p;
    }
    if (out && size)
        std::snprintf(out, size, "%s", result.c_str());
}

// The pointer is good until the next call, which overwrites the shared string; copy it to keep two
// paths at once.
const char *launcher_asset_path(const char *path)
{
    const char *base = SDL_GetBasePath();
    char buf[4096];
    launcher_asset_path_to(path, base ? base : "", buf, sizeof buf);
    g_asset_path = buf;
    return g_asset_path.c_str();
}

// Restates display size and mouse position in logical units when window units differ from them. It
// must run before ImGui::NewFrame, which reads these values.
void launcher_mouse_scale_fixup(launcher_platform *p)
{
    if (!p || !p->window || p->window_units_per_logical == 1.0f || p->logical_width < 1 || p->logical_height < 1)
        return;
    ImGuiIO &io = ImGui::GetIO();
    if (SDL_GetWindowFlags(p->window) & SDL_WINDOW_MINIMIZED) {
        io.DisplaySize = ImVec2(0, 0);
        return;
    }
    io.DisplaySize = ImVec2((float)p->logical_width, (float)p->logical_height);
    io.DisplayFramebufferScale = ImVec2(p->ui_scale, p->ui_scale);
    const char *driver = SDL_GetCurrentVideoDriver();
    static const char *const kGlobalMouse[] = {"windows", "cocoa", "x11", "DIVE", "VMAN"};
    bool global = false;
    for (const char *d : kGlobalMouse)
        global = global || (driver && std::strcmp(driver, d) == 0);
    // On other drivers, or without keyboard focus, the mouse events already queued are left as
    // they are.
    if (!global || SDL_GetKeyboardFocus() != p->window)
        return;
    int wx = 0, wy = 0;
    float gx = 0, gy = 0;
    SDL_GetWindowPosition(p->window, &wx, &wy);
    SDL_GetGlobalMouseState(&gx, &gy);
    // With the window at x 100, the pointer at 400 and 1.5 window units per logical unit, ImGui
    // gets 200.
    io.AddMousePosEvent((gx - (float)wx) / p->window_units_per_logical, (gy - (float)wy) / p->window_units_per_logical);
}

int display_layout_is_rich(const launcher_model *m)
{
    if (!m)
        return 0;
    const launcher_host_config &h = m->host;
    // An offered renderer choice drops out only when an id list is given but holds no entries;
    // with no list the offer stands.
    bool renderer = h.renderer_choice_offered && !(h.renderer_ids && h.renderer_count < 1);
    return h.window_size_offered || renderer || h.resolutions_offered || h.antialiasing_offered ||
           h.texture_filtering_offered || h.screen_model_offered || h.scanlines_offered || h.fmv_filter_offered ||
           h.frame_interpolation_offered || h.skip_fmvs_offered || h.rewind_offered;
}

} // extern "C"
