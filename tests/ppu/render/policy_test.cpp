// A title's widescreen layer policies: scenes set up through the ports,
// checked column by column against plain renders of the same scene, and the
// fill operations on lines whose keys name their source column.
#include "tests/ppu/render/scenes.h"

#include <functional>

namespace {

// Mode 1 (or mode 0) with random tilemaps 64 tiles wide, random characters
// and random colours: every screen column of every layer looks different,
// and columns 256 .. 511 of a map differ from columns 0 .. 255.
//   BG1 map $0000, BG2 $0800, BG3 $1000, BG4 $1800 (64 x 32 each);
//   BG1/BG2 characters $2000, BG3/BG4 $3000; sprites 8x8/16x16 at $6000.
constexpr uint16_t kBackdrop = 0x1234;

void policy_scene(render_ppu &p, uint8_t mode = 1, uint8_t tm = 0x01)
{
    uint32_t s = 0x9E3779B9u;
    auto rnd = [&] {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    };
    p.vram_at(0, 0x80);
    for (int i = 0; i < 0x6000; i++)
        p.vram_word(static_cast<uint16_t>(rnd()));
    p.w(0x2121, 0);
    for (int i = 0; i < 256; i++) {
        uint16_t c = static_cast<uint16_t>(rnd() & 0x7FFF);
        p.w(0x2122, static_cast<uint8_t>(c));
        p.w(0x2122, static_cast<uint8_t>(c >> 8));
    }
    p.color(0, kBackdrop);
    p.w(0x2105, mode);
    p.w(0x2107, 0x01);
    p.w(0x2108, 0x09);
    p.w(0x2109, 0x11);
    p.w(0x210A, 0x19);
    p.w(0x210B, 0x22);
    p.w(0x210C, 0x33);
    p.hide_all_sprites();
    p.w(0x2101, 0x03);
    p.solid_tile(0x6010, 4, 1);
    p.w(0x212C, tm);
}

uint32_t backdrop_pixel() { return rgb5(kBackdrop & 31, (kBackdrop >> 5) & 31, kBackdrop >> 10); }

// The same scene without policies, wide enough for every source column.
struct reference {
    render_ppu ref{PPU_RENDER_NEW_RENDERER, 272};
    explicit reference(const std::function<void(render_ppu &)> &scene)
    {
        scene(ref);
        ref.render();
    }
    uint32_t at(int x, int y) const { return ref.at(x, y); }
};

// Compares columns lo .. hi - 1 of every row with want(x, y) and names the
// first difference.
::testing::AssertionResult rows_are(const render_ppu &p, int lo, int hi,
                                    const std::function<uint32_t(int, int)> &want, int rows = 224)
{
    for (int y = 0; y < rows; y++)
        for (int x = lo; x < hi; x++)
            if (p.at(x, y) != want(x, y))
                return ::testing::AssertionFailure()
                       << "row " << y << " column " << x << ": " << std::hex << p.at(x, y) << " wanted "
                       << want(x, y);
    return ::testing::AssertionSuccess();
}

const int kMargins[] = {0, 64, 272};

// Sets the scene's BG1 scroll to something odd so that wraps are visible.
void scrolled(render_ppu &p, uint8_t tm = 0x01, uint8_t mode = 1)
{
    policy_scene(p, mode, tm);
    p.w16(0x210D, 37);
    p.w16(0x210F, 101);
    p.w16(0x210E, 5);
}

} // namespace

TEST(PpuWsPolicy, LayerMarginRules)
{
    render_ppu p(PPU_RENDER_NEW_RENDERER, 64);
    struct {
        const char *what;
        std::function<void(ppu_state *)> set;
        int layer, line, want;
    } cases[] = {
        {"nothing set", [](ppu_state *) {}, 0, 10, 64},
        {"BG3 without its line", [](ppu_state *) {}, 2, 10, 0},
        {"BG3 above its line", [](ppu_state *q) { q->ws_bg3_margin_line = 200; }, 2, 199, 0},
        {"BG3 from its line", [](ppu_state *q) { q->ws_bg3_margin_line = 200; }, 2, 200, 64},
        {"mask without the bit", [](ppu_state *q) { q->ws_layer_margin_mask = 0x02; }, 0, 10, 0},
        {"mask with the bit", [](ppu_state *q) { q->ws_layer_margin_mask = 0x02; }, 1, 10, 64},
        {"exclude mask", [](ppu_state *q) { q->ws_margin_exclude_mask = 0x01; }, 0, 10, 0},
        {"mirror mask", [](ppu_state *q) { q->ws_mirror_mask = 0x08; }, 3, 10, 0},
        {"wrap mask", [](ppu_state *q) { q->ws_wrap_mask = 0x02; }, 1, 10, 0},
        {"exclude lines inside", [](ppu_state *q) { q->ws_exclude_lines[0] = {10, 20}; }, 0, 19, 0},
        {"exclude lines end", [](ppu_state *q) { q->ws_exclude_lines[0] = {10, 20}; }, 0, 20, 64},
        {"empty line range", [](ppu_state *q) { q->ws_exclude_lines[0] = {20, 10}; }, 0, 15, 64},
        {"wrap lines", [](ppu_state *q) { q->ws_wrap_lines[1] = {1, 5}; }, 1, 4, 0},
        {"stretch lines", [](ppu_state *q) { q->ws_stretch_lines[3] = {100, 101}; }, 3, 100, 0},
        {"OBJ keeps its margin", [](ppu_state *q) { q->ws_margin_exclude_mask = 0xFF; }, 4, 10, 64},
        {"colour window keeps it", [](ppu_state *q) { q->ws_layer_margin_mask = 0x01; }, 5, 10, 64},
    };
    for (auto &c : cases) {
        ppu_set_widescreen_margin(p.get(), 64);
        p->ws_bg3_margin_line = 0;
        p->ws_layer_margin_mask = 0;
        c.set(p.get());
        EXPECT_EQ(ppu_ws_layer_margin(p.get(), c.layer, c.line, 64), c.want) << c.what;
    }
}

TEST(PpuWsPolicy, MarginCallClearsLayerFieldsAndResetClearsAll)
{
    render_ppu p(PPU_RENDER_NEW_RENDERER, 64);
    p->ws_hud_control = 0x90;
    p->ws_hud_sprite_line = 100;
    p->ws_bg3_margin_line = 5;
    p->ws_obj_park_hide = 1;
    p->ws_wrap_mask = 1;
    p->ws_stretch_lines[2] = {1, 2};
    p->ws_remap_groups[5][3].count = 2;
    p->ws_fill_regions[1][4].period = 9;
    p->ws_crop_right[3] = 4;
    p->ws_window_ext_flags = 3;
    p->wide_obj_x_enable = 1;
    ppu_set_widescreen_margin(p.get(), 64);
    EXPECT_EQ(p->ws_wrap_mask, 0);
    EXPECT_EQ(p->ws_stretch_lines[2].end, 0);
    EXPECT_EQ(p->ws_remap_groups[5][3].count, 0);
    EXPECT_EQ(p->ws_fill_regions[1][4].period, 0);
    EXPECT_EQ(p->ws_crop_right[3], 0);
    EXPECT_EQ(p->ws_window_ext_flags, 0);
    EXPECT_EQ(p->wide_obj_x_enable, 0);
    EXPECT_EQ(p->ws_hud_control, 0x90);
    EXPECT_EQ(p->ws_hud_sprite_line, 100);
    EXPECT_EQ(p->ws_bg3_margin_line, 5);
    EXPECT_EQ(p->ws_obj_park_hide, 1);
    ppu_reset(p.get());
    EXPECT_EQ(p->ws_hud_control, 0);
    EXPECT_EQ(p->ws_bg3_margin_line, 0);
    EXPECT_EQ(p->ws_obj_park_hide, 0);
}

TEST(PpuWsPolicy, WithNothingSetLayersContinueTheirMapsExceptBg3)
{
    for (int m : kMargins) {
        // BG1 and BG2 of mode 1 and BG4 of mode 0: the layer renderer's
        // margins equal the per-pixel renderer's, which continues every map.
        for (auto [mode, tm] : {std::pair<uint8_t, uint8_t>{1, 0x03}, {0, 0x08}}) {
            render_ppu layers(PPU_RENDER_NEW_RENDERER, m), pixels(0, m);
            policy_scene(layers, mode, tm);
            policy_scene(pixels, mode, tm);
            layers.render();
            pixels.render();
            EXPECT_TRUE(rows_are(layers, -m, 256 + m, [&](int x, int y) { return pixels.at(x, y); }))
                << "margin " << m << " mode " << int(mode);
        }
        // BG3 stays on the screen columns; the composition still writes the
        // whole width.
        render_ppu bg3(PPU_RENDER_NEW_RENDERER, m), pixels(0, m);
        policy_scene(bg3, 1, 0x04);
        policy_scene(pixels, 1, 0x04);
        bg3.render();
        pixels.render();
        EXPECT_TRUE(rows_are(bg3, -m, 256 + m, [&](int x, int y) {
            return x >= 0 && x < 256 ? pixels.at(x, y) : backdrop_pixel();
        })) << "margin " << m;
        // From the BG3 margin line on, BG3 fills the margins too.
        render_ppu from(PPU_RENDER_NEW_RENDERER, m);
        policy_scene(from, 1, 0x04);
        from->ws_bg3_margin_line = 200;
        from.render();
        EXPECT_TRUE(rows_are(from, -m, 256 + m, [&](int x, int y) {
            return y + 1 >= 200 || (x >= 0 && x < 256) ? pixels.at(x, y) : backdrop_pixel();
        })) << "margin " << m;
    }
}

TEST(PpuWsPolicy, WrapMirrorAndStretchFillTheMarginsFromTheScreenColumns)
{
    auto wrap_src = [](int x) { return x & 255; };
    auto mirror_src = [](int x) {
        int k = ((x % 510) + 510) % 510;
        return k <= 255 ? k : 510 - k;
    };
    for (int m : kMargins) {
        reference bg1([](render_ppu &q) { scrolled(q, 0x01); });
        reference bg2([](render_ppu &q) { scrolled(q, 0x02); });
        // Wrap mask: the left margin shows columns 256 - m .. 255 of the line.
        render_ppu wrap(PPU_RENDER_NEW_RENDERER, m);
        scrolled(wrap, 0x01);
        wrap->ws_wrap_mask = 0x01;
        wrap.render();
        EXPECT_TRUE(rows_are(wrap, -m, 256 + m, [&](int x, int y) { return bg1.at(wrap_src(x), y); }))
            << "wrap, margin " << m;
        if (m == 64) {
            EXPECT_EQ(wrap.at(-64, 50), bg1.at(192, 50));
            EXPECT_EQ(wrap.at(-1, 50), bg1.at(255, 50));
        }
        // Mirror mask on BG2: column -1 shows column 1, column 256 column 254.
        render_ppu mirror(PPU_RENDER_NEW_RENDERER, m);
        scrolled(mirror, 0x02);
        mirror->ws_mirror_mask = 0x02;
        mirror.render();
        EXPECT_TRUE(rows_are(mirror, -m, 256 + m, [&](int x, int y) { return bg2.at(mirror_src(x), y); }))
            << "mirror, margin " << m;
        if (m) {
            EXPECT_EQ(mirror.at(-1, 7), bg2.at(1, 7));
            EXPECT_EQ(mirror.at(256, 7), bg2.at(254, 7));
        }
        // Wrap lines: only lines 50 .. 99 repeat; the others continue the map.
        render_ppu lines(PPU_RENDER_NEW_RENDERER, m);
        scrolled(lines, 0x01);
        lines->ws_wrap_lines[0] = {50, 100};
        lines.render();
        EXPECT_TRUE(rows_are(lines, -m, 256 + m, [&](int x, int y) {
            return y + 1 >= 50 && y + 1 < 100 ? bg1.at(wrap_src(x), y) : bg1.at(x, y);
        })) << "wrap lines, margin " << m;
        // Stretch lines: the 256 columns spread over the whole width.
        render_ppu stretch(PPU_RENDER_NEW_RENDERER, m);
        scrolled(stretch, 0x01);
        stretch->ws_stretch_lines[0] = {1, 225};
        stretch.render();
        EXPECT_TRUE(rows_are(stretch, -m, 256 + m, [&](int x, int y) {
            return bg1.at(std::clamp((m + x) * 256 / (2 * m + 256), 0, 255), y);
        })) << "stretch, margin " << m;
    }
    // Stretch at margins 32: the outermost columns are the screen's first and last.
    reference bg1([](render_ppu &q) { scrolled(q, 0x01); });
    render_ppu s32(PPU_RENDER_NEW_RENDERER, 32);
    scrolled(s32, 0x01);
    s32->ws_stretch_lines[0] = {1, 225};
    s32.render();
    EXPECT_EQ(s32.at(-32, 20), bg1.at(0, 20));
    EXPECT_EQ(s32.at(287, 20), bg1.at(255, 20));
}

TEST(PpuWsPolicy, FillOperationsTakeTheirSourceColumns)
{
    // Layer line: column x holds a key naming x; the target starts as
    // backdrop, so each entry ends as the key of the column it took.
    auto run = [](int margin, const std::function<void(ppu_state *, line_buffer *, const line_buffer *)> &op) {
        render_ppu p(PPU_RENDER_NEW_RENDERER, margin);
        line_buffer src, dst;
        for (int e = 0; e < PPU_LINE_ENTRIES; e++) {
            src.e[e] = static_cast<layer_key>(0x2000 + e);
            dst.e[e] = PPU_BACKDROP_KEY;
        }
        op(p.get(), &dst, &src);
        std::vector<int> out(PPU_LINE_ENTRIES);
        for (int e = 0; e < PPU_LINE_ENTRIES; e++)
            out[e] = dst.e[e] == PPU_BACKDROP_KEY ? -9999 : dst.e[e] - 0x2000 - PPU_LINE_ORIGIN;
        return out;
    };
    auto col = [](const std::vector<int> &v, int x) { return v[x + PPU_LINE_ORIGIN]; };
    const int none = -9999;

    // Region with period 16 at columns 40 .. 199 (scroll 10): the margins
    // repeat the region's first and last 16 columns.
    auto rep = run(64, [](ppu_state *q, line_buffer *d, const line_buffer *l) {
        ppu_ws_region_fill(q, d, l, 50, 210, 10, 0, 16);
    });
    EXPECT_EQ(col(rep, 39), 39) << "the screen columns stay";
    EXPECT_EQ(col(rep, -1), 47) << "column a - k shows column a + 16 - k";
    EXPECT_EQ(col(rep, -16), 48);
    EXPECT_EQ(col(rep, -64), 48);
    EXPECT_EQ(col(rep, 0), 0);
    EXPECT_EQ(col(rep, 255), 255);
    EXPECT_EQ(col(rep, 256), 184 + (256 - 200) % 16);
    EXPECT_EQ(col(rep, 319), 184 + (319 - 200) % 16);
    EXPECT_EQ(col(rep, 320), none) << "outside the view range";
    // Period 0 mirrors at the region's edges, only while the source stays in it.
    auto mir = run(272, [](ppu_state *q, line_buffer *d, const line_buffer *l) {
        ppu_ws_region_fill(q, d, l, 40, 200, 0, 0, 0);
    });
    EXPECT_EQ(col(mir, -1), 80);
    EXPECT_EQ(col(mir, -120), 199);
    EXPECT_EQ(col(mir, -121), none);
    EXPECT_EQ(col(mir, 10), 10) << "the screen columns stay";
    EXPECT_EQ(col(mir, 256), 143);
    EXPECT_EQ(col(mir, 359), 40);
    EXPECT_EQ(col(mir, 360), none);
    // A region reaching into the margin with the clip bit: its own columns only.
    auto clip = run(64, [](ppu_state *q, line_buffer *d, const line_buffer *l) {
        ppu_ws_region_fill(q, d, l, 0, 290, 30, 1, 16);
    });
    EXPECT_EQ(col(clip, -31), none);
    EXPECT_EQ(col(clip, -30), -30);
    EXPECT_EQ(col(clip, 259), 259);
    EXPECT_EQ(col(clip, 260), none);

    // Wrap and mirror beyond 256 columns of margin keep going.
    auto wrap = run(272, [](ppu_state *q, line_buffer *d, const line_buffer *l) { ppu_ws_wrap_or_mirror(q, d, l, 1, 0); });
    auto mirror = run(272, [](ppu_state *q, line_buffer *d, const line_buffer *l) { ppu_ws_wrap_or_mirror(q, d, l, 0, 0); });
    struct {
        int x, wrap, mirror;
    } table[] = {{-1, 255, 1}, {-255, 1, 255}, {-256, 0, 254}, {-272, 240, 238},
                 {100, 100, 100}, {256, 0, 254}, {511, 255, 1}, {527, 15, 17}, {528, none, none}};
    for (auto &t : table) {
        EXPECT_EQ(col(wrap, t.x), t.wrap) << t.x;
        EXPECT_EQ(col(mirror, t.x), t.mirror) << t.x;
    }
    // The draw margins instead of the view margins.
    auto drawn = run(64, [](ppu_state *q, line_buffer *d, const line_buffer *l) {
        q->ws_view_left = q->ws_view_right = 16;
        ppu_ws_wrap_or_mirror(q, d, l, 1, 0);
        ppu_ws_wrap_or_mirror(q, d, l, 1, 1);
    });
    EXPECT_EQ(col(drawn, -64), 192);
    EXPECT_EQ(col(drawn, 319), 63);

    // Remap: two segments; the destination's pixel centres pick the source.
    auto remap = run(64, [](ppu_state *q, line_buffer *d, const line_buffer *l) {
        const ppu_ws_segment seg[3] = {{0, 128, -100, 128}, {128, 256, 128, 400}, {10, 5, 0, 10}};
        ppu_ws_remap_segments(q, d, l, seg, 3);
    });
    EXPECT_EQ(col(remap, -65), none);
    EXPECT_EQ(col(remap, -64), int((2 * 36 + 1) * 128 / (2 * 228)));
    EXPECT_EQ(col(remap, 127), int((2 * 227 + 1) * 128 / (2 * 228)));
    EXPECT_EQ(col(remap, 128), 128);
    EXPECT_EQ(col(remap, 319), 128 + (2 * 191 + 1) * 128 / (2 * 272));
    EXPECT_EQ(col(remap, 320), none);
    // Sources outside 0 .. 255 are left out.
    auto outside = run(64, [](ppu_state *q, line_buffer *d, const line_buffer *l) {
        const ppu_ws_segment seg[1] = {{-20, 20, 0, 40}};
        ppu_ws_remap_segments(q, d, l, seg, 1);
    });
    EXPECT_EQ(col(outside, 19), none);
    EXPECT_EQ(col(outside, 20), 0);
}

TEST(PpuWsPolicy, RegionFillsAndRemapsInAScene)
{
    for (int m : kMargins) {
        reference bg1([](render_ppu &q) { scrolled(q, 0x01); });
        // Region 0 of BG1 at tilemap columns 37 .. 236 (screen 0 .. 199),
        // repeated every 16 columns: the left margin repeats its first 16.
        render_ppu rep(PPU_RENDER_NEW_RENDERER, m);
        scrolled(rep, 0x01);
        rep->ws_fill_regions[0][0] = ppu_ws_fill_region{1, 225, 37, 237, 16, 0};
        rep.render();
        EXPECT_TRUE(rows_are(rep, -m, 256 + m, [&](int x, int y) {
            int src = x;
            if (x < 0)
                src = 15 - ((-x - 1) % 16);
            else if (x >= 256)
                src = ((x - 200) % 16) + 184;
            return bg1.at(src, y);
        })) << "period 16, margin " << m;
        if (m == 64) {
            EXPECT_EQ(rep.at(-16, 30), bg1.at(0, 30));
            EXPECT_EQ(rep.at(-1, 30), bg1.at(15, 30));
            EXPECT_EQ(rep.at(-17, 30), bg1.at(15, 30));
        }
        // Its clip bit keeps the layer inside the region's columns, which
        // here reach 30 columns into the left margin (placed by BG2's scroll).
        render_ppu clip(PPU_RENDER_NEW_RENDERER, m);
        scrolled(clip, 0x01);
        clip.w16(0x210F, 37);
        clip->ws_fill_regions[1][0] = ppu_ws_fill_region{1, 225, 7, 260, 16, 2};
        clip->ws_fill_clip_mask[1] = 0x01;
        clip.render();
        EXPECT_TRUE(rows_are(clip, -m, 256 + m, [&](int x, int y) {
            return x >= -30 && x < 256 ? bg1.at(x, y) : backdrop_pixel();
        })) << "clip, margin " << m;
        // Remap group 3 rebuilds lines 20 .. 59 from two segments.
        render_ppu remap(PPU_RENDER_NEW_RENDERER, m);
        scrolled(remap, 0x01);
        remap->ws_remap_groups[3][0] = ppu_ws_remap{20, 60, 2, {{0, 128, -64, 128}, {128, 256, 128, 320}}};
        remap.render();
        EXPECT_TRUE(rows_are(remap, -m, 256 + m, [&](int x, int y) {
            if (!m || y + 1 < 20 || y + 1 >= 60)
                return bg1.at(x, y);
            if (x < -64 || x >= 320)
                return backdrop_pixel();
            int src = x < 128 ? (2 * (x + 64) + 1) * 128 / (2 * 192) : 128 + (2 * (x - 128) + 1) * 128 / (2 * 192);
            return bg1.at(src, y);
        })) << "remap, margin " << m;
    }
}

TEST(PpuWsPolicy, TopHudLinesPutBg3sEndsAtTheFrameEdges)
{
    for (int m : {0, 48, 64, 272}) {
        reference bg3([](render_ppu &q) { policy_scene(q, 1, 0x04); });
        for (uint8_t control : {0x90, 0x10}) {
            render_ppu p(PPU_RENDER_NEW_RENDERER, m);
            policy_scene(p, 1, 0x04);
            p->ws_hud_control = control; // 16 top lines, enabled or not
            p->ws_hud_split_left = 64;
            p->ws_hud_split_right = 192;
            p.render();
            EXPECT_TRUE(rows_are(p, -m, 256 + m, [&](int x, int y) {
                if (m && y + 1 < 16) {
                    if (x < 64 - m)
                        return bg3.at(x + m, y);
                    if (x < 64 || (x >= 192 && x < 192 + m))
                        return backdrop_pixel();
                    if (x >= 192 + m)
                        return bg3.at(x - m, y);
                }
                return x >= 0 && x < 256 ? bg3.at(x, y) : backdrop_pixel();
            })) << "margin " << m << " control " << int(control);
            if (m == 48) {
                EXPECT_EQ(p.at(-48, 9), bg3.at(0, 9));
                EXPECT_EQ(p.at(15, 9), bg3.at(63, 9));
                EXPECT_EQ(p.at(16, 9), backdrop_pixel());
                EXPECT_EQ(p.at(240, 9), bg3.at(192, 9));
                EXPECT_EQ(p.at(303, 9), bg3.at(255, 9));
                EXPECT_EQ(p.at(239, 9), backdrop_pixel());
            }
        }
    }
}

TEST(PpuWsPolicy, HiddenMarginShowsOnlyWhatTheHudLetsThrough)
{
    // View margins 32 inside draw margins 48: columns -48 .. -33 and
    // 288 .. 303 are hidden unless a HUD rule lets a pixel through.
    const uint32_t untouched = 0xDEADBEEF;
    auto setup = [](render_ppu &p, uint8_t control) {
        policy_scene(p, 1, 0x05); // BG1 and BG3
        p->ws_view_left = p->ws_view_right = 32;
        p->ws_hud_control = control;
        p->ws_hud_split_left = 64;
        p->ws_hud_split_right = 192;
    };
    reference both([](render_ppu &q) { policy_scene(q, 1, 0x05); });
    reference bg3([](render_ppu &q) { policy_scene(q, 1, 0x04); });
    {
        // Enabled top HUD: BG3 shows in the hidden margin, BG1 is black.
        render_ppu p(PPU_RENDER_NEW_RENDERER, 48);
        setup(p, 0x90);
        p.render();
        for (int y : {0, 9, 14}) {
            for (int x = -48; x < -32; x++) {
                uint32_t want = bg3.at(x + 48, y) != backdrop_pixel() ? bg3.at(x + 48, y) : 0u;
                ASSERT_EQ(p.at(x, y), want) << "row " << y << " column " << x;
            }
        }
        // Below the HUD lines the hidden margin is left alone.
        EXPECT_EQ(p.at(-48, 20), untouched);
        EXPECT_EQ(p.at(303, 20), untouched);
        EXPECT_EQ(p.at(-32, 20), both.at(-32, 20));
    }
    // The same top lines without the enable bit, and wrap lines, widen the
    // plain colour window: the hidden margin is written black.
    struct {
        uint8_t control;
        ppu_ws_lines wrap;
        int black_row, untouched_row;
    } widened[] = {{0x10, {0, 0}, 9, 20}, {0x00, {30, 31}, 29, 30}};
    for (auto &c : widened) {
        render_ppu p(PPU_RENDER_NEW_RENDERER, 48);
        setup(p, c.control);
        p->ws_wrap_lines[0] = c.wrap;
        p.render();
        EXPECT_EQ(p.at(-48, c.black_row), 0u);
        EXPECT_EQ(p.at(303, c.black_row), 0u);
        EXPECT_EQ(p.at(-48, c.untouched_row), untouched);
    }
    {
        // A HUD layer: BG1's region lets BG1 through on its lines.
        render_ppu p(PPU_RENDER_NEW_RENDERER, 48);
        setup(p, 0x80);
        p.w(0x212C, 0x01);
        p->ws_hud_regions[0][1] = ppu_ws_hud_region{40, 50, 16, 240};
        p.render();
        reference bg1([](render_ppu &q) { policy_scene(q, 1, 0x01); });
        EXPECT_EQ(ppu_hud_layer_for_line(p.get(), 45), 0);
        EXPECT_EQ(ppu_hud_layer_for_line(p.get(), 50), -1);
        for (int x = -48; x < -32; x++) {
            uint32_t want = bg1.at(x + 48, 44) != backdrop_pixel() ? bg1.at(x + 48, 44) : 0u;
            ASSERT_EQ(p.at(x, 44), want) << x;
        }
        EXPECT_EQ(p.at(-48, 49), untouched);
    }
}

TEST(PpuWsPolicy, HudRegionsAgreeInBothRenderers)
{
    // Mode 1 in both renderers; mode 2's offset-per-tile drawer in the layer
    // renderer (the renderers read offsets differently in the margins).
    struct {
        uint8_t mode;
        uint32_t flags;
    } runs[] = {{1, PPU_RENDER_NEW_RENDERER}, {1, 0u}, {2, PPU_RENDER_NEW_RENDERER}};
    for (int m : kMargins) {
        for (auto [mode, flags] : runs) {
            reference bg1([mode = mode](render_ppu &q) { scrolled(q, 0x01, mode); });
            render_ppu p(flags, m);
            scrolled(p, 0x01, mode);
            p->ws_hud_regions[0][0] = ppu_ws_hud_region{20, 60, 32, 224};
            p->ws_hud_regions[0][1] = ppu_ws_hud_region{100, 120, 0, 200}; // x0 0: not valid
            p.render();
            EXPECT_TRUE(rows_are(p, -m, 256 + m, [&](int x, int y) {
                if (!m || y + 1 < 20 || y + 1 >= 60)
                    return bg1.at(x, y);
                if (x < 32 - m)
                    return bg1.at(x + m, y);
                if (x < 32 || (x >= 224 && x < 224 + m))
                    return backdrop_pixel();
                return x >= 224 + m ? bg1.at(x - m, y) : bg1.at(x, y);
            })) << "margin " << m << " mode " << int(mode) << " flags " << flags;
        }
    }
    // A windowed layer keeps its window instead.
    render_ppu p(PPU_RENDER_NEW_RENDERER, 64);
    scrolled(p, 0x01);
    p.w(0x212E, 0x01);
    p.w(0x2123, 0x02);
    p.w(0x2126, 100);
    p.w(0x2127, 120);
    p->ws_hud_regions[0][0] = ppu_ws_hud_region{20, 60, 32, 224};
    span_list s;
    ppu_window_spans(&s, p.get(), 0, 30, 64, 64);
    EXPECT_EQ(ppu_bg_hud_spans(p.get(), 0, 30, &s), 0);
    EXPECT_EQ(s.count, 3);
}

TEST(PpuWsPolicy, MarginShiftsMoveTheMarginsContent)
{
    // The shifted content is BG2 scrolled by the shift.
    reference bg2([](render_ppu &q) { scrolled(q, 0x02); });
    reference left([](render_ppu &q) { scrolled(q, 0x02); q.w16(0x210F, 101 - 8); });
    reference right([](render_ppu &q) { scrolled(q, 0x02); q.w16(0x210F, 101 + 24); });
    for (int m : kMargins) {
        render_ppu p(PPU_RENDER_NEW_RENDERER, m);
        scrolled(p, 0x02);
        p->ws_margin_shift_left[1] = 8;
        p->ws_margin_shift_right[1] = 24;
        p.render();
        EXPECT_TRUE(rows_are(p, -m, 256 + m, [&](int x, int y) {
            return x < 0 ? left.at(x, y) : x >= 256 ? right.at(x, y) : bg2.at(x, y);
        })) << "margin " << m;
        if (m == 64) {
            EXPECT_EQ(p.at(-1, 12), bg2.at(-9, 12));
        }
    }
}

TEST(PpuWsPolicy, HudSpritesStickToTheEdges)
{
    // Sprites 0-3 and 10 are HUD sprites while their OAM Y is below 100.
    auto scene = [](render_ppu &p, uint8_t control) {
        policy_scene(p, 1, 0x10);
        p.sprite(0, 10, 20, 1, 0x30);
        p.sprite(1, 100, 20, 1, 0x30);
        p.sprite(2, 220, 20, 1, 0x30);
        p.sprite(3, 10, 150, 1, 0x30); // below the HUD sprite line
        p.sprite(4, 100, 60, 1, 0x30); // not in a range
        p.sprite(10, 60, 60, 1, 0x30);
        p->ws_hud_control = control;
        p->ws_hud_split_left = 64;
        p->ws_hud_split_right = 192;
        p->ws_hud_sprite_first[0] = 0;
        p->ws_hud_sprite_count[0] = 4;
        p->ws_hud_sprite_first[1] = 10;
        p->ws_hud_sprite_count[1] = 1;
        p->ws_hud_sprite_line = 100;
    };
    const uint32_t white = rgb5(31, 31, 31);
    for (int m : kMargins) {
        render_ppu p(PPU_RENDER_NEW_RENDERER, m);
        scene(p, 0x00);
        p.color(129, bgr(31, 31, 31));
        p.render();
        EXPECT_EQ(ppu_obj_hud_x(p.get(), 0, 20, 10), 10 - m);
        EXPECT_EQ(ppu_obj_hud_x(p.get(), 1, 20, 100), 100);
        EXPECT_EQ(ppu_obj_hud_x(p.get(), 2, 20, 220), 220 + m);
        EXPECT_EQ(ppu_obj_hud_x(p.get(), 3, 150, 10), 10);
        EXPECT_EQ(ppu_obj_hud_x(p.get(), 4, 60, 10), 10);
        EXPECT_EQ(ppu_obj_hud_x(p.get(), 2, 20, 300), 300);
        EXPECT_EQ(p.at(10 - m, 20), white);
        EXPECT_EQ(p.at(17 - m, 27), white);
        EXPECT_EQ(p.at(100, 21), white);
        EXPECT_EQ(p.at(220 + m, 21), white);
        EXPECT_EQ(p.at(10, 151), white);
        EXPECT_EQ(p.at(100, 61), white);
        EXPECT_EQ(p.at(60 - m, 61), white);
        EXPECT_EQ(p.at(67 - m, 67), white);
        if (m) {
            EXPECT_NE(p.at(10, 21), white);
            EXPECT_NE(p.at(220, 21), white);
        }
    }
    // Enabled, with view margins 32 in draw margins 48: the draw margins
    // place them, and the hidden margin shows them.
    render_ppu p(PPU_RENDER_NEW_RENDERER, 48);
    scene(p, 0x80);
    p->ws_view_left = p->ws_view_right = 32;
    p.color(129, bgr(31, 31, 31));
    p.render();
    EXPECT_EQ(p.at(-38, 21), white);
    EXPECT_EQ(p.at(-31, 21), white);
    EXPECT_EQ(p.at(268, 21), white);
    EXPECT_EQ(p.at(275, 21), white);
    EXPECT_EQ(p.at(12, 61), white) << "sprite 10 at 60 - 48";
    EXPECT_EQ(p.at(-39, 21), 0u) << "the hidden margin shows HUD sprites only";
    EXPECT_EQ(p.at(-48, 151), 0xDEADBEEFu) << "below the HUD sprite line the hidden margin is left alone";
    // Without the enable bit the view margins place them.
    render_ppu q(PPU_RENDER_NEW_RENDERER, 48);
    scene(q, 0x00);
    q->ws_view_left = q->ws_view_right = 32;
    q.color(129, bgr(31, 31, 31));
    q.render();
    EXPECT_EQ(q.at(-22, 21), white);
    EXPECT_EQ(q.at(252, 21), white);
}

TEST(PpuWsPolicy, ObjFillRegionKeepsOtherSpritesInsideIt)
{
    // OBJ region 0 at columns 60 .. 399 placed by BG1's scroll of 100:
    // screen columns -40 .. 299.
    render_ppu p(PPU_RENDER_NEW_RENDERER, 64);
    policy_scene(p, 1, 0x10);
    p.color(129, bgr(31, 31, 31));
    p.w16(0x210D, 100);
    p.sprite(0, 512 - 60, 20, 1, 0x30); // -60 .. -53: outside
    p.sprite(1, 512 - 44, 20, 1, 0x30); // -44 .. -37: cut at -40
    p.sprite(2, 296, 20, 1, 0x30);      // 296 .. 303: cut at 300
    p.sprite(3, 512 - 60, 40, 1, 0x30); // a HUD sprite: not cut
    p->ws_hud_sprite_first[0] = 3;
    p->ws_hud_sprite_count[0] = 1;
    p->ws_hud_sprite_line = 30 + 20;
    p->ws_fill_regions[0][4] = ppu_ws_fill_region{0, 255, 60, 400, 0, 1};
    p->ws_fill_clip_mask[0] = 0x10;
    p.render();
    const uint32_t white = rgb5(31, 31, 31);
    EXPECT_NE(p.at(-60, 21), white);
    EXPECT_NE(p.at(-53, 21), white);
    EXPECT_NE(p.at(-41, 21), white);
    EXPECT_EQ(p.at(-40, 21), white);
    EXPECT_EQ(p.at(299, 21), white);
    EXPECT_NE(p.at(300, 21), white);
    EXPECT_EQ(p.at(-60, 41), white);
    // The clip needs the region's own clip bit.
    int lo = 0, hi = 0;
    EXPECT_EQ(ppu_ws_region_clip(p.get(), 4, 20, &lo, &hi), 1);
    EXPECT_EQ(lo, -40);
    EXPECT_EQ(hi, 300);
    p->ws_fill_clip_mask[0] = 0;
    p->ws_fill_clip_mask[1] = 0x10;
    EXPECT_EQ(ppu_ws_region_clip(p.get(), 4, 20, &lo, &hi), 0);
}

TEST(PpuWsPolicy, RegionClipConditions)
{
    render_ppu p(PPU_RENDER_NEW_RENDERER, 64);
    policy_scene(p, 1, 0x01);
    auto set = [&] {
        ppu_set_widescreen_margin(p.get(), 64);
        p.w(0x2105, 0x01);
        p.w(0x2106, 0x00);
        p.w16(0x210D, 0);
        p->ws_fill_regions[0][0] = ppu_ws_fill_region{10, 20, 100, 200, 0, 0};
        p->ws_fill_clip_mask[0] = 0x01;
    };
    struct {
        const char *what;
        std::function<void()> change;
        int want;
    } cases[] = {
        {"applies", [] {}, 1},
        {"mode 0", [&] { p.w(0x2105, 0x00); }, 0},
        {"mosaic on the layer", [&] { p.w(0x2106, 0x11); }, 0},
        {"mosaic on another layer", [&] { p.w(0x2106, 0x12); }, 1},
        {"outside the lines", [&] { p->ws_fill_regions[0][0].line_end = 15; }, 0},
        {"empty columns", [&] { p->ws_fill_regions[0][0].x1 = 100; }, 0},
        {"no margins", [&] { ppu_set_widescreen_margin(p.get(), 0); p->ws_fill_regions[0][0] = {10, 20, 100, 200, 0, 0}; p->ws_fill_clip_mask[0] = 1; }, 0},
        {"the other region's mask", [&] { p->ws_fill_clip_mask[0] = 0; p->ws_fill_clip_mask[1] = 1; }, 0},
        {"a remap group", [&] { p->ws_remap_groups[0][0] = ppu_ws_remap{0, 100, 1, {}}; }, 0},
        {"a HUD region", [&] { p->ws_hud_regions[0][0] = ppu_ws_hud_region{0, 100, 10, 20}; }, 0},
        {"scrolled past", [&] { p.w16(0x210D, 201); }, 0},
        {"scrolled to the edge", [&] { p.w16(0x210D, 200); }, 1},
    };
    for (auto &c : cases) {
        set();
        c.change();
        int lo = 0, hi = 0;
        EXPECT_EQ(ppu_ws_region_clip(p.get(), 0, 15, &lo, &hi), c.want) << c.what;
    }
}

TEST(PpuWsPolicy, MarginHookCropsAndWindowExtension)
{
    // With a margin hook a 4 bpp layer draws only inside its crops; without
    // crops BG1 keeps to the screen columns and the others fill the margins.
    struct {
        bool hook;
        uint8_t mode, tm;
        int layer, crop_left, crop_right, lo, hi;
    } crops[] = {
        {true, 1, 0x02, 1, 16, 8, 16, 248},
        {true, 1, 0x01, 0, 4, 4, 4, 252},
        {true, 1, 0x01, 0, 0, 0, 0, 256},
        {true, 1, 0x02, 1, 0, 0, -64, 320},
        {false, 1, 0x02, 1, 16, 8, -64, 320},
        {true, 2, 0x02, 1, 30, 0, 30, 256},
        {true, 2, 0x01, 0, 0, 0, 0, 256},
    };
    for (auto &c : crops) {
        render_ppu p(PPU_RENDER_NEW_RENDERER, 64);
        policy_scene(p, c.mode, c.tm);
        if (c.hook)
            p->margin_hook = [](ppu_state *, int, int, void *) {};
        p->ws_crop_left[c.layer] = static_cast<uint8_t>(c.crop_left);
        p->ws_crop_right[c.layer] = static_cast<uint8_t>(c.crop_right);
        p.render();
        int drawn = 0;
        for (int x = -64; x < 320; x++) {
            layer_key k = p->main_line.e[PPU_LINE_ORIGIN + x];
            if (x < c.lo || x >= c.hi)
                ASSERT_EQ(k, PPU_BACKDROP_KEY) << "layer " << c.layer << " column " << x;
            else
                drawn += k != PPU_BACKDROP_KEY;
        }
        EXPECT_GT(drawn, (c.hi - c.lo) / 2) << "layer " << c.layer;
    }

    // Window extension: a window framing the screen frames the picture.
    struct {
        uint8_t mask, flags;
        const char *expect;
    } cases[] = {
        {0x00, 0x01, "[-64,10) [10,101)in [101,320) "},
        {0x01, 0x01, "[-64,-54) [-54,165)in [165,320) "},
        {0x01, 0x02, "[-64,10) [10,101)in [101,320) "},
        {0x02, 0x01, "[-64,10) [10,101)in [101,320) "},
    };
    render_ppu q(PPU_RENDER_NEW_RENDERER, 64);
    q.w(0x2123, 0x02);
    q.w(0x2126, 10);
    q.w(0x2127, 100);
    for (auto &c : cases) {
        q->ws_window_ext_mask = c.mask;
        q->ws_window_ext_flags = c.flags;
        span_list s;
        ppu_window_spans(&s, q.get(), 0, 10, 64, 64);
        std::string text;
        for (int i = 0; i < s.count; i++)
            text.append("[").append(std::to_string(s.bound[i])).append(",").append(std::to_string(s.bound[i + 1]))
                .append(")")
                .append((s.inside >> i) & 1 ? "in " : " ");
        EXPECT_EQ(text, c.expect);
    }
}

// View margins wider than the draw margins stay inside the drawn columns:
// nothing lands left of a row's first drawn column (before the frame, on
// the first row: AddressSanitizer's case) or right of its last one.
TEST(PpuWsPolicy, ViewMarginsWiderThanTheDrawMarginsStayInTheRow)
{
    for (uint32_t flags : {(uint32_t)PPU_RENDER_NEW_RENDERER, 0u}) {
        render_ppu p(flags, 16);
        policy_scene(p, 1, 0x13);
        p->ws_view_left = 48;
        p->ws_view_right = 40;
        p.render();
        reference r([](render_ppu &q) { policy_scene(q, 1, 0x13); });
        const int kDrawn = 16 + 256 + 16;
        for (int y = 0; y < 224; y++)
            for (int x = kDrawn; x < render_ppu::kWidth; x++)
                ASSERT_EQ(p.frame[(size_t)y * render_ppu::kWidth + x], 0xDEADBEEFu)
                    << "flags " << flags << " row " << y << " pixel " << x;
        EXPECT_TRUE(rows_are(p, -16, 256 + 16, [&](int x, int y) { return r.at(x, y); })) << "flags " << flags;
    }
}
