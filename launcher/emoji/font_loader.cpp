// The cache's bitmaps as coloured glyphs of the UI font: a font source whose
// loader answers the private-use code points of valid cache entries and
// packs their pixels into the atlas when a glyph is first drawn.
#include "launcher/emoji/emoji.h"
#include "launcher/emoji/emoji_internal.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

static_assert(sizeof(ImWchar) == 4, "the emoji code points need 32-bit ImWchar (IMGUI_USE_WCHAR32)");

namespace {

constexpr uint32_t kLastCodepoint = EMOJI_CODEPOINT_BASE + EMOJI_CACHE_MAX_ENTRIES - 1;

const emoji_image *valid_bitmap(ImWchar codepoint, std::string_view *cluster)
{
    if (codepoint < EMOJI_CODEPOINT_BASE || codepoint > kLastCodepoint)
        return nullptr;
    const emoji_image *bitmap = nullptr;
    if (!emoji_detail::cache_lookup(codepoint, cluster, &bitmap))
        return nullptr;
    return bitmap;
}

bool contains_glyph(ImFontAtlas *, ImFontConfig *, ImWchar codepoint) { return valid_bitmap(codepoint, nullptr); }

bool load_glyph(ImFontAtlas *atlas, ImFontConfig *src, ImFontBaked *baked, void *, ImWchar codepoint,
                ImFontGlyph *out_glyph, float *out_advance_x)
{
    std::string_view cluster;
    const emoji_image *cached = valid_bitmap(codepoint, &cluster);
    if (!cached)
        return false;
    float density = src->RasterizerDensity * baked->RasterizerDensity;
    if (!(density > 0.0f))
        density = 1.0f;
    int pixel_size = (int)std::floor(baked->Size * density + 0.5f);

    if (out_advance_x) {
        // Metrics only: the width the bitmap will have at this size.
        int width = cached->width;
        if (pixel_size != emoji_glyph_cache_pixel_size())
            width = (int)std::floor((double)pixel_size * cached->width / cached->height + 0.5);
        *out_advance_x = (float)width / density + 1.0f;
        return true;
    }

    // Another size than the cache's (another density or font size) is
    // rendered for this bake only.
    emoji_image own{};
    const emoji_image *image = cached;
    if (pixel_size != emoji_glyph_cache_pixel_size()) {
        if (!emoji_detail::render_for_bake(cluster, pixel_size, &own))
            return false;
        image = &own;
    }
    bool packed = false;
    ImFontAtlasRectId pack_id = ImFontAtlasPackAddRect(atlas, image->width, image->height);
    if (pack_id != ImFontAtlasRectId_Invalid) {
        ImTextureRect *r = ImFontAtlasPackGetRect(atlas, pack_id);
        float w = (float)image->width / density, h = (float)image->height / density;
        out_glyph->Codepoint = codepoint;
        out_glyph->AdvanceX = w + 1.0f;
        out_glyph->X0 = 0.0f;
        out_glyph->Y0 = (baked->Size - h) / 2.0f;
        out_glyph->X1 = w;
        out_glyph->Y1 = out_glyph->Y0 + h;
        out_glyph->Visible = true;
        out_glyph->Colored = true;
        out_glyph->PackId = pack_id;
        ImFontAtlasBakedSetFontGlyphBitmap(atlas, baked, src, out_glyph, r, image->pixels, ImTextureFormat_RGBA32,
                                           image->width * 4);
        packed = true;
    }
    emoji_image_free(&own);
    return packed;
}

const ImFontLoader *emoji_loader()
{
    static ImFontLoader loader = [] {
        ImFontLoader l;
        l.Name = "vendrel colour emoji";
        l.FontSrcContainsGlyph = contains_glyph;
        l.FontBakedLoadGlyph = load_glyph;
        return l;
    }();
    return &loader;
}

} // namespace

extern "C" void emoji_font_source_add(ImFontAtlas *atlas, float size)
{
    if (!atlas || atlas->Fonts.Size == 0)
        return;
    ImFontConfig cfg;
    cfg.MergeMode = true;
    cfg.FontLoader = emoji_loader();
    cfg.SizePixels = size;
    // The bake's own density already carries the display scale.
    cfg.RasterizerDensity = 1.0f;
    ImStrncpy(cfg.Name, "colour emoji", sizeof cfg.Name);
    atlas->AddFont(&cfg);
}
