// Windows as span lists (and as a per-column test), the colour window's
// flags and the mosaic table.
#include <algorithm>

#include "ppu/render_internal.h"

namespace {

// Four bits per layer: 1 inverts and 2 enables the first window, 4 and 8 do the same for the
// second. Layer 2 takes the low half of w34sel.
unsigned window_setting(const ppu_state *ppu, int layer)
{
    uint32_t all = ppu->r.w12sel | (ppu->r.w34sel << 8) | (uint32_t(ppu->r.wobjsel) << 16);
    return (all >> (4 * layer)) & 15;
}

// Two bits per layer, with layers 4 and up taken from wobjlog. They matter only when both windows
// are enabled.
unsigned window_logic(const ppu_state *ppu, int layer)
{
    unsigned all = ppu->r.wbglog | (ppu->r.wobjlog << 8);
    return (all >> (2 * layer)) & 3;
}

// 0 is OR, 1 AND, 2 XOR and 3 XNOR.
bool combine(unsigned logic, bool a, bool b)
{
    switch (logic) {
    case 0: return a || b;
    case 1: return a && b;
    case 2: return a != b;
    default: return a == b;
    }
}

// Keeps the bounds ascending and free of duplicates; a full list drops the new one. Shifts and
// inside bits are not moved, so this must run before the inside bits are worked out.
void insert_boundary(span_list *s, int column)
{
    int n = s->count + 1; // boundaries held
    for (int i = 0; i < n; i++)
        if (s->bound[i] == column)
            return;
    if (n >= PPU_SPAN_MAX + 1)
        return;
    int i = n;
    while (i > 0 && s->bound[i - 1] > column) {
        s->bound[i] = s->bound[i - 1];
        i--;
    }
    s->bound[i] = static_cast<int16_t>(column);
    s->count++;
}

} // namespace

extern "C" void ppu_window_spans(span_list *spans, const ppu_state *ppu, int layer, int line,
                                 int left, int right)
{
    // A layer barred from the margins gets 0 here, which limits its spans to the screen.
    int L = ppu_ws_layer_margin(ppu, layer, line, left);
    int R = ppu_ws_layer_margin(ppu, layer, line, right);
    spans->count = 1;
    spans->inside = 0;
    spans->bound[0] = static_cast<int16_t>(-L);
    spans->bound[1] = static_cast<int16_t>(256 + R);
    // Every shift is cleared now, because the inserts below raise count without setting any.
    for (int i = 0; i < PPU_SPAN_MAX; i++)
        spans->shift[i] = 0;

    unsigned sel = window_setting(ppu, layer);
    int edge[2][2] = {{ppu->r.wh[0], ppu->r.wh[1]}, {ppu->r.wh[2], ppu->r.wh[3]}};
    bool enabled[2] = {(sel & 2) != 0, (sel & 8) != 0};
    bool invert[2] = {(sel & 1) != 0, (sel & 4) != 0};
    if (!enabled[0] && !enabled[1])
        return;
    const bool extend = (ppu->ws_window_ext_mask >> layer) & 1;
    for (int w = 0; w < 2; w++) {
        if (L || R) {
            // An edge on the screen border is carried to the end of the margin, so a window 0 ..
            // 255 covers the whole widened line.
            if (edge[w][0] == 0)
                edge[w][0] = -L;
            if (edge[w][1] == 255)
                edge[w][1] = 255 + R;
        }
        // A title may stretch a window by the margins, so that a window
        // framing the screen frames the whole picture.
        const int wl = ppu->r.wh[2 * w], wr = ppu->r.wh[2 * w + 1];
        // Starts again from the registers and pushes both edges out by the requested margins,
        // within the layer's own. With margins of 64, a window 8 .. 247 becomes -56 .. 311. An
        // empty window, right below left, stays empty.
        if (extend && ((ppu->ws_window_ext_flags >> w) & 1) && wr >= wl) {
            edge[w][0] = std::max(-L, wl - left);
            edge[w][1] = std::min(wr + right, 255 + R);
        }
        // An empty window adds no boundary but still takes part below, where inverting it covers
        // the whole line.
        if (!enabled[w] || edge[w][0] > edge[w][1])
            continue;
        if (edge[w][0] > -L)
            insert_boundary(spans, edge[w][0]);
        // Window edges are inclusive while span ends are exclusive, hence the + 1.
        if (edge[w][1] + 1 < 256 + R)
            insert_boundary(spans, edge[w][1] + 1);
    }
    unsigned logic = window_logic(ppu, layer);
    for (int i = 0; i < spans->count; i++) {
        // The first column speaks for the whole span, since boundaries were placed where a window
        // begins or ends.
        int s = spans->bound[i];
        bool in[2];
        for (int w = 0; w < 2; w++) {
            in[w] = enabled[w] && edge[w][0] <= edge[w][1] && edge[w][0] <= s && s <= edge[w][1];
            if (enabled[w] && invert[w])
                in[w] = !in[w];
        }
        // A disabled window is false in in[], so the OR yields the enabled one.
        bool inside = enabled[0] && enabled[1] ? combine(logic, in[0], in[1]) : (in[0] || in[1]);
        if (inside)
            spans->inside |= static_cast<uint8_t>(1u << i);
    }
}

// Tests one column against the raw registers, without the margin stretching of ppu_window_spans.
// Without an enabled window the answer is 0.
extern "C" int ppu_window_test(const ppu_state *ppu, int layer, int x)
{
    unsigned sel = window_setting(ppu, layer);
    bool enabled[2] = {(sel & 2) != 0, (sel & 8) != 0};
    if (!enabled[0] && !enabled[1])
        return 0;
    bool in[2];
    for (int w = 0; w < 2; w++) {
        in[w] = ppu->r.wh[2 * w] <= x && x <= ppu->r.wh[2 * w + 1];
        if ((sel >> (2 * w)) & 1)
            in[w] = !in[w];
    }
    if (enabled[0] && enabled[1])
        return combine(window_logic(ppu, layer), in[0], in[1]) ? 1 : 0;
    return (enabled[0] ? in[0] : in[1]) ? 1 : 0;
}

// Both halves keep the shift and inside state of the old span. A column on an existing boundary or
// outside the spans changes nothing, nor does a full list.
extern "C" void ppu_spans_split_at(span_list *spans, int column)
{
    for (int i = 0; i < spans->count; i++) {
        if (column > spans->bound[i] && column < spans->bound[i + 1]) {
            if (spans->count >= PPU_SPAN_MAX)
                return;
            // Moves entries from the top down so that none is overwritten before it is copied; the
            // last step copies shift i to i + 1.
            for (int j = spans->count; j > i; j--) {
                spans->bound[j + 1] = spans->bound[j];
                if (j < PPU_SPAN_MAX)
                    spans->shift[j] = spans->shift[j - 1];
            }
            spans->bound[i + 1] = static_cast<int16_t>(column);
            // Inside bits above i move up by one; bit i is copied.
            uint8_t low = spans->inside & static_cast<uint8_t>((1u << (i + 1)) - 1);
            // For inside 110 binary and i = 1, low is 10 and high is 1100, giving 1110: old span 1
            // fills places 1 and 2, old span 2 moves to 3.
            uint8_t high = static_cast<uint8_t>((spans->inside >> i) << (i + 1));
            spans->inside = low | high;
            spans->count++;
            return;
        }
    }
}

extern "C" void ppu_refresh_mosaic_table(ppu_state *ppu)
{
    int s = ppu_render::mosaic_size(ppu);
    if (s != ppu->cached_mosaic) {
        // Rounds a column down to the start of its mosaic block: at size 4, column 7 becomes 4.
        // The table is rebuilt only when the size changes.
        for (int i = 0; i < 256; i++)
            ppu->mosaic_table[i] = static_cast<uint8_t>(i - i % s);
        ppu->cached_mosaic = static_cast<uint8_t>(s);
    }
    ppu->mosaic_start_line = 1;
}

namespace ppu_render {

void layer_spans(const ppu_state *ppu, int layer, int line, int screen, span_list *spans)
{
    if (layer_windowed(ppu, layer, screen)) {
        ppu_window_spans(spans, ppu, layer, line, ppu->ws_view_left, ppu->ws_view_right);
        return;
    }
    int L = ppu_ws_layer_margin(ppu, layer, line, ppu->ws_view_left);
    int R = ppu_ws_layer_margin(ppu, layer, line, ppu->ws_view_right);
    spans->count = 1;
    spans->inside = 0;
    spans->bound[0] = static_cast<int16_t>(-L);
    spans->bound[1] = static_cast<int16_t>(256 + R);
    // One shift is enough here, because ppu_spans_split_at copies it to the spans it makes.
    spans->shift[0] = 0;
}

void fill_backdrop(const ppu_state *ppu, line_buffer *line)
{
    // Must run before layers are merged into the line, since merging compares with the keys
    // already there.
    int b = drawn_begin(ppu), e = drawn_end(ppu);
    std::fill(line->e + b, line->e + e, static_cast<layer_key>(PPU_BACKDROP_KEY));
}

} // namespace ppu_render
