// The GSU's set-up, reset and save-state block (696 bytes: the record from
// R0 to the IRQ-pending flag as it lies in memory), with the checks a loaded
// block must pass before it replaces the chip's state.
#include <bit>
#include <cstddef>
#include <cstring>

#include "core/coprocessors/gsu/gsu_internal.h"

namespace {

static_assert(std::endian::native == std::endian::little, "the block is the record's little-endian bytes");
constexpr size_t at(size_t field) { return field - offsetof(gsu_state, r); }
static_assert(at(offsetof(gsu_state, sfr)) == 64 && at(offsetof(gsu_state, cbr)) == 70 &&
                  at(offsetof(gsu_state, clsr)) == 79 && at(offsetof(gsu_state, last_ram_addr)) == 82 &&
                  at(offsetof(gsu_state, sreg)) == 84 && at(offsetof(gsu_state, rom_countdown)) == 88 &&
                  at(offsetof(gsu_state, ram_countdown)) == 96 && at(offsetof(gsu_state, ram_value)) == 102 &&
                  at(offsetof(gsu_state, cache)) == 103 && at(offsetof(gsu_state, cache_valid)) == 615 &&
                  at(offsetof(gsu_state, pixel)) == 648 && at(offsetof(gsu_state, anchor)) == 672 &&
                  at(offsetof(gsu_state, budget)) == 680 && at(offsetof(gsu_state, irq_pending)) == 688 &&
                  at(offsetof(gsu_state, current_pc)) >= GSU_STATE_SIZE,
              "GSU block layout");
static_assert(sizeof(gsu_pixel_cache) == 12, "pixel cache entries are 12 bytes");

const char *g_error;

uint8_t *block_of(gsu_state &g) { return reinterpret_cast<uint8_t *>(&g.r[0]); }

// A 32-bit field of the block, at its place in the record.
uint32_t u32_at(const uint8_t *b, size_t field)
{
    uint32_t v;
    std::memcpy(&v, b + at(field), sizeof v);
    return v;
}

const char *check(const uint8_t *b)
{
    for (int n = 0; n < 16; ++n)
        if (b[n * 4 + 2] > 1)
            return "GSU state refused: a register's written byte is neither 0 nor 1";
    if (b[84] > 15 || b[85] > 15)
        return "GSU state refused: source or destination register out of range (0-15)";
    if (b[68] > 1)
        return "GSU state refused: RAMBR is neither 0 nor 1";
    if (b[76] > 1)
        return "GSU state refused: BRAMR is neither 0 nor 1";
    // A countdown is spent whole by the next wait: a forged one would hold
    // the GSU that many master clocks.
    static_assert(vendrel::gsu::kLongestMemCountdown == 6, "the refusals name the longest countdown");
    if (u32_at(b, offsetof(gsu_state, rom_countdown)) > vendrel::gsu::kLongestMemCountdown)
        return "GSU state refused: ROM buffer countdown out of range (0-6)";
    if (u32_at(b, offsetof(gsu_state, ram_countdown)) > vendrel::gsu::kLongestMemCountdown)
        return "GSU state refused: RAM write countdown out of range (0-6)";
    return nullptr;
}

uint32_t mask_of(uint32_t size) { return size ? size - 1 : 0; }

} // namespace

using namespace vendrel::gsu;

extern "C" {

void gsu_init(gsu_state *gsu, uint8_t *rom, uint32_t rom_size, uint8_t *ram, uint32_t ram_size)
{
    if (!gsu)
        return;
    std::memset(static_cast<void *>(gsu), 0, sizeof *gsu);
    gsu->rom = rom;
    gsu->rom_size = rom ? rom_size : 0;
    gsu->ram = ram;
    gsu->ram_size = ram ? ram_size : 0;
    gsu_reset(gsu);
}

void gsu_reset(gsu_state *gsu)
{
    if (!gsu)
        return;
    gsu_state &g = *gsu;
    // The machine's clock runs on through a reset: the anchor stays, so the
    // next catch-up owes only the time since the last one.
    const uint64_t anchor = g.anchor;
    std::memset(block_of(g), 0, GSU_STATE_SIZE);
    g.anchor = anchor;
    g.rom_mask = mask_of(g.rom_size);
    g.ram_mask = mask_of(g.ram_size);
    g.vcr = 4;
    g.pixel[0].tag = g.pixel[1].tag = 0xFFFF;
    g.pipeline = 1;
    g.current_pc = -1;
    reset_title_state(g);
}

const char *gsu_serialize_error(void) { return g_error; }

void gsu_serialize(gsu_state *gsu, state_stream *stream)
{
    g_error = nullptr;
    if (!gsu || !stream || !stream->transfer)
        return;
    gsu_state &g = *gsu;
    uint8_t block[GSU_STATE_SIZE], shown[GSU_STATE_SIZE];
    std::memcpy(block, block_of(g), sizeof block);
    const bool peeked = stream->peek && stream->peek(stream, 0, shown, sizeof shown);
    stream->transfer(stream, block, sizeof block);
    const bool loaded = std::memcmp(block, block_of(g), sizeof block) != 0;
    if (!loaded && !peeked)
        return;
    if ((g_error = check(loaded ? block : shown))) {
        cart_refuse_state(g_error);
        return;
    }
    if (!loaded)
        return;
    std::memcpy(block_of(g), block, sizeof block);
    g.current_pc = (g.sfr & GSU_SFR_GO) ? (int32_t)((uint32_t)g.pbr << 16 | (uint16_t)(g.r[15].value - 1)) : -1;
    g.redirect = 0;
}

} // extern "C"
