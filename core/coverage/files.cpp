// Coverage capture's identity, paths and timing: the capture id and the
// manifest and journal paths, the executable's digest, the journal (opened
// once, buffered, flushed each second, closed at exit) and the checkpoints
// that follow the tick.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/text/text.h"
#include "base/hash/hash.h"
#include "base/os/os.h"
#include "core/coverage/coverage_state.h"
#include "core/snes.h"

namespace vendrel::coverage {

namespace {

// Names the capture, opens its journal and decides when files are written. coverage_paths_init
// computes the id and both paths once and repeats the work only when a recompute was asked for;
// the manifest and journal getters go through it first. The frame and bridge ticks share one
// clock, which drives the journal flush and the manifest checkpoint. Path, open, flush and close
// errors set the shared failed flag, and a failed flag keeps a journal from being opened until the
// paths are computed again.
file_state g_files;
// Static storage, because the stream uses this buffer until it is closed, which can be as late as
// the exit handler.
char g_journal_buffer[65536];

// The executable is read into memory in one piece to be hashed; anything larger gets no digest.
constexpr long long kMaxExecutable = 256ll * 1024 * 1024;

const char *env_value(const char *name)
{
    const char *v = std::getenv(name);
    return v && *v ? v : nullptr;
}

bool verbose()
{
    static const bool on = [] {
        const char *v = std::getenv("VENDREL_TIER2_VERBOSE");
        return v && *v && *v != '0';
    }();
    return on;
}

// SHA-256 of the running executable; empty when it cannot be read.
void compute_build_digest(char out[65])
{
    // Emptied first, so every early return leaves a valid empty text.
    out[0] = '\0';
    char path[1024];
    if (!os_exe_path(path, sizeof path))
        return;
    FILE *f = file_open_read(path, nullptr);
    if (!f)
        return;
    long long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    std::rewind(f);
    if (size < 1 || size > kMaxExecutable) {
        std::fclose(f);
        return;
    }
    uint8_t *data = static_cast<uint8_t *>(std::malloc((size_t)size));
    const bool ok = data && std::fread(data, 1, (size_t)size, f) == (size_t)size;
    std::fclose(f);
    if (ok) {
        uint8_t digest[SHA256_DIGEST_SIZE];
        sha256_buffer(data, (uint64_t)size, digest);
        // Each step writes two hex digits and a terminator that the next step overwrites. The
        // last, i = 31, writes offsets 62 to 64, which just fills the 65 bytes.
        for (int i = 0; i < SHA256_DIGEST_SIZE; i++)
            std::snprintf(out + 2 * i, 3, "%02x", digest[i]);
    }
    std::free(data);
}

// Made, or already there as a folder (a link to one counts): a file or a
// link to nothing under the name is no place for captures.
bool make_folder(const char *path)
{
    if (::mkdir(path, 0777) == 0)
        return true;
    struct stat st;
    return errno == EEXIST && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// snprintf returns the length it wanted to write, so a result equal to the size already means the
// text was cut.
bool fits(int n, size_t size) { return n >= 0 && (size_t)n < size; }

void path_failure()
{
    file_state &f = g_files;
    // Both paths are emptied so that a truncated name is never used as a file.
    f.manifest[0] = '\0';
    f.journal_path[0] = '\0';
    f.failed = true;
    std::fprintf(stderr, "[coverage] cannot create capture directory/path\n");
}

void close_journal_at_exit()
{
    file_state &f = g_files;
    if (!f.journal)
        return;
    if (std::fclose(f.journal) != 0) {
        std::fprintf(stderr, "[coverage] journal close failed\n");
        f.failed = true;
    }
    f.journal = nullptr;
}

// An existing journal must be one of ours: its first line a discovery row.
bool journal_is_ours(FILE *f, bool *cut_off)
{
    static const char kRow[] = "{\"schema\":\"vendrel tier2 discovery v2\",";
    *cut_off = false;
    if (std::fseek(f, 0, SEEK_END) != 0)
        return false;
    const long size = std::ftell(f);
    // An empty file is accepted, since it may have just been created; a negative size is an error
    // and is refused.
    if (size <= 0)
        return size == 0;
    char head[sizeof kRow - 1];
    std::rewind(f);
    // A file shorter than the row's opening text is refused as well, because the read comes back
    // short.
    if (std::fread(head, 1, sizeof head, f) != sizeof head || std::memcmp(head, kRow, sizeof head) != 0)
        return false;
    if (std::fseek(f, -1, SEEK_END) != 0)
        return false;
    *cut_off = std::fgetc(f) != '\n';
    return true;
}

void tick(bool from_frame)
{
    (void)from_frame;
    file_state &f = g_files;
    const long long now = (long long)std::time(nullptr);
    // The first tick only starts the clock, so neither a flush nor a checkpoint happens on it.
    if (!f.last_tick) {
        f.last_tick = now;
        f.last_checkpoint = now;
        return;
    }
    if (now != f.last_tick) {
        f.last_tick = now;
        coverage_journal_flush();
    }
    // Whole seconds are compared, so a checkpoint at second 100 is followed by one at 105 at the
    // earliest.
    if (now - f.last_checkpoint > 4) {
        coverage_checkpoint_if_due(snes_game_name());
        // Moved on whether or not a manifest was written, so a failing checkpoint is retried after
        // the same wait and not on every tick.
        f.last_checkpoint = now;
    }
}

} // namespace

file_state &files() { return g_files; }

} // namespace vendrel::coverage

using namespace vendrel::coverage;

extern "C" {

void coverage_set_identity(const char *rom_sha256, const char *module_id, const char *program_digest,
                           const char *generation_digest, const char *mapper)
{
    file_state &f = g_files;
    // A text longer than its field is cut to fit; a null one leaves the field alone.
    auto set = [](char *out, size_t size, const char *v) {
        if (v)
            std::snprintf(out, size, "%s", v);
    };
    set(f.rom_sha256, sizeof f.rom_sha256, rom_sha256);
    set(f.module_id, sizeof f.module_id, module_id);
    set(f.program_digest, sizeof f.program_digest, program_digest);
    set(f.generation_digest, sizeof f.generation_digest, generation_digest);
    set(f.mapper, sizeof f.mapper, mapper);
}

void coverage_paths_init(const char *game)
{
    file_state &f = g_files;
    // Repeated calls keep the same capture id and paths; the game name matters only when they are
    // computed.
    if (f.computed && !f.recompute)
        return;
    ensure_decided();
    const bool capturing = coverage_capturing == 1;
    f.computed = true;
    f.recompute = false;
    f.computed_while_off = !capturing;
    // Hashing the executable is costly, so it is done only for a real capture and kept across
    // recomputes.
    if (capturing && !f.build_digest[0])
        compute_build_digest(f.build_digest);
    f.failed = false;

    char name[80];
    const char *g = game && *game ? game : "unknown";
    size_t n = 0;
    for (; g[n] && n < sizeof name - 1; n++) {
        const unsigned char c = (unsigned char)g[n];
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        // Everything but ASCII letters, digits and the hyphen becomes an underscore, separators
        // included, so the name stays one path component: "A/B 2" gives "A_B_2". At most 79
        // characters are kept.
        name[n] = keep ? (char)c : '_';
    }
    name[n] = '\0';

    // The counter keeps ids apart when paths are computed twice within one second of the same
    // process.
    f.capture_count++;
    std::snprintf(f.capture_id, sizeof f.capture_id, "%s_%lld_p%ld_s%u", name, (long long)std::time(nullptr),
                  (long)getpid(), f.capture_count);

    if (const char *m = env_value("VENDREL_TIER2_MANIFEST")) {
        const bool per_capture = f.per_capture;
        // Cleared as it is used, so a later recompute goes back to the plain manifest name unless
        // the setter is called again.
        f.per_capture = false;
        const int n = per_capture ? std::snprintf(f.manifest, sizeof f.manifest, "%s.%s.json", m, f.capture_id)
                                  : std::snprintf(f.manifest, sizeof f.manifest, "%s", m);
        if (!fits(n, sizeof f.manifest))
            return path_failure();
    } else {
        char base[1024], folder[1024];
        const char *dir = env_value("VENDREL_COVERAGE_DIR");
        const char *local = env_value("LOCALAPPDATA");
        // The explicit directory is used as given; otherwise a vendrel-coverage folder goes under
        // LOCALAPPDATA, or under the working directory when that is unset.
        const int b = dir ? std::snprintf(base, sizeof base, "%s", dir)
                          : std::snprintf(base, sizeof base, "%s/vendrel-coverage", local ? local : ".");
        if (!fits(b, sizeof base) || !fits(std::snprintf(folder, sizeof folder, "%s/%s", base, name), sizeof folder) ||
            !fits(std::snprintf(f.manifest, sizeof f.manifest, "%s/%s.json", folder, f.capture_id), sizeof f.manifest))
            return path_failure();
        // With capture off nothing is created on disk. The base comes first because mkdir makes
        // only one level.
        if (capturing && (!make_folder(base) || !make_folder(folder)))
            return path_failure();
    }

    const char *j = env_value("VENDREL_TIER2_JOURNAL");
    if (j && std::strcmp(j, "0") != 0) {
        if (!fits(std::snprintf(f.journal_path, sizeof f.journal_path, "%s", j), sizeof f.journal_path))
            return path_failure();
    } else {
        size_t len = std::strlen(f.manifest);
        // The journal sits beside the manifest: "x/run.json" loses its five-character ending and
        // becomes "x/run.jsonl". A manifest without that ending just gets ".jsonl" added.
        if (len >= 5 && !std::strcmp(f.manifest + len - 5, ".json"))
            len -= 5;
        if (!fits(std::snprintf(f.journal_path, sizeof f.journal_path, "%.*s.jsonl", (int)len, f.manifest),
                  sizeof f.journal_path))
            return path_failure();
    }
    std::fprintf(stderr, "[coverage] %s (%s); export: %s\n", capturing ? "enabled" : "disabled",
                 coverage_decision_source(), f.manifest);
}

void coverage_set_per_capture_manifest(int flag)
{
    g_files.per_capture = flag != 0;
    if (flag)
        g_files.recompute = true;
}

const char *coverage_manifest_path(const char *game)
{
    coverage_paths_init(game);
    return g_files.manifest;
}

const char *coverage_journal_path(void) { return g_files.journal_path; }
const char *coverage_capture_id(void) { return g_files.capture_id; }

FILE *coverage_journal_open(const char *game)
{
    file_state &f = g_files;
    ensure_decided();
    if (coverage_capturing != 1)
        return nullptr;
    // An open journal is returned before the paths are looked at, so a recompute does not move it
    // to another file.
    if (f.journal)
        return f.journal;
    coverage_paths_init(game);
    if (f.failed || !f.journal_path[0] || f.journal_tried)
        return nullptr;
    // Set before the attempt, so a failure is reported once and not again for every row.
    f.journal_tried = true;
    // Only a regular file of that name is a journal: a FIFO would block the
    // first read, a link would send the rows elsewhere.
    FILE *j = nullptr;
    // Append mode puts each write at the end of the file, after rows left by earlier runs.
    const int jfd = ::open(f.journal_path, O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    struct stat jst;
    if (jfd >= 0 && ::fstat(jfd, &jst) == 0 && S_ISREG(jst.st_mode)) {
        ::fcntl(jfd, F_SETFL, ::fcntl(jfd, F_GETFL) & ~O_NONBLOCK);
        j = ::fdopen(jfd, "a+");
    }
    // fdopen takes over the descriptor when it succeeds; it is closed by hand only when no stream
    // was made.
    if (jfd >= 0 && !j)
        ::close(jfd);
    bool cut_off = false;
    if (j && !journal_is_ours(j, &cut_off)) {
        // Not a journal of ours: left as it is, and capture goes on without.
        std::fclose(j);
        j = nullptr;
    }
    // The check above read from the stream, and C requires a reposition before an update stream
    // switches from reading to writing.
    if (j && std::fseek(j, 0, SEEK_END) != 0) {
        std::fclose(j);
        j = nullptr;
    }
    if (!j) {
        std::fprintf(stderr, "[coverage] cannot open journal: %s\n", f.journal_path);
        f.failed = true;
        return nullptr;
    }
    std::setvbuf(j, g_journal_buffer, _IOFBF, sizeof g_journal_buffer);
    // A run that died mid-row left it cut off: the next row starts afresh.
    if (cut_off)
        std::fputc('\n', j);
    f.journal = j;
    static bool registered;
    // The handler closes whatever journal is current, so one registration is enough even if a
    // journal is opened again after a test reset.
    if (!registered) {
        registered = true;
        std::atexit(close_journal_at_exit);
    }
    return j;
}

void coverage_journal_flush(void)
{
    file_state &f = g_files;
    if (f.journal && std::fflush(f.journal) != 0) {
        std::fprintf(stderr, "[coverage] journal flush failed\n");
        f.failed = true;
    }
}

void coverage_frame_tick(void)
{
    if (coverage_capturing == 1)
        tick(true);
}

void coverage_bridge_tick(void)
{
    if (coverage_capturing == 1)
        tick(false);
}

void coverage_checkpoint_if_due(const char *game)
{
    // Without the ROM's digest a manifest could not say which ROM it belongs to, so none is
    // written until the identity is set.
    if (coverage_capturing != 1 || !g_files.rom_sha256[0])
        return;
    // Asking for the path also computes it if needed, so a checkpoint works even when no journal
    // was ever opened.
    const char *path = coverage_manifest_path(game);
    coverage_write_checkpoint(path, game);
    if (verbose())
        std::fprintf(stderr, "[tier2] per-run coverage manifest: %s\n", path);
}

} // extern "C"
