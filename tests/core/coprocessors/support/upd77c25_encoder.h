// Microcode words of the uPD77C25 for test programs (24 bits each):
// OP and RT (ALU, P operand, accumulator, DP and RP changes, source and
// destination), JP (condition, target) and LD (immediate, destination).
#pragma once

#include <cstdint>

namespace upd77c25 {

enum source : uint32_t { S_TRB, S_A, S_B, S_TR, S_DP, S_RP, S_ROM, S_SGN, S_DR_RQM, S_DR, S_SR, S_SI, S_SI2, S_K,
                         S_L, S_RAM };
enum destination : uint32_t { D_NONE, D_A, D_B, D_TR, D_DP, D_RP, D_DR, D_SR, D_SO, D_SO2, D_K, D_KLR, D_KLM, D_L,
                              D_TRB, D_RAM };
enum alu_op : uint32_t { NOP, OR, AND, XOR, SUB, ADD, SBB, ADC, DEC, INC, CMP, SHR1, SHL1, SHL2, SHL4, XCHG };
enum p_select : uint32_t { P_RAM, P_IDB, P_M, P_N };

struct op_fields {
    alu_op alu = NOP;
    p_select p = P_RAM;
    bool acc_b = false;
    uint32_t dpl = 0;     // 1 up, 2 down, 3 clear
    uint32_t dph = 0;     // mask XORed into DP bits 4-7
    bool rp_dec = false;
    source src = S_TRB;
    destination dst = D_NONE;
};

constexpr uint32_t op_word(uint32_t type, const op_fields &f)
{
    return type << 22 | (uint32_t)f.p << 20 | (uint32_t)f.alu << 16 | (f.acc_b ? 1u : 0u) << 15 | (f.dpl & 3) << 13 |
           (f.dph & 15) << 9 | (f.rp_dec ? 1u : 0u) << 8 | (uint32_t)f.src << 4 | (uint32_t)f.dst;
}
constexpr uint32_t op(const op_fields &f) { return op_word(0, f); }
constexpr uint32_t rt(const op_fields &f) { return op_word(1, f); }
constexpr uint32_t mov(source s, destination d)
{
    op_fields f;
    f.src = s;
    f.dst = d;
    return op(f);
}
constexpr uint32_t jp(uint32_t condition, uint32_t target) { return 2u << 22 | (condition & 0x1FF) << 13 | (target & 0x7FF) << 2; }
constexpr uint32_t ld(uint16_t value, destination d) { return 3u << 22 | (uint32_t)value << 6 | (uint32_t)d; }

// Conditions.
constexpr uint32_t JMP = 0x100, CALL = 0x140, JRQM1 = 0x0BE, JRQM0 = 0x0BC, JNCA = 0x080, JCA = 0x082,
                   JNZA = 0x088, JZA = 0x08A, JDPL0 = 0x0B0, JSO = 0x000;

} // namespace upd77c25
