/*
 * Runs one-instruction CPU test cases on the interpreter core and prints the results. A case loads
 * its initial registers and memory into a shared flat bus, steps the core once, and compares the
 * outcome with the listed final state as a mask of difference bits. An empty mask is a pass, a
 * mask that matches a listed departure is set apart, and anything else is a failure. Malformed
 * data travels separately, as error text that ends its file, while the command-line driver expands
 * paths, runs the files in turn and turns the sums into an exit status.
 */
#include "tools/cpu_vectors/vector_runner.h"

#include <algorithm>
#include <filesystem>

#include "core/interp/interp_core.h"
#include "tools/cpu_vectors/case_list.h"
#include "tools/cpu_vectors/flat_bus.h"
#include "tools/cpu_vectors/json_reader.h"

namespace vendrel::cpu_vectors {

namespace {

// One side of a case, initial or final. The memory list holds (address, value) pairs in file order
// and covers only the bytes the case mentions.
struct VectorState {
    CpuState cpu{};
    std::vector<std::pair<uint32_t, uint8_t>> ram;
};

// Leaves `out` untouched on failure and names the key in `error`. The range is inclusive and a
// fraction is cut off, so with hi 0xFF a value of 12.7 gives 12 and 256 is refused. The range
// check also keeps the cast to unsigned defined.
bool number_field(const Json &obj, const char *key, double lo, double hi, unsigned &out, std::string &error) {
    const Json *v = obj.get(key);
    if (!v || !v->is_number() || !(v->number >= lo && v->number <= hi)) {  // NaN fails too
        error = std::string("missing or bad \"") + key + "\"";
        return false;
    }
    out = static_cast<unsigned>(v->number);
    return true;
}

// The || chain stops at the first bad register, so `error` names that one. On a false return `st`
// may already hold the new registers with an incomplete memory list, so callers must discard it.
bool read_state(const Json &obj, VectorState &st, std::string &error) {
    if (!obj.is_object()) {
        error = "state is not an object";
        return false;
    }
    unsigned pc, s, p, a, x, y, dbr, d, pbr, e;
    if (!number_field(obj, "pc", 0, 0xFFFF, pc, error) || !number_field(obj, "s", 0, 0xFFFF, s, error) ||
        !number_field(obj, "p", 0, 0xFF, p, error) || !number_field(obj, "a", 0, 0xFFFF, a, error) ||
        !number_field(obj, "x", 0, 0xFFFF, x, error) || !number_field(obj, "y", 0, 0xFFFF, y, error) ||
        !number_field(obj, "dbr", 0, 0xFF, dbr, error) || !number_field(obj, "d", 0, 0xFFFF, d, error) ||
        !number_field(obj, "pbr", 0, 0xFF, pbr, error) || !number_field(obj, "e", 0, 1, e, error))
        return false;
    // Values go in by position: the six 16-bit registers, then the four bytes, which is not the
    // order they were read in. Swapping two of the same width would still compile but load the
    // wrong registers.
    st.cpu = CpuState{static_cast<uint16_t>(pc), static_cast<uint16_t>(s), static_cast<uint16_t>(a),
                      static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(d),
                      static_cast<uint8_t>(p), static_cast<uint8_t>(pbr), static_cast<uint8_t>(dbr),
                      static_cast<uint8_t>(e)};
    const Json *ram = obj.get("ram");
    if (!ram || !ram->is_array()) {
        error = "missing \"ram\"";
        return false;
    }
    st.ram.clear();
    // Each entry must be exactly [address, value] with a 24-bit address and an 8-bit value.
    // Repeated addresses are kept as separate entries.
    for (const Json &cell : ram->items) {
        auto in_range = [](const Json &j, double hi) { return j.is_number() && j.number >= 0 && j.number <= hi; };
        if (!cell.is_array() || cell.items.size() != 2 || !in_range(cell.items[0], 0xFFFFFF) ||
            !in_range(cell.items[1], 0xFF)) {
            error = "bad \"ram\" entry";
            return false;
        }
        st.ram.emplace_back(static_cast<uint32_t>(cell.items[0].number), static_cast<uint8_t>(cell.items[1].number));
    }
    return true;
}

// Differences between the core after the step and the vector's final state.
uint32_t compare(const interp_core &core, const FlatBus &bus, const VectorState &want, std::string &detail) {
    uint32_t diff = 0;
    const CpuState got = core_state(core);
    const CpuState &w = want.cpu;
    struct Reg {
        uint32_t bit;
        const char *name;
        unsigned got, want;
        int digits;
    } regs[] = {
        {kDiffPc, "PC", got.pc, w.pc, 4}, {kDiffS, "S", got.s, w.s, 4},    {kDiffA, "A", got.a, w.a, 4},
        {kDiffX, "X", got.x, w.x, 4},     {kDiffY, "Y", got.y, w.y, 4},    {kDiffD, "D", got.d, w.d, 4},
        {kDiffP, "P", got.p, w.p, 2},     {kDiffPb, "PB", got.pb, w.pb, 2}, {kDiffDb, "DB", got.db, w.db, 2},
        {kDiffE, "E", got.e, w.e, 1},
    };
    for (const Reg &r : regs) {
        if (r.got == r.want) continue;
        diff |= r.bit;
        note_difference(detail, r.name, r.got, r.want, r.digits);
    }
    // Only bytes listed in the final state are checked here. Every mismatch adds its own text, but
    // all of them share one difference bit.
    for (const auto &[addr, value] : want.ram) {
        uint8_t have = bus.peek(addr);
        if (have == value) continue;
        diff |= kDiffMemory;
        char what[24];
        std::snprintf(what, sizeof what, "mem $%06X", addr);
        note_difference(detail, what, have, value, 2);
    }
    // A write outside the final list counts as a difference whatever value it stored, which
    // catches an instruction that writes to the wrong place.
    for (uint32_t addr : bus.written()) {
        bool listed = std::any_of(want.ram.begin(), want.ram.end(), [addr](const auto &c) { return c.first == addr; });
        if (listed) continue;
        // Only the first stray address is put into the text; the bit, set below this test, keeps
        // later ones quiet.
        if (!(diff & kDiffStray)) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%swrite to unlisted $%06X", detail.empty() ? "" : "; ", addr);
            detail += buf;
        }
        diff |= kDiffStray;
    }
    return diff;
}

// False means the case itself is malformed; a case that runs and fails still returns true, with
// the verdict in `report`. `error` should be empty on entry, because the message for a missing
// state is filled in only then.
bool run_case(FlatBus &bus, const Json &test, CaseReport &report, std::string &error) {
    const Json *name = test.get("name");
    report.name = name && name->kind == Json::Kind::String ? name->text : "?";
    const Json *init = test.get("initial");
    const Json *fin = test.get("final");
    const Json *cycles = test.get("cycles");
    VectorState before, after;
    if (!init || !fin || !read_state(*init, before, error) || !read_state(*fin, after, error)) {
        if (error.empty()) error = "missing \"initial\" or \"final\"";
        return false;
    }
    // -1 marks a case without a cycle list, as distinct from 0 for an empty list.
    report.expected_cycles = cycles && cycles->is_array() ? static_cast<int>(cycles->items.size()) : -1;

    // The bus is shared by all cases of a runner, so it is cleared before this case's bytes go in.
    bus.clear();
    for (const auto &[addr, value] : before.ram) bus.poke(addr, value);

    interp_core core = bus.core_with(before.cpu);
    // Registers are read back from the core before the step changes them; the instruction address
    // and the departure lookup both rely on this copy.
    const CpuState loaded = core_state(core);

    // Bank and program counter form a 24-bit address: bank 0x12 with pc 0x8000 gives 0x128000.
    const uint32_t pc24 = (uint32_t(loaded.pb) << 16) | loaded.pc;
    // The instruction bytes are fetched before the step, since the instruction may overwrite them.
    const uint8_t opcode = bus.peek(pc24);
    uint8_t operand[3];
    // Three bytes are taken whatever the instruction's length. The 16-bit cast wraps inside the
    // bank: from pc 0xFFFE the operands come from 0xFFFF, 0x0000 and 0x0001.
    for (int i = 0; i < 3; ++i)
        operand[i] = bus.peek((uint32_t(loaded.pb) << 16) | uint16_t(loaded.pc + 1 + i));

    report.cycles = static_cast<int>(interp_step(&core));

    std::string detail;
    const uint32_t diff = compare(core, bus, after, detail);
    // The departure list is consulted only when something differs, and with the exact difference
    // bits, so a listed instruction that matches its vector is still a pass.
    if (!diff) {
        report.verdict = Verdict::Pass;
    } else if (const Departure *dep = find_departure(opcode, operand, loaded, diff)) {
        report.verdict = Verdict::Departure;
        report.departure = dep;
    } else {
        report.verdict = Verdict::Fail;
    }
    report.detail = std::move(detail);
    return true;
}

}  // namespace

VectorRunner::VectorRunner() : bus_(std::make_unique<FlatBus>()) {}
// Defined here, where FlatBus is a complete type, because unique_ptr must be able to delete it.
VectorRunner::~VectorRunner() = default;

// The first malformed case ends the file with `error` set, and the results gathered up to then
// stay in the report.
FileReport VectorRunner::run_file(const std::string &path) {
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".txt") == 0) return run_case_list(path, *bus_);
    FileReport out;
    out.path = path;
    std::string text, error;
    if (!read_maybe_gzip(path, text, error)) {
        out.error = error;
        return out;
    }
    Json doc;
    if (!parse_json(text, doc, error)) {
        out.error = "not JSON: " + error;
        return out;
    }
    if (!doc.is_array()) {
        out.error = "not a list of test cases";
        return out;
    }
    // The tree owns its strings, so the raw text can be dropped before the cases run, lowering
    // peak memory use.
    text.clear();
    text.shrink_to_fit();
    for (const Json &test : doc.items) {
        CaseReport report;
        if (!run_case(*bus_, test, report, error)) {
            // `cases` counts finished cases, so after 41 good ones the message names case 42.
            out.error = "case " + std::to_string(out.cases + 1) + ": " + error;
            return out;
        }
        ++out.cases;
        if (report.cycles == report.expected_cycles) ++out.cycles_agree;
        switch (report.verdict) {
            case Verdict::Pass: ++out.passed; break;
            case Verdict::Fail: ++out.failed; break;
            case Verdict::Departure: ++out.departed; break;
        }
        // The move comes last because the counters above still read the report.
        out.reports.push_back(std::move(report));
    }
    return out;
}

// Appends to `files`. Folders are not searched recursively, repeated arguments are kept, and on a
// missing path the entries already added remain.
bool expand_vector_paths(const std::vector<std::string> &args, std::vector<std::string> &files,
                         std::string &error) {
    namespace fs = std::filesystem;
    auto is_vector_name = [](const std::string &n) {
        auto ends = [&n](const char *s) {
            size_t l = std::char_traits<char>::length(s);
            return n.size() >= l && n.compare(n.size() - l, l, s) == 0;
        };
        return ends(".json") || ends(".json.gz");
    };
    for (const std::string &arg : args) {
        std::error_code ec;
        if (fs::is_directory(arg, ec)) {
            std::vector<std::string> found;
            for (const auto &entry : fs::directory_iterator(arg, ec)) {
                std::string name = entry.path().filename().string();
                if (entry.is_regular_file(ec) && is_vector_name(name)) found.push_back(entry.path().string());
            }
            // Directory iteration has no defined order, so each folder is sorted by itself; the
            // order of the arguments is preserved.
            std::sort(found.begin(), found.end());
            files.insert(files.end(), found.begin(), found.end());
        } else if (fs::exists(arg, ec)) {
            files.push_back(arg);
        } else {
            error = "no such file or folder: " + arg;
            return false;
        }
    }
    return true;
}

// Returns 2 when a path is missing, before any case runs, and 1 when a case failed or a file had
// an error. Departures, skipped cases and cycle differences do not affect the status.
int run_vectors_cli(const CliOptions &options, std::FILE *out) {
    std::vector<std::string> files;
    std::string error;
    if (!expand_vector_paths(options.paths, files, error)) {
        std::fprintf(out, "%s\n", error.c_str());
        // Keeps the closing totals line present even on this early exit.
        std::fprintf(out, "0 passed, 1 failed\n");
        return 2;
    }
    VectorRunner runner;
    long passed = 0, failed = 0, departed = 0, skipped = 0, cases = 0, cycles_agree = 0, cycle_cases = 0,
         bad_files = 0;
    for (const std::string &file : files) {
        FileReport r = runner.run_file(file);
        // A file with an error adds none of its counts to the totals; it counts as one failure in
        // the last line instead.
        if (!r.error.empty()) {
            std::fprintf(out, "%s: error: %s\n", file.c_str(), r.error.c_str());
            ++bad_files;
            continue;
        }
        std::fprintf(out, "%s: %d cases, %d passed, %d failed, %d departures", file.c_str(), r.cases, r.passed,
                     r.failed, r.departed);
        if (r.skipped) std::fprintf(out, ", %d skipped (need set-up beyond the listed state)", r.skipped);
        if (r.cycles_listed) {
            std::fprintf(out, "; cycles agree %d/%d\n", r.cycles_agree, r.cases);
        } else {
            std::fprintf(out, "; no cycle counts listed\n");
        }
        // Failures are printed regardless of options. The cycle check is independent of the
        // verdict, so one case can produce two lines.
        for (const CaseReport &c : r.reports) {
            const bool cycles_differ = c.cycles != c.expected_cycles;
            if (c.verdict == Verdict::Fail) {
                std::fprintf(out, "  FAIL %s: %s\n", c.name.c_str(), c.detail.c_str());
            } else if (c.verdict == Verdict::Departure && options.list_all) {
                // Relies on `departure` being set whenever the verdict is Departure, as run_case
                // does.
                std::fprintf(out, "  DEPARTURE %s [%s]: %s\n", c.name.c_str(), c.departure->id, c.detail.c_str());
            } else if (c.verdict == Verdict::Pass && options.list_all) {
                std::fprintf(out, "  pass %s\n", c.name.c_str());
            }
            if (cycles_differ && options.list_cycles)
                std::fprintf(out, "  cycles %s: %d want %d\n", c.name.c_str(), c.cycles, c.expected_cycles);
        }
        passed += r.passed;
        failed += r.failed;
        departed += r.departed;
        skipped += r.skipped;
        cases += r.cases;
        // Files without cycle counts stay out of both cycle totals, so the "of" figure can be
        // smaller than the number of cases.
        if (r.cycles_listed) {
            cycle_cases += r.cases;
            cycles_agree += r.cycles_agree;
        }
    }
    std::fprintf(out, "%ld files, %ld cases; %ld departures (listed in tests/core/cpu/DEPARTURES.md)\n",
                 static_cast<long>(files.size()), cases, departed);
    std::fprintf(out, "cycles: %ld of %ld cases agree with the vectors' cycle lists\n", cycles_agree, cycle_cases);
    if (bad_files) std::fprintf(out, "%ld files could not be read\n", bad_files);
    if (skipped) {
        std::fprintf(out, "%ld passed, %ld failed, %ld skipped\n", passed, failed + bad_files, skipped);
    } else {
        std::fprintf(out, "%ld passed, %ld failed\n", passed, failed + bad_files);
    }
    // Matches the last line: 3 failed cases and 1 bad file print as 4 failed and return 1.
    return (failed || bad_files) ? 1 : 0;
}

}  // namespace vendrel::cpu_vectors
