// The state image: round trips, measuring, the guard, the loads that must be
// refused (each leaving the machine byte-identical), version 10, and the
// epoch.
#include "tests/savestate/state_support.h"

#include <functional>

#include "apu/apu.h"
#include "apu/dsp/dsp.h"
#include "apu/spc700.h"
#include "base/hash/hash.h"
#include "core/machine/machine.h"
#include "ppu/ppu.h"

namespace {

// Saves a running demo game to a byte image, edits copies of that image at known offsets and
// checks which of them load. The constants here walk the version-11 layout from the front, each
// block starting where the one before ends; blocks near the end are found by counting back from
// the image's size. The fixture restarts the demo before each test, and expect_refused carries the
// check shared by the refusal tests. Title hooks answer from globals, so a test changes the
// title's behaviour by assigning a global between calls.
constexpr size_t kApuAt = 8 + 24;
constexpr size_t kDspAt = kApuAt + APU_STATE_BLOCK_V11;
// The per-clock part closes the version-11 S-DSP block, so its start is counted back from the
// block's end.
constexpr size_t kClockBlockAt = kDspAt + DSP_BLOCK_V11 - DSP_CLOCK_STATE_BYTES;
constexpr size_t kSpcAt = kDspAt + DSP_BLOCK_V11;

// Read at call time, so a test can change the id without attaching the title again. Null stands
// for a title without an id, whose states carry no guard.
const char *g_guard_id;
const char *guard_id_hook() { return g_guard_id; }

game_info guarded_info()
{
    game_info g = floor_game_info;
    g.state_title_id = guard_id_hook;
    return g;
}
// At namespace scope, so the address given to snes_attach_game_info stays valid until TearDown
// attaches the floor's own info.
game_info g_guarded;

// Little-endian. The top byte is widened before its shift because a byte of 0x80 or more, promoted
// to int, would be shifted into the sign bit.
uint32_t get32(const uint8_t *p) { return (uint32_t)p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

// Finds the PPU block by its magic together with the payload size after it, so a stray "PPU0" in
// other data does not match on its own. The result 0 means not found; it cannot be a real hit, as
// the scan starts at kSpcAt.
size_t ppu_at(const std::vector<uint8_t> &img)
{
    for (size_t i = kSpcAt; i + 8 <= img.size(); i++) {
        if (std::memcmp(&img[i], "PPU0", 4) == 0 && get32(&img[i + 4]) == PPU_STATE_PAYLOAD_SIZE)
            return i;
    }
    return 0;
}

class ImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The global outlives each test, so an id left by the one before would put a guard on this
        // test's images.
        g_guard_id = nullptr;
        start_game(&floor_game_info, demo_rom(), 20);
    }
    void TearDown() override { snes_attach_game_info(&floor_game_info); }

    // Every refusal leaves the machine as it was: its whole image, work RAM
    // and VRAM compare equal.
    void expect_refused(const std::vector<uint8_t> &bytes, const std::string &what)
    {
        // Taken anew on each call, under the id then in force, so callers may run the machine or
        // change the id between calls.
        const std::vector<uint8_t> before = state_image();
        const uint32_t vram = crc32_buffer(floor_game_vram(), 65536);
        const uint64_t epoch = snes_state_epoch();
        // An empty vector's data() may or may not be null, so the empty case passes null
        // explicitly.
        EXPECT_EQ(savestate_load_buffer(bytes.empty() ? nullptr : bytes.data(), bytes.size()), 0) << what;
        EXPECT_TRUE(state_image() == before) << what << ": the machine changed";
        EXPECT_EQ(crc32_buffer(floor_game_vram(), 65536), vram) << what;
        EXPECT_EQ(snes_state_epoch(), epoch) << what;
    }
};

TEST_F(ImageTest, SerializeLoadSerializeIsBitExactAndMeasured)
{
    // A null buffer with capacity 0 asks only for the size; nothing is written.
    const uint64_t measured = savestate_serialize(nullptr, 0);
    const std::vector<uint8_t> a = state_image();
    ASSERT_EQ(measured, a.size());
    EXPECT_EQ(std::memcmp(a.data(), "SLTR", 4), 0);
    EXPECT_EQ(get32(&a[4]), 11u);
    // The block's length word sits in the four bytes just before it, hence the extra 4.
    EXPECT_EQ(get32(&a[a.size() - RBRS_SIZE_V8 - 4]), RBRS_SIZE_V8) << "the runtime block closes the image";

    // Moves the machine away from the saved state, so that the load has something to undo; the
    // counter must then return from 27 to 20.
    floor_game_run(7, 0);
    ASSERT_FALSE(state_image() == a);
    ASSERT_EQ(savestate_load_buffer(a.data(), a.size()), 1) << savestate_last_error();
    EXPECT_TRUE(state_image() == a);
    EXPECT_EQ(snes_frame_counter(), 20u);

    // A capacity one byte short fails; the exact one succeeds.
    std::vector<uint8_t> buf(a.size());
    EXPECT_EQ(savestate_serialize(buf.data(), a.size() - 1), 0u);
    EXPECT_EQ(savestate_serialize(buf.data(), a.size()), a.size());
}

TEST_F(ImageTest, GuardedIsUnguardedPlus52AndRoundTrips)
{
    const std::vector<uint8_t> plain = state_image();
    g_guarded = guarded_info();
    snes_attach_game_info(&g_guarded);
    g_guard_id = "quarnel";
    const uint64_t measured = savestate_serialize(nullptr, 0);
    const std::vector<uint8_t> guarded = state_image();
    // The 52 bytes are 48 in front (magic at 0, length at 8, id at 16) and 4 behind, a CRC-32 of
    // everything before it.
    EXPECT_EQ(measured, plain.size() + 52);
    ASSERT_EQ(guarded.size(), plain.size() + 52);
    EXPECT_EQ(std::memcmp(guarded.data(), "RSGUARD\x01", 8), 0);
    EXPECT_EQ(std::memcmp(&guarded[48], plain.data(), plain.size()), 0);
    EXPECT_EQ(get32(&guarded[guarded.size() - 4]), crc32_buffer(guarded.data(), guarded.size() - 4));
    EXPECT_EQ(savestate_load_buffer(guarded.data(), guarded.size()), 1) << savestate_last_error();

    // Ids that are not usable make saving fail.
    for (const char *bad : {"", "0123456789012345678901234567890123"}) {
        g_guard_id = bad;
        EXPECT_EQ(savestate_serialize(nullptr, 0), 0u) << bad;
    }
    g_guard_id = "0123456789012345678901234567890"; // 31 characters
    // The id field has a fixed width: 31 characters add the same 52 bytes as the 7 of "quarnel".
    EXPECT_EQ(savestate_serialize(nullptr, 0), plain.size() + 52);
}

TEST_F(ImageTest, GuardRefusals)
{
    g_guarded = guarded_info();
    snes_attach_game_info(&g_guarded);
    g_guard_id = "quarnel";
    const std::vector<uint8_t> good = state_image();
    g_guard_id = nullptr;
    const std::vector<uint8_t> plain = state_image();
    g_guard_id = "quarnel";

    struct edit {
        const char *what;
        std::function<void(std::vector<uint8_t> &)> apply;
    };
    // Offsets follow the guard's layout. b[16 + 7] is the first byte after the seven letters of
    // "quarnel", so it tests the padding and not the name, and keeping 51 bytes leaves one fewer
    // than the guard alone takes.
    const edit edits[] = {
        {"CRC off by one", [](std::vector<uint8_t> &b) { b[b.size() - 4] ^= 1; }},
        {"length off by one", [](std::vector<uint8_t> &b) { b[8] += 1; }},
        {"length one short", [](std::vector<uint8_t> &b) { b[8] -= 1; }},
        {"id off by one", [](std::vector<uint8_t> &b) { b[16] += 1; }},
        {"id padding", [](std::vector<uint8_t> &b) { b[16 + 7] = 'x'; }},
        {"payload byte", [](std::vector<uint8_t> &b) { b[1000] ^= 0x40; }},
        {"cut", [](std::vector<uint8_t> &b) { b.pop_back(); }},
        {"under 52 bytes", [](std::vector<uint8_t> &b) { b.erase(b.begin() + 51, b.end()); }},
    };
    for (const edit &e : edits) {
        // A fresh copy for each case, so edits do not add up.
        std::vector<uint8_t> b = good;
        e.apply(b);
        expect_refused(b, e.what);
    }
    expect_refused(plain, "an unguarded state when the title has an id");
    g_guard_id = "other";
    expect_refused(good, "another title's id");
    g_guard_id = nullptr;
    expect_refused(good, "a guarded state when the title has no id");
}

TEST_F(ImageTest, RefusalsLeaveTheMachineByteIdentical)
{
    const std::vector<uint8_t> good = state_image();
    floor_game_run(5, 0); // the live machine differs from the state
    const size_t ppu = ppu_at(good);
    // With 0 the PPU edits below would hit the image's header instead, and be refused for the
    // wrong reason.
    ASSERT_GT(ppu, 0u);
    const size_t rbrs = good.size() - RBRS_SIZE_V8;

    struct edit {
        const char *what;
        // A std::function and not a plain function pointer, because some edits capture ppu or
        // rbrs.
        std::function<void(std::vector<uint8_t> &)> apply;
    };
    // Several values sit right beside the accepted ones: versions 9 and 12 around 10 and 11, and
    // block lengths 18,607 and 18,609 around 18,608.
    const edit edits[] = {
        {"empty", [](std::vector<uint8_t> &b) { b.clear(); }},
        {"16 MiB + 1", [](std::vector<uint8_t> &b) { b.resize(SAVESTATE_MAX_LOAD + 1); }},
        {"SLP1 on a plain cartridge", [](std::vector<uint8_t> &b) { std::memcpy(b.data(), "SLP1", 4); }},
        {"version 9", [](std::vector<uint8_t> &b) { put32(&b[4], 9); }},
        {"version 12", [](std::vector<uint8_t> &b) { put32(&b[4], 12); }},
        {"header only", [](std::vector<uint8_t> &b) { b.erase(b.begin() + 8, b.end()); }},
        {"PPU0 magic", [&](std::vector<uint8_t> &b) { b[ppu + 3] = '1'; }},
        {"PPU0 size + 1", [&](std::vector<uint8_t> &b) { put32(&b[ppu + 4], PPU_STATE_PAYLOAD_SIZE + 1); }},
        {"PPU0 size - 1", [&](std::vector<uint8_t> &b) { put32(&b[ppu + 4], PPU_STATE_PAYLOAD_SIZE - 1); }},
        {"S-DSP byte 128 = 32", [](std::vector<uint8_t> &b) { b[kClockBlockAt + 128] = 32; }},
        {"S-DSP byte 230 = 8", [](std::vector<uint8_t> &b) { b[kClockBlockAt + 230] = 8; }},
        {"S-DSP voice byte 2", [](std::vector<uint8_t> &b) { b[kClockBlockAt + 255 + 44 * 3] = 2; }},
        {"S-DSP voice byte 12", [](std::vector<uint8_t> &b) { b[kClockBlockAt + 255 + 44 * 7] = 12; }},
        {"RBRS length 18,607", [&](std::vector<uint8_t> &b) { put32(&b[rbrs - 4], 18607); }},
        {"RBRS length 18,609", [&](std::vector<uint8_t> &b) { put32(&b[rbrs - 4], 18609); }},
        {"RBRS length 18,576 with a version-8 block", [&](std::vector<uint8_t> &b) { put32(&b[rbrs - 4], 18576); }},
        {"RBRS version 9", [&](std::vector<uint8_t> &b) { put32(&b[rbrs + 4], 9); }},
        {"RBRS version 7 at 18,608", [&](std::vector<uint8_t> &b) { put32(&b[rbrs + 4], 7); }},
        {"RBRS magic", [&](std::vector<uint8_t> &b) { b[rbrs] = 'X'; }},
        {"port-queue tail", [&](std::vector<uint8_t> &b) {
             // The tail is set relative to the image's own head, so that the number of queued
             // entries is what is wrong: one more than the queue holds.
             const uint32_t head = get32(&b[rbrs + 64 + 16384]);
             put32(&b[rbrs + 64 + 16388], head + APU_QUEUE_SIZE + 1);
         }},
        {"port-queue entry port 4", [&](std::vector<uint8_t> &b) {
             // Head + 1 as the tail leaves exactly one entry queued, and the modulo finds its
             // 16-byte slot. The bad port is written there, since a slot outside the queued range
             // need not be looked at. Ports run from 0 to 3.
             const uint32_t head = get32(&b[rbrs + 64 + 16384]);
             put32(&b[rbrs + 64 + 16388], head + 1);
             b[rbrs + 64 + 16 * (head % APU_QUEUE_SIZE) + 8] = 4;
         }},
        {"SRBI magic", [&](std::vector<uint8_t> &b) { b[rbrs + 16560] = 'X'; }},
        {"VRAM step 2", [&](std::vector<uint8_t> &b) { b[rbrs + 17616 + 6] = 2; }},
        {"VRAM remap 4", [&](std::vector<uint8_t> &b) { b[rbrs + 17616 + 5] = 4; }},
        {"WRAM port beyond 17 bits", [&](std::vector<uint8_t> &b) {
             // Counted back from the runtime block: its 4-byte length, then 1 + 58 + 7 bytes, then
             // this 4-byte field, 74 bytes in all. 0x20000 is the smallest value that needs an
             // 18th bit.
             put32(&b[rbrs - 4 - 1 - 58 - 7 - 4], 0x20000);
         }},
    };
    for (const edit &e : edits) {
        std::vector<uint8_t> b = good;
        e.apply(b);
        expect_refused(b, e.what);
    }

    // 16 MiB itself is read (and refused only for what it holds).
    std::vector<uint8_t> big = good;
    big.resize(SAVESTATE_MAX_LOAD);
    EXPECT_EQ(savestate_load_buffer(big.data(), big.size()), 1) << "trailing bytes after the extra are ignored";
    // The load above succeeded and put the saved state back. Running on makes the machine differ
    // from it again, so a cut state that was partly applied would show.
    floor_game_run(3, 0);

    // A real state cut at many points. A cut right behind the machine's
    // blocks is a state without the title's extra, which loads.
    const size_t machine_end = rbrs - 4;
    // Cuts at every length up to 64, then at 4163, 8262 and so on in steps of 4099.
    for (size_t cut = 0; cut < good.size(); cut += cut < 64 ? 1 : 4099) {
        if (cut == machine_end)
            continue;
        std::vector<uint8_t> b(good.begin(), good.begin() + (long)cut);
        expect_refused(b, "cut at " + std::to_string(cut));
    }
    // Around the boundary: the machine's blocks one byte short, a length word of one byte, a whole
    // length word with no block behind it, and a block missing its last byte.
    for (size_t cut : {machine_end - 1, machine_end + 1, machine_end + 4, good.size() - 1}) {
        std::vector<uint8_t> b(good.begin(), good.begin() + (long)cut);
        expect_refused(b, "cut at " + std::to_string(cut));
    }
}

TEST_F(ImageTest, VersionTenLoadsWithTheNewFieldsCleared)
{
    const std::vector<uint8_t> v11 = state_image();
    // The same state as version 10 writes it: the APU block without its last
    // four bytes, the S-DSP without its per-clock part, the SPC700 block
    // without its last seven bytes.
    std::vector<uint8_t> v10(v11.begin(), v11.begin() + (long)(kApuAt + APU_STATE_BLOCK_V10));
    v10.insert(v10.end(), v11.begin() + (long)kDspAt, v11.begin() + (long)(kDspAt + DSP_BLOCK_V10));
    v10.insert(v10.end(), v11.begin() + (long)kSpcAt, v11.begin() + (long)(kSpcAt + SPC_STATE_BYTES_V10));
    // Everything behind the SPC700 block is the same in both versions and is copied whole.
    v10.insert(v10.end(), v11.begin() + (long)(kSpcAt + SPC_STATE_BYTES_V11), v11.end());
    put32(&v10[4], 10);
    ASSERT_EQ(v10.size(), v11.size() - 4 - (DSP_BLOCK_V11 - DSP_BLOCK_V10) - 7);

    apu_state *apu = g_snes->apu;
    // These fields are not in a version-10 state. Giving them nonzero values first means the zeros
    // checked below must come from the load.
    apu->timer_catch_up[1] = 3;
    apu->dsp_catch_up = 2;
    apu->spc->instr_cycles = 5;
    apu->spc->opcode = 0x8F;
    apu->spc->instr_addr = 0x1234;
    ASSERT_EQ(savestate_load_buffer(v10.data(), v10.size()), 1) << savestate_last_error();
    EXPECT_EQ(snes_state_version(), 10u) << "a load leaves the state's version";
    EXPECT_EQ(apu->timer_catch_up[1], 0);
    EXPECT_EQ(apu->dsp_catch_up, 0);
    EXPECT_EQ(apu->spc->instr_cycles, 0);
    EXPECT_EQ(apu->spc->opcode, 0);
    EXPECT_EQ(apu->spc->instr_addr, 0);
    EXPECT_EQ(std::memcmp(&v11[kApuAt], &apu->ram[0], APU_RAM_SIZE), 0);
    EXPECT_EQ(snes_frame_counter(), 20u);
    // The next save is version 11 again.
    const std::vector<uint8_t> again = state_image();
    EXPECT_EQ(get32(&again[4]), 11u);
    floor_game_run(10, 0);
}

TEST_F(ImageTest, EpochGrowsByOneOnALoad)
{
    const std::vector<uint8_t> a = state_image();
    const uint64_t epoch = snes_state_epoch();
    ASSERT_EQ(savestate_load_buffer(a.data(), a.size()), 1);
    // Counterpart of the epoch check in expect_refused: a load that succeeds counts once, a
    // refused one not at all.
    EXPECT_EQ(snes_state_epoch(), epoch + 1);
}

int g_allowed = 1;
int allowed_hook() { return g_allowed; }
uint32_t g_after_version;
void after_load_hook(uint32_t version) { g_after_version = version; }
// Byte 7 is the top byte of the little-endian version word, 0 for version 11. The length is tested
// first, so a short state is not read past its end.
int header_ok_hook(const uint8_t *state, size_t len) { return len > 8 && state[7] == 0; }

TEST_F(ImageTest, TitleHooksVetoMinimumVersionAndHeaderCheck)
{
    const std::vector<uint8_t> a = state_image();
    game_info g = floor_game_info;
    g.state_allowed = allowed_hook;
    g.min_state_version = 11;
    g.state_header_ok = header_ok_hook;
    g.after_state_load = after_load_hook;
    snes_attach_game_info(&g);
    g_allowed = 0;
    // The veto covers saving as well as loading. With saving refused there is no image to compare,
    // so expect_refused cannot be used here.
    EXPECT_EQ(savestate_serialize(nullptr, 0), 0u);
    EXPECT_EQ(savestate_load_buffer(a.data(), a.size()), 0);
    g_allowed = 1;
    std::vector<uint8_t> b = a;
    put32(&b[4], 10);
    expect_refused(b, "below the title's minimum version");
    // Cleared first, so the 11 checked below is known to come from this load.
    g_after_version = 0;
    ASSERT_EQ(savestate_load_buffer(a.data(), a.size()), 1);
    EXPECT_EQ(g_after_version, 11u);
}

} // namespace
