// The patch entry point, the growing result buffer and the error texts.
#include "host/patch/patch.h"

#include <cstdlib>
#include <cstring>

extern "C" int patch_buffer_grow(patch_buffer *b, uint64_t need) {
    if (need > b->limit)
        return 0;
    if (need <= b->capacity)
        return 1;
    uint64_t cap = b->capacity ? b->capacity : 32768;
    while (cap < need)
        cap = cap > UINT64_MAX / 2 ? UINT64_MAX : cap * 2;
    if (cap > b->limit)
        cap = b->limit;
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

extern "C" int patch_apply(const uint8_t *source, uint64_t source_length, const uint8_t *patch,
                           uint64_t patch_length, uint64_t limit, uint8_t **output, uint64_t *output_length) {
    if (output)
        *output = nullptr;
    if (output_length)
        *output_length = 0;
    if (!source || !patch || !output || !output_length || limit == 0 || patch_length <= 7)
        return PATCH_ERR_INVALID;
    patch_buffer buffer{nullptr, 0, 0, limit};
    int code;
    if (std::memcmp(patch, "PATCH", 5) == 0)
        code = patch_apply_ips(source, source_length, patch, patch_length, &buffer);
    else if (patch_length >= 16 && std::memcmp(patch, "BPS1", 4) == 0)
        code = patch_apply_bps(source, source_length, patch, patch_length, &buffer);
    else
        return PATCH_ERR_INVALID;
    if (code != PATCH_OK) {
        std::free(buffer.data);
        return code;
    }
    *output = buffer.data;
    *output_length = buffer.length;
    return PATCH_OK;
}

extern "C" const char *patch_error_text(int code) {
    switch (code) {
    case PATCH_OK:
        return "ok";
    case PATCH_ERR_INVALID:
        return "patch is not a valid IPS or BPS file";
    case PATCH_ERR_WRONG_SOURCE:
        return "patch was made for a different source ROM";
    case PATCH_ERR_CHECKSUM:
        return "patched result failed its own checksum";
    case PATCH_ERR_TOO_LARGE:
        return "patched result exceeds the size limit";
    case PATCH_ERR_NO_MEMORY:
        return "out of memory";
    default:
        return "unknown patch error";
    }
}
