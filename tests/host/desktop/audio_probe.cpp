// A probe for the audio device tests: opens the host's audio device on the
// floor's machine and plays a square tone written straight into the S-DSP
// ring: first too little to start output, then enough, then nothing. With
// "resets" it resets the console again and again instead, the ring full
// enough to play, while the device pulls samples.
// Usage: audio_probe <rate> <volume> [resets]
#include "apu/dsp/dsp.h"
#include "base/services.h"
#include "core/machine/state.h"
#include "host/config/config.h"
#include "host/desktop/desktop.h"
#include "host/desktop/game_run.h"
#include "tools/floor_run/floor_game.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void put_tone(int frames)
{
    static int phase;
    host_lock();
    for (int i = 0; i < frames; ++i, ++phase) {
        const int v = (phase / 32) % 2 ? 8000 : -8000;
        dsp_ring_put(dsp_machine(), v, v);
    }
    host_unlock();
}

uint32_t fill()
{
    host_lock();
    const uint32_t n = dsp_ring_fill(dsp_machine());
    host_unlock();
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    const bool resets = argc == 4 && std::strcmp(argv[3], "resets") == 0;
    if (argc != 3 && !resets)
        return 2;
    g_config.EnableAudio = 1;
    g_config.AudioFreq = (uint16_t)std::atoi(argv[1]);
    g_config.Volume = std::atoi(argv[2]);
    g_config.AudioSamples = 512;
    desktop_volume_to_mixer();
    if (!SDL_Init(SDL_INIT_AUDIO))
        return 3;
    std::vector<uint8_t> rom(32768, 0);
    if (!SnesInit(rom.data(), rom.size()))
        return 4;
    // The machine's reset leaves the ring empty; the tone is all it holds.
    if (!host_audio_open())
        return 1;
    SDL_AudioSpec device = {};
    SDL_GetAudioDeviceFormat(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &device, nullptr);
    std::printf("device rate %d\n", device.freq);
    std::fflush(stdout);
    host_audio_pause(0);
    if (resets) {
        int count = 0;
        const uint64_t began = SDL_GetTicks();
        while (SDL_GetTicks() - began < 1500) {
            put_tone(3000);
            SDL_Delay(1);
            snes_reset(1);
            ++count;
        }
        std::printf("resets %d\n", count);
        host_audio_close();
        SDL_Quit();
        return 0;
    }
    put_tone(1000);
    SDL_Delay(300);
    std::printf("queued 1000\n");
    put_tone(5000);
    std::printf("queued 6000\n");
    const uint64_t start = SDL_GetTicks();
    while (fill() >= 4 && SDL_GetTicks() - start < 5000)
        SDL_Delay(5);
    SDL_Delay(300);
    std::printf("drained\n");
    host_audio_close();
    SDL_Quit();
    return 0;
}
