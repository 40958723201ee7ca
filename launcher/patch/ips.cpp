// IPS and IPS32 with the launcher's rules: whatever follows the end marker
// is ignored (no truncation size), a run of count 0 writes nothing, a patch
// that ends after a whole record needs no marker, and the result starts in a
// buffer of the source's length. The reading itself is base/'s, shared with the game host.
#include "base/patch/rom_patch.h"
#include "launcher/patch/launcher_patch.h"

#include <cstdlib>
#include <cstring>

extern "C" int ips_patch_apply(const uint8_t *source, size_t source_length, const uint8_t *patch,
                               size_t patch_length, uint8_t **out, size_t *out_length)
{
    return ips_patch_apply_capped(source, source_length, patch, patch_length, LAUNCHER_PATCH_OUTPUT_LIMIT, out,
                                  out_length);
}

extern "C" int ips_patch_apply_capped(const uint8_t *source, size_t source_length, const uint8_t *patch,
                                      size_t patch_length, uint64_t cap, uint8_t **out, size_t *out_length)
{
    if (cap > LAUNCHER_PATCH_OUTPUT_LIMIT)
        cap = LAUNCHER_PATCH_OUTPUT_LIMIT;
    if (!out || !out_length || !patch || (!source && source_length) || patch_length < 5)
        return 0;
    static const patch_ips_rules ips = {3, "EOF", 0, 1, 1}, ips32 = {4, "EEOF", 0, 1, 1};
    const patch_ips_rules *rules = nullptr;
    if (std::memcmp(patch, "PATCH", 5) == 0)
        rules = &ips;
    else if (std::memcmp(patch, "IPS32", 5) == 0)
        rules = &ips32;
    if (!rules || patch_length < 5 + std::strlen(rules->end_marker))
        return 0;
    patch_buffer result{nullptr, 0, 0, cap};
    if (!patch_buffer_reserve(&result, source_length ? source_length : 4096) ||
        patch_ips_into(source, source_length, patch, patch_length, rules, &result) != PATCH_OK) {
        std::free(result.data);
        return 0;
    }
    *out = result.data;
    *out_length = static_cast<size_t>(result.length);
    return 1;
}
