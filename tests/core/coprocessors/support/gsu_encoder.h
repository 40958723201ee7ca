// A small encoder of GSU code for the tests: one method per instruction
// (prefixes included where the instruction needs them), labels for
// branches, and the bytes it produced.
#ifndef VENDREL_TESTS_CORE_COPROCESSORS_SUPPORT_GSU_ENCODER_H
#define VENDREL_TESTS_CORE_COPROCESSORS_SUPPORT_GSU_ENCODER_H

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

// Builds GSU machine code in memory by appending to bytes, with an address count that starts at
// the origin. The instruction methods go through raw() and return the encoder, so calls can be
// chained in program order. Branches and labels share two maps: a branch to a known label gets its
// offset at once, while one to a later label leaves a zero operand and a fixup that label()
// patches. The finished program is read from bytes once the labels it branches to have been
// placed.
class gsu_encoder {
public:
    explicit gsu_encoder(uint16_t origin = 0x8000) : origin_(origin) {}

    // here() derives the current address from the size of this vector, and fixups hold indexes
    // into it, so inserting or removing earlier bytes would invalidate both.
    std::vector<uint8_t> bytes;
    // Address of the next byte to be emitted: with origin 0x8000 and three bytes written, it is
    // 0x8003.
    uint16_t here() const { return (uint16_t)(origin_ + bytes.size()); }
    uint16_t origin() const { return origin_; }

    gsu_encoder &raw(std::initializer_list<uint8_t> b)
    {
        for (uint8_t v : b)
            bytes.push_back(v);
        return *this;
    }
    gsu_encoder &label(const std::string &name)
    {
        // Placing the same name again moves the label for later branches; those already patched
        // keep their old offset.
        labels_[name] = here();
        for (auto it = fixups_.begin(); it != fixups_.end();) {
            if (it->second == name) {
                // The offset counts from the byte after the operand. With origin 0x8000, a branch
                // at 0x8000 has its operand at index 1; a label at 0x8003 gives 0x8003 - 0x8002 =
                // 1. It must fit in -128 to 127, since one signed byte holds it.
                const int offset = here() - (origin_ + (int)it->first + 1);
                bytes[it->first] = (uint8_t)(int8_t)offset;
                // erase() returns the next entry, so the iterator advances only in the other path.
                it = fixups_.erase(it);
            } else {
                ++it;
            }
        }
        return *this;
    }
    // Throws std::out_of_range if the label has not been placed yet.
    uint16_t at(const std::string &name) const { return labels_.at(name); }

    // Prefixes.
    gsu_encoder &alt1() { return raw({0x3D}); }
    gsu_encoder &alt2() { return raw({0x3E}); }
    gsu_encoder &alt3() { return raw({0x3F}); }
    gsu_encoder &to(int n) { return raw({(uint8_t)(0x10 + n)}); }
    gsu_encoder &with(int n) { return raw({(uint8_t)(0x20 + n)}); }
    gsu_encoder &from(int n) { return raw({(uint8_t)(0xB0 + n)}); }

    gsu_encoder &stop() { return raw({0x00}); }
    gsu_encoder &nop() { return raw({0x01}); }
    gsu_encoder &cache() { return raw({0x02}); }
    gsu_encoder &lsr() { return raw({0x03}); }
    gsu_encoder &rol() { return raw({0x04}); }
    // Branches: 0 BRA, 1 BGE, 2 BLT, 3 BNE, 4 BEQ, 5 BPL, 6 BMI, 7 BCC, 8 BCS, 9 BVC, 10 BVS.
    gsu_encoder &branch(int kind, const std::string &target)
    {
        // The kinds follow opcode order, so kind 3 gives 0x08. Both bytes go out before the
        // lookup, which leaves here() at the address the offset is relative to.
        raw({(uint8_t)(0x05 + kind), 0});
        const auto it = labels_.find(target);
        if (it != labels_.end())
            bytes.back() = (uint8_t)(int8_t)(it->second - here());
        else
            fixups_.emplace(bytes.size() - 1, target);
        return *this;
    }
    gsu_encoder &bra(const std::string &t) { return branch(0, t); }

    // n is 0 to 11 here and in the other 0x30 and 0x40 forms; 12 would produce the opcode of
    // loop() or plot().
    gsu_encoder &stw(int n) { return raw({(uint8_t)(0x30 + n)}); }
    gsu_encoder &stb(int n) { return alt1().raw({(uint8_t)(0x30 + n)}); }
    gsu_encoder &loop() { return raw({0x3C}); }
    gsu_encoder &ldw(int n) { return raw({(uint8_t)(0x40 + n)}); }
    gsu_encoder &ldb(int n) { return alt1().raw({(uint8_t)(0x40 + n)}); }
    gsu_encoder &plot() { return raw({0x4C}); }
    gsu_encoder &rpix() { return alt1().raw({0x4C}); }
    gsu_encoder &swap() { return raw({0x4D}); }
    gsu_encoder &color() { return raw({0x4E}); }
    gsu_encoder &cmode() { return alt1().raw({0x4E}); }
    gsu_encoder &not_() { return raw({0x4F}); }
    gsu_encoder &add(int n) { return raw({(uint8_t)(0x50 + n)}); }
    gsu_encoder &adc(int n) { return alt1().raw({(uint8_t)(0x50 + n)}); }
    // The _i forms put the literal value n, 0 to 15, in the opcode's low four bits, where add()
    // puts a register number.
    gsu_encoder &add_i(int n) { return alt2().raw({(uint8_t)(0x50 + n)}); }
    gsu_encoder &sub(int n) { return raw({(uint8_t)(0x60 + n)}); }
    gsu_encoder &sbc(int n) { return alt1().raw({(uint8_t)(0x60 + n)}); }
    gsu_encoder &sub_i(int n) { return alt2().raw({(uint8_t)(0x60 + n)}); }
    gsu_encoder &cmp(int n) { return alt3().raw({(uint8_t)(0x60 + n)}); }
    gsu_encoder &merge() { return raw({0x70}); }
    // n starts at 1, because 0x70 is merge(); or_() and xor_() have the same limit because of
    // hib().
    gsu_encoder &and_(int n) { return raw({(uint8_t)(0x70 + n)}); }
    gsu_encoder &bic(int n) { return alt1().raw({(uint8_t)(0x70 + n)}); }
    gsu_encoder &mult(int n) { return raw({(uint8_t)(0x80 + n)}); }
    gsu_encoder &umult(int n) { return alt1().raw({(uint8_t)(0x80 + n)}); }
    gsu_encoder &sbk() { return raw({0x90}); }
    // n is 1 to 4: link() shares base 0x90 with sbk() below it and sex() above it.
    gsu_encoder &link(int n) { return raw({(uint8_t)(0x90 + n)}); }
    gsu_encoder &sex() { return raw({0x95}); }
    gsu_encoder &asr() { return raw({0x96}); }
    gsu_encoder &div2() { return alt1().raw({0x96}); }
    gsu_encoder &ror() { return raw({0x97}); }
    // n is 8 to 13, giving 0x98 to 0x9D; 14 would be lob().
    gsu_encoder &jmp(int n) { return raw({(uint8_t)(0x90 + n)}); }
    gsu_encoder &ljmp(int n) { return alt1().raw({(uint8_t)(0x90 + n)}); }
    gsu_encoder &lob() { return raw({0x9E}); }
    gsu_encoder &fmult() { return raw({0x9F}); }
    gsu_encoder &lmult() { return alt1().raw({0x9F}); }
    gsu_encoder &ibt(int n, uint8_t v) { return raw({(uint8_t)(0xA0 + n), v}); }
    gsu_encoder &lms(int n, uint8_t word) { return alt1().raw({(uint8_t)(0xA0 + n), word}); }
    gsu_encoder &sms(int n, uint8_t word) { return alt2().raw({(uint8_t)(0xA0 + n), word}); }
    gsu_encoder &hib() { return raw({0xC0}); }
    gsu_encoder &or_(int n) { return raw({(uint8_t)(0xC0 + n)}); }
    gsu_encoder &xor_(int n) { return alt1().raw({(uint8_t)(0xC0 + n)}); }
    // n stops at 14, as 0xDF is getc(); dec() likewise stops short of getb() at 0xEF.
    gsu_encoder &inc(int n) { return raw({(uint8_t)(0xD0 + n)}); }
    gsu_encoder &getc() { return raw({0xDF}); }
    gsu_encoder &ramb() { return alt2().raw({0xDF}); }
    gsu_encoder &romb() { return alt3().raw({0xDF}); }
    gsu_encoder &dec(int n) { return raw({(uint8_t)(0xE0 + n)}); }
    gsu_encoder &getb() { return raw({0xEF}); }
    gsu_encoder &getbh() { return alt1().raw({0xEF}); }
    gsu_encoder &getbl() { return alt2().raw({0xEF}); }
    gsu_encoder &getbs() { return alt3().raw({0xEF}); }
    // The operand is emitted low byte first, so iwt(1, 0x1234) gives F1 34 12. lm() and sm() order
    // their address the same way.
    gsu_encoder &iwt(int n, uint16_t v) { return raw({(uint8_t)(0xF0 + n), (uint8_t)v, (uint8_t)(v >> 8)}); }
    gsu_encoder &lm(int n, uint16_t a) { return alt1().raw({(uint8_t)(0xF0 + n), (uint8_t)a, (uint8_t)(a >> 8)}); }
    gsu_encoder &sm(int n, uint16_t a) { return alt2().raw({(uint8_t)(0xF0 + n), (uint8_t)a, (uint8_t)(a >> 8)}); }

private:
    uint16_t origin_;
    std::map<std::string, uint16_t> labels_;
    // Index in bytes of each unresolved branch operand, with the label it waits for. Indexes stay
    // valid when the vector reallocates.
    std::multimap<size_t, std::string> fixups_;
};

#endif
