// The glyph cache with a stub rasterizer: numbering, the entry and byte
// limits, size changes; substitution and expansion; the input callback.
#include "launcher/emoji/emoji.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Drives the glyph cache through its public functions with a stub rasterizer in place of a font,
// so that bitmap sizes, failures and call counts are in the tests' hands. The cache and the stub's
// settings are process-wide, so the fixture resets them around each test. A test first sets a
// pixel size with emoji_glyph_cache_update; before that a cluster gets no number. Clusters are
// then numbered from U+F0000 in the order they are first seen, and substitution, expansion and the
// input rewrite are checked against those numbers.
std::string u8(uint32_t cp)
{
    // The four-byte form is built up front but used only by the last return. For 0x1F600 it gives
    // F0 9F 98 80.
    char b[4] = {(char)(0xF0 | (cp >> 18)), (char)(0x80 | ((cp >> 12) & 0x3F)), (char)(0x80 | ((cp >> 6) & 0x3F)),
                 (char)(0x80 | (cp & 0x3F))};
    if (cp < 0x80)
        return std::string(1, (char)cp);
    if (cp < 0x800)
        return {(char)(0xC0 | (cp >> 6)), (char)(0x80 | (cp & 0x3F))};
    if (cp < 0x10000)
        return {(char)(0xE0 | (cp >> 12)), (char)(0x80 | ((cp >> 6) & 0x3F)), (char)(0x80 | (cp & 0x3F))};
    return std::string(b, 4);
}

const std::string kGrin = u8(0x1F600);
// Three people of four bytes and two joiners of three: 4+3+4+3+4 = 18 bytes. The buffer sizes and
// cursor positions in the tests below are worked out from this length.
const std::string kFamily = u8(0x1F468) + u8(0x200D) + u8(0x1F469) + u8(0x200D) + u8(0x1F467);
const std::string kJapan = u8(0x1F1EF) + u8(0x1F1F5);

// Square bitmaps of the asked size (or a fixed side), a colour from the text.
int g_stub_side;   // 0: the pixel size
int g_stub_calls;
std::vector<std::string> g_refuse; // clusters the stub cannot render

// Returns 0 for a refused cluster and leaves out untouched. Otherwise the pixels come from malloc
// and pass to the caller; the stub keeps no pointer to them.
int stub(const char *text, size_t length, int size, emoji_image *out)
{
    // Counted before the refusal check, so a refused cluster shows as a call too and a needless
    // retry would be noticed.
    ++g_stub_calls;
    std::string t(text, length);
    for (const std::string &r : g_refuse)
        if (r == t)
            return 0;
    int side = g_stub_side ? g_stub_side : size;
    out->width = out->height = side;
    // Four bytes a pixel: a side of 18 gives 1,296 bytes, a side of 1000 gives 4,000,000.
    out->pixels = static_cast<uint8_t *>(std::malloc((size_t)side * side * 4));
    // The last byte of the cluster fills the whole bitmap; back() needs the cluster to be
    // non-empty.
    std::memset(out->pixels, (int)(unsigned char)t.back(), (size_t)side * side * 4);
    return 1;
}

class GlyphCache : public ::testing::Test {
  protected:
    void SetUp() override
    {
        emoji_glyph_cache_reset();
        emoji_glyph_cache_set_rasterizer(stub);
        // A side or a refusal left by an earlier test would change the byte totals and numbers of
        // the next one.
        g_stub_side = 0;
        g_stub_calls = 0;
        g_refuse.clear();
    }
    void TearDown() override
    {
        emoji_glyph_cache_reset();
        emoji_glyph_cache_set_rasterizer(nullptr);
    }
    // size is the whole output buffer with its terminating NUL and must be at least 1. The vector
    // starts zeroed, and the returned string ends at the first NUL.
    static std::string sub(const std::string &text, size_t size = 1024)
    {
        std::vector<char> out(size);
        emoji_text_substitute(text.c_str(), out.data(), size);
        return out.data();
    }
    static std::string expand(const std::string &text, size_t size = 1024)
    {
        std::vector<char> out(size);
        emoji_text_expand(text.c_str(), out.data(), size);
        return out.data();
    }
};

TEST_F(GlyphCache, NumbersClustersInOrderOnceTheSizeIsSet)
{
    EXPECT_EQ(emoji_glyph_for_cluster(kGrin.data(), kGrin.size()), 0u); // no size yet
    // Without a pixel size the emoji is copied as it is and no entry is made for it.
    EXPECT_EQ(sub("a" + kGrin), "a" + kGrin);
    EXPECT_EQ(emoji_glyph_cache_count(), 0);

    // 17.6 rounds to 18, the size behind the byte total at the end of this test.
    emoji_glyph_cache_update(nullptr, nullptr, 17.6f);
    EXPECT_EQ(emoji_glyph_cache_pixel_size(), 18);
    EXPECT_EQ(emoji_glyph_for_cluster(kGrin.data(), kGrin.size()), 0xF0000u);
    EXPECT_EQ(emoji_glyph_for_cluster(kFamily.data(), kFamily.size()), 0xF0001u);
    EXPECT_EQ(emoji_glyph_for_cluster(kGrin.data(), kGrin.size()), 0xF0000u);
    // Three lookups but two clusters: the repeated one is answered without the rasterizer.
    EXPECT_EQ(g_stub_calls, 2);

    // A cluster the rasterizer refuses keeps its number and stays text.
    g_refuse = {kJapan};
    EXPECT_EQ(emoji_glyph_for_cluster(kJapan.data(), kJapan.size()), 0u);
    EXPECT_EQ(emoji_glyph_for_cluster(kJapan.data(), kJapan.size()), 0u);
    EXPECT_EQ(emoji_glyph_cache_count(), 3);
    // Two lookups of the refused cluster added a single call, so the failure is remembered and not
    // tried again.
    EXPECT_EQ(g_stub_calls, 3);
    // The refused flag is copied byte for byte while the emoji after it is still replaced, so one
    // failure does not end the substitution.
    EXPECT_EQ(sub("x" + kJapan + kGrin), "x" + kJapan + u8(0xF0000));
    emoji_cache_entry_info info{};
    ASSERT_TRUE(emoji_glyph_cache_entry(2, &info));
    EXPECT_FALSE(info.valid);
    EXPECT_EQ(info.codepoint, 0xF0002u);
    EXPECT_EQ(info.cluster, kJapan);
    // Only the two rendered bitmaps count, 2 x 1,296 = 2,592 bytes; the refused entry adds
    // nothing.
    EXPECT_EQ(emoji_glyph_cache_total_bytes(), 2u * 18 * 18 * 4);
}

TEST_F(GlyphCache, TheThousandAndTwentyFifthClusterStaysText)
{
    // At 2 pixels a bitmap takes 16 bytes, so 1024 of them come to 16,384 and the byte limit plays
    // no part here.
    emoji_glyph_cache_update(nullptr, nullptr, 2);
    std::vector<std::string> clusters;
    // The three ranges give 848, 256 and 128 code points, 1232 in all, where 1025 are needed.
    for (uint32_t cp = 0x1F300; cp <= 0x1F64F; ++cp)
        clusters.push_back(u8(cp));
    for (uint32_t cp = 0x1F900; cp <= 0x1F9FF; ++cp)
        clusters.push_back(u8(cp));
    for (uint32_t cp = 0x1F680; cp <= 0x1F6FF; ++cp)
        clusters.push_back(u8(cp));
    ASSERT_GE(clusters.size(), 1025u);
    // The last number handed out is 0xF0000 + 1023 = 0xF03FF. ASSERT stops at the first wrong one,
    // since the numbers after it would be wrong as well.
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(emoji_glyph_for_cluster(clusters[i].data(), clusters[i].size()), 0xF0000u + i) << i;
    EXPECT_EQ(emoji_glyph_for_cluster(clusters[1024].data(), clusters[1024].size()), 0u);
    EXPECT_EQ(emoji_glyph_cache_count(), 1024);
    EXPECT_EQ(sub(clusters[1024]), clusters[1024]);
    // A full cache goes on serving the clusters it already holds.
    EXPECT_EQ(sub(clusters[1023]), u8(0xF0000 + 1023));
}

TEST_F(GlyphCache, BitmapsStopAtEightMebibytes)
{
    g_stub_side = 1000; // 4,000,000 bytes each
    emoji_glyph_cache_update(nullptr, nullptr, 18);
    std::string a = u8(0x1F600), b = u8(0x1F601), c = u8(0x1F602), d = u8(0x1F603);
    // The limit is 8,388,608 bytes and is compared with the total before a bitmap is made. The
    // third cluster finds 8,000,000 and is still made, which takes the total to 12,000,000; the
    // fourth finds that and is turned away.
    EXPECT_EQ(emoji_glyph_for_cluster(a.data(), 4), 0xF0000u);
    EXPECT_EQ(emoji_glyph_for_cluster(b.data(), 4), 0xF0001u); // 8,000,000: still below 8 MiB
    EXPECT_EQ(emoji_glyph_for_cluster(c.data(), 4), 0xF0002u); // made below the limit
    EXPECT_EQ(emoji_glyph_cache_total_bytes(), 12000000u);
    EXPECT_EQ(emoji_glyph_for_cluster(d.data(), 4), 0u); // over it: no entry at all
    EXPECT_EQ(emoji_glyph_cache_count(), 3);
    // The fourth cluster never reached the rasterizer. Unlike a refused cluster it gets no number
    // either.
    EXPECT_EQ(g_stub_calls, 3);
    // Known clusters still answer.
    EXPECT_EQ(emoji_glyph_for_cluster(a.data(), 4), 0xF0000u);

    // A new size re-makes bitmaps in order until the limit: the third entry
    // loses its bitmap but keeps its number.
    emoji_glyph_cache_update(nullptr, nullptr, 36);
    // The total starts again from zero at a new size. The three bitmaps find 0, 4,000,000 and
    // 8,000,000 bytes, all below the limit, so all are made again: 3 + 3 = 6 calls.
    EXPECT_EQ(g_stub_calls, 6);
    g_stub_side = 2000; // 16,000,000 bytes: the first already passes the limit
    emoji_glyph_cache_update(nullptr, nullptr, 40);
    // Only the first entry is rendered, 6 + 1 = 7; its 16,000,000 bytes leave no room for the
    // other two.
    EXPECT_EQ(g_stub_calls, 7);
    emoji_cache_entry_info info{};
    ASSERT_TRUE(emoji_glyph_cache_entry(0, &info));
    EXPECT_TRUE(info.valid);
    ASSERT_TRUE(emoji_glyph_cache_entry(2, &info));
    EXPECT_FALSE(info.valid);
    // The entry is still there, but without a bitmap it answers 0, so its cluster stays text.
    EXPECT_EQ(emoji_glyph_for_cluster(c.data(), 4), 0u);
    EXPECT_EQ(emoji_glyph_cache_total_bytes(), 16000000u);
}

TEST_F(GlyphCache, ANewSizeRemakesTheBitmapsAndKeepsTheNumbers)
{
    emoji_glyph_cache_update(nullptr, nullptr, 18);
    std::string text = "hi " + kGrin + " " + kFamily;
    // Puts both clusters in the cache, which accounts for the first two stub calls.
    std::string substituted = sub(text);
    emoji_glyph_cache_update(nullptr, nullptr, 18.4f); // same rounded size: nothing made
    EXPECT_EQ(g_stub_calls, 2);
    emoji_glyph_cache_update(nullptr, nullptr, 36);
    // Both entries are rendered again at the new size: 2 + 2 = 4.
    EXPECT_EQ(g_stub_calls, 4);
    emoji_cache_entry_info info{};
    ASSERT_TRUE(emoji_glyph_cache_entry(1, &info));
    EXPECT_EQ(info.height, 36);
    EXPECT_EQ(info.cluster, kFamily);
    EXPECT_EQ(emoji_glyph_cache_total_bytes(), 2u * 36 * 36 * 4);
    // Text substituted at the old size stays valid, because the code points do not depend on the
    // size.
    EXPECT_EQ(sub(text), substituted);
    EXPECT_EQ(expand(substituted), text);
}

TEST_F(GlyphCache, ExpandingASubstitutedTextGivesItBack)
{
    emoji_glyph_cache_update(nullptr, nullptr, 18);
    // Each text must come back byte for byte, broken UTF-8 included: a bad byte may neither be
    // dropped nor swallow the emoji beside it.
    const std::string texts[] = {
        "",
        "plain words",
        kGrin,
        "a" + kGrin + "b" + kFamily + "c" + kJapan,
        kJapan + u8(0x1F1EB), // a pair and a single
        std::string("1").append(u8(0xFE0F)).append(u8(0x20E3)).append(" #").append(u8(0x20E3)),
        u8(0x1F3F4) + u8(0xE0067) + u8(0xE0062) + u8(0xE0065) + u8(0xE006E) + u8(0xE0067) + u8(0xE007F),
        u8(0x2764) + " " + u8(0x2764) + u8(0xFE0F) + u8(0x200D) + u8(0x1F525),
        kFamily + u8(0x200D),
        "\xE6\x97\xA5\xE6\x9C\xAC " + kGrin, // Japanese
        "bad \xFF\xFE bytes " + kGrin,
        "\xC3(" + kGrin + "\x80\x80",
        kGrin + "\xE2\x82",          // cut three-byte sequence at the end
        kGrin + "\xF0\x9F\x98",      // cut emoji at the end
        "abc\xF0",                   // a lone lead byte at the end
        "\xF0" + kGrin + "\xF4",     // lead bytes before and after
        "\xF3\xB0\x80" + kGrin,      // the start of a private-use character, cut
    };
    for (const std::string &t : texts) {
        std::string s = sub(t);
        EXPECT_EQ(expand(s), t) << "text of " << t.size() << " bytes";
    }
    // The numbers follow from the loop above: the grin was the first cluster it met and the family
    // the second.
    EXPECT_EQ(sub("a" + kGrin + "b" + kFamily), std::string("a").append(u8(0xF0000)).append("b").append(u8(0xF0001)));
}

TEST_F(GlyphCache, AFullOutputStopsBeforeAPiece)
{
    emoji_glyph_cache_update(nullptr, nullptr, 18);
    // The family is the first cluster here and takes U+F0000, so the grin in the rows below
    // becomes U+F0001.
    std::string s = sub("a" + kFamily + "b"); // a, 4 bytes, b
    ASSERT_EQ(s.size(), 6u);
    struct row {
        const char *name;
        std::string text;
        // Counts the terminating NUL. "a", the family and the NUL need 1 + 18 + 1 = 20 bytes; with
        // 10 only "a" is written. Output ends at the first piece that does not fit: with size 6
        // the "d" after the grin would have room, yet it is left out.
        size_t size;
        std::string want;
        bool expanding;
    } rows[] = {
        {"expand: cluster does not fit", s, 10, "a", true},
        {"expand: cluster just fits", s, 20, "a" + kFamily, true},
        {"expand: whole", s, 21, "a" + kFamily + "b", true},
        {"expand: three-byte character", "ab\xE2\x82\xAC", 4, "ab", true},
        {"expand: size one", s, 1, "", true},
        {"substitute: code point does not fit", "abc" + kGrin + "d", 6, "abc", false},
        {"substitute: code point fits", "abc" + kGrin + "d", 8, "abc" + u8(0xF0001), false},
        {"substitute: plain text is cut", "abcdef", 4, "abc", false},
        {"substitute: size one", "abc", 1, "", false},
    };
    for (const row &r : rows)
        EXPECT_EQ(r.expanding ? expand(r.text, r.size) : sub(r.text, r.size), r.want) << r.name;
    // The "x" shows that a null text really empties the buffer and does not just leave it alone.
    char out[8] = "x";
    emoji_text_substitute(nullptr, out, sizeof out);
    EXPECT_STREQ(out, "");
    std::strcpy(out, "x");
    emoji_text_expand(nullptr, out, sizeof out);
    EXPECT_STREQ(out, "");
}

TEST_F(GlyphCache, TheEditRewriteAndItsCursor)
{
    emoji_glyph_cache_update(nullptr, nullptr, 18);
    const std::string grin = u8(0xF0000); // the first cluster substituted below
    const std::string family = u8(0xF0001); // and the second
    // Pins the grin to the first number, so that the rows can name both code points in advance.
    ASSERT_EQ(sub(kGrin), grin);
    struct row {
        const char *name;
        std::string text;
        // Both are in bytes. With "x" and the family the cursor at 1 + 18 = 19 moves to 1 + 4 = 5.
        // A cursor inside a cluster, such as 5, goes to the end of its code point, because there
        // is no place within it.
        int cursor, capacity;
        // False when nothing needs replacing, and also when the outcome leaves no room for the
        // NUL: two grins become 8 bytes, which capacity 8 refuses and 9 takes.
        bool rewritten;
        std::string want;
        int want_cursor;
    } rows[] = {
        {"pasted emoji at the end", "ab" + kGrin, 6, 1024, true, "ab" + grin, 6},
        {"family at the end", "x" + kFamily, 19, 1024, true, "x" + family, 5},
        {"cursor after the family, before more text", "x" + kFamily + "yz", 19, 1024, true,
         "x" + family + "yz", 5},
        {"cursor inside the family", "x" + kFamily + "y", 5, 1024, true, "x" + family + "y", 5},
        {"cursor before everything", kFamily + "y", 0, 1024, true, family + "y", 0},
        {"cursor past the end is clamped", "q" + kGrin, 99, 1024, true, "q" + grin, 5},
        {"negative cursor", "q" + kGrin, -4, 1024, true, "q" + grin, 0},
        {"already substituted", "ab" + grin, 6, 1024, false, "", 0},
        {"plain text", "hello", 3, 1024, false, "", 0},
        {"outcome not shorter than the capacity", kGrin + kGrin, 8, 8, false, "", 0},
        {"outcome one shorter than the capacity", kGrin + kGrin, 8, 9, true, grin + grin, 8},
    };
    for (const row &r : rows) {
        char out[1024] = "";
        // No row expects -1, so a cursor that was never written would show.
        int cursor = -1;
        EXPECT_EQ(emoji_input_rewrite(r.text.c_str(), r.cursor, r.capacity, out, sizeof out, &cursor) != 0,
                  r.rewritten)
            << r.name;
        if (r.rewritten) {
            EXPECT_EQ(out, r.want) << r.name;
            EXPECT_EQ(cursor, r.want_cursor) << r.name;
        }
    }
}

TEST_F(GlyphCache, RegionalIndicatorsTypedOneByOneBecomeOneFlag)
{
    emoji_glyph_cache_update(nullptr, nullptr, 18);
    const std::string j = u8(0x1F1EF), p = u8(0x1F1F5);
    char out[1024];
    int cursor = 0;
    // A single indicator is a cluster of its own and takes the first number, before the second
    // half of the flag is typed.
    ASSERT_TRUE(emoji_input_rewrite(j.c_str(), 4, 1024, out, sizeof out, &cursor));
    std::string first = out; // the single indicator's own code point
    EXPECT_EQ(first, u8(0xF0000));
    std::string typed = first + p;
    // The text now holds U+F0000 and a raw indicator, 8 bytes. The rewrite has to take the code
    // point as the indicator it stands for, or the two would never meet as a pair.
    ASSERT_TRUE(emoji_input_rewrite(typed.c_str(), 8, 1024, out, sizeof out, &cursor));
    EXPECT_EQ(std::string(out), u8(0xF0001));
    // One code point of 4 bytes is left and the cursor stands after it.
    EXPECT_EQ(cursor, 4);
    EXPECT_EQ(expand(out), kJapan);
}

// The callback inside a real input field: typed emoji become code points and
// the cursor lands after them.
TEST_F(GlyphCache, TheCallbackKeepsAnInputFieldSubstituted)
{
    emoji_glyph_cache_update(nullptr, nullptr, 18);
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(640, 480);
    // Nothing draws here. The flag tells ImGui that the backend looks after textures, so NewFrame
    // does not ask for a font atlas built beforehand.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    // Keeps ImGui from reading or writing its settings file in the working folder.
    io.IniFilename = nullptr;
    io.Fonts->AddFontDefault();
    char buf[64] = "ab";
    int cursor_seen = -1;
    auto frame = [&](bool focus) {
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::Begin("w");
        if (focus)
            ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##t", buf, sizeof buf, ImGuiInputTextFlags_CallbackEdit | ImGuiInputTextFlags_CallbackAlways,
                         [](ImGuiInputTextCallbackData *d) {
                             // One callback serves both events: the Always event only reports the
                             // cursor, the Edit event goes to the code under test.
                             if (d->EventFlag == ImGuiInputTextFlags_CallbackAlways) {
                                 *static_cast<int *>(d->UserData) = d->CursorPos;
                                 return 0;
                             }
                             return emoji_input_edit_callback(d);
                         },
                         &cursor_seen);
        ImGui::End();
        ImGui::Render();
    };
    // The focus request takes effect in the following frame, so a second one runs before any
    // input.
    frame(true);
    frame(false);
    // Puts the cursor behind "ab" whatever the focus did to it; press and release get a frame
    // each.
    io.AddKeyEvent(ImGuiKey_End, true);
    frame(false);
    io.AddKeyEvent(ImGuiKey_End, false);
    frame(false);
    io.AddInputCharactersUTF8(kGrin.c_str());
    frame(false);
    // This frame has no edit, so its Always event reports the cursor the rewrite left behind: 2 +
    // 4 = 6.
    frame(false);
    EXPECT_EQ(std::string(buf), "ab" + u8(0xF0000));
    EXPECT_EQ(cursor_seen, 6);
    // A plain character typed next must land behind the code point, which shows that the field
    // took over the new text and cursor.
    io.AddInputCharactersUTF8("c");
    frame(false);
    frame(false);
    EXPECT_EQ(std::string(buf), "ab" + u8(0xF0000) + "c");
    EXPECT_EQ(cursor_seen, 7);
    ImGui::DestroyContext();
}

} // namespace
