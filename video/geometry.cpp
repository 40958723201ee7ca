// The fit of the picture into the window, and the host link the presenters
// read their settings through.
#include "video/video.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

video_host_link g_link;

} // namespace

// The struct is copied, so the caller's need not outlive the call. Null clears the link, and
// video_host then returns an empty struct, not a null pointer.
extern "C" void video_set_host_link(const video_host_link *link)
{
    if (link)
        g_link = *link;
    else
        std::memset(&g_link, 0, sizeof g_link);
}

extern "C" const video_host_link *video_host(void) { return &g_link; }

extern "C" void video_read_settings(video_settings *out)
{
    std::memset(out, 0, sizeof *out);
    // Defaults are filled in before the host is asked, so they stand when no settings callback is
    // linked.
    out->display_aspect = 0;
    out->mode7_scale = 1;
    if (g_link.settings)
        g_link.settings(out);
}

extern "C" void video_aspect_ratio(int aspect, int *numerator, int *denominator)
{
    static const int rows[3][2] = {{7, 6}, {1, 1}, {7, 8}};
    // An unknown aspect falls back to the first row, 7:6.
    if (aspect < 0 || aspect > 2)
        aspect = 0;
    *numerator = rows[aspect][0];
    *denominator = rows[aspect][1];
}

extern "C" void present_viewport(int src_w, int src_h, int drawable_w, int drawable_h, int aspect,
                                 int ignore_aspect, int integer_scaling, video_viewport *out)
{
    if (!out)
        return;
    out->x = 0;
    out->y = 0;
    // At least 1 x 1, even for an empty window.
    out->width = std::max(1, drawable_w);
    out->height = std::max(1, drawable_h);
    if (ignore_aspect || src_w < 1 || src_h < 1 || drawable_w < 1 || drawable_h < 1)
        return;
    int num = 1, den = 1;
    video_aspect_ratio(aspect, &num, &den);
    // g is the source width after aspect correction. 256 x 224 at 7:6 in a 1280 x 720 window gives
    // g = 298.67 and s = 3.21, so the picture is 960 x 720 at x = 160.
    const double g = (double)src_w * num / den;
    const double h = (double)src_h;
    double s = std::min(drawable_w / g, drawable_h / h);
    // Integer scaling rounds that example down to 3, giving 896 x 672 at (192, 24). Below 1 the
    // fraction is kept so that the picture still fits.
    if (integer_scaling && s >= 1.0) {
        const double whole = std::floor(s);
        if (whole > 0)
            s = whole;
    }
    int width = (int)(s * g + 0.5);
    int height = (int)(s * h + 0.5);
    if (!integer_scaling) {
        // A gap narrower than one source pixel's share is rounding, not
        // letterbox: close it.
        const int gap_w = drawable_w - width;
        // The limit is one source pixel's share, rounded up: for 1280 over 256 columns, gaps of up
        // to 5 pixels are closed.
        if (gap_w > 0 && gap_w <= (drawable_w + src_w - 1) / src_w)
            width = drawable_w;
        const int gap_h = drawable_h - height;
        if (gap_h > 0 && gap_h <= (drawable_h + src_h - 1) / src_h)
            height = drawable_h;
    }
    out->width = width;
    out->height = height;
    // Centres the picture; the spare pixel of an odd gap falls on the far side.
    out->x = (drawable_w - width) / 2;
    out->y = (drawable_h - height) / 2;
}
