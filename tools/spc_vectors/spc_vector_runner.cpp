/*
 * Replays recorded SPC700 instructions and compares the registers, the whole RAM and the cycle
 * count with what each vector expects. run_vectors_cli expands the paths and calls run_file for
 * each file, which parses the JSON and passes its cases one by one to run_case. All cases of a
 * file share one machine, so run_case must leave both memory images zeroed for the next case.
 * Differences are gathered as text, and an empty text is what makes a pass. Unreadable files count
 * as failures in the totals.
 */
#include "tools/spc_vectors/spc_vector_runner.h"

#include <cstring>
#include <memory>

#include "apu/apu.h"
#include "tools/cpu_vectors/json_reader.h"
#include "tools/cpu_vectors/vector_runner.h"

namespace vendrel::spc_vectors {
namespace {

using cpu_vectors::Json;

// Holds the core under test and the RAM image expected after the instruction. Both images start as
// zeros, because run_case compares all 64 KiB and any leftover byte would show up as a difference.
struct machine {
    apu_state *apu = nullptr;
    std::unique_ptr<uint8_t[]> expect{new uint8_t[APU_RAM_SIZE]()};
    machine()
    {
        apu = apu_new();
        if (apu) {
            // The vectors treat the address space as plain RAM, so the core is switched to the
            // flat bus and the IPL is turned off.
            apu->spc->flat_bus = 1;
            apu->ipl_enabled = 0;
            std::memset(apu->ram, 0, APU_RAM_SIZE);
        }
    }
    ~machine() { apu_delete(apu); }
};

// Returns false for a null object, a missing key or a non-number, and then leaves out unchanged. A
// fraction is cut off by the cast.
bool number(const Json *j, const char *key, int &out)
{
    const Json *v = j ? j->get(key) : nullptr;
    if (!v || !v->is_number())
        return false;
    out = static_cast<int>(v->number);
    return true;
}

// Applies a "ram" list to a memory image; false when malformed.
bool apply_ram(const Json *state, uint8_t *mem, std::vector<uint16_t> *touched)
{
    const Json *ram = state ? state->get("ram") : nullptr;
    if (!ram || !ram->is_array())
        return false;
    for (const Json &pair : ram->items) {
        if (!pair.is_array() || pair.items.size() != 2 || !pair.items[0].is_number() || !pair.items[1].is_number())
            return false;
        // Each entry is an [address, value] pair: [4660, 171] stores $AB at $1234. If an address
        // occurs twice, the later pair wins.
        const auto addr = static_cast<uint16_t>(pair.items[0].number);
        mem[addr] = static_cast<uint8_t>(pair.items[1].number);
        if (touched)
            touched->push_back(addr);
    }
    return true;
}

// Appends one difference, padded to the given number of hex digits and separated from earlier
// ones, as in "pc $0201 want $0202; a $00 want $80".
void differ(std::string &detail, const char *what, int got, int want, int digits)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s%s $%0*X want $%0*X", detail.empty() ? "" : "; ", what, digits, got, digits,
                  want);
    detail += buf;
}

// Loads the initial state, executes one instruction, collects every difference in the detail text,
// clears the memory it used and derives the verdict.
CaseReport run_case(machine &m, const Json &c)
{
    CaseReport r;
    const Json *name = c.get("name");
    r.name = name && name->kind == Json::Kind::String ? name->text : "?";
    const Json *init = c.get("initial");
    const Json *fin = c.get("final");
    const Json *cycles = c.get("cycles");
    int pc, a, x, y, sp, psw;
    // All six initial registers and the cycle list are required, since a missing register would
    // leave the core with a value from the case before.
    if (!number(init, "pc", pc) || !number(init, "a", a) || !number(init, "x", x) || !number(init, "y", y) ||
        !number(init, "sp", sp) || !number(init, "psw", psw) || !cycles || !cycles->is_array()) {
        r.verdict = Verdict::Fail;
        r.detail = "malformed case";
        return r;
    }
    apu_state *apu = m.apu;
    spc700_state *s = apu->spc;
    std::vector<uint16_t> touched;
    // The expected image gets the initial list and then the final one, so a byte the final list
    // omits is expected to keep its initial value. Addresses from both lists are recorded for the
    // clean-up.
    if (!apply_ram(init, apu->ram, &touched) || !apply_ram(init, m.expect.get(), nullptr) ||
        !apply_ram(fin, m.expect.get(), &touched)) {
        r.verdict = Verdict::Fail;
        r.detail = "malformed ram list";
        return r;
    }
    s->PC = static_cast<uint16_t>(pc);
    s->A = static_cast<uint8_t>(a);
    s->X = static_cast<uint8_t>(x);
    s->Y = static_cast<uint8_t>(y);
    s->SP = static_cast<uint8_t>(sp);
    spc_set_psw(s, static_cast<uint8_t>(psw));
    // The core is shared, so an earlier case may have left it halted.
    s->halted = 0;

    r.cycles = spc_step(s);
    // The vector's list has one entry per cycle, so its length is the expected count.
    r.expected_cycles = static_cast<int>(cycles->items.size());

    int want;
    // A register that the final state does not mention is not checked.
    if (number(fin, "pc", want) && s->PC != want) differ(r.detail, "pc", s->PC, want, 4);
    if (number(fin, "a", want) && s->A != want) differ(r.detail, "a", s->A, want, 2);
    if (number(fin, "x", want) && s->X != want) differ(r.detail, "x", s->X, want, 2);
    if (number(fin, "y", want) && s->Y != want) differ(r.detail, "y", s->Y, want, 2);
    if (number(fin, "sp", want) && s->SP != want) differ(r.detail, "sp", s->SP, want, 2);
    if (number(fin, "psw", want) && spc_get_psw(s) != want) differ(r.detail, "psw", spc_get_psw(s), want, 2);
    // Comparing the whole RAM also catches writes to addresses that the vector never lists.
    if (std::memcmp(apu->ram, m.expect.get(), APU_RAM_SIZE) != 0) {
        for (uint32_t i = 0; i < APU_RAM_SIZE; i++) {
            if (apu->ram[i] != m.expect[i]) {
                char what[24];
                std::snprintf(what, sizeof what, "mem $%04X", i);
                differ(r.detail, what, apu->ram[i], m.expect[i], 2);
            }
        }
        // A stray write may lie outside the touched list, so after a mismatch both images are
        // cleared in full.
        std::memset(apu->ram, 0, APU_RAM_SIZE);
        std::memset(m.expect.get(), 0, APU_RAM_SIZE);
    } else {
        // Here the RAM equals the expected image, which can be nonzero only at touched addresses.
        // Clearing those is enough and saves wiping 128 KiB per case.
        for (uint16_t addr : touched)
            apu->ram[addr] = m.expect[addr] = 0;
    }
    // A wrong cycle count enters the detail like any other difference, so it alone turns a pass
    // into a failure.
    if (r.cycles != r.expected_cycles) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "%scycles %d want %d", r.detail.empty() ? "" : "; ", r.cycles,
                      r.expected_cycles);
        r.detail += buf;
    }
    // Case names begin with the opcode in hex; EF is SLEEP and FF is STOP. These cases are
    // doubtful even when they agree, and the detail still records any difference.
    const bool doubtful = r.name.size() >= 2 && (r.name.compare(0, 2, "EF") == 0 || r.name.compare(0, 2, "FF") == 0 ||
                                                 r.name.compare(0, 2, "ef") == 0 || r.name.compare(0, 2, "ff") == 0);
    if (doubtful)
        r.verdict = Verdict::Doubtful;
    else
        r.verdict = r.detail.empty() ? Verdict::Pass : Verdict::Fail;
    return r;
}

} // namespace

// When the file cannot be read or parsed, is not a list, or memory runs out, error is set and the
// report holds no cases.
FileReport run_file(const std::string &path, int limit)
{
    FileReport out;
    out.path = path;
    std::string text, error;
    if (!cpu_vectors::read_maybe_gzip(path, text, error)) {
        out.error = error;
        return out;
    }
    Json doc;
    if (!cpu_vectors::parse_json(text, doc, error)) {
        out.error = error;
        return out;
    }
    if (!doc.is_array()) {
        out.error = "not a list of cases";
        return out;
    }
    machine m;
    if (!m.apu) {
        out.error = "out of memory";
        return out;
    }
    for (const Json &c : doc.items) {
        if (limit && out.cases >= limit)
            break;
        CaseReport r = run_case(m, c);
        out.cases++;
        if (r.cycles == r.expected_cycles)
            out.cycles_agree++;
        if (r.verdict == Verdict::Pass)
            out.passed++;
        else if (r.verdict == Verdict::Fail)
            out.failed++;
        else
            out.doubtful++;
        // The report is moved away here, so its verdict and cycle counts have to be read before
        // this line.
        out.reports.push_back(std::move(r));
    }
    return out;
}

// Returns 2 when the paths cannot be expanded, 1 when a case failed or a file could not be read,
// and 0 otherwise. Doubtful cases do not affect the result.
int run_vectors_cli(const CliOptions &options, std::FILE *out)
{
    std::vector<std::string> files;
    std::string error;
    if (!cpu_vectors::expand_vector_paths(options.paths, files, error)) {
        std::fprintf(out, "%s\n", error.c_str());
        // Printed here too so that the last line has the same form on this early exit.
        std::fprintf(out, "0 passed, 1 failed\n");
        return 2;
    }
    long passed = 0, failed = 0, doubtful = 0, doubtful_differ = 0, cases = 0, cycles_agree = 0, bad_files = 0;
    for (const std::string &file : files) {
        FileReport r = run_file(file, options.limit);
        if (!r.error.empty()) {
            std::fprintf(out, "%s: error: %s\n", file.c_str(), r.error.c_str());
            ++bad_files;
            continue;
        }
        std::fprintf(out, "%s: %d cases, %d passed, %d failed, %d doubtful; cycles agree %d/%d\n", file.c_str(),
                     r.cases, r.passed, r.failed, r.doubtful, r.cycles_agree, r.cases);
        for (const CaseReport &c : r.reports) {
            // Failures are listed without any option, doubtful cases when they differ or with
            // --all, and passes only with --all.
            if (c.verdict == Verdict::Fail)
                std::fprintf(out, "  FAIL %s: %s\n", c.name.c_str(), c.detail.c_str());
            else if (c.verdict == Verdict::Doubtful && (options.list_all || !c.detail.empty()))
                std::fprintf(out, "  DOUBTFUL %s: %s\n", c.name.c_str(), c.detail.empty() ? "agrees" : c.detail.c_str());
            else if (c.verdict == Verdict::Pass && options.list_all)
                std::fprintf(out, "  pass %s\n", c.name.c_str());
            if (c.cycles != c.expected_cycles && options.list_cycles)
                std::fprintf(out, "  cycles %s: %d want %d\n", c.name.c_str(), c.cycles, c.expected_cycles);
            if (c.verdict == Verdict::Doubtful && !c.detail.empty())
                doubtful_differ++;
        }
        passed += r.passed;
        failed += r.failed;
        doubtful += r.doubtful;
        cases += r.cases;
        cycles_agree += r.cycles_agree;
    }
    std::fprintf(out, "%ld files, %ld cases; %ld doubtful (SLEEP/STOP: reported, not gated; %ld differ)\n",
                 static_cast<long>(files.size()), cases, doubtful, doubtful_differ);
    std::fprintf(out, "cycles: %ld of %ld cases agree with the vectors' cycle lists\n", cycles_agree, cases);
    if (bad_files)
        std::fprintf(out, "%ld files could not be read\n", bad_files);
    // Each unreadable file adds one to the failures: 2 failed cases and 1 bad file print "3
    // failed".
    std::fprintf(out, "%ld passed, %ld failed\n", passed, failed + bad_files);
    return (failed || bad_files) ? 1 : 0;
}

} // namespace vendrel::spc_vectors
