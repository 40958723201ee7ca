// The browser inside the game run: its picture through the overlay frame
// pump, keys routed by the event pump, and the modal loop driven by queued
// SDL events on a presentation backend of the test's own.
#include "tests/statemenu/statemenu_support.h"

#include "host/config/config.h"
#include "host/desktop/game_run.h"
#include "host/input/input.h"

#include <string>

namespace {

namespace fs = std::filesystem;

struct fake_backend {
    std::vector<uint32_t> pixels;
    int w = 0, h = 0, presented = 0;
} g_backend;

void begin_frame(int w, int h, uint32_t **pixels, int *pitch)
{
    g_backend.w = w;
    g_backend.h = h;
    g_backend.pixels.assign((size_t)w * h, 0xDEADBEEFu);
    *pixels = g_backend.pixels.data();
    *pitch = w * 4;
}
void present() { g_backend.presented++; }

void push_key(SDL_EventType type, SDL_Keycode key)
{
    SDL_Event ev = {};
    ev.type = type;
    ev.key.key = key;
    ev.key.down = type == SDL_EVENT_KEY_DOWN;
    ASSERT_TRUE(SDL_PushEvent(&ev));
}

class DesktopBrowserTest : public BrowserTest {
protected:
    void SetUp() override
    {
        BrowserTest::SetUp();
        ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS));
        g_run.ops = video_output_ops{};
        g_run.ops.begin_frame = begin_frame;
        g_run.ops.present = present;
        g_backend = fake_backend{};
    }
    void TearDown() override
    {
        g_run.ops = video_output_ops{};
        SDL_Quit();
        BrowserTest::TearDown();
    }
};

TEST_F(DesktopBrowserTest, KeysPickAndCloseWhileThePicturePresents)
{
    open_browser();
    push_key(SDL_EVENT_KEY_DOWN, SDLK_5);
    push_key(SDL_EVENT_KEY_UP, SDLK_5);
    int running = 1;
    g_run.overlay_open = 0;
    g_run.pacer_restart = 0;
    testing::internal::CaptureStderr();
    host_overlay_event_pump(&running, statemenu_key);
    host_overlay_frame_pump();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(statemenu_selection(), 4);
    ASSERT_EQ(g_backend.presented, 1);
    ASSERT_EQ(g_backend.w, 2 * host_base_width());
    ASSERT_EQ(g_backend.h, 2 * host_base_height());
    // The 512 x 448 picture fitted over the doubled frozen frame.
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_EQ(canvas_fit_rect(g_backend.w, g_backend.h, STATEMENU_WIDTH, STATEMENU_HEIGHT, &x, &y, &w, &h), 1);
    EXPECT_EQ(g_backend.pixels[(size_t)y * g_backend.w + x], 0xFF171B25u) << "the header bar";
    EXPECT_EQ(g_backend.pixels[(size_t)(y + h - 1) * g_backend.w + x + w - 1], 0xFF171B25u) << "the footer bar";

    // The modal loop: "q" picks the quick slot, Escape closes.
    push_key(SDL_EVENT_KEY_DOWN, SDLK_Q);
    push_key(SDL_EVENT_KEY_DOWN, SDLK_ESCAPE);
    testing::internal::CaptureStderr();
    host_statemenu_browser(&running);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(running, 1);
    EXPECT_EQ(statemenu_is_open(), 0);
    EXPECT_EQ(statemenu_selection(), 12);
    EXPECT_EQ(g_run.overlay_open, 0);
    EXPECT_EQ(g_run.pacer_restart, 1) << "the after-load steps ran";
    EXPECT_EQ(g_backend.presented, 2);
    EXPECT_NE(err.find("] save-state browser OPEN - guest frozen until it closes (pad B, or Escape/Backspace on the "
                       "keyboard)\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("] save-state browser CLOSED after 1 pumps - guest resuming\n"), std::string::npos) << err;
}

TEST_F(DesktopBrowserTest, AQuitClosesTheBrowserAndEndsTheRun)
{
    open_browser();
    SDL_Event ev = {};
    ev.type = SDL_EVENT_QUIT;
    ASSERT_TRUE(SDL_PushEvent(&ev));
    int running = 1;
    testing::internal::CaptureStderr();
    host_statemenu_browser(&running);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(running, 0);
    EXPECT_EQ(statemenu_is_open(), 0);
    EXPECT_EQ(g_backend.presented, 0);
    EXPECT_NE(err.find("] save-state browser CLOSED after 0 pumps - guest resuming\n"), std::string::npos) << err;
}

// The pixels of a slot's thumbnail file; empty when there is none.
std::vector<uint32_t> thumbnail_pixels(int slot)
{
    std::vector<uint8_t> bytes;
    if (!read_file("saves/save" + std::to_string(slot) + ".sav.thumb", bytes) ||
        bytes.size() != STATEMENU_THUMB_FILE_SIZE)
        return {};
    std::vector<uint32_t> px(STATEMENU_THUMB_W * STATEMENU_THUMB_H);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = le32(bytes, 12 + 4 * i);
    return px;
}

// A save from the browser, then the Save hotkey of the same slot on another
// picture: the slot's thumbnail is the second picture, as the browser then
// shows it. A hotkey save with no picture to take leaves no older one.
TEST_F(BrowserTest, TheSaveHotkeyWritesTheSlotsThumbnailAsTheBrowserDoes)
{
    statemenu_set_frame_source(source);
    g_source_picture.assign(256 * 224, 0x00112233u);
    open_browser();
    statemenu_key('4', 0);
    statemenu_input(kX, 0);
    ASSERT_STREQ(statemenu_status(), "SAVED SLOT 04");
    statemenu_close();
    ASSERT_EQ(thumbnail_pixels(3), std::vector<uint32_t>(128 * 112, 0xFF112233u));

    g_source_picture.assign(256 * 224, 0x00445566u);
    testing::internal::CaptureStdout();
    host_run_action(kAction_Save0 + 3, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "*** Saving slot 3: saves/save3.sav\n");
    EXPECT_EQ(thumbnail_pixels(3), std::vector<uint32_t>(128 * 112, 0xFF445566u));
    open_browser();
    EXPECT_EQ(statemenu_thumb_present(3), 1);

    // No frame source and no picture captured yet: the state is saved and
    // the slot shows no picture rather than an older one.
    statemenu_reset();
    testing::internal::CaptureStdout();
    host_run_action(kAction_Save0 + 3, 1);
    testing::internal::GetCapturedStdout();
    EXPECT_GT(fs::file_size("saves/save3.sav"), 0u);
    EXPECT_FALSE(fs::exists("saves/save3.sav.thumb"));
    open_browser();
    EXPECT_EQ(statemenu_thumb_present(3), 0);
}

} // namespace
