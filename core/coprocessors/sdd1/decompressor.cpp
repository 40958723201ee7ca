// The S-DD1 decompressor: a Golomb-code input manager, eight bits
// generators with run counts, the context states that move through the
// 33-state evolution table, the context model over the bit-plane history,
// and the output logic of the four bit-plane types.
#include <algorithm>
#include <array>
#include <cstdio>

#include "core/coprocessors/sdd1/sdd1_internal.h"

using namespace sdd1_detail;

namespace {

struct evolution_state {
    uint8_t code;     // Golomb code number 0-7
    uint8_t next_mps; // after the most probable symbol ends a run
    uint8_t next_lps; // after the least probable one
};

constexpr evolution_state kEvolution[33] = {
    {0, 25, 25}, {0, 2, 1},   {0, 3, 1},   {0, 4, 2},   {0, 5, 3},   {1, 6, 4},   {1, 7, 5},
    {1, 8, 6},   {1, 9, 7},   {2, 10, 8},  {2, 11, 9},  {2, 12, 10}, {2, 13, 11}, {3, 14, 12},
    {3, 15, 13}, {3, 16, 14}, {3, 17, 15}, {4, 18, 16}, {4, 19, 17}, {5, 20, 18}, {5, 21, 19},
    {6, 22, 20}, {6, 23, 21}, {7, 24, 22}, {7, 24, 23}, {0, 26, 1},  {1, 27, 2},  {2, 28, 4},
    {3, 29, 8},  {4, 30, 12}, {5, 31, 16}, {6, 32, 18}, {7, 24, 22},
};

// Run counts of the codewords that end in the least probable symbol: the
// index is '1' followed by the code's n bits; the n bits, inverted and read
// from the last one, give the count of most probable symbols before it.
constexpr std::array<uint8_t, 256> make_run_table()
{
    std::array<uint8_t, 256> t{};
    for (unsigned i = 1; i < 256; i++) {
        unsigned n = 0;
        while ((i >> (n + 1)) != 0)
            n++;
        const unsigned bits = ~i & ((1u << n) - 1);
        unsigned reversed = 0;
        for (unsigned k = 0; k < n; k++)
            if (bits & (1u << k))
                reversed |= 1u << (n - 1 - k);
        t[i] = (uint8_t)reversed;
    }
    return t;
}
constexpr std::array<uint8_t, 256> kRunCount = make_run_table();
static_assert(kRunCount[2] == 1 && kRunCount[4] == 3 && kRunCount[9] == 3 && kRunCount[12] == 6 &&
                  kRunCount[16] == 15 && kRunCount[255] == 0,
              "run-count table");

// A spent run's codeword for each code number, from the next eight input
// bits: the bits it takes (bits 12-15) and the new run as 2 x count + LPS
// flag (bits 0-11). A leading 0 is a full run of likely symbols; a leading
// 1 and n more bits a shorter run ended by an unlikely one.
constexpr std::array<std::array<uint16_t, 256>, 8> make_codeword_table()
{
    std::array<std::array<uint16_t, 256>, 8> t{};
    for (unsigned code = 0; code < 8; code++)
        for (unsigned top = 0; top < 256; top++) {
            if (top & 0x80)
                t[code][top] = (uint16_t)((1u + code) << 12 | (kRunCount[top >> (7 - code)] * 2u + 1u));
            else
                t[code][top] = (uint16_t)(1u << 12 | (2u << code));
        }
    return t;
}
constexpr std::array<std::array<uint16_t, 256>, 8> kCodewords = make_codeword_table();

// The busy step's tables. A spent run's codeword as in kCodewords, but
// with the new run in bits 4-15 and the bits it takes in bits 0-3.
constexpr std::array<std::array<uint16_t, 256>, 8> make_busy_codewords()
{
    std::array<std::array<uint16_t, 256>, 8> t{};
    for (unsigned code = 0; code < 8; code++)
        for (unsigned top = 0; top < 256; top++)
            t[code][top] = (uint16_t)((kCodewords[code][top] & 0x0FFFu) << 4 | kCodewords[code][top] >> 12);
    return t;
}
constexpr std::array<std::array<uint16_t, 256>, 8> kBusyCodewords = make_busy_codewords();

// A busy bit's outcome for a context kept as code number << 8 | 2 x state
// + likely value, indexed by 4 x its low byte + min(run, 3), the run being
// 2 x count + LPS flag with its codeword taken: 1 ends in the unlikely
// symbol, 2 in the likely one, 3 goes on. The entry is the context's next
// value (the likely value swapped after an unlikely symbol in the two
// lowest states).
constexpr std::array<uint16_t, 264> make_busy_outcomes()
{
    std::array<uint16_t, 264> t{};
    for (unsigned s = 0; s < 33; s++)
        for (unsigned likely = 0; likely < 2; likely++)
            for (unsigned run = 1; run < 4; run++) {
                const unsigned lps = run == 1;
                const unsigned next = run == 3 ? s : lps ? kEvolution[s].next_lps : kEvolution[s].next_mps;
                const unsigned swapped = likely ^ (lps && s < 2 ? 1u : 0u);
                t[(s * 2 + likely) * 4 + run] = (uint16_t)(kEvolution[next].code << 8 | next * 2 | swapped);
            }
    return t;
}
constexpr std::array<uint16_t, 264> kBusyOutcomes = make_busy_outcomes();

// A decoder's output logic for the stream's bit-plane type.
template <class Decoder> void by_type(Decoder &dec, uint8_t plane_type, uint8_t *out, uint32_t n)
{
    switch (plane_type) {
    case 0x00: dec.template planes<0x00>(out, n); break;
    case 0x40: dec.template planes<0x40>(out, n); break;
    case 0x80: dec.template planes<0x80>(out, n); break;
    default: dec.sequential(out, n); break;
    }
}

template <bool Debug> inline uint8_t input_byte(const sdd1_state *chip, uint32_t addr)
{
    addr &= 0xFFFFFFu;
    const uint8_t v = mapped_byte(chip, addr);
    if (Debug && chip && take_line(mmc_read_lines(), 50)) {
        const uint32_t linear = (uint32_t)(chip->bank[(addr >> 20) & 3] & 0x0F) * 0x100000u + (addr & 0xFFFFFu);
        const bool in_rom = chip->rom && linear < chip->rom_size;
        std::fprintf(stderr,
                     "[SDD1_MMC_READ] addr24=%06X -> linear_off=%06X rom_size=%u byte=%02X (r4804=%02X r4805=%02X "
                     "r4806=%02X r4807=%02X)\n",
                     (unsigned)addr, (unsigned)linear, (unsigned)chip->rom_size, in_rom ? v : 0xFF, chip->bank[0],
                     chip->bank[1], chip->bank[2], chip->bank[3]);
    }
    return v;
}

// The decoder's state in locals for the length of one call (a copy, so the
// output bytes cannot alias it), written back at the end.
template <bool Debug> struct decoder {
    sdd1_decompressor d;
    uint16_t hi_mask, lo_mask;

    explicit decoder(const sdd1_decompressor &dec) : d(dec)
    {
        static constexpr uint16_t hi[4] = {0x01C0, 0x0180, 0x00C0, 0x0180};
        static constexpr uint16_t lo[4] = {0x0001, 0x0001, 0x0001, 0x0003};
        hi_mask = hi[(d.context_bits >> 4) & 3];
        lo_mask = lo[(d.context_bits >> 4) & 3];
    }

    [[gnu::noinline]] uint8_t codeword(uint8_t length)
    {
        uint8_t word = (uint8_t)(d.byte0 << d.bit_count);
        if (Debug)
            std::fprintf(stderr, "[SDD1_GCR_DEBUG] byte_ptr=%u byte0=%02X bit_count=%u code_len=%u codeword_partial=%02X\n",
                         (unsigned)((d.input - d.start) & 0xFFFFFFu), d.byte0, d.bit_count, length, word);
        d.bit_count++;
        if (word & 0x80) {
            word = (uint8_t)(word | d.byte1 >> (9 - d.bit_count));
            d.bit_count = (uint8_t)(d.bit_count + length);
            if (Debug)
                std::fprintf(stderr, "[SDD1_GCR] byte0=%02X byte1=%02X bit_count=%u code_len=%u codeword=%02X ESCAPE\n",
                             d.byte0, d.byte1, d.bit_count, length, word);
        } else if (Debug) {
            std::fprintf(stderr, "[SDD1_GCR] byte0=%02X bit_count=%u code_len=%u codeword=%02X\n", d.byte0, d.bit_count,
                         length, word);
        }
        if (d.bit_count & 0x08) {
            d.input = (d.input + 1) & 0xFFFFFFu;
            d.byte0 = d.byte1;
            d.byte1 = input_byte<Debug>(d.chip, d.input + 1);
            d.bit_count &= 0x07;
        }
        return word;
    }

    // One bit of the bits generator for a code number: 0 most probable.
    [[gnu::always_inline]] uint8_t generator_bit(uint8_t code, bool &end_of_run)
    {
        uint8_t &count = d.run_count[code];
        uint8_t &lps = d.lps[code];
        const bool refill = !(count || lps);
        if (Debug)
            std::fprintf(stderr, "[SDD1_BG_PRE] code_num=%u MPScount(BEFORE)=%u LPSind(BEFORE)=%u will_call_getRunCount=%u\n",
                         code, count, lps, refill ? 1u : 0u);
        if (refill) {
            const uint8_t word = codeword(code);
            if (word & 0x80) {
                lps = 1;
                const unsigned index = word >> (code ^ 7);
                count = kRunCount[index];
                if (Debug)
                    std::fprintf(stderr, "[SDD1_GRC] code_num=%u codeword=%02X -> LPSind=1 MPScount=%u (table_idx=%u)\n",
                                 code, word, count, index);
            } else {
                count = (uint8_t)(1u << code);
                if (Debug)
                    std::fprintf(stderr, "[SDD1_GRC] code_num=%u codeword=%02X -> LPSind=0 MPScount=%u\n", code, word,
                                 count);
            }
        }
        if (Debug)
            std::fprintf(stderr, "[SDD1_BG_MID] code_num=%u MPScount(AFTER)=%u LPSind(AFTER)=%u\n", code, count, lps);
        // Without branches: the bit is the unlikely one once the run's
        // likely ones are used up.
        const uint8_t bit = count == 0;
        count = (uint8_t)(count - (bit ^ 1));
        lps = (uint8_t)(lps & (bit ^ 1));
        end_of_run = !(count | lps);
        if (Debug) {
            std::fprintf(stderr, "[SDD1_BG_POST] code_num=%u MPScount=%u LPSind=%u -> bit=%u\n", code, count, lps, bit);
            std::fprintf(stderr, "[SDD1_BG] code_num=%u MPScount=%u LPSind=%u -> bit=%u endOfRun=%u\n", code, count, lps,
                         bit, end_of_run ? 1u : 0u);
        }
        return bit;
    }

    [[gnu::always_inline]] uint8_t estimated_bit(uint8_t context)
    {
        const uint8_t status = d.context_state[context];
        const evolution_state &e = kEvolution[status];
        const uint8_t mps = d.context_mps[context];
        bool end_of_run;
        const uint8_t bit = generator_bit(e.code, end_of_run);
        const uint8_t end = end_of_run ? 1 : 0;
        // At a run's end the state moves on; an unlikely symbol in the two
        // lowest states swaps the likely value.
        const uint8_t next = bit ? e.next_lps : e.next_mps;
        d.context_state[context] = end ? next : status;
        d.context_mps[context] = (uint8_t)(mps ^ (end & bit & (status < 2)));
        if (Debug)
            std::fprintf(stderr, "[SDD1_PEM] context=%u currStatus=%u code_num=%u currentMPS=%u bit=%u endOfRun=%u\n",
                         context, status, e.code, mps, (unsigned)(bit ^ mps), end);
        return bit ^ mps;
    }

    template <uint8_t Type> [[gnu::always_inline]] uint8_t model_bit()
    {
        const uint32_t n = d.bit_number;
        if (Type == 0x00) {
            d.plane ^= 1;
        } else if (Type == 0x40) {
            d.plane ^= 1;
            if (!(n & 0x7F))
                d.plane = (uint8_t)((d.plane + 2) & 7);
        } else if (Type == 0x80) {
            d.plane ^= 1;
            if (!(n & 0x7F))
                d.plane ^= 2;
        } else {
            d.plane = (uint8_t)(n & 7);
        }
        uint16_t &history = d.previous[d.plane];
        const uint8_t context =
            (uint8_t)((d.plane & 1) << 4 | ((history & hi_mask) >> 5) | (history & lo_mask));
        const uint8_t bit = estimated_bit(context);
        if (Debug)
            std::fprintf(stderr, "[SDD1_CM] bitplane_type=%02X contextBitsInfo=%02X bit_number=%u currBitplane=%u currContext=%u -> bit=%u\n",
                         d.plane_type, d.context_bits, (unsigned)n, d.plane, context, bit);
        history = (uint16_t)(history << 1 | bit);
        d.bit_number = n + 1;
        return bit;
    }

    template <uint8_t Type> void planes(uint8_t *out, uint32_t n)
    {
        // Pairs of plane bytes: each pixel gives a bit of the first plane,
        // then one of the second, leftmost pixel first.
        uint32_t i = 0;
        while (i < n) {
            uint8_t first = 0, second = 0;
            for (int b = 7; b >= 0; b--) {
                first = (uint8_t)(first | model_bit<Type>() << b);
                second = (uint8_t)(second | model_bit<Type>() << b);
            }
            out[i++] |= first;
            if (i < n)
                out[i++] |= second;
        }
    }

    void sequential(uint8_t *out, uint32_t n)
    {
        for (uint32_t i = 0; i < n; i++) {
            uint8_t v = 0;
            for (unsigned b = 0; b < 8; b++)
                v = (uint8_t)(v | model_bit<0xC0>() << b);
            out[i] |= v;
        }
    }

    void run(uint8_t *out, uint32_t n)
    {
        by_type(*this, d.plane_type, out, n);
    }
};

// The decoder without diagnostics, for whole transfers. Each bits
// generator's run is one number, v = 2 x count + LPS flag: while v >= 3 the
// next bit is the context's likely value and v drops by 2, with no input
// read and no state change, which is the common case and the loop's only
// test. Only a run's last bits (v <= 2) read a codeword or move a context.
// The input bits are held in a 64-bit word refilled eight bytes at a time.
class fast_decoder {
public:
    explicit fast_decoder(sdd1_decompressor &dec) : d(dec)
    {
        static constexpr uint16_t hi[4] = {0x01C0, 0x0180, 0x00C0, 0x0180};
        static constexpr uint16_t lo[4] = {0x0001, 0x0001, 0x0001, 0x0003};
        hi_mask = hi[(d.context_bits >> 4) & 3];
        lo_mask = lo[(d.context_bits >> 4) & 3];
        for (unsigned i = 0; i < 8; i++)
            run[i] = (uint16_t)(d.run_count[i] * 2u + (d.lps[i] & 1u));
        mps = 0;
        for (unsigned c = 0; c < 32; c++) {
            state[c] = d.context_state[c];
            code[c] = kEvolution[state[c]].code;
            mps |= (uint32_t)(d.context_mps[c] & 1u) << c;
        }
        base = d.input;
        // The whole 1 MB window the input starts in, as far as the ROM
        // holds it, is read straight from the ROM.
        const sdd1_state *chip = d.chip;
        if (chip && chip->rom) {
            const uint32_t off = (uint32_t)(chip->bank[(base >> 20) & 3] & 0x0F) * 0x100000u + (base & 0xFFFFFu);
            if (off < chip->rom_size) {
                direct = chip->rom + off;
                const uint32_t window = 0x100000u - (base & 0xFFFFFu);
                direct_bytes = chip->rom_size - off < window ? chip->rom_size - off : window;
            }
        }
        bits = (uint64_t)d.byte0 << 56 | (uint64_t)d.byte1 << 48;
        bits <<= d.bit_count;
        held = 16 - d.bit_count;
        fetched = 2;
    }

    ~fast_decoder()
    {
        if (busy)
            from_joint();
        for (unsigned i = 0; i < 8; i++) {
            d.run_count[i] = (uint8_t)(run[i] >> 1);
            d.lps[i] = (uint8_t)(run[i] & 1u);
        }
        for (unsigned c = 0; c < 32; c++) {
            d.context_state[c] = state[c];
            d.context_mps[c] = (uint8_t)((mps >> c) & 1u);
        }
        const uint64_t taken = used();
        const uint64_t whole = taken >> 3;
        d.input = (uint32_t)((base + whole) & 0xFFFFFFu);
        d.bit_count = (uint8_t)(taken & 7);
        d.byte0 = whole == 0 ? d.byte0 : whole == 1 ? d.byte1 : byte_at(whole);
        d.byte1 = whole == 0 ? d.byte1 : byte_at(whole + 1);
    }

    fast_decoder(const fast_decoder &) = delete;
    fast_decoder &operator=(const fast_decoder &) = delete;

    void run_type(uint8_t *out, uint32_t n)
    {
        by_type(*this, d.plane_type, out, n);
    }

private:
    sdd1_decompressor &d;
    uint16_t hi_mask, lo_mask;
    uint16_t run[8];
    uint8_t state[32];
    uint8_t code[32];
    uint32_t mps; // bit c: context c's likely value
    uint32_t base;
    const uint8_t *direct = nullptr;
    uint32_t direct_bytes = 0;
    uint64_t bits; // the input bits not yet used, first bit in bit 63
    unsigned held;
    uint64_t fetched; // bytes from `base` loaded into `bits` so far
    unsigned input_rate = 0; // see `planes`
    bool busy = false;       // the last pairs of plane bytes took many input bits
    uint16_t joint[32];      // see branch_free_bit
    // Input bits per pair of plane bytes above which the branch-free step
    // is the faster one, and below which a busy stretch has ended: busy
    // data dips below the first now and then, and each pair it spends in
    // the branchy step misses many branches.
    static constexpr unsigned kBusyInputBits = 8;
    static constexpr unsigned kCalmInputBits = 5;

    // Input bits used, counted from the start of `base`.
    uint64_t used() const
    {
        return fetched * 8 - held;
    }

    uint8_t byte_at(uint64_t k) const
    {
        return k < direct_bytes ? direct[k] : mapped_byte(d.chip, (uint32_t)((base + k) & 0xFFFFFFu));
    }

    [[gnu::noinline]] void refill()
    {
        if (fetched + 8 <= direct_bytes) {
            const uint8_t *p = direct + fetched;
            const uint64_t w = (uint64_t)p[0] << 56 | (uint64_t)p[1] << 48 | (uint64_t)p[2] << 40 |
                               (uint64_t)p[3] << 32 | (uint64_t)p[4] << 24 | (uint64_t)p[5] << 16 |
                               (uint64_t)p[6] << 8 | (uint64_t)p[7];
            bits |= w >> held;
            const unsigned k = (63 - held) >> 3;
            fetched += k;
            held += k * 8;
            return;
        }
        while (held <= 56) {
            bits |= (uint64_t)byte_at(fetched++) << (56 - held);
            held += 8;
        }
    }

    // A run's last bits: a new codeword when the run is spent, the likely
    // or unlikely symbol, and at the run's end the context's next state.
    [[gnu::always_inline]] unsigned run_end(unsigned ctx, unsigned g, unsigned v)
    {
        if (v == 0) {
            if (held < 8)
                refill();
            const uint16_t e = kCodewords[g][bits >> 56];
            const unsigned length = e >> 12;
            bits <<= length;
            held -= length;
            v = e & 0x0FFFu;
            if (v >= 3) {
                run[g] = (uint16_t)(v - 2);
                return (mps >> ctx) & 1u;
            }
        }
        const unsigned lps = v == 1;
        run[g] = 0;
        const unsigned likely = (mps >> ctx) & 1u;
        const uint8_t s = state[ctx];
        const uint8_t next = lps ? kEvolution[s].next_lps : kEvolution[s].next_mps;
        if (lps && s < 2)
            mps ^= 1u << ctx;
        state[ctx] = next;
        code[ctx] = kEvolution[next].code;
        return likely ^ lps;
    }

    // Runs `step` with the header's context masks (history bits above the
    // last, then the last ones) as constants, which leaves the steps their
    // registers.
    template <class Step> [[gnu::always_inline]] void with_masks(Step &&step)
    {
        switch (d.context_bits & 0x30) {
        case 0x00: step.template operator()<0x01C0, 0x0001>(); break;
        case 0x10: step.template operator()<0x0180, 0x0001>(); break;
        case 0x20: step.template operator()<0x00C0, 0x0001>(); break;
        default: step.template operator()<0x0180, 0x0003>(); break;
        }
    }

    [[gnu::always_inline]] unsigned context_of(uint16_t history) const
    {
        return ((history & hi_mask) >> 5) | (history & lo_mask);
    }

    // One decoded bit of a plane whose history is `history`.
    template <uint16_t Hi, uint16_t Lo> [[gnu::always_inline]] unsigned next_bit(uint16_t &history, unsigned parity)
    {
        const unsigned ctx = parity << 4 | ((history & Hi) >> 5) | (history & Lo);
        const unsigned g = code[ctx];
        const unsigned v = run[g];
        unsigned bit;
        if (__builtin_expect(v >= 3, 1)) {
            run[g] = (uint16_t)(v - 2);
            bit = (mps >> ctx) & 1u;
        } else {
            bit = run_end(ctx, g, v);
        }
        history = (uint16_t)(history << 1 | bit);
        return bit;
    }

    // The same bit with no branch, for busy stretches: there every outcome
    // hangs on an input bit, so a branch on a run's end misses about as
    // often as a run ends. The codeword is looked up on every bit and taken
    // only when the generator's run is spent. Each context is one value,
    // `joint` (code number << 8 | 2 x state + likely value), read once and
    // replaced by one lookup. The step is bound by its chains through
    // memory more than by its instructions: a plane's next bit waits on
    // this one (context, its value, run, bit), so nothing else is put on
    // that path. `ctx` is this bit's context and becomes the plane's next.
    template <uint16_t Hi, uint16_t Lo>
    [[gnu::always_inline]] void branch_free_bit(unsigned &history, unsigned &ctx, unsigned parity, uint64_t &in,
                                                unsigned &have)
    {
        const unsigned j = joint[ctx];
        const unsigned g = j >> 8;
        unsigned v = run[g];
        const unsigned word = kBusyCodewords[g][in >> 56];
        // A spent run is 0, so the codeword's run can be ORed in.
        const unsigned spent = 0u - (unsigned)(v == 0);
        v |= (word >> 4) & spent;
        const unsigned length = word & 15u & spent;
        in <<= length;
        have -= length;
        // 2 x count + flag down by one bit: 1 and 2 both end at 0.
        run[g] = (uint16_t)(v - 2u + (unsigned)(v == 1));
        const unsigned k = j & 0xFFu;
        joint[ctx] = kBusyOutcomes[k * 4u + std::min(v, 3u)];
        // The bit comes straight from the run, not through the table, and
        // the next context is it ORed into one made of the bits before.
        const unsigned shifted = history * 2u;
        const unsigned bit = (k & 1u) ^ (unsigned)(v == 1);
        ctx = (parity << 4 | ((shifted & Hi) >> 5) | (shifted & Lo)) | bit;
        history = shifted | bit;
    }

    // While busy the contexts are in `joint`, not in `state`, `code` and
    // `mps`.
    void to_joint()
    {
        for (unsigned c = 0; c < 32; c++)
            joint[c] = (uint16_t)(code[c] << 8 | state[c] * 2u | ((mps >> c) & 1u));
    }

    void from_joint()
    {
        mps = 0;
        for (unsigned c = 0; c < 32; c++) {
            state[c] = (uint8_t)((joint[c] & 0xFFu) >> 1);
            code[c] = (uint8_t)(joint[c] >> 8);
            mps |= (uint32_t)(joint[c] & 1u) << c;
        }
    }

    // A pair of plane bytes in branch-free steps, with the header's context
    // masks as constants to leave the registers to the step.
    template <uint16_t Hi, uint16_t Lo> [[gnu::always_inline]] void branch_free_pair(uint16_t &even, uint16_t &odd)
    {
        unsigned e = even, o = odd;
        unsigned ce = ((e & Hi) >> 5) | (e & Lo), co = 0x10u | ((o & Hi) >> 5) | (o & Lo);
        // The input in locals, so that only a refill puts it in memory.
        uint64_t in = bits;
        unsigned have = held;
        for (int b = 0; b < 8; b++) {
            // A bit takes at most eight input bits.
            if (have < 16) {
                bits = in;
                held = have;
                refill();
                in = bits;
                have = held;
            }
            branch_free_bit<Hi, Lo>(e, ce, 0, in, have);
            branch_free_bit<Hi, Lo>(o, co, 1, in, have);
        }
        bits = in;
        held = have;
        even = (uint16_t)e;
        odd = (uint16_t)o;
    }

    // A pair of plane bytes in one step where nothing can change: both
    // planes' last nine bits are all their context's likely value (so the
    // context stays the same while that value is shifted in) and the runs
    // of their generators last for all sixteen bits. Most of the sprite
    // and tile data the chip carries is such stretches of one colour.
    [[gnu::always_inline]] bool steady_pair(uint16_t &even, uint16_t &odd)
    {
        const unsigned low_even = even & 0x1FFu, low_odd = odd & 0x1FFu;
        if ((low_even != 0 && low_even != 0x1FFu) || (low_odd != 0 && low_odd != 0x1FFu))
            return false;
        const unsigned ce = context_of(even), co = 0x10u | context_of(odd);
        const unsigned be = (mps >> ce) & 1u, bo = (mps >> co) & 1u;
        if (be != (low_even & 1u) || bo != (low_odd & 1u))
            return false;
        // Eight likely bits take a run of v >= 17 (2 x count + flag) down by
        // 16 and leave it at 1 or more, as eight single steps would.
        const unsigned ge = code[ce], go = code[co];
        if (ge == go) {
            if (run[ge] < 33)
                return false;
            run[ge] = (uint16_t)(run[ge] - 32);
        } else {
            if (run[ge] < 17 || run[go] < 17)
                return false;
            run[ge] = (uint16_t)(run[ge] - 16);
            run[go] = (uint16_t)(run[go] - 16);
        }
        even = (uint16_t)(even << 8 | (be ? 0xFFu : 0u));
        odd = (uint16_t)(odd << 8 | (bo ? 0xFFu : 0u));
        return true;
    }

public:
    template <uint8_t Type> void planes(uint8_t *out, uint32_t n)
    {
        // Pairs of plane bytes, 16 bits from two planes taken in turn; the
        // pair of planes moves on only at a 128-bit boundary.
        uint32_t i = 0;
        while (i < n) {
            unsigned q = (unsigned)(d.plane ^ 1u) & 7u;
            if (!(d.bit_number & 0x7F)) {
                if (Type == 0x40)
                    q = (q + 2) & 7u;
                else if (Type == 0x80)
                    q ^= 2u;
            }
            uint16_t even = d.previous[q], odd = d.previous[q | 1u];
            // Many input bits in the last pairs mean many run ends, which
            // branches would miss; few mean branches that foresee them.
            const uint64_t before = used();
            // While busy the likely values are in `joint`; steady pairs are
            // rare there and not looked for.
            if (busy || !steady_pair(even, odd)) {
                with_masks([&]<uint16_t Hi, uint16_t Lo>() {
                    if (busy) {
                        branch_free_pair<Hi, Lo>(even, odd);
                    } else {
                        for (int b = 0; b < 8; b++) {
                            next_bit<Hi, Lo>(even, 0);
                            next_bit<Hi, Lo>(odd, 1);
                        }
                    }
                });
            }
            // The input bits of the last pairs, older ones weighing less:
            // four times their mean once it settles.
            input_rate = input_rate - (input_rate >> 2) + (unsigned)(used() - before);
            const bool was_busy = busy;
            busy = input_rate > 4 * (busy ? kCalmInputBits : kBusyInputBits);
            if (busy != was_busy) {
                if (busy)
                    to_joint();
                else
                    from_joint();
            }
            // Each plane's eight new bits are its byte, first bit highest.
            const uint8_t first = (uint8_t)even, second = (uint8_t)odd;
            d.previous[q] = even;
            d.previous[q | 1u] = odd;
            d.plane = (uint8_t)(q | 1u);
            d.bit_number += 16;
            out[i++] |= first;
            if (i < n)
                out[i++] |= second;
        }
    }

    void sequential(uint8_t *out, uint32_t n)
    {
        uint16_t h[8];
        for (unsigned p = 0; p < 8; p++)
            h[p] = d.previous[p];
        with_masks([&]<uint16_t Hi, uint16_t Lo>() {
            for (uint32_t i = 0; i < n; i++) {
                unsigned v = 0;
                for (unsigned b = 0; b < 8; b++)
                    v |= next_bit<Hi, Lo>(h[b], b & 1u) << b;
                out[i] |= (uint8_t)v;
            }
        });
        for (unsigned p = 0; p < 8; p++)
            d.previous[p] = h[p];
        d.plane = 7;
        d.bit_number += 8u * n;
    }
};

template <bool Debug> void bit_by_bit(sdd1_decompressor *d, uint8_t *buffer, uint32_t n)
{
    decoder<Debug> dec(*d);
    dec.run(buffer, n);
    *d = dec.d;
}

} // namespace

void sdd1_detail::plain_decompress(sdd1_decompressor *d, uint8_t *buffer, uint32_t n)
{
    if (d && buffer && n != 0)
        bit_by_bit<false>(d, buffer, n);
}

extern "C" {

void sdd1_decompress_init(sdd1_decompressor *d, const sdd1_state *chip, uint32_t input)
{
    if (!d)
        return;
    *d = sdd1_decompressor{};
    d->chip = chip;
    d->start = d->input = input & 0xFFFFFFu;
    const bool debug = debug_on();
    d->byte0 = debug ? input_byte<true>(chip, d->input) : input_byte<false>(chip, d->input);
    d->byte1 = debug ? input_byte<true>(chip, d->input + 1) : input_byte<false>(chip, d->input + 1);
    d->plane_type = (uint8_t)(d->byte0 & 0xC0);
    d->context_bits = (uint8_t)(d->byte0 & 0x30);
    static constexpr uint8_t kFirstPlane[4] = {1, 7, 3, 0};
    d->plane = kFirstPlane[d->plane_type >> 6];
    d->bit_count = 4;
}

void sdd1_decompress(sdd1_decompressor *d, uint8_t *buffer, uint32_t n)
{
    if (!d || !buffer || n == 0)
        return;
    if (debug_on()) {
        bit_by_bit<true>(d, buffer, n);
    } else {
        fast_decoder(*d).run_type(buffer, n);
    }
}

} // extern "C"
