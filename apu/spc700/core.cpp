// SPC700 stepping, reset, the port dry run, the halt trace and the state block.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apu/spc700/bus.h"

namespace {

constexpr unsigned kTraceEntries = 65536;

struct trace_ring {
    uint16_t addr[kTraceEntries];
    uint8_t opcode[kTraceEntries];
    uint16_t write_index;
    uint32_t count;
};

int g_trace_switch = -1;
trace_ring *g_trace;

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

void report_halt(const spc700_state *s)
{
    uint8_t op = s->opcode;
    const char *name = op == 0xEF ? "SLEEP" : op == 0xFF ? "STOP" : "other";
    std::fprintf(stderr, "[spc] HALT at pc=%04x opcode=%02x (%s) after %u traced insns\n",
                 static_cast<unsigned>(static_cast<uint16_t>(s->PC - 1)), op, name, g_trace->count);
    uint32_t n = g_trace->count;
    uint16_t start = static_cast<uint16_t>(g_trace->write_index - n);
    for (uint32_t i = 0; i < n; i++) {
        uint16_t k = static_cast<uint16_t>(start + i);
        std::fprintf(stderr, "[spc] %04x: %02x\n", g_trace->addr[k], g_trace->opcode[k]);
    }
    g_trace->count = 0;
}

} // namespace

namespace spc {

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
    std::memset(s, 0, sizeof *s);
    s->apu = a;
    s->flat_bus = flat;
    uint8_t hi = spc::read(s, 0xFFFF);
    uint8_t lo = spc::read(s, 0xFFFE);
    s->PC = static_cast<uint16_t>(lo | (hi << 8));
    s->access_counter = 0;
    s->access_cycle = 0;
    s->dry_port_read_cycle = -1;
}

extern "C" int spc_step(spc700_state *s)
{
    s->instr_cycles = 0;
    s->access_counter = 0;
    s->access_cycle = 0;
    if (s->halted)
        return 1;
    s->instr_addr = s->PC;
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
    s->instr_cycles = static_cast<uint8_t>(spc_cycle_table[op]);
    spc_execute(s, op);
    if (s->halted && tracing)
        report_halt(s);
    return s->instr_cycles;
}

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
    int r = s->dry_port_read_cycle < cycles ? s->dry_port_read_cycle : cycles - 1;
    const int w = s->dry_write_count;
    for (int i = 0; i < s->dry_port_write_count; i++) {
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

    const bool v11 = snes_state_version() >= 11;
    st->transfer(st, b, v11 ? SPC_STATE_BYTES_V11 : SPC_STATE_BYTES_V10);

    s->A = b[0];
    s->X = b[1];
    s->Y = b[2];
    s->SP = b[3];
    s->PC = static_cast<uint16_t>(b[4] | (b[5] << 8));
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
