// GSU execution: instruction fetch through the code cache, the instruction
// set with its prefixes and delayed branches, one step, and the catch-up to
// a master-clock time.
#include "core/coprocessors/gsu/gsu_internal.h"

namespace vendrel::gsu {

namespace {

// Runs GSU code one instruction at a time against a budget of master clocks. gsu_run_to turns
// elapsed time into budget; step_running takes the opcode from the pipeline, fetches the byte
// behind it and lets execute act. As that next byte is already fetched when an instruction writes
// R15, it still runs before the jump target. set_reg marks writes to R14 and R15, and step_running
// uses the marks to start a ROM fetch or to leave R15 alone. Prefix state in sfr, sreg and dreg
// carries over from a prefix to the instruction that uses it.
constexpr uint32_t kRunCap = 2000000;

inline uint32_t hit_cost(const gsu_state &g) { return (g.clsr & 1) ? 1u : 2u; }

} // namespace

// Returns the byte and charges its time. A cached byte costs 1 or 2 clocks, a miss first loads its
// whole 16-byte line, and code outside the cache window pays a full memory access.
uint8_t fetch(gsu_state &g, uint16_t pc)
{
    // The 16-bit wrap keeps the window whole across the bank's end: with cbr $FF00, pc $0010 is
    // $110 bytes in and still cached.
    if ((uint16_t)(pc - g.cbr) < 512) {
        const unsigned slot = pc & 511;
        const unsigned line = slot >> 4;
        if (!g.cache_valid[line]) {
            // For pc $8234 the slot is $034 and the line is 3, so $8230-$823F fill cache bytes
            // $30-$3F. At the slow clock this costs 96 clocks, plus 2 for the hit below.
            const uint32_t base = (uint32_t)g.pbr << 16 | (pc & 0xFFF0u);
            for (unsigned i = 0; i < 16; ++i)
                g.cache[(slot & ~15u) + i] = gsu_bus_read(&g, base + i);
            g.cache_valid[line] = 1;
            tick(g, 16 * mem_cost(g));
        }
        tick(g, hit_cost(g));
        return g.cache[slot];
    }
    // Uncached code shares the bus with the buffers, so a pending access to the same memory
    // finishes first. For RAM this also lets a buffered write land before the byte is read.
    if (g.pbr < 0x60)
        wait_rom(g);
    else
        wait_ram(g);
    tick(g, mem_cost(g));
    return gsu_bus_read(&g, (uint32_t)g.pbr << 16 | pc);
}

namespace {

// The byte in the pipeline as an operand; the next byte moves in.
inline uint8_t operand(gsu_state &g)
{
    const uint8_t v = g.pipeline;
    // R15 moves on without its written mark, so step_running still adds its own 1 afterwards. An
    // instruction at $8000 with one operand thus leaves R15 at $8003 and the byte from $8002 in
    // the pipeline.
    const uint16_t pc = ++g.r[15].value;
    g.current_pc = (int32_t)((uint32_t)g.pbr << 16 | pc);
    g.pipeline = fetch(g, pc);
    return v;
}

inline void set_reg(gsu_state &g, unsigned n, uint16_t v)
{
    // Only R14 and R15 need the mark: a write to R14 starts a ROM fetch, and a write to R15
    // suppresses the normal increment.
    g.r[n].value = v;
    if (n >= 14)
        g.r[n].written = 1;
}

inline void set_flag(gsu_state &g, uint16_t bit, bool on)
{
    g.sfr = on ? (uint16_t)(g.sfr | bit) : (uint16_t)(g.sfr & ~bit);
}

inline void zs16(gsu_state &g, uint16_t v)
{
    set_flag(g, GSU_SFR_Z, v == 0);
    set_flag(g, GSU_SFR_S, (v & 0x8000) != 0);
}

inline void zs8(gsu_state &g, uint16_t v)
{
    set_flag(g, GSU_SFR_Z, (v & 0xFF) == 0);
    set_flag(g, GSU_SFR_S, (v & 0x80) != 0);
}

inline bool flag(const gsu_state &g, uint16_t bit) { return (g.sfr & bit) != 0; }

inline void result(gsu_state &g, uint16_t v)
{
    set_reg(g, g.dreg, v);
    zs16(g, v);
}

inline void end_prefixes(gsu_state &g)
{
    g.sfr = (uint16_t)(g.sfr & ~(GSU_SFR_ALT1 | GSU_SFR_ALT2 | GSU_SFR_B));
    g.sreg = 0;
    g.dreg = 0;
}

// POR bit 2 takes the low nibble from the source's high nibble, and bit 3 keeps COLR's high
// nibble. With COLR $30 and source $A7, bit 2 alone gives $3A and bit 3 alone gives $37.
void colour(gsu_state &g, uint8_t v)
{
    if (g.por & 0x04)
        v = (uint8_t)((g.colr & 0xF0) | (v >> 4));
    g.colr = (g.por & 0x08) ? (uint8_t)((g.colr & 0xF0) | (v & 0x0F)) : v;
}

void stop(gsu_state &g)
{
    // CFGR bit 7 masks the interrupt; the job stops either way.
    if (!(g.cfgr & 0x80)) {
        g.irq_pending = 1;
        g.sfr = (uint16_t)(g.sfr | GSU_SFR_IRQ);
    }
    g.sfr = (uint16_t)(g.sfr & ~(GSU_SFR_GO | GSU_SFR_B | GSU_SFR_ALT1 | GSU_SFR_ALT2));
    // Opcode $01 does nothing, so a step taken from here only fetches the byte at R15. The -1
    // keeps step_running from trying hooks on this filler.
    g.pipeline = 1;
    g.current_pc = -1;
    g.sreg = 0;
    g.dreg = 0;
    on_stop(g);
}

void branch(gsu_state &g, bool taken)
{
    // The operand is consumed even when the branch is not taken. The offset counts from the byte
    // after it: at $8000 with offset $FE, R15 is $8002 and the target $8000, and the byte at $8002
    // runs first.
    const int8_t offset = (int8_t)operand(g);
    if (taken)
        set_reg(g, 15, (uint16_t)(g.r[15].value + offset));
}

uint16_t load_word(gsu_state &g, uint16_t addr)
{
    g.last_ram_addr = addr;
    const uint8_t lo = ram_read(g, addr);
    // The second byte comes from the other half of the aligned pair, so a word at odd address
    // $0101 has its high byte at $0100.
    return (uint16_t)(lo | ram_read(g, addr ^ 1) << 8);
}

void store_word(gsu_state &g, uint16_t addr, uint16_t v)
{
    // The second ram_write waits for the first to land, and the high byte is still pending on
    // return.
    ram_write(g, addr, (uint8_t)v);
    ram_write(g, addr ^ 1, (uint8_t)(v >> 8));
}

void add(gsu_state &g, uint16_t a, uint16_t b, unsigned carry)
{
    const uint32_t r = (uint32_t)a + b + carry;
    set_flag(g, GSU_SFR_CY, r > 0xFFFF);
    // Overflow means that both operands share a sign the result lacks: $7FFF + 1 gives $8000 with
    // OV set and CY clear.
    set_flag(g, GSU_SFR_OV, (~(a ^ b) & (a ^ r) & 0x8000) != 0);
    result(g, (uint16_t)r);
}

// Sets the flags but leaves storing to the caller, which lets the compare form use it too. CY
// means no borrow: 3 - 5 gives $FFFE with CY clear.
uint16_t sub(gsu_state &g, uint16_t a, uint16_t b, unsigned borrow)
{
    const int32_t r = (int32_t)a - b - (int32_t)borrow;
    set_flag(g, GSU_SFR_CY, r >= 0);
    set_flag(g, GSU_SFR_OV, ((a ^ b) & (a ^ (uint32_t)r) & 0x8000) != 0);
    zs16(g, (uint16_t)r);
    return (uint16_t)r;
}

uint32_t mult_cost(const gsu_state &g)
{
    if (g.cfgr & 0x20)
        return 0;
    return (g.clsr & 1) ? 1 : 2;
}

// Extra clocks are 3 or 7 at the fast clock and 6 or 14 at the slow one, chosen by CFGR bit 5.
uint32_t fmult_cost(const gsu_state &g)
{
    const uint32_t c = (g.cfgr & 0x20) ? 3 : 7;
    return (g.clsr & 1) ? c : 2 * c;
}

// One instruction. Prefixes return early and keep their state.
void execute(gsu_state &g, uint8_t op)
{
    const unsigned alt = (g.sfr >> 8) & 3;
    const unsigned n = op & 15;
    const uint16_t src = g.r[g.sreg].value;
    switch (op >> 4) {
    case 0x0:
        switch (op) {
        case 0x00:
            stop(g);
            break;
        case 0x01:
            break;
        case 0x02:
            // Running this again within the same 16-byte block keeps the lines already loaded;
            // only a new base makes them stale.
            if (g.cbr != (g.r[15].value & 0xFFF0)) {
                g.cbr = (uint16_t)(g.r[15].value & 0xFFF0);
                invalidate_cache(g);
            }
            break;
        case 0x03:
            set_flag(g, GSU_SFR_CY, src & 1);
            result(g, (uint16_t)(src >> 1));
            break;
        case 0x04: {
            // The old carry enters bit 0, so the value must be formed before CY takes bit 15.
            const uint16_t v = (uint16_t)(src << 1 | (flag(g, GSU_SFR_CY) ? 1 : 0));
            set_flag(g, GSU_SFR_CY, (src & 0x8000) != 0);
            result(g, v);
            break;
        }
        default: {
            const bool s = flag(g, GSU_SFR_S), ov = flag(g, GSU_SFR_OV);
            bool taken = false;
            switch (op) {
            case 0x05: taken = true; break;
            // S equal to OV means signed greater or equal after a subtraction. Comparing $8000
            // with 1 gives $7FFF with S clear and OV set, so they differ and the result is less.
            case 0x06: taken = s == ov; break;
            case 0x07: taken = s != ov; break;
            case 0x08: taken = !flag(g, GSU_SFR_Z); break;
            case 0x09: taken = flag(g, GSU_SFR_Z); break;
            case 0x0A: taken = !s; break;
            case 0x0B: taken = s; break;
            case 0x0C: taken = !flag(g, GSU_SFR_CY); break;
            case 0x0D: taken = flag(g, GSU_SFR_CY); break;
            case 0x0E: taken = !ov; break;
            default: taken = ov; break;
            }
            branch(g, taken);
            break;
        }
        }
        break;
    case 0x1: // TO, or MOVE after WITH
        if (!flag(g, GSU_SFR_B)) {
            g.dreg = (uint8_t)n;
            return;
        }
        set_reg(g, n, src);
        break;
    case 0x2: // WITH
        g.sreg = g.dreg = (uint8_t)n;
        g.sfr = (uint16_t)(g.sfr | GSU_SFR_B);
        return;
    case 0x3:
        if (n < 12) {
            const uint16_t addr = g.r[n].value;
            if (alt & 1)
                ram_write(g, addr, (uint8_t)src);
            else
                store_word(g, addr, src);
        } else if (n == 12) { // LOOP
            // R12 drops before the test, so a count of 3 runs the body three times, and a count of
            // 0 wraps to $FFFF and keeps looping.
            const uint16_t v = (uint16_t)(g.r[12].value - 1);
            g.r[12].value = v;
            zs16(g, v);
            if (v)
                set_reg(g, 15, g.r[13].value);
        } else { // ALT1, ALT2, ALT3
            g.sfr = (uint16_t)(g.sfr | (n - 12) << 8);
            return;
        }
        break;
    case 0x4:
        if (n < 12) {
            const uint16_t addr = g.r[n].value;
            if (alt & 1) {
                g.last_ram_addr = addr;
                set_reg(g, g.dreg, ram_read(g, addr));
            } else {
                set_reg(g, g.dreg, load_word(g, addr));
            }
        } else if (n == 12) {
            if (alt & 1) {
                const uint8_t v = rpix(g);
                set_reg(g, g.dreg, v);
                zs16(g, v);
            } else {
                plot(g);
            }
        } else if (n == 13) {
            result(g, (uint16_t)(src >> 8 | src << 8));
        } else if (n == 14) {
            if (alt & 1)
                g.por = (uint8_t)(src & 0x1F);
            else
                colour(g, (uint8_t)src);
        } else {
            result(g, (uint16_t)~src);
        }
        break;
    case 0x5: {
        const uint16_t b = (alt & 2) ? (uint16_t)n : g.r[n].value;
        add(g, src, b, (alt & 1) && flag(g, GSU_SFR_CY) ? 1 : 0);
        break;
    }
    case 0x6:
        // ALT3 is the compare: it takes a register, not an immediate, and discards the difference.
        // Among the rest, only ALT1 uses the carry as a borrow.
        if (alt == 3) {
            sub(g, src, g.r[n].value, 0);
        } else {
            const uint16_t b = (alt & 2) ? (uint16_t)n : g.r[n].value;
            const unsigned borrow = alt == 1 && !flag(g, GSU_SFR_CY) ? 1 : 0;
            set_reg(g, g.dreg, sub(g, src, b, borrow));
        }
        break;
    case 0x7:
        if (n == 0) { // MERGE
            const uint16_t v = (uint16_t)((g.r[7].value & 0xFF00) | g.r[8].value >> 8);
            set_reg(g, g.dreg, v);
            set_flag(g, GSU_SFR_OV, (v & 0xC0C0) != 0);
            set_flag(g, GSU_SFR_S, (v & 0x8080) != 0);
            set_flag(g, GSU_SFR_CY, (v & 0xE0E0) != 0);
            set_flag(g, GSU_SFR_Z, (v & 0xF0F0) == 0);
        } else {
            const uint16_t b = (alt & 2) ? (uint16_t)n : g.r[n].value;
            result(g, (alt & 1) ? (uint16_t)(src & ~b) : (uint16_t)(src & b));
        }
        break;
    case 0x8: {
        const uint16_t b = (alt & 2) ? (uint16_t)n : g.r[n].value;
        // Only the low bytes are multiplied. $FF times 2 is $01FE unsigned and $FFFE signed.
        const uint16_t v = (alt & 1) ? (uint16_t)((uint8_t)src * (uint8_t)b)
                                     : (uint16_t)((int8_t)(uint8_t)src * (int8_t)(uint8_t)b);
        result(g, v);
        tick(g, mult_cost(g));
        break;
    }
    case 0x9:
        if (n == 0) { // SBK
            store_word(g, g.last_ram_addr, src);
        } else if (n <= 4) { // LINK
            // R15 already points one past this opcode. LINK 4 at $8000 stores $8005, leaving room
            // for a 3-byte jump and the byte that runs after it.
            set_reg(g, 11, (uint16_t)(g.r[15].value + n));
        } else if (n == 5) { // SEX
            result(g, (uint16_t)(int16_t)(int8_t)(uint8_t)src);
        } else if (n == 6) { // ASR, DIV2
            set_flag(g, GSU_SFR_CY, src & 1);
            // An arithmetic shift leaves $FFFF at $FFFF; the ALT1 form makes that one case 0.
            result(g, (alt & 1) && src == 0xFFFF ? 0 : (uint16_t)((int16_t)src >> 1));
        } else if (n == 7) { // ROR
            const uint16_t v = (uint16_t)(src >> 1 | (flag(g, GSU_SFR_CY) ? 0x8000 : 0));
            set_flag(g, GSU_SFR_CY, src & 1);
            result(g, v);
        } else if (n <= 13) { // JMP, LJMP
            if (alt & 1) {
                g.pbr = (uint8_t)(g.r[n].value & 0x7F);
                set_reg(g, 15, src);
                // The bank changes with the jump, so cached lines no longer match their addresses
                // and the window moves to the target.
                g.cbr = (uint16_t)(src & 0xFFF0);
                invalidate_cache(g);
            } else {
                set_reg(g, 15, g.r[n].value);
            }
        } else if (n == 14) { // LOB
            const uint16_t v = src & 0xFF;
            set_reg(g, g.dreg, v);
            zs8(g, v);
        } else { // FMULT, LMULT
            const int32_t p = (int32_t)(int16_t)src * (int16_t)g.r[6].value;
            // R4 takes the low half before the destination is written, so with R4 as destination
            // the high half remains.
            if (alt & 1)
                set_reg(g, 4, (uint16_t)p);
            set_flag(g, GSU_SFR_CY, (p & 0x8000) != 0);
            result(g, (uint16_t)((uint32_t)p >> 16));
            tick(g, fmult_cost(g));
        }
        break;
    case 0xA: {
        const uint8_t imm = operand(g);
        if (alt == 0 || alt == 3) {
            set_reg(g, n, (uint16_t)(int16_t)(int8_t)imm);
        } else if (alt == 1) {
            set_reg(g, n, load_word(g, (uint16_t)(imm << 1)));
        } else {
            store_word(g, (uint16_t)(imm << 1), g.r[n].value);
        }
        break;
    }
    case 0xB: // FROM, or MOVES after WITH
        if (!flag(g, GSU_SFR_B)) {
            g.sreg = (uint8_t)n;
            return;
        }
        {
            const uint16_t v = g.r[n].value;
            set_reg(g, g.dreg, v);
            zs16(g, v);
            set_flag(g, GSU_SFR_OV, (v & 0x80) != 0);
        }
        break;
    case 0xC:
        if (n == 0) { // HIB
            const uint16_t v = src >> 8;
            set_reg(g, g.dreg, v);
            zs8(g, v);
        } else {
            const uint16_t b = (alt & 2) ? (uint16_t)n : g.r[n].value;
            result(g, (alt & 1) ? (uint16_t)(src ^ b) : (uint16_t)(src | b));
        }
        break;
    case 0xD:
        if (n < 15) {
            const uint16_t v = (uint16_t)(g.r[n].value + 1);
            set_reg(g, n, v);
            zs16(g, v);
        } else if (alt == 2) { // RAMB
            // The pending write builds its address from rambr when it lands, so it must finish
            // before the bank changes.
            wait_ram(g);
            g.rambr = src & 1;
        } else if (alt == 3) { // ROMB
            // A pending fetch reads through rombr only when its countdown ends, so it has to
            // complete under the old bank.
            wait_rom(g);
            g.rombr = src & 0x7F;
        } else { // GETC
            wait_rom(g);
            colour(g, g.rom_value);
        }
        break;
    case 0xE:
        if (n < 15) {
            const uint16_t v = (uint16_t)(g.r[n].value - 1);
            set_reg(g, n, v);
            zs16(g, v);
        } else {
            // The buffer holds the byte R14 selected only once the fetch is done. With $12
            // buffered and source $ABCD, ALT1 gives $12CD and ALT2 gives $AB12.
            wait_rom(g);
            const uint8_t b = g.rom_value;
            uint16_t v;
            switch (alt) {
            case 0: v = b; break;
            case 1: v = (uint16_t)(b << 8 | (src & 0xFF)); break;
            case 2: v = (uint16_t)((src & 0xFF00) | b); break;
            default: v = (uint16_t)(int16_t)(int8_t)b; break;
            }
            set_reg(g, g.dreg, v);
        }
        break;
    default: { // 0xF: IWT, LM, SM
        const uint8_t lo = operand(g);
        // The low byte is taken in its own statement, because two operand calls in one expression
        // could run in either order.
        const uint16_t word = (uint16_t)(lo | operand(g) << 8);
        if (alt == 0 || alt == 3)
            set_reg(g, n, word);
        else if (alt == 1)
            set_reg(g, n, load_word(g, word));
        else
            store_word(g, word, g.r[n].value);
        break;
    }
    }
    end_prefixes(g);
}

} // namespace

void step_running(gsu_state &g)
{
    // A hook that reports a replacement ends the step before the pipeline and R15 move.
    if (g.hook_count && g.current_pc != -1 && run_hooks(g))
        return;
    const uint16_t pc = g.r[15].value;
    g.current_pc = (int32_t)((uint32_t)g.pbr << 16 | pc);
    const uint8_t op = g.pipeline;
    g.pipeline = fetch(g, pc);
    g.r[15].written = 0;
    execute(g, op);
    // This is checked after execute, so one fetch starts per step, using the final R14.
    if (g.r[14].written) {
        g.r[14].written = 0;
        start_rom_fetch(g);
    }
    if (!g.r[15].written)
        g.r[15].value = (uint16_t)(g.r[15].value + 1);
}

} // namespace vendrel::gsu

using namespace vendrel::gsu;

extern "C" {

void gsu_step(gsu_state *gsu)
{
    if (!gsu)
        return;
    if (!(gsu->sfr & GSU_SFR_GO)) {
        tick(*gsu, 6);
        return;
    }
    step_running(*gsu);
}

void gsu_run_to(gsu_state *gsu, uint64_t target)
{
    if (!gsu)
        return;
    gsu_state &g = *gsu;
    // A target behind the anchor restarts the time base there and drops the owed clocks, since the
    // unsigned difference would otherwise be huge.
    if (target < g.anchor) {
        g.anchor = target;
        g.budget = 0;
        return;
    }
    g.budget += (int64_t)(target - g.anchor);
    g.anchor = target;
    uint32_t done = 0;
    // A step may overspend: 10 clocks less a 16-clock step leaves -6, repaid from the next call's
    // time. The step cap ends the loop even if steps spend nothing, and unspent budget stays for
    // later.
    while (g.budget >= 6 && done < kRunCap) {
        if (!(g.sfr & GSU_SFR_GO)) {
            // Idle steps only count time: take them in one go.
            const uint64_t idle = (uint64_t)g.budget / 6;
            // A budget of 100 gives 16 idle steps, or 96 clocks, and leaves 4. The cap keeps 6 * n
            // within 32 bits.
            const uint32_t n = (uint32_t)(idle < kRunCap - done ? idle : kRunCap - done);
            tick(g, 6 * n);
            done += n;
            continue;
        }
        step_running(g);
        ++done;
        after_step(g);
    }
}

} // extern "C"
