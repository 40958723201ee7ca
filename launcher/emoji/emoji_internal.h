// Between the glyph cache, the text functions and the font loader.
#pragma once

#include "launcher/emoji/emoji.h"

#include <string_view>

namespace emoji_detail {

// The entry of a private-use code point: its cluster text and, when valid,
// its bitmap (else null). False when no entry has that code point.
bool cache_lookup(uint32_t codepoint, std::string_view *cluster, const emoji_image **bitmap);
// Renders a cluster with the cache's rasterizer at another size.
int render_for_bake(std::string_view cluster, int size, emoji_image *out);

} // namespace emoji_detail
