/*
 * Runs a text list of single-instruction 65C816 cases and tallies them as passed, failed, departed
 * or skipped. run_case_list first reads the whole list into ListedCase records through
 * parse_state, then puts the baseline image on the shared bus, assembles each case and hands the
 * bytes to run_listed. The assembler depends on register widths, so these are worked out from the
 * listed P and E beforehand. run_listed clears the bus before writing to it, which keeps one
 * case's memory out of the next, and the baseline is dropped at the end.
 */
#include "tools/cpu_vectors/case_list.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <map>
#include <sstream>

#include "tools/cpu_vectors/flat_bus.h"

namespace vendrel::cpu_vectors {

namespace {

// The written operand forms that, with the mnemonic, select an opcode. Block is the two-bank form
// of mvn and mvp. While parsing addresses, Implied also marks a suffix that matched nothing.
enum class Mode {
    Implied, Accumulator, Immediate, Dp, DpX, DpY, Abs, AbsX, AbsY, Long, LongX, Ind, IndX, IndY, IndL, IndLY, Sr,
    SrY, Block,
};

struct OpKey {
    std::string mnemonic;
    Mode mode;
    // std::map needs a strict ordering: the mnemonic decides and the mode breaks ties, so one
    // mnemonic can hold an entry for each of its modes.
    bool operator<(const OpKey &o) const { return mnemonic != o.mnemonic ? mnemonic < o.mnemonic : mode < o.mode; }
};

// Built on the first call and shared afterwards. A pair missing here makes assemble_instruction
// return false; branches, jumps, calls, returns and software interrupts have no entry, so cases
// using them end up skipped.
const std::map<OpKey, uint8_t> &opcode_table() {
    static const std::map<OpKey, uint8_t> table = [] {
        std::map<OpKey, uint8_t> t;
        // The accumulator operations are laid out regularly: an opcode is the operation's base
        // plus the mode's offset. For example, lda with (dp),y is 0xA0 + 0x11 = 0xB1.
        const std::pair<const char *, uint8_t> alu[] = {{"ora", 0x00}, {"and", 0x20}, {"eor", 0x40}, {"adc", 0x60},
                                                        {"sta", 0x80}, {"lda", 0xA0}, {"cmp", 0xC0}, {"sbc", 0xE0}};
        const std::pair<Mode, uint8_t> alu_modes[] = {
            {Mode::IndX, 0x01}, {Mode::Sr, 0x03},    {Mode::Dp, 0x05},    {Mode::IndL, 0x07}, {Mode::Immediate, 0x09},
            {Mode::Abs, 0x0D},  {Mode::Long, 0x0F},  {Mode::IndY, 0x11},  {Mode::Ind, 0x12},  {Mode::SrY, 0x13},
            {Mode::DpX, 0x15},  {Mode::IndLY, 0x17}, {Mode::AbsY, 0x19},  {Mode::AbsX, 0x1D}, {Mode::LongX, 0x1F}};
        // sta has no immediate form: 0x80 + 0x09 = 0x89 is immediate bit, which is entered
        // separately below.
        for (auto [name, base] : alu)
            for (auto [mode, off] : alu_modes)
                if (!(base == 0x80 && mode == Mode::Immediate)) t[{name, mode}] = uint8_t(base + off);
        // The shifts follow the same scheme with fewer modes: lsr on the accumulator is 0x40 +
        // 0x0A = 0x4A. That form must be written with "a", because a bare mnemonic is looked up as
        // Implied.
        const std::pair<const char *, uint8_t> shifts[] = {{"asl", 0x00}, {"rol", 0x20}, {"lsr", 0x40}, {"ror", 0x60}};
        for (auto [name, base] : shifts) {
            t[{name, Mode::Dp}] = uint8_t(base + 0x06);
            t[{name, Mode::Accumulator}] = uint8_t(base + 0x0A);
            t[{name, Mode::Abs}] = uint8_t(base + 0x0E);
            t[{name, Mode::DpX}] = uint8_t(base + 0x16);
            t[{name, Mode::AbsX}] = uint8_t(base + 0x1E);
        }
        // Opcodes that are listed one by one. The mode here stands for the written form and also
        // fixes the operand length: pea is entered as Abs because two bytes follow it, pei as Ind
        // because its operand is written in parentheses.
        const struct {
            const char *name;
            Mode mode;
            uint8_t op;
        } rest[] = {
            {"inc", Mode::Accumulator, 0x1A}, {"inc", Mode::Dp, 0xE6},   {"inc", Mode::Abs, 0xEE},
            {"inc", Mode::DpX, 0xF6},         {"inc", Mode::AbsX, 0xFE}, {"dec", Mode::Accumulator, 0x3A},
            {"dec", Mode::Dp, 0xC6},          {"dec", Mode::Abs, 0xCE},  {"dec", Mode::DpX, 0xD6},
            {"dec", Mode::AbsX, 0xDE},        {"bit", Mode::Immediate, 0x89}, {"bit", Mode::Dp, 0x24},
            {"bit", Mode::Abs, 0x2C},         {"bit", Mode::DpX, 0x34},  {"bit", Mode::AbsX, 0x3C},
            {"tsb", Mode::Dp, 0x04},          {"tsb", Mode::Abs, 0x0C},  {"trb", Mode::Dp, 0x14},
            {"trb", Mode::Abs, 0x1C},         {"ldx", Mode::Immediate, 0xA2}, {"ldx", Mode::Dp, 0xA6},
            {"ldx", Mode::Abs, 0xAE},         {"ldx", Mode::DpY, 0xB6},  {"ldx", Mode::AbsY, 0xBE},
            {"ldy", Mode::Immediate, 0xA0},   {"ldy", Mode::Dp, 0xA4},   {"ldy", Mode::Abs, 0xAC},
            {"ldy", Mode::DpX, 0xB4},         {"ldy", Mode::AbsX, 0xBC}, {"stx", Mode::Dp, 0x86},
            {"stx", Mode::Abs, 0x8E},         {"stx", Mode::DpY, 0x96},  {"sty", Mode::Dp, 0x84},
            {"sty", Mode::Abs, 0x8C},         {"sty", Mode::DpX, 0x94},  {"stz", Mode::Dp, 0x64},
            {"stz", Mode::DpX, 0x74},         {"stz", Mode::Abs, 0x9C},  {"stz", Mode::AbsX, 0x9E},
            {"cpx", Mode::Immediate, 0xE0},   {"cpx", Mode::Dp, 0xE4},   {"cpx", Mode::Abs, 0xEC},
            {"cpy", Mode::Immediate, 0xC0},   {"cpy", Mode::Dp, 0xC4},   {"cpy", Mode::Abs, 0xCC},
            {"rep", Mode::Immediate, 0xC2},   {"sep", Mode::Immediate, 0xE2}, {"wdm", Mode::Dp, 0x42},
            {"pea", Mode::Abs, 0xF4},         {"pei", Mode::Ind, 0xD4},  {"mvn", Mode::Block, 0x54},
            {"mvp", Mode::Block, 0x44},
        };
        for (const auto &r : rest) t[{r.name, r.mode}] = r.op;
        const std::pair<const char *, uint8_t> implied[] = {
            {"clc", 0x18}, {"sec", 0x38}, {"cli", 0x58}, {"sei", 0x78}, {"clv", 0xB8}, {"cld", 0xD8}, {"sed", 0xF8},
            {"nop", 0xEA}, {"xba", 0xEB}, {"xce", 0xFB}, {"tax", 0xAA}, {"tay", 0xA8}, {"txa", 0x8A}, {"tya", 0x98},
            {"txy", 0x9B}, {"tyx", 0xBB}, {"tsx", 0xBA}, {"txs", 0x9A}, {"tcs", 0x1B}, {"tsc", 0x3B}, {"tcd", 0x5B},
            {"tdc", 0x7B}, {"inx", 0xE8}, {"iny", 0xC8}, {"dex", 0xCA}, {"dey", 0x88}, {"pha", 0x48}, {"phx", 0xDA},
            {"phy", 0x5A}, {"pla", 0x68}, {"plx", 0xFA}, {"ply", 0x7A}, {"php", 0x08}, {"plp", 0x28}, {"phb", 0x8B},
            {"plb", 0xAB}, {"phd", 0x0B}, {"pld", 0x2B}, {"phk", 0x4B},
        };
        for (auto [name, op] : implied) t[{name, Mode::Implied}] = op;
        return t;
    }();
    return table;
}

// "$1a2b" -> value and digit count.
bool hex_number(const std::string &s, size_t &pos, uint32_t &value, int &digits) {
    // On success pos is left just past the digits, so the caller can examine what follows. The
    // digit count is returned beside the value because "$12" and "$0012" select different modes. A
    // bare "$" fails, and so do more than six digits, the width of a 24-bit address.
    if (pos >= s.size() || s[pos] != '$') return false;
    ++pos;
    value = 0;
    digits = 0;
    while (pos < s.size() && std::isxdigit(static_cast<unsigned char>(s[pos]))) {
        value = value * 16 + static_cast<uint32_t>(std::stoi(std::string(1, s[pos]), nullptr, 16));
        ++pos;
        ++digits;
    }
    return digits > 0 && digits <= 6;
}

}  // namespace

bool assemble_instruction(const std::string &line, bool m8, bool x8, std::vector<uint8_t> &out) {
    // Cleared first, so a buffer reused between cases keeps no old bytes even when this line is
    // rejected.
    out.clear();
    // Comment, blanks and letter case are removed so that the tests below can compare exact text:
    // "LDA ($12), Y" becomes "lda($12),y". Without a semicolon find gives npos, and substr keeps
    // the whole line.
    std::string text = line.substr(0, line.find(';'));
    std::string lower;
    for (char ch : text)
        if (ch != ' ' && ch != '\t') lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lower.size() < 3) return false;
    // Mnemonics have three letters, so no separator is needed: "asl a" is now "asla" and splits
    // into "asl" and "a".
    const std::string mnemonic = lower.substr(0, 3);
    const std::string operand = lower.substr(3);

    Mode mode;
    uint32_t value = 0, value2 = 0;
    int digits = 0, digits2 = 0;
    size_t pos = 0;
    // Compares the whole remainder rather than a prefix, so extra text after a known suffix
    // rejects the line.
    auto rest_is = [&](const char *tail) { return operand.compare(pos, std::string::npos, tail) == 0; };
    if (operand.empty()) {
        mode = Mode::Implied;
    } else if (operand == "a") {
        mode = Mode::Accumulator;
    } else if (operand[0] == '#') {
        pos = 1;
        if (!hex_number(operand, pos, value, digits)) return false;
        mode = Mode::Immediate;
        if (pos < operand.size()) {  // block move: "#$7e,#$7f"
            if (operand[pos] != ',') return false;
            ++pos;
            if (pos >= operand.size() || operand[pos] != '#') return false;
            ++pos;
            if (!hex_number(operand, pos, value2, digits2) || pos != operand.size()) return false;
            mode = Mode::Block;
        }
    } else if (operand[0] == '(') {
        pos = 1;
        // The pointer lies in the direct page or is stack-relative, so its offset is one byte and
        // more than two digits are refused.
        if (!hex_number(operand, pos, value, digits) || digits > 2) return false;
        if (rest_is(")")) mode = Mode::Ind;
        else if (rest_is(",x)")) mode = Mode::IndX;
        else if (rest_is("),y")) mode = Mode::IndY;
        else if (rest_is(",s),y")) mode = Mode::SrY;
        else return false;
    } else if (operand[0] == '[') {
        pos = 1;
        if (!hex_number(operand, pos, value, digits) || digits > 2) return false;
        if (rest_is("]")) mode = Mode::IndL;
        else if (rest_is("],y")) mode = Mode::IndLY;
        else return false;
    } else {
        if (!hex_number(operand, pos, value, digits)) return false;
        // The number of digits written, not the value, sets the address size: "$12" is direct
        // page, "$0012" absolute and "$7e0012" long.
        const int size = digits <= 2 ? 1 : digits <= 4 ? 2 : 3;
        const bool none = pos == operand.size();
        const bool x = rest_is(",x"), y = rest_is(",y"), s = rest_is(",s");
        if (size == 1) {
            // A suffix this size does not have ends as Implied and is refused below; "$1234,s"
            // does so in the next branch. A true implied instruction cannot get here, since an
            // empty operand was dealt with first.
            mode = none ? Mode::Dp : x ? Mode::DpX : y ? Mode::DpY : s ? Mode::Sr : Mode::Implied;
        } else if (size == 2) {
            mode = none ? Mode::Abs : x ? Mode::AbsX : y ? Mode::AbsY : Mode::Implied;
        } else {
            mode = none ? Mode::Long : x ? Mode::LongX : Mode::Implied;
        }
        if (mode == Mode::Implied) return false;
    }
    // An operand can be well formed and still not exist for the instruction: "lda $12,y" parses as
    // DpY, but lda has no such entry.
    auto it = opcode_table().find({mnemonic, mode});
    if (it == opcode_table().end()) return false;
    out.push_back(it->second);
    // The list writes the source bank first, so the operands are swapped: "mvn #$7e, #$7f" becomes
    // 54 7F 7E.
    if (mode == Mode::Block) {
        out.push_back(static_cast<uint8_t>(value2));  // destination bank first in the code
        out.push_back(static_cast<uint8_t>(value));
        return true;
    }
    int bytes = 0;
    switch (mode) {
        case Mode::Implied: case Mode::Accumulator: bytes = 0; break;
        // The mode alone does not give the length of an immediate; it follows the width of the
        // register concerned, except for the one-byte masks of rep and sep. With m8 false, "lda
        // #$12" becomes A9 12 00.
        case Mode::Immediate: {
            const bool index_op = mnemonic == "ldx" || mnemonic == "ldy" || mnemonic == "cpx" || mnemonic == "cpy";
            const bool byte_op = mnemonic == "rep" || mnemonic == "sep";
            bytes = byte_op ? 1 : (index_op ? x8 : m8) ? 1 : 2;
            break;
        }
        case Mode::Abs: case Mode::AbsX: case Mode::AbsY: bytes = 2; break;
        case Mode::Long: case Mode::LongX: bytes = 3; break;
        default: bytes = 1; break;
    }
    // Operands are stored low byte first: "$7e1234" gives 34 12 7E.
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return true;
}

namespace {

// What one state line names. A register absent from regs gets a default on the input side and is
// not compared on the expected side, so absence must stay distinct from a listed zero.
struct ListedState {
    std::map<std::string, uint32_t> regs;             // A X Y P E S D DBR as listed
    std::vector<std::pair<uint32_t, uint8_t>> memory;  // ($addr)=$value
};

// "A=$1234 X=$3456 S=01ed ($7effff)=$ea"
bool parse_state(const std::string &text, ListedState &st) {
    // Tokens are split at whitespace, so none may contain a blank. One malformed token fails the
    // line, though earlier ones stay stored; the caller then skips the case.
    std::istringstream in(text);
    std::string tok;
    while (in >> tok) {
        size_t eq = tok.find('=');
        if (eq == std::string::npos) return false;
        std::string key = tok.substr(0, eq), val = tok.substr(eq + 1);
        if (!val.empty() && val[0] == '$') val.erase(0, 1);
        // Checked before stoul, which throws when it finds no digits and would accept a number
        // followed by other text. Six digits also fit in 32 bits.
        if (val.empty() || val.size() > 6 ||
            !std::all_of(val.begin(), val.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
            return false;
        const uint32_t v = static_cast<uint32_t>(std::stoul(val, nullptr, 16));
        // A key such as "($7effff)" is a memory address: dropping "($" and ")" leaves 7effff.
        // Other keys are stored as register names without a check against the known ones.
        if (key.size() > 3 && key.front() == '(' && key.back() == ')' && key[1] == '$') {
            st.memory.emplace_back(static_cast<uint32_t>(std::stoul(key.substr(2, key.size() - 3), nullptr, 16)),
                                   static_cast<uint8_t>(v));
        } else {
            st.regs[key] = v;
        }
    }
    return true;
}

// One case as read. It is run only if both states parsed, no extra set-up was announced and the
// instruction assembles.
struct ListedCase {
    std::string name, instruction;
    ListedState input, expected;
    bool has_input = false, has_expected = false, extra_setup = false;
};

uint32_t reg_or(const ListedState &st, const char *key, uint32_t fallback) {
    auto it = st.regs.find(key);
    return it == st.regs.end() ? fallback : it->second;
}

// Code goes into the first bank the case does not touch.
uint8_t free_bank(const ListedCase &c) {
    // Expected bytes count as touched too, because code lying on one would disturb its comparison.
    // A listed $C01234 rules out bank $C0, so $C1 is tried next. If all the banks tried are in
    // use, $C0 is returned.
    for (unsigned bank = 0xC0; bank <= 0xFF; ++bank) {
        auto used = [bank](const ListedState &st) {
            return std::any_of(st.memory.begin(), st.memory.end(), [bank](const auto &m) { return (m.first >> 16) == bank; });
        };
        if (!used(c.input) && !used(c.expected)) return static_cast<uint8_t>(bank);
    }
    return 0xC0;
}

void run_listed(FlatBus &bus, const ListedCase &c, const std::vector<uint8_t> &code, CaseReport &report) {
    // Must precede the pokes, as it puts the addresses used by the last case back to the baseline.
    bus.clear();
    for (const auto &[addr, value] : c.input.memory) bus.poke(addr, value);
    const uint8_t bank = free_bank(c);
    const uint16_t start = 0x8000;
    for (size_t i = 0; i < code.size(); ++i) bus.poke((uint32_t(bank) << 16) | uint16_t(start + i), code[i]);

    CpuState before{start,
                    static_cast<uint16_t>(reg_or(c.input, "S", 0x01EF)),
                    static_cast<uint16_t>(reg_or(c.input, "A", 0)),
                    static_cast<uint16_t>(reg_or(c.input, "X", 0)),
                    static_cast<uint16_t>(reg_or(c.input, "Y", 0)),
                    static_cast<uint16_t>(reg_or(c.input, "D", 0)),
                    static_cast<uint8_t>(reg_or(c.input, "P", 0)),
                    bank,
                    static_cast<uint8_t>(reg_or(c.input, "DBR", 0)),
                    static_cast<uint8_t>(reg_or(c.input, "E", 0) & 1)};
    interp_core core = bus.core_with(before);
    // Read back from the core because loading can adjust registers in emulation mode; departures
    // are judged on the state the core really started from.
    const CpuState loaded = core_state(core);

    // Block moves repeat until done; everything else is one step.
    const uint16_t end = static_cast<uint16_t>(start + code.size());
    int steps = 0;
    do {
        report.cycles += static_cast<int>(interp_step(&core));
    } while (core.pc != end && ++steps < 0x20000);
    report.expected_cycles = report.cycles;  // the list gives no cycle counts

    std::string detail;
    uint32_t diff = 0;
    const CpuState got = core_state(core);
    struct Reg {
        const char *key;
        uint32_t bit;
        unsigned got;
        int digits;
    } regs[] = {{"A", kDiffA, got.a, 4},  {"X", kDiffX, got.x, 4},  {"Y", kDiffY, got.y, 4},
                {"P", kDiffP, got.p, 2},  {"E", kDiffE, got.e, 1},  {"S", kDiffS, got.s, 4},
                {"D", kDiffD, got.d, 4},  {"DBR", kDiffDb, got.db, 2}};
    // Registers the list does not name are passed over. PC is not among these entries; it is held
    // against end instead.
    for (const Reg &r : regs) {
        auto it = c.expected.regs.find(r.key);
        if (it == c.expected.regs.end() || it->second == r.got) continue;
        diff |= r.bit;
        note_difference(detail, r.key, r.got, it->second, r.digits);
    }
    if (core.pc != end) {
        diff |= kDiffPc;
        note_difference(detail, "PC", core.pc, end, 4);
    }
    for (const auto &[addr, value] : c.expected.memory) {
        if (bus.peek(addr) == value) continue;
        diff |= kDiffMemory;
        char what[24];
        std::snprintf(what, sizeof what, "mem $%06X", addr);
        note_difference(detail, what, bus.peek(addr), value, 2);
    }
    uint8_t operand[3];
    // find_departure reads three operand bytes, so shorter instructions are padded with zeros: A9
    // 12 gives 12 00 00.
    for (int i = 0; i < 3; ++i) operand[i] = i + 1 < static_cast<int>(code.size()) ? code[i + 1] : 0;
    // A mismatch counts as a departure only if a single known one applies to this opcode and
    // starting state and covers all the differing fields. Otherwise the case fails.
    if (!diff) {
        report.verdict = Verdict::Pass;
    } else if (const Departure *dep = find_departure(code[0], operand, loaded, diff)) {
        report.verdict = Verdict::Departure;
        report.departure = dep;
    } else {
        report.verdict = Verdict::Fail;
    }
    report.detail = std::move(detail);
}

// The ROM beside the list, mapped LoROM into banks $00-$7D and $80-$FF at
// $8000-$FFFF; empty when there is none.
std::vector<uint8_t> lorom_image(const std::string &list_path) {
    namespace fs = std::filesystem;
    fs::path p(list_path);
    std::string name = p.filename().string();
    if (name.rfind("tests-", 0) != 0) return {};
    fs::path rom = p.parent_path() / ("cputest-" + name.substr(6, name.size() - 6 - 4) + ".sfc");
    std::ifstream in(rom, std::ios::binary);
    if (!in) return {};
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Less than one 32 KiB bank is treated as no ROM, which also keeps the modulo below from
    // dividing by zero.
    if (data.size() < 0x8000) return {};
    std::vector<uint8_t> image(FlatBus::kSize, 0);
    // Masking bit 7 makes banks $80 and up repeat those from $00, and the modulo repeats a ROM
    // smaller than the space: $018000 and $818000 both read offset 0x8000 of a 64 KiB ROM. Banks
    // $7E and $7F, work RAM on the SNES, stay zero.
    for (uint32_t bank = 0; bank < 0x100; ++bank) {
        if (bank == 0x7E || bank == 0x7F) continue;
        for (uint32_t addr = 0x8000; addr < 0x10000; ++addr)
            image[(bank << 16) | addr] = data[((bank & 0x7F) * 0x8000 + (addr - 0x8000)) % data.size()];
    }
    return image;
}

}  // namespace

FileReport run_case_list(const std::string &path, FlatBus &bus) {
    FileReport out;
    out.path = path;
    std::ifstream in(path);
    if (!in) {
        out.error = "cannot open " + path;
        return out;
    }
    std::vector<ListedCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        // A "Test" line opens a case, and the state lines after it belong to that case until the
        // next one. Lines before the first case are ignored.
        if (line.rfind("Test ", 0) == 0) {
            size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            ListedCase c;
            c.name = line.substr(0, colon);
            c.instruction = line.substr(colon + 1);
            cases.push_back(std::move(c));
            continue;
        }
        if (cases.empty()) continue;
        ListedCase &c = cases.back();
        size_t at;
        if ((at = line.find("Input:")) != std::string::npos) {
            c.has_input = parse_state(line.substr(at + 6), c.input);
        } else if ((at = line.find("Expected output:")) != std::string::npos) {
            c.has_expected = parse_state(line.substr(at + 16), c.expected);
        } else if (line.find("Additional initialization") != std::string::npos) {
            c.extra_setup = true;
        }
    }
    if (cases.empty()) {
        out.error = "no \"Test NNNN:\" cases";
        return out;
    }
    // Set once for the whole list; between cases clear restores just the bytes that were used
    // instead of copying 16 MiB.
    bus.set_baseline(lorom_image(path));
    std::vector<uint8_t> code;
    for (const ListedCase &c : cases) {
        CaseReport report;
        report.name = c.name + ":" + c.instruction;
        const uint32_t p = reg_or(c.input, "P", 0);
        const bool emulation = reg_or(c.input, "E", 0) & 1;
        // In native mode a set bit 0x20 or 0x10 of P means an 8-bit accumulator or 8-bit index
        // registers. Emulation mode makes both 8 bits whatever P says.
        const bool m8 = emulation || (p & 0x20), x8 = emulation || (p & 0x10);
        // Assembly comes last in the condition, so it is tried only for cases that are otherwise
        // fit to run; it also fills code for the call below.
        if (c.extra_setup || !c.has_input || !c.has_expected || !assemble_instruction(c.instruction, m8, x8, code)) {
            ++out.skipped;
            continue;
        }
        run_listed(bus, c, code, report);
        // Counts only cases that ran, so passed, failed and departed add up to it and skipped
        // stands apart.
        ++out.cases;
        switch (report.verdict) {
            case Verdict::Pass: ++out.passed; break;
            case Verdict::Fail: ++out.failed; break;
            case Verdict::Departure: ++out.departed; break;
        }
        out.reports.push_back(std::move(report));
    }
    // Frees the ROM image and zeroes the bus for its next user.
    bus.set_baseline({});
    out.cycles_listed = false;
    return out;
}

}  // namespace vendrel::cpu_vectors
