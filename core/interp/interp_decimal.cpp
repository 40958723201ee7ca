// Decimal-mode ADC and SBC, digit by digit the way the W65C816S does it,
// invalid BCD digits included. N and Z come from the final result; V from the
// value before the top digit's correction.
#include "core/interp/interp_internal.h"

namespace vendrel::interp {

namespace {

// Adds acc + operand + carry over `digits` nibbles. `subtract` selects the
// SBC corrections: the caller has already inverted the operand.
uint16_t decimal_sum(interp_core &c, uint32_t acc, uint32_t operand, int digits, bool subtract) {
    uint32_t carry = c.flag_c;
    uint32_t result = 0;  // corrected digits below the one being added
    uint32_t sum = 0;
    for (int i = 0; i < digits; ++i) {
        const uint32_t shift = 4u * i;
        const uint32_t digit_mask = 0xFu << shift;
        const uint32_t below_mask = (1u << shift) - 1;  // digits already settled
        sum = (acc & digit_mask) + (operand & digit_mask) + (carry << shift) + (result & below_mask);
        if (i == digits - 1) break;  // the top digit is corrected after V
        const uint32_t limit = (digit_mask | below_mask);  // e.g. $0F, $FF, $FFF
        if (!subtract) {
            // A digit above 9 gets +6 and carries on.
            const uint32_t digit = (sum >> shift);
            if (digit > 9) sum += 6u << shift;
            carry = sum > limit;
        } else {
            // A digit that did not carry gets -6, keeping only its own bits.
            carry = sum > limit;
            if (!carry) sum -= 6u << shift;
        }
        result = sum & limit;
    }
    const uint32_t top = digits == 2 ? 0x80u : 0x8000u;
    const uint32_t full = digits == 2 ? 0xFFu : 0xFFFFu;
    // Signed overflow from the uncorrected top sum.
    c.flag_v = ((~(acc ^ operand) & (acc ^ sum) & top) != 0);
    const uint32_t six_top = 6u << (4u * (digits - 1));
    if (!subtract) {
        if (sum > (full - six_top)) sum += six_top;  // at or above $A0 / $A000
        c.flag_c = sum > full;
    } else {
        c.flag_c = sum > full;
        if (!c.flag_c) sum -= six_top;
    }
    sum &= full;
    if (digits == 2) {
        set_nz8(c, sum);
    } else {
        set_nz16(c, sum);
    }
    return static_cast<uint16_t>(sum);
}

}  // namespace

uint16_t adc_decimal(interp_core &c, uint16_t acc, uint16_t operand, bool wide) {
    if (!wide) return decimal_sum(c, acc & 0xFFu, operand & 0xFFu, 2, false);
    return decimal_sum(c, acc, operand, 4, false);
}

uint16_t sbc_decimal(interp_core &c, uint16_t acc, uint16_t operand, bool wide) {
    const uint32_t inverted = wide ? (~operand & 0xFFFFu) : (~operand & 0xFFu);
    return decimal_sum(c, wide ? acc : (acc & 0xFF), inverted, wide ? 4 : 2, true);
}

}  // namespace vendrel::interp
