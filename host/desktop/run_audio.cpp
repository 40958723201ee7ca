// The audio device: a stream on the default playback device whose callback
// mixes the S-DSP ring block by block under the emulation lock, holding
// output back until about four frames of audio are queued.
#include "host/desktop/game_run.h"
#include "apu/audio/audio.h"
#include "apu/dsp/dsp.h"
#include "apu/port_log.h"
#include "base/services.h"
#include "core/snes.h"
#include "core/runtime/links.h"
#include "host/config/config.h"
#include "host/desktop/desktop.h"
#include "host/osd/osd.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Plays the game's sound through an SDL stream that asks for data: SDL calls host_audio_callback,
// which copies from the current block and has next_block mix or silence a new one when that block
// is used up. g_audio carries the stream, the block and the read position from call to call, and
// the callback and the reset move that position under the raw host mutex. Opening the device also
// makes the ring the throttle's source and hooks the throttle into the machine's pump; closing
// removes that hook.
constexpr int kChannels = 2;
// A mix that leaves fewer ring frames than this ends the primed state. The start mark is a
// separate one, AUDIO_PRIME_FRAMES, so a nearly empty ring does not switch between sound and
// silence at each block.
constexpr uint32_t kUnprimeBelow = 4;

struct audio_output {
    SDL_AudioStream *stream = nullptr;
    SDL_AudioDeviceID device = 0;
    int rate = 0;
    int frames_per_block = 0;
    int16_t *block = nullptr;
    // The unplayed samples of the block run from read up to end. Equal pointers mean that it is
    // used up, which is also the state after an open and a reset.
    const int16_t *read = nullptr, *end = nullptr;
    bool primed = false;
    // Holds one whole request before it goes to SDL. It grows to the largest request seen and
    // outlives host_audio_close, so a later open uses it again.
    uint8_t *scratch = nullptr;
    size_t scratch_size = 0;
    std::atomic<int> first_callback{0};
};

audio_output g_audio;

uint32_t ring_fill()
{
    dsp_state *d = dsp_machine();
    return d ? dsp_ring_fill(d) : 0;
}

uint32_t ring_write() { return dsp_machine() ? dsp_ring_write_counter() : 0; }
uint32_t ticks_ms() { return (uint32_t)SDL_GetTicks(); }
void sleep_ms(uint32_t ms) { SDL_Delay(ms); }

// Refills the block and puts the read position at its start. If a mix leaves 3 frames in the ring,
// primed is cleared and the next call gives silence unless AUDIO_PRIME_FRAMES are queued by then;
// if it leaves 4, the sound goes on.
void next_block()
{
    const uint32_t fill = ring_fill();
    if (g_audio.primed || fill >= AUDIO_PRIME_FRAMES) {
        g_audio.primed = true;
        audio_mix(g_audio.block, g_audio.frames_per_block, kChannels);
        if (ring_fill() < kUnprimeBelow)
            g_audio.primed = false;
    } else {
        std::memset(g_audio.block, 0, (size_t)g_audio.frames_per_block * kChannels * sizeof(int16_t));
        audio_stats_underflow(fill, (uint32_t)g_audio.frames_per_block);
    }
    g_audio.read = g_audio.block;
    g_audio.end = g_audio.block + (size_t)g_audio.frames_per_block * kChannels;
}

} // namespace

extern "C" {

void SDLCALL host_audio_callback(void *, SDL_AudioStream *stream, int additional, int)
{
    const int n = additional;
    if (n < 1)
        return;
    // A failed realloc leaves the old buffer and its size valid; this request then gets no data,
    // and the next one tries again.
    if ((size_t)n > g_audio.scratch_size) {
        auto *grown = static_cast<uint8_t *>(std::realloc(g_audio.scratch, (size_t)n));
        if (!grown)
            return;
        g_audio.scratch = grown;
        g_audio.scratch_size = (size_t)n;
    }
    // The exchange succeeds once per process, so closing and opening the device does not log the
    // line again.
    int expected = 0;
    if (g_audio.first_callback.compare_exchange_strong(expected, 1))
        host_log("first audio callback (len=%d)", n);
    const int mixer = desktop_mixer_volume();
    host_mutex_lock_raw();
    size_t produced = 0;
    while (produced < (size_t)n) {
        if (g_audio.read >= g_audio.end)
            next_block();
        // A request may span blocks. With 534 frames a block holds 2136 bytes: a request for 4096
        // takes 2136, then 1960 of the next block, and the last 176 wait for the next callback.
        const size_t left_bytes = (size_t)(g_audio.end - g_audio.read) * sizeof(int16_t);
        size_t take = (size_t)n - produced;
        if (take > left_bytes)
            take = left_bytes;
        uint8_t *dst = g_audio.scratch + produced;
        if (mixer == 128) {
            std::memcpy(dst, g_audio.read, take);
        } else {
            // SDL_MixAudio adds to what the target holds, so old scratch bytes must be zeroed
            // first. A mixer value of 64 gives a gain of 0.5.
            std::memset(dst, 0, take);
            SDL_MixAudio(dst, reinterpret_cast<const uint8_t *>(g_audio.read), SDL_AUDIO_S16LE, (Uint32)take,
                         (float)mixer / 128.0f);
        }
        // A request of an odd byte count leaves half a sample behind; the
        // block position moves by whole samples only.
        g_audio.read += (take + 1) / sizeof(int16_t);
        produced += take;
    }
    host_mutex_unlock_raw();
    SDL_PutAudioStreamData(stream, g_audio.scratch, n);
}

// Returns 1 with audio switched off as well, then without a stream and with a rate of 0; 0 means
// that the device could not be opened.
int host_audio_open(void)
{
    if (!g_config.EnableAudio) {
        host_log("audio disabled in config");
        g_audio.rate = 0;
        return 1;
    }
    int count = 0;
    SDL_AudioDeviceID *devices = SDL_GetAudioPlaybackDevices(&count);
    host_log("audio outputs: %d device(s)", count);
    for (int i = 0; i < count && i < 8; ++i) {
        const char *name = SDL_GetAudioDeviceName(devices[i]);
        host_log("audio output[%d]: %s", i, name ? name : "(unnamed)");
    }
    SDL_free(devices);

    SDL_AudioSpec want = {SDL_AUDIO_S16LE, kChannels, (int)g_config.AudioFreq};
    // SDL opens the device paused, so the callback does not ask for sound before the block is
    // allocated further down. The game loop resumes it.
    g_audio.stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &want, host_audio_callback,
                                               nullptr);
    g_audio.device = g_audio.stream ? SDL_GetAudioStreamDevice(g_audio.stream) : 0;
    if (!g_audio.stream || !g_audio.device) {
        host_log("audio device open FAILED: %s", SDL_GetError());
        std::printf("Failed to open audio device: %s\n", SDL_GetError());
        std::fflush(stdout);
        if (g_audio.stream)
            SDL_DestroyAudioStream(g_audio.stream);
        g_audio.stream = nullptr;
        g_audio.device = 0;
        return 0;
    }
    SDL_AudioSpec got = want;
    SDL_GetAudioStreamFormat(g_audio.stream, &got, nullptr);
    g_audio.rate = got.freq;
    const host_throttle_source source = {ring_fill, ring_write, ticks_ms, sleep_ms};
    host_audio_throttle_set_source(&source);
    snes_set_host_pump_hook(host_audio_throttle);
    snes_set_audio_output_rate((double)g_audio.rate);
    g_audio.frames_per_block = host_audio_frames_per_block(g_audio.rate);
    g_audio.block = static_cast<int16_t *>(
        std::calloc((size_t)g_audio.frames_per_block * kChannels, sizeof(int16_t)));
    if (!g_audio.block)
        host_fatal("out of memory for the audio block");
    g_audio.read = g_audio.end = g_audio.block;
    g_audio.primed = false;
    host_log("audio device opened: freq=%d (want %d) ch=%d samples=%d frames_per_block=%d", g_audio.rate,
             (int)g_config.AudioFreq, got.channels, (int)g_config.AudioSamples, g_audio.frames_per_block);
    return 1;
}

void host_audio_close(void)
{
    // The stream goes first: once it is destroyed no callback can read the block that is freed
    // below.
    if (g_audio.stream) {
        SDL_PauseAudioStreamDevice(g_audio.stream);
        SDL_DestroyAudioStream(g_audio.stream);
    }
    g_audio.stream = nullptr;
    g_audio.device = 0;
    snes_set_host_pump_hook(nullptr);
    std::free(g_audio.block);
    g_audio.block = nullptr;
    g_audio.read = g_audio.end = nullptr;
}

int host_audio_active(void) { return g_audio.stream != nullptr; }
int host_audio_rate(void) { return g_audio.rate; }

void host_audio_pause(int paused)
{
    if (!g_audio.stream)
        return;
    if (paused)
        SDL_PauseAudioStreamDevice(g_audio.stream);
    else
        SDL_ResumeAudioStreamDevice(g_audio.stream);
}

// Drops the sound of the former state in each place it waits: the rest of the block, then SDL's
// own queue. With primed cleared, output stays silent until the ring has filled up again.
void host_audio_reset(void)
{
    host_mutex_lock_raw();
    g_audio.primed = false;
    g_audio.read = g_audio.end;
    host_mutex_unlock_raw();
    if (host_lock_depth() == 0 && host_pump_enabled())
        snes_host_pump();
    if (g_audio.stream)
        SDL_ClearAudioStream(g_audio.stream);
}

void host_volume_step(int direction)
{
    g_config.Volume = host_volume_after_step(g_config.Volume, direction);
    // Makes the end of the run write the config file, so the new volume is kept.
    g_config.Dirty = 1;
    desktop_volume_to_mixer();
    osd_show_volume(g_config.Volume);
}

} // extern "C"
