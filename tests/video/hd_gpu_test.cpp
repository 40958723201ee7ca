// The HD Mode 7 renderer on a real OpenGL context (SDL's offscreen driver,
// Mesa's llvmpipe), read back with glReadPixels: the capture of a Mode 7 ROM
// at scale 1 equals the software frame, scales 2 and 4 equal the CPU model
// of the programs; hand-made captures check the colour rules; the sizing
// table; the sticky failure after an OpenGL error.
#include "video/gl_loader.h"
#include "video/video.h"
#include "ppu/hdm7/hdm7.h"
#include "tools/floor_run/floor_game.h"
#include "tests/roms/rom_support.h"
#include "tests/ppu/render/render_ppu.h"
#include "tests/video/hd_model.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// A hidden window with a core context, 4.5 when the driver gives it.
class GlContext : public ::testing::Test {
protected:
    // TearDown also runs after SetUp has skipped or failed, so these stay null until SetUp has
    // filled them, and TearDown tests the window and the context before it destroys them.
    SDL_Window *window = nullptr;
    SDL_GLContext context = nullptr;
    hd_gpu *gpu = nullptr;

    // Works through driver, window, context and function table in turn. A skip here keeps the test
    // body from running, so a machine without OpenGL reports a skip instead of a failure. Only a
    // renderer that cannot be created on a working context counts as a failure.
    void SetUp() override
    {
        // SDL picks its video driver inside SDL_Init, so the variable must be in place before that
        // call.
        setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
        if (!SDL_Init(SDL_INIT_VIDEO))
            GTEST_SKIP() << "no offscreen video: " << SDL_GetError();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        window = SDL_CreateWindow("hd", 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window)
            GTEST_SKIP() << "no OpenGL window: " << SDL_GetError();
        // Newest first: the loop stops at the first context the driver grants. Ending at 3.3 still
        // runs most tests, and those that need the affine programs skip themselves.
        const int versions[][2] = {{4, 5}, {4, 0}, {3, 3}};
        for (const auto &v : versions) {
            // The version attributes are read when the context is created, so each attempt sets
            // them again before it asks.
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, v[0]);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, v[1]);
            context = SDL_GL_CreateContext(window);
            if (context)
                break;
        }
        if (!context)
            GTEST_SKIP() << "no OpenGL core context: " << SDL_GetError();
        // The function loader and the version query both need a current context.
        SDL_GL_MakeCurrent(window, context);
        // The version is major times ten plus minor, so 3.3 reads as 33.
        if (!gl_load_functions() || gl_context_version() < 33)
            GTEST_SKIP() << "OpenGL below 3.3";
        gpu = hd_gpu_create();
        ASSERT_NE(gpu, nullptr);
    }
    void TearDown() override
    {
        // The renderer goes before the context and the context before the window, so each one is
        // released while what it was built on still exists.
        hd_gpu_destroy(gpu);
        if (context)
            SDL_GL_DestroyContext(context);
        if (window)
            SDL_DestroyWindow(window);
        SDL_Quit();
    }

    // The result texture's pixels as 0xRRGGBB, row 0 the top line.
    std::vector<uint32_t> read_texture(const hd_gpu_result &r)
    {
        // Attaches the texture to a temporary framebuffer, reads it back as RGBA bytes and packs
        // them into words. Only the read binding is touched, and it ends at framebuffer 0.
        GLuint fbo = 0;
        gl.GenFramebuffers(1, &fbo);
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, r.texture, 0);
        std::vector<uint8_t> rgba((size_t)r.width * r.height * 4);
        // Rows follow each other without padding, so pixel i starts at byte 4 * i.
        gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        // glReadPixels starts with texture row 0 and nothing is flipped here, so the texture must
        // hold its top line in row 0 for the comparisons to line up.
        gl.ReadPixels(0, 0, r.width, r.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        gl.DeleteFramebuffers(1, &fbo);
        std::vector<uint32_t> out((size_t)r.width * r.height);
        // Alpha is dropped: the bytes 12, 34, 56, FF (hex) become 0x123456.
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = (uint32_t)rgba[i * 4] << 16 | (uint32_t)rgba[i * 4 + 1] << 8 | rgba[i * 4 + 2];
        return out;
    }
};

// ---- Mode7HDMA through the floor, the plan attached ------------------------

struct rom_capture {
    // Owned, and destroyed with the struct. The tests read their capture through the plan, so the
    // rom_capture must stay in scope for as long as the capture is used.
    hdm7_plan *plan = nullptr;
    std::vector<uint32_t> frame;
    ~rom_capture() { hdm7_plan_destroy(plan); }
};

// Runs the ROM with a plan attached to the PPU, then keeps the software frame for comparison. The
// checks are EXPECT because ASSERT needs a function that returns void; the result tells the caller
// whether a capture came out.
bool capture_rom(rom_capture &rc, int supersample)
{
    std::vector<uint8_t> rom;
    if (!read_whole(testdata_dir() + "/roms/peterlemon/PPU/HDMA/Mode7HDMA/Mode7HDMA.sfc", rom))
        return false;
    snes_attach_game_info(&floor_game_info);
    EXPECT_NE(SnesInit(rom.data(), rom.size()), 0u) << floor_game_error();
    // The plan is attached after SnesInit and before the run, so that the lines drawn by the run
    // reach it.
    rc.plan = hdm7_plan_create();
    EXPECT_TRUE(hdm7_set_supersample(rc.plan, supersample));
    EXPECT_TRUE(hdm7_attach(rc.plan, g_ppu, FLOOR_GAME_HEIGHT));
    floor_game_run(30, 1);
    // A copy of the software picture, 256 x 224 words without gaps. This is why the render calls
    // below pass a pitch of 1024 bytes, 256 * 4.
    rc.frame.assign(floor_game_pixels(), floor_game_pixels() + FLOOR_GAME_WIDTH * FLOOR_GAME_HEIGHT);
    return hdm7_completed_capture(rc.plan) != nullptr;
}

// A macro, because GTEST_SKIP and ASSERT_TRUE return from the function they stand in, which has to
// be the test body. Probing the file first separates a missing ROM, which skips, from a run
// without a capture, which fails.
#define CAPTURE_OR_SKIP(rc, m)                                                                                    \
    do {                                                                                                          \
        std::vector<uint8_t> probe;                                                                               \
        if (!read_whole(testdata_dir() + "/roms/peterlemon/PPU/HDMA/Mode7HDMA/Mode7HDMA.sfc", probe))              \
            GTEST_SKIP() << "test ROM not found";                                                                 \
        ASSERT_TRUE(capture_rom(rc, m)) << "no HD capture was published";                                         \
    } while (0)

// Scale 1 leaves nothing to redraw, so each pixel must come back as the software renderer drew it,
// with no allowance for rounding.
TEST_F(GlContext, Mode7RomAtScaleOneIsTheSoftwareFrame)
{
    rom_capture rc;
    CAPTURE_OR_SKIP(rc, 1);
    const hdm7_capture *c = hdm7_completed_capture(rc.plan);
    hd_gpu_result r = {};
    // A viewport size is passed, but the flag after it is 0, so the result size comes from the
    // capture and the scale.
    ASSERT_TRUE(hd_gpu_render(gpu, c, 1, 256, 224, 0, 128ull << 20, rc.frame.data(), 1024, nullptr, 0, &r));
    ASSERT_EQ(r.width, 256);
    ASSERT_EQ(r.height, 224);
    EXPECT_EQ(r.visible_samples, 0);
    const std::vector<uint32_t> got = read_texture(r);
    long differing = 0;
    // The top byte of a frame word is no colour and is masked off, since read_texture leaves it
    // zero.
    for (size_t i = 0; i < got.size(); ++i)
        differing += got[i] != (rc.frame[i] & 0xFFFFFF);
    EXPECT_EQ(differing, 0);
}

// Scale 2 (no supersampling) and scale 4 (supersample 2, the box filter)
// against the model; with the affine programs (OpenGL 4.0) the lines go
// through the coordinate plane.
TEST_F(GlContext, Mode7RomAtScalesTwoAndFourEqualsTheModel)
{
    if (!hd_gpu_has_affine(gpu))
        GTEST_SKIP() << "no OpenGL 4.0: full Mode 7 lines are declined (tested apart)";
    // Supersampling comes on top of the scale: the second run draws at 4 * 2 = 8 samples per
    // native pixel in each direction and filters down to 1024 x 896.
    struct run {
        int scale, supersample;
    } runs[] = {{2, 1}, {4, 2}};
    for (const run &ru : runs) {
        SCOPED_TRACE("scale " + std::to_string(ru.scale) + " supersample " + std::to_string(ru.supersample));
        rom_capture rc;
        CAPTURE_OR_SKIP(rc, ru.supersample);
        const hdm7_capture *c = hdm7_completed_capture(rc.plan);
        hd_gpu_result r = {};
        ASSERT_TRUE(
            hd_gpu_render(gpu, c, ru.scale, 0, 0, 0, 128ull << 20, rc.frame.data(), 1024, nullptr, 0, &r));
        ASSERT_EQ(r.width, 256 * ru.scale);
        ASSERT_EQ(r.height, 224 * ru.scale);
        const std::vector<uint32_t> got = read_texture(r);
        // The model gets the same native frame and the same lack of an overlay as the render call,
        // so both fall back on the overlay stored in the line records.
        hd_model::model mo(c, rc.frame.data(), nullptr);
        const hd_model::image want = mo.render(ru.scale, ru.supersample, r.width, r.height);
        long wrong = 0, marked = 0, mode7 = 0;
        size_t first = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            // Marked pixels are counted but not compared, because either neighbouring texel is a
            // legitimate answer there.
            if (want.boundary[i]) {
                ++marked;
                continue;
            }
            // The postfix increment makes the condition true for the first mismatch alone, so
            // first keeps its index for the message.
            if (got[i] != want.rgb[i] && !wrong++)
                first = i;
        }
        // Maps an output index back to its native pixel. At scale 2 the width is 512, so i = 1030
        // is row 2, column 6, which is native row 1, column 3, or index 259.
        for (size_t i = 0; i < got.size(); ++i)
            mode7 += want.rgb[i] != rc.frame[(i / r.width / ru.scale) * 256 + (i % r.width) / ru.scale];
        EXPECT_EQ(wrong, 0) << "first at (" << first % r.width << ", " << first / r.width << "): got " << std::hex
                            << got[first] << " want " << want.rgb[first];
        // Keeps the exemption small: at scale 2 fewer than 2293 of the 229376 pixels may be
        // marked, so a broad error cannot hide behind it.
        EXPECT_LT(marked, (long)got.size() / 100) << "texel-boundary pixels";
        // The picture really is redrawn: many pixels differ from the
        // scaled-up native frame.
        EXPECT_GT(mode7, (long)got.size() / 50);
        std::printf("scale %d: %ld texel-boundary pixels of %zu, %ld differ from the scaled native frame\n",
                    ru.scale, marked, got.size(), mode7);
    }
}

// With the visible flag set, the output takes the viewport size even where that is no whole
// multiple of the native one.
TEST_F(GlContext, VisibleSamplesDrawsAtTheViewportSize)
{
    rom_capture rc;
    CAPTURE_OR_SKIP(rc, 1);
    hd_gpu_result r = {};
    if (!hd_gpu_has_affine(gpu))
        GTEST_SKIP() << "no OpenGL 4.0";
    ASSERT_TRUE(hd_gpu_render(gpu, hdm7_completed_capture(rc.plan), 2, 600, 448, 1, 128ull << 20, rc.frame.data(),
                              1024, nullptr, 0, &r));
    // Scale 2 alone would give 512, so a width of 600 shows that the viewport decided.
    EXPECT_EQ(r.width, 600);
    EXPECT_EQ(r.height, 448);
    EXPECT_EQ(r.visible_samples, 1);
    // Zero in either direction declines.
    EXPECT_FALSE(hd_gpu_render(gpu, hdm7_completed_capture(rc.plan), 2, 0, 448, 1, 128ull << 20, nullptr, 0,
                               nullptr, 0, &r));
}

// ---- Hand-made captures: the colour rules -----------------------------------

struct synthetic {
    // Owned by this struct: finish() or the test creates it and the destructor frees it, also when
    // an ASSERT leaves the test early.
    hdm7_capture *c = nullptr;
    // 32768 words, the full 64 KiB of SNES VRAM, because a snapshot takes in the whole memory.
    std::vector<uint16_t> vram = std::vector<uint16_t>(32768, 0);
    ~synthetic() { hdm7_capture_free(c); }
};

// One kind-2 line of 8 columns over an identity plane whose tile 0 has
// colour index `index` at every texel.
hdm7_line base_line(int index)
{
    // Clearing the record first gives each field a known value: snapshot number 0, no colour math,
    // no windows, no overlay and no sprite keys. The test rows then change just what they are
    // about.
    hdm7_line ln;
    std::memset(&ln, 0, sizeof ln);
    ln.kind = HDM7_KIND_STEPS;
    ln.brightness = 15;
    ln.view_start = 0;
    ln.view_end = 256;
    // Steps are in 1/256 texel, so 256 moves one texel per column in x, and the entry below moves
    // one texel per line in y.
    ln.x_step[0] = 256;
    ln.y_step[1] = 256;
    ln.line_number = 1;
    (void)index;
    // One visibility entry for each of the 8 columns that finish() gives the capture.
    for (int i = 0; i < 8; ++i)
        ln.visibility[i] = HDM7_VIS_BG1_MAIN;
    return ln;
}

// Builds a one-line capture in the order the capture interface is used throughout these tests:
// create, snapshot VRAM, store the line, finish. False means that one of the steps was refused.
bool finish(synthetic &sy, hdm7_line ln, int index)
{
    sy.c = hdm7_capture_create(8, 1);
    // In Mode 7 the low byte of a VRAM word is a map entry and the high byte a texel. Index 1
    // gives 0x0100: the map entry stays tile 0 while its 64 texels become colour 1.
    for (int i = 0; i < 64; ++i)
        sy.vram[i] = (uint16_t)(index << 8); // tile 0 of the map, every texel of tile 0
    // The first snapshot must get number 0, since that is the number base_line() leaves in the
    // record.
    if (hdm7_vram_snapshot(sy.c, sy.vram.data()) != 0)
        return false;
    return hdm7_store_line(sy.c, 0, &ln) && hdm7_capture_finish(sy.c);
}

// Each row edits a fresh base line and states the colour expected at column 0. Both the GPU and
// the CPU model are held to that value.
TEST_F(GlContext, ColourRulesOfTheComposite)
{
    struct row {
        const char *what;
        int index;
        // A plain function pointer is enough, as the lambdas capture nothing.
        void (*edit)(hdm7_line &);
        uint32_t want; // 0xRRGGBB at column 0
    } rows[] = {
        // Direct colour 0xFF is 0x639C: red 28, green 28, blue 24.
        {"direct colour", 0xFF, [](hdm7_line &l) { l.colour_modes = 1; },
         (uint32_t)hd_model::brighten(28, 15) << 16 | (uint32_t)hd_model::brighten(28, 15) << 8 |
             (uint32_t)hd_model::brighten(24, 15)},
        {"brightness 15", 1, [](hdm7_line &l) { l.palette[1] = 0x7FFF; }, 0xFFFFFF},
        {"brightness 8", 1,
         [](hdm7_line &l) {
             // White at brightness 8: (2 * 31 * 8 + 15) / 30 = 17, and 17 widened to eight bits is
             // 136 + 4 = 140, or 0x8C.
             l.palette[1] = 0x7FFF;
             l.brightness = 8;
         },
         0x8C8C8C},
        {"brightness 0", 1,
         [](hdm7_line &l) {
             l.palette[1] = 0x7FFF;
             l.brightness = 0;
         },
         0x000000},
        // Index 0: the backdrop key 0x500, which an object key of the
        // lowest priority beats.
        {"object over the backdrop", 0,
         [](hdm7_line &l) {
             // A red backdrop, so that a sprite losing to it would show as 0xFF0000 instead of the
             // sprite's blue.
             l.palette[0] = 0x001F;
             for (int i = 0; i < 8; ++i) {
                 // Keys compare as plain numbers, and 0x2433 is above 0x0500. Its bits 8 to 11
                 // hold 4, which marks it as an object, so the colour comes from the column's
                 // colours entry and not from the palette.
                 l.keys[i] = 0x2433; // the lowest sprite priority
                 l.colours[i] = 0x7C00;
                 // Added to the BG1 bit and not put in its place, so both layers compete for the
                 // column.
                 l.visibility[i] |= HDM7_VIS_OBJ_MAIN;
             }
         },
         0x0000FF},
        // With M7SEL bit 7 and bit 6 clear, coordinate -1 is transparent:
        // the backdrop (palette 0) shows.
        {"outside transparent", 1,
         [](hdm7_line &l) {
             l.palette[0] = 0x03E0;
             l.palette[1] = 0x7FFF;
             l.m7sel = 0x80;
             // Starts eight texels left of the plane, so the eight columns read x coordinates -8
             // to -1 and the whole line lies outside.
             l.origin[0] = -256 * 8;
         },
         0x00FF00},
        // Bit 6 set: tile 0 fills the outside.
        {"outside tile 0", 1,
         [](hdm7_line &l) {
             l.palette[0] = 0x03E0;
             l.palette[1] = 0x7FFF;
             // Bit 7 turns wrapping off and bit 6 picks tile 0 over transparency. Tile 0 is solid
             // colour 1, so white is expected where the row above shows the green backdrop.
             l.m7sel = 0xC0;
             l.origin[0] = -256 * 8;
         },
         0xFFFFFF},
        // Colour math: add the fixed colour, halved.
        {"add fixed colour halved", 1,
         [](hdm7_line &l) {
             // Red 31 plus blue 31 from the fixed colour, halved, leaves 15 in both channels,
             // which widens to 0x7B007B. In cgadsub, bit 0 enables math for BG1 and bit 6 halves.
             l.palette[1] = 0x001F;
             l.fixed_colour = 0x7C00;
             l.cgadsub = 0x41;
         },
         (uint32_t)hd_model::brighten(15, 15) << 16 | (uint32_t)hd_model::brighten(15, 15)},
        {"force black everywhere", 1,
         [](hdm7_line &l) {
             l.palette[1] = 0x7FFF;
             // The top two bits hold mode 3, which blackens the main colour whatever the window
             // says. Math is off in cgadsub, so nothing is added afterwards.
             l.cgwsel = 0xC0;
         },
         0x000000},
        // The premultiplied overlay over a Mode 7 pixel.
        {"overlay", 1,
         [](hdm7_line &l) {
             // Over a black pixel just the overlay's own share is left. Its red 0x40 is already
             // multiplied by the alpha 0x80, so it must appear as 0x40 and not as half of that.
             l.palette[1] = 0x0000;
             for (int i = 0; i < 8; ++i)
                 l.overlay_pixels[i] = 0x80400000u;
         },
         0x400000},
        {"left of the view is black", 1,
         [](hdm7_line &l) {
             l.palette[1] = 0x7FFF;
             // Column 0 lies before the view, so the white texel under it must not show.
             l.view_start = 4;
         },
         0x000000},
    };
    for (const row &ro : rows) {
        SCOPED_TRACE(ro.what);
        synthetic sy;
        // A new line for each row, so one row's edits cannot leak into the next.
        hdm7_line ln = base_line(ro.index);
        ro.edit(ln);
        ASSERT_TRUE(finish(sy, ln, ro.index));
        hd_gpu_result r = {};
        ASSERT_TRUE(hd_gpu_render(gpu, sy.c, 2, 0, 0, 0, 128ull << 20, nullptr, 0, nullptr, 0, &r));
        const std::vector<uint32_t> got = read_texture(r);
        EXPECT_EQ(got[0], ro.want) << std::hex << got[0];
        // The model is checked against the written value too, so a mistake that model and GPU
        // share would still show up.
        hd_model::model mo(sy.c, nullptr, nullptr);
        const hd_model::image want = mo.render(2, 1, r.width, r.height);
        EXPECT_EQ(want.rgb[0], ro.want) << "the model agrees";
    }
    EXPECT_EQ(hd_model::direct_colour(0xFF), 0x639Cu);
    // Plain C++ division would give 0 here. The model needs rounding towards minus infinity, so
    // that coordinates left of the plane stay negative.
    EXPECT_EQ(hd_model::fd(-1, 256), -1);
    EXPECT_EQ(hd_model::fd(255, 256), 0);
    // A value one rounding step below 3 counts as 3, while a true fraction like 2.5 is left alone.
    EXPECT_EQ(hd_model::canonical(2.9999999999999996), 3.0);
    EXPECT_EQ(hd_model::canonical(2.5), 2.5);
}

// Lines of kind HDM7_KIND_PIXELS hold finished colours. Scaling must repeat them as blocks,
// without any filtering between neighbours.
TEST_F(GlContext, PixelsOnlyLinesAreTheNativeFrameScaled)
{
    synthetic sy;
    sy.c = hdm7_capture_create(8, 2);
    ASSERT_EQ(hdm7_vram_snapshot(sy.c, sy.vram.data()), 0);
    for (int y = 0; y < 2; ++y) {
        hdm7_line ln;
        std::memset(&ln, 0, sizeof ln);
        ln.kind = HDM7_KIND_PIXELS;
        ln.line_number = (uint16_t)(y + 1);
        // Sixteen different values, one per pixel of the 8 x 2 capture. The largest factor is 15,
        // so no channel carries into the next and a misplaced pixel is noticed.
        for (int i = 0; i < 8; ++i)
            ln.pixels[i] = 0x010203u * (uint32_t)(i + 8 * y);
        ASSERT_TRUE(hdm7_store_line(sy.c, y, &ln));
    }
    ASSERT_TRUE(hdm7_capture_finish(sy.c));
    hd_gpu_result r = {};
    // No native frame is passed, so the colours have to come from the line records.
    ASSERT_TRUE(hd_gpu_render(gpu, sy.c, 3, 0, 0, 0, 128ull << 20, nullptr, 0, nullptr, 0, &r));
    const std::vector<uint32_t> got = read_texture(r);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 24; ++x)
            ASSERT_EQ(got[(size_t)y * 24 + x], 0x010203u * (uint32_t)(x / 3 + 8 * (y / 3))) << x << "," << y;
}

// ---- Lines the per-pixel renderer draws --------------------------------------

// Mode 7 lines with EXTBG or direct colour, and every line while the layer
// renderer is off, are composed pixel by pixel; their capture must still
// carry the line's own sprites. Two sprites move across the picture line by
// line, in front of a plane whose texels alternate between BG2's high
// priority (index bit 7) and BG1; a frame the layer renderer drew with the sprites
// elsewhere comes first, so keys left over from it would show.
TEST_F(GlContext, PerPixelMode7LinesKeepTheirOwnSprites)
{
    if (!hd_gpu_has_affine(gpu))
        GTEST_SKIP() << "no OpenGL 4.0: full Mode 7 lines are declined (tested apart)";
    // The setini value 0x40 turns on EXTBG and the cgwsel value 0x01 direct colour. The last scene
    // needs neither, since its flags leave the layer renderer off.
    struct scene {
        const char *name;
        uint32_t flags;
        uint8_t setini, cgwsel;
    } scenes[] = {
        {"EXTBG", PPU_RENDER_NEW_RENDERER, 0x40, 0x00},
        {"direct colour", PPU_RENDER_NEW_RENDERER, 0x00, 0x01},
        {"EXTBG and direct colour", PPU_RENDER_NEW_RENDERER, 0x40, 0x01},
        {"layer renderer off", 0, 0x00, 0x00},
    };
    // Channel values of 1 set the sprites apart from the plane: its palette colours use 0 and 20,
    // and direct colour gives multiples of 4. Finding a sprite colour therefore means finding a
    // sprite.
    const uint16_t sprite_colour[2] = {bgr(31, 1, 31), bgr(1, 31, 31)};
    const uint32_t sprite_rgb[2] = {rgb5(31, 1, 31), rgb5(1, 31, 31)};
    for (const scene &sc : scenes) {
        SCOPED_TRACE(sc.name);
        render_ppu p(sc.flags);
        p.w(0x2105, 0x07);
        // Map: tile 1 everywhere; its texels alternate 0x85 and 0x06.
        p.vram_at(0, 0x00);
        // 16384 low bytes fill the 128 x 128 map. With address mode 0x00 the address moves on
        // after each write to 0x2118.
        for (int i = 0; i < 16384; i++)
            p.w(0x2118, 1);
        // Tile 1 starts at word 64. Texels live in the high bytes, so mode 0x80 moves the address
        // on after writes to 0x2119 and leaves the map bytes alone.
        p.vram_at(64, 0x80);
        // A checkerboard from the parity of column and row: i = 1 and i = 8 give 0x85, while i = 0
        // and i = 9 give 0x06.
        for (int i = 0; i < 64; i++)
            p.w(0x2119, static_cast<uint8_t>(((i ^ (i >> 3)) & 1) ? 0x85 : 0x06));
        // With EXTBG on, bit 7 of a texel is its priority and BG2 looks up the low seven bits, so
        // 0x85 shows colour 5. With it off, BG1 looks up 0x85 itself.
        p.color(5, bgr(20, 0, 0));
        p.color(6, bgr(0, 20, 0));
        p.color(0x85, bgr(0, 0, 20));
        // A gentle zoom, so the HD plane really is redrawn.
        p.w16(0x211B, 0x00C0);
        // The two cross terms are zero, so the plane is scaled but not turned. 0x00C0 is 0.75
        // texel per pixel.
        p.w16(0x211C, 0);
        p.w16(0x211D, 0);
        p.w16(0x211E, 0x00C0);
        // Sprites: 8x8 at $6000; tile 0 colour 1, tile 1 colour 2.
        p.w(0x2101, 0x03);
        // The object base written above points at word 0x6000, and a 4-bit tile takes 16 words, so
        // tile 1 starts at 0x6010.
        p.solid_tile(0x6000, 4, 1);
        p.solid_tile(0x6010, 4, 2);
        p.color(193, sprite_colour[0]); // palette 4, priority 3
        p.color(146, sprite_colour[1]); // palette 1, priority 2
        p.hide_all_sprites();
        // Bits 0, 1 and 4 put BG1, BG2 and the sprites on the main screen.
        p.w(0x212C, 0x13);
        // A new plan per scene, so no capture of an earlier scene can be mistaken for this one.
        hdm7_plan *plan = hdm7_plan_create();
        ASSERT_TRUE(hdm7_attach(plan, p.get(), 224));
        // Draws one whole frame and moves both sprites before each line. A line that picked up
        // another line's sprite keys would therefore show them in the wrong columns.
        auto frame = [&](int shift, uint8_t setini, uint8_t cgwsel) {
            p.w(0x2133, setini);
            p.w(0x2130, cgwsel);
            for (int line = 0; line <= 224; line++) {
                if (line > 5) {
                    // Attribute 0x38 is priority 3 with palette 4, and 0x22 below is priority 2
                    // with palette 1, matching the colours set above.
                    p.sprite(0, (3 * line + shift) % 240, line - 5, 0, 0x38);
                    p.sprite(1, ((250 - 2 * line + shift) % 240 + 240) % 240, line - 5, 1, 0x22);
                }
                ppu_render_line(p.get(), line);
            }
        };
        frame(100, 0x00, 0x00); // drawn by the layer renderer when it is on
        frame(0, sc.setini, sc.cgwsel);
        const hdm7_capture *c = hdm7_completed_capture(plan);
        ASSERT_NE(c, nullptr);
        // Makes sure the scene really tests full Mode 7 lines and not lines taken over from the
        // native frame.
        EXPECT_EQ(c->lines[100].kind, HDM7_KIND_MODE7);
        hd_gpu_result r = {};
        ASSERT_TRUE(hd_gpu_render(gpu, c, 2, 0, 0, 0, 128ull << 20, nullptr, 0, nullptr, 0, &r));
        ASSERT_EQ(r.width, 512);
        ASSERT_EQ(r.height, 448);
        const std::vector<uint32_t> got = read_texture(r);
        long shown = 0, lost = 0, ghosts = 0;
        std::string first;
        for (int y = 0; y < 224; y++)
            for (int x = 0; x < 256; x++) {
                // The PPU's own picture is the reference: it says which pixels belong to a sprite.
                const uint32_t native = p.at(x, y) & 0xFFFFFF;
                const bool sprite = native == sprite_rgb[0] || native == sprite_rgb[1];
                shown += sprite;
                // Visits the 2 x 2 block of HD pixels that covers one native pixel; k = 3 is its
                // lower right corner.
                for (int k = 0; k < 4; k++) {
                    const uint32_t hd = got[size_t(2 * y + k / 2) * 512 + 2 * x + k % 2];
                    // Sprites keep their native size, so a sprite pixel must fill its block
                    // unchanged. The other branch counts sprite colours where the native frame has
                    // none.
                    if (sprite && hd != native) {
                        if (!lost++)
                            first = "lost at " + std::to_string(x) + "," + std::to_string(y);
                    } else if (!sprite && (hd == sprite_rgb[0] || hd == sprite_rgb[1])) {
                        if (!ghosts++ && first.empty())
                            first = "ghost at " + std::to_string(x) + "," + std::to_string(y);
                    }
                }
            }
        EXPECT_GT(shown, 200 * 8) << "both sprites on most lines";
        EXPECT_EQ(lost, 0) << first;
        EXPECT_EQ(ghosts, 0) << first;
        // The capture was obtained from the plan, so the plan goes last, after the final read.
        hdm7_plan_destroy(plan);
    }
}

// ---- Caches, declines and the sticky failure --------------------------------

TEST_F(GlContext, VramSnapshotsAreUploadedOnlyWhenTheyChange)
{
    // Two captures with different texel values, hence two different VRAM images.
    synthetic a, b;
    ASSERT_TRUE(finish(a, base_line(1), 1));
    ASSERT_TRUE(finish(b, base_line(2), 2));
    hd_gpu_result r = {};
    ASSERT_TRUE(hd_gpu_render(gpu, a.c, 2, 0, 0, 0, 128ull << 20, nullptr, 0, nullptr, 0, &r));
    // The counter covers the latest render alone: 1 for a new image, 0 when the GPU already holds
    // it.
    EXPECT_EQ(hd_gpu_last_uploads(gpu), 1);
    ASSERT_TRUE(hd_gpu_render(gpu, a.c, 2, 0, 0, 0, 128ull << 20, nullptr, 0, nullptr, 0, &r));
    EXPECT_EQ(hd_gpu_last_uploads(gpu), 0);
    ASSERT_TRUE(hd_gpu_render(gpu, b.c, 2, 0, 0, 0, 128ull << 20, nullptr, 0, nullptr, 0, &r));
    EXPECT_EQ(hd_gpu_last_uploads(gpu), 1);
    ASSERT_TRUE(hd_gpu_render(gpu, a.c, 2, 0, 0, 0, 128ull << 20, nullptr, 0, nullptr, 0, &r));
    EXPECT_EQ(hd_gpu_last_uploads(gpu), 0) << "both images stay cached";
}

// Each call spoils one argument of the good call at the end, so a refusal can be traced to that
// argument.
TEST_F(GlContext, DeclinesWithoutDrawing)
{
    synthetic sy;
    ASSERT_TRUE(finish(sy, base_line(1), 1));
    hd_gpu_result r = {};
    EXPECT_FALSE(hd_gpu_render(nullptr, sy.c, 2, 0, 0, 0, 128ull << 20, nullptr, 0, nullptr, 0, &r));
    EXPECT_FALSE(hd_gpu_render(gpu, nullptr, 2, 0, 0, 0, 128ull << 20, nullptr, 0, nullptr, 0, &r));
    // Scales 0 and 65 lie just outside the accepted range of 1 to 64.
    EXPECT_FALSE(hd_gpu_render(gpu, sy.c, 0, 0, 0, 0, 128ull << 20, nullptr, 0, nullptr, 0, &r));
    EXPECT_FALSE(hd_gpu_render(gpu, sy.c, 65, 0, 0, 0, 128ull << 20, nullptr, 0, nullptr, 0, &r));
    // A budget of 3 bytes is less than a single RGBA pixel.
    EXPECT_FALSE(hd_gpu_render(gpu, sy.c, 2, 0, 0, 0, 3, nullptr, 0, nullptr, 0, &r));
    EXPECT_FALSE(hd_gpu_render(gpu, sy.c, 2, 0, 0, 0, 128ull << 20, nullptr, 0, nullptr, 0, nullptr));
    std::vector<uint32_t> px(64);
    // The capture is 8 columns wide, so a row takes 32 bytes and a pitch of 28 would make rows
    // overlap.
    EXPECT_FALSE(hd_gpu_render(gpu, sy.c, 2, 0, 0, 0, 128ull << 20, px.data(), 28, nullptr, 0, &r))
        << "a pitch below span x 4";
    hdm7_capture *open = hdm7_capture_create(8, 1);
    EXPECT_FALSE(hd_gpu_render(gpu, open, 2, 0, 0, 0, 128ull << 20, nullptr, 0, nullptr, 0, &r))
        << "an incomplete capture";
    hdm7_capture_free(open);
    // The same renderer still draws, so none of the refusals above has put it out of action.
    EXPECT_TRUE(hd_gpu_render(gpu, sy.c, 2, 0, 0, 0, 128ull << 20, nullptr, 0, nullptr, 0, &r));
}

TEST_F(GlContext, MoreVramImagesThanLayersAreDeclined)
{
    synthetic sy;
    sy.c = hdm7_capture_create(8, 1);
    // Runs to 256 inclusive, which makes 257 images. The first word differs in each, so no two of
    // them can be merged into one.
    for (int i = 0; i <= 256; ++i) {
        sy.vram[0] = (uint16_t)i;
        // Snapshots are numbered in order of arrival, so the return value must be i.
        ASSERT_EQ(hdm7_vram_snapshot(sy.c, sy.vram.data()), i);
    }
    // The line uses snapshot 0 alone. The frame is still declined, because the number of images in
    // the capture counts and not the number used.
    hdm7_line ln = base_line(1);
    ASSERT_TRUE(hdm7_store_line(sy.c, 0, &ln));
    ASSERT_TRUE(hdm7_capture_finish(sy.c));
    hd_gpu_result r = {};
    EXPECT_FALSE(hd_gpu_render(gpu, sy.c, 2, 0, 0, 0, 128ull << 20, nullptr, 0, nullptr, 0, &r));
    synthetic fits;
    ASSERT_TRUE(finish(fits, base_line(1), 1));
    EXPECT_TRUE(hd_gpu_render(gpu, fits.c, 2, 0, 0, 0, 128ull << 20, nullptr, 0, nullptr, 0, &r))
        << "a decline is not a failure";
}

// The presenter's state survives a render.
TEST_F(GlContext, OpenGlStateIsRestored)
{
    synthetic sy;
    ASSERT_TRUE(finish(sy, base_line(1), 1));
    GLuint tex = 0;
    // Texture unit, binding, blending and viewport are moved off their defaults, so a renderer
    // that merely reset the state would be caught.
    gl.GenTextures(1, &tex);
    gl.ActiveTexture(GL_TEXTURE3);
    gl.BindTexture(GL_TEXTURE_2D, tex);
    gl.Enable(GL_BLEND);
    gl.Viewport(1, 2, 30, 40);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    hd_gpu_result r = {};
    ASSERT_TRUE(hd_gpu_render(gpu, sy.c, 2, 0, 0, 0, 128ull << 20, nullptr, 0, nullptr, 0, &r));
    // The framebuffer variable starts at -1, so a query that writes nothing cannot pass for the
    // expected 0.
    GLint active = 0, bound = 0, vp[4] = {}, align = 0, fbo = -1;
    gl.GetIntegerv(GL_ACTIVE_TEXTURE, &active);
    // This query answers for the active unit, so it finds the texture only if the unit was
    // restored as well.
    gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    gl.GetIntegerv(GL_VIEWPORT, vp);
    gl.GetIntegerv(GL_UNPACK_ALIGNMENT, &align);
    gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fbo);
    EXPECT_EQ(active, GL_TEXTURE3);
    EXPECT_EQ((GLuint)bound, tex);
    EXPECT_EQ(vp[0], 1);
    EXPECT_EQ(vp[3], 40);
    EXPECT_EQ(align, 4);
    EXPECT_EQ(fbo, 0);
    EXPECT_TRUE(gl.IsEnabled(GL_BLEND));
    gl.Disable(GL_BLEND);
    gl.DeleteTextures(1, &tex);
}

// Globals, because the replacement has to be a plain function of the OpenGL signature and can
// carry no state of its own.
decltype(gl.DrawArrays) g_real_draw;
decltype(gl.Enable) g_real_enable;
// Does the real draw and then leaves an OpenGL error pending, as a driver fault in the middle of a
// frame would.
void failing_draw(GLenum mode, GLint first, GLsizei count)
{
    g_real_draw(mode, first, count);
    g_real_enable(0xDEAD); // GL_INVALID_ENUM
}

TEST_F(GlContext, AnOpenGlErrorIsReportedOnceThenEveryFrameIsNative)
{
    synthetic sy;
    ASSERT_TRUE(finish(sy, base_line(1), 1));
    hd_gpu_result r = {};
    // Saved before the table entry is replaced; otherwise failing_draw would end up calling
    // itself.
    g_real_draw = gl.DrawArrays;
    g_real_enable = gl.Enable;
    gl.DrawArrays = failing_draw;
    testing::internal::CaptureStderr();
    // The results are kept and checked later, so that no failure message lands in the captured
    // error stream.
    const int first = hd_gpu_render(gpu, sy.c, 2, 0, 0, 0, 128ull << 20, nullptr, 0, nullptr, 0, &r);
    // The real draw is back for the next two calls, so they can fail only because the renderer
    // remembers the first error.
    gl.DrawArrays = g_real_draw;
    const int second = hd_gpu_render(gpu, sy.c, 2, 0, 0, 0, 128ull << 20, nullptr, 0, nullptr, 0, &r);
    const int third = hd_gpu_render(gpu, sy.c, 2, 0, 0, 0, 128ull << 20, nullptr, 0, nullptr, 0, &r);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    EXPECT_FALSE(third);
    // An exact match, which also proves that the message came once for three failed frames. 0x500
    // is GL_INVALID_ENUM, the error raised by failing_draw.
    EXPECT_EQ(err, "SNES HD GPU error0x500; native fallback\n");
}

// ---- Sizing (no OpenGL needed) ----------------------------------------------

TEST(HdGpuSizing, TargetUnderTheLimitAndTheBudget)
{
    // Inputs first, then the expected answer: ok, width and height. The m column is the
    // supersampling per direction.
    struct row {
        uint32_t span, lines;
        int scale, vw, vh, visible, max_texture, m;
        // The budget covers the samples before filtering. At scale 8 with m = 4 that is 8192 x
        // 7168 x 4 bytes, about 235 million and over 128 MiB, so the scale is halved once and 1024
        // x 896 comes out.
        uint64_t budget;
        int ok, w, h;
    } rows[] = {
        {256, 224, 8, 0, 0, 0, 2048, 1, 128ull << 20, 1, 2048, 1792},
        {256, 224, 8, 0, 0, 0, 1024, 1, 128ull << 20, 1, 1024, 896},
        {256, 224, 8, 0, 0, 0, 16384, 4, 128ull << 20, 1, 1024, 896},
        {256, 224, 2, 0, 0, 0, 16384, 1, 128ull << 20, 1, 512, 448},
        {256, 224, 2, 1280, 960, 1, 16384, 1, 128ull << 20, 1, 1280, 960},
        {256, 224, 2, 0, 960, 1, 16384, 1, 128ull << 20, 0, 0, 0},
        {256, 224, 2, 20000, 960, 1, 16384, 1, 128ull << 20, 0, 0, 0},
        {256, 224, 2, 1280, 960, 1, 16384, 1, 1000, 0, 0, 0},
        // A tiny budget halves down to 1 x 1 and then declines.
        {256, 224, 1, 0, 0, 0, 16384, 1, 4, 0, 0, 0},
        {0, 224, 1, 0, 0, 0, 16384, 1, 128ull << 20, 0, 0, 0},
        {1025, 224, 1, 0, 0, 0, 16384, 1, 128ull << 20, 0, 0, 0},
        {256, 513, 1, 0, 0, 0, 16384, 1, 128ull << 20, 0, 0, 0},
        {256, 224, 65, 0, 0, 0, 16384, 1, 128ull << 20, 0, 0, 0},
    };
    for (const row &r : rows) {
        int w = 0, h = 0;
        const int ok =
            hd_gpu_target_size(r.span, r.lines, r.scale, r.vw, r.vh, r.visible, r.budget, r.max_texture, r.m, &w, &h);
        EXPECT_EQ(ok, r.ok) << r.scale << " " << r.max_texture << " " << r.m;
        // A declined row has no size to compare, so the zeros in its last two columns are
        // placeholders.
        if (ok) {
            EXPECT_EQ(w, r.w);
            EXPECT_EQ(h, r.h);
        }
    }
}

} // namespace
