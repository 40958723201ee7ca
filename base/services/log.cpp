// The host log: stderr lines stamped with the time since the first line,
// and a ring of the last 160 lines for crash reports.
#include "base/services.h"
#include "base/text/text.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <time.h>

namespace {

struct log_ring {
    host_log_entry entries[HOST_LOG_RING_LINES];
    // Counts lines logged, not slots: it is reduced modulo 160 only when indexing, so the
    // snapshots can also tell from it how many slots are filled.
    uint32_t write_index;
    // Zero means that no line has been logged yet. The first host_log sets it, so that line is
    // stamped 0.
    uint64_t base_ms;
    char fatal_text[512];
    int fatal_recorded;
    char game_name[64] = "unknown";
    char version[64] = "dev";
};

log_ring g_ring;

// Built on first use, so a line logged from another file's static initializer still finds a
// constructed mutex.
std::mutex &ring_mutex()
{
    static std::mutex m;
    return m;
}

uint64_t now_ms()
{
    using namespace std::chrono;
    return (uint64_t)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void copy_cut(char *dst, size_t size, const char *src)
{
    std::snprintf(dst, size, "%s", src ? src : "");
}

} // namespace

extern "C" void host_log(const char *fmt, ...)
{
    // One byte past the line's room shows whether the cut falls inside a
    // UTF-8 character, which then goes whole, so the line stays valid text.
    char wide[HOST_LOG_LINE_BYTES + 1];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(wide, sizeof wide, fmt, ap);
    va_end(ap);
    char text[HOST_LOG_LINE_BYTES];
    text_copy_utf8(text, sizeof text, wide);

    uint32_t t_ms;
    {
        // The clock is read under the lock, so lines take their slots in the order of their clock
        // readings.
        std::lock_guard<std::mutex> guard(ring_mutex());
        uint64_t now = now_ms();
        if (g_ring.base_ms == 0)
            g_ring.base_ms = now;
        t_ms = (uint32_t)(now - g_ring.base_ms);
        host_log_entry &e = g_ring.entries[g_ring.write_index % HOST_LOG_RING_LINES];
        e.t_ms = t_ms;
        std::memcpy(e.text, text, sizeof text);
        g_ring.write_index++;
    }
    // Printed after the lock is released, so a slow stderr does not hold up other threads; their
    // lines may therefore appear here in another order than in the ring. A t_ms of 12,345 prints
    // as +12.345s.
    std::fprintf(stderr, "[host +%u.%03us] %s\n", t_ms / 1000, t_ms % 1000, text);
    std::fflush(stdout);
    std::fflush(stderr);
}

extern "C" int host_log_snapshot(host_log_entry *out, int max)
{
    std::lock_guard<std::mutex> guard(ring_mutex());
    uint32_t total = g_ring.write_index;
    uint32_t count = total < HOST_LOG_RING_LINES ? total : HOST_LOG_RING_LINES;
    if (max < 0)
        max = 0;
    if (count > (uint32_t)max)
        count = (uint32_t)max;
    // With 200 lines logged and max 50, first is 150: the copy takes slots 150 to 159, then 0 to
    // 39, which hold the newest lines.
    uint32_t first = total - count;
    for (uint32_t i = 0; i < count; ++i)
        out[i] = g_ring.entries[(first + i) % HOST_LOG_RING_LINES];
    return (int)count;
}

extern "C" int host_log_snapshot_try(host_log_entry *out, int max, uint32_t *write_index)
{
    std::mutex &m = ring_mutex();
    bool locked = false;
    // A bounded wait: the thread holding the lock may be the one that
    // crashed, and a crash report must not hang on it.
    for (int attempt = 0; attempt < 50 && !locked; ++attempt) {
        locked = m.try_lock();
        if (!locked) {
            // Two milliseconds after each failed try, so 50 tries give up after about a tenth of a
            // second.
            timespec pause = {0, 2000000};
            nanosleep(&pause, nullptr);
        }
    }
    const uint32_t total = g_ring.write_index;
    uint32_t count = total < HOST_LOG_RING_LINES ? total : HOST_LOG_RING_LINES;
    if (max < 0)
        max = 0;
    if (count > (uint32_t)max)
        count = (uint32_t)max;
    const uint32_t first = total - count;
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(&out[i], &g_ring.entries[(first + i) % HOST_LOG_RING_LINES], sizeof out[i]);
    // Unlocks only what the loop above took: the mutex may still belong to another thread.
    if (locked)
        m.unlock();
    if (write_index)
        *write_index = total;
    return (int)count;
}

// A null argument keeps the earlier value, at first "unknown" or "dev".
extern "C" void host_report(const char *game_name, const char *version)
{
    if (game_name)
        copy_cut(g_ring.game_name, sizeof g_ring.game_name, game_name);
    if (version)
        copy_cut(g_ring.version, sizeof g_ring.version, version);
    host_log("host_report: %s %s", g_ring.game_name, g_ring.version);
}

extern "C" const char *host_report_game_name(void) { return g_ring.game_name; }
extern "C" const char *host_report_version(void) { return g_ring.version; }

extern "C" void crash_note_fatal(const char *text)
{
    const char *t = text ? text : "(null)";
    {
        std::lock_guard<std::mutex> guard(ring_mutex());
        copy_cut(g_ring.fatal_text, sizeof g_ring.fatal_text, t);
        g_ring.fatal_recorded = 1;
    }
    // Called after the guard's block has ended, since host_log takes the same mutex, which is not
    // recursive. The ring line is cut to 191 bytes, while fatal_text keeps up to 511.
    host_log("FATAL: %s", t);
}

extern "C" int crash_fatal_recorded(void) { return g_ring.fatal_recorded; }
extern "C" const char *crash_fatal_text(void) { return g_ring.fatal_text; }

// Counts from the steady clock's own starting point, so only differences between two calls mean
// something; setting the system time does not disturb them.
extern "C" double host_seconds(void)
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
