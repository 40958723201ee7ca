// The write log and the write watch. Both read their switches once per
// process, so every case runs in a child (EXPECT_EXIT): a fresh one (the
// "threadsafe" style starts the program again), since a forked child would
// keep what an earlier test of this program read.
#include "core/runtime/write_log.h"
#include "core/runtime/runtime.h"

#include "tests/core/machine_fixture.h"
#include "tests/stand_in/game_stand_in.h"
#include "tests/host/desktop/run_files.h"
#include "tests/host/desktop/run_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

using run_files::slurp;

// The child starts the program again and runs the test's SetUp itself, so
// the folder is named without the process id: parent and child share it.
fs::path fresh_dir(const char *name) { return run_files::fresh_dir("write-log", name); }

// What generated code does around a translated function's body.
void translated(snes_cpu_regs *cpu, const char *name, void (*body)(snes_cpu_regs *))
{
    // Entering and leaving brackets the body, so a logged call's CALL line shows A as it was
    // before the body (0011 in the first test) and its EXIT line shows A as the body left it
    // (00FF).
    dravik_call_stack_enter(name);
    body(cpu);
    dravik_call_stack_leave();
}

// One 16-bit and one 8-bit write with A changed in between: the log must give them as w2 and w1
// and show a different A at CALL and EXIT.
void two_writes(snes_cpu_regs *cpu)
{
    snes_cpu_write16(cpu, 0x7E, 0x0100, 0x1234);
    cpu->A = 0x00FF;
    snes_cpu_write8(cpu, 0x00, 0x0200, 0x56);
}

void no_writes(snes_cpu_regs *) {}

// The write log into a file, with the default cap and prefix.
void log_with_defaults(const fs::path &log)
{
    // Overwrites or clears all three switches, so that values inherited from the shell that runs
    // the tests cannot change the result.
    setenv("VENDREL_WLOG", log.c_str(), 1);
    unsetenv("VENDREL_WLOG_MAXCALLS");
    unsetenv("VENDREL_WLOG_FUNC_PREFIX");
}

// The child leaves each case through std::exit, which runs no TearDown, so its output file is
// still there when the parent reads it.
class WriteLog : public MachineTest {
protected:
    fs::path dir;
    std::string death_test_style;
    void SetUp() override
    {
        MachineTest::SetUp();
        death_test_style = GTEST_FLAG_GET(death_test_style);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // No function is entered at the start; a watched write made in this state is reported with
        // ? in place of a name.
        dravik_call_stack.depth = 0;
        dir = fresh_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override
    {
        fs::remove_all(dir);
        GTEST_FLAG_SET(death_test_style, death_test_style);
        MachineTest::TearDown();
    }
};

// Only calls whose name starts with the prefix are logged, and the default cap is three. Of the
// four M7 calls the first three appear and the fourth finds the cap used up.
TEST_F(WriteLog, PrefixSelectsCallsAndTheCapStopsArming)
{
    const fs::path log = dir / "wlog.txt";
    // The parent cannot see the child's memory, so the exit code carries the answer of
    // wlog_can_arm(): 0 means that nothing can arm any more.
    EXPECT_EXIT(
        {
            log_with_defaults(log);
            cpu.A = 0x0011;
            cpu.X = 0x0022;
            cpu.Y = 0x0033;
            cpu.flag_m = 1;
            cpu.flag_x = 0;
            cpu.DB = 0x7E;
            cpu.PB = 0x80;
            translated(&cpu, "other_function", two_writes);
            // A call that writes nothing leaves no trace and is not counted.
            translated(&cpu, "vram_payload_handler_M0", no_writes);
            for (int i = 1; i <= 4; ++i) {
                // two_writes leaves A at 00FF, so A is set again for every call; otherwise the
                // second and third CALL lines would not show 0011.
                cpu.A = 0x0011;
                translated(&cpu, "vram_payload_handler_M7", two_writes);
            }
            std::exit(wlog_can_arm() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    std::string expected;
    // Numbering starts at 0 with the first M7 call, which shows that neither the unselected
    // function nor the call without writes took a number.
    for (int n = 0; n < 3; ++n) {
        expected += "# CALL " + std::to_string(n) +
                    " vram_payload_handler_M7 A=0011 X=0022 Y=0033 M=1 Xf=0 DB=7E PB=80\n"
                    "7E:0100=1234 w2\n"
                    "00:0200=56 w1\n"
                    "# EXIT " +
                    std::to_string(n) + " A=00FF X=0022 Y=0033 M=1 Xf=0 DB=7E\n";
    }
    EXPECT_EQ(slurp(log), expected);
}

// With a cap of 1, sel_outer takes the only call. Writes of inner are logged although its name
// does not match, and sel_inner matches but opens no call of its own while sel_outer is armed.
// sel_after comes too late.
TEST_F(WriteLog, NestedCallsLogUntilTheArmedFunctionReturns)
{
    const fs::path log = dir / "wlog.txt";
    EXPECT_EXIT(
        {
            setenv("VENDREL_WLOG", log.c_str(), 1);
            setenv("VENDREL_WLOG_MAXCALLS", "1", 1);
            setenv("VENDREL_WLOG_FUNC_PREFIX", "sel_", 1);
            dravik_call_stack_enter("sel_outer");
            translated(&cpu, "inner", [](snes_cpu_regs *c) { snes_cpu_write8(c, 0x7F, 0x8000, 0x01); });
            translated(&cpu, "sel_inner", [](snes_cpu_regs *c) { snes_cpu_write8(c, 0x7F, 0x8001, 0x02); });
            dravik_call_stack_leave();
            translated(&cpu, "sel_after", two_writes);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(slurp(log), "# CALL 0 sel_outer A=0000 X=0000 Y=0000 M=0 Xf=0 DB=00 PB=00\n"
                          "7F:8000=01 w1\n"
                          "7F:8001=02 w1\n"
                          "# EXIT 0 A=0000 X=0000 Y=0000 M=0 Xf=0 DB=00\n");
}

// A frame that ends inside the armed function (through the frame's exit
// point) still closes its call, so the next frame's function can arm.
TEST_F(WriteLog, FrameEndingInsideTheArmedCallClosesIt)
{
    const fs::path log = dir / "wlog.txt";
    EXPECT_EXIT(
        {
            log_with_defaults(log);
            snes_attach_game_info(&stand_in_game);
            static int frame;
            stand_in_frame_body = [] {
                // The counter is static so that the lambda can use it without a capture. The first
                // frame takes this branch, the second goes straight to the M2 call.
                if (++frame == 1) {
                    // Entered by hand instead of through translated(), because the frame ends
                    // before any matching leave could run.
                    dravik_call_stack_enter("vram_payload_handler_M1");
                    snes_cpu_write8(g_cpu, 0x7E, 0x0300, 0x11);
                    g_cpu->X = 0x0044;
                    // Control does not come back here, so M2 does not run in the first frame; its
                    // write would otherwise show up inside call 0.
                    snes_frame_exit();
                }
                translated(g_cpu, "vram_payload_handler_M2",
                           [](snes_cpu_regs *c) { snes_cpu_write8(c, 0x7E, 0x0301, 0x22); });
            };
            snes_run_frame(0);
            snes_run_frame(0);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // X=0044 in EXIT 0 is the value at the frame's end, and CALL 1 starts with it because the
    // registers carry over into the next frame.
    EXPECT_EQ(slurp(log), "# CALL 0 vram_payload_handler_M1 A=0000 X=0000 Y=0000 M=0 Xf=0 DB=00 PB=00\n"
                          "7E:0300=11 w1\n"
                          "# EXIT 0 A=0000 X=0044 Y=0000 M=0 Xf=0 DB=00\n"
                          "# CALL 1 vram_payload_handler_M2 A=0000 X=0044 Y=0000 M=0 Xf=0 DB=00 PB=00\n"
                          "7E:0301=22 w1\n"
                          "# EXIT 1 A=0000 X=0044 Y=0000 M=0 Xf=0 DB=00\n");
}

// The range is hexadecimal, includes both ends and is compared with the 16-bit address in whatever
// bank. A 16-bit write counts once towards the cap, and the write at 0200 does not count at all,
// so 01FF is the third and last line.
TEST_F(WriteLog, WatchReportsTheRangeInEveryBank)
{
    const fs::path out = dir / "watch.txt";
    EXPECT_EXIT(
        {
            setenv("VENDREL_WLOG_ADDR", ("100:1ff:" + out.string()).c_str(), 1);
            setenv("VENDREL_WLOG_ADDR_CAP", "0x3", 1);
            unsetenv("VENDREL_WLOG_STATE");
            unsetenv("VENDREL_WLOG_ADDR_HALT");
            snes_cpu_write8(&cpu, 0x7E, 0x0150, 0xAB);
            snes_cpu_write8(&cpu, 0x7E, 0x0200, 0xCD); // outside the range
            dravik_call_stack_enter("watched_fn");
            snes_cpu_write16(&cpu, 0x00, 0x0150, 0xBEEF);
            dravik_call_stack_leave();
            snes_cpu_write8(&cpu, 0x7E, 0x01FF, 0x01);
            snes_cpu_write8(&cpu, 0x7E, 0x0100, 0x02); // beyond the cap
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(slurp(out), "f0      7E:0150=AB w1 ?\n"
                          "f0      00:0150=BEEF w2 watched_fn\n"
                          "f0      7E:01FF=01 w1 ?\n");
}

TEST_F(WriteLog, WatchRegisterDump)
{
    const fs::path out = dir / "watch.txt";
    EXPECT_EXIT(
        {
            setenv("VENDREL_WLOG_ADDR", ("0:ffff:" + out.string()).c_str(), 1);
            setenv("VENDREL_WLOG_STATE", "1", 1);
            unsetenv("VENDREL_WLOG_ADDR_CAP");
            unsetenv("VENDREL_WLOG_ADDR_HALT");
            cpu.D = 0x0100;
            cpu.A = 0x1234;
            for (int i = 0; i < 0x60; ++i)
                g_ram[0x100 + i] = (uint8_t)i;
            snes_cpu_write8(&cpu, 0x7E, 0x1000, 0x99);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // Each RAM byte from D on holds its own offset, so a value tells where it was read. p34=363534
    // is three bytes from D+34, low byte first, p38=3938 is two and p42=42 is one.
    EXPECT_EQ(slurp(out), "f0      7E:1000=99 w1 ? A=1234 X=0000 Y=0000 S=0000 D=0100 DB=00 M=0 Xf=0 IPC=000000"
                          " p34=363534 p38=3938 p3C=3D3C p3E=3F3E p42=42 p46=46 p4A=4A p4E=4E p52=52 p53=53"
                          " p54=5554 p56=56 p57=57\n");
}

struct halt_case {
    const char *name;
    const char *cap;
    int exit_code;
    // A regular expression for the child's stderr, hence the escaped brackets; null means that the
    // run must not halt.
    const char *halt_line;
};

// The switch 1e:80 halts on a byte of 80 or more at offset 001E. In the high byte case the word
// 81FF at 001D puts 81 into 001E. With a cap of 2 the first two writes use up the watch, so the
// later 80 no longer halts.
TEST_F(WriteLog, HaltAtTheFirstLargeEnoughByte)
{
    const halt_case cases[] = {
        {"low byte", "100", 42, "\\[wlog_addr\\] HALT: write of 80 to g_ram\\[001E\\] at frame=0 func=halter IPC=000000 -- exiting"},
        {"high byte", "100", 42, "\\[wlog_addr\\] HALT: write of 81 to g_ram\\[001E\\] at frame=0 func=halter IPC=000000 -- exiting"},
        {"beyond cap", "2", 0, nullptr},
    };
    for (const halt_case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = dir / "watch.txt";
        // A std::string, so that the comparison in the child's code compares text and not
        // pointers.
        const std::string which = c.name;
        auto run = [&] {
            setenv("VENDREL_WLOG_ADDR", ("1d:1e:" + out.string()).c_str(), 1);
            setenv("VENDREL_WLOG_ADDR_HALT", "1e:80", 1);
            setenv("VENDREL_WLOG_ADDR_CAP", c.cap, 1);
            unsetenv("VENDREL_WLOG_STATE");
            dravik_call_stack_enter("halter");
            snes_cpu_write8(&cpu, 0x7E, 0x001E, 0x7F);  // below the threshold
            snes_cpu_write8(&cpu, 0x7E, 0x001D, 0xFF);  // another byte
            if (which == "high byte")
                snes_cpu_write16(&cpu, 0x00, 0x001D, 0x81FF);
            else
                snes_cpu_write8(&cpu, 0x7E, 0x001E, 0x80);
            std::exit(0);
        };
        // Without a halt the child has to reach its own exit with 0 and print nothing to stderr.
        if (c.halt_line)
            EXPECT_EXIT(run(), ::testing::ExitedWithCode(c.exit_code), c.halt_line);
        else
            EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "^$");
    }
}

TEST(WriteLogFloor, HaltOnATestRomPrintsTheRecentSteps)
{
    const char *env = std::getenv("VENDREL_TESTDATA");
    const fs::path data = env && *env ? env : VENDREL_TESTDATA_DEFAULT;
    const fs::path rom = data / "roms/peterlemon/HelloWorld/HelloWorld.sfc";
    const std::string floor_run = std::string(VENDREL_BINARY_DIR) + "/tools/floor_run/floor_run";
    // The ROM and the tool may be absent from a checkout or build; the test is then skipped, not
    // failed.
    if (!fs::exists(rom) || !fs::exists(floor_run))
        GTEST_SKIP() << "needs " << rom << " and floor_run";
    // This test has no fixture, so it makes its folder only after the skip and removes it itself
    // at the end.
    const fs::path dir = fresh_dir("floor");
    program_options opt;
    opt.cwd = dir.string();
    // Any write to WRAM offset $01FF halts: the reset code's first push.
    opt.env = {{"VENDREL_WLOG_ADDR", "0:ffff:" + (dir / "watch.txt").string()},
               {"VENDREL_WLOG_ADDR_HALT", "1ff:0"}};
    const program_result r = run_program({floor_run, rom.string(), "--frames", "30"}, opt);
    EXPECT_EQ(r.exit_code, 42) << r.err;
    EXPECT_NE(r.err.find("[wlog_addr] HALT: write of "), std::string::npos) << r.err;
    // Opcode 4B at $008003 is PHK, which pushes the program bank, here 00, at 01FF. The threshold
    // 0 lets even this byte halt.
    EXPECT_NE(r.err.find("[wlog_addr] HALT: write of 00 to g_ram[01FF] at frame=0 func=interp@$008000 IPC="), std::string::npos) << r.err;
    // The line break inside the searched text pins the order: the recent steps follow directly
    // after the halt line, and the edges after the last step.
    EXPECT_NE(r.err.find("-- exiting for post-mortem\n[interp_recent] last "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("$008003 op=4B sp=01FF\n[interp_edges] last "), std::string::npos) << r.err;
    fs::remove_all(dir);
}

} // namespace
