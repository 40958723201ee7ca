// The runtime block and in-memory snapshots: round trips, older block
// versions inside states, the deferred restore, capacity and the epoch.
#include "tests/savestate/state_support.h"

#include "apu/apu.h"
#include "core/bus/bus.h"
#include "core/bridge/bridge.h"
#include "core/cart/cart.h"
#include "core/coprocessors/cx4/cx4.h"
#include "core/coprocessors/dsp1/dsp1.h"
#include "core/floor/floor.h"
#include "core/machine/machine.h"
#include "core/runtime/runtime.h"
#include "ppu/ppu.h"
#include "tests/core/coprocessors/support/hg51b_encoder.h"

namespace {

uint32_t get32(const uint8_t *p) { return (uint32_t)p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

class SnapshotTest : public ::testing::Test {
protected:
    void SetUp() override { start_game(&floor_game_info, demo_rom(), 30); }
    void TearDown() override { snes_attach_game_info(&floor_game_info); }

    std::vector<uint8_t> snapshot()
    {
        std::vector<uint8_t> buf(snapshot_size());
        const uint64_t n = snapshot_save(buf.data(), buf.size());
        EXPECT_GT(n, 0u);
        buf.resize(n);
        return buf;
    }

    // The block offset of the runtime block inside a state image.
    static size_t rbrs_at(const std::vector<uint8_t> &image) { return image.size() - RBRS_SIZE_V8; }
};

TEST_F(SnapshotTest, SaveLoadRoundTripKeepsTheEpoch)
{
    const std::vector<uint8_t> image = state_image();
    const std::vector<uint8_t> snap = snapshot();
    ASSERT_EQ(snap.size(), image.size() + SNAPSHOT_TRAILER_SIZE);
    EXPECT_LE(snap.size(), snapshot_size());
    EXPECT_EQ(get32(&snap[image.size()]), 0u) << "no title extra";

    const uint32_t frame = snes_frame_counter();
    const uint64_t clock = g_snes->clock;
    floor_game_run(9, 0);
    const uint64_t epoch = snes_state_epoch();
    ASSERT_EQ(snapshot_load(snap.data(), snap.size()), 1) << savestate_last_error();
    EXPECT_EQ(snes_state_epoch(), epoch) << "a snapshot restore is no new state";
    EXPECT_EQ(snes_frame_counter(), frame);
    EXPECT_EQ(g_snes->clock, clock);
    EXPECT_TRUE(state_image() == image);

    // One byte short of what it needs: 0.
    std::vector<uint8_t> buf(snap.size());
    EXPECT_EQ(snapshot_save(buf.data(), snap.size() - 1), 0u);
    EXPECT_EQ(snapshot_save(buf.data(), snap.size()), snap.size());
    EXPECT_EQ(snapshot_save(nullptr, snap.size()), 0u);
}

TEST_F(SnapshotTest, RefusedSnapshotsChangeNothingAndSayWhy)
{
    const std::vector<uint8_t> snap = snapshot();
    floor_game_run(4, 0);
    const std::vector<uint8_t> before = state_image();
    auto refused = [&](std::vector<uint8_t> b, const char *what, const char *reason) {
        EXPECT_EQ(snapshot_load(b.data(), b.size()), 0) << what;
        EXPECT_TRUE(state_image() == before) << what;
        EXPECT_NE(std::string(savestate_last_error()).find(reason), std::string::npos)
            << what << ": " << savestate_last_error();
    };
    ASSERT_GT(snap.size(), 2 * SNAPSHOT_TRAILER_SIZE);
    const size_t trailer = snap.size() - RBRS_SIZE_V8, extra_at = snap.size() - SNAPSHOT_TRAILER_SIZE;
    std::vector<uint8_t> b = snap;
    put32(b.data() + trailer + 4, 7);
    refused(b, "trailer version 7", "not an \"RBRS\" block of version 8");
    b = snap;
    b.at(trailer) = 'r';
    refused(b, "trailer magic", "not an \"RBRS\" block of version 8");
    b = snap;
    put32(b.data() + extra_at, (uint32_t)b.size());
    refused(b, "title extra longer than what precedes it", "title data is longer than the snapshot");
    b = snap;
    put32(b.data() + extra_at, 16);
    refused(b, "title extra without a snapshot-load hook", "title data this title cannot read");
    b.assign(snap.end() - SNAPSHOT_TRAILER_SIZE, snap.end());
    refused(b, "trailer alone", "shorter than its runtime block");
    refused({}, "nothing", "snapshot refused: empty");
    b = snap;
    b[40] ^= 0xFF;
    b.erase(b.begin() + 100, b.begin() + 200);
    refused(b, "image cut inside", "machine state refused");
}

size_t g_extra_calls;
size_t title_extra_write(uint8_t *dst, size_t capacity)
{
    g_extra_calls++;
    if (capacity < 5)
        return 0;
    std::memcpy(dst, "extra", 5);
    return 5;
}
int g_extra_read_ok;
int title_extra_read(const uint8_t *src, size_t len)
{
    g_extra_read_ok = len == 5 && std::memcmp(src, "extra", 5) == 0;
    return g_extra_read_ok;
}

TEST_F(SnapshotTest, TitleSnapshotExtraTravelsInFrontOfTheTrailer)
{
    game_info g = floor_game_info;
    g.snapshot_write = title_extra_write;
    g.snapshot_read = title_extra_read;
    snes_attach_game_info(&g);
    const std::vector<uint8_t> snap = snapshot();
    EXPECT_EQ(get32(&snap[snap.size() - SNAPSHOT_TRAILER_SIZE]), 5u);
    ASSERT_EQ(snapshot_load(snap.data(), snap.size()), 1);
    EXPECT_EQ(g_extra_read_ok, 1);
}

TEST_F(SnapshotTest, VersionSixKeepsTheLiveApuSyncPairs)
{
    std::vector<uint8_t> image = state_image();
    const size_t at = rbrs_at(image);
    // The version-6 record: the first 18,576 bytes, no sync pairs.
    put32(&image[at - 4], RBRS_SIZE_V6);
    put32(&image[at + 4], 6);
    image.resize(at + RBRS_SIZE_V6);
    rbrs_block saved;
    std::memcpy(&saved, &image[at], RBRS_SIZE_V6);

    floor_game_run(3, 0);
    g_snes_apu_anchors.clock_anchor = 111;
    g_snes_apu_anchors.spc_anchor = 222;
    g_snes_apu_anchors.spc_target = 333;
    g_snes_apu_anchors.spc_last_frame = 444;
    ASSERT_EQ(savestate_load_buffer(image.data(), image.size()), 1) << savestate_last_error();
    EXPECT_EQ(g_snes_apu_anchors.clock_anchor, 111u);
    EXPECT_EQ(g_snes_apu_anchors.spc_anchor, 222u);
    EXPECT_EQ(g_snes_apu_anchors.spc_target, 333u);
    EXPECT_EQ(g_snes_apu_anchors.spc_last_frame, 444u);
    EXPECT_EQ(snes_frame_counter(), saved.frame_counter);
    EXPECT_EQ(g_snes_apu_anchors.frame_start_clock, saved.apu_frame_anchor);
    EXPECT_EQ(rbrs_pending(), 0);
}

TEST_F(SnapshotTest, VersionSevenKeepsTheLiveVramCgramScrollAndCounterLatches)
{
    ppu_state *ppu = g_snes->ppu;
    ppu->oam_latch = 0x5A;
    ppu->obj_tracker_line = 77;
    ppu->obj_motion[9].identity = 0xABCDEF;
    std::vector<uint8_t> image = state_image();
    const size_t at = rbrs_at(image);
    // The version-7 record: latch bytes 0-35 left out, pairs behind the rest.
    const size_t latch = at + offsetof(rbrs_block, ppu_latch);
    image.erase(image.begin() + (long)latch, image.begin() + (long)(latch + PPU_LATCH_V7_FROM));
    image.erase(image.end() - 4 - 32, image.end() - 32); // the 4 zero bytes behind the latch block
    put32(&image[at - 4], RBRS_SIZE_V7);
    put32(&image[at + 4], 7);
    ASSERT_EQ(image.size(), at + RBRS_SIZE_V7);

    floor_game_run(2, 0);
    ppu->vram_addr = 0x1357;
    ppu->vram_step = 32;
    ppu->cgram_addr = 0x42;
    ppu->scroll_latch = 0x99;
    ppu->h_latch = 0x0123;
    ppu->v_latch = 0x0045;
    ppu->oam_latch = 0;
    ppu->obj_tracker_line = -1;
    ppu->obj_motion[9].identity = 0;
    g_snes_apu_anchors.spc_target = 1;
    rbrs_block state_block;
    std::memcpy(&state_block, &image[at], offsetof(rbrs_block, ppu_latch));
    ASSERT_EQ(savestate_load_buffer(image.data(), image.size()), 1) << savestate_last_error();
    EXPECT_EQ(ppu->vram_addr, 0x1357);
    EXPECT_EQ(ppu->vram_step, 32);
    EXPECT_EQ(ppu->cgram_addr, 0x42);
    EXPECT_EQ(ppu->scroll_latch, 0x99);
    EXPECT_EQ(ppu->h_latch, 0x0123);
    EXPECT_EQ(ppu->v_latch, 0x0045);
    EXPECT_EQ(ppu->oam_latch, 0x5A) << "OAM latches come from the state";
    EXPECT_EQ(ppu->obj_tracker_line, 77);
    EXPECT_EQ(ppu->obj_motion[9].identity, 0xABCDEFu);
    EXPECT_NE(g_snes_apu_anchors.spc_target, 1u) << "the sync pairs come from the state";
    EXPECT_EQ(snes_frame_counter(), state_block.frame_counter);
}

TEST_F(SnapshotTest, LatchBlockRoundTripStoresFlagsAsZeroOrOne)
{
    ppu_state *ppu = g_snes->ppu;
    ppu->ophct_flip = 1;
    ppu->m7_x0 = -12345;
    ppu->obj_motion[127].seen = 1;
    ppu->obj_motion[127].counter = 3;
    ppu->obj_motion[127].last_x = -20;
    ppu_latch_block b;
    ppu_latch_capture(ppu, &b);
    b.cgram_flip = 7;
    b.counter_latched = 200;
    ppu_state other = *ppu;
    other.obj_motion[127] = ppu_obj_motion{};
    other.m7_x0 = 0;
    ppu_latch_restore(&other, &b);
    EXPECT_EQ(other.cgram_flip, 1);
    EXPECT_EQ(other.counter_latched, 1);
    EXPECT_EQ(other.ophct_flip, 1);
    EXPECT_EQ(other.m7_x0, -12345);
    EXPECT_EQ(other.obj_motion[127].seen, 1);
    EXPECT_EQ(other.obj_motion[127].counter, 3);
    EXPECT_EQ(other.obj_motion[127].last_x, -20);
    ppu_latch_capture(nullptr, &b);
    ppu_latch_restore(&other, nullptr);
}

// The floor's WAI and the bridge's STP belong to the machine a state or a
// snapshot holds: a load brings the guest back waiting or stopped as it was
// saved, not as the timeline it replaces had it. A block written before they
// were kept (zero there) still loads, with the guest neither.
TEST_F(SnapshotTest, TheFloorsWaitAndStopTravelWithStatesAndSnapshots)
{
    std::vector<uint8_t> rom = demo_rom();
    const uint8_t wai_loop[] = {0xCB, 0x80, 0xFD}; // the main loop: WAI / BRA loop
    std::memcpy(&rom[31], wai_loop, sizeof wai_loop);
    start_game(&floor_game_info, rom, 5);
    ASSERT_EQ(g_interp_floor_waiting, 1) << "the guest waits for its NMI at every frame's end";
    const struct {
        const char *name;
        uint8_t waiting, stopped;
    } saved[] = {{"waiting", 1, 0}, {"stopped", 0, 1}, {"running", 0, 0}};
    for (const auto &c : saved) {
        SCOPED_TRACE(c.name);
        g_interp_floor_waiting = c.waiting;
        g_interp_bridge.stopped = c.stopped;
        const std::vector<uint8_t> image = state_image();
        const std::vector<uint8_t> snap = snapshot();
        for (const bool from_snapshot : {false, true}) {
            g_interp_floor_waiting = (uint8_t)!c.waiting;
            g_interp_bridge.stopped = !c.stopped;
            ASSERT_EQ(from_snapshot ? snapshot_load(snap.data(), snap.size())
                                    : savestate_load_buffer(image.data(), image.size()),
                      1)
                << savestate_last_error();
            EXPECT_EQ(g_interp_floor_waiting, c.waiting) << (from_snapshot ? "snapshot" : "state");
            EXPECT_EQ(g_interp_bridge.stopped, c.stopped) << (from_snapshot ? "snapshot" : "state");
        }
    }
    g_interp_floor_waiting = 1;
    g_interp_bridge.stopped = 1;
    std::vector<uint8_t> old = state_image();
    old[rbrs_at(old) + offsetof(rbrs_block, floor_waiting)] = 0;
    old[rbrs_at(old) + offsetof(rbrs_block, bridge_stopped)] = 0;
    ASSERT_EQ(savestate_load_buffer(old.data(), old.size()), 1) << savestate_last_error();
    EXPECT_EQ(g_interp_floor_waiting, 0);
    EXPECT_EQ(g_interp_bridge.stopped, 0u);
    floor_game_run(2, 0);
    EXPECT_EQ(g_interp_floor_waiting, 1) << "the guest, back in its WAI, waits again";
}

} // namespace

namespace {

// A 32 KiB LoROM whose header names a coprocessor (cart type) and whose
// code at $8000 keeps it working; extra bytes go to ROM offset 0x4000.
std::vector<uint8_t> chip_rom(uint8_t cart_type, std::initializer_list<int> code,
                              const std::vector<uint8_t> &extra = {})
{
    std::vector<uint8_t> rom(0x8000, 0xEA);
    size_t at = 0;
    for (int b : code)
        rom[at++] = (uint8_t)b;
    std::copy(extra.begin(), extra.end(), rom.begin() + 0x4000);
    uint8_t *h = rom.data() + 0x7FC0;
    std::memcpy(h, "VENDREL CHIP ANCHORS ", 21);
    h[0x15] = 0x20;
    h[0x16] = cart_type;
    h[0x17] = 0x05;
    rom[0x7FFC] = 0x00;
    rom[0x7FFD] = 0x80;
    return rom;
}

// Multiply over and over through DR ($6000) and SR ($7000), each byte
// after RQM: the chip is never idle for long.
std::vector<uint8_t> dsp1_rom()
{
    return chip_rom(0x03, {
        0x78, 0x18, 0xFB, 0xE2, 0x30,       // sei / clc / xce / sep #$30
        0xA9, 0x00, 0x20, 0x2C, 0x80,       // $8005 loop: lda #0 (Multiply) / jsr put
        0xA5, 0x10, 0x20, 0x2C, 0x80,       // lda $10 / jsr put
        0xA9, 0x12, 0x20, 0x2C, 0x80,       // lda #$12 / jsr put
        0xA9, 0x34, 0x20, 0x2C, 0x80,       // lda #$34 / jsr put
        0xA9, 0x56, 0x20, 0x2C, 0x80,       // lda #$56 / jsr put
        0x20, 0x37, 0x80, 0x85, 0x11,       // jsr get / sta $11
        0x20, 0x37, 0x80, 0x85, 0x12,       // jsr get / sta $12
        0xE6, 0x10, 0x80, 0xD9,             // inc $10 / bra loop
        0x48, 0xAD, 0x00, 0x70, 0x10, 0xFB, // $802C put: pha / lda SR / bpl
        0x68, 0x8D, 0x00, 0x60, 0x60,       // pla / sta DR / rts
        0xAD, 0x00, 0x70, 0x10, 0xFB,       // $8037 get: lda SR / bpl
        0xAD, 0x00, 0x60, 0x60,             // lda DR / rts
    });
}

// Starts a Cx4 program at $00:C000 (a count-down of 1024 steps, then halt)
// and waits for its halt, over and over.
std::vector<uint8_t> cx4_rom()
{
    using namespace hg51b;
    const uint16_t program[] = {ld_a_imm(4), shl_imm(8), sub_a_imm(1), jz(5), jmp(2), halt()};
    std::vector<uint8_t> code;
    for (uint16_t w : program) {
        code.push_back((uint8_t)w);
        code.push_back((uint8_t)(w >> 8));
    }
    return chip_rom(0xF3,
                    {
                        0x78, 0x18, 0xFB, 0xE2, 0x30, // sei / clc / xce / sep #$30
                        0x9C, 0x49, 0x7F,             // $8005 loop: stz $7F49 (cache base $00C000)
                        0xA9, 0xC0, 0x8D, 0x4A, 0x7F, // lda #$C0 / sta $7F4A
                        0x9C, 0x4B, 0x7F,             // stz $7F4B
                        0x9C, 0x4D, 0x7F,             // stz $7F4D (PB)
                        0x9C, 0x4E, 0x7F,             // stz $7F4E
                        0x9C, 0x4F, 0x7F,             // stz $7F4F: start at 0
                        0xAD, 0x5E, 0x7F,             // $8019 poll: lda $7F5E
                        0x29, 0x40, 0xD0, 0xF9,       // and #$40 / bne poll
                        0xE6, 0x10, 0x80, 0xE1,       // inc $10 / bra loop
                    },
                    code);
}

void load_extra_thunk_after(uint32_t) { rbrs_apply_deferred(); }

// The title's save extra as the game host has it: the runtime block and the
// coprocessor anchors.
game_info with_runtime_extra()
{
    game_info g = floor_game_info;
    g.save_state_extra = rbrs_write;
    g.load_state_extra = rbrs_read;
    g.after_state_load = load_extra_thunk_after;
    return g;
}

class ChipAnchorSnapshot : public ::testing::TestWithParam<const char *> {
protected:
    game_info info = with_runtime_extra();
    void TearDown() override { snes_attach_game_info(&floor_game_info); }
};

} // namespace

// Snapshot, run on, load, run on again: the chip's countdown, results and
// every other byte of the machine equal the unbroken run's.
TEST_P(ChipAnchorSnapshot, ALoadedSnapshotGivesTheChipItsTimeBack)
{
    const bool dsp1 = std::string(GetParam()) == "dsp1";
    start_game(&info, dsp1 ? dsp1_rom() : cx4_rom(), 20);
    const snes_cart *cart = g_snes->cart;
    ASSERT_TRUE(dsp1 ? cart->dsp1 != nullptr : cart->cx4 != nullptr);
    ASSERT_NE(g_ram[0x10], 0) << "the program got answers from the chip";

    std::vector<uint8_t> snap(snapshot_size());
    snap.resize(snapshot_save(snap.data(), snap.size()));
    ASSERT_GT(snap.size(), 0u);
    auto chip_time = [&] {
        return dsp1 ? (uint64_t)cart->dsp1->hle_state.busy << 32 | cart->dsp1->remainder
                    : (uint64_t)cart->cx4->a << 32 | cart->cx4->remainder;
    };
    floor_game_run(3, 0);
    const uint64_t unbroken_chip = chip_time();
    const uint8_t unbroken_count = g_ram[0x10];
    const std::vector<uint8_t> unbroken = state_image();

    ASSERT_EQ(snapshot_load(snap.data(), snap.size()), 1) << savestate_last_error();
    floor_game_run(3, 0);
    EXPECT_EQ(chip_time(), unbroken_chip);
    EXPECT_EQ(g_ram[0x10], unbroken_count);
    EXPECT_TRUE(state_image() == unbroken);
}

INSTANTIATE_TEST_SUITE_P(Chips, ChipAnchorSnapshot, ::testing::Values("dsp1", "cx4"));

// The chip's anchor, behind the runtime block, moved 2^32 master clocks away
// from the CPU's: the chip would owe (or wait) billions of cycles. Refused,
// with the machine unchanged.
TEST_P(ChipAnchorSnapshot, AnAnchorFarFromTheCpuClockIsRefused)
{
    const bool dsp1 = std::string(GetParam()) == "dsp1";
    start_game(&info, dsp1 ? dsp1_rom() : cx4_rom(), 20);
    const std::vector<uint8_t> image = state_image();
    floor_game_run(2, 0);
    const std::vector<uint8_t> before = state_image();
    for (const uint64_t delta : {1ull << 32, 0 - (1ull << 32)}) {
        std::vector<uint8_t> b = image;
        uint8_t *anchor = b.data() + b.size() - 8;
        uint64_t v = 0;
        for (int i = 7; i >= 0; i--)
            v = v << 8 | anchor[i];
        v += delta;
        for (int i = 0; i < 8; i++)
            anchor[i] = (uint8_t)(v >> (8 * i));
        EXPECT_EQ(savestate_load_buffer(b.data(), b.size()), 0);
        EXPECT_NE(std::string(savestate_last_error()).find(dsp1 ? "DSP-1's and the CPU's" : "Cx4's and the CPU's"),
                  std::string::npos)
            << savestate_last_error();
        EXPECT_TRUE(state_image() == before);
    }
    ASSERT_EQ(savestate_load_buffer(image.data(), image.size()), 1) << savestate_last_error();
}
