// The frame pacer: one deadline for guest frames and one for presents; the
// loop sleeps until the earlier.
#include "host/run/run.h"
#include "base/services.h"

#include <cmath>
#include <ctime>
#include <sched.h>

namespace {

// The pacer divides by these rates, so zero, negative, infinite and NaN values are all turned
// away.
bool usable_rate(double rate) { return std::isfinite(rate) && rate > 0; }

void default_sleep(uint32_t ms)
{
    if (ms == 0) {
        sched_yield();
        return;
    }
    // The nanosecond part must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
    timespec ts{(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    // When a signal interrupts the sleep, the time left is written back to ts, so the retry sleeps
    // only the remainder.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

} // namespace

extern "C" {

void frame_pacer_init(frame_pacer *p, double now, double game_rate, double display_rate)
{
    p->game_rate = usable_rate(game_rate) ? game_rate : HOST_DEFAULT_FRAME_RATE;
    p->display_rate = usable_rate(display_rate) ? display_rate : 60.0;
    // Both deadlines start at now, so a frame and a present are due immediately.
    p->game_deadline = now;
    p->display_deadline = now;
    p->game_frames = 0;
    p->presents = 0;
    p->skipped_display_periods = 0;
}

int frame_pacer_frame_due(const frame_pacer *p, double now) { return now >= p->game_deadline; }
int frame_pacer_display_due(const frame_pacer *p, double now) { return now >= p->display_deadline; }

double frame_pacer_frame_done(frame_pacer *p, double now, int catching_up, double periods)
{
    // Counts from the old deadline and not from now, so small delays do not add up to drift.
    p->game_deadline += periods / p->game_rate;
    // A late frame does not leave a backlog unless the title wants to
    // catch up; the comparison is written so that NaN also restarts.
    if (!catching_up && !(now <= p->game_deadline))
        p->game_deadline = now + 1.0 / p->game_rate;
    p->game_frames++;
    return p->game_deadline;
}

double frame_pacer_present_done(frame_pacer *p, double now)
{
    const double period = 1.0 / p->display_rate;
    double late = now - p->display_deadline;
    // Written this way so that NaN becomes 0 too, before the conversion to an integer.
    if (!(late > 0))
        late = 0;
    // Whole periods missed. At 60 Hz and 40 ms late, n is 2 and the deadline moves three periods
    // (50 ms), to 10 ms from now and still in step with the display.
    const uint64_t n = (uint64_t)std::floor(late / period);
    p->skipped_display_periods += n;
    p->presents++;
    p->display_deadline += (double)(n + 1) * period;
    return p->display_deadline;
}

double frame_pacer_next_deadline(const frame_pacer *p)
{
    // A NaN deadline gives way to the other one. If both are NaN the result is NaN, and
    // host_sleep_until returns at once because its comparison fails.
    if (std::isnan(p->display_deadline))
        return p->game_deadline;
    if (std::isnan(p->game_deadline))
        return p->display_deadline;
    return p->display_deadline < p->game_deadline ? p->display_deadline : p->game_deadline;
}

double frame_pacer_blend(const frame_pacer *p, double now)
{
    // Runs from 0 one game period before the deadline to 1 at the deadline; with a quarter period
    // left it is 0.75.
    const double b = 1.0 - (p->game_deadline - now) * p->game_rate;
    if (std::isnan(b))
        return 1.0;
    return b < 0 ? 0.0 : b > 1 ? 1.0 : b;
}

void host_sleep_until(double deadline, const host_clock *clock)
{
    double (*now)(void) = clock && clock->now ? clock->now : host_seconds;
    void (*sleep_ms)(uint32_t) = clock && clock->sleep_ms ? clock->sleep_ms : default_sleep;
    // The clock is read again after each sleep, so one that ends early is simply followed by
    // another.
    for (double t = now(); t < deadline; t = now()) {
        const double remaining_ms = (deadline - t) * 1000.0;
        // With 5 ms left this sleeps 4 ms; the last stretch is spent yielding, since a sleep may
        // overrun.
        sleep_ms(remaining_ms > 1.5 ? (uint32_t)(remaining_ms - 0.5) : 0u);
    }
}

double host_cpu_seconds(void)
{
    timespec ts{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0)
        return -1.0;
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

int host_vsync_mode_for(double rate_query_at_zero, int disable_frame_delay, int vsync)
{
    if (rate_query_at_zero > 0 || disable_frame_delay)
        return 0;
    if (vsync == 0)
        return 0;
    return vsync == 2 ? -1 : 1;
}

} // extern "C"
