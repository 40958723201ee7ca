// SPC700 stepping, reset, the port dry run, the halt trace and the state block.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apu/spc700/bus.h"

namespace {

// Equal to the range of the 16-bit write_index, which therefore wraps round the ring without a
// modulo.
constexpr unsigned kTraceEntries = 65536;

struct trace_ring {
    uint16_t addr[kTraceEntries];
    uint8_t opcode[kTraceEntries];
    uint16_t write_index;
    uint32_t count;
};

// -1 until the environment has been looked at, then 0 or 1. A value of 1 implies that g_trace is
// allocated.
int g_trace_switch = -1;
trace_ring *g_trace;

// Reads the environment on the first call only. If the ring cannot be allocated, tracing is
// switched off, so callers may use g_trace without a test.
bool trace_on()
{
    if (g_trace_switch < 0) {
        g_trace_switch = std::getenv("VENDREL_SPC_TRACE") != nullptr;
        if (g_trace_switch)
            g_trace = static_cast<trace_ring *>(std::calloc(1, sizeof(trace_ring)));
        if (!g_trace)
            g_trace_switch = 0;
    }
    return g_trace_switch != 0;
}

// Prints the ring oldest first. PC is one past the halting instruction, which is a single byte,
// hence the PC - 1.
void report_halt(const spc700_state *s)
{
    uint8_t op = s->opcode;
    const char *name = op == 0xEF ? "SLEEP" : op == 0xFF ? "STOP" : "other";
    std::fprintf(stderr, "[spc] HALT at pc=%04x opcode=%02x (%s) after %u traced insns\n",
                 static_cast<unsigned>(static_cast<uint16_t>(s->PC - 1)), op, name, g_trace->count);
    uint32_t n = g_trace->count;
    // The subtraction wraps like the index: write_index 3 with 5 entries starts at 65534. A full
    // ring of 65536 truncates to 0 and starts at write_index itself, the oldest entry.
    uint16_t start = static_cast<uint16_t>(g_trace->write_index - n);
    for (uint32_t i = 0; i < n; i++) {
        uint16_t k = static_cast<uint16_t>(start + i);
        std::fprintf(stderr, "[spc] %04x: %02x\n", g_trace->addr[k], g_trace->opcode[k]);
    }
    // Only the count is cleared, so a later halt lists just the instructions traced after this
    // one.
    g_trace->count = 0;
}

} // namespace

namespace spc {

// Reads without side effects and keeps the highest access index that touched a CPU port, for
// spc_dry_run_ports.
uint8_t dry_read(spc700_state *s, uint16_t addr, uint8_t index)
{
    const apu_state *a = s->apu;
    if (!s->flat_bus) {
        if (addr >= 0xF4 && addr <= 0xF7) {
            if (static_cast<int>(index) > s->dry_port_read_cycle)
                s->dry_port_read_cycle = static_cast<int8_t>(index);
            return a->cpu_to_apu[addr - 0xF4];
        }
        if (addr >= 0xFD && addr <= 0xFF)
            return 0;
    }
    return apu_spc_peek(a, addr);
}

// Stores nothing. A port write is noted by its place among the instruction's writes, because its
// cycle can only be worked out once the total is known.
void dry_write(spc700_state *s, uint16_t addr)
{
    if (!s->flat_bus && addr >= 0xF4 && addr <= 0xF7 && s->dry_port_write_count < 4)
        s->dry_port_writes[s->dry_port_write_count++] = static_cast<int8_t>(s->dry_write_count);
    s->dry_write_count++;
}

} // namespace spc

extern "C" uint8_t spc_bus_read(spc700_state *s, uint16_t addr) { return spc::read(s, addr); }

extern "C" void spc_bus_write(spc700_state *s, uint16_t addr, uint8_t value) { spc::write(s, addr, value); }

extern "C" void spc_reset(spc700_state *s)
{
    apu_state *a = s->apu;
    uint8_t flat = s->flat_bus;
    // The bus pointer and the bench's flat_bus must survive the clearing, as the vector reads
    // below depend on both.
    std::memset(s, 0, sizeof *s);
    s->apu = a;
    s->flat_bus = flat;
    uint8_t hi = spc::read(s, 0xFFFF);
    uint8_t lo = spc::read(s, 0xFFFE);
    s->PC = static_cast<uint16_t>(lo | (hi << 8));
    // The two vector reads were counted as accesses; the first instruction must start from zero.
    s->access_counter = 0;
    s->access_cycle = 0;
    s->dry_port_read_cycle = -1;
}

// Runs one instruction and returns its cycles. A halted core returns 1 without any access, so the
// caller's clock still moves on.
extern "C" int spc_step(spc700_state *s)
{
    s->instr_cycles = 0;
    s->access_counter = 0;
    s->access_cycle = 0;
    if (s->halted)
        return 1;
    s->instr_addr = s->PC;
    // read() picks its access order by s->opcode, so the opcode is peeked first; the counted fetch
    // follows below.
    s->opcode = spc::peek(s, s->PC);
    s->PC++;
    uint8_t op = spc::read(s, s->instr_addr);
    bool tracing = g_trace_switch > 0 || (g_trace_switch < 0 && trace_on());
    if (tracing) {
        g_trace->addr[g_trace->write_index] = s->instr_addr;
        g_trace->opcode[g_trace->write_index] = op;
        g_trace->write_index++;
        if (g_trace->count < kTraceEntries)
            g_trace->count++;
    }
    // Set before the instruction runs, because a taken branch adds its 2 cycles to it.
    s->instr_cycles = static_cast<uint8_t>(spc_cycle_table[op]);
    spc_execute(s, op);
    if (s->halted && tracing)
        report_halt(s);
    return s->instr_cycles;
}

// Runs the next instruction with the bus in dry mode, then puts the core back as it was. Returns
// the cycle offset of the last CPU port access, or -1 if there is none or the core is halted.
extern "C" int spc_dry_run_ports(spc700_state *s)
{
    if (s->halted)
        return -1;
    spc700_state saved = *s;
    s->dry_run = 1;
    s->dry_port_read_cycle = -1;
    s->dry_write_count = 0;
    s->dry_port_write_count = 0;
    std::memset(s->dry_port_writes, 0, sizeof s->dry_port_writes);
    s->access_counter = 0;
    s->instr_addr = s->PC;
    s->opcode = apu_spc_peek(s->apu, s->PC);
    s->PC++;
    uint8_t op = spc::read(s, s->instr_addr);
    s->instr_cycles = static_cast<uint8_t>(spc_cycle_table[op]);
    spc_execute(s, op);

    const int cycles = s->instr_cycles;
    // A read's offset is its access index, held to the instruction's last cycle.
    int r = s->dry_port_read_cycle < cycles ? s->dry_port_read_cycle : cycles - 1;
    const int w = s->dry_write_count;
    for (int i = 0; i < s->dry_port_write_count; i++) {
        // Writes are taken to fill the last cycles: with 5 cycles and 2 writes, the first falls on
        // cycle 3 and the second on 4.
        int at = cycles - w + s->dry_port_writes[i];
        if (at > r)
            r = at;
    }
    *s = saved;
    return r;
}

extern "C" void spc_serialize(spc700_state *s, state_stream *st)
{
    uint8_t b[SPC_STATE_BYTES_V11] = {};
    b[0] = s->A;
    b[1] = s->X;
    b[2] = s->Y;
    b[3] = s->SP;
    b[4] = static_cast<uint8_t>(s->PC);
    b[5] = static_cast<uint8_t>(s->PC >> 8);
    // One table of pointers serves packing and unpacking, which keeps the flag order the same in
    // both.
    uint8_t *flags[8] = {&s->C, &s->Z, &s->V, &s->N, &s->I, &s->H, &s->P, &s->B};
    for (int i = 0; i < 8; i++)
        b[6 + i] = *flags[i];
    b[14] = s->halted;
    b[15] = s->instr_cycles;
    b[16] = s->access_counter;
    b[18] = static_cast<uint8_t>(s->instr_addr);
    b[19] = static_cast<uint8_t>(s->instr_addr >> 8);
    b[20] = s->opcode;
    b[21] = s->access_cycle;

    // The older form is the first 15 bytes and ends with halted; the fields inside the instruction
    // come after it.
    const bool v11 = snes_state_version() >= 11;
    st->transfer(st, b, v11 ? SPC_STATE_BYTES_V11 : SPC_STATE_BYTES_V10);

    s->A = b[0];
    s->X = b[1];
    s->Y = b[2];
    s->SP = b[3];
    s->PC = static_cast<uint16_t>(b[4] | (b[5] << 8));
    // Flags are brought back to 0 or 1, since adc() adds C and spc_get_psw() shifts each flag
    // without masking.
    for (int i = 0; i < 8; i++)
        *flags[i] = b[6 + i] != 0;
    s->halted = b[14] != 0;
    if (v11) {
        s->instr_cycles = b[15];
        s->access_counter = b[16];
        s->instr_addr = static_cast<uint16_t>(b[18] | (b[19] << 8));
        s->opcode = b[20];
        s->access_cycle = b[21];
    }
}

namespace {

// The wait loop's first instruction: how it reads the port and what it leaves.
struct wait_read {
    uint8_t length;   // bytes, the branch excluded
    uint8_t dp;       // the port's direct-page offset
    bool compares;    // sets N, Z and C from a compare, else N and Z from a load
    uint8_t loaded;   // 0 none, 1 A, 2 X, 3 Y: the register the port is loaded into
    uint8_t left;     // the compare's left side: 0 the port, 1 A, 2 X, 3 Y
    uint8_t right;    // the compare's right side when the port is on the left
    int cycles;
};

// Peeks at the code, so nothing on the bus is disturbed. The port range is left to the caller; an
// opcode outside this list gives false.
bool decode_wait_read(const spc700_state *s, uint16_t pc, wait_read *r)
{
    const uint8_t op = spc::peek(s, pc);
    const uint8_t b1 = spc::peek(s, static_cast<uint16_t>(pc + 1));
    *r = wait_read{};
    r->cycles = static_cast<int>(spc_cycle_table[op]);
    switch (op) {
    case 0x78: // CMP d, #imm
        r->length = 3;
        // The immediate comes first in the code: 78 CC F4 compares $F4 with $CC.
        r->dp = spc::peek(s, static_cast<uint16_t>(pc + 2));
        r->compares = true;
        r->right = b1;
        return true;
    case 0x64: case 0x3E: case 0x7E: // CMP A/X/Y, d
        r->length = 2;
        r->dp = b1;
        r->compares = true;
        r->left = op == 0x64 ? 1 : op == 0x3E ? 2 : 3;
        return true;
    case 0xE4: case 0xF8: case 0xEB: { // MOV A/X/Y, d, maybe then CMP A, #imm
        r->length = 2;
        r->dp = b1;
        r->loaded = op == 0xE4 ? 1 : op == 0xF8 ? 2 : 3;
        // The compare is folded in, so E4 F4 68 CC counts as one 4-byte read whose flags come from
        // the compare.
        if (op == 0xE4 && spc::peek(s, static_cast<uint16_t>(pc + 2)) == 0x68) {
            r->length = 4;
            r->compares = true;
            r->right = spc::peek(s, static_cast<uint16_t>(pc + 3));
            r->cycles += static_cast<int>(spc_cycle_table[0x68]);
        }
        return true;
    }
    default:
        return false;
    }
}

// Returns false for an opcode that is not one of these six; the result of the test goes to *taken.
// The branches on V are not among them.
bool branch_taken(uint8_t op, bool n, bool z, bool c, int *taken)
{
    switch (op) {
    case 0x10: *taken = !n; return true;
    case 0x30: *taken = n; return true;
    case 0x90: *taken = !c; return true;
    case 0xB0: *taken = c; return true;
    case 0xD0: *taken = !z; return true;
    case 0xF0: *taken = z; return true;
    default: return false;
    }
}

} // namespace

extern "C" int spc_trace_active(void) { return g_trace_switch > 0 || (g_trace_switch < 0 && trace_on()); }

// Works out the registers and flags one more pass would leave with the port's present value, and
// accepts the loop only if they equal the current ones.
extern "C" int spc_port_wait(const spc700_state *s, uint8_t *port)
{
    const uint16_t pc = s->PC;
    wait_read r;
    // The loop is at most 6 bytes long, so these bounds keep it clear of the registers at $F0-$FF
    // and of the address wrap.
    if (pc < 0x100 || pc >= 0xFFF0 || !decode_wait_read(s, pc, &r) || r.dp < 0xF4 || r.dp > 0xF7)
        return 0;
    const uint16_t at = static_cast<uint16_t>(pc + r.length);
    const uint8_t bop = spc::peek(s, at);
    const uint8_t rel = spc::peek(s, static_cast<uint16_t>(at + 1));
    // The pass just made ended in this branch, taken back to the top.
    if (static_cast<int8_t>(rel) != -(r.length + 2) || s->instr_addr != at || s->opcode != bop)
        return 0;

    const uint8_t v = s->apu->cpu_to_apu[r.dp - 0xF4];
    const uint8_t regs[4] = {v, s->A, s->X, s->Y};
    uint8_t a = s->A, x = s->X, y = s->Y;
    if (r.loaded == 1) a = v;
    if (r.loaded == 2) x = v;
    if (r.loaded == 3) y = v;
    // A plain load leaves the carry alone, so it starts from the current one.
    bool n, z, c = s->C != 0;
    if (r.compares) {
        const uint8_t lhs = r.loaded ? v : regs[r.left];
        const uint8_t rhs = r.left ? v : r.right;
        // Kept as an int so the sign shows the borrow: port 0 against 0xCC gives -204, carry
        // clear, and the byte 0x34 for N and Z.
        const int d = lhs - rhs;
        c = d >= 0;
        n = (static_cast<uint8_t>(d) >> 7) != 0;
        z = static_cast<uint8_t>(d) == 0;
    } else {
        n = (v >> 7) != 0;
        z = v == 0;
    }
    int taken = 0;
    if (!branch_taken(bop, n, z, c, &taken) || !taken)
        return 0;
    if (a != s->A || x != s->X || y != s->Y || n != (s->N != 0) || z != (s->Z != 0) || c != (s->C != 0))
        return 0;
    *port = static_cast<uint8_t>(r.dp - 0xF4);
    // The 2 is what branch() adds when the branch is taken.
    return r.cycles + static_cast<int>(spc_cycle_table[bop]) + 2;
}
