// The bridge's diagnostic rings and printers, and the "SRBI" state block.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/bridge/bridge.h"
#include "core/runtime/runtime.h"

namespace {

// Takes a printer with the (count, FILE *) signature and returns its output as a string, so the
// tests can search it without touching stdout or stderr.
std::string printed(void (*fn)(int, FILE *), int n)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    fn(n, f);
    // buf and len are only settled by a flush or close, so the stream is closed before they are
    // read. The buffer comes from malloc and stays ours to free after the copy.
    std::fclose(f);
    std::string s(buf, len);
    std::free(buf);
    return s;
}

size_t lines(const std::string &s)
{
    size_t n = 0;
    for (char c : s)
        n += c == '\n';
    return n;
}

TEST(BridgeRings, ATightLoopFoldsIntoOneEdge)
{
    const uint64_t before = interp_edge_count();
    for (int i = 0; i < 1000; i++)
        interp_bridge_note_edge(0x808012, 0x808010, INTERP_EDGE_BRANCH, 0xD0, 0x1FF);
    // The first call adds the entry and the other 999 only raise its repeat count, so the total
    // grows by one.
    EXPECT_EQ(interp_edge_count() - before, 1u);
    EXPECT_EQ(interp_edge_at(interp_edge_count() - 1)->repeat, 1000u);
    // Two alternating transfers stay within the look-back and fold as well.
    for (int i = 0; i < 10; i++) {
        interp_bridge_note_edge(0x1, 0x2, INTERP_EDGE_JUMP, 0x4C, 0);
        interp_bridge_note_edge(0x2, 0x1, INTERP_EDGE_JUMP, 0x4C, 0);
    }
    // One entry from the loop above plus one for each direction of the alternating pair. The 20
    // calls add just two.
    EXPECT_EQ(interp_edge_count() - before, 3u);
    // Addresses are kept to 24 bits.
    interp_bridge_note_edge(0xFF123456, 0x01654321, 9, 0, 0);
    EXPECT_EQ(interp_edge_at(interp_edge_count() - 1)->from, 0x123456u);
    EXPECT_EQ(interp_edge_at(interp_edge_count() - 1)->to, 0x654321u);
    const std::string text = printed(interp_edges, 1);
    // Kind 9 has no name in the printer, which shows it as "?".
    EXPECT_NE(text.find(" ?        $123456 -> $654321 op=00 sp=0000 x1"), std::string::npos) << text;
}

TEST(BridgeRings, PrintersShowAtMostWhatIsRetained)
{
    // Each edge has a new source and target, so nothing folds and 17,000 entries overrun the
    // 16,384 kept.
    for (int i = 0; i < 17000; i++)
        interp_bridge_note_edge((uint32_t)i, (uint32_t)i + 1, INTERP_EDGE_CALL, 0x20, 0);
    for (int i = 0; i < 1100; i++)
        interp_bridge_set_resume_pc((uint32_t)i, INTERP_RESUME_DEADLINE, 0);
    // A count of 0 asks for everything retained, while the 5000 below is cut down to the ring's
    // size.
    const std::string edges = printed(interp_edges, 0);
    EXPECT_EQ(lines(edges), 1u + INTERP_EDGE_RING);
    // rfind from position 0 is a prefix test. It stops before the running total, which also counts
    // edges noted by earlier tests.
    EXPECT_EQ(edges.rfind("[interp_edges] last 16384 control transfers (of ", 0), 0u);
    const std::string resumes = printed(interp_resume, 5000);
    EXPECT_EQ(lines(resumes), 1u + INTERP_RESUME_RING);
    // The last call moved the resume address from 1098 ($44A) to 1099 ($44B).
    EXPECT_NE(resumes.find("deadline        set            $00044A -> $00044B sp=0000 depth=0 sched=0"),
              std::string::npos);
    EXPECT_EQ(interp_bridge_resume_pc(), 1099u);
}

TEST(BridgeRings, RecentStepsDumpAddsEdgesAndResumes)
{
    snes_set_frame_counter(0); // the steps are noted in frame 0, whatever ran before
    for (int i = 0; i < 10; i++) {
        interp_bridge_note_step(0x7E1000u + (uint32_t)i, 0x1F0, 0xEA);
        interp_bridge_note_edge((uint32_t)i, 0x7E1000u + (uint32_t)i, INTERP_EDGE_JUMP, 0x4C, 0);
    }
    const std::string text = printed(interp_recent, 3);
    EXPECT_NE(text.find("[interp_recent] last 3 interp steps (of "), std::string::npos);
    EXPECT_NE(text.find("  f0      $7E1009 op=EA sp=01F0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[interp_edges] last 3 control transfers"), std::string::npos);
    EXPECT_NE(text.find("[interp_resume] last "), std::string::npos);
}

// Copies the bytes out because an offset into the block need not be aligned for a direct 64-bit
// load.
uint64_t rd64(const interp_bridge_state &b, size_t at)
{
    uint64_t v;
    std::memcpy(&v, b.bytes + at, 8);
    return v;
}
uint32_t rd32(const interp_bridge_state &b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, b.bytes + at, 4);
    return v;
}

TEST(BridgeState, LayoutAndRollback)
{
    // A reference to the live globals, so each assignment below is what the next save sees and
    // each restore shows through it.
    interp_bridge_globals &g = g_interp_bridge;
    g.owed_apu_clocks = 0x1111;
    g.bus_write_count = 0x2222;
    g.poll_read_count = 0x3333;
    g.poll_change_count = 0x4444;
    g.step_bus_master = 0x5555;
    g.step_bus_accesses = 0x66;
    g.step_accounting = 0;
    g.resume_pc = 0x808123;
    g.yield_flag = 1;
    g.frame_end = 0x123456789ull;
    g.poll_cache[5] = {0x004212, 0x81, 1, {0, 0}};
    interp_bridge_state block;
    // The non-zero fill makes any byte that the save skips fail the zero checks below.
    std::memset(&block, 0xCC, sizeof block);
    interp_bridge_save(&block);
    EXPECT_EQ(std::memcmp(block.bytes, "SRBI", 4), 0);
    EXPECT_EQ(rd32(block, 0), INTERP_BRIDGE_STATE_MAGIC);
    EXPECT_EQ(rd32(block, 4), 0u);
    EXPECT_EQ(rd64(block, 8), 0x1111u);
    EXPECT_EQ(rd64(block, 16), 0x2222u);
    EXPECT_EQ(rd64(block, 24), 0x3333u);
    EXPECT_EQ(rd64(block, 32), 0x4444u);
    EXPECT_EQ(rd64(block, 40), 0x5555u);
    EXPECT_EQ(rd32(block, 48), 0x66u);
    EXPECT_EQ(rd32(block, 52), 0u);
    EXPECT_EQ(rd32(block, 56), 0x808123u);
    EXPECT_EQ(rd32(block, 60), 1u);
    EXPECT_EQ(rd64(block, 64), 0x123456789ull);
    // Cache entries start at offset 72 and take 8 bytes each, so entry 5 is at 112: a four-byte
    // address, then the bytes 0x81 and 1, then padding.
    EXPECT_EQ(rd32(block, 72 + 5 * 8), 0x004212u);
    EXPECT_EQ(block.bytes[72 + 5 * 8 + 4], 0x81);
    EXPECT_EQ(block.bytes[72 + 5 * 8 + 5], 1);
    EXPECT_EQ(block.bytes[72 + 5 * 8 + 6], 0);
    EXPECT_EQ(block.bytes[INTERP_BRIDGE_STATE_SIZE - 1], 0);

    // Restoring what was saved writes no resume entry.
    const uint64_t resumes = interp_resume_count();
    interp_bridge_restore(&block);
    EXPECT_EQ(interp_resume_count(), resumes);

    // A block with another resume address is a rollback.
    g.resume_pc = 0x7E2000;
    g.bus_write_count = 9;
    interp_bridge_restore(&block);
    ASSERT_EQ(interp_resume_count(), resumes + 1);
    const interp_resume_entry &e = *interp_resume_at(resumes);
    EXPECT_EQ(e.reason, INTERP_RESUME_ROLLBACK);
    EXPECT_EQ(e.action, INTERP_ACTION_RESTORE);
    EXPECT_EQ(e.old_pc, 0x7E2000u);
    EXPECT_EQ(e.new_pc, 0x808123u);
    EXPECT_EQ(e.s, 0);
    EXPECT_EQ(g.resume_pc, 0x808123u);
    EXPECT_EQ(g.bus_write_count, 0x2222u);

    // Wrong magic: nothing changes.
    block.bytes[0] = 'X';
    // 7 differs from the saved 0x2222, so a restore that ignored the bad magic would show here.
    g.bus_write_count = 7;
    interp_bridge_restore(&block);
    interp_bridge_restore(nullptr);
    interp_bridge_save(nullptr);
    EXPECT_EQ(g.bus_write_count, 7u);
    EXPECT_EQ(interp_resume_count(), resumes + 1);
}

} // namespace
