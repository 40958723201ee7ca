// Run-ahead through the floor game module: the picture shown is the one a
// plain run draws two frames later, the machine's course is unchanged, the
// hidden frames' render-skip pattern and what comes back after each
// iteration, the frame hook's phases, the settings and the three ways it
// switches itself off.
#include "tests/savestate/state_support.h"

#include <array>

#include "base/hash/hash.h"
#include "core/machine/machine.h"
#include "host/savestate/runahead.h"

namespace {

// Drives run-ahead one host frame at a time and compares it with plain runs of the same ROM. An
// iteration runs the real frame, calls the hook with phase 0, takes a snapshot, runs the
// look-ahead frames, calls the hook with phase 1 to show the last one, and rolls back. The hook
// and the title's callbacks record into globals, which tests clear before an iteration and check
// after it. The frame count and the hook outlast a test, so the fixture sets both up and resets
// them.
struct hook_log {
    std::vector<int> phases;
    uint32_t frame_at_phase0 = 0;
    uint32_t sample_index_at_phase0 = 0;
    std::vector<uint8_t> skips; // the render-skip flag at each phase
};
hook_log g_log;

// The host's part: the real frame is drawn hidden before the snapshot, the
// frame to show is drawn with its picture after the look-ahead.
void frame_hook(void *, int phase)
{
    g_log.phases.push_back(phase);
    g_log.skips.push_back(g_snes->render_skip);
    if (phase == 0) {
        // The values the rollback has to bring back, taken after the real frame and before the
        // look-ahead.
        g_log.frame_at_phase0 = snes_frame_counter();
        g_log.sample_index_at_phase0 = snes_dsp_sample_index_get();
    }
    floor_game_draw(phase == 1);
}

// One entry for each frame the guest runs, while g_log.skips has one for each draw; the two differ
// for the real frame.
std::vector<uint8_t> g_skips;
void recording_frame()
{
    g_skips.push_back(g_snes->render_skip);
    floor_game_info.run_frame();
}

uint32_t picture_crc() { return crc32_buffer(floor_game_pixels(), 256u * 224u * 4u); }

// What a state trace line holds: frame, registers, work RAM and VRAM.
std::array<uint32_t, 4> trace_line()
{
    // As an array the four values compare with one ==, so a single check covers the whole line.
    return {snes_frame_counter(), crc32_buffer(g_cpu, 24), crc32_buffer(g_ram, SNES_WRAM_SIZE),
            crc32_buffer(floor_game_vram(), 65536)};
}

class RunaheadTest : public ::testing::Test {
protected:
    game_info info = floor_game_info;
    void SetUp() override
    {
        // Changing the count prints a line to stderr; capturing it keeps the test output quiet.
        testing::internal::CaptureStderr();
        runahead_set_frames(0);
        testing::internal::GetCapturedStderr();
        runahead_set_frame_hook(frame_hook, nullptr);
        g_log = hook_log{};
        g_skips.clear();
    }
    void TearDown() override
    {
        testing::internal::CaptureStderr();
        runahead_set_frames(0);
        runahead_free();
        testing::internal::GetCapturedStderr();
        runahead_set_frame_hook(nullptr, nullptr);
        // The environment belongs to the whole process, so a value left here would reach later
        // tests.
        unsetenv("VENDREL_RUNAHEAD");
        // info is a member and goes away with the fixture, so the shared floor info is attached in
        // its place first.
        snes_attach_game_info(&floor_game_info);
    }
    void set_frames(int n)
    {
        testing::internal::CaptureStderr();
        runahead_set_frames(n);
        testing::internal::GetCapturedStderr();
    }
};

TEST_F(RunaheadTest, SettingsAndTheEnvironment)
{
    // The rows run in order, each starting from the count the one before left. 9 is held to 4 and
    // -3 to 0, text that is no number gives 0, and the second "2" prints nothing because the count
    // is already 2.
    struct row {
        const char *value;
        int frames;
        const char *printed;
    } rows[] = {
        {"9", 4, "[runahead] 4 frame(s)\n"},       {"-3", 0, "[runahead] 0 frame(s) (off)\n"},
        {"2", 2, "[runahead] 2 frame(s)\n"},       {"2", 2, ""},
        {"abc", 0, "[runahead] 0 frame(s) (off)\n"}, {"", 0, ""} /* unset or empty: unchanged */,
    };
    set_frames(1);
    for (const row &r : rows) {
        setenv("VENDREL_RUNAHEAD", r.value, 1);
        testing::internal::CaptureStderr();
        runahead_init_from_env();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.printed) << r.value;
        EXPECT_EQ(runahead_frames(), r.frames) << r.value;
    }
    set_frames(3);
    testing::internal::CaptureStderr();
    runahead_set_frames(3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the same count twice prints once";
}

TEST_F(RunaheadTest, PictureIsTwoFramesAheadAndTheCourseUnchanged)
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> roms = {{"demo", demo_rom()}};
    std::vector<uint8_t> wave;
    // The second ROM is used only when its file can be read; the demo ROM runs either way.
    if (read_file(testdata_dir() + "/roms/peterlemon/PPU/HDMA/WaveHDMA/WaveHDMA.sfc", wave))
        roms.emplace_back("WaveHDMA", wave);
    constexpr int kFrames = 40;
    for (const auto &[name, rom] : roms) {
        SCOPED_TRACE(name);
        // The plain run: picture and trace after every frame.
        start_game(&floor_game_info, rom, 0);
        std::vector<uint32_t> pictures;
        std::vector<std::array<uint32_t, 4>> plain;
        // Two frames more than the run-ahead loop, because its last pass, i = 39, looks up
        // pictures[41].
        for (int i = 0; i < kFrames + 2; i++) {
            floor_game_run(1, 1);
            pictures.push_back(picture_crc());
            plain.push_back(trace_line());
        }
        size_t distinct = 0;
        // Counts changes between neighbouring frames. With a still picture, a run that never
        // looked ahead would pass as well.
        for (size_t i = 1; i < pictures.size(); i++)
            distinct += pictures[i] != pictures[i - 1];
        EXPECT_GT(distinct, 10u) << "the pictures must move for this to show anything";

        start_game(&floor_game_info, rom, 0);
        set_frames(2);
        for (int i = 0; i < kFrames; i++) {
            ASSERT_EQ(runahead_run_frame(0), 1);
            // With i = 0 the guest has run frame 1 for real and the picture shown is that of frame
            // 3, pictures[2], while the trace must still match frame 1, plain[0].
            EXPECT_EQ(picture_crc(), pictures[(size_t)i + 2]) << "after frame " << i + 1;
            EXPECT_EQ(trace_line(), plain[(size_t)i]) << "after frame " << i + 1;
        }
    }
}

TEST_F(RunaheadTest, RenderSkipPatternAndWhatComesBack)
{
    info.run_frame = recording_frame;
    start_game(&info, demo_rom(), 5);
    for (int frames : {3, 1}) {
        SCOPED_TRACE(frames);
        set_frames(frames);
        for (int iteration = 0; iteration < 3; iteration++) {
            // The recorders only append, so each iteration starts with empty lists.
            g_skips.clear();
            g_log.phases.clear();
            g_log.skips.clear();
            ASSERT_EQ(runahead_run_frame(0), 1);
            // With three frames the real one runs unskipped, two look-ahead frames are hidden and
            // the last is drawn. With one, the only look-ahead frame is also the last, so no frame
            // runs with the flag set.
            const std::vector<uint8_t> want = frames == 3 ? std::vector<uint8_t>{0, 1, 1, 0}
                                                          : std::vector<uint8_t>{0, 0};
            EXPECT_EQ(g_skips, want) << "the real frame, then the look-ahead";
            EXPECT_EQ(g_log.phases, (std::vector<int>{0, 1}));
            // The flag is set only around the real frame's draw: the frame itself ran with 0, as
            // g_skips shows.
            EXPECT_EQ(g_log.skips, (std::vector<uint8_t>{1, 0})) << "the real frame's draw is hidden";
            EXPECT_EQ(snes_frame_counter(), g_log.frame_at_phase0);
            EXPECT_EQ(snes_dsp_sample_index_get(), g_log.sample_index_at_phase0);
            EXPECT_EQ(g_snes->render_skip, 0);
            EXPECT_EQ(snes_audio_muted(), 0);
        }
    }
    EXPECT_GT(runahead_buffer_capacity(), 0u);
}

size_t g_refuse_left;
size_t refusing_extra_size()
{
    // Answers 0, which makes the snapshot fail, as many times as the test asked for, and 1 from
    // then on. A failed attempt uses up one refusal.
    if (g_refuse_left) {
        g_refuse_left--;
        return 0;
    }
    return 1;
}

TEST_F(RunaheadTest, RefusalsInARowSwitchItOff)
{
    info.state_extra_size = refusing_extra_size;
    // Either side of the limit: 119 refusals in a row leave run-ahead on without a message, the
    // 120th switches it off.
    for (size_t refusals : {119u, 120u}) {
        SCOPED_TRACE(refusals);
        start_game(&info, demo_rom(), 2);
        set_frames(2);
        // Set after the start-up calls, so that they cannot use up refusals meant for the loop.
        g_refuse_left = refusals;
        testing::internal::CaptureStderr();
        for (size_t i = 0; i < refusals; i++) {
            g_log.phases.clear();
            ASSERT_EQ(runahead_run_frame(0), 1);
            EXPECT_EQ(g_log.phases, std::vector<int>{1}) << "no snapshot, phase 1 only";
        }
        const std::string err = testing::internal::GetCapturedStderr();
        if (refusals == 120) {
            EXPECT_EQ(err, "[runahead] this build cannot rewind the game's execution position; disabling run-ahead\n");
            EXPECT_EQ(runahead_frames(), 0);
            // The 120th call itself still returned 1; from the next one on the answer is 0.
            EXPECT_EQ(runahead_run_frame(0), 0);
        } else {
            EXPECT_EQ(err, "");
            EXPECT_EQ(runahead_frames(), 2);
            g_log.phases.clear();
            testing::internal::CaptureStderr();
            ASSERT_EQ(runahead_run_frame(0), 1);
            testing::internal::GetCapturedStderr();
            EXPECT_EQ(g_log.phases, (std::vector<int>{0, 1})) << "the next answer resets the count";
        }
    }
}

// Even calls are allowed and odd ones refused, so counting from 0 the save passes and the
// rollback's load fails.
int g_allow_calls;
// Allows the snapshot's save, refuses its load.
int save_only() { return (g_allow_calls++ % 2) == 0; }

TEST_F(RunaheadTest, NoFrameHookAndAFailedRollbackSwitchItOff)
{
    start_game(&floor_game_info, demo_rom(), 2);
    set_frames(2);
    runahead_set_frame_hook(nullptr, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(runahead_run_frame(0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[runahead] host provided no frame capture; disabling run-ahead\n");
    EXPECT_EQ(runahead_frames(), 0);

    // The step before left the count at 0, so both the hook and the count are set again.
    runahead_set_frame_hook(frame_hook, nullptr);
    info.state_allowed = save_only;
    snes_attach_game_info(&info);
    set_frames(3);
    g_allow_calls = 0;
    const uint32_t frame = snes_frame_counter();
    testing::internal::CaptureStderr();
    // The result is 1 although the rollback failed, because the real frame has been run and shown.
    EXPECT_EQ(runahead_run_frame(0), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[runahead] snapshot buffer is 1067188 bytes\n"
              "[runahead] rollback load FAILED; disabling run-ahead (the guest has advanced 3 extra frame(s))\n");
    EXPECT_EQ(runahead_frames(), 0);
    // One real and three look-ahead frames have run, yet the counter shows only the real one.
    EXPECT_EQ(snes_frame_counter(), frame + 1) << "the counter is put back all the same";
    EXPECT_EQ(snes_audio_muted(), 0);
}

} // namespace
