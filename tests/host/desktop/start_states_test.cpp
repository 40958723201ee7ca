// The states a run starts from, Autosave's slot 0 and the in-game
// launcher's resume state, on a ROM that keeps starting 64 KiB DMAs: the
// frames a DMA holds give the APU time by the master clock, so its clock
// runs away from frame count x one frame's share. Such states load at the
// next start; a forged APU clock is refused with its reason and the run
// plays on; a slot 0 the start refused stays on the disk beside the one the
// exit saves.
#include "tests/host/desktop/run_files.h"
#include "tests/host/desktop/run_program.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

const std::string kPlay = std::string(VENDREL_BINARY_DIR) + "/tools/floor_play/floor_play";
const std::string kProbe = std::string(VENDREL_BINARY_DIR) + "/tests/host/ingame_probe";

using run_files::slurp;
using run_files::testdata;
using run_files::write_text;

std::string dma_rom() { return testdata() + "/hostile/slow-dma.sfc"; }
// A ROM whose frames no DMA holds: its APU keeps to the frame count's share.
std::string plain_rom() { return run_files::rom("HelloWorld/HelloWorld"); }

fs::path fresh_dir(const std::string &name) { return run_files::fresh_dir("start-states", name); }

bool has(const std::string &text, const std::string &needle) { return text.find(needle) != std::string::npos; }

// Frames enough for the APU's clock to stray several times further from the
// frame count's share than a state may (16 frames' worth).
constexpr const char *kHeldFrames = "120";

// The runtime block closes a state file, and a snapshot's trailer is one:
// its APU sync pair B starts 18,592 bytes into its 18,608.
constexpr size_t kBlockSize = 18608, kSyncB = 18592;

// apu_sync_b[0] of the block at the file's end moved by 2^32.
std::string forge_sync_target(std::string bytes)
{
    bytes[bytes.size() - kBlockSize + kSyncB + 4] += 1;
    return bytes;
}

program_result play(const fs::path &dir, const std::string &frames, const std::vector<std::string> &extra = {},
                    const std::string &program = kPlay,
                    const std::vector<std::pair<std::string, std::string>> &more_env = {},
                    const std::string &rom = dma_rom())
{
    program_options o;
    o.cwd = dir.string();
    o.env = {{"SDL_VIDEO_DRIVER", "offscreen"}, {"SDL_AUDIO_DRIVER", "dummy"}, {"SDL_VIDEODRIVER", ""},
             {"VENDREL_NO_LAUNCHER", ""},       {"DISPLAY", ""},               {"WAYLAND_DISPLAY", ""},
             {"HOME", dir.string()},            {"ASAN_OPTIONS", "detect_leaks=0"},
             {"VENDREL_RUN_FRAMES", frames}};
    o.env.insert(o.env.end(), more_env.begin(), more_env.end());
    // The programs as built run from a link in the folder, which they anchor to.
    const std::string exe = program == kPlay || program == kProbe ? program_in(dir, program, false).string() : program;
    std::vector<std::string> args = {"/usr/bin/timeout", "120", exe, "--no-launcher", "--config",
                                     (dir / "config.ini").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(rom);
    return run_program(args, o);
}

const char kAutosave[] = "[Graphics]\nOutputMethod = OpenGL\n[General]\nAutosave = 1\nDisableFrameDelay = 1\n";

// slot 0 as a run of kHeldFrames frames with Autosave leaves it.
std::string genuine_autosave(const fs::path &dir, const std::string &rom = dma_rom())
{
    write_text(dir / "config.ini", kAutosave);
    const program_result r = play(dir, kHeldFrames, {}, kPlay, {}, rom);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.out, "*** Saving slot 0: saves/save0.sav\n")) << r.out;
    return slurp(dir / "saves" / "save0.sav");
}

// The resume state the in-game launcher writes at frame kHeldFrames when a
// change needs a restart; the restart is kept from starting (the program
// removes its own copy), so the file stays for the test.
std::string genuine_resume_state(const fs::path &dir, const std::string &rom = dma_rom())
{
    write_text(dir / "config.ini", "[Graphics]\nOutputMethod = OpenGL\n[General]\nDisableFrameDelay = 1\n");
    const fs::path copy = dir / "probe-copy";
    fs::copy_file(kProbe, copy);
    const program_result r = play(dir, "200", {}, copy.string(),
                                  {{"VENDREL_INGAME_LAUNCHER_SELFTEST", kHeldFrames},
                                   {"VENDREL_INGAME_LAUNCHER_SELFTEST_RESTART", ""},
                                   {"INGAME_PROBE", "rate=22050;unlink=1"}},
                                  rom);
    EXPECT_TRUE(has(r.err, "restarting from this moment\n")) << r.err;
    const std::string bytes = slurp(dir / "saves" / "resume.sav");
    fs::remove(dir / "saves" / "resume.sav");
    return bytes;
}

class StartStates : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(kPlay) || !fs::exists(kProbe))
            GTEST_SKIP() << "floor_play or the probe is not built (no SDL3)";
        for (const std::string &rom : {dma_rom(), plain_rom()})
            if (!fs::exists(rom))
                GTEST_SKIP() << "test ROM not found: " << rom;
    }
};

} // namespace

TEST_F(StartStates, AutosaveAndResumeStateOfFramesADmaHeldLoad)
{
    const fs::path dir = fresh_dir("genuine");
    const std::string state = genuine_autosave(dir);
    ASSERT_GT(state.size(), kBlockSize);
    program_result r = play(dir, "5");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.out, "*** Loading slot 0: saves/save0.sav\n")) << r.out;
    EXPECT_FALSE(has(r.out, "not loaded")) << r.out;
    EXPECT_FALSE(fs::exists(dir / "saves" / "save0.sav.refused"));

    const std::string resume = genuine_resume_state(dir);
    ASSERT_GT(resume.size(), kBlockSize);
    const fs::path path = fs::absolute(dir / "resume.sav");
    write_text(path, resume);
    write_text(dir / "config.ini", "[Graphics]\nOutputMethod = OpenGL\n[General]\nDisableFrameDelay = 1\n");
    r = play(dir, "5", {"--resume-state", path.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "] resume state " + path.string() + ": loaded\n")) << r.err;
    EXPECT_FALSE(fs::exists(path)) << "a loaded resume state is deleted";
}

// An APU sync target moved by 2^32 would hold the first frame for billions of
// clocks: it is refused at once, named, and the game starts from power-on.
// The states come from a ROM whose APU keeps to the frame count, so the
// forged target is all that is wrong with them.
TEST_F(StartStates, AForgedSyncTargetIsRefusedWithItsReason)
{
    const fs::path dir = fresh_dir("forged");
    const std::string state = genuine_autosave(dir, plain_rom());
    ASSERT_GT(state.size(), kBlockSize);
    const std::string forged_state = forge_sync_target(state);
    write_text(dir / "saves" / "save0.sav", forged_state);
    program_result r = play(dir, "5", {}, kPlay, {}, plain_rom());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.out, "*** Slot 0 not loaded (runtime block refused: the clocks do not agree: ")) << r.out;
    EXPECT_TRUE(has(r.err, "] exit: RUN_FRAMES reached after 5 frames\n")) << r.err;
    EXPECT_TRUE(slurp(dir / "saves" / "save0.sav.refused") == forged_state);

    const std::string resume = genuine_resume_state(dir, plain_rom());
    ASSERT_GT(resume.size(), kBlockSize);
    const fs::path path = fs::absolute(dir / "resume.sav");
    const std::string forged = forge_sync_target(resume);
    write_text(path, forged);
    r = play(dir, "5", {"--resume-state", path.string()}, kPlay, {}, plain_rom());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "] resume state " + path.string() +
                               ": FAILED to load (kept): runtime block refused: the clocks do not agree: "))
        << r.err;
    EXPECT_TRUE(has(r.err, "] exit: RUN_FRAMES reached after 5 frames\n")) << r.err;
    EXPECT_TRUE(slurp(path) == forged) << "a refused resume state is kept";
}

// Slot 0 that the start refuses, for any reason, moves aside under a name
// that says so, and the log says where; the exit then saves a new slot 0.
TEST_F(StartStates, ARefusedAutosaveSurvivesTheExit)
{
    const fs::path dir = fresh_dir("refused-autosave");
    const std::string state = genuine_autosave(dir);
    ASSERT_GT(state.size(), kBlockSize);
    std::string newer = state, other = state;
    newer[4] = 12; // the format's version
    other.replace(0, 4, "SLP1");
    const struct {
        const char *name;
        std::string bytes;
        const char *reason;
    } rows[] = {
        {"forged clocks", forge_sync_target(state), "runtime block refused: the clocks do not agree: "},
        {"cut short", state.substr(0, state.size() / 2), ""},
        {"newer version", newer, ""},
        {"another cartridge", other, ""},
    };
    const fs::path saves = dir / "saves";
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        for (const auto &entry : fs::directory_iterator(saves))
            if (entry.path().filename().string().rfind("save0", 0) == 0)
                fs::remove(entry.path());
        write_text(saves / "save0.sav", row.bytes);
        const program_result r = play(dir, "5");
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(has(r.out, std::string("*** Slot 0 not loaded (") + row.reason)) << r.out;
        EXPECT_TRUE(has(r.err, "] autosave: slot 0 was not loaded; the refused file is kept as "
                               "saves/save0.sav.refused\n"))
            << r.err;
        EXPECT_TRUE(has(r.err, "] exit: RUN_FRAMES reached after 5 frames\n")) << r.err;
        EXPECT_TRUE(slurp(saves / "save0.sav.refused") == row.bytes);
        const std::string saved = slurp(saves / "save0.sav");
        EXPECT_GT(saved.size(), kBlockSize) << "the exit saves slot 0 anew";
        EXPECT_FALSE(saved == row.bytes);
    }

    // A second refusal keeps the first one's file as well.
    const std::string first = slurp(saves / "save0.sav.refused");
    write_text(saves / "save0.sav", "not a state");
    const program_result r = play(dir, "5");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "the refused file is kept as saves/save0.sav.refused-2\n")) << r.err;
    EXPECT_TRUE(slurp(saves / "save0.sav.refused") == first);
    EXPECT_EQ(slurp(saves / "save0.sav.refused-2"), "not a state");

    // With every name beside it taken the refused file stays where it is,
    // and the exit leaves it alone.
    for (int n = 3; n <= 999; n++)
        write_text(saves / ("save0.sav.refused-" + std::to_string(n)), "");
    write_text(saves / "save0.sav", "still not a state");
    const program_result held = play(dir, "5");
    ASSERT_EQ(held.exit_code, 0) << held.err;
    EXPECT_TRUE(has(held.err, "] autosave: slot 0 was not loaded and cannot be set aside (every name for it is "
                              "taken); saves/save0.sav is not saved over at exit\n"))
        << held.err;
    EXPECT_TRUE(has(held.err, "] autosave: slot 0 not saved: saves/save0.sav holds the state refused at the start\n"))
        << held.err;
    EXPECT_FALSE(has(held.out, "*** Saving slot 0")) << held.out;
    EXPECT_EQ(slurp(saves / "save0.sav"), "still not a state");
}
