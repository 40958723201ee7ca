// Texts in substituted form (each emoji cluster one private-use code point
// the UI font draws in colour) and back, and the input-field callback that
// keeps an edited buffer substituted.
#include "launcher/emoji/emoji.h"
#include "launcher/emoji/emoji_internal.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

namespace {

// Converts whole strings between the two forms and keeps the cursor in place while doing so.
// emoji_text_substitute goes from cluster to cluster, and emoji_text_expand goes character by
// character, looking four-byte ones up in the cache; both append through a writer.
// emoji_input_rewrite expands first and substitutes afterwards, so old glyphs and newly typed
// emoji are clustered together, and the edit callback puts the result into the ImGui buffer.
constexpr size_t kEditBuffer = 1024;

// Appends to a terminated output of a fixed size.
struct writer {
    char *out;
    size_t size;
    size_t used = 0;

    // One byte is held back for the terminator. size must be at least 1 or this wraps around,
    // hence the early returns for size 0.
    size_t room() const { return size - 1 - used; }
    void put(const char *p, size_t n)
    {
        std::memcpy(out + used, p, n);
        used += n;
    }
    void put_cut(const char *p, size_t n) { put(p, std::min(n, room())); }
    void finish() { out[used] = '\0'; }
};

// Fits only code points from 0x10000 up, which need four bytes: 0xF0000 becomes F3 B0 80 80.
size_t encode_utf8_4(uint32_t cp, char *out)
{
    out[0] = (char)(0xF0 | (cp >> 18));
    out[1] = (char)(0x80 | ((cp >> 12) & 0x3F));
    out[2] = (char)(0x80 | ((cp >> 6) & 0x3F));
    out[3] = (char)(0x80 | (cp & 0x3F));
    return 4;
}

// The bytes of the character at p that its lead byte announces and the
// text holds, 0 when the lead byte is no lead or the sequence is cut or
// malformed.
size_t sequence_length(const unsigned char *p, size_t left)
{
    size_t n = p[0] < 0x80 ? 1 : (p[0] & 0xE0) == 0xC0 ? 2 : (p[0] & 0xF0) == 0xE0 ? 3 : (p[0] & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || n > left)
        return 0;
    for (size_t i = 1; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    return n;
}

} // namespace

extern "C" {

void emoji_text_substitute(const char *text, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    writer w{out, size};
    size_t length = text ? std::strlen(text) : 0;
    size_t pos = 0;
    while (pos < length && w.room() > 0) {
        size_t start = 0, cluster = 0;
        if (!emoji_next_cluster(text, length, pos, &start, &cluster)) {
            w.put_cut(text + pos, length - pos);
            break;
        }
        w.put_cut(text + pos, start - pos);
        if (w.room() == 0)
            break;
        if (uint32_t cp = emoji_glyph_for_cluster(text + start, cluster)) {
            // A glyph goes in whole or not at all; half of its bytes would be malformed text.
            if (w.room() < 4)
                break;
            char bytes[4];
            w.put(bytes, encode_utf8_4(cp, bytes));
        } else {
            w.put_cut(text + start, cluster);
        }
        pos = start + cluster;
    }
    w.finish();
}

void emoji_text_expand(const char *text, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    writer w{out, size};
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text ? text : "");
    size_t length = std::strlen(reinterpret_cast<const char *>(p));
    size_t pos = 0;
    while (pos < length) {
        size_t n = sequence_length(p + pos, length - pos);
        const char *piece = reinterpret_cast<const char *>(p + pos);
        size_t piece_length = n ? n : 1;
        std::string_view cluster;
        uint32_t cp = 0;
        // On a failed lookup piece still points at the source bytes, so ordinary characters are
        // copied unchanged.
        if (n == 4 && utf8_decode_one(piece, n, &cp) == 4 && emoji_detail::cache_lookup(cp, &cluster, nullptr)) {
            piece = cluster.data();
            piece_length = cluster.size();
        }
        if (piece_length > w.room())
            break;
        w.put(piece, piece_length);
        // Advances by the source length, which differs from piece_length after an expansion.
        pos += n ? n : 1;
    }
    w.finish();
}

int emoji_input_rewrite(const char *text, int cursor, int capacity, char *out, size_t out_size, int *new_cursor)
{
    if (!text || !out)
        return 0;
    char expanded[kEditBuffer], outcome[kEditBuffer];
    emoji_text_expand(text, expanded, sizeof expanded);
    emoji_text_substitute(expanded, outcome, sizeof outcome);
    size_t outcome_length = std::strlen(outcome);
    // capacity counts the terminator, so an equal length is already too long. On refusal out is
    // left untouched.
    if (std::strcmp(outcome, text) == 0 || (long)outcome_length >= (long)capacity || outcome_length >= out_size)
        return 0;
    long text_length = (long)std::strlen(text);
    long head_length = std::clamp<long>(cursor, 0, text_length);
    head_length = std::min<long>(head_length, (long)kEditBuffer - 1);
    char head[kEditBuffer], head_out[kEditBuffer];
    std::memcpy(head, text, (size_t)head_length);
    head[head_length] = '\0';
    // The text before the cursor is converted by itself, and its new length is the new cursor.
    // With "a" and an 11-byte cluster that has a glyph, cursor 12 becomes 1 + 4 = 5.
    emoji_text_expand(head, expanded, sizeof expanded);
    emoji_text_substitute(expanded, head_out, sizeof head_out);
    std::memcpy(out, outcome, outcome_length + 1);
    if (new_cursor)
        *new_cursor = (int)std::strlen(head_out);
    return 1;
}

int emoji_input_edit_callback(ImGuiInputTextCallbackData *data)
{
    if (!data || data->EventFlag != ImGuiInputTextFlags_CallbackEdit)
        return 0;
    char outcome[kEditBuffer];
    int cursor = 0;
    if (!emoji_input_rewrite(data->Buf, data->CursorPos, data->BufSize, outcome, sizeof outcome, &cursor))
        return 0;
    // ImGui's own edit calls keep its text length and dirty flag right. The cursor is set last
    // because those calls move it.
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, outcome);
    data->CursorPos = data->SelectionStart = data->SelectionEnd = cursor;
    return 0;
}

} // extern "C"
