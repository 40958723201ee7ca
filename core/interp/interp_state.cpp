// The packed status byte and the 28-byte save-state form of a core.
#include "core/interp/interp_internal.h"

#include <bit>
#include <cstddef>
#include <cstring>

extern "C" {

// The eight flags are consecutive bytes C Z V N I D X M, each 0 or 1: one
// multiply gathers them into the top byte in N V M X D I Z C order (every
// partial product lands on its own bit, so nothing carries into it). The
// bridge packs the status once per interpreted instruction.
static_assert(std::endian::native == std::endian::little);
static_assert(offsetof(interp_core, flag_z) == offsetof(interp_core, flag_c) + 1 &&
              offsetof(interp_core, flag_v) == offsetof(interp_core, flag_c) + 2 &&
              offsetof(interp_core, flag_n) == offsetof(interp_core, flag_c) + 3 &&
              offsetof(interp_core, flag_i) == offsetof(interp_core, flag_c) + 4 &&
              offsetof(interp_core, flag_d) == offsetof(interp_core, flag_c) + 5 &&
              offsetof(interp_core, flag_x) == offsetof(interp_core, flag_c) + 6 &&
              offsetof(interp_core, flag_m) == offsetof(interp_core, flag_c) + 7);

uint8_t interp_pack_status(const interp_core *c) {
    uint64_t flags;
    std::memcpy(&flags, &c->flag_c, sizeof flags);
    flags &= 0x0101010101010101ull;
    // Bit k of the top byte: C 0, Z 1, I 2, D 3, X 4, M 5, V 6, N 7.
    return static_cast<uint8_t>((flags * 0x0102408004081020ull) >> 56);
}

void interp_load_status(interp_core *c, uint8_t p) {
    c->flag_n = (p >> 7) & 1;
    c->flag_v = (p >> 6) & 1;
    c->flag_m = (p >> 5) & 1;
    c->flag_x = (p >> 4) & 1;
    c->flag_d = (p >> 3) & 1;
    c->flag_i = (p >> 2) & 1;
    c->flag_z = (p >> 1) & 1;
    c->flag_c = p & 1;
    if (c->flag_e) {
        c->flag_m = 1;
        c->flag_x = 1;
        c->s = static_cast<uint16_t>(0x100 | (c->s & 0xFF));
    }
    if (c->flag_x) {
        c->x &= 0xFF;
        c->y &= 0xFF;
    }
}

void interp_state_write(const interp_core *c, uint8_t out[INTERP_STATE_SIZE]) {
    const uint16_t words[6] = {c->a, c->x, c->y, c->s, c->pc, c->d};
    for (int i = 0; i < 6; ++i) {
        out[2 * i] = static_cast<uint8_t>(words[i]);
        out[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
    const uint8_t bytes[16] = {c->pb,     c->db,     c->flag_c,   c->flag_z,      c->flag_v,  c->flag_n,
                               c->flag_i, c->flag_d, c->flag_x,   c->flag_m,      c->flag_e,  c->irq_line,
                               c->nmi_pending, c->waiting, c->stopped, c->report_brk};
    for (int i = 0; i < 16; ++i) out[12 + i] = bytes[i];
}

void interp_state_read(interp_core *c, const uint8_t in[INTERP_STATE_SIZE]) {
    auto word = [in](int i) { return static_cast<uint16_t>(in[2 * i] | (in[2 * i + 1] << 8)); };
    c->a = word(0);
    c->x = word(1);
    c->y = word(2);
    c->s = word(3);
    c->pc = word(4);
    c->d = word(5);
    c->pb = in[12];
    c->db = in[13];
    // Flags are kept as 0/1 whatever a damaged state holds.
    uint8_t *flags[9] = {&c->flag_c, &c->flag_z, &c->flag_v, &c->flag_n, &c->flag_i,
                         &c->flag_d, &c->flag_x, &c->flag_m, &c->flag_e};
    for (int i = 0; i < 9; ++i) *flags[i] = in[14 + i] != 0;
    c->irq_line = in[23];
    c->nmi_pending = in[24];
    c->waiting = in[25];
    c->stopped = in[26];
    c->report_brk = in[27];
}

void interp_serialize(interp_core *c, state_stream *stream) {
    // Saving copies the buffer out unchanged; loading fills it first. Either
    // way the buffer afterwards holds the state the core must have.
    uint8_t block[INTERP_STATE_SIZE];
    interp_state_write(c, block);
    stream->transfer(stream, block, sizeof block);
    interp_state_read(c, block);
}

}  // extern "C"
