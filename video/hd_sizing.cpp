// How large the HD Mode 7 renderer draws: the full raster or the viewport,
// halved until the result, supersample and coordinate textures fit the
// driver's texture limit and the byte budget together.
#include "video/video.h"

extern "C" int hd_gpu_target_size(uint32_t span, uint32_t lines, int scale, int viewport_w, int viewport_h,
                                  int visible_samples, uint64_t budget, int max_texture, int supersample,
                                  int *width, int *height)
{
    if (span < 1 || span > 1024 || lines < 1 || lines > 512 || scale < 1 || scale > 64 || budget < 4 ||
        max_texture < 1)
        return 0;
    const uint64_t coord = 4ull * (span + 1); // the coordinate texture's row beside each target row
    const uint64_t max = (uint64_t)max_texture;
    uint64_t w = (uint64_t)scale * span, h = (uint64_t)scale * lines;
    while (w > max || h > max || h * (w + coord) * 4 > budget) {
        if (w == 1 && h == 1)
            return 0;
        w = w / 2 ? w / 2 : 1;
        h = h / 2 ? h / 2 : 1;
    }
    if (visible_samples) {
        if (viewport_w <= 0 || viewport_h <= 0 || (uint64_t)viewport_w > max || (uint64_t)viewport_h > max)
            return 0;
        w = (uint64_t)viewport_w;
        h = (uint64_t)viewport_h;
        if (h * (w + coord) * 4 > budget)
            return 0;
    }
    const uint64_t m = supersample < 1 ? 1 : (uint64_t)supersample;
    const uint64_t f = m == 1 ? 1 : m * m + 1; // the supersample texture is m x m the target
    while (max / m < w || max / m < h || h * (w * f + 4 * m * (span + 1)) * 4 > budget) {
        if (w == 1 && h == 1)
            return 0;
        w = w / 2 ? w / 2 : 1;
        h = h / 2 ? h / 2 : 1;
    }
    if (width)
        *width = (int)w;
    if (height)
        *height = (int)h;
    return 1;
}
