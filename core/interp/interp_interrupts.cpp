// Interrupt entries (NMI, IRQ), BRK, COP and RTI. Frames and vectors are the
// native ones whatever E says, except BRK in emulation mode, which keeps the
// 6502 frame (no PB, B set) and the $FFFE vector.
#include <cstdio>

#include "core/interp/interp_internal.h"

namespace vendrel::interp {

namespace {
// BRK lines printed by all cores of the process.
int g_brk_reports = 0;
constexpr int kMaxBrkReports = 8;
}  // namespace

void enter_vector(interp_core &c, uint16_t vector, bool push_pb, uint8_t status) {
    if (push_pb) push8(c, c.pb);
    push16(c, c.pc);
    push8(c, status);
    c.flag_i = 1;
    c.flag_d = 0;
    c.pb = 0;
    c.pc = rd16(c, vector, static_cast<uint16_t>(vector + 1));
}

unsigned exec_brk(interp_core &c, uint32_t opcode_addr) {
    fetch8(c);  // signature byte
    if (c.report_brk && g_brk_reports < kMaxBrkReports) {
        ++g_brk_reports;
        std::fprintf(stderr,
                     "[brk] architectural BRK at $%02X:%04X (m=%d x=%d e=%d sp=$%04X) -- vectoring; a guest "
                     "that reaches BRK is off the rails\n",
                     c.pb, static_cast<unsigned>(opcode_addr & 0xFFFF), c.flag_m, c.flag_x, c.flag_e, c.s);
    }
    if (c.flag_e) {
        enter_vector(c, INTERP_VECTOR_BRK_EMU, false, static_cast<uint8_t>(interp_pack_status(&c) | 0x10));
        return 0;
    }
    enter_vector(c, INTERP_VECTOR_BRK, true, interp_pack_status(&c));
    return 1;
}

unsigned exec_cop(interp_core &c) {
    fetch8(c);  // signature byte
    enter_vector(c, INTERP_VECTOR_COP, true, interp_pack_status(&c));
    return 1;
}

void exec_rti(interp_core &c) {
    interp_load_status(&c, pull8(c));
    c.pc = pull16(c);
    c.pb = pull8(c);  // always, emulation mode included
}

}  // namespace vendrel::interp
