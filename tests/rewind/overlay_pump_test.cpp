// The desktop's overlay pumps under the filmstrip, on a presentation backend
// of the test's own: the frozen picture at twice its size with the
// filmstrip along the bottom, the dump written once, key events routed to
// the filmstrip, and the whole modal loop driven by queued SDL events.
#include "tests/rewind/rewind_support.h"
#include "tests/support/test_folders.h"

#include "core/floor/floor.h"
#include "host/desktop/game_run.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

struct fake_backend {
    std::vector<uint32_t> pixels;
    int w = 0, h = 0, begun = 0, presented = 0;
} g_backend;

void begin_frame(int w, int h, uint32_t **pixels, int *pitch)
{
    g_backend.w = w;
    g_backend.h = h;
    g_backend.pixels.assign((size_t)w * h, 0xDEADBEEFu);
    g_backend.begun++;
    *pixels = g_backend.pixels.data();
    *pitch = w * 4;
}
void present() { g_backend.presented++; }

uint32_t at(int x, int y) { return g_backend.pixels[(size_t)y * g_backend.w + x]; }

std::string slurp(const std::filesystem::path &p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void push_key(SDL_EventType type, SDL_Keycode key)
{
    SDL_Event ev = {};
    ev.type = type;
    ev.key.key = key;
    ev.key.down = type == SDL_EVENT_KEY_DOWN;
    ASSERT_TRUE(SDL_PushEvent(&ev));
}

class OverlayPumpTest : public RewindTest {
protected:
    void SetUp() override
    {
        RewindTest::SetUp();
        ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS));
        g_run.ops = video_output_ops{};
        g_run.ops.begin_frame = begin_frame;
        g_run.ops.present = present;
        g_backend = fake_backend{};
        dir_ = test_folders::in_build(std::filesystem::path("rewind") / test_folders::test_name());
    }
    void TearDown() override
    {
        unsetenv("VENDREL_REWIND_DUMP");
        g_run.ops = video_output_ops{};
        SDL_Quit();
        RewindTest::TearDown();
    }

    // A ring of snapshots taken by the game loop's own calls.
    static void fill(int n)
    {
        rewind_reset(16, 1);
        rewind_init_quietly();
        testing::internal::CaptureStderr();
        while (g_rewind.count < n)
            loop_frame();
        testing::internal::GetCapturedStderr();
    }

    std::filesystem::path dir_;
};

// One test, since the frozen picture and the dump flags live for the process.
TEST_F(OverlayPumpTest, FrameAndEventPumpsUnderTheFilmstrip)
{
    fill(8);
    // Nothing presented yet: the base is black at twice the base picture.
    ASSERT_EQ(snes_rewind_open_filmstrip(), 1);
    host_overlay_frame_pump();
    ASSERT_EQ(g_backend.begun, 1);
    EXPECT_EQ(g_backend.presented, 1);
    ASSERT_EQ(g_backend.w, 2 * host_base_width());
    ASSERT_EQ(g_backend.h, 2 * host_base_height());
    EXPECT_EQ(at(0, 0), 0u);
    EXPECT_EQ(at(511, 447 - 176), 0u);

    // A presented frame becomes the frozen picture.
    host_configure_picture();
    interp_floor_render_frame();
    host_present_frame();
    const uint32_t *frozen = nullptr;
    int fw = 0, fh = 0;
    ASSERT_EQ(host_last_picture(&frozen, &fw, &fh), 1);
    ASSERT_EQ(fw, 256);
    ASSERT_EQ(fh, 224);
    std::vector<uint32_t> kept(frozen, frozen + 256 * 224);
    std::set<uint32_t> colours(kept.begin(), kept.end());
    ASSERT_GT(colours.size(), 1u) << "the demo ROM's picture is not one flat colour";

    const std::string dump = (dir_ / "rewind.ppm").string();
    setenv("VENDREL_REWIND_DUMP", dump.c_str(), 1);
    snes_rewind_scrub(-1);
    testing::internal::CaptureStderr();
    host_overlay_frame_pump();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[overlay_dump] wrote " + dump + " (512x448, rewind filmstrip)\n");
    ASSERT_EQ(g_backend.w, 512);
    ASSERT_EQ(g_backend.h, 448);
    for (auto [x, y] : {std::pair{0, 0}, {511, 0}, {301, 137}, {511, 271}})
        EXPECT_EQ(at(x, y), kept[(size_t)(y / 2) * 256 + x / 2]) << x << "," << y;
    // The strip's 176 rows along the bottom, its thumbnails opaque.
    const uint32_t *strip = nullptr;
    int sw = 0, sh = 0;
    ASSERT_EQ(snes_rewind_draw_filmstrip(&strip, &sw, &sh), 1);
    for (auto [x, y] : {std::pair{20, 50}, {100, 80}, {12, 30}, {30, 150}, {500, 170}})
        EXPECT_EQ(at(x, 272 + y), strip[y * 512 + x]) << x << "," << y;
    const std::string ppm = slurp(dump);
    ASSERT_EQ(ppm.size(), 15u + 512u * 448u * 3u);
    EXPECT_EQ(ppm.substr(0, 15), "P6\n512 448\n255\n");
    const size_t px = 15 + ((size_t)(272 + 50) * 512 + 20) * 3;
    const uint32_t want = strip[50 * 512 + 20];
    EXPECT_EQ((uint8_t)ppm[px], (uint8_t)(want >> 16));
    EXPECT_EQ((uint8_t)ppm[px + 1], (uint8_t)(want >> 8));
    EXPECT_EQ((uint8_t)ppm[px + 2], (uint8_t)want);

    // Dumped once per run, even when the filmstrip opens again.
    std::filesystem::remove(dump);
    snes_rewind_cancel();
    ASSERT_EQ(snes_rewind_open_filmstrip(), 1);
    testing::internal::CaptureStderr();
    host_overlay_frame_pump();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(std::filesystem::exists(dump));

    // Closed: the frozen picture alone.
    snes_rewind_cancel();
    host_overlay_frame_pump();
    EXPECT_EQ(at(100, 440), kept[220 * 256 + 50]);

    // Keys reach the filmstrip's handler; a quit clears the running flag.
    ASSERT_EQ(snes_rewind_open_filmstrip(), 1);
    push_key(SDL_EVENT_KEY_DOWN, SDLK_LEFT);
    push_key(SDL_EVENT_KEY_UP, SDLK_LEFT);
    push_key(SDL_EVENT_KEY_DOWN, SDLK_LEFT);
    int running = 1;
    host_overlay_event_pump(&running, snes_rewind_filmstrip_key);
    EXPECT_EQ(g_rewind.cursor, 2);
    EXPECT_EQ(running, 1);
    SDL_Event quit = {};
    quit.type = SDL_EVENT_QUIT;
    ASSERT_TRUE(SDL_PushEvent(&quit));
    host_overlay_event_pump(&running, snes_rewind_filmstrip_key);
    EXPECT_EQ(running, 0);
    snes_rewind_cancel();

    // The modal loop: Left twice then Enter commits the snapshot two back.
    ASSERT_EQ(snes_rewind_open_filmstrip(), 1);
    const int slot = snes_rewind_slot_of(2);
    push_key(SDL_EVENT_KEY_DOWN, SDLK_LEFT);
    push_key(SDL_EVENT_KEY_DOWN, SDLK_LEFT);
    push_key(SDL_EVENT_KEY_DOWN, SDLK_RETURN);
    running = 1;
    host_input_held_over(0); // nothing held over from an earlier overlay
    g_run.pacer_restart = 0;
    const int presented = g_backend.presented;
    testing::internal::CaptureStderr();
    host_rewind_filmstrip(&running);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(running, 1);
    EXPECT_EQ(snes_rewind_filmstrip_open(), 0);
    EXPECT_EQ(snes_rewind_slot_of(0), slot);
    EXPECT_EQ(g_rewind.count, 6);
    EXPECT_EQ(g_run.overlay_open, 0);
    EXPECT_EQ(g_run.pacer_restart, 1) << "the after-load steps ran";
    EXPECT_EQ(g_backend.presented, presented + 1);
    EXPECT_NE(err.find("] rewind filmstrip OPEN - guest frozen until it closes"), std::string::npos) << err;
    EXPECT_NE(err.find("] rewind filmstrip CLOSED after 1 pumps - guest resuming\n"), std::string::npos) << err;
}

} // namespace
