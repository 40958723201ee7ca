// A console reset while the audio device plays: the probe resets the
// machine over and over, the S-DSP ring full enough to play, while SDL's
// audio thread (the dummy driver) pulls samples through the host's callback.
// Under ThreadSanitizer a reset that touched the ring or the mixer outside
// the emulation lock shows as a data race.
#include "tests/host/desktop/run_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

const std::string kAudioProbe = std::string(VENDREL_BINARY_DIR) + "/tests/host/audio_probe";

} // namespace

TEST(ResetThreads, AResetWaitsForTheAudioCallback)
{
    if (!std::filesystem::exists(kAudioProbe))
        GTEST_SKIP() << "audio_probe is not built (no SDL3)";
    program_options o;
    o.env = {{"SDL_AUDIO_DRIVER", "dummy"}, {"SDL_VIDEO_DRIVER", "offscreen"}, {"VENDREL_NO_LAUNCHER", ""}};
    const program_result r = run_program({kAudioProbe, "48000", "100", "resets"}, o);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("ThreadSanitizer"), std::string::npos) << r.err;
    const size_t at = r.out.find("resets ");
    int resets = 0;
    ASSERT_NE(at, std::string::npos) << r.out;
    ASSERT_EQ(std::sscanf(r.out.c_str() + at, "resets %d", &resets), 1) << r.out;
    EXPECT_GT(resets, 10) << r.out;
    EXPECT_NE(r.err.find("first audio callback"), std::string::npos) << r.err;
}
