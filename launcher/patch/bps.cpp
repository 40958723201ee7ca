// BPS with the launcher's entry checks: at least 19 bytes (the magic, three
// one-byte numbers and the footer) beginning with "BPS1". The reading itself
// is base/'s, shared with the game host; every refusal is a plain 0 here.
#include "base/patch/rom_patch.h"
#include "launcher/patch/launcher_patch.h"

#include <cstdlib>
#include <cstring>

extern "C" int bps_patch_apply(const uint8_t *source, size_t source_length, const uint8_t *patch,
                               size_t patch_length, uint8_t **out, size_t *out_length)
{
    return bps_patch_apply_capped(source, source_length, patch, patch_length, LAUNCHER_PATCH_OUTPUT_LIMIT, out,
                                  out_length);
}

extern "C" int bps_patch_apply_capped(const uint8_t *source, size_t source_length, const uint8_t *patch,
                                      size_t patch_length, uint64_t cap, uint8_t **out, size_t *out_length)
{
    if (cap > LAUNCHER_PATCH_OUTPUT_LIMIT)
        cap = LAUNCHER_PATCH_OUTPUT_LIMIT;
    if (!out || !out_length || !patch || (!source && source_length))
        return 0;
    if (patch_length < 19 || std::memcmp(patch, "BPS1", 4) != 0)
        return 0;
    patch_buffer result{nullptr, 0, 0, cap};
    if (patch_bps_into(source, source_length, patch, patch_length, &result) != PATCH_OK) {
        std::free(result.data);
        return 0;
    }
    *out = result.data;
    *out_length = static_cast<size_t>(result.length);
    return 1;
}
