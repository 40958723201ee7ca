// Port event rings, audio statistics and the CPU-side port log.
#include "apu/port_log.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apu/apu.h"
#include "apu/apu_host.h"
#include "base/services.h"

namespace {

// Records traffic through the four CPU/APU ports and the fate of audio samples in fixed rings and
// running counters. Port recorders count accesses, and per-port flags decide which of them become
// events, so that a polling loop does not fill the ring. Each port event is also written to the
// compact ring, which it shares with DSP writes, consumes and runs of dropped samples.
// audio_stats_write also watches the time: about once a second it keeps a snapshot and may print
// the statistics line. Nearly all of this lives in g, and the recorders take no lock themselves.
struct port_books {
    uint8_t spc_seen[4];
    uint8_t cpu_seen[4];
    uint8_t spc_written[4];
    uint8_t record_spc_read[4];
    uint8_t record_cpu_read[4];
    uint8_t landed_unread[4];
};

// Totals count up without wrapping to the ring size; the slot is the total modulo the ring, so a
// total also serves as the index of the next event.
struct log_state {
    apu_port_event events[APU_PORT_EVENT_RING];
    uint64_t event_total;
    apu_compact_event compact[APU_COMPACT_RING];
    uint64_t compact_total;
    port_books books;
    int sync_flag;
    bool drop_open;
    uint64_t drop_index; // compact index of the open drop run
    audio_stats stats;
    uint64_t last_line_ms;
    bool line_armed;
    int stats_mode; // -1 unread, 0 off, 1 stderr, 2 file
    FILE *stats_file;
    bool header_written;
    int port_log; // -1 unread
    void (*annotate)(uint16_t *, uint16_t *, uint8_t, uint64_t);
};

log_state g;
// A test's clock in place of the monotonic one, when it set one.
uint64_t (*g_test_clock)(void);

// Recent samples and once-per-second snapshots, kept for a debugger.
struct sample_pair {
    int16_t left, right;
};
sample_pair g_recent[65536];
struct second_snapshot {
    uint64_t ms, produced, dropped, consumed;
    uint32_t fill;
};
second_snapshot g_seconds[512];
uint32_t g_second_index;

void compact_record(uint8_t kind, uint32_t info, uint8_t port, uint8_t value)
{
    apu_compact_event &c = g.compact[g.compact_total % APU_COMPACT_RING];
    c.samples = g.stats.produced;
    c.info = info;
    c.kind = kind;
    c.port = port;
    c.value = value;
    c.sync = static_cast<uint8_t>(g.sync_flag);
    g.compact_total++;
}

void close_drop_run() { g.drop_open = false; }

bool stats_switched_off(const char *v) { return !v || !*v || std::strcmp(v, "0") == 0; }

void stats_line()
{
    // The variable is read once. "1" means stderr, any other text is a file to append to, and a
    // failed open turns the line off rather than trying again each second.
    if (g.stats_mode < 0) {
        const char *v = std::getenv("VENDREL_AUDIO_STATS");
        if (stats_switched_off(v)) {
            g.stats_mode = 0;
        } else if (std::strcmp(v, "1") == 0) {
            g.stats_mode = 1;
        } else {
            g.stats_file = std::fopen(v, "a");
            g.stats_mode = g.stats_file ? 2 : 0;
        }
    }
    if (g.stats_mode == 0)
        return;
    FILE *out = g.stats_mode == 1 ? stderr : g.stats_file;
    if (!g.header_written) {
        std::fputs("# ms produced consumed dropped dropped_audible drop_runs underflows consume_calls occupancy "
                   "hiwater prod_cpu prod_audio missing_frames priming\n",
                   out);
        g.header_written = true;
    }
    const audio_stats &s = g.stats;
    std::fprintf(out, "%llu %llu %llu %llu %llu %llu %llu %llu %u %u %llu %llu %llu %llu\n",
                 static_cast<unsigned long long>(g.last_line_ms), static_cast<unsigned long long>(s.produced),
                 static_cast<unsigned long long>(s.consumed), static_cast<unsigned long long>(s.dropped),
                 static_cast<unsigned long long>(s.dropped_audible), static_cast<unsigned long long>(s.drop_runs),
                 static_cast<unsigned long long>(s.underflows), static_cast<unsigned long long>(s.consume_calls),
                 s.occupancy, s.hiwater, static_cast<unsigned long long>(s.prod_cpu),
                 static_cast<unsigned long long>(s.prod_audio), static_cast<unsigned long long>(s.missing_frames),
                 static_cast<unsigned long long>(s.priming));
    std::fflush(out);
}

} // namespace

extern "C" {

const char *apu_port_event_name(uint8_t kind)
{
    switch (kind) {
    case APU_EV_CPU_WRITE: return "cpu_wr";
    case APU_EV_SPC_READ: return "spc_rd";
    case APU_EV_SPC_WRITE: return "spc_wr";
    case APU_EV_CPU_READ: return "cpu_rd";
    case APU_EV_CPU_APPLY: return "cpu_ap";
    default: return "?";
    }
}

uint64_t audio_stats_ticks(void)
{
    if (g_test_clock)
        return g_test_clock();
    // Milliseconds of the monotonic clock (since boot): never 0, which the
    // top-up bookkeeping reads as "none yet".
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void apu_port_event_set_annotation_hook(void (*hook)(uint16_t *, uint16_t *, uint8_t, uint64_t))
{
    g.annotate = hook;
}

void apu_port_event_record(uint8_t kind, uint8_t port, uint8_t value)
{
    apu_port_event &e = g.events[g.event_total % APU_PORT_EVENT_RING];
    e.samples = g.stats.produced;
    e.frame = static_cast<int32_t>(apu_host_frame_counter());
    e.scanline = 0;
    e.hclock = 0;
    // The hook may fill in scanline and hclock, which otherwise stay 0. It gets this event's own
    // index because event_total is raised only at the end.
    if (g.annotate)
        g.annotate(&e.scanline, &e.hclock, value, g.event_total);
    e.kind = kind;
    e.port = port;
    e.value = value;
    e.zero = 0;
    compact_record(kind, static_cast<uint32_t>(e.frame), port, value);
    g.event_total++;
}

void apu_port_event_cpu_write(uint8_t port, uint8_t value)
{
    g.stats.cpu_writes++;
    apu_port_event_record(APU_EV_CPU_WRITE, port & 3, value);
}

void apu_port_event_landing(uint8_t port, uint8_t value)
{
    port &= 3;
    // The previous landing was nonzero and never read. Landing 5, 0, 7 without a read counts one
    // overwrite, since the 0 does not mark the port as unread.
    if (g.books.landed_unread[port])
        g.stats.overwrites[port]++;
    g.books.record_spc_read[port] = 1;
    g.books.landed_unread[port] = value != 0;
    apu_port_event_record(APU_EV_CPU_APPLY, port, value);
}

void apu_port_event_spc_read(uint8_t port, uint8_t value)
{
    port &= 3;
    g.stats.spc_reads++;
    g.books.landed_unread[port] = 0;
    // First read after a landing, or a changed value; repeats only raise spc_reads.
    if (g.books.record_spc_read[port] || value != g.books.spc_seen[port]) {
        g.stats.spc_reads_new++;
        apu_port_event_record(APU_EV_SPC_READ, port, value);
    }
    g.books.record_spc_read[port] = 0;
    g.books.spc_seen[port] = value;
}

// Must be asked before the read is reported, as apu_port_event_spc_read updates the two books
// tested here.
bool apu_port_event_spc_read_quiet(uint8_t port, uint8_t value)
{
    port &= 3;
    return !g.books.record_spc_read[port] && value == g.books.spc_seen[port];
}

void apu_port_event_spc_reads_skipped(uint8_t port, uint64_t count)
{
    port &= 3;
    g.stats.spc_reads += count;
    // Quiet reads would leave record_spc_read and spc_seen as they are, so clearing this flag is
    // all the bookkeeping left.
    g.books.landed_unread[port] = 0;
}

void apu_port_event_spc_write(uint8_t port, uint8_t value)
{
    port &= 3;
    g.stats.spc_writes++;
    // Set even for an unchanged value, so the CPU's next read is recorded although no write event
    // is.
    g.books.record_cpu_read[port] = 1;
    if (value != g.books.spc_written[port]) {
        g.books.spc_written[port] = value;
        apu_port_event_record(APU_EV_SPC_WRITE, port, value);
    }
}

// The CPU-side mirror of apu_port_event_spc_read: the first read after an SPC700 write and each
// changed value become events. Repeated reads leave no count.
void apu_port_note_read(uint8_t port, uint8_t value)
{
    port &= 3;
    if (g.books.record_cpu_read[port] || value != g.books.cpu_seen[port]) {
        g.stats.cpu_reads_new++;
        apu_port_event_record(APU_EV_CPU_READ, port, value);
    }
    g.books.record_cpu_read[port] = 0;
    g.books.cpu_seen[port] = value;
}

void apu_dsp_event_write(uint8_t reg, uint8_t value)
{
    g.stats.dsp_writes++;
    if (reg == 0x4C && value)
        g.stats.key_on_writes++;
    compact_record(APU_EV_DSP_WRITE, 0, reg, value);
    close_drop_run();
}

void apu_set_port_sync_flag(int flag) { g.sync_flag = flag; }
int apu_port_sync_flag(void) { return g.sync_flag; }

void audio_stats_write(int left, int right, int dropped, uint32_t fill)
{
    audio_stats &s = g.stats;
    if (dropped) {
        // A run gets a new entry when none is open or when its entry is more than 16384 records
        // back and its slot has been reused.
        if (!g.drop_open || g.compact_total - g.drop_index > APU_COMPACT_RING) {
            // Taken before compact_record raises the total, so it points at the entry about to be
            // written; info then counts the run, 3 for three drops in a row.
            g.drop_index = g.compact_total;
            compact_record(APU_EV_DROP_RUN, 1, 0, 0);
            g.drop_open = true;
            s.drop_runs++;
        } else {
            g.compact[g.drop_index % APU_COMPACT_RING].info++;
        }
        s.dropped++;
        if (left < -256 || left > 256 || right < -256 || right > 256)
            s.dropped_audible++;
    } else {
        close_drop_run();
    }
    // The slot comes from produced before it is raised. Dropped samples are stored and counted
    // here as well, so produced includes them.
    g_recent[s.produced % 65536] = {static_cast<int16_t>(left), static_cast<int16_t>(right)};
    s.produced++;
    if (g.sync_flag == 1)
        s.prod_cpu++;
    else if (g.sync_flag == 2)
        s.prod_audio++;
    if (fill > s.hiwater)
        s.hiwater = fill;
    s.occupancy = fill;

    // With the statistics line off, the clock only dates the once-a-second
    // snapshots: every 16th sample (half a millisecond of sound) will do.
    if (g.stats_mode == 0 && g.line_armed && (s.produced & 15) != 0)
        return;
    const uint64_t now = audio_stats_ticks();
    if (!g.line_armed) {
        g.line_armed = true;
        // Switched off, the line is known to be off from the first sample.
        if (g.stats_mode < 0 && stats_switched_off(std::getenv("VENDREL_AUDIO_STATS")))
            g.stats_mode = 0;
        g.last_line_ms = now;
        return;
    }
    // A long gap is not caught up: after 3500 ms one snapshot is taken and the next second counts
    // from now.
    if (now - g.last_line_ms >= 1000) {
        g.last_line_ms = now;
        g_seconds[g_second_index++ % 512] = {now, s.produced, s.dropped, s.consumed, fill};
        stats_line();
    }
}

void audio_stats_consume(uint32_t frames, uint32_t fill_after)
{
    audio_stats &s = g.stats;
    s.consume_calls++;
    s.consumed += frames;
    if (frames > s.largest_consume)
        s.largest_consume = frames;
    s.occupancy = fill_after;
    compact_record(APU_EV_CONSUME, fill_after, 0, 0);
    // A consume ends the run, so drops on either side of it show as separate entries.
    close_drop_run();
}

void audio_stats_priming(uint32_t fill)
{
    g.stats.priming++;
    g.stats.occupancy = fill;
}

void audio_stats_underflow(uint32_t fill, uint32_t missing_frames)
{
    g.stats.underflows++;
    g.stats.missing_frames += missing_frames;
    g.stats.occupancy = fill;
}

void audio_stats_add_sync_cycles(uint64_t cycles, int which)
{
    if (which)
        g.stats.frame_sync_cycles += cycles;
    else
        g.stats.port_sync_cycles += cycles;
}

void audio_stats_topup(uint64_t cycles, int given)
{
    g.stats.topup_calls++;
    if (given)
        g.stats.topup_cycles += cycles;
    else
        g.stats.topup_skips++;
}

const audio_stats *audio_stats_get(void) { return &g.stats; }

uint64_t apu_compact_events_total(void) { return g.compact_total; }

const apu_compact_event *apu_compact_event_at(uint64_t index)
{
    // The ring still holds the last 16384 entries: with a total of 20000, indexes 3616 to 19999
    // are found. The pointer is into the ring, so later records overwrite what it shows.
    if (index >= g.compact_total || g.compact_total - index > APU_COMPACT_RING)
        return nullptr;
    return &g.compact[index % APU_COMPACT_RING];
}

uint32_t apu_port_events_copy(uint64_t first, uint32_t max, apu_port_event *dst, uint64_t *oldest,
                              uint64_t *total)
{
    host_lock();
    const uint64_t all = g.event_total;
    const uint64_t old = all > APU_PORT_EVENT_RING ? all - APU_PORT_EVENT_RING : 0;
    if (oldest)
        *oldest = old;
    if (total)
        *total = all;
    uint32_t n = 0;
    if (dst) {
        // A first index older than the ring is moved up to the oldest; the caller can see the gap
        // by comparing oldest with first.
        for (uint64_t i = first > old ? first : old; i < all && n < max; i++)
            dst[n++] = g.events[i % APU_PORT_EVENT_RING];
    }
    host_unlock();
    return n;
}

void apu_port_log_cpu(uint16_t addr, const char *kind, uint8_t value)
{
    // Only presence counts here: an empty value or "0" turns the log on as well.
    if (g.port_log < 0)
        g.port_log = std::getenv("VENDREL_PORT_LOG") != nullptr;
    // Passes addresses whose low six bits are 0 to 3: $2142 is logged as port 2, $2144 is skipped.
    if (!g.port_log || (addr & 0x3C))
        return;
    unsigned long long spc;
    apu_state *a = apu_host_apu();
    if (apu_master_clock_mode() || apu_guest_sync_active())
        spc = kind && kind[0] == 'W' ? apu_host_last_write_clock() : apu_host_last_read_target();
    else
        spc = a ? static_cast<unsigned long long>(a->cycle_counter) : 0;
    std::fprintf(stderr, "[pl] C%c %02X %llu %llu %u\n", kind ? kind[0] : '?', value,
                 static_cast<unsigned long long>(apu_host_master_clock()), spc, addr & 3u);
}

void audio_stats_clock_for_test(uint64_t (*ticks_ms)(void)) { g_test_clock = ticks_ms; }

void apu_port_log_reset_for_test(void)
{
    if (g.stats_file)
        std::fclose(g.stats_file);
    // Also drops the annotation hook and the sync flag. The test clock, recent samples and
    // snapshots are outside g and stay.
    std::memset(&g, 0, sizeof g);
    g.stats_mode = -1;
    g.port_log = -1;
}

} // extern "C"

namespace {
// Switch caches start unread.
struct init_switches {
    init_switches()
    {
        // Zero-filled statics would read as switched off, so the environment would never be looked
        // at.
        g.stats_mode = -1;
        g.port_log = -1;
    }
} g_init_switches;
} // namespace
