// Wait loops on the CPU ports, run by the batch runner (which skips the
// passes of a loop that only waits) and cycle by cycle (which never skips):
// everything the SPC700, the timers, the S-DSP and the port books leave must
// agree, cycle for cycle.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "apu/port_log.h"
#include "tests/apu/apu_fixture.h"

namespace {

struct port_write {
    uint8_t port, value;
    uint64_t clock;
};

struct wait_case {
    const char *name;
    uint16_t origin;            // 0: the IPL ROM from reset
    std::vector<uint8_t> code;  // placed at origin
    bool echo;                  // S-DSP echo writes on
    uint64_t sync_at;           // sync stop target, 0 none
    std::vector<port_write> writes;
    bool skips;                 // the batch runner must skip some passes
};

// A looping BRR voice, playing, and (maybe) its echo at $6000.
void start_sound(apu_state *a, bool echo)
{
    a->ram[0x0200] = 0x00, a->ram[0x0201] = 0x10, a->ram[0x0202] = 0x00, a->ram[0x0203] = 0x10;
    a->ram[0x1000] = 0xB3;
    for (int k = 1; k < 9; k++)
        a->ram[0x1000 + k] = static_cast<uint8_t>(0x17 * k + 0x35);
    const uint8_t regs[][2] = {{0x5D, 0x02}, {0x00, 0x40}, {0x01, 0x30}, {0x02, 0x00}, {0x03, 0x10},
                               {0x04, 0x00}, {0x05, 0x00}, {0x07, 0x7F}, {0x0C, 0x50}, {0x1C, 0x50},
                               {0x6D, 0x60}, {0x7D, 0x01}, {0x4D, 0x01}, {0x0D, 0x40}, {0x2C, 0x30},
                               {0x3C, 0x30}, {0x6C, static_cast<uint8_t>(echo ? 0x00 : 0x20)},
                               {0x4C, 0x01}};
    for (const auto &r : regs)
        dsp_write(a->dsp, r[0], r[1]);
    a->timers[0].enable = 1, a->timers[0].target = 3;
    a->timers[2].enable = 1, a->timers[2].target = 5;
}

void prepare(apu_state *a, const wait_case &c)
{
    start_sound(a, c.echo);
    if (c.origin) {
        uint16_t at = c.origin;
        for (uint8_t b : c.code)
            a->ram[at++] = b;
        a->spc->PC = c.origin;
        a->cycles_left = 0;
    }
    for (const port_write &w : c.writes)
        ASSERT_TRUE(apu_queue_push_master(a, w.port, w.value, w.clock));
    if (c.sync_at) {
        a->sync_active = 1;
        a->sync_target = c.sync_at;
    }
}

struct outcome {
    spc700_state spc;
    std::vector<uint8_t> ram;
    apu_timer timers[3];
    uint8_t to_apu[4], to_cpu[4];
    uint32_t cycle_counter, queue_head;
    uint64_t clock;
    uint8_t stop_hit;
    std::vector<int16_t> sound;
    audio_stats stats;
    uint64_t events;
};

outcome observe(const apu_state *a)
{
    outcome o{};
    o.spc = *a->spc;
    o.spc.apu = nullptr;
    o.ram.assign(a->ram, a->ram + APU_RAM_SIZE);
    std::memcpy(o.timers, a->timers, sizeof o.timers);
    std::memcpy(o.to_apu, a->cpu_to_apu, 4);
    std::memcpy(o.to_cpu, a->apu_to_cpu, 4);
    o.cycle_counter = a->cycle_counter;
    o.queue_head = a->queue_head;
    o.clock = a->spc_clock;
    o.stop_hit = a->stop_hit;
    for (uint32_t i = 0; i < dsp_ring_fill(a->dsp); i++) {
        int16_t l = 0, r = 0;
        dsp_ring_peek(a->dsp, i, &l, &r);
        o.sound.push_back(l);
        o.sound.push_back(r);
    }
    o.stats = *audio_stats_get();
    o.events = apu_compact_events_total();
    return o;
}

// Every SPC700 field a pass can leave, registers and access bookkeeping.
std::vector<int> spc_fields(const spc700_state &s)
{
    return {s.A, s.X, s.Y, s.SP, s.PC, s.C, s.Z, s.V, s.N, s.I, s.H, s.P, s.B, s.halted,
            s.instr_cycles, s.access_counter, s.instr_addr, s.opcode, s.access_cycle};
}

constexpr int kCycles = 24000;

// Main RAM program at $0300: waits in four loop forms, each released by a
// port write, storing what it saw.
const std::vector<uint8_t> kWaits = {
    0x78, 0x01, 0xF4, 0xD0, 0xFB, //       CMP $F4,#$01 ; BNE
    0xE4, 0xF5, 0xC5, 0x10, 0x00, //       MOV A,$F5 ; MOV $0010,A
    0xC4, 0xF4,                   //       MOV $F4,A
    0xF8, 0xF6, 0xF0, 0xFC,       //       MOV X,$F6 ; BEQ
    0xAB, 0x11,                   //       INC $11
    0xE4, 0xF7, 0x68, 0x33, 0xD0, 0xFA, // MOV A,$F7 ; CMP A,#$33 ; BNE
    0x7E, 0xF4, 0x30, 0xFC,       //       CMP Y,$F4 ; BMI
    0x64, 0xF5, 0x90, 0xFC,       //       CMP A,$F5 ; BCC
    0xAB, 0x12, 0x2F, 0xFE,       //       INC $12 ; BRA *
};

const std::vector<port_write> kReleases = {
    {1, 0x5A, 3000}, {0, 0x01, 4100}, {0, 0x01, 4200}, {2, 0x07, 9001},
    {3, 0x33, 13000}, {0, 0x90, 13003}, {0, 0x10, 16500}, {1, 0x20, 16501}, {1, 0x40, 20000},
};

} // namespace

TEST_F(ApuTest, PortWaitsSkippedInBulkLeaveWhatSteppingLeaves)
{
    const wait_case cases[] = {
        // The IPL ROM clears the zero page, then waits for $CC; the CPU's
        // $CC sends it on to wait for the first byte.
        {"ipl handshake", 0, {}, true, 0,
         {{1, 0x01, 9000}, {2, 0x00, 9000}, {3, 0x04, 9000}, {0, 0xCC, 9000}, {1, 0x42, 13990}, {0, 0x00, 14000}},
         true},
        {"ipl, no write", 0, {}, true, 0, {}, true},
        {"ram loops, echo off", 0x0300, kWaits, false, 0, kReleases, true},
        // The echo could rewrite a loop in RAM: nothing is skipped.
        {"ram loops, echo on", 0x0300, kWaits, true, 0, kReleases, false},
        {"ram loops, sync stop", 0x0300, kWaits, false, 15000, kReleases, true},
        {"ram loops, writes every few cycles", 0x0300, kWaits, false, 0,
         {{1, 1, 700}, {1, 2, 709}, {1, 3, 716}, {0, 1, 731}, {2, 1, 733}, {3, 0x33, 3000}, {0, 0x80, 3001}},
         true},
    };
    // Default timing, a late read bias, and reads without access timing.
    const char *const settings[][2] = {{"1", "0"}, {"1", "6"}, {"0", "0"}};
    for (const auto &setting : settings) {
        for (const wait_case &c : cases) {
            setenv("VENDREL_SPC_ACCESS_CYCLES", setting[0], 1);
            setenv("VENDREL_SPC_READ_BIAS", setting[1], 1);
            apu_switches_reload_for_test();
            SCOPED_TRACE(std::string(c.name) + ", access cycles " + setting[0] + ", read bias " + setting[1]);
            apu_state *batch = apu_new();
            apu_state *stepped = apu_new();
            ASSERT_NE(batch, nullptr);
            ASSERT_NE(stepped, nullptr);
            prepare(batch, c);
            prepare(stepped, c);

            apu_port_log_reset_for_test();
            const uint64_t skipped_before = apu_port_wait_skipped();
            int left = kCycles, chunk = 1;
            while (left > 0 && !batch->stop_hit) {
                const int n = chunk < left ? chunk : left;
                apu_run_cycles(batch, n);
                left -= n;
                chunk = chunk * 3 % 2003 + 1; // uneven batches, up to about 2,000 cycles
            }
            const uint64_t skipped = apu_port_wait_skipped() - skipped_before;
            const outcome fast = observe(batch);

            apu_port_log_reset_for_test();
            const uint64_t end = fast.clock;
            const uint64_t limit = fast.stop_hit ? end + 64 : end;
            while (stepped->spc_clock < limit && !stepped->stop_hit)
                apu_step(stepped);
            const outcome slow = observe(stepped);

            EXPECT_EQ(c.skips, skipped > 0) << skipped;
            EXPECT_EQ(fast.clock, slow.clock);
            EXPECT_EQ(fast.cycle_counter, slow.cycle_counter);
            EXPECT_EQ(fast.stop_hit, slow.stop_hit);
            EXPECT_EQ(spc_fields(fast.spc), spc_fields(slow.spc));
            EXPECT_TRUE(fast.ram == slow.ram);
            EXPECT_EQ(std::memcmp(fast.timers, slow.timers, sizeof fast.timers), 0);
            EXPECT_EQ(std::memcmp(fast.to_apu, slow.to_apu, 4), 0);
            EXPECT_EQ(std::memcmp(fast.to_cpu, slow.to_cpu, 4), 0);
            EXPECT_EQ(fast.queue_head, slow.queue_head);
            EXPECT_EQ(fast.sound.size(), slow.sound.size());
            EXPECT_TRUE(fast.sound == slow.sound);
            EXPECT_EQ(fast.stats.spc_reads, slow.stats.spc_reads);
            EXPECT_EQ(fast.stats.spc_reads_new, slow.stats.spc_reads_new);
            EXPECT_EQ(std::memcmp(&fast.stats, &slow.stats, sizeof fast.stats), 0);
            EXPECT_EQ(fast.events, slow.events);
            apu_delete(batch);
            apu_delete(stepped);
        }
    }
    unsetenv("VENDREL_SPC_ACCESS_CYCLES");
    unsetenv("VENDREL_SPC_READ_BIAS");
    apu_switches_reload_for_test();
}
