// The SNES internal header: scoring the four places it may sit, the
// mirrored checksum and the description shown to the player.
#include "host/rom/rom.h"

#include "host/rom/rom_text.h"

#include <cstring>

namespace {

// Offsets inside the 64-byte header block.
constexpr unsigned kTitleLength = 21;
// The title fills bytes 0 to 20, so this byte follows it directly.
constexpr unsigned kMapMode = 21;
constexpr unsigned kRegion = 25;
constexpr unsigned kVersion = 27;
constexpr unsigned kComplement = 28;
constexpr unsigned kChecksum = 30;
constexpr unsigned kResetVector = 60;

// LoROM, HiROM, ExHiROM, ExLoROM: on equal scores the earlier one wins.
constexpr uint64_t kPositions[4] = {0x7FC0, 0xFFC0, 0x40FFC0, 0x407FC0};

// Indexed by the header's region byte. The bound of 18 is repeated where the table is read, so the
// two must change together.
const char *const kRegions[18] = {
    "Japan",  "North America", "Europe", "Sweden",    "Finland",     "Denmark",
    "France", "Netherlands",   "Spain",  "Germany",   "Italy",       "China",
    "Indonesia", "South Korea", "International", "Canada", "Brazil", "Australia",
};

uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }

// The two stored words must be bitwise inverses, as 0x1234 and 0xEDCB are. This compares the
// header only with itself; 64 zero bytes fail, since 0 ^ 0 is not 0xFFFF.
bool complement_ok(const uint8_t *h) { return (le16(h + kComplement) ^ le16(h + kChecksum)) == 0xFFFF; }

// The 32-bit sum may wrap on a long input without harm: only the low 16 bits are kept, and they
// are the same either way.
uint16_t sum16(const uint8_t *p, uint64_t n) {
    uint32_t s = 0;
    for (uint64_t i = 0; i < n; ++i)
        s += p[i];
    return uint16_t(s);
}

} // namespace

// Gives -1 when the block does not fit in the image, otherwise 0 to 9: up to 6 for complement and
// map mode, 2 for the title and 1 for the reset vector.
extern "C" int32_t romcheck_header_score(const uint8_t *image, uint64_t size, uint64_t position) {
    // Position is compared first so that the unsigned subtraction cannot wrap.
    if (!image || position > size || size - position < 64)
        return -1;
    const uint8_t *h = image + position;
    const bool complement = complement_ok(h);
    int32_t score = complement ? 4 : 0;
    const uint8_t map = h[kMapMode];
    const unsigned low = map & 0x0F;
    // Bit 4 is left out of the mask, so 0x21 and 0x31 are both accepted.
    bool map_ok = (map & 0xE0) == 0x20;
    // Matches 0xFFC0 and 0x40FFC0; the two positions ending in 0x7FC0 take the other branch.
    if ((position & 0xFFFF) == 0xFFC0)
        map_ok = map_ok && (low == 1 || low == 5);
    else
        map_ok = map_ok && (low == 0 || low == 2 || low == 3);
    if (map_ok)
        score = complement ? 6 : 2;
    unsigned printable = 0;
    for (unsigned i = 0; i < kTitleLength; ++i)
        printable += (h[i] >= 0x20 && h[i] <= 0x7E) || (h[i] >= 0xA0 && h[i] <= 0xDF);
    // Up to two of the 21 title bytes may fall outside both ranges.
    if (printable >= 19)
        score += 2;
    // In bank 0 the cartridge ROM is seen from 0x8000 up, so a plausible start address lies there.
    if (le16(h + kResetVector) >= 0x8000)
        score += 1;
    return score;
}

extern "C" uint16_t romcheck_rom_checksum(const uint8_t *image, uint64_t size) {
    if (!image || size == 0)
        return 0;
    uint64_t n = 1;
    // Leaves n as the largest power of two not above size: 3 MB gives 2 MB. Comparing with half
    // the size keeps the shift from overflowing.
    while (n <= size / 2)
        n <<= 1;
    uint32_t sum = sum16(image, n);
    if (size > n) {
        // The rest is repeated from its start until it fills another n bytes.
        const uint8_t *rest = image + n;
        // The rest is shorter than n, so it fits at least once. With 7 bytes, n is 4 and r is 3:
        // one whole copy, then 1 byte more.
        const uint64_t r = size - n;
        const uint64_t whole = n / r;
        sum += uint32_t(uint64_t(sum16(rest, r)) * whole);
        sum += sum16(rest, n % r);
    }
    return uint16_t(sum);
}

extern "C" int32_t romcheck_header_text(const uint8_t *image, uint64_t size, int32_t short_wording, char *text,
                                        size_t text_size) {
    vendrel::rom_detail::TextOut out(text, text_size);
    // Idempotent for game data, so callers may hand either form.
    image = rom_normalize(image, size, &size);
    int best = -1;
    int32_t best_score = -1;
    for (int i = 0; i < 4; ++i) {
        const int32_t s = romcheck_header_score(image, size, kPositions[i]);
        if (s > best_score) {
            best_score = s;
            best = i;
        }
    }
    // Without a matching complement the best possible score is 2 + 2 + 1 = 5, so passing this test
    // requires one. It also keeps best from being used as an index while it is still -1.
    if (best_score <= 5)
        return 0;
    const uint8_t *h = image + kPositions[best];

    char title[kTitleLength + 1];
    for (unsigned i = 0; i < kTitleLength; ++i) {
        const uint8_t c = h[i];
        // A double quote would end the quoted title early. Bytes from 0xA0 up count as printable
        // in the score but become spaces here.
        title[i] = (c < ' ' || c > '~' || c == '"') ? ' ' : char(c);
    }
    unsigned len = kTitleLength;
    // Drops the padding; a title of spaces alone ends up empty.
    while (len > 0 && title[len - 1] == ' ')
        --len;
    title[len] = '\0';

    const char *region = h[kRegion] < 18 ? kRegions[h[kRegion]] : nullptr;
    // The stored pair must agree with itself and also with the sum taken over the whole normalized
    // image.
    const bool checksum_ok = complement_ok(h) && le16(h + kChecksum) == romcheck_rom_checksum(image, size);
    const unsigned version = h[kVersion];
    if (short_wording) {
        out.add("header \"%s\" v1.%u", title, version);
        if (region)
            out.add(", %s", region);
        if (!checksum_ok)
            out.add(", checksum mismatch");
    } else {
        out.add("Its header reads \"%s\" v1.%u", title, version);
        if (region)
            out.add(" (%s)", region);
        out.add("%s", checksum_ok ? "."
                                  : ", but its checksum no longer matches, so it has been patched or is a bad dump.");
    }
    return 1;
}

extern "C" int32_t romcheck_describe_header(const uint8_t *image, uint64_t size, char *text, size_t text_size) {
    return romcheck_header_text(image, size, 0, text, text_size);
}
