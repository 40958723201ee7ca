// Audio block sizes, volume steps and the game thread's back-pressure.
#include "host/run/run.h"
#include "base/services.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr uint32_t kMostQueued = 4096;
constexpr uint32_t kLongestWaitMs = 250;

uint32_t ticks_default()
{
    using namespace std::chrono;
    // The cut to 32 bits wraps after about 49 days; the throttle only uses unsigned differences,
    // which survive one wrap.
    return (uint32_t)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void sleep_default(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

host_throttle_source g_source;

std::atomic<uint64_t> g_waits{0};

// Kept per thread, so one thread giving up does not cut short another's wait.
thread_local bool t_stalled;
thread_local uint32_t t_stall_position;

} // namespace

extern "C" {

// Adding half the divisor rounds to nearest: 22050 Hz gives 367.5 and so 368, while 48000 Hz gives
// exactly 800.
int host_audio_frames_per_block(int rate) { return (rate * 534 + 16020) / 32040; }

int host_mixer_volume_for(int volume)
{
    if (volume < 0)
        volume = 0;
    if (volume > 100)
        volume = 100;
    // Maps 100 to 128 and 50 to 64; the added 50 rounds to nearest.
    return (volume * 128 + 50) / 100;
}

int host_volume_after_step(int volume, int direction)
{
    volume += 5 * direction;
    return volume < 0 ? 0 : volume > 100 ? 100 : volume;
}

void host_audio_throttle_set_source(const host_throttle_source *source)
{
    // Null clears every callback, after which the throttle returns at once.
    g_source = source ? *source : host_throttle_source{};
}

void host_audio_throttle(void)
{
    if (!host_pump_enabled())
        return;
    // Without a ring (no machine or no APU yet) there is nothing to wait on.
    if (!g_source.ring_fill || !g_source.ring_write)
        return;
    uint32_t (*fill_of)(void) = g_source.ring_fill;
    uint32_t (*write_of)(void) = g_source.ring_write;
    uint32_t (*ticks)(void) = g_source.ticks_ms ? g_source.ticks_ms : ticks_default;
    void (*sleep_ms)(uint32_t) = g_source.sleep_ms ? g_source.sleep_ms : sleep_default;
    const uint32_t start = ticks();
    for (;;) {
        // The depth is raised while the ring is read, so leaving the lock
        // here does not re-enter the pump.
        host_lock();
        // Both counters are read under one lock so that they belong to the same moment; the sleep
        // comes after the unlock, so the lock is free meanwhile.
        const uint32_t fill = fill_of();
        const uint32_t written = write_of();
        host_unlock();
        if (fill <= kMostQueued) {
            t_stalled = false;
            return;
        }
        // The ring has not moved since this thread gave up, so another 250 ms would be spent for
        // nothing.
        if (t_stalled && written == t_stall_position)
            return;
        t_stalled = false;
        // The start is taken once per call, so the limit covers all the sleeps together.
        if (ticks() - start >= kLongestWaitMs) {
            t_stalled = true;
            t_stall_position = written;
            return;
        }
        // Relaxed order is enough for a plain count that guards no other data.
        g_waits.fetch_add(1, std::memory_order_relaxed);
        sleep_ms(1);
    }
}

uint64_t host_audio_throttle_waits(void) { return g_waits.load(std::memory_order_relaxed); }

int host_audio_throttle_stalled(void) { return t_stalled ? 1 : 0; }

void host_audio_throttle_forget(void)
{
    t_stalled = false;
    t_stall_position = 0;
}

} // extern "C"
