// Instruction words of the HG51B for test programs: the opcode in bits
// 10-15, the mode in bits 8-9, an immediate or register selector below.
#pragma once

#include <cstdint>
#include <vector>

namespace hg51b {

// Builds 16-bit HG51B instruction words as constant expressions, which put() then stores in a ROM
// image. Most helpers pass through word(), which masks only the low field: mode must be 0 to 3, or
// it runs into the opcode bits. For example, word(0x02, 2, 0x10) is 0x0800 | 0x0200 | 0x10 =
// 0x0A10.
constexpr uint16_t word(unsigned op, unsigned mode, unsigned low) { return (uint16_t)(op << 10 | mode << 8 | (low & 0xFF)); }

// Register selectors.
enum : uint8_t { MUL_HI = 0x01, MUL_LO = 0x02, MDR = 0x03, ROM = 0x08, RAM = 0x0C, MAR = 0x13, DPR = 0x1C,
                 PC = 0x20, P = 0x28, BUS_ROM = 0x2E, BUS_RAM = 0x2F };
// n is 0 to 15, so R(3) is 0x63; a larger n would run into the selector's upper bits.
constexpr uint8_t R(unsigned n) { return (uint8_t)(0x60 | n); }

constexpr uint16_t nop() { return 0x0000; }
constexpr uint16_t jmp(uint8_t target, bool far = false) { return word(0x02, far ? 2 : 0, target); }
constexpr uint16_t jz(uint8_t target) { return word(0x03, 0, target); }
constexpr uint16_t wait() { return word(0x07, 0, 0); }
constexpr uint16_t call(uint8_t target) { return word(0x0A, 0, target); }
constexpr uint16_t ret() { return word(0x0F, 0, 0); }
// shift fills the mode field, so it is limited to 0 to 3 here and in the other immediate forms
// that take it.
constexpr uint16_t cmp_imm(uint8_t imm, unsigned shift = 0) { return word(0x13, shift, imm); } // imm - A'
constexpr uint16_t cmp_a_imm(uint8_t imm, unsigned shift = 0) { return word(0x15, shift, imm); } // A' - imm
// In the loads, opcode 0x18 takes a register selector and 0x19 an immediate, while the mode picks
// the destination: 0 for A, 1 for MDR, 2 for MAR, 3 for P.
constexpr uint16_t ld_a(uint8_t sel) { return word(0x18, 0, sel); }
constexpr uint16_t ld_mdr(uint8_t sel) { return word(0x18, 1, sel); }
constexpr uint16_t ld_mar(uint8_t sel) { return word(0x18, 2, sel); }
constexpr uint16_t ld_a_imm(uint8_t imm) { return word(0x19, 0, imm); }
constexpr uint16_t ld_mdr_imm(uint8_t imm) { return word(0x19, 1, imm); }
constexpr uint16_t ld_mar_imm(uint8_t imm) { return word(0x19, 2, imm); }
constexpr uint16_t ld_p_imm(uint8_t imm) { return word(0x19, 3, imm); }
constexpr uint16_t rdram(unsigned byte) { return word(0x1A, byte, 0); }
// The entry number needs ten bits and so takes over the mode field, which word() could not express
// in its low argument: entry 0x123 gives 0x7400 | 0x123 = 0x7523.
constexpr uint16_t rdrom_imm(unsigned entry) { return (uint16_t)(0x1D << 10 | (entry & 0x3FF)); }
constexpr uint16_t add_imm(uint8_t imm, unsigned shift = 0) { return word(0x21, shift, imm); }
constexpr uint16_t sub_a_imm(uint8_t imm, unsigned shift = 0) { return word(0x25, shift, imm); }
constexpr uint16_t mul(uint8_t sel) { return word(0x26, 0, sel); }
constexpr uint16_t mul_imm(uint8_t imm) { return word(0x27, 0, imm); }
constexpr uint16_t shr(uint8_t sel) { return word(0x30, 0, sel); }
constexpr uint16_t shl_imm(uint8_t k) { return word(0x37, 0, k); }
constexpr uint16_t st(uint8_t sel) { return word(0x38, 0, sel); }      // register sel = A
constexpr uint16_t st_mdr(uint8_t sel) { return word(0x38, 1, sel); }  // register sel = MDR
constexpr uint16_t wrram(unsigned byte) { return word(0x3A, byte, 0); } // data RAM[A] = RAM byte
constexpr uint16_t halt() { return word(0x3F, 0, 0); }

// Little-endian words for a ROM image.
inline void put(std::vector<uint8_t> &rom, uint32_t offset, const std::vector<uint16_t> &program)
{
    // Overwrites in place without growing rom, which must already hold offset + 2 * program.size()
    // bytes. The offset is in bytes: 0x0A10 at 0x100 stores 0x10 there and 0x0A at 0x101.
    for (size_t i = 0; i < program.size(); i++) {
        rom[offset + 2 * i] = (uint8_t)program[i];
        rom[offset + 2 * i + 1] = (uint8_t)(program[i] >> 8);
    }
}

} // namespace hg51b
