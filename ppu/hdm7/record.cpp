// Capture records: creation, the per-line record of what was drawn and the
// Mode 7 state behind it, VRAM snapshots and the checks on stored records.
#include "ppu/hdm7/hdm7.h"
#include "ppu/render_internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

// Records a drawn frame line by line: the finished pixels and, where the line is plain Mode 7, the
// transform, palette, layer keys and visibility behind them. A capture is created once, filled by
// hdm7_record_line from the live PPU or by hdm7_store_line from a ready-made record, then freed or
// recycled for the next frame. Mode 7 lines refer by index to VRAM images that hdm7_vram_snapshot
// stores once per distinct content. Setting complete or failed stops further recording and storing
// until hdm7_capture_recycle clears both.
thread_local uint32_t ppu_thread_suppress;

namespace {

// Bit 12 is the sign of a 13-bit register value: 0x1FFF gives -1, 0x1000 gives -4096 and 0x0FFF
// stays 4095.
int sext13(uint16_t v) { return (v & 0x1000) ? (int)(v | ~0x1FFF) : (int)(v & 0x1FFF); }

const uint32_t *frame_row(const ppu_state *ppu, int row)
{
    // The pitch counts bytes, so the row offset is added to a byte pointer before the cast back to
    // pixels.
    return reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(ppu->out_pixels) +
                                              (ptrdiff_t)row * ppu->out_pitch);
}

bool finite_within(double v, double limit) { return std::isfinite(v) && std::fabs(v) <= limit; }

// Lines that only keep their pixels: what the GPU renderer cannot redraw.
bool pixels_only(const ppu_state *ppu, int line, int allow)
{
    // A non-zero allow tolerates active title captures of slot 1 and the OBJ slot; an active
    // capture in another slot still reduces the line to pixels.
    const ppu_regs &r = ppu->r;
    if ((r.bgmode & 7) != 7 || (r.inidisp & 0x80) || (r.setini & 0x09))
        return true;
    int mosaic = ppu_render::mosaic_size(ppu);
    // A mosaic size of 1 leaves the picture unchanged, so the enable bit alone does not disqualify
    // the line.
    if ((r.mosaic & 1) && mosaic > 1)
        return true;
    // BG2's mosaic bit counts only with EXTBG on, since Mode 7 has no second background otherwise.
    if ((r.setini & 0x40) && (r.mosaic & 2) && mosaic > 1)
        return true;
    if (ppu->margin_hook != nullptr || (ppu->ws_hud_control & 0x80))
        return true;
    // A title that takes a layer out of the picture redraws it itself.
    for (int slot = 0; slot < PPU_CAPTURE_SLOTS; slot++)
        if (ppu_capture_active(ppu, slot, line) && !(allow && (slot == 1 || slot == PPU_CAPTURE_OBJ)))
            return true;
    return false;
}

// ORs bit into the columns of the spans whose inside flag equals want_inside. Span s covers
// bound[s] up to but not including bound[s + 1], and column c lives at mask[c + 544], so columns
// -544 to 799 map to indices 0 to 1343.
void mark_spans(uint8_t *mask, const span_list &spans, bool want_inside, uint8_t bit)
{
    for (int s = 0; s < spans.count; ++s) {
        if ((((spans.inside >> s) & 1) != 0) != want_inside)
            continue;
        for (int c = spans.bound[s]; c < spans.bound[s + 1]; ++c)
            if (c >= -544 && c < 800)
                mask[c + 544] |= bit;
    }
}

// Layer bits mark columns outside that layer's window on a screen where the layer is on; the
// colour window bit has the opposite sense and marks columns inside it. The mask must arrive
// zeroed because bits are only added.
void visibility_mask(const ppu_state *ppu, int line, uint8_t *mask)
{
    span_list spans;
    const bool extbg = (ppu->r.setini & 0x40) != 0;
    for (int screen = 0; screen < 2; ++screen) {
        // The main-screen bit shifted left by the screen number gives the subscreen bit. BG2
        // stands last so that a loop bound of 2 drops it when EXTBG is off.
        struct layer_bit {
            int layer;
            uint8_t bit;
        } layers[3] = {{0, (uint8_t)(HDM7_VIS_BG1_MAIN << screen)},
                       {4, (uint8_t)(HDM7_VIS_OBJ_MAIN << screen)},
                       {1, (uint8_t)(HDM7_VIS_BG2_MAIN << screen)}};
        for (int k = 0; k < (extbg ? 3 : 2); ++k) {
            if (!ppu_render::layer_on(ppu, layers[k].layer, screen))
                continue;
            ppu_render::layer_spans(ppu, layers[k].layer, line, screen, &spans);
            mark_spans(mask, spans, false, layers[k].bit);
        }
    }
    ppu_window_spans(&spans, ppu, 5, line, ppu->ws_view_left, ppu->ws_view_right);
    mark_spans(mask, spans, true, HDM7_VIS_COLOUR_WINDOW);
}

} // namespace

// Reduces a scroll-minus-centre difference to -1024..1023, with bit 13 as the sign. The difference
// of two 13-bit signed values fits that sign bit: 1500 becomes 476 and -1500 becomes -476.
extern "C" int hdm7_wrap10(int d) { return (d & 0x2000) ? (d | -1024) : (d & 1023); }

// FNV-1a's xor and multiply applied to whole 16-bit words, so the result differs from a bytewise
// FNV hash. It reads 32768 words and serves to narrow a search, not to prove equality.
extern "C" uint64_t hdm7_vram_key(const uint16_t *vram)
{
    uint64_t key = 14695981039346656037ull;
    for (int i = 0; i < 32768; ++i) {
        key ^= vram[i];
        key *= 1099511628211ull;
    }
    return key;
}

// Returns null for sizes out of range or when memory runs out; otherwise the caller owns the
// capture and releases it with hdm7_capture_free. Zeroed allocation starts the counts and the
// complete and failed flags at 0.
extern "C" hdm7_capture *hdm7_capture_create(int span, int lines)
{
    if (span < 1 || span > HDM7_MAX_SPAN || lines < 1 || lines > HDM7_MAX_LINES)
        return nullptr;
    auto *c = static_cast<hdm7_capture *>(std::calloc(1, sizeof(hdm7_capture)));
    if (!c)
        return nullptr;
    c->lines = static_cast<hdm7_line *>(std::calloc((size_t)lines, sizeof(hdm7_line)));
    if (!c->lines) {
        std::free(c);
        return nullptr;
    }
    c->span_width = (uint32_t)span;
    c->line_count = (uint32_t)lines;
    c->supersample = 1;
    c->cached_index = -1;
    return c;
}

extern "C" void hdm7_capture_free(hdm7_capture *c)
{
    if (!c)
        return;
    // After a recycle the count restarts at 0 while the pool still owns its buffers, so the larger
    // number is freed: a pool of 3 with 1 in use releases 3.
    const uint32_t held = c->vram_snapshot_pool > c->vram_snapshot_count ? c->vram_snapshot_pool : c->vram_snapshot_count;
    for (uint32_t i = 0; i < held; ++i)
        std::free(c->vram_snapshots[i]);
    for (uint32_t i = 0; i < c->tilemap_snapshot_count; ++i)
        std::free(c->tilemap_snapshots[i]);
    std::free(c->lines);
    std::free(c);
}

extern "C" int hdm7_capture_recycle(hdm7_capture *c)
{
    if (!c)
        return 0;
    // Title code may have stored tilemap snapshots; this capture never makes
    // them, so they go rather than carry over.
    for (uint32_t i = 0; i < c->tilemap_snapshot_count; ++i) {
        std::free(c->tilemap_snapshots[i]);
        c->tilemap_snapshots[i] = nullptr;
    }
    c->tilemap_snapshot_count = 0;
    // The pool size must take in the current count before that is cleared, or the buffers beyond
    // it would no longer be known to be owned.
    if (c->vram_snapshot_count > c->vram_snapshot_pool)
        c->vram_snapshot_pool = c->vram_snapshot_count;
    c->vram_snapshot_count = 0;
    // A line the new frame does not record must read as not recorded.
    for (uint32_t i = 0; i < c->line_count; ++i)
        c->lines[i].kind = HDM7_KIND_NONE;
    c->supersample = 1;
    c->complete = 0;
    c->failed = 0;
    // The cached index names a slot whose contents the next frame may overwrite, so the shortcut
    // in hdm7_record_line has to start empty.
    c->cached_source = nullptr;
    c->cached_changes = 0;
    c->cached_index = -1;
    return 1;
}

extern "C" int hdm7_capture_set_supersample(hdm7_capture *c, int factor)
{
    if (!c || c->complete || factor < 1 || factor > 4)
        return 0;
    c->supersample = (uint32_t)factor;
    return 1;
}

// Returns the index of a stored image equal to vram, adding a copy if there is none, or -1 on
// refusal. Running out of slots or memory also sets failed, which makes later recording calls
// refuse.
extern "C" int hdm7_vram_snapshot(hdm7_capture *c, const uint16_t *vram)
{
    if (!c || c->complete || c->failed || !vram)
        return -1;
    uint64_t key = hdm7_vram_key(vram);
    // The key rejects nearly all mismatches cheaply; the full comparison keeps two images with
    // colliding keys from being merged.
    for (uint32_t i = 0; i < c->vram_snapshot_count; ++i)
        if (c->vram_snapshots[i]->key == key && std::memcmp(c->vram_snapshots[i]->vram, vram, 65536) == 0)
            return (int)i;
    if (c->vram_snapshot_count >= HDM7_MAX_VRAM_SNAPSHOTS) {
        c->failed = 1;
        return -1;
    }
    // A recycled capture keeps its buffers past the count.
    struct hdm7_vram_snapshot *s =
        c->vram_snapshot_count < c->vram_snapshot_pool
            ? c->vram_snapshots[c->vram_snapshot_count]
            : static_cast<struct hdm7_vram_snapshot *>(std::malloc(sizeof(struct hdm7_vram_snapshot)));
    if (!s) {
        c->failed = 1;
        return -1;
    }
    s->key = key;
    std::memcpy(s->vram, vram, 65536);
    c->vram_snapshots[c->vram_snapshot_count] = s;
    // The pool grows only when a new buffer was allocated. With pool 3 and count 0, slot 0 is
    // reused and the pool stays 3; with both at 3, slot 3 is new and the pool becomes 4.
    if (c->vram_snapshot_count >= c->vram_snapshot_pool)
        c->vram_snapshot_pool = c->vram_snapshot_count + 1;
    return (int)c->vram_snapshot_count++;
}

// Computes the map position of screen column 0 on this line, and how far it moves per column and
// per line. Matrix entries are signed with 8 fractional bits, so 0x0180 means 1.5.
extern "C" void hdm7_line_geometry(const ppu_regs *r, int line, double start[2], double x_step[2],
                                   double y_step[2])
{
    double A = (int16_t)r->m7a / 256.0, B = (int16_t)r->m7b / 256.0;
    double C = (int16_t)r->m7c / 256.0, D = (int16_t)r->m7d / 256.0;
    int X0 = sext13(r->m7x), Y0 = sext13(r->m7y);
    int h = hdm7_wrap10(sext13(r->m7hofs) - X0);
    int v = hdm7_wrap10(sext13(r->m7vofs) - Y0);
    int y = (r->m7sel & 2) ? 255 - line : line;
    // Rotates the offset from the centre, then adds the centre back. With A = 1, B = 0, a centre X
    // of 128 and no scroll, h is -128 and the start is -128 + 128 = 0.
    start[0] = (v + y) * B + h * A + X0;
    start[1] = (v + y) * D + h * C + Y0;
    x_step[0] = A;
    x_step[1] = C;
    y_step[0] = B;
    y_step[1] = D;
    // A horizontal flip starts at column 255 and walks backwards; with A = 0.5 the start moves by
    // 127.5 and the step becomes -0.5.
    if (r->m7sel & 1) {
        start[0] += 255 * A;
        start[1] += 255 * C;
        x_step[0] = -A;
        x_step[1] = -C;
    }
    // The start already uses 255 - line, so here only the direction from one line to the next is
    // reversed.
    if (r->m7sel & 2) {
        y_step[0] = -B;
        y_step[1] = -D;
    }
}

// Call after line n has been drawn, because the frame buffer and main_line are read as they stand.
// n counts from 1, x0 is the first frame column to keep, and index is the slot in the capture.
// Returns 1 when the line was recorded, 0 when it was refused.
extern "C" int hdm7_record_line(hdm7_capture *c, int index, const ppu_state *ppu, int n, int x0, int allow)
{
    if (!c || c->complete || c->failed || !ppu || index < 0 || (uint32_t)index >= c->line_count || n < 1 ||
        n > 240 || !ppu->out_pixels)
        return 0;
    int span = 256 + 2 * ppu->ws_margin;
    // The kept columns must lie within the 256 plus two margins of the frame: with no margin and a
    // span of 256, only x0 = 0 passes. Checking x0 against span first keeps the unsigned
    // difference from wrapping.
    if (x0 < 0 || x0 > span || (uint32_t)(span - x0) < c->span_width || ppu->out_pitch < span * 4)
        return 0;
    hdm7_line &rec = c->lines[index];
    std::memset(&rec, 0, sizeof rec);
    std::memcpy(rec.pixels, frame_row(ppu, n - 1) + x0, c->span_width * 4u);
    // The line counts as pixels until all the Mode 7 fields are filled, so an early exit below
    // leaves a usable record.
    rec.kind = HDM7_KIND_PIXELS;
    if (pixels_only(ppu, n, allow))
        return 1;

    uint8_t mask[HDM7_VISIBILITY_COLUMNS] = {};
    visibility_mask(ppu, n, mask);

    const uint16_t *source = ppu_render::vram_of(ppu);
    int snapshot;
    // An unchanged write counter lets consecutive lines share a snapshot without hashing 64 KB
    // again. An override image has no such counter, so it takes the full lookup.
    if (!ppu->vram_override && c->vram_snapshot_count && c->cached_source == ppu->vram &&
        c->cached_changes == ppu->vram_changes) {
        snapshot = c->cached_index;
    } else {
        snapshot = hdm7_vram_snapshot(c, source);
        if (snapshot < 0)
            return 0;
    }
    c->cached_source = source;
    c->cached_changes = ppu->vram_changes;
    c->cached_index = snapshot;

    const ppu_regs &r = ppu->r;
    double start[2], xs[2], ys[2];
    hdm7_line_geometry(&r, n, start, xs, ys);
    // Stored with 8 fractional bits. The doubles are whole multiples of 1/256, so the conversion
    // drops nothing: a step of 1.5 becomes 384.
    rec.origin[0] = (int32_t)(start[0] * 256);
    rec.origin[1] = (int32_t)(start[1] * 256);
    rec.x_step[0] = (int32_t)(xs[0] * 256);
    rec.x_step[1] = (int32_t)(xs[1] * 256);
    rec.y_step[0] = (int32_t)(ys[0] * 256);
    rec.y_step[1] = (int32_t)(ys[1] * 256);
    // Columns are relative to the screen's left edge: x0 = 0 with a left draw margin of 64 gives
    // -64.
    rec.first_column = (int16_t)(x0 - ppu->ws_draw_left);
    rec.view_start = (int16_t)-ppu->ws_view_left;
    rec.view_end = (int16_t)(256 + ppu->ws_view_right);
    rec.vram_snapshot = (uint16_t)snapshot;
    rec.fixed_colour = r.fixed_color;
    rec.m7sel = r.m7sel;
    rec.brightness = r.inidisp & 15;
    rec.cgwsel = r.cgwsel;
    rec.cgadsub = r.cgadsub;
    std::memcpy(rec.palette, ppu->cgram, sizeof rec.palette);
    const bool custom = ppu->custom_sprites && ppu->custom_sprite_count;
    for (uint32_t i = 0; i < c->span_width; ++i) {
        int column = x0 + (int)i - ppu->ws_draw_left;
        // Columns outside the line buffer are skipped and keep the zeros of the clear above.
        int entry = PPU_LINE_ORIGIN + column;
        if (entry < 0 || entry >= PPU_LINE_ENTRIES)
            continue;
        layer_key key = ppu->main_line.e[entry];
        rec.keys[i] = key;
        uint16_t colour = ppu->cgram[key & 0xFF];
        int layer = (key >> 8) & 15;
        // Bit 15 of direct_line marks a true-colour pixel, whose low 15 bits replace the palette
        // colour.
        if (custom && (layer == 4 || layer == 6) && (ppu->direct_line[entry] & 0x8000))
            colour = ppu->direct_line[entry] & 0x7FFF;
        rec.colours[i] = colour;
        if (column >= -544 && column < 800)
            rec.visibility[i] = mask[column + 544];
    }
    rec.matrix[0] = (int16_t)r.m7a;
    rec.matrix[1] = (int16_t)r.m7b;
    rec.matrix[2] = (int16_t)r.m7c;
    rec.matrix[3] = (int16_t)r.m7d;
    rec.matrix[4] = sext13(r.m7x);
    rec.matrix[5] = sext13(r.m7y);
    rec.matrix[6] = sext13(r.m7hofs);
    rec.matrix[7] = sext13(r.m7vofs);
    rec.line_number = (uint16_t)n;
    rec.colour_modes = (uint8_t)(((r.setini & 0x40) ? 2 : 0) | (r.cgwsel & 1));
    rec.kind = HDM7_KIND_MODE7;
    return 1;
}

// Takes a record built elsewhere and copies it in only if its indices and numbers pass the checks;
// returns 0 and leaves the line untouched otherwise.
extern "C" int hdm7_store_line(hdm7_capture *c, int index, const hdm7_line *rec)
{
    if (!c || !rec || c->complete || c->failed || index < 0 || (uint32_t)index >= c->line_count)
        return 0;
    if (rec->kind == HDM7_KIND_NONE || rec->kind > HDM7_KIND_MODE7)
        return 0;
    // Kinds from HDM7_KIND_STEPS up refer to a VRAM image, so that snapshot has to be stored
    // before the line.
    if (rec->kind >= HDM7_KIND_STEPS && rec->vram_snapshot >= c->vram_snapshot_count)
        return 0;
    if (rec->tilemap_snapshot > c->tilemap_snapshot_count || rec->brightness > 15)
        return 0;
    if (rec->kind == HDM7_KIND_AFFINE) {
        for (double v : rec->affine)
            if (!finite_within(v, 1e9))
                return 0;
        // The position is linear in the column and in the edge taken separately, so its extremes
        // fall on the four corners and checking those bounds the whole line.
        const double *a = rec->affine;
        for (int edge = 0; edge < 2; ++edge) {        // top and bottom of the line
            for (int side = 0; side < 2; ++side) {    // first column and first + span
                double col = rec->first_column + (side ? (double)c->span_width : 0.0);
                double x = a[0] + edge * a[4] + col * (a[2] + edge * a[6]);
                double y = a[1] + edge * a[5] + col * (a[3] + edge * a[7]);
                if (!finite_within(x, 2.56e8) || !finite_within(y, 2.56e8))
                    return 0;
            }
        }
    }
    if (rec->kind == HDM7_KIND_MODE7) {
        for (double v : rec->matrix)
            if (!finite_within(v, 32768))
                return 0;
        if (rec->line_number > 512)
            return 0;
    }
    c->lines[index] = *rec;
    // Any fit flags the caller supplied are discarded.
    c->lines[index].fit_flags = 0;
    return 1;
}
