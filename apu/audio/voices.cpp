// Sample voices: up to eight sample slots played over the game's audio by
// code outside the runtime.
#include <cstring>

#include "apu/audio/audio.h"
#include "base/services.h"

extern "C" {

// audio_mix_voices adds the active voices to a mono or stereo block that already holds other
// audio. Each output frame is summed in 64 bits, starting from the sample already there, and
// saturated to 16 bits only after the last voice. A voice's slot number is also its on switch: 0
// means idle, and a voice that ends or whose slot is unusable is zeroed, which frees it.
sample_slot sample_slots[AUDIO_SAMPLE_SLOTS];
sample_voice sample_voices[AUDIO_SAMPLE_VOICES];

void audio_voices_reset(void)
{
    host_lock();
    std::memset(sample_voices, 0, sizeof sample_voices);
    host_unlock();
}

int sample_voice_interpolate(const sample_slot *slot, uint32_t frame, uint32_t fraction, int channel)
{
    const uint32_t ch = slot->channels == 2 ? static_cast<uint32_t>(channel & 1) : 0;
    const uint32_t stride = slot->channels == 2 ? 2 : 1;
    // The last frame has no successor and is paired with itself, which keeps the read inside the
    // data.
    const uint32_t next = frame + 1 < slot->frames ? frame + 1 : frame;
    const int64_t a = slot->data[frame * stride + ch];
    const int64_t b = slot->data[next * stride + ch];
    // A fraction of 0x80000000 is one half: between 100 and 200 it gives 150.
    return static_cast<int>(a + ((b - a) * static_cast<int64_t>(fraction)) / (INT64_C(1) << 32));
}

// Takes no lock itself; audio_mix calls it with the host lock held.
void audio_mix_voices(int16_t *out, int frames, int rate, int channels)
{
    if (!out || frames < 1 || rate < 8000 || rate > 192000 || (channels != 1 && channels != 2))
        return;
    for (int i = 0; i < frames; i++) {
        int64_t acc[2] = {out[i * channels], channels == 2 ? out[i * channels + 1] : 0};
        for (sample_voice &v : sample_voices) {
            if (v.slot == 0)
                continue;
            const sample_slot *s = v.slot >= 1 && v.slot <= AUDIO_SAMPLE_SLOTS ? &sample_slots[v.slot - 1] : nullptr;
            const uint32_t idx = static_cast<uint32_t>(v.position >> 32);
            if (!s || !s->data || s->frames == 0 || idx >= s->frames) {
                std::memset(&v, 0, sizeof v);
                continue;
            }
            const uint32_t frac = static_cast<uint32_t>(v.position);
            for (int c = 0; c < channels; c++) {
                int64_t x;
                // A stereo sample is averaged for mono output; a mono sample feeds both sides of
                // stereo output.
                if (channels == 1 && s->channels == 2)
                    x = (static_cast<int64_t>(sample_voice_interpolate(s, idx, frac, 1)) +
                         sample_voice_interpolate(s, idx, frac, 0)) / 2;
                else
                    x = sample_voice_interpolate(s, idx, frac, s->channels == 2 ? c : 0);
                acc[c] += x * v.volume / 100;
            }
            const uint64_t per = static_cast<uint64_t>(static_cast<double>(s->rate) * 4294967296.0 / rate);
            // A 16,000 Hz sample at 32,000 Hz output steps half a frame; a voice rate of 2048
            // doubles that to a whole frame.
            const uint64_t step = (static_cast<uint64_t>(v.rate > 0 ? v.rate : 1024) * per) >> 10;
            // A position that would wrap past 64 bits ends the voice instead of jumping back to an
            // early frame.
            if (v.position + step < v.position) {
                std::memset(&v, 0, sizeof v);
                continue;
            }
            v.position += step;
            const uint32_t at = static_cast<uint32_t>(v.position >> 32);
            if (v.loop) {
                if (at >= v.loop_end) {
                    // Subtracting the loop length keeps the overshoot: with a loop of 100 to 200,
                    // position 200.5 becomes 100.5.
                    v.position -= static_cast<uint64_t>(v.loop_end - v.loop_start) << 32;
                    const uint32_t n = static_cast<uint32_t>(v.position >> 32);
                    // One subtraction is not enough when the step exceeds the loop, or when the
                    // bounds are equal or reversed; playback then restarts at loop_start.
                    if (n < v.loop_start || n >= v.loop_end)
                        v.position = static_cast<uint64_t>(v.loop_start) << 32;
                }
            } else if (at >= s->frames) {
                std::memset(&v, 0, sizeof v);
            }
        }
        for (int c = 0; c < channels; c++) {
            const int64_t x = acc[c] < -32768 ? -32768 : acc[c] > 32767 ? 32767 : acc[c];
            out[i * channels + c] = static_cast<int16_t>(x);
        }
    }
}

} // extern "C"
