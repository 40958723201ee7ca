// Picture size rules, window scale and placement, the hit test and the
// renderer list.
#include "host/run/run.h"

#include <cstdio>
#include <cstring>

extern "C" {

// Each side is judged alone and falls back to its default, not to the nearest limit: 900x224 with
// widescreen becomes 256x224.
void host_picture_clamp(int *width, int *height, int widescreen_allowed)
{
    const int limit = widescreen_allowed ? 800 : 2048;
    if (*width < 1 || *width > limit)
        *width = 256;
    if (*height < 1 || *height > 240)
        *height = 224;
}

// A quarter of the base size is added before dividing, so a scale may overshoot the area by that
// much. With w1 at 256 and 1000 usable pixels, 1064 / 256 gives 4, although 4 x 256 is 1024. A
// small area can give 0.
int host_window_scale_limit(int usable_w, int usable_h, int top, int left, int bottom, int right, int w1, int h1)
{
    // Also keeps the divisions below from dividing by zero.
    if (w1 < 1 || h1 < 1)
        return 10;
    const int by_width = (w1 / 4 + usable_w - left - right) / w1;
    const int by_height = (h1 / 4 + usable_h - top - bottom) / h1;
    return by_width < by_height ? by_width : by_height;
}

void host_window_place(int area_x, int area_y, int area_w, int area_h, int top, int left, int bottom, int right,
                       int win_w, int win_h, int centre_x, int centre_y, int *x, int *y)
{
    int px = centre_x - win_w / 2;
    int py = centre_y - win_h / 2;
    const int x_low = area_x + left, x_high = area_x + area_w - win_w - left - right;
    const int y_low = area_y + top, y_high = area_y + area_h - win_h - top - bottom;
    // The upper limit is applied first and the lower one last, so the lower one wins when the
    // window is larger than the area. A window 800 wide in an area of 640 at 0 without borders has
    // x_high -160 and x_low 0, and lands at 0.
    if (px > x_high)
        px = x_high;
    if (px < x_low)
        px = x_low;
    if (py > y_high)
        py = y_high;
    if (py < y_low)
        py = y_low;
    *x = px;
    *y = py;
}

int host_hit_test_at(int x, int y, int width, int height, int fullscreen, int ctrl_held)
{
    // Fullscreen is tested before Ctrl, so holding Ctrl there does not make the picture draggable.
    if (fullscreen)
        return HOST_HIT_NORMAL;
    if (ctrl_held)
        return HOST_HIT_DRAGGABLE;
    const int border = 20;
    // The window splits into three bands by y, each split again by x. At 640x480 the point (630,
    // 200) is in the middle band and past 620, so it is the right edge.
    if (y < border)
        return x < border ? HOST_HIT_TOPLEFT : x < width - border ? HOST_HIT_TOP : HOST_HIT_TOPRIGHT;
    if (y < height - border)
        return x < border ? HOST_HIT_LEFT : x < width - border ? HOST_HIT_NORMAL : HOST_HIT_RIGHT;
    return x < border ? HOST_HIT_BOTTOMLEFT : x < width - border ? HOST_HIT_BOTTOM : HOST_HIT_BOTTOMRIGHT;
}

int host_renderer_list_build(host_renderer_row *rows, const char *const *drivers, int driver_count)
{
    static const struct {
        const char *id, *label;
    } kLabels[] = {
        {"direct3d", "Direct3D 9"}, {"direct3d11", "Direct3D 11"}, {"direct3d12", "Direct3D 12"},
        {"vulkan", "Vulkan"}, {"metal", "Metal"}, {"gpu", "SDL3_GPU"}, {"software", "Software"},
    };
    int count = 0;
    // Names longer than 31 characters are cut to fit the row and stay terminated.
    auto add = [&](const char *id, const char *label) {
        std::snprintf(rows[count].id, sizeof rows[count].id, "%s", id);
        std::snprintf(rows[count].label, sizeof rows[count].label, "%s", label);
        ++count;
    };
    // These two rows are written without a bounds check, so the caller's array needs room for them
    // even with no drivers; HOST_RENDERER_ROWS entries are enough for any list.
    add("auto", "Auto");
    add("opengl", "OpenGL");
    for (int i = 0; i < driver_count && count < HOST_RENDERER_ROWS; ++i) {
        const char *id = drivers[i];
        if (!id || !std::strcmp(id, "opengl") || !std::strcmp(id, "opengles2") || !std::strcmp(id, "opengles"))
            continue;
        // A driver absent from the table is shown under its own id.
        const char *label = id;
        for (const auto &row : kLabels)
            if (!std::strcmp(row.id, id))
                label = row.label;
        add(id, label);
    }
    return count;
}

int host_renderer_row_of(const host_renderer_row *rows, int count, const char *id)
{
    for (int i = 0; id && i < count; ++i)
        if (!std::strcmp(rows[i].id, id))
            return i;
    // Row 0 is "auto" in a list built above, so a null or unknown id selects that.
    return 0;
}

} // extern "C"
