// UTF-8 decoding and emoji segmentation: where the clusters are in a text.
#include "launcher/emoji/emoji.h"

#include <algorithm>
#include <iterator>

namespace {

// Decodes UTF-8 and finds emoji clusters in raw bytes, reporting them as byte offsets and byte
// lengths. emoji_next_cluster scans forward until emoji_element_length gives a non-zero length,
// then grows the cluster over each joiner that has another element behind it. The element is
// measured with a reader, a cursor on top of utf8_decode_one, and two sorted range tables settle
// whether a character is an emoji by itself or needs U+FE0F after it. Nothing is remembered
// between calls.
struct cp_range {
    uint32_t lo, hi;
};

// Emoji shown as pictures on their own.
const cp_range kPresentation[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Characters that are emoji only when U+FE0F asks for it.
const cp_range kText[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C},   {0x2049, 0x2049}, {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x2328, 0x2328}, {0x23CF, 0x23CF},
    {0x23ED, 0x23EF},   {0x23F1, 0x23F2},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2}, {0x25AA, 0x25AB},
    {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FC},   {0x2600, 0x2604}, {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620}, {0x2622, 0x2623},
    {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},   {0x2638, 0x263A}, {0x2640, 0x2640},
    {0x2642, 0x2642},   {0x265F, 0x2660},   {0x2663, 0x2663},   {0x2665, 0x2666}, {0x2668, 0x2668},
    {0x267B, 0x267B},   {0x267E, 0x267E},   {0x2692, 0x2692},   {0x2694, 0x2697}, {0x2699, 0x2699},
    {0x269B, 0x269C},   {0x26A0, 0x26A0},   {0x26A2, 0x26A7},   {0x26B0, 0x26B1}, {0x26C8, 0x26CD},
    {0x26CF, 0x26CF},   {0x26D1, 0x26D1},   {0x26D3, 0x26D3},   {0x26E9, 0x26E9}, {0x26EB, 0x26F1},
    {0x26F4, 0x26F4},   {0x26F7, 0x26F9},   {0x2702, 0x2704},   {0x2708, 0x2709}, {0x270C, 0x270D},
    {0x270F, 0x270F},   {0x2712, 0x2712},   {0x2714, 0x2714},   {0x2716, 0x2716}, {0x271D, 0x271D},
    {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744},   {0x2747, 0x2747}, {0x2763, 0x2764},
    {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x3030, 0x3030}, {0x303D, 0x303D},
    {0x3297, 0x3297},   {0x3299, 0x3299},   {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202},
    {0x1F237, 0x1F237},
};

// The table must be ascending and free of overlaps. The search skips the ranges that end below cp,
// so the first one left is the only candidate and just its lower bound needs a test. For 0x231C
// that candidate is 0x23E9..0x23EC, which starts too high, so the answer is false.
template <size_t N> bool in_table(const cp_range (&table)[N], uint32_t cp)
{
    const cp_range *it = std::lower_bound(std::begin(table), std::end(table), cp,
                                          [](const cp_range &r, uint32_t c) { return r.hi < c; });
    return it != std::end(table) && it->lo <= cp;
}

constexpr uint32_t kVariation16 = 0xFE0F;
constexpr uint32_t kKeycap = 0x20E3;
constexpr uint32_t kJoiner = 0x200D;
constexpr uint32_t kTagEnd = 0xE007F;

bool is_regional(uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }
bool is_skin_tone(uint32_t cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }
// Stops one short of kTagEnd, so a loop over tags leaves the terminator to be tested separately.
bool is_tag(uint32_t cp) { return cp >= 0xE0020 && cp <= 0xE007E; }
bool is_keycap_base(uint32_t cp) { return cp == '#' || cp == '*' || (cp >= '0' && cp <= '9'); }
bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// A cursor over the bytes that peeks at the next character.
struct reader {
    const char *p;
    size_t n;
    size_t pos = 0;

    // Gives 0 at the end of the bytes. pos cannot pass n, because the decoder never reports more
    // bytes than it was given.
    size_t peek(uint32_t *cp) const { return utf8_decode_one(p + pos, n - pos, cp); }
    // Takes the next character when pred accepts it.
    template <class Pred> bool take_if(Pred pred)
    {
        // A refusal leaves pos where it was, so optional parts can be tried one after another with
        // no undo.
        uint32_t cp = 0;
        size_t used = peek(&cp);
        if (!used || !pred(cp))
            return false;
        pos += used;
        return true;
    }
};

} // namespace

extern "C" {

// Returns the bytes consumed: 0 only for null or empty input, and 1 with U+FFFD for a malformed
// sequence, so a caller that advances by the result keeps moving.
size_t utf8_decode_one(const char *bytes, size_t length, uint32_t *cp)
{
    uint32_t dummy;
    if (!cp)
        cp = &dummy;
    *cp = 0;
    if (!bytes || length == 0)
        return 0;
    const unsigned char *b = reinterpret_cast<const unsigned char *>(bytes);
    if (b[0] < 0x80) {
        *cp = b[0];
        return 1;
    }
    size_t need = 0;
    uint32_t value = 0;
    // The lead byte sets the length and the top bits, and each later byte adds six. F0 9F 98 80
    // starts with value 0 and goes through 0x1F and 0x7D8 to 0x1F600.
    if ((b[0] & 0xE0) == 0xC0) {
        need = 2;
        value = b[0] & 0x1F;
    } else if ((b[0] & 0xF0) == 0xE0) {
        need = 3;
        value = b[0] & 0x0F;
    } else if ((b[0] & 0xF8) == 0xF0) {
        need = 4;
        value = b[0] & 0x07;
    }
    // need is still 0 for a stray continuation byte or a lead of 0xF8 and up. Checking length here
    // keeps the loop from reading past the input.
    bool ok = need != 0 && length >= need;
    for (size_t i = 1; ok && i < need; ++i) {
        ok = is_continuation(b[i]);
        value = (value << 6) | (b[i] & 0x3F);
    }
    if (!ok) {
        *cp = 0xFFFD;
        // Only the bad lead is consumed, since the next byte may begin a valid character.
        return 1;
    }
    *cp = value;
    return need;
}

// Measures one element without any joiner; 0 means that no emoji starts here.
size_t emoji_element_length(const char *bytes, size_t length)
{
    reader r{bytes, length};
    uint32_t c = 0;
    size_t used = r.peek(&c);
    if (!used)
        return 0;
    r.pos = used;
    if (is_regional(c)) {
        // Two regional indicators make an 8-byte flag, while a lone one still counts as a 4-byte
        // element.
        r.take_if(is_regional);
        return r.pos;
    }
    if (is_keycap_base(c)) {
        r.take_if([](uint32_t x) { return x == kVariation16; });
        // A digit, # or * is an emoji only with the keycap mark. "1" U+FE0F U+20E3 gives 1 + 3 + 3
        // = 7 bytes; a plain "1" gives 0.
        return r.take_if([](uint32_t x) { return x == kKeycap; }) ? r.pos : 0;
    }
    if (in_table(kPresentation, c)) {
        r.take_if([](uint32_t x) { return x == kVariation16; });
        // Skin tones lie inside the 0x1F300..0x1F64F range and so get here as bases too; a tone
        // does not take a second tone.
        if (!is_skin_tone(c))
            r.take_if(is_skin_tone);
        // Tags count only when the terminator closes them.
        size_t before_tags = r.pos;
        int tags = 0;
        while (r.take_if(is_tag))
            ++tags;
        // Without a terminator the cursor goes back, and the tags stay outside the element.
        if (!(tags > 0 && r.take_if([](uint32_t x) { return x == kTagEnd; })))
            r.pos = before_tags;
        return r.pos;
    }
    if (in_table(kText, c)) {
        // U+2764 alone yields 0, but with U+FE0F it yields 3 + 3 = 6 bytes.
        if (!r.take_if([](uint32_t x) { return x == kVariation16; }))
            return 0;
        r.take_if(is_skin_tone);
        return r.pos;
    }
    return 0;
}

// The offset counts from text, not from start. The result is 0 when no cluster is left, and the
// two outputs are then untouched.
int emoji_next_cluster(const char *text, size_t length, size_t start, size_t *cluster_start,
                       size_t *cluster_length)
{
    if (!text)
        return 0;
    size_t pos = start;
    size_t element = 0;
    while (pos < length) {
        unsigned char b = (unsigned char)text[pos];
        if (b < 0x80 && !is_keycap_base(b)) { // plain ASCII starts no emoji
            ++pos;
            continue;
        }
        if ((element = emoji_element_length(text + pos, length - pos)) != 0)
            break;
        size_t step = utf8_decode_one(text + pos, length - pos, nullptr);
        // Stepping by whole characters avoids testing for an emoji in the middle of a sequence.
        pos += step ? step : 1;
    }
    if (pos >= length)
        return 0;
    size_t end = pos + element;
    for (;;) {
        uint32_t cp = 0;
        size_t joiner = utf8_decode_one(text + end, length - end, &cp);
        if (!joiner || cp != kJoiner)
            break;
        // The joiner joins the cluster only if an element follows it, so a trailing joiner is left
        // out. Two 4-byte emoji around a joiner make 4 + 3 + 4 = 11 bytes.
        size_t next = emoji_element_length(text + end + joiner, length - end - joiner);
        if (!next)
            break;
        end += joiner + next;
    }
    if (cluster_start)
        *cluster_start = pos;
    if (cluster_length)
        *cluster_length = end - pos;
    return 1;
}

int flag_pair_letters(const char *bytes, size_t length, char *first, char *second)
{
    if (!bytes || length != 8)
        return 0;
    const unsigned char *b = reinterpret_cast<const unsigned char *>(bytes);
    for (int half = 0; half < 2; ++half) {
        const unsigned char *h = b + half * 4;
        // U+1F1E6 to U+1F1FF share their first three bytes, so the fourth alone carries the
        // letter: 0xA9 is 'D' and 0xAA is 'E'.
        if (h[0] != 0xF0 || h[1] != 0x9F || h[2] != 0x87 || h[3] < 0xA6 || h[3] > 0xBF)
            return 0;
    }
    if (first)
        *first = (char)('A' + (b[3] - 0xA6));
    if (second)
        *second = (char)('A' + (b[7] - 0xA6));
    return 1;
}

} // extern "C"
