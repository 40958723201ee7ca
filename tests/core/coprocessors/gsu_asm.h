// A small encoder of GSU code for the tests: one method per instruction
// (prefixes included where the instruction needs them), labels for
// branches, and the bytes it produced.
#ifndef VENDREL_TESTS_CORE_COPROCESSORS_GSU_ASM_H
#define VENDREL_TESTS_CORE_COPROCESSORS_GSU_ASM_H

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

// Every encoder method appends to one growing byte vector through raw() and returns the object, so
// a program is written as a chain of calls in execution order. The current address is derived from
// the vector's size, which is what gives labels and branch displacements their values. A backward
// branch is resolved as it is emitted, while a forward one leaves a zero byte that label() patches
// later. Operands are added to the opcode unmasked, so a number outside an instruction's range
// yields a different instruction.
class gsu_asm {
public:
    explicit gsu_asm(uint16_t origin = 0x8000) : origin_(origin) {}

    std::vector<uint8_t> bytes;
    uint16_t here() const { return (uint16_t)(origin_ + bytes.size()); }
    uint16_t origin() const { return origin_; }

    gsu_asm &raw(std::initializer_list<uint8_t> b)
    {
        bytes.insert(bytes.end(), b);
        return *this;
    }
    // Defining a name again moves it for later branches, while branches already resolved keep
    // their old target.
    gsu_asm &label(const std::string &name)
    {
        labels_[name] = here();
        for (auto it = fixups_.begin(); it != fixups_.end();) {
            if (it->second == name) {
                // Displacements count from the byte after the displacement byte. With origin
                // 0x8000, a branch at 0x8000 keeps its displacement at index 1; a label at 0x8003
                // gives 0x8003 - 0x8002 = 1.
                const int offset = here() - (origin_ + (int)it->first + 1);
                bytes[it->first] = (uint8_t)(int8_t)offset;
                it = fixups_.erase(it);
            } else {
                ++it;
            }
        }
        return *this;
    }
    // Throws std::out_of_range for a name that has not been defined yet, so forward references
    // work only through branch().
    uint16_t at(const std::string &name) const { return labels_.at(name); }

    // Prefixes.
    gsu_asm &alt1() { return raw({0x3D}); }
    gsu_asm &alt2() { return raw({0x3E}); }
    gsu_asm &alt3() { return raw({0x3F}); }
    gsu_asm &to(int n) { return raw({(uint8_t)(0x10 + n)}); }
    // Followed directly by to() it forms a register move: with(1).to(2) emits 21 12 and copies R1
    // to R2.
    gsu_asm &with(int n) { return raw({(uint8_t)(0x20 + n)}); }
    gsu_asm &from(int n) { return raw({(uint8_t)(0xB0 + n)}); }

    gsu_asm &stop() { return raw({0x00}); }
    gsu_asm &nop() { return raw({0x01}); }
    gsu_asm &cache() { return raw({0x02}); }
    gsu_asm &lsr() { return raw({0x03}); }
    gsu_asm &rol() { return raw({0x04}); }
    // Branches: 0 BRA, 1 BGE, 2 BLT, 3 BNE, 4 BEQ, 5 BPL, 6 BMI, 7 BCC, 8 BCS, 9 BVC, 10 BVS.
    gsu_asm &branch(int kind, const std::string &target)
    {
        raw({(uint8_t)(0x05 + kind), 0});
        const auto it = labels_.find(target);
        // here() is already past both bytes, as the displacement needs: a branch at 0x8000 to
        // itself gives 0x8000 - 0x8002 = -2, stored as FE.
        if (it != labels_.end())
            bytes.back() = (uint8_t)(int8_t)(it->second - here());
        else
            fixups_.emplace(bytes.size() - 1, target);
        return *this;
    }
    gsu_asm &bra(const std::string &t) { return branch(0, t); }

    // n runs from 0 to 11, because 0x3C is loop() and 0x3D to 0x3F are the ALT prefixes.
    gsu_asm &stw(int n) { return raw({(uint8_t)(0x30 + n)}); }
    gsu_asm &stb(int n) { return alt1().raw({(uint8_t)(0x30 + n)}); }
    gsu_asm &loop() { return raw({0x3C}); }
    gsu_asm &ldw(int n) { return raw({(uint8_t)(0x40 + n)}); }
    gsu_asm &ldb(int n) { return alt1().raw({(uint8_t)(0x40 + n)}); }
    gsu_asm &plot() { return raw({0x4C}); }
    gsu_asm &rpix() { return alt1().raw({0x4C}); }
    gsu_asm &swap() { return raw({0x4D}); }
    gsu_asm &color() { return raw({0x4E}); }
    gsu_asm &cmode() { return alt1().raw({0x4E}); }
    gsu_asm &not_() { return raw({0x4F}); }
    gsu_asm &add(int n) { return raw({(uint8_t)(0x50 + n)}); }
    gsu_asm &adc(int n) { return alt1().raw({(uint8_t)(0x50 + n)}); }
    gsu_asm &add_i(int n) { return alt2().raw({(uint8_t)(0x50 + n)}); }
    gsu_asm &sub(int n) { return raw({(uint8_t)(0x60 + n)}); }
    gsu_asm &sbc(int n) { return alt1().raw({(uint8_t)(0x60 + n)}); }
    gsu_asm &sub_i(int n) { return alt2().raw({(uint8_t)(0x60 + n)}); }
    gsu_asm &cmp(int n) { return alt3().raw({(uint8_t)(0x60 + n)}); }
    gsu_asm &merge() { return raw({0x70}); }
    // n starts at 1, since 0x70 itself is merge(); or_() likewise gives way to hib() at 0xC0.
    gsu_asm &and_(int n) { return raw({(uint8_t)(0x70 + n)}); }
    gsu_asm &bic(int n) { return alt1().raw({(uint8_t)(0x70 + n)}); }
    gsu_asm &mult(int n) { return raw({(uint8_t)(0x80 + n)}); }
    gsu_asm &umult(int n) { return alt1().raw({(uint8_t)(0x80 + n)}); }
    gsu_asm &sbk() { return raw({0x90}); }
    gsu_asm &link(int n) { return raw({(uint8_t)(0x90 + n)}); }
    gsu_asm &sex() { return raw({0x95}); }
    gsu_asm &asr() { return raw({0x96}); }
    gsu_asm &div2() { return alt1().raw({0x96}); }
    gsu_asm &ror() { return raw({0x97}); }
    // Shares its base with link(): 1 to 4 are link counts, 8 to 13 are jump registers.
    gsu_asm &jmp(int n) { return raw({(uint8_t)(0x90 + n)}); }
    gsu_asm &ljmp(int n) { return alt1().raw({(uint8_t)(0x90 + n)}); }
    gsu_asm &lob() { return raw({0x9E}); }
    gsu_asm &fmult() { return raw({0x9F}); }
    gsu_asm &lmult() { return alt1().raw({0x9F}); }
    gsu_asm &ibt(int n, uint8_t v) { return raw({(uint8_t)(0xA0 + n), v}); }
    // The operand is a word index that the GSU doubles, so 0x10 reaches RAM address 0x20.
    gsu_asm &lms(int n, uint8_t word) { return alt1().raw({(uint8_t)(0xA0 + n), word}); }
    gsu_asm &sms(int n, uint8_t word) { return alt2().raw({(uint8_t)(0xA0 + n), word}); }
    gsu_asm &hib() { return raw({0xC0}); }
    gsu_asm &or_(int n) { return raw({(uint8_t)(0xC0 + n)}); }
    gsu_asm &xor_(int n) { return alt1().raw({(uint8_t)(0xC0 + n)}); }
    gsu_asm &inc(int n) { return raw({(uint8_t)(0xD0 + n)}); }
    gsu_asm &getc() { return raw({0xDF}); }
    gsu_asm &ramb() { return alt2().raw({0xDF}); }
    gsu_asm &romb() { return alt3().raw({0xDF}); }
    gsu_asm &dec(int n) { return raw({(uint8_t)(0xE0 + n)}); }
    gsu_asm &getb() { return raw({0xEF}); }
    gsu_asm &getbh() { return alt1().raw({0xEF}); }
    gsu_asm &getbl() { return alt2().raw({0xEF}); }
    gsu_asm &getbs() { return alt3().raw({0xEF}); }
    // The immediate goes low byte first: iwt(1, 0x1234) emits F1 34 12.
    gsu_asm &iwt(int n, uint16_t v) { return raw({(uint8_t)(0xF0 + n), (uint8_t)v, (uint8_t)(v >> 8)}); }
    gsu_asm &lm(int n, uint16_t a) { return alt1().raw({(uint8_t)(0xF0 + n), (uint8_t)a, (uint8_t)(a >> 8)}); }
    gsu_asm &sm(int n, uint16_t a) { return alt2().raw({(uint8_t)(0xF0 + n), (uint8_t)a, (uint8_t)(a >> 8)}); }

private:
    uint16_t origin_;
    std::map<std::string, uint16_t> labels_;
    // Maps the index of each unresolved displacement byte to its label; indices stay valid when
    // the vector reallocates.
    std::multimap<size_t, std::string> fixups_;
};

#endif
