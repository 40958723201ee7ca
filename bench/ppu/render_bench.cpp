// Frames per second of a busy mode-1 scene (three BGs, 64 sprites, colour
// math with the sub screen) at 256 and 800 pixels wide, for both renderers,
// and 800 wide with a title's widescreen policies or with 16x16 tiles whose
// margins come from a widescreen tilemap layer; the same VRAM as a rotated
// Mode 7 plane with EXTBG and sprites, which only the per-pixel renderer
// draws; the BG pixel capture's tables of BG1 and BG2 over the same scene's
// 224 lines.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ppu/ppu.h"

namespace {

struct bench_scene {
    std::unique_ptr<ppu_state> p{new ppu_state()};
    std::vector<uint32_t> frame = std::vector<uint32_t>(800 * 240);

    void w(unsigned a, uint8_t v) { ppu_write(p.get(), static_cast<uint8_t>(a & 0xFF), v); }

    bench_scene(uint32_t flags, int margin)
    {
        std::memset(static_cast<void *>(p.get()), 0, sizeof(ppu_state));
        ppu_reset(p.get());
        ppu_set_output(p.get(), frame.data(), 800 * 4, flags);
        ppu_set_widescreen_margin(p.get(), margin);
        uint32_t s = 12345;
        auto rnd = [&] {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            return s;
        };
        w(0x2115, 0x80);
        w(0x2116, 0);
        w(0x2117, 0);
        for (int i = 0; i < 32768; i++) {
            uint16_t v = static_cast<uint16_t>(rnd());
            if (i >= 0x4000 && i < 0x5000 && (rnd() & 7))
                v = 0; // BG3 mostly transparent
            w(0x2118, static_cast<uint8_t>(v));
            w(0x2119, static_cast<uint8_t>(v >> 8));
        }
        w(0x2121, 0);
        for (int i = 0; i < 512; i++)
            w(0x2122, static_cast<uint8_t>(rnd()));
        w(0x2102, 0);
        w(0x2103, 0);
        for (int i = 0; i < 128; i++) {
            bool shown = i < 64;
            w(0x2104, static_cast<uint8_t>(rnd() % 240));                 // x
            w(0x2104, static_cast<uint8_t>(shown ? rnd() % 200 : 240));   // y
            w(0x2104, static_cast<uint8_t>(rnd()));                       // tile
            w(0x2104, static_cast<uint8_t>(rnd() & 0xFE));                // attributes
        }
        for (int i = 0; i < 32; i++)
            w(0x2104, static_cast<uint8_t>(rnd() & 0xAA)); // some large sprites
        w(0x2101, 0x02);        // 8x8 / 16x16 sprites at $4000
        w(0x2105, 0x09);
        w(0x2107, 0x50);        // BG1 map $5000
        w(0x2108, 0x58);        // BG2 map $5800
        w(0x2109, 0x60);        // BG3 map $6000
        w(0x210B, 0x10);        // BG1 chars $0000, BG2 $1000
        w(0x210C, 0x04);        // BG3 chars $4000
        w(0x210D, 0x13);
        w(0x210D, 0x00);
        w(0x2110, 0x07);
        w(0x2110, 0x00);
        w(0x212C, 0x13);
        w(0x212D, 0x04);
        w(0x2130, 0x02);
        w(0x2131, 0x43);
        w(0x2132, 0xE3);
        w(0x2100, 0x0F);
    }

    // A title's widescreen policies touching every kind of rule: a top HUD
    // and HUD sprites, a HUD region, margin shifts, a mirrored layer, and
    // lines that wrap, stretch, remap and repeat a region.
    void set_policies()
    {
        ppu_state *q = p.get();
        q->ws_hud_control = 0x80 | 24;
        q->ws_hud_split_left = 64;
        q->ws_hud_split_right = 192;
        q->ws_hud_sprite_first[0] = 0;
        q->ws_hud_sprite_count[0] = 8;
        q->ws_hud_sprite_line = 32;
        q->ws_bg3_margin_line = 180;
        q->ws_hud_regions[0][0] = ppu_ws_hud_region{24, 40, 32, 224};
        q->ws_margin_shift_left[0] = 8;
        q->ws_margin_shift_right[0] = 8;
        q->ws_mirror_mask = 0x02;
        q->ws_wrap_lines[0] = ppu_ws_lines{100, 140};
        q->ws_stretch_lines[0] = ppu_ws_lines{140, 160};
        q->ws_remap_groups[0][0] = ppu_ws_remap{160, 200, 2, {{0, 128, -272, 128}, {128, 256, 128, 528}}};
        q->ws_fill_regions[0][0] = ppu_ws_fill_region{200, 225, 19, 200, 16, 0};
    }

    // A rotated and zoomed Mode 7 plane with EXTBG's BG2 over the random
    // VRAM, the sprites in front.
    void set_mode7_extbg()
    {
        w(0x2105, 0x07);
        w(0x2133, 0x40);
        const uint16_t m[4] = {0x00D0, 0x0060, 0xFFA0, 0x00D0};
        for (int i = 0; i < 4; i++) {
            w(0x211B + i, static_cast<uint8_t>(m[i]));
            w(0x211B + i, static_cast<uint8_t>(m[i] >> 8));
        }
        w(0x212C, 0x13);
        w(0x2131, 0x00);
    }

    void frame_once()
    {
        for (int line = 0; line <= 224; line++)
            ppu_render_line(p.get(), line);
    }
};

// BG1 and BG2 with 16x16 tiles, BG1's margins from a widescreen tilemap
// layer whose origin is off the scroll's 8-pixel grid; the map holds every
// entry of the 64 columns and 16 rows the margins reach.
struct big_tile_map {
    std::vector<uint16_t> map = std::vector<uint16_t>(PPU_WIDE_MAP_COLUMNS * PPU_WIDE_MAP_ROWS);
    std::vector<uint8_t> written = std::vector<uint8_t>(PPU_WIDE_MAP_COLUMNS * PPU_WIDE_MAP_ROWS / 8);

    explicit big_tile_map(bench_scene &scene)
    {
        scene.w(0x2105, 0x39);
        for (int row = 0; row < 16; row++)
            for (int col = 0; col < 64; col++) {
                const size_t i = size_t(row) * PPU_WIDE_MAP_COLUMNS + col;
                map[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
                written[i >> 3] = static_cast<uint8_t>(written[i >> 3] | 1u << (i & 7));
            }
        ppu_wide_map &m = wide_map_layer[0];
        m.enable = 1;
        m.tile_shift = 4;
        m.origin_x = 270;
        m.map = map.data();
        m.written = written.data();
        m.tilemap_base = 0x5000;
    }
    ~big_tile_map() { wide_map_layer[0] = ppu_wide_map{}; }
};

void run(benchmark::State &state, uint32_t flags, int margin, bool policies = false, bool big_tiles = false,
         bool mode7_extbg = false)
{
    bench_scene scene(flags, margin);
    if (policies)
        scene.set_policies();
    if (mode7_extbg)
        scene.set_mode7_extbg();
    std::unique_ptr<big_tile_map> wide;
    if (big_tiles)
        wide = std::make_unique<big_tile_map>(scene);
    for (auto _ : state) {
        scene.frame_once();
        benchmark::DoNotOptimize(scene.frame.data());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                               benchmark::Counter::kIsRate);
}

void BM_BgPixelCapture(benchmark::State &state)
{
    bench_scene scene(PPU_RENDER_NEW_RENDERER, 0);
    ppu_state *p = scene.p.get();
    for (auto _ : state) {
        for (uint8_t selector = 1; selector <= 2; selector++) {
            p->bg_pixel_capture.selector = selector;
            for (int line = 1; line <= 224; line++) {
                ppu_bg_pixel_capture(p, line, 0, 0);
                ppu_bg_pixel_capture(p, line, 0, 1);
            }
        }
        benchmark::DoNotOptimize(p->bg_pixel_capture.table_a);
    }
}

void BM_LayerRenderer256(benchmark::State &s) { run(s, PPU_RENDER_NEW_RENDERER, 0); }
void BM_LayerRenderer800(benchmark::State &s) { run(s, PPU_RENDER_NEW_RENDERER, 272); }
void BM_LayerRenderer800Policies(benchmark::State &s) { run(s, PPU_RENDER_NEW_RENDERER, 272, true); }
void BM_LayerRenderer800BigTilesWide(benchmark::State &s) { run(s, PPU_RENDER_NEW_RENDERER, 272, false, true); }
void BM_PixelRenderer256(benchmark::State &s) { run(s, 0, 0); }
void BM_PixelRenderer800(benchmark::State &s) { run(s, 0, 272); }
void BM_PixelRendererMode7Extbg256(benchmark::State &s) { run(s, PPU_RENDER_NEW_RENDERER, 0, false, false, true); }

} // namespace

BENCHMARK(BM_BgPixelCapture)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayerRenderer256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayerRenderer800)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayerRenderer800Policies)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayerRenderer800BigTilesWide)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PixelRenderer256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PixelRenderer800)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PixelRendererMode7Extbg256)->Unit(benchmark::kMicrosecond);
