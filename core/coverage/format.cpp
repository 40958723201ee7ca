// What coverage capture writes: the common header, site, RAM-routine and
// cost objects, the manifest (replaced whole at each checkpoint), journal
// lines and the crash report's "execution_share" member.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/text/text.h"
#include "core/coverage/coverage_state.h"
#include "core/interp/interp_core.h"
#include "core/snes.h"

namespace vendrel::coverage {

namespace {

// Turns the live coverage records into JSON text: a whole manifest per checkpoint, single journal
// lines, and one member for a crash report. The header writer opens an object and leaves it open;
// row and list writers add to it, and the function that asked for the header closes the brace.
// Records and identity come from the shared state behind records() and files(), so the output
// shows the values at the moment of writing. A checkpoint takes a new sequence number first,
// writes everything to a temporary file and only then replaces the old manifest.
const char *entry_mx(uint8_t mode)
{
    static const char *const kNames[4] = {"M0X0", "M0X1", "M1X0", "M1X1"};
    // Bit 1 is M and bit 0 is X; the mask drops the emulation bit, which callers print on its own.
    // Mode 6 gives index 2, "M1X0".
    return kNames[mode & 3];
}

const char *kind_name(uint8_t kind)
{
    switch (kind) {
        case COVERAGE_KIND_INDIRECT_GOTO:
            return "indirect_goto";
        case COVERAGE_KIND_BANK_MISS:
            return "bank_miss";
        case COVERAGE_KIND_CALL_GAP:
            return "call_gap";
        case COVERAGE_KIND_GOTO_GAP:
            return "goto_gap";
        // A value without its own case also reads as an indirect dispatch, so a new kind needs a
        // case here to be told apart.
        default:
            return "indirect_dispatch";
    }
}

void write_ram_routine(FILE *out, const coverage_ram_routine &r)
{
    // Without a likely length, all stored bytes are written and "terminated" is false. A length of
    // 12 gives 24 hex digits and true.
    const unsigned len = r.likely_len ? r.likely_len : COVERAGE_RAM_BYTES;
    std::fprintf(out,
                 "{\"entry_pc24\":\"0x%06X\",\"likely_len\":%u,\"terminated\":%s,\"hash\":\"0x%08X\",\"hits\":%llu,"
                 "\"first_frame\":%d,\"first_caller\":\"0x%06X\",\"entry_mx\":\"%s\",\"emulation\":%u,"
                 "\"nondeterministic\":%s,\"bytes\":\"",
                 r.entry, len, r.likely_len ? "true" : "false", r.hash, (unsigned long long)r.hits, r.first_frame,
                 r.first_caller, entry_mx(r.entry_mode), (unsigned)((r.entry_mode >> 2) & 1),
                 r.nondeterministic ? "true" : "false");
    // The second bound keeps the dump inside the stored bytes. The hash covers the full capture,
    // so it cannot be recomputed from a shorter dump.
    for (unsigned i = 0; i < len && i < COVERAGE_RAM_BYTES; i++)
        std::fprintf(out, "%02X", r.bytes[i]);
    std::fputs("\"}", out);
}

// Made durable before it replaces the target, and the folder's entry after.
bool replace_durably(FILE *tmp, const char *tmp_path, const char *target)
{
    // Buffered text must reach the kernel before fsync can put it on disk. ferror also catches
    // earlier prints that failed, since their results are not checked.
    bool ok = std::fflush(tmp) == 0 && !std::ferror(tmp);
    ok = ok && ::fsync(fileno(tmp)) == 0;
    // fclose stands on the left so that it runs even after a failure; swapped, the stream would
    // leak.
    ok = (std::fclose(tmp) == 0) && ok;
    // The rename swaps the file in one step, so a reader finds the old manifest or the new one,
    // never half of one. On failure the caller removes the temporary file.
    if (!ok || std::rename(tmp_path, target) != 0)
        return false;
    std::string folder = target;
    const size_t slash = folder.rfind('/');
    // "a/b/m.json" gives "a/b", "/m.json" gives "/" and a bare "m.json" gives ".".
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    // The target is already replaced here, so a folder that cannot be opened or synced does not
    // turn the result into a failure.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return true;
}

} // namespace

} // namespace vendrel::coverage

using namespace vendrel::coverage;

extern "C" {

// Ends with a comma after "identity", so the caller must add at least one member and the closing
// brace. A nonzero kind marks a discovery, zero a coverage manifest.
void coverage_write_header(FILE *stream, const char *game, int kind)
{
    coverage_paths_init(game);
    const file_state &f = files();
    char title[128];
    size_t n = 0;
    for (const char *p = game ? game : ""; *p && n < sizeof title - 1; p++, n++) {
        const unsigned char c = (unsigned char)*p;
        // Replacing these characters keeps the JSON string valid without escapes: A"B becomes A_B.
        // The unsigned type matters, because a signed byte from 0x80 up would compare below 0x20
        // and be lost.
        title[n] = (c < 0x20 || c == '"' || c == '\\') ? '_' : (char)c;
    }
    title[n] = '\0';
    std::fprintf(stream,
                 "{\"schema\":\"vendrel tier2 %s v2\",\"capture_id\":\"%s\",\"rom_title\":\"%s\",\"sequence\":%llu,"
                 "\"identity\":{\"rom_sha256\":\"%s\",\"module_id\":\"%s\",\"program_digest\":\"%s\","
                 "\"build_digest\":\"%s\",\"generation_digest\":\"%s\",\"mapper\":\"%s\"},",
                 kind ? "discovery" : "coverage", f.capture_id, title, (unsigned long long)f.sequence, f.rom_sha256,
                 f.module_id, f.program_digest, f.build_digest, f.generation_digest, f.mapper);
}

void coverage_write_site_row(FILE *stream, const coverage_site *s)
{
    std::fprintf(stream,
                 "{\"site_pc24\":\"0x%06X\",\"target_pc24\":\"0x%06X\",\"entry_mx\":\"%s\",\"emulation\":%u,"
                 "\"site_kind\":\"%s\",\"fallback_reason\":\"%s\",\"observed_hits\":%llu,\"completed_hits\":%llu,"
                 "\"yielded_hits\":%llu,\"pending_hits\":%llu,\"bail_hits\":%llu,\"sequence\":%llu,"
                 "\"first_frame\":%d,\"last_frame\":%d}",
                 s->site, s->target, entry_mx(s->entry_mode), (unsigned)((s->entry_mode >> 2) & 1), kind_name(s->kind),
                 s->fallback_reason ? s->fallback_reason : "exact_entry_unavailable",
                 (unsigned long long)s->observed, (unsigned long long)s->completed, (unsigned long long)s->yielded,
                 (unsigned long long)s->pending, (unsigned long long)s->bail, (unsigned long long)s->sequence,
                 s->first_frame, s->last_frame);
}

void coverage_write_discoveries(FILE *stream, const char *indent)
{
    const record_state &r = records();
    for (int32_t i = 0; i < r.distinct_sites; i++) {
        // The separator goes before each row, so no comma trails the last one and an empty list
        // writes nothing.
        std::fputs(i ? ",\n" : "\n", stream);
        std::fputs(indent ? indent : "", stream);
        coverage_write_site_row(stream, &r.sites[i]);
    }
}

// Ends with a comma, so another member must follow; the checkpoint puts its completion mark there.
void coverage_write_costs(FILE *stream)
{
    const record_state &r = records();
    std::fprintf(stream, "\"dropped_cost_samples\":%llu,\"costs\":[", (unsigned long long)r.dropped_cost_samples);
    bool first = true;
    // Rows come out in hash table order, not by address. A table that was never allocated gives an
    // empty array.
    for (uint32_t i = 0; r.costs && i < COVERAGE_COST_SLOTS; i++) {
        const coverage_cost &c = r.costs[i];
        if (!c.used)
            continue;
        // The slot number cannot tell the first row, because slot 0 may be unused.
        if (!first)
            std::fputc(',', stream);
        first = false;
        std::fprintf(stream,
                     "{\"record_kind\":\"instruction\",\"site_pc24\":0,\"processor\":\"%s\",\"target_pc24\":\"0x%06X\","
                     "\"entry_mx\":\"M%uX%u\",\"emulation\":%u,\"interpreted_instructions\":%llu,"
                     "\"guest_cycles\":%llu}",
                     c.processor ? "sa1" : "snes_cpu", c.address, (unsigned)((c.width_mode >> 1) & 1),
                     (unsigned)(c.width_mode & 1), (unsigned)(c.emulation ? 1 : 0),
                     (unsigned long long)c.instructions, (unsigned long long)c.guest_cycles);
    }
    std::fputs("],", stream);
}

int coverage_write_checkpoint(const char *manifest_path, const char *game)
{
    if (coverage_capturing != 1 || !manifest_path || !*manifest_path)
        return 0;
    char tmp[1101];
    const int n = std::snprintf(tmp, sizeof tmp, "%s.tmp", manifest_path);
    // The path and its suffix may take 1099 characters together: a path of 1095 passes, one of
    // 1096 is refused.
    if (n < 0 || n > 1099)
        return 0;
    // Created exclusively and never through a link planted under the name.
    const int fd = file_create_temp(manifest_path, tmp, sizeof tmp);
    FILE *out = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
    // A failed fdopen leaves the descriptor open and the new file on disk, so both are undone
    // here.
    if (fd >= 0 && !out) {
        ::close(fd);
        std::remove(tmp);
    }
    if (!out) {
        std::fprintf(stderr, "[coverage] cannot write checkpoint: %s\n", tmp);
        return 0;
    }
    // Must come before the header, which prints the current number without advancing it.
    coverage_next_sequence();
    const record_state &r = records();
    coverage_write_header(out, game, 0);
    std::fprintf(out, "\"total_tier_hits\":%ld,\"distinct_sites\":%d,\"overflowed_tuples\":%llu,"
                      "\"journal_write_failures\":%llu,\"discoveries\":[",
                 0L, r.distinct_sites, (unsigned long long)r.overflowed_tuples,
                 (unsigned long long)(r.journal_write_failures + (files().failed ? 1 : 0)));
    coverage_write_discoveries(out, "  ");
    std::fprintf(out, "],\"ram_routines_overflow\":%llu,\"ram_routines\":[", (unsigned long long)r.routine_overflow);
    for (uint32_t i = 0; i < r.routines_used; i++) {
        std::fputs(i ? ",\n  " : "\n  ", out);
        write_ram_routine(out, r.routines[i]);
    }
    std::fputs("],", out);
    coverage_write_costs(out);
    // Written last, so a text that was cut short lacks this member.
    std::fputs("\"checkpoint_complete\":true}\n", out);
    const bool ok = replace_durably(out, tmp, manifest_path);
    if (!ok) {
        std::fprintf(stderr, "[coverage] checkpoint failed; previous export retained: %s\n", manifest_path);
        std::remove(tmp);
    }
    coverage_journal_flush();
    return ok ? 1 : 0;
}

void coverage_journal_site(int32_t record)
{
    if (coverage_capturing != 1)
        return;
    const coverage_site *s = coverage_site_at(record);
    if (!s)
        return;
    const char *game = snes_game_name();
    FILE *j = coverage_journal_open(game);
    if (!j) {
        records().journal_write_failures++;
        return;
    }
    // Takes no new sequence number: the recording functions have just given the current one to
    // this site, so header and row agree.
    coverage_write_header(j, game, 1);
    std::fputs("\"row\":", j);
    coverage_write_site_row(j, s);
    std::fputs("}\n", j);
    if (std::ferror(j))
        records().journal_write_failures++;
}

void coverage_execution_share_get(coverage_execution_share *out)
{
    coverage_execution_share e = {};
    e.frame = (int32_t)snes_frame_counter();
    e.interp_insns = interp_total_insns();
    e.interp_cycles = interp_total_cycles();
    e.cpu_cycles = g_cpu ? g_cpu->cpu_cycles : 0;
    e.master_cycles = g_cpu ? g_cpu->master_cycles : 0;
    // With no CPU cycles both shares stay 0 instead of dividing by zero. 250 interpreted cycles of
    // 1000 give 25 and 75.
    if (e.cpu_cycles) {
        e.interp_cycle_pct = (double)e.interp_cycles * 100.0 / (double)e.cpu_cycles;
        // Without the cap, an interpreter count above the CPU count would make the other share
        // negative.
        if (e.interp_cycle_pct > 100.0)
            e.interp_cycle_pct = 100.0;
        e.aot_cycle_pct = 100.0 - e.interp_cycle_pct;
    }
    *out = e;
}

void coverage_report_execution_share(FILE *stream)
{
    coverage_execution_share e;
    coverage_execution_share_get(&e);
    std::fprintf(stream,
                 "  \"execution_share\": {\"frame\": %d, \"interp_insns\": %llu, \"interp_cycles\": %llu, "
                 "\"cpu_cycles\": %llu, \"master_cycles\": %llu, \"interp_cycle_pct\": %.4f, \"aot_cycle_pct\": "
                 "%.4f},\n",
                 (int)e.frame, (unsigned long long)e.interp_insns, (unsigned long long)e.interp_cycles,
                 (unsigned long long)e.cpu_cycles, (unsigned long long)e.master_cycles, e.interp_cycle_pct,
                 e.aot_cycle_pct);
}

} // extern "C"
