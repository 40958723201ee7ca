// The APU record: port queue order, guest landing, timers, I/O registers,
// the dry run, batch and single-cycle stepping, S-DSP form hand-over and
// the state blocks.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/stream/stream.h"
#include "tests/apu/apu_fixture.h"

namespace {

std::vector<std::pair<uint64_t, uint8_t>> queued(const apu_state *a)
{
    std::vector<std::pair<uint64_t, uint8_t>> out;
    for (uint32_t i = a->queue_head; i != a->queue_tail; i++)
        out.emplace_back(a->queue[i % APU_QUEUE_SIZE].clock, a->queue[i % APU_QUEUE_SIZE].value);
    return out;
}

TEST_F(ApuTest, MasterWritesLandInClockOrderAndEqualClocksInWrittenOrder)
{
    apu->spc_clock = 10;
    ASSERT_TRUE(apu_queue_push_master(apu, 0, 1, 300));
    ASSERT_TRUE(apu_queue_push_master(apu, 0, 2, 200));
    ASSERT_TRUE(apu_queue_push_master(apu, 0, 3, 200));
    ASSERT_TRUE(apu_queue_push_master(apu, 0, 4, 5)); // in the past: lands now
    auto q = queued(apu);
    std::vector<std::pair<uint64_t, uint8_t>> want = {{10, 4}, {200, 2}, {200, 3}, {300, 1}};
    EXPECT_EQ(q, want);
    EXPECT_EQ(apu->last_queued_clock, 300u);

    apu->spc_clock = 200;
    apu_queue_drain(apu);
    EXPECT_EQ(apu->cpu_to_apu[0], 3);
    EXPECT_EQ(apu_queue_count(apu), 1u);
}

TEST_F(ApuTest, FullQueueRefusesAndPortsAreMasked)
{
    for (uint32_t i = 0; i < APU_QUEUE_SIZE; i++)
        ASSERT_TRUE(apu_queue_push_master(apu, 7, static_cast<uint8_t>(i), 1000 + i));
    EXPECT_FALSE(apu_queue_push_master(apu, 0, 0, 5000));
    EXPECT_FALSE(apu_queue_push_guest(apu, 0, 0, 5000));
    EXPECT_EQ(apu->queue[0].port, 3);
}

TEST_F(ApuTest, GuestWriteSlightlyInThePastLandsNowAndKeepsItsAnchor)
{
    ASSERT_TRUE(apu_queue_push_guest(apu, 0, 1, 1000)); // anchors: cpu 1000 = spc 0
    apu_queue_drain(apu);
    apu->spc_clock = 110;                                 // target 1100 lands at 100: 10 behind
    ASSERT_TRUE(apu_queue_push_guest(apu, 1, 2, 1100));
    EXPECT_EQ(apu->guest_spc_base, 0u);
    EXPECT_EQ(apu->queue[apu->queue_head % APU_QUEUE_SIZE].clock, 110u);
    apu_queue_drain(apu);

    apu->spc_clock = 1265;                                // target 1200 lands at 200: 65 behind
    ASSERT_TRUE(apu_queue_push_guest(apu, 2, 3, 1200));
    EXPECT_EQ(apu->guest_spc_base, 1265u);
    EXPECT_EQ(apu->guest_cpu_base, 1200u);
    EXPECT_EQ(apu->last_guest_target, 1200u);
}

TEST_F(ApuTest, ResetStartsAtIplRomWithTimerPhaseOne)
{
    EXPECT_EQ(apu->spc->PC, 0xFFC0);
    EXPECT_EQ(apu->spc->SP, 0);
    EXPECT_EQ(apu->cycles_left, 3);
    EXPECT_EQ(apu->timers[0].divider, 127);
    EXPECT_EQ(apu->timers[2].divider, 15);
    // The first instruction starts at SPC clock 3.
    for (int i = 0; i < 3; i++)
        apu_step(apu);
    EXPECT_EQ(apu->spc->PC, 0xFFC0);
    apu_step(apu);
    EXPECT_EQ(apu->spc->PC, 0xFFC2);
}

TEST_F(ApuTest, TimerTwoCountsOnItsSixteenthCycleAndTimerZeroOnItsHundredTwentyEighth)
{
    load(0x0200, {0x2F, 0xFE}); // BRA *
    for (int i = 0; i < 3; i++) {
        apu->timers[i].enable = 1;
        apu->timers[i].target = 1;
    }
    for (int c = 1; c <= 128; c++) {
        apu_step(apu);
        EXPECT_EQ(apu->timers[2].output, c >= 16 ? ((c - 16) / 16 + 1) & 15 : 0) << c;
        if (c < 128) {
            EXPECT_EQ(apu->timers[0].output, 0) << c;
        }
    }
    EXPECT_EQ(apu->timers[0].output, 1);
    EXPECT_EQ(apu->timers[1].output, 1);
}

TEST_F(ApuTest, BulkTimerAdvanceMatchesSingleTicks)
{
    for (uint32_t n : {1u, 5u, 15u, 16u, 17u, 31u, 32u, 33u, 127u, 128u, 129u, 300u}) {
        for (int index = 0; index < 3; index++) {
            apu_timer bulk{7, 3, 5, 14, 1};
            apu_timer single = bulk;
            apu_timer_advance(&bulk, index, n);
            for (uint32_t i = 0; i < n; i++)
                apu_timer_advance(&single, index, 1);
            EXPECT_EQ(std::memcmp(&bulk, &single, sizeof bulk), 0) << "n=" << n << " timer " << index;
        }
    }
}

TEST_F(ApuTest, TimerOutputReadClearsAndRunningTimerKeepsCountsOnEnable)
{
    apu->timers[0].output = 5;
    apu->timers[0].enable = 1;
    apu->timers[0].stage2 = 9;
    // MOV A,$FD ; MOV X,$FD ; MOV $F1,#$01
    load(0x0200, {0xE4, 0xFD, 0xF8, 0xFD, 0x8F, 0x01, 0xF1});
    step_instruction();
    step_instruction();
    EXPECT_EQ(apu->spc->A, 5);
    EXPECT_EQ(apu->spc->X, 0);
    step_instruction();
    EXPECT_EQ(apu->timers[0].stage2, 9);
    EXPECT_EQ(apu->timers[0].enable, 1);
}

TEST_F(ApuTest, DspRegistersAboveSeventyFWriteNothing)
{
    dsp()->regs[0x05] = 0x42;
    // MOV $F2,#$85 ; MOV $F3,#$99 ; MOV A,$F3
    load(0x0200, {0x8F, 0x85, 0xF2, 0x8F, 0x99, 0xF3, 0xE4, 0xF3});
    for (int i = 0; i < 3; i++)
        step_instruction();
    EXPECT_EQ(dsp()->regs[0x05], 0x42);
    EXPECT_EQ(apu->spc->A, 0x42);
}

// Voice 0 keyed on with a one-block sample that ends without a loop
// (directory at $0100, the block at $0200), and the ENDX bits cleared.
void key_on_one_shot(apu_state *a)
{
    a->ram[0x100] = 0x00, a->ram[0x101] = 0x02, a->ram[0x102] = 0x00, a->ram[0x103] = 0x02;
    a->ram[0x200] = 0x01; // end, no loop
    const uint8_t regs[][2] = {{0x5D, 0x01}, {0x6C, 0x20}, {0x0C, 0x7F}, {0x1C, 0x7F}, {0x00, 0x7F},
                               {0x01, 0x7F}, {0x03, 0x10}, {0x07, 0x7F}, {0x4C, 0x01}, {0x7C, 0x00}};
    for (const auto &r : regs)
        dsp_write(a->dsp, r[0], r[1]);
}

// The "[pl] SX" lines of the ENDX bits that samples set.
std::vector<std::string> endx_lines(const std::string &log)
{
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = log.find("[pl] SX ", at)) != std::string::npos) {
        const size_t end = log.find('\n', at);
        out.push_back(log.substr(at, end - at));
        at = end;
    }
    return out;
}

// With VENDREL_DSP_LOG every sample prints the ENDX bits it sets: also the
// sample that an $F3 access's catch-up makes inside an instruction (the
// batch runner then leaves that sample alone, and printed nothing for it).
TEST_F(ApuTest, DspLogPrintsTheEndOfAVoiceOnceAlsoFromAnF3CatchUp)
{
    struct dsp_log_on {
        dsp_log_on()
        {
            setenv("VENDREL_DSP_LOG", "1", 1);
            apu_switches_reload_for_test();
        }
        ~dsp_log_on()
        {
            unsetenv("VENDREL_DSP_LOG");
            apu_switches_reload_for_test();
        }
    } log_on;

    // Where the voice ends, made by the batch runner while the SPC700 waits
    // on a branch to itself.
    load(0x0400, {0x2F, 0xFE});
    key_on_one_shot(apu);
    testing::internal::CaptureStderr();
    apu_run_cycles(apu, 32 * 40);
    const std::vector<std::string> alone = endx_lines(testing::internal::GetCapturedStderr());
    ASSERT_EQ(alone.size(), 1u);
    unsigned bits = 0;
    unsigned long long at = 0;
    ASSERT_EQ(std::sscanf(alone[0].c_str(), "[pl] SX %02X %llu 7C", &bits, &at), 2) << alone[0];
    EXPECT_EQ(bits, 0x01u);
    ASSERT_EQ(at % 32, 0u);

    // The same voice, with MOV A,$F3 (reading ENDX) starting one cycle
    // before that sample: its access falls past the boundary.
    const std::unique_ptr<apu_state, void (*)(apu_state *)> other(apu_new(), apu_delete);
    apu_state *b = other.get();
    ASSERT_NE(b, nullptr);
    for (uint16_t pc = 0x0400; pc < 0x0402; pc++)
        b->ram[pc] = apu->ram[pc];
    b->spc->PC = 0x0400;
    b->cycles_left = 0;
    key_on_one_shot(b);
    apu_run_cycles(b, static_cast<int>(at - 1));
    b->ram[0x0500] = 0xE4, b->ram[0x0501] = 0xF3, b->ram[0x0502] = 0x2F, b->ram[0x0503] = 0xFE;
    b->spc->PC = 0x0500;
    b->cycles_left = 0;
    b->dsp_addr = 0x7C;
    ASSERT_EQ(b->spc_clock, at - 1);
    testing::internal::CaptureStderr();
    apu_run_cycles(b, 64);
    const std::string log = testing::internal::GetCapturedStderr();
    unsigned value = 0;
    unsigned long long read_at = 0;
    const size_t sd = log.find("[pl] SD ");
    ASSERT_NE(sd, std::string::npos) << log;
    ASSERT_EQ(std::sscanf(log.c_str() + sd, "[pl] SD %02X %llu 7C", &value, &read_at), 2);
    EXPECT_GT(read_at, at) << "the access lies past the sample's cycle";
    EXPECT_EQ(value & 0x01, 0x01u) << "the read sees the voice's end";
    const std::vector<std::string> caught = endx_lines(log);
    ASSERT_EQ(caught.size(), 1u) << log;
    EXPECT_EQ(caught[0], alone[0]);
}

TEST_F(ApuTest, DryRunPredictsThePortAccessCycle)
{
    struct row {
        std::initializer_list<uint8_t> code;
        int want;
    };
    const row rows[] = {
        {{0xC4, 0xF4}, 3},       // MOV $F4,A: written on its last cycle
        {{0xE4, 0xF4}, 2},       // MOV A,$F4
        {{0x00}, -1},            // NOP
        {{0xFA, 0xF5, 0xF6}, 4}, // MOV $F6,$F5: read at 2, write last
        {{0x8F, 0x00, 0x10}, -1},
    };
    for (const row &r : rows) {
        load(0x0300, r.code);
        const uint16_t pc = apu->spc->PC;
        EXPECT_EQ(spc_dry_run_ports(apu->spc), r.want);
        EXPECT_EQ(apu->spc->PC, pc);
    }
    // The dry run changes nothing: no landing, no timer clear.
    apu->timers[1].output = 3;
    ASSERT_TRUE(apu_queue_push_master(apu, 0, 9, 0));
    load(0x0300, {0xE4, 0xFE});
    EXPECT_EQ(spc_dry_run_ports(apu->spc), -1);
    EXPECT_EQ(apu->timers[1].output, 3);
    EXPECT_EQ(apu_queue_count(apu), 1u);

    apu->spc->halted = 1;
    EXPECT_EQ(spc_dry_run_ports(apu->spc), -1);
    EXPECT_EQ(spc_step(apu->spc), 1);
}

TEST_F(ApuTest, TakenBranchCostsTwoMore)
{
    load(0x0400, {0xD0, 0x02});
    apu->spc->Z = 0;
    EXPECT_EQ(spc_step(apu->spc), 4);
    load(0x0400, {0xD0, 0x02});
    apu->spc->Z = 1;
    EXPECT_EQ(spc_step(apu->spc), 2);
}

TEST_F(ApuTest, SyncStopHaltsBeforeAPortReadBeyondTheTarget)
{
    load(0x0200, {0x00, 0xE4, 0xF4}); // NOP ; MOV A,$F4
    apu->sync_active = 1;
    apu->sync_target = apu->spc_clock + 3; // NOP ends at +2; the read would fall at +4
    apu_run_cycles(apu, 10);
    EXPECT_EQ(apu->stop_hit, 1);
    EXPECT_EQ(apu->spc->PC, 0x0201);
}

TEST_F(ApuTest, SamplesFallOnEveryThirtySecondCycle)
{
    load(0x0200, {0x2F, 0xFE});
    // Run to cycle counter 30 on an instruction boundary first.
    apu->cycle_counter = 30;
    const uint32_t before = produced();
    int left = 100;
    while (left > 0) {
        int chunk = left < 7 ? left : 7; // uneven batches
        apu_run_cycles(apu, chunk);
        // Samples so far: the multiples of 32 in [30, cycle counter).
        EXPECT_EQ(produced() - before, (apu->cycle_counter - 1) / 32) << apu->cycle_counter;
        left -= chunk;
    }
    EXPECT_EQ(produced() - before, 4u);
}

// A program that reads timers mid-instruction and writes S-DSP registers,
// run once in batches and once cycle by cycle: the catch-ups must not count
// a tick or a sample twice.
void load_timer_program(ApuTest &t, apu_state *a)
{
    a->timers[2].enable = 1;
    a->timers[2].target = 3;
    a->timers[0].enable = 1;
    a->timers[0].target = 1;
    (void)t;
}

TEST_F(ApuTest, BatchAndSingleCycleSteppingAgree)
{
    // loop: MOV A,$FF ; ADC A,$0010 ; MOV $0010,A ; MOV $F2,#$08 ; MOV A,$F3 ; MOV $0011,A ; BRA loop
    const std::initializer_list<uint8_t> code = {0xE4, 0xFF, 0x85, 0x10, 0x00, 0xC5, 0x10, 0x00, 0x8F,
                                                 0x08, 0xF2, 0xE4, 0xF3, 0xC5, 0x11, 0x00, 0x2F, 0xEE};
    apu_state *other = apu_new();
    ASSERT_NE(other, nullptr);
    for (apu_state *a : {apu, other}) {
        uint16_t at = 0x0200;
        for (uint8_t b : code)
            a->ram[at++] = b;
        a->spc->PC = 0x0200;
        a->cycles_left = 0;
        load_timer_program(*this, a);
    }
    for (int i = 0; i < 5000; i++)
        apu_step(other);
    int left = 5000, chunk = 1;
    while (left > 0) {
        int n = chunk < left ? chunk : left;
        apu_run_cycles(apu, n);
        left -= n;
        chunk = chunk % 13 + 1;
    }
    EXPECT_EQ(apu->spc_clock, other->spc_clock);
    EXPECT_EQ(std::memcmp(apu->timers, other->timers, sizeof apu->timers), 0);
    EXPECT_EQ(apu->ram[0x10], other->ram[0x10]);
    EXPECT_EQ(apu->ram[0x11], other->ram[0x11]);
    EXPECT_EQ(dsp_ring_write_index(apu->dsp), dsp_ring_write_index(other->dsp));
    EXPECT_EQ(dsp_ring_write_index(apu->dsp), 5000u / 32 + 1);
    apu_delete(other);
}

TEST_F(ApuTest, OnlyOneDspFormRunsAndHandOversKeepTheSampleCount)
{
    dsp_per_clock_force(1);
    load(0x0200, {0x8F, 0x08, 0xF2, 0xE4, 0xF3, 0x2F, 0xF9}); // MOV $F2,#$08 ; MOV A,$F3 ; BRA
    apu->cycle_counter = 0;
    uint32_t total = 0;
    for (int round = 0; round < 20; round++) {
        apu_run_cycles(apu, 37 + round);
        total += 37 + round;
        EXPECT_EQ(apu->dsp_form, APU_DSP_FORM_SAMPLE);
        for (int i = 0; i < 29 + round; i++)
            apu_step(apu);
        total += 29 + round;
        EXPECT_EQ(apu->dsp_form, APU_DSP_FORM_CLOCK);
    }
    apu_run_cycles(apu, 1);
    total += 1;
    // One sample per 32-cycle period in all, whichever form was running.
    EXPECT_EQ(produced(), (total - 1) / 32 + 1);
}

TEST_F(ApuTest, SnapshotRoundTripsAndRefusesImpossibleQueues)
{
    ASSERT_TRUE(apu_queue_push_master(apu, 2, 0x77, 500));
    apu->spc_clock = 123;
    std::vector<uint8_t> part(APU_SNAPSHOT_BYTES);
    apu_queue_save(apu, part.data());

    apu_state *fresh = apu_new();
    ASSERT_TRUE(apu_queue_restore(fresh, part.data()));
    EXPECT_EQ(fresh->spc_clock, 123u);
    EXPECT_EQ(apu_queue_count(fresh), 1u);
    EXPECT_EQ(fresh->queue[0].value, 0x77);

    std::vector<uint8_t> bad = part;
    bad[16388] = 0x01; // tail far beyond head
    bad[16389] = 0x05;
    EXPECT_FALSE(apu_queue_restore(fresh, bad.data()));
    bad = part;
    bad[8] = 4; // port out of range in a live entry
    apu_state *other = apu_new();
    EXPECT_FALSE(apu_queue_restore(other, bad.data()));
    EXPECT_EQ(other->spc_clock, 0u);
    EXPECT_EQ(apu_queue_count(other), 0u);
    EXPECT_FALSE(apu_queue_restore(other, nullptr));
    apu_delete(other);
    apu_delete(fresh);
}

TEST_F(ApuTest, SaveStateBlockRoundTripsInBothVersions)
{
    for (uint32_t version : {10u, 11u}) {
        snes_set_state_version(version);
        apu->ram[0x1234] = 0xAB;
        apu->timers[1] = {9, 8, 7, 6, 1};
        apu->timer_catch_up[2] = 2;
        apu->spc->PC = 0x4321;
        apu->spc->opcode = 0x5A;
        std::vector<uint8_t> buf(200000);
        state_stream_memory_driver w;
        state_stream_memory_init(&w, buf.data(), buf.size(), 0, 1);
        apu_serialize(apu, &w.stream);
        ASSERT_FALSE(state_stream_failed(&w.stream));
        const uint64_t size = w.ctx.position;
        EXPECT_EQ(size, (version > 10 ? APU_STATE_BLOCK_V11 : APU_STATE_BLOCK_V10) +
                            (version > 10 ? DSP_BLOCK_V11 : DSP_BLOCK_V10) +
                            (version > 10 ? SPC_STATE_BYTES_V11 : SPC_STATE_BYTES_V10));

        apu_state *back = apu_new();
        state_stream_memory_driver r;
        state_stream_memory_init(&r, buf.data(), size, 0, 0);
        apu_serialize(back, &r.stream);
        EXPECT_EQ(back->ram[0x1234], 0xAB);
        EXPECT_EQ(std::memcmp(&back->timers[1], &apu->timers[1], sizeof(apu_timer)), 0);
        EXPECT_EQ(back->timer_catch_up[2], version > 10 ? 2 : 0);
        EXPECT_EQ(back->spc->PC, 0x4321);
        EXPECT_EQ(back->spc->opcode, version > 10 ? 0x5A : 0);
        apu_delete(back);
    }
    snes_set_state_version(11);
}

} // namespace
