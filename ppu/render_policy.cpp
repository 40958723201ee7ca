// A title's widescreen layer policies: which layers reach the margins, the
// HUD parts that stick to the frame edges, margin shifts, and the fills that
// repeat, mirror, stretch or remap a layer's 256 columns into the margins.
#include <algorithm>

#include "ppu/render_internal.h"

using namespace ppu_render;

namespace {

// Its result serves as a probe: ppu_ws_layer_margin hands it back unchanged or returns 0, so
// non-zero means that the layer reaches the margins on that line.
inline int larger_view_margin(const ppu_state *ppu)
{
    return std::max(ppu->ws_view_left, ppu->ws_view_right);
}

inline bool views_zero(const ppu_state *ppu) { return !ppu->ws_view_left && !ppu->ws_view_right; }

// Margins as far as the line buffers reach (a title may set any value).
inline int in_line(int margin) { return std::min(margin, PPU_LINE_ORIGIN); }


// q = (first + k step) / divisor for k = 0, 1, ... without a division per
// column.
struct stepped_quotient {
    // q is the current quotient and r its remainder, with 0 <= r < divisor as long as first and
    // step are not negative and div is positive. With step 256 and divisor 384, q runs 0, 0, 1, 2,
    // 2, 3.
    int64_t q, r, q_step, r_step, divisor;
    stepped_quotient(int64_t first, int64_t step, int64_t div)
        : q(first / div), r(first % div), q_step(step / div), r_step(step % div), divisor(div)
    {
    }
    void next()
    {
        q += q_step;
        r += r_step;
        // One subtraction is enough, because r and r_step are both below divisor and their sum
        // stays below twice that.
        if (r >= divisor) {
            r -= divisor;
            q++;
        }
    }
};

// Bit 7 of the control byte switches the HUD handling on; the low seven bits hold the number of
// top lines, 0 to 127.
inline bool hud_enabled(const ppu_state *ppu) { return (ppu->ws_hud_control & 0x80) != 0; }

inline int hud_top_lines(const ppu_state *ppu) { return ppu->ws_hud_control & 0x7F; }

// Replaces entry x of dst by v when v is a layer pixel above it. The layer
// line was prefilled with backdrop keys, which never count as pixels (a
// title's capture line starts at 0 and must not take them).
inline void merge(layer_key *dst, int x, layer_key v)
{
    // The larger key wins and a tie keeps what dst already holds, so among equal keys the first
    // one merged stays.
    const layer_key cur = dst[x];
    dst[x] = v != PPU_BACKDROP_KEY && cur < v ? v : cur; // no branch on picture data
}

// Span i covers bound[i] up to but not including bound[i + 1] and reads layer column x + shift[i].
// Bit i of inside flags it; the HUD callers pass 0x0A, which flags spans 1 and 3, the gaps between
// the three moved parts.
void set_spans(span_list *spans, const int (&bounds)[6], const int (&shifts)[5], uint8_t inside)
{
    spans->count = 5;
    spans->inside = inside;
    for (int i = 0; i < 6; i++)
        spans->bound[i] = static_cast<int16_t>(bounds[i]);
    for (int i = 0; i < 5; i++)
        spans->shift[i] = static_cast<int16_t>(shifts[i]);
}

// Merges n columns from dst[0] on, taking src[0], src[Step], src[2 Step] ...
template <int Step> void merge_run(layer_key *dst, const layer_key *src, int n)
{
    for (int i = 0; i < n; i++)
        merge(dst, i, src[Step * i]);
}

// Columns from .. to - 1 of dst from the screen columns of src, repeated
// every 256 columns (wrap) or reflected at columns 0 and 255 (mirror), in
// runs of neighbouring source columns.
void merge_repeated(layer_key *dst, const layer_key *src, int from, int to, bool wrap)
{
    int x = from;
    while (x < to) {
        if (wrap) {
            // Masking also works left of the screen: x = -1 gives column 255. A run ends at source
            // column 255 or at to, whichever comes first.
            int t = x & 255, n = std::min(256 - t, to - x);
            merge_run<1>(dst + x, src + t, n);
            x += n;
            continue;
        }
        // A reflection that does not double the edge columns has period 510. The remainder is
        // taken twice because % keeps the sign of x: -1 becomes 509, which reads column 1, and 256
        // reads column 254.
        int t = ((x % 510) + 510) % 510;
        if (t <= 255) {
            int n = std::min(256 - t, to - x);
            merge_run<1>(dst + x, src + t, n);
            x += n;
        } else {
            // The backward half covers t = 256 .. 509, source columns 254 down to 1. Column 0
            // belongs to the next forward run.
            int n = std::min(510 - t, to - x);
            merge_run<-1>(dst + x, src + (510 - t), n);
            x += n;
        }
    }
}

} // namespace

namespace ppu_render {

// The first matching entry in list order wins. An entry with x0 of 0 counts as unused, so a region
// can't start at column 0; line_end is exclusive.
const ppu_ws_hud_region *hud_region(const ppu_state *ppu, int layer, int line)
{
    for (const ppu_ws_hud_region &r : ppu->ws_hud_regions[layer])
        if (r.x0 && r.x0 < r.x1 && line >= r.line_start && line < r.line_end)
            return &r;
    return nullptr;
}

// scroll_layer is one-based: 1 to 4 borrow the scroll of that BG, and other values fall back to
// the layer's own.
int region_scroll(const ppu_state *ppu, int region, int layer)
{
    int s = ppu->ws_fill_regions[region][layer].scroll_layer;
    if (s >= 1 && s <= 4)
        return ppu->r.hofs[s - 1];
    // OBJ has no scroll of its own; its regions name a BG layer.
    return layer < 4 ? ppu->r.hofs[layer] : 0;
}

bool in_lines(const ppu_ws_lines &r, int line) { return line >= r.start && line < r.end; }

bool hud_sprite(const ppu_state *ppu, int s, int y)
{
    const int line = ppu->ws_hud_sprite_line;
    if (!line || !(y < line || y >= 224))
        return false;
    for (int k = 0; k < 2; k++) {
        int first = ppu->ws_hud_sprite_first[k];
        if (s >= first && s < first + ppu->ws_hud_sprite_count[k])
            return true;
    }
    return false;
}

hud_line hud_conditions(const ppu_state *ppu, int line)
{
    // The start values mean no top lines, no HUD sprites and no HUD layer; they are returned as
    // they are when the margin is 0 or the HUD is off.
    hud_line h{false, false, -1};
    if (!ppu->ws_margin || !hud_enabled(ppu))
        return h;
    const int t = hud_top_lines(ppu);
    h.top = t && line < t;
    h.obj = ppu->ws_hud_sprite_line && (line >= 224 || line < ppu->ws_hud_sprite_line) &&
            (ppu->ws_hud_sprite_count[0] || ppu->ws_hud_sprite_count[1]);
    h.layer = ppu_hud_layer_for_line(ppu, line);
    return h;
}

// The top lines count here even with the HUD bit clear, because bg3_top_spans can split an
// unmasked line in that state too.
bool composition_widened(const ppu_state *ppu, int line)
{
    if (!ppu->ws_margin)
        return false;
    const int t = hud_top_lines(ppu);
    if (t && line < t)
        return true;
    for (int l = 0; l < 4; l++)
        if (in_lines(ppu->ws_wrap_lines[l], line) || in_lines(ppu->ws_stretch_lines[l], line))
            return true;
    return false;
}

// Bits 8 to 11 of a key hold the layer id and the low byte its palette index. A pixel passes if
// one of the conditions found by hud_conditions names its id: 2 for the top lines, 4 or 6 for
// sprites, or the HUD layer.
bool let_through(const hud_line &h, int mode, layer_key k)
{
    int id = (k >> 8) & 15;
    // Mode 0 gives BG4 BG2's id; its palettes (96 and up) tell them apart.
    if (mode == 0 && id == 1 && (k & 0xFF) >= 96)
        id = 3;
    if (h.top && id == 2)
        return true;
    if (h.obj && (id == 4 || id == 6))
        return true;
    return h.layer >= 0 && id == h.layer;
}

// Cuts a top line at the two split columns and moves the three parts apart. With ws_margin 64,
// draw margins 40 and 50 and splits 80 and 176, the parts land on -40 .. 39, 104 .. 199 and 226 ..
// 305, and the shifts 40, -24 and -50 lead back to source columns 0 .. 79, 80 .. 175 and 176 ..
// 255.
bool bg3_top_spans(const ppu_state *ppu, int line, span_list *spans)
{
    const int t = hud_top_lines(ppu);
    if (!t || line >= t || !ppu->ws_margin)
        return false;
    // With the HUD off, a line is replaced only if it is one unflagged span, so window spans
    // survive. With it on, whatever spans were there are overwritten.
    if (!hud_enabled(ppu) && !(spans->count == 1 && !(spans->inside & 1)))
        return false;
    // h moves the middle part by the same amount that ppu_obj_hud_x adds to middle sprites, which
    // keeps the two aligned.
    const int d = ppu->ws_draw_left, r = ppu->ws_draw_right, h = ppu->ws_margin - d;
    const int s1 = ppu->ws_hud_split_left, s2 = ppu->ws_hud_split_right;
    set_spans(spans, {-d, s1 - d, h + s1, h + s2, r + s2, 256 + r}, {d, 0, -h, 0, -r}, 0x0A);
    return true;
}

// Changes where the margins read from and leaves the screen columns alone. A left shift of 16
// makes column -1 read -17; a right shift of 16 makes column 256 read 272.
void margin_shift_spans(const ppu_state *ppu, int layer, span_list *spans)
{
    const int left = ppu->ws_margin_shift_left[layer], right = ppu->ws_margin_shift_right[layer];
    if ((!left && !right) || views_zero(ppu))
        return;
    // The splits must come before the loop: afterwards a span lies wholly in one margin or on the
    // screen, unless the list was too full to split. A span still straddling an edge gets no
    // shift.
    ppu_spans_split_at(spans, 0);
    ppu_spans_split_at(spans, 256);
    for (int i = 0; i < spans->count; i++) {
        if (spans->bound[i + 1] <= 0)
            spans->shift[i] = static_cast<int16_t>(spans->shift[i] - left);
        else if (spans->bound[i] >= 256)
            spans->shift[i] = static_cast<int16_t>(spans->shift[i] + right);
    }
}

// Applies only while a margin hook is set. A layer with crop values is cut to them, layer 0
// without any is cut to the screen, and other layers keep their spans.
void crop_for_margin_hook(const ppu_state *ppu, int layer, span_list *spans)
{
    if (!ppu->margin_hook)
        return;
    int lo, hi;
    if (ppu->ws_crop_left[layer] || ppu->ws_crop_right[layer]) {
        lo = ppu->ws_crop_left[layer];
        hi = 256 - ppu->ws_crop_right[layer];
    } else if (layer == 0) {
        lo = 0;
        hi = 256;
    } else {
        return;
    }
    // Clamping the bounds leaves count, shifts and inside bits valid, since cropped spans merely
    // become empty. Crops of 8 and 8 turn -64 .. 320 into 8 .. 248. The inner max keeps the range
    // legal for std::clamp when the crops overlap.
    for (int i = 0; i <= spans->count; i++)
        spans->bound[i] = static_cast<int16_t>(std::clamp<int>(spans->bound[i], lo, std::max(lo, hi)));
}

} // namespace ppu_render

// Returns margin if the layer itself may draw into the margins on this line, otherwise 0. Numbers
// above 3 pass unchanged; layer must not be negative, as it is used as a shift and an index.
extern "C" int ppu_ws_layer_margin(const ppu_state *ppu, int layer, int line, int margin)
{
    if (layer > 3)
        return margin;
    const unsigned bit = 1u << layer;
    // An empty mask means no restriction, not that every layer is barred.
    if (ppu->ws_layer_margin_mask && !(ppu->ws_layer_margin_mask & bit))
        return 0;
    // Mirrored and wrapped layers get no margin of their own, because ppu_ws_wrap_or_mirror fills
    // it from their 256 screen columns.
    if ((ppu->ws_margin_exclude_mask | ppu->ws_mirror_mask | ppu->ws_wrap_mask) & bit)
        return 0;
    if (in_lines(ppu->ws_exclude_lines[layer], line) || in_lines(ppu->ws_wrap_lines[layer], line) ||
        in_lines(ppu->ws_stretch_lines[layer], line))
        return 0;
    // Layer 2 is the exception: it stays out of the margins unless a start line is set and
    // reached.
    if (layer == 2 && !(ppu->ws_bg3_margin_line && line >= ppu->ws_bg3_margin_line))
        return 0;
    return margin;
}

// The lowest layer number with a region on the line wins; -1 means none.
extern "C" int ppu_hud_layer_for_line(const ppu_state *ppu, int line)
{
    if (!hud_enabled(ppu) || !ppu->ws_margin)
        return -1;
    for (int l = 0; l < 4; l++)
        if (hud_region(ppu, l, line))
            return l;
    return -1;
}

// Splits a BG line at its HUD region and returns 1 if it did. With margins of 64 and a region 80
// .. 176, columns 0 .. 79 move to -64 .. 15, the region stays put, and 176 .. 255 move to 240 ..
// 319.
extern "C" int ppu_bg_hud_spans(const ppu_state *ppu, int layer, int line, span_list *spans)
{
    // A line already cut by a window is left alone, since the new spans would lose its flags.
    if (layer < 0 || layer > 3 || spans->count != 1 || (spans->inside & 1))
        return 0;
    const ppu_ws_hud_region *r = hud_region(ppu, layer, line);
    // A remap on the line takes precedence over the HUD split.
    if (!r || ppu_ws_remap_group(ppu, layer, line) >= 0)
        return 0;
    const bool draw = hud_enabled(ppu) && ppu->ws_margin;
    const int L = draw ? ppu->ws_draw_left : ppu->ws_view_left;
    const int R = draw ? ppu->ws_draw_right : ppu->ws_view_right;
    if (!L && !R)
        return 0;
    const int x0 = r->x0, x1 = r->x1;
    set_spans(spans, {-L, x0 - L, x0, x1, x1 + R, 256 + R}, {L, 0, 0, 0, -R}, 0x0A);
    return 1;
}

// Sprite counterpart of the BG split: left of the first split a sprite moves out by L, right of
// the second by R. One starting off the screen, below 0 or from 256 on, keeps its x.
extern "C" int ppu_obj_hud_x(const ppu_state *ppu, int sprite, int y, int x)
{
    if (!hud_sprite(ppu, sprite, y))
        return x;
    const bool draw = hud_enabled(ppu);
    const int L = draw ? ppu->ws_draw_left : ppu->ws_view_left;
    const int R = draw ? ppu->ws_draw_right : ppu->ws_view_right;
    const int s1 = ppu->ws_hud_split_left, s2 = ppu->ws_hud_split_right;
    if (x >= 0 && x < s1)
        return x - L;
    if (x >= s1 && x < s2 && x <= 255)
        return x + ppu->ws_margin - ppu->ws_draw_left;
    if (x >= s2 && x < 256)
        return x + R;
    return x;
}

// Gives the first of the six groups with segments for this line, or -1. Layers kept out of the
// margins are turned away first, so exclusion beats a remap.
extern "C" int ppu_ws_remap_group(const ppu_state *ppu, int layer, int line)
{
    if (layer < 0 || layer > 3 || views_zero(ppu))
        return -1;
    if (!ppu_ws_layer_margin(ppu, layer, line, larger_view_margin(ppu)))
        return -1;
    for (int g = 0; g < 6; g++) {
        const ppu_ws_remap &r = ppu->ws_remap_groups[g][layer];
        if (r.count && line >= r.line_start && line < r.line_end)
            return g;
    }
    return -1;
}

extern "C" int ppu_ws_region_index(const ppu_state *ppu, int layer, int line)
{
    // Layer 4 is allowed here, unlike in the remap lookup; ppu_ws_layer_margin passes it through.
    if (layer < 0 || layer > 4 || views_zero(ppu))
        return -1;
    if (!ppu_ws_layer_margin(ppu, layer, line, larger_view_margin(ppu)))
        return -1;
    for (int r = 0; r < 2; r++) {
        const ppu_ws_fill_region &f = ppu->ws_fill_regions[r][layer];
        if (line >= f.line_start && line < f.line_end && f.x0 < f.x1)
            return r;
    }
    return -1;
}

// Finds the screen columns a clipped layer may cover. left and right are written only when it
// returns 1.
extern "C" int ppu_ws_region_clip(const ppu_state *ppu, int layer, int line, int *left, int *right)
{
    if (layer < 0 || layer > 4)
        return 0;
    const unsigned bit = 1u << layer;
    if (!((ppu->ws_fill_clip_mask[0] | ppu->ws_fill_clip_mask[1]) & bit))
        return 0;
    // BG layers are clipped in mode 1 without mosaic; layer 4 is exempt from this test.
    if (layer < 4 && (bg_mode(ppu) != 1 || layer_mosaic(ppu, layer)))
        return 0;
    const int r = ppu_ws_region_index(ppu, layer, line);
    if (r < 0 || !(ppu->ws_fill_clip_mask[r] & bit) || ppu_ws_remap_group(ppu, layer, line) >= 0)
        return 0;
    if (layer < 4 && hud_region(ppu, layer, line))
        return 0;
    const int s = region_scroll(ppu, r, layer);
    // Region bounds are layer columns, so taking off the scroll gives screen columns. A region 100
    // .. 500 at scroll 120 becomes -20 .. 380. The result is then widened where needed to take in
    // the whole screen.
    const int a = ppu->ws_fill_regions[r][layer].x0 - s, b = ppu->ws_fill_regions[r][layer].x1 - s;
    if (a > 256 || b < 0)
        return 0;
    *left = std::min(a, 0);
    *right = std::max(b, 256);
    return 1;
}

// Bounds are destination columns, so cutting them needs no change to the shifts. Spans left empty
// are dropped and the inside bits renumbered to match.
extern "C" void ppu_spans_clip_to_region(span_list *spans, const ppu_state *ppu, int layer, int line)
{
    int lo, hi;
    if (!ppu_ws_region_clip(ppu, layer, line, &lo, &hi))
        return;
    // The spans are contiguous, so the kept ones still are.
    span_list out{};
    int n = 0;
    for (int i = 0; i < spans->count; i++) {
        int a = std::max<int>(spans->bound[i], lo), b = std::min<int>(spans->bound[i + 1], hi);
        if (a >= b)
            continue;
        // Only the first kept span sets a start; later ones begin where the one before ended.
        if (n == 0)
            out.bound[0] = static_cast<int16_t>(a);
        out.bound[n + 1] = static_cast<int16_t>(b);
        out.shift[n] = spans->shift[i];
        if ((spans->inside >> i) & 1)
            out.inside |= static_cast<uint8_t>(1u << n);
        n++;
    }
    out.count = static_cast<uint8_t>(n);
    *spans = out;
}

extern "C" void ppu_ws_wrap_or_mirror(const ppu_state *ppu, line_buffer *dst, const line_buffer *layer,
                                      int wrap, int use_draw_margins)
{
    layer_key *d = dst->e + PPU_LINE_ORIGIN;
    const layer_key *l = layer->e + PPU_LINE_ORIGIN;
    // The cap keeps d - lm from reaching before the start of the line buffer.
    const int lm = in_line(use_draw_margins ? ppu->ws_draw_left : ppu->ws_view_left);
    const int rm = in_line(use_draw_margins ? ppu->ws_draw_right : ppu->ws_view_right);
    merge_run<1>(d, l, 256);
    // Margins wider than the screen keep repeating (every 256 columns) or
    // reflecting (at columns 0 and 255) instead of running out of source.
    merge_repeated(d, l, -lm, 0, wrap != 0);
    merge_repeated(d, l, 256, 256 + rm, wrap != 0);
}

// Spreads the 256 screen columns over the whole widened line, so the screen part moves as well.
// With margins of 64, column -64 shows source 0, column 64 shows 85 and column 319 shows 255.
extern "C" void ppu_ws_stretch(const ppu_state *ppu, line_buffer *dst, const line_buffer *layer)
{
    layer_key *d = dst->e + PPU_LINE_ORIGIN;
    const layer_key *l = layer->e + PPU_LINE_ORIGIN;
    const int lm = in_line(ppu->ws_draw_left), rm = in_line(ppu->ws_draw_right);
    // Source (lm + x) 256 / (lm + rm + 256), always within 0 .. 255 here.
    stepped_quotient src(0, 256, lm + rm + 256);
    for (int x = -lm; x < 256 + rm; x++, src.next())
        merge(d, x, l[src.q]);
}

extern "C" void ppu_ws_region_fill(const ppu_state *ppu, line_buffer *dst, const line_buffer *layer,
                                   int x0, int x1, int scroll, int clip, int period)
{
    layer_key *d = dst->e + PPU_LINE_ORIGIN;
    const layer_key *l = layer->e + PPU_LINE_ORIGIN;
    // The region in screen columns, b exclusive.
    const int a = x0 - scroll, b = x1 - scroll;
    const int lo = -in_line(ppu->ws_view_left), hi = 256 + in_line(ppu->ws_view_right);
    for (int i = lo; i < hi; i++) {
        int src;
        if ((i >= 0 && i < 256) || (i >= a && i < b)) {
            src = i; // the screen and the region itself
        } else if (clip) {
            continue;
        } else if (period == 0) {
            // Mirrors at the region's edge with the edge column doubled: with a = -20, column -21
            // reads -20 and -22 reads -19. It reflects once; columns farther out than the region
            // is wide stay unfilled.
            src = i < a ? a + a - 1 - i : b + b - 1 - i;
            if (src < a || src >= b)
                continue;
        } else {
            // Repeats the period columns next to the edge. With a = -20 and period 16, column -21
            // reads -5 and column -36 reads -20; on the right, column b reads b - period.
            src = i < a ? (a + period - 1) - ((a - i - 1) % period) : ((i - b) % period) + b - period;
        }
        // The computed source may lie beyond the view margins, so it is checked before the line is
        // read.
        if (src < lo || src >= hi)
            continue;
        merge(d, i, l[src]);
    }
}

extern "C" void ppu_ws_remap_segments(const ppu_state *ppu, line_buffer *dst, const line_buffer *layer,
                                      const ppu_ws_segment *segments, int count)
{
    layer_key *d = dst->e + PPU_LINE_ORIGIN;
    const layer_key *l = layer->e + PPU_LINE_ORIGIN;
    count = std::min(count, PPU_WS_REMAP_SEGMENTS);
    for (int k = 0; k < count; k++) {
        const ppu_ws_segment &s = segments[k];
        // Empty or reversed ranges are skipped, which also keeps the divisor below from being 0.
        if (s.sx0 >= s.sx1 || s.dx0 >= s.dx1)
            continue;
        const int64_t span = s.sx1 - s.sx0, dspan = 2 * int64_t(s.dx1 - s.dx0);
        // The range is cut to the view margins, but the quotient still starts from first - dx0, so
        // cutting does not slide the picture. Source 0 .. 4 onto -8 .. 0 reads 0, 0, 1, 1, 2, 2,
        // 3, 3.
        const int first = std::max<int>(s.dx0, -in_line(ppu->ws_view_left));
        const int end = std::min<int>(s.dx1, 256 + in_line(ppu->ws_view_right));
        if (first >= end)
            continue;
        // Source sx0 + (2 (j - dx0) + 1) span / (2 (dx1 - dx0)): the centre of
        // each destination column.
        stepped_quotient q((2 * int64_t(first - s.dx0) + 1) * span, 2 * span, dspan);
        for (int j = first; j < end; j++, q.next()) {
            int64_t src = s.sx0 + q.q;
            // A segment may name source columns off the screen; those leave dst as it is.
            if (src >= 0 && src <= 255)
                merge(d, j, l[src]);
        }
    }
}
