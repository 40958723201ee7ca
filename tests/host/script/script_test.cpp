// The script runner frame by frame: the parser's commands and messages, the
// button syntax, the timing of timed and immediate entries, pokes and the
// actions it asks of the running game.
#include "host/script/script.h"
#include "core/snes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "tests/support/test_folders.h"

namespace fs = std::filesystem;

namespace {

struct calls {
    std::vector<std::pair<int, int>> states; // op, slot
    int after_loads = 0, resets = 0;
    std::vector<std::pair<int, int>> actions;
    std::vector<int> turbo;
    int renderer_new = 0;
};
calls g_calls;

script_host recording_host()
{
    script_host h = {};
    h.state_command = [](int op, int slot) { g_calls.states.push_back({op, slot}); };
    h.after_state_load = [] { g_calls.after_loads++; };
    h.console_reset = [] { g_calls.resets++; };
    h.run_action = [](int action, int pressed) {
        g_calls.actions.push_back({action, pressed});
        g_calls.renderer_new ^= 1;
    };
    h.set_turbo = [](int on) { g_calls.turbo.push_back(on); };
    h.renderer_is_new = [] { return g_calls.renderer_new; };
    return h;
}

// A folder per test: ctest runs the cases of this program side by side.
fs::path scratch()
{
    return test_folders::made_in_build(fs::path("script") /
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

struct run_result {
    std::vector<uint32_t> pads; // per frame
    std::vector<int> results;
    uint32_t ports = 0;
    std::string err;
};

// Loads the text and steps it for the frames; before each step the hook may
// change work RAM as the game would.
run_result run_script(const std::string &text, int frames, void (*before)(int frame) = nullptr)
{
    g_calls = calls{};
    std::memset(g_ram, 0, SNES_WRAM_SIZE);
    const fs::path path = scratch() / "s.txt";
    std::ofstream(path, std::ios::binary) << text;
    const script_host host = recording_host();
    script_set_host(&host);
    testing::internal::CaptureStderr();
    script_load(path.string().c_str());
    run_result r;
    for (int f = 0; f < frames; ++f) {
        if (before)
            before(f);
        uint32_t pad = 0;
        r.results.push_back(script_step((uint32_t)f, &pad, &r.ports));
        r.pads.push_back(pad);
    }
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

constexpr uint32_t A = 0x100, B = 0x001, START = 0x008;

} // namespace

TEST(Script, PressesLastTheirFramesAndWaitsAddUp)
{
    run_result r = run_script("press a 3\npress b\n", 6);
    EXPECT_EQ(r.pads, (std::vector<uint32_t>{A, A, A, 0, B, 0}));
    EXPECT_TRUE(has(r.err, "script: loaded 2 entries from '")) << r.err;
    EXPECT_EQ(r.ports, 1u);

    for (const char *text : {"wait 10\npress start\n", "wait 5\nwait 5\npress start\n"}) {
        r = run_script(text, 13);
        std::vector<uint32_t> expected(13, 0);
        expected[10] = START;
        EXPECT_EQ(r.pads, expected) << text;
    }
    // A wait after the last entry does nothing; a comment ends the line.
    r = run_script("press x 2 # for two frames\nwait 4\n", 3);
    EXPECT_EQ(r.pads, (std::vector<uint32_t>{0x200, 0x200, 0}));
}

TEST(Script, TheButtonSyntax)
{
    const struct {
        const char *text;
        uint32_t bits;
        const char *message;
    } cases[] = {
        {"a", 0x100, nullptr},
        {"a+b+", 0x101, nullptr},
        {"a++b", 0, nullptr},
        {"+a", 0, nullptr},
        {"l|r,select", 0xC04, nullptr},
        {"p2:start", 0x8000, nullptr},
        {"p1:up+p2:down", 0x010 | 0x020 << 12, nullptr},
        {"left+right+y+x", 0x040 | 0x080 | 0x002 | 0x200, nullptr},
        {"A", 0, "script: unknown button 'A'\n"},
        {"p3:a", 0, "script: unknown button 'p3:a'\n"},
        {"a+jump", 0x100, "script: unknown button 'jump'\n"},
        {"a+bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", 0, nullptr}, // a piece of 32 characters
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(script_parse_buttons(c.text), c.bits) << c.text;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message ? c.message : "") << c.text;
    }
    // p2 plugs in port 2.
    run_result r = run_script("press p2:start 2\n", 3);
    EXPECT_EQ(r.pads, (std::vector<uint32_t>{0x8000, 0x8000, 0}));
    EXPECT_EQ(r.ports, 2u);
}

TEST(Script, UntilWaitsOnAWorkRamOffsetAndTimesOut)
{
    // A work-RAM offset, not a bus address.
    run_result r = run_script("until 7e0010 == 1\nuntil16 1FFFF == 1\nuntil 10 <= 1\nuntil 10\n", 1);
    EXPECT_TRUE(has(r.err, "script: bad until line: until 7e0010 == 1\n")) << r.err;
    EXPECT_TRUE(has(r.err, "script: bad until16 line: until16 1FFFF == 1\n")) << r.err;
    EXPECT_TRUE(has(r.err, "script: bad until line: until 10 <= 1\n")) << r.err;
    EXPECT_TRUE(has(r.err, "script: bad until line: until 10\n")) << r.err;
    EXPECT_FALSE(has(r.err, "loaded")) << r.err;

    r = run_script("until 10 == 1\npress a\n", 6, [](int frame) {
        if (frame == 3)
            g_ram[0x10] = 1;
    });
    EXPECT_EQ(r.pads, (std::vector<uint32_t>{0, 0, 0, A, 0, 0}));
    EXPECT_TRUE(has(r.err, "script f=3 until 00010 ok after 3 frames\n")) << r.err;

    // 16 bits, little-endian, and "!=".
    r = run_script("until16 20 == BEEF\nuntil 22 != 0\nquit\n", 4, [](int frame) {
        if (frame == 1) {
            g_ram[0x20] = 0xEF;
            g_ram[0x21] = 0xBE;
        }
        if (frame == 2)
            g_ram[0x22] = 7;
    });
    EXPECT_EQ(r.results, (std::vector<int>{0, 0, 1, 1}));
    EXPECT_TRUE(has(r.err, "script f=1 until 00020 ok after 1 frames\nscript f=2 until 00022 ok after 1 frames\n"
                           "script f=2 quit\n"))
        << r.err;

    // Never satisfied with a time-out of 5: the sixth waiting frame ends it.
    r = run_script("until 10 == 1 5\n", 8);
    EXPECT_EQ(r.results, (std::vector<int>{0, 0, 0, 0, 0, 2, 2, 2}));
    EXPECT_TRUE(has(r.err, "script f=5 until 00010 timed out after 5 frames\n")) << r.err;
}

TEST(Script, ImmediateEntriesRunTogetherInOneFrame)
{
    const fs::path dumps = scratch() / "dumps";
    fs::remove_all(dumps);
    fs::create_directories(dumps);
    setenv("VENDREL_DUMP_DIR", dumps.string().c_str(), 1);
    run_result r = run_script("press a\nturbo on\ndump here\nrenderer toggle\nturbo off\nquit\npress b\n", 4);
    unsetenv("VENDREL_DUMP_DIR");
    // The press's last frame moves on and stops; the next frame runs them all.
    EXPECT_EQ(r.pads, (std::vector<uint32_t>{A, 0, 0, 0}));
    EXPECT_EQ(r.results, (std::vector<int>{0, 0, 1, 1}));
    EXPECT_TRUE(has(r.err, "script f=2 turbo on\nscript f=2 dump here ok\nscript f=2 renderer=new\n"
                           "script f=2 turbo off\nscript f=2 quit\n"))
        << r.err;
    EXPECT_EQ(g_calls.turbo, (std::vector<int>{1, 0}));
    EXPECT_EQ(g_calls.actions, (std::vector<std::pair<int, int>>{{73, 1}}));
    EXPECT_TRUE(fs::exists(dumps / "here.wram.bin"));
    EXPECT_TRUE(fs::exists(dumps / "here.info.json"));
    EXPECT_FALSE(fs::exists(dumps / "here.fb.bmp")); // no picture without the game

    // A dump with a file that could not be written is partial, never ok.
    fs::create_directories(dumps / "there.regs.json");
    setenv("VENDREL_DUMP_DIR", dumps.string().c_str(), 1);
    r = run_script("dump there\n", 1);
    unsetenv("VENDREL_DUMP_DIR");
    EXPECT_TRUE(has(r.err, "state_dump: cannot write '" + (dumps / "there.regs.json").string() +
                               "': Is a directory\nscript f=0 dump there partial\n"))
        << r.err;

    // A malformed turbo or renderer line stops the run as a time-out.
    for (const char *text : {"press a\nturbo maybe\n", "renderer flip\npress a\n"}) {
        r = run_script(text, 2);
        EXPECT_EQ(r.results[0], 2) << text;
        EXPECT_EQ(r.pads[0], 0u) << text;
    }
    EXPECT_TRUE(has(run_script("turbo\n", 1).err, "script: expected 'turbo on' or 'turbo off': turbo\n"));
    EXPECT_TRUE(has(run_script("renderer flip\n", 1).err, "script: expected 'renderer toggle': renderer flip\n"));
}

TEST(Script, StatesResetAndPokes)
{
    run_result r = run_script("savestate 3\nloadstate 12\nreset\nloadstate\nsavestate 15\n", 10);
    EXPECT_EQ(g_calls.states, (std::vector<std::pair<int, int>>{{1, 3}, {2, 12}, {2, 0}, {1, 15}}));
    EXPECT_EQ(g_calls.after_loads, 2);
    EXPECT_EQ(g_calls.resets, 1);

    // A slot that does not exist is refused, never wrapped onto another.
    for (const char *line : {"savestate 16", "savestate -1", "loadstate 99", "savestate 3x", "loadstate x"}) {
        r = run_script(std::string(line) + "\nquit\n", 2);
        EXPECT_TRUE(g_calls.states.empty()) << line;
        EXPECT_TRUE(has(r.err, "script: bad " + std::string(line, std::strchr(line, ' ')) + " line: " + line +
                                   " (slots are 0 to 15)\n"))
            << r.err;
    }

    // Dropped lines: no entry, no message.
    r = run_script("poke FFFFFFF0 00\npoke FFFFFFFF 0011\npoke 1FFFF 0011\npoke 10 ABC\npoke 10 GG\npoke 10\n"
                   "forcepoke 10 55 66\npoke 100000000 00\n",
                   2);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(script_pokes(nullptr), nullptr);

    // Each frame the game clears 0x200 after noting what the step left.
    static std::vector<int> seen;
    seen.clear();
    r = run_script("poke 1FFFF 7A\npoke 100 aAbB\npokefor 200 01 3\n", 9, [](int) {
        seen.push_back(g_ram[0x200]);
        g_ram[0x200] = 0;
    });
    EXPECT_TRUE(has(r.err, "script: loaded 3 entries")) << r.err;
    EXPECT_EQ(g_ram[0x1FFFF], 0x7A);
    EXPECT_EQ(g_ram[0x100], 0xAA);
    EXPECT_EQ(g_ram[0x101], 0xBB);
    // Steps 4, 5 and 6 wrote it.
    EXPECT_EQ(seen, (std::vector<int>{0, 0, 0, 0, 0, 1, 1, 1, 0}));

    // A forced poke holds for the rest of the run.
    r = run_script("forcepoke 30 1234\n", 5, [](int frame) {
        if (frame >= 2)
            g_ram[0x30] = 0;
    });
    EXPECT_EQ(g_ram[0x30], 0x12);
    EXPECT_EQ(g_ram[0x31], 0x34);
    size_t count = 0;
    const host_wram_poke *p = script_pokes(&count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(p[0].offset, 0x30u);
    g_ram[0x30] = 0;
    host_apply_wram_pokes();
    EXPECT_EQ(g_ram[0x30], 0x12);
}

TEST(Script, LinesAndFiles)
{
    // The tail of a line over 255 characters is dropped, never run.
    std::string text = "press b" + std::string(260, ' ') + "quit\npress a\n";
    run_result r = run_script(text, 3);
    EXPECT_EQ(r.results, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(r.pads, (std::vector<uint32_t>{B, 0, A}));
    EXPECT_TRUE(has(r.err, "script: loaded 2 entries")) << r.err;

    r = run_script("Press a\njump\n\n   \n# nothing\npress a\r\n", 2);
    EXPECT_TRUE(has(r.err, "script: unknown command 'Press'\nscript: unknown command 'jump'\n")) << r.err;
    EXPECT_EQ(r.pads, (std::vector<uint32_t>{A, 0}));

    testing::internal::CaptureStderr();
    EXPECT_EQ(script_load("/nonexistent/s.txt"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "script: cannot open '/nonexistent/s.txt'\n");
    uint32_t pad = 7, ports = 7;
    EXPECT_EQ(script_step(0, &pad, &ports), 0);
    EXPECT_EQ(pad, 0u);
    EXPECT_EQ(ports, 0u);

    // A byte-order mark before the first command is no part of it.
    r = run_script("\xEF\xBB\xBFpress a\n", 1);
    EXPECT_EQ(r.pads, (std::vector<uint32_t>{A}));
    EXPECT_FALSE(has(r.err, "unknown command")) << r.err;
}

TEST(Script, HostileFilesAndNames)
{
    // A folder, a FIFO and a device are refused at once, with the reason.
    const fs::path dir = scratch();
    const fs::path fifo = dir / "fifo";
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string &path : {dir.string(), fifo.string(), std::string("/dev/zero")}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(script_load(path.c_str()), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "script: cannot open '" + path + "'\nscript: it is not a regular file\n");
    }
    // A script over 16 MiB (here a sparse one) is refused before a line is
    // read, saying the size and the limit; one at the limit is read.
    const fs::path big = dir / "big.txt";
    for (const uint64_t size : {(16ull << 20) + 1, 20ull << 30}) {
        fs::remove(big);
        std::ofstream(big) << "press a\n";
        fs::resize_file(big, size);
        testing::internal::CaptureStderr();
        EXPECT_EQ(script_load(big.c_str()), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "script: '" + big.string() + "' is not read: it is " + std::to_string(size) +
                      " bytes, more than the 16777216 a file may have here\n");
    }
    fs::resize_file(big, 16ull << 20);
    testing::internal::CaptureStderr();
    EXPECT_EQ(script_load(big.c_str()), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("script: loaded 1 entries"), std::string::npos);
    fs::remove(big);

    // Dump names stay names in the dump folder; a negative time-out is a bad line.
    for (const char *line : {"dump ../../x", "dump a/b", "dump /tmp/x", "dump ..", "dump a\\b", "until 10 == 1 -5"}) {
        run_result r = run_script(std::string(line) + "\n", 0);
        EXPECT_FALSE(has(r.err, "script: loaded")) << line << r.err;
        EXPECT_TRUE(has(r.err, "script: bad ")) << line << r.err;
    }
    // A control character (C0, DEL or a UTF-8 C1) never reaches a file name,
    // and the refused line reaches the terminal masked.
    const struct {
        const char *line, *shown;
    } controls[] = {
        {"dump a\x1b[2Jb", "dump a?[2Jb"},
        {"dump bell\x07", "dump bell?"},
        {"dump del\x7f", "dump del?"},
        {"dump c1\xc2\x9b" "31m", "dump c1?31m"},
    };
    for (const auto &c : controls) {
        run_result r = run_script(std::string(c.line) + "\n", 0);
        EXPECT_FALSE(has(r.err, "script: loaded")) << c.shown << r.err;
        EXPECT_TRUE(has(r.err, std::string("script: bad dump line: ") + c.shown +
                                   " (a dump name is a plain file name)\n"))
            << c.shown << r.err;
    }
    // Other UTF-8 stays a name.
    {
        run_result r = run_script("dump caf\xc3\xa9\n", 0);
        EXPECT_TRUE(has(r.err, "script: loaded 1 entries")) << r.err;
    }
    run_result r = run_script("dump frame_1.x\n", 0);
    EXPECT_TRUE(has(r.err, "script: loaded 1 entries")) << r.err;
}
