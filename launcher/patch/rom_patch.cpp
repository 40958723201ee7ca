// Picks the applier from the patch's first bytes; anything unknown goes to
// the IPS applier, which refuses it.
#include "launcher/patch/launcher_patch.h"

#include <cstring>

// Matches the patch's opening bytes against the known magics and returns the chosen applier's
// result, passing every argument on as it came. rom_patch_apply enters here too, with the full
// limit as its cap.
extern "C" int rom_patch_apply_capped(const uint8_t *source, size_t source_length, const uint8_t *patch,
                                      size_t patch_length, uint64_t cap, uint8_t **out, size_t *out_length)
{
    // Length is tested before memcmp, so a short patch is not read past its end.
    if (patch && patch_length >= 5 && (std::memcmp(patch, "PATCH", 5) == 0 || std::memcmp(patch, "IPS32", 5) == 0))
        return ips_patch_apply_capped(source, source_length, patch, patch_length, cap, out, out_length);
    if (patch && patch_length >= 4 && std::memcmp(patch, "BPS1", 4) == 0)
        return bps_patch_apply_capped(source, source_length, patch, patch_length, cap, out, out_length);
    // A null patch also lands here and gets the applier's 0.
    return ips_patch_apply_capped(source, source_length, patch, patch_length, cap, out, out_length);
}

extern "C" int rom_patch_apply(const uint8_t *source, size_t source_length, const uint8_t *patch,
                               size_t patch_length, uint8_t **out, size_t *out_length)
{
    return rom_patch_apply_capped(source, source_length, patch, patch_length, LAUNCHER_PATCH_OUTPUT_LIMIT, out,
                                  out_length);
}
