// The bridge's trace switches (read once per process, so set before the first
// run, in their own test program): the exact "[ibr]", "[pctrace]", "[xce]",
// "[interp_d]" and "[cyc]" lines.
#include "tests/core/bridge/bridge_fixture.h"

#include <cstdlib>
#include <string>

namespace {

const bool kSwitchesSet = [] {
    setenv("VENDREL_IBRWATCH", "7E1000-7E10FF", 1);
    setenv("VENDREL_INTERP_PCTRACE", "1", 1);
    setenv("VENDREL_XCE_TRACE", "", 1);
    setenv("VENDREL_INTERP_DTRACE", "", 1);
    setenv("VENDREL_CYC_WATCH", "7E1000-7E1000", 1);
    return true;
}();

class BridgeTrace : public BridgeTest {};

TEST_F(BridgeTrace, WatchedRunPrintsItsLines)
{
    ASSERT_TRUE(kSwitchesSet);
    // CLC / XCE / PEA $1234 / PLD / JSR $1020 / RTS; $7E:1020: RTS.
    put(0x7E1000, {0x18, 0xFB, 0xF4, 0x34, 0x12, 0x2B, 0x20, 0x20, 0x10, 0x60});
    put(0x7E1020, {0x60});
    cpu.flag_e = 1;
    push_return(0x2000);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_plain(0x7E1000), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    for (const char *line : {
             "[ibr] ENTER frame=0 pc=$7E1000 s_exit=$01EE cpu->S=$01EE\n",
             "[pctrace] step=0 pc=7E1000 op=18\n",
             "[pctrace] step=0 pre-runOpcode pc=7E1000\n",
             "[pctrace] step=0 post-runOpcode cyc=2 pc=7E:1001\n",
             // One WRAM fetch of 8 clocks and one idle cycle of 6.
             "[cyc] f=0 pc=$7E1000 op=$18 cyc=2 bus_xfers=1 bus_master=8 internal=1 master_delta=14 now=14\n",
             "[xce] f=0 pc=$7E1001 e=1->0 sp=$01EE\n",
             "[pctrace] step=3 post-runOpcode cyc=5 pc=7E:1006\n",
             "[interp_d] f=0 pc=$7E1005 op=$2B D=$0000->$1234 S=$01EC->$01EE\n",
             "[ibr] call op=$20 pc=$7E1006 -> $7E1020 (interp into target) sp=$01EC\n",
             "[ibr] ret  op=$60 pc=$7E1020 sp=$01EE (s_enter=$01EE exit=0)\n",
             "[pctrace] step=6 pc=7E1009 op=60\n",
             "[ibr] ret  op=$60 pc=$7E1009 sp=$01F0 (s_enter=$01EE exit=1)\n",
         })
        EXPECT_NE(err.find(line), std::string::npos) << line << err;
    // The pre/post lines are for the first 4 steps only; the cycle watch
    // covers its range only.
    EXPECT_EQ(err.find("[pctrace] step=4 pre-runOpcode"), std::string::npos);
    EXPECT_EQ(err.find("[cyc] f=0 pc=$7E1001"), std::string::npos);
}

TEST_F(BridgeTrace, StepTraceLooksAtTheOpcodeThroughTheReadCallback)
{
    // NOPs in bank $00's low work RAM, a poll address: every read of an
    // opcode there counts as a poll read, the step trace's look included.
    put(0x7E1000, {0xEA, 0xEA, 0xEA, 0x60});
    auto reads_of = [&](uint32_t entry) {
        cpu.S = 0x01F0;
        push_return(0x2000);
        const uint64_t before = g_interp_bridge.poll_read_count;
        testing::internal::CaptureStderr();
        EXPECT_EQ(run_plain(entry), 1);
        testing::internal::GetCapturedStderr();
        return g_interp_bridge.poll_read_count - before;
    };
    // One NOP more: the trace's look, the step's opcode read and the core's
    // fetch.
    EXPECT_EQ(reads_of(0x001000) - reads_of(0x001001), 3u);
}

} // namespace
