// Identifying a ROM file or image: digests of the game data, the catalogue
// match, the archive test and the player's message.
#include "host/rom/rom.h"

#include "base/hash/hash.h"
#include "base/text/text.h"
#include "host/rom/rom_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using vendrel::rom_detail::empty;
using vendrel::rom_detail::equals_ignore_case;
using vendrel::rom_detail::TextOut;

namespace {

void clear(rom_verdict *v) {
    if (!v)
        return;
    std::memset(v, 0, sizeof *v);
    // Zero would name the first catalogue entry, so "none" has to be set apart from the memset.
    v->catalog_index = -1;
}

int32_t finish(rom_verdict *v, int32_t status) {
    if (v)
        v->status = status;
    return status;
}

// Each length test comes before the bytes it covers, so an image too short for a signature is
// never read past its end. The result is a string literal and outlives the image.
const char *archive_kind(const uint8_t *p, uint64_t n) {
    if (n >= 4 && p[0] == 'P' && p[1] == 'K' &&
        ((p[2] == 3 && p[3] == 4) || (p[2] == 5 && p[3] == 6) || (p[2] == 7 && p[3] == 8)))
        return "ZIP";
    static const uint8_t seven_zip[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
    static const uint8_t rar[6] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07};
    if (n >= 6 && std::memcmp(p, seven_zip, 6) == 0)
        return "7-Zip";
    if (n >= 6 && std::memcmp(p, rar, 6) == 0)
        return "RAR";
    if (n >= 2 && p[0] == 0x1F && p[1] == 0x8B)
        return "gzip";
    return nullptr;
}

void unreadable_message(TextOut &out, bool long_wording, const char *long_text, const char *short_text) {
    out.add("%s", long_wording ? long_text : short_text);
}

} // namespace

// An entry without a SHA-256 is passed over, since a null or empty digest equals no real one.
extern "C" int32_t romcheck_catalog_find(const rom_catalog_entry *catalog, int32_t count, const char *sha256_hex) {
    if (!catalog || count <= 0 || !sha256_hex)
        return -1;
    for (int32_t i = 0; i < count; ++i)
        if (equals_ignore_case(catalog[i].sha256_hex, sha256_hex))
            return i;
    return -1;
}

extern "C" int32_t romcheck_catalog_match(const rom_catalog_entry *entry, const char *sha256_hex, const char *sha1_hex,
                                          const char *crc32_hex) {
    if (!entry)
        return 0;
    const char *have[3] = {entry->sha256_hex, entry->sha1_hex, entry->crc32_hex};
    const char *computed[3] = {sha256_hex, sha1_hex, crc32_hex};
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        // A digest the entry lacks is skipped, so an entry with only a CRC-32 matches on that
        // alone, while one wrong digest rejects an entry whose others agree. A computed digest
        // passed as null counts as a mismatch.
        if (empty(have[i]))
            continue;
        any = true;
        if (!equals_ignore_case(have[i], computed[i]))
            return 0;
    }
    return any ? 1 : 0;
}

extern "C" int32_t romcheck_classify(const uint8_t *image, uint64_t size, const rom_catalog_entry *catalog,
                                     int32_t count, const char *required_sha256, const char *product_name,
                                     const char *hint, rom_verdict *verdict, char *message, size_t message_size) {
    // Both outputs are reset before the first return, so even an empty image leaves a defined
    // verdict and an empty or filled message.
    clear(verdict);
    TextOut out(message, message_size);
    const bool long_wording = product_name != nullptr;
    if (!image || size == 0) {
        unreadable_message(out, long_wording, "This file is empty.", "Cannot read this file (it is empty).");
        return finish(verdict, ROM_STATUS_UNREADABLE);
    }

    uint64_t data_size = 0;
    const uint8_t *data = rom_normalize(image, size, &data_size);
    rom_verdict local;
    // With no verdict from the caller a local one takes the digests, so the code below needs no
    // null checks. The caller's was already cleared above.
    rom_verdict *v = verdict ? verdict : &local;
    if (v == &local)
        clear(v);
    // Sized for SHA-256 and used again for the shorter SHA-1, so each digest is turned into hex
    // before the next is computed.
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_buffer(data, data_size, digest);
    vendrel::rom_detail::hex_lower(digest, SHA256_DIGEST_SIZE, v->sha256_hex);
    sha1_buffer(data, data_size, digest);
    vendrel::rom_detail::hex_lower(digest, SHA1_DIGEST_SIZE, v->sha1_hex);
    std::snprintf(v->crc32_hex, sizeof v->crc32_hex, "%08X", crc32_buffer(data, data_size));

    int32_t match = -1;
    for (int32_t i = 0; catalog && i < count; ++i) {
        if (!romcheck_catalog_match(&catalog[i], v->sha256_hex, v->sha1_hex, v->crc32_hex))
            continue;
        // Several entries can match one image. The first stands unless a later one carries the
        // required SHA-256 and it does not: if entry 0 has only a matching CRC-32 and entry 3 the
        // required digest, the index becomes 3.
        if (match < 0 || (equals_ignore_case(catalog[i].sha256_hex, required_sha256) &&
                          !equals_ignore_case(catalog[match].sha256_hex, required_sha256)))
            match = i;
    }
    v->catalog_index = match;

    // Acceptance leaves the message empty. It depends on the SHA-256 alone, so catalog_index may
    // still be -1 here.
    if (empty(required_sha256) || equals_ignore_case(required_sha256, v->sha256_hex))
        return finish(v, ROM_STATUS_ACCEPTED);

    if (match < 0) {
        // Looks at the file as given, not the normalized data, and only when no entry matched, so
        // a catalogued dump is not called an archive for its first bytes.
        if (const char *kind = archive_kind(image, size)) {
            v->archive_kind = kind;
            if (long_wording)
                out.add("This is a %s archive, not a ROM. Extract it first, then select the .sfc or .smc file that "
                        "was inside.",
                        kind);
            else
                out.add("This is a %s archive: extract the ROM from it first.", kind);
            return finish(v, ROM_STATUS_ARCHIVE);
        }
    }
    // Without a message buffer the wording is skipped; the status is the one the branches below
    // would return.
    if (!out.present())
        return finish(v, match >= 0 ? ROM_STATUS_OTHER_DUMP : ROM_STATUS_UNKNOWN);

    // The catalogue is used here only to name the required dump. If it is not listed or has no
    // label, the general name stands beside the digest.
    const int32_t required_index = romcheck_catalog_find(catalog, count, required_sha256);
    const char *required_name = "the original ROM";
    if (required_index >= 0 && !empty(catalog[required_index].label))
        required_name = catalog[required_index].label;
    char required[256];
    std::snprintf(required, sizeof required, "%s (SHA-256 %s)", required_name, required_sha256);

    if (match < 0) {
        char header[320];
        // The last-but-two argument asks for the short wording when it is 1. header is used only
        // if a description was found.
        const bool described = romcheck_header_text(data, data_size, long_wording ? 0 : 1, header, sizeof header);
        if (!long_wording) {
            out.add("Not a known dump");
            if (described)
                out.add(" (%s)", header);
            out.add(". Select %s.", required);
        } else {
            if (described)
                out.add("%s ", header);
            out.add("This file does not match any known dump (its SHA-256 is %s). It may be another revision or "
                    "region, a hack, a translation or a bad dump. %s needs %s.",
                    v->sha256_hex, product_name, required);
            if (!empty(hint))
                out.add(" %s", hint);
        }
        return finish(v, ROM_STATUS_UNKNOWN);
    }

    // A match that got past the acceptance test is a known dump with the wrong SHA-256, so the
    // message can name both it and the required one.
    const rom_catalog_entry &entry = catalog[match];
    const char *name = empty(entry.label) ? "a different ROM" : entry.label;
    if (!long_wording) {
        out.add("Wrong ROM: this is %s. Select %s.", name, required);
    } else {
        out.add("This is %s. %s needs %s.", name, product_name, required);
        if (!empty(entry.note))
            out.add(" %s", entry.note);
        if (!empty(hint))
            out.add(" %s", hint);
    }
    return finish(v, ROM_STATUS_OTHER_DUMP);
}

extern "C" int32_t romcheck_identify_file(const char *path, const rom_catalog_entry *catalog, int32_t count,
                                          const char *required_sha256, const char *product_name, const char *hint,
                                          rom_verdict *verdict, char *message, size_t message_size) {
    clear(verdict);
    TextOut out(message, message_size);
    // Decided before the file is touched, so even a missing path is accepted and the verdict's
    // digests stay empty strings.
    if (empty(required_sha256))
        return finish(verdict, ROM_STATUS_ACCEPTED);
    const bool long_wording = product_name != nullptr;
    uint8_t *data = nullptr;
    uint64_t size = 0;
    // Every failure leaves data null, so the early returns below have nothing to free. An empty
    // file reads as OK with null data, and romcheck_classify then reports it as empty.
    const int read = rom_file_read(path, &data, &size);
    if (read == ROM_READ_TOO_LARGE) {
        // Refused before reading: no SNES ROM comes near this size.
        unreadable_message(out, long_wording,
                           "This file is too large to be a ROM (it is over 64 MiB), so it was not read.",
                           "Cannot read this file (it is over 64 MiB).");
        return finish(verdict, ROM_STATUS_UNREADABLE);
    }
    if (read != ROM_READ_OK) {
        // Named by what was found, so a folder or a pipe is not called a
        // file that went away.
        const char *why = file_unreadable_reason(path);
        if (!*why)
            unreadable_message(out, long_wording, "This file could not be read. It may have been moved or deleted.",
                               "Cannot read this file.");
        else if (long_wording)
            out.add("This file could not be read: %s.", why);
        else
            out.add("Cannot read this file (%s).", why);
        return finish(verdict, ROM_STATUS_UNREADABLE);
    }
    // Clears the verdict and starts the message again in the same buffers, so the TextOut above
    // serves only the read failures.
    const int32_t status = romcheck_classify(data, size, catalog, count, required_sha256, product_name, hint,
                                             verdict, message, message_size);
    // The verdict keeps nothing that points into this buffer: its digests are arrays of its own
    // and archive_kind is a literal.
    std::free(data);
    return status;
}
