// Profile stages of the game loop and the frame-timing file.
#include "host/run/run.h"

#include <cstdio>

extern "C" {

// Indexed by the HOST_STAGE values, so the order must follow that enum.
const char *const host_stage_names[HOST_STAGE_COUNT] = {
    "guest", "raster-capture", "surface-acquire", "compose", "upload-present",
    "state-trace", "game-hook", "event-pump", "deadline-wait",
};

void host_profile_add(host_profile_stage *stage, double seconds, uint32_t frame)
{
    stage->total += seconds;
    // The first sample is taken even at zero seconds, so longest_frame names a real frame. On a
    // tie the earlier frame stays.
    if (stage->count == 0 || seconds > stage->longest) {
        stage->longest = seconds;
        stage->longest_frame = frame;
    }
    stage->count++;
}

int host_write_frame_timing(const char *path, const host_timing_row *rows, uint32_t count, double profile_start)
{
    FILE *f = std::fopen(path, "wb");
    if (!f)
        return 0;
    // The last nine columns are the stage array in enum order, so a new stage needs its heading
    // here too.
    std::fputs("frame,present_seconds,guest_periods,guest_ms,raster_ms,acquire_ms,compose_ms,present_ms,trace_ms,"
               "hook_ms,events_ms,wait_ms\n",
               f);
    for (uint32_t i = 0; i < count; ++i) {
        const host_timing_row &r = rows[i];
        std::fprintf(f, "%u,%.9f,%.6f", r.frame, r.present_time - profile_start, r.guest_periods);
        for (double s : r.stage)
            std::fprintf(f, ",%.6f", s * 1000.0);
        std::fputc('\n', f);
    }
    // The error flag must be read before the close ends the stream; the close can still fail on
    // its own flush.
    const bool ok = !std::ferror(f);
    return (std::fclose(f) == 0 && ok) ? 1 : 0;
}

} // extern "C"
