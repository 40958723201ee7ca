// Colour emoji costs: substituting a chat line whose clusters are all cached
// (what every frame pays per emoji text) and rendering a joiner sequence
// with the colour font (what a new cluster pays once).
#include "launcher/emoji/emoji.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char *const kClusters[] = {
    "\xF0\x9F\x98\x80",
    "\xF0\x9F\x8E\x89",
    "\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD",
    "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5",
    "\xE2\x9D\xA4\xEF\xB8\x8F",
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",
    "1\xEF\xB8\x8F\xE2\x83\xA3",
    "\xF0\x9F\x94\xA5",
};

int tiny_bitmap(const char *, size_t, int, emoji_image *out)
{
    out->width = out->height = 1;
    out->pixels = static_cast<uint8_t *>(std::malloc(4));
    return out->pixels != nullptr;
}

// 640 bytes: chat words with the eight clusters spread through them.
std::string chat_line()
{
    std::string line;
    int i = 0;
    while (line.size() < 640) {
        line += "well played, see you in the next round ";
        if (i < 8)
            line += kClusters[i++];
    }
    line.resize(640);
    return line;
}

void substitute_chat_line(benchmark::State &state)
{
    emoji_glyph_cache_reset();
    emoji_glyph_cache_set_rasterizer(tiny_bitmap);
    emoji_glyph_cache_update(nullptr, nullptr, 18);
    std::string line = chat_line();
    char out[1024];
    emoji_text_substitute(line.c_str(), out, sizeof out); // caches the eight clusters
    if (emoji_glyph_cache_count() != 8)
        state.SkipWithError("the line does not hold eight clusters");
    for (auto _ : state) {
        emoji_text_substitute(line.c_str(), out, sizeof out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)line.size());
    emoji_glyph_cache_set_rasterizer(nullptr);
    emoji_glyph_cache_reset();
}
BENCHMARK(substitute_chat_line)->Unit(benchmark::kMicrosecond);

void render_joiner_sequence(benchmark::State &state)
{
    const char *family = kClusters[5];
    if (!emoji_backend_available()) {
        state.SkipWithError("no colour emoji font");
        return;
    }
    for (auto _ : state) {
        emoji_image img{};
        if (!emoji_render_freetype(family, std::strlen(family), 32, &img))
            state.SkipWithError("render failed");
        benchmark::DoNotOptimize(img.pixels);
        emoji_image_free(&img);
    }
}
BENCHMARK(render_joiner_sequence)->Unit(benchmark::kMillisecond);

} // namespace
