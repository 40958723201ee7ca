// The raster log: each field's register writes with the line they happened
// on, replayed line by line while the frame is drawn.
#include <cstdio>
#include <cstring>

#include "ppu/ppu_internal.h"

namespace {

// Records register writes and OAM changes, each with a line key, in one of two field slots, and
// plays them back while a frame is drawn. The write hooks fill the recording slot;
// ppu_raster_field_end closes it and switches to the other, so drawing can read a finished field.
// ppu_raster_draw_begin saves the live state and rewinds to the field's baseline,
// ppu_raster_replay_to moves forward through rising lines, and ppu_raster_draw_end brings the PPU
// back to the present. ppu_raster_begin has to turn capture on first.
struct raster_globals {
    bool capture_on;
    int recording;
    bool completed;
    bool drawing;
    ppu_raster_field *drawn;
    int write_pos;
    int snap_pos;
    bool held;
    uint8_t held_value;
    ppu_regs live_regs;
    uint8_t live_oam_addr, live_oam_high_flag, live_oam_flip, live_oam_latch;
    uint8_t live_oam[512];
    uint8_t live_high[32];
    int messages;
};

ppu_raster_field g_fields[2];
raster_globals g;

void field_start(ppu_raster_field *f, const ppu_state *ppu)
{
    f->baseline = ppu->r;
    f->base_scroll_latch = ppu->scroll_latch;
    f->base_hscroll_latch = ppu->hscroll_latch;
    f->base_m7_latch = ppu->m7_latch;
    // Only the counts are reset; array entries past them are left over from an earlier field.
    f->write_count = 0;
    f->overflow_count = 0;
    std::memcpy(f->oam_baseline, ppu->oam, 512);
    std::memcpy(f->high_baseline, ppu->oam_high, 32);
    f->snapshot_count = 0;
    f->snapshot_pending = 0;
    f->snapshot_overflow = 0;
}

// A snapshot is opened with just its key. Its bytes are copied here, once another line writes OAM
// or the field ends, so it holds the result of all its line's writes.
void field_close(ppu_raster_field *f, const ppu_state *ppu)
{
    if (!f->snapshot_pending)
        return;
    ppu_raster_snapshot &s = f->snapshots[f->snapshot_count - 1];
    std::memcpy(s.oam, ppu->oam, 512);
    std::memcpy(s.high, ppu->oam_high, 32);
    f->snapshot_pending = 0;
}

// A write early in a line (before H position 600) still belongs to the line
// before, whose picture it was meant for; vertical blank's first line keeps
// its own.
int write_line()
{
    int line = ppu_machine_line();
    if (ppu_machine_hclock() < 600 && line != 225)
        line = line == 0 ? 261 : line - 1;
    return line;
}

bool may_log()
{
    return g.capture_on && !g.drawing && ppu_write_source != PPU_SRC_REPLAY;
}

void append(uint16_t key, uint16_t address, uint8_t value)
{
    ppu_raster_field &f = g_fields[g.recording];
    if (f.write_count < PPU_RASTER_MAX_WRITES) {
        f.writes[f.write_count++] = ppu_raster_write{key, address, value};
    } else {
        // A full log keeps the earliest writes and only counts the rest.
        f.overflow_count++;
    }
}

void replay_write(ppu_state *ppu, const ppu_raster_write &w)
{
    uint8_t saved = ppu_write_source;
    // This source makes may_log refuse the write. ppu_raster_draw_end replays with g.drawing
    // already false, so without it the recording log would grow while being read.
    ppu_write_source = PPU_SRC_REPLAY;
    ppu_write(ppu, static_cast<uint8_t>(w.address & 0xFF), w.value);
    ppu_write_source = saved;
}

} // namespace

extern "C" int ppu_raster_register_listed(uint16_t address)
{
    if (address == 0x420C)
        return 1;
    if (address < 0x2100 || address > 0x2133)
        return 0;
    unsigned a = address & 0xFF;
    // The gaps are 0x04, 0x15-0x19, 0x21 and 0x22, the OAM, VRAM and CGRAM data paths; OAM is
    // covered by snapshots instead.
    return (a <= 0x03) || (a >= 0x05 && a <= 0x14) || (a >= 0x1A && a <= 0x20) ||
           (a >= 0x23 && a <= 0x33);
}

// Orders lines from the start of vertical blank: 225 gives 0, 261 gives 36, 0 gives 37 and 224
// gives 261.
extern "C" int ppu_raster_line_key(int line)
{
    return line <= 224 ? line + 37 : line - 225;
}

void ppu_raster_on_write(ppu_state *ppu, uint8_t address, uint8_t value)
{
    if (ppu != ppu_machine.ppu || !may_log())
        return;
    uint16_t full = static_cast<uint16_t>(0x2100 + address);
    if (!ppu_raster_register_listed(full))
        return;
    append(static_cast<uint16_t>(ppu_raster_line_key(write_line())), full, value);
}

void ppu_raster_on_oam_write(ppu_state *ppu)
{
    if (ppu_log_suppress || ppu != ppu_machine.ppu || !may_log())
        return;
    ppu_raster_field &f = g_fields[g.recording];
    uint16_t key = static_cast<uint16_t>(ppu_raster_line_key(write_line()));
    if (f.snapshot_pending && f.snapshots[f.snapshot_count - 1].key == key)
        return;
    // The previous line's snapshot is filled from OAM as it stands now, so this hook has to run
    // before the new byte is stored.
    field_close(&f, ppu);
    if (f.snapshot_count < PPU_RASTER_MAX_SNAPSHOTS) {
        f.snapshots[f.snapshot_count++].key = key;
    } else {
        f.snapshot_overflow++;
        // With no slot left, the last one is taken over by the newer line, and its earlier key is
        // lost.
        f.snapshots[f.snapshot_count - 1].key = key;
    }
    f.snapshot_pending = 1;
}

// The caller's line is used as given, without the early-in-line correction of write_line.
extern "C" void ppu_raster_log_write(uint16_t address, int line, uint8_t value)
{
    if (ppu_log_suppress || !may_log() || !ppu_raster_register_listed(address))
        return;
    append(static_cast<uint16_t>(ppu_raster_line_key(line)), address, value);
}

extern "C" void ppu_raster_note_hdmaen(uint8_t value, uint16_t line)
{
    ppu_raster_log_write(0x420C, line, value);
}

extern "C" void ppu_raster_begin(ppu_state *ppu)
{
    if (ppu_log_suppress)
        return;
    g.drawing = false;
    if (!g.capture_on) {
        g.capture_on = true;
        g.recording = 0;
        g.completed = false;
        field_start(&g_fields[0], ppu);
    }
}

extern "C" void ppu_raster_field_end(void)
{
    ppu_state *ppu = ppu_machine.ppu;
    if (ppu_log_suppress || !g.capture_on || !ppu)
        return;
    g.drawing = false;
    // Must come before the switch, since the open snapshot belongs to the ending field.
    field_close(&g_fields[g.recording], ppu);
    g.completed = true;
    g.recording ^= 1;
    field_start(&g_fields[g.recording], ppu);
}

extern "C" void ppu_raster_draw_begin(ppu_state *ppu)
{
    if (!g.capture_on)
        return;
    g.live_regs = ppu->r;
    g.live_oam_addr = ppu->oam_addr;
    g.live_oam_high_flag = ppu->oam_high_flag;
    g.live_oam_flip = ppu->oam_flip;
    g.live_oam_latch = ppu->oam_latch;
    std::memcpy(g.live_oam, ppu->oam, 512);
    std::memcpy(g.live_high, ppu->oam_high, 32);
    // Until a first field is complete, the one still being recorded is drawn.
    ppu_raster_field *f = &g_fields[g.completed ? (g.recording ^ 1) : g.recording];
    ppu->r = f->baseline;
    ppu->scroll_latch = f->base_scroll_latch;
    ppu->hscroll_latch = f->base_hscroll_latch;
    ppu->m7_latch = f->base_m7_latch;
    // Without snapshots nothing would move OAM forward again, so the live contents stay.
    if (f->snapshot_count > 0) {
        std::memcpy(ppu->oam, f->oam_baseline, 512);
        std::memcpy(ppu->oam_high, f->high_baseline, 32);
    }
    g.drawn = f;
    g.write_pos = 0;
    g.snap_pos = 0;
    g.held = false;
    g.drawing = true;
}

extern "C" void ppu_raster_replay_to(ppu_state *ppu, int line)
{
    if (!g.capture_on || !g.drawing || !g.drawn || line < 0)
        return;
    const ppu_raster_field *f = g.drawn;
    int key = ppu_raster_line_key(line);
    while (g.write_pos < f->write_count && f->writes[g.write_pos].key <= key) {
        const ppu_raster_write &w = f->writes[g.write_pos++];
        if (w.address == 0x420C) {
            // Not replayed but kept for ppu_raster_take_hdmaen, which hands it out once; a later
            // value replaces one not yet taken.
            g.held = true;
            g.held_value = w.value;
        } else {
            replay_write(ppu, w);
        }
    }
    while (g.snap_pos < f->snapshot_count && f->snapshots[g.snap_pos].key <= key) {
        const ppu_raster_snapshot &s = f->snapshots[g.snap_pos++];
        std::memcpy(ppu->oam, s.oam, 512);
        std::memcpy(ppu->oam_high, s.high, 32);
    }
}

extern "C" int ppu_raster_take_hdmaen(uint8_t *value)
{
    if (!g.held)
        return 0;
    g.held = false;
    if (value)
        *value = g.held_value;
    return 1;
}

extern "C" void ppu_raster_draw_end(ppu_state *ppu)
{
    if (!g.capture_on || !g.drawing)
        return;
    g.drawing = false;
    const uint8_t *base = reinterpret_cast<const uint8_t *>(&g.drawn->baseline);
    uint8_t *cur = reinterpret_cast<uint8_t *>(&ppu->r);
    const uint8_t *live = reinterpret_cast<const uint8_t *>(&g.live_regs);
    bool marked[PPU_REGS_SIZE];
    // Marks bytes that ended the drawing at their baseline value; only these may be overwritten
    // from the live copy below.
    for (int i = 0; i < PPU_REGS_SIZE; i++)
        marked[i] = cur[i] == base[i];
    if (g.completed) {
        const ppu_raster_field &rec = g_fields[g.recording];
        // Catches up with writes logged since the drawn field ended. 0x420C is skipped because
        // replay_write passes only the low byte, which would hit 0x210C.
        for (int i = 0; i < rec.write_count; i++)
            if (rec.writes[i].address != 0x420C)
                replay_write(ppu, rec.writes[i]);
    }
    int restored = 0;
    for (int i = 0; i < PPU_REGS_SIZE; i++) {
        // For example, baseline and current 0x0F with live 0x80 becomes 0x80, a change the logs
        // did not carry.
        if (marked[i] && cur[i] != live[i]) {
            cur[i] = live[i];
            restored++;
        }
    }
    if (restored && g.messages < 3) {
        g.messages++;
        std::fprintf(stderr, "[raster] kept %d register byte(s) the drawn field's baseline had stale\n",
                     restored);
    }
    // Restored after the replay, because replayed writes to 0x2102 and 0x2103 reach the OAM
    // address state.
    ppu->oam_addr = g.live_oam_addr;
    ppu->oam_high_flag = g.live_oam_high_flag ? 1 : 0;
    ppu->oam_flip = g.live_oam_flip ? 1 : 0;
    ppu->oam_latch = g.live_oam_latch;
    std::memcpy(ppu->oam, g.live_oam, 512);
    std::memcpy(ppu->oam_high, g.live_high, 32);
}

extern "C" void ppu_raster_reset(void)
{
    if (ppu_log_suppress)
        return;
    // The next ppu_raster_begin then starts afresh in slot 0 with a new baseline.
    g.capture_on = false;
    g.completed = false;
    g.drawing = false;
    g.held = false;
    g.drawn = nullptr;
}

extern "C" int ppu_raster_capture_on(void) { return g.capture_on ? 1 : 0; }

extern "C" const ppu_raster_field *ppu_raster_field_get(int index)
{
    return index >= 0 && index < 2 ? &g_fields[index] : nullptr;
}

extern "C" int ppu_raster_recording_index(void) { return g.recording; }
