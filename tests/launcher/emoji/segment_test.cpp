// UTF-8 decoding, emoji elements and clusters, and flag pairs.
#include "launcher/emoji/emoji.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// UTF-8 of one code point.
std::string u8(uint32_t cp)
{
    std::string s;
    if (cp < 0x80) {
        s += (char)cp;
    } else if (cp < 0x800) {
        s += (char)(0xC0 | (cp >> 6));
        s += (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // 0x20AC comes here and gives E2 82 AC. Surrogates such as 0xD800 are encoded as well, not
        // refused.
        s += (char)(0xE0 | (cp >> 12));
        s += (char)(0x80 | ((cp >> 6) & 0x3F));
        s += (char)(0x80 | (cp & 0x3F));
    } else {
        s += (char)(0xF0 | (cp >> 18));
        s += (char)(0x80 | ((cp >> 12) & 0x3F));
        s += (char)(0x80 | ((cp >> 6) & 0x3F));
        s += (char)(0x80 | (cp & 0x3F));
    }
    return s;
}

std::string u8(std::initializer_list<uint32_t> cps)
{
    std::string s;
    for (uint32_t cp : cps)
        s += u8(cp);
    return s;
}

using spans = std::vector<std::pair<size_t, size_t>>;

// Collects the byte start and length of each cluster by calling emoji_next_cluster until it
// returns 0.
spans all_clusters(const std::string &text)
{
    spans out;
    size_t pos = 0, start = 0, length = 0;
    while (emoji_next_cluster(text.data(), text.size(), pos, &start, &length)) {
        out.emplace_back(start, length);
        // Searching on from the end of the last cluster keeps the spans in order and apart. A
        // cluster of length 0 would make this loop endless.
        pos = start + length;
    }
    return out;
}

TEST(Utf8Decode, OneCharacterOrOneReplacementByte)
{
    struct row {
        const char *name;
        std::string bytes;
        // May be less than the string holds: "cut by the length" offers one byte of two, and the
        // decoder must not look at the second.
        size_t length; // bytes offered
        // Bad input costs one byte, even when more bytes of the sequence are there: E2 82 uses 1,
        // so the caller tries again at 82.
        size_t used;
        uint32_t cp;
    } rows[] = {
        {"nothing", "", 0, 0, 0},
        {"ASCII", "A", 1, 1, 'A'},
        {"two bytes", "\xC3\xA9", 2, 2, 0xE9},
        {"three bytes", "\xE2\x82\xAC", 3, 3, 0x20AC},
        {"four bytes", "\xF0\x9F\x98\x80", 4, 4, 0x1F600},
        {"cut by the length", "\xC3\xA9", 1, 1, 0xFFFD},
        {"cut three-byte", "\xE2\x82", 2, 1, 0xFFFD},
        {"no continuation", "\xC3(", 2, 1, 0xFFFD},
        {"lone continuation", "\x80", 1, 1, 0xFFFD},
        {"no lead byte", "\xFF", 1, 1, 0xFFFD},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", 5, 1, 0xFFFD},
        {"overlong kept", "\xC0\x80", 2, 2, 0},
        {"surrogate kept", "\xED\xA0\x80", 3, 3, 0xD800},
    };
    for (const row &r : rows) {
        // No row expects this value, so an output left unwritten would show, in the empty row too.
        uint32_t cp = 12345;
        EXPECT_EQ(utf8_decode_one(r.bytes.data(), r.length, &cp), r.used) << r.name;
        EXPECT_EQ(cp, r.cp) << r.name;
    }
}

TEST(EmojiSegmentation, TheEdgeCasesAsOneTable)
{
    const uint32_t ri_j = 0x1F1EF, ri_p = 0x1F1F5, ri_f = 0x1F1EB;
    const uint32_t man = 0x1F468, woman = 0x1F469, girl = 0x1F467, zwj = 0x200D;
    // The black flag, five tag letters and the cancel tag, seven code points of four bytes: 28.
    const std::string england =
        u8({0x1F3F4, 0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067, 0xE007F});
    struct row {
        const char *name;
        std::string text;
        // An element is one emoji with its selector, skin tone, keycap or tags and ends before a
        // joiner; a cluster goes on across joiners. The heart joined to fire has an element of 3 +
        // 3 = 6 bytes and a cluster of 6 + 3 + 4 = 13. It is 0 when the text does not begin with
        // an emoji, even if one follows later.
        size_t element; // emoji_element_length at the start
        // Byte offsets and lengths: "ab", an emoji, "c" and another emoji give {2, 4} and {7, 4}.
        spans clusters;
    } rows[] = {
        {"keycap with U+FE0F", u8({'1', 0xFE0F, 0x20E3}), 7, {{0, 7}}},
        {"keycap without U+FE0F", u8({'#', 0x20E3}), 4, {{0, 4}}},
        {"digit alone", "1", 0, {}},
        {"digit with U+FE0F but no keycap", u8({'1', 0xFE0F}), 0, {}},
        {"one regional indicator", u8(ri_j), 4, {{0, 4}}},
        {"two make a pair", u8({ri_j, ri_p}), 8, {{0, 8}}},
        {"three: a pair and a single", u8({ri_j, ri_p, ri_f}), 8, {{0, 8}, {8, 4}}},
        {"family joiner sequence", u8({man, zwj, woman, zwj, girl}), 4, {{0, 18}}},
        {"trailing joiner left out", u8({man, zwj}), 4, {{0, 4}}},
        {"joiner before plain text", u8({man, zwj, 'x'}), 4, {{0, 4}}},
        {"U+2764 alone is text", u8(0x2764), 0, {}},
        {"U+2764 with U+FE0F", u8({0x2764, 0xFE0F}), 6, {{0, 6}}},
        {"U+2764 U+FE0F joined to fire", u8({0x2764, 0xFE0F, zwj, 0x1F525}), 6, {{0, 13}}},
        {"waving hand with a skin tone", u8({0x1F44B, 0x1F3FD}), 8, {{0, 8}}},
        {"a skin tone takes no second one", u8({0x1F3FB, 0x1F3FC}), 4, {{0, 4}, {4, 4}}},
        {"text base, U+FE0F and a skin tone", u8({0x261D, 0xFE0F, 0x1F3FB}), 10, {{0, 10}}},
        {"England flag", england, 28, {{0, 28}}},
        {"tags without the cancel tag: the black flag", u8({0x1F3F4, 0xE0067, 0xE0062, 'x'}), 4, {{0, 4}}},
        {"plain text around", "ab" + u8(0x1F600) + "c" + u8(0x1F680), 0, {{2, 4}, {7, 4}}},
        {"no emoji", "hello", 0, {}},
        {"invalid bytes skipped", "\xFF\xC3" + u8(0x1F600), 0, {{2, 4}}},
        {"empty", "", 0, {}},
    };
    for (const row &r : rows) {
        EXPECT_EQ(emoji_element_length(r.text.data(), r.text.size()), r.element) << r.name;
        EXPECT_EQ(all_clusters(r.text), r.clusters) << r.name;
    }
}

TEST(EmojiSegmentation, TheTablesDecidePresentation)
{
    struct row {
        uint32_t cp;
        // U+00A9 stands in the table both ways: text on its own, emoji with U+FE0F. The selector
        // is not enough by itself, as U+2765 and 'A' stay text with it.
        bool with_fe0f, emoji;
    } rows[] = {
        {0x231A, false, true},  {0x2B55, false, true},  {0x1F004, false, true}, {0x1FAFF, false, true},
        {0x1F650, false, false}, {0x1F7EC, false, false}, {0x00A9, false, false}, {0x00A9, true, true},
        {0x3299, true, true},   {0x1F237, true, true},  {0x2765, true, false},  {'A', true, false},
    };
    for (const row &r : rows) {
        std::string text = u8(r.cp) + (r.with_fe0f ? u8(0xFE0F) : "");
        EXPECT_EQ(emoji_element_length(text.data(), text.size()) > 0, r.emoji) << std::hex << r.cp;
    }
}

TEST(FlagPair, ExactlyTwoRegionalIndicators)
{
    struct row {
        const char *name;
        std::string bytes;
        // Eight bytes alone do not make a pair; both code points must lie between U+1F1E6 and
        // U+1F1FF.
        bool pair;
        // The letter is the distance from U+1F1E6: 0x1F1EF is 9 further on, and 'A' + 9 is 'J'.
        char first, second;
    } rows[] = {
        {"JP", u8({0x1F1EF, 0x1F1F5}), true, 'J', 'P'},
        {"A and Z", u8({0x1F1E6, 0x1F1FF}), true, 'A', 'Z'},
        {"one", u8(0x1F1EF), false, 0, 0},
        {"three", u8({0x1F1EF, 0x1F1F5, 0x1F1EB}), false, 0, 0},
        {"below the range", u8({0x1F1E5, 0x1F1F5}), false, 0, 0},
        {"other emoji of eight bytes", u8({0x1F600, 0x1F600}), false, 0, 0},
        {"letters", "JPJPJPJP", false, 0, 0},
    };
    for (const row &r : rows) {
        // Both start at 0 and must still be 0 after a refusal.
        char a = 0, b = 0;
        EXPECT_EQ(flag_pair_letters(r.bytes.data(), r.bytes.size(), &a, &b) != 0, r.pair) << r.name;
        EXPECT_EQ(a, r.first) << r.name;
        EXPECT_EQ(b, r.second) << r.name;
    }
}

} // namespace
