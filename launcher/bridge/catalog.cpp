// Which catalogue rows are dumps the title accepts: the title's SHA-256
// decides when it names one; otherwise its list of accepted SHA-1 texts.
#include "launcher/bridge/bridge.h"

#include "host/host.h"

#include <cstring>

namespace {

// Digests compare with only the letters A to F folded.
char fold_hex(char c) { return (c >= 'A' && c <= 'F') ? (char)(c - 'A' + 'a') : c; }

bool same_digest(const char *a, const char *b)
{
    for (; *a && *b; ++a, ++b)
        if (fold_hex(*a) != fold_hex(*b))
            return false;
    return *a == *b;
}

} // namespace

extern "C" int catalog_entry_is_accepted(const launcher_catalog_row *entry)
{
    const vendrel_desktop_descriptor *d = host_descriptor();
    if (!entry || !d)
        return 0;
    if (d->rom_sha256 && std::strlen(d->rom_sha256) == 64)
        return (entry->sha256_hex && *entry->sha256_hex && same_digest(entry->sha256_hex, d->rom_sha256)) ? 1 : 0;
    if (!d->accepted_roms || d->accepted_rom_count <= 0 || !entry->sha1_hex || !*entry->sha1_hex)
        return 0;
    for (int i = 0; i < d->accepted_rom_count; ++i) {
        const char *text = d->accepted_roms[i];
        if (text && *text && same_digest(entry->sha1_hex, text))
            return 1;
    }
    return 0;
}
