// Widescreen tilemap layers: a large map that follows the game's tilemap
// writes, and the fetch that serves the margin columns from it (or from a
// title's provider, a repeating tilemap row or a fallback entry).
#include <initializer_list>

#include "ppu/ppu_internal.h"

extern "C" {
// State shared by both directions: ppu_wide_map_vram_write fills the maps, and ppu_wide_map_fetch
// reads them, adds provider answers and fills the row cache.
ppu_wide_map wide_map_layer[2];
}

namespace {

// A shift of 0 stands for the default of 3, tiles 8 pixels wide.
inline int tile_shift(const ppu_wide_map &m) { return m.tile_shift ? m.tile_shift : 3; }

inline bool has_map(const ppu_wide_map &m) { return m.map && m.written; }

inline size_t map_index(int column, int row)
{
    // Rows lie one after another. The index is valid only for positions that inside_map accepts.
    return static_cast<size_t>(row) * PPU_WIDE_MAP_COLUMNS + static_cast<size_t>(column);
}

inline bool inside_map(int column, int row)
{
    return column >= 0 && column < PPU_WIDE_MAP_COLUMNS && row >= 0 && row < PPU_WIDE_MAP_ROWS;
}

inline bool written(const ppu_wide_map &m, size_t i) { return (m.written[i >> 3] >> (i & 7)) & 1; }

// Marks the entry as written and no longer stale, one bit each. The age is left to the caller, so
// provider answers don't count as recent game writes.
void store(ppu_wide_map &m, size_t i, uint16_t entry)
{
    m.map[i] = entry;
    m.written[i >> 3] = static_cast<uint8_t>(m.written[i >> 3] | (1u << (i & 7)));
    if (m.stale)
        m.stale[i >> 3] = static_cast<uint8_t>(m.stale[i >> 3] & ~(1u << (i & 7)));
}

inline uint8_t frame_byte() { return static_cast<uint8_t>(ppu_machine_frame()); }

// Whether a mirrored entry is too recent for a provider answer to replace.
bool fresh(const ppu_wide_map &m, size_t i)
{
    if (!m.age_limit || !m.ages || !written(m, i))
        return false;
    // The byte subtraction survives the counter's wrap: stored at 250 and read at 4 gives an age
    // of 10. An age limit of 0 turns the check off.
    return static_cast<uint8_t>(frame_byte() - m.ages[i]) <= m.age_limit;
}

// Column k (0..63) of a hardware tilemap row.
inline uint16_t hardware_entry(const ppu_wide_map &m, int row, int k)
{
    // Columns 32 to 63 sit 0x400 words after the first 32. k is masked, so it may run past 63.
    unsigned a = m.tilemap_base + row * 32u + (k & 31) + ((k & 32) ? 0x400u : 0u);
    return m.vram[a & 0x7FFF];
}

// Finds the smallest of 4, 8 and 16 at which the 32 columns from key on repeat, or 0 if none does.
// The answer is kept per row for that starting column.
int repeat_period(ppu_wide_map &m, int row, int key)
{
    ppu_wide_map_row &c = m.row_cache[row];
    if (c.valid && c.key == key)
        return c.period;
    int found = 0;
    for (int p : {4, 8, 16}) {
        bool repeats = true;
        // Compares the pairs that fit in 32 columns: 28 of them for period 4.
        for (int j = 0; j <= 31 - p && repeats; j++)
            repeats = hardware_entry(m, row, key + j) == hardware_entry(m, row, key + j + p);
        if (repeats) {
            found = p;
            break;
        }
    }
    c.valid = 1;
    c.key = static_cast<uint8_t>(key);
    c.period = static_cast<uint8_t>(found);
    return found;
}

} // namespace

extern "C" int ppu_wide_map_active(int layer)
{
    if (layer < 0 || layer > 1)
        return 0;
    const ppu_wide_map &m = wide_map_layer[layer];
    // Being enabled is not enough; there must also be a fetch callback, repeat detection or a map
    // to serve from.
    return m.enable && (m.fetch || m.repeat_detect || has_map(m));
}

extern "C" void ppu_wide_map_vram_write(uint16_t address, uint16_t word)
{
    for (ppu_wide_map &m : wide_map_layer) {
        if (!m.enable || !has_map(m))
            continue;
        // The 16-bit cast turns addresses below the base into large offsets, so one comparison
        // rejects both sides.
        unsigned rel = static_cast<uint16_t>(address - m.tilemap_base);
        if (rel >= (m.wide64 ? 2048u : 1024u))
            continue;
        int c = static_cast<int>(rel & 31) + ((m.wide64 && (rel & 0x400)) ? 32 : 0);
        int r = static_cast<int>(rel >> 5);
        int s = tile_shift(m);
        int page = m.origin_x >> (s + 5);
        // A write to the half not under the origin belongs to the neighbouring page on the
        // scrolling side. With origin_x 600 and 8-pixel tiles the page is 2; column 40 then goes
        // to page 3, map column 104.
        if (m.wide64 && (c >> 5) != (page & 1))
            page += m.scroll_direction < 0 ? -1 : 1;
        int column = page * 32 + (c & 31);
        int oy = m.origin_y >> s;
        // Picks the first map row from the origin on that matches r modulo 32: origin row 50 and r
        // = 3 give row 67.
        int row = oy + ((r - oy) & 31);
        // A negative origin would land before the map.
        if (!inside_map(column, row))
            continue;
        size_t i = map_index(column, row);
        store(m, i, word);
        if (m.age_limit && m.ages)
            m.ages[i] = frame_byte();
    }
}

// Asks the sources in a fixed order: the title's fetch, its provider, the map, a repeating row,
// the fallback entry and last the normal entry.
extern "C" uint16_t ppu_wide_map_fetch(int layer, int x, int y, int hscroll, uint16_t vram_address,
                                       uint16_t normal)
{
    if (layer < 0 || layer > 1)
        return normal;
    ppu_wide_map &m = wide_map_layer[layer];
    const int s = tile_shift(m), t = 1 << s;
    // A tile partly on the screen counts as inside, while the test further down spares just those
    // wholly on it.
    const bool inside = x < 256 && x + t > 0;
    if (m.fetch)
        return inside ? normal : m.fetch(m.fetch_user, vram_address, normal, static_cast<uint16_t>(hscroll));
    if (!m.enable)
        return normal;
    if (x >= 0 && x + t <= 256 && !m.inside)
        return normal;
    int u = m.origin_x + x;
    // An anchored map counts rows from the tile row that holds y_ref, others from origin_y. The
    // line difference wraps at 1024.
    int v = (m.anchored ? (m.y_ref & (t - 1)) : m.origin_y) + ((y - m.y_ref) & 1023);
    bool have_candidate = false;
    uint16_t candidate = 0;
    if (m.provider && !m.anchored) {
        if (inside && !m.inside)
            return normal;
        const int w = (m.wide64 ? 64 : 32) * t;
        // Brings the scroll distance into -w/2 .. w/2 - 1, so a wrapped scroll register gives a
        // small step. With w = 256, going from 250 to 4 gives 10, and from 4 to 250 gives -10.
        int h = (hscroll - m.x_ref) & (w - 1);
        if (h >= w / 2)
            h -= w;
        int dv = (y - m.y_ref) & 1023;
        if (dv >= 512)
            dv -= 1024;
        u = m.origin_x + x + h;
        v = m.origin_y + dv;
        if (u < 0 || v < 0) {
            if (inside)
                return normal;
        } else {
            uint16_t e = 0;
            int answer = m.provider(m.provider_user, u >> s, v >> s, &e);
            // Answer 2 replaces the entry even on the screen, 3 only in the margins. Answer 1
            // offers a candidate that the map may still override.
            if (answer == 2)
                return e;
            if (answer == 3)
                return inside ? normal : e;
            if (inside)
                return normal;
            if (answer == 1) {
                if (has_map(m) && (m.enable || m.record) && inside_map(u >> s, v >> s)) {
                    size_t i = map_index(u >> s, v >> s);
                    // A recent game write is kept, and the map lookup below then returns it
                    // instead of the provider's entry.
                    if (!fresh(m, i))
                        store(m, i, e);
                }
                candidate = e;
                have_candidate = true;
            }
        }
    }
    if (has_map(m) && u >= 0 && v >= 0 && inside_map(u >> s, v >> s)) {
        size_t i = map_index(u >> s, v >> s);
        if (written(m, i))
            return m.map[i];
    }
    if (have_candidate)
        return candidate;
    if (m.repeat_detect && m.vram) {
        unsigned rel = static_cast<uint16_t>(vram_address - m.tilemap_base);
        if (rel < 2048) {
            int key = (hscroll >> s) & 63;
            int row = (rel >> 5) & 31;
            int period = repeat_period(m, row, key);
            if (period) {
                int target = static_cast<int>(rel & 31) + ((rel & 0x400) ? 32 : 0);
                int d = target - key;
                // Bit 5 clear means the column lies within the 32 that were compared, so its own
                // entry is good. Beyond them it is folded back: key 10, column 42 and period 8
                // read column 10.
                if (!(d & 32))
                    return normal;
                return hardware_entry(m, row, key + (d & 63) % period);
            }
        }
    }
    // Stored plus one, so that 0 can mean no fallback and entry 0 can still be chosen.
    if (m.fallback_plus1)
        return static_cast<uint16_t>(m.fallback_plus1 - 1);
    return normal;
}

extern "C" int32_t ppu_wide_map_origin_x(int layer)
{
    return layer >= 0 && layer <= 1 ? wide_map_layer[layer].origin_x : 0;
}

extern "C" int32_t ppu_wide_map_y_ref(int layer)
{
    return layer >= 0 && layer <= 1 ? wide_map_layer[layer].y_ref : 0;
}

extern "C" int32_t ppu_wide_map_origin_y(int layer)
{
    if (layer < 0 || layer > 1)
        return 0;
    const ppu_wide_map &m = wide_map_layer[layer];
    // Anchored maps report y_ref, as the fetch does not use their origin_y.
    return m.anchored ? m.y_ref : m.origin_y;
}
