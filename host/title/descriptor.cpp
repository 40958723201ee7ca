// The descriptor the host runs with, and the expected ROM identity it names.
#include "host/host.h"
#include "base/text/text.h"
#include "base/services.h"

#include <cstring>

namespace {
// Keeps the process's one descriptor pointer and decodes the ROM identity from its hex strings on
// request. The pointer is borrowed, so the descriptor must outlive its use here; until one is set,
// the parse returns 0.
const vendrel_desktop_descriptor *g_descriptor;
} // namespace

extern "C" const vendrel_desktop_descriptor *host_descriptor(void) { return g_descriptor; }

extern "C" void host_set_descriptor(const vendrel_desktop_descriptor *descriptor)
{
    g_descriptor = descriptor;
    host_set_env_prefix(descriptor ? descriptor->env_prefix : nullptr);
}

extern "C" int host_parse_rom_identity(uint8_t sha256[32], uint32_t *crc32)
{
    const vendrel_desktop_descriptor *d = g_descriptor;
    if (!d || !d->rom_sha256 || !d->rom_crc32)
        return 0;
    if (std::strlen(d->rom_sha256) != 64 || std::strlen(d->rom_crc32) != 8)
        return 0;
    // Digits are gathered in locals, so a bad one leaves the caller's outputs untouched.
    uint8_t digest[32];
    for (int i = 0; i < 32; ++i) {
        int hi = text_hex_digit(d->rom_sha256[2 * i]), lo = text_hex_digit(d->rom_sha256[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return 0;
        // The first digit is the high half: "a7" gives 10 << 4 | 7 = 167.
        digest[i] = (uint8_t)(hi << 4 | lo);
    }
    uint32_t crc = 0;
    for (int i = 0; i < 8; ++i) {
        int v = text_hex_digit(d->rom_crc32[i]);
        if (v < 0)
            return 0;
        crc = crc << 4 | (uint32_t)v;
    }
    std::memcpy(sha256, digest, 32);
    *crc32 = crc;
    return 1;
}
