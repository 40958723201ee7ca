// The patch entry point, the two formats with the game host's rules, and the
// error texts.
#include "host/patch/patch.h"

#include <cstdlib>
#include <cstring>

// Checks the arguments, chooses the format by the patch's leading bytes and lets the shared
// appliers build the result in a local patch_buffer. The two format functions only forward to
// those appliers. On success the buffer's memory passes to the caller; on failure it is freed
// here.
extern "C" int patch_apply_ips(const uint8_t *source, uint64_t source_length, const uint8_t *patch,
                               uint64_t patch_length, patch_buffer *out) {
    static const patch_ips_rules ips = {3, "EOF", 1, 0, 0};
    return patch_ips_into(source, source_length, patch, patch_length, &ips, out);
}

extern "C" int patch_apply_bps(const uint8_t *source, uint64_t source_length, const uint8_t *patch,
                               uint64_t patch_length, patch_buffer *out) {
    return patch_bps_into(source, source_length, patch, patch_length, out);
}

extern "C" int patch_apply(const uint8_t *source, uint64_t source_length, const uint8_t *patch,
                           uint64_t patch_length, uint64_t limit, uint8_t **output, uint64_t *output_length) {
    // Cleared before any check, so even a call refused for its arguments leaves the outputs it did
    // pass empty.
    if (output)
        *output = nullptr;
    if (output_length)
        *output_length = 0;
    // The length test also keeps the signature comparisons inside the patch. A null source is
    // refused even when its length is 0.
    if (!source || !patch || !output || !output_length || limit == 0 || patch_length <= 7)
        return PATCH_ERR_INVALID;
    patch_buffer buffer{nullptr, 0, 0, limit};
    int code;
    // A "BPS1" patch shorter than 16 bytes is rejected just like an unknown signature.
    if (std::memcmp(patch, "PATCH", 5) == 0)
        code = patch_apply_ips(source, source_length, patch, patch_length, &buffer);
    else if (patch_length >= 16 && std::memcmp(patch, "BPS1", 4) == 0)
        code = patch_apply_bps(source, source_length, patch, patch_length, &buffer);
    else
        return PATCH_ERR_INVALID;
    if (code != PATCH_OK) {
        // A failed applier may leave partial data; if nothing was allocated, free accepts the null
        // pointer.
        std::free(buffer.data);
        return code;
    }
    *output = buffer.data;
    *output_length = buffer.length;
    return PATCH_OK;
}

// Returns string literals, so the caller must not free them, and an unknown code still gets a text
// instead of null.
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
