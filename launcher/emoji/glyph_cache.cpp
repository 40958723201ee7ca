// The glyph cache: one colour bitmap per distinct cluster, numbered with
// private-use code points from U+F0000 for the life of the process, so a
// text substituted once stays valid across size changes.
#include "launcher/emoji/emoji.h"
#include "launcher/emoji/emoji_internal.h"

#include <cmath>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// An image that frees its pixels.
struct owned_image : emoji_image {
    owned_image() : emoji_image{} {}
    owned_image(const owned_image &) = delete;
    owned_image &operator=(const owned_image &) = delete;
    // The source must lose its pointer, or both destructors would free the same pixels.
    owned_image(owned_image &&o) noexcept : emoji_image(o) { static_cast<emoji_image &>(o) = emoji_image{}; }
    owned_image &operator=(owned_image &&o) noexcept
    {
        if (this != &o) {
            emoji_image_free(this);
            static_cast<emoji_image &>(*this) = o;
            static_cast<emoji_image &>(o) = emoji_image{};
        }
        return *this;
    }
    ~owned_image() { emoji_image_free(this); }
};

struct cache_entry {
    std::string cluster;
    uint32_t codepoint = 0;
    owned_image bitmap;
    // False when the cluster failed to render or fell past the byte budget; the entry and its code
    // point stay.
    bool valid = false;
};

// Lookups by string_view, without a temporary string.
struct text_hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Entry n has code point EMOJI_CODEPOINT_BASE + n, and index maps its cluster back to n, so
// entries are appended and never reordered or removed singly. total_bytes counts valid bitmaps
// only.
struct glyph_cache {
    std::vector<cache_entry> entries;
    std::unordered_map<std::string, int, text_hash, std::equal_to<>> index;
    int pixel_size = 0;
    size_t total_bytes = 0;
    emoji_rasterizer_fn rasterizer = nullptr;
};

glyph_cache &cache()
{
    static glyph_cache c;
    return c;
}

bool rasterize(const std::string &cluster, int size, emoji_image *out)
{
    emoji_rasterizer_fn fn = cache().rasterizer ? cache().rasterizer : emoji_render;
    *out = emoji_image{};
    if (!fn(cluster.data(), cluster.size(), size, out))
        return false;
    // Success with an empty image counts as a failure; the font loader divides by the bitmap's
    // height.
    if (out->width < 1 || out->height < 1 || !out->pixels) {
        emoji_image_free(out);
        return false;
    }
    return true;
}

size_t bitmap_bytes(const emoji_image &image) { return (size_t)image.width * image.height * 4; }

// Leaves total_bytes alone; the callers reset it themselves.
void drop_bitmap(cache_entry &e)
{
    emoji_image_free(&e.bitmap);
    e.valid = false;
}

} // namespace

namespace emoji_detail {

bool cache_lookup(uint32_t codepoint, std::string_view *cluster, const emoji_image **bitmap)
{
    glyph_cache &c = cache();
    if (codepoint < EMOJI_CODEPOINT_BASE || codepoint - EMOJI_CODEPOINT_BASE >= c.entries.size())
        return false;
    const cache_entry &e = c.entries[codepoint - EMOJI_CODEPOINT_BASE];
    // The view and the bitmap pointer refer into the entry: adding a cluster may move it, and a
    // size change frees its pixels, so use them before either happens.
    if (cluster)
        *cluster = e.cluster;
    if (bitmap)
        *bitmap = e.valid ? &e.bitmap : nullptr;
    return true;
}

int render_for_bake(std::string_view cluster, int size, emoji_image *out)
{
    return rasterize(std::string(cluster), size, out);
}

} // namespace emoji_detail

extern "C" {

uint32_t emoji_glyph_for_cluster(const char *cluster, size_t length)
{
    glyph_cache &c = cache();
    // The size is 0 until emoji_glyph_cache_update sets one; nothing is recorded before then, so
    // early clusters can still be added later.
    if (c.pixel_size < 1 || !cluster || length == 0)
        return 0;
    std::string_view key(cluster, length);
    auto found = c.index.find(key);
    if (found != c.index.end()) {
        const cache_entry &e = c.entries[found->second];
        // A failed cluster is not tried again here; emoji_glyph_cache_update does that when the
        // rounded size changes.
        return e.valid ? e.codepoint : 0;
    }
    // The byte total is tested before rendering, so the last bitmap accepted may carry it past the
    // limit. A refused cluster gets no entry and is considered afresh on the next call.
    if (c.entries.size() >= EMOJI_CACHE_MAX_ENTRIES || c.total_bytes >= EMOJI_CACHE_MAX_BYTES)
        return 0;
    cache_entry e;
    e.cluster.assign(key);
    e.codepoint = EMOJI_CODEPOINT_BASE + (uint32_t)c.entries.size();
    if (rasterize(e.cluster, c.pixel_size, &e.bitmap)) {
        e.valid = true;
        c.total_bytes += bitmap_bytes(e.bitmap);
    }
    // The new glyph is baked when it is first drawn: no atlas rebuild.
    c.index.emplace(e.cluster, (int)c.entries.size());
    // Must follow the index insertion, which needs the cluster text before the move takes it and
    // the count before it grows: the third cluster is indexed as 2 and has U+F0002.
    c.entries.push_back(std::move(e));
    const cache_entry &added = c.entries.back();
    return added.valid ? added.codepoint : 0;
}

// The font is not kept: the glyphs reach it through its emoji source.
void emoji_glyph_cache_update(ImFontAtlas *, ImFont *, float pixel_size)
{
    glyph_cache &c = cache();
    // Sizes that round alike share bitmaps: 19.6 and 20.4 both give 20.
    int s = (int)std::floor(pixel_size + 0.5f);
    if (s == c.pixel_size)
        return;
    c.pixel_size = s;
    c.total_bytes = 0;
    for (cache_entry &e : c.entries) {
        // Dropped before the limit test, so an entry past the budget ends with no bitmap, not one
        // of the old size.
        drop_bitmap(e);
        if (s < 1 || c.total_bytes >= EMOJI_CACHE_MAX_BYTES)
            continue;
        if (rasterize(e.cluster, s, &e.bitmap)) {
            e.valid = true;
            c.total_bytes += bitmap_bytes(e.bitmap);
        }
    }
}

int emoji_glyph_cache_count(void) { return (int)cache().entries.size(); }
int emoji_glyph_cache_pixel_size(void) { return cache().pixel_size; }
size_t emoji_glyph_cache_total_bytes(void) { return cache().total_bytes; }

int emoji_glyph_cache_entry(int index, emoji_cache_entry_info *out)
{
    glyph_cache &c = cache();
    if (index < 0 || (size_t)index >= c.entries.size() || !out)
        return 0;
    const cache_entry &e = c.entries[(size_t)index];
    out->cluster = e.cluster.c_str();
    out->codepoint = e.codepoint;
    out->width = e.valid ? e.bitmap.width : 0;
    out->height = e.valid ? e.bitmap.height : 0;
    out->pixels = e.valid ? e.bitmap.pixels : nullptr;
    out->valid = e.valid;
    return 1;
}

// Numbering restarts at U+F0000, so texts substituted earlier may then name other clusters. The
// chosen rasterizer is kept.
void emoji_glyph_cache_reset(void)
{
    glyph_cache &c = cache();
    for (cache_entry &e : c.entries)
        drop_bitmap(e);
    c.entries.clear();
    c.index.clear();
    c.pixel_size = 0;
    c.total_bytes = 0;
}

void emoji_glyph_cache_set_rasterizer(emoji_rasterizer_fn fn) { cache().rasterizer = fn; }

} // extern "C"
