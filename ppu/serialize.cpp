// The "PPU0" save-state block: header, register block, then CGRAM, OAM,
// the OAM high table and VRAM in one transfer.
#include <cstring>

#include "ppu/ppu_internal.h"

static_assert(sizeof(ppu_regs) == PPU_REGS_SIZE, "register block must be 64 packed bytes");
static_assert(offsetof(ppu_regs, hofs) == 14 && offsetof(ppu_regs, fixed_color) == 46 &&
                  offsetof(ppu_regs, cgadsub) == 62,
              "register block layout");
static_assert(offsetof(ppu_state, oam) - offsetof(ppu_state, cgram) == 512 &&
                  offsetof(ppu_state, oam_high) - offsetof(ppu_state, cgram) == 1024 &&
                  offsetof(ppu_state, vram) - offsetof(ppu_state, cgram) == 1056,
              "memories must be contiguous in block order");

namespace {

constexpr size_t kMemBytes = 512 + 512 + 32 + 65536;
static_assert(8 + PPU_REGS_SIZE + kMemBytes == PPU_STATE_BLOCK_SIZE, "PPU0 block size");

struct block {
    uint8_t header[8];
    ppu_regs regs;
    uint8_t mem[kMemBytes];
};

block g_scratch;
const char *g_error = "";

void put_header(uint8_t *h)
{
    std::memcpy(h, "PPU0", 4);
    uint32_t size = PPU_STATE_PAYLOAD_SIZE;
    for (int i = 0; i < 4; i++)
        h[4 + i] = static_cast<uint8_t>(size >> (8 * i));
}

// Everything in the block that the PPU later uses as a value with a fixed
// width is checked; the memories may hold any bytes.
const char *validate(const uint8_t *header, const ppu_regs &r)
{
    if (std::memcmp(header, "PPU0", 4) != 0)
        return "PPU state block refused: bad magic (expected \"PPU0\")";
    uint32_t size = 0;
    for (int i = 0; i < 4; i++)
        size |= static_cast<uint32_t>(header[4 + i]) << (8 * i);
    if (size != PPU_STATE_PAYLOAD_SIZE)
        return "PPU state block refused: payload size is not 66656 bytes";
    for (int i = 0; i < 4; i++)
        if (r.hofs[i] > 0x3FF || r.vofs[i] > 0x3FF)
            return "PPU state block refused: BG scroll value out of range";
    if (r.m7x > 0x1FFF || r.m7y > 0x1FFF || r.m7hofs > 0x1FFF || r.m7vofs > 0x1FFF)
        return "PPU state block refused: Mode 7 centre or scroll out of range";
    if (r.fixed_color > 0x7FFF)
        return "PPU state block refused: fixed colour out of range";
    if (r.reserved != 0)
        return "PPU state block refused: reserved register byte is not 0";
    return nullptr;
}

} // namespace

extern "C" const char *ppu_serialize_error(void) { return g_error; }

// The stream does not say its direction: the block is transferred through a
// scratch copy of the live state. A save leaves the copy as it was; a load
// that changes it is checked whole before anything of the PPU is replaced.
extern "C" int ppu_serialize(ppu_state *ppu, state_stream *s)
{
    block &b = g_scratch;
    // A loading stream that can look ahead (the host's validation pass
    // copies nothing) has the header and registers checked before they
    // move, so a bad block is refused on that pass already.
    if (s->peek) {
        uint8_t header[8];
        ppu_regs regs;
        if (s->peek(s, 0, header, sizeof header) && s->peek(s, sizeof header, &regs, sizeof regs)) {
            if (const char *why = validate(header, regs)) {
                s->transfer(s, b.header, sizeof b.header);
                s->transfer(s, &b.regs, sizeof b.regs);
                s->transfer(s, b.mem, kMemBytes);
                g_error = why;
                return -1;
            }
        }
    }
    put_header(b.header);
    b.regs = ppu->r;
    std::memcpy(b.mem, ppu->cgram, kMemBytes);
    s->transfer(s, b.header, sizeof b.header);
    s->transfer(s, &b.regs, sizeof b.regs);
    s->transfer(s, b.mem, kMemBytes);

    uint8_t expect[8];
    put_header(expect);
    bool changed = std::memcmp(b.header, expect, 8) != 0 ||
                   std::memcmp(&b.regs, &ppu->r, sizeof b.regs) != 0 ||
                   std::memcmp(b.mem, ppu->cgram, kMemBytes) != 0;
    if (!changed) {
        g_error = "";
        return 0;
    }
    if (const char *why = validate(b.header, b.regs)) {
        g_error = why;
        return -1;
    }
    bool vram_changed = std::memcmp(b.mem + 1056, ppu->vram, 65536) != 0;
    ppu->r = b.regs;
    std::memcpy(ppu->cgram, b.mem, kMemBytes);
    if (vram_changed)
        ppu->vram_changes++;
    g_error = "";
    return 0;
}
