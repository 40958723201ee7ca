// The PPU0 save-state block: round trip, and refusal of bad blocks without
// touching the PPU.
#include <gtest/gtest.h>

#include <vector>

#include "base/stream/stream.h"
#include "core/machine/state.h"
#include "tests/ppu/ppu_fixture.h"

namespace {

// Round-trips the PPU's save-state block through a stream held in memory, and checks that a
// damaged block is refused with the PPU left as it was. busy_scene gives the PPU a state worth
// saving, save collects the bytes ppu_serialize writes, and load feeds bytes back through the same
// function with reading set. When writing, the stream appends; when reading, it copies what is
// left from pos on and fills the rest with zeros, so a short block cannot read past the vector.
struct mem_stream : state_stream {
    std::vector<uint8_t> bytes;
    size_t pos = 0;
    bool reading = false;

    mem_stream()
    {
        transfer = [](state_stream *s, void *ptr, size_t len) {
            auto *m = static_cast<mem_stream *>(s);
            if (m->reading) {
                size_t n = m->pos + len <= m->bytes.size() ? len : m->bytes.size() - m->pos;
                std::memcpy(ptr, m->bytes.data() + m->pos, n);
                std::memset(static_cast<uint8_t *>(ptr) + n, 0, len - n);
                m->pos += n;
            } else {
                auto *b = static_cast<const uint8_t *>(ptr);
                m->bytes.insert(m->bytes.end(), b, b + len);
            }
        };
        peek = nullptr;
        ctx = nullptr;
    }
};

std::vector<uint8_t> save(ppu_state *ppu)
{
    mem_stream s;
    EXPECT_EQ(ppu_serialize(ppu, &s), 0);
    return s.bytes;
}

int load(ppu_state *ppu, const std::vector<uint8_t> &bytes)
{
    mem_stream s;
    s.bytes = bytes;
    s.reading = true;
    return ppu_serialize(ppu, &s);
}

void busy_scene(test_ppu &p)
{
    p.w(0x2105, 0x09);
    // The scroll register takes two writes, low byte first: 0x34 then 0x02 give 0x234, which stays
    // inside the 10 bits the loader allows.
    p.w(0x210D, 0x34);
    p.w(0x210D, 0x02);
    p.w16(0x211B, 0x1234);
    p.w(0x2132, 0xFF);
    p.w(0x2130, 0x02);
    p.w(0x2131, 0x41);
    p.color(3, 0x7FFF);
    p.vram_at(0x4000);
    for (int i = 0; i < 300; i++)
        p.vram_word(static_cast<uint16_t>(i * 77));
    p.w(0x2102, 0);
    p.w(0x2103, 0);
    for (int i = 0; i < 544; i++)
        p.w(0x2104, static_cast<uint8_t>(i * 3));
}

} // namespace

TEST(PpuState, SaveLoadSaveGivesIdenticalBytes)
{
    test_ppu a;
    busy_scene(a);
    std::vector<uint8_t> first = save(a.get());
    ASSERT_EQ(first.size(), PPU_STATE_BLOCK_SIZE);
    EXPECT_EQ(std::memcmp(first.data(), "PPU0", 4), 0);
    // The size field is little-endian and follows the four magic bytes: 66656 is 0x10460, stored
    // as 60 04 01 00. The register bytes start after it, at offset 8.
    EXPECT_EQ(first[4] | first[5] << 8 | first[6] << 16 | first[7] << 24, 66656);
    EXPECT_EQ(first[8 + 4], 0x09); // BGMODE at register byte 4

    test_ppu b;
    uint32_t changes = b->vram_changes;
    ASSERT_EQ(load(b.get(), first), 0) << ppu_serialize_error();
    // b does not hold a's VRAM words yet, so this load counts as one change, not one per word.
    EXPECT_EQ(b->vram_changes, changes + 1);
    EXPECT_EQ(save(b.get()), first);
    EXPECT_EQ(b->r.hofs[0], a->r.hofs[0]);
    EXPECT_EQ(b->oam_high[31], a->oam_high[31]);

    // Loading the same VRAM again leaves the change counter alone.
    changes = b->vram_changes;
    ASSERT_EQ(load(b.get(), first), 0);
    EXPECT_EQ(b->vram_changes, changes);
}

TEST(PpuState, BadBlocksAreRefusedAndChangeNothing)
{
    test_ppu a;
    busy_scene(a);
    std::vector<uint8_t> good = save(a.get());

    struct bad_case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    std::vector<bad_case> cases;
    auto edited = [&](size_t offset, uint8_t v) {
        std::vector<uint8_t> b = good;
        b[offset] = v;
        return b;
    };
    cases.push_back({"magic", edited(0, 'X')});
    // A new low byte turns the size from 66656 (0x10460) into 66593 (0x10421).
    cases.push_back({"size field", edited(4, 0x21)});
    // The high byte of BG1HOFS is register byte 15, so 0x04 there sets bit 10, the first bit above
    // the largest valid scroll, 0x3FF.
    cases.push_back({"BG1HOFS above 10 bits", edited(8 + 15, 0x04)});
    cases.push_back({"BG4VOFS above 10 bits", edited(8 + 29, 0x80)});
    cases.push_back({"M7X above 13 bits", edited(8 + 39, 0x20)});
    cases.push_back({"M7VOFS above 13 bits", edited(8 + 45, 0xE0)});
    cases.push_back({"fixed colour bit 15", edited(8 + 47, 0x80)});
    cases.push_back({"reserved byte", edited(8 + 51, 1)});

    for (auto &c : cases) {
        test_ppu b;
        busy_scene(b);
        b.w(0x2100, 0x0F); // differs from the block, so a load would show
        // The whole structure is copied and compared, so a load that stored some fields before it
        // met the bad one would show.
        auto before = std::make_unique<ppu_state>(*b.get());
        EXPECT_EQ(load(b.get(), c.bytes), -1) << c.what;
        EXPECT_NE(std::string(ppu_serialize_error()), "") << c.what;
        EXPECT_EQ(std::memcmp(before.get(), b.get(), sizeof(ppu_state)), 0) << c.what;
    }
    EXPECT_NE(std::string(ppu_serialize_error()).find("refused"), std::string::npos);
}

// The host's validation pass copies nothing; the PPU looks ahead and refuses
// a bad block there already.
TEST(PpuState, TheValidationPassSeesBadBlocks)
{
    test_ppu a;
    busy_scene(a);
    std::vector<uint8_t> good = save(a.get());
    // The last row edits a byte that has no range limit: the pass must let it through with 0.
    struct row {
        size_t offset;
        uint8_t value;
        int result;
    } rows[] = {{0, 'X', -1}, {8 + 15, 0x04, -1}, {8 + 47, 0x80, -1}, {8 + 51, 1, -1}, {8 + 200, 0x55, 0}};
    for (const row &r : rows) {
        std::vector<uint8_t> b = good;
        b[r.offset] = r.value;
        state_stream_memory_driver v;
        state_stream_validate_init(&v, b.data(), b.size(), 0);
        test_ppu live;
        EXPECT_EQ(ppu_serialize(live.get(), &v.stream), r.result) << r.offset;
        // The refusal comes back as the return value only. The stream has not failed and still
        // ends behind the block, even for a bad one.
        EXPECT_FALSE(state_stream_failed(&v.stream));
        EXPECT_EQ(v.ctx.position, good.size()) << "the pass moves over the whole block";
    }
}
