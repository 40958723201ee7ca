// The clocks a state puts back must agree with each other: a state (or a
// snapshot trailer) whose CPU, beam or APU clocks were moved apart is refused
// with its reason and changes nothing, while every state the machine writes
// loads, and a frame after any load that is taken ends within its budget.
#include "tests/savestate/state_support.h"

#include <cstddef>
#include <string>

#include "apu/apu.h"
#include "apu/apu_host.h"
#include "core/machine/machine.h"
#include "core/machine/state.h"
#include "core/runtime/runtime.h"
#include "tests/support/endless_dma_rom.h"

namespace {

constexpr uint64_t k32 = 1ull << 32;
constexpr uint64_t kFrameMaster = 357368, kFrameSpc = 17088;

uint64_t get64(const uint8_t *p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--)
        v = v << 8 | p[i];
    return v;
}
void put64(uint8_t *p, uint64_t v)
{
    for (int i = 0; i < 8; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

// Offsets inside the runtime block.
constexpr size_t kMaster = offsetof(rbrs_block, cpu_regs) + offsetof(snes_cpu_regs, master_cycles);
constexpr size_t kQueue = offsetof(rbrs_block, apu_queue);
constexpr size_t kSpcClock = kQueue + 16392, kCpuBase = kQueue + 16400, kSpcBase = kQueue + 16408,
                 kLastQueued = kQueue + 16424;
constexpr size_t kClockMark = offsetof(rbrs_block, clock_mark);
constexpr size_t kSpcTarget = offsetof(rbrs_block, apu_sync_b);
constexpr size_t kFrameCounter = offsetof(rbrs_block, frame_counter);

// Both APU budgeting modes: frame counts (the floor's own) and the master
// clock's (the desktop program's). The flag is process-wide; each test puts
// it back.
class StateClocks : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        budget_before = g_snes_master_clock_apu;
        start_game(&floor_game_info, demo_rom(), 1);
        g_snes_master_clock_apu = GetParam() ? 1 : 0;
        floor_game_run(30, 0);
    }
    void TearDown() override
    {
        g_snes_master_clock_apu = budget_before;
        snes_attach_game_info(&floor_game_info);
    }
    std::vector<uint8_t> snapshot()
    {
        std::vector<uint8_t> buf(snapshot_size());
        buf.resize(snapshot_save(buf.data(), buf.size()));
        EXPECT_FALSE(buf.empty());
        return buf;
    }
    uint8_t budget_before = 0;
};

struct clock_edit {
    const char *name;
    size_t at;      // inside the runtime block
    uint64_t delta; // added (mod 2^64)
    bool budget_only, frames_only;
};

const clock_edit kForged[] = {
    {"CPU clock +2^32", kMaster, k32, false, false},
    {"CPU clock -2^32", kMaster, 0 - k32, false, false},
    {"beam clock +2^32", kClockMark, k32, false, false},
    {"beam clock -2^32", kClockMark, 0 - k32, false, false},
    {"beam 17 frames behind", kClockMark, 0 - 17 * kFrameMaster, false, false},
    {"APU clock +2^32", kSpcClock, k32, false, false},
    {"APU clock -2^32", kSpcClock, 0 - k32, false, false},
    {"guest SPC anchor +2^32", kSpcBase, k32, false, false},
    {"guest SPC anchor -2^32", kSpcBase, 0 - k32, false, false},
    {"guest CPU anchor +2^32", kCpuBase, k32, false, false},
    {"guest CPU anchor -2^32", kCpuBase, 0 - k32, false, false},
    {"last queued landing +2^32", kLastQueued, k32, false, false},
    {"last queued landing 17 frames on", kLastQueued, 17 * kFrameSpc, false, false},
    {"SPC target +2^32", kSpcTarget, k32, true, false},
    {"SPC target -2^32", kSpcTarget, 0 - k32, true, false},
    {"frame counter +2^24", kFrameCounter, 1u << 24, false, true},
};

std::vector<uint8_t> edited(std::vector<uint8_t> image, size_t block_at, const clock_edit &e)
{
    uint8_t *p = image.data() + block_at + e.at;
    if (e.at == kFrameCounter) {
        const uint32_t v = (uint32_t)(p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24) + (uint32_t)e.delta;
        for (int i = 0; i < 4; i++)
            p[i] = (uint8_t)(v >> (8 * i));
    } else {
        put64(p, get64(p) + e.delta);
    }
    return image;
}

bool applies(const clock_edit &e, bool budget) { return !(e.budget_only && !budget) && !(e.frames_only && budget); }

} // namespace

TEST_P(StateClocks, ForgedClocksAreRefusedWithTheirReasonAndChangeNothing)
{
    const std::vector<uint8_t> image = state_image();
    const std::vector<uint8_t> snap = snapshot();
    floor_game_run(2, 0);
    const std::vector<uint8_t> before = state_image();
    const size_t in_image = image.size() - RBRS_SIZE_V8, in_trailer = snap.size() - RBRS_SIZE_V8;
    const size_t image_in_snap = snap.size() - SNAPSHOT_TRAILER_SIZE - RBRS_SIZE_V8;
    for (const clock_edit &e : kForged) {
        if (!applies(e, GetParam()))
            continue;
        SCOPED_TRACE(e.name);
        auto refused = [&](int ok, const char *form) {
            EXPECT_EQ(ok, 0) << form;
            EXPECT_NE(std::string(savestate_last_error()).find("the clocks do not agree"), std::string::npos)
                << form << ": " << savestate_last_error();
            EXPECT_TRUE(state_image() == before) << form;
        };
        std::vector<uint8_t> b = edited(image, in_image, e);
        refused(savestate_load_buffer(b.data(), b.size()), "state");
        b = edited(snap, in_trailer, e);
        refused(snapshot_load(b.data(), b.size()), "snapshot trailer");
        b = edited(snap, image_in_snap, e);
        refused(snapshot_load(b.data(), b.size()), "the image inside a snapshot");
    }
}

// Within the slack a state loads, and whatever it was moved by, the first
// frame after it runs no longer than a frame, the slack and one long DMA in
// master clocks, and the APU catches up inside one sync's budget.
TEST_P(StateClocks, AFrameAfterALoadEndsWithinItsBudget)
{
    const std::vector<uint8_t> image = state_image();
    const size_t in_image = image.size() - RBRS_SIZE_V8;
    const clock_edit inside[] = {
        {"beam 15 frames behind", kClockMark, 0 - 15 * kFrameMaster, false, false},
        {"beam 15 frames ahead", kClockMark, 15 * kFrameMaster, false, false},
        {"APU 15 frames behind", kSpcClock, 0 - 15 * kFrameSpc, false, false},
        {"APU 15 frames ahead", kSpcClock, 15 * kFrameSpc, false, false},
        {"sync mark +2^32", offsetof(rbrs_block, cpu_regs) + offsetof(snes_cpu_regs, sync_mark), k32, false, false},
        {"untouched", kMaster, 0, false, false},
    };
    for (const clock_edit &e : inside) {
        SCOPED_TRACE(e.name);
        std::vector<uint8_t> b = edited(image, in_image, e);
        ASSERT_EQ(savestate_load_buffer(b.data(), b.size()), 1) << savestate_last_error();
        const uint64_t master = g_cpu->master_cycles, spc = g_snes->apu->spc_clock;
        floor_game_run(1, 0);
        EXPECT_LE(g_cpu->master_cycles - master, 17 * kFrameMaster + 8 * 524296u);
        EXPECT_LT(g_snes->apu->spc_clock - spc, 1048576u);
    }
}

// States and snapshots the machine writes load again at every point one can
// be taken: right after a reset, after the first frame, after many.
TEST_P(StateClocks, StatesTheMachineWritesLoad)
{
    for (uint32_t frames : {0u, 1u, 2u, 40u}) {
        SCOPED_TRACE(frames);
        snes_reset(1);
        floor_game_run(frames, 0);
        const std::vector<uint8_t> image = state_image();
        const std::vector<uint8_t> snap = snapshot();
        floor_game_run(3, 0);
        ASSERT_EQ(savestate_load_buffer(image.data(), image.size()), 1) << savestate_last_error();
        EXPECT_TRUE(state_image() == image);
        floor_game_run(2, 0);
        ASSERT_EQ(snapshot_load(snap.data(), snap.size()), 1) << savestate_last_error();
    }
}

// While an eight-channel DMA holds the CPU the CPU's clock runs up to twelve
// frames ahead of the beam and of the APU: states and snapshots taken at every
// point of a transfer load, and the frames after a load give the APU one
// frame's worth each.
TEST_P(StateClocks, StatesTakenWhileALongDmaHoldsTheCpuLoad)
{
    start_game(&floor_game_info, endless_dma_rom(0xFF, false), 3);
    for (int f = 0; f < 14; f++) {
        SCOPED_TRACE(f);
        floor_game_run(1, 0);
        const std::vector<uint8_t> image = state_image();
        const std::vector<uint8_t> snap = snapshot();
        floor_game_run(3, 0);
        ASSERT_EQ(savestate_load_buffer(image.data(), image.size()), 1) << savestate_last_error();
        EXPECT_TRUE(state_image() == image);
        for (int i = 0; i < 3; i++) {
            const uint64_t spc = g_snes->apu->spc_clock;
            floor_game_run(1, 0);
            EXPECT_LE(g_snes->apu->spc_clock - spc, kFrameSpc + 64) << "frame " << i << " after the load";
        }
        ASSERT_EQ(snapshot_load(snap.data(), snap.size()), 1) << savestate_last_error();
    }
}

INSTANTIATE_TEST_SUITE_P(Budgets, StateClocks, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) {
                             return std::string(i.param ? "MasterClockBudget" : "FrameCounts");
                         });
