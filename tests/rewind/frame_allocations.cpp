// Frames of a running machine allocate nothing once they are under way: a
// Mode 7 scene drawn with the HD Mode 7 capture attached, the BG pixel
// capture on and the rewind ring taking snapshots and thumbnails, then the
// same machine in mode 1 where the BG pixel capture fills its tables.
//
// The program counts heap calls itself: malloc and its kin are replaced
// here and count only on a thread that armed them, so it is built as its
// own program and the hooks stay inert for anything else linked in.
#include "tests/rewind/rewind_support.h"

#include "core/floor/floor.h"
#include "ppu/hdm7/hdm7.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

// The sanitizers own malloc; g++ says so by a macro, clang by a feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define FRAME_ALLOCATIONS_UNDER_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(FRAME_ALLOCATIONS_UNDER_SANITIZER)
#define FRAME_ALLOCATIONS_COUNTED 0
#else
#define FRAME_ALLOCATIONS_COUNTED 1
#endif

namespace {
thread_local bool t_armed;
thread_local uint64_t t_calls;
} // namespace

#if FRAME_ALLOCATIONS_COUNTED
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);

void *malloc(size_t n)
{
    if (t_armed)
        ++t_calls;
    return __libc_malloc(n);
}
void *calloc(size_t n, size_t size)
{
    if (t_armed)
        ++t_calls;
    return __libc_calloc(n, size);
}
void *realloc(void *p, size_t n)
{
    if (t_armed)
        ++t_calls;
    return __libc_realloc(p, n);
}
void *aligned_alloc(size_t alignment, size_t n)
{
    if (t_armed)
        ++t_calls;
    return __libc_memalign(alignment, n);
}
void *memalign(size_t alignment, size_t n)
{
    if (t_armed)
        ++t_calls;
    return __libc_memalign(alignment, n);
}
int posix_memalign(void **out, size_t alignment, size_t n)
{
    if (t_armed)
        ++t_calls;
    void *p = __libc_memalign(alignment, n);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
void free(void *p) { __libc_free(p); }
}
#endif

namespace {

// Heap calls made on this thread while f runs.
template <class F> uint64_t allocations_during(F f)
{
    t_calls = 0;
    t_armed = true;
    f();
    t_armed = false;
    return t_calls;
}

// One frame as the game loop runs it with every per-frame consumer on: the
// frame, its picture from the layer renderer, the ring.
void host_frame()
{
    static std::vector<uint32_t> picture((size_t)FLOOR_GAME_WIDTH * FLOOR_GAME_HEIGHT);
    snes_run_frame(0);
    ppu_set_output(g_ppu, picture.data(), FLOOR_GAME_WIDTH * 4, PPU_RENDER_NEW_RENDERER);
    interp_floor_render_frame();
    snes_rewind_capture_thumbnail(picture.data(), FLOOR_GAME_WIDTH, FLOOR_GAME_HEIGHT);
    snes_rewind_capture();
}

class FrameAllocations : public RewindTest {};

TEST_F(FrameAllocations, AModeSevenSceneWithEveryCaptureOnAllocatesNothingAfterTheFirstFrames)
{
#if !FRAME_ALLOCATIONS_COUNTED
    GTEST_SKIP() << "the sanitizer owns malloc in this build";
#endif
    // The counter itself sees an allocation.
    EXPECT_EQ(allocations_during([] {
                  void *p = std::malloc(16);
                  std::free(p);
              }),
              1u);

    rewind_reset(8, 3);
    rewind_init_quietly();
    // A picture with content in every mode: VRAM filled with a pattern, the
    // palette set, BG1 on; the demo program moves VRAM every frame, so each
    // frame needs a new snapshot.
    for (int i = 0; i < 32768; ++i)
        g_ppu->vram[i] = (uint16_t)(i * 40503u >> 3);
    for (int i = 0; i < 256; ++i)
        g_ppu->cgram[i] = (uint16_t)(i * 977u & 0x7FFF);
    ppu_write(g_ppu, 0x05, 0x07); // Mode 7
    ppu_write(g_ppu, 0x1A, 0x00);
    ppu_write(g_ppu, 0x2C, 0x01);
    g_ppu->bg_pixel_capture.selector = 1;
    hdm7_plan *plan = hdm7_plan_create();
    ASSERT_NE(plan, nullptr);
    ASSERT_TRUE(hdm7_attach(plan, g_ppu, FLOOR_GAME_HEIGHT));
    hdm7_set_supersample(plan, 2);

    testing::internal::CaptureStderr();
    host_frame();
    for (int i = 0; i < 40; ++i) // the ring's slots and both captures come to life
        host_frame();
    int published = 0;
    const uint64_t mode7 = allocations_during([&] {
        for (int i = 0; i < 300; ++i) {
            host_frame();
            published += hdm7_completed_capture(plan) != nullptr;
        }
    });
    EXPECT_EQ(mode7, 0u);
    EXPECT_EQ(published, 300) << "every frame publishes a capture";
    const hdm7_capture *c = hdm7_completed_capture(plan);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->vram_snapshot_count, 1u);
    EXPECT_EQ(c->lines[100].kind, HDM7_KIND_MODE7);

    // Mode 1: the BG pixel capture fills its tables, the HD capture rests.
    ppu_write(g_ppu, 0x05, 0x01);
    host_frame();
    const uint64_t mode1 = allocations_during([] {
        for (int i = 0; i < 60; ++i)
            host_frame();
    });
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(mode1, 0u);
    EXPECT_EQ(hdm7_completed_capture(plan), nullptr);
    int filled = 0;
    for (int x = 0; x < 256; ++x)
        filled += g_ppu->bg_pixel_capture.table_b[99][x] != 0;
    EXPECT_GT(filled, 0) << "the BG pixel capture saw the layer";
    rewind_status s;
    snes_rewind_status(&s);
    EXPECT_EQ(s.count, 8);

    hdm7_plan_destroy(plan);
}

} // namespace
