// HD Mode 7 capture: the plan's frame lifecycle through the PPU ports, the
// records it keeps, VRAM snapshots, stored-record checks, the perspective
// fit and the per-fraction sampling.
#include "ppu/hdm7/hdm7.h"
#include "tests/ppu/render/render_fixture.h"
#include "tests/ppu/render/scenes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Lets unique_ptr own the C handle. Tests that attach a plan declare it after the PPU, so it is
// destroyed first, while the PPU it is attached to still exists.
struct plan_deleter {
    void operator()(hdm7_plan *p) const { hdm7_plan_destroy(p); }
};
// Meant for captures that a test creates itself. Those returned by hdm7_completed_capture belong
// to the plan and must not be wrapped in this.
struct capture_deleter {
    void operator()(hdm7_capture *c) const { hdm7_capture_free(c); }
};
using plan_ptr = std::unique_ptr<hdm7_plan, plan_deleter>;
using capture_ptr = std::unique_ptr<hdm7_capture, capture_deleter>;

// Draws lines 0..224; before(line) may change registers first.
template <typename F> void draw_frame(render_ppu &p, F before)
{
    for (int i = 0; i <= 224; ++i) {
        before(i);
        ppu_render_line(p.get(), i);
    }
}
void draw_frame(render_ppu &p)
{
    draw_frame(p, [](int) {});
}

// Makes a zeroed record with just the four matrix factors set, in units of 1/256, so 256 means a
// scale of one. Its vram_snapshot stays 0, so a capture must already hold one VRAM image before it
// accepts the record.
std::unique_ptr<hdm7_line> mode7_record(int line, double a, double b = 0, double c = 0, double d = 256)
{
    std::unique_ptr<hdm7_line> r(new hdm7_line());
    std::memset(r.get(), 0, sizeof(hdm7_line));
    r->kind = HDM7_KIND_MODE7;
    r->line_number = (uint16_t)line;
    r->matrix[0] = a;
    r->matrix[1] = b;
    r->matrix[2] = c;
    r->matrix[3] = d;
    return r;
}

} // namespace

TEST(Hdm7Plan, AttachRules)
{
    render_ppu p;
    render_ppu other;
    plan_ptr plan(hdm7_plan_create()), second(hdm7_plan_create());
    ASSERT_TRUE(plan && second);
    // Heights of 0 and 241 are refused when a PPU is given, and a failed attach must leave the
    // plan free for the valid call that follows.
    EXPECT_FALSE(hdm7_attach(nullptr, p.get(), 224));
    EXPECT_FALSE(hdm7_attach(plan.get(), p.get(), 241));
    EXPECT_FALSE(hdm7_attach(plan.get(), p.get(), 0));
    EXPECT_TRUE(hdm7_attach(plan.get(), p.get(), 224));
    EXPECT_EQ(p->hdm7_plan, plan.get());
    EXPECT_FALSE(hdm7_attach(second.get(), p.get(), 224)) << "the PPU holds another plan";
    EXPECT_TRUE(hdm7_attach(plan.get(), p.get(), 224)) << "attaching again every frame is fine";
    EXPECT_FALSE(hdm7_set_supersample(plan.get(), 5));
    EXPECT_FALSE(hdm7_set_supersample(plan.get(), 0));
    // The factor is set before the frame is drawn, and the finished capture carries it along.
    EXPECT_TRUE(hdm7_set_supersample(plan.get(), 2));

    mode7_scene(p);
    draw_frame(p);
    ASSERT_NE(hdm7_completed_capture(plan.get()), nullptr);
    EXPECT_EQ(hdm7_completed_capture(plan.get())->supersample, 2u);
    // Pointers obtained from hdm7_completed_capture before a reset are dead after it, so the
    // capture has to be asked for again.
    ppu_reset(p.get());
    EXPECT_EQ(p->hdm7_plan, plan.get()) << "reset keeps the attachment";
    EXPECT_EQ(hdm7_completed_capture(plan.get()), nullptr) << "and frees the captures";

    EXPECT_TRUE(hdm7_attach(plan.get(), other.get(), 224)) << "moving to another PPU releases the first";
    EXPECT_EQ(p->hdm7_plan, nullptr);
    // A null PPU detaches the plan. The height of 0 is accepted here, though it was refused above
    // together with a real PPU.
    EXPECT_TRUE(hdm7_attach(plan.get(), nullptr, 0));
    EXPECT_EQ(other->hdm7_plan, nullptr);
}

TEST(Hdm7Plan, FirstMode7LineLaterBackFillsPixelsOnlyRecords)
{
    render_ppu p;
    mode7_scene(p);
    p.w(0x2105, 0x01); // mode 1 until line 100
    plan_ptr plan(hdm7_plan_create());
    ASSERT_TRUE(hdm7_attach(plan.get(), p.get(), 224));
    draw_frame(p, [&](int line) {
        if (line == 100)
            p.w(0x2105, 0x07);
    });
    const hdm7_capture *c = hdm7_completed_capture(plan.get());
    ASSERT_NE(c, nullptr);
    hdm7_capture_summary s;
    ASSERT_TRUE(hdm7_capture_summarize(c, &s));
    EXPECT_EQ(s.span_width, 256u);
    EXPECT_EQ(s.line_count, 224u);
    EXPECT_EQ(s.vram_snapshot_count, 1u) << "one VRAM image all frame";
    // The total counts the header, all line records and each stored VRAM image once, not once per
    // line that uses it.
    EXPECT_EQ(s.total_bytes, sizeof(hdm7_capture) + 224 * sizeof(hdm7_line) + sizeof(struct hdm7_vram_snapshot));
    for (int i = 0; i < 224; ++i) {
        const hdm7_line &rec = s.lines[i];
        ASSERT_EQ(rec.kind, i < 99 ? HDM7_KIND_PIXELS : HDM7_KIND_MODE7) << "index " << i;
        // The pixels must match the rendered row in both kinds of record: 256 pixels of four bytes
        // each.
        ASSERT_EQ(0, std::memcmp(rec.pixels, &p.frame[(size_t)i * render_ppu::kWidth], 256 * 4)) << i;
    }
    // The identity matrix: origin X 0, Y = line, steps of one pixel.
    const hdm7_line &r = s.lines[150];
    EXPECT_EQ(r.line_number, 151);
    EXPECT_EQ(r.origin[0], 0);
    EXPECT_EQ(r.origin[1], 151 * 256);
    EXPECT_EQ(r.x_step[0], 256);
    EXPECT_EQ(r.x_step[1], 0);
    EXPECT_EQ(r.y_step[1], 256);
    EXPECT_EQ(r.matrix[0], 256.0);
    EXPECT_EQ(r.brightness, 15);
    EXPECT_EQ(r.visibility[10] & HDM7_VIS_BG1_MAIN, HDM7_VIS_BG1_MAIN);
    EXPECT_EQ(r.visibility[10] & HDM7_VIS_OBJ_MAIN, 0);
    EXPECT_EQ(r.fit_flags, 0) << "constant coefficients are not fitted";
    // The palette is compared with the PPU's present colours, which works because nothing changes
    // them during the frame.
    EXPECT_EQ(std::memcmp(r.palette, p->cgram, sizeof r.palette), 0);
}

TEST(Hdm7Plan, FramesWithoutMode7PublishNothingAndDropTheLastCapture)
{
    render_ppu p;
    mode7_scene(p);
    plan_ptr plan(hdm7_plan_create());
    ASSERT_TRUE(hdm7_attach(plan.get(), p.get(), 224));
    draw_frame(p);
    ASSERT_NE(hdm7_completed_capture(plan.get()), nullptr);
    // The frame without Mode 7 must also withdraw the capture before it, or a caller would go on
    // showing an outdated picture.
    p.w(0x2105, 0x01);
    draw_frame(p);
    EXPECT_EQ(hdm7_completed_capture(plan.get()), nullptr);

    // Interlace on some lines keeps them as pixels only; the frame is still
    // published.
    p.w(0x2105, 0x07);
    draw_frame(p, [&](int line) {
        p.w(0x2133, line >= 50 && line < 60 ? 0x01 : 0x00);
    });
    const hdm7_capture *c = hdm7_completed_capture(plan.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->lines[48].kind, HDM7_KIND_MODE7);
    EXPECT_EQ(c->lines[49].kind, HDM7_KIND_PIXELS);
    EXPECT_EQ(c->lines[58].kind, HDM7_KIND_PIXELS);
    EXPECT_EQ(c->lines[59].kind, HDM7_KIND_MODE7);

    // Every line interlaced: no VRAM snapshot, nothing published.
    p.w(0x2133, 0x01);
    draw_frame(p);
    EXPECT_EQ(hdm7_completed_capture(plan.get()), nullptr);

    // BG1 mosaic above size 1, or a title's margin hook, keeps pixels only too.
    p.w(0x2133, 0x00);
    draw_frame(p, [&](int line) { p.w(0x2106, line >= 100 && line < 102 ? 0x31 : 0x00); });
    c = hdm7_completed_capture(plan.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->lines[99].kind, HDM7_KIND_PIXELS);
    EXPECT_EQ(c->lines[101].kind, HDM7_KIND_MODE7);
}

TEST(Hdm7Plan, LinesATitleCapturesKeepPixelsOnly)
{
    render_ppu p;
    mode7_scene(p);
    plan_ptr plan(hdm7_plan_create());
    ASSERT_TRUE(hdm7_attach(plan.get(), p.get(), 224));
    std::vector<uint8_t> buffer(1024 * 224);
    // The 30 and 40 are a first row and an end row that is not included. They count from 0 like
    // the records, so records 30 to 39 are affected, without the shift by one seen with register
    // writes.
    p->layer_capture[PPU_CAPTURE_OBJ] = ppu_layer_capture{buffer.data(), 1024, 0, 256, 30, 40, 0, 0, 128};
    draw_frame(p);
    const hdm7_capture *c = hdm7_completed_capture(plan.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->lines[29].kind, HDM7_KIND_MODE7);
    EXPECT_EQ(c->lines[30].kind, HDM7_KIND_PIXELS);
    EXPECT_EQ(c->lines[39].kind, HDM7_KIND_PIXELS);
    EXPECT_EQ(c->lines[40].kind, HDM7_KIND_MODE7);

    // A title's enabled HUD draws into the margins itself: pixels only while
    // the enable bit is set, whatever the HUD's lines.
    p->layer_capture[PPU_CAPTURE_OBJ] = ppu_layer_capture{};
    draw_frame(p, [&](int line) { p->ws_hud_control = line >= 50 && line < 60 ? 0x80 : 0x10; });
    c = hdm7_completed_capture(plan.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->lines[48].kind, HDM7_KIND_MODE7);
    EXPECT_EQ(c->lines[49].kind, HDM7_KIND_PIXELS);
    EXPECT_EQ(c->lines[58].kind, HDM7_KIND_PIXELS);
    EXPECT_EQ(c->lines[59].kind, HDM7_KIND_MODE7);
}

TEST(Hdm7Plan, VramSnapshotsAreReusedWhileUnchangedAndDeduplicated)
{
    render_ppu p;
    mode7_scene(p);
    plan_ptr plan(hdm7_plan_create());
    ASSERT_TRUE(hdm7_attach(plan.get(), p.get(), 224));
    uint16_t original = p->vram[0x4000];
    // VRAM changes twice during the frame, but the second write restores the first content. The
    // three stretches therefore need only two stored images.
    draw_frame(p, [&](int line) {
        if (line == 50) {
            p.vram_at(0x4000);
            p.vram_word(0x1234);
        }
        if (line == 120) { // the same bytes as before line 50
            p.vram_at(0x4000);
            p.vram_word(original);
        }
    });
    const hdm7_capture *c = hdm7_completed_capture(plan.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->vram_snapshot_count, 2u);
    EXPECT_EQ(c->lines[10].vram_snapshot, 0);
    EXPECT_EQ(c->lines[60].vram_snapshot, 1);
    EXPECT_EQ(c->lines[130].vram_snapshot, 0) << "equal bytes map to the first snapshot";

    // The key runs over 16-bit words, not bytes.
    std::vector<uint16_t> vram(32768, 0);
    // As one word this is 0x0102, as bytes it is 02 and then 01 on a little-endian machine, so the
    // two loops below mix in different values from the first step.
    vram[0] = 0x0102;
    uint64_t bytes_key = 14695981039346656037ull;
    // The same mixing is done over 65536 bytes here and over 32768 words below. Both results are
    // computed so that the test can show they differ, and that the key is the second.
    for (int i = 0; i < 65536; ++i) {
        bytes_key ^= reinterpret_cast<const uint8_t *>(vram.data())[i];
        bytes_key *= 1099511628211ull;
    }
    uint64_t words_key = 14695981039346656037ull;
    for (uint16_t word : vram) {
        words_key ^= word;
        words_key *= 1099511628211ull;
    }
    EXPECT_EQ(hdm7_vram_key(vram.data()), words_key);
    EXPECT_NE(words_key, bytes_key);
}

// Captures are reused frame after frame: a reused one keeps nothing of its
// last frame (snapshots, line kinds, the VRAM cache), and a frame of another
// size gets a capture of its own size.
TEST(Hdm7Plan, ReusedCapturesStartEachFrameClean)
{
    render_ppu p;
    mode7_scene(p);
    plan_ptr plan(hdm7_plan_create());
    ASSERT_TRUE(hdm7_attach(plan.get(), p.get(), 224));
    const uint16_t original = p->vram[0x4000];
    // Two frames with three VRAM images each (both captures in use).
    for (int frame = 0; frame < 2; ++frame)
        draw_frame(p, [&](int line) {
            // Each frame sees three images: the one it starts with and one from each write. The
            // values depend on frame and line, 0x1028 and 0x1050 in the first frame, 0x1128 and
            // 0x1150 in the second, so none are merged as duplicates.
            if (line == 40 || line == 80) {
                p.vram_at(0x4000);
                p.vram_word((uint16_t)(0x1000 + frame * 0x100 + line));
            }
        });
    ASSERT_NE(hdm7_completed_capture(plan.get()), nullptr);
    EXPECT_EQ(hdm7_completed_capture(plan.get())->vram_snapshot_count, 3u);
    // Putting the old word back between frames means that the next frame has one image from its
    // first line to its last.
    p.vram_at(0x4000);
    p.vram_word(original);

    // Mode 7 from line 120 on, one image: the earlier lines are pixels only.
    const hdm7_capture *previous = hdm7_completed_capture(plan.get());
    p.w(0x2105, 0x01);
    draw_frame(p, [&](int line) {
        if (line == 120)
            p.w(0x2105, 0x07);
    });
    const hdm7_capture *c = hdm7_completed_capture(plan.get());
    ASSERT_NE(c, nullptr);
    // A new frame is recorded into another capture than the one last published, so the address
    // differs. Only the address of previous is used here, never its content.
    EXPECT_NE(c, previous);
    EXPECT_EQ(c->vram_snapshot_count, 1u);
    // Snapshot 0 of the reused capture held an older image, so the bytes are compared, not just
    // the count.
    EXPECT_EQ(0, std::memcmp(c->vram_snapshots[0]->vram, p->vram, 65536)) << "the frame's own VRAM";
    for (int i = 0; i < 224; ++i)
        ASSERT_EQ(c->lines[i].kind, i < 119 ? HDM7_KIND_PIXELS : HDM7_KIND_MODE7) << "index " << i;
    for (int i = 119; i < 224; ++i)
        ASSERT_EQ(c->lines[i].vram_snapshot, 0) << "index " << i;

    // A frame that ends without Mode 7 lines publishes nothing, and the next
    // Mode 7 frame is whole again.
    p.w(0x2105, 0x01);
    draw_frame(p);
    EXPECT_EQ(hdm7_completed_capture(plan.get()), nullptr);
    p.w(0x2105, 0x07);
    draw_frame(p);
    c = hdm7_completed_capture(plan.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->lines[0].kind, HDM7_KIND_MODE7);
    EXPECT_EQ(c->span_width, 256u);

    // A wider frame: its capture has its own span.
    ppu_set_widescreen_margin(p.get(), 32);
    draw_frame(p);
    c = hdm7_completed_capture(plan.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->span_width, 320u);
    EXPECT_EQ(c->lines[223].kind, HDM7_KIND_MODE7);

    // A frame that skips lines leaves them unrecorded, whatever the reused
    // capture held there: it is not published.
    draw_frame(p);
    for (int i = 0; i <= 224; ++i)
        if (i < 51 || i > 59)
            ppu_render_line(p.get(), i);
    EXPECT_EQ(hdm7_completed_capture(plan.get()), nullptr);
}

// While the raster log is suppressed the line driver keeps the plan out of
// the lines (register writes still take effect): the capture of the last
// frame drawn without it stays, and the next frame is captured again.
TEST(Hdm7Plan, SuppressedRasterLogKeepsThePlanOutOfTheLines)
{
    render_ppu p;
    mode7_scene(p);
    plan_ptr plan(hdm7_plan_create());
    ASSERT_TRUE(hdm7_attach(plan.get(), p.get(), 224));
    draw_frame(p);
    const hdm7_capture *c = hdm7_completed_capture(plan.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->lines[150].matrix[0], 256.0);

    // ppu_log_suppress is global, so a scope guard clears it again; left set, it would keep plans
    // from capturing in the tests that follow.
    struct suppressed {
        suppressed() { ppu_log_suppress = 1; }
        ~suppressed() { ppu_log_suppress = 0; }
    };
    {
        const suppressed during;
        // Sets M7A to 0x0200, a scale of two. The next recorded frame must therefore show 512
        // where this one had 256.
        p.w16(0x211B, 0x0200);
        draw_frame(p);
    }
    // Both the pointer and the content have to stay the same: a suppressed frame neither publishes
    // a capture nor withdraws one.
    EXPECT_EQ(hdm7_completed_capture(plan.get()), c);
    EXPECT_EQ(c->lines[150].matrix[0], 256.0) << "the plan saw no line of the suppressed frame";

    draw_frame(p);
    c = hdm7_completed_capture(plan.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->lines[150].matrix[0], 512.0) << "the write took effect all the same";
}

TEST(Hdm7Capture, The513thDistinctVramImageFailsTheCapture)
{
    capture_ptr c(hdm7_capture_create(256, 8));
    ASSERT_TRUE(c);
    std::vector<uint16_t> vram(32768, 0);
    // Each image differs in its first word, so every call stores a new one and returns the next
    // index, 0 to 511.
    for (int i = 0; i < 512; ++i) {
        vram[0] = (uint16_t)i;
        ASSERT_EQ(hdm7_vram_snapshot(c.get(), vram.data()), i);
    }
    vram[0] = 0;
    EXPECT_EQ(hdm7_vram_snapshot(c.get(), vram.data()), 0) << "a known image is found";
    vram[0] = 600;
    // Running out of room is final. The call returns -1 and marks the capture as failed, so
    // finishing it is refused even though the 512 earlier images were stored.
    EXPECT_EQ(hdm7_vram_snapshot(c.get(), vram.data()), -1);
    EXPECT_TRUE(c->failed);
    EXPECT_FALSE(hdm7_capture_finish(c.get()));
    // A width of 0 or above 1024 and more than 512 lines are refused with null.
    EXPECT_EQ(hdm7_capture_create(0, 8), nullptr);
    EXPECT_EQ(hdm7_capture_create(1025, 8), nullptr);
    EXPECT_EQ(hdm7_capture_create(256, 513), nullptr);
}

TEST(Hdm7Capture, StoredRecordsAreChecked)
{
    capture_ptr c(hdm7_capture_create(256, 4));
    std::vector<uint16_t> vram(32768, 0);
    // The capture needs one image, or even the plain record would be refused for its snapshot
    // index 0.
    ASSERT_EQ(hdm7_vram_snapshot(c.get(), vram.data()), 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each row edits one otherwise valid record, mostly to a value on either side of a limit. A
    // matrix entry may be exactly 32768 and a line number exactly 512. A pixels-only record passes
    // with snapshot index 9, because its mapping fields are not used.
    struct row {
        const char *what;
        void (*edit)(hdm7_line &);
        bool ok;
    } rows[] = {
        {"a plain Mode 7 record", [](hdm7_line &) {}, true},
        {"kind 0", [](hdm7_line &r) { r.kind = 0; }, false},
        {"kind 5", [](hdm7_line &r) { r.kind = 5; }, false},
        {"snapshot 1 of 1", [](hdm7_line &r) { r.vram_snapshot = 1; }, false},
        {"brightness 16", [](hdm7_line &r) { r.brightness = 16; }, false},
        {"tilemap 1 of 0", [](hdm7_line &r) { r.tilemap_snapshot = 1; }, false},
        {"matrix 32768", [](hdm7_line &r) { r.matrix[5] = 32768; }, true},
        {"matrix 32769", [](hdm7_line &r) { r.matrix[5] = 32769; }, false},
        {"matrix NaN", [](hdm7_line &r) { r.matrix[0] = std::numeric_limits<double>::quiet_NaN(); }, false},
        {"line 512", [](hdm7_line &r) { r.line_number = 512; }, true},
        {"line 513", [](hdm7_line &r) { r.line_number = 513; }, false},
        {"affine in range",
         [](hdm7_line &r) {
             r.kind = HDM7_KIND_AFFINE;
             r.affine[0] = 1e6;
             r.affine[2] = 1;
         },
         true},
        {"affine above 1e9",
         [](hdm7_line &r) {
             r.kind = HDM7_KIND_AFFINE;
             r.affine[4] = 1.0000001e9;
         },
         false},
        {"affine mapping past 2.56e8",
         [](hdm7_line &r) {
             // Each coefficient is within its own limit here. The position at the end of the line
             // is what goes too far: 1 + 256 x 1e6 is just above 2.56e8.
             r.kind = HDM7_KIND_AFFINE;
             r.affine[2] = 1e6; // 256 columns later: 2.56e8 + start
             r.affine[0] = 1;
         },
         false},
        {"pixels only", [](hdm7_line &r) { r.kind = HDM7_KIND_PIXELS; r.vram_snapshot = 9; }, true},
    };
    for (const row &r : rows) {
        auto rec = mode7_record(10, 256);
        r.edit(*rec);
        // Fit results are worked out when the capture is finished. Flags that come in with a
        // record must be cleared on storing, or sampling could follow a curve that was never
        // computed.
        rec->fit_flags = 7;
        EXPECT_EQ(hdm7_store_line(c.get(), 0, rec.get()) != 0, r.ok) << r.what;
        if (r.ok) {
            EXPECT_EQ(c->lines[0].fit_flags, 0) << r.what;
        }
    }
    auto rec = mode7_record(10, 256);
    rec->affine[0] = nan;
    rec->kind = HDM7_KIND_AFFINE;
    EXPECT_FALSE(hdm7_store_line(c.get(), 0, rec.get()));
    // The capture has four lines, so 3 is the last index.
    EXPECT_FALSE(hdm7_store_line(c.get(), 4, mode7_record(10, 256).get())) << "index past the lines";
}

TEST(Hdm7Capture, ContinuityThresholds)
{
    // Half of the larger value, 80, is only 40, yet a gap of 60 passes: small factors get a fixed
    // allowance, and the 70 below goes beyond it.
    auto a = mode7_record(20, 20), b = mode7_record(21, 80);
    EXPECT_TRUE(hdm7_lines_continuous(a.get(), b.get())) << "60 apart, below 128";
    b->matrix[0] = 90;
    EXPECT_FALSE(hdm7_lines_continuous(a.get(), b.get())) << "70 apart, below 128";
    a->matrix[0] = 1000;
    // For larger values the allowance grows with them: the gap is 400 and half of 1400 is 700.
    b->matrix[0] = 1400;
    EXPECT_TRUE(hdm7_lines_continuous(a.get(), b.get())) << "within half the larger magnitude";
    // From here on each step undoes the change before it, so that a single difference decides the
    // result: first the line number, then the scroll, then m7sel.
    b->matrix[0] = 1000;
    b->line_number = 22;
    EXPECT_FALSE(hdm7_lines_continuous(a.get(), b.get())) << "not the next line";
    b->line_number = 21;
    b->matrix[6] = 1;
    EXPECT_FALSE(hdm7_lines_continuous(a.get(), b.get())) << "scroll changed";
    b->matrix[6] = 0;
    b->m7sel = 1;
    EXPECT_FALSE(hdm7_lines_continuous(a.get(), b.get()));
}

// A floor whose M7A and M7D follow k / (a + b x line) is fitted in two-point
// mode and sampled from the curve at fractional lines.
TEST(Hdm7Capture, PerspectiveFloorIsFittedAndSampledFromTheCurve)
{
    const double k = 40000, a0 = 20, b0 = 1.5;
    // The reciprocal of this curve is a straight line in n: 1 / A = a0 / k + (b0 / k) x n. That
    // makes the fit exact for these lines, and the tolerances below can be very small.
    auto curve = [&](double n) { return k / (a0 + b0 * n); };
    const int lines = 100, first_line = 101;
    capture_ptr c(hdm7_capture_create(256, lines));
    std::vector<uint16_t> vram(32768, 0);
    ASSERT_EQ(hdm7_vram_snapshot(c.get(), vram.data()), 0);
    for (int i = 0; i < lines; ++i) {
        int n = first_line + i;
        auto rec = mode7_record(n, curve(n), 0, 0, curve(n));
        rec->matrix[4] = 128; // M7X
        rec->matrix[5] = 64;  // M7Y
        rec->matrix[6] = 200; // M7HOFS
        rec->matrix[7] = 300; // M7VOFS
        ASSERT_TRUE(hdm7_store_line(c.get(), i, rec.get())) << i;
    }
    ASSERT_TRUE(hdm7_capture_finish(c.get()));
    // Bit n of the flags stands for matrix entry n, so 0x9 means entries 0 and 3.
    EXPECT_EQ(c->lines[0].fit_flags, 0x9) << "A and D follow the curve; B and C are constant";
    EXPECT_NEAR(c->lines[0].fit[0], a0 / k, 1e-15);
    EXPECT_NEAR(c->lines[0].fit[4], b0 / k, 1e-15);

    for (int i : {0, 37, 99})
        for (double f : {0.0, 0.25, 0.5, 0.999}) {
            double out[4];
            ASSERT_TRUE(hdm7_line_sample(c.get(), i, f, out));
            // A fraction of 0.5 is the middle of the line and gives the line number itself. Record
            // 37 with a fraction of 0.25 is 101 + 37 + 0.25 - 0.5 = 137.75.
            double d = first_line + i + f - 0.5;
            double A = curve(d), D = curve(d);
            // Scroll minus centre: h is 72, and v is 236 plus the fractional line, so the position
            // moves along with the fraction just as the factors do.
            double h = 200 - 128, v = 300 - 64 + d;
            // The centre is scaled by 256 to match the units of the factors, and the start is
            // moved half a column to the left.
            double want_x = h * A + 256 * 128 - 0.5 * A;
            double want_y = 256 * 64 + v * D;
            EXPECT_NEAR(out[0], want_x, 1e-9 * std::fabs(want_x)) << i << " " << f;
            EXPECT_NEAR(out[1], want_y, 1e-9 * std::fabs(want_y));
            EXPECT_NEAR(out[2], A, 1e-9 * A);
            EXPECT_DOUBLE_EQ(out[3], 0.0);
        }
    double out[4];
    // A fraction must be at least 0 and below 1. The upper end belongs to the next record, and the
    // last call shows that an index equal to the line count is refused too.
    EXPECT_FALSE(hdm7_line_sample(c.get(), 0, 1.0, out));
    EXPECT_FALSE(hdm7_line_sample(c.get(), 0, -0.1, out));
    EXPECT_FALSE(hdm7_line_sample(c.get(), 0, std::numeric_limits<double>::infinity(), out));
    EXPECT_FALSE(hdm7_line_sample(c.get(), lines, 0.5, out));
}

TEST(Hdm7Capture, ShortRunsAreInterpolatedBetweenNeighbours)
{
    capture_ptr c(hdm7_capture_create(256, 3));
    std::vector<uint16_t> vram(32768, 0);
    ASSERT_EQ(hdm7_vram_snapshot(c.get(), vram.data()), 0);
    // The gaps on the two sides differ, 20 and 30, so that taking the wrong neighbour would give a
    // wrong number.
    const double values[3] = {300, 320, 350};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(hdm7_store_line(c.get(), i, mode7_record(10 + i, values[i]).get()));
    ASSERT_TRUE(hdm7_capture_finish(c.get()));
    EXPECT_EQ(c->lines[1].fit_flags, 0) << "three lines are too few to fit";
    double out[4];
    ASSERT_TRUE(hdm7_line_sample(c.get(), 1, 0.25, out));
    // The line's own value holds at 0.5. A fraction of 0.25 lies a quarter line before that: 320 +
    // 0.25 x (300 - 320) = 315.
    EXPECT_DOUBLE_EQ(out[2], 320 + 0.25 * (300 - 320)) << "towards the previous line";
    ASSERT_TRUE(hdm7_line_sample(c.get(), 1, 0.75, out));
    // A quarter line past the middle: 320 + 0.25 x (350 - 320) = 327.5.
    EXPECT_DOUBLE_EQ(out[2], 320 + 0.25 * (350 - 320)) << "towards the next line";
    ASSERT_TRUE(hdm7_line_sample(c.get(), 0, 0.25, out));
    // At the first record the value is held, not extrapolated from the line after it.
    EXPECT_DOUBLE_EQ(out[2], 300) << "no previous line";

    // Pixel-only lines are not sampled; a capture not finished is not either.
    capture_ptr open(hdm7_capture_create(256, 1));
    EXPECT_FALSE(hdm7_line_sample(open.get(), 0, 0.5, out));
    hdm7_capture_summary s;
    EXPECT_FALSE(hdm7_capture_summarize(open.get(), &s));
}

TEST(Hdm7Capture, GeometryFlipsAndWraps)
{
    ppu_regs r{};
    r.m7a = 0x0100;
    r.m7d = 0x0100;
    double start[2], xs[2], ys[2];
    hdm7_line_geometry(&r, 10, start, xs, ys);
    EXPECT_DOUBLE_EQ(start[0], 0);
    EXPECT_DOUBLE_EQ(start[1], 10);
    r.m7sel = 3; // both flips
    hdm7_line_geometry(&r, 10, start, xs, ys);
    // A flip mirrors within 256 pixels and turns the steps round: X is 255 - 0, and Y is 255 - 10
    // = 245.
    EXPECT_DOUBLE_EQ(start[0], 255);
    EXPECT_DOUBLE_EQ(start[1], 245);
    EXPECT_DOUBLE_EQ(xs[0], -1);
    EXPECT_DOUBLE_EQ(ys[1], -1);
    // The low ten bits are kept, and bit 13 decides the sign. -1025 has all ten bits set and is
    // negative, giving 1023 - 1024 = -1; 0x2000 has just bit 13, giving 0 - 1024.
    struct row {
        int in, out;
    } wraps[] = {{0, 0}, {1023, 1023}, {1024, 0}, {-1, -1}, {-1024, -1024}, {-1025, -1}, {0x2000, -1024}};
    for (const row &w : wraps)
        EXPECT_EQ(hdm7_wrap10(w.in), w.out) << w.in;
}
