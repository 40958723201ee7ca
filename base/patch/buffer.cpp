// The patch result buffer.
#include "base/patch/rom_patch.h"

#include <cstdlib>
#include <cstring>

namespace {

// Both callers pass a cap above the current capacity, so the subtraction for the zeroed tail
// cannot wrap. When realloc fails, the old block and its fields stay valid.
int resize(patch_buffer *b, uint64_t cap) {
    if (cap > SIZE_MAX)
        return 0;
    auto *grown = static_cast<uint8_t *>(std::realloc(b->data, size_t(cap)));
    if (!grown)
        return 0;
    std::memset(grown + b->capacity, 0, size_t(cap - b->capacity));
    b->data = grown;
    b->capacity = cap;
    return 1;
}

} // namespace

extern "C" int patch_buffer_grow(patch_buffer *b, uint64_t need) {
    if (need > b->limit)
        return 0;
    if (need <= b->capacity)
        return 1;
    uint64_t cap = b->capacity ? b->capacity : 32768;
    while (cap < need)
        cap = cap > UINT64_MAX / 2 ? UINT64_MAX : cap * 2;
    // The need was checked against the limit, so the cut capacity still holds it: need 100,000
    // under limit 120,000 doubles to 131,072 and ends at 120,000.
    if (cap > b->limit)
        cap = b->limit;
    return resize(b, cap);
}

extern "C" int patch_buffer_reserve(patch_buffer *b, uint64_t size) {
    if (size > b->limit)
        size = b->limit;
    return size <= b->capacity ? 1 : resize(b, size);
}
