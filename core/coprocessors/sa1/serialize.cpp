// The SA-1's set-up, reset and save-state block (2,238 bytes), with the
// checks a loaded block must pass before it replaces the chip's state.
#include <cstring>

#include "core/coprocessors/sa1/sa1_internal.h"

using namespace vendrel::sa1;

namespace {

// Null or a string literal from check(), so nobody frees it. It is shared by all chips and
// describes the latest sa1_serialize call.
const char *g_error;

// ctx is the record that sa1_init stored in the core, so the record must stay at the same address
// for as long as the core uses it.
uint8_t bus_read(void *ctx, uint32_t addr) { return sa1_bus_read(static_cast<sa1_state *>(ctx), addr); }
void bus_write(void *ctx, uint32_t addr, uint8_t value) { sa1_bus_write(static_cast<sa1_state *>(ctx), addr, value); }

// Block layout after the core's 28 bytes.
constexpr size_t kRegsAt = INTERP_STATE_SIZE;
constexpr size_t kIramAt = kRegsAt + SA1_REGS_SIZE;
// I-RAM begins at 28 + 128 = 156 and the tail at 156 + 2048 = 2204; the tail's 34 bytes bring the
// block to 2238.
constexpr size_t kTailAt = kIramAt + SA1_IRAM_SIZE;
static_assert(kTailAt + 8 + 8 + 4 + 2 + 1 + 1 + 1 + 1 + 4 + 4 == SA1_STATE_SIZE, "SA-1 block is 2238 bytes");

// Writes the low n bytes, lowest first, so the block does not depend on the host's byte order.
void put_le(uint8_t *p, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}
uint64_t get_le(const uint8_t *p, int n)
{
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// Fills every byte of the block, which sa1_serialize relies on when it compares two copies. The
// tail offsets here must agree with those in unpack and check.
void pack(const sa1_state &s, uint8_t *b)
{
    if (s.core)
        interp_state_write(s.core, b);
    else
        std::memset(b, 0, INTERP_STATE_SIZE);
    std::memcpy(b + kRegsAt, s.regs, SA1_REGS_SIZE);
    std::memcpy(b + kIramAt, s.iram, SA1_IRAM_SIZE);
    uint8_t *t = b + kTailAt;
    put_le(t, s.clock, 8);
    put_le(t + 8, s.steps, 8);
    put_le(t + 16, s.timer_h, 4);
    put_le(t + 20, s.timer_v, 2);
    t[22] = s.reserved;
    t[23] = s.char_conv_active;
    t[24] = s.mdr;
    t[25] = s.irq_source;
    put_le(t + 26, s.dma_cycles, 4);
    put_le(t + 30, s.cpu_address, 4);
}

// Copies values without testing them, so check() must have accepted the block first. The memory
// pointers and the PC hook are not in the block and stay as they are.
void unpack(sa1_state &s, const uint8_t *b)
{
    if (s.core)
        interp_state_read(s.core, b);
    std::memcpy(s.regs, b + kRegsAt, SA1_REGS_SIZE);
    std::memcpy(s.iram, b + kIramAt, SA1_IRAM_SIZE);
    const uint8_t *t = b + kTailAt;
    s.clock = get_le(t, 8);
    s.steps = get_le(t + 8, 8);
    s.timer_h = (uint32_t)get_le(t + 16, 4);
    s.timer_v = (uint16_t)get_le(t + 20, 2);
    s.reserved = t[22];
    s.char_conv_active = t[23];
    s.mdr = t[24];
    s.irq_source = t[25];
    s.dma_cycles = (uint32_t)get_le(t + 26, 4);
    s.cpu_address = (uint32_t)get_le(t + 30, 4);
    // Derived from the registers just copied, so a request already up when the state was saved is
    // not taken as a new edge at the next step.
    s.nmi_level = s.regs[SA1_CIE_NMI] && s.regs[SA1_CFR_NMI];
}

// Register bytes that hold one flag each.
constexpr uint8_t kFlags[] = {
    SA1_CCNT_IRQ,   SA1_CCNT_WAIT, SA1_CCNT_RESET, SA1_CCNT_NMI,   SA1_SIE_IRQ,      SA1_SIE_CHR,    SA1_SCNT_IVSW,
    SA1_SCNT_NVSW,  SA1_CIE_IRQ,   SA1_CIE_TIMER,  SA1_CIE_DMA,    SA1_CIE_NMI,      SA1_TMC_LINEAR, SA1_TMC_VEN,
    SA1_TMC_HEN,    SA1_XB_SWITCHED, SA1_XB_SWITCHED + 1, SA1_XB_SWITCHED + 2, SA1_XB_SWITCHED + 3, SA1_SBWE,
    SA1_CBWE,       SA1_DCNT_ON,   SA1_DCNT_PRIO,  SA1_DCNT_CC,    SA1_DCNT_CC1,     SA1_DCNT_DEST_BW, SA1_CDMA_END,
    SA1_BBF,        SA1_VBD_AUTO,  SA1_SFR_IRQ,    SA1_SFR_CHR,    SA1_CFR_IRQ,      SA1_CFR_TIMER,  SA1_CFR_DMA,
    SA1_CFR_NMI,
};

// Looks only at the block, never at the chip, and returns the first failure's message or null.
const char *check(const uint8_t *b)
{
    const uint8_t *r = b + kRegsAt;
    const uint8_t *t = b + kTailAt;
    // Flags are shifted into place on register reads, so a 2 in SA1_CFR_TIMER would show up as the
    // IRQ bit of $2301.
    for (uint8_t at : kFlags)
        if (r[at] > 1)
            return "SA-1 state refused: a flag byte is neither 0 nor 1";
    if (t[23] > 1)
        return "SA-1 state refused: the character-conversion flag is neither 0 nor 1";
    if (r[SA1_CDMA_DEPTH] > 2)
        return "SA-1 state refused: CDMA colour depth out of range (0-2)";
    if (r[SA1_CDMA_WIDTH] > 5)
        return "SA-1 state refused: CDMA bitmap width out of range (0-5)";
    if (r[SA1_BWPA] > 15)
        return "SA-1 state refused: BWPA out of range (0-15)";
    if (r[SA1_DCNT_SRC] > 3 || r[SA1_BMAPS] > 0x1F || r[SA1_VBIT] > 7 || r[SA1_VBD_LEN] < 1 || r[SA1_VBD_LEN] > 16)
        return "SA-1 state refused: a register field is out of range";
    for (int i = 0; i < 4; ++i)
        if (r[SA1_XB_BANK + i] > 7)
            return "SA-1 state refused: a ROM slot bank is out of range (0-7)";
    if (t[25] > 2)
        return "SA-1 state refused: interrupt source out of range (0-2)";
    // The limits depend on the timer mode in the same block: h = 1400 passes in linear mode and is
    // refused otherwise. sa1_timer_advance computes period - h unsigned, which needs h below the
    // period.
    const bool linear = r[SA1_TMC_LINEAR] != 0;
    const uint64_t h = get_le(t + 16, 4), v = get_le(t + 20, 2);
    if (h >= (linear ? 2048u : 1364u) || v >= (linear ? 512u : 262u))
        return linear ? "SA-1 state refused: timer position out of range (2048 x 512)"
                      : "SA-1 state refused: timer position out of range (1364 x 262)";
    return nullptr;
}

} // namespace

extern "C" {

// Clears the whole record and the core, so a PC hook has to be installed after this call.
void sa1_init(sa1_state *sa1, interp_core *core, uint8_t *rom, uint32_t rom_size, uint8_t *bwram,
              uint32_t bwram_size)
{
    if (!sa1)
        return;
    std::memset(static_cast<void *>(sa1), 0, sizeof *sa1);
    sa1->rom = rom;
    sa1->rom_size = rom ? rom_size : 0;
    // Either both BW-RAM fields are set or both are empty, whichever of the two arguments is
    // missing.
    sa1->bwram = bwram_size ? bwram : nullptr;
    sa1->bwram_size = bwram ? bwram_size : 0;
    sa1->core = core;
    if (core) {
        std::memset(static_cast<void *>(core), 0, sizeof *core);
        core->ctx = sa1;
        core->read8 = bus_read;
        core->write8 = bus_write;
    }
    sa1_reset(sa1);
}

// Returns the registers, I-RAM and counters to their start values; BW-RAM contents, the memory
// pointers and the PC hook are kept.
void sa1_reset(sa1_state *sa1)
{
    if (!sa1)
        return;
    sa1_state &s = *sa1;
    std::memset(s.regs, 0, sizeof s.regs);
    std::memset(s.iram, 0, sizeof s.iram);
    if (s.core) {
        s.core->report_brk = 0;
        interp_reset(s.core);
    }
    // Holds the SA-1: sa1_run_to only counts time until the S-CPU clears bit 5 of $2200, which
    // starts it at CRV.
    s.regs[SA1_CCNT_RESET] = 1;
    s.clock = 0;
    s.steps = 0;
    s.timer_h = 0;
    s.timer_v = 0;
    s.reserved = 0;
    s.char_conv_active = 0;
    s.dma_cycles = 0;
    s.cpu_address = 0;
    // Slot i shows ROM megabyte i. This and the two values below must follow the memset, and
    // check() would refuse a VBD length of 0.
    for (int i = 0; i < 4; ++i)
        s.regs[SA1_XB_BANK + i] = (uint8_t)i;
    s.regs[SA1_BWPA] = 15;
    s.regs[SA1_VBD_LEN] = 16;
    s.mdr = 0xFF;
    s.irq_source = 0;
    s.nmi_level = 0;
}

const char *sa1_serialize_error(void) { return g_error; }

void sa1_serialize(sa1_state *sa1, state_stream *stream)
{
    g_error = nullptr;
    if (!sa1 || !stream || !stream->transfer)
        return;
    uint8_t block[SA1_STATE_SIZE], before[SA1_STATE_SIZE], shown[SA1_STATE_SIZE];
    pack(*sa1, block);
    std::memcpy(before, block, sizeof block);
    // The stream does not say whether it saves or loads. The peek fetches a copy of its bytes
    // before the transfer, and a block changed by the transfer means a load.
    const bool peeked = stream->peek && stream->peek(stream, 0, shown, sizeof shown);
    stream->transfer(stream, block, sizeof block);
    const bool loaded = std::memcmp(block, before, sizeof block) != 0;
    // An unchanged block with nothing peeked needs no check. If bytes were peeked, they are still
    // checked, so an error can be reported even though the transfer altered nothing.
    if (!loaded && !peeked)
        return;
    if ((g_error = check(loaded ? block : shown))) {
        cart_refuse_state(g_error);
        return;
    }
    // Reached only after check() has passed, so a refused block leaves the chip untouched.
    if (loaded)
        unpack(*sa1, block);
}

} // extern "C"
