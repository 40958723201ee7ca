// Run-ahead: hides input latency by showing the picture of a frame a few
// frames ahead of the one the game is really at, then rolling back.
#include "host/savestate/runahead.h"
#include "host/savestate/savestate.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "apu/apu_host.h"
#include "core/machine/machine.h"
#include "core/runtime/runtime.h"
#include "core/snes.h"

namespace {

int g_frames;
runahead_frame_hook g_hook;
void *g_hook_data;
uint8_t *g_buffer;
size_t g_capacity;
int g_refusals;
bool g_warned;

void hook(int phase)
{
    if (g_hook)
        g_hook(g_hook_data, phase);
}

void warn_once(const char *text)
{
    if (g_warned)
        return;
    g_warned = true;
    std::fputs(text, stderr);
}

} // namespace

extern "C" {

void runahead_set_frames(int count)
{
    // The APU host's free-running budget asks whether run-ahead is on.
    apu_host_set_runahead_query(runahead_enabled);
    if (count < 0)
        count = 0;
    if (count > RUNAHEAD_MAX_FRAMES)
        count = RUNAHEAD_MAX_FRAMES;
    if (count == g_frames)
        return;
    g_frames = count;
    std::fprintf(stderr, "[runahead] %d frame(s)%s\n", count, count == 0 ? " (off)" : "");
}

int runahead_frames(void) { return g_frames; }

void runahead_init_from_env(void)
{
    const char *text = std::getenv("VENDREL_RUNAHEAD");
    if (!text || !*text)
        return;
    const long value = std::strtol(text, nullptr, 10);
    runahead_set_frames(value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : (int)value);
}

void runahead_set_frame_hook(runahead_frame_hook fn, void *data)
{
    g_hook = fn;
    g_hook_data = data;
}

int runahead_enabled(void) { return g_frames >= 1 && g_snes ? 1 : 0; }

int runahead_run_frame(uint32_t input)
{
    if (g_frames <= 0 || !g_snes)
        return 0;
    if (!g_hook) {
        warn_once("[runahead] host provided no frame capture; disabling run-ahead\n");
        g_frames = 0;
        return 0;
    }

    snes_run_frame(input);

    const game_info *g = snes_game_info();
    if (g && g->state_extra_size) {
        if (g->state_extra_size() == 0) {
            if (++g_refusals >= RUNAHEAD_REFUSALS_TO_DISABLE) {
                std::fputs("[runahead] this build cannot rewind the game's execution position; disabling run-ahead\n",
                           stderr);
                g_frames = 0;
            }
            hook(1);
            return 1;
        }
        g_refusals = 0;
    }

    const uint64_t need = snapshot_size();
    if (need == 0 || need > SIZE_MAX) {
        warn_once("[runahead] no snapshot buffer; running normally\n");
        hook(1);
        return 1;
    }
    if (!g_buffer || g_capacity < need) {
        auto *grown = static_cast<uint8_t *>(std::realloc(g_buffer, (size_t)need));
        if (!grown) {
            warn_once("[runahead] no snapshot buffer; running normally\n");
            hook(1);
            return 1;
        }
        g_buffer = grown;
        g_capacity = (size_t)need;
        std::fprintf(stderr, "[runahead] snapshot buffer is %zu bytes\n", g_capacity);
    }

    // The real frame is hidden behind the look-ahead too: its draw runs
    // without a picture, as the look-ahead's other hidden frames do.
    const uint8_t skip = g_snes->render_skip;
    g_snes->render_skip = 1;
    hook(0);
    g_snes->render_skip = skip;
    const uint64_t length = snapshot_save(g_buffer, g_capacity);
    if (length == 0) {
        hook(1);
        return 1;
    }

    const uint32_t frame = snes_frame_counter();
    const uint32_t sample_index = snes_dsp_sample_index_get();
    snes_set_audio_muted(1);
    const int frames = g_frames;
    for (int i = 1; i <= frames; i++) {
        g_snes->render_skip = i < frames ? 1 : 0;
        snes_run_frame(input);
        // A hidden frame's end-of-frame work still runs, without a picture;
        // the last one is drawn by the host in phase 1.
        if (i < frames && g && g->draw)
            g->draw();
    }
    g_snes->render_skip = skip;
    hook(1);
    snes_dsp_sample_index_set(sample_index);

    if (!snapshot_load(g_buffer, length)) {
        std::fprintf(stderr,
                     "[runahead] rollback load FAILED; disabling run-ahead (the guest has advanced %d extra frame(s))\n",
                     frames);
        g_frames = 0;
    }
    snes_set_frame_counter(frame);
    g_snes->render_skip = skip;
    snes_set_audio_muted(0);
    return 1;
}

void runahead_free(void)
{
    std::free(g_buffer);
    g_buffer = nullptr;
    g_capacity = 0;
}

size_t runahead_buffer_capacity(void) { return g_capacity; }

} // extern "C"
