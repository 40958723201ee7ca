// --script and the dumps on the test title: floor_play running a small ROM
// of our own that logs both pads every frame into work RAM, so the dumps
// show what the script pressed.
#include "base/hash/hash.h"
#include "tests/host/desktop/run_files.h"
#include "tests/host/desktop/run_program.h"
#include "tests/host/test_files.h"
#include "tests/savestate/layers_rom.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Drives floor_play as a child process and judges it from outside, by its exit code, its log text
// and the files it leaves in the test's folder. A test writes a script or sets the frame dump
// variables, then calls play, which lays out ROM, config and environment in that folder and starts
// the program through run_program. The pad-log ROM turns input into memory: its NMI handler stores
// one record each time it runs, so a work RAM dump tells which buttons the game saw and for how
// long. Other tests compare pictures, with floor_run's or between runs.
const std::string kPlay = std::string(VENDREL_BINARY_DIR) + "/tools/floor_play/floor_play";
const std::string kFloorRun = std::string(VENDREL_BINARY_DIR) + "/tools/floor_run/floor_run";

// LoROM, 2 KiB of SRAM. NMI on with the auto-joypad read; the NMI handler
// waits for the read, stores $4218 and $421A at $1000 + 4 x count and counts
// frames in $0010.
std::vector<uint8_t> pad_log_rom()
{
    // 0xEA is the 65816's NOP, so whatever the program and the header leave untouched is harmless
    // filler.
    std::vector<uint8_t> rom(0x8000, 0xEA);
    std::vector<uint8_t> code;
    auto emit = [&](std::initializer_list<int> bytes) {
        for (int b : bytes)
            code.push_back((uint8_t)b);
    };
    // The register widths matter here. CLC XCE leaves emulation mode, without which REP could not
    // widen anything; 16-bit index registers let LDX take $1FFF for the stack. SEP #$20 then
    // narrows the accumulator, because the LDA instructions that follow carry one-byte operands:
    // with a wide accumulator the CPU would swallow the next opcode as operand.
    emit({0x78, 0x18, 0xFB, 0xC2, 0x30, 0xA2, 0xFF, 0x1F, 0x9A, 0xE2, 0x20}); // SEI CLC XCE REP LDX TXS SEP
    emit({0xA9, 0x0F, 0x8D, 0x00, 0x21, 0xA9, 0x81, 0x8D, 0x00, 0x42});       // screen on, NMI + joypad
    // A branch to itself (0xFE is -2): from here on the NMI handler does all the work.
    emit({0x80, 0xFE});                                                       // BRA *
    // The handler's offset in the image, taken before its bytes are emitted: 11 + 10 + 2 = 23.
    // Code added above moves it along by itself.
    const size_t nmi = code.size();
    // REP comes before the pushes so that they are 16 bits wide like the pulls at the end; RTI
    // brings back the main loop's narrow accumulator. Reading $4210 acknowledges the NMI.
    emit({0xC2, 0x30, 0x48, 0xDA, 0xAD, 0x10, 0x42}); // REP #$30 PHA PHX LDA $4210
    const size_t wait = code.size();
    // Bit 0 of $4212 is set while the automatic joypad read is under way, and the pad registers
    // are not final until it clears. The accumulator is 16 bits wide here, hence two operand bytes
    // for AND.
    emit({0xAD, 0x12, 0x42, 0x29, 0x01, 0x00}); // LDA $4212 AND #1
    // BNE back to the wait. The displacement counts from the byte after this two-byte branch: wait
    // is 30 and the size here is 36, so 30 - 38 = -8, stored as 0xF8.
    emit({0xD0, (int)(uint8_t)(wait - (code.size() + 2))});
    // Two shifts multiply the count by the record's four bytes: at count 3, X is 12 and the pads
    // go to $100C and $100E.
    emit({0xA5, 0x10, 0x0A, 0x0A, 0xAA});             // LDA $10 ASL ASL TAX
    emit({0xAD, 0x18, 0x42, 0x9D, 0x00, 0x10});       // LDA $4218 STA $1000,X
    emit({0xAD, 0x1A, 0x42, 0x9D, 0x02, 0x10});       // LDA $421A STA $1002,X
    // The count goes up after both stores, so $0010 tells how many records are complete. The
    // records grow up from $1000 towards the stack, which grows down from $1FFF, so a run must
    // stay well short of 1,024 logged frames.
    emit({0xE6, 0x10, 0xFA, 0x68, 0x40});             // INC $10 PLX PLA RTI
    for (size_t i = 0; i < code.size(); i++)
        rom[i] = code[i];
    // The title is padded with spaces to the 21 characters a SNES header holds.
    demo_rom_header(rom, "VENDREL PAD LOG      ", 0x02, 0x01, nmi);
    return rom;
}

fs::path fresh_dir(const std::string &name) { return fresh_test_dir("script-run", name); }
std::string slurp(const fs::path &p) { return file_bytes(p); }

// Binary mode keeps ROM bytes and newlines as they are. The temporary stream closes at the end of
// the statement, so the text is on disk before a child is started to read it.
void write_file(const fs::path &p, const std::string &text) { std::ofstream(p, std::ios::binary) << text; }

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// floor_play in the folder with the pad-log ROM, offscreen, no audio.
program_result play(const fs::path &dir, const std::vector<std::string> &args,
                    const std::vector<std::pair<std::string, std::string>> &env = {}, std::string rom_path = "")
{
    // Without a ROM of the caller's, the pad-log ROM is written into the folder and used.
    if (rom_path.empty()) {
        const std::vector<uint8_t> rom = pad_log_rom();
        rom_path = (dir / "padlog.sfc").string();
        write_file(rom_path, std::string(rom.begin(), rom.end()));
    }
    write_file(dir / "config.ini", "[Graphics]\nOutputMethod = OpenGL\n[Sound]\nEnableAudio = 0\n");
    program_options o;
    o.cwd = dir.string();
    // An empty value unsets the variable in the child, so a display, dump folder or frame limit in
    // the developer's own environment does not reach the run.
    o.env = {{"SDL_VIDEO_DRIVER", "offscreen"}, {"SDL_AUDIO_DRIVER", "dummy"}, {"SDL_VIDEODRIVER", ""},
             {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"HOME", dir.string()}, {"ASAN_OPTIONS", "detect_leaks=0"},
             {"VENDREL_DUMP_DIR", ""}, {"VENDREL_RUN_FRAMES", ""}};
    // The child applies the pairs in order, so the caller's come last and win: VENDREL_DUMP_DIR is
    // first unset above, then set again by a test that wants dumps.
    for (const auto &kv : env)
        o.env.push_back(kv);
    // run_program uses execv, which does not search PATH, hence the full path of timeout. A run
    // that hangs is stopped after 120 seconds and comes back with timeout's own 124, which is
    // neither the 0 nor the 3 the tests expect.
    std::vector<std::string> argv = {"/usr/bin/timeout", "120", program_in(dir, kPlay, false).string(), "--config",
                                     (dir / "config.ini").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(rom_path);
    return run_program(argv, o);
}

// Reads a little-endian word: bytes 80 00 give 0x0080, bytes 00 80 give 0x8000. The casts to
// uint8_t keep a byte of 0x80 or more from being sign-extended into the high half. There is no
// bounds check, so callers assert the dump's size first.
uint16_t word_at(const std::string &wram, size_t offset)
{
    return (uint16_t)((uint8_t)wram[offset] | (uint8_t)wram[offset + 1] << 8);
}

// Gives the shell's wait status, which is 0 only when the command ran and succeeded. The text goes
// through the shell, so callers put paths in single quotes.
int run_tool(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

class ScriptRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test's body from running.
        if (!fs::exists(kPlay))
            GTEST_SKIP() << "floor_play is not built (no SDL3)";
    }
};

} // namespace

TEST_F(ScriptRun, ThePadsTheScriptPressesReachTheGame)
{
    const fs::path dir = fresh_dir("pads");
    // Taken as work RAM offsets, the first poke lies far outside the 128 KiB and the second on its
    // last byte; the run must still reach its quit.
    write_file(dir / "s.txt", "poke FFFFFFF0 00\npoke 1FFFF 0011\n"
                              "wait 2\npress a 3\npress b\npress p2:start\nwait 3\nturbo on\ndump pads\nquit\n");
    program_result r = play(dir, {"--script", (dir / "s.txt").string()}, {{"VENDREL_DUMP_DIR", dir.string()}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "script: loaded 6 entries from '")) << r.err;
    // Frame 13 is the sum of the script: wait 2, A for 3 and one released, B and one released,
    // Start and one released, wait 3, so 2 + 4 + 2 + 2 + 3. Turbo, dump and quit take no frame of
    // their own.
    EXPECT_TRUE(has(r.err, "script f=13 turbo on\nscript f=13 dump pads ok\nscript f=13 quit\n")) << r.err;
    EXPECT_TRUE(has(r.err, "] exit: script quit after 13 frames\n")) << r.err;

    const std::string wram = slurp(dir / "pads.wram.bin");
    ASSERT_EQ(wram.size(), 131072u);
    const int logged = word_at(wram, 0x10);
    ASSERT_GE(logged, 8) << "the game logged too few frames";
    // The records are lined up on the first press rather than on a fixed frame number, so the
    // count of idle frames before it does not matter.
    int first = -1;
    for (int i = 0; i < logged && first < 0; ++i)
        if (word_at(wram, 0x1000 + 4 * i))
            first = i;
    ASSERT_GE(first, 0) << "no press reached the game";
    // The seven records compared below must all lie within the logged ones.
    ASSERT_LE(first + 7, logged);
    // The game's first frame logs nothing (its NMI is not on yet), hence the
    // wait. A on three frames, nothing, B, nothing, then Start on pad 2 alone.
    const uint16_t pad1[] = {0x0080, 0x0080, 0x0080, 0, 0x8000, 0, 0};
    // In the pad words A is 0x0080, B is 0x8000 and Start is 0x1000. The zeros here also show that
    // a press without p2: leaves pad 2 alone.
    const uint16_t pad2[] = {0, 0, 0, 0, 0, 0, 0x1000};
    for (int k = 0; k < 7; ++k) {
        // If first is 2, k = 4 reads $1018 for pad 1, where B is expected, and $101A for pad 2.
        EXPECT_EQ(word_at(wram, 0x1000 + 4 * (first + k)), pad1[k]) << k;
        EXPECT_EQ(word_at(wram, 0x1002 + 4 * (first + k)), pad2[k]) << k;
    }

    // The state dump's files, read by ImageMagick and jq.
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("pads.", 0) == 0)
            names.push_back(e.path().filename().string());
    // A directory iterator gives no fixed order. The list must match exactly, so an added or
    // missing dump file fails the test.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"pads.apu.tsv", "pads.cgram.bin", "pads.dma.tsv", "pads.fb.bgrx",
                                               "pads.fb.bmp", "pads.info.json", "pads.oam.bin", "pads.ppuw.tsv",
                                               "pads.regs.json", "pads.sram.bin", "pads.vram.bin",
                                               "pads.wram.bin"}));
    // A 54-byte header and 256 x 224 pixels of three bytes; rows of 768 bytes need no padding.
    EXPECT_EQ(fs::file_size(dir / "pads.fb.bmp"), 172086u);
    EXPECT_EQ(fs::file_size(dir / "pads.sram.bin"), 2048u);
    if (fs::exists("/usr/bin/identify")) {
        EXPECT_EQ(run_tool("/usr/bin/identify '" + (dir / "pads.fb.bmp").string() + "'"), 0);
    }
    if (fs::exists("/usr/bin/jq")) {
        for (const char *json : {"pads.regs.json", "pads.info.json"})
            EXPECT_EQ(run_tool("/usr/bin/jq -e . '" + (dir / json).string() + "'"), 0) << json;
    }
}

TEST_F(ScriptRun, AWaitThatRunsOutEndsTheRunWithThree)
{
    const fs::path dir = fresh_dir("timeout");
    // The pad-log ROM writes only its counter, its records and its stack, all in the first 8 KiB,
    // so 1FFF0 never becomes 1 and the five frames run out before quit is reached.
    write_file(dir / "s.txt", "until 1FFF0 == 1 5\nquit\n");
    program_result r = play(dir, {"--script", (dir / "s.txt").string()});
    EXPECT_EQ(r.exit_code, 3) << r.err;
    EXPECT_TRUE(has(r.err, "script f=5 until 1FFF0 timed out after 5 frames\n")) << r.err;
    EXPECT_TRUE(has(r.err, "] exit: script until timed out after 5 frames\n")) << r.err;

    // A malformed turbo line ends it the same way, before any frame.
    write_file(dir / "s.txt", "turbo maybe\npress a\n");
    r = play(dir, {"--script", (dir / "s.txt").string()});
    EXPECT_EQ(r.exit_code, 3) << r.err;
    EXPECT_TRUE(has(r.err, "script: expected 'turbo on' or 'turbo off': turbo maybe\n")) << r.err;
    EXPECT_TRUE(has(r.err, "] exit: script until timed out after 0 frames\n")) << r.err;
}

TEST_F(ScriptRun, LoadstateTwelveLoadsTheQuickSlot)
{
    const fs::path dir = fresh_dir("quick");
    write_file(dir / "s.txt", "wait 5\nsavestate 12\nwait 20\nloadstate 12\ndump after\nquit\n");
    program_result r = play(dir, {"--script", (dir / "s.txt").string()}, {{"VENDREL_DUMP_DIR", dir.string()}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.out, "*** Saving slot 12: saves/savequick.sav\n")) << r.out;
    EXPECT_TRUE(has(r.out, "*** Loading slot 12: saves/savequick.sav\n")) << r.out;
    // The log names a relative path; it lands here because play makes the test's folder the
    // working folder.
    EXPECT_TRUE(fs::exists(dir / "saves" / "savequick.sav"));
    // Saved after 5 frames, 31 run in all: the load took the count back.
    const std::string wram = slurp(dir / "after.wram.bin");
    ASSERT_EQ(wram.size(), 131072u);
    const int counted = word_at(wram, 0x10);
    EXPECT_GE(counted, 5);
    // The upper bound is what proves the load: the 20 frames waited after the save would otherwise
    // have carried the counter past 10.
    EXPECT_LE(counted, 10) << r.err;
}

TEST_F(ScriptRun, TheFrameDumpAndTheFrameBmpSeriesFollowTheFrames)
{
    const fs::path dir = fresh_dir("framedump");
    // There is no script to quit here, so VENDREL_RUN_FRAMES ends the run after three frames.
    program_result r = play(dir, {"--framedump", (dir / "fd").string()},
                            {{"VENDREL_RUN_FRAMES", "3"}, {"VENDREL_FRAMEDUMP_PIXELS", "1"},
                             {"VENDREL_FRAMEDUMP_VIDEO", "1"}, {"VENDREL_FRAME_BMP_DIR", dir.string()},
                             {"VENDREL_FRAME_BMP_STEP", "2"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "framedump: writing to '" + (dir / "fd").string() + "' frames 0..4294967295\n"))
        << r.err;
    for (int f = 0; f < 3; ++f) {
        char stem[32];
        std::snprintf(stem, sizeof stem, "frame_%06d", f);
        const fs::path base = dir / "fd" / stem;
        const std::string wram = slurp(base.string() + "_wram.bin");
        ASSERT_EQ(wram.size(), 131072u) << stem;
        char crc[16];
        // The checksum is worked out from the dumped file itself, so the JSON and the memory image
        // must come from the same moment.
        std::snprintf(crc, sizeof crc, "0x%08X", crc32_buffer(wram.data(), wram.size()));
        EXPECT_TRUE(has(slurp(base.string() + ".json"), std::string("\"crc32_wram\": \"") + crc + "\"")) << stem;
        // These pictures have four bytes a pixel, unlike the three of the script's state dump.
        EXPECT_EQ(fs::file_size(base.string() + ".bmp"), 54u + 256 * 224 * 4) << stem;
        EXPECT_EQ(fs::file_size(base.string() + "_vram.bin"), 65536u) << stem;
        EXPECT_EQ(fs::file_size(base.string() + "_cgram.bin"), 512u) << stem;
        if (fs::exists("/usr/bin/jq")) {
            EXPECT_EQ(run_tool("/usr/bin/jq -e . '" + base.string() + ".json'"), 0) << stem;
            EXPECT_EQ(run_tool("/usr/bin/jq -e . '" + base.string() + "_ppu.json'"), 0) << stem;
        }
        if (fs::exists("/usr/bin/identify")) {
            EXPECT_EQ(run_tool("/usr/bin/identify '" + base.string() + ".bmp'"), 0) << stem;
        }
    }
    // Three frames are numbered 0 to 2, so a file numbered 3 would mean one too many.
    EXPECT_FALSE(fs::exists(dir / "fd" / "frame_000003.json"));
    // The series: frames 0 and 2 of the plain picture.
    EXPECT_EQ(fs::file_size(dir / "frame_000000.bmp"), 54u + 256 * 224 * 4);
    EXPECT_TRUE(fs::exists(dir / "frame_000002.bmp"));
    EXPECT_FALSE(fs::exists(dir / "frame_000001.bmp"));
}

TEST_F(ScriptRun, TheStateDumpHoldsThePictureTheFloorDraws)
{
    const std::string rom = run_files::rom("HelloWorld/HelloWorld");
    if (!fs::exists(rom) || !fs::exists(kFloorRun))
        GTEST_SKIP() << "HelloWorld or floor_run missing";
    const fs::path dir = fresh_dir("picture");
    write_file(dir / "s.txt", "wait 60\ndump shot\nquit\n");
    program_result r = play(dir, {"--script", (dir / "s.txt").string()}, {{"VENDREL_DUMP_DIR", dir.string()}}, rom);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Sixty frames have run when the dump is written.
    program_result f = run_program({kFloorRun, rom, "--frames", "60", "--ppm", (dir / "floor.ppm").string()});
    ASSERT_EQ(f.exit_code, 0) << f.err;
    const std::string ppm = slurp(dir / "floor.ppm");
    const std::string header = "P6\n256 224\n255\n";
    // The header's length is the offset of the first pixel below, so it has to match to the byte.
    ASSERT_EQ(ppm.substr(0, header.size()), header);
    const std::string raw = slurp(dir / "shot.fb.bgrx"), bmp = slurp(dir / "shot.fb.bmp");
    ASSERT_EQ(raw.size(), 256u * 224 * 4);
    ASSERT_EQ(bmp.size(), 172086u);
    long differing = 0;
    for (size_t y = 0; y < 224; ++y)
        for (size_t x = 0; x < 256; ++x) {
            // Three layouts of one pixel: the PPM is RGB from the top row down, the raw dump BGR
            // with a fourth byte that is not compared, the BMP BGR from the bottom row up. The top
            // left pixel is thus at 54 + 223 x 768 = 171318 in the BMP, at the start of its last
            // row.
            const char *rgb = ppm.data() + header.size() + (y * 256 + x) * 3;
            const char *bgrx = raw.data() + (y * 256 + x) * 4;
            const char *bgr = bmp.data() + 54 + ((223 - y) * 256 + x) * 3;
            if (bgrx[0] != rgb[2] || bgrx[1] != rgb[1] || bgrx[2] != rgb[0] || bgr[0] != rgb[2] ||
                bgr[1] != rgb[1] || bgr[2] != rgb[0])
                ++differing;
        }
    // One count at the end, rather than a check for each of the 57,344 pixels, keeps a failure
    // readable.
    EXPECT_EQ(differing, 0);
}

// The script's reset is the console's: HelloWorld starts again from its
// reset vector, and sixty frames later its picture is the one from before.
TEST_F(ScriptRun, AResetStartsTheGameAgainAndItsPictureComesBack)
{
    const std::string rom = run_files::rom("HelloWorld/HelloWorld");
    if (!fs::exists(rom))
        GTEST_SKIP() << "HelloWorld missing";
    const fs::path dir = fresh_dir("reset");
    write_file(dir / "s.txt", "wait 60\ndump before\nreset\nwait 60\ndump after\nquit\n");
    program_result r = play(dir, {"--script", (dir / "s.txt").string()}, {{"VENDREL_DUMP_DIR", dir.string()}}, rom);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "] console reset\n")) << r.err;
    EXPECT_TRUE(has(r.err, " dump after ok\n")) << r.err;
    const std::string before = slurp(dir / "before.fb.bgrx"), after = slurp(dir / "after.fb.bgrx");
    ASSERT_EQ(before.size(), 256u * 224 * 4);
    // Two screens filled with a single byte value would also compare equal below, so the picture
    // must hold a byte unlike its first.
    EXPECT_NE(before.find_first_not_of(before[0]), std::string::npos) << "HelloWorld's text is on the screen";
    // Comparing inside EXPECT_TRUE keeps a failure from printing 229,376 bytes of picture twice.
    EXPECT_TRUE(after == before) << "the picture before the reset comes back after it";
}

// Turbo draws one frame in sixteen: on a screen that scrolls every frame,
// the picture eight frames after the 32nd is the 32nd's, while the machine
// is where the same frames drawn one by one leave it.
TEST_F(ScriptRun, TurboShowsEverySixteenthPictureAndTheGameGoesOnTheSame)
{
    const fs::path dir = fresh_dir("turbo");
    const std::vector<uint8_t> layers = layers_rom();
    const std::string rom = (dir / "layers.sfc").string();
    write_file(rom, std::string(layers.begin(), layers.end()));
    // Each name is also the dump's name in its script, and the checks below find the files by it,
    // so the two must be changed together.
    const struct {
        const char *name, *script;
    } runs[] = {
        {"drawn32", "wait 32\ndump drawn32\nquit\n"},
        {"drawn40", "wait 40\ndump drawn40\nquit\n"},
        {"turbo40", "turbo on\nwait 40\ndump turbo40\nquit\n"},
    };
    // Each run is a new process started from power-on; they share the folder, and their different
    // dump names keep them from overwriting one another.
    for (const auto &run : runs) {
        write_file(dir / "s.txt", run.script);
        program_result r = play(dir, {"--script", (dir / "s.txt").string()}, {{"VENDREL_DUMP_DIR", dir.string()}}, rom);
        ASSERT_EQ(r.exit_code, 0) << run.name << "\n" << r.err;
        ASSERT_TRUE(has(r.err, std::string(" dump ") + run.name + " ok\n")) << r.err;
    }
    const std::string drawn32 = slurp(dir / "drawn32.fb.bgrx"), drawn40 = slurp(dir / "drawn40.fb.bgrx");
    ASSERT_EQ(drawn32.size(), 256u * 224 * 4);
    // On a still screen the next check would pass even if turbo drew every frame.
    ASSERT_NE(drawn32, drawn40) << "the screen moves";
    EXPECT_TRUE(slurp(dir / "turbo40.fb.bgrx") == drawn32) << "the 32nd picture, the last turbo drew";
    const std::string wram = slurp(dir / "drawn40.wram.bin");
    ASSERT_EQ(wram.size(), 131072u);
    EXPECT_TRUE(slurp(dir / "turbo40.wram.bin") == wram) << "the game went on as with every frame drawn";
}
